/*
 * Shows a day on a button and lets the user replace it from a calendar. A click runs pick, which
 * marks the field with the dynamic property "picking" and starts pickDay detached. That coroutine
 * waits for the dialog, clears the mark and, for an accepted day, stores it and then emits picked.
 * The field is held weakly during the wait, as it may be destroyed while the calendar is open.
 */
#include "ui/widgets/date_field.h"

#include "core/task.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/register_style.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {

class DayPickerDialog : public DialogFrame {
public:
    DayPickerDialog(QWidget *parent, const QDate &start) : DialogFrame(parent, Placement::centre, true)
    {
        setObjectName(QStringLiteral("dayPicker"));
        calendar_ = new QCalendarWidget(card());
        calendar_->setObjectName(QStringLiteral("dayPickerCalendar"));
        // A start day outside these limits is moved to the nearer one by the calendar: 1999-12-31
        // opens on 2000-01-01.
        calendar_->setMinimumDate(DateField::kFirstDay);
        calendar_->setMaximumDate(DateField::kLastDay);
        calendar_->setSelectedDate(start);
        calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cardLayout()->setContentsMargins(16, 16, 16, 12);
        cardLayout()->addWidget(calendar_);
        auto *actions = new QHBoxLayout();
        actions->addStretch(1);
        QPushButton *cancel = textButton(palette::onSurface, card());
        cancel->setText(tr_(QStringLiteral("Cancel")));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        QPushButton *ok = filledButton(palette::primary, card());
        ok->setObjectName(QStringLiteral("dayPickerOk"));
        ok->setText(tr_(QStringLiteral("Done")));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        // Sent on a double click or Enter; a single click only selects the day, which Done then
        // confirms.
        connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
        actions->addWidget(cancel);
        actions->addWidget(ok);
        cardLayout()->addLayout(actions);
    }
    QDate selected() const { return calendar_->selectedDate(); }

private:
    QCalendarWidget *calendar_;
};

// Uses the field unchecked until the first wait, so it must be alive when this is called.
QCoro::Task<> pickDay(QPointer<DateField> field, std::optional<QDate> current)
{
    // An unset field opens on today. Any end other than an accept gives no day, so the caller need
    // not know how the calendar was closed.
    auto asking = dialogAnswer(new DayPickerDialog(field->window(), current.value_or(QDate::currentDate())),
                               [](DayPickerDialog &dialog) -> std::optional<QDate> {
                                   if (dialog.result() != QDialog::Accepted) {
                                       return std::nullopt;
                                   }
                                   return dialog.selected();
                               });
    const std::optional<QDate> day = co_await std::move(asking);
    if (!field) {
        co_return;
    }
    // Cleared after a cancel too, or the field would never open again, and before the signal, so
    // that a slot on picked may open the calendar once more.
    field->setProperty("picking", false);
    if (day && day->isValid()) {
        // Stored before the signal, so a slot that calls date() sees the new day. Picking the day
        // already shown still emits.
        field->setDate(*day);
        emit field->picked(*day);
    }
}

} // namespace

QString isoDay(const QDate &date)
{
    // Put together from numbers, so the user's locale has no say in digits or order: 5 March 2024
    // gives 2024-03-05.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QIcon dateFieldIcon()
{
    return appIcon(QStringLiteral("calendar_today"), palette::secondary);
}

// With the focus the border grows from 1 to 2 px while the side padding shrinks from 12 to 11;
// both add up to 13, so the text does not shift sideways.
DateField::DateField(QWidget *parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("dateField"));
    setIcon(dateFieldIcon());
    setMinimumHeight(kTouchTarget);
    // The text stands at the start of the field, as in the text inputs beside it ("left" follows
    // the layout direction here).
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; background: white; border: 1px solid %1;"
                                 " border-radius: 8px; color: %2; } QPushButton:focus { border: 2px solid %3; padding: 0 11px; outline: none; }"
                                 " QPushButton:disabled { color: %4; }")
                      .arg(palette::outline.name(), palette::onSurface.name(), palette::primary.name(),
                           palette::mutedText.name()));
    connect(this, &QPushButton::clicked, this, &DateField::pick);
    setDate(std::nullopt);
}

// Takes the day as given: the limits of 2000 and 2100 bind only the calendar. Unset is the empty
// optional.
void DateField::setDate(std::optional<QDate> date)
{
    date_ = std::move(date);
    setText(date_ ? isoDay(*date_) : QStringLiteral("—"));
}

// Keeps a second click from opening another calendar. The property does not exist before the first
// click and then reads as false. It is set before pickDay starts, since pickDay is what clears it;
// set afterwards, it could stay on for good.
void DateField::pick()
{
    if (property("picking").toBool()) {
        return;
    }
    setProperty("picking", true);
    runDetached(pickDay(QPointer<DateField>(this), date_), QStringLiteral("date-field"));
}

} // namespace corvane
