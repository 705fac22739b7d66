#pragma once

// The values of the update check: what the central cloud answered (UpdateCheckResult), the
// release it offered (ReleaseInfo) and the decision the screens follow (UpdateGateDecision).

#include "core/json.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace corvane {

// The platform this build reports to the central cloud.
class UpdatePlatform {
public:
    static QString current() { return QStringLiteral("windows"); }
    // "windows", "macos", "ios" and "android".
    static bool isSupported(const QString &platform);
    static bool isSupported() { return isSupported(current()); }
};

enum class UpdateStatus {
    unknown,               // no usable answer (the start state and every failed check)
    upToDate,              // no newer build, or no release for this platform
    optional,              // a newer build that is not mandatory
    mandatoryUnverified,   // called mandatory, but the check time is missing, in the future or stale
    mandatoryWithinGrace,  // mandatory, verified, grace period running
    mandatoryGraceExpired, // mandatory, verified, grace period over: new sales are refused
};

enum class UpdateCheckOutcome {
    upToDate,
    updateAvailable,
    unsupportedPlatform,
    misconfigured,
    networkUnavailable,
    invalidResponse,
};

// True for the three outcomes that count as a successful check.
bool isSuccessfulOutcome(UpdateCheckOutcome outcome);

// One published release.
struct ReleaseInfo {
    QString version; // trimmed, never empty
    qint64 buildNumber = 0; // above 0
    QMap<QString, QString> releaseNotes; // language code to text

    // "<version>+<build>", for example "1.0.0+8".
    QString full() const;

    // The release of an answer; none when `value` is not an object or lacks a non-blank text
    // `version` or a `build_number` above 0.
    static std::optional<ReleaseInfo> tryParse(const Json &value);

    bool operator==(const ReleaseInfo &) const = default;
};

// The result of one check.
struct UpdateCheckResult {
    UpdateCheckOutcome outcome = UpdateCheckOutcome::invalidResponse;
    qint64 currentBuild = 0;
    std::optional<ReleaseInfo> latest;
    bool mandatory = false;
    std::optional<QDateTime> checkedAt;

    // An outcome with a current build and nothing else.
    static UpdateCheckResult none(UpdateCheckOutcome outcome, qint64 currentBuild);

    bool operator==(const UpdateCheckResult &) const = default;
};

// The decision published to the screens.
struct UpdateGateDecision {
    UpdateStatus status = UpdateStatus::unknown;
    QDateTime evaluatedAt; // when the decision was made (the start of its check)
    std::optional<ReleaseInfo> latest;
    std::optional<QDateTime> graceEndsAt;

    // False only once a mandatory update's grace period is over.
    bool allows() const { return status != UpdateStatus::mandatoryGraceExpired; }
    // The grace left at the time of the decision in milliseconds (never below 0); none
    // without a grace end.
    std::optional<qint64> remainingGraceMs() const;

    bool operator==(const UpdateGateDecision &) const = default;
};

struct UpdateManagerState {
    UpdateGateDecision decision;
    std::optional<QDateTime> lastCheckedAt; // the last successful check of this run

    // Status unknown, evaluated at the clock's now, never checked.
    static UpdateManagerState initial();

    bool operator==(const UpdateManagerState &) const = default;
};

// Readers of the answer's values.
namespace updatejson {
// An integer unchanged, a number's integer part, a whole-number text; else none.
std::optional<qint64> asInt(const Json *value);
// A text trimmed; none when empty or not a text.
std::optional<QString> asNonEmptyString(const Json *value);
// An object as a map of text to text (null values skipped); anything else gives an empty map.
QMap<QString, QString> asStringMap(const Json *value);
// A date-time text read leniently (ISO-8601, "T" or a blank; without a zone local time).
std::optional<QDateTime> asDateTime(const Json *value);
} // namespace updatejson

} // namespace corvane
