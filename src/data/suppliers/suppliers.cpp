/*
 * Builds the supplier requests for the API client and reads the money, enum and status values in
 * the JSON that comes back. The page and detail providers watch suppliersApiProvider, which in
 * turn watches the API client, so a new client rebuilds the API and then whatever was fetched
 * through it. The money readers all go through supplierOriginal, so wrapped and bare money maps
 * are told apart in one place. They accept a null pointer and answer with an empty text or 0,
 * which lets a lookup's result be passed straight in.
 */
#include "data/suppliers/suppliers.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

const QString kSuppliersPath = QStringLiteral("suppliers");

QString supplierPath(qint64 id)
{
    return kSuppliersPath + QLatin1Char('/') + QString::number(id);
}

} // namespace

Json SuppliersApi::listQuery(const SupplierQuery &query)
{
    Json q = Json::object();
    q["page"] = query.page;
    q["per_page"] = kSuppliersPerPage;
    // The search goes out as given; trimming it is left to whoever fills the SupplierQuery.
    if (!query.search.isEmpty()) {
        q["filters[search]"] = toJson(query.search);
    }
    return q;
}

Json SuppliersApi::transactionsQuery(const PurchaseQuery &query)
{
    Json q = Json::object();
    q["page"] = query.page;
    q["per_page"] = kSuppliersPerPage;
    // Only a missing optional leaves the filter out; an empty text still counts as chosen and is
    // sent.
    if (query.paymentStatus) {
        q["filters[payment_status]"] = toJson(*query.paymentStatus);
    }
    return q;
}

// The query is taken by value because the coroutine's frame keeps its own copy; a reference could
// dangle once the task is suspended and the caller has moved on.
QCoro::Task<Page> SuppliersApi::list(SupplierQuery query) const
{
    auto request = client_.list(kSuppliersPath, listQuery(query));
    co_return co_await std::move(request);
}

QCoro::Task<Json> SuppliersApi::show(qint64 id) const
{
    auto request = client_.get(supplierPath(id));
    Json answer = co_await std::move(request);
    co_return mapOrEmpty(std::move(answer));
}

QCoro::Task<Page> SuppliersApi::transactions(PurchaseQuery query) const
{
    auto request = client_.list(supplierPath(query.supplierId) + QStringLiteral("/transactions"), transactionsQuery(query));
    co_return co_await std::move(request);
}

QCoro::Task<Page> SuppliersApi::readTransactions(PurchaseQuery query) const
{
    auto request = client_.readPage(supplierPath(query.supplierId) + QStringLiteral("/transactions"), transactionsQuery(query));
    co_return co_await std::move(request);
}

// The id stays JSON up to this point, so a caller can pass a purchase's id field as it came,
// number or text.
QCoro::Task<Json> SuppliersApi::recordPayment(Json purchaseId, Json body) const
{
    auto request = client_.post(QStringLiteral("purchases/") + pathSegment(jsonText(purchaseId)) + QStringLiteral("/payments"),
                                std::move(body));
    co_return co_await std::move(request);
}

QCoro::Task<> SuppliersApi::destroy(qint64 id) const
{
    auto request = client_.destroy(kSuppliersPath, Json(id));
    co_await std::move(request);
}

ResourceDef suppliersResource()
{
    ResourceDef def;
    def.endpoint = kSuppliersPath;
    def.title = QStringLiteral("Suppliers");
    def.icon = QStringLiteral("local_shipping");
    def.rowTitle = [](const Json &record, const QString &lang) {
        if (const Json *name = jsonValue(record, "name")) {
            return localizedText(*name, lang);
        }
        // A record without a usable name is still told apart in the list: id 7 shows as #7.
        return QLatin1Char('#') + jsonTextOf(record, "id");
    };
    FieldDef name;
    name.key = QStringLiteral("name");
    name.label = QStringLiteral("Name");
    def.fields.push_back(name);
    def.fields.push_back(FieldDef::relation(QStringLiteral("branch_id"), QStringLiteral("Branch"), QStringLiteral("branches"),
                                            [](const Json &record) -> std::optional<Json> {
                                                // A record without an embedded branch map gives
                                                // nullopt, while a branch map that lacks an id gives
                                                // a null JSON value, so the two cases stay distinct.
                                                const Json *branch = jsonFind(record, "branch");
                                                if (!branch || !branch->is_object()) {
                                                    return std::nullopt;
                                                }
                                                return branch->value("id", Json());
                                            }));
    def.deletable = true;
    return def;
}

// The result points into the caller's JSON and must not be used after that JSON is changed or
// destroyed. A wrapped amount wins over a bare one: {original: {amount: 5}, amount: 9} gives the
// inner map, so 5 is read.
const Json *supplierOriginal(const Json *value)
{
    if (!value || !value->is_object()) {
        return nullptr;
    }
    const Json *original = jsonFind(*value, "original");
    if (original && original->is_object()) {
        return original;
    }
    // Also reached when original is present but not a map. Only the key is tested, so a map whose
    // amount is null is still returned.
    return value->contains("amount") ? value : nullptr;
}

