#pragma once

// From an answer of the central cloud to the decision the screens follow. The safety gate is
// pure; the service adds the grace period kept in corvane_update_grace, so that it survives
// restarts: a mandatory update first seen (and verified) starts 72 hours in which the till
// works normally; after them new sales are refused until a check says otherwise.

#include "data/updates/update_models.h"
#include "data/updates/update_repository.h"

#include <memory>

namespace corvane {

class UpdateSafetyGate {
public:
    // How long a mandatory update leaves the till selling.
    static constexpr qint64 kGracePeriodSecs = 72 * 3600;
    // A mandatory answer is believed only when its check time lies in [now - this, now].
    static constexpr qint64 kFreshnessSecs = 24 * 3600;

    // The decision for `result` at `now`, given the stored grace start (none: the grace would
    // start now).
    static UpdateGateDecision evaluate(const std::optional<QDateTime> &graceStart, const QDateTime &now,
                                       const UpdateCheckResult &result);
};

class UpdateService {
public:
    // `centralUrlMisconfigured`: the build has no real central root, so no request is made.
    explicit UpdateService(std::shared_ptr<UpdateRepository> repository,
                           bool centralUrlMisconfigured = isCentralUrlMisconfiguredForBuild());

    // Asks the central cloud for this build and platform; never fails.
    QCoro::Task<UpdateCheckResult> check() const;
    // The decision for `result` at `now`, starting or ending the stored grace period.
    UpdateGateDecision evaluate(const UpdateCheckResult &result, const QDateTime &now) const;

    static bool isCentralUrlMisconfiguredForBuild();

private:
    std::shared_ptr<UpdateRepository> repository_;
    bool misconfigured_;
};

} // namespace corvane
