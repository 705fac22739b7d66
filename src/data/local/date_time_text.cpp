#include "data/local/date_time_text.h"

#include "core/async_value.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvane {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;

QString pad(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString yearText(int year)
{
    if (year >= 0 && year <= 9999) {
        return pad(year, 4);
    }
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::abs(year), 6);
}

QString isoBody(const QDateTime &value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    return yearText(d.year()) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2)
        + QLatin1Char('T') + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':')
        + pad(t.second(), 2) + QLatin1Char('.') + pad(t.msec(), 3);
}

QString offsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int a = std::abs(seconds);
    QString text = sign + pad(a / kSecondsPerHour, 2) + QLatin1Char(':') + pad((a % kSecondsPerHour) / kSecondsPerMinute, 2);
    if (a % kSecondsPerMinute != 0) {
        text += QLatin1Char(':') + pad(a % kSecondsPerMinute, 2);
    }
    return text;
}

} // namespace

QString dateTimeToSql(const QDateTime &value)
{
    if (value.timeSpec() == Qt::UTC) {
        return isoBody(value) + QLatin1Char('Z');
    }
    const QDateTime local = value.toLocalTime();
    const int offset = local.offsetFromUtc();
    if (offset % kSecondsPerMinute != 0) {
        throw Error(QStringLiteral("Cannot be mapped to SQL: Invalid UTC offset ") + offsetText(offset));
    }
    return isoBody(local) + QLatin1Char(' ') + offsetText(offset);
}

QDateTime dateTimeFromSql(const QString &text)
{
    static const QRegularExpression endsInOffset(QStringLiteral("[+-]\\d{2}(:?\\d{2})?$"));
    std::optional<QDateTime> parsed;
    if (endsInOffset.match(text).hasMatch()) {
        parsed = parseIsoDateTime(text);
        if (parsed) {
            parsed = parsed->toLocalTime();
        }
    } else {
        parsed = parseIsoDateTime(text.endsWith(QLatin1Char('Z')) ? text : text + QLatin1Char('Z'));
    }
    if (!parsed) {
        throw Error(QStringLiteral("Invalid date format: ") + text);
    }
    return *parsed;
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const auto m = iso.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    if (m.hasCaptured(7)) {
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        msec = fraction.toInt();
    }
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    if (!m.hasCaptured(8)) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        return local;
    }
    QDateTime utc(date, time, Qt::UTC);
    if (m.hasCaptured(9)) {
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        const int offset = sign * (m.captured(10).toInt() * kSecondsPerHour + m.captured(11).toInt() * kSecondsPerMinute);
        utc = utc.addSecs(-offset);
    }
    return utc;
}

QString serverDateTimeText(const QDateTime &value)
{
    const QDateTime local = value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::number(d.year()) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2)
        + QLatin1Char(' ') + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':')
        + pad(t.second(), 2);
}

QString dateTimeDisplayText(const QDateTime &value)
{
    QString body = isoBody(value);
    body[body.indexOf(QLatin1Char('T'))] = QLatin1Char(' ');
    return value.timeSpec() == Qt::UTC ? body + QLatin1Char('Z') : body;
}

} // namespace corvane
