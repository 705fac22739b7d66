#pragma once

// The first full download for a tenant and branch: what the register needs to sell offline
// (configuration, menu, products, menu photos, tables), with progress reports for its screen.
// The screen writes the flag file (InitialDownloadStore) when it is done.

#include "core/provider.h"
#include "data/remote/api_client.h"
#include "data/sync/sync_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

struct DownloadProgress {
    // 0 to 1.
    double value = 0.0;
    // The text-table key of what is being fetched ("step_configuration" ... "download_complete").
    QString step;

    bool operator==(const DownloadProgress &) const = default;
};

class InitialSync {
public:
    using Progress = std::function<void(const DownloadProgress &)>;

    InitialSync(ApiClient api, SyncService sync) : api_(std::move(api)), sync_(std::move(sync)) {}

    // With a fresh cart id, one step after the other: configuration (0.03), menu (0.15),
    // products (0.3), photos (0.55 to 0.95), tables (0.97), done (1.0). The first three fail
    // the download; photo and table failures are ignored. The register caches written are
    // those of the client's tenant and `branchId`; a configuration, menu or tables answer that
    // is not a JSON object fails its step and is not saved.
    QCoro::Task<> run(std::optional<qint64> branchId, Progress onProgress) const;

private:
    ApiClient api_;
    SyncService sync_;
};

// Over the current API client and sync service, so a download always fetches for the current
// tenant and writes into its database.
extern Provider<InitialSync> initialSyncProvider;

} // namespace corvane
