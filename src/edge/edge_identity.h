#pragma once

// The edge installation's stable identity, minted once and kept in identity.json.

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

class EdgeIdentity {
public:
    QString edgeId; // "edge_" + 32 lower-case hex digits
    QDateTime createdAt; // UTC
    std::optional<qint64> branchId;

    // The kept identity, or a new one (written, noted) when the file is missing or unusable.
    // Throws when the new identity cannot be written.
    static EdgeIdentity loadOrCreate();
    static std::optional<EdgeIdentity> tryParse(const Json &value);
    static QString mintId();
    Json toJson() const;
};

} // namespace corvane
