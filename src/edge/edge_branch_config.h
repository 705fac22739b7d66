#pragma once

// Which tenant and branch the edge serves and the credentials it shows the cloud. Read once from
// branch.json at start-up (placed there from outside; the edge never writes it) and shared,
// unchanged, for the life of the process.

#include "core/json.h"

#include <QString>

#include <optional>

namespace corvane {

class EdgeBranchConfig {
public:
    QString tenantSlug;
    qint64 branchId = 0;
    QString cloudToken;
    std::optional<QString> edgeToken;
    std::optional<qint64> registerId;
    std::optional<QString> baseUrlTemplate;

    // None when branch.json is missing (silently), unreadable or not JSON (with a note), or breaks
    // a rule (silently; the start-up notes the missing configuration).
    static std::optional<EdgeBranchConfig> load();
    static std::optional<EdgeBranchConfig> tryParse(const Json &value);

    bool isUsable() const;
    bool canPushOrders() const;
    // The API root of the edge's cloud clients: the template with "{tenant}" filled in, else the
    // tenant's API root.
    QString cloudRoot() const;
    // The cloud root followed by a path, a doubled "/" where they meet made single.
    QString cloudUrl(const QString &path) const;

    Json toJson() const;
    // The only form that leaves the edge: never a token or the URL template.
    Json toPublicJson() const;
    bool operator==(const EdgeBranchConfig &) const = default;
};

} // namespace corvane
