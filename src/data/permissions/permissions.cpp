/*
 * Works out what the signed-in user may do by asking the cloud, with a device file per account as
 * the fallback. The provider hands the client, sign-in state and account to the fetch, and starts
 * over when one of them changes. A non-empty answer is saved and returned, an empty one gives
 * none, and a failure or an odd shape leads to the cached list. Callers pass the provider's value
 * through currentPermissions and ask allowed about one endpoint and action.
 */
#include "data/permissions/permissions.h"

#include "core/paths.h"
#include "data/lock/app_lock.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"

#include <QCryptographicHash>

namespace corvane {

namespace {
// Part of the hashed text: another prefix gives other file names, and lists already cached would
// no longer be found.
constexpr char kPermissionsFilePrefix[] = "corvane.permissions:";
constexpr int kPermissionsFileHashDigits = 16;

// Keeps the first of equal texts, so the order stands: a, b, a gives a, b.
QStringList withoutDuplicates(const QStringList &texts)
{
    QStringList result;
    for (const QString &text : texts) {
        if (!result.contains(text)) {
            result.append(text);
        }
    }
    return result;
}

QStringList textsOf(const Json &array)
{
    QStringList texts;
    for (const Json &element : array) {
        texts.append(jsonText(element));
    }
    return withoutDuplicates(texts);
}

QCoro::Task<PermissionSet> fetchPermissions(ApiClient client, bool signedIn, std::optional<QString> tenant,
                                            std::optional<QString> identifier)
{
    if (!signedIn) {
        // Without a token the cloud can only refuse: the outcome of a refusal, without asking.
        co_return PermissionsCache::load(tenant, identifier);
    }
    // Stays none when the request throws. The fallback comes after the handler, since a coroutine
    // cannot await or go on with a later step from inside it as part of the try.
    std::optional<Json> answer;
    try {
        auto request = client.get(QStringLiteral("accounts/me"));
        answer = co_await std::move(request);
    } catch (...) {
        // No network, a refused token, a server failure: the account's cached set below.
    }
    if (answer) {
        if (auto permissions = permissionsFromAnswer(*answer)) {
            // None here means everything is allowed. The cached file is left as it is, so a later
            // failure can still bring back the last non-empty list.
            if (permissions->isEmpty()) {
                co_return std::nullopt;
            }
            PermissionsCache::save(tenant, identifier, *permissions);
            co_return permissions;
        }
    }
    co_return PermissionsCache::load(tenant, identifier);
}
} // namespace

// "gift-cards" with "edit" gives "admin.gift_cards.edit". A "-" in the action stays.
QString permissionKey(const QString &endpoint, const QString &action)
{
    QString resource = endpoint;
    resource.replace(QLatin1Char('-'), QLatin1Char('_'));
    return QStringLiteral("admin.") + resource + QLatin1Char('.') + action;
}

// A list that is present but empty refuses everything, unlike none.
bool allowed(const PermissionSet &permissions, const QString &endpoint, const QString &action)
{
    return !permissions || permissions->contains(permissionKey(endpoint, action));
}

// Loading is tested first, so a value held during a fetch is not used.
PermissionSet currentPermissions(const AsyncValue<PermissionSet> &value)
{
    if (value.isLoading() || value.hasError() || !value.hasValue()) {
        return std::nullopt;
    }
    return value.value();
}

std::optional<QString> PermissionsCache::fileName(const std::optional<QString> &tenant,
                                                  const std::optional<QString> &identifier)
{
    if (!tenant || tenant->isEmpty() || !identifier || identifier->isEmpty()) {
        return std::nullopt;
    }
    const QByteArray account = (*tenant + QLatin1Char(':') + *identifier).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(QByteArray(kPermissionsFilePrefix) + account, QCryptographicHash::Sha256);
    return QStringLiteral("corvane_permissions_") + QString::fromLatin1(hash.toHex()).left(kPermissionsFileHashDigits) +
           QStringLiteral(".json");
}

// An array gives a set even when it is empty. fetchPermissions saves non-empty lists only, so its
// own files do not lead to a set that refuses everything.
PermissionSet PermissionsCache::load(const std::optional<QString> &tenant, const std::optional<QString> &identifier)
{
    const auto name = fileName(tenant, identifier);
    if (!name || appSupportDir().isEmpty()) {
        return std::nullopt;
    }
    const auto bytes = readDeviceFile(appFilePath(*name));
    if (!bytes) {
        return std::nullopt;
    }
    const auto json = parseJson(*bytes);
    if (!json || !json->is_array()) {
        return std::nullopt;
    }
    return textsOf(*json);
}

void PermissionsCache::save(const std::optional<QString> &tenant, const std::optional<QString> &identifier,
                            const QStringList &permissions)
{
    const auto name = fileName(tenant, identifier);
    if (!name || appSupportDir().isEmpty()) {
        return;
    }
    Json array = Json::array();
    for (const QString &permission : permissions) {
        array.push_back(toJson(permission));
    }
    writeDeviceFile(appFilePath(*name), dumpJson(array));
}

// None and an empty list must stay apart: fetchPermissions goes to the cache on none, but allows
// everything on an empty list.
std::optional<QStringList> permissionsFromAnswer(const Json &answer)
{
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const Json *role = jsonFind(answer, "role");
    if (!role || !role->is_object()) {
        return std::nullopt;
    }
    const Json *permissions = jsonFind(*role, "permissions");
    if (!permissions || !permissions->is_array()) {
        return std::nullopt;
    }
    return textsOf(*permissions);
}

FutureProvider<PermissionSet> userPermissionsProvider(
    [](Ref &ref) {
        ApiClient client = ref.watch(apiClientProvider);
        const std::optional<QString> token = ref.watch(authTokenProvider);
        // The watched values go in as copies, so the coroutine does not need `ref` after it
        // suspends.
        return fetchPermissions(std::move(client), token && !token->isEmpty(), ref.watch(tenantSlugProvider),
                                ref.watch(authIdentifierProvider));
    },
    QStringLiteral("userPermissions"));

} // namespace corvane
