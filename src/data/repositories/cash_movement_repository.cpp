/*
 * Stores cash movements locally as pending push and prepares them for sending. create() writes the
 * row, getPendingPush() lists the waiting rows in time order, buildPushPayload() turns one into a
 * request body, and markPushed() records that it was pushed. The uuid made in create() ties these
 * steps together: it finds the row again and travels in the body.
 */
#include "data/repositories/cash_movement_repository.h"

#include "core/clock.h"
#include "data/local/companions.h"
#include "data/local/date_time_text.h"
#include "data/repositories/mark_pushed.h"

#include <QUuid>

namespace corvane {

namespace {

const QString kDefaultCurrency = QStringLiteral("USD");
constexpr qsizetype kCashCurrencyLength = 3;

const QString kSelectCashMovement = QStringLiteral("SELECT * FROM \"cash_movements\" WHERE \"uuid\" = ?");
// julianday() compares moments rather than text, and rowid settles equal times by insertion order.
// A time SQLite cannot parse gives NULL, which sorts first.
const QString kPendingCashMovements = QStringLiteral(
    "SELECT * FROM \"cash_movements\" WHERE \"sync_status\" = ? AND \"deleted_at\" IS NULL"
    " ORDER BY julianday(\"occurred_at\") ASC, rowid ASC");

} // namespace

CashMovementRepository::CashMovementRepository(std::shared_ptr<AppDatabase> database)
    : database_(std::move(database))
{
}

QString CashMovementRepository::normalizeCurrency(const QString &currency)
{
    // Only the length is checked after trimming: " eur " becomes "EUR", "EURO" and an empty text
    // become "USD", but "12a" passes as "12A".
    const QString code = currency.trimmed().toUpper();
    return code.size() == kCashCurrencyLength ? code : kDefaultCurrency;
}

QCoro::Task<CashMovementRow> CashMovementRepository::create(NewCashMovement movement)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDateTime now = Clock::now();
    // One clock reading fills both time arguments, so they cannot differ by the moment between two
    // calls.
    auto row = CashMovementsCompanion::insert(uuid, movement.direction, movement.reason, now, now,
                                              SyncStatus::pendingPush);
    row.amount = movement.amount;
    row.currency = normalizeCurrency(movement.currency);
    row.reference = movement.reference;
    row.notes = movement.notes;
    row.branchId = movement.branchId;
    // The row and uuid are captured by copy because create() is a plain function returning a task:
    // its locals are gone once it returns, while the work may still be waiting. The inner lambda
    // can use references, since they point at the copies held by the outer one.
    return database_->run([row, uuid](SqlSession &s) {
        return s.transaction([&] {
            s.insert(row);
            auto stored = s.selectOne<CashMovementRow>(kSelectCashMovement, {uuid});
            if (!stored) {
                throw DatabaseError(QStringLiteral("The new cash movement could not be read back"));
            }
            return *stored;
        });
    });
}

QCoro::Task<std::vector<CashMovementRow>> CashMovementRepository::getPendingPush()
{
    return database_->run([](SqlSession &s) {
        return s.select<CashMovementRow>(kPendingCashMovements, {SyncStatus(SyncStatus::pendingPush).wire()});
    });
}

Json CashMovementRepository::buildPushPayload(const CashMovementRow &movement)
{
    Json body = Json::object();
    body["uuid"] = movement.uuid.toStdString();
    // An unset optional leaves its key out of the body altogether instead of sending null; the
    // same holds for the reference and notes below.
    if (movement.branchId) {
        body["branch_id"] = *movement.branchId;
    }
    body["direction"] = movement.direction.toStdString();
    body["reason"] = movement.reason.toStdString();
    body["amount"] = movement.amount;
    if (movement.reference) {
        body["reference"] = movement.reference->toStdString();
    }
    if (movement.notes) {
        body["notes"] = movement.notes->toStdString();
    }
    body["occurred_at"] = serverDateTimeText(movement.occurredAt).toStdString();
    return body;
}

QCoro::Task<int> CashMovementRepository::markPushed(QString uuid, std::optional<qint64> serverId)
{
    return markRowPushed<CashMovementsCompanion>(*database_, std::move(uuid), serverId);
}

} // namespace corvane
