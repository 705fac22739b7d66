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
        const QString path = EdgePaths::preferencesFile();
        if (!QFileInfo::exists(path)) {
            return preferences;
        }
        const auto bytes = readDeviceFile(path);
        const auto value = bytes ? parseJson(*bytes) : std::nullopt;
        if (!value) {
            throw std::runtime_error("unreadable");
        }
        if (value->is_object()) {
            language = jsonTextOf(*value, "language");
        }
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: preferences unreadable — using defaults"));
        return preferences;
    }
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
