/*
 * Carries a product between the cloud's JSON and the editor's plain values. Reading is lenient:
 * missing or oddly shaped fields become blanks or defaults, and amounts stay text until they are
 * sent, so the inputs show what the record held. On the way out, check() has to pass before body()
 * builds the request, because the conversions replace unreadable numbers with a fallback instead
 * of failing. The fingerprint reuses the options' and recipe lines' own JSON, so a change to how
 * those are sent also changes what counts as an edit.
 */
#include "ui/catalog/product_form_model.h"

#include "ui/format/number_text.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace corvane {

namespace {

// A record's translatable text for one language: a map gives its entry; any other value gives
// its text form for English and nothing for Arabic.
QString productTextFor(const Json *value, const char *language)
{
    if (!value || value->is_null()) {
        return {};
    }
    if (value->is_object()) {
        return jsonTextOf(*value, language);
    }
    // The string_view makes this a comparison of characters; two plain char pointers would compare
    // by address.
    return std::string_view(language) == "en" ? jsonText(*value) : QString();
}

// An enumerated value's id (`{id, name}` or a bare id) in text form.
QString productEnumId(const Json *value)
{
    if (!value || value->is_null()) {
        return {};
    }
    if (value->is_object()) {
        return jsonTextOf(*value, "id");
    }
    return jsonText(*value);
}

// The ids of a list of `{id, ...}` objects or bare ids; elements without a numeric id skipped.
std::vector<qint64> productIdList(const Json *list)
{
    std::vector<qint64> ids;
    if (!list || !list->is_array()) {
        return ids;
    }
    for (const Json &element : *list) {
        const Json *id = element.is_object() ? jsonValue(element, "id") : &element;
        if (id && id->is_number()) {
            // Adding through toggleId drops repeats and keeps the first position, so 4, 9, 4 is
            // read as 4, 9. The id passes through a double, so one written as 12.0 is read as 12.
            toggleId(ids, static_cast<qint64>(id->get<double>()), true);
        }
    }
    return ids;
}

// Serves the fingerprint only; body() writes its dates with isoDay. A missing date becomes null
// and so keeps its place in the fingerprint's array.
Json productDateOrNull(const std::optional<QDate> &date)
{
    if (!date) {
        return nullptr;
    }
    return toJson(QDateTime(*date, QTime(0, 0)).toString(Qt::ISODateWithMs));
}

// A typed number as sent: the finite number, else `fallback`.
Json productNumberOr(const QString &text, Json fallback)
{
    // The caller picks what unreadable text turns into: 0 for an option value's price and a recipe
    // quantity, null for the product's price, the special price and the loss.
    const std::optional<double> value = parseFiniteNumber(text);
    return value ? Json(*value) : std::move(fallback);
}

Json productIdsJson(const std::vector<qint64> &ids)
{
    // Starting from an explicit array makes an empty selection go out as [] and not as null.
    Json list = Json::array();
    for (qint64 id : ids) {
        list.push_back(id);
    }
    return list;
}

} // namespace

Json bilingualText(const QString &en, const QString &ar)
{
    const QString english = en.trimmed();
    const QString arabic = ar.trimmed();
    // The fallback runs one way: " Tea " with a blank Arabic text gives "Tea" under both keys,
    // while a blank English text stays "" even when the Arabic is filled.
    return Json{{"en", english.toStdString()}, {"ar", (arabic.isEmpty() ? english : arabic).toStdString()}};
}

std::optional<QDate> recordDay(const Json *value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    QString text = jsonText(*value).trimmed();
    // Ten characters are taken as a bare date such as 2024-03-05; longer text has to parse as a
    // date with a time.
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
    }
    // A space between date and time is turned into the ISO separator, so "2024-03-05 14:30:00" is
    // parsed as "2024-03-05T14:30:00".
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
    }
    // The parsed time only proves that the whole text is readable; the day itself comes from the
    // first ten characters. So "2024-03-05T23:30:00Z" gives 5 March even on a till whose local
    // date is already 6 March, and a good date followed by a broken time gives none.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(text, Qt::ISODate);
    }
    // The day as written, whatever the zone.
    return time.isValid() ? std::optional<QDate>(QDate::fromString(text.left(10), Qt::ISODate)) : std::nullopt;
}

