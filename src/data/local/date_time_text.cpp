/*
 * Turns date-times into text for the database, the cloud and display, and reads stored or received
 * text back. The writers that keep milliseconds share isoBody() and differ in the zone mark they
 * add. On the way in, dateTimeFromSql() settles which zone a stored text is in and passes it to
 * parseIsoDateTime(), which tries a digit-by-digit reader for the usual forms before a regular
 * expression. Apart from the compiled patterns, the only state kept between calls is a per-thread
 * copy of the last local text written.
 */
#include "data/local/date_time_text.h"

#include "core/async_value.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvane {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;

// The width is a minimum: a longer number is written in full, not cut.
QString pad(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Years outside four digits get a sign and six digits, so 12345 becomes "+012345" and -44 becomes
// "-000044"; the general pattern in parseIsoDateTime() accepts both.
QString yearText(int year)
{
    if (year >= 0 && year <= 9999) {
        return pad(year, 4);
    }
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::abs(year), 6);
}

// Writes `value` as `width` decimal digits (value must fit).
void putDigits(char *&out, int value, int width)
{
    // Digits come out lowest first, so the field is filled from the right: 7 in width 2 writes
    // '7', then '0' before it. The caller's pointer then moves past the field.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += width;
}

QString isoBody(const QDateTime &value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    if (d.year() >= 0 && d.year() <= 9999) {
        // The common case without QString::arg: "yyyy-MM-ddTHH:mm:ss.zzz".
        char text[23];
        char *out = text;
        putDigits(out, d.year(), 4);
        *out++ = '-';
        putDigits(out, d.month(), 2);
        *out++ = '-';
        putDigits(out, d.day(), 2);
        *out++ = 'T';
        putDigits(out, t.hour(), 2);
        *out++ = ':';
        putDigits(out, t.minute(), 2);
        *out++ = ':';
        putDigits(out, t.second(), 2);
        *out++ = '.';
        putDigits(out, t.msec(), 3);
        // The array has no terminating null, so the length must be passed. The 17 digits and 6
        // separators fill its 23 characters exactly; a longer format needs a larger array.
        return QString::fromLatin1(text, out - text);
    }
    return yearText(d.year()) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2)
        + QLatin1Char('T') + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':')
        + pad(t.second(), 2) + QLatin1Char('.') + pad(t.msec(), 3);
}

// For -5400 the sign is taken first and the rest works on 5400, giving "-01:30". Seconds are added
// only when not zero, which here happens only in the error text of dateTimeToSql().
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
    // The local offset costs a time-zone look-up (microseconds); the records of a pulled page
    // are all written with one "now", so the last text is kept, for that very value under the
    // same zone setting.
    struct LastLocal {
        QDateTime value;
        QByteArray zone;
        QString text;
    };
    // One copy per thread, so no lock is needed. The TZ setting is part of the key because the
    // same instant has another local text once the zone changes.
    thread_local std::optional<LastLocal> last;
    const bool isLocal = value.timeSpec() == Qt::LocalTime;
    const QByteArray zone = isLocal ? qgetenv("TZ") : QByteArray();
    if (isLocal && last && last->value == value && last->zone == zone) {
        return last->text;
    }
    const QDateTime local = value.toLocalTime();
    const int offset = local.offsetFromUtc();
    // Some historical local times have such offsets: 1172 seconds (+00:19:32) leaves 32 and is
    // refused, since the readers below know offsets of hours and minutes only.
    if (offset % kSecondsPerMinute != 0) {
        throw Error(QStringLiteral("Cannot be mapped to SQL: Invalid UTC offset ") + offsetText(offset));
    }
    QString text = isoBody(local) + QLatin1Char(' ') + offsetText(offset);
    if (isLocal) {
        last = LastLocal{value, zone, text};
    }
    return text;
}

QDateTime dateTimeFromSql(const QString &text)
{
    // Only the end of the text is looked at, so a bare date such as "2026-03-01" matches through
    // its "-01" and is read as local midnight.
    static const QRegularExpression endsInOffset(QStringLiteral("[+-]\\d{2}(:?\\d{2})?$"));
    std::optional<QDateTime> parsed;
    if (endsInOffset.match(text).hasMatch()) {
        parsed = parseIsoDateTime(text);
        if (parsed) {
            parsed = parsed->toLocalTime();
        }
    } else {
        // Without the added "Z", parseIsoDateTime() would take a text with no zone as local time
        // and shift the instant by the local offset.
        parsed = parseIsoDateTime(text.endsWith(QLatin1Char('Z')) ? text : text + QLatin1Char('Z'));
    }
    if (!parsed) {
        throw Error(QStringLiteral("Invalid date format: ") + text);
    }
    return *parsed;
}

namespace {

// Reads `count` digits at `at`; false when any is not a digit.
bool readDigits(const QString &text, qsizetype at, int count, int &value)
{
    // Checked before any character is read, so callers may ask for digits beyond the end of a
    // short text and simply get false.
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + (c - u'0');
    }
    return true;
}

