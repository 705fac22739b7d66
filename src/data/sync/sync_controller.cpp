/*
 * Runs the sync on demand, publishes how each run went, and decides when a run starts by itself.
 * Triggers end up in SyncController::syncNow, which turns a run's result or exception into a
 * SyncEngineState and, after a success, raises the SyncSuccesses counter. AutoSync listens to
 * connectivity, the manual switch, landed products and the controller's own state, and keeps the
 * previous values so that it reacts to changes only. Its starts go through requestRun, which asks
 * for a tenant and a token first.
 */
#include "data/sync/sync_controller.h"

#include "core/clock.h"
#include "core/task.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/sync/connectivity.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_service.h"
#include "data/tenant/tenant_store.h"

#include <QObject>

namespace corvane {

namespace {

// Rethrows the stored exception so that the catch clauses can sort it by type. `failure` must not
// be null, which holds because syncNow calls this only when no report came back.
SyncPhase phaseOf(const std::exception_ptr &failure, QString &message)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        message = e.message();
        switch (e.kind()) {
        case ApiErrorKind::network:
            return SyncPhase::offline;
        case ApiErrorKind::unauthorized:
            return SyncPhase::unauthorized;
        case ApiErrorKind::server:
        // Server and http failures share the general error phase; the sign-in and the connection
        // are not to blame for them.
        case ApiErrorKind::http:
            break;
        }
        return SyncPhase::error;
    } catch (...) {
        message = describeException(failure);
        return SyncPhase::error;
    }
}

} // namespace

// --- SyncController ------------------------------------------------------------------------

