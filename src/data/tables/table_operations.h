#pragma once

// The register's tables in the cloud beyond single requests of the register API: merging
// tables in the register and session, the tables viewer with its offline copy, and one table's
// detail. The register engine keeps the operations' names (PosController::mergeTable and the
// rest) and gives the register, session and mode from its state.

#include "core/json.h"
#include "core/provider.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

namespace tables {

// The table writes. Each is sent once; when its outcome is unknown (the answer lost, the
// time-out, a portal's page) `checking` is called and the table is read back until it shows the
// write done or the settling window has passed (sendWrite). A write of a table that failed
// before reads the table first and is not sent again when the table already shows it done.
// While a write of a table runs (sent or settling), writeUnderway() holds for that table (and
// for the target of a move), so that no screen sends a second one meanwhile. A `beforeSend`
// given makes the write read the table first too (an earlier write on it may still land): when
// the table shows this write done nothing is sent, else `beforeSend` is called before sending
// and may refuse by throwing.
using Checking = std::function<void()>;

QCoro::Task<> makeAvailable(PosApi api, qint64 tableId, Checking checking = {}, Checking beforeSend = {});
QCoro::Task<> reserve(PosApi api, qint64 tableId, Checking checking = {}, Checking beforeSend = {});
// `waiterId` none removes the waiter.
QCoro::Task<> assignWaiter(PosApi api, qint64 tableId, std::optional<Json> waiterId, Checking checking = {}, Checking beforeSend = {});
// Moves the order of `tableId` to the free table `targetId`.
QCoro::Task<> transfer(PosApi api, qint64 tableId, qint64 targetId, Checking checking = {}, Checking beforeSend = {});
// Dissolves the merge group `mergeId`; `memberTableId`, a table of the group, is read back (without
// it an unknown outcome stays unknown).
QCoro::Task<> split(PosApi api, qint64 mergeId, std::optional<qint64> memberTableId, Checking checking = {}, Checking beforeSend = {});
// Merges `tableIds` into `tableId` in the register and session of the branch.
QCoro::Task<> merge(PosApi api, qint64 tableId, std::vector<qint64> tableIds, QString type,
                    std::optional<qint64> branchId, Json registerId, Json sessionId, Checking checking = {}, Checking beforeSend = {});

bool writeUnderway(qint64 tableId);

// The read-back each write settles by (the table showing it done), for the look after its
// window when its outcome stayed open (the register engine's table marks).
WriteReadBack availableShown(PosApi api, qint64 tableId);
WriteReadBack reservedShown(PosApi api, qint64 tableId);
WriteReadBack waiterShown(PosApi api, qint64 tableId, std::optional<Json> waiterId);
WriteReadBack transferShown(PosApi api, qint64 targetId);
WriteReadBack splitShown(PosApi api, qint64 mergeId, std::optional<qint64> memberTableId);
WriteReadBack mergeShown(PosApi api, qint64 tableId, std::vector<qint64> tableIds);

// The tables viewer of the branch: online fetched and saved in the tenant and selected
// branch's register cache, offline that cached copy (else the empty map).
QCoro::Task<Json> viewer(bool offline, ApiClient client, std::optional<qint64> branchId, QString tenant,
                         std::optional<qint64> selectedBranch);

} // namespace tables

// One table's detail. Auto-disposed.
extern Family<qint64, FutureProvider<Json>> tableDetailProvider;

} // namespace corvane
