/*
 * Plays a supplier back office in memory: suppliers, their purchases and the payments made on
 * them. The constructor creates one shared state and installs routes that each hold a reference to
 * it, while the public methods let a test fill, change and read the same state directly. Requests
 * are parsed in the route, handled by a method of the state, and answered with records built
 * afresh from the stored fields. What is due, the payment status and the supplier's summary are
 * worked out at that moment rather than stored, so a payment shows up in all of them at once.
 */
#include "support/fake_suppliers_cloud.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <map>
#include <vector>

namespace corvane::test {

namespace {

// The three patterns are anchored at both ends, so suppliers/7 and suppliers/7/transactions never
// match the same one. Group 1 is the id in each of them.
const QRegularExpression kSupplierPath(QStringLiteral("^suppliers/([0-9]+)$"));
const QRegularExpression kSupplierTransactionsPath(QStringLiteral("^suppliers/([0-9]+)/transactions$"));
const QRegularExpression kPurchasePaymentsPath(QStringLiteral("^purchases/([0-9]+)/payments$"));
// Slack for comparing sums of doubles. With a total of 0.3 and 0.1 paid, the subtraction gives
// slightly less than 0.2, so a final payment of 0.2 would be refused as too large without it.
constexpr double kSupplierCloudCent = 1e-9;

// Builds a validation answer that carries the message twice: at the top, and as a list of one
// under errors and the field's name, for example errors.name.
FakeAnswer supplierRefusal(const char *field, const char *message)
{
    return FakeAnswer::json(422, Json{{"message", message}, {"errors", {{field, Json::array({message})}}}});
}

// Cuts one page out of rows that are already filtered and sorted. Missing or unreadable numbers
// fall back to 15 rows and page 1, and both are raised to at least 1, which also keeps the
// division below from dividing by zero.
FakeAnswer supplierPage(const std::vector<Json> &rows, const RecordedRequest &request)
{
    const qint64 perPage = std::max<qint64>(1, parseWholeNumber(request.queryValue(QStringLiteral("per_page"))).value_or(15));
    const qint64 total = qint64(rows.size());
    // Rounds up: 31 rows at 15 a page give (31 + 14) / 15 = 3 pages. No rows still count as one
    // page.
    const qint64 lastPage = std::max<qint64>(1, (total + perPage - 1) / perPage);
    const qint64 page = std::max<qint64>(1, parseWholeNumber(request.queryValue(QStringLiteral("page"))).value_or(1));
    Json data = Json::array();
    // Page 3 of 31 rows at 15 covers only index 30. A page past the end starts beyond the total,
    // so the loop does not run and the data is an empty list, while current_page still repeats the
    // page asked for.
    for (qint64 i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
        data.push_back(rows[std::size_t(i)]);
    }
    return FakeAnswer::wrapped(
        Json{{"data", std::move(data)}, {"pagination", {{"current_page", page}, {"last_page", lastPage}, {"total", total}}}});
}

} // namespace

struct FakeSuppliersCloud::State {
    struct Supplier {
        qint64 id = 0;
        Json fields; // name, phone, email, address, branch_id
    };
    struct Purchase {
        qint64 id = 0;
        qint64 supplierId = 0;
        Json fields; // reference_number, status, expected_at, created_at, branch_id
        double total = 0;
        // Running sum kept beside the payments list. Code that records a payment must update both,
        // since the status and the due amount come from this number and the payment count from the
        // list.
        double paid = 0;
        Json payments = Json::array();
    };

    QString currency;
    int precision = 2;
    Json branches = Json::array();
    std::vector<Supplier> suppliers;
    std::vector<Purchase> purchases;
    // Counts up and is not lowered by a delete, so the id of a deleted supplier is not given to a
    // later one.
    qint64 nextSupplier = 1;
    qint64 nextPurchase = 1;
    int paymentDelayMs = 0;

    Json money(double amount) const { return fakeMoney(amount, precision, currency); }

