#pragma once

#include "data/display/customer_display_request.h"
#include "edge/edge_args.h"

#include <QStringList>

#include <variant>

namespace corvane {

struct TillRole {
    bool operator==(const TillRole &) const = default;
};

using Role = std::variant<TillRole, DisplayRequest, EdgeRequest>;

// Picks the role of this process, first match winning: the edge request; the display request
// from the arguments or environment; the display request file (read and deleted only when
// neither of those asked for a role); otherwise the till.
Role chooseRole(const QStringList &arguments);

} // namespace corvane
