#pragma once

#include "core/json.h"
#include "core/provider.h"

#include <vector>

namespace corvane {

// The tenant's branches from the register configuration (asked for without a branch id), in
// the cloud's order. Evaluated afresh on every sign-in or sign-out; dropped when nobody
// watches it. Absent or null `branches` give the empty list; anything else but a list fails.
// Without a sign-in token nothing is asked for and the list fails as unauthorized.
extern FutureProvider<std::vector<Json>> availableBranchesProvider;

} // namespace corvane
