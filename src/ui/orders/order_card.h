#pragma once

// One server order in the orders screen's lists: reference, number, type, status and payment
// labels, an info line, the total and the actions the cloud allows for it (view, a forced
// reprint, edit, cancel or refund with a reason, mark served, pay, move to the next status).
// Each action runs through the register engine, then reloads the active and upcoming lists and
// reports its outcome in a floating message; while one runs the row takes no input. While any
// write on the order or its table is out and unsettled (openWritesProvider), sent from this row
// or elsewhere, and while one left open past its window is still looked at, the row shows the
// checking notice and its write actions are off. A write whose earlier one may still reach the
// cloud asks first ("… again?", writeAskingAgain). Each action keeps its slot in the strip
// whatever the order's state.

#include "core/json.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/dialog_frame.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvane {

class OrderShell;
class ProviderContainer;
enum class OrderDetailAction;

// What the cashier chose in the reason dialog.
struct ReasonDialogResult {
    std::optional<QString> method; // the refund method; none for a cancellation
    QString note;                  // as typed, possibly empty
    Json reasonId;
};

// The reasons of one kind ("cancellation" or "refund"), requested once when the dialog opens.
using ReasonsLoader = std::function<QCoro::Task<std::vector<Json>>()>;

class ReasonDialog : public DialogFrame {
    Q_OBJECT
public:
    ReasonDialog(bool refund, ReasonsLoader load, AppLocalizations l10n, QWidget *parent);
    std::optional<ReasonDialogResult> answer() const { return answer_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> fetch();
    void showReasons(const std::vector<Json> &reasons);

    bool refund_;
    AppLocalizations l10n_;
    ReasonsLoader load_;
    QWidget *content_ = nullptr;
    QComboBox *reason_ = nullptr;
    QComboBox *method_ = nullptr;
    QLineEdit *note_ = nullptr;
    QPushButton *confirm_ = nullptr;
    std::optional<ReasonDialogResult> answer_;
};

// Where a row stands: `leaveForRegister` closes the orders page the register pushed (none on
// the shell's own page).
struct OrderCardHost {
    std::function<void()> leaveForRegister;
};

class OrderCard : public QWidget {
    Q_OBJECT
public:
    OrderCard(ProviderContainer &container, Json row, OrderCardHost host, QWidget *parent);

    const Json &row() const { return row_; }
    bool isBusy() const { return busy_; }
    OrderShell *shell() const { return shell_; }
    // The name of the control of this row that holds the window's keyboard focus (the one
    // that lent it to the row's frame while busy); none when the focus is elsewhere.
    std::optional<QString> focusedControlName() const;

    // What each of the row's action slots holds, in order (its control's name and label; empty
    // for an empty slot).
    std::vector<QString> slotMeanings() const;
    // Just placed where the list showed something else: `before`, the slots of the same order's
    // row shown there until now, or none when another order's row stood there. For a few
    // seconds a press on an action that was not there asks first (naming it, and the order when
    // the row took another's place); the move to the next status asks its own question anyway.
    void askBeforeChangedPresses(const std::optional<std::vector<QString>> &before);
    // The list shows another row for its order now (or none): it goes.
    void markReplaced() { replaced_ = true; }

    // The row's actions (also what the buttons run).
    QCoro::Task<> viewDetails();
    QCoro::Task<> print();
    QCoro::Task<> edit();
    QCoro::Task<> reasonFlow(bool refund);
    QCoro::Task<> markServed();
    QCoro::Task<> pay();
    QCoro::Task<> updateStatus();

private:
    QCoro::Task<> runAction(OrderDetailAction action);
    // Runs `action` busy; reloads the lists on success; reports the outcome.
    QCoro::Task<> wrap(std::function<QCoro::Task<>()> action, QString success);
    void setBusy(bool busy);
    // Tells the cashier that a write whose answer was lost is being read back (the row stays
    // busy meanwhile).
    std::function<void()> checkingNotice();
    void snack(const QString &text, const QColor &colour);
    // Whether the row a question was about is still the one shown, once it is answered. When
    // the list replaced it meanwhile (the order changed, or left the list), the cashier is told
    // so and nothing runs; when the list itself is gone, nothing is said.
    static bool stillAsked(const QPointer<OrderCard> &self, const QPointer<QWidget> &list, ProviderContainer *container,
                           const QPointer<QObject> &containerAlive);
    void launch(std::function<QCoro::Task<>(OrderCard *)> action, const char *tag);
    QWidget *actionsStrip();
    // Follows the till's writes in flight: while one on this order (or its table) is unsettled,
    // from this row or any other screen, the row says it is checking and offers no write.
    void followWrites(bool underway);
    void enableControls();

    ProviderContainer *container_;
    Json row_;
    Json id_;
    OrderCardHost host_;
    AppLocalizations l10n_;
    OrderShell *shell_ = nullptr;
    std::vector<QWidget *> controls_;
    // The controls of the six slots: view, print, more, served, pay, status (null when empty).
    std::vector<QWidget *> slots_;
    // The controls that lead to a write (pay, status, served, the menu's cancel and refund).
    std::vector<QWidget *> writeControls_;
    QLabel *checking_ = nullptr;
    bool underway_ = false;
    QPointer<QWidget> focusBeforeBusy_;
    bool busy_ = false;
    bool replaced_ = false;
};

} // namespace corvane
