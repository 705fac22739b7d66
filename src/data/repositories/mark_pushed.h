#pragma once

// Marking a row of a pushed table (customers, orders, cash movements) as accepted by the cloud.

#include "data/local/app_database.h"
#include "data/local/sync_status.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// Writes `changes` to the row with `uuid`, marked synced and, when the cloud gave one, with the
// cloud's id. Gives the number of rows changed (0 when no row has that uuid).
template <class Companion>
QCoro::Task<int> markRowPushed(AppDatabase &database, QString uuid, std::optional<qint64> serverId,
                               Companion changes = {})
{
    changes.syncStatus = SyncStatus::synced;
    if (serverId) {
        changes.serverId = serverId;
    }
    return database.run([changes, uuid](SqlSession &s) {
        return s.update(changes, QStringLiteral("\"uuid\" = ?"), {uuid});
    });
}

} // namespace corvane
