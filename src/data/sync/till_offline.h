#pragma once

// Whether the till counts as offline for the sign-in screen's notice: the manual offline
// switch is on, or the latest connectivity report says there is no connection (no report yet
// counts as online). Both come from the sync controller's auto-sync watcher; until that
// exists nothing reports either and the value is false.

#include "core/provider.h"

namespace corvane {

extern Provider<bool> tillOfflineProvider;

} // namespace corvane
