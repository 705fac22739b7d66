#pragma once

// JSON written in a test as text (a raw string literal); the test fails loudly when the text
// does not parse.

#include "core/json.h"

#include <QByteArray>

namespace corvane::test {

inline Json json(const char *text)
{
    return parseJson(QByteArray(text)).value();
}

} // namespace corvane::test
