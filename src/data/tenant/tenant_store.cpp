/*
 * Turns whatever the user or start-up supplies into a tenant code, keeps that code in a device
 * file and derives the cloud API root from it. Text typed in passes through select(), which
 * normalises, stores and publishes it, while a code read at start passes the validity check before
 * it becomes the notifier's first state. The API root is not stored: the override rule recomputes
 * it from the published code and the URL template, so clearing the code also empties the root.
 */
#include "data/tenant/tenant_store.h"

#include "core/paths.h"

#include <QRegularExpression>
#include <QUrl>

#ifndef CORVANE_TENANT_URL_TEMPLATE
#define CORVANE_TENANT_URL_TEMPLATE "https://{tenant}.corvane.app/api/v1"
#endif

namespace corvane {

namespace {
const QString kTenantFile = QStringLiteral("corvane_tenant");
const QString kPlaceholder = QStringLiteral("{tenant}");
// The code becomes the first label of the tenant's host name and part of file names (the
// database, the download flags), so it is held to a DNS label's length.
constexpr qsizetype kMaxTenantSlugLength = 63;
} // namespace

QString normalizeTenantSlug(const QString &raw)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-z]+://"));
    QString code = raw.trimmed().toLower();
    code.replace(scheme, QString());
    const qsizetype slash = code.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        code.truncate(slash);
    }
    const qsizetype dot = code.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        code.truncate(dot);
    }
    return code;
}

bool isValidTenantSlug(const QString &code)
{
    if (code.isEmpty() || code.size() > kMaxTenantSlugLength) {
        return false;
    }
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].unicode();
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        // A hyphen passes anywhere but at index 0: "shop-2" is accepted, "-shop" is not. Only
        // ASCII is compared, so accented letters fail.
        if (!alnum && !(i > 0 && c == u'-')) {
            return false;
        }
    }
    return true;
}

std::optional<QString> validTenantSlugOrNone(const std::optional<QString> &code)
{
    if (code && isValidTenantSlug(*code)) {
        return code;
    }
    return std::nullopt;
}

QString tenantUrlTemplate()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_TENANT_URL_TEMPLATE");
    // A variable that is set but empty counts as unset and falls through to the build's value.
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QStringLiteral(CORVANE_TENANT_URL_TEMPLATE);
}

QString tenantUrlFor(const QString &code)
{
    QString url = tenantUrlTemplate();
    url.replace(kPlaceholder, code);
    return url;
}

QString tenantHostFor(const QString &code)
{
    const QString url = tenantUrlFor(code);
    const QUrl parsed(url, QUrl::StrictMode);
    // A template without a scheme can still parse, as a bare path with no host, so the empty host
    // is checked as well as validity.
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return url;
    }
    return parsed.host();
}

bool isTenantUrlMisconfigured()
{
    const QString t = tenantUrlTemplate();
    return t.contains(QStringLiteral("localhost")) || t.contains(QStringLiteral("127.0.0.1"));
}

QString TenantStore::filePath()
{
    return appFilePath(kTenantFile);
}

std::optional<QString> TenantStore::load()
{
    const auto content = readDeviceFile(filePath());
    if (!content) {
        return std::nullopt;
    }
    const QString code = QString::fromUtf8(*content).trimmed();
    if (code.isEmpty()) {
        return std::nullopt;
    }
    // The code ends up in file and host names: anything but a valid code counts as none.
    return validTenantSlugOrNone(code);
}

void TenantStore::save(const QString &code)
{
    writeDeviceFile(filePath(), code.toUtf8());
}

void TenantStore::clear()
{
    removeDeviceFile(filePath());
}

Provider<std::optional<QString>> initialTenantSlugProvider([](Ref &) { return std::optional<QString>(); },
                                                           QStringLiteral("initialTenantSlug"));

std::optional<QString> TenantSlugNotifier::build()
{
    return validTenantSlugOrNone(ref().read(initialTenantSlugProvider));
}

void TenantSlugNotifier::select(const QString &code)
{
    const QString normalized = normalizeTenantSlug(code);
    // The write comes before the state change, so whatever reacts to the new code runs after it.
    TenantStore::save(normalized);
    setState(normalized);
}

void TenantSlugNotifier::changeRestaurant()
{
    TenantStore::clear();
    setState(std::nullopt);
}

NotifierProvider<TenantSlugNotifier> tenantSlugProvider(QStringLiteral("tenantSlug"));

Provider<QString> tenantBaseUrlProvider(
    [](Ref &) -> QString {
        // A forgotten override surfaces here as an exception rather than as requests sent to an
        // empty root.
        throw std::logic_error("Override tenantBaseUrlProvider with the tenant API root at app bootstrap");
    },
    QStringLiteral("tenantBaseUrl"), /*autoDispose=*/true);

Override tenantBaseUrlRule()
{
    return tenantBaseUrlProvider.overrideWith([](Ref &ref) {
        const auto code = ref.watch(tenantSlugProvider);
        return code ? tenantUrlFor(*code) : QString();
    });
}

} // namespace corvane
