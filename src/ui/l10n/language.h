#pragma once

// The languages of the till and switching the application between them.

#include "core/provider.h"

#include <QString>

#include <span>

namespace corvane {

// One language of the toggle and the dialog.
struct LanguageOption {
    QString badge;      // the script badge: "EN", "ع"
    QString code;       // "en", "ar"
    QString nameKey;    // the text-table key of its name in the current language
    QString nativeName; // its name in its own script
};

// English, then Arabic.
std::span<const LanguageOption> languageOptions();
// The option of a language code (canonical form); English when the code is not listed.
const LanguageOption &languageOptionFor(const QString &code);

// Makes `code` the application's language: tr_() and AppLocalizations::current() answer in
// it, Arabic lays every window out right to left and English left to right, and Qt's own
// controls (standard buttons, context menus) use Qt's translation for the language when it is
// installed. Windows do not call it themselves: they hold applicationLanguageProvider.
void applyLanguage(const QString &code);

// The language the application shows, following localeProvider: built (and rebuilt, before the
// screens hear the change) with applyLanguage. The till's window and the customer display listen
// to it; when the container that holds it goes, the application returns to English. Tests that
// need the application's language hold it in their own container.
extern Provider<QString> applicationLanguageProvider;

} // namespace corvane
