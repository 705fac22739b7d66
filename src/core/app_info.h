#pragma once

#include <QString>

namespace corvane {

// The application's version and build number; the log, the update check, the backup
// manifest and the about screen use them.
inline constexpr const char *kAppVersion = "1.0.0";
inline constexpr int kAppBuild = 8;
inline QString appVersionText()
{
    return QStringLiteral("1.0.0+8");
}

// Names that fix the application-support folder on every platform.
inline constexpr const char *kOrganizationName = "Corvane";
inline constexpr const char *kApplicationName = "corvane";

} // namespace corvane
