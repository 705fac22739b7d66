#pragma once

// The register's copies of the cloud's register configuration, menu and tables, for selling
// without the network. Each is one JSON file in the application-support folder, replaced whole
// on every save. Saves never fail (write errors are swallowed); loads give none for a missing,
// unreadable or undecodable file, or one that does not hold an object.

#include "core/json.h"

#include <QString>

#include <optional>

namespace corvane {

class PosCacheStore {
public:
    static constexpr const char *kConfigFile = "corvane_pos_config.json";
    static constexpr const char *kMenuFile = "corvane_pos_menu.json";
    static constexpr const char *kTablesFile = "corvane_pos_tables.json";

    // Saves the configuration without `cart`, `register_id` and `session_id`. A configuration
    // without a `customers` key keeps the non-empty customer list of the saved file.
    static void saveConfig(Json configuration);
    static void saveMenu(const Json &menu);
    static void saveTables(const Json &tables);

    static std::optional<Json> loadConfig();
    static std::optional<Json> loadMenu();
    static std::optional<Json> loadTables();
};

} // namespace corvane