QString recordAmountText(const Json *value)
{
    if (!value || value->is_null()) {
        return {};
    }
    if (value->is_object()) {
        return jsonTextOf(*value, "amount");
    }
    return jsonText(*value);
}

bool optionTypeTakesValues(const std::optional<QString> &type)
{
    static const QStringList kWithValues{QStringLiteral("select"), QStringLiteral("multiple_select"),
                                         QStringLiteral("checkbox"), QStringLiteral("radio")};
    return type && kWithValues.contains(*type);
}

void toggleId(std::vector<qint64> &ids, qint64 id, bool selected)
{
    // Asking for the state an id already has changes nothing, so callers need not look first. With
    // 3, 7 in the list, adding 7 leaves it as it is, adding 5 gives 3, 7, 5, and removing 3 from
    // that gives 7, 5.
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (selected && found == ids.end()) {
        ids.push_back(id);
    } else if (!selected && found != ids.end()) {
        ids.erase(found);
    }
}

// --- option values, options, recipe lines ----------------------------------------------------

ProductOptionValue ProductOptionValue::from(const Json &record)
{
    ProductOptionValue value;
    const Json *label = jsonFind(record, "label");
    value.labelEn = productTextFor(label, "en");
    value.labelAr = productTextFor(label, "ar");
    value.price = recordAmountText(jsonFind(record, "price"));
    const QString type = productEnumId(jsonFind(record, "price_type"));
    // The type is sent back on every save, so a record without one gets a default here and an
    // empty type does not go out.
    value.priceType = type.isEmpty() ? QStringLiteral("fixed") : type;
    return value;
}

Json ProductOptionValue::toJson() const
{
    // A blank price goes out as 0, meaning no surcharge. Text that cannot be read would become 0
    // too, which is why check() has to stop it before this runs.
    return Json{{"label", bilingualText(labelEn, labelAr)},
                {"price", productNumberOr(price, Json(0))},
                {"price_type", priceType.toStdString()}};
}

bool ProductOptionValue::priceReadable() const
{
    // Blank passes because toJson has a meaning for it; "abc" does not, and check() then reports
    // the value's position.
    return price.trimmed().isEmpty() || parseFiniteNumber(price).has_value();
}

ProductOption ProductOption::from(const Json &record)
{
    ProductOption option;
    const Json *name = jsonFind(record, "name");
    option.nameEn = productTextFor(name, "en");
    option.nameAr = productTextFor(name, "ar");
    option.type = productEnumId(jsonFind(record, "type"));
    const Json *required = jsonFind(record, "is_required");
    // Only a JSON true makes the option required. The type is tested first because get<bool>()
    // throws on a value that is not a boolean.
    option.required = required && required->is_boolean() && required->get<bool>();
    for (const Json &value : jsonMaps(jsonFind(record, "values"))) {
        option.values.push_back(ProductOptionValue::from(value));
    }
    return option;
}

Json ProductOption::toJson() const
{
    Json values = Json::array();
    // The local array hides the member of the same name, hence this->. The values are written
    // whatever the option's type is.
    for (const ProductOptionValue &value : this->values) {
        values.push_back(value.toJson());
    }
    return Json{{"name", bilingualText(nameEn, nameAr)},
                {"type", type ? Json(type->toStdString()) : Json(nullptr)},
                {"is_required", required},
                {"values", values}};
}

ProductRecipeLine ProductRecipeLine::from(const Json &record)
{
    ProductRecipeLine line;
    const Json *ingredient = jsonFind(record, "ingredient");
    // The ingredient may come nested or as a bare key: {"ingredient": {"id": 5}} and
    // {"ingredient_id": 5} both give 5. Once a nested object is there, the bare key is not
    // consulted.
    const Json *id = ingredient && ingredient->is_object() ? jsonValue(*ingredient, "id") : jsonValue(record, "ingredient_id");
    if (id && id->is_number()) {
        line.ingredientId = static_cast<qint64>(id->get<double>());
    }
    line.quantity = jsonTextOf(record, "quantity");
    line.loss = jsonTextOf(record, "loss_pct");
    line.note = jsonTextOf(record, "note");
    return line;
}

