/*
 * Keeps a tenant's expenses in memory and answers the routes that list, create, show and pay them.
 * Each expense holds the body it was sent with, plus the running sum paid; status, amount due and
 * labels are worked out from these whenever a record is built. Creation over the route is checked
 * first and then goes through the same add that tests call directly. Payments change the stored
 * expense, so later lists and records show them. The form's meta lists also supply the names used
 * in records.
 */
#include "support/fake_expenses_cloud.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace corvane::test {

namespace {

const QRegularExpression kExpensePath(QStringLiteral("^accounting/expenses/([0-9]+)$"));
const QRegularExpression kExpensePaymentsPath(QStringLiteral("^accounting/expenses/([0-9]+)/payments$"));
// Slack for comparing sums of doubles, far smaller than any real amount: 0.1 + 0.2 comes out
// slightly above 0.3 and must still count as equal.
constexpr double kExpenseCent = 1e-9;

// The same message is given twice, at the top and under the field it concerns, so a client can
// show either.
FakeAnswer expenseRefusal(const char *field, const char *message)
{
    return FakeAnswer::json(422, Json{{"message", message}, {"errors", {{field, Json::array({message})}}}});
}

// A query value by its decoded key ("filters[search]" arrives as "filters%5Bsearch%5D").
QString expenseQueryValue(const RecordedRequest &request, const QString &key)
{
    // Names are compared after decoding, and the first match wins. A missing key gives an empty
    // string, so callers treat a missing filter and an empty one alike.
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

QString expenseStatusLabel(const QString &status)
{
    if (status == QLatin1String("paid")) {
        return QStringLiteral("Paid");
    }
    if (status == QLatin1String("partially_paid")) {
        return QStringLiteral("Partially paid");
    }
    return QStringLiteral("Unpaid");
}

} // namespace

// Owned jointly by the object and its routes. Ids start at 1 and grow with each add, and expenses
// are never removed, so the vector stays in order of creation.
struct FakeExpensesCloud::State {
    struct Expense {
        qint64 id = 0;
        double amount = 0;
        double tax = 0;
        // The sum of all payments. It is the only source of the status and the amount due; a
        // payment_status in the body matters only when the expense is added.
        double paid = 0;
        Json body;     // what was sent, as sent
        Json payments = Json::array();
        QString createdAt;
    };

    QString currency;
    int precision = 2;
    // Every list is present from the start because named, sourceName and knownSource read these
    // keys without checking that they exist.
    Json meta = Json{{"categories", Json::array()},        {"suppliers", Json::array()},
                     {"branches", Json::array()},          {"payment_methods", Json::array()},
                     {"payment_statuses", Json::array()}, {"payment_sources", Json::array()}};
    std::vector<Expense> expenses;
    qint64 nextId = 1;
    std::optional<int> listFailure;
    int paymentDelayMs = 0;
    bool listsPayments = true;

    Json money(double amount) const { return fakeMoney(amount, precision, currency); }

    // Gives null when the expense names no record. An id that isn't in the list becomes its own
    // name, so an unlisted supplier 7 reads {"name": "7"} and tests needn't fill the lists first.
    Json named(const char *metaKey, const Json *id) const
    {
        if (!id || id->is_null()) {
            return Json();
        }
        // A related record as the expense gives it: a map with its name.
        for (const Json &item : meta[metaKey]) {
            // Compared as text, so an id sent as "3" finds the record with the number 3.
            if (jsonText(item.value("id", Json())) == jsonText(*id)) {
                return Json{{"name", item.value("name", Json(""))}};
            }
        }
        return Json{{"name", jsonText(*id).toStdString()}};
    }

    // The configured list goes first, so a test can reword the two built-in sources. An unknown
    // source gives an empty string, which knownSource relies on.
    QString sourceName(const QString &source) const
    {
        for (const Json &item : meta["payment_sources"]) {
            if (jsonTextOf(item, "id") == source) {
                return jsonTextOf(item, "name");
            }
        }
        if (source == QLatin1String("cashier_drawer")) {
            return QStringLiteral("Cashier drawer");
        }
        if (source == QLatin1String("administration")) {
            return QStringLiteral("Administration");
        }
        return {};
    }

