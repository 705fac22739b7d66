/*
 * Simulates the floor plan of a restaurant: tables with status, waiter, merges and the order
 * sitting on them. Tables, waiters and merges live in a state shared with the installed routes,
 * while orders stay in the register cloud and are tied to a table by their tableId. A table's
 * visible status is worked out from its merge and its order before its stored status is used, so
 * paying, moving or splitting shows at once without updating the table. Writes first pass a
 * failure counter that a test can set, then change the state or refuse with a 422 or 404.
 */
#include "support/fake_tables_cloud.h"

#include "support/fake_orders_cloud.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>

namespace corvane::test {

struct FakeTablesCloud::State {
    struct Merge {
        qint64 id = 0;
        QString type;
        std::vector<qint64> members; // the leading table first
    };

    // Not owned. The routes use it on later requests, so the register cloud has to outlive them.
    FakeRegisterCloud *orders = nullptr;
    std::vector<Table> tables;
    std::vector<std::pair<qint64, QString>> waiters;
    // A table belongs to a merge only by being listed in its members; the table itself holds no
    // mark. Removing the entry is therefore enough to free all its tables.
    std::map<qint64, Merge> merges;
    qint64 nextMerge = 900;
    int failingWrites = 0;
    int failStatus = 500;

    // A write refused by a failing cloud (nothing changes), while such refusals are due.
    std::optional<FakeAnswer> failure()
    {
        if (failingWrites <= 0) {
            return std::nullopt;
        }
        --failingWrites;
        return FakeAnswer::refused(failStatus, "Server Error");
    }

