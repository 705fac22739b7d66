#pragma once

// The register's money and branch settings as the last online build of the register engine
// saw them, kept for selling offline: the currency and its decimals, the branch id and name.
// One file per tenant and branch ("corvane_register_cache_<tenant>_<branch or default>.json",
// the key of the other register caches), replaced whole on every save.

#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

struct OfflineRegisterSettings {
    QString currency;
    int precision = 2;
    std::optional<qint64> branchId;
    std::optional<QString> branchName;

    // The currency of every sale, tender and cash movement written on the till: the currency
    // trimmed and upper-cased when that has exactly three characters, else "USD".
    QString storageCurrency() const;

    bool operator==(const OfflineRegisterSettings &) const = default;
};

class RegisterCacheStore {
public:
    static constexpr const char *kFile = "corvane_register_cache";

    RegisterCacheStore(const QString &tenant, std::optional<qint64> branchId);

    QString fileName() const;
    // Writes currency, precision, branch_id and branch_name; never fails.
    void save(const OfflineRegisterSettings &settings) const;
    // The saved settings; the defaults for a missing or unreadable file, or one whose values
    // have other types than those save() writes.
    OfflineRegisterSettings load() const;

private:
    QString key_;
};

// The register cache of the current tenant and selected branch. Kept alive; read again when
// the tenant or the branch changes and whenever the register engine rewrites the cache.
extern FutureProvider<OfflineRegisterSettings> offlineRegisterSettingsProvider;

} // namespace corvane
