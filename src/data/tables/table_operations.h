#pragma once

// The register's tables in the cloud beyond single requests of the register API: merging
// tables in the register and session, the tables viewer with its offline copy, and one table's
// detail. The register engine keeps the operations' names (PosController::mergeTable and the
// rest) and gives the register, session and mode from its state. The book's names of a table
// and its writes are in data/orders/order_writes.h.

#include "core/json.h"
#include "core/provider.h"
#include "data/orders/order_writes.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

namespace tables {

// The table writes. Each goes through the one book of writes left open
// (data/remote/open_writes.h, writeOnce), named by the tables it touches ("tables/<id>",
// tablePath(), the move's target too): it reads those tables first (a failed read sends
// nothing: WriteNotChecked) and sends nothing when they already show it done; an earlier action
// left open on them and not shown by that read refuses it (WriteLeftOpen) until the caller
// sends with `again`. Sent once; when its outcome is unknown (the answer lost, the time-out, a
// portal's page) `checking` is called and the tables are read back until they show the write
// done or the settling window has passed (sendWrite); one still unseen then stays in the book
// and is looked at after the window. While a write of a table is out, the book's
// settling(tablePath(id)) holds for it (and for the target of a move).
using Checking = std::function<void()>;

QCoro::Task<> makeAvailable(ProviderContainer *container, PosApi api, qint64 tableId, Checking checking = {}, bool again = false);
QCoro::Task<> reserve(ProviderContainer *container, PosApi api, qint64 tableId, Checking checking = {}, bool again = false);
// `waiterId` none removes the waiter.
QCoro::Task<> assignWaiter(ProviderContainer *container, PosApi api, qint64 tableId, std::optional<Json> waiterId,
                           Checking checking = {}, bool again = false);
// Moves the order of `tableId` to the free table `targetId`.
QCoro::Task<> transfer(ProviderContainer *container, PosApi api, qint64 tableId, qint64 targetId, Checking checking = {},
                       bool again = false);
// Dissolves the merge group `mergeId`; `memberTableId`, a table of the group, is read (without it
// an unknown outcome stays unknown).
QCoro::Task<> split(ProviderContainer *container, PosApi api, qint64 mergeId, std::optional<qint64> memberTableId,
                    Checking checking = {}, bool again = false);
// Merges `tableIds` into `tableId` in the register and session of the branch.
QCoro::Task<> merge(ProviderContainer *container, PosApi api, qint64 tableId, std::vector<qint64> tableIds, QString type,
                    std::optional<qint64> branchId, Json registerId, Json sessionId, Checking checking = {}, bool again = false);

// The tables viewer of the branch: online fetched and saved in the tenant and selected
// branch's register cache, offline that cached copy (else the empty map).
QCoro::Task<Json> viewer(bool offline, ApiClient client, std::optional<qint64> branchId, QString tenant,
                         std::optional<qint64> selectedBranch);

} // namespace tables

// One table's detail. Auto-disposed.
extern Family<qint64, FutureProvider<Json>> tableDetailProvider;

} // namespace corvane
