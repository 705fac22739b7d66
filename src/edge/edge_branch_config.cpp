/*
 * Turns the branch configuration JSON into a checked object and derives from it the cloud
 * addresses and two JSON forms. load() reads the file and hands the value to tryParse(), which
 * refuses the whole configuration when the slug, branch or cloud token fails, but drops an edge
 * token or register number that does. cloudUrl() builds on cloudRoot(), and canPushOrders() on
 * isUsable().
 */
#include "edge/edge_branch_config.h"

#include "core/diagnostics.h"
#include "data/tenant/tenant_store.h"
#include "edge/edge_paths.h"

#include <QFileInfo>

namespace corvane {

namespace {
// Accepts JSON integers only: 7 passes, while 7.0 and "7" do not.
std::optional<qint64> strictWhole(const Json *value)
{
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        // The JSON library also counts unsigned values as integers; 9223372036854775808 is one
        // more than qint64 holds and would turn negative in the cast below.
        if (n > std::uint64_t(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(n);
    }
    return value->get<qint64>();
}

std::optional<QString> text(const Json *value)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return toQString(value->get<std::string>());
}
} // namespace

std::optional<EdgeBranchConfig> EdgeBranchConfig::load()
{
    std::optional<Json> value;
    try {
        value = readEdgeJson(EdgePaths::branchConfigFile());
        if (!value) {
            return std::nullopt;
        }
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: branch config unreadable — treating as unconfigured"));
        return std::nullopt;
    }
    return tryParse(*value);
}

std::optional<EdgeBranchConfig> EdgeBranchConfig::tryParse(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    EdgeBranchConfig config;
    const auto slug = text(jsonFind(value, "tenant_slug"));
    const auto branch = strictWhole(jsonFind(value, "branch_id"));
    const auto cloudToken = text(jsonFind(value, "cloud_token"));
    if (!slug || slug->isEmpty() || !branch || *branch <= 0 || !cloudToken || cloudToken->isEmpty()) {
        return std::nullopt;
    }
    config.tenantSlug = *slug;
    config.branchId = *branch;
    config.cloudToken = *cloudToken;
    // An empty edge token stays unset, so the configuration still loads but canPushOrders() is
    // false.
    if (const auto edgeToken = text(jsonFind(value, "edge_token")); edgeToken && !edgeToken->isEmpty()) {
        config.edgeToken = edgeToken;
    }
    // A register_id of 0, or of the wrong type, counts as absent and does not reject the
    // configuration.
    if (const auto registerId = strictWhole(jsonFind(value, "register_id")); registerId && *registerId >= 1) {
        config.registerId = registerId;
    }
    config.baseUrlTemplate = text(jsonFind(value, "base_url_template"));
    return config;
}

bool EdgeBranchConfig::isUsable() const
{
    // Repeats the checks of tryParse() because the fields are public and a configuration can also
    // be filled in directly.
    return !tenantSlug.isEmpty() && branchId > 0 && !cloudToken.isEmpty();
}

bool EdgeBranchConfig::canPushOrders() const
{
    return isUsable() && edgeToken && !edgeToken->isEmpty();
}

QString EdgeBranchConfig::cloudRoot() const
{
    if (baseUrlTemplate && !baseUrlTemplate->isEmpty()) {
        // replace() edits in place, hence the copy; it fills in every occurrence, so
        // "{tenant}/api" with the slug "north" gives "north/api".
        QString root = *baseUrlTemplate;
        return root.replace(QStringLiteral("{tenant}"), tenantSlug);
    }
    return tenantUrlFor(tenantSlug);
}

QString EdgeBranchConfig::cloudUrl(const QString &path) const
{
    const QString root = cloudRoot();
    // Only a doubled slash is mended: "root/" and "/orders" give "root/orders", but "root" and
    // "orders" give "rootorders", so paths should start with "/".
    if (root.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
        return root + path.mid(1);
    }
    return root + path;
}

// Contains both tokens in clear. Unset optional fields are left out instead of written as null, so
// a configuration made by tryParse() reads back equal.
Json EdgeBranchConfig::toJson() const
{
    Json json{{"tenant_slug", tenantSlug.toStdString()},
              {"branch_id", branchId},
              {"cloud_token", cloudToken.toStdString()}};
    if (edgeToken) {
        json["edge_token"] = edgeToken->toStdString();
    }
    if (registerId) {
        json["register_id"] = *registerId;
    }
    if (baseUrlTemplate) {
        json["base_url_template"] = baseUrlTemplate->toStdString();
    }
    return json;
}

Json EdgeBranchConfig::toPublicJson() const
{
    Json json{{"tenant_slug", tenantSlug.toStdString()}, {"branch_id", branchId}};
    if (registerId) {
        json["register_id"] = *registerId;
    }
    // Tells the reader whether orders can be pushed without showing the edge token it depends on.
    json["can_push_orders"] = canPushOrders();
    return json;
}

} // namespace corvane
