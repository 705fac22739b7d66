#pragma once

// The register actions that several places offer (the order panel, the totals panel and its
// submit flow, the keyboard shortcuts, the order and table screens): the drawer, the tables and
// orders screens, the customer picker, hold and clear, the order type with the table picker,
// and the payment of an order just submitted with its bill. Each talks to the register engine,
// opens what it needs over the calling screen's window and reports its outcome as a floating
// message, never once the calling screen has gone, except for a payment: when the register
// gave way to the closed page because its session was seen closed, its outcome is still told.
// The payment of an order just made goes with its dialog open; while the cloud cannot take it
// (the order or the session unread, no answer) the dialog stays for another try. An order whose
// payment did not go (its session closed, the cloud unread or silent; a dialog closed without
// a try aside) is kept in ordersLeftUnpaidProvider and offered for payment by its reference once
// a session is open and the order can be read (PosSessionGate).
//
// The table picker and the tables and orders screens belong to the order and table side of the
// till; it installs them in registerScreenHooksProvider. Until it does, the screens do not open and the
// picker answers as if dismissed. The payment dialog is the till's own PayDialog unless a hook
// replaces it.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "ui/widgets/confirm_dialog.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

struct PosState;

// What the payment dialog answers.
struct PaymentResult {
    std::optional<double> cashGiven;
    std::optional<double> change;
    QString mode = QStringLiteral("full"); // "full" or "partial"
    Json payments = Json::array();         // [{method, amount, transaction_id, gift_card_code}]
    bool withPrint = true;
};

struct RegisterScreenHooks {
    // Pushes the tables screen (or the orders screen) as a full page; ends when it is closed.
    std::function<QCoro::Task<>(ProviderContainer *container, QWidget *context)> openTables;
    std::function<QCoro::Task<>(ProviderContainer *container, QWidget *context)> openOrders;
    // Replaces the payment dialog of an order (print switch initially on); none when dismissed.
    std::function<QCoro::Task<std::optional<PaymentResult>>(ProviderContainer *container, QWidget *context,
                                                            QString orderReference)>
        payDialog;
    // The table picker of dine-in orders: none when dismissed, {"__loaded__": true} after it
    // loaded an occupied table's order for editing, else the table's record.
    std::function<QCoro::Task<std::optional<Json>>(ProviderContainer *container, QWidget *context)> tablePicker;
};

// The hooks of one container: empty until the till (or a test) fills them in.
extern Provider<std::shared_ptr<RegisterScreenHooks>> registerScreenHooksProvider;
// The hooks in `container`'s provider, to read or fill in.
RegisterScreenHooks &registerScreenHooks(ProviderContainer &container);

// The text of a failure of a register action for a message: the checking and left-open states
// by name, else cloudFailureText (ui/l10n/failure_text.h).
QString failureText(const std::exception_ptr &error);
// The text of the register state's error in the window's language: its cause through
// failureText, else the engine's own text through the text table; none without an error.
std::optional<QString> stateErrorText(const PosState &state);

// Whether a write on the order the register edits is out and unsettled (openWritesProvider).
bool editedOrderWriteUnderway(ProviderContainer &container, const PosState &state);

// Asks the cashier whether to send a write again although the one sent earlier (`open`: a
// payment, status move, cancel, refund, table change, session opening or cash movement) may
// still reach the cloud, in the words of its kind ("A payment sent at 12:03 may still reach the
// cloud. Pay again?"), or, for another kind of write on an order, naming the earlier one and
// asking about this one ("A cancellation sent at 11:42 may still reach the cloud. Mark served
// anyway?"); on yes the record is read once more (`open`'s recheck). A write it asks about
// landing while it is open withdraws it (askToWriteAgain).
QCoro::Task<WriteAgain> askToSendAgain(ProviderContainer *container, QWidget *parent, WriteLeftOpen open);

// The cashier chose not to send a write again while an earlier one may still reach the cloud:
// nothing was sent. Its message is the text-table key of the "may have been recorded" text.
class NotSentAgain : public Error {
public:
    NotSentAgain() : Error(QString::fromUtf8(kNothingSentAgainMessage)) {}
};

// Runs `write` (not again); when an earlier write on its record may still reach the cloud
// (WriteLeftOpen) asks over `parent` and, on yes, runs it `again` unless the record read once
// more shows the earlier one (then it is done, nothing sent). A record that could not be read
// ends with WriteNotChecked; a no (or the question withdrawn with what asked it) with
// NotSentAgain (so a runner around it does not ask twice); another write it asked about landing
// while it was open with EarlierWriteLanded.
QCoro::Task<> writeAskingAgain(ProviderContainer *container, QPointer<QWidget> parent,
                               std::function<QCoro::Task<>(bool again)> write);

// Text-table key of the message of an order whose payment did not go through because the
// session closed; %1 is the order's reference.
inline constexpr const char *kOrderLeftUnpaidMessage =
    "Order %1 was not paid: the session is closed. Its payment is offered once a session is open.";
// ... because the cloud could not be read or did not answer (the dialog was left meanwhile).
inline constexpr const char *kOrderNotPaidUnreadMessage =
    "Order %1 was not paid: the cloud could not be reached. Its payment is offered once the cloud answers.";
// Text-table keys of the offer, once a session is open and the order can be read; %1 is the
// order's reference.
inline constexpr const char *kTakeUnpaidTitle = "Take the payment of order %1?";
inline constexpr const char *kTakeUnpaidText = "Its payment did not go through.";
// How many times in a row an order left unpaid is read before its offer gives up, and the
// message that says so; %1 is the order's reference.
inline constexpr int kUnpaidOfferReads = 5;
inline constexpr const char *kUnpaidOfferGaveUpMessage =
    "Order %1 could not be read to offer its payment. It waits in Orders with its payment pending.";

// Message colours.
namespace registerColours {
inline const QColor success{0x2E, 0xCC, 0x71};
inline const QColor failure{0xE7, 0x4C, 0x3C};
inline const QColor pending{0xF4, 0xD0, 0x3F};
inline const QColor held{0xB7, 0x95, 0x0B};
} // namespace registerColours

class PosActions {
public:
    // `context`: the calling screen (dialogs open over its window; messages need it shown).
    PosActions(ProviderContainer &container, QWidget *context);

    // Opens the customer picker with the configuration's country code; the record it answered.
    QCoro::Task<std::optional<Json>> selectCustomer(bool requireCustomer = false);
    QCoro::Task<> openTables();
    QCoro::Task<> openOrders();
    // Pulses the drawer of every active, reachable cashier printer and says how it went.
    QCoro::Task<> openDrawer();
    // Empties the cart, asking first when it has lines.
    QCoro::Task<> clearCart();
    // Holds the open cart under the customer's name, the table or "Walk-in", and says so once
    // the cart is held (its changes still out answered, its pending lines sent); false for an
    // empty cart (or no register state).
    QCoro::Task<bool> hold();
    // The payment dialog for an order just submitted, then the payment and the bill.
    QCoro::Task<> collectPayment(QString orderReference);
    // Records the payment (its failure reaches the caller) and prints the bill once when asked.
    // `checking`: called when a payment whose answer was lost is being read back (none: a
    // floating message says so).
    QCoro::Task<> payAndPrint(Json orderKey, PaymentResult result, std::function<void()> checking = {});
    // The order type; dine-in asks for a table first.
    QCoro::Task<> setOrderType(QString type);
    void cancelEdit();
    void snack(const QString &text, const QColor &colour) const;

private:
    ProviderContainer *container_;
    QPointer<QWidget> context_;
};

} // namespace corvane