    bool knownSource(const QString &source) const
    {
        // With no list configured, just the two built-in sources are accepted.
        if (meta["payment_sources"].empty()) {
            return source == QLatin1String("cashier_drawer") || source == QLatin1String("administration");
        }
        return !sourceName(source).isEmpty();
    }

    // With an amount of 100 and tax of 15, nothing paid is unpaid, 40 is partially_paid and 115 is
    // paid. Nothing paid is tested first, so an expense with a total of 0 is unpaid.
    static QString status(const Expense &e)
    {
        const double total = e.amount + e.tax;
        if (e.paid <= kExpenseCent) {
            return QStringLiteral("unpaid");
        }
        return e.paid + kExpenseCent >= total ? QStringLiteral("paid") : QStringLiteral("partially_paid");
    }

    // Built anew on each call from the stored numbers and the current meta lists, so a payment or
    // a renamed category shows at once.
    Json record(const Expense &e) const
    {
        const double total = e.amount + e.tax;
        const QString payStatus = status(e);
        Json r{{"id", e.id}};
        r["category"] = named("categories", jsonValue(e.body, "category_id"));
        r["supplier"] = named("suppliers", jsonValue(e.body, "supplier_id"));
        r["branch"] = named("branches", jsonValue(e.body, "branch_id"));
        r["reference"] = e.body.value("reference", Json());
        r["expense_date"] = e.body.value("expense_date", Json());
        r["due_date"] = e.body.value("due_date", Json());
        r["amount"] = money(e.amount);
        r["tax_amount"] = money(e.tax);
        r["total"] = money(total);
        r["paid_amount"] = money(e.paid);
        // An expense added directly may have more paid than its total, as add doesn't compare the
        // two; the amount due then stays at 0.
        r["due_amount"] = money(std::max(0.0, total - e.paid));
        r["payment_status"] = payStatus.toStdString();
        r["payment_status_label"] = expenseStatusLabel(payStatus).toStdString();
        r["status_label"] = "Approved";
        // named gives a map or null, but this key holds only the wording, so the name is taken out
        // of the map.
        const Json method = named("payment_methods", jsonValue(e.body, "payment_method"));
        r["payment_method_label"] = method.is_object() ? method["name"] : Json();
        const QString source = jsonTextOf(e.body, "source");
        r["source"] = source.isEmpty() ? Json() : Json(source.toStdString());
        r["source_label"] = source.isEmpty() ? Json() : Json(sourceName(source).toStdString());
        r["notes"] = e.body.value("notes", Json());
        r["approved_by"] = Json{{"name", "Manager"}};
        r["created_at"] = e.createdAt.toStdString();
        // When switched off, the key is missing altogether rather than an empty list.
        if (listsPayments) {
            r["payments"] = e.payments;
        }
        return r;
    }

    // A list row: the keys the expenses list reads of an expense, no more (its amount, tax,
    // notes and payments are on its own page).
    static Json listRow(const Json &record)
    {
        Json row = Json::object();
        for (const char *key : {"id", "category", "reference", "expense_date", "supplier", "branch", "total", "due_amount",
                                "payment_status", "payment_status_label"}) {
            if (record.contains(key)) {
                row[key] = record[key];
            }
        }
        return row;
    }

    Json payment(double amount, const QString &method, const QString &source, const QString &notes, const QString &when)
    {
        // What the expense page lists of a payment: its amount, method and source as worded,
        // when and by whom, and its notes.
        Json p{{"amount", money(amount)}};
        const Json methodId(method.toStdString());
        const Json methodName = named("payment_methods", &methodId);
        // A method that isn't listed keeps its raw text as its label, so "cash" reads "cash" while
        // no methods are configured.
        p["method_label"] = methodName.is_object() && !meta["payment_methods"].empty() ? methodName["name"]
                                                                                     : Json(method.toStdString());
        p["source"] = source.toStdString();
        p["source_label"] = sourceName(source).toStdString();
        p["paid_at"] = when.toStdString();
        p["created_by"] = Json{{"name", "Manager"}};
        p["notes"] = notes.isEmpty() ? Json() : Json(notes.toStdString());
        return p;
    }

