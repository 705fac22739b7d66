#pragma once

// Rules on record values that the generic list, detail and form screens share.

#include "core/json.h"
#include "data/admin/resource_def.h"

#include <QString>

#include <utility>
#include <vector>

namespace corvane {

class ApiException;

// A translatable value as a language map: a map is copied (keys as text); a text holding a JSON
// object is decoded; any other non-blank text is {"en": text}; blanks and null give {}.
Json readLocaleMap(const Json &value);

// The flat key -> value pairs of a form as the request body: a key with "." is nested
// ("options.paper_size" -> {"options": {"paper_size": ...}}), in the given order.
Json nestDottedKeys(const std::vector<std::pair<QString, Json>> &flat);

// The text a form shows for a failed save: the first message of each of at most four fields
// of a 422 answer's `errors`, one per line (a field whose list of messages is empty is
// skipped); else the exception's message.
QString resourceFailureText(const ApiException &failure);
inline constexpr int kResourceFormErrorLines = 4;

// How a relation's choice names a related record: its name, display_name or reference_no shown
// in `lang`, else "#" and its id.
QString relationRecordLabel(const Json &record, const QString &lang);

// The name under which a form shows a relation's stored choice that its drop-down does not
// list: the record's nested map of the relation (under the field's key, or the key without
// "_id") by its name shown in `lang`, else "#" and the stored id.
QString storedRelationLabel(const Json &record, const FieldDef &field, const QString &storedId, const QString &lang);

// Record keys whose values are secrets and are never shown (an agent's "api_key").
bool isSecretRecordKey(const QString &key);

} // namespace corvane
