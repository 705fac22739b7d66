/*
 * Keeps the language code in a device file and publishes it through a notifier. The notifier does
 * not read the file: it starts from initialLocaleProvider, and a later change is written and then
 * published.
 */
#include "data/locale/locale_store.h"

#include "core/paths.h"

namespace corvane {

namespace {
const QString kLocaleFile = QStringLiteral("corvane_locale");

// An exact match, so "EN" and "en_US" are both refused.
bool isSupported(const QString &code)
{
    return code == QLatin1String("en") || code == QLatin1String("ar");
}
} // namespace

QString LocaleStore::filePath()
{
    return appFilePath(kLocaleFile);
}

std::optional<QString> LocaleStore::load()
{
    const auto content = readDeviceFile(filePath());
    if (!content) {
        return std::nullopt;
    }
    const QString code = QString::fromUtf8(*content).trimmed();
    return isSupported(code) ? std::optional<QString>(code) : std::nullopt;
}

void LocaleStore::save(const QString &code)
{
    writeDeviceFile(filePath(), code.toUtf8());
}

// Yields none unless overridden, in which case LocaleNotifier::build falls back to "en".
Provider<std::optional<QString>> initialLocaleProvider([](Ref &) { return std::optional<QString>(); },
                                                       QStringLiteral("initialLocale"));

QString LocaleNotifier::build()
{
    return ref().read(initialLocaleProvider).value_or(QStringLiteral("en"));
}

void LocaleNotifier::setLanguage(const QString &code)
{
    if (!isSupported(code)) {
        return;
    }
    LocaleStore::save(code);
    setState(code);
}

NotifierProvider<LocaleNotifier> localeProvider(QStringLiteral("locale"));

} // namespace corvane
