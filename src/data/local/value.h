#pragma once

// Column values as companions and rows carry them: Value<T> is one optional column value of
// a companion (absent, or present; for a column that allows NULL, T is std::optional<...> and
// a present value may itself be empty), and the helpers below give the text of a value and
// its SQL form.

#include "data/local/date_time_text.h"
#include "data/local/sync_status.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

template <class T>
class Value {
public:
    using Type = T;

    // Absent.
    Value() = default;
    // Present with the given value.
    template <class U>
        requires(std::constructible_from<T, U &&> && !std::same_as<std::remove_cvref_t<U>, Value<T>>)
    Value(U &&value) : value_(std::in_place, std::forward<U>(value))
    {
    }
    static Value absent() { return Value(); }

    bool present() const { return value_.has_value(); }
    // The present value (precondition: present()).
    const T &value() const { return *value_; }

    bool operator==(const Value &) const = default;

private:
    std::optional<T> value_;
};

// Text of a value in row and companion text forms.
inline QString valueText(const QString &v)
{
    return v;
}
inline QString valueText(qint64 v)
{
    return QString::number(v);
}
inline QString valueText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
QString valueText(double v);
inline QString valueText(const QDateTime &v)
{
    return dateTimeDisplayText(v);
}
inline QString valueText(SyncStatus v)
{
    return v.toString();
}
template <class T>
QString valueText(const std::optional<T> &v)
{
    return v ? valueText(*v) : QStringLiteral("null");
}
template <class T>
QString valueText(const Value<T> &v)
{
    return v.present() ? QStringLiteral("Value(") + valueText(v.value()) + QLatin1Char(')')
                       : QStringLiteral("Value.absent()");
}

// The SQL form of a value: texts, whole numbers and reals as they are, booleans as 0 or 1,
// date-times as their stored text (may throw for an offset that is not whole minutes),
// sync states as their wire text, an empty optional as NULL (an invalid QVariant).
inline QVariant sqlValue(const QString &v)
{
    return v;
}
inline QVariant sqlValue(qint64 v)
{
    return v;
}
inline QVariant sqlValue(double v)
{
    return v;
}
inline QVariant sqlValue(bool v)
{
    return v ? 1 : 0;
}
inline QVariant sqlValue(const QDateTime &v)
{
    return dateTimeToSql(v);
}
inline QVariant sqlValue(SyncStatus v)
{
    return SyncStatusConverter::toSql(v);
}
template <class T>
QVariant sqlValue(const std::optional<T> &v)
{
    return v ? sqlValue(*v) : QVariant();
}

// SQL NULL as the SQLite driver binds it: an invalid variant or a null text.
inline bool isSqlNull(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        return true;
    }
    if (v.typeId() == QMetaType::QString) {
        return v.toString().isNull();
    }
    return false;
}

} // namespace corvane
