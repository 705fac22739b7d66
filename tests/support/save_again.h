#pragma once

// The question a save asks while an earlier save of the record may still reach the cloud:
// waits (up to the tests' patience) for it over `window` and gives it, or null when none shows.
// The same for the question a form asks before saving over a record that changed in the cloud.

#include "support/visible_dialog.h"
#include "ui/admin/resource_pages.h"
#include "ui/widgets/confirm_dialog.h"

#include <QLabel>
#include <QRegularExpression>

namespace corvane::test {

// The question shown over `window` whose text matches `asked`, or null.
inline ConfirmDialog *questionAsking(QWidget *window, const QRegularExpression &asked)
{
    ConfirmDialog *question = visibleDialog<ConfirmDialog>(window);
    if (!question) {
        return nullptr;
    }
    for (QLabel *label : question->findChildren<QLabel *>()) {
        if (asked.match(label->text()).hasMatch()) {
            return question;
        }
    }
    return nullptr;
}

inline ConfirmDialog *saveAgainQuestion(QWidget *window)
{
    static const QRegularExpression asked(
        QStringLiteral("^A save sent at \\d\\d:\\d\\d may still reach the cloud\\. Save again\\?$"));
    return questionAsking(window, asked);
}

inline ConfirmDialog *recordChangedQuestion(QWidget *window)
{
    ConfirmDialog *question = visibleDialog<ConfirmDialog>(window);
    if (!question) {
        return nullptr;
    }
    for (QLabel *label : question->findChildren<QLabel *>()) {
        if (label->text() == QString::fromUtf8(kRecordChangedMessage)) {
            return question;
        }
    }
    return nullptr;
}

// The question a page asks when an older save of its record landed after a later one.
inline ConfirmDialog *olderSaveLandedQuestion(QWidget *window)
{
    static const QRegularExpression asked(QStringLiteral(
        "^A save sent at \\d\\d:\\d\\d reached the cloud after a later save and replaced its values\\. Save the later values again\\?$"));
    return questionAsking(window, asked);
}

} // namespace corvane::test