    // The pointer is good only until the next add, which may move the vector's elements.
    Expense *find(qint64 id)
    {
        for (Expense &e : expenses) {
            if (e.id == id) {
                return &e;
            }
        }
        return nullptr;
    }

    // Stores an expense without checking it, for both create and tests that seed data. Missing
    // amounts count as 0.
    qint64 add(const Json &body)
    {
        Expense e;
        e.id = nextId++;
        e.amount = jsonNumber(body.value("amount", Json(0))).value_or(0);
        e.tax = jsonNumber(body.value("tax_amount", Json(0))).value_or(0);
        e.body = body;
        e.createdAt = jsonTextOf(body, "created_at");
        // Seeded expenses may bring their own time; otherwise it is 09:00 on the expense date. It
        // is settled before the first payment is recorded, which uses it as its paid_at.
        if (e.createdAt.isEmpty()) {
            e.createdAt = jsonTextOf(body, "expense_date") + QStringLiteral(" 09:00:00");
        }
        const QString payStatus = jsonTextOf(body, "payment_status");
        double paid = jsonNumber(body.value("paid_amount", Json(0))).value_or(0);
        // The status outranks paid_amount: "paid" with 100 and 15 tax stores 115 whatever was
        // sent, and "unpaid" stores 0. With any other status, or none, paid_amount is taken as it
        // stands.
        if (payStatus == QLatin1String("paid")) {
            paid = e.amount + e.tax;
        } else if (payStatus == QLatin1String("unpaid")) {
            paid = 0;
        }
        // Money already paid is recorded as a payment of its own, so the payments add up to the
        // sum paid. Source and method fall back to defaults here, so a seeded expense needn't name
        // them.
        if (paid > kExpenseCent) {
            QString source = jsonTextOf(body, "source");
            if (source.isEmpty()) {
                source = QStringLiteral("cashier_drawer");
            }
            e.paid = paid;
            QString method = jsonTextOf(body, "payment_method");
            e.payments.push_back(payment(paid, method.isEmpty() ? QStringLiteral("cash") : method, source, QString(), e.createdAt));
        }
        expenses.push_back(e);
        return e.id;
    }

    FakeAnswer create(const RecordedRequest &request)
    {
        const Json body = request.json();
        if (!body.is_object()) {
            return FakeAnswer::refused(400, "A JSON body is required");
        }
        // The amount has to be a JSON number; one sent as text is refused. 0 is allowed here,
        // while a payment must be above 0.
        const std::optional<double> amount = body.contains("amount") && body["amount"].is_number()
                                                 ? std::optional<double>(body["amount"].get<double>())
                                                 : std::nullopt;
        if (!amount || *amount < 0) {
            return expenseRefusal("amount", "The amount must be a number of 0 or more.");
        }
        const QString payStatus = jsonTextOf(body, "payment_status");
        if (payStatus != QLatin1String("unpaid") && payStatus != QLatin1String("partially_paid")
            && payStatus != QLatin1String("paid")) {
            return expenseRefusal("payment_status", "The selected payment status is invalid.");
        }
        // An unpaid expense needs no source, since no money has left one yet.
        if (payStatus != QLatin1String("unpaid") && !knownSource(jsonTextOf(body, "source"))) {
            return expenseRefusal("source", "The payment source field is required when money was paid.");
        }
        if (payStatus == QLatin1String("partially_paid")) {
            const double paid = jsonNumber(body.value("paid_amount", Json(0))).value_or(0);
            const double total = *amount + jsonNumber(body.value("tax_amount", Json(0))).value_or(0);
            // With a total of 115, a part payment of 40 passes, while 0 and 115 are refused
            // because they are the other two statuses.
            if (paid <= 0 || paid >= total) {
                return expenseRefusal("paid_amount", "The paid amount must be above 0 and below the total.");
            }
        }
        Json kept = body;
        // Overwrites a created_at the client may have sent, so only seeded expenses choose their
        // own.
        kept["created_at"] = (jsonTextOf(body, "expense_date") + QStringLiteral(" 12:00:00")).toStdString();
        const qint64 id = add(kept);
        // The lookup can't fail, as the expense was added just above.
        return FakeAnswer::wrapped(201, record(*find(id)));
    }

