#pragma once

// Putting a customer's bill on paper: the bill of an order the cloud knows (printReceiptOnce, at
// most once per order and run unless forced) and the bill of an order that exists only in the
// local database (printOfflineReceipt). Both print on every active, reachable cashier printer
// with one build per paper width, fall back to the system print dialog when the till has no
// cashier printer, and show a notice when no printer took the bill.

#include "core/json.h"
#include "core/provider.h"
#include "data/local/rows.h"
#include "data/printing/printer_config.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace corvane {

class AppLocalizations;

// The keys (order ids as text) of the orders whose bill was printed, or is being printed, since
// the till started. Held in memory only.
class PrintedOrdersNotifier : public Notifier<std::set<QString>> {
public:
    std::set<QString> build() override { return {}; }
    bool has(const QString &key) const;
    void markPrinted(const QString &key);
    // Takes the key out again: a print that no printer took.
    void unmark(const QString &key);
};
extern NotifierProvider<PrintedOrdersNotifier> printedOrdersProvider;

// Fetches an order's record (the receipt order map) from the cloud by its id.
using OrderFetcher = std::function<QCoro::Task<Json>(Json orderId)>;

// The notice of a bill that did not print because its order could not be read.
inline constexpr const char *kBillOrderUnreadNotice = "Receipt did not print — the order could not be read";

// The text of the failure notice for these printers: their hosts, or names without a host.
QString printFailedNotice(const std::vector<ReceiptPrinter> &printers, const AppLocalizations &l10n);
// Reports the notice, in the till's language, as a print failure.
void notifyPrintFailed(ProviderContainer &container, const std::vector<ReceiptPrinter> &printers);

// Prints the bill of a cloud order. `order` is its record when the caller has it, else `fetch`
// gets it. An order that could not be read prints nothing and is not marked printed. Unforced:
// a second request for an order already printed (or being printed) does nothing; every failure
// is logged and announced (an order not read as kBillOrderUnreadNotice), never thrown. Forced:
// prints again; a print that no printer took opens the print dialog; any other failure reaches
// the caller. Answers
// whether the bill went out: false when the user cancelled the print dialog (the order still
// counts as printed), and when nothing was printed.
QCoro::Task<bool> printReceiptOnce(ProviderContainer *container, Json orderId, bool force = false,
                               std::optional<Json> order = std::nullopt, OrderFetcher fetch = {});

// What the offline bill takes from the register settings cached on the till.
struct OfflineReceiptSettings {
    int precision = 2;
    std::optional<QString> branchName;
};

// The reference a sale written on the till goes by: the cloud's once the cloud took it, else
// "OFFLINE-" and the first eight characters of its uuid in capitals.
QString offlineOrderReference(const OrderRow &order);

// The receipt order map of a local order.
Json buildOfflineOrderMap(const OrderRow &order, const std::vector<OrderItemRow> &items, const std::vector<PaymentRow> &payments,
                          const OfflineReceiptSettings &settings);

// Prints the bill of a local order from its rows; with no cashier printer the print dialog opens
// when `dialogFallback` is true. Never fails; a bill that no printer took is announced. Answers
// whether the bill went out: a printer took it, or the user printed from the dialog (false when
// they cancelled it; callers may ignore it).
QCoro::Task<bool> printOfflineReceipt(ProviderContainer *container, OrderRow order, OfflineReceiptSettings settings,
                                  bool dialogFallback = true);

} // namespace corvane