QCoro::Task<> SyncController::syncNow()
{
    // The check and the switch to syncing happen before the first wait, so two triggers in
    // the same turn of the event loop start one run.
    if (state().phase == SyncPhase::syncing) {
        co_return;
    }
    auto keep = keepAlive();
    // The state from before the run is kept, so a failure can put back the last sync time and
    // report beside the new phase and message.
    const SyncEngineState before = state();
    setState(before.copyWith(SyncPhase::syncing));
    ProviderContainer &container = ref().container();

    std::optional<SyncReport> report;
    std::exception_ptr failure;
    // Reading the providers is inside the try as well: an exception that escaped here would leave
    // the phase at syncing, and the check at the top would then turn back every later run.
    try {
        // Noted before the wait, so that a sign-in or sign-out during the run does not change what
        // runToken() tells about it.
        runToken_ = container.read(authTokenProvider);
        SyncService service = container.read(syncServiceProvider);
        auto run = service.sync();
        report = co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    // The notifier may have been unmounted during the wait; the outcome is then dropped without
    // touching the state.
    if (!isMounted()) {
        co_return;
    }
    if (!report) {
        QString message;
        const SyncPhase phase = phaseOf(failure, message);
        setState(before.copyWith(phase, message));
        co_return;
    }
    // Built afresh and not copied from `before`, so the message of an earlier failure does not
    // survive a success.
    SyncEngineState next;
    next.phase = SyncPhase::idle;
    next.lastSynced = Clock::now();
    next.report = *report;
    setState(next);
    container.notifier(syncSuccessesProvider).announce();
}

NotifierProvider<SyncController> syncControllerProvider(QStringLiteral("syncController"));

void SyncSuccesses::announce()
{
    // A count and not a flag: two successes in a row give two different values, for example 4 and
    // then 5.
    setState(state() + 1);
}

NotifierProvider<SyncSuccesses> syncSuccessesProvider(QStringLiteral("syncSuccesses"));

// --- AutoSync --------------------------------------------------------------------------------

bool AutoSync::build()
{
    // Both flags start from the present values, so a till that is already connected here does not
    // take the next "connected" report for a regained connection.
    connected_ = isConnected(ref().read(connectivityStreamProvider));
    manualOffline_ = ref().read(manualOfflineProvider);
    // The listeners hold the notifier weakly, so they do not keep it alive and do nothing once it
    // is gone. weak_from_this() gives the base type, hence the casts.
    std::weak_ptr<Notifier<bool>> weak = weak_from_this();
    ref().listen(connectivityStreamProvider, [weak](const AsyncValue<bool> &value) {
        if (auto self = weak.lock()) {
            static_cast<AutoSync &>(*self).onConnectivity(value);
        }
    });
    ref().listen(manualOfflineProvider, [weak](const bool &offline) {
        if (auto self = weak.lock()) {
            static_cast<AutoSync &>(*self).onManualOffline(offline);
        }
    });
    ref().listen(recordLandedProvider, [weak](const RecordLandings &before, const RecordLandings &after) {
        if (auto self = weak.lock(); self && landedBetween(before, after, QStringLiteral("products/"))) {
            static_cast<AutoSync &>(*self).onProductLanded();
        }
    });
    ref().listen(syncControllerProvider, [weak](const SyncEngineState &state) {
        if (auto self = weak.lock()) {
            static_cast<AutoSync &>(*self).onSyncState(state);
        }
    });
    return true;
}

void AutoSync::onProductLanded()
{
    // syncNow would ignore a request made now, so it is remembered instead. Three products landing
    // during one run set the same flag and lead to one more run, not three.
    if (ref().read(syncControllerProvider).phase == SyncPhase::syncing) {
        runAfterThisOne_ = true;
        return;
    }
    requestRun();
}

void AutoSync::onSyncState(const SyncEngineState &state)
{
    // The start of a run is heard here too and must leave the flag set. Any other phase means the
    // run has ended, failed ones included.
    if (state.phase == SyncPhase::syncing || !runAfterThisOne_) {
        return;
    }
    // Cleared before the call is queued, so one remembered landing queues one follow-up.
    runAfterThisOne_ = false;
    // From the event loop: the other listeners hear how the run ended (an unauthorized one
    // signs out) before the next starts.
    std::weak_ptr<Notifier<bool>> weak = weak_from_this();
    QMetaObject::invokeMethod(
        ref().container().guard(),
        [weak]() {
            // Goes through onProductLanded and not straight to requestRun: if another trigger has
            // started a run by now, the flag is set again and the follow-up waits for that one.
            if (auto self = weak.lock(); self && self->isMounted()) {
                static_cast<AutoSync &>(*self).onProductLanded();
            }
        },
        Qt::QueuedConnection);
}

void AutoSync::onConnectivity(const AsyncValue<bool> &value)
{
    const bool previous = connected_;
    connected_ = isConnected(value);
    // Only the step from disconnected to connected counts. connected_ is updated under manual
    // offline too, where no run starts; leaving manual offline makes up for it.
    if (connected_ && !previous && !ref().read(manualOfflineProvider)) {
        requestRun();
    }
}

void AutoSync::onManualOffline(bool offline)
{
    const bool previous = manualOffline_;
    manualOffline_ = offline;
    if (previous && !offline && isConnected(ref().read(connectivityStreamProvider))) {
        requestRun();
    }
}

void AutoSync::requestRun()
{
    // Nothing to sync for before a restaurant is chosen and someone has signed in: such a run
    // could only end unauthorized.
    const std::optional<QString> tenant = ref().read(tenantSlugProvider);
    const std::optional<QString> token = ref().read(authTokenProvider);
    if (!tenant || tenant->isEmpty() || !token || token->isEmpty()) {
        return;
    }
    runDetached(ref().notifier(syncControllerProvider).syncNow(), QStringLiteral("auto-sync"));
}

NotifierProvider<AutoSync> autoSyncProvider(QStringLiteral("autoSync"));

// --- PendingPushCount ------------------------------------------------------------------------

Watch<int> PendingPushCount::start()
{
    return ref().watch(orderRepositoryProvider)->watchPendingPushCount();
}

NotifierProvider<PendingPushCount> pendingPushCountProvider(QStringLiteral("pendingPushCount"));

} // namespace corvane
