#pragma once

// For tests that drop a till's container themselves: drops it and lets the database's last
// queries come back, so that its worker thread has ended before the temporary folder goes (and
// before the process exits).

#include "core/provider.h"
#include "data/providers/data_providers.h"
#include "support/patience.h"

#include <QTest>

#include <memory>

namespace corvane::test {

inline void closeDatabase(std::unique_ptr<ProviderContainer> &c)
{
    std::weak_ptr<AppDatabase> database;
    if (c->exists(appDatabaseProvider)) {
        database = c->read(appDatabaseProvider);
    }
    c.reset();
    if (!test::waitFor([&database]() { return database.expired(); })) {
        qWarning("the database is still open");
    }
}

} // namespace corvane::test
