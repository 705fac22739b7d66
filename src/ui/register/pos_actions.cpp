#include "ui/register/pos_actions.h"

#include "ui/l10n/failure_text.h"

#include "core/async_value.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/orders/order_operations.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "data/sessions/register_sessions.h"
#include "ui/l10n/app_localizations.h"
#include "ui/payment/pay_dialog.h"
#include "ui/receipt/bill_print.h"
#include "ui/register/customer_picker.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"

namespace corvane {

Provider<std::shared_ptr<RegisterScreenHooks>> registerScreenHooksProvider(
    [](Ref &) { return std::make_shared<RegisterScreenHooks>(); }, QStringLiteral("registerScreenHooks"));

RegisterScreenHooks &registerScreenHooks(ProviderContainer &container)
{
    return *container.read(registerScreenHooksProvider);
}

namespace {

// Every action runs as a free coroutine over copies of the container and a guard of the
// calling screen, so a PosActions made for one call may go before the action ends. After each
// await an action first checks `containerAlive`: once the till's container is gone it ends
// without touching anything.
struct Context {
    Context(ProviderContainer *till, QPointer<QWidget> caller)
        : container(till), screen(std::move(caller)), containerAlive(till->guard())
    {
    }

    ProviderContainer *container;
    QPointer<QWidget> screen;
    QPointer<QObject> containerAlive;

