/*
 * Builds the edge's long-lived objects in dependency order and returns them in one heap-allocated
 * runtime. Each store is loaded into its member first, and the server is then built over them,
 * keeping pointers to the snapshots, orders and staff. The runtime must therefore stay at one
 * address while the server lives, which passing on the unique_ptr respects.
 */
#include "edge/edge_entrypoint.h"

#include "core/diagnostics.h"

namespace corvane {

std::unique_ptr<EdgeRuntime> startEdge(const EdgeRequest &request, EdgeCloudClients clients)
{
    auto runtime = std::make_unique<EdgeRuntime>();
    runtime->identity = EdgeIdentity::loadOrCreate();
    runtime->tls = EdgeTls::loadOrCreate(QStringLiteral("Kivora Edge ") + runtime->identity.edgeId);
    runtime->devices = EdgeDeviceStore::load();
    runtime->pairing = EdgePairing(EdgePairing::kCodeLifetimeSeconds);
    runtime->branch = EdgeBranchConfig::load();
    if (!runtime->branch) {
        Diagnostics::note(
            QStringLiteral("edge: no branch configuration — read endpoints will report not_configured"));
    }
    if (runtime->branch) {
        runtime->orders = EdgeOrderStore::load(runtime->branch->branchId);
    }
    runtime->staff = EdgeStaffStore::load();
    runtime->staff.pruneExpired();
    // Without a branch there is no order store, so this pointer is null and the order routes
    // answer 409 not_configured.
    EdgeServer::Stores stores{&runtime->snapshots, runtime->orders ? &*runtime->orders : nullptr, &runtime->staff,
                              std::move(clients)};
    runtime->server = std::make_unique<EdgeServer>(runtime->identity, runtime->devices, runtime->pairing,
                                                   runtime->tls, request.portOrDefault(), runtime->branch,
                                                   std::move(stores), EdgeKnownTablets::load());
    try {
        runtime->server->start();
    } catch (...) {
        Diagnostics::record(std::current_exception(), QStringLiteral("edge-start"));
    }
    runtime->preferences = EdgePreferences::load();
    return runtime;
}

} // namespace corvane
