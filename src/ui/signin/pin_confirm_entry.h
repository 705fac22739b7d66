#pragma once

#include "ui/l10n/app_localizations.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class DialogFrame;
class PinDots;

// The body of the dialogs that set a PIN: a title, an optional line of text, four dots, an error
// line and the pad. The PIN is typed twice: two equal entries are handed to `typedTwice` and the
// entry then takes no more keys; two different ones show "PINs don’t match — try again" and
// start over. Backspace removes the last digit and leaves the error shown. The keyboard's digits
// (Arabic-Indic ones too) type as the pad does once the entry is placed in its dialog.
class PinConfirmEntry : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString firstTitle;   // translated
        QString confirmTitle; // translated
        QString text;         // translated; empty for none
        QString errorName;    // the error line's object name
        QColor dotError;      // the dots' colour while an error shows
        int bottomMargin = 12;
    };

    PinConfirmEntry(const AppLocalizations &l10n, Look look, std::function<void(QString)> typedTwice,
                    QWidget *parent = nullptr);

    // Fills `dialog`'s card: this entry inside the keyboard's listener, then a row with one text
    // button (`actionText`, named `actionName`) that the dialog connects; the dialog's window
    // title follows the entry's title.
    QPushButton *placeIn(DialogFrame &dialog, const QString &actionText, const QString &actionName);

    const QString &entry() const { return entry_; }
    std::optional<QString> error() const { return error_; }
    QString title() const;

    void typeDigit(const QString &digit);
    void backspace();

signals:
    void titleChanged(const QString &title);

private:
    void refresh();

    AppLocalizations l10n_;
    Look look_;
    std::function<void(QString)> typedTwice_;
    QString entry_;
    std::optional<QString> first_;
    std::optional<QString> error_;
    bool done_ = false;
    QLabel *title_;
    PinDots *dots_;
    QLabel *errorLine_;
};

} // namespace corvane
