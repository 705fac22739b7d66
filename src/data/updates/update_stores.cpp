/*
 * Resolves the central API root and keeps the two time stamps of the update check on the device.
 * Both stores share one format: fileContent writes a time under the store's own key next to the
 * build number, and readObject, isForThisBuild and utcFrom read it back in that order, each step
 * able to end in "no time". Nothing is cached in memory, so every load reads the file again.
 */
#include "data/updates/update_stores.h"

#include "core/app_info.h"
#include "core/diagnostics.h"
#include "core/json.h"
#include "core/paths.h"
#include "data/local/date_time_text.h"

#ifndef CORVANE_CENTRAL_URL
// Has to be a string literal, because QStringLiteral takes it at compile time.
#define CORVANE_CENTRAL_URL "https://api.corvane.app/api/v1"
#endif

namespace corvane {

namespace {
const QString kCheckFile = QStringLiteral("corvane_update_check");
const QString kGraceFile = QStringLiteral("corvane_update_grace");

QString withoutTrailingSlash(QString root)
{
    // Drops repeated slashes too: ".../v1//" becomes ".../v1".
    while (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    return root;
}

QString utcText(const QDateTime &time)
{
    // Converted first so that the text carries the UTC mark: 12:00 at +02:00 is stored as
    // 10:00:00.000Z.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> utcFrom(const Json &object, const char *key)
{
    const Json *value = jsonFind(object, key);
    // The type is tested first because get_ref throws when the value is not a string.
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const auto parsed = parseIsoDateTime(toQString(value->get_ref<const std::string &>()));
    if (!parsed || !parsed->isValid()) {
        return std::nullopt;
    }
    return parsed->toUTC();
}

// The file's JSON object; none when it is missing, unreadable or not an object.
std::optional<Json> readObject(const QString &path, bool *present = nullptr)
{
    const auto content = readDeviceFile(path);
    // Taken from the read, not from the parse, so the caller can tell broken content from no
    // content at all.
    if (present) {
        *present = content.has_value();
    }
    if (!content) {
        return std::nullopt;
    }
    auto parsed = parseJson(*content);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

bool isForThisBuild(const Json &object)
{
    const Json *build = jsonFind(object, "for_build");
    // Any other build number fails, older or newer, and so does a file without the key.
    return build && build->is_number_integer() && build->get<qint64>() == kAppBuild;
}

QByteArray fileContent(const char *timeKey, const QDateTime &time)
{
    Json object = Json::object();
    object[timeKey] = toJson(utcText(time));
    object["for_build"] = kAppBuild;
    return dumpJson(object);
}
} // namespace

QString buildCentralApiRoot()
{
    return withoutTrailingSlash(QStringLiteral(CORVANE_CENTRAL_URL));
}

QString centralApiRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_CENTRAL_URL");
    // An unset variable and one set to nothing both read as empty and fall back to the build's
    // root.
    if (!fromEnvironment.isEmpty()) {
        return withoutTrailingSlash(fromEnvironment);
    }
    return buildCentralApiRoot();
}

bool isCentralUrlMisconfigured(const QString &root)
{
    return root.contains(QStringLiteral("localhost")) || root.contains(QStringLiteral("127.0.0.1"));
}

bool isCentralUrlMisconfigured()
{
    return isCentralUrlMisconfigured(buildCentralApiRoot());
}

// --- UpdateGraceStore -------------------------------------------------------------------------

QString UpdateGraceStore::filePath()
{
    return appFilePath(kGraceFile);
}

std::optional<QDateTime> UpdateGraceStore::loadStart(const QDateTime &now)
{
    bool present = false;
    const auto object = readObject(filePath(), &present);
    if (!object) {
        if (present) {
            Diagnostics::note(QStringLiteral("update-gate: grace file unreadable, no grace start taken from it"));
        }
        return std::nullopt;
    }
    if (!isForThisBuild(*object)) {
        clear();
        return std::nullopt;
    }
    const auto start = utcFrom(*object, "started_at");
    if (!start) {
        Diagnostics::note(QStringLiteral("update-gate: grace file holds no readable start, ignored"));
        return std::nullopt;
    }
    // A start equal to `now` is accepted, so one just written is found again in the same instant.
    if (*start > now.toUTC()) {
        Diagnostics::note(QStringLiteral("update-gate: grace file holds a start in the future, ignored"));
        return std::nullopt;
    }
    return start;
}

QDateTime UpdateGraceStore::markSeen(const QDateTime &now)
{
    // An earlier start wins; otherwise each sighting would push the end of the grace period back.
    if (auto stored = loadStart(now)) {
        return *stored;
    }
    const QDateTime start = now.toUTC();
    writeDeviceFile(filePath(), fileContent("started_at", start));
    return start;
}

void UpdateGraceStore::clear()
{
    removeDeviceFile(filePath());
}

// --- UpdateCacheStore -------------------------------------------------------------------------

QString UpdateCacheStore::filePath()
{
    return appFilePath(kCheckFile);
}

std::optional<QDateTime> UpdateCacheStore::lastCheckedAt()
{
    const auto object = readObject(filePath());
    // Unlike the grace store, this leaves a file of another build in place; the next record()
    // overwrites it.
    if (!object || !isForThisBuild(*object)) {
        return std::nullopt;
    }
    return utcFrom(*object, "at");
}

void UpdateCacheStore::record(const QDateTime &at)
{
    writeDeviceFile(filePath(), fileContent("at", at));
}

} // namespace corvane
