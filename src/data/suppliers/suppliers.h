#pragma once

// The restaurant's suppliers in the cloud back office: the paged list with its search, one
// supplier with its summary, the supplier's purchases paged and filtered by payment status, a
// payment recorded against a purchase, and deleting a supplier. Everything is read from and
// written to the cloud; nothing is kept on the till.
//
// Money values of suppliers and purchases may come wrapped as {original, converted}: these
// readers unwrap `original` (the expense readers read a money map as it stands and never do).

#include "core/json.h"
#include "core/provider.h"
#include "data/admin/resource_def.h"
#include "data/remote/api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <tuple>

namespace corvane {

inline constexpr int kSuppliersPerPage = 30;
// The widest range of decimals an amount is written with; a precision outside it is brought to
// the nearest end.
inline constexpr int kSupplierMaxPrecision = 20;

// A page of the supplier list: its number and the submitted search (trimmed, may be empty).
struct SupplierQuery {
    qint64 page = 1;
    QString search;

    bool operator==(const SupplierQuery &) const = default;
    bool operator<(const SupplierQuery &other) const { return std::tie(page, search) < std::tie(other.page, other.search); }
};

// A page of one supplier's purchases: its number, the payment status filter (none for all).
struct PurchaseQuery {
    qint64 page = 1;
    std::optional<QString> paymentStatus;
    qint64 supplierId = 0;

    bool operator==(const PurchaseQuery &) const = default;
    bool operator<(const PurchaseQuery &other) const
    {
        return std::tie(page, paymentStatus, supplierId) < std::tie(other.page, other.paymentStatus, other.supplierId);
    }
};

class SuppliersApi {
public:
    explicit SuppliersApi(ApiClient client) : client_(std::move(client)) {}

    // page, per_page, then filters[search] only when the search is not empty.
    static Json listQuery(const SupplierQuery &query);
    // page, per_page, then filters[payment_status] only when one is chosen.
    static Json transactionsQuery(const PurchaseQuery &query);

    // GET suppliers with listQuery.
    QCoro::Task<Page> list(SupplierQuery query) const;
    // GET suppliers/<id>: the record, an empty map when the answer is not one.
    QCoro::Task<Json> show(qint64 id) const;
    // GET suppliers/<id>/transactions with transactionsQuery.
    QCoro::Task<Page> transactions(PurchaseQuery query) const;
    // The same page for a read that decides (a payment's read-back): an answer without its list
    // (a portal's page, an empty body) is a failed read, never a page without the purchase.
    QCoro::Task<Page> readTransactions(PurchaseQuery query) const;
    // POST purchases/<purchase id>/payments with the body.
    QCoro::Task<Json> recordPayment(Json purchaseId, Json body) const;
    // DELETE suppliers/<id>.
    QCoro::Task<> destroy(qint64 id) const;

private:
    ApiClient client_;
};

// The generic form's description of a supplier: endpoint "suppliers", a name and a branch.
ResourceDef suppliersResource();

// A money value's `original` map when it has one, else the value itself when it has an
// `amount`; else none.
const Json *supplierOriginal(const Json *value);
// The `formatted` of the original, else its `amount` as text; empty when there is neither.
QString supplierMoneyText(const Json *value);
// The `amount` of the original: a number as it is, a text as the number it spells; 0 for none,
// an unreadable text or a number that is not finite.
double supplierAmountOf(const Json *value);
// The converted amount's text, only when the original and converted currencies differ.
QString supplierConvertedText(const Json *value);
// The amount to pre-fill a payment with: the original's amount with its precision (2 when
// absent, brought into 0..20), trailing fraction zeros and a bare point dropped.
QString supplierEditableAmount(const Json *value);
// An enumerated value's id (a map's `id`, else the value) and label (its `name`, else its id).
QString supplierEnumId(const Json *value);
QString supplierEnumLabel(const Json *value);
// Whether a purchase takes payments: neither draft nor cancelled, and something is due.
bool purchasePayable(const Json &purchase);

extern Provider<SuppliersApi> suppliersApiProvider;
// One page of suppliers per key; auto-disposed, rebuilt with the API client.
extern Family<SupplierQuery, FutureProvider<Page>> suppliersPageProvider;
// One supplier per id (an empty map when the answer is not one); auto-disposed.
extern Family<qint64, FutureProvider<Json>> supplierDetailProvider;
// One page of a supplier's purchases per key; auto-disposed.
extern Family<PurchaseQuery, FutureProvider<Page>> supplierTransactionsProvider;

} // namespace corvane
