/*
 * Turns a sale into one order row with its item and payment rows, and later turns those rows into
 * the JSON body for the cloud. A sale gets its uuid, amounts and rows in memory first; one
 * database job then stores them, items and payments pointing at the order by its uuid. The order
 * starts as pending, the status that the list, watch and count queries select, and leaves them
 * once markPushed sets it synced. A push goes from getPendingPush through buildPushPayload to
 * markPushed. Database jobs own copies of the values they use, since they may run after the
 * method's locals are gone.
 */
#include "data/repositories/order_repository.h"

#include "core/clock.h"
#include "data/local/companions.h"
#include "data/local/date_time_text.h"
#include "data/repositories/mark_pushed.h"

#include <QUuid>

namespace corvane {

namespace {

const QString kSelectOrder = QStringLiteral("SELECT * FROM \"orders\" WHERE \"uuid\" = ?");
// julianday orders by the moment the stored text stands for, not by its characters. Equal dates
// fall back to the lower rowid, which keeps the order stable.
const QString kPendingOrders = QStringLiteral(
    "SELECT * FROM \"orders\" WHERE \"sync_status\" = ? AND \"deleted_at\" IS NULL"
    " ORDER BY julianday(\"order_date\") ASC, rowid ASC");
// The exact reverse of kPendingOrders, tie-break included, so both lists agree on which of two
// orders is the older.
const QString kPendingNewestFirst = QStringLiteral(
    "SELECT * FROM \"orders\" WHERE \"sync_status\" = ? AND \"deleted_at\" IS NULL"
    " ORDER BY julianday(\"order_date\") DESC, rowid DESC");
const QString kPendingCount = QStringLiteral(
    "SELECT COUNT(*) FROM \"orders\" WHERE \"sync_status\" = ? AND \"deleted_at\" IS NULL");
// createSale inserts items in line order, so sorting by rowid gives that order back; without a
// sort SQLite promises none.
const QString kItemsOf = QStringLiteral("SELECT * FROM \"order_items\" WHERE \"order_uuid\" = ? ORDER BY rowid");
const QString kPaymentsOf = QStringLiteral("SELECT * FROM \"payments\" WHERE \"order_uuid\" = ? ORDER BY rowid");

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The pending status in its stored form, bound to the sync_status placeholder of the queries
// above.
QVariant pendingWire()
{
    return SyncStatus(SyncStatus::pendingPush).wire();
}

} // namespace

OrderRepository::OrderRepository(std::shared_ptr<AppDatabase> database) : database_(std::move(database)) {}

QCoro::Task<OrderRow> OrderRepository::createSale(std::optional<qint64> branchId, QString currency,
                                                  std::vector<NewSaleLine> lines, std::vector<NewSaleTender> tenders,
                                                  QString type, SaleOptions options)
{
    const QString uuid = newUuid();
    const QDateTime now = Clock::now();

    // Prices are taken before tax. Two units at 10.00 with line tax 2.00 and one at 5.00 with tax
    // 1.00 give a subtotal of 25.00 and a tax total of 3.00.
    double subtotal = 0.0;
    double taxTotal = 0.0;
    for (const auto &line : lines) {
        subtotal += line.unitPrice * line.quantity;
        taxTotal += line.tax;
    }
    // The discount can cancel the goods but not the tax. With a subtotal of 25.00 and tax of 3.00,
    // a discount of 30.00 becomes 25.00 and the total is 3.00; one of -4.00 becomes 0 and the
    // total is 28.00.
    double discount = options.discount;
    if (discount <= 0) {
        discount = 0.0;
    } else if (discount > subtotal) {
        discount = subtotal;
    }
    const double total = subtotal - discount + taxTotal;

    auto order = OrdersCompanion::insert(uuid, now, now, SyncStatus::pendingPush);
    order.type = type;
    order.status = options.status;
    order.currency = currency;
    order.subtotal = subtotal;
    order.discount = discount;
    order.taxTotal = taxTotal;
    order.total = total;
    order.branchId = branchId;
    order.customerId = options.customerId;
    order.customerUuid = options.customerUuid;
    order.customerName = options.customerName;

    std::vector<OrderItemsCompanion> items;
    items.reserve(lines.size());
    for (const auto &line : lines) {
        auto item = OrderItemsCompanion::insert(newUuid(), uuid);
        item.productUuid = line.productUuid;
        item.name = line.name;
        item.quantity = line.quantity;
        item.unitPrice = line.unitPrice;
        item.tax = line.tax;
        // Includes the line's tax but no share of the order's discount, so the line totals add up
        // to the order total plus its discount.
        item.total = line.quantity * line.unitPrice + line.tax;
        items.push_back(std::move(item));
    }
    std::vector<PaymentsCompanion> payments;
    payments.reserve(tenders.size());
    for (const auto &tender : tenders) {
        // Tenders are stored as given; their sum is not compared with the order total.
        auto payment = PaymentsCompanion::insert(newUuid(), uuid);
        payment.method = tender.method;
        payment.amount = tender.amount;
        payment.currency = tender.currency;
        payments.push_back(std::move(payment));
    }

    return database_->run([order, items, payments, uuid](SqlSession &s) {
        return s.transaction([&] {
            // The order goes in before the rows that carry its uuid, and is read back so that the
            // caller gets the columns as stored, including those not set here.
            s.insert(order);
            auto row = s.selectOne<OrderRow>(kSelectOrder, {uuid});
            if (!row) {
                // Thrown inside the transaction, so the order's insert is undone with it.
                throw DatabaseError(QStringLiteral("The new order could not be read back"));
            }
            for (const auto &item : items) {
                s.insert(item);
            }
            for (const auto &payment : payments) {
                s.insert(payment);
            }
            return *row;
        });
    });
}

QCoro::Task<std::optional<OrderRow>> OrderRepository::getByUuid(QString uuid)
{
    // Finds deleted orders too; an unknown uuid gives none.
    return database_->run([uuid](SqlSession &s) { return s.selectOne<OrderRow>(kSelectOrder, {uuid}); });
}

QCoro::Task<std::vector<OrderItemRow>> OrderRepository::itemsOf(QString orderUuid)
{
    return database_->run(
        [orderUuid](SqlSession &s) { return s.select<OrderItemRow>(kItemsOf, {orderUuid}); });
}

QCoro::Task<std::vector<PaymentRow>> OrderRepository::paymentsOf(QString orderUuid)
{
    return database_->run(
        [orderUuid](SqlSession &s) { return s.select<PaymentRow>(kPaymentsOf, {orderUuid}); });
}

QCoro::Task<std::vector<OrderRow>> OrderRepository::getPendingPush()
{
    return database_->run(
        [](SqlSession &s) { return s.select<OrderRow>(kPendingOrders, {pendingWire()}); });
}

Watch<std::vector<OrderRow>> OrderRepository::watchPendingPush()
{
    // Tied to the orders table alone: a write to order_items or payments is not what this list
    // waits for.
    return Watch<std::vector<OrderRow>>(database_, tableBit(TableId::orders), [](SqlSession &s) {
        return s.select<OrderRow>(kPendingNewestFirst, {pendingWire()});
    });
}

Watch<int> OrderRepository::watchPendingPushCount()
{
    // Counted in SQL, so no order rows are loaded for it.
    return Watch<int>(database_, tableBit(TableId::orders),
                      [](SqlSession &s) { return s.scalar(kPendingCount, {pendingWire()}).toInt(); });
}

// Reads items and payments from the database but takes the order's own fields from the row passed
// in, so a stale row gives a stale body. Amounts go out as stored, without recalculation.
QCoro::Task<Json> OrderRepository::buildPushPayload(OrderRow order)
{
    const QString uuid = order.uuid;
    auto read = database_->run([uuid](SqlSession &s) {
        return std::make_pair(s.select<OrderItemRow>(kItemsOf, {uuid}), s.select<PaymentRow>(kPaymentsOf, {uuid}));
    });
    const auto [items, payments] = co_await std::move(read);

    Json body = Json::object();
    body["uuid"] = order.uuid.toStdString();
    if (order.branchId) {
        body["branch_id"] = *order.branchId;
    }
    if (order.customerId) {
        body["customer_id"] = *order.customerId;
    }
    if (order.customerUuid) {
        body["customer_uuid"] = order.customerUuid->toStdString();
    }
    body["type"] = order.type.toStdString();
    body["status"] = order.status.toStdString();
    body["currency"] = order.currency.toStdString();
    body["subtotal"] = order.subtotal;
    body["discount"] = order.discount;
    body["total"] = order.total;
    body["order_date"] = serverDateTimeText(order.orderDate).toStdString();
    Json itemList = Json::array();
    for (const auto &item : items) {
        Json entry = Json::object();
        // A line without a product sends an explicit null, unlike the order's optional ids above,
        // whose keys are left out.
        entry["product_uuid"] = item.productUuid ? Json(item.productUuid->toStdString()) : Json(nullptr);
        entry["quantity"] = item.quantity;
        entry["unit_price"] = item.unitPrice;
        entry["tax"] = item.tax;
        entry["total"] = item.total;
        itemList.push_back(std::move(entry));
    }
    body["items"] = std::move(itemList);
    Json paymentList = Json::array();
    for (const auto &payment : payments) {
        Json entry = Json::object();
        entry["method"] = payment.method.toStdString();
        entry["amount"] = payment.amount;
        entry["currency"] = payment.currency.toStdString();
        paymentList.push_back(std::move(entry));
    }
    body["payments"] = std::move(paymentList);
    co_return body;
}

QCoro::Task<int> OrderRepository::markPushed(QString uuid, std::optional<QString> referenceNo,
                                            std::optional<qint64> serverId)
{
    // A field left unassigned keeps its column, so an absent reference is not assigned: doing so
    // would clear a stored one.
    OrdersCompanion changes;
    if (referenceNo) {
        changes.referenceNo = referenceNo;
    }
    // Adds the synced status and the server id. The row is matched by uuid alone, so repeating the
    // call stores the same values again.
    return markRowPushed(*database_, std::move(uuid), serverId, changes);
}

} // namespace corvane
