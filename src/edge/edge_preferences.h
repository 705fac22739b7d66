#pragma once

// The status window's preferences: its language ("en" or "ar"), kept in preferences.json.

#include "core/json.h"

#include <QString>

namespace corvane {

class EdgePreferences {
public:
    QString language = QStringLiteral("en");

    // Never fails: a missing file, one that is not an object or holds another language gives "en"
    // (an unreadable one with a note).
    static EdgePreferences load();
    // Writes the file whole; a failure is noted, never reported further.
    void save() const;
    Json toJson() const;
    bool operator==(const EdgePreferences &) const = default;
};

} // namespace corvane