    // The pointer leads into the vector and becomes invalid when a table is added. If two tables
    // share an id, the first one added is found.
    Table *find(qint64 id)
    {
        const auto found = std::find_if(tables.begin(), tables.end(), [id](const Table &t) { return t.id == id; });
        return found != tables.end() ? &*found : nullptr;
    }
    // Finds the merge for its leading table as well as for the others. The merge route refuses
    // tables that are already in a merge, so the first match is the only one.
    const Merge *mergeOf(qint64 tableId) const
    {
        for (const auto &[id, merge] : merges) {
            if (std::find(merge.members.begin(), merge.members.end(), tableId) != merge.members.end()) {
                return &merge;
            }
        }
        return nullptr;
    }
    // Scans for the first order whose tableId is this table. The loop gives read-only access, so
    // the order is fetched again by id to return one that callers can change. A paid order still
    // counts until its tableId is cleared.
    FakeRegisterCloud::Order *orderOn(qint64 tableId) const
    {
        for (const auto &[id, order] : orders->orders()) {
            if (order.tableId == tableId) {
                return orders->order(id);
            }
        }
        return nullptr;
    }
    // The order of the tests sets the precedence. A non-leading member of a merge is merged even
    // with an order of its own. Otherwise an order decides: with 40 still due the table is
    // occupied, with nothing due it is cleaning. Only a table without an order shows its stored
    // status, so a reservation reappears once the order has moved away.
    QString statusOf(const Table &table) const
    {
        if (const Merge *merge = mergeOf(table.id); merge && merge->members.front() != table.id) {
            return QStringLiteral("merged");
        }
        if (const auto *order = orderOn(table.id)) {
            return orders->dueOf(*order) > 0 ? QStringLiteral("occupied") : QStringLiteral("cleaning");
        }
        return table.status;
    }
    // Gives nothing both for a table without a waiter and for one whose waiter id is not in the
    // list.
    std::optional<QString> waiterName(const Table &table) const
    {
        for (const auto &[id, name] : waiters) {
            if (table.waiterId == id) {
                return name;
            }
        }
        return std::nullopt;
    }
    Json record(const Table &table) const;
    Json detail(const Table &table) const;
    Json orderSummary(const FakeRegisterCloud::Order &order) const;
};

namespace {

// Takes anything up to the next slash, not just digits, so a path with a malformed id still
// reaches its route and gets that route's 404.
const QString kTableSegment = QStringLiteral("([^/]+)");

struct StatusLook {
    const char *id;
    const char *name;
    const char *colour;
};
// The viewer's status filters are listed in this order.
constexpr StatusLook kStatuses[] = {{"available", "Available", "#2ECC71"},
                                    {"occupied", "Occupied", "#E74C3C"},
                                    {"reserved", "Reserved", "#F1C40F"},
                                    {"cleaning", "Cleaning", "#03C3EC"},
                                    {"merged", "Merged", "#F57C00"}};

// setStatus() accepts any text, so an unlisted status can arrive here. It then serves as its own
// name and has no color.
Json statusRecord(const QString &id)
{
    for (const StatusLook &look : kStatuses) {
        if (id == QLatin1String(look.id)) {
            return Json{{"id", look.id}, {"name", look.name}, {"color", look.colour}};
        }
    }
    return Json{{"id", id.toStdString()}, {"name", id.toStdString()}};
}

// Anchored at both ends, and a segment cannot contain a slash, so the route of a single table does
// not also catch tables/viewer/5/merge.
QRegularExpression route(const QString &pattern)
{
    return QRegularExpression(QStringLiteral("^tables/viewer/") + pattern + QLatin1Char('$'));
}

// The first captured segment as a whole number (0 when it is not one).
qint64 idOf(const QRegularExpression &pattern, const RecordedRequest &request)
{
    const QString segment = pattern.match(QString::fromUtf8(request.apiPath)).captured(1);
    // Percent encoding is undone before parsing, so a segment sent as %31%32 is read as 12.
    return parseWholeNumber(QUrl::fromPercentEncoding(segment.toUtf8())).value_or(0);
}

// A product name as a menu gives it: a translation map (or its JSON text) read in English.
QString englishName(const Json &name)
{
    // A string is tried as JSON first: the text {"en": "Tea"} gives Tea. Text that does not parse
    // to an object, such as plain Tea or 12, is kept as the name itself.
    Json map = name;
    if (name.is_string()) {
        if (const auto parsed = parseJson(QByteArray::fromStdString(name.get<std::string>())); parsed && parsed->is_object()) {
            map = *parsed;
        }
    }
    return map.is_object() ? jsonTextOf(map, "en") : jsonText(name);
}

} // namespace

Json FakeTablesCloud::State::orderSummary(const FakeRegisterCloud::Order &order) const
{
    const double due = orders->dueOf(order);
    // The due amount is tested first, so an order with nothing to pay is paid even if it has no
    // payments. Otherwise a first payment turns unpaid into partially_paid.
    const QString payment = due <= 0 ? QStringLiteral("paid") : order.payments.empty() ? QStringLiteral("unpaid") : QStringLiteral("partially_paid");
    static const std::map<QString, const char *> paymentNames = {
        {QStringLiteral("paid"), "Paid"}, {QStringLiteral("unpaid"), "Unpaid"}, {QStringLiteral("partially_paid"), "Partially paid"}};
    QStringList names;
    qint64 count = 0;
    for (const Json &line : order.cart.value("items", Json::array())) {
        // Each cart line must contain item and name, because operator[] on a const value does not
        // supply missing keys.
        names << englishName(line["item"]["name"]);
        // Adds quantities while the names get one entry per line: two teas and one cake give a
        // count of 3 and the names Tea, Cake. A missing or fractional quantity adds 0.
        count += jsonWhole(line.value("qty", Json())).value_or(0);
    }
    // The time is createdAt without its first 11 characters, which are a ten-character date and
    // the separator after it. A cart without a total is shown with zero money.
    Json summary{{"id", order.id},
                 {"reference_no", "R-" + std::to_string(order.id)},
                 {"order_number", "N-" + std::to_string(order.id)},
                 {"status", orderStatusMap(order.status)},
                 {"payment_status", {{"id", payment.toStdString()}, {"name", paymentNames.at(payment)}}},
                 {"total", order.cart.value("total", orders->money(0))},
                 {"due_amount", orders->money(due)},
                 {"time", order.createdAt.mid(11).toStdString()},
                 {"products", {{"count", count}, {"names", names.join(QStringLiteral(", ")).toStdString()}}},
                 {"allow_edit", true}};
    // The key is left out when no status follows, so its presence tells the caller that the order
    // can move on.
    if (const QString next = nextOrderStatus(order.status); !next.isEmpty()) {
        summary["next_status"] = orderStatusMap(next);
    }
    if (const Json *customer = jsonValue(order.cart, "customer")) {
        summary["customer_name"] = jsonTextOf(*customer, "name").toStdString();
    }
    return summary;
}

// The short form used in the table list. Floor and zone are left out when empty rather than sent
// as null, and the order is cut down to its id and total. has_merged is true for the leading table
// and the joined ones alike.
Json FakeTablesCloud::State::record(const Table &table) const
{
    Json record{{"id", table.id}, {"name", table.name.toStdString()}, {"status", statusRecord(statusOf(table))}};
    record["capacity"] = table.capacity;
    if (!table.floor.isEmpty()) {
        record["floor"] = Json{{"name", table.floor.toStdString()}};
    }
    if (!table.zone.isEmpty()) {
        record["zone"] = Json{{"name", table.zone.toStdString()}};
    }
    record["shape"] = table.shape.toStdString();
    record["has_merged"] = mergeOf(table.id) != nullptr;
    if (const auto *order = orderOn(table.id)) {
        record["order"] = Json{{"id", order->id}, {"total", order->cart.value("total", orders->money(0))}};
    }
    return record;
}

Json FakeTablesCloud::State::detail(const Table &table) const
{
    // The call is qualified because the local variable of the same name hides the method. The
    // short order entry is then dropped and replaced by the full summary.
    Json record = State::record(table);
    record.erase("order");
    if (const auto name = waiterName(table)) {
        record["waiter"] = Json{{"name", name->toStdString()}};
    }
    if (const auto *order = orderOn(table.id)) {
        record["order"] = orderSummary(*order);
    }
    const Merge *merge = mergeOf(table.id);
    if (merge) {
        Json members = Json::array();
        for (const qint64 memberId : merge->members) {
            const auto found = std::find_if(tables.begin(), tables.end(), [memberId](const Table &t) { return t.id == memberId; });
            // The first member is the main table. A member id that matches no table is still
            // listed, with an empty name.
            members.push_back(Json{{"table", {{"id", memberId}, {"name", found != tables.end() ? found->name.toStdString() : ""}}},
                                   {"is_main", memberId == merge->members.front()}});
        }
        record["current_merge"] = Json{{"id", merge->id}, {"type", merge->type.toStdString()}, {"members", std::move(members)}};
    }
    // True for any member of the merge, not only for the leading one.
    record["allow_split"] = merge != nullptr;
    Json waiterList = Json::array();
    for (const auto &[id, name] : waiters) {
        waiterList.push_back(Json{{"id", id}, {"name", name.toStdString()}});
    }
    return Json{{"table", std::move(record)}, {"meta", {{"waiters", std::move(waiterList)}}}};
}

FakeTablesCloud::FakeTablesCloud(FakeCloud &cloud, FakeRegisterCloud &orders, Guard guard) : state_(std::make_shared<State>())
{
    const std::shared_ptr<State> state = state_;
    state->orders = &orders;
    const auto guarded = [&guard](FakeCloud::Responder route) { return guard ? guard(std::move(route)) : route; };
    // A route of one table: 404 when the table is unknown.
    const auto onTable = [&cloud, &guarded, state](const QByteArray &method, const QString &tail,
                                                   std::function<FakeAnswer(Table &, const RecordedRequest &)> handle) {
        const QRegularExpression pattern = route(kTableSegment + tail);
        cloud.onRegex(method, pattern, guarded([state, pattern, handle](const RecordedRequest &request) {
                          // Due failures are spent before the table is looked up, so a write to an
                          // unknown table also uses one up and gets the failure status instead of
                          // 404. Reads are not affected. The guard wraps this code, so a request
                          // that it answers by itself leaves the counter alone.
                          if (request.method != "GET") {
                              if (auto failed = state->failure()) {
                                  return *failed;
                              }
                          }
                          Table *table = state->find(idOf(pattern, request));
                          return table ? handle(*table, request) : FakeAnswer::refused(404, "Table not found");
                      }));
    };

    cloud.on("GET", QStringLiteral("tables/viewer"), guarded([state](const RecordedRequest &request) {
                 // A missing or unreadable branch_id means no filter, and the tables of all
                 // branches are returned.
                 const std::optional<qint64> branch = parseWholeNumber(request.queryValue(QStringLiteral("branch_id")));
                 Json tables = Json::array();
                 for (const Table &table : state->tables) {
                     if (!branch || table.branchId == *branch) {
                         tables.push_back(state->record(table));
                     }
                 }
                 Json statuses = Json::array();
                 for (const StatusLook &look : kStatuses) {
                     statuses.push_back(statusRecord(QString::fromLatin1(look.id)));
                 }
                 return FakeAnswer::wrapped(Json{{"tables", std::move(tables)}, {"filters", {{"statuses", std::move(statuses)}}}});
             }));
    onTable("GET", QString(), [state](Table &table, const RecordedRequest &) { return FakeAnswer::wrapped(state->detail(table)); });
    onTable("GET", QStringLiteral("/merge/meta"), [state](Table &table, const RecordedRequest &) {
        Json others = Json::array();
        for (const Table &other : state->tables) {
            const QString status = state->statusOf(other);
            // Offers only tables of the same branch that are free of any merge and either
            // available or occupied; reserved tables and those being cleaned are left out.
            if (other.id != table.id && other.branchId == table.branchId && !state->mergeOf(other.id)
                && (status == QLatin1String("available") || status == QLatin1String("occupied"))) {
                others.push_back(Json{{"id", other.id}, {"name", other.name.toStdString()}});
            }
        }
        return FakeAnswer::wrapped(Json{{"types", {{{"id", "combine"}, {"name", "Combine tables"}}, {{"id", "join_orders"}, {"name", "Join orders"}}}},
                            {"tables", std::move(others)}});
    });
    onTable("POST", QStringLiteral("/merge"), [state](Table &table, const RecordedRequest &request) {
        const Json body = request.json();
        const QString type = jsonTextOf(body, "type");
        const Json ids = body.value("table_ids", Json());
        if (type.isEmpty() || !ids.is_array() || ids.empty()) {
            return FakeAnswer::refused(422, "Choose a type and the tables to merge");
        }
        // The two ids only have to be present; their values are not compared with a register or
        // session.
        if (jsonValue(body, "register_id") == nullptr || jsonValue(body, "session_id") == nullptr) {
            return FakeAnswer::refused(422, "A register and an open session are required");
        }
        // The table in the path goes in first and so becomes the leading one; the rest follow in
        // the order of the body. Table 1 with table_ids [2, 3] gives members 1, 2, 3, after which
        // 2 and 3 read as merged. The number is taken before the checks below, so a refused merge
        // leaves a gap in the ids.
        State::Merge merge{state->nextMerge++, type, {table.id}};
        for (const Json &id : ids) {
            const std::optional<qint64> other = jsonWhole(id);
            if (!other || *other == table.id || !state->find(*other) || state->mergeOf(*other)) {
                return FakeAnswer::refused(422, "A table cannot join this merge");
            }
            merge.members.push_back(*other);
        }
        if (state->mergeOf(table.id)) {
            return FakeAnswer::refused(422, "The table is already merged");
        }
        // Stored only after all the checks, so a refusal leaves no half-built merge behind. The
        // type is just kept for display: orders stay on their own tables with either one.
        state->merges[merge.id] = merge;
        return FakeAnswer::wrapped(Json{{"id", merge.id}});
    });
    // The id in this path is the merge's, not a table's, so onTable cannot be used: it would look
    // for a table with that number and answer 404. That is why the failure counter is consulted
    // here separately.
    const QRegularExpression splitRoute = route(kTableSegment + QStringLiteral("/split"));
    cloud.onRegex("POST", splitRoute, guarded([state, splitRoute](const RecordedRequest &request) {
                      if (auto failed = state->failure()) {
                          return *failed;
                      }
                      return state->merges.erase(idOf(splitRoute, request)) ? FakeAnswer::wrapped(Json::object())
                                                                             : FakeAnswer::refused(404, "Merge not found");
                  }));
    onTable("POST", QStringLiteral("/transfer"), [state](Table &table, const RecordedRequest &request) {
        auto *order = state->orderOn(table.id);
        // A missing or unreadable target becomes 0, which normally matches no table and ends in
        // the refusal below.
        Table *target = state->find(jsonWhole(request.json().value("target_table_id", Json())).value_or(0));
        if (!order) {
            return FakeAnswer::refused(422, "No order on this table");
        }
        if (!target || target->id == table.id || state->statusOf(*target) != QLatin1String("available")) {
            return FakeAnswer::refused(422, "The target table is not available");
        }
        // Moving the tableId is the whole transfer. The target becomes occupied or cleaning
        // depending on what is due, and the old table falls back to its stored status if no other
        // order sits on it.
        order->tableId = target->id;
        // A waiter already assigned to the target stays; otherwise the old table's waiter comes
        // along with the order. The old table keeps its waiter in both cases.
        target->waiterId = target->waiterId ? target->waiterId : table.waiterId;
        return FakeAnswer::wrapped(Json::object());
    });
    onTable("PATCH", QStringLiteral("/make-available"), [state](Table &table, const RecordedRequest &) {
        if (state->statusOf(table) == QLatin1String("occupied")) {
            return FakeAnswer::refused(422, "The table's order is not paid yet");
        }
        // Several orders may be tied to one table, so the loop releases them one by one. Each pass
        // clears the tableId it found, so the next search skips that order and the loop ends. The
        // orders themselves remain in the register cloud.
        while (auto *order = state->orderOn(table.id)) {
            order->tableId.reset();
        }
        table.status = QStringLiteral("available");
        return FakeAnswer::wrapped(Json::object());
    });
    // Tests the visible status, so a table whose stored status is available is still refused while
    // it has an order or is joined to another table.
    onTable("PATCH", QStringLiteral("/reserve"), [state](Table &table, const RecordedRequest &) {
        if (state->statusOf(table) != QLatin1String("available")) {
            return FakeAnswer::refused(422, "Only an available table can be reserved");
        }
        table.status = QStringLiteral("reserved");
        return FakeAnswer::wrapped(Json::object());
    });
    onTable("PATCH", QStringLiteral("/assign-waiter"), [state](Table &table, const RecordedRequest &request) {
        const Json id = request.json().value("waiter_id", Json());
        // A null waiter_id, or none at all, removes the waiter; this must be handled before the
        // number check, which would refuse it as unknown.
        if (id.is_null()) {
            table.waiterId.reset();
            return FakeAnswer::wrapped(Json::object());
        }
        const std::optional<qint64> waiter = jsonWhole(id);
        // The test of waiter comes first so that a value that is not a whole number is not
        // dereferenced in the search.
        const bool known = waiter && std::any_of(state->waiters.begin(), state->waiters.end(),
                                                 [&](const auto &w) { return w.first == *waiter; });
        if (!known) {
            return FakeAnswer::refused(422, "No such waiter");
        }
        table.waiterId = waiter;
        return FakeAnswer::wrapped(Json::object());
    });
}

// Status and waiter keep the defaults of Table. Tables are listed in the order in which they are
// added.
void FakeTablesCloud::addTable(qint64 id, qint64 branchId, const QString &name, const QString &floor, const QString &zone,
                               int capacity, const QString &shape)
{
    Table table;
    table.id = id;
    table.branchId = branchId;
    table.name = name;
    table.floor = floor;
    table.zone = zone;
    table.capacity = capacity;
    table.shape = shape;
    state_->tables.push_back(std::move(table));
}

// Replaces any count still left over. With a count of 2 and status 503, the next two writes get
// 503 and change nothing, and the third goes through; a count of 0 ends the failures.
void FakeTablesCloud::failWrites(int count, int status)
{
    state_->failingWrites = count;
    state_->failStatus = status;
}

void FakeTablesCloud::addWaiter(qint64 id, const QString &name)
{
    state_->waiters.emplace_back(id, name);
}

// Sets the stored status only, which an order or a merge can cover: a table set to reserved still
// reads occupied while its order is unpaid. An unknown table is ignored.
void FakeTablesCloud::setStatus(qint64 tableId, const QString &status)
{
    if (Table *table = state_->find(tableId)) {
        table->status = status;
    }
}

// Gives the visible status, the same one the routes report, and not simply what setStatus()
// stored. An unknown table gives an empty string.
QString FakeTablesCloud::statusOf(qint64 tableId) const
{
    const Table *table = state_->find(tableId);
    return table ? state_->statusOf(*table) : QString();
}

QString FakeTablesCloud::nameOf(qint64 tableId) const
{
    const Table *table = state_->find(tableId);
    return table ? table->name : QString();
}

// An unknown table and a table without a waiter both give nothing, so a test cannot tell them
// apart by this call.
std::optional<qint64> FakeTablesCloud::waiterOf(qint64 tableId) const
{
    const Table *table = state_->find(tableId);
    return table ? table->waiterId : std::nullopt;
}

std::optional<qint64> FakeTablesCloud::orderOn(qint64 tableId) const
{
    const auto *order = state_->orderOn(tableId);
    return order ? std::optional<qint64>(order->id) : std::nullopt;
}

std::optional<qint64> FakeTablesCloud::mergeOf(qint64 tableId) const
{
    const auto *merge = state_->mergeOf(tableId);
    return merge ? std::optional<qint64>(merge->id) : std::nullopt;
}

// The leading table comes first. After a split the merge is gone and the list is empty, just as
// for an id that was never used.
std::vector<qint64> FakeTablesCloud::membersOf(qint64 mergeId) const
{
    const auto found = state_->merges.find(mergeId);
    return found != state_->merges.end() ? found->second.members : std::vector<qint64>();
}

} // namespace corvane::test
