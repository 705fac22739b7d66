#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

class ProviderContainer;

// The page of a navigation entry whose screen comes with a later version of the till: the
// entry's title, the name of the screen that will stand here and "Not available".
class LaterScreen : public QWidget {
    Q_OBJECT
public:
    LaterScreen(ProviderContainer &container, const QString &title, const QString &screenName,
                QWidget *parent = nullptr);

    const QString &screenName() const { return screenName_; }

private:
    QString screenName_;
};

} // namespace corvane