    // Turns a stored branch id into a record. No id gives null; a known id gives the branch as it
    // was set; an unknown id gives a stand-alone record named after it, such as #7. Ids are
    // compared as text, so the JSON type of the id does not have to match.
    Json branch(const Json *id) const
    {
        if (!id || id->is_null()) {
            return Json();
        }
        for (const Json &item : branches) {
            if (jsonText(item.value("id", Json())) == jsonText(*id)) {
                return item;
            }
        }
        return Json{{"id", *id}, {"name", (QLatin1Char('#') + jsonText(*id)).toStdString()}};
    }

    // The pointer leads into the vector, so it must not be used after a supplier has been added or
    // erased. The same holds for purchase() and its vector.
    Supplier *supplier(qint64 id)
    {
        for (Supplier &s : suppliers) {
            if (s.id == id) {
                return &s;
            }
        }
        return nullptr;
    }
    Purchase *purchase(qint64 id)
    {
        for (Purchase &p : purchases) {
            if (p.id == id) {
                return &p;
            }
        }
        return nullptr;
    }

    // Only these two statuses block payments and keep a purchase out of the summary; an unfamiliar
    // status counts as payable.
    static bool payable(const Purchase &p)
    {
        const QString status = jsonTextOf(p.fields, "status");
        return status != QLatin1String("draft") && status != QLatin1String("cancelled");
    }

    // For a total of 100, paid amounts of 0, 40 and 100 give unpaid, partially_paid and paid. The
    // unpaid test comes first, so a purchase with a total of 0 and nothing paid reads as unpaid.
    static QString payStatus(const Purchase &p)
    {
        if (p.paid <= kSupplierCloudCent) {
            return QStringLiteral("unpaid");
        }
        return p.paid + kSupplierCloudCent >= p.total ? QStringLiteral("paid") : QStringLiteral("partially_paid");
    }

    Json purchaseRecord(const Purchase &p) const
    {
        static const std::map<QString, QString> statusNames{{QStringLiteral("received"), QStringLiteral("Received")},
                                                            {QStringLiteral("partially_received"), QStringLiteral("Partially received")},
                                                            {QStringLiteral("ordered"), QStringLiteral("Ordered")},
                                                            {QStringLiteral("draft"), QStringLiteral("Draft")},
                                                            {QStringLiteral("cancelled"), QStringLiteral("Cancelled")}};
        static const std::map<QString, QString> payNames{{QStringLiteral("paid"), QStringLiteral("Paid")},
                                                         {QStringLiteral("partially_paid"), QStringLiteral("Partially paid")},
                                                         {QStringLiteral("unpaid"), QStringLiteral("Unpaid")}};
        const QString status = jsonTextOf(p.fields, "status");
        const QString pay = payStatus(p);
        // An id without an entry in the table is used as its own name, so a test may give a
        // purchase a status that is not listed above.
        const auto named = [](const std::map<QString, QString> &names, const QString &id) {
            const auto found = names.find(id);
            return Json{{"id", id.toStdString()}, {"name", (found == names.end() ? id : found->second).toStdString()}};
        };
        Json r{{"id", p.id}};
        r["reference_number"] = p.fields.value("reference_number", Json());
        r["status"] = named(statusNames, status);
        r["payment_status"] = named(payNames, pay);
        r["total"] = money(p.total);
        // payElsewhere() can take paid above the total; the due amount then stays at 0 instead of
        // going negative.
        r["due"] = money(std::max(0.0, p.total - p.paid));
        r["expected_at"] = p.fields.value("expected_at", Json());
        r["created_at"] = p.fields.value("created_at", Json());
        // A purchase names its branch.
        const Json where = branch(jsonValue(p.fields, "branch_id"));
        // Only the branch's name is passed on, without its id, unlike in a supplier's record. A
        // purchase without a branch keeps null here.
        r["branch"] = where.is_object() ? Json{{"name", where.value("name", Json())}} : where;
        return r;
    }

