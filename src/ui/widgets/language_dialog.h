#pragma once

// The language dialog: one card per language (script badge, native name, the name in the
// current language when it differs, "Selected" on the current one) and Cancel. Choosing
// another language saves and publishes it through localeProvider; choosing the current one
// only closes the dialog.

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/language.h"
#include "ui/widgets/dialog_frame.h"

#include <QAbstractButton>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class ProviderContainer;

// One language's card: a single button for the keyboard and assistive technology.
class LanguageCard : public QAbstractButton {
    Q_OBJECT

public:
    LanguageCard(const LanguageOption &option, const AppLocalizations &l10n, bool current, QWidget *parent = nullptr);

    const QString &code() const { return option_.code; }
    bool isCurrent() const { return current_; }
    // The language's name in the current language; empty when it equals the native name.
    const QString &translatedName() const { return translatedName_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The selected state belongs to the language, not to clicks.
    void nextCheckState() override {}

private:
    LanguageOption option_;
    QString translatedName_;
    QString selectedText_;
    bool current_;
};

class LanguageDialog : public DialogFrame {
    Q_OBJECT

public:
    explicit LanguageDialog(ProviderContainer &container, QWidget *parent = nullptr);

    // The code of the card that closed the dialog; none after Close, Cancel or Escape.
    const std::optional<QString> &choice() const { return choice_; }
    LanguageCard *card(const QString &code) const;

    // The dialog's width for a window width: 48 less, kept between 272 and 400.
    static int widthFor(int windowWidth);

private:
    void choose(const QString &code);

    ProviderContainer &container_;
    QString current_;
    std::optional<QString> choice_;
};

// Opens the language dialog over `parent`'s window (modal; a click outside does not close
// it) and completes with the chosen code, or none when it was closed without a choice or
// destroyed with its parent. Callers may ignore the result.
QCoro::Task<std::optional<QString>> showLanguageDialog(ProviderContainer &container, QWidget *parent);

} // namespace corvane
