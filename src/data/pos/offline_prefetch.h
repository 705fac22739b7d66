#pragma once

// Refreshes the register's offline caches (configuration, menu, tables) and the menu photos
// from the cloud. Started after every successful sync run, not awaited.

#include "core/provider.h"
#include "data/remote/api_client.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class OfflinePrefetch {
public:
    // The caches of the client's tenant and of `branchId` (none: no branch selected).
    OfflinePrefetch(ApiClient client, std::optional<qint64> branchId)
        : client_(std::move(client)), branchId_(branchId)
    {
    }

    // With a fresh cart id: the configuration of the branch is saved; when it names a
    // `menu_id`, that menu is saved and its photos warmed. A failure there, or an answer that
    // is not a JSON object, skips the rest of that leg and leaves its caches as they were.
    // Then, in every case, the branch's tables are fetched and saved. Never fails.
    QCoro::Task<> warm() const;

private:
    ApiClient client_;
    std::optional<qint64> branchId_;
};

// Over the till's one API client and the selected branch.
extern Provider<OfflinePrefetch> offlinePrefetchProvider;

// While read, warms the caches after every successful sync run, not awaited; failures are
// ignored. The root window keeps it for the life of the till.
extern Provider<bool> offlinePrefetchAfterSyncProvider;

} // namespace corvane