    // The list leaves the summary out; the single record and the answers to writes include it. It
    // scans all purchases on each call. Two received purchases, 100 with 40 paid and 50 fully
    // paid, give 150 purchased, 90 paid, 60 outstanding, a count of 2 and 1 unpaid.
    Json supplierRecord(const Supplier &s, bool withSummary) const
    {
        Json r{{"id", s.id}};
        for (const char *key : {"name", "phone", "email", "address"}) {
            r[key] = s.fields.value(key, Json());
        }
        r["branch"] = branch(jsonValue(s.fields, "branch_id"));
        if (withSummary) {
            double bought = 0;
            double paid = 0;
            qint64 count = 0;
            qint64 unpaid = 0;
            QString last;
            for (const Purchase &p : purchases) {
                if (p.supplierId != s.id || !payable(p)) {
                    continue;
                }
                bought += p.total;
                paid += p.paid;
                ++count;
                // Partially paid purchases count as unpaid here too.
                if (payStatus(p) != QLatin1String("paid")) {
                    ++unpaid;
                }
                // This compares text, so the latest one is found only if the created_at values
                // share a format that sorts by time, with the year first. If none is set,
                // last_purchase_at becomes null.
                last = std::max(last, jsonTextOf(p.fields, "created_at"));
            }
            r["summary"] = Json{{"total_purchased", money(bought)},
                                {"total_paid", money(paid)},
                                {"outstanding", money(std::max(0.0, bought - paid))},
                                {"purchases_count", count},
                                {"unpaid_purchases_count", unpaid},
                                {"last_purchase_at", last.isEmpty() ? Json() : Json(last.toStdString())}};
        }
        return r;
    }

    qint64 addSupplier(const Json &fields)
    {
        suppliers.push_back(Supplier{nextSupplier++, fields});
        return suppliers.back().id;
    }

    FakeAnswer list(const RecordedRequest &request) const
    {
        const QString search = request.queryValue(QStringLiteral("filters[search]")).trimmed();
        std::vector<Json> rows;
        for (const Supplier &s : suppliers) {
            // The line break between the fields keeps a search from matching across the end of one
            // and the start of the next, such as the tail of a name joined to the first digits of
            // a phone number.
            const QString haystack = QStringList{jsonTextOf(s.fields, "name"), jsonTextOf(s.fields, "phone"),
                                                 jsonTextOf(s.fields, "email")}
                                         .join(QLatin1Char('\n'));
            if (search.isEmpty() || haystack.contains(search, Qt::CaseInsensitive)) {
                rows.push_back(supplierRecord(s, false));
            }
        }
        // Sorting comes before paging, so pages follow one another by name. The stable sort leaves
        // suppliers with equal names in the order they were added.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Json &a, const Json &b) { return jsonTextOf(a, "name").localeAwareCompare(jsonTextOf(b, "name")) < 0; });
        return supplierPage(rows, request);
    }

    // Serves both creating (no id) and editing. The body's keys are laid over a copy of the
    // existing fields, and the checks look at the merged result, so an edit may send just a phone
    // number and keep the old name and branch. The copy is stored only after the checks pass, so a
    // refused edit changes nothing.
    FakeAnswer write(std::optional<qint64> id, const RecordedRequest &request)
    {
        const Json body = request.json();
        if (!body.is_object()) {
            return FakeAnswer::refused(400, "A JSON body is required");
        }
        Supplier *existing = id ? supplier(*id) : nullptr;
        if (id && !existing) {
            return FakeAnswer::refused(404, "Supplier not found");
        }
        Json fields = existing ? existing->fields : Json::object();
        for (auto it = body.begin(); it != body.end(); ++it) {
            fields[it.key()] = it.value();
        }
        if (jsonTextOf(fields, "name").trimmed().isEmpty()) {
            return supplierRefusal("name", "The name field is required.");
        }
        if (!jsonValue(fields, "branch_id")) {
            return supplierRefusal("branch_id", "The branch id field is required.");
        }
        if (existing) {
            existing->fields = fields;
            return FakeAnswer::wrapped(supplierRecord(*existing, true));
        }
        const qint64 made = addSupplier(fields);
        // Looked up by id because adding to the vector may have moved its elements. The lookup
        // cannot fail, as the supplier was added on the line before.
        return FakeAnswer::wrapped(201, supplierRecord(*supplier(made), true));
    }

