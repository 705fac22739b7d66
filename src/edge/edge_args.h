#pragma once

#include <QStringList>

#include <optional>

namespace corvane {

// The edge role's default port.
inline constexpr qint64 kDefaultEdgePort = 8788;

struct EdgeRequest {
    std::optional<qint64> port;
    qint64 portOrDefault() const { return port.value_or(kDefaultEdgePort); }
    bool operator==(const EdgeRequest &) const = default;
};

// "--edge" anywhere asks for the edge role (port: the whole number after the first "--port");
// otherwise CORVANE_EDGE when set, non-empty, not "0" and not "false" in any case (port: its
// trimmed value read as a whole number). Never fails.
std::optional<EdgeRequest> edgeArgs(const QStringList &arguments);

} // namespace corvane
