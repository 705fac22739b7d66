#pragma once

// The edge role's start-up after its log is open: identity, TLS material, paired devices, the
// pairing holder, the branch configuration, the order store of its branch (only with one), the
// staff sessions (expired ones pruned), then the server with the known tablets' addresses (those
// of devices no longer paired and unrevoked forgotten; a failure to listen is logged and the
// start-up goes on, so the window still opens), then the window preferences. Everything is
// made once and shared by the server and the window for the life of the process.

#include "edge/edge_args.h"
#include "edge/edge_branch_config.h"
#include "edge/edge_cloud_client.h"
#include "edge/edge_devices.h"
#include "edge/edge_identity.h"
#include "edge/edge_orders.h"
#include "edge/edge_pairing.h"
#include "edge/edge_preferences.h"
#include "edge/edge_server.h"
#include "edge/edge_snapshots.h"
#include "edge/edge_staff.h"
#include "edge/edge_tls.h"

#include <memory>
#include <optional>

namespace corvane {

// Members are destroyed in reverse order: the server goes before the stores it shares, so a
// request still waiting on the cloud, which checks the server after each await, never reaches a
// store that is gone. Keep the server declared after them.
struct EdgeRuntime {
    EdgeIdentity identity;
    EdgeTls tls;
    EdgeDeviceStore devices;
    EdgePairing pairing;
    std::optional<EdgeBranchConfig> branch;
    std::optional<EdgeOrderStore> orders;
    EdgeStaffStore staff;
    EdgeSnapshotStore snapshots;
    std::unique_ptr<EdgeServer> server;
    EdgePreferences preferences;
};

// Throws when the identity or new TLS material cannot be written, or an order returned to the
// queue or the pruned staff sessions cannot be written back (the caller logs it). `clients`
// makes the cloud clients (production time limits unless a test gives others).
std::unique_ptr<EdgeRuntime> startEdge(const EdgeRequest &request, EdgeCloudClients clients = EdgeCloudClients());

} // namespace corvane
