#pragma once

// The text table: every display text of every window is looked up here by key, in English or
// Arabic. The table (assets/i18n/en.tsv and ar.tsv) is compiled in; each language is read once, on
// its first use.
//
// Lookup t(key): the text of the current language, else the English text, else the key
// itself. English phrase keys ("Sync now") have no English entry and show as themselves;
// ids ("sync_now", "edge.title") have one.
//
// How a screen shows its texts and follows the language
// -----------------------------------------------------
// Screens hold no display texts of their own and keep no AppLocalizations. A screen gets the
// state container from its parent and renders its texts in one method, called once at
// construction and again on every language change:
//
//     MyScreen::MyScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent)
//     {
//         ... build widgets ...
//         watchLocalizations(container, this, [this](const AppLocalizations &l10n) {
//             retranslate(l10n);
//         });
//     }
//     void MyScreen::retranslate(const AppLocalizations &l10n)
//     {
//         title_->setText(l10n.t("Sync now"));
//         button_->setToolTip(l10n.t("Close"));
//     }
//
// Use the instance handed to the callback (it already carries the new language). State that
// outlives a render (an error, a status line) keeps the key, never the translated text, and is
// put into words in that method, so a language switch reaches it too. Code that
// reads the language once (a dialog's first build, a message) takes AppLocalizations::of(
// container). Small widgets without a container may use tr_(key), the language the
// application window last applied (applicationLanguageProvider in language.h); their owning screen
// re-renders them from its own callback. Layout direction needs no code in screens: Arabic
// mirrors every layout; custom painting follows layoutDirection().

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

class ProviderContainer;

class AppLocalizations {
public:
    // The locale of a language code ("en", "ar"; any other code reads English).
    explicit AppLocalizations(const QString &languageCode = QStringLiteral("en"));

    // The constant English instance, for code outside a localised window.
    static const AppLocalizations &english();
    // The language of localeProvider in `container`.
    static AppLocalizations of(ProviderContainer &container);
    // The language the application last applied with applyLanguage(); English before that.
    static AppLocalizations current();

    // The text of `key`: current language, then English, then the key itself.
    QString t(const QString &key) const;
    // The display form of a bilingual name that arrives as JSON text ({"en": .., "ar": ..}):
    // the value for this language, else "en", else the first value; other text unchanged.
    QString name(const QString &text) const;

    // A count and its noun: `one` for exactly one, else `other`, both keys holding "{n}" for the
    // number. Arabic agrees with the number in more forms, each its own entry under `other`
    // with a suffix: "|two" (2), "|few" (3 to 10 in the last two digits) and "|many" (11 to 99
    // in the last two digits); a form with no entry reads `other`.
    QString counted(qint64 n, const QString &one, const QString &other) const;

    // The canonical language code (deprecated codes such as "iw" replaced by current ones).
    const QString &lang() const { return lang_; }
    bool isRtl() const { return lang_ == QLatin1String("ar"); }

private:
    QString lang_;
    const QHash<QString, QString> *texts_; // the map of lang_, or none
};

// AppLocalizations::current().t(key).
QString tr_(const QString &key);

// Calls `render` at once and again on every language change, for as long as `context` lives.
void watchLocalizations(ProviderContainer &container, QObject *context,
                        std::function<void(const AppLocalizations &)> render);

// The canonical form of a language code.
QString canonicalLanguageCode(const QString &code);

// The keys of one language's map in the table's order (for checks of the table itself).
QStringList textTableKeys(const QString &lang);

namespace detail {
// Makes `l10n` what current() and tr_() answer; applyLanguage calls it.
void setCurrentLocalizations(const AppLocalizations &l10n);
} // namespace detail

} // namespace corvane