    FakeAnswer pay(qint64 id, const RecordedRequest &request)
    {
        Purchase *p = purchase(id);
        if (!p) {
            return FakeAnswer::refused(404, "Purchase not found");
        }
        if (!payable(*p)) {
            return supplierRefusal("amount", "Draft and cancelled purchases take no payments.");
        }
        const Json body = request.json();
        // Only a JSON number is accepted as an amount. A string such as "50", or a body that is
        // not an object, ends in the same refusal as 0.
        const std::optional<double> amount = body.is_object() && body.contains("amount") && body["amount"].is_number()
                                                 ? std::optional<double>(body["amount"].get<double>())
                                                 : std::nullopt;
        if (!amount || *amount <= 0) {
            return supplierRefusal("amount", "The amount must be greater than 0.");
        }
        if (*amount > p->total - p->paid + kSupplierCloudCent) {
            return supplierRefusal("amount", "The amount may not be greater than the amount due.");
        }
        p->paid += *amount;
        p->payments.push_back(body);
        // The payment is already booked when the answer is built; only its sending is delayed.
        // During the wait purchase() shows the new due amount. The refusals above go out without
        // the delay.
        return FakeAnswer::wrapped(purchaseRecord(*p)).after(paymentDelayMs);
    }

    // Walks backwards, so the newest is the one added last, whatever its created_at says. Drafts
    // and cancelled purchases are listed too, though the summary skips them.
    FakeAnswer transactions(qint64 supplierId, const RecordedRequest &request) const
    {
        const QString wanted = request.queryValue(QStringLiteral("filters[payment_status]"));
        std::vector<Json> rows;
        for (auto it = purchases.rbegin(); it != purchases.rend(); ++it) {
            if (it->supplierId == supplierId && (wanted.isEmpty() || payStatus(*it) == wanted)) {
                rows.push_back(purchaseRecord(*it));
            }
        }
        return supplierPage(rows, request);
    }
};

FakeSuppliersCloud::FakeSuppliersCloud(FakeCloud &cloud, Guard guard, QString currency, int precision)
    : state_(std::make_shared<State>())
{
    state_->currency = std::move(currency);
    state_->precision = precision;
    // The lambdas copy this pointer, not the object's this. Capturing this would leave the routes
    // dangling once the object is destroyed.
    const std::shared_ptr<State> state = state_;
    const auto guarded = [&guard](FakeCloud::Responder route) { return guard ? guard(std::move(route)) : route; };
    // An id too large for 64 bits becomes 0. Ids are handed out from 1, so that request ends in
    // the ordinary 404.
    const auto idOf = [](const QRegularExpression &pattern, const RecordedRequest &request) {
        return pattern.match(QString::fromUtf8(request.apiPath)).captured(1).toLongLong();
    };
    cloud.on("GET", QStringLiteral("suppliers"), guarded([state](const RecordedRequest &request) { return state->list(request); }));
    cloud.on("POST", QStringLiteral("suppliers"),
             guarded([state](const RecordedRequest &request) { return state->write(std::nullopt, request); }));
    cloud.onRegex("GET", kSupplierPath, guarded([state, idOf](const RecordedRequest &request) {
                      const State::Supplier *s = state->supplier(idOf(kSupplierPath, request));
                      return s ? FakeAnswer::wrapped(state->supplierRecord(*s, true)) : FakeAnswer::refused(404, "Supplier not found");
                  }));
    cloud.onRegex("PUT", kSupplierPath, guarded([state, idOf](const RecordedRequest &request) {
                      return state->write(idOf(kSupplierPath, request), request);
                  }));
    cloud.onRegex("DELETE", kSupplierPath, guarded([state, idOf](const RecordedRequest &request) {
                      const qint64 id = idOf(kSupplierPath, request);
                      if (!state->supplier(id)) {
                          return FakeAnswer::refused(404, "Supplier not found");
                      }
                      // The purchases must go as well, otherwise payments could still be posted to
                      // them by id after their supplier was gone.
                      std::erase_if(state->suppliers, [id](const State::Supplier &s) { return s.id == id; });
                      std::erase_if(state->purchases, [id](const State::Purchase &p) { return p.supplierId == id; });
                      return FakeAnswer::empty(204);
                  }));
    cloud.onRegex("GET", kSupplierTransactionsPath, guarded([state, idOf](const RecordedRequest &request) {
                      const qint64 id = idOf(kSupplierTransactionsPath, request);
                      // The check separates an unknown supplier, which gets 404, from a known one
                      // without purchases, which gets an empty page.
                      return state->supplier(id) ? state->transactions(id, request) : FakeAnswer::refused(404, "Supplier not found");
                  }));
    cloud.onRegex("POST", kPurchasePaymentsPath, guarded([state, idOf](const RecordedRequest &request) {
                      return state->pay(idOf(kPurchasePaymentsPath, request), request);
                  }));
}

// Suppliers and purchases store only the branch id, so a new list also changes the names shown for
// records added earlier.
void FakeSuppliersCloud::setBranches(Json list)
{
    state_->branches = std::move(list);
}

qint64 FakeSuppliersCloud::addSupplier(const Json &record)
{
    return state_->addSupplier(record);
}

// The record must be a JSON object, because value() throws on other types. An absent total or paid
// counts as 0. The supplier id is stored as given, without looking the supplier up.
qint64 FakeSuppliersCloud::addPurchase(qint64 supplierId, const Json &purchase)
{
    State::Purchase p;
    p.id = state_->nextPurchase++;
    p.supplierId = supplierId;
    p.fields = purchase;
    p.total = jsonNumber(purchase.value("total", Json(0))).value_or(0);
    p.paid = jsonNumber(purchase.value("paid", Json(0))).value_or(0);
    // An opening paid amount is entered as one cash payment so that the list agrees with the sum:
    // a purchase added with 40 paid starts with a payment count of 1.
    if (p.paid > kSupplierCloudCent) {
        p.payments.push_back(Json{{"amount", p.paid}, {"method", "cash"}});
    }
    state_->purchases.push_back(p);
    return p.id;
}

// Skips the checks of the payment route, so the amount may exceed the due and the status does not
// matter; an unknown id is ignored. After 80 arrives this way on a purchase of 100, a payment of
// 50 through the route is refused, because only 20 is due.
void FakeSuppliersCloud::payElsewhere(qint64 purchaseId, double amount)
{
    if (State::Purchase *p = state_->purchase(purchaseId)) {
        p->paid += amount;
        p->payments.push_back(Json{{"amount", amount}, {"method", "cash"}});
    }
}

Json FakeSuppliersCloud::supplier(qint64 id) const
{
    const State::Supplier *s = state_->supplier(id);
    return s ? state_->supplierRecord(*s, true) : Json();
}

Json FakeSuppliersCloud::purchase(qint64 id) const
{
    const State::Purchase *p = state_->purchase(id);
    return p ? state_->purchaseRecord(*p) : Json();
}

// An unknown purchase gives 0, the same as a known one without payments.
std::size_t FakeSuppliersCloud::paymentCount(qint64 purchaseId) const
{
    const State::Purchase *p = state_->purchase(purchaseId);
    return p ? p->payments.size() : 0;
}

// Payments made through the route appear as the full request body, with notes and the like, while
// opening amounts and payments from elsewhere hold just amount and method.
Json FakeSuppliersCloud::payments(qint64 purchaseId) const
{
    const State::Purchase *p = state_->purchase(purchaseId);
    return p ? p->payments : Json::array();
}

void FakeSuppliersCloud::setPaymentDelay(int milliseconds)
{
    state_->paymentDelayMs = milliseconds;
}

} // namespace corvane::test
