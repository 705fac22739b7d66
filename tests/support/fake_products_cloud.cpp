/*
 * Keeps one map of product records that the editor's routes write and both the product list and
 * the till's pull read. A create or update goes through write(), which checks the body, merges it
 * over the stored record, stamps it and calls the changed hook. A delete only marks the record, so
 * the pull can still report it. Each stamp is later than the last, which is what lets the pull
 * find changes by time alone. Uploaded files are kept by id, and a later product write turns such
 * an id into the photo's address.
 */
#include "support/fake_products_cloud.h"

#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace corvane::test {

namespace {

constexpr qint64 kProductsPullPageMax = 100;

// Gives the first value of the key, decoded. A missing key and an empty value both come back as
// empty text, so callers treat them alike.
QString productsQueryOf(const RecordedRequest &request, const QString &key)
{
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

// The record of an id among metadata items ({id, name}), or {id} alone.
Json productsMetaItem(const Json &meta, const char *list, const Json &id)
{
    for (const Json &item : jsonMaps(jsonFind(meta, list))) {
        // Compared as text, so an id sent as "3" finds the item whose id is the number 3.
        if (jsonTextOf(item, "id") == jsonText(id)) {
            return item;
        }
    }
    return Json{{"id", id}};
}

// The first uploaded part named "file" of a multipart body.
QByteArray productsUploadedFile(const RecordedRequest &request)
{
    const QByteArray &body = request.body;
    const qsizetype named = body.indexOf("name=\"file\"");
    if (named < 0) {
        return {};
    }
    const qsizetype start = body.indexOf("\r\n\r\n", named);
    if (start < 0) {
        return {};
    }
    const qsizetype end = body.indexOf("\r\n--", start + 4);
    // Skips the four bytes of the blank line and stops before the next boundary: with the blank
    // line at 120 and the boundary at 200, it takes 76 bytes from 124. Without a closing boundary
    // it takes the rest of the body.
    return body.mid(start + 4, end < 0 ? -1 : end - start - 4);
}

} // namespace

FakeProductsCloud::FakeProductsCloud(FakeCloud &cloud, Guard guard) : origin_(cloud.origin())
{
    install(cloud, guard);
}

QString FakeProductsCloud::stamp()
{
    // Every change is later than the one before (and than every seeded record), so the pull's
    // cursor never misses it.
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Cuts the time to whole seconds, the precision of the ISO text returned, so latest_ equals
    // what a reader parses back. Changes at 10:00:05.2 and 10:00:05.7 are stamped 10:00:05 and
    // 10:00:06.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    if (latest_.isValid() && now <= latest_) {
        now = latest_.addSecs(1);
    }
    latest_ = now;
    return now.toString(Qt::ISODate);
}

