#pragma once

// The supplier routes of the tenant's cloud back office on top of the fake cloud: suppliers
// with their purchases kept in memory, listed, read, created, edited and deleted as the back
// office does, and payments recorded against purchases with amounts that add up (due = total -
// paid; a payment lowers what is due and moves the payment status; the supplier's summary sums
// its purchases). Every answer is wrapped as {"body": ...}; money values are maps {amount,
// precision, currency, formatted}.
//
// Routes it answers (paths after the API root):
//   GET    suppliers?page&per_page[&filters[search]]   {"data", "pagination"}, by name; the
//                                                      search matches name, phone and email
//   GET    suppliers/<id>                               the record with its `summary`
//   POST   suppliers {name, branch_id}                  201 the new record; 422 for a missing
//                                                      name or branch
//   PUT    suppliers/<id> {name?, branch_id?}           the updated record
//   DELETE suppliers/<id>                               204 (its purchases go with it)
//   GET    suppliers/<id>/transactions?page&per_page[&filters[payment_status]]
//                                                      the supplier's purchases, newest first:
//                                                      {id, reference_number, status,
//                                                      payment_status, total, due, expected_at,
//                                                      created_at, branch}: no list of its
//                                                      payments
//   POST   purchases/<id>/payments {amount, method, reference?, notes?, paid_at?}
//        the updated purchase; 422 under "amount" for an amount not above 0 or above the due,
//        or a draft or cancelled purchase; 404 for an unknown purchase
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {

class FakeSuppliersCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    explicit FakeSuppliersCloud(FakeCloud &cloud, Guard guard = {}, QString currency = QStringLiteral("SAR"), int precision = 2);

    // The branches a branch_id names ({id, name} each).
    void setBranches(Json list);
    // Adds a supplier {name, phone?, email?, address?, branch_id?}; gives its id.
    qint64 addSupplier(const Json &record);
    // Adds a purchase of a supplier {reference_number?, status (id), total, paid?,
    // expected_at?, created_at?, branch_id?}; gives its id.
    qint64 addPurchase(qint64 supplierId, const Json &purchase);

    // A payment of `amount` on the purchase recorded by another till.
    void payElsewhere(qint64 purchaseId, double amount);

    // The record GET suppliers/<id> gives (null when unknown); a purchase as it is listed.
    Json supplier(qint64 id) const;
    Json purchase(qint64 id) const;
    std::size_t paymentCount(qint64 purchaseId) const;
    // The bodies of the payments of a purchase, in order.
    Json payments(qint64 purchaseId) const;

    // Answers of the payment route leave this much later (a slow cloud).
    void setPaymentDelay(int milliseconds);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
