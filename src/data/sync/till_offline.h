#pragma once

// Whether the till counts as offline (the sign-in screen's notice): the manual offline switch
// is on, or the latest connectivity report says there is no connection. No report yet counts
// as online.

#include "core/provider.h"

namespace corvane {

extern Provider<bool> tillOfflineProvider;

} // namespace corvane
