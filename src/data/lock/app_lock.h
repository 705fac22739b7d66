#pragma once

// The lock flag (in memory only: every start begins unlocked) and the signed-in identifier.
// The unlock PIN of the signed-in account lives in lock_pin.h.

#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

// Set only by the shell's Lock action; cleared by the right PIN or by signing out from the
// lock screen. There is no idle timer.
class AppLock : public Notifier<bool> {
public:
    bool build() override { return false; }
    void lock() { setState(true); }
    void unlock() { setState(false); }
};

extern NotifierProvider<AppLock> appLockedProvider;

// The identifier typed at sign-in (or of the saved account used), trimmed and lower-cased;
// none while signed out.
class AuthIdentifier : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override { return std::nullopt; }
    // Trimmed and lower-cased; none when that leaves nothing.
    void set(const QString &identifier);
    void clear() { setState(std::nullopt); }
};

extern NotifierProvider<AuthIdentifier> authIdentifierProvider;

} // namespace corvane
