#include "data/expenses/expenses.h"

#include "core/same_money.h"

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
    // A payment is read before and back against it: through the reader.
    return client_.read(expensePath(id), AnswerShape::record());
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

QCoro::Task<std::vector<Json>> ExpensesApi::findMadeBy(Json payload) const
{
    // Taken before the first wait: the value that called may be gone by its answer.
    const ApiClient client = client_;
    std::vector<Json> found;
    ExpenseQuery query;
    for (qint64 page = 1; page <= kExpenseLookupPages; ++page) {
        query.page = page;
        auto reading = client.readPage(kExpensesPath, listQuery(query));
        const Page answer = co_await std::move(reading);
        for (const Json &record : answer.items) {
            if (expenseMadeBy(record, payload)) {
                found.push_back(record);
            }
        }
        if (answer.page >= answer.lastPage || answer.items.empty()) {
            break;
        }
    }
    co_return found;
}

namespace {

// An id given plainly ("category_id": 3) or as the related record ("category": {"id": 3, ...}).
QString expenseRelatedId(const Json &record, const char *idKey, const char *recordKey)
{
    if (const Json *id = jsonValue(record, idKey)) {
        return jsonText(*id);
    }
    if (const Json *related = jsonValue(record, recordKey); related && related->is_object()) {
        return jsonTextOf(*related, "id");
    }
    return {};
}

// A plain number, a number in text, or a money map's amount.
std::optional<double> expenseNumberOf(const Json *value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_object()) {
        return jsonValue(*value, "amount") ? std::optional<double>(expenseAmountOf(value)) : std::nullopt;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    return jsonNumber(Json(jsonText(*value).trimmed().toStdString()));
}

} // namespace

bool expenseMadeBy(const Json &record, const Json &payload)
{
    if (!record.is_object() || !payload.is_object()) {
        return false;
    }
    // The cloud's expense names its category, and gives its id only at times: a category id
    // given that is not the one sent rules the record out, and so does a reference given that is
    // not the one sent.
    if (const QString category = expenseRelatedId(record, "category_id", "category");
        !category.isEmpty() && category != expenseRelatedId(payload, "category_id", "category")) {
        return false;
    }
    if (const QString reference = jsonTextOf(payload, "reference").trimmed();
        !reference.isEmpty() && jsonValue(record, "reference") && jsonTextOf(record, "reference").trimmed() != reference) {
        return false;
    }
    // A list row gives the expense's total (its amount and tax); its amount only at times.
    const std::optional<double> wanted = expenseNumberOf(jsonValue(payload, "amount"));
    if (!wanted) {
        return false;
    }
    const double wantedTotal = *wanted + expenseNumberOf(jsonValue(payload, "tax_amount")).value_or(0);
    const std::optional<double> total = expenseNumberOf(jsonValue(record, "total"));
    const std::optional<double> amount = expenseNumberOf(jsonValue(record, "amount"));
    if ((!total && !amount) || (total && !sameMoney(*total, wantedTotal)) || (amount && !sameMoney(*amount, *wanted))) {
        return false;
    }
    // A date read back may carry a time: its day counts.
    return jsonTextOf(record, "expense_date").left(10) == jsonTextOf(payload, "expense_date").left(10);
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
