#pragma once

// The id of the register's open cart, as the customer display is given it. The register engine
// owns the cart id: its first one is made here once per run, and a hold or a resume replaces it.

#include "core/provider.h"

#include <QString>

namespace corvane {

// The engine's first cart id. The current one is registerCartId (data/pos/pos_controller.h).
extern Provider<QString> registerCartIdProvider;

} // namespace corvane
