/*
 * Decides which kitchen printer prepares which order lines and prints the tickets one printer at a
 * time. printKitchenTickets gets the stations through stationsFor, builds one KitchenRouter from
 * stations, menu and printers, and passes the lines through placed() before anything asks the
 * router about them. For each printer, takes() then splits the lines into its own and the others',
 * and printOneTicket builds and sends the PDF. The container can go away during any wait, so its
 * guard is taken before the first co_await and tested before the container is used again. Failures
 * inside the printer loop are kept to the printer they belong to.
 */
#include "ui/receipt/kitchen_print.h"

#include "core/diagnostics.h"
#include "data/pos/cart_differences.h"
#include "data/locale/locale_store.h"
#include "data/printing/print_failures.h"
#include "data/printing/print_service.h"
#include "data/printing/record_reading.h"
#include "data/sync/till_offline.h"
#include "ui/l10n/app_localizations.h"
#include "ui/receipt/kitchen_ticket.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>

namespace corvane {

namespace {

constexpr const char *kProductRecord = "menu product";

// The api is a by-value parameter, so it lives in this coroutine's frame for as long as read() is
// suspended.
QCoro::Task<std::vector<Kitchen>> fetchStations(KitchenApi api)
{
    co_return co_await api.read();
}

// Stations for this order: a fresh fetch read as a list (kept in the cache), else the cache,
// else the station picker's last list, else none. A failed fetch (an empty answer or a portal's
// page among them) is not reported and leaves the cache as it was. An offline till does not
// ask: a sale made offline never waits on the cloud.
QCoro::Task<std::vector<Kitchen>> stationsFor(ProviderContainer *container)
{
    // Stays empty when the till is offline or the fetch threw. That differs from a fetch that
    // succeeded with no stations, which holds an empty list.
    std::optional<std::vector<Kitchen>> fetched;
    if (!container->read(tillOfflineProvider)) {
        const QPointer<QObject> containerAlive = container->guard();
        try {
            auto request = fetchStations(container->read(kitchenApiProvider));
            fetched = co_await std::move(request);
        } catch (...) {
        }
        // The container may have been destroyed during the fetch, so this test has to come before
        // the cache is touched, after a failed fetch as well.
        if (!containerAlive) {
            co_return std::vector<Kitchen>{};
        }
    }
    // A successful fetch is final even when its list is empty: it replaces the cache, and no older
    // list is consulted.
    if (fetched) {
        container->notifier(kitchensCacheProvider).store(*fetched);
        co_return *fetched;
    }
    std::vector<Kitchen> cached = container->read(kitchensCacheProvider);
    // An empty cache does not tell "nothing fetched yet" from "fetched, no stations"; both go on
    // to the picker's list.
    if (!cached.empty()) {
        co_return cached;
    }
    // Only a list the picker already has: reading the provider otherwise would start a fetch.
    if (container->exists(kitchensProvider)) {
        const AsyncValue<std::vector<Kitchen>> known = container->read(kitchensProvider);
        if (known.hasValue()) {
            co_return *known.valueOrNull();
        }
    }
    co_return std::vector<Kitchen>{};
}

// Builds and prints one printer's ticket; failures reach the caller.
QCoro::Task<> printOneTicket(PrintServices services, ReceiptPrinter printer, std::vector<Json> mine, std::vector<Json> others, QString language,
                             QString typeLabel, QString subtitle, KitchenTicketOptions options)
{
    // options is this ticket's own copy, so the other printers' lines set here do not leak into
    // the next printer's ticket.
    options.otherItems = std::move(others);
    auto building = buildKitchenTicketPdf(std::move(mine), language, typeLabel, subtitle, printer.name, printer.widthDots,
                                          std::move(options));
    const QByteArray pdf = co_await std::move(building);
    auto job = printPdfTo(services, pdf, printer);
    co_await std::move(job);
}

} // namespace

NotifierProvider<KitchensCacheNotifier> kitchensCacheProvider(QStringLiteral("kitchensCache"));

KitchenRouter::KitchenRouter(const std::vector<Kitchen> &kitchens, const std::vector<Json> &menuProducts,
                             const std::vector<ReceiptPrinter> &printers)
{
    // Categories add up when several stations name the same printer: stations with {1, 2} and {3}
    // on one device give that device {1, 2, 3}. By station id, a repeated id keeps only the last
    // station's list.
    for (const Kitchen &kitchen : kitchens) {
        byStation_[kitchen.id] = kitchen.categoryIds;
        if (kitchen.printerDeviceId) {
            // The entry is created even when the station has no categories. routingFor then finds
            // it and stops there with an empty list, so the printer counts as unrouted instead of
            // falling back to its own categories.
            auto &list = byDevice_[*kitchen.printerDeviceId];
            list.insert(list.end(), kitchen.categoryIds.begin(), kitchen.categoryIds.end());
        }
        if (kitchen.printerId) {
            auto &list = byBackOffice_[*kitchen.printerId];
            list.insert(list.end(), kitchen.categoryIds.begin(), kitchen.categoryIds.end());
        }
    }
    for (const Json &product : menuProducts) {
        const std::optional<qint64> id = product.is_object() ? records::optWhole(product, "id", kProductRecord) : std::nullopt;
        if (!id) {
            continue;
        }
        // A product without category_ids is still stored, with an empty list: it is known by id,
        // but no category claims it.
        std::vector<qint64> categories;
        if (const Json *list = jsonValue(product, "category_ids")) {
            if (!list->is_array()) {
                records::wrongType(kProductRecord, "category_ids", "a list");
            }
            for (const Json &category : *list) {
                const std::optional<qint64> number = records::truncatedNumber(category);
                if (!number) {
                    records::wrongType(kProductRecord, "category_ids", "a list of numbers");
                }
                categories.push_back(*number);
            }
        }
        // A repeated product id keeps the last categories, while named_ keeps every name, so each
        // of those names still leads to the id.
        byProduct_[*id] = std::move(categories);
        if (const Json *name = jsonValue(product, "name")) {
            named_.emplace_back(*name, *id);
        }
    }
    // Without printers this stays false. Otherwise it starts true and one printer without
    // categories turns it false. The loop calls routingFor, so the station tables above must be
    // filled first.
    allRouted_ = !printers.empty();
    for (const ReceiptPrinter &printer : printers) {
        std::vector<qint64> categories = routingFor(printer);
        anyRouted_ = anyRouted_ || !categories.empty();
        allRouted_ = allRouted_ && !categories.empty();
        routing_[printer.id] = std::move(categories);
    }
}

std::vector<qint64> KitchenRouter::routingFor(const ReceiptPrinter &printer) const
{
    if (const auto it = byDevice_.find(printer.id); it != byDevice_.end()) {
        return it->second;
    }
    if (printer.backOffice) {
        if (const auto it = byBackOffice_.find(printer.backOffice->id); it != byBackOffice_.end()) {
            return it->second;
        }
    }
    if (printer.kitchenId) {
        if (const auto it = byStation_.find(*printer.kitchenId); it != byStation_.end()) {
            return it->second;
        }
    }
    return printer.categoryIds;
}

bool KitchenRouter::claimed(const Json &line, const std::vector<qint64> &categories) const
{
    const Json *item = jsonValue(line, "item");
    if (!item) {
        return false;
    }
    if (!item->is_object()) {
        throw std::invalid_argument("kitchen routing: a line's \"item\" is not an object");
    }
    const std::optional<qint64> productId = records::optWhole(*item, "id", "kitchen routing: a line's item");
    if (!productId) {
        return false;
    }
    // A product the menu does not hold is claimed by nobody, so its line falls to the printers
    // without categories or, when there are none, to the unclaimed notice.
    const auto product = byProduct_.find(*productId);
    if (product == byProduct_.end()) {
        return false;
    }
    // One shared category is enough: a product in {4, 7} is claimed by a printer with {7, 9}. Two
    // printers sharing a category therefore both print the line.
    return std::any_of(product->second.begin(), product->second.end(), [&](qint64 category) {
        return std::find(categories.begin(), categories.end(), category) != categories.end();
    });
}

bool KitchenRouter::claimedByAnyRoute(const Json &line) const
{
    // Empty routes are skipped before claimed() runs, so with no routed printer the line's item is
    // not examined and a malformed one does not throw.
    return std::any_of(routing_.begin(), routing_.end(),
                       [&](const auto &entry) { return !entry.second.empty() && claimed(line, entry.second); });
}

bool KitchenRouter::forEveryStation(const Json &line)
{
    const Json *mark = jsonValue(line, kEveryStationKey);
    return mark && mark->is_boolean() && mark->get<bool>();
}

std::vector<Json> KitchenRouter::placed(std::vector<Json> lines) const
{
    // Lines that already carry a product id, and lines whose item is missing or not an object,
    // pass through unchanged.
    for (Json &line : lines) {
        const Json *item = jsonValue(line, "item");
        if (!item || !item->is_object() || jsonValue(*item, "id")) {
            continue;
        }
        const Json *name = jsonValue(*item, "name");
        // named_ is in menu order, so when several products match the name, the first one in the
        // menu gives its id.
        const auto product = name ? std::find_if(named_.begin(), named_.end(), [name](const auto &entry) { return namesMatch(*name, entry.first); })
                                  : named_.end();
        if (product != named_.end()) {
            // From here on the line routes like any cart line, since claimed() looks only at the
            // item's id.
            line["item"]["id"] = product->second;
        } else if (anyRouted_) {
            // Needed only when some printer is routed. With none routed, takes() already accepts
            // every line for every printer, so no mark is printed.
            line[kEveryStationKey] = true;
        }
    }
    return lines;
}

bool KitchenRouter::takes(const ReceiptPrinter &printer, const Json &line) const
{
    // The mark has to be tested first: a marked line has no product id, so claimed() would answer
    // false and a routed printer would refuse it.
    if (forEveryStation(line)) {
        return true;
    }
    const auto found = routing_.find(printer.id);
    // A printer that was not in the constructor's list is routed on the spot by the same rules,
    // but it does not change anyRouted_ or allRouted_.
    const std::vector<qint64> categories = found != routing_.end() ? found->second : routingFor(printer);
    if (!categories.empty()) {
        return claimed(line, categories);
    }
    // A printer without categories takes everything while no printer is routed, else what no
    // routed printer takes.
    return !anyRouted_ || !claimedByAnyRoute(line);
}

std::vector<Json> KitchenRouter::linesFor(const ReceiptPrinter &printer, const std::vector<Json> &lines) const
{
    std::vector<Json> mine;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(mine), [&](const Json &line) { return takes(printer, line); });
    return mine;
}

