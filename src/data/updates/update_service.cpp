/*
 * Turns the outcome of a check into the decision that the rest of the program follows.
 * UpdateService::check() yields a result, either at once or from the repository, and evaluate()
 * takes such a result together with the current time. UpdateSafetyGate computes the decision from
 * its arguments alone; UpdateService::evaluate() loads the stored grace start for it and updates
 * the store according to the status that comes back.
 */
#include "data/updates/update_service.h"

#include "core/app_info.h"
#include "core/diagnostics.h"
#include "data/updates/update_stores.h"

namespace corvane {

UpdateGateDecision UpdateSafetyGate::evaluate(const std::optional<QDateTime> &graceStart, const QDateTime &now,
                                              const UpdateCheckResult &result)
{
    UpdateGateDecision decision;
    decision.evaluatedAt = now;
    if (!isSuccessfulOutcome(result.outcome)) {
        decision.status = UpdateStatus::unknown;
        return decision;
    }
    // Tested again here because the result can come from any UpdateRepository. A release equal to
    // the running build counts as up to date.
    if (result.outcome != UpdateCheckOutcome::updateAvailable || !result.latest
        || result.latest->buildNumber <= result.currentBuild) {
        decision.status = UpdateStatus::upToDate;
        return decision;
    }
    // Every status from here on carries the release.
    decision.latest = result.latest;
    if (!result.mandatory) {
        decision.status = UpdateStatus::optional;
        return decision;
    }
    const QDateTime nowUtc = now.toUTC();
    if (result.checkedAt && result.checkedAt->isValid()) {
        const qint64 ageMs = result.checkedAt->toUTC().msecsTo(nowUtc);
        // Both ends are inclusive. A check time one hour old gives 3600000 ms and passes; one a
        // minute ahead of `now` gives -60000 and fails, as does one 25 hours old (90000000 against
        // 86400000).
        if (ageMs >= 0 && ageMs <= kFreshnessSecs * 1000) {
            const QDateTime start = graceStart ? graceStart->toUTC() : nowUtc;
            const QDateTime end = start.addSecs(kGracePeriodSecs);
            decision.graceEndsAt = end;
            // The end itself is already expired: a grace started Monday 10:00 UTC still holds on
            // Thursday at 09:59 and is over at 10:00.
            decision.status = nowUtc < end ? UpdateStatus::mandatoryWithinGrace : UpdateStatus::mandatoryGraceExpired;
            return decision;
        }
    }
    decision.status = UpdateStatus::mandatoryUnverified;
    return decision;
}

UpdateService::UpdateService(std::shared_ptr<UpdateRepository> repository, bool centralUrlMisconfigured)
    : repository_(std::move(repository)), misconfigured_(centralUrlMisconfigured)
{
}

// Judges the root built into the program, so an environment value does not change the answer.
bool UpdateService::isCentralUrlMisconfiguredForBuild()
{
    return isCentralUrlMisconfigured();
}

QCoro::Task<UpdateCheckResult> UpdateService::check() const
{
    const QString platform = UpdatePlatform::current();
    if (!UpdatePlatform::isSupported(platform)) {
        co_return UpdateCheckResult::none(UpdateCheckOutcome::unsupportedPlatform, kAppBuild);
    }
    if (misconfigured_ || !repository_) {
        Diagnostics::note(QStringLiteral("update-check: skipped \u2014 release build has no CORVANE_CENTRAL_URL"));
        co_return UpdateCheckResult::none(UpdateCheckOutcome::misconfigured, kAppBuild);
    }
    Diagnostics::note(QStringLiteral("update-check: asking for %1 build %2").arg(platform).arg(kAppBuild));
    // The repository stays alive for the whole request.
    const std::shared_ptr<UpdateRepository> repository = repository_;
    auto asking = repository->check(kAppBuild, platform);
    co_return co_await std::move(asking);
}

UpdateGateDecision UpdateService::evaluate(const UpdateCheckResult &result, const QDateTime &now) const
{
    const std::optional<QDateTime> stored = UpdateGraceStore::loadStart(now);
    const UpdateGateDecision decision = UpdateSafetyGate::evaluate(stored, now, result);
    switch (decision.status) {
    case UpdateStatus::mandatoryWithinGrace:
    case UpdateStatus::mandatoryGraceExpired:
        // A start that is already stored stays as it is, so repeated mandatory answers do not
        // lengthen the grace period.
        if (stored) {
            return decision;
        }
        {
            // Written only after the first evaluation has accepted the check time. The second
            // evaluation then uses the start that the store returned.
            const QDateTime start = UpdateGraceStore::markSeen(now);
            Diagnostics::note(QStringLiteral("update-gate: mandatory update noticed, grace period started"));
            return UpdateSafetyGate::evaluate(start, now, result);
        }
    case UpdateStatus::mandatoryUnverified:
        // An unverified mandatory answer neither starts a grace period nor ends a stored one.
        return decision;
    case UpdateStatus::unknown:
    case UpdateStatus::upToDate:
    case UpdateStatus::optional:
        if (stored) {
            UpdateGraceStore::clear();
        }
        return decision;
    }
    return decision;
}

} // namespace corvane
