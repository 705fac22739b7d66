#pragma once

// What the signed-in user may do. The cloud gives every user a role with a list of permissions,
// each "admin.<resource>.<action>" (the resource is the back-office endpoint with "-" turned
// into "_"). The till fetches the list once per sign-in and keeps the last non-empty list of
// each account (tenant code and signed-in identifier) in a device file of its own, for when the
// cloud cannot be reached. A set of none allows everything: while it loads, when the cloud
// answers with an empty list, and when neither the cloud nor the account's cache gives one.

#include "core/async_value.h"
#include "core/json.h"
#include "core/provider.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The permissions in the order the cloud listed them, without duplicates; none allows all.
using PermissionSet = std::optional<QStringList>;

// "admin." + the endpoint with every "-" replaced by "_" + "." + the action.
QString permissionKey(const QString &endpoint, const QString &action);

// True when the set is none, else exactly when it holds permissionKey(endpoint, action).
// Exact and case-sensitive.
bool allowed(const PermissionSet &permissions, const QString &endpoint, const QString &action);

// The set as screens take it: still loading (or failed) counts as none.
PermissionSet currentPermissions(const AsyncValue<PermissionSet> &value);

// The last non-empty set the cloud gave one account, as a JSON array of texts in
// "corvane_permissions_<16 hex>.json" (the hex digits name the account "<tenant>:<identifier>").
// Without a tenant code or an identifier there is no account and nothing is read or written.
class PermissionsCache {
public:
    static std::optional<QString> fileName(const std::optional<QString> &tenant,
                                           const std::optional<QString> &identifier);
    // None when there is no account, no file, or a file that is not an array.
    static PermissionSet load(const std::optional<QString> &tenant, const std::optional<QString> &identifier);
    // Rewrites the account's file; failures are ignored.
    static void save(const std::optional<QString> &tenant, const std::optional<QString> &identifier,
                     const QStringList &permissions);
};

// What an accounts/me answer says: a list (possibly empty) when role.permissions is a list,
// none when the answer has another shape. Elements are taken in their text form, duplicates
// dropped.
std::optional<QStringList> permissionsFromAnswer(const Json &answer);

// The signed-in user's set, fetched again whenever the API client, the sign-in token, the tenant
// code or the signed-in identifier changes. Never fails: a failed or malformed answer gives the
// account's cached set. Kept for the life of the till.
extern FutureProvider<PermissionSet> userPermissionsProvider;

} // namespace corvane
