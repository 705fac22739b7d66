#pragma once

// What follows a saved settings section: the till reads the new settings, that is the
// application settings, the register's menu and, once the register has started, its cart. A
// section's save whose outcome was open and that is seen landed later (recordLandedProvider,
// "settings/<tab>") is followed the same way, whatever screen is shown by then.

#include "core/provider.h"

namespace corvane {

// Invalidates the application settings and the register's menu and starts the register's cart
// refetch without waiting (only when the register engine exists).
void refreshAfterSettingsSaved(ProviderContainer &container);

// Runs refreshAfterSettingsSaved for every late landing of a settings section's save. Its value
// is always true; the root view keeps it so that its listener lives with the till.
extern Provider<bool> settingsLandedRefreshProvider;

} // namespace corvane
