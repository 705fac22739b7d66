#pragma once

// The restaurant's expenses in the cloud back office: the paged list with its search and
// payment-status filter, one expense with its payments, the form meta of a new expense, creating
// one, and recording a payment against one. Everything is read from and written to the cloud;
// nothing is kept on the till.
//
// Money values of the expense records are read as they stand: a map's `amount` and `formatted`,
// never its `original` (the supplier pages unwrap `original` and read their own way).

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <tuple>
#include <vector>

namespace corvane {

inline constexpr int kExpensesPerPage = 30;

// The page on screen: its number, the submitted search (trimmed, may be empty) and the chosen
// payment status (none for all).
struct ExpenseQuery {
    qint64 page = 1;
    QString search;
    std::optional<QString> status;

    bool operator==(const ExpenseQuery &) const = default;
    bool operator<(const ExpenseQuery &other) const
    {
        return std::tie(page, search, status) < std::tie(other.page, other.search, other.status);
    }
};

class ExpensesApi {
public:
    explicit ExpensesApi(ApiClient client) : client_(std::move(client)) {}

    // The query of a list page: page, per_page, then filters[search] and
    // filters[payment_status] only when set.
    static Json listQuery(const ExpenseQuery &query);

    // GET accounting/expenses with listQuery.
    QCoro::Task<Page> list(ExpenseQuery query) const;
    // GET accounting/expenses/<id>: the record, through the client's reader (an answer that is
    // not a record fails as CloudNotRead).
    QCoro::Task<Json> show(Json id) const;
    // GET accounting/expenses/form/meta: the meta, an empty map when the answer is not one.
    QCoro::Task<Json> formMeta() const;
    // POST accounting/expenses with the payload.
    QCoro::Task<Json> create(Json payload) const;
    // POST accounting/expenses/<id>/payments: the updated record.
    QCoro::Task<Json> recordPayment(Json id, Json body) const;
    // The expenses that a create with `payload` would have made (expenseMadeBy), newest first,
    // from at most kExpenseLookupPages list pages.
    QCoro::Task<std::vector<Json>> findMadeBy(Json payload) const;

private:
    ApiClient client_;
};

// How many list pages a look-up of a create reads at most.
inline constexpr int kExpenseLookupPages = 5;

// Whether `record` is the expense a create with `payload` makes, as a user would call it the
// same: the same total (the amount and tax sent, to the cent) and expense date, and the same
// amount, category and reference where the record gives them (a list row gives the total, not
// the amount; the cloud names an expense's category, its id only at times; a note added does
// not make another expense).
bool expenseMadeBy(const Json &record, const Json &payload);

// The number of a money value: 0 unless it is a map; else its `amount` when that is a number,
// else the number its text spells, else 0.
double expenseAmountOf(const Json *value);
// The text of a money value: a map's `formatted`, else its `amount` in text form (empty when
// both are absent); any other value its text form; empty for none or null.
QString expenseMoneyText(const Json *value);

extern Provider<ExpensesApi> expensesApiProvider;
// One page of expenses per key; auto-disposed, rebuilt with the API client.
extern Family<ExpenseQuery, FutureProvider<Page>> expensesPageProvider;
// The meta of the expense form, read anew for each opening of the form.
extern FutureProvider<Json> expenseFormMetaProvider;

} // namespace corvane