    // Checks the expense, then the amount, then the source, and changes nothing until all three
    // have passed.
    FakeAnswer pay(qint64 id, const RecordedRequest &request)
    {
        Expense *e = find(id);
        if (!e) {
            return FakeAnswer::refused(404, "Expense not found");
        }
        const Json body = request.json();
        // A body that isn't an object yields no amount, so it gets the 422 for the amount, not a
        // 400 as in create.
        const std::optional<double> amount = body.is_object() && body.contains("amount") && body["amount"].is_number()
                                                 ? std::optional<double>(body["amount"].get<double>())
                                                 : std::nullopt;
        const double due = e->amount + e->tax - e->paid;
        if (!amount || *amount <= 0) {
            return expenseRefusal("amount", "The amount must be greater than 0.");
        }
        // The slack lets the last payment through: a total of 0.3 with 0.1 paid leaves slightly
        // less than 0.2 in doubles, yet paying 0.2 must settle it.
        if (*amount > due + kExpenseCent) {
            return expenseRefusal("amount", "The amount may not be greater than the amount due.");
        }
        const QString source = jsonTextOf(body, "source");
        if (!knownSource(source)) {
            return expenseRefusal("source", "The selected payment source is invalid.");
        }
        // Booked before the answer is made, so with a payment delay set the expense is already
        // paid while the client still waits. A client that gives up and tries again meets the
        // reduced amount due.
        e->paid += *amount;
        e->payments.push_back(payment(*amount, jsonTextOf(body, "method"), source, jsonTextOf(body, "notes"),
                                      QStringLiteral("2026-12-15 12:00:00")));
        return FakeAnswer::wrapped(record(*e)).after(paymentDelayMs);
    }

