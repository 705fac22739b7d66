#pragma once

// The tenant's settings endpoints: settings sections for the back-office settings screen and
// the application settings map (tenant logo, money precision, ...).

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"

#include <optional>

namespace corvane {

class SettingsApi {
public:
    explicit SettingsApi(ApiClient client) : client_(std::move(client)) {}

    // GET settings/<name>, through the client's reader: the unwrapped answer, a map whose
    // "settings" is a map (beside them, "meta"); any other answer fails as CloudNotRead.
    QCoro::Task<Json> section(QString name) const;
    // PUT settings/<name>/update with the values.
    QCoro::Task<Json> updateSection(QString name, Json values) const;
    // GET app/settings: the unwrapped answer when it is a map, else an empty map.
    QCoro::Task<Json> appSettings() const;
    // Reads the section back after a save whose answer never came: the settings when they hold
    // every value of `sent` (the save is done), else none.
    QCoro::Task<std::optional<Json>> savedBack(QString name, Json sent) const;

private:
    ApiClient client_;
};

// Whether `settings` (a section as read) holds every value of `sent`: equal, equal in their text
// forms, or an image saved by its media id that reads back as {id, url}.
bool settingsHold(const Json &settings, const Json &sent);

// Follows the current API client, so settings are never read or written under another tenant
// than the current one.
extern Provider<SettingsApi> settingsApiProvider;
// The application settings map; fetched again whenever the API client is rebuilt or the
// provider is invalidated. With no restaurant chosen it is the empty map and nothing is asked
// for.
extern FutureProvider<Json> appSettingsProvider;

} // namespace corvane
