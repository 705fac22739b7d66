/*
 * Picks one field's message out of a refused form's 422 answer, checking each step of the body's
 * shape before going deeper.
 */
#include "data/remote/api_field_error.h"

namespace corvane {

std::optional<QString> apiFieldError(const ApiException &error, const char *field)
{
    if (error.statusCode() != 422 || !error.body() || !error.body()->is_object()) {
        return std::nullopt;
    }
    const Json *errors = jsonFind(*error.body(), "errors");
    if (!errors || !errors->is_object()) {
        return std::nullopt;
    }
    const Json *entry = jsonFind(*errors, field);
    if (!entry) {
        return std::nullopt;
    }
    // An empty list has no front to read, so it falls through to nullopt at the end.
    if (entry->is_array() && !entry->empty()) {
        return jsonText(entry->front());
    }
    if (entry->is_string() && !entry->get_ref<const std::string &>().empty()) {
        return toQString(entry->get<std::string>());
    }
    return std::nullopt;
}

} // namespace corvane