// The forms the cloud and this database write, "yyyy-MM-dd[( |T)HH:mm:ss[.f...][ ][Z|±hh[[:]mm]]]",
// read without a regular expression; none for any other text (the general rule then decides).
// Each accepted text has one reading only, the one the general rule gives it.
std::optional<std::optional<QDateTime>> parseCommonIsoDateTime(const QString &text)
{
    // The two layers of the result differ: an outer none means the form is not handled here and
    // the general pattern must decide, while an inner none means the form was recognised but names
    // no valid date-time, which is final.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order of these tests matters: the length is checked before text[4] and text[7] are
    // indexed.
    if (!readDigits(text, 0, 4, year) || text.size() < 10 || text[4] != u'-' || !readDigits(text, 5, 2, month)
        || text[7] != u'-' || !readDigits(text, 8, 2, day)) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    if (text.size() == 10) {
        // The combined value is checked as well as the date, because a clock change can skip a
        // local time whose date and time are each valid.
        const QDateTime local(date, QTime(0, 0), Qt::LocalTime);
        return std::optional<QDateTime>(date.isValid() && local.isValid() ? std::optional<QDateTime>(local) : std::nullopt);
    }
    if ((text[10] != u'T' && text[10] != u' ') || !readDigits(text, 11, 2, hour) || text.size() < 19
        || text[13] != u':' || !readDigits(text, 14, 2, minute) || text[16] != u':' || !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    qsizetype at = 19;
    int msec = 0;
    if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
        ++at;
        const qsizetype start = at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            // Digits after the third are passed over, so the fraction is cut and not rounded:
            // ".1239" gives 123.
            if (at - start < 3) {
                msec = msec * 10 + (text[at].unicode() - u'0');
            }
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
        // Scales short fractions up to milliseconds: ".5" is read as 5 and multiplied by ten
        // twice, giving 500.
        for (qsizetype n = at - start; n < 3; ++n) {
            msec *= 10;
        }
    }
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid()) {
        // The general rule matches such a text too, and gives none for it.
        return std::optional<QDateTime>();
    }
    if (at < text.size() && text[at] == u' ') {
        ++at;
        if (at == text.size()) {
            return std::nullopt;
        }
    }
    if (at == text.size()) {
        const QDateTime local(date, time, Qt::LocalTime);
        return std::optional<QDateTime>(local.isValid() ? std::optional<QDateTime>(local) : std::nullopt);
    }
    QDateTime utc(date, time, Qt::UTC);
    if ((text[at] == u'Z' || text[at] == u'z') && at + 1 == text.size()) {
        return std::optional<QDateTime>(utc);
    }
    if (text[at] != u'+' && text[at] != u'-') {
        return std::nullopt;
    }
    const int sign = text[at] == u'-' ? -1 : 1;
    int offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, at + 1, 2, offsetHours)) {
        return std::nullopt;
    }
    at += 3;
    if (at < text.size() && text[at] == u':') {
        ++at;
    }
    if (at < text.size()) {
        if (!readDigits(text, at, 2, offsetMinutes) || at + 2 != text.size()) {
            return std::nullopt;
        }
    } else if (text[at - 1] == u':') {
        // Reached when the text stops right after the hours. "+01" is complete with zero minutes,
        // but "+01:" is left to the general pattern, which refuses it too.
        return std::nullopt;
    }
    // The clock time was first taken as UTC, so the offset is subtracted: 09:05:03+01:00 moves
    // back 3600 seconds to 08:05:03 UTC, and a negative offset moves it forward.
    return std::optional<QDateTime>(utc.addSecs(-sign * (offsetHours * kSecondsPerHour + offsetMinutes * kSecondsPerMinute)));
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Tests the outer layer only; the value returned may itself be none, and the pattern below is
    // then not tried.
    if (auto common = parseCommonIsoDateTime(text)) {
        return *common;
    }
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 the whole zone, and 9 to 11
    // the offset's sign, hours and minutes. Adding a capturing group shifts these numbers in the
    // code below.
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
        // Padding before the cut makes "5" into "500". Keeping three digits also stops a long
        // fraction from overflowing the int.
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        msec = fraction.toInt();
    }
    // Parts left out are captured as empty text, which toInt() turns into 0, so "20260301T0905"
    // means 09:05:00.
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
    // Group 9 is captured only for a signed offset; with "Z" the value is already right and stays
    // as it is.
    if (m.hasCaptured(9)) {
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        const int offset = sign * (m.captured(10).toInt() * kSecondsPerHour + m.captured(11).toInt() * kSecondsPerMinute);
        utc = utc.addSecs(-offset);
    }
    return utc;
}

QString serverDateTimeText(const QDateTime &value)
{
    // Any zone is converted to local time first. Milliseconds are dropped, not rounded, so
    // 09:05:03.999 is sent as 09:05:03.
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
    // The separator is the only letter in the body, so this finds it whatever the length of the
    // year.
    body[body.indexOf(QLatin1Char('T'))] = QLatin1Char(' ');
    // The value is shown in its own zone without conversion, and a value that is not UTC gets no
    // mark, so this text alone does not fix an instant.
    return value.timeSpec() == Qt::UTC ? body + QLatin1Char('Z') : body;
}

} // namespace corvane
