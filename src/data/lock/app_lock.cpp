/*
 * Defines the lock providers and normalises the identifier before publishing it: " Ana " becomes
 * "ana", and blank input becomes none.
 */
#include "data/lock/app_lock.h"

namespace corvane {

NotifierProvider<AppLock> appLockedProvider(QStringLiteral("appLocked"));
NotifierProvider<AuthIdentifier> authIdentifierProvider(QStringLiteral("authIdentifier"));

void AuthIdentifier::set(const QString &identifier)
{
    const QString normalized = identifier.trimmed().toLower();
    setState(normalized.isEmpty() ? std::nullopt : std::optional<QString>(normalized));
}

} // namespace corvane
