#pragma once

// The question a save asks while an earlier save of the record may still reach the cloud:
// waits (up to the tests' patience) for it over `window` and gives it, or null when none shows
// (saveAgainQuestionShown looks once), and the one a create asks while an earlier create of its
// identity may.
// The same for the question a form asks before saving over a record that changed in the cloud.

#include "support/visible_dialog.h"
#include "ui/admin/resource_pages.h"
#include "ui/widgets/confirm_dialog.h"

#include <QLabel>
#include <QRegularExpression>

namespace corvane::test {

// `question` when one of its texts matches `asked`, else null.
inline ConfirmDialog *asking(ConfirmDialog *question, const QRegularExpression &asked)
{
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

// The question shown over `window` whose text matches `asked`, or null.
inline ConfirmDialog *questionAsking(QWidget *window, const QRegularExpression &asked)
{
    return asking(visibleDialog<ConfirmDialog>(window), asked);
}

inline const QRegularExpression &saveAgainAsked()
{
    static const QRegularExpression asked(
        QStringLiteral("^A save sent at \\d\\d:\\d\\d may still reach the cloud\\. Save again\\?$"));
    return asked;
}

inline ConfirmDialog *saveAgainQuestion(QWidget *window)
{
    return questionAsking(window, saveAgainAsked());
}

// Whether that question shows now (no waiting: for a check that it does not, made once the save
// has ended).
inline bool saveAgainQuestionShown(QWidget *window)
{
    return asking(shownDialog<ConfirmDialog>(window), saveAgainAsked()) != nullptr;
}

// The question a create asks while an earlier create of its identity may still reach the cloud.
inline ConfirmDialog *createAnotherQuestion(QWidget *window)
{
    static const QRegularExpression asked(
        QStringLiteral("^A create sent at \\d\\d:\\d\\d may still reach the cloud\\. Create another\\?$"));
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
