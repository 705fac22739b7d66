#pragma once

// The till's local sales (tables orders, order_items and payments): the only writer of these
// tables. A sale taken offline is written here in one transaction and waits, pending, until
// the sync engine pushes it; the repository builds the push body and records the answer.

#include "core/json.h"
#include "data/local/app_database.h"
#include "data/local/rows.h"
#include "data/local/watch.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// One line of a sale made on the till.
struct NewSaleLine {
    std::optional<QString> productUuid{};
    std::optional<QString> name{};
    double quantity = 1.0;
    double unitPrice = 0.0;
    // Tax of the whole line.
    double tax = 0.0;
};

// One payment of a sale made on the till.
struct NewSaleTender {
    QString method{};
    double amount = 0.0;
    // Exactly three characters.
    QString currency{};
};

// The optional arguments of createSale.
struct SaleOptions {
    std::optional<qint64> customerId{};
    std::optional<QString> customerName{};
    std::optional<QString> customerUuid{};
    // Clamped to 0 ... subtotal.
    double discount = 0.0;
    QString status = QStringLiteral("completed");
};

class OrderRepository {
public:
    explicit OrderRepository(std::shared_ptr<AppDatabase> database);

    // Writes one sale (order, items in line order, then payments) in one transaction, pending
    // push, and gives the order row as stored. Nothing of it remains when any write fails.
    QCoro::Task<OrderRow> createSale(std::optional<qint64> branchId, QString currency, std::vector<NewSaleLine> lines,
                                     std::vector<NewSaleTender> tenders, QString type, SaleOptions options = {});

    QCoro::Task<std::optional<OrderRow>> getByUuid(QString uuid);
    // In the order written.
    QCoro::Task<std::vector<OrderItemRow>> itemsOf(QString orderUuid);
    QCoro::Task<std::vector<PaymentRow>> paymentsOf(QString orderUuid);

    // Pending orders (sync_status pending_push, not deleted), oldest order_date first.
    QCoro::Task<std::vector<OrderRow>> getPendingPush();
    // Pending orders, newest order_date first, after every change to orders.
    Watch<std::vector<OrderRow>> watchPendingPush();
    // The number of pending orders, after every change to orders.
    Watch<int> watchPendingPushCount();

    // The body of the order push request (keys in the cloud's order; optional keys left out).
    QCoro::Task<Json> buildPushPayload(OrderRow order);
    // Marks the order synced; a given server id and reference are stored, absent ones leave
    // the columns as they were. The number of rows changed.
    QCoro::Task<int> markPushed(QString uuid, std::optional<QString> referenceNo, std::optional<qint64> serverId);

    const std::shared_ptr<AppDatabase> &database() const { return database_; }

private:
    std::shared_ptr<AppDatabase> database_;
};

} // namespace corvane
