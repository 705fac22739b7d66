#pragma once

// The register's copies of the cloud's register configuration, menu and tables, for selling
// without the network. Each tenant and branch has its own set of JSON files in the
// application-support folder ("corvane_pos_config_<tenant>_<branch or default>.json" and
// likewise "corvane_pos_menu_..." and "corvane_pos_tables_..."), so one tenant's data (its
// customers among it) never reaches another's file, and the first download's flag of a tenant
// and branch vouches for exactly that set. Each file is replaced whole on every save. Saves
// never fail (write errors are swallowed); loads give none for a missing, unreadable or
// undecodable file, or one that does not hold an object.

#include "core/json.h"

#include <QString>

#include <optional>

namespace corvane {

// "<tenant>_<branch id or default>", every character other than an ASCII letter, digit or "_"
// replaced by "_": the part of a file name that names a tenant and branch.
QString tenantBranchKey(const QString &tenant, std::optional<qint64> branchId);

class PosCacheStore {
public:
    static constexpr const char *kConfigFile = "corvane_pos_config";
    static constexpr const char *kMenuFile = "corvane_pos_menu";
    static constexpr const char *kTablesFile = "corvane_pos_tables";

    // The caches of `tenant` (empty when none) and `branchId` (none: no branch selected).
    PosCacheStore(const QString &tenant, std::optional<qint64> branchId);

    // The file name of one of the three caches: base, "_", the tenant and branch key, ".json".
    QString fileName(const char *base) const;

    // Saves the configuration without `cart`, `register_id` and `session_id`. A configuration
    // without a `customers` key keeps the non-empty customer list of this tenant and branch's
    // saved file.
    void saveConfig(Json configuration) const;
    void saveMenu(const Json &menu) const;
    void saveTables(const Json &tables) const;

    std::optional<Json> loadConfig() const;
    std::optional<Json> loadMenu() const;
    std::optional<Json> loadTables() const;

    // The configuration this till saved last for `tenant`, whatever its branch (the newest of the
    // tenant's configuration files that loads); none when it saved none.
    static std::optional<Json> newestConfig(const QString &tenant);

private:
    QString key_;
};

} // namespace corvane