Json ProductRecipeLine::toJson() const
{
    // A line whose ingredient is not chosen yet still converts, with a null id. The fingerprint
    // relies on this to notice the added line, while body() leaves such lines out.
    Json line{{"ingredient_id", ingredientId ? Json(*ingredientId) : Json(nullptr)},
              {"quantity", productNumberOr(quantity, Json(0))}};
    // A blank loss or note leaves its key out, whereas the quantity is written every time.
    if (!loss.trimmed().isEmpty()) {
        line["loss_pct"] = productNumberOr(loss, Json(nullptr));
    }
    if (!note.trimmed().isEmpty()) {
        line["note"] = note.trimmed().toStdString();
    }
    return line;
}

// --- the whole product -----------------------------------------------------------------------

ProductFormValues ProductFormValues::from(const Json &record)
{
    ProductFormValues v;
    const Json *name = jsonFind(record, "name");
    v.nameEn = productTextFor(name, "en");
    v.nameAr = productTextFor(name, "ar");
    const Json *description = jsonFind(record, "description");
    v.descEn = productTextFor(description, "en");
    v.descAr = productTextFor(description, "ar");
    v.sku = jsonTextOf(record, "sku");
    v.price = recordAmountText(jsonFind(record, "price"));
    v.specialPrice = recordAmountText(jsonFind(record, "special_price"));
    // Read as the types' ids, also when the cloud gives the type as {"id": ..., "name": ...}.
    const QString specialType = productEnumId(jsonFind(record, "special_price_type"));
    v.specialType = specialType.isEmpty() ? QStringLiteral("fixed") : specialType;
    // The schedule goes out under these keys, so it is read back from them: a save of an
    // unchanged product keeps its special price's period.
    v.specialStart = recordDay(jsonFind(record, "special_price_start"));
    v.specialEnd = recordDay(jsonFind(record, "special_price_end"));
    const Json *active = jsonFind(record, "is_active");
    // A product counts as active unless the record holds an explicit false; a missing or
    // non-boolean flag leaves it active.
    v.active = !(active && active->is_boolean() && !active->get<bool>());
    v.categoryIds = productIdList(jsonFind(record, "categories"));
    v.taxIds = productIdList(jsonFind(record, "taxes"));
    for (const Json &option : jsonMaps(jsonFind(record, "options"))) {
        v.options.push_back(ProductOption::from(option));
    }
    if (const Json *thumbnail = jsonFind(record, "thumbnail"); thumbnail && thumbnail->is_object()) {
        const Json *id = jsonValue(*thumbnail, "id");
        v.thumbId = id ? jsonWhole(*id) : std::nullopt;
        QString url = jsonTextOf(*thumbnail, "url");
        // The preview address stands in when the thumbnail has no main one. The address is for
        // display; a save refers to the photo by thumbId.
        if (url.isEmpty()) {
            url = jsonTextOf(*thumbnail, "preview_image_url");
        }
        v.thumbUrl = url;
    }
    for (const Json &line : jsonMaps(jsonFind(record, "ingredients"))) {
        v.recipes.push_back(ProductRecipeLine::from(line));
    }
    v.newFrom = recordDay(jsonFind(record, "new_from"));
    v.newTo = recordDay(jsonFind(record, "new_to"));
    return v;
}

ProductFormValues::Check ProductFormValues::check() const
{
    // The Arabic name needs no check, since bilingualText fills a blank one from the English.
    if (nameEn.trimmed().isEmpty()) {
        return {ProductFormProblem::nameMissing};
    }
    const std::optional<double> base = parseFiniteNumber(price);
    // Zero is accepted, so a free product can be saved; blank text, unreadable text and -1 are
    // refused.
    if (!base || *base < 0) {
        return {ProductFormProblem::priceInvalid};
    }
    // A value's price that cannot be read would go out as 0 and make a paid modifier free.
    for (int o = 0; o < static_cast<int>(options.size()); ++o) {
        const auto &values = options[static_cast<size_t>(o)].values;
        for (int i = 0; i < static_cast<int>(values.size()); ++i) {
            if (!values[static_cast<size_t>(i)].priceReadable()) {
                // Both indices count from 0: a bad price on the first value of the second option
                // returns 1, 0. The search ends there, so later bad prices surface on the
                // following saves.
                return {ProductFormProblem::optionPriceInvalid, o, i};
            }
        }
    }
    return {};
}

