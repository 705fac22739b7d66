/*
 * Prints a customer's bill from the till, for an order passed in or fetched as well as for one
 * made offline, and puts up a notice when an automatic print fails to reach a printer. Both paths
 * wrap the order, design, language and logo in a builder that needs only a paper width, then hand
 * it to the cashier printers or to the system print dialog. An unforced online print claims the
 * order's key in the shared set of printed orders before its first wait and gives it back on
 * failure. The container can go away during a wait, so its guard is checked before it is used
 * again.
 */
#include "ui/receipt/bill_print.h"

#include "core/diagnostics.h"
#include "data/locale/locale_store.h"
#include "data/printing/print_failures.h"
#include "data/printing/print_service.h"
#include "data/providers/data_providers.h"
#include "data/repositories/order_repository.h"
#include "data/settings/stored_app_settings.h"
#include "data/tenant/tenant_store.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/receipt_document.h"

#include <QPointer>

#include <cmath>
#include <exception>
#include <map>

namespace corvane {

namespace {

const QString kNoticeText = QStringLiteral("Receipt did not print — no printer answered");

// The bill's builder for one print request: everything but the paper width taken once.
PdfBuilder billBuilder(Json order, ReceiptDesign design, QString language, std::optional<QByteArray> logo, QString root)
{
    // The captures are owned copies, so the builder stays usable after its caller's locals and the
    // container are gone. It can also run more than once: printBill hands the same one to the
    // printers and then, on a forced print, to the dialog.
    return [order = std::move(order), design = std::move(design), language = std::move(language), logo = std::move(logo),
            root = std::move(root)](int widthDots) { return buildReceiptPdf(order, design, language, widthDots, logo, root); };
}

// The restaurant's logo from the settings stored on the till, without asking the cloud: a
// sale made offline never waits on the network for its bill.
std::optional<QByteArray> storedReceiptLogo(ProviderContainer &container)
{
    // With no tenant or no stored settings the bill is built without a logo instead of failing.
    const std::optional<QString> tenant = container.read(tenantSlugProvider);
    const std::optional<Json> settings = tenant ? storedAppSettings(*tenant) : std::nullopt;
    return settings ? receiptLogoFromSettings(*settings) : std::nullopt;
}

// True when the user printed, false when they cancelled the dialog.
QCoro::Task<bool> printWithDialog(std::shared_ptr<SystemPrinting> printing, PdfBuilder build)
{
    auto buildTask = build(kDialogWidthDots);
    const QByteArray pdf = co_await std::move(buildTask);
    auto dialog = printing->printWithDialog(pdf, kDialogJobName);
    co_return co_await std::move(dialog);
}

// Where a bill went: out, to a print dialog the user cancelled, or nowhere (no printer took it).
enum class BillOutcome { sent, cancelled, notTaken };

// Cancelled is kept apart from notTaken because printReceiptOnce treats a cancelled bill as done,
// while notTaken releases the order for another try.
BillOutcome dialogOutcome(bool printed)
{
    return printed ? BillOutcome::sent : BillOutcome::cancelled;
}

// Prints the bill of the order.
QCoro::Task<BillOutcome> printBill(ProviderContainer *container, Json order, bool force, std::vector<ReceiptPrinter> printers)
{
    // Every step below reads the till's state afresh: a till closed meanwhile ends the print.
    const QPointer<QObject> containerAlive = container->guard();
    const ReceiptDesign design = container->read(receiptDesignProvider);
    const QString language = design.resolveLang(container->read(localeProvider));
    auto logoTask = receiptLogo(container);
    std::optional<QByteArray> logo = co_await std::move(logoTask);
    // The guard turns null once the container's object is destroyed during the logo wait. The
    // outcome returned here is not acted on, since printReceiptOnce checks its own guard before
    // looking at it.
    if (!containerAlive) {
        co_return BillOutcome::notTaken;
    }
    // The builder and the services are the last things taken from the container, so the waits
    // below need no further guard check.
    PdfBuilder build = billBuilder(std::move(order), design, language, std::move(logo), receiptSiteRoot(*container));
    const PrintServices services = printServices(*container);
    // With no cashier printer set up, the dialog opens even for an unforced print.
    if (printers.empty()) {
        auto dialog = printWithDialog(services.system, build);
        co_return dialogOutcome(co_await std::move(dialog));
    }
    auto all = printBuiltPdfToAll(services, build, printers);
    const PrintCount count = co_await std::move(all);
    // One accepting printer is enough to settle the bill. With accepted 1 and sent 0 the outcome
    // is cancelled, so the order stays marked as printed and no failure notice appears.
    if (count.accepted > 0) {
        co_return count.sent > 0 ? BillOutcome::sent : BillOutcome::cancelled;
    }
    if (force) {
        auto dialog = printWithDialog(services.system, build);
        co_return dialogOutcome(co_await std::move(dialog));
    }
    co_return BillOutcome::notTaken;
}

} // namespace

NotifierProvider<PrintedOrdersNotifier> printedOrdersProvider(QStringLiteral("printedOrders"));

bool PrintedOrdersNotifier::has(const QString &key) const
{
    return state().count(key) > 0;
}

// The set is copied, changed and put back whole through setState; a key already present returns
// early, so the state is not set again for nothing.
void PrintedOrdersNotifier::markPrinted(const QString &key)
{
    if (has(key)) {
        return;
    }
    std::set<QString> next = state();
    next.insert(key);
    setState(std::move(next));
}

void PrintedOrdersNotifier::unmark(const QString &key)
{
    if (!has(key)) {
        return;
    }
    std::set<QString> next = state();
    next.erase(key);
    setState(std::move(next));
}

// A printer is named by its host when it has one, else by its name, and empty texts are skipped. A
// host "till-1" and a hostless printer "Bar" give the notice followed by " (till-1, Bar)"; with no
// names left the notice stands alone.
QString printFailedNotice(const std::vector<ReceiptPrinter> &printers, const AppLocalizations &l10n)
{
    const QString notice = l10n.t(kNoticeText);
    QStringList names;
    for (const ReceiptPrinter &p : printers) {
        const QString name = p.host ? *p.host : p.name;
        if (!name.isEmpty()) {
            names << name;
        }
    }
    return names.isEmpty() ? notice : notice + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void notifyPrintFailed(ProviderContainer &container, const std::vector<ReceiptPrinter> &printers)
{
    container.notifier(printFailuresProvider).report(printFailedNotice(printers, AppLocalizations::of(container)));
}

// True means only that the bill went out; an order already printed, a cancelled dialog, a failed
// unforced print and a closed till all give false. Failures of a forced print are thrown to the
// caller, while those of an unforced one are recorded and shown as a notice.
QCoro::Task<bool> printReceiptOnce(ProviderContainer *container, Json orderId, bool force, std::optional<Json> order, OrderFetcher fetch)
{
    const QString key = jsonText(orderId);
    const QPointer<QObject> containerAlive = container->guard();
    if (!force) {
        // No wait stands between this check and the claim below, so two requests on the same
        // thread cannot both pass it. A forced print skips both and can repeat a bill.
        if (container->notifier(printedOrdersProvider).has(key)) {
            co_return false;
        }
        // Claimed at the start: a second unforced request while this one prints does nothing.
        container->notifier(printedOrdersProvider).markPrinted(key);
    }
    // The order as the cloud holds it: a read that failed (a captive portal's page, an empty
    // answer, `{}`) prints nothing and marks nothing printed.
    std::exception_ptr unread;
    if (!order) {
        try {
            // Thrown inside the try so that a missing fetcher is handled just like a failed read.
            if (!fetch) {
                throw std::runtime_error("print receipt: the order cannot be fetched");
            }
            auto fetching = fetch(orderId);
            order = co_await std::move(fetching);
        } catch (...) {
            // Kept for later because the container must be checked before the failure can be
            // reported through it.
            unread = std::current_exception();
        }
        if (!containerAlive) {
            co_return false;
        }
    }
    if (unread) {
        if (!force) {
            // Giving the claim back lets a later unforced request try this order again.
            container->notifier(printedOrdersProvider).unmark(key);
            Diagnostics::record(unread, QStringLiteral("print receipt ") + key);
            container->notifier(printFailuresProvider).report(AppLocalizations::of(*container).t(QString::fromUtf8(kBillOrderUnreadNotice)));
            co_return false;
        }
        std::rethrow_exception(unread);
    }
    // Read after the fetch, so a change of printers made during that wait counts. The list is
    // copied into printBill and kept here for the failure notice.
    const std::vector<ReceiptPrinter> printers = printersForRole(container->read(printersProvider), PrinterRole::cashier);
    BillOutcome outcome = BillOutcome::notTaken;
    std::exception_ptr failure;
    try {
        auto task = printBill(container, std::move(*order), force, printers);
        outcome = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerAlive) {
        co_return false;
    }
    // An unforced print already holds its mark. For a forced one this is the first, and it makes
    // later unforced requests for the same order stop at the check above.
    if (outcome != BillOutcome::notTaken) {
        // A print dialog the user cancelled counts as printed too: they chose not to print.
        container->notifier(printedOrdersProvider).markPrinted(key);
        co_return outcome == BillOutcome::sent;
    }
    if (force) {
        // A forced print that no printer took went to the dialog; only failures get here.
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return false;
    }
    container->notifier(printedOrdersProvider).unmark(key);
    if (failure) {
        Diagnostics::record(failure, QStringLiteral("print receipt ") + key);
    }
    notifyPrintFailed(*container, printers);
    co_return false;
}

// Without a reference number the first eight characters of the uuid serve: "3f9a01bc-77" becomes
// "OFFLINE-3F9A01BC".
QString offlineOrderReference(const OrderRow &order)
{
    return order.referenceNo ? *order.referenceNo : QStringLiteral("OFFLINE-") + order.uuid.left(8).toUpper();
}

// Builds the Json that the bill builder takes in place of a fetched order. Customer and branch are
// left out entirely when unset or empty, while products, taxes and payments are always arrays, if
// need be empty ones.
Json buildOfflineOrderMap(const OrderRow &order, const std::vector<OrderItemRow> &items, const std::vector<PaymentRow> &payments,
                          const OfflineReceiptSettings &settings)
{
    const auto moneyText = [&](double amount) { return toJson(money(amount, order.currency, settings.precision)); };
    Json map = Json::object();
    map["reference_no"] = toJson(offlineOrderReference(order));
    map["order_number"] = "";
    // Date and time both come from the one converted value, so an order taken near midnight gets
    // the local day that belongs to its local hour. Month, day, hour and minute are padded to two
    // digits: minute 7 prints as 07.
    const QDateTime local = order.orderDate.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    map["created_at"] = toJson(QStringLiteral("%1-%2-%3 %4:%5")
                                   .arg(d.year())
                                   .arg(d.month(), 2, 10, QLatin1Char('0'))
                                   .arg(d.day(), 2, 10, QLatin1Char('0'))
                                   .arg(t.hour(), 2, 10, QLatin1Char('0'))
                                   .arg(t.minute(), 2, 10, QLatin1Char('0')));
    static const std::map<QString, QString> typeNames{
        {"dine_in", "Dine-In"}, {"takeaway", "Takeaway"}, {"delivery", "Delivery"}, {"pick_up", "Pick-up"}};
    // A type missing from the table is passed on as it is stored.
    const auto type = typeNames.find(order.type);
    map["type"] = Json{{"name", toJson(type != typeNames.end() ? type->second : order.type)}};
    if (order.customerName && !order.customerName->isEmpty()) {
        map["customer"] = Json{{"name", toJson(*order.customerName)}};
    }
    if (settings.branchName && !settings.branchName->isEmpty()) {
        map["branch"] = Json{{"name", toJson(*settings.branchName)}};
    }
    Json products = Json::array();
    for (const OrderItemRow &item : items) {
        Json line = Json::object();
        line["name"] = toJson(item.name.value_or(QString()));
        // Whole quantities are stored as integers, so 2.0 becomes 2 while 1.5 stays a fraction.
        // The limit keeps the cast within the range of qint64, and infinity or NaN falls through
        // to the other branch.
        if (item.quantity == std::floor(item.quantity) && std::abs(item.quantity) < 1e15) {
            line["quantity"] = static_cast<qint64>(item.quantity);
        } else {
            line["quantity"] = item.quantity;
        }
        line["unit_price"] = moneyText(item.unitPrice);
        line["total"] = moneyText(item.total);
        products.push_back(std::move(line));
    }
    map["products"] = std::move(products);
    // Tax appears as a single line, and only when it is above zero.
    map["taxes"] = order.taxTotal > 0 ? Json::array({Json{{"name", "Tax"}, {"amount", moneyText(order.taxTotal)}}}) : Json::array();
    map["subtotal"] = moneyText(order.subtotal);
    map["total"] = moneyText(order.total);
    Json paid = Json::array();
    for (const PaymentRow &payment : payments) {
        paid.push_back(Json{{"method", toJson(payment.method)}, {"amount", moneyText(payment.amount)}});
    }
    map["payments"] = std::move(paid);
    return map;
}

// Unlike printReceiptOnce, this neither checks nor marks the printed orders, so each call prints
// again.
QCoro::Task<bool> printOfflineReceipt(ProviderContainer *container, OrderRow order, OfflineReceiptSettings settings, bool dialogFallback)
{
    std::vector<ReceiptPrinter> printers;
    // Stays -1 when no printer was asked or an exception came first; 0 means printers were asked
    // and none accepted. Only 0 leads to the notice at the end.
    int count = -1;
    bool sent = false;
    const QPointer<QObject> containerAlive = container->guard();
    try {
        // Holding the shared pointer keeps the repository alive through both reads, so one guard
        // check after them is enough.
        const std::shared_ptr<OrderRepository> repository = container->read(orderRepositoryProvider);
        auto itemsTask = repository->itemsOf(order.uuid);
        const std::vector<OrderItemRow> items = co_await std::move(itemsTask);
        auto paymentsTask = repository->paymentsOf(order.uuid);
        const std::vector<PaymentRow> payments = co_await std::move(paymentsTask);
        if (!containerAlive) {
            co_return false;
        }
        const ReceiptDesign design = container->read(receiptDesignProvider);
        Json map = buildOfflineOrderMap(order, items, payments, settings);
        const QString language = design.resolveLang(container->read(localeProvider));
        PdfBuilder build = billBuilder(std::move(map), design, language, storedReceiptLogo(*container),
                                       receiptSiteRoot(*container));
        printers = printersForRole(container->read(printersProvider), PrinterRole::cashier);
        const PrintServices services = printServices(*container);
        // The dialog stands in only when no cashier printer is set up; printers that all refuse
        // the bill lead to the notice instead.
        if (!printers.empty()) {
            auto all = printBuiltPdfToAll(services, build, printers);
            const PrintCount printed = co_await std::move(all);
            count = printed.accepted;
            sent = printed.sent > 0;
        } else if (dialogFallback) {
            auto dialog = printWithDialog(services.system, build);
            sent = co_await std::move(dialog);
        }
    } catch (...) {
        // An offline bill never fails its caller; each printer's failure is in the log.
    }
    if (count == 0 && containerAlive) {
        notifyPrintFailed(*container, printers);
    }
    co_return sent;
}

} // namespace corvane
