/*
 * Turns the loosely typed JSON of an update answer into checked values and supplies the small
 * rules the update manager relies on. The readers in updatejson take a pointer that is null for an
 * absent key and answer with none or an empty map instead of throwing, so ReleaseInfo::tryParse
 * can look up its keys without checking for each one first.
 */
#include "data/updates/update_models.h"

#include "core/clock.h"
#include "data/local/date_time_text.h"

namespace corvane {

bool UpdatePlatform::isSupported(const QString &platform)
{
    return platform == QLatin1String("windows") || platform == QLatin1String("macos")
        || platform == QLatin1String("ios") || platform == QLatin1String("android");
}

bool isSuccessfulOutcome(UpdateCheckOutcome outcome)
{
    // An unsupported platform counts as success because asking again soon would not change it: the
    // manager then clears its failure count and waits for the long recheck interval. The other
    // outcomes add a failure and lengthen the back-off.
    return outcome == UpdateCheckOutcome::upToDate || outcome == UpdateCheckOutcome::updateAvailable
        || outcome == UpdateCheckOutcome::unsupportedPlatform;
}

QString ReleaseInfo::full() const
{
    return version + QLatin1Char('+') + QString::number(buildNumber);
}

std::optional<ReleaseInfo> ReleaseInfo::tryParse(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> version = updatejson::asNonEmptyString(jsonFind(value, "version"));
    const std::optional<qint64> build = updatejson::asInt(jsonFind(value, "build_number"));
    if (!version || !build || *build <= 0) {
        return std::nullopt;
    }
    ReleaseInfo release;
    release.version = *version;
    release.buildNumber = *build;
    // Notes are optional: a missing or malformed value leaves the map empty and the release still
    // counts.
    release.releaseNotes = updatejson::asStringMap(jsonFind(value, "release_notes"));
    return release;
}

UpdateCheckResult UpdateCheckResult::none(UpdateCheckOutcome outcome, qint64 currentBuild)
{
    UpdateCheckResult result;
    result.outcome = outcome;
    result.currentBuild = currentBuild;
    return result;
}

std::optional<qint64> UpdateGateDecision::remainingGraceMs() const
{
    if (!graceEndsAt) {
        return std::nullopt;
    }
    // Measured from the decision's time, not from now, so the value stays fixed until the next
    // decision. A grace end 5 s after it gives 5000, one already past gives 0.
    return std::max<qint64>(0, evaluatedAt.msecsTo(*graceEndsAt));
}

UpdateManagerState UpdateManagerState::initial()
{
    UpdateManagerState state;
    state.decision.status = UpdateStatus::unknown;
    state.decision.evaluatedAt = Clock::now();
    return state;
}

namespace updatejson {

std::optional<qint64> asInt(const Json *value)
{
    if (!value) {
        return std::nullopt;
    }
    return jsonWhole(*value);
}

std::optional<QString> asNonEmptyString(const Json *value)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    // get_ref throws on another JSON type, so the is_string check above must stay ahead of it.
    const QString text = toQString(value->get_ref<const std::string &>()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

QMap<QString, QString> asStringMap(const Json *value)
{
    QMap<QString, QString> map;
    if (!value || !value->is_object()) {
        return map;
    }
    for (const auto &[key, entry] : value->items()) {
        if (entry.is_null()) {
            continue;
        }
        map.insert(toQString(key), jsonText(entry));
    }
    return map;
}

std::optional<QDateTime> asDateTime(const Json *value)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return parseIsoDateTime(toQString(value->get_ref<const std::string &>()).trimmed());
}

} // namespace updatejson

} // namespace corvane
