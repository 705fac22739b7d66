#pragma once

// The lock flag (in memory only: every start begins unlocked) and the signed-in identifier.

#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

class AppLock : public Notifier<bool> {
public:
    bool build() override { return false; }
    void lock() { setState(true); }
    void unlock() { setState(false); }
};

extern NotifierProvider<AppLock> appLockedProvider;

class AuthIdentifier : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override { return std::nullopt; }
    // Trimmed and lower-cased; none when that leaves nothing.
    void set(const QString &identifier);
    void clear() { setState(std::nullopt); }
};

extern NotifierProvider<AuthIdentifier> authIdentifierProvider;

} // namespace corvane
