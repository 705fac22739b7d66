#pragma once

// The expense routes of the tenant's cloud back office on top of the fake cloud: expenses kept
// in memory with their payments, listed, read, created and paid as the back office does, with
// amounts that add up (total = amount + tax; due = total - paid; a payment lowers what is due
// and moves the payment status). Every answer is wrapped as {"body": ...}; money values are
// maps {amount, precision, currency, formatted}.
//
// Routes it answers (paths after the API root):
//   GET  accounting/expenses?page&per_page[&filters[search]][&filters[payment_status]]
//        {"data": [rows], "pagination"}, newest first; a row is the record's id, category,
//        reference, expense_date, supplier, branch, total, due_amount, payment_status and
//        payment_status_label; the search matches the reference, notes, category and supplier
//        names (any case)
//   GET  accounting/expenses/form/meta       categories, suppliers, branches, payment_methods,
//                                            payment_statuses, payment_sources ({id, name})
//   GET  accounting/expenses/<id>            the record with its payments (404 when unknown;
//                                            without them after listPaymentsInRecords(false))
//   POST accounting/expenses {amount, tax_amount?, category_id?, supplier_id?, branch_id?,
//        expense_date, due_date?, payment_method?, reference?, notes?, payment_status,
//        paid_amount?, source?}              201 the new record; 422 {"message", "errors"} for an
//                                            amount that is not a number of 0 or more, an
//                                            unknown status, a paid or partly paid expense
//                                            without a known source, a partial payment not
//                                            above 0 and below the total
//   POST accounting/expenses/<id>/payments {amount, method, source, notes?}
//        the updated record; 422 for an amount not above 0 or above the due, or a source that
//        is not known; 404 for an unknown expense
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {

class FakeExpensesCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // Installs its routes on `cloud`. Money is in `currency` with `precision` decimals.
    explicit FakeExpensesCloud(FakeCloud &cloud, Guard guard = {}, QString currency = QStringLiteral("SAR"),
                               int precision = 2);

    // The lists of the form meta (each a list of {id, name}); all empty at first.
    void setMeta(const char *key, Json list);
    // Adds an expense as if it had been created (the same keys as the create body, plus
    // "created_at"); a "paid_amount" above 0 is recorded as one payment from `source` (or the
    // cashier drawer). Gives its id.
    qint64 add(const Json &body);

    // The record GET accounting/expenses/<id> gives (null when unknown).
    Json record(qint64 id) const;
    std::size_t paymentCount(qint64 id) const;
    std::size_t expenseCount() const;

    // Every list answer comes with this status and {"message"} (none: served normally).
    void setListFailure(std::optional<int> status);
    // Whether a record carries its `payments` (on at first; off: the record without that
    // optional list, its payments told only by its paid and due amounts).
    void listPaymentsInRecords(bool lists);
    // Answers of the payment route leave this much later (a slow cloud).
    void setPaymentDelay(int milliseconds);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
