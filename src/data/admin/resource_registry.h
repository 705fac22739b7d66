#pragma once

// The 24 generic resources of the back office, in navigation order: the menus, options, units
// and taxes of the catalogue, the ingredients and stock movements, the customers and loyalty
// records, the users, roles, branches, floor plan, currency rates, printers and print agents.
// Each call builds fresh definitions.

#include "data/admin/resource_def.h"

#include <optional>
#include <vector>

namespace corvane {

std::vector<ResourceDef> adminResources();
// The definition of one endpoint of adminResources(), or none.
std::optional<ResourceDef> adminResource(const QString &endpoint);

} // namespace corvane
