#pragma once

// The register's tables in the cloud beyond single requests of the register API: merging
// tables in the register and session, the tables viewer with its offline copy, and one table's
// detail. The register engine keeps the operations' names (PosController::mergeTable and the
// rest) and gives the register, session and mode from its state.

#include "core/json.h"
#include "core/provider.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

namespace tables {

// Merges `tableIds` into `tableId` in the register and session of the branch.
QCoro::Task<> merge(PosApi api, qint64 tableId, std::vector<qint64> tableIds, QString type,
                    std::optional<qint64> branchId, Json registerId, Json sessionId);

// The tables viewer of the branch: online fetched and saved in the tenant and selected
// branch's register cache, offline that cached copy (else the empty map).
QCoro::Task<Json> viewer(bool offline, ApiClient client, std::optional<qint64> branchId, QString tenant,
                         std::optional<qint64> selectedBranch);

} // namespace tables

// One table's detail. Auto-disposed.
extern Family<qint64, FutureProvider<Json>> tableDetailProvider;

} // namespace corvane