    bool shown() const { return screen && screen->isVisible(); }
    QWidget *dialogParent() const { return screen ? screen->window() : nullptr; }
    AppLocalizations l10n() const { return AppLocalizations::of(*container); }
    void snack(const QString &text, const QColor &colour) const
    {
        if (containerAlive && shown()) {
            showFloatingMessage(*container, text, colour);
        }
    }
};

std::optional<PosState> stateOf(ProviderContainer &container)
{
    const AsyncValue<PosState> value = container.read(posControllerProvider);
    if (const PosState *state = value.valueOrNull()) {
        return *state;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<Json>> selectCustomerTask(Context c, bool requireCustomer)
{
    QString code;
    if (const auto state = stateOf(*c.container)) {
        if (const Json *value = jsonValue(state->configMap(), "country_code")) {
            code = jsonText(*value);
        }
    }
    auto picker = showCustomerPicker(*c.container, c.dialogParent(), code, requireCustomer);
    std::optional<Json> chosen = co_await std::move(picker);
    co_return chosen;
}

QCoro::Task<> openHook(Context c, bool tables)
{
    const RegisterScreenHooks &hooks = registerScreenHooks(*c.container);
    const auto &hook = tables ? hooks.openTables : hooks.openOrders;
    if (hook) {
        auto screen = hook(c.container, c.screen.data());
        co_await std::move(screen);
    }
}

QCoro::Task<> openDrawerTask(Context c)
{
    const auto printers = printersForRole(c.container->read(printersProvider), PrinterRole::cashier);
    auto pulse = openCashDrawer(printers, c.container->read(networkPrintLimitsProvider));
    const int accepted = co_await std::move(pulse);
    if (!c.containerAlive) {
        co_return;
    }
    const AppLocalizations l10n = c.l10n();
    if (accepted < 1) {
        c.snack(l10n.t(QStringLiteral("No network receipt printer to open the drawer")), registerColours::failure);
    } else {
        c.snack(l10n.t(QStringLiteral("Cash drawer opened")), registerColours::success);
    }
}

QCoro::Task<> clearCartTask(Context c)
{
    const auto state = stateOf(*c.container);
    if (state && !state->items().empty()) {
        const AppLocalizations l10n = c.l10n();
        auto asked = askConfirmation(c.dialogParent(), Confirmation{l10n.t(QStringLiteral("Clear this order?")),
                                                                    l10n.t(QStringLiteral("Everything rung up so far will be removed.")),
                                                                    nullptr,
                                                                    l10n.t(QStringLiteral("Cancel")),
                                                                    l10n.t(QStringLiteral("Clear the order")),
                                                                    registerColours::failure});
        const bool yes = co_await std::move(asked);
        if (!yes || !c.containerAlive) {
            co_return;
        }
    }
    auto clearing = c.container->notifier(posControllerProvider).clearCart();
    co_await std::move(clearing);
}

// Records the payment (an earlier one left open asks first); its failure reaches the caller.
QCoro::Task<> payTask(Context c, Json orderKey, PaymentResult result, std::function<void()> checking = {})
{
    // While a payment whose answer was lost is read back, the cashier is told so.
    if (!checking) {
        // It stays while the check goes on and is withdrawn when the payment settles.
        checking = [c] {
            if (c.containerAlive && c.shown()) {
                showFloatingNotice(*c.container, c.l10n().t(QString::fromUtf8(kWriteCheckingMessage)), registerColours::pending);
            }
        };
    }
    std::exception_ptr failure;
    try {
        // An earlier payment of this order may still reach the cloud: paid again only when the
        // cashier says so, the order having been read again.
        ProviderContainer *container = c.container;
        std::function<QCoro::Task<>(bool)> paying = [container, orderKey, result, checking](bool again) {
            return container->notifier(posControllerProvider)
                .payOrder(orderKey, result.cashGiven, result.change, result.mode, result.payments, result.withPrint, checking, again);
        };
        auto writing = writeAskingAgain(c.container, c.screen, std::move(paying));
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (c.containerAlive) {
        withdrawFloatingMessage(*c.container, c.l10n().t(QString::fromUtf8(kWriteCheckingMessage)));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Prints the order's bill once (not again when it was printed since the till started).
QCoro::Task<> printBillOnce(Context c, Json orderKey)
{
    if (!c.containerAlive) {
        co_return;
    }
    ProviderContainer *container = c.container;
    OrderFetcher fetch = [container](Json orderId) { return container->notifier(posControllerProvider).showOrder(std::move(orderId)); };
    auto printing = printReceiptOnce(container, orderKey, false, std::nullopt, std::move(fetch));
    co_await std::move(printing);
}

QCoro::Task<> payAndPrintTask(Context c, Json orderKey, PaymentResult result, std::function<void()> checking = {})
{
    auto paying = payTask(c, orderKey, result, std::move(checking));
    co_await std::move(paying);
    if (result.withPrint && c.containerAlive) {
        auto printing = printBillOnce(c, std::move(orderKey));
        co_await std::move(printing);
    }
}

// Whether the register has no session it may sell in: the engine has seen its session closed.
bool sessionGone(ProviderContainer &container)
{
    const auto state = stateOf(container);
    if (!state || state->offline) {
        return false;
    }
    return (!state->sessionId && state->sessionResolved) ||
           (state->sessionId && container.read(sessionClosesProvider).isClosed(*state->sessionId));
}

// Whether a payment failed for want of an open session (refused by the engine, which knows the
// session closed, or by the cloud).
bool refusedForSession(ProviderContainer &container, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SessionWasClosed &) {
        return true;
    } catch (const ApiException &refused) {
        return sessions::saysSessionClosed(refused) || (!refused.statusCode() && sessionGone(container));
    } catch (...) {
    }
    return false;
}

// Whether a payment did not go for want of the cloud: the order (or the session) could not be
// read first, another write on it was still being checked, it got no answer (its outcome left
// open, or the cashier chose not to send it again) or the cloud failed.
bool paymentNotThrough(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const WriteNotChecked &) {
        return true;
    } catch (const WriteUnderway &) {
        return true;
    } catch (const NotSentAgain &) {
        return true;
    } catch (const CloudNotRead &) {
        return true;
    } catch (const ApiException &e) {
        return e.outcomeUnknown() || e.kind() == ApiErrorKind::network || e.kind() == ApiErrorKind::server;
    } catch (...) {
    }
    return false;
}

// Whether a payment's outcome is open: it got no answer, or the cashier chose not to send it
// again while an earlier one may still land.
bool outcomeOpen(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NotSentAgain &) {
        return true;
    } catch (const ApiException &e) {
        return e.outcomeUnknown();
    } catch (...) {
    }
    return false;
}

// What the payment of an order just made came to, across the dialog's attempts.
struct PaymentTry {
    std::optional<PaymentResult> paid; // the choice that was recorded
    std::exception_ptr failure;        // the last attempt's failure
    bool detailsUnread = false;        // the order's payment details could not be read
};

// One payment of the order just made: none when the dialog may close; the text to show while
// the dialog stays open when the cloud could not take it (another try may).
QCoro::Task<std::optional<QString>> attemptPayment(Context c, QString reference, std::shared_ptr<PaymentTry> tried,
                                                   PaymentResult result)
{
    std::exception_ptr failure;
    try {
        auto paying = payTask(c, Json(reference.toStdString()), result);
        co_await std::move(paying);
    } catch (...) {
        failure = std::current_exception();
    }
    tried->failure = failure;
    if (!failure) {
        tried->paid = result;
        co_return std::nullopt;
    }
    if (!c.containerAlive || refusedForSession(*c.container, failure) || !paymentNotThrough(failure)) {
        co_return std::nullopt;
    }
    co_return failureText(failure);
}

QCoro::Task<Json> loadPaymentDetails(ProviderContainer *container, QString reference, std::shared_ptr<PaymentTry> tried)
{
    try {
        auto loading = container->notifier(posControllerProvider).paymentMeta(Json(reference.toStdString()));
        Json details = co_await std::move(loading);
        co_return details;
    } catch (...) {
        tried->detailsUnread = paymentNotThrough(std::current_exception());
        throw;
    }
}

QCoro::Task<> collectPaymentTask(Context c, QString reference)
{
    auto tried = std::make_shared<PaymentTry>();
    if (const auto &hook = registerScreenHooks(*c.container).payDialog) {
        auto dialog = hook(c.container, c.screen.data(), reference);
        const std::optional<PaymentResult> result = co_await std::move(dialog);
        if (!c.containerAlive) {
            co_return;
        }
        if (result) {
            auto attempt = attemptPayment(c, reference, tried, *result);
            co_await std::move(attempt);
        }
    } else {
        ProviderContainer *container = c.container;
        PaymentDetailsLoader load = [container, reference, tried]() { return loadPaymentDetails(container, reference, tried); };
        // The payment goes with the dialog open: while the cloud cannot take it, the dialog stays
        // for the cashier to try again.
        PaymentAttempt attempt = [c, reference, tried](PayDialogResult choice) {
            return attemptPayment(c, reference, tried,
                                  PaymentResult{choice.cashGiven, choice.change, choice.mode, choice.payments, choice.withPrint});
        };
        auto dialog = showPayDialog(c.dialogParent(), reference, true, std::move(load), c.l10n(), std::move(attempt));
        co_await std::move(dialog);
    }
    if (!c.containerAlive) {
        co_return;
    }
    // The register may have closed meanwhile (its session seen closed: the gate shows the closed
    // page in its place): the cashier is told all the same, and an order left unpaid is offered
    // for payment again once a session is open and the cloud answers.
    const auto tell = [c](const QString &text, const QColor &colour) {
        if (c.containerAlive && (c.shown() || sessionGone(*c.container))) {
            showFloatingMessage(*c.container, text, colour);
        }
    };
    const auto leftUnpaid = [c, reference, tell](const char *why) {
        c.container->notifier(ordersLeftUnpaidProvider).add(reference);
        tell(c.l10n().t(QString::fromUtf8(why)).arg(reference), registerColours::pending);
    };
    if (tried->paid) {
        c.container->notifier(ordersLeftUnpaidProvider).remove(reference);
        if (tried->paid->withPrint) {
            auto printing = printBillOnce(c, Json(reference.toStdString()));
            co_await std::move(printing);
            if (!c.containerAlive) {
                co_return;
            }
        }
        tell(c.l10n().t(QStringLiteral("Order %1 paid \u2713")).arg(reference), registerColours::success);
    } else if (tried->failure && refusedForSession(*c.container, tried->failure)) {
        leftUnpaid(kOrderLeftUnpaidMessage);
    } else if (tried->failure && paymentNotThrough(tried->failure)) {
        if (outcomeOpen(tried->failure)) {
            // It may have been recorded: said so; offered again only if the order still shows a due.
            c.container->notifier(ordersLeftUnpaidProvider).add(reference);
            tell(failureText(tried->failure), registerColours::failure);
        } else {
            leftUnpaid(kOrderNotPaidUnreadMessage);
        }
    } else if (tried->failure) {
        tell(failureText(tried->failure), registerColours::failure);
    } else if (sessionGone(*c.container)) {
        leftUnpaid(kOrderLeftUnpaidMessage);
    } else if (tried->detailsUnread) {
        leftUnpaid(kOrderNotPaidUnreadMessage);
    } else {
        tell(c.l10n().t(QStringLiteral("Order %1 created — payment pending")).arg(reference), registerColours::pending);
    }
}

QCoro::Task<> setOrderTypeTask(Context c, QString type)
{
    const auto state = stateOf(*c.container);
    const bool offline = state && state->offline;
    ProviderContainer &container = *c.container;
    if (type == QLatin1String("dine_in")) {
        std::optional<Json> picked;
        if (const auto &hook = registerScreenHooks(*c.container).tablePicker) {
            auto picker = hook(c.container, c.screen.data());
            picked = co_await std::move(picker);
        }
        if (!c.containerAlive) {
            co_return;
        }
        if (picked && jsonBool(*picked, "__loaded__", false)) {
            co_return;
        }
        if (!picked) {
            if (!offline) {
                co_return;
            }
            container.notifier(posSelectedTableProvider).set(std::nullopt);
        } else {
            container.notifier(posSelectedTableProvider).set(*picked);
        }
    } else {
        container.notifier(posSelectedTableProvider).set(std::nullopt);
    }
    container.notifier(posOrderTypeProvider).set(type);
    auto applying = container.notifier(posControllerProvider).setOrderType(type);
    co_await std::move(applying);
}

QCoro::Task<bool> holdTask(Context c)
{
    const auto state = stateOf(*c.container);
    if (!state || state->items().empty()) {
        co_return false;
    }
    const AppLocalizations l10n = c.l10n();
    const std::optional<Json> table = c.container->read(posSelectedTableProvider);
    QString label;
    if (const auto customer = state->customer()) {
        label = jsonTextOf(*customer, "name");
    }
    if (label.isEmpty()) {
        label = table ? l10n.t(QStringLiteral("Table")) + QStringLiteral(" ") + jsonTextOf(*table, "name")
                      : l10n.t(QStringLiteral("Walk-in"));
    }
    const QString orderType = c.container->read(posOrderTypeProvider);
    auto holding = c.container->notifier(posControllerProvider).hold(label, orderType, table);
    co_await std::move(holding);
    if (!c.containerAlive) {
        co_return false;
    }
    c.container->notifier(posOrderTypeProvider).set(QStringLiteral("takeaway"));
    c.container->notifier(posSelectedTableProvider).set(std::nullopt);
    c.snack(l10n.t(QStringLiteral("Order held — resume it from \u201CHeld Orders\u201D")), registerColours::held);
    co_return true;
}

} // namespace

bool editedOrderWriteUnderway(ProviderContainer &container, const PosState &state)
{
    if (!state.editingOrderId) {
        return false;
    }
    std::vector<QString> paths{orders::orderPath(jsonText(*state.editingOrderId))};
    if (state.editingReferenceNo) {
        paths.push_back(orders::orderPath(*state.editingReferenceNo));
    }
    return container.read(openWritesProvider).settling(paths);
}

namespace {

// The question and its answer button for a write of `kind` sent again.
struct AgainQuestion {
    const char *question;
    const char *title;
    const char *yes;
};

AgainQuestion againQuestion(const QString &kind)
{
    if (kind == QLatin1String(orders::kStatusWrite) || kind == QLatin1String(orders::kServedWrite)) {
        return {kStatusMoveLeftOpenQuestion, "Move it again?", "Move it again"};
    }
    if (kind == QLatin1String(orders::kCancelWrite)) {
        return {kCancelLeftOpenQuestion, "Cancel it again?", "Cancel it again"};
    }
    if (kind == QLatin1String(orders::kRefundWrite)) {
        return {kRefundLeftOpenQuestion, "Refund it again?", "Refund it again"};
    }
    if (kind == QLatin1String(tables::kTableWrite)) {
        return {kTableWriteLeftOpenQuestion, "Send it again?", "Send again"};
    }
    if (kind == QLatin1String(kSessionOpeningWrite)) {
        return {kSessionOpeningLeftOpenQuestion, "Open again?", "Open again"};
    }
    if (kind == QLatin1String(kCashMovementWrite)) {
        return {kCashMovementLeftOpenQuestion, "Record again?", "Record again"};
    }
    return {kPaymentLeftOpenQuestion, "Pay again?", "Pay again"};
}

// The first sentence of a question naming an earlier order write of `kind` (%1: when it was
// sent), when another kind of write on the order waits on it; none for other kinds.
const char *earlierOrderWrite(const QString &kind)
{
    if (kind == QLatin1String(orders::kPaymentWrite)) {
        return "A payment sent at %1 may still reach the cloud.";
    }
    if (kind == QLatin1String(orders::kStatusWrite) || kind == QLatin1String(orders::kServedWrite)) {
        return "A status move sent at %1 may still reach the cloud.";
    }
    if (kind == QLatin1String(orders::kCancelWrite)) {
        return "A cancellation sent at %1 may still reach the cloud.";
    }
    if (kind == QLatin1String(orders::kRefundWrite)) {
        return "A refund sent at %1 may still reach the cloud.";
    }
    return nullptr;
}

// What a write of `kind` asks when another kind of write on its order may still land: its
// title (the question's last sentence) and its yes.
std::pair<const char *, const char *> orderWriteAnyway(const QString &kind)
{
    if (kind == QLatin1String(orders::kPaymentWrite)) {
        return {"Pay anyway?", "Pay anyway"};
    }
    if (kind == QLatin1String(orders::kStatusWrite)) {
        return {"Move it anyway?", "Move it anyway"};
    }
    if (kind == QLatin1String(orders::kServedWrite)) {
        return {"Mark served anyway?", "Mark served anyway"};
    }
    if (kind == QLatin1String(orders::kCancelWrite)) {
        return {"Cancel it anyway?", "Cancel it anyway"};
    }
    if (kind == QLatin1String(orders::kRefundWrite)) {
        return {"Refund it anyway?", "Refund it anyway"};
    }
    return {nullptr, nullptr};
}

// Whether two kinds of order write ask in the same words (a status move and a served mark both
// move the status).
bool askedAlike(const QString &earlier, const QString &asking)
{
    const auto moves = [](const QString &kind) {
        return kind == QLatin1String(orders::kStatusWrite) || kind == QLatin1String(orders::kServedWrite);
    };
    return asking.isEmpty() || earlier == asking || (moves(earlier) && moves(asking));
}

} // namespace

QCoro::Task<WriteAgain> askToSendAgain(ProviderContainer *container, QWidget *parent, WriteLeftOpen open)
{
    const AppLocalizations l10n = AppLocalizations::of(*container);
    const char *earlier = earlierOrderWrite(open.kind());
    const auto [anyway, yes] = orderWriteAnyway(open.askingKind());
    if (earlier && anyway && !askedAlike(open.kind(), open.askingKind())) {
        // Another kind of write on the order: the question names the earlier one, then asks
        // about this one ("A cancellation sent at 11:42 may still reach the cloud. Mark served
        // anyway?").
        const QString title = l10n.t(QString::fromLatin1(anyway));
        const QString question = l10n.t(QString::fromLatin1(earlier)).arg(open.sentAt().toLocalTime().toString(QStringLiteral("HH:mm")))
                                 + QLatin1Char(' ') + title;
        return askToWriteAgain(container, parent, open, AgainWords{title, question, l10n.t(QString::fromLatin1(yes))});
    }
    const AgainQuestion asked = againQuestion(open.kind());
    // On yes the record is read once more (the error's recheck): landed, nothing is sent.
    return askToWriteAgain(container, parent, open,
                           againWords(l10n, QString::fromLatin1(asked.title), asked.question, open.sentAt(),
                                      QString::fromLatin1(asked.yes)));
}

QCoro::Task<> writeAskingAgain(ProviderContainer *container, QPointer<QWidget> parent, std::function<QCoro::Task<>(bool again)> write)
{
    const QPointer<QObject> containerAlive = container->guard();
    std::optional<WriteLeftOpen> open;
    try {
        auto writing = write(false);
        co_await std::move(writing);
        co_return;
    } catch (const WriteLeftOpen &left) {
        open = left;
    }
    if (!containerAlive || !parent) {
        throw NotSentAgain(); // nobody left to ask
    }
    auto asking = askToSendAgain(container, parent.data(), *open);
    const WriteAgain answer = co_await std::move(asking);
    if (!containerAlive) {
        co_return; // the till closed meanwhile
    }
    switch (answer) {
    case WriteAgain::no:
    case WriteAgain::withdrawn:
        throw NotSentAgain();
    case WriteAgain::landed:
        co_return; // the earlier one is in the cloud: nothing more is sent
    case WriteAgain::unread:
        throw WriteNotChecked();
    case WriteAgain::changed:
        throw EarlierWriteLanded(); // the record is not what it was asked over
    case WriteAgain::send:
        break;
    }
    auto writing = write(true);
    co_await std::move(writing);
}

QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &) {
        // Told by the common wording below, the unknown outcome's included.
    } catch (const orders::OrderMovedOn &) {
        return tr_(QString::fromUtf8(orders::kOrderMovedOnMessage));
    } catch (const WriteUnderway &) {
        return tr_(QString::fromUtf8(kWriteCheckingMessage));
    } catch (const WriteLeftOpen &) {
        // The cashier chose not to send it again.
        return tr_(QString::fromUtf8(kWriteOutcomeUnknownMessage));
    } catch (...) {
    }
    return cloudFailureText(error);
}

PosActions::PosActions(ProviderContainer &container, QWidget *context) : container_(&container), context_(context) {}

QCoro::Task<std::optional<Json>> PosActions::selectCustomer(bool requireCustomer)
{
    return selectCustomerTask(Context{container_, context_}, requireCustomer);
}

QCoro::Task<> PosActions::openTables()
{
    return openHook(Context{container_, context_}, true);
}

QCoro::Task<> PosActions::openOrders()
{
    return openHook(Context{container_, context_}, false);
}

QCoro::Task<> PosActions::openDrawer()
{
    return openDrawerTask(Context{container_, context_});
}

QCoro::Task<> PosActions::clearCart()
{
    return clearCartTask(Context{container_, context_});
}

QCoro::Task<bool> PosActions::hold()
{
    return holdTask(Context{container_, context_});
}

QCoro::Task<> PosActions::collectPayment(QString orderReference)
{
    return collectPaymentTask(Context{container_, context_}, std::move(orderReference));
}

QCoro::Task<> PosActions::payAndPrint(Json orderKey, PaymentResult result, std::function<void()> checking)
{
    return payAndPrintTask(Context{container_, context_}, std::move(orderKey), std::move(result), std::move(checking));
}

QCoro::Task<> PosActions::setOrderType(QString type)
{
    return setOrderTypeTask(Context{container_, context_}, std::move(type));
}

void PosActions::cancelEdit()
{
    // The engine puts back the cart, order type and table from before the edit.
    container_->notifier(posControllerProvider).cancelEdit();
}

void PosActions::snack(const QString &text, const QColor &colour) const
{
    Context{container_, context_}.snack(text, colour);
}

std::optional<QString> stateErrorText(const PosState &state)
{
    if (!state.error) {
        return std::nullopt;
    }
    return state.errorCause ? failureText(state.errorCause) : tr_(*state.error);
}

} // namespace corvane
