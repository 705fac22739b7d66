/*
 * Answers admin CRUD requests against the fake cloud from records held in memory, so tests can
 * drive the screens over real request and answer shapes. The constructor puts the same five routes
 * on the cloud for each name in endpoints(). Writes pass a validation step, then a merge that
 * expands relation ids into nested maps, and reads go through search, paging and a language step.
 * The routes share one State with the object, so what add, change or seedSample put there shows in
 * the next request, and what a request writes shows in records and record. Relations are copied in
 * when a record is written, so related records have to exist first.
 */
#include "support/fake_admin_cloud.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>

namespace corvane::test {

// Both maps are keyed by endpoint name. Routes and object hold it through a shared_ptr, so a route
// that outlives the FakeAdminCloud still has its data.
struct FakeAdminCloud::State {
    // Kept in the order of adding, which is also the order of the list answers.
    std::map<QString, std::vector<Json>> records;
    // Holds the last id used, not the next one: creating a record increments first, so an endpoint
    // without an entry starts from 0 and gives 1.
    std::map<QString, qint64> nextId;
};

namespace {

// A related record as a record of the cloud carries it: its id and its name as that record
// holds it (every language of a translated name), or null when there is no such record.
Json referenceIn(const FakeAdminCloud::State &s, const QString &endpoint, qint64 id)
{
    // Uses find because the state is const here; an endpoint that holds nothing yet gives null
    // just as an unknown id does.
    const auto records = s.records.find(endpoint);
    if (records == s.records.end()) {
        return Json();
    }
    for (const Json &record : records->second) {
        if (jsonWhole(record.value("id", Json())) != id) {
            continue;
        }
        // Falls back from name to display_name, then to the id as text, so a record 7 with neither
        // is shown as "#7".
        const Json *name = jsonValue(record, "name");
        if (!name) {
            name = jsonValue(record, "display_name");
        }
        return Json{{"id", id}, {"name", name ? *name : Json("#" + std::to_string(id))}};
    }
    return Json();
}

// The keys a write may not leave blank, per endpoint. An endpoint that is not listed needs just
// its name; the refusal step in the constructor supplies that default.
const std::map<QString, QStringList> &requiredKeys()
{
    static const std::map<QString, QStringList> keys = {
        {QStringLiteral("taxes"), {QStringLiteral("name"), QStringLiteral("code"), QStringLiteral("rate")}},
        {QStringLiteral("customers"), {QStringLiteral("name"), QStringLiteral("phone")}},
        {QStringLiteral("users"), {QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("email")}},
        {QStringLiteral("roles"), {QStringLiteral("display_name")}},
        {QStringLiteral("vouchers"), {QStringLiteral("name"), QStringLiteral("code")}},
        {QStringLiteral("print-agents"), {QStringLiteral("name"), QStringLiteral("api_key")}},
        {QStringLiteral("categories"), {QStringLiteral("name"), QStringLiteral("slug")}},
    };
    return keys;
}

// A unit's type as the cloud presents it: the value its form's options send ("mass") and a
// name to show ("Mass").
Json unitType(const char *value)
{
    // The first letter is raised only when there is one, since indexing an empty string would be
    // out of range.
    QString name = QString::fromUtf8(value);
    if (!name.isEmpty()) {
        name[0] = name[0].toUpper();
    }
    return Json{{"id", value}, {"name", name.toStdString()}};
}

// On these endpoints POST, PUT and DELETE answer 405 while both GET routes work as usual. Their
// records therefore come from add or seedSample.
const QStringList &readOnlyEndpoints()
{
    static const QStringList endpoints{QStringLiteral("stock-movements"), QStringLiteral("gift-cards"),
                                       QStringLiteral("currency-rates")};
    return endpoints;
}

// Relation keys and the endpoint whose record they name.
const std::map<std::string, QString> &relationEndpoints()
{
    // "role" is the one key here without the _id ending. The merge step relies on that: the nested
    // map then takes the place of the id that was sent, instead of standing beside it.
    static const std::map<std::string, QString> relations = {
        {"branch_id", QStringLiteral("branches")}, {"unit_id", QStringLiteral("units")},
        {"loyalty_program_id", QStringLiteral("loyalty-programs")}, {"floor_id", QStringLiteral("floors")},
        {"zone_id", QStringLiteral("zones")}, {"role", QStringLiteral("roles")},
        {"menu_id", QStringLiteral("menus")}};
    return relations;
}

// The first value under the key, percent-decoded. A missing key and an empty value both give an
// empty string, so callers can't tell them apart.
QString adminQueryValue(const RecordedRequest &request, const QString &key)
{
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

// Decides whether a required field counts as filled. A translated text is judged by its English
// alone, so {"ar": "..."} without "en" is blank. Numbers and booleans are never blank, so a tax
// rate of 0 passes.
bool isBlank(const Json *value)
{
    if (!value || value->is_null()) {
        return true;
    }
    if (value->is_string()) {
        return QString::fromStdString(value->get<std::string>()).trimmed().isEmpty();
    }
    if (value->is_object()) {
        const Json *en = jsonFind(*value, "en");
        return !en || isBlank(en);
    }
    return false;
}

// Every text of a record a search looks at.
QString searchableText(const Json &record)
{
    QStringList texts;
    for (const char *key : {"name", "code", "username", "currency_name", "display_name", "phone"}) {
        const Json *value = jsonValue(record, key);
        if (!value) {
            continue;
        }
        if (value->is_object()) {
            for (const auto &[lang, text] : value->items()) {
                texts << jsonText(text);
            }
        } else {
            texts << jsonText(*value);
        }
    }
    // Joined by line breaks so that a search term can't match across the end of one field and the
    // start of the next.
    return texts.join(QLatin1Char('\n'));
}

// The name as plain text, English when it is translated, with the same fallbacks as referenceIn.
// The merge step stores it as an ingredient's unit_name.
QString displayNameOf(const Json &record)
{
    const Json *name = jsonValue(record, "name");
    if (!name) {
        name = jsonValue(record, "display_name");
    }
    if (!name) {
        return QLatin1Char('#') + jsonTextOf(record, "id");
    }
    if (name->is_object()) {
        return jsonTextOf(*name, "en");
    }
    return jsonText(*name);
}

// A record as the cloud gives it. A category's name: every translation when the request asks
// for them (return_all_translations), else the text of the request's language (English when it
// has none). An ingredient's unit_name: its unit's name in the request's language.
Json presentedRecord(const QString &endpoint, const Json &record, const RecordedRequest &request)
{
    const std::string lang = request.header("x-corvane-locale").value_or(QByteArray("en")).toStdString();
    // A language the name doesn't have falls back to English, and a name without English to an
    // empty text.
    const auto inLanguage = [&lang](const Json &name) {
        const Json *text = jsonValue(name, lang.c_str());
        return text ? *text : name.value("en", Json(""));
    };
    // Any value other than exactly "true", or no value, asks for a single language.
    const bool categoryName = endpoint == QLatin1String("categories")
                              && adminQueryValue(request, QStringLiteral("return_all_translations")) != QLatin1String("true");
    const Json *unit = jsonValue(record, "unit");
    // Looks at the nested unit, which keeps every translation; the stored unit_name is plain text
    // and can't be translated. A record without a unit_name key doesn't gain one.
    const Json *unitName = unit && record.contains("unit_name") ? jsonValue(*unit, "name") : nullptr;
    if (!categoryName && !(unitName && unitName->is_object())) {
        return record;
    }
    // Changes a copy, so the stored record keeps all its translations for a later request in
    // another language.
    Json shown = record;
    const Json *name = jsonValue(record, "name");
    if (categoryName && name && name->is_object()) {
        shown["name"] = inLanguage(*name);
    }
    if (unitName && unitName->is_object()) {
        shown["unit_name"] = inLanguage(*unitName);
    }
    return shown;
}

// The errors are an object from field name to an array of messages, as the refusal step builds it.
FakeAnswer unprocessable(const Json &errors)
{
    return FakeAnswer::json(422, Json{{"message", "The given data was invalid."}, {"errors", errors}});
}

} // namespace

// Installs a list, read, create, replace and delete route for every endpoint. The handlers capture
// the state and the small helper lambdas by value, because they run long after this constructor
// has returned.
FakeAdminCloud::FakeAdminCloud(FakeCloud &cloud, Guard guard) : state_(std::make_shared<State>())
{
    // The guard may wrap a route before it is installed; without one the route goes in unchanged.
    // Capturing the guard by reference works because install is called only inside this
    // constructor.
    const auto install = [&guard](FakeCloud::Responder route) { return guard ? guard(std::move(route)) : route; };
    const std::shared_ptr<State> state = state_;

    // Returns a pointer into the endpoint's vector, valid until a record of that endpoint is added
    // or erased. Looking up a new endpoint inserts an empty list, but std::map leaves its other
    // entries in place, so a pointer into another list survives that.
    const auto findRecord = [](State &s, const QString &endpoint, qint64 id) -> Json * {
        for (Json &record : s.records[endpoint]) {
            if (jsonWhole(record.value("id", Json())) == id) {
                return &record;
            }
        }
        return nullptr;
    };

    // The 422 of a write, or none when the body passes.
    const auto refusal = [](State &s, const QString &endpoint, const Json &body, const Json *existing,
                            std::optional<qint64> id) -> std::optional<FakeAnswer> {
        // Errors are gathered over all the fields, so one answer names every field that failed and
        // not just the first.
        Json errors = Json::object();
        const auto found = requiredKeys().find(endpoint);
        const QStringList required = found == requiredKeys().end() ? QStringList{QStringLiteral("name")} : found->second;
        for (const QString &key : required) {
            const std::string k = key.toStdString();
            // A key that the body leaves out is judged by the stored record, which lets a PUT send
            // only what changed. A key sent as null or empty still counts as blank, even when the
            // record holds a value.
            const Json *value = body.contains(k) ? &body[k] : (existing ? jsonFind(*existing, k.c_str()) : nullptr);
            if (isBlank(value)) {
                // The message shows the key with spaces while the error stays under the key
                // itself: display_name gives "The display name field is required."
                errors[k] = Json::array({("The " + QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')).toStdString() +
                                          " field is required.")});
            }
        }
        // Codes are unique within taxes and within vouchers, ignoring case and outer spaces, so "
        // vat15 " clashes with VAT15. On a PUT the record's own id is passed over so it can keep
        // its code; on a POST the id is empty, so every stored record is compared.
        if ((endpoint == QLatin1String("taxes") || endpoint == QLatin1String("vouchers")) && body.contains("code")) {
            const QString code = jsonText(body["code"]).trimmed();
            for (const Json &other : s.records[endpoint]) {
                if (jsonWhole(other.value("id", Json())) != id && jsonTextOf(other, "code").compare(code, Qt::CaseInsensitive) == 0) {
                    errors["code"] = Json::array({"The code has already been taken."});
                }
            }
        }
        if (errors.empty()) {
            return std::nullopt;
        }
        return unprocessable(errors);
    };

    // The body's keys over the record, relations with their nested maps.
    const auto merge = [findRecord](State &s, const QString &endpoint, Json &record, const Json &body) {
        // Touches just the keys the body has; all others keep their stored values.
        for (const auto &[key, value] : body.items()) {
            record[key] = value;
            if (endpoint == QLatin1String("units") && key == "type" && value.is_string()) {
                // A unit's type is sent as its option's value and kept as the unit's type map.
                record[key] = unitType(value.get<std::string>().c_str());
            }
            const auto relation = relationEndpoints().find(key);
            if (relation == relationEndpoints().end() || value.is_null()) {
                continue;
            }
            // A value that is no whole number, or names no record, doesn't refuse the write: the
            // nested map becomes null.
            const std::optional<qint64> id = jsonWhole(value);
            const Json *related = id ? findRecord(s, relation->second, *id) : nullptr;
            // branch_id gives "branch" and loyalty_program_id gives "loyalty_program", while
            // "role" stays as it is and so overwrites the id stored a few lines above.
            const std::string nestedKey = key.size() > 3 && key.ends_with("_id") ? key.substr(0, key.size() - 3) : key;
            record[nestedKey] = related ? referenceIn(s, relation->second, *id) : Json();
            // The plain English name is stored here, and its presence is what makes
            // presentedRecord translate unit_name when the record is read.
            if (key == "unit_id" && related) {
                record["unit_name"] = displayNameOf(*related).toStdString();
            }
        }
    };

    for (const QString &endpoint : endpoints()) {
        const bool readOnly = readOnlyEndpoints().contains(endpoint);
        cloud.on("GET", endpoint, install([state, endpoint](const RecordedRequest &request) {
                     // The term is trimmed, so a search of spaces alone lists everything.
                     const QString search = adminQueryValue(request, QStringLiteral("search")).trimmed();
                     std::vector<Json> matching;
                     // An endpoint that was never filled gets an empty list here and answers with
                     // an empty page, not an error.
                     for (const Json &record : state->records[endpoint]) {
                         if (search.isEmpty() || searchableText(record).contains(search, Qt::CaseInsensitive)) {
                             matching.push_back(record);
                         }
                     }
                     // Without per_page every record (the categories screen reads the whole list).
                     const qint64 perPage = std::max<qint64>(1, adminQueryValue(request, QStringLiteral("per_page")).toLongLong()
                                                                   ? adminQueryValue(request, QStringLiteral("per_page")).toLongLong()
                                                                   : static_cast<qint64>(matching.size()));
                     const qint64 total = static_cast<qint64>(matching.size());
                     // Rounds up: 33 records at 15 a page give (33 + 14) / 15 = 3 pages. No match
                     // still gives one page, and perPage is at least 1 by then, so the division is
                     // defined even for an empty list.
                     const qint64 lastPage = std::max<qint64>(1, (total + perPage - 1) / perPage);
                     // A missing or unreadable page reads as 0 and becomes the first; one past the
                     // end becomes the last, so current_page can differ from the page asked for.
                     const qint64 page = std::clamp<qint64>(adminQueryValue(request, QStringLiteral("page")).toLongLong(), 1, lastPage);
                     Json data = Json::array();
                     // For page 3 of 33 records at 15 a page, i runs from 30 up to min(33, 45),
                     // which is the last three records.
                     for (qint64 i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
                         data.push_back(presentedRecord(endpoint, matching[static_cast<size_t>(i)], request));
                     }
                     return FakeAnswer::wrapped(Json{
                         {"data", data},
                         {"pagination", {{"current_page", page}, {"last_page", lastPage}, {"per_page", perPage}, {"total", total}}}});
                 }));
        // The id is the single capture group, which idOf reads back. Only digits match, so a path
        // with a text id doesn't reach these routes.
        const QRegularExpression one = wholePath(QRegularExpression::escape(endpoint) + QStringLiteral("/([0-9]+)"));
        const auto idOf = [one](const RecordedRequest &request) {
            return one.match(QString::fromUtf8(request.apiPath)).captured(1).toLongLong();
        };
        cloud.onRegex("GET", one, install([state, endpoint, idOf, findRecord](const RecordedRequest &request) {
                          // The pointer is used and the record copied into the answer within this
                          // one call, before another request can change the list.
                          const Json *record = findRecord(*state, endpoint, idOf(request));
                          return record ? FakeAnswer::wrapped(presentedRecord(endpoint, *record, request)) : FakeAnswer::refused(404, "Not found");
                      }));
        cloud.on("POST", endpoint, install([state, endpoint, readOnly, refusal, merge](const RecordedRequest &request) {
                     if (readOnly) {
                         return FakeAnswer::refused(405, "Method not allowed");
                     }
                     const Json body = request.json();
                     // Checked before validation and merge, both of which look up keys and need an
                     // object.
                     if (!body.is_object()) {
                         return FakeAnswer::refused(400, "Bad request");
                     }
                     if (auto refused = refusal(*state, endpoint, body, nullptr, std::nullopt)) {
                         return *refused;
                     }
                     Json record = Json::object();
                     // The counter isn't lowered by a delete, so the id of a deleted record isn't
                     // given out again.
                     const qint64 id = ++state->nextId[endpoint];
                     record["id"] = id;
                     merge(*state, endpoint, record, body);
                     // The merge copies every key of the body, so both are dropped after it and
                     // before the record is stored: neither the list nor the 201 answer carries
                     // them.
                     record.erase("password");
                     record.erase("password_confirmation");
                     state->records[endpoint].push_back(record);
                     return FakeAnswer::wrapped(201, record);
                 }));
        cloud.onRegex("PUT", one, install([state, endpoint, readOnly, idOf, findRecord, refusal, merge](const RecordedRequest &request) {
                          if (readOnly) {
                              return FakeAnswer::refused(405, "Method not allowed");
                          }
                          const qint64 id = idOf(request);
                          // This pointer stays good through validation and merge: they may look
                          // into other endpoints' lists but add nothing to this one.
                          Json *record = findRecord(*state, endpoint, id);
                          if (!record) {
                              return FakeAnswer::refused(404, "Not found");
                          }
                          const Json body = request.json();
                          if (!body.is_object()) {
                              return FakeAnswer::refused(400, "Bad request");
                          }
                          // Runs before the merge, so a refused PUT leaves the stored record as it
                          // was. Passing the record and its id allows partial bodies and an
                          // unchanged code.
                          if (auto refused = refusal(*state, endpoint, body, record, id)) {
                              return *refused;
                          }
                          merge(*state, endpoint, *record, body);
                          return FakeAnswer::wrapped(*record);
                      }));
        cloud.onRegex("DELETE", one, install([state, endpoint, readOnly, idOf](const RecordedRequest &request) {
                          if (readOnly) {
                              return FakeAnswer::refused(405, "Method not allowed");
                          }
                          auto &list = state->records[endpoint];
                          const qint64 id = idOf(request);
                          const auto found = std::find_if(list.begin(), list.end(), [id](const Json &record) {
                              return jsonWhole(record.value("id", Json())) == id;
                          });
                          if (found == list.end()) {
                              return FakeAnswer::refused(404, "Not found");
                          }
                          // Nothing cascades: records that carry a nested copy of this one keep
                          // it, and their relation ids go on naming it.
                          list.erase(found);
                          return FakeAnswer::empty(204);
                      }));
    }
}

// Decides which endpoints get routes. Records can be added under a name that isn't listed here,
// but this class then serves no request for them.
const QStringList &FakeAdminCloud::endpoints()
{
    static const QStringList all{
        QStringLiteral("menus"), QStringLiteral("options"), QStringLiteral("units"), QStringLiteral("taxes"),
        QStringLiteral("ingredients"), QStringLiteral("stock-movements"), QStringLiteral("customers"),
        QStringLiteral("loyalty-programs"), QStringLiteral("loyalty-tiers"), QStringLiteral("loyalty-rewards"),
        QStringLiteral("loyalty-promotions"), QStringLiteral("gift-cards"), QStringLiteral("gift-card-batches"),
        QStringLiteral("vouchers"), QStringLiteral("discounts"), QStringLiteral("users"), QStringLiteral("roles"),
        QStringLiteral("branches"), QStringLiteral("floors"), QStringLiteral("zones"), QStringLiteral("tables"),
        QStringLiteral("currency-rates"), QStringLiteral("printers"), QStringLiteral("print-agents"),
        QStringLiteral("categories")};
    return all;
}

// Stands for an edit made elsewhere, behind the back of the client under test. It assigns the keys
// as given, with no validation and no relation step, so a new unit_id needs its unit and unit_name
// passed along. An unknown id changes nothing.
void FakeAdminCloud::change(const QString &endpoint, qint64 id, const Json &values)
{
    for (Json &record : state_->records[endpoint]) {
        if (jsonWhole(record.value("id", Json())) == id) {
            for (const auto &[key, value] : values.items()) {
                record[key] = value;
            }
        }
    }
}

// Stores the record as given, without the checks of a POST, and returns its id. The caller has to
// keep explicit ids unique, since lookups stop at the first match.
qint64 FakeAdminCloud::add(const QString &endpoint, Json record)
{
    qint64 &next = state_->nextId[endpoint];
    // An explicit id moves the counter up but never down: after adding id 7 the next record
    // without one gets 8, and adding id 2 later leaves the counter at 8.
    if (const std::optional<qint64> id = jsonWhole(record.value("id", Json()))) {
        next = std::max(next, *id);
    } else {
        Json withId = Json{{"id", ++next}};
        for (const auto &[key, value] : record.items()) {
            withId[key] = value;
        }
        record = std::move(withId);
    }
    // Read before the next line moves the record away.
    const qint64 id = *jsonWhole(record["id"]);
    state_->records[endpoint].push_back(std::move(record));
    return id;
}

// A copy of the stored records with all their translations, not in the language form the GET
// routes give. Later requests don't alter it.
std::vector<Json> FakeAdminCloud::records(const QString &endpoint) const
{
    return state_->records[endpoint];
}

// A copy as well; null when there is no such record.
Json FakeAdminCloud::record(const QString &endpoint, qint64 id) const
{
    for (const Json &record : state_->records[endpoint]) {
        if (jsonWhole(record.value("id", Json())) == id) {
            return record;
        }
    }
    return Json();
}

} // namespace corvane::test

namespace corvane::test {

namespace {

Json bilingual(const char *en, const char *ar)
{
    return Json{{"en", en}, {"ar", ar}};
}

// An amount with its display text, always with two decimals: money(4.5) gives the amount 4.5 and
// "4.50 SAR".
Json money(double amount, const char *currency = "SAR")
{
    return Json{{"amount", amount}, {"formatted", QStringLiteral("%1 %2").arg(amount, 0, 'f', 2).arg(QLatin1String(currency)).toStdString()}};
}

// A reference to something that has no endpoint of its own, such as the type of a stock movement,
// so referenceIn can't build it. Its name is plain text in one language.
Json named(qint64 id, const char *name)
{
    return Json{{"id", id}, {"name", name}};
}

} // namespace

// Fills every endpoint with a small linked data set. It expects empty lists: branches and roles
// have fixed ids, and later steps count on the ids the counters give from 1. The order matters
// too, because reference copies a record as it is at that moment and gives null for one not yet
// added.
void FakeAdminCloud::seedSample()
{
    add("branches", Json{{"id", 1}, {"name", bilingual("Downtown", "وسط المدينة")}, {"legal_name", "Demo Bistro LLC"},
                         {"vat_tin", "300000000000003"}, {"registration_number", "1010000001"}, {"address_line1", "12 King Fahd Road"},
                         {"city", "Riyadh"}, {"phone", "+966 11 000 0101"}, {"email", "downtown@demo.example"},
                         {"country_code", "SA"}, {"timezone", "Asia/Riyadh"}, {"currency", "SAR"},
                         {"cash_difference_threshold", money(5)}, {"order_types", {"dine_in", "takeaway", "pick_up"}},
                         {"payment_methods", {"cash", "card"}}, {"is_active", true}});
    add("branches", Json{{"id", 2}, {"name", bilingual("Corniche", "الكورنيش")}, {"legal_name", "Demo Bistro LLC"},
                         {"vat_tin", "300000000000003"}, {"registration_number", "1010000002"}, {"address_line1", "3 Corniche Walk"},
                         {"city", "Jeddah"}, {"phone", "+966 11 000 0202"}, {"email", "corniche@demo.example"},
                         {"country_code", "SA"}, {"timezone", "Asia/Riyadh"}, {"currency", "SAR"},
                         {"cash_difference_threshold", money(10)}, {"order_types", {"dine_in", "takeaway"}},
                         {"payment_methods", {"cash", "card", "mobile_wallet"}}, {"is_active", true}});
    // Records carry a related record by its id and name, as that record holds its name.
    const auto reference = [this](const char *endpoint, qint64 id) { return referenceIn(*state_, QString::fromLatin1(endpoint), id); };
    // These are snapshots shared by the records below; a later change to a branch doesn't reach
    // the copies nested in them.
    const Json downtown = reference("branches", 1);
    const Json corniche = reference("branches", 2);

    // More units than one page holds; an ingredient is measured in the last one.
    const std::vector<std::tuple<const char *, const char *, const char *, const char *>> units = {
        {"Kilogram", "كيلوغرام", "kg", "mass"}, {"Gram", "غرام", "g", "mass"}, {"Milligram", "مليغرام", "mg", "mass"},
        {"Pound", "رطل", "lb", "mass"}, {"Ounce", "أونصة", "oz", "mass"}, {"Litre", "لتر", "L", "volume"},
        {"Millilitre", "مليلتر", "ml", "volume"}, {"Centilitre", "سنتيلتر", "cl", "volume"}, {"Gallon", "غالون", "gal", "volume"},
        {"Quart", "كوارت", "qt", "volume"}, {"Pint", "باينت", "pt", "volume"}, {"Cup", "كوب", "cup", "volume"},
        {"Tablespoon", "ملعقة كبيرة", "tbsp", "volume"}, {"Teaspoon", "ملعقة صغيرة", "tsp", "volume"},
        {"Piece", "قطعة", "pcs", "count"}, {"Dozen", "دزينة", "dz", "count"}, {"Box", "صندوق", "box", "count"},
        {"Case", "كرتونة", "case", "count"}, {"Pack", "عبوة", "pack", "count"}, {"Bottle", "زجاجة", "btl", "count"},
        {"Can", "علبة", "can", "count"}, {"Jar", "برطمان", "jar", "count"}, {"Bag", "كيس", "bag", "count"},
        {"Sack", "شوال", "sack", "count"}, {"Tray", "صينية", "tray", "count"}, {"Bunch", "حزمة", "bunch", "count"},
        {"Slice", "شريحة", "slice", "count"}, {"Portion", "حصة", "ptn", "custom"}, {"Sheet", "ورقة", "sheet", "count"},
        {"Roll", "لفة", "roll", "count"}, {"Carton", "كرتون", "ctn", "count"}, {"Barrel", "برميل", "bbl", "volume"},
        {"Keg", "برميل صغير", "keg", "volume"}};
    // No ids are given, so each unit's id is its place in the list: Kilogram 1, Litre 6, Piece 15.
    // Inserting a unit in the middle shifts the ids the ingredients below use.
    for (const auto &[en, ar, symbol, type] : units) {
        add("units", Json{{"name", bilingual(en, ar)}, {"symbol", bilingual(symbol, symbol)}, {"type", unitType(type)}});
    }
    // The id of the last unit, 33 here, equal to the list's size because the ids start at 1. A
    // unit added after Keg would make this point to the wrong one.
    const qint64 keg = static_cast<qint64>(units.size());

    add("taxes", Json{{"name", bilingual("VAT", "ضريبة القيمة المضافة")}, {"code", "VAT15"}, {"type", "exclusive"}, {"rate", 15},
                      {"compound", false}, {"is_global", true}, {"is_active", true}});
    add("taxes", Json{{"name", bilingual("Municipality fee", "رسوم البلدية")}, {"code", "MUN2"}, {"type", "inclusive"}, {"rate", 2.5},
                      {"compound", false}, {"is_global", false}, {"is_active", false}});

    // Both branch_id and the nested branch are spelled out, here and below, because add doesn't
    // derive one from the other as a POST does.
    add("menus", Json{{"name", bilingual("All day", "طوال اليوم")}, {"branch_id", 1}, {"branch", downtown}, {"is_active", true}});
    add("menus", Json{{"name", bilingual("Breakfast", "الفطور")}, {"branch_id", 1}, {"branch", downtown}, {"is_active", true}});
    add("menus", Json{{"name", bilingual("Seaside evenings", "أمسيات البحر")}, {"branch_id", 2}, {"branch", corniche}, {"is_active", false}});

    // The ids of the values run on across the options: 1 and 2 here, 3 in the next one.
    add("options", Json{{"name", bilingual("Milk", "الحليب")}, {"branch_id", 1}, {"branch", downtown}, {"type", "select"},
                        {"is_required", true},
                        {"values", Json::array({Json{{"id", 1}, {"label", bilingual("Whole", "كامل")}, {"price", 0}, {"price_type", "fixed"}},
                                                Json{{"id", 2}, {"label", bilingual("Oat", "شوفان")}, {"price", 2.5}, {"price_type", "fixed"}}})}});
    add("options", Json{{"name", bilingual("Extras", "إضافات")}, {"branch_id", 1}, {"branch", downtown}, {"type", "checkbox"},
                        {"is_required", false},
                        {"values", Json::array({Json{{"id", 3}, {"label", bilingual("Cheese", "جبن")}, {"price", 3}, {"price_type", "fixed"}}})}});

    // unitName has to agree with the unit's English name, as nothing checks it. A single-language
    // read takes the name from the nested unit, but records and record return this text.
    const auto ingredient = [this, &downtown, &reference](const char *en, const char *ar, qint64 unit, const char *unitName, double stock,
                                                          double cost) {
        add("ingredients", Json{{"name", bilingual(en, ar)}, {"branch_id", 1}, {"branch", downtown}, {"unit_id", unit},
                                {"unit", reference("units", unit)}, {"unit_name", unitName}, {"current_stock", stock},
                                {"cost_per_unit", money(cost)}, {"alert_quantity", 5}, {"is_returnable", false}});
    };
    // The ingredients get the ids 1 to 5 in this order, and the stock movements below refer to ids
    // 1 and 3.
    ingredient("Beef patty", "لحم برجر", 15, "Piece", 120, 4.5);
    ingredient("Mozzarella", "موزاريلا", 1, "Kilogram", 18, 32);
    ingredient("Tomatoes", "طماطم", 1, "Kilogram", 25, 6);
    ingredient("Olive oil", "زيت زيتون", 6, "Litre", 12, 28);
    ingredient("Draught lemonade", "ليموناضة", keg, "Keg", 3, 95);

    // Quantities are signed. The purchase of 150 and the sale of -30 add up to the 120 that the
    // beef patty has in stock.
    add("stock-movements", Json{{"ingredient", reference("ingredients", 1)}, {"type", named(1, "Purchase")}, {"quantity", 150},
                                {"created_at", "2026-12-01 09:12"}});
    add("stock-movements", Json{{"ingredient", reference("ingredients", 1)}, {"type", named(2, "Sale")}, {"quantity", -30},
                                {"created_at", "2026-12-02 21:40"}});
    add("stock-movements", Json{{"ingredient", reference("ingredients", 3)}, {"type", named(3, "Waste")}, {"quantity", -2},
                                {"created_at", "2026-12-03 16:05"}});

    add("customers", Json{{"name", "Sara Al-Harbi"}, {"customer_type", "vip"}, {"phone_country_iso_code", "SA"}, {"phone", "+966500000001"},
                          {"email", "sara@example.com"}, {"is_active", true}});
    // The empty email is valid, since customers need only a name and a phone; it gives screens a
    // blank field to show.
    add("customers", Json{{"name", "Omar Haddad"}, {"customer_type", "regular"}, {"phone_country_iso_code", "SA"}, {"phone", "+966500000002"},
                          {"email", ""}, {"is_active", true}});
    add("customers", Json{{"name", "Blue Sky Events"}, {"customer_type", "corporate"}, {"phone_country_iso_code", "SA"},
                          {"phone", "+966500000003"}, {"email", "orders@bluesky.example"}, {"is_active", false}});

    // The id is kept so that the tiers, rewards and promotions can point to the program without
    // assuming its number.
    const qint64 program = add("loyalty-programs", Json{{"name", bilingual("Bistro points", "نقاط البيسترو")}, {"earning_rate", 1},
                                                        {"redemption_rate", 0.05}, {"min_redeem_points", 100}, {"is_active", true}});
    const Json programRef = reference("loyalty-programs", program);
    add("loyalty-tiers", Json{{"name", bilingual("Silver", "فضي")}, {"loyalty_program_id", program}, {"loyalty_program", programRef},
                              {"min_spend", 500}, {"multiplier", 1.25}, {"is_active", true}});
    add("loyalty-tiers", Json{{"name", bilingual("Gold", "ذهبي")}, {"loyalty_program_id", program}, {"loyalty_program", programRef},
                              {"min_spend", 2000}, {"multiplier", 1.5}, {"is_active", true}});
    add("loyalty-rewards", Json{{"name", bilingual("Free coffee", "قهوة مجانية")}, {"description", bilingual("Any hot coffee", "أي قهوة ساخنة")},
                                {"loyalty_program_id", program}, {"loyalty_program", programRef}, {"type", "free_item"},
                                {"value_type", "fixed"}, {"value", 14}, {"points_cost", 250}, {"is_active", true}});
    add("loyalty-promotions", Json{{"name", bilingual("Double weekends", "نقاط مضاعفة")}, {"loyalty_program_id", program},
                                   {"loyalty_program", programRef}, {"type", "multiplier"}, {"multiplier", 2}, {"is_active", true}});

    // Gift cards have no name, so a search finds them by their code.
    add("gift-cards", Json{{"code", "GC-7F3K-2290"}, {"balance", money(150)}, {"is_active", true}});
    add("gift-cards", Json{{"code", "GC-9QX1-0041"}, {"balance", money(0)}, {"is_active", false}});
    add("gift-card-batches", Json{{"name", bilingual("Ramadan 2026", "رمضان ٢٠٢٦")}, {"quantity", 50}, {"value", 100}});

    add("vouchers", Json{{"name", bilingual("Welcome 10", "ترحيب ١٠")}, {"code", "WELCOME10"}, {"type", "percent"}, {"value", 10},
                         {"value_text", "10%"}, {"is_active", true}});
    add("discounts", Json{{"name", bilingual("Staff meal", "وجبة الموظفين")}, {"type", "percent"}, {"value", 50}, {"value_text", "50%"},
                          {"is_active", true}});
    add("discounts", Json{{"name", bilingual("Happy hour", "ساعة السعادة")}, {"type", "fixed"}, {"value", 5}, {"value_text", "5.00 SAR"},
                          {"is_active", false}});

    // Added before the users, whose role is a nested copy of one of these records.
    add("roles", Json{{"id", 1}, {"name", "Manager"}});
    add("roles", Json{{"id", 2}, {"name", "Cashier"}});
    // The role is stored as a map of id and name, the same form the merge step gives a role that
    // was sent as an id.
    add("users", Json{{"name", "Maya Manager"}, {"username", "manager"}, {"email", "manager@demo.example"}, {"gender", "female"},
                      {"branch_id", 1}, {"branch", downtown}, {"role", reference("roles", 1)}, {"is_active", true}});
    add("users", Json{{"name", "Karim Cashier"}, {"username", "cashier"}, {"email", "cashier@demo.example"}, {"gender", "male"},
                      {"branch_id", 1}, {"branch", downtown}, {"role", reference("roles", 2)}, {"is_active", true}});

    const qint64 ground = add("floors", Json{{"name", bilingual("Ground floor", "الطابق الأرضي")}, {"branch_id", 1}, {"branch", downtown},
                                             {"is_active", true}});
    const qint64 terrace = add("floors", Json{{"name", bilingual("Terrace", "التراس")}, {"branch_id", 2}, {"branch", corniche},
                                              {"is_active", true}});
    // Floors come before zones and zones before tables, since each record nests a copy of the one
    // it belongs to.
    const qint64 window = add("zones", Json{{"name", bilingual("Window", "النافذة")}, {"branch_id", 1}, {"branch", downtown},
                                            {"floor_id", ground}, {"floor", reference("floors", ground)}, {"is_active", true}});
    const qint64 seaView = add("zones", Json{{"name", bilingual("Sea view", "إطلالة بحرية")}, {"branch_id", 2}, {"branch", corniche},
                                             {"floor_id", terrace}, {"floor", reference("floors", terrace)}, {"is_active", true}});
    for (int i = 1; i <= 4; ++i) {
        // T1 and T2 are small round tables in the Window zone of branch 1; T3 and T4 are larger
        // rectangular ones in the Sea view zone of branch 2. One flag picks branch, floor and zone
        // together, so they always agree.
        const bool corner = i > 2;
        const QString name = QStringLiteral("T%1").arg(i);
        add("tables", Json{{"name", bilingual(name.toUtf8().constData(), name.toUtf8().constData())},
                           {"branch_id", corner ? 2 : 1}, {"branch", corner ? corniche : downtown},
                           {"floor_id", corner ? terrace : ground}, {"floor", reference("floors", corner ? terrace : ground)},
                           {"zone_id", corner ? seaView : window}, {"zone", reference("zones", corner ? seaView : window)},
                           {"capacity", corner ? 6 : 2}, {"shape", corner ? "rectangle" : "circle"}, {"is_active", true}});
    }

    // Rates are searched by currency_name, as they have neither a name nor a code.
    add("currency-rates", Json{{"currency_name", "US Dollar"}, {"currency", "USD"}, {"rate", 0.2667}});
    add("currency-rates", Json{{"currency_name", "Euro"}, {"currency", "EUR"}, {"rate", 0.2451}});

    add("printers", Json{{"name", bilingual("Kitchen", "المطبخ")}, {"branch_id", 1}, {"branch", downtown},
                         {"options", Json{{"varnix_id", "VX-1001"}, {"paper_size", "80mm"}, {"copies", 1}}}, {"is_active", true}});
    // Has both the name and the api_key that a write requires, so a PUT that sends only another
    // field, such as the host, passes validation.
    add("print-agents", Json{{"name", bilingual("Front desk agent", "وكيل الاستقبال")}, {"branch_id", 1}, {"branch", downtown},
                             {"api_key", "pa_live_3b1f8c2d9e7a4f60"}, {"host", "192.168.1.40"}, {"port", 9300}, {"is_active", true}});
}

} // namespace corvane::test
