/*
 * Saves the register's currency, decimals and branch to a JSON file on the device and reads them
 * back. The file key is fixed when a store is built, and save() and load() both derive the path
 * from it, so a store reads back only what was saved under the same key. Neither direction reports
 * a failure to its caller. The provider at the end builds a store from the watched tenant and
 * branch and loads through it.
 */
#include "data/pos/register_cache_store.h"

#include "core/json.h"
#include "core/paths.h"
#include "data/branch/branch_store.h"
#include "data/register/pos_cache_store.h"
#include "data/tenant/tenant_store.h"

#include <cmath>

namespace corvane {

QString OfflineRegisterSettings::storageCurrency() const
{
    // " eur " gives "EUR", while "euro" and the default empty currency give "USD". The field
    // itself keeps its raw text.
    const QString code = currency.trimmed().toUpper();
    return code.size() == 3 ? code : QStringLiteral("USD");
}

RegisterCacheStore::RegisterCacheStore(const QString &tenant, std::optional<qint64> branchId)
    : key_(tenantBranchKey(tenant, branchId))
{
}

QString RegisterCacheStore::fileName() const
{
    return QString::fromLatin1(kFile) + QLatin1Char('_') + key_ + QStringLiteral(".json");
}

void RegisterCacheStore::save(const OfflineRegisterSettings &settings) const
{
    const Json content{{"currency", settings.currency.toStdString()},
                       {"precision", settings.precision},
                       {"branch_id", settings.branchId ? Json(*settings.branchId) : Json()},
                       {"branch_name", settings.branchName ? Json(settings.branchName->toStdString()) : Json()}};
    try {
        writeDeviceFile(appFilePath(fileName()), dumpJson(content));
    } catch (...) {
        // The previous file stays.
    }
}

OfflineRegisterSettings RegisterCacheStore::load() const
{
    const OfflineRegisterSettings defaults;
    const auto bytes = readDeviceFile(appFilePath(fileName()));
    if (!bytes) {
        return defaults;
    }
    const auto decoded = parseJson(*bytes);
    if (!decoded || !decoded->is_object()) {
        return defaults;
    }
    OfflineRegisterSettings settings;
    const Json *currency = jsonValue(*decoded, "currency");
    const Json *precision = jsonValue(*decoded, "precision");
    const Json *branchId = jsonValue(*decoded, "branch_id");
    const Json *branchName = jsonValue(*decoded, "branch_name");
    // One value of the wrong type discards the whole file, so good fields are not mixed with
    // defaults standing in for bad ones. A missing key is accepted and leaves that field's
    // default, such as 2 for the precision.
    if ((currency && !currency->is_string()) || (precision && !precision->is_number()) ||
        (branchId && !branchId->is_number()) || (branchName && !branchName->is_string())) {
        return defaults;
    }
    // Has to stay ahead of the conversion below, which dereferences the result of jsonWhole
    // without testing it: infinity and NaN have no whole number.
    if (precision && !std::isfinite(precision->get<double>())) {
        return defaults;
    }
    if (currency) {
        settings.currency = toQString(currency->get<std::string>());
    }
    if (precision) {
        settings.precision = static_cast<int>(*jsonWhole(*precision));
    }
    if (branchId) {
        settings.branchId = jsonWhole(*branchId);
    }
    if (branchName) {
        settings.branchName = toQString(branchName->get<std::string>());
    }
    return settings;
}

namespace {
// Takes the store by value so that the coroutine frame owns it; the provider passes a temporary
// that is gone once its function returns.
QCoro::Task<OfflineRegisterSettings> loadSettings(RegisterCacheStore store)
{
    co_return store.load();
}
} // namespace

FutureProvider<OfflineRegisterSettings> offlineRegisterSettingsProvider(
    [](Ref &ref) {
        const std::optional<QString> tenant = ref.watch(tenantSlugProvider);
        const std::optional<qint64> branch = ref.watch(selectedBranchProvider);
        return loadSettings(RegisterCacheStore(tenant.value_or(QString()), branch));
    },
    QStringLiteral("offlineRegisterSettings"));

} // namespace corvane
