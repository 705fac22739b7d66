/*
 * Keeps customers added locally and readies them for the cloud. create() inserts a row as pending
 * push, getPendingPush() picks up such rows, buildPushPayload() shapes each request body, and
 * markPushed() settles the row by uuid. watchAll() serves the local list separately, whatever the
 * push state of its rows.
 */
#include "data/repositories/customer_repository.h"

#include "core/clock.h"
#include "data/local/companions.h"
#include "data/repositories/mark_pushed.h"

#include <QUuid>

namespace corvane {

namespace {

const QString kSelectCustomer = QStringLiteral("SELECT * FROM \"customers\" WHERE \"uuid\" = ?");
// There is no filter on sync_status, so a customer not yet pushed is listed as well; rowid gives a
// fixed order.
const QString kSelectLive = QStringLiteral("SELECT * FROM \"customers\" WHERE \"deleted_at\" IS NULL ORDER BY rowid");
// Oldest local change first, compared as moments through julianday(), with rowid deciding between
// equal times. Rows with deleted_at set are left out even if still pending.
const QString kPendingCustomers = QStringLiteral(
    "SELECT * FROM \"customers\" WHERE \"sync_status\" = ? AND \"deleted_at\" IS NULL"
    " ORDER BY julianday(\"updated_at_local\") ASC, rowid ASC");

} // namespace

CustomerRepository::CustomerRepository(std::shared_ptr<AppDatabase> database) : database_(std::move(database)) {}

QCoro::Task<CustomerRow> CustomerRepository::create(QString name, std::optional<QString> phone,
                                                    std::optional<QString> phoneCountryIsoCode,
                                                    std::optional<QString> address)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto customer = CustomersCompanion::insert(uuid, name, Clock::now(), SyncStatus::pendingPush);
    customer.phone = phone;
    customer.phoneCountryIsoCode = phoneCountryIsoCode;
    customer.address = address;
    // Copies are captured because the locals of create() end when it returns the task, possibly
    // before the lambda runs.
    return database_->run([customer, uuid](SqlSession &s) {
        return s.transaction([&] {
            s.insert(customer);
            // Selecting the row inside the same transaction returns what the table holds,
            // including columns not set here, rather than an echo of the arguments.
            auto row = s.selectOne<CustomerRow>(kSelectCustomer, {uuid});
            if (!row) {
                throw DatabaseError(QStringLiteral("The new customer could not be read back"));
            }
            return *row;
        });
    });
}

Watch<std::vector<CustomerRow>> CustomerRepository::watchAll()
{
    // The table bit has to agree with what kSelectLive reads, which is the customers table alone.
    return Watch<std::vector<CustomerRow>>(database_, tableBit(TableId::customers),
                                           [](SqlSession &s) { return s.select<CustomerRow>(kSelectLive); });
}

QCoro::Task<std::vector<CustomerRow>> CustomerRepository::getPendingPush()
{
    return database_->run([](SqlSession &s) {
        return s.select<CustomerRow>(kPendingCustomers, {SyncStatus(SyncStatus::pendingPush).wire()});
    });
}

Json CustomerRepository::buildPushPayload(const CustomerRow &customer)
{
    Json body = Json::object();
    body["uuid"] = customer.uuid.toStdString();
    body["name"] = customer.name.toStdString();
    // A missing phone, country code or address is omitted from the body, not sent as null. An
    // empty but present text is still sent.
    if (customer.phone) {
        body["phone"] = customer.phone->toStdString();
    }
    if (customer.phoneCountryIsoCode) {
        body["phone_country_iso_code"] = customer.phoneCountryIsoCode->toStdString();
    }
    if (customer.address) {
        body["address"] = customer.address->toStdString();
    }
    // These two values are constants, not read from the row, so every customer pushed through here
    // carries the same type and active flag.
    body["customer_type"] = "regular";
    body["is_active"] = true;
    return body;
}

QCoro::Task<int> CustomerRepository::markPushed(QString uuid, std::optional<qint64> serverId)
{
    return markRowPushed<CustomersCompanion>(*database_, std::move(uuid), serverId);
}

} // namespace corvane
