/*
 * Turns a record into the editable values of a form, and those values back into a request body.
 * initialResourceFormState reads each field through resourceFieldValue, falls back to the field's
 * default and files the result in one of the state's maps by field type; resourceFormPayload walks
 * the same field list and takes each value from the map its type was filed in, so the two switches
 * must agree. A select or multi-select read in a foreign shape is also remembered as read, and
 * while the two copies are equal the payload leaves it out. The functions keep nothing between
 * calls: all they share is the state passed in.
 */
#include "ui/admin/resource_form_values.h"

#include "data/admin/resource_values.h"
#include "ui/format/digits.h"
#include "ui/format/number_text.h"

#include <algorithm>

namespace corvane {

namespace {

std::string resourceFormKey(const QString &key)
{
    return key.toStdString();
}

// A map is reduced to its id, else its value: {"id": 2, "name": "Mass"} becomes "2". A map with
// neither gives empty text, which the state still holds as a choice, not as none.
QString resourceChoiceText(const Json &value)
{
    if (value.is_object()) {
        for (const char *key : {"id", "value"}) {
            if (const Json *id = jsonValue(value, key)) {
                return jsonText(*id);
            }
        }
        return QString();
    }
    return jsonText(value);
}

bool resourceOptionsHold(const FieldDef &field, const QString &value)
{
    for (const FieldOption &option : field.options) {
        if (option.value == value) {
            return true;
        }
    }
    return false;
}

// Whether a value read for a select or multi-select is in another shape than the one its
// options send: a map (or a list holding one), or a value none of them holds.
bool resourceReadInOtherShape(const FieldDef &field, const Json &read)
{
    const auto other = [&field](const Json &value) {
        if (value.is_object() || value.is_array()) {
            return true;
        }
        // Without declared options there is nothing to compare with, so a plain value then counts
        // as being in the expected shape.
        return !field.options.empty() && !resourceOptionsHold(field, jsonText(value));
    };
    if (field.type == FieldType::multiselect) {
        if (!read.is_array()) {
            // Such a field starts with nothing chosen, and the payload leaves it out until
            // something is.
            return true;
        }
        return std::any_of(read.begin(), read.end(), other);
    }
    return other(read);
}

// Whole numbers are tried first, so "12" goes as the integer 12 and not as a decimal. Text that
// reads as neither gives none, which lets each caller pick its own fallback: 0 in
// resourceNumberValue, the value as it stood in normalisedRepeaterRows.
std::optional<Json> resourceWholeOrDecimal(const QString &text)
{
    const QString ascii = withAsciiDigits(text.trimmed());
    if (const std::optional<qint64> whole = parseWholeNumber(ascii)) {
        return Json(*whole);
    }
    if (const std::optional<double> decimal = parseFiniteNumber(ascii)) {
        return Json(*decimal);
    }
    return std::nullopt;
}

} // namespace

std::optional<Json> resourceFieldValue(const FieldDef &field, const Json &record)
{
    if (field.reader) {
        // A reader that yields nothing or null does not settle it: the plain key is tried next.
        if (std::optional<Json> read = field.reader(record); read && !read->is_null()) {
            return read;
        }
    }
    if (const Json *value = jsonValue(record, field.key.toUtf8().constData())) {
        return *value;
    }
    return std::nullopt;
}

ResourceFormState initialResourceFormState(const ResourceDef &def, const std::optional<Json> &record)
{
    ResourceFormState state;
    for (const FieldDef &field : def.fields) {
        const std::optional<Json> current = record ? resourceFieldValue(field, *record) : std::nullopt;
        // `current` is only what the record holds, `initial` adds the default. They stay apart
        // because the as-read copies below must never be made from a default. When editing, a
        // field the record lacks starts with its default too.
        const std::optional<Json> initial = current ? current : field.defaultValue;
        switch (field.type) {
        case FieldType::text:
        case FieldType::number:
            state.text[field.key] = initial && !initial->is_null() ? jsonText(*initial) : QString();
            break;
        case FieldType::translatable: {
            Json locales = readLocaleMap(initial.value_or(Json()));
            state.text[field.key] = jsonTextOf(locales, "en");
            state.textAr[field.key] = jsonTextOf(locales, "ar");
            // Moved last, once both halves are read from it. The whole map is kept so that
            // languages other than these two go back with the save.
            state.locales[field.key] = std::move(locales);
            break;
        }
        case FieldType::boolean:
            // Only a real JSON boolean counts: a 1 or a "true" starts as false.
            state.bools[field.key] = initial && initial->is_boolean() && initial->get<bool>();
            break;
        case FieldType::select:
        case FieldType::relation: {
            if (initial && !initial->is_null()) {
                state.choices[field.key] = resourceChoiceText(*initial);
            } else {
                state.choices[field.key] = std::nullopt;
            }
            // A relation goes back as the id of its record, the shape its choices give; a select
            // read in another shape than its options' is kept as read until it is changed.
            if (field.type == FieldType::select && current && resourceReadInOtherShape(field, *current)) {
                state.choicesAsRead[field.key] = state.choices[field.key];
            }
            break;
        }
        case FieldType::multiselect: {
            QStringList chosen;
            if (initial && initial->is_array()) {
                for (const Json &element : *initial) {
                    chosen << resourceChoiceText(element);
                }
            }
            state.multi[field.key] = chosen;
            if (current && resourceReadInOtherShape(field, *current)) {
                state.multiAsRead[field.key] = chosen;
            }
            break;
        }
        case FieldType::repeater:
            // Looks at `current`, so a repeater's default is not used: without a list in the
            // record it starts with no rows.
            state.repeats[field.key] = current && current->is_array() ? jsonMaps(&*current) : std::vector<Json>{};
            break;
        }
    }
    return state;
}

QString resourceReadValueText(const Json &value, const QString &lang)
{
    // A language map goes straight to localizedText. Any other map is searched in this order, and
    // what is found may itself be a language map, hence localizedText again.
    if (value.is_object() && !isLanguageMap(value)) {
        for (const char *key : {"name", "label", "id", "value"}) {
            if (const Json *text = jsonValue(value, key)) {
                return localizedText(*text, lang);
            }
        }
        return QString();
    }
    return localizedText(value, lang);
}

Json resourceNumberValue(const QString &text)
{
    return resourceWholeOrDecimal(text).value_or(Json(0));
}

Json resourceFormPayload(const ResourceDef &def, const ResourceFormState &state, bool editing)
{
    const auto textOf = [](const std::map<QString, QString> &map, const QString &key) {
        const auto found = map.find(key);
        return found == map.end() ? QString() : found->second;
    };
    // A list of pairs, not a map, keeps the fields in the definition's order until the dotted keys
    // are nested.
    std::vector<std::pair<QString, Json>> flat;
    for (const FieldDef &field : def.fields) {
        if (editing && field.createOnly) {
            continue;
        }
        Json value;
        switch (field.type) {
        case FieldType::text:
            value = toJson(textOf(state.text, field.key).trimmed());
            break;
        case FieldType::translatable: {
            const auto found = state.locales.find(field.key);
            value = found == state.locales.end() ? Json::object() : found->second;
            const QString en = textOf(state.text, field.key).trimmed();
            const QString ar = textOf(state.textAr, field.key).trimmed();
            if (!ar.isEmpty()) {
                value["ar"] = toJson(ar);
            } else if (!en.isEmpty()) {
                // An empty Arabic half takes the English text: "Oil" and "" send "Oil" for both.
                // It does not work the other way: an empty English half is removed from the map.
                value["ar"] = toJson(en);
            } else {
                value.erase("ar");
            }
            if (!en.isEmpty()) {
                value["en"] = toJson(en);
            } else {
                value.erase("en");
            }
            break;
        }
        case FieldType::number:
            value = resourceNumberValue(textOf(state.text, field.key));
            break;
        case FieldType::boolean: {
            const auto found = state.bools.find(field.key);
            value = found != state.bools.end() && found->second;
            break;
        }
        case FieldType::select: {
            const auto found = state.choices.find(field.key);
            // Read as {"id": 2}, the field starts as "2" in both maps and is left out. Choosing
            // "1" sends "1"; going back to "2" leaves it out again.
            if (const auto read = state.choicesAsRead.find(field.key);
                read != state.choicesAsRead.end() && found != state.choices.end() && found->second == read->second) {
                continue; // untouched: the record keeps its value as it is
            }
            value = found != state.choices.end() && found->second ? toJson(*found->second) : Json();
            break;
        }
        case FieldType::relation: {
            const auto found = state.choices.find(field.key);
            if (found != state.choices.end() && found->second) {
                // An id that reads as a whole number goes as a number ("7" as 7), any other as
                // text; no choice leaves the value null.
                const std::optional<qint64> id = parseWholeNumber(*found->second);
                value = id ? Json(*id) : toJson(*found->second);
            }
            break;
        }
        case FieldType::multiselect: {
            value = Json::array();
            const auto found = state.multi.find(field.key);
            // The lists are compared in order, so the same choices in another order count as a
            // change and are sent.
            if (const auto read = state.multiAsRead.find(field.key);
                read != state.multiAsRead.end() && found != state.multi.end() && found->second == read->second) {
                continue;
            }
            if (found != state.multi.end()) {
                for (const QString &chosen : found->second) {
                    value.push_back(toJson(chosen));
                }
            }
            break;
        }
        case FieldType::repeater: {
            value = Json::array();
            const auto found = state.repeats.find(field.key);
            if (found != state.repeats.end()) {
                for (const Json &row : found->second) {
                    value.push_back(row);
                }
            }
            break;
        }
        }
        // A `continue` in the switch skips this line, so the key is absent from the body; a null
        // value reaches it and is sent as null.
        flat.emplace_back(field.key, std::move(value));
    }
    return nestDottedKeys(flat);
}

std::vector<Json> normalisedRepeaterRows(const FieldDef &repeater, const std::vector<Json> &rows)
{
    std::vector<Json> result;
    for (const Json &row : rows) {
        Json clean = Json::object();
        for (const FieldDef &sub : repeater.subfields) {
            const std::string key = resourceFormKey(sub.key);
            // A row that is no map, or lacks the key, reads as null here, and the key is still
            // written: each cleaned row has every subfield, and no row is dropped.
            const Json value = row.is_object() && row.contains(key) ? row[key] : Json();
            const QString text = value.is_null() ? QString() : jsonText(value);
            switch (sub.type) {
            case FieldType::number:
                // Text that is no number keeps the original value instead of becoming 0, unlike a
                // number field of the form itself.
                clean[key] = resourceWholeOrDecimal(text).value_or(value);
                break;
            case FieldType::relation: {
                const std::optional<qint64> id = parseWholeNumber(text);
                clean[key] = id ? Json(*id) : value;
                break;
            }
            case FieldType::translatable:
                clean[key] = readLocaleMap(value);
                break;
            default:
                clean[key] = value;
                break;
            }
        }
        result.push_back(std::move(clean));
    }
    return result;
}

} // namespace corvane
