#pragma once

// The application settings map last read from the cloud for a restaurant, kept on the till
// ("corvane_app_settings_<restaurant>.json", replaced at every read of appSettingsProvider that
// gave a map with values) for what must not wait on the cloud: an offline sale's bill and its
// logo. When the cloud cannot be reached, appSettingsProvider answers this map.

#include "core/json.h"

#include <QString>

#include <optional>

namespace corvane {

// None when the settings were never read on this till (or the file cannot be read).
std::optional<Json> storedAppSettings(const QString &tenant);
void storeAppSettings(const QString &tenant, const Json &settings);

} // namespace corvane
