#pragma once

// The language of the till ("en" or "ar"): stored in "corvane_locale", published by
// localeProvider. Every screen, the API client's language header and the register follow it.

#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

class LocaleStore {
public:
    static QString filePath();
    // "en" or "ar" from the file (trimmed); anything else, a missing file or an error is none.
    static std::optional<QString> load();
    // Replaces the file with the bare code; errors are swallowed.
    static void save(const QString &code);
};

// The language read at start (the till's file, or the display's request); none by default.
extern Provider<std::optional<QString>> initialLocaleProvider;

class LocaleNotifier : public Notifier<QString> {
public:
    // The start-up language, or "en".
    QString build() override;
    // Saves, then publishes; a code other than "en" and "ar" is ignored.
    void setLanguage(const QString &code);
};

// The window's language code.
extern NotifierProvider<LocaleNotifier> localeProvider;

} // namespace corvane