QString supplierMoneyText(const Json *value)
{
    const Json *original = supplierOriginal(value);
    if (!original) {
        return {};
    }
    if (const Json *formatted = jsonValue(*original, "formatted")) {
        return jsonText(*formatted);
    }
    return jsonTextOf(*original, "amount");
}

double supplierAmountOf(const Json *value)
{
    const Json *original = supplierOriginal(value);
    const Json *amount = original ? jsonValue(*original, "amount") : nullptr;
    if (!amount) {
        return 0;
    }
    std::optional<double> number;
    if (amount->is_number()) {
        number = amount->get<double>();
    } else {
        // Text amounts are trimmed and parsed as a JSON string: " 12.50 " becomes 12.5.
        number = jsonNumber(Json(jsonText(*amount).trimmed().toStdString()));
    }
    // Falling back to 0 keeps NaN and infinity out of the due check in purchasePayable and out of
    // the text built by supplierEditableAmount.
    return number && std::isfinite(*number) ? *number : 0;
}

QString supplierConvertedText(const Json *value)
{
    const Json *original = supplierOriginal(value);
    const Json *converted = value && value->is_object() ? jsonFind(*value, "converted") : nullptr;
    if (!original || !converted || !converted->is_object()) {
        return {};
    }
    // Two maps that both lack a currency compare equal as well, so no converted text is shown for
    // them.
    if (jsonTextOf(*original, "currency") == jsonTextOf(*converted, "currency")) {
        return {};
    }
    if (const Json *formatted = jsonValue(*converted, "formatted")) {
        return jsonText(*formatted);
    }
    return jsonTextOf(*converted, "amount");
}

QString supplierEditableAmount(const Json *value)
{
    const Json *original = supplierOriginal(value);
    if (!original) {
        return {};
    }
    qint64 precision = 2;
    if (const Json *given = jsonValue(*original, "precision")) {
        // A precision that cannot be read as a whole number counts as absent.
        precision = jsonWhole(*given).value_or(2);
    }
    precision = std::clamp<qint64>(precision, 0, kSupplierMaxPrecision);
    // The amount is rounded to the precision here, so 3.456 with precision 2 gives 3.46.
    // QString::number writes a plain point whatever the locale, which the trimming below relies
    // on.
    QString text = QString::number(supplierAmountOf(value), 'f', int(precision));
    // Zeros are dropped only behind a point: 12.50 becomes 12.5 and 12.00 becomes 12, but 100 with
    // precision 0 must not shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

QString supplierEnumId(const Json *value)
{
    if (!value || value->is_null()) {
        return {};
    }
    if (value->is_object()) {
        return jsonTextOf(*value, "id");
    }
    return jsonText(*value);
}

QString supplierEnumLabel(const Json *value)
{
    if (value && value->is_object()) {
        const QString name = jsonTextOf(*value, "name");
        return name.isEmpty() ? jsonTextOf(*value, "id") : name;
    }
    // A plain value serves as its own label, and null gives an empty text.
    return supplierEnumId(value);
}

// A purchase without a status is not ruled out by it; the due amount then decides alone. A
// missing, unreadable or negative due is not above 0, so it takes no payment.
bool purchasePayable(const Json &purchase)
{
    const QString status = supplierEnumId(jsonFind(purchase, "status"));
    return status != QLatin1String("draft") && status != QLatin1String("cancelled")
           && supplierAmountOf(jsonFind(purchase, "due")) > 0;
}

Provider<SuppliersApi> suppliersApiProvider([](Ref &ref) { return SuppliersApi(ref.watch(apiClientProvider)); },
                                            QStringLiteral("suppliersApi"));

Family<SupplierQuery, FutureProvider<Page>> suppliersPageProvider(
    [](const SupplierQuery &query) {
        // The inner lambda copies the query, since it runs again on each rebuild, long after the
        // key reference passed to the factory may be gone.
        return std::make_unique<FutureProvider<Page>>(
            [query](Ref &ref) { return ref.watch(suppliersApiProvider).list(query); }, QStringLiteral("suppliersPage"),
            /*autoDispose=*/true);
    },
    QStringLiteral("suppliersPage"));

Family<qint64, FutureProvider<Json>> supplierDetailProvider(
    [](const qint64 &id) {
        return std::make_unique<FutureProvider<Json>>([id](Ref &ref) { return ref.watch(suppliersApiProvider).show(id); },
                                                      QStringLiteral("supplierDetail"), /*autoDispose=*/true);
    },
    QStringLiteral("supplierDetail"));

Family<PurchaseQuery, FutureProvider<Page>> supplierTransactionsProvider(
    [](const PurchaseQuery &query) {
        // Uses transactions; the stricter readTransactions is not cached by a provider here.
        return std::make_unique<FutureProvider<Page>>(
            [query](Ref &ref) { return ref.watch(suppliersApiProvider).transactions(query); },
            QStringLiteral("supplierTransactions"), /*autoDispose=*/true);
    },
    QStringLiteral("supplierTransactions"));

} // namespace corvane
