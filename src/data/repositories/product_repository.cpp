/*
 * Brings cloud product records into the local products table and settles clashes with local edits.
 * A record is matched to a row by cloud id, then by uuid; applyRecord then soft-deletes, inserts,
 * overwrites, or marks a conflict and parks the record as JSON text in the row. keepServer later
 * reads that text back, while resolveKeepLocal drops it and makes the row pending again. The sync
 * status steers this: only a pending row can enter conflict, and both resolutions act only on a
 * row in conflict. A lookup and the write that depends on it share one transaction.
 */
#include "data/repositories/product_repository.h"

#include "core/clock.h"
#include "data/local/companions.h"
#include "data/local/date_time_text.h"

#include <QLocale>
#include <QUuid>

#include <cmath>
#include <limits>

namespace corvane {

namespace {

const QString kByUuid = QStringLiteral("SELECT * FROM \"products\" WHERE \"uuid\" = ?");
// The pull's lookups read only what the product rule needs of the local row.
const QString kMatchByServerId = QStringLiteral(
    "SELECT \"uuid\", \"server_id\", \"price\", \"updated_at\", \"sync_status\" FROM \"products\" "
    "WHERE \"server_id\" = ? ORDER BY rowid LIMIT 1");
// Must list the same columns in the same order as kMatchByServerId, because findMatch reads both
// results by position.
const QString kMatchByUuid = QStringLiteral(
    "SELECT \"uuid\", \"server_id\", \"price\", \"updated_at\", \"sync_status\" FROM \"products\" "
    "WHERE \"uuid\" = ?");
const QString kLive = QStringLiteral("SELECT * FROM \"products\" WHERE \"deleted_at\" IS NULL ORDER BY rowid");
// Does not filter on deleted_at, so a product edited here and deleted in the cloud is still
// listed.
const QString kConflicts = QStringLiteral("SELECT * FROM \"products\" WHERE \"sync_status\" = ? ORDER BY rowid");
const QString kWhereUuid = QStringLiteral("\"uuid\" = ?");
// The status test makes keeping the local values do nothing on a row that has meanwhile left the
// conflict.
const QString kWhereUuidInConflict = QStringLiteral("\"uuid\" = ? AND \"sync_status\" = ?");

// Does not return, which is why readId can end in a call to it without giving a value.
[[noreturn]] void wrongType(const char *key, const char *expected, const Json &value)
{
    // One arg call with all three texts fills the placeholders in a single pass, so a "%1" inside
    // the record's value is not replaced in turn.
    throw Error(QStringLiteral("Product record: \"%1\" must be %2, got %3")
                    .arg(QLatin1String(key), QLatin1String(expected), jsonText(value)));
}

// absent -> none; a number -> itself; anything else -> its text parsed as a real number (a
// text that is no number fails).
std::optional<double> _toDouble(const Json *value)
{
    if (!value) {
        return std::nullopt;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    const QString text = jsonText(*value).trimmed();
    // These three exact spellings are settled before the general parse; the match is
    // case-sensitive.
    if (text == QLatin1String("NaN")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == QLatin1String("Infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (text == QLatin1String("-Infinity")) {
        return -std::numeric_limits<double>::infinity();
    }
    bool ok = false;
    // The C locale reads "12.50" as 12.5 whatever language the till is set to. Text that is no
    // number throws, so a bad price fails the record instead of becoming 0.
    const double parsed = QLocale::c().toDouble(text, &ok);
    if (!ok) {
        throw Error(QStringLiteral("Invalid double: ") + jsonText(*value));
    }
    return parsed;
}

// absent -> none; else the value's text as an ISO-8601 date-time (a blank may stand for the
// "T"); none when it does not parse.
std::optional<QDateTime> _parseDate(const Json *value)
{
    if (!value) {
        return std::nullopt;
    }
    // A date that does not parse counts as absent and does not fail the record, unlike a bad
    // number.
    return parseIsoDateTime(jsonText(*value));
}

std::optional<qint64> readId(const Json &record)
{
    const Json *id = jsonValue(record, "id");
    if (!id) {
        return std::nullopt;
    }
    // A non-negative JSON integer may be held unsigned, and one above 9223372036854775807 would
    // turn negative as a qint64, so it is refused. A number with a fraction part, even 5.0, is
    // refused as well.
    if (id->is_number_integer()
        && !(id->is_number_unsigned() && id->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))) {
        return id->get<qint64>();
    }
    wrongType("id", "a whole number", *id);
}

// A missing key fails just like a value of the wrong type; an empty text passes.
QString requiredText(const Json &record, const char *key)
{
    const Json *value = jsonValue(record, key);
    if (!value || !value->is_string()) {
        wrongType(key, "text", value ? *value : Json(nullptr));
    }
    return toQString(value->get_ref<const std::string &>());
}

// Absence is accepted, but a value of another type still fails the record.
std::optional<QString> optionalText(const Json &record, const char *key)
{
    const Json *value = jsonValue(record, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(key, "text", *value);
    }
    return toQString(value->get_ref<const std::string &>());
}

// The form in which a record is parked in conflict_data; keepServer parses it back.
QString jsonTextOf(const Json &record)
{
    return QString::fromUtf8(dumpJson(record));
}

// What the product rule reads of a local row. The stored updated_at is turned into a time
// only when the conflict rule needs it (a row waiting for its push).
struct LocalMatch {
    QString uuid;
    std::optional<qint64> serverId;
    double price = 0.0;
    // Kept as text so that a pull over many rows does not parse a date for each one it looks up.
    std::optional<QString> updatedAtText;
    SyncStatus syncStatus;

    std::optional<QDateTime> updatedAt() const
    {
        return updatedAtText ? std::optional<QDateTime>(dateTimeFromSql(*updatedAtText)) : std::nullopt;
    }
};

std::optional<LocalMatch> findMatch(SqlSession &s, const QString &sql, const QVariant &key)
{
    const std::optional<QVariantList> values = s.firstRow(sql, {key});
    if (!values) {
        return std::nullopt;
    }
    const QVariantList &v = *values;
    // Positions follow the column list of the two match queries. The null tests matter: toLongLong
    // on a null gives 0, which would pass for a real cloud id.
    return LocalMatch{v[0].toString(), isSqlNull(v[1]) ? std::nullopt : std::optional<qint64>(v[1].toLongLong()),
                      v[2].toDouble(), isSqlNull(v[3]) ? std::nullopt : std::optional<QString>(v[3].toString()),
                      SyncStatusConverter::fromSql(v[4].toString())};
}

// The product rule for one cloud record, inside the caller's transaction.
void applyRecord(SqlSession &s, const Json &record, const QDateTime &now)
{
    if (!record.is_object()) {
        throw Error(QStringLiteral("Product record is not an object: ") + jsonText(record));
    }
    // Read before any write, so an id of the wrong type stops the record with nothing changed.
    const std::optional<qint64> id = readId(record);
    const std::optional<QDateTime> serverTime = _parseDate(jsonValue(record, "updated_at"));

    std::optional<LocalMatch> row;
    // The cloud id goes first. The uuid is the fallback, for a row stored without that cloud id or
    // a record that carries none.
    if (id) {
        row = findMatch(s, kMatchByServerId, *id);
    }
    // The uuid is read only where the record is looked up or inserted by it: a row found by
    // its cloud id ignores whatever the record carries there.
    std::optional<QString> recordUuid;
    if (!row) {
        recordUuid = optionalText(record, "uuid");
        if (recordUuid) {
            row = findMatch(s, kMatchByUuid, *recordUuid);
        }
    }

    // Handled before the name is read, so a deletion does not need to carry a name or a price.
    if (const Json *deleted = jsonValue(record, "deleted_at")) {
        // Deleted in the cloud: soft-delete the local row, if any.
        if (!row) {
            // A product this till does not have is not inserted just to be marked deleted.
            return;
        }
        ProductsCompanion c;
        // Assigning none would clear the column, so the id already known is kept when the record
        // has none.
        c.serverId = id ? id : row->serverId;
        c.updatedAt = serverTime;
        c.deletedAt = _parseDate(deleted);
        // A local edit still waiting makes the deletion a conflict without any comparison of
        // times, unlike the live case below.
        c.syncStatus = row->syncStatus == SyncStatus::pendingPush ? SyncStatus::conflict : SyncStatus::synced;
        s.update(c, kWhereUuid, {row->uuid});
        return;
    }

    if (!row) {
        // All checked reads come before the insert. A new product without a price starts at 0.0,
        // as there is no earlier price to keep.
        const QString name = requiredText(record, "name");
        const double price = _toDouble(jsonValue(record, "price")).value_or(0.0);
        const auto sku = optionalText(record, "sku");
        const auto thumbnail = optionalText(record, "thumbnail");
        // Keeping the cloud's uuid lets a later record without an id find this row again; a fresh
        // one is made only when the record has none.
        auto c = ProductsCompanion::insert(recordUuid ? *recordUuid : QUuid::createUuid().toString(QUuid::WithoutBraces),
                                           name, now, SyncStatus::synced);
        c.serverId = id;
        c.price = price;
        c.sku = sku;
        c.thumbnailUrl = thumbnail;
        c.createdAt = _parseDate(jsonValue(record, "created_at"));
        c.updatedAt = serverTime;
        s.insert(c);
        return;
    }

    // The record is live: whatever the branch, the row is no longer deleted in the cloud.
    if (row->syncStatus == SyncStatus::pendingPush && serverTime && row->updatedAtText
        && *serverTime > *row->updatedAt()) {
        // Changed locally and in the cloud: keep the local values, park the cloud's record.
        ProductsCompanion c;
        // Reached, for example, when a pending row holds a cloud time of 10:00 and the record says
        // 10:05; equal times do not count as a conflict. Name, price and sku are left unassigned,
        // so the local values stay.
        c.serverId = id ? id : row->serverId;
        c.syncStatus = SyncStatus::conflict;
        c.conflictData = jsonTextOf(record);
        // Assigning none writes a null, which lifts an earlier soft delete.
        c.deletedAt = std::nullopt;
        s.update(c, kWhereUuid, {row->uuid});
        return;
    }

    const QString name = requiredText(record, "name");
    // An absent price keeps the local one: a row at 4.50 stays at 4.50. An absent sku or thumbnail
    // does clear its column.
    const double price = _toDouble(jsonValue(record, "price")).value_or(row->price);
    const auto sku = optionalText(record, "sku");
    const auto thumbnail = optionalText(record, "thumbnail");
    ProductsCompanion c;
    c.name = name;
    c.price = price;
    c.sku = sku;
    c.thumbnailUrl = thumbnail;
    c.serverId = id ? id : row->serverId;
    c.updatedAt = serverTime;
    c.syncStatus = SyncStatus::synced;
    // The record just applied replaces any parked one, so that text must not outlive the conflict.
    c.conflictData = std::nullopt;
    c.deletedAt = std::nullopt;
    s.update(c, kWhereUuid, {row->uuid});
}

// Copies the parked cloud record over the local row and ends the conflict. Must run inside a
// transaction, because what it writes depends on the row it reads first.
void keepServer(SqlSession &s, const QString &uuid)
{
    const auto row = s.selectOne<Product>(kByUuid, {uuid});
    // An unknown product, one not in conflict, or one with no parked record is left as it is, so a
    // second call after a successful one changes nothing.
    if (!row || row->syncStatus != SyncStatus::conflict || !row->conflictData || row->conflictData->isEmpty()) {
        return;
    }
    const auto record = parseJson(row->conflictData->toUtf8());
    if (!record || !record->is_object()) {
        throw Error(QStringLiteral("The stored cloud record of product %1 is not a JSON object").arg(uuid));
    }
    // Unlike in applyRecord, a record without a name is accepted here and the local name stays.
    QString name = row->name;
    if (const Json *value = jsonValue(*record, "name")) {
        if (!value->is_string()) {
            wrongType("name", "text", *value);
        }
        name = toQString(value->get_ref<const std::string &>());
    }
    std::optional<qint64> serverId = row->serverId;
    if (const Json *value = jsonValue(*record, "id")) {
        if (value->is_number_integer()) {
            serverId = value->get<qint64>();
        } else if (value->is_number_float()) {
            // Cut towards zero: 5.7 gives 5 and -5.7 gives -5. readId, used by the pull, refuses
            // such numbers.
            serverId = static_cast<qint64>(std::trunc(value->get<double>()));
        } else {
            wrongType("id", "a number", *value);
        }
    }
    ProductsCompanion c;
    c.name = name;
    c.price = _toDouble(jsonValue(*record, "price")).value_or(row->price);
    c.sku = optionalText(*record, "sku");
    c.serverId = serverId;
    const auto updatedAt = _parseDate(jsonValue(*record, "updated_at"));
    // A missing or unreadable cloud time keeps the stored one, so later conflict checks still have
    // a time to compare with.
    c.updatedAt = updatedAt ? updatedAt : row->updatedAt;
    // Follows the parked record: without a deletion date there, a soft-deleted row becomes live
    // again.
    c.deletedAt = _parseDate(jsonValue(*record, "deleted_at"));
    c.syncStatus = SyncStatus::synced;
    c.conflictData = std::nullopt;
    s.update(c, kWhereUuid, {uuid});
}

} // namespace

ProductRepository::ProductRepository(std::shared_ptr<AppDatabase> database) : database_(std::move(database)) {}

QCoro::Task<> ProductRepository::upsertFromServer(Json record)
{
    // Taken when the method is called, not when the job runs; applyRecord uses it only for a newly
    // inserted row.
    const QDateTime now = Clock::now();
    return database_->run([record, now](SqlSession &s) { s.transaction([&] { applyRecord(s, record, now); }); });
}

QCoro::Task<> ProductRepository::upsertPageFromServer(std::vector<Json> records)
{
    const QDateTime now = Clock::now();
    return database_->run([records = std::move(records), now](SqlSession &s) {
        // Holds the first failure until the transaction has ended. With records A, B and C where B
        // is bad, A stays applied, B is undone, C is not tried, and the caller then gets B's
        // error.
        std::exception_ptr failure;
        s.transaction([&] {
            for (const Json &record : records) {
                // A savepoint per record lets a failed one be undone without losing those applied
                // before it.
                s.execute(QStringLiteral("SAVEPOINT product_record"));
                try {
                    applyRecord(s, record, now);
                } catch (...) {
                    failure = std::current_exception();
                    s.execute(QStringLiteral("ROLLBACK TO product_record"));
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still
                    // has to be released.
                    s.execute(QStringLiteral("RELEASE product_record"));
                    break;
                }
                s.execute(QStringLiteral("RELEASE product_record"));
            }
        });
        // Rethrown only after the transaction call has returned; thrown inside, it would undo the
        // whole page.
        if (failure) {
            std::rethrow_exception(failure);
        }
    });
}

QCoro::Task<std::optional<Product>> ProductRepository::getByUuid(QString uuid)
{
    // Gives soft-deleted products as well, unlike watchAll.
    return database_->run([uuid](SqlSession &s) { return s.selectOne<Product>(kByUuid, {uuid}); });
}

Watch<std::vector<Product>> ProductRepository::watchAll()
{
    return Watch<std::vector<Product>>(database_, tableBit(TableId::products),
                                       [](SqlSession &s) { return s.select<Product>(kLive); });
}

Watch<std::vector<Product>> ProductRepository::watchConflicts()
{
    return Watch<std::vector<Product>>(database_, tableBit(TableId::products), [](SqlSession &s) {
        return s.select<Product>(kConflicts, {SyncStatus(SyncStatus::conflict).wire()});
    });
}

QCoro::Task<> ProductRepository::resolveKeepServer(QString uuid)
{
    // The transaction keeps the conflict check and the overwrite together, so no pull can change
    // the row between them.
    return database_->run([uuid](SqlSession &s) { s.transaction([&] { keepServer(s, uuid); }); });
}

QCoro::Task<> ProductRepository::resolveKeepLocal(QString uuid)
{
    ProductsCompanion c;
    // Only the local edit time moves. The stored cloud time is left unassigned, so the next pull
    // still compares against the version last taken from the cloud.
    c.updatedAtLocal = Clock::now();
    c.syncStatus = SyncStatus::pendingPush;
    c.conflictData = std::nullopt;
    return database_->run([c, uuid](SqlSession &s) {
        // The conflict check sits in the WHERE clause, so a single statement does both and no
        // prior read is needed. An unknown uuid matches no row and passes silently.
        s.update(c, kWhereUuidInConflict, {uuid, SyncStatus(SyncStatus::conflict).wire()});
    });
}

} // namespace corvane
