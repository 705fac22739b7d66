#pragma once

// The register's submit: turns the open cart into an order with one of the three actions
// ("pay_and_fire", "send_to_kitchen", "hold_order"). It makes sure the order has what its type
// needs (a customer, a delivery zone), calls the engine's submit, prints the kitchen tickets,
// then finishes by action and mode: the offline receipt, the payment, or a message.
//
// Three rules beyond the plain steps:
//  - the flow is busy from the moment it starts, before anything is awaited, so a second tap or
//    shortcut meanwhile does nothing and cannot make a second order;
//  - the order is made from the cart the screen shows: while the engine waits for a cart change
//    whose answer was lost, a notice says it checks; when the cloud's cart turns out not to be
//    the one shown, the register shows it, says what differs and asks: put the cloud's cart back
//    to the one shown and charge that (the default), charge the cloud's cart as it stands, or
//    cancel; changes of the sale not seen in the cloud in their time are named and charged
//    without only on the cashier's word. An answer acts only while what it was asked about
//    stands: otherwise the register asks again with what the cart shows then;
//  - once the order exists its kitchen tickets print, also when the screen that started the
//    submit has gone meanwhile or the cloud gave no reference back: the kitchen always hears of
//    an order that was made. They are the order's lines as the cloud made it (read back after
//    its answer), so what is charged is what goes to the kitchen; what differs from the cart
//    shown is told, and a payment of such an order waits for the cashier's word. An order whose
//    answer was lost and that was found made afterwards is said so and goes on as any other.
//    Messages, notes and the table are only touched while the screen is still shown.

#include "core/json.h"
#include "ui/widgets/dialog_frame.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace corvane {

class AppLocalizations;
class ProviderContainer;
struct CartDifference;

// The label of an order type on kitchen tickets (untranslated key); unknown types: "Takeaway".
QString orderTypeLabel(const QString &type);

// What differs between the cart shown and the cloud's cart (or, `ofOrder`, the order the cloud
// made), one line each, in the window's language.
QStringList cartDifferenceLines(const AppLocalizations &l10n, const std::vector<CartDifference> &differences, bool ofOrder);

// A cart change as the engine names it (CartChangedBeforeSubmit::unseen, CartChangeTold::changes)
// in the window's language: "Soup ×1", "Price SAR 10.00 of Soup", "Clear of the whole cart", ...
QString cartChangeWords(const AppLocalizations &l10n, const Json &described);

// What the register asks when the cloud's cart is not the one shown before a charge.
struct ChangedCartQuestion {
    QString goOn;        // the label of the action asked for ("Pay & Fire"), shown as written
    QString message;     // what the register says
    QStringList lines;   // what differs, or the changes not seen, one a line
    QString question;    // what it asks
    bool putBack = false; // it offers to put the cloud's cart back to the one shown and charge that
    // Whether what it asks about still stands (the changes it names still unseen, the cart as it
    // was): once not, the question is withdrawn and asked anew in its new terms. None: it stands.
    std::function<bool()> stands;
};
enum class ChangedCartAnswer { cancel, asItStands, putBack, withdrawn };

// That question: what the register says, what differs (a list that scrolls when the window has
// no room for all of it), what it asks, and Cancel ("noButton"), the cloud's cart as it stands
// ("asItStandsButton") and, when offered, the cart put back as shown ("putBackButton"), the
// default: it has the keyboard, so Enter acts on it. Without it Cancel has the keyboard.
class ChangedCartDialog : public DialogFrame {
    Q_OBJECT
public:
    ChangedCartDialog(const AppLocalizations &l10n, const ChangedCartQuestion &question, QWidget *parent);
    ChangedCartAnswer answer() const
    {
        return wasWithdrawn() ? ChangedCartAnswer::withdrawn : result() == QDialog::Accepted ? answer_ : ChangedCartAnswer::cancel;
    }

protected:
    void showEvent(QShowEvent *event) override;

private:
    ChangedCartAnswer answer_ = ChangedCartAnswer::cancel;
    QPushButton *keyboard_ = nullptr;
};

// A delivery zone's fee as the register shows amounts: the cloud's formatted text of a money
// map, else the number with the register's currency and decimals; empty without a fee.
QString deliveryZoneFee(const Json &zone, ProviderContainer &container);

// What the flow asks of the rest of the register; each has a default.
struct SubmitHooks {
    // The customer picker for an order that needs a customer; answers when it closed.
    std::function<QCoro::Task<>(ProviderContainer *container, QWidget *context)> selectCustomer;
    // The delivery zone dialog over two or more zones: the chosen zone's map, or none.
    std::function<QCoro::Task<std::optional<Json>>(QWidget *context, std::vector<Json> zones, std::optional<qint64> customerZone)>
        chooseZone;
    // The payment of an order just made online (dialog, payment, bill).
    std::function<QCoro::Task<>(ProviderContainer *container, QWidget *context, QString reference)> collectPayment;
    // The cloud's cart was not the one shown, or holds not yet a change the order needs
    // (CartChangedBeforeSubmit).
    std::function<QCoro::Task<ChangedCartAnswer>(ProviderContainer *container, QWidget *context, ChangedCartQuestion question)>
        askChangedCart;
    // The order the cloud made is not the cart shown: true to take its payment now. `goOn` is
    // the label of the yes, `text` what the register says and asks.
    std::function<QCoro::Task<bool>(ProviderContainer *container, QWidget *context, QString goOn, QString text)>
        goOnWithChangedCart;
};

class SubmitFlow : public QObject {
    Q_OBJECT
public:
    // `context` is the panel that owns the flow (its parent): dialogs open over its window,
    // messages show only while it lives.
    SubmitFlow(ProviderContainer &container, QWidget *context);

    bool isBusy() const { return busy_; }
    void setHooks(SubmitHooks hooks) { hooks_ = std::move(hooks); }
    // The notes typed for the order, read at the submit and cleared after a successful one.
    void setNotesAccess(std::function<QString()> read, std::function<void()> clear);

    // Runs the flow for `action` unless one is running; answers when it has ended.
    QCoro::Task<> run(QString action);

signals:
    void busyChanged(bool busy);

private:
    struct Inputs;
    static QCoro::Task<> flow(QPointer<SubmitFlow> self, ProviderContainer *container, QPointer<QWidget> context,
                              SubmitHooks hooks, QString action, QString notes);
    void setBusy(bool busy);

    ProviderContainer &container_;
    QPointer<QWidget> context_;
    SubmitHooks hooks_;
    std::function<QString()> readNotes_;
    std::function<void()> clearNotes_;
    bool busy_ = false;
};

} // namespace corvane
