#include "data/sync/sync_service.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "data/local/date_time_text.h"
#include "data/providers/data_providers.h"

namespace corvane {

namespace detail {
struct SyncParts {
    ApiClient api;
    std::shared_ptr<ProductRepository> products;
    std::shared_ptr<OrderRepository> orders;
    std::shared_ptr<CustomerRepository> customers;
    std::shared_ptr<CashMovementRepository> cashMovements;
    std::shared_ptr<AppDatabase> database;
};
} // namespace detail

namespace {

using Parts = std::shared_ptr<const detail::SyncParts>;

// A number taken as a whole number; anything else counts as absent.
std::optional<qint64> syncWholeId(const Json &answer)
{
    const Json *id = jsonValue(answer, "id");
    if (!id || !id->is_number()) {
        return std::nullopt;
    }
    return jsonWhole(*id);
}

bool endsTheRun(const ApiException &e)
{
    return e.kind() == ApiErrorKind::network || e.kind() == ApiErrorKind::unauthorized;
}

// A swallowed failure of the customer or cash movement step is logged unless it is the
// network or the sign-in (the run itself reports those).
void logSwallowed(const std::exception_ptr &error, const QString &tag)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (endsTheRun(e)) {
            return;
        }
    } catch (...) {
    }
    Diagnostics::record(error, tag);
}

// Coroutines here keep every task in a named variable before awaiting it: GCC 12 may destroy
// the temporaries of a co_await expression twice when the awaited task throws.

// Pushes the pending rows of one repository (customers or cash movements), one request each,
// and marks every row the cloud confirmed as pushed.
template <class Repository>
QCoro::Task<int> pushRows(Parts parts, std::shared_ptr<Repository> detail::SyncParts::*repository,
                          QCoro::Task<Json> (ApiClient::*send)(Json) const)
{
    const std::shared_ptr<Repository> rows = (*parts).*repository;
    auto pendingTask = rows->getPendingPush();
    const auto pending = co_await std::move(pendingTask);
    int pushed = 0;
    for (const auto &row : pending) {
        auto push = (parts->api.*send)(Repository::buildPushPayload(row));
        const Json answer = co_await std::move(push);
        auto mark = rows->markPushed(row.uuid, syncWholeId(answer));
        co_await std::move(mark);
        ++pushed;
    }
    co_return pushed;
}

QCoro::Task<int> pushCustomers(Parts parts)
{
    return pushRows(std::move(parts), &detail::SyncParts::customers, &ApiClient::pushCustomer);
}

QCoro::Task<int> pushCashMovements(Parts parts)
{
    return pushRows(std::move(parts), &detail::SyncParts::cashMovements, &ApiClient::pushCashMovement);
}

// The order's answer, or none when the cloud refused the order (logged; the order stays
// pending). Network and unauthorized failures are thrown.
QCoro::Task<std::optional<Json>> pushOneOrder(Parts parts, OrderRow order)
{
    auto build = parts->orders->buildPushPayload(order);
    const Json payload = co_await std::move(build);
    std::optional<Json> answer;
    try {
        auto push = parts->api.pushOrder(payload);
        answer = co_await std::move(push);
    } catch (const ApiException &e) {
        if (endsTheRun(e)) {
            throw;
        }
        Diagnostics::record(QStringLiteral("Order %1 refused: %2").arg(order.uuid, e.text()), QString(),
                            QStringLiteral("sync-push-order"));
    }
    co_return answer;
}

QCoro::Task<PushResult> pushOrders(Parts parts)
{
    auto pendingTask = parts->orders->getPendingPush();
    const std::vector<OrderRow> pending = co_await std::move(pendingTask);
    PushResult result;
    for (const OrderRow &order : pending) {
        auto push = pushOneOrder(parts, order);
        const std::optional<Json> answer = co_await std::move(push);
        if (!answer) {
            continue;
        }
        const Json *reference = jsonValue(*answer, "reference_no");
        std::optional<QString> referenceNo;
        if (reference && reference->is_string()) {
            referenceNo = toQString(reference->get_ref<const std::string &>());
        }
        auto mark = parts->orders->markPushed(order.uuid, referenceNo, syncWholeId(*answer));
        co_await std::move(mark);
        const Json *created = jsonFind(*answer, "created");
        if (created && created->is_boolean() && created->get<bool>()) {
            ++result.pushed;
        } else {
            ++result.existing;
        }
    }
    co_return result;
}

