/*
 * Carries out the table actions (free, reserve, assign a waiter, transfer, split, merge) as booked
 * writes, and reads table data. Each action supplies a record of what is sent, the API call, and a
 * test that tells from a read of the tables whether the action shows. tableWrite binds these into
 * a BookedWrite and hands it to writeOnce. The tests rely on the shape readTables produces, so the
 * two must change together. viewer and tableDetailProvider stand apart from this: they fetch, and
 * viewer also keeps a cached copy for offline use.
 */
#include "data/tables/table_operations.h"

#include "data/register/pos_cache_store.h"
#include "data/remote/write_outcome.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace corvane {

namespace tables {

namespace {

// A read of the tables a write touches: {"tables": {"<id>": the table's record}, "waiters": the
// waiters the last detail offers}, through the client's reader: an answer that is not a table's
// detail (a captive portal's page, `{}`) fails the read.
QCoro::Task<Json> readTables(PosApi api, std::vector<qint64> ids)
{
    const PosApi reader(api.client());
    Json tables = Json::object();
    Json waiters = Json::array();
    for (const qint64 id : ids) {
        auto reading = reader.tableDetail(id);
        const Json detail = co_await std::move(reading);
        // at() throws when "table" is missing, so the whole read fails instead of going on with a
        // gap. The key is the id as decimal text: table 7 is stored under "7".
        tables[QString::number(id).toStdString()] = detail.at("table");
        const Json *meta = jsonValue(detail, "meta");
        const Json *offered = meta && meta->is_object() ? jsonValue(*meta, "waiters") : nullptr;
        // The list of a later table replaces that of an earlier one; a detail without a list
        // leaves the earlier one standing.
        if (offered && offered->is_array()) {
            waiters = *offered;
        }
    }
    co_return Json{{"tables", std::move(tables)}, {"waiters", std::move(waiters)}};
}

// The record of table `id` in a read of tables; none when that read did not take it in.
const Json *tableIn(const Json &read, qint64 id)
{
    // The pointer returned points into `read` and is valid only as long as that value lives
    // unchanged.
    const Json *tables = jsonValue(read, "tables");
    const Json *table = tables && tables->is_object() ? jsonValue(*tables, QString::number(id).toUtf8().constData()) : nullptr;
    return table && table->is_object() ? table : nullptr;
}

// Empty when the status is missing or not an object, which matches none of the states the actions
// look for.
QString statusOf(const Json &table)
{
    const Json *status = jsonValue(table, "status");
    return status && status->is_object() ? jsonTextOf(*status, "id") : QString();
}

// None when `object` is not an object, lacks the key, or holds something jsonWhole does not take
// as a whole number.
std::optional<qint64> wholeAt(const Json &object, const char *key)
{
    const Json *value = object.is_object() ? jsonValue(object, key) : nullptr;
    return value ? jsonWhole(*value) : std::nullopt;
}

// Fits a call without an answer to the booked write, whose send must yield Json: an empty object
// stands for "done". An exception from the call passes through.
QCoro::Task<Json> answered(QCoro::Task<> sending)
{
    co_await std::move(sending);
    co_return Json::object();
}

// Drops the result of the write for callers that only need to know that it ended; a failure is
// still thrown.
QCoro::Task<> ended(QCoro::Task<WriteDone> writing)
{
    co_await std::move(writing);
}

// Whether a read of tables shows table `id` as `shown` would have it.
using Shows = std::function<bool(const Json &table)>;
bool showsOn(const Json &read, qint64 id, const Shows &shown)
{
    // A table the read did not take in counts as not showing the change.
    const Json *table = tableIn(read, id);
    return table && shown(*table);
}

// A table action through the book: `tables` are the ones it touches (read first, named), `read`
// the ones it reads; `done` tells from a read of them (and the read before the send) whether the
// action shows; `idempotent`: a read that shows it done before the send needs nothing sent.
QCoro::Task<> tableWrite(ProviderContainer *container, PosApi api, std::vector<QString> paths, std::vector<qint64> read,
                         Json sent, std::function<bool(const Json &before, const Json &now)> done, bool idempotent,
                         std::function<QCoro::Task<Json>()> send, Checking checking, bool again)
{
    BookedWrite write;
    write.paths = std::move(paths);
    write.kind = QString::fromLatin1(kTableWrite);
    write.sent = std::move(sent);
    // The closures capture by value because the write keeps them after this function's own
    // parameters are gone.
    write.read = [api, read]() { return readTables(api, read); };
    write.shows = [done](const WriteReading &reading) -> std::optional<Json> {
        if (done(reading.before, reading.now)) {
            return reading.now;
        }
        return std::nullopt;
    };
    if (idempotent) {
        write.nothingToDo = [done](const Json &now) -> std::optional<Json> {
            // Before the send there is only one read, so it serves as both arguments. A test that
            // looks for a difference between the two could never hold here.
            if (done(now, now)) {
                return now;
            }
            return std::nullopt;
        };
    }
    // The Json handed in is not used: `send` already carries its own arguments.
    write.send = [send](Json) { return send(); };
    return ended(writeOnce(container, std::move(write), std::move(checking), again));
}

std::vector<QString> pathsOf(const std::vector<qint64> &tables)
{
    std::vector<QString> paths;
    for (const qint64 id : tables) {
        paths.push_back(tablePath(id));
    }
    return paths;
}

// An action on one table that shows by its state alone.
QCoro::Task<> stateWrite(ProviderContainer *container, PosApi api, qint64 tableId, Json sent, Shows shown,
                         std::function<QCoro::Task<Json>()> send, Checking checking, bool again)
{
    // The read from before the send is ignored, since the present state alone decides. That is why
    // the write can be passed on as idempotent.
    auto done = [tableId, shown](const Json &, const Json &now) { return showsOn(now, tableId, shown); };
    return tableWrite(container, std::move(api), {tablePath(tableId)}, {tableId}, std::move(sent), std::move(done), true,
                      std::move(send), std::move(checking), again);
}

} // namespace

// Shows as done once the table's status id is "available"; a table that already has it needs
// nothing sent.
QCoro::Task<> makeAvailable(ProviderContainer *container, PosApi api, qint64 tableId, Checking checking, bool again)
{
    return stateWrite(container, api, tableId, Json{{"action", "available"}, {"table", tableId}},
                      [](const Json &table) { return statusOf(table) == QLatin1String("available"); },
                      [api, tableId]() { return answered(api.makeTableAvailable(tableId)); }, std::move(checking), again);
}

QCoro::Task<> reserve(ProviderContainer *container, PosApi api, qint64 tableId, Checking checking, bool again)
{
    return stateWrite(container, api, tableId, Json{{"action", "reserve"}, {"table", tableId}},
                      [](const Json &table) { return statusOf(table) == QLatin1String("reserved"); },
                      [api, tableId]() { return answered(api.reserveTable(tableId)); }, std::move(checking), again);
}

QCoro::Task<> assignWaiter(ProviderContainer *container, PosApi api, qint64 tableId, std::optional<Json> waiterId, Checking checking,
                           bool again)
{
    const std::optional<qint64> wanted = waiterId ? jsonWhole(*waiterId) : std::nullopt;
    // A table's detail names its waiter by name alone: the waiter sent shows when the table's
    // waiter bears the name the detail's own list of waiters gives that id (none: no name).
    auto done = [tableId, wanted](const Json &, const Json &now) {
        const Json *table = tableIn(now, tableId);
        if (!table) {
            // Without the table's record nothing can be concluded, not even that it has no waiter.
            return false;
        }
        const Json *waiter = jsonValue(*table, "waiter");
        const QString shownName = waiter && waiter->is_object() ? jsonTextOf(*waiter, "name") : QString();
        // When no waiter is wanted, the action shows as soon as the table names none.
        if (!wanted) {
            return shownName.isEmpty();
        }
        const Json *waiters = jsonValue(now, "waiters");
        if (shownName.isEmpty() || !waiters || !waiters->is_array()) {
            return false;
        }
        // With 4 wanted and {"id": 4, "name": "Ana"} on offer, the table must show "Ana". `wanted`
        // holds a value at this point, so an entry without a usable id cannot match; the name is
        // looked up only after the id has matched.
        return std::any_of(waiters->begin(), waiters->end(), [&wanted, &shownName](const Json &offered) {
            return wholeAt(offered, "id") == wanted && jsonTextOf(offered, "name") == shownName;
        });
    };
    return tableWrite(container, api, {tablePath(tableId)}, {tableId},
                      Json{{"action", "waiter"}, {"table", tableId}, {"waiter", wanted ? Json(*wanted) : Json()}}, std::move(done), true,
                      [api, tableId, waiterId]() { return answered(api.assignTableWaiter(tableId, waiterId)); }, std::move(checking),
                      again);
}

QCoro::Task<> transfer(ProviderContainer *container, PosApi api, qint64 tableId, qint64 targetId, Checking checking, bool again)
{
    // The target was free when read before the send: an order on it now is the one moved there.
    auto done = [targetId](const Json &before, const Json &now) {
        const auto holdsOrder = [targetId](const Json &read) {
            const Json *table = tableIn(read, targetId);
            const Json *order = table ? jsonValue(*table, "order") : nullptr;
            return order && order->is_object();
        };
        // All three parts are needed: the earlier read must have taken the target in, found it
        // without an order, and the later one must find an order. An order that was there before
        // proves nothing about this transfer.
        return tableIn(before, targetId) && !holdsOrder(before) && holdsOrder(now);
    };
    // Not idempotent, because an order seen on the target before the send could be a different
    // one. Both tables are named and read, as the action touches both.
    return tableWrite(container, api, pathsOf({tableId, targetId}), {tableId, targetId},
                      Json{{"action", "transfer"}, {"table", tableId}, {"target", targetId}}, std::move(done), false,
                      [api, tableId, targetId]() { return answered(api.transferTable(tableId, targetId)); }, std::move(checking),
                      again);
}

QCoro::Task<> split(ProviderContainer *container, PosApi api, qint64 mergeId, std::optional<qint64> memberTableId, Checking checking,
                    bool again)
{
    std::vector<qint64> read;
    std::vector<QString> paths;
    // With a member table known, its record can tell whether the group is gone. Without one there
    // is no table to read: the write is named after the merge itself, and the test below answers
    // false for every read.
    if (memberTableId) {
        read.push_back(*memberTableId);
        paths.push_back(tablePath(*memberTableId));
    } else {
        paths.push_back(QStringLiteral("tables/merges/%1").arg(mergeId));
    }
    auto done = [mergeId, memberTableId](const Json &, const Json &now) {
        return memberTableId && showsOn(now, *memberTableId, [mergeId](const Json &table) {
                   const Json *merge = jsonValue(table, "current_merge");
                   // The split shows when the member has no current merge or belongs to another
                   // one. For merge 12, a table now in merge 15 counts as split off, and one still
                   // in 12 does not.
                   return !merge || !merge->is_object() || wholeAt(*merge, "id") != mergeId;
               });
    };
    return tableWrite(container, api, std::move(paths), std::move(read), Json{{"action", "split"}, {"merge", mergeId}},
                      std::move(done), true, [api, mergeId]() { return answered(api.splitTable(mergeId)); }, std::move(checking),
                      again);
}

QCoro::Task<> merge(ProviderContainer *container, PosApi api, qint64 tableId, std::vector<qint64> tableIds, QString type,
                    std::optional<qint64> branchId, Json registerId, Json sessionId, Checking checking, bool again)
{
    // This is the full body for the API call. The `sent` record further down is separate and
    // leaves out branch, register and session. A missing branch goes out as null.
    Json body{{"table_ids", tableIds},
              {"type", type.toStdString()},
              {"branch_id", branchId ? Json(*branchId) : Json()},
              {"register_id", std::move(registerId)},
              {"session_id", std::move(sessionId)}};
    // The leading table is put in front of the chosen ones, so the test below requires it among
    // the members as well.
    std::vector<qint64> tables{tableId};
    tables.insert(tables.end(), tableIds.begin(), tableIds.end());
    // Done when the table leads or joins a group that holds every chosen table.
    auto done = [tableId, tables](const Json &, const Json &now) {
        return showsOn(now, tableId, [&tables](const Json &table) {
            const Json *merge = jsonValue(table, "current_merge");
            const Json *members = merge && merge->is_object() ? jsonValue(*merge, "members") : nullptr;
            if (!members || !members->is_array()) {
                return false;
            }
            std::set<qint64> present;
            for (const Json &member : *members) {
                const Json *memberTable = member.is_object() ? jsonValue(member, "table") : nullptr;
                // Members without a readable table id are passed over; they cannot help the test
                // to succeed.
                if (const auto id = memberTable ? wholeAt(*memberTable, "id") : std::nullopt) {
                    present.insert(*id);
                }
            }
            // Extra members do no harm: for tables 3, 5 and 6, a group of 3, 5, 6 and 8 passes,
            // while one of 3 and 5 fails.
            return std::all_of(tables.begin(), tables.end(), [&present](qint64 id) { return present.count(id) > 0; });
        });
    };
    Json sent{{"action", "merge"}, {"table", tableId}, {"tables", tableIds}, {"type", type.toStdString()}};
    // All the tables are named as touched, but only the leading one is read, because its current
    // merge already lists the members.
    return tableWrite(container, api, pathsOf(tables), {tableId}, std::move(sent), std::move(done), true,
                      [api, tableId, body]() { return answered(api.mergeTable(tableId, body)); }, std::move(checking), again);
}

// `branchId` goes into the request, while `tenant` and `selectedBranch` choose the cache. The two
// branches are separate arguments and may differ.
QCoro::Task<Json> viewer(bool offline, ApiClient client, std::optional<qint64> branchId, QString tenant,
                         std::optional<qint64> selectedBranch)
{
    const PosCacheStore caches(tenant, selectedBranch);
    if (offline) {
        // With nothing cached the caller gets an empty object, not a failure.
        co_return caches.loadTables().value_or(Json::object());
    }
    auto fetching = PosApi(std::move(client)).tablesViewer(branchId);
    Json tables = co_await std::move(fetching);
    // Reached only after a successful fetch: when the request throws, the cached copy stays as it
    // was and the failure goes to the caller.
    caches.saveTables(tables);
    co_return tables;
}

} // namespace tables

Family<qint64, FutureProvider<Json>> tableDetailProvider(
    [](const qint64 &tableId) {
        // One provider is made for each table id. The id is captured by value because the key
        // arrives as a reference, while the inner function runs later.
        return std::make_unique<FutureProvider<Json>>(
            [tableId](Ref &ref) { return PosApi(ref.read(apiClientProvider)).tableDetail(tableId); },
            QStringLiteral("tableDetail"), /*autoDispose=*/true);
    },
    QStringLiteral("tableDetail"));

} // namespace corvane
