#include "data/updates/update_manager.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "data/updates/update_stores.h"

namespace corvane {

UpdateManagerState UpdateManager::build()
{
    return UpdateManagerState::initial();
}

bool UpdateManager::isDue(const QDateTime &now) const
{
    if (lastAttemptAt_) {
        const qint64 sinceAttempt = lastAttemptAt_->secsTo(now);
        if (sinceAttempt < kMinAttemptSpacingSecs) {
            return false;
        }
        if (failures_ >= 1 && sinceAttempt < kBackOffSecs[std::min(failures_, 3) - 1]) {
            return false;
        }
    }
    // A run that starts under a mandatory update checks at once: its decision starts unknown,
    // and waiting for the 6-hour rule would let a restart reopen new sales.
    if (!lastAttemptAt_ && UpdateGraceStore::loadStart(now)) {
        return true;
    }
    const std::optional<QDateTime> lastSuccess = UpdateCacheStore::lastCheckedAt();
    if (!lastSuccess) {
        return true;
    }
    const qint64 sinceSuccess = lastSuccess->secsTo(now);
    // A recorded check later than now (the clock was set back) would hold every check off
    // until that time comes: it counts as due.
    return sinceSuccess >= kRecheckAfterSecs || sinceSuccess < 0;
}

QCoro::Task<> UpdateManager::checkIfDue()
{
    // The container may drop this notifier while the check runs.
    const auto alive = keepAlive();
    const QDateTime now = Clock::now();
    if (inFlight_) {
        // The running check holds the lock until it ends.
        auto waiting = running_.lock();
        auto lock = co_await std::move(waiting);
        co_return;
    }
    if (!isDue(now)) {
        co_return;
    }
    inFlight_ = true;
    auto locking = running_.lock();
    auto lock = co_await std::move(locking);
    auto running = run(now);
    co_await std::move(running);
    inFlight_ = false;
}

QCoro::Task<> UpdateManager::run(QDateTime now)
{
    lastAttemptAt_ = now;
    bool failed = false;
    try {
        const UpdateService service = ref().read(updateServiceProvider);
        auto asking = service.check();
        const UpdateCheckResult result = co_await std::move(asking);
        const UpdateGateDecision decision = service.evaluate(result, now);
        UpdateManagerState next = state();
        next.decision = decision;
        if (isSuccessfulOutcome(result.outcome)) {
            failures_ = 0;
            UpdateCacheStore::record(now);
            next.lastCheckedAt = now;
        } else {
            ++failures_;
        }
        setState(std::move(next));
    } catch (...) {
        // The previous decision stays.
        Diagnostics::record(std::current_exception(), QStringLiteral("update-manager"));
        failed = true;
    }
    if (failed) {
        ++failures_;
    }
}

Provider<std::shared_ptr<UpdateRepository>> updateRepositoryProvider(
    [](Ref &) -> std::shared_ptr<UpdateRepository> { return std::make_shared<HttpUpdateRepository>(centralApiRoot()); },
    QStringLiteral("updateRepositoryProvider"));

Provider<UpdateService> updateServiceProvider(
    [](Ref &ref) { return UpdateService(ref.watch(updateRepositoryProvider)); },
    QStringLiteral("updateServiceProvider"));

NotifierProvider<UpdateManager> updateManagerProvider(QStringLiteral("updateManagerProvider"));

Provider<UpdateGateDecision> updateDecisionProvider(
    [](Ref &ref) { return ref.watch(updateManagerProvider).decision; }, QStringLiteral("updateDecisionProvider"));

Provider<bool> canStartNewSaleProvider([](Ref &ref) { return ref.watch(updateDecisionProvider).allows(); },
                                       QStringLiteral("canStartNewSaleProvider"));

} // namespace corvane
