#pragma once

// The language button of the tenant picker and the sign-in screen: a translate icon and the
// current language's native name; it opens the language dialog.

#include <QToolButton>

namespace corvane {

class ProviderContainer;

class LanguageToggle : public QToolButton {
    Q_OBJECT

public:
    explicit LanguageToggle(ProviderContainer &container, QWidget *parent = nullptr);

private:
    ProviderContainer &container_;
};

} // namespace corvane