QCoro::Task<PullResult> pullAll(Parts parts)
{
    // One pull at a time per database: a second pull waits here and then asks from the cursor
    // the first one stored.
    auto locking = parts->products->pullMutex().lock();
    AsyncMutex::Lock lock = co_await std::move(locking);

    const QString resource = QString::fromLatin1(SyncService::kProductsResource);
    auto reading = parts->database->cursorFor(resource);
    const std::optional<QString> cursor = co_await std::move(reading);
    std::optional<QString> latestText = cursor;
    std::optional<QDateTime> latestTime = cursor ? parseIsoDateTime(*cursor) : std::nullopt;
    PullResult result;
    qint64 pageNumber = 1;
    auto fetching = parts->api.pull(pageNumber, cursor);
    while (true) {
        Page page = co_await std::move(fetching);
        for (const Json &record : page.items) {
            const Json *updated = jsonFind(record, "updated_at");
            if (!updated) {
                continue;
            }
            const QString text = jsonText(*updated);
            const std::optional<QDateTime> time = parseIsoDateTime(text);
            if (time && (!latestTime || *time > *latestTime)) {
                latestTime = time;
                latestText = text;
            }
        }
        const int received = static_cast<int>(page.items.size());
        ++pageNumber;
        // The answer's own page numbers lead; a requested page past the last one ends it too.
        const bool more = page.page < page.lastPage && pageNumber <= page.lastPage;
        // The next page is on its way while this one is applied (one request at a time all the
        // same). Should applying fail, the answer of that request is dropped.
        if (more) {
            fetching = parts->api.pull(pageNumber, cursor);
        }
        // A page is applied in one transaction (one commit instead of one per record). The
        // cursor candidates above count only once the whole pull has completed.
        auto applying = parts->products->upsertPageFromServer(std::move(page.items));
        co_await std::move(applying);
        result.pulled += received;
        if (!more) {
            break;
        }
    }
    auto writing = parts->database->setCursor(resource, latestText, Clock::now());
    co_await std::move(writing);
    co_return result;
}

// Awaits the customer or cash movement step; its failure ends only that step and is logged
// under `tag` (see logSwallowed).
QCoro::Task<> pushSwallowingFailure(QCoro::Task<int> push, QString tag)
{
    std::exception_ptr swallowed;
    try {
        co_await std::move(push);
    } catch (...) {
        swallowed = std::current_exception();
    }
    if (swallowed) {
        logSwallowed(swallowed, tag);
    }
}

QCoro::Task<SyncReport> runAll(Parts parts)
{
    auto customers = pushSwallowingFailure(pushCustomers(parts), QStringLiteral("sync-push-customers"));
    co_await std::move(customers);
    SyncReport report;
    auto orders = pushOrders(parts);
    report.orders = co_await std::move(orders);
    auto cashMovements =
        pushSwallowingFailure(pushCashMovements(parts), QStringLiteral("sync-push-cash-movements"));
    co_await std::move(cashMovements);
    auto products = pullAll(parts);
    report.products = co_await std::move(products);
    co_return report;
}

} // namespace

SyncService::SyncService(ApiClient api, std::shared_ptr<ProductRepository> products,
                         std::shared_ptr<OrderRepository> orders, std::shared_ptr<CustomerRepository> customers,
                         std::shared_ptr<CashMovementRepository> cashMovements, std::shared_ptr<AppDatabase> database)
    : parts_(std::make_shared<const detail::SyncParts>(detail::SyncParts{std::move(api), std::move(products),
                                                                          std::move(orders), std::move(customers),
                                                                          std::move(cashMovements),
                                                                          std::move(database)}))
{
}

QCoro::Task<SyncReport> SyncService::sync() const
{
    return runAll(parts_);
}

QCoro::Task<PullResult> SyncService::pullProducts() const
{
    return pullAll(parts_);
}

QCoro::Task<PushResult> SyncService::pushPendingOrders() const
{
    return pushOrders(parts_);
}

QCoro::Task<int> SyncService::pushPendingCustomers() const
{
    return pushCustomers(parts_);
}

QCoro::Task<int> SyncService::pushPendingCashMovements() const
{
    return pushCashMovements(parts_);
}

Provider<SyncService> syncServiceProvider(
    [](Ref &ref) {
        return SyncService(ref.watch(apiClientProvider), ref.watch(productRepositoryProvider),
                           ref.watch(orderRepositoryProvider), ref.watch(customerRepositoryProvider),
                           ref.watch(cashMovementRepositoryProvider), ref.watch(appDatabaseProvider));
    },
    QStringLiteral("syncService"));

} // namespace corvane
