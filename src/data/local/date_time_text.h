#pragma once

// How the till writes and reads date-times: in the local database (local times with their
// UTC offset, UTC times ending in Z), in ISO-8601 texts from the cloud, and in the plain
// local form sent to the cloud.

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// The stored text of a date-time. A UTC value gives its ISO-8601 form ending in "Z"
// ("2026-03-01T08:05:03.000Z"); any other value is taken in local time and gives its ISO-8601
// form, a blank and the local offset ("2026-03-01T09:05:03.000 +01:00"). Throws Error
// "Cannot be mapped to SQL: Invalid UTC offset ..." when the local offset is not a whole
// number of minutes.
QString dateTimeToSql(const QDateTime &value);

// Reads a stored text: one that ends in an offset (an optional blank, a sign, two digits and
// optionally two more, with or without ":") gives local time; any other text is read as UTC
// (a "Z" being appended when missing). Throws Error when the text is no date-time.
QDateTime dateTimeFromSql(const QString &text);

// An ISO-8601 date-time ("T" or a blank between date and time; compact forms; an optional
// fraction; "Z" or an offset). With a zone the result is in UTC, without one in local time.
// None when the text does not parse.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// The form the cloud expects: local time as year-month-day, a blank and hours:minutes:seconds,
// zero-padded, no fraction and no zone ("2026-03-01 09:05:03").
QString serverDateTimeText(const QDateTime &value);

// The text form used in row and companion texts: "2026-03-01 09:05:03.000", with "Z" after
// a UTC value.
QString dateTimeDisplayText(const QDateTime &value);

} // namespace corvane
