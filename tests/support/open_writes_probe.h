#pragma once

// What the book of writes left open (data/remote/open_writes.h) holds for a record, as the
// tests ask it.

#include "core/provider.h"
#include "data/remote/open_writes.h"

#include <QString>

namespace corvane::test {

// Whether a write on the record at `path` is out and its outcome not settled yet.
inline bool writeSettling(ProviderContainer &container, const QString &path)
{
    return container.read(openWritesProvider).settling(path);
}

// Whether a write on the record at `path` was left open past its settling window.
inline bool writeLeftOpen(ProviderContainer &container, const QString &path)
{
    return !container.read(openWritesProvider).leftOpen(path).empty();
}

} // namespace corvane::test
