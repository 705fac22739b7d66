/*
 * Carries a request for a customer display from the till to a newly started process and reads it
 * back there. openCustomerDisplayWindow puts the cart id, tenant and language into the request
 * file, the child's arguments and its environment; customerDisplayArgs reads the last two,
 * readCustomerDisplayRequest the file. File and environment join the fields with '|' in a fixed
 * order, so the writer and the readers must change together. The file has a time stamp in front,
 * so its cart id is field 1 and not field 0.
 */
#include "data/display/customer_display_request.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "core/json.h"
#include "core/paths.h"
#include "data/tenant/tenant_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace corvane {

namespace {

QString requestFilePath()
{
    return appFilePath(QString::fromLatin1(kDisplayRequestFile));
}

// A missing field and an empty one both count as none: "7||en" has no tenant, "7" has neither
// tenant nor language.
std::optional<QString> nonEmpty(const QStringList &fields, int index)
{
    if (index < fields.size() && !fields[index].isEmpty()) {
        return fields[index];
    }
    return std::nullopt;
}

// The cart id, tenant code and language that stand from `first` on.
DisplayRequest requestFromFields(const QStringList &fields, int first)
{
    DisplayRequest request;
    // Read without a bounds check: both callers make sure that field `first` exists.
    request.cartId = fields[first];
    request.tenantSlug = validTenantSlugOrNone(nonEmpty(fields, first + 1));
    request.locale = nonEmpty(fields, first + 2);
    return request;
}

std::optional<QString> valueAfter(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    // A flag that stands last has no value and counts as not given.
    if (at < 0 || at + 1 >= arguments.size()) {
        return std::nullopt;
    }
    return arguments[at + 1];
}

} // namespace

std::optional<DisplayRequest> customerDisplayArgs(const QStringList &arguments)
{
    // The arguments win; the environment is read only when the flag is absent or nothing follows
    // it.
    const qsizetype at = arguments.indexOf(QStringLiteral("--customer-display"));
    if (at >= 0 && at + 1 < arguments.size()) {
        DisplayRequest request;
        request.cartId = arguments[at + 1];
        request.tenantSlug = validTenantSlugOrNone(valueAfter(arguments, QStringLiteral("--tenant")));
        request.locale = valueAfter(arguments, QStringLiteral("--locale"));
        return request;
    }
    const QString value = qEnvironmentVariable(kDisplayEnvVariable);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    const QStringList fields = value.split(QLatin1Char('|'));
    // split() gives at least one part even without a separator, so field 0 exists.
    if (fields[0].isEmpty()) {
        return std::nullopt;
    }
    return requestFromFields(fields, 0);
}

std::optional<DisplayRequest> readCustomerDisplayRequest()
{
    const QString path = requestFilePath();
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    const auto content = readDeviceFile(path);
    if (!content) {
        return std::nullopt;
    }
    // Consumed whatever it holds: a stale or malformed request is good for no start.
    if (!QFile::remove(path)) {
        return std::nullopt;
    }
    const QStringList fields = QString::fromUtf8(*content).split(QLatin1Char('|'));
    if (fields.size() < 2) {
        return std::nullopt;
    }
    // A stamp that is no number becomes 0, which the age check below refuses as far too old.
    const qint64 stamp = parseWholeNumber(fields[0]).value_or(0);
    const qint64 age = Clock::nowMs() - stamp;
    // A stamp of 100000 passes up to 130000 and is refused from 130001 on; a negative age means
    // the clock now stands before the stamp.
    if (age < 0 || age > kDisplayRequestWindowMs) {
        return std::nullopt;
    }
    return requestFromFields(fields, 1);
}

void discardDisplayRequestFor(const QString &cartId)
{
    const QString path = requestFilePath();
    const auto content = readDeviceFile(path);
    if (!content) {
        return;
    }
    const QStringList fields = QString::fromUtf8(*content).split(QLatin1Char('|'));
    // A request for another cart stays, as it may belong to a display that is still starting.
    if (fields.size() >= 2 && fields[1] == cartId) {
        QFile::remove(path);
    }
}

bool openCustomerDisplayWindow(const QString &cartId, const QString &locale, const std::optional<QString> &tenantSlug,
                               const QString &program, qint64 *pid)
{
    const QString tenant = tenantSlug.value_or(QString());

    QStringList arguments{QStringLiteral("--customer-display"), cartId};
    if (!tenant.isEmpty()) {
        arguments << QStringLiteral("--tenant") << tenant;
    }
    if (!locale.isEmpty()) {
        arguments << QStringLiteral("--locale") << locale;
    }

    // Empty values keep their separators: cart 7 without a tenant in "en" gives "7||en", so the
    // language stays in third place.
    const QString fields = cartId + QLatin1Char('|') + tenant + QLatin1Char('|') + locale;
    const QString path = requestFilePath();
    const QByteArray text = (QString::number(Clock::nowMs()) + QLatin1Char('|') + fields).toUtf8();
    // A failed write is only recorded, because the arguments and the environment still carry the
    // request.
    if (!writeDeviceFile(path, text)) {
        Diagnostics::record(QStringLiteral("cannot write ") + path, QString(),
                            QStringLiteral("customer-display-window:request"));
    }

    QProcess process;
    process.setProgram(program.isEmpty() ? QCoreApplication::applicationFilePath() : program);
    process.setArguments(arguments);
    // Starts from the full system environment, since setProcessEnvironment replaces the child's
    // environment instead of adding to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDisplayEnvVariable), fields);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached(pid)) {
        Diagnostics::record(process.errorString(), QString(), QStringLiteral("customer-display-window:exec"));
        return false;
    }
    return true;
}

} // namespace corvane
