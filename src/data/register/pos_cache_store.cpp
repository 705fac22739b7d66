/*
 * Maps a tenant and an optional branch to a cleaned key and keeps one JSON file per key and kind
 * of cache. A store's saves and loads build their paths from that key, so they meet on disk with
 * no other state between them. Saving a configuration may first read the previous one to carry its
 * customers over. The search for the newest configuration works backwards, taking the branch out
 * of the file names.
 */
#include "data/register/pos_cache_store.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace corvane {

namespace {

void save(const QString &fileName, const Json &value)
{
    // The path lookup and the JSON dump are inside the try too, so a throw from either is
    // swallowed like a failed write.
    try {
        writeDeviceFile(appFilePath(fileName), dumpJson(value));
    } catch (...) {
        // A cache that cannot be written keeps its previous content.
    }
}

// Earlier versions kept one unkeyed file per cache for whichever tenant came last. It is never
// read again and may hold another tenant's customers, so it goes once a keyed file replaces it.
void removeUnkeyedFile(const char *base)
{
    // With no such file, remove() just returns false, so every save can call this.
    QFile::remove(appFilePath(QString::fromLatin1(base) + QStringLiteral(".json")));
}

std::optional<Json> load(const QString &fileName)
{
    const auto bytes = readDeviceFile(appFilePath(fileName));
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

QString tenantBranchKey(const QString &tenant, std::optional<qint64> branchId)
{
    QString key = tenant + QLatin1Char('_') + (branchId ? QString::number(*branchId) : QStringLiteral("default"));
    // Works on UTF-16 units: "my-shop" with branch 7 gives "my_shop_7", and a character outside
    // the BMP becomes two underscores.
    for (QChar &c : key) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!keep) {
            c = QLatin1Char('_');
        }
    }
    return key;
}

PosCacheStore::PosCacheStore(const QString &tenant, std::optional<qint64> branchId)
    : key_(tenantBranchKey(tenant, branchId))
{
}

QString PosCacheStore::fileName(const char *base) const
{
    return QString::fromLatin1(base) + QLatin1Char('_') + key_ + QStringLiteral(".json");
}

void PosCacheStore::saveConfig(Json configuration) const
{
    // The erase by key below needs an object; null or a list becomes an empty one, which can still
    // take over the saved customers.
    if (!configuration.is_object()) {
        configuration = Json::object();
    }
    for (const char *key : {"cart", "register_id", "session_id"}) {
        configuration.erase(key);
    }
    // Must run before the save below replaces the file it reads. The key's presence decides: an
    // incoming empty "customers" list is stored as it is and clears the saved one.
    if (!configuration.contains("customers")) {
        if (const auto saved = loadConfig()) {
            const Json *customers = jsonFind(*saved, "customers");
            if (customers && customers->is_array() && !customers->empty()) {
                configuration["customers"] = *customers;
            }
        }
    }
    removeUnkeyedFile(kConfigFile);
    save(fileName(kConfigFile), configuration);
}

// Written in whatever shape it comes; a list is stored, but load() then gives none for it.
void PosCacheStore::saveMenu(const Json &menu) const
{
    removeUnkeyedFile(kMenuFile);
    save(fileName(kMenuFile), menu);
}

void PosCacheStore::saveTables(const Json &tables) const
{
    removeUnkeyedFile(kTablesFile);
    save(fileName(kTablesFile), tables);
}

std::optional<Json> PosCacheStore::loadConfig() const
{
    return load(fileName(kConfigFile));
}

std::optional<Json> PosCacheStore::newestConfig(const QString &tenant)
{
    // The tenant's part of the key ("<tenant>_"), then a branch id or "default".
    QString tenantKey = tenantBranchKey(tenant, std::nullopt);
    tenantKey.chop(int(qstrlen("default")));
    // Matching the whole name keeps tenants apart: for "shop", the file of tenant "shop_2" and
    // branch 5 leaves "2_5", which is neither digits nor "default".
    const QRegularExpression name(QStringLiteral("^")
                                  + QRegularExpression::escape(QString::fromLatin1(kConfigFile) + QLatin1Char('_') + tenantKey)
                                  + QStringLiteral("([0-9]+|default)\\.json$"));
    // QDir::Time puts the latest modified first, so the first file that loads is the newest.
    const QFileInfoList files = QDir(appSupportDir()).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (!match.hasMatch()) {
            continue;
        }
        const QString branch = match.captured(1);
        const std::optional<qint64> branchId =
            branch == QLatin1String("default") ? std::nullopt : std::optional<qint64>(branch.toLongLong());
        if (std::optional<Json> configuration = PosCacheStore(tenant, branchId).loadConfig()) {
            return configuration;
        }
    }
    return std::nullopt;
}

std::optional<Json> PosCacheStore::loadMenu() const
{
    return load(fileName(kMenuFile));
}

std::optional<Json> PosCacheStore::loadTables() const
{
    return load(fileName(kTablesFile));
}

} // namespace corvane