    FakeAnswer list(const RecordedRequest &request) const
    {
        if (listFailure) {
            return FakeAnswer::refused(*listFailure, "Expenses failed");
        }
        const QString search = expenseQueryValue(request, QStringLiteral("filters[search]")).trimmed();
        const QString wanted = expenseQueryValue(request, QStringLiteral("filters[payment_status]"));
        std::vector<Json> rows;
        // Walks backwards so that the expense added last comes first.
        for (auto it = expenses.rbegin(); it != expenses.rend(); ++it) {
            // Filters look at the full record because the notes are searched but aren't part of a
            // list row; it is cut down only once it has passed.
            const Json r = record(*it);
            if (!wanted.isEmpty() && jsonTextOf(r, "payment_status") != wanted) {
                continue;
            }
            if (!search.isEmpty()) {
                // The line break between the fields keeps a search from matching across two of
                // them: reference "A1" and notes "2B" aren't found by "12".
                const QString haystack = QStringList{jsonTextOf(r, "reference"), jsonTextOf(r, "notes"),
                                                     r["category"].is_object() ? jsonTextOf(r["category"], "name") : QString(),
                                                     r["supplier"].is_object() ? jsonTextOf(r["supplier"], "name") : QString()}
                                             .join(QLatin1Char('\n'));
                if (!haystack.contains(search, Qt::CaseInsensitive)) {
                    continue;
                }
            }
            rows.push_back(listRow(r));
        }
        // 15 rows a page unless asked otherwise, and never below 1, which also keeps the division
        // below from dividing by 0.
        const qint64 perPage = std::max<qint64>(1, parseWholeNumber(request.queryValue(QStringLiteral("per_page"))).value_or(15));
        const qint64 total = qint64(rows.size());
        // Rounded up: 31 rows at 15 a page give (31 + 14) / 15 = 3 pages. An empty list still has
        // 1 page.
        const qint64 lastPage = std::max<qint64>(1, (total + perPage - 1) / perPage);
        const qint64 page = std::max<qint64>(1, parseWholeNumber(request.queryValue(QStringLiteral("page"))).value_or(1));
        Json data = Json::array();
        // Page 3 of those 31 rows starts at index 30 and holds one row. A page past the end gives
        // an empty list, not an error, and reports the page asked for.
        for (qint64 i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
            data.push_back(rows[std::size_t(i)]);
        }
        return FakeAnswer::wrapped(
            Json{{"data", std::move(data)}, {"pagination", {{"current_page", page}, {"last_page", lastPage}, {"total", total}}}});
    }
};

FakeExpensesCloud::FakeExpensesCloud(FakeCloud &cloud, Guard guard, QString currency, int precision)
    : state_(std::make_shared<State>())
{
    state_->currency = std::move(currency);
    state_->precision = precision;
    const std::shared_ptr<State> state = state_;
    // Holds the guard by reference, so it may be used only within this constructor; the routes
    // keep what it returns.
    const auto guarded = [&guard](FakeCloud::Responder route) { return guard ? guard(std::move(route)) : route; };
    const auto idOf = [](const QRegularExpression &pattern, const RecordedRequest &request) {
        // A number too large for the type becomes 0, which no expense has, so the routes answer
        // 404.
        return pattern.match(QString::fromUtf8(request.apiPath)).captured(1).toLongLong();
    };
    cloud.on("GET", QStringLiteral("accounting/expenses"),
             guarded([state](const RecordedRequest &request) { return state->list(request); }));
    cloud.on("POST", QStringLiteral("accounting/expenses"),
             guarded([state](const RecordedRequest &request) { return state->create(request); }));
    // The pattern takes digits only up to the end of the path, so neither form/meta nor an
    // expense's payments path matches it.
    cloud.onRegex("GET", kExpensePath, guarded([state, idOf](const RecordedRequest &request) {
                      const State::Expense *e = state->find(idOf(kExpensePath, request));
                      return e ? FakeAnswer::wrapped(state->record(*e)) : FakeAnswer::refused(404, "Expense not found");
                  }));
    cloud.on("GET", QStringLiteral("accounting/expenses/form/meta"),
             guarded([state](const RecordedRequest &) { return FakeAnswer::wrapped(state->meta); }));
    cloud.onRegex("POST", kExpensePaymentsPath, guarded([state, idOf](const RecordedRequest &request) {
                      return state->pay(idOf(kExpensePaymentsPath, request), request);
                  }));
}

void FakeExpensesCloud::setMeta(const char *key, Json list)
{
    // Replaces the whole list under the key. Records already stored pick up the new names the next
    // time they are built.
    state_->meta[key] = std::move(list);
}

// Skips the checks of the POST route, so tests can seed states that the route would refuse.
qint64 FakeExpensesCloud::add(const Json &body)
{
    return state_->add(body);
}

Json FakeExpensesCloud::record(qint64 id) const
{
    // Gives null for an unknown id, and otherwise the same record that the GET route wraps.
    const State::Expense *e = state_->find(id);
    return e ? state_->record(*e) : Json();
}

std::size_t FakeExpensesCloud::paymentCount(qint64 id) const
{
    // Includes the payment recorded when the expense was added with money paid. An unknown id
    // gives 0 as well, so 0 doesn't prove that the expense exists.
    const State::Expense *e = state_->find(id);
    return e ? e->payments.size() : 0;
}

std::size_t FakeExpensesCloud::expenseCount() const
{
    return state_->expenses.size();
}

void FakeExpensesCloud::setListFailure(std::optional<int> status)
{
    // Affects the list route alone; creating, showing and paying go on working. Passing no status
    // ends the failure.
    state_->listFailure = status;
}

void FakeExpensesCloud::listPaymentsInRecords(bool lists)
{
    // Changes only what records show: payments are still collected and counted, and they reappear
    // when this is switched on again.
    state_->listsPayments = lists;
}

void FakeExpensesCloud::setPaymentDelay(int milliseconds)
{
    // Applies to accepted payments only; refusals are answered without it.
    state_->paymentDelayMs = milliseconds;
}

} // namespace corvane::test
