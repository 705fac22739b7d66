#include "data/settings/settings_api.h"

#include "data/tenant/tenant_store.h"

namespace corvane {

namespace {
QCoro::Task<Json> fetchAppSettings(SettingsApi api)
{
    co_return co_await api.appSettings();
}

QCoro::Task<Json> emptySettings()
{
    co_return Json::object();
}
} // namespace

QCoro::Task<Json> SettingsApi::section(QString name) const
{
    co_return mapOrEmpty(co_await client_.get(QStringLiteral("settings/") + pathSegment(name)));
}

QCoro::Task<Json> SettingsApi::updateSection(QString name, Json values) const
{
    co_return co_await client_.putPath(QStringLiteral("settings/") + pathSegment(name) + QStringLiteral("/update"),
                                       std::move(values));
}

QCoro::Task<Json> SettingsApi::appSettings() const
{
    co_return mapOrEmpty(co_await client_.get(QStringLiteral("app/settings")));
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
        return fetchAppSettings(SettingsApi(std::move(client)));
    },
    QStringLiteral("appSettings"));

} // namespace corvane
