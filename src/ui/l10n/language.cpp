#include "ui/l10n/language.h"

#include "data/locale/locale_store.h"
#include "ui/l10n/app_localizations.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <array>

namespace corvane {

namespace {

// Qt's catalogue of its own widgets' texts.
const QString kQtCatalogue = QStringLiteral("qtbase");

const std::array<LanguageOption, 2> &options()
{
    static const std::array<LanguageOption, 2> list{{
        {QStringLiteral("EN"), QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English")},
        {QStringLiteral("ع"), QStringLiteral("ar"), QStringLiteral("Arabic"), QStringLiteral("العربية")},
    }};
    return list;
}

QPointer<QTranslator> &installedTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

QString &translatedLanguage()
{
    static QString lang = QStringLiteral("en");
    return lang;
}

// Replaces Qt's translation of its standard controls with the one for `lang`; English and
// languages without an installed catalogue use Qt's built-in English texts.
void installQtTranslation(const QString &lang)
{
    if (translatedLanguage() == lang) {
        return;
    }
    translatedLanguage() = lang;
    QPointer<QTranslator> &current = installedTranslator();
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
    }
    if (lang == QLatin1String("en") || !QCoreApplication::instance()) {
        return;
    }
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(lang), kQtCatalogue, QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        current = translator;
    } else {
        delete translator;
    }
}

} // namespace

std::span<const LanguageOption> languageOptions()
{
    return options();
}

const LanguageOption &languageOptionFor(const QString &code)
{
    const QString canonical = canonicalLanguageCode(code);
    for (const LanguageOption &option : options()) {
        if (option.code == canonical) {
            return option;
        }
    }
    return options().front();
}

void applyLanguage(const QString &code)
{
    const AppLocalizations l10n(code);
    detail::setCurrentLocalizations(l10n);
    QGuiApplication::setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    installQtTranslation(l10n.lang());
}

namespace {
// Lives as long as the container that holds the application's language; returns the
// application to English when it goes (a rebuild of the language keeps it).
Provider<std::shared_ptr<void>> applicationLanguageScope(
    [](Ref &) { return std::shared_ptr<void>(nullptr, [](void *) { applyLanguage(QStringLiteral("en")); }); },
    QStringLiteral("applicationLanguageScope"));
} // namespace

Provider<QString> applicationLanguageProvider(
    [](Ref &ref) {
        ref.watch(applicationLanguageScope);
        const QString code = ref.watch(localeProvider);
        applyLanguage(code);
        return code;
    },
    QStringLiteral("applicationLanguage"));

} // namespace corvane
