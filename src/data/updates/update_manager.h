#pragma once

// The update check of a run and the new-sale gate. Nothing runs on a timer: each shell asks
// for a check after its first frame (checkIfDue), and the check runs only when it is due — at
// least 60 s after the last attempt, 5, 15 or 60 minutes after one, two or three and more
// failed attempts, and at least 6 hours after the last successful check (kept in
// corvane_update_check across runs). The decision changes only when a check ends.

#include "core/async_mutex.h"
#include "core/provider.h"
#include "data/updates/update_models.h"
#include "data/updates/update_service.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvane {

class UpdateManager : public Notifier<UpdateManagerState> {
public:
    static constexpr qint64 kMinAttemptSpacingSecs = 60;
    static constexpr qint64 kBackOffSecs[3] = {5 * 60, 15 * 60, 60 * 60};
    static constexpr qint64 kRecheckAfterSecs = 6 * 3600;

    UpdateManagerState build() override;

    // Starts a check when one is due and returns when it is over; while a check runs, waits
    // for that one instead of starting another. Never fails.
    QCoro::Task<> checkIfDue();

    int failures() const { return failures_; }

private:
    bool isDue(const QDateTime &now) const;
    QCoro::Task<> run(QDateTime now);

    std::optional<QDateTime> lastAttemptAt_;
    int failures_ = 0;
    bool inFlight_ = false;
    AsyncMutex running_;
};

// The central cloud's version check (an HttpUpdateRepository on the central root); made once.
extern Provider<std::shared_ptr<UpdateRepository>> updateRepositoryProvider;
extern Provider<UpdateService> updateServiceProvider;
// Lives for the whole run.
extern NotifierProvider<UpdateManager> updateManagerProvider;
extern Provider<UpdateGateDecision> updateDecisionProvider;
// False only once a mandatory update's grace period is over. The register reads it when a tap
// would start a new sale; nothing else of the till consults it.
extern Provider<bool> canStartNewSaleProvider;

} // namespace corvane
