/*
 * Keeps the last known register configuration, menu and tables on the device as JSON text. Saves
 * and loads all pass through two helpers that turn a file name into an application path; a failed
 * write ends there, and text that does not decode to a JSON object reads as none. Saving a
 * configuration may first read the earlier one back, so that its customer list outlives an answer
 * that came without one.
 */
#include "data/pos/pos_cache_store.h"

#include "core/paths.h"

namespace corvane {

namespace {

QString pathOf(const char *fileName)
{
    return appFilePath(QString::fromLatin1(fileName));
}

void save(const char *fileName, const Json &value)
{
    try {
        writeDeviceFile(pathOf(fileName), dumpJson(value));
    } catch (...) {
        // A cache that cannot be written keeps its previous content.
    }
}

std::optional<Json> load(const char *fileName)
{
    const auto bytes = readDeviceFile(pathOf(fileName));
    if (!bytes) {
        return std::nullopt;
    }
    auto decoded = parseJson(*bytes);
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

void PosCacheStore::saveConfig(Json configuration)
{
    if (!configuration.is_object()) {
        configuration = Json::object();
    }
    for (const char *key : {"cart", "register_id", "session_id"}) {
        configuration.erase(key);
    }
    // Only a missing key falls back to the file: `"customers": []` replaces a saved list of 50,
    // while a configuration without the key keeps the 50.
    if (!configuration.contains("customers")) {
        if (const auto saved = loadConfig()) {
            const Json *customers = jsonFind(*saved, "customers");
            if (customers && customers->is_array() && !customers->empty()) {
                configuration["customers"] = *customers;
            }
        }
    }
    save(kConfigFile, configuration);
}

void PosCacheStore::saveMenu(const Json &menu)
{
    save(kMenuFile, menu);
}

void PosCacheStore::saveTables(const Json &tables)
{
    save(kTablesFile, tables);
}

std::optional<Json> PosCacheStore::loadConfig()
{
    return load(kConfigFile);
}

std::optional<Json> PosCacheStore::loadMenu()
{
    return load(kMenuFile);
}

std::optional<Json> PosCacheStore::loadTables()
{
    return load(kTablesFile);
}

} // namespace corvane
