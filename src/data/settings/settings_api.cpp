#include "data/settings/settings_api.h"

namespace corvane {

namespace {
QCoro::Task<Json> fetchAppSettings(SettingsApi api)
{
    co_return co_await api.appSettings();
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
    [](Ref &ref) { return fetchAppSettings(SettingsApi(ref.watch(apiClientProvider))); },
    QStringLiteral("appSettings"));

} // namespace corvane
