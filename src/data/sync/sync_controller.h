#pragma once

// The shared sync state of the till and what starts runs. The sync engine runs on triggers
// only, never on a timer: connectivity regained and manual offline switched off (AutoSync),
// sign-in, local writes, saved or deleted products and the "Sync now" buttons (each calls
// SyncController::syncNow). A trigger that arrives while a run is in progress is ignored.

#include "core/async_value.h"
#include "core/provider.h"
#include "data/providers/data_providers.h"
#include "data/sync/sync_state.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class SyncController : public Notifier<SyncEngineState> {
public:
    SyncEngineState build() override { return SyncEngineState{}; }

    // Starts one run unless one is in progress, and publishes its outcome: idle with the time
    // and report, or offline (network), unauthorized, or error with the failure's message.
    // A successful run is announced through syncSuccessesProvider. Never fails.
    QCoro::Task<> syncNow();

    // The sign-in token the latest run started with (none when it had none). The root gate
    // signs out after an unauthorized run only while this is still the current token.
    const std::optional<QString> &runToken() const { return runToken_; }

private:
    std::optional<QString> runToken_;
};

// Kept alive for the life of the application.
extern NotifierProvider<SyncController> syncControllerProvider;

// Counts the successful sync runs of the container, announced after the run's state is
// published. What follows a run (the register caches' refresh, the printer import) listens to
// it from its own folder, so the sync never calls the register or the printers.
class SyncSuccesses : public Notifier<quint64> {
public:
    quint64 build() override { return 0; }
    void announce();
};

extern NotifierProvider<SyncSuccesses> syncSuccessesProvider;

// Starts a run when the network comes back (unless manual offline is on) and when the user
// leaves manual offline while connected; only while a tenant code and a sign-in token are set.
// A product save or delete whose outcome was open and that is seen landed later
// (recordLandedProvider, "products/...") starts one too, as the write's success would have: its
// pull brings the change into the product list and the register's menu. A run under way then
// may have read the catalogue before the write landed: the new one starts once it has ended.
// Its state is always true; the root view watches it so that its listeners live with the till.
class AutoSync : public Notifier<bool> {
public:
    bool build() override;

private:
    void onConnectivity(const AsyncValue<bool> &value);
    void onManualOffline(bool offline);
    void onProductLanded();
    void onSyncState(const SyncEngineState &state);
    void requestRun();

    bool connected_ = false;
    bool manualOffline_ = false;
    // A product landed while a run was under way: one more run once it ends.
    bool runAfterThisOne_ = false;
};

extern NotifierProvider<AutoSync> autoSyncProvider;

// The number of local orders waiting for the push; loading until the first count.
class PendingPushCount : public WatchNotifier<int> {
protected:
    Watch<int> start() override;
};

extern NotifierProvider<PendingPushCount> pendingPushCountProvider;

} // namespace corvane
