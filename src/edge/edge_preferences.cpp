/*
 * Loads and saves one small JSON object while keeping every file error away from the caller. The
 * path is asked for inside each try block because naming the file can itself throw.
 */
#include "edge/edge_preferences.h"

#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QFileInfo>

namespace corvane {

EdgePreferences EdgePreferences::load()
{
    EdgePreferences preferences;
    QString language;
    try {
        const auto value = readEdgeJson(EdgePaths::preferencesFile());
        if (!value) {
            return preferences;
        }
        if (value->is_object()) {
            language = jsonTextOf(*value, "language");
        }
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: preferences unreadable — using defaults"));
        return preferences;
    }
    // Only these two exact values replace the default; a missing key, "EN" or "fr" leaves the
    // language at "en".
    if (language == QLatin1String("en") || language == QLatin1String("ar")) {
        preferences.language = language;
    }
    return preferences;
}

void EdgePreferences::save() const
{
    try {
        writeEdgeFile(EdgePaths::preferencesFile(), dumpJson(toJson()));
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: could not save preferences"));
    }
}

Json EdgePreferences::toJson() const
{
    return Json{{"language", language.toStdString()}};
}

} // namespace corvane
