#pragma once

// The closed-register page and the open-session form. The page stands in for the register while
// the engine knows that no session is open; for users allowed to open one it holds the form,
// which opens a session on the till's register with an opening float (or with the cash the
// previous session carried forward) and optional notes. The session sheet shows the same form.
// While an opening is out (also one sent from another form) the form is busy and says so; an
// opening left open past its settling window asks before another is sent.
//
// The float is plain decimal notation (amount_entry.h): no more decimals than the currency has
// and at most 15 digits are taken, and only a finite amount of at least 0 is sent.

#include "core/json.h"
#include "ui/l10n/app_localizations.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class BusySpinner;
class ProviderContainer;
class SessionErrorLine;

class OpenSessionForm : public QWidget {
    Q_OBJECT
public:
    // `onOpened` runs after a session was opened or adopted, while the form is still shown.
    OpenSessionForm(ProviderContainer &container, std::function<void()> onOpened = {}, QWidget *parent = nullptr);

    bool isBusy() const { return busy_; }
    // Checks the float and opens the session (nothing while busy).
    QCoro::Task<> open();

protected:
    void showEvent(QShowEvent *event) override;
    // Enter in the float opens the session whatever the float holds: nothing typed (no float),
    // or an amount its checker finds incomplete, which the opening then refuses with its message
    // (a line edit's own Enter signal waits for an amount its checker accepts).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void setBusy(bool busy);

    ProviderContainer &container_;
    std::function<void()> onOpened_;
    AppLocalizations l10n_;
    std::optional<Json> picked_;
    std::optional<Json> carry_;
    bool busy_ = false;
    bool checking_ = false; // an answer of this form's opening is looked for
    bool focused_ = false;
    QString errorText_;
    int precision_ = 2;

    QLabel *registerLabel_;
    QComboBox *register_;
    QLabel *floatLabel_;
    QLineEdit *float_;
    QLabel *floatCaption_;
    QWidget *locked_;
    QLabel *lockedTitle_;
    QLabel *lockedAmount_;
    QLabel *lockedSource_;
    QLineEdit *notes_;
    SessionErrorLine *error_;
    QPushButton *openButton_;
    BusySpinner *spinner_;
    // What the busy button is doing: opening, or checking whether an opening went through.
    QLabel *status_;
};

// The page shown instead of the register while no session is open.
class PosSessionScreen : public QWidget {
    Q_OBJECT
public:
    explicit PosSessionScreen(ProviderContainer &container, QWidget *parent = nullptr);

protected:
    // Shown again after an opening was left open, it looks the register's session up: one that
    // landed late shows.
    void showEvent(QShowEvent *event) override;

private:
    void render();

    ProviderContainer &container_;
    QLabel *title_;
    QLabel *line_;
    QWidget *card_;
    OpenSessionForm *form_ = nullptr;
};

} // namespace corvane
