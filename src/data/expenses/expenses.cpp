#include "data/expenses/expenses.h"

namespace corvane {

namespace {

const QString kExpensesPath = QStringLiteral("accounting/expenses");

QString expensePath(const Json &id)
{
    return kExpensesPath + QLatin1Char('/') + pathSegment(jsonText(id));
}

} // namespace

Json ExpensesApi::listQuery(const ExpenseQuery &query)
{
    Json q = Json::object();
    q["page"] = query.page;
    q["per_page"] = kExpensesPerPage;
    if (!query.search.isEmpty()) {
        q["filters[search]"] = query.search.toStdString();
    }
    if (query.status) {
        q["filters[payment_status]"] = query.status->toStdString();
    }
    return q;
}

QCoro::Task<Page> ExpensesApi::list(ExpenseQuery query) const
{
    auto request = client_.list(kExpensesPath, listQuery(query));
    co_return co_await std::move(request);
}

QCoro::Task<Json> ExpensesApi::show(Json id) const
{
    auto request = client_.get(expensePath(id));
    Json answer = co_await std::move(request);
    if (!answer.is_object()) {
        throw ApiException(ApiErrorKind::http, QStringLiteral("Unexpected answer"));
    }
    co_return answer;
}

QCoro::Task<Json> ExpensesApi::formMeta() const
{
    auto request = client_.get(kExpensesPath + QStringLiteral("/form/meta"));
    Json answer = co_await std::move(request);
    co_return mapOrEmpty(std::move(answer));
}

QCoro::Task<Json> ExpensesApi::create(Json payload) const
{
    auto request = client_.create(kExpensesPath, std::move(payload));
    co_return co_await std::move(request);
}

QCoro::Task<Json> ExpensesApi::recordPayment(Json id, Json body) const
{
    auto request = client_.post(expensePath(id) + QStringLiteral("/payments"), std::move(body));
    co_return co_await std::move(request);
}

double expenseAmountOf(const Json *value)
{
    if (!value || !value->is_object()) {
        return 0;
    }
    const Json *amount = jsonValue(*value, "amount");
    if (!amount) {
        return 0;
    }
    if (amount->is_number()) {
        return amount->get<double>();
    }
    return jsonNumber(Json(jsonText(*amount).trimmed().toStdString())).value_or(0);
}

QString expenseMoneyText(const Json *value)
{
    if (!value || value->is_null()) {
        return {};
    }
    if (!value->is_object()) {
        return jsonText(*value);
    }
    if (const Json *formatted = jsonValue(*value, "formatted")) {
        return jsonText(*formatted);
    }
    return jsonTextOf(*value, "amount");
}

Provider<ExpensesApi> expensesApiProvider([](Ref &ref) { return ExpensesApi(ref.watch(apiClientProvider)); },
                                          QStringLiteral("expensesApi"));

Family<ExpenseQuery, FutureProvider<Page>> expensesPageProvider(
    [](const ExpenseQuery &query) {
        return std::make_unique<FutureProvider<Page>>(
            [query](Ref &ref) { return ref.watch(expensesApiProvider).list(query); }, QStringLiteral("expensesPage"),
            /*autoDispose=*/true);
    },
    QStringLiteral("expensesPage"));

FutureProvider<Json> expenseFormMetaProvider([](Ref &ref) { return ref.watch(expensesApiProvider).formMeta(); },
                                             QStringLiteral("expenseFormMeta"), /*autoDispose=*/true);

} // namespace corvane
