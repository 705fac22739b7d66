#pragma once

// The id of the register's open cart, as the customer display is given it. The register engine
// owns the cart; until it exists the till keeps one cart id of its own (a version-4 UUID made
// once per run), and this is the one place the engine fills in.

#include "core/provider.h"

#include <QString>

namespace corvane {

extern Provider<QString> registerCartIdProvider;

QString registerCartId(ProviderContainer &container);

} // namespace corvane
