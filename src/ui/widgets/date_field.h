#pragma once

// A date of the back office's forms and payment dialogs: a button that shows the day as
// YYYY-MM-DD (or "—" when none is set) with a calendar icon, and opens a calendar limited to
// 1 January 2000 – 1 January 2100 when tapped. A picked day replaces the value; closing the
// calendar otherwise changes nothing.

#include <QDate>
#include <QIcon>
#include <QPushButton>

#include <optional>

namespace corvane {

// The calendar day as YYYY-MM-DD, the year padded to four digits (no time, no time zone).
QString isoDay(const QDate &date);

// The calendar icon every date box of the back office shows.
QIcon dateFieldIcon();

class DateField : public QPushButton {
    Q_OBJECT
public:
    static inline const QDate kFirstDay{2000, 1, 1};
    static inline const QDate kLastDay{2100, 1, 1};

    explicit DateField(QWidget *parent = nullptr);

    const std::optional<QDate> &date() const { return date_; }
    void setDate(std::optional<QDate> date);

signals:
    // The user picked a day (not sent by setDate).
    void picked(QDate date);

private:
    void pick();

    std::optional<QDate> date_;
};

} // namespace corvane