// Seeds a record without logging a write or calling the changed hook. An id already in use
// replaces the stored record.
void FakeProductsCloud::addProduct(Json record)
{
    const qint64 id = jsonWhole(record["id"]).value_or(nextId_);
    record["id"] = id;
    // Moves the counter past a seeded id, so after a product with id 40 the next created one gets
    // 41 and does not overwrite it.
    nextId_ = std::max(nextId_, id + 1);
    if (!record.contains("uuid")) {
        record["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    }
    if (!record.contains("updated_at")) {
        record["updated_at"] = stamp().toStdString();
    } else {
        const QDateTime time = QDateTime::fromString(jsonText(record["updated_at"]), Qt::ISODate);
        // Only ever moves latest_ forward, so seeding an old record after a new one cannot make a
        // later stamp fall behind.
        if (time.isValid() && (!latest_.isValid() || time > latest_)) {
            latest_ = time.toUTC();
        }
    }
    if (!record.contains("created_at")) {
        record["created_at"] = record["updated_at"];
    }
    products_[id] = std::move(record);
}

// Returns a copy, and a deleted product is still found, with its deleted_at.
std::optional<Json> FakeProductsCloud::product(qint64 id) const
{
    const auto found = products_.find(id);
    return found == products_.end() ? std::nullopt : std::optional<Json>(found->second);
}

// Returns deleted records as well, so each route checks deleted_at itself. The pointer leads into
// the map, where adding other products does not move it.
Json *FakeProductsCloud::find(const QByteArray &key)
{
    const QString text = QUrl::fromPercentEncoding(key);
    for (auto &[id, record] : products_) {
        if (QString::number(id) == text || jsonTextOf(record, "uuid") == text) {
            return &record;
        }
    }
    return nullptr;
}

void FakeProductsCloud::install(FakeCloud &cloud, const Guard &guard)
{
    // Used only while the routes are being installed, so holding the guard by reference is enough;
    // the handlers themselves keep this object's address.
    const auto guarded = [&guard](FakeCloud::Responder responder) { return guard ? guard(std::move(responder)) : responder; };
    const QRegularExpression one = wholePath(QStringLiteral("products/([^/]+)"));

    cloud.onRegex("GET", one, guarded([this, one](const RecordedRequest &request) {
        const Json *record = find(one.match(QString::fromUtf8(request.apiPath)).captured(1).toUtf8());
        if (!record || jsonFind(*record, "deleted_at")) {
            return FakeAnswer::refused(404, "Product not found");
        }
        return FakeAnswer::wrapped(*record);
    }));
    cloud.on("POST", QStringLiteral("products"),
             guarded([this](const RecordedRequest &request) { return write(request, std::nullopt); }));
    cloud.onRegex("PUT", one, guarded([this, one](const RecordedRequest &request) {
        const Json *record = find(one.match(QString::fromUtf8(request.apiPath)).captured(1).toUtf8());
        if (!record || jsonFind(*record, "deleted_at")) {
            return FakeAnswer::refused(404, "Product not found");
        }
        // Passes on the record's own id rather than the path text, since the path may have named
        // the product by its uuid.
        return write(request, jsonWhole((*record)["id"]));
    }));
    cloud.onRegex("DELETE", one, guarded([this, one](const RecordedRequest &request) {
        Json *record = find(one.match(QString::fromUtf8(request.apiPath)).captured(1).toUtf8());
        if (!record || jsonFind(*record, "deleted_at")) {
            return FakeAnswer::refused(404, "Product not found");
        }
        writes_.push_back(Json{{"method", "DELETE"}, {"id", (*record)["id"]}, {"body", nullptr}});
        // One stamp serves both fields. The new updated_at is what brings the deletion into the
        // next pull.
        const QString time = stamp();
        (*record)["updated_at"] = time.toStdString();
        (*record)["deleted_at"] = time.toStdString();
        if (changed) {
            changed(*record);
        }
        return FakeAnswer::wrapped(Json{{"deleted", true}});
    }));
    // The back office's list of the catalogue (the dashboard counts its total).
    cloud.on("GET", QStringLiteral("products"), guarded([this](const RecordedRequest &request) {
        std::vector<const Json *> listed;
        for (const auto &[id, record] : products_) {
            if (!jsonFind(record, "deleted_at")) {
                listed.push_back(&record);
            }
        }
        const qint64 total = static_cast<qint64>(listed.size());
        const qint64 perPage = std::max<qint64>(1, parseWholeNumber(productsQueryOf(request, QStringLiteral("per_page"))).value_or(15));
        // Rounds up and gives at least one page: 31 products at 15 a page make (31 + 14) / 15 = 3.
        // An empty catalogue still has page 1, which also keeps the clamp below in a valid range.
        const qint64 lastPage = std::max<qint64>(1, (total + perPage - 1) / perPage);
        // A page past the end gives the last page, so page 9 of 3 answers page 3, whose loop runs
        // from index 30 up to the total.
        const qint64 page = std::clamp<qint64>(parseWholeNumber(productsQueryOf(request, QStringLiteral("page"))).value_or(1), 1, lastPage);
        Json data = Json::array();
        for (qint64 i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
            data.push_back(*listed[static_cast<std::size_t>(i)]);
        }
        return FakeAnswer::wrapped(Json{
            {"data", data}, {"pagination", {{"current_page", page}, {"last_page", lastPage}, {"per_page", perPage}, {"total", total}}}});
    }));
    // The form's metadata route is more specific than products/<id>: added after it, it wins.
    cloud.on("GET", QStringLiteral("products/form/meta"), guarded([this](const RecordedRequest &request) {
        // menuId and meta are read at each request, so a test may change them after the routes are
        // installed. A request without menu_id is refused too.
        if (productsQueryOf(request, QStringLiteral("menu_id")) != QString::number(menuId)) {
            return FakeAnswer::refused(404, "Menu not found");
        }
        return FakeAnswer::wrapped(meta);
    }));
    cloud.on("GET", QStringLiteral("menus"), guarded([this](const RecordedRequest &) {
        // Only an unset list falls back to the main menu; a list set to empty is answered as
        // empty.
        const std::vector<Json> listed = menus.value_or(std::vector<Json>{Json{{"id", menuId}, {"name", "Main menu"}}});
        Json data = Json::array();
        for (const Json &menu : listed) {
            data.push_back(menu);
        }
        const auto total = static_cast<qint64>(listed.size());
        return FakeAnswer::wrapped(
            Json{{"data", data}, {"pagination", {{"current_page", 1}, {"last_page", 1}, {"per_page", 50}, {"total", total}}}});
    }));
    cloud.on("POST", QStringLiteral("media"), guarded([this](const RecordedRequest &request) {
        const QByteArray file = productsUploadedFile(request);
        // A missing part and an empty file are refused alike.
        if (file.isEmpty()) {
            return FakeAnswer::json(422, Json{{"message", "The file field is required."},
                                              {"errors", {{"file", {"The file field is required."}}}}});
        }
        const qint64 id = nextMediaId_++;
        media_[id] = file;
        const QString url = origin_ + QStringLiteral("/media-files/%1").arg(id);
        return FakeAnswer::wrapped(Json{{"id", id}, {"url", url.toStdString()}});
    }));
    // Uploaded files are plain files of the origin, fetched without any header.
    cloud.onRegex("GET", wholePath(QStringLiteral("media-files/([0-9]+)")), [this](const RecordedRequest &request) {
        // A number too large to convert becomes 0, which is no upload's id because they start at
        // 1, so it is answered 404.
        const auto found = media_.find(request.apiPath.mid(request.apiPath.lastIndexOf('/') + 1).toLongLong());
        if (found == media_.end()) {
            return FakeAnswer::text(404, "Not found");
        }
        return FakeAnswer::text(200, found->second, "image/png");
    });
    cloud.on("GET", QStringLiteral("sync/products"), guarded([this](const RecordedRequest &request) { return pull(request); }));
}

// Creates a product when id is empty and otherwise updates that one. The id must already be in the
// map, as the PUT route makes sure, because the lookup below would add an empty record for an
// unknown one.
FakeAnswer FakeProductsCloud::write(const RecordedRequest &request, std::optional<qint64> id)
{
    const Json body = request.json();
    // Logged before the checks, so writes() also shows the bodies refused below.
    writes_.push_back(Json{{"method", request.method.toStdString()}, {"id", id ? Json(*id) : Json(nullptr)}, {"body", body}});
    if (!body.is_object()) {
        return FakeAnswer::refused(400, "The body is not a JSON object");
    }
    Json errors = Json::object();
    const Json *name = jsonFind(body, "name");
    // The name must be a map with English text; a plain string is refused. Name and price are both
    // checked before answering, so one reply can carry both errors.
    if (!name || !name->is_object() || jsonTextOf(*name, "en").trimmed().isEmpty()) {
        errors["name.en"] = Json::array({"The English name is required."});
    }
    const Json *price = jsonFind(body, "price");
    if (!price || !price->is_number() || price->get<double>() < 0) {
        errors["price"] = Json::array({"The price must be a number of 0 or more."});
    }
    if (!errors.empty()) {
        return FakeAnswer::json(422, Json{{"message", "The given data was invalid."}, {"errors", errors}});
    }

    // Works on a copy, so the stored record stays unchanged until the finished one is put back.
    Json record = id ? products_[*id] : Json::object();
    for (const auto &[key, value] : body.items()) {
        if (key == "categories" || key == "taxes") {
            Json items = Json::array();
            for (const Json &itemId : value) {
                // The body key is also the name of the metadata list to search, so categories and
                // taxes share this branch.
                items.push_back(productsMetaItem(meta, key.c_str(), itemId));
            }
            record[key] = items;
        } else if (key == "files") {
            const Json *thumb = jsonValue(value, "thumbnail");
            const std::optional<qint64> mediaId = thumb ? jsonWhole(*thumb) : std::nullopt;
            if (mediaId) {
                const bool uploaded = media_.count(*mediaId) > 0;
                // An id that was not uploaded here keeps the address the record already has, as
                // when the editor sends back the current photo.
                const QString url = uploaded ? origin_ + QStringLiteral("/media-files/%1").arg(*mediaId)
                                             : jsonTextOf(jsonFind(record, "thumbnail") ? record["thumbnail"] : Json::object(), "url");
                record["thumbnail"] = Json{{"id", *mediaId}, {"url", url.toStdString()}};
            }
        } else if (key == "options") {
            Json options = Json::array();
            for (Json option : value) {
                if (option.is_object()) {
                    // Options and their values draw from one counter and get new ids on every
                    // write, replacing any they came with. The first option gets 1000, its two
                    // values 1001 and 1002, and the next option 1003.
                    option["id"] = nextOptionId_++;
                    for (Json &entry : option["values"]) {
                        entry["id"] = nextOptionId_++;
                    }
                }
                options.push_back(option);
            }
            record["options"] = options;
        } else {
            record[key] = value;
        }
    }
    // A whole-body write: what it leaves out is gone.
    for (const char *key : {"description", "sku", "special_price", "special_price_type", "special_price_start",
                            "special_price_end", "new_from", "new_to"}) {
        // Applies only to the keys listed: an update without sku drops the sku, while one without
        // categories keeps the stored categories.
        if (!body.contains(key)) {
            record.erase(key);
        }
    }
    if (!body.contains("files")) {
        record.erase("thumbnail");
    }
    if (!id) {
        // Set after the body's keys are copied, so an id or uuid sent with a new product does not
        // stand.
        record["id"] = nextId_++;
        record["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    }
    const QString time = stamp();
    record["updated_at"] = time.toStdString();
    if (!record.contains("created_at")) {
        record["created_at"] = time.toStdString();
    }
    const qint64 stored = jsonWhole(record["id"]).value_or(0);
    products_[stored] = record;
    if (changed) {
        // Runs after the record is stored, so a hook that calls product() sees the new state.
        changed(record);
    }
    return FakeAnswer::wrapped(id ? 200 : 201, record);
}

Json FakeProductsCloud::pullRecord(const Json &record) const
{
    Json pulled{{"id", record["id"]}, {"uuid", record.value("uuid", Json(""))}};
    const Json *name = jsonFind(record, "name");
    // A translated name is sent as JSON text inside a string, so {"en": "Tea"} arrives as text to
    // parse; a plain name is sent unchanged.
    pulled["name"] = name && name->is_object() ? Json(dumpJson(*name).toStdString()) : (name ? *name : Json(""));
    if (const Json *sku = jsonValue(record, "sku")) {
        pulled["sku"] = *sku;
    }
    // The pull lists a plain number where the record may hold a money map.
    const Json *price = jsonValue(record, "price");
    // A map gives its amount, or 0 without one; a record without a price is listed at 0.
    pulled["price"] = price && price->is_object() ? price->value("amount", Json(0)) : (price ? *price : Json(0));
    pulled["is_active"] = record.value("is_active", Json(true));
    if (const Json *thumbnail = jsonValue(record, "thumbnail")) {
        pulled["thumbnail"] = thumbnail->is_object() ? Json(jsonTextOf(*thumbnail, "url").toStdString()) : *thumbnail;
    }
    pulled["created_at"] = record.value("created_at", Json(nullptr));
    pulled["updated_at"] = record.value("updated_at", Json(nullptr));
    if (const Json *deleted = jsonValue(record, "deleted_at")) {
        pulled["deleted_at"] = *deleted;
    }
    return pulled;
}

FakeAnswer FakeProductsCloud::pull(const RecordedRequest &request) const
{
    bool valid = false;
    qint64 page = productsQueryOf(request, QStringLiteral("page")).toLongLong(&valid);
    if (!valid || page < 1) {
        page = 1;
    }
    qint64 perPage = productsQueryOf(request, QStringLiteral("per_page")).toLongLong(&valid);
    // An oversized, unreadable or missing page size becomes the maximum, so both 500 and 0 give
    // 100.
    if (!valid || perPage < 1 || perPage > kProductsPullPageMax) {
        perPage = kProductsPullPageMax;
    }
    // Records changed strictly after `updated_since`; an unreadable time asks for everything.
    std::optional<QDateTime> since;
    const QString sinceText = productsQueryOf(request, QStringLiteral("updated_since"));
    if (!sinceText.isEmpty()) {
        const QDateTime parsed = QDateTime::fromString(sinceText, Qt::ISODate);
        if (parsed.isValid()) {
            since = parsed;
        }
    }
    std::vector<const Json *> changedRecords;
    for (const auto &[id, record] : products_) {
        const QDateTime time = QDateTime::fromString(jsonTextOf(record, "updated_at"), Qt::ISODate);
        // A record stamped exactly at updated_since is left out, so a till can send back the
        // newest time it has seen. Deleted records are not filtered.
        if (!since || time > *since) {
            changedRecords.push_back(&record);
        }
    }
    const auto total = static_cast<qint64>(changedRecords.size());
    const qint64 lastPage = std::max<qint64>(1, (total + perPage - 1) / perPage);
    Json data = Json::array();
    // The page is not limited to the last one here: beyond it the loop does not run, and the
    // answer has empty data with the true totals.
    for (qint64 i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
        data.push_back(pullRecord(*changedRecords[static_cast<size_t>(i)]));
    }
    return FakeAnswer::wrapped(Json{
        {"data", data}, {"pagination", {{"current_page", page}, {"last_page", lastPage}, {"per_page", perPage}, {"total", total}}}});
}

} // namespace corvane::test
