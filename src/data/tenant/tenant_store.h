#pragma once

// The restaurant company this till serves (the tenant), named by a short code. It is stored in
// "corvane_tenant" and published by tenantSlugProvider; the tenant's cloud API root is derived
// from it through the build's URL template.

#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

// Trims, lower-cases, drops one leading scheme, and cuts at the first "/" and then at the
// first ".": a pasted address reduces to the code. The result may be empty.
QString normalizeTenantSlug(const QString &raw);
// True when the whole text matches ^[a-z0-9][a-z0-9-]*$ and has at most 63 characters (a DNS
// label's limit).
bool isValidTenantSlug(const QString &code);
// A tenant code read from outside (file, arguments, environment): the code when valid, else none.
std::optional<QString> validTenantSlugOrNone(const std::optional<QString> &code);

// The tenant API root template ("{tenant}" is the code): the environment value
// CORVANE_TENANT_URL_TEMPLATE when set, else the build's value.
QString tenantUrlTemplate();
// The template with every "{tenant}" replaced by the code (no checking of its own).
QString tenantUrlFor(const QString &code);
// The host of tenantUrlFor(code); the whole text when it does not parse as an address.
QString tenantHostFor(const QString &code);
// True when the template names the local machine (a build not configured for production).
bool isTenantUrlMisconfigured();

class TenantStore {
public:
    static QString filePath();
    // The stored code, trimmed; none when missing, blank, unreadable or not a valid code.
    static std::optional<QString> load();
    static void save(const QString &code);
    static void clear();
};

// The tenant code read at start (overridden by the start-up); none by default.
extern Provider<std::optional<QString>> initialTenantSlugProvider;

class TenantSlugNotifier : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override;
    // Normalises the code, saves it, then publishes it. Never fails.
    void select(const QString &code);
    // Deletes the tenant file, then publishes none. Never fails.
    void changeRestaurant();
};

extern NotifierProvider<TenantSlugNotifier> tenantSlugProvider;

// The tenant's API root: start-up overrides it with tenantBaseUrlRule(); read without that
// override it fails.
extern Provider<QString> tenantBaseUrlProvider;
// The override every role with a state container installs: empty without a tenant code, else
// tenantUrlFor(code); it follows every change of the code.
Override tenantBaseUrlRule();

} // namespace corvane
