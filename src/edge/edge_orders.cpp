/*
 * Builds orders from request JSON, converts them to and from their stored JSON, and keeps the
 * orders of one branch in a list that follows their files. Request bodies go through fromRequest
 * or roundFromRequest, which throw EdgeOrderInvalid at the first broken rule; files go through
 * tryParse, which answers none instead, so load can skip them. Changes reach the store through
 * save, which writes the file before it touches the list; enqueue and the requeueing step of load
 * both end there. Saves of one process share a single spare file and the store takes no lock, so
 * calls that change it must run one at a time.
 */
#include "edge/edge_orders.h"

#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace corvane {

namespace {
// Becomes the lastError of an order that load finds in the pushing state: the cloud may or may not
// have received it.
const QString kInterruptedPush = QStringLiteral("interrupted before the outcome was known");

// Absent, null and wrongly typed values all come back as none, and so do 2.0 and "2", which are
// not JSON integers. A caller that must tell a missing value from a wrong one checks intakeIsBlank
// first.
std::optional<qint64> orderWhole(const Json &object, const char *key)
{
    const Json *value = jsonFind(object, key);
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    return value->get<qint64>();
}

std::optional<QString> orderText(const Json &object, const char *key)
{
    const Json *value = jsonFind(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return toQString(value->get<std::string>());
}

// Text that is no valid time counts as no time. For tryParse that means a bad placed_at refuses
// the order, while a bad queued_at or confirmed_at is dropped.
std::optional<QDateTime> orderTime(const Json &object, const char *key)
{
    const QDateTime time = parseEdgeTime(jsonTextOf(object, key));
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

// Gives the path used in refusals: itemField(2, "qty") is "items.2.qty", and itemField(2) is
// "items.2" for a fault of the whole line.
QString itemField(int index, const char *key = nullptr)
{
    QString field = QStringLiteral("items.%1").arg(index);
    if (key) {
        field += QLatin1Char('.') + QLatin1String(key);
    }
    return field;
}

// An empty optional leaves its key out instead of writing null; the readers turn a missing key
// back into none. `convert` maps the value to a type the JSON library can store, as it knows no
// QString or QDateTime.
template <typename T, typename F>
void putOptional(Json &json, const char *key, const std::optional<T> &value, F convert)
{
    if (value) {
        json[key] = convert(*value);
    }
}

std::string timeJson(const QDateTime &time)
{
    return edgeTimeText(time).toStdString();
}

std::string textJson(const QString &text)
{
    return text.toStdString();
}

// Changes nothing; it lets whole numbers go through putOptional, which needs a converter.
qint64 wholeJson(qint64 value)
{
    return value;
}
} // namespace

// These names are written into the order files as well as sent to tablets. Renaming one would make
// parseEdgeOrderSyncState read existing files with the old name as local.
QString edgeOrderSyncStateName(EdgeOrderSyncState state)
{
    switch (state) {
    case EdgeOrderSyncState::local:
        return QStringLiteral("local");
    case EdgeOrderSyncState::queued:
        return QStringLiteral("queued");
    case EdgeOrderSyncState::pushing:
        return QStringLiteral("pushing");
    case EdgeOrderSyncState::confirmed:
        return QStringLiteral("confirmed");
    case EdgeOrderSyncState::rejected:
        return QStringLiteral("rejected");
    case EdgeOrderSyncState::blocked:
        return QStringLiteral("blocked");
    }
    // Reached just for a number outside the enum. With no default label in the switch, a compiler
    // can warn when a new state is left out.
    return QStringLiteral("local");
}

// Compares against the output of edgeOrderSyncStateName, so the two directions share one spelling.
// A new state must also be listed in kEdgeOrderSyncStates, or its name reads back as local.
EdgeOrderSyncState parseEdgeOrderSyncState(const std::optional<QString> &name)
{
    for (const EdgeOrderSyncState state : kEdgeOrderSyncStates) {
        if (name && *name == edgeOrderSyncStateName(state)) {
            return state;
        }
    }
    return EdgeOrderSyncState::local;
}

// The base class is set up before the members, so what() gets its text while `field` and `problem`
// are still whole; the moves come afterwards.
EdgeOrderInvalid::EdgeOrderInvalid(QString field, QString problem)
    : std::runtime_error((field + QLatin1Char(' ') + problem).toStdString()), field_(std::move(field)),
      problem_(std::move(problem))
{
}

QString EdgeOrderInvalid::text() const
{
    return field_ + QLatin1Char(' ') + problem_;
}

Json EdgeOrderInvalid::toJson() const
{
    return Json{{"error", "invalid"}, {"field", field_.toStdString()}, {"problem", problem_.toStdString()}};
}

// Serves both tablet requests and stored files. A limit tightened here therefore also makes
// tryParse refuse files written under the older limit, and load would then skip those orders.
EdgeOrderItem EdgeOrderItem::parse(const Json &value, int index)
{
    if (!value.is_object()) {
        throw EdgeOrderInvalid(itemField(index), QStringLiteral("must be an object"));
    }
    const auto productId = orderWhole(value, "product_id");
    if (!productId || *productId < 1) {
        throw EdgeOrderInvalid(itemField(index, "product_id"), QStringLiteral("must be a positive integer"));
    }
    const auto qty = orderWhole(value, "qty");
    // 1 and 9999 pass, 0 and 10000 do not. The message spells the upper bound out, so it has to
    // change together with kMaxQty.
    if (!qty || *qty < 1 || *qty > kMaxQty) {
        throw EdgeOrderInvalid(itemField(index, "qty"), QStringLiteral("must be between 1 and 9999"));
    }
    const Json *note = jsonFind(value, "note");
    if (note && !note->is_null() && !note->is_string()) {
        throw EdgeOrderInvalid(itemField(index, "note"), QStringLiteral("must be a string"));
    }
    EdgeOrderItem item;
    if (note && note->is_string()) {
        item.note = toQString(note->get<std::string>());
        // size() counts UTF-16 code units, so an emoji outside the basic plane counts twice: 500
        // of them just fit, 501 are refused.
        if (item.note->size() > kMaxNoteLength) {
            throw EdgeOrderInvalid(itemField(index, "note"), QStringLiteral("must be at most 1000 characters"));
        }
    }
    const Json *options = jsonFind(value, "options");
    if (options && !options->is_null() && !options->is_object()) {
        throw EdgeOrderInvalid(itemField(index, "options"),
                               QStringLiteral("must be an object of option id to chosen values"));
    }
    item.productId = *productId;
    item.qty = *qty;
    const Json *takeaway = jsonFind(value, "is_takeaway");
    // Anything but a JSON true reads as false without a refusal, so 1 and "true" both give false.
    item.isTakeaway = takeaway && takeaway->is_boolean() && takeaway->get<bool>();
    if (options && options->is_object()) {
        item.options = *options; // keys of a JSON object are already text
    }
    return item;
}

// Values at their default are left out, and parse fills the defaults in again. An empty note is
// dropped too, so it reads back as no note.
Json EdgeOrderItem::toJson() const
{
    Json json{{"product_id", productId}, {"qty", qty}};
    if (note && !note->isEmpty()) {
        json["note"] = note->toStdString();
    }
    if (isTakeaway) {
        json["is_takeaway"] = true;
    }
    if (!options.empty()) {
        json["options"] = options;
    }
    return json;
}

// The keys must match those tryParse reads: a field added here alone would be written and then
// lost at the next load.
Json EdgeOrder::toJson() const
{
    Json json{{"uuid", uuid.toStdString()}, {"branch_id", branchId}};
    putOptional(json, "parent_uuid", parentUuid, textJson);
    json["type"] = type.toStdString();
    json["submit_action"] = submitAction.toStdString();
    json["placed_at"] = timeJson(placedAt);
    Json list = Json::array();
    for (const EdgeOrderItem &item : items) {
        list.push_back(item.toJson());
    }
    json["items"] = std::move(list);
    putOptional(json, "table_id", tableId, wholeJson);
    putOptional(json, "waiter_id", waiterId, wholeJson);
    putOptional(json, "acting_user_id", actingUserId, wholeJson);
    putOptional(json, "guest_count", guestCount, wholeJson);
    putOptional(json, "notes", notes, textJson);
    json["state"] = edgeOrderSyncStateName(state).toStdString();
    json["revision"] = revision;
    json["attempts"] = attempts;
    putOptional(json, "queued_at", queuedAt, timeJson);
    putOptional(json, "cloud_order_id", cloudOrderId, wholeJson);
    putOptional(json, "reference_no", referenceNo, textJson);
    // Stored as the JSON it already is, so no converter is needed; tryParse takes it back when it
    // is an object.
    if (serverTotal) {
        json["server_total"] = *serverTotal;
    }
    putOptional(json, "confirmed_at", confirmedAt, timeJson);
    putOptional(json, "last_error", lastError, textJson);
    putOptional(json, "last_error_status", lastErrorStatus, wholeJson);
    return json;
}

// The four flags are worked out from the state and serverTotal at each call. They are not part of
// the order file, and tryParse does not read them.
Json EdgeOrder::toWireJson() const
{
    Json json = toJson();
    json["priced"] = serverTotal.has_value();
    json["server_confirmed"] = state == EdgeOrderSyncState::confirmed;
    json["editable"] = state == EdgeOrderSyncState::local;
    // Local, queued, pushing and blocked orders count as outstanding. A blocked order, for
    // example, is outstanding but not editable.
    json["outstanding"] = state != EdgeOrderSyncState::confirmed && state != EdgeOrderSyncState::rejected;
    return json;
}

// Without uuid, branch_id, type, placed_at and an items list there is no order. The checks are
// otherwise looser than for requests: the type is not compared with orderTypes, the list may be
// empty, and most optional fields of the wrong type become none. The form of the uuid is left to
// load.
std::optional<EdgeOrder> EdgeOrder::tryParse(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto uuid = orderText(value, "uuid");
    const auto branch = orderWhole(value, "branch_id");
    const auto type = orderText(value, "type");
    const auto placed = orderTime(value, "placed_at");
    const Json *items = jsonFind(value, "items");
    if (!uuid || !branch || !type || !placed || !items || !items->is_array()) {
        return std::nullopt;
    }
    EdgeOrder order;
    order.uuid = *uuid;
    order.branchId = *branch;
    order.type = *type;
    order.placedAt = *placed;
    order.parentUuid = orderText(value, "parent_uuid");
    order.submitAction = orderText(value, "submit_action").value_or(QStringLiteral("send_to_kitchen"));
    try {
        int index = 0;
        for (const Json &line : *items) {
            order.items.append(EdgeOrderItem::parse(line, index++));
        }
    } catch (const EdgeOrderInvalid &) {
        // One bad line refuses the whole order, so an order is not loaded with some of its items
        // missing.
        return std::nullopt;
    }
    order.tableId = orderWhole(value, "table_id");
    order.waiterId = orderWhole(value, "waiter_id");
    order.actingUserId = orderWhole(value, "acting_user_id");
    order.guestCount = orderWhole(value, "guest_count");
    order.cloudOrderId = orderWhole(value, "cloud_order_id");
    order.lastErrorStatus = orderWhole(value, "last_error_status");
    order.notes = orderText(value, "notes");
    order.referenceNo = orderText(value, "reference_no");
    order.lastError = orderText(value, "last_error");
    if (const Json *total = jsonFind(value, "server_total"); total && total->is_object()) {
        order.serverTotal = *total;
    }
    const Json *state = jsonFind(value, "state");
    // orderText would turn a number or an object into none, and the order would then pass as local
    // and editable. Absent or null does mean local.
    if (state && !state->is_null() && !state->is_string()) {
        return std::nullopt;
    }
    order.state = parseEdgeOrderSyncState(orderText(value, "state"));
    // The fallbacks equal the member defaults of a new order: revision 1 and no attempts.
    order.revision = orderWhole(value, "revision").value_or(1);
    order.attempts = orderWhole(value, "attempts").value_or(0);
    order.queuedAt = orderTime(value, "queued_at");
    order.confirmedAt = orderTime(value, "confirmed_at");
    return order;
}

// Guards the step from uuid to file name: load and retire ask it before they trust a uuid with a
// path. Braces, surrounding blanks and the all-zero UUID (version 0) do not match.
bool EdgeOrder::isValidUuid(const QString &text)
{
    // Anchored at the very ends: "$" alone would also match before a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}")));
    return pattern.match(text).hasMatch();
}

// --- orders from tablets ----------------------------------------------------------------------

namespace {
// A key that is absent or null.
bool intakeIsBlank(const Json &body, const char *key)
{
    const Json *value = jsonFind(body, key);
    return !value || value->is_null();
}

// An optional whole number of at least 1: none when absent or null; throws otherwise.
std::optional<qint64> intakePositive(const Json &body, const char *key, const char *problem)
{
    if (intakeIsBlank(body, key)) {
        return std::nullopt;
    }
    // The value is known to be present here, so none means a wrong type such as 1.5 or "4", which
    // is refused rather than treated as missing.
    const auto value = orderWhole(body, key);
    if (!value || *value < 1) {
        throw EdgeOrderInvalid(QString::fromLatin1(key), QString::fromLatin1(problem));
    }
    return value;
}

// For the submit actions this gives "must be one of send_to_kitchen, hold_order".
QString intakeOneOf(const QStringList &values)
{
    return QStringLiteral("must be one of ") + values.join(QStringLiteral(", "));
}

// The body's "items": a list of 1 to 200 elements (the elements are read later).
const Json &intakeLineList(const Json &body)
{
    const Json *items = jsonFind(body, "items");
    if (!items || !items->is_array() || items->empty()) {
        throw EdgeOrderInvalid(QStringLiteral("items"), QStringLiteral("must be a non-empty list"));
    }
    // The length is checked before any element is parsed, so an oversized list costs no item
    // building.
    if (items->size() > std::size_t(EdgeOrder::kMaxLines)) {
        throw EdgeOrderInvalid(QStringLiteral("items"), QStringLiteral("must be at most 200 lines"));
    }
    return *items;
}

// The index counts from 0 and ends up in the refusal: a bad qty in the third line is reported as
// items.2.qty. The first bad line ends the reading.
QList<EdgeOrderItem> intakeLines(const Json &list)
{
    QList<EdgeOrderItem> lines;
    int index = 0;
    for (const Json &line : list) {
        lines.append(EdgeOrderItem::parse(line, index++));
    }
    return lines;
}
} // namespace

// Requests are matched with letter case, so "Dine_In" is refused. Stored orders are not checked
// against this list, so taking a type out stops new orders of it but leaves existing files
// readable.
const QStringList &EdgeOrder::orderTypes()
{
    static const QStringList types{QStringLiteral("dine_in"),    QStringLiteral("takeaway"),
                                   QStringLiteral("pick_up"),    QStringLiteral("delivery"),
                                   QStringLiteral("drive_thru"), QStringLiteral("pre_order"),
                                   QStringLiteral("catering")};
    return types;
}

// "send_to_kitchen" is also written out as the default in fromRequest, in tryParse and in the
// member initializer; a rename has to cover all of them.
const QStringList &EdgeOrder::submitActions()
{
    static const QStringList actions{QStringLiteral("send_to_kitchen"), QStringLiteral("hold_order")};
    return actions;
}

// The uuid, branch and acting user come from the caller and are not read from the body. The result
// is not stored yet: it is local with revision 1 until the caller passes it to the store.
EdgeOrder EdgeOrder::fromRequest(const Json &body, qint64 branchId, const QDateTime &now, const QString &uuid,
                                 std::optional<qint64> actingUserId)
{
    const auto type = orderText(body, "type");
    if (!type || !orderTypes().contains(*type)) {
        throw EdgeOrderInvalid(QStringLiteral("type"), intakeOneOf(orderTypes()));
    }
    QString submitAction = QStringLiteral("send_to_kitchen");
    if (!intakeIsBlank(body, "submit_action")) {
        const auto action = orderText(body, "submit_action");
        if (!action || !submitActions().contains(*action)) {
            throw EdgeOrderInvalid(QStringLiteral("submit_action"), intakeOneOf(submitActions()));
        }
        submitAction = *action;
    }
    // Just the shape of the list is checked here; the lines are read after the other fields. With
    // both a bad table_id and a bad qty, the refusal names table_id.
    const Json &items = intakeLineList(body);
    const auto tableId = intakePositive(body, "table_id", "must be a positive integer");
    const auto waiterId = intakePositive(body, "waiter_id", "must be a positive integer");
    const auto guestCount = intakePositive(body, "guest_count", "must be at least 1");
    std::optional<QString> notes;
    if (!intakeIsBlank(body, "notes")) {
        // orderText gives none for a value that is not text, so a wrong type and an overlong text
        // end in the same refusal.
        notes = orderText(body, "notes");
        if (!notes || notes->size() > kMaxNotesLength) {
            throw EdgeOrderInvalid(QStringLiteral("notes"),
                                   QStringLiteral("must be a string of at most 2000 characters"));
        }
    }
    QDateTime placedAt = now.toUTC();
    if (!intakeIsBlank(body, "placed_at")) {
        placedAt = parseEdgeTime(jsonTextOf(body, "placed_at"));
        if (!placedAt.isValid()) {
            throw EdgeOrderInvalid(QStringLiteral("placed_at"), QStringLiteral("must be an ISO-8601 timestamp"));
        }
        // Leaves room for a tablet clock that runs ahead: with the edge at 12:00:00, 12:05:00 is
        // accepted and 12:05:01 refused. Times in the past have no limit.
        if (placedAt > now.toUTC().addSecs(kMaxPlacedAheadSeconds)) {
            throw EdgeOrderInvalid(QStringLiteral("placed_at"), QStringLiteral("must not be in the future"));
        }
    }
    EdgeOrder order;
    order.uuid = uuid;
    order.branchId = branchId;
    order.type = *type;
    order.submitAction = submitAction;
    order.placedAt = placedAt;
    order.items = intakeLines(items);
    order.tableId = tableId;
    order.waiterId = waiterId;
    order.actingUserId = actingUserId;
    order.guestCount = guestCount;
    order.notes = notes;
    return order;
}

// The arguments come in another order than in fromRequest, and the parent's uuid stands before the
// round's own; both are plain QStrings, so swapping them would compile. Whether the parent exists
// is for the caller to check.
EdgeOrder EdgeOrder::roundFromRequest(const Json &body, std::optional<qint64> actingUserId, qint64 branchId,
                                      const QDateTime &now, const QString &parentUuid, const QString &uuid)
{
    // Read with orderWhole, not intakePositive, because a missing table is an error for a round
    // while an order may go without one.
    const auto tableId = orderWhole(body, "table_id");
    if (!tableId || *tableId < 1) {
        throw EdgeOrderInvalid(QStringLiteral("table_id"), QStringLiteral("must be a positive integer"));
    }
    const auto waiterId = intakePositive(body, "waiter_id", "must be a positive integer");
    const QList<EdgeOrderItem> items = intakeLines(intakeLineList(body));
    EdgeOrder round;
    round.uuid = uuid;
    round.branchId = branchId;
    round.type = QStringLiteral("dine_in");
    round.placedAt = now.toUTC();
    round.items = items;
    // Marks the order as a round, which makes activeOrderForTable pass over it.
    round.parentUuid = parentUuid;
    round.tableId = tableId;
    round.waiterId = waiterId;
    round.actingUserId = actingUserId;
    return round;
}

// --- store -----------------------------------------------------------------------------------

namespace {

// An order file is replaced through a spare file of this process in the orders folder. The new
// content goes into the spare, reaches the device, and the spare and the order file swap names in
// one step (renameat2 RENAME_EXCHANGE): a reader, or the folder after a power cut, sees the old or
// the new order whole. The spare then holds the old version and is written over by the next save.
// Creating a new file for every save and releasing the replaced one cost the file system more
// than the write (a push rewrites its order twice). A new order, or a file system that cannot
// swap, takes the spare's name by a plain rename, and the next save makes a new spare.
QString spareOrderFile(qint64 pid)
{
    // Process 4711 gets spare-4711.tmp. The name must keep matching the pattern in
    // removeStaleSpares, and its ending keeps it out of the *.json files load reads. It has to lie
    // in the orders folder because a rename cannot cross file systems.
    return EdgePaths::ordersDir() + QStringLiteral("/spare-%1.tmp").arg(pid);
}

// Spares left by edges that have stopped. A running edge's spare is its own business.
void removeStaleSpares()
{
    const QDir folder(EdgePaths::ordersDir());
    static const QRegularExpression spareName(QStringLiteral("^spare-([0-9]{1,10})\\.tmp$"));
    for (const QString &name : folder.entryList(QStringList{QStringLiteral("spare-*.tmp")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = spareName.match(name);
        // A name that does not fit the pattern gives 0 and is left alone by the check below. Ten
        // digits fit a qint64 but not every pid_t, hence the range check before the cast.
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        // Signal 0 sends nothing and merely asks whether the process exists. Only ESRCH proves
        // that it is gone; EPERM means it runs under another user, so its spare stays. The pid > 0
        // test matters because kill with 0 addresses the caller's own process group.
        if (pid > 0 && pid != qint64(::getpid()) && pid <= std::numeric_limits<pid_t>::max() && ::kill(pid_t(pid), 0) != 0
            && errno == ESRCH) {
            QFile::remove(folder.filePath(name));
        }
    }
}

} // namespace

// Works in two stages. Reading the folder sits inside the try, so an error there is recorded and
// the orders read so far are kept. Requeueing the interrupted pushes comes after it, outside the
// try, so a failed save there reaches the caller.
EdgeOrderStore EdgeOrderStore::load(qint64 branchId)
{
    EdgeOrderStore store;
    store.branchId_ = branchId;
    try {
        QDir folder(EdgePaths::ordersDir());
        const QFileInfoList entries =
            folder.entryInfoList(QStringList{QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString name = entry.fileName();
            // Hidden files are listed too, which brings in the "._" companions macOS can leave
            // beside a file. QDir's name filter ignores letter case, so the exact ending is tested
            // again; chopping five characters below relies on it.
            if (name.startsWith(QStringLiteral("._")) || !name.endsWith(QStringLiteral(".json"))) {
                continue;
            }
            const QString path = entry.filePath();
            const auto bytes = readDeviceFile(path);
            // A failed read, broken JSON and a refused order all pass on as none and meet in the
            // one skip below.
            const auto value = bytes ? parseJson(*bytes) : std::nullopt;
            std::optional<EdgeOrder> order = value ? EdgeOrder::tryParse(*value) : std::nullopt;
            // A uuid names the file it is written to and deleted from: one that is no uuid (a
            // hand-placed "../x") or not this file's name would reach another file.
            const QString stem = name.chopped(5);
            if (order && (!EdgeOrder::isValidUuid(order->uuid) || order->uuid != stem)) {
                order.reset();
            }
            if (!order) {
                Diagnostics::note(QStringLiteral("edge: unreadable order file ") + path + QStringLiteral(" — skipped"));
                continue;
            }
            if (order->branchId != branchId) {
                ++store.foreignHeldBack_;
                continue;
            }
            // indexOf ignores letter case, so two files whose names differ just in case count as
            // one order, and the later one in name order wins.
            const qsizetype index = store.indexOf(order->uuid);
            if (index >= 0) {
                store.orders_[index] = *order;
            } else {
                store.orders_.append(*order);
            }
        }
        removeStaleSpares();
    } catch (...) {
        Diagnostics::record(std::current_exception(), QStringLiteral("edge-orders-load"));
    }
    if (store.foreignHeldBack_ > 0) {
        Diagnostics::note(QStringLiteral("edge: %1 order(s) belong to another branch — held back, not served")
                              .arg(store.foreignHeldBack_));
    }
    int interrupted = 0;
    // Runs over a copy of the list because save replaces elements of orders_ while the loop still
    // holds a reference to one.
    for (const EdgeOrder &order : QList<EdgeOrder>(store.orders_)) {
        if (order.state != EdgeOrderSyncState::pushing) {
            continue;
        }
        EdgeOrder requeued = order;
        // queuedAt and attempts stay as they were, so the order returns to its old place in
        // drainable instead of the end.
        requeued.state = EdgeOrderSyncState::queued;
        requeued.lastError = kInterruptedPush;
        store.save(requeued);
        ++interrupted;
    }
    if (interrupted > 0) {
        Diagnostics::note(
            QStringLiteral("edge: %1 order(s) were mid-push at shutdown — returned to the queue").arg(interrupted));
    }
    Diagnostics::note(QStringLiteral("edge: loaded %1 order(s) for branch %2").arg(store.orders_.size()).arg(branchId));
    return store;
}

qsizetype EdgeOrderStore::indexOf(const QString &uuid) const
{
    for (qsizetype i = 0; i < orders_.size(); ++i) {
        if (orders_[i].uuid.compare(uuid, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

namespace {

// The static starts out empty, which syncOrdersFolder takes as the sign to do the real sync. It is
// shared by the whole process, not tied to one store.
std::function<bool()> &folderSyncForTesting()
{
    static std::function<bool()> sync;
    return sync;
}

// The new version of an order file took its name but the folder could not be synced, and the
// previous file could not be put back: the folder holds the new version.
struct EdgeOrderFileUnsynced : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A renamed file's new name reaches the device only with its folder.
bool syncOrdersFolder()
{
    if (folderSyncForTesting()) {
        return folderSyncForTesting()();
    }
    // O_DIRECTORY makes the open fail if the path is not a folder, and O_CLOEXEC keeps the
    // descriptor from programs the process starts.
    const int folder = ::open(QFile::encodeName(EdgePaths::ordersDir()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    // The result is kept first so that the descriptor is closed whether or not the sync worked.
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced;
}

} // namespace

// Gives a copy: changing it has no effect on the store until it is passed to save.
std::optional<EdgeOrder> EdgeOrderStore::find(const QString &uuid) const
{
    const qsizetype index = indexOf(uuid);
    return index >= 0 ? std::optional<EdgeOrder>(orders_[index]) : std::nullopt;
}

// The steps must keep their order: content into the spare, content to the device, then the name,
// then the folder. Naming the file before its content is on the device could leave a torn order
// after a power cut.
void EdgeOrderStore::writeOrderFile(const EdgeOrder &order, EdgeSaveMode mode)
{
    const QString path = EdgePaths::orderFile(order.uuid);
    const QByteArray target = QFile::encodeName(path);
    const QString sparePath = spareOrderFile(qint64(::getpid()));
    const QByteArray spare = QFile::encodeName(sparePath);
    const QByteArray content = dumpJson(order.toJson());
    // Written over, not truncated first: the spare's blocks are reused.
    QFile file(sparePath);
    // ReadWrite keeps the old bytes, so the resize has to cut what is left over: 700 new bytes
    // over 900 old ones would otherwise end in 200 stale ones. The flush comes before the
    // fdatasync because QFile buffers, and the device sync covers just what the kernel already
    // has.
    bool written = file.open(QIODevice::ReadWrite) && file.write(content) == content.size() && file.flush()
        && file.resize(content.size()) && ::fdatasync(file.handle()) == 0;
    file.close();
    bool swapped = false;
    if (written) {
        swapped = ::renameat2(AT_FDCWD, spare.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0;
    }
    // errno still comes from renameat2 here; a call placed in between could overwrite it. Other
    // errors, such as a denied permission, do not fall back to the rename and fail the save.
    if (written && !swapped) {
        // No order file yet (ENOENT), or no swapping on this file system: take its name.
        written = (errno == ENOENT || errno == EINVAL || errno == ENOSYS)
            && std::rename(spare.constData(), target.constData()) == 0;
    }
    // At this point nothing has taken the order file's name, so what was there before is still in
    // place. A half-written spare does no harm, as the next save writes over it.
    if (!written) {
        throw std::runtime_error("edge: cannot write order file " + path.toStdString());
    }
    if (mode == EdgeSaveMode::durable && !syncOrdersFolder()) {
        // The new name is in place but may not survive a power cut: the caller must not report
        // the order as stored, so the previous file is put back (swapped again, or the new
        // order's file removed) and the store keeps the previous version too.
        const bool undone = swapped
            ? ::renameat2(AT_FDCWD, spare.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0
            : ::unlink(target.constData()) == 0;
        const std::string message = "edge: cannot sync the orders folder after writing " + path.toStdString();
        // The separate type tells save that the folder holds the new version. It derives from
        // runtime_error, so callers further out can handle both failures alike.
        if (!undone) {
            throw EdgeOrderFileUnsynced(message);
        }
        throw std::runtime_error(message);
    }
}

// Stays in force for later saves of any store in the process, so a test should pass an empty
// function when it is done.
void EdgeOrderStore::setFolderSyncForTesting(std::function<bool()> sync)
{
    folderSyncForTesting() = std::move(sync);
}

// Go on with the returned order, not the one passed in: its uuid may differ in letter case. The
// revision and state are stored as given; raising or checking them is up to the caller.
EdgeOrder EdgeOrderStore::save(const EdgeOrder &order, EdgeSaveMode mode)
{
    const qsizetype index = indexOf(order.uuid);
    EdgeOrder stored = order;
    if (index >= 0) {
        // The file keeps the name it was first written under.
        stored.uuid = orders_[index].uuid;
    }
    // Shared by the two outcomes in which the folder holds the new version. `index` is still right
    // after the write, since writeOrderFile is static and cannot reach orders_.
    const auto adopt = [&]() {
        if (index >= 0) {
            orders_[index] = stored;
        } else {
            orders_.append(stored);
        }
    };
    try {
        writeOrderFile(stored, mode);
    } catch (const EdgeOrderFileUnsynced &) {
        // The folder holds the new version, and so does the store; the request still fails.
        adopt();
        throw;
    }
    adopt();
    return stored;
}

// The state tested is that of the order passed in, not of the stored one, so callers should pass a
// current copy. An order that was queued before keeps its first queuedAt and with it its place in
// drainable.
EdgeOrder EdgeOrderStore::enqueue(const EdgeOrder &order, const QDateTime &now)
{
    if (order.state != EdgeOrderSyncState::local) {
        return order;
    }
    EdgeOrder queued = order;
    queued.state = EdgeOrderSyncState::queued;
    if (!queued.queuedAt) {
        queued.queuedAt = now.toUTC();
    }
    queued.lastError.reset();
    queued.lastErrorStatus.reset();
    return save(queued);
}

// The entry leaves the list before the file is deleted, so the store stops showing the order
// whatever happens to the file.
void EdgeOrderStore::retire(const EdgeOrder &order)
{
    const qsizetype index = indexOf(order.uuid);
    // Takes the stored spelling, because the file is named after it. It is copied before the
    // removal, as `order` may itself refer to an element of the list.
    const QString uuid = index >= 0 ? orders_[index].uuid : order.uuid;
    if (index >= 0) {
        orders_.removeAt(index);
    }
    if (!EdgeOrder::isValidUuid(uuid)) {
        return;
    }
    try {
        QFile::remove(EdgePaths::orderFile(uuid));
    } catch (...) {
        // A file that cannot be reached stays; the order is gone from the store all the same.
    }
}

// An order without a table cannot match, since an empty optional equals no number. A confirmed
// order still holds its table until it is retired.
std::optional<EdgeOrder> EdgeOrderStore::activeOrderForTable(qint64 tableId) const
{
    for (const EdgeOrder &order : orders_) {
        if (order.tableId == tableId && order.state != EdgeOrderSyncState::rejected && !order.parentUuid) {
            return order;
        }
    }
    return std::nullopt;
}

// Holds copies of the orders in state queued; blocked and pushing ones are left out.
QList<EdgeOrder> EdgeOrderStore::drainable() const
{
    QList<EdgeOrder> queued;
    for (const EdgeOrder &order : orders_) {
        if (order.state == EdgeOrderSyncState::queued) {
            queued.append(order);
        }
    }
    // An order queued at 10:05 comes after one without a queued time that was placed at 10:01. The
    // uuid settles equal times, so the result does not depend on the order of the list.
    std::stable_sort(queued.begin(), queued.end(), [](const EdgeOrder &a, const EdgeOrder &b) {
        const QDateTime first = a.queuedAt.value_or(a.placedAt);
        const QDateTime second = b.queuedAt.value_or(b.placedAt);
        if (first != second) {
            return first < second;
        }
        return a.uuid < b.uuid;
    });
    return queued;
}

// The enum value is the index: two queued orders and one confirmed give 0, 2, 0, 1, 0, 0. A
// seventh state needs a larger array here and in the header, or at() throws for it.
std::array<int, 6> EdgeOrderStore::countsByState() const
{
    std::array<int, 6> counts{};
    for (const EdgeOrder &order : orders_) {
        ++counts.at(static_cast<std::size_t>(order.state));
    }
    return counts;
}

} // namespace corvane
