/*
 * Reads and writes a tenant's settings through the API client and keeps the last non-empty
 * application settings map in a device file per tenant. appSettingsProvider picks the path: an
 * empty map when tenant and client do not match, else a fetch that saves what it got and falls
 * back to the saved map on a network failure. Saving a section is separate: updateSection sends
 * the values, and savedBack reads the section again and compares it through settingsHold.
 */
#include "data/settings/settings_api.h"
#include "data/settings/stored_app_settings.h"

#include "core/paths.h"
#include "data/register/pos_cache_store.h"
#include "data/tenant/tenant_store.h"

namespace corvane {

namespace {
// Load and store both build the name here, so they meet at the same file; with no second key
// given, the name depends on the tenant alone.
QString storedSettingsPath(const QString &tenant)
{
    return appFilePath(QStringLiteral("corvane_app_settings_") + tenantBranchKey(tenant, std::nullopt) + QStringLiteral(".json"));
}

QCoro::Task<Json> fetchAppSettings(SettingsApi api, QString tenant)
{
    std::optional<Json> stored;
    try {
        auto fetching = api.appSettings();
        Json settings = co_await std::move(fetching);
        // appSettings also gives an empty map for an answer that was no map, so saving it would
        // overwrite the last usable copy.
        if (!settings.empty()) {
            storeAppSettings(tenant, settings);
        }
        co_return settings;
    } catch (const ApiException &failure) {
        // Only a network failure may be covered by the saved map; any other kind goes on to the
        // caller instead of being hidden behind old settings.
        if (failure.kind() != ApiErrorKind::network) {
            throw;
        }
        stored = storedAppSettings(tenant);
        if (!stored) {
            throw;
        }
    }
    co_return *stored;
}

QCoro::Task<Json> emptySettings()
{
    co_return Json::object();
}
} // namespace

QCoro::Task<Json> SettingsApi::section(QString name) const
{
    // What the screen shows and a save is measured against: an answer without its settings is
    // no empty section.
    return client_.read(QStringLiteral("settings/") + pathSegment(name), AnswerShape::mapWith("settings", AnswerShape::Held::map));
}

QCoro::Task<Json> SettingsApi::updateSection(QString name, Json values) const
{
    co_return co_await client_.putPath(QStringLiteral("settings/") + pathSegment(name) + QStringLiteral("/update"),
                                       std::move(values));
}

namespace {
// The coroutine frame owns its copy of the API, so the read can finish after the object savedBack
// was called on is gone. A failed read throws; none means the section was read but does not hold
// the values.
QCoro::Task<std::optional<Json>> sectionSavedBack(SettingsApi api, QString name, Json sent)
{
    auto reading = api.section(name);
    const Json answer = co_await std::move(reading);
    const Json *settings = jsonFind(answer, "settings");
    if (settings && settingsHold(*settings, sent)) {
        co_return *settings;
    }
    co_return std::nullopt;
}
} // namespace

QCoro::Task<std::optional<Json>> SettingsApi::savedBack(QString name, Json sent) const
{
    return sectionSavedBack(*this, std::move(name), std::move(sent));
}

bool settingsHold(const Json &settings, const Json &sent)
{
    if (!settings.is_object() || !sent.is_object()) {
        return false;
    }
    // An object is represented by its "id", any other value by itself: 7 sent and {"id": 7, "url":
    // ...} held both give 7 and match.
    const auto idOf = [](const Json &value) { return value.is_object() ? jsonFind(value, "id") : &value; };
    // Only the keys that were sent are checked, so further settings in the section do not matter
    // and an empty `sent` is held by any map.
    for (const auto &[key, value] : sent.items()) {
        const Json *held = jsonFind(settings, key.c_str());
        if (!held) {
            return false;
        }
        if (*held == value || jsonText(*held) == jsonText(value)) {
            continue;
        }
        const Json *heldId = idOf(*held);
        const Json *sentId = idOf(value);
        if (held->is_object() && heldId && sentId && jsonText(*heldId) == jsonText(*sentId)) {
            continue;
        }
        return false;
    }
    return true;
}

QCoro::Task<Json> SettingsApi::appSettings() const
{
    co_return mapOrEmpty(co_await client_.get(QStringLiteral("app/settings")));
}

std::optional<Json> storedAppSettings(const QString &tenant)
{
    const std::optional<QByteArray> content = readDeviceFile(storedSettingsPath(tenant));
    std::optional<Json> settings = content ? parseJson(*content) : std::nullopt;
    if (!settings || !settings->is_object()) {
        return std::nullopt;
    }
    return settings;
}

void storeAppSettings(const QString &tenant, const Json &settings)
{
    writeDeviceFile(storedSettingsPath(tenant), dumpJson(settings));
}

Provider<SettingsApi> settingsApiProvider([](Ref &ref) { return SettingsApi(ref.watch(apiClientProvider)); },
                                          QStringLiteral("settingsApi"));

FutureProvider<Json> appSettingsProvider(
    [](Ref &ref) {
        const std::optional<QString> tenant = ref.watch(tenantSlugProvider);
        ApiClient client = ref.watch(apiClientProvider);
        // Only for the current restaurant, through a client that is in step with it: with no
        // restaurant (after "Change restaurant"), or while the client still carries the
        // previous one's address or code, nothing is asked for and the map is empty.
        if (!tenant || client.tenantSlug() != tenant || client.baseUrl().isEmpty()) {
            return emptySettings();
        }
        // The request and the file name use the pair checked above, even if the current tenant
        // changes while the answer is awaited.
        return fetchAppSettings(SettingsApi(std::move(client)), *tenant);
    },
    QStringLiteral("appSettings"));

} // namespace corvane
