#pragma once

#include "data/remote/api_client.h"

#include <QString>

#include <optional>

namespace corvane {

// The cloud's first message for one field of a refused form: only for a 422 answer whose body's
// `errors` is a map; the field's entry gives its first element (as text) when it is a non-empty
// list, itself when it is a non-empty text. None in every other case.
std::optional<QString> apiFieldError(const ApiException &error, const char *field);

} // namespace corvane
