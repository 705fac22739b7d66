/*
 * Turns record values into what the generic screens show and send: language maps and labels on
 * reading, a nested body on saving, and an error text when a save is refused. The functions keep
 * no state and depend only on their arguments, so a screen may call them in any order.
 */
#include "data/admin/resource_values.h"

#include "data/remote/api_client.h"

namespace corvane {

namespace {

Json resourceLocaleCopy(const Json &map)
{
    Json copy = Json::object();
    for (const auto &[key, value] : map.items()) {
        copy[key] = value;
    }
    return copy;
}

} // namespace

Json readLocaleMap(const Json &value)
{
    if (value.is_object()) {
        return resourceLocaleCopy(value);
    }
    // Null is caught before jsonText(), so it becomes the empty text and ends as {} below.
    const QString text = value.is_null() ? QString() : jsonText(value).trimmed();
    if (text.startsWith(QLatin1Char('{'))) {
        // A text that starts with "{" but does not parse to an object falls through and is kept as
        // plain text: "{abc" gives {"en": "{abc"}.
        const std::optional<Json> decoded = parseJson(text.toUtf8());
        if (decoded && decoded->is_object()) {
            return resourceLocaleCopy(*decoded);
        }
    }
    Json map = Json::object();
    if (!text.isEmpty()) {
        map["en"] = toJson(text);
    }
    return map;
}

Json nestDottedKeys(const std::vector<std::pair<QString, Json>> &flat)
{
    Json body = Json::object();
    for (const auto &[key, value] : flat) {
        if (!key.contains(QLatin1Char('.'))) {
            body[key.toStdString()] = value;
            continue;
        }
        const QStringList parts = key.split(QLatin1Char('.'));
        Json *node = &body;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            // operator[] adds a missing part as null, which the next lines turn into an object. A
            // plain value set earlier under the same part is replaced too: "a" = 1 followed by
            // "a.b" = 2 gives {"a": {"b": 2}}.
            Json &next = (*node)[parts[i].toStdString()];
            if (!next.is_object()) {
                next = Json::object();
            }
            node = &next;
        }
        (*node)[parts.last().toStdString()] = value;
    }
    return body;
}

QString resourceFailureText(const ApiException &failure)
{
    const std::optional<Json> &body = failure.body();
    const Json *errors = body ? jsonFind(*body, "errors") : nullptr;
    if (errors && !errors->is_object()) {
        errors = nullptr;
    }
    QStringList lines;
    if (errors) {
        for (const auto &[field, messages] : errors->items()) {
            // The limit counts lines, not fields, so a field skipped for its empty list does not
            // use up one of the four.
            if (lines.size() >= kResourceFormErrorLines) {
                break;
            }
            if (messages.is_array()) {
                if (messages.empty()) {
                    continue;
                }
                lines << jsonText(messages.front());
            } else {
                lines << jsonText(messages);
            }
        }
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    return joined.isEmpty() ? failure.message() : joined;
}

QString relationRecordLabel(const Json &record, const QString &lang)
{
    // The order is the preference: a record with both a name and a reference_no is shown by its
    // name.
    for (const char *key : {"name", "display_name", "reference_no"}) {
        if (const Json *value = jsonValue(record, key)) {
            return localizedText(*value, lang);
        }
    }
    return QLatin1Char('#') + jsonTextOf(record, "id");
}

QString storedRelationLabel(const Json &record, const FieldDef &field, const QString &storedId, const QString &lang)
{
    QStringList keys{field.key};
    // The key without "_id" is tried first: "branch_id" looks under "branch", then under
    // "branch_id".
    if (field.key.endsWith(QLatin1String("_id"))) {
        keys.prepend(field.key.chopped(3));
    }
    for (const QString &key : keys) {
        const Json *nested = jsonFind(record, key.toUtf8().constData());
        if (nested && nested->is_object() && jsonValue(*nested, "name")) {
            return localizedText((*nested)["name"], lang);
        }
    }
    return QLatin1Char('#') + storedId;
}

bool isSecretRecordKey(const QString &key)
{
    return key.contains(QLatin1String("api_key"), Qt::CaseInsensitive);
}

} // namespace corvane
