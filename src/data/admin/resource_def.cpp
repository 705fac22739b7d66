/*
 * Builds the field definitions that the resource declarations are made of, and turns a cloud
 * record into the short texts of a list row. The factories fill in only what their field type
 * needs and leave the rest at the defaults of FieldDef. The row helpers take the record by const
 * reference, keep no state and give an empty text for a missing value, so they can be stored as a
 * RecordText or called inside another renderer.
 */
#include "data/admin/resource_def.h"

namespace corvane {

FieldDef FieldDef::translatable(QString key, QString label)
{
    FieldDef field;
    field.key = std::move(key);
    field.label = std::move(label);
    field.type = FieldType::translatable;
    return field;
}

FieldDef FieldDef::relation(QString key, QString label, QString endpoint, FieldReader reader)
{
    FieldDef field;
    field.key = std::move(key);
    field.label = std::move(label);
    field.type = FieldType::relation;
    field.relationEndpoint = std::move(endpoint);
    field.reader = std::move(reader);
    return field;
}

FieldDef FieldDef::select(QString key, QString label, std::vector<FieldOption> options, Json defaultValue)
{
    FieldDef field;
    field.key = std::move(key);
    field.label = std::move(label);
    field.type = FieldType::select;
    field.options = std::move(options);
    field.defaultValue = std::move(defaultValue);
    return field;
}

FieldDef FieldDef::multiselect(QString key, QString label, std::vector<FieldOption> options)
{
    FieldDef field;
    field.key = std::move(key);
    field.label = std::move(label);
    field.type = FieldType::multiselect;
    field.options = std::move(options);
    return field;
}

// Key and label are fixed, so a form can hold only one repeater without two fields sharing the key
// "values". It is also the one factory that makes its field optional.
FieldDef FieldDef::repeater(std::vector<FieldDef> subfields)
{
    FieldDef field;
    field.key = QStringLiteral("values");
    field.label = QStringLiteral("Values (for select/checkbox/radio types)");
    field.type = FieldType::repeater;
    field.required = false;
    field.subfields = std::move(subfields);
    return field;
}

QString ResourceDef::singular() const
{
    if (!singularTitle.isEmpty()) {
        return singularTitle;
    }
    if (title.endsWith(QLatin1String("ies"))) {
        return title.chopped(3) + QLatin1Char('y');
    }
    // These endings are tried before the bare "s": "Taxes" loses "es" and gives "Tax", where the
    // last rule alone would leave "Taxe". "Menus" matches none of them and becomes "Menu".
    for (const char *ending : {"ches", "shes", "sses", "xes"}) {
        if (title.endsWith(QLatin1String(ending))) {
            return title.chopped(2);
        }
    }
    return title.endsWith(QLatin1Char('s')) ? title.chopped(1) : title;
}

QString fstr(const Json &record, const char *key, const QString &lang)
{
    return localizedTextOf(record, key, lang);
}

QString fnested(const Json &record, const char *key, const QString &lang)
{
    const Json *value = jsonFind(record, key);
    if (!value || !value->is_object()) {
        return {};
    }
    return localizedTextOf(*value, "name", lang);
}

QString fmoney(const Json &record, const char *key)
{
    const Json *value = jsonValue(record, key);
    if (!value) {
        return {};
    }
    // A map with no usable `formatted` falls through to its `amount`, which is shown without any
    // currency added here.
    if (value->is_object()) {
        if (const Json *formatted = jsonValue(*value, "formatted")) {
            return jsonText(*formatted);
        }
        return jsonTextOf(*value, "amount");
    }
    return jsonText(*value);
}

bool fbool(const Json &record)
{
    const Json *value = jsonFind(record, "is_active");
    // The type is checked before get<bool>(), which throws on a value of another type; a 1 or
    // "true" therefore counts as inactive.
    return value && value->is_boolean() && value->get<bool>();
}

QString resourceRowTitle(const Json &record, const QString &lang)
{
    for (const char *key : {"name", "reference_no", "order_number", "code", "currency_name", "username"}) {
        const QString text = localizedTextOf(record, key, lang);
        if (!text.isEmpty()) {
            return text;
        }
    }
    return QLatin1Char('#') + jsonTextOf(record, "id");
}

RowTrailing activeTrailing(const Json &record, const QString &)
{
    RowTrailing trailing;
    trailing.kind = RowTrailing::Kind::activeChip;
    trailing.active = fbool(record);
    return trailing;
}

RowTrailing textTrailing(QString text)
{
    RowTrailing trailing;
    trailing.kind = RowTrailing::Kind::text;
    trailing.text = std::move(text);
    return trailing;
}

} // namespace corvane