Json ProductFormValues::body(std::optional<qint64> menuId) const
{
    // Name, price, active flag, categories, taxes, options and ingredients are present in every
    // body, the lists even when empty. The other keys appear only when they have a value.
    Json body = Json::object();
    body["name"] = bilingualText(nameEn, nameAr);
    // Text in either language is enough to send both entries.
    if (!descEn.trimmed().isEmpty() || !descAr.trimmed().isEmpty()) {
        body["description"] = bilingualText(descEn, descAr);
    }
    if (menuId) {
        body["menu_id"] = *menuId;
    }
    body["price"] = productNumberOr(price, Json(nullptr));
    body["is_active"] = active;
    if (!sku.trimmed().isEmpty()) {
        body["sku"] = sku.trimmed().toStdString();
    }
    body["categories"] = productIdsJson(categoryIds);
    body["taxes"] = productIdsJson(taxIds);
    // The special price governs its whole group: with the amount blank, the type and the start and
    // end dates stay out even if they are set.
    if (!specialPrice.trimmed().isEmpty()) {
        body["special_price"] = productNumberOr(specialPrice, Json(nullptr));
        body["special_price_type"] = specialType.toStdString();
        if (specialStart) {
            body["special_price_start"] = isoDay(*specialStart).toStdString();
        }
        if (specialEnd) {
            body["special_price_end"] = isoDay(*specialEnd).toStdString();
        }
    }
    Json optionList = Json::array();
    for (const ProductOption &option : options) {
        optionList.push_back(option.toJson());
    }
    body["options"] = optionList;
    Json lines = Json::array();
    for (const ProductRecipeLine &line : recipes) {
        // A recipe line still without an ingredient is dropped silently and does not block the
        // save.
        if (line.ingredientId) {
            lines.push_back(line.toJson());
        }
    }
    body["ingredients"] = lines;
    if (thumbId) {
        body["files"] = Json{{"thumbnail", *thumbId}};
    }
    if (newFrom) {
        body["new_from"] = isoDay(*newFrom).toStdString();
    }
    if (newTo) {
        body["new_to"] = isoDay(*newTo).toStdString();
    }
    return body;
}

QString ProductFormValues::fingerprint() const
{
    // Sorted copies make the order of choosing irrelevant: 7, 3 and 3, 7 give the same
    // fingerprint. The members keep their order, which body() sends.
    std::vector<qint64> categories = categoryIds;
    std::vector<qint64> taxes = taxIds;
    std::sort(categories.begin(), categories.end());
    std::sort(taxes.begin(), taxes.end());
    Json optionList = Json::array();
    for (const ProductOption &option : options) {
        // Options are compared as they would be sent, so a value's price changed from "5" to "5.0"
        // is no edit. The product's own price is compared as typed below, where the same change
        // counts as one.
        optionList.push_back(option.toJson());
    }
    Json lines = Json::array();
    for (const ProductRecipeLine &line : recipes) {
        lines.push_back(line.toJson());
    }
    // Each value is told apart by its position, so absent ones are written as null and not
    // skipped. A new editable field has to be added here as well, or changing it alone would leave
    // the fingerprint equal and the edit unnoticed.
    const Json entries = Json::array({toJson(nameEn), toJson(nameAr), toJson(sku), toJson(descEn), toJson(descAr),
                                      productIdsJson(categories), productIdsJson(taxes), active, toJson(price),
                                      toJson(specialPrice), toJson(specialType), productDateOrNull(specialStart),
                                      productDateOrNull(specialEnd), optionList, lines,
                                      thumbId ? Json(*thumbId) : Json(nullptr), productDateOrNull(newFrom),
                                      productDateOrNull(newTo)});
    return QString::fromUtf8(dumpJson(entries));
}

} // namespace corvane
