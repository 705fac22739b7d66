/*
 * Turns the compiled-in text tables into lookups by key. A table is split into entries, gathered
 * into a hash that lives until the program ends, and an AppLocalizations holds just a language
 * code and a pointer to that hash, so copies are cheap. One shared instance stands behind
 * current() and tr_(); setCurrentLocalizations() replaces it without telling anyone, while screens
 * hear of a change through watchLocalizations().
 */
#include "ui/l10n/app_localizations.h"

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "ui/format/display.h"

#include <QFile>

#include <utility>
#include <vector>

namespace corvane {

namespace {

// One line per entry: key, a tab, text; "\n", "\t" and "\\" stand for a line break, a tab and
// a backslash.
QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // A single pass from the left keeps an escaped backslash apart from the letter after it: two
    // backslashes and an "n" give one backslash and "n", not a line break. An unknown escape, or a
    // backslash at the very end, is copied as it stands.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('t')) {
                out += QLatin1Char('\t');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::vector<std::pair<QString, QString>> readEntries(const QString &lang)
{
    std::vector<std::pair<QString, QString>> entries;
    QFile file(QStringLiteral(":/i18n/%1.tsv").arg(lang));
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    const QString content = QString::fromUtf8(file.readAll());
    // Lines are split before unescaping, so an escaped line break stays inside its entry. The
    // views point into content, which has to outlive the loop.
    for (QStringView line : QStringView(content).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Skips lines without a tab (-1) and lines with an empty key (0), blank lines among them.
        if (tab <= 0) {
            continue;
        }
        entries.emplace_back(unescape(line.left(tab)), unescape(line.mid(tab + 1)));
    }
    return entries;
}

QHash<QString, QString> readMap(const QString &lang)
{
    const auto entries = readEntries(lang);
    QHash<QString, QString> map;
    map.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto &[key, text] : entries) {
        // A later entry with the same key replaces the earlier one; textTableKeys() reads the
        // entries directly and so still lists both.
        map.insert(key, text);
    }
    return map;
}

// Each language's map is read on its first use: a till that runs in English never reads the
// Arabic table.
const QHash<QString, QString> &englishTexts()
{
    // The map must stay static: instances keep its address in texts_, and t() compares that
    // address.
    static const QHash<QString, QString> map = readMap(QStringLiteral("en"));
    return map;
}

const QHash<QString, QString> &arabicTexts()
{
    static const QHash<QString, QString> map = readMap(QStringLiteral("ar"));
    return map;
}

AppLocalizations &currentInstance()
{
    static AppLocalizations instance;
    return instance;
}

} // namespace

QString canonicalLanguageCode(const QString &code)
{
    // Withdrawn ISO 639 codes and their replacements.
    static const QHash<QString, QString> replaced{
        {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")},
        {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    // The match is exact: "iw" becomes "he", but "AR" stays "AR" and so later finds no table of
    // its own.
    return replaced.value(code, code);
}

AppLocalizations::AppLocalizations(const QString &languageCode) : lang_(canonicalLanguageCode(languageCode))
{
    if (lang_ == QLatin1String("en")) {
        texts_ = &englishTexts();
    } else if (lang_ == QLatin1String("ar")) {
        texts_ = &arabicTexts();
    } else {
        // Without a table t() goes straight to English, while lang_ keeps the real code for
        // name().
        texts_ = nullptr;
    }
}

const AppLocalizations &AppLocalizations::english()
{
    // Separate from the shared instance, so applying another language does not change it.
    static const AppLocalizations instance(QStringLiteral("en"));
    return instance;
}

AppLocalizations AppLocalizations::of(ProviderContainer &container)
{
    return AppLocalizations(container.read(localeProvider));
}

AppLocalizations AppLocalizations::current()
{
    // Returns a copy, which keeps its language when another one is applied later.
    return currentInstance();
}

QString AppLocalizations::t(const QString &key) const
{
    if (texts_) {
        const auto it = texts_->constFind(key);
        if (it != texts_->constEnd()) {
            return *it;
        }
    }
    const QHash<QString, QString> &english = englishTexts();
    // An English instance has already searched this map, so the second search is skipped.
    if (texts_ != &english) {
        const auto it = english.constFind(key);
        if (it != english.constEnd()) {
            return *it;
        }
    }
    return key;
}

QString AppLocalizations::counted(qint64 n, const QString &one, const QString &other) const
{
    QString key = n == 1 ? one : other;
    if (n != 1 && isRtl()) {
        // With 103 the last two digits are 3 and the form is "|few"; with 111 they are 11 and it
        // is "|many". 0, 100, 101 and 102 match no form and read `other`.
        const qint64 lastTwo = (n < 0 ? -n : n) % 100;
        const char *form = n == 2 ? "|two" : lastTwo >= 3 && lastTwo <= 10 ? "|few" : lastTwo >= 11 ? "|many" : nullptr;
        // Checked in the Arabic table itself, because t() would answer a missing form with the
        // suffixed key as text.
        if (form && texts_ && texts_->contains(other + QLatin1String(form))) {
            key = other + QLatin1String(form);
        }
    }
    return t(key).replace(QStringLiteral("{n}"), QString::number(n));
}

QString AppLocalizations::name(const QString &text) const
{
    return productDisplayName(text, lang_);
}

QString tr_(const QString &key)
{
    return currentInstance().t(key);
}

void watchLocalizations(ProviderContainer &container, QObject *context,
                        std::function<void(const AppLocalizations &)> render)
{
    // The instance is built from the code just delivered, not taken from current(), so a render
    // does not depend on applyLanguage() having run first.
    container.listen(
        localeProvider, context, [render](const QString &code) { render(AppLocalizations(code)); },
        /*fireImmediately=*/true);
}

QStringList textTableKeys(const QString &lang)
{
    QStringList keys;
    for (const auto &entry : readEntries(lang)) {
        keys << entry.first;
    }
    return keys;
}

namespace detail {
void setCurrentLocalizations(const AppLocalizations &l10n)
{
    currentInstance() = l10n;
}
} // namespace detail

} // namespace corvane