std::vector<Json> KitchenRouter::unclaimed(const std::vector<Json> &lines) const
{
    std::vector<Json> out;
    for (const Json &line : lines) {
        // The mark is tested first here too, because a marked line has no product id and would
        // otherwise be reported as lost although every ticket carries it.
        if (!forEveryStation(line) && !claimedByAnyRoute(line)) {
            out.push_back(line);
        }
    }
    return out;
}

QString kitchenTicketFailedNotice(const ReceiptPrinter &printer, const AppLocalizations &l10n)
{
    QString text = l10n.t(QStringLiteral("Kitchen ticket did not print")) + QStringLiteral(" — ") + printer.name;
    if (printer.host && !printer.host->isEmpty()) {
        text += QStringLiteral(" (") + *printer.host + QLatin1Char(')');
    }
    return text;
}

QString unroutedLinesNotice(const std::vector<Json> &lines, const QString &language, const AppLocalizations &l10n)
{
    QStringList parts;
    for (const Json &line : lines) {
        QString quantity;
        try {
            quantity = kitchenQuantityText(line);
        } catch (const std::exception &) {
            // kitchenQuantityText throws for a quantity that is not a number. The question mark
            // keeps the line in the notice instead of losing the whole notice.
            quantity = QStringLiteral("?");
        }
        parts << quantity + QStringLiteral(" × ") + kitchenLineName(line, language);
    }
    return l10n.t(QStringLiteral("Not on any kitchen ticket")) + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QCoro::Task<> printKitchenTickets(ProviderContainer *container, bool addition, std::vector<Json> lines,
                                  std::vector<Json> menuProducts, std::optional<QString> orderNumber, QString typeLabel,
                                  QString subtitle, std::optional<QString> table)
{
    const std::vector<ReceiptPrinter> printers = printersForRole(container->read(printersProvider), PrinterRole::kitchen);
    if (printers.empty() || lines.empty()) {
        co_return;
    }
    // Read once before the waits, so all tickets and notices of this run use one language even if
    // the cashier changes it meanwhile.
    const QString language = container->read(localeProvider);
    // The tickets go out one by one: a till closed meanwhile ends the run.
    const QPointer<QObject> containerAlive = container->guard();
    auto stationsTask = stationsFor(container);
    const std::vector<Kitchen> stations = co_await std::move(stationsTask);
    if (!containerAlive) {
        co_return;
    }
    // Built outside any try block, so the constructor's exception for a malformed menu product
    // ends the call before a ticket is printed.
    const KitchenRouter router(stations, menuProducts, printers);
    // Must come before unclaimed() and takes(), which rely on the ids and marks set here.
    lines = router.placed(std::move(lines));

    const ReceiptDesign design = container->read(receiptDesignProvider);
    KitchenTicketOptions options;
    options.addition = addition;
    options.bold = design.kitchenBold;
    options.font = design.kitchenFont.value_or(design.font);
    options.orderNo = orderNumber;
    options.table = table;
    options.textScale = design.kitchenTextScale;

    // With every printer routed, a line no station claims would be on no ticket of its own.
    if (router.allRouted()) {
        try {
            const std::vector<Json> lost = router.unclaimed(lines);
            if (!lost.empty()) {
                // The log entry is worded in English, the notice on the till in the till's
                // language; both name the same lines.
                Diagnostics::note(QStringLiteral("kitchen tickets: ") +
                                  unroutedLinesNotice(lost, language, AppLocalizations::english()));
                container->notifier(printFailuresProvider).report(unroutedLinesNotice(lost, language, AppLocalizations(language)));
            }
        } catch (...) {
            // A line that cannot be routed fails every printer's ticket below, which is announced.
        }
    }

    for (const ReceiptPrinter &printer : printers) {
        // Kept outside the try block so that the container check below runs before the failure is
        // logged and announced.
        std::exception_ptr failure;
        try {
            std::vector<Json> mine;
            std::vector<Json> others;
            // Each line goes to exactly one of the two lists, in order. The split is inside the
            // try block, so a line that cannot be routed counts as this printer's failure.
            for (const Json &line : lines) {
                (router.takes(printer, line) ? mine : others).push_back(line);
            }
            // A printer with no line of its own prints nothing, not even a ticket listing the
            // other kitchens' lines.
            if (mine.empty()) {
                continue;
            }
            // options is copied, not moved, because the next printer needs it again.
            auto ticket = printOneTicket(printServices(*container), printer, std::move(mine), std::move(others), language, typeLabel, subtitle, options);
            co_await std::move(ticket);
        } catch (...) {
            failure = std::current_exception();
        }
        // Once the container is gone there is nowhere to report to, so the remaining printers are
        // skipped and a failure just caught is dropped.
        if (!containerAlive) {
            co_return;
        }
        if (failure) {
            Diagnostics::record(failure, printFailureTag(printer));
            container->notifier(printFailuresProvider).report(kitchenTicketFailedNotice(printer, AppLocalizations(language)));
        }
    }
}

} // namespace corvane
