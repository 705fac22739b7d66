#pragma once

// The register's yes/no questions ("Clear this order?", "Remove item from cart?", the cash-out
// confirmation, "Discard this customer?"): a title, a text or a widget of content, a text button
// that answers no and a filled button that answers yes. Escape, a tap outside and closing the
// window answer no.

#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QDateTime>
#include <QPointer>

#include <functional>

class QPushButton;

namespace corvane {

struct Confirmation {
    QString title;
    QString text;                      // shown under the title when not empty
    QPointer<QWidget> content;         // shown under the text when given (the dialog takes it)
    QString noLabel;
    QString yesLabel;
    QColor yesColour;
};

class ConfirmDialog : public DialogFrame {
    Q_OBJECT
public:
    ConfirmDialog(const Confirmation &confirmation, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *yes_;
    QPushButton *no_;
};

// Shows the question over `parent`'s window; true only when "yes" was pressed.
QCoro::Task<bool> askConfirmation(QWidget *parent, Confirmation confirmation);

class AppLocalizations;

// What came of asking "… again?" before a write is sent once more while an earlier one, sent at
// `sentAt`, may still reach the cloud. An answer "yes" is never a send by itself: the record is
// read once more first.
enum class WriteAgain {
    no,     // Cancel: nothing is sent
    landed, // yes, and the record now shows the open write: nothing is sent, it was recorded
    unread, // yes, but the record could not be read: nothing is sent, the outcome stays open
    send,   // yes, and the record still does not show it: the write goes once more
};

// Reads the record once more: true when it shows the write left open (it has landed). A failure
// (or a throw) leaves it unread. None where the write, sent again, reads its record first itself
// and sends nothing when that shows it done (an order's payment or status move, a session
// opening, a table action: their engine operation does).
using OpenWriteShows = std::function<QCoro::Task<bool>()>;

// Asks over `parent`'s window, then, on yes, reads with `shows`. `title`, `question` (with %1
// for the time, "HH:mm") and `yes` are text-table keys; Cancel answers no. `shows` runs after
// the dialog has gone and holds nothing of `parent`.
QCoro::Task<WriteAgain> askToWriteAgain(QWidget *parent, const AppLocalizations &l10n, const QString &title, const char *question,
                                        const QDateTime &sentAt, const QString &yes, OpenWriteShows shows);

// Text-table key of what a screen says when the question was answered no: this write was not
// sent (it is never told it may have been recorded), and the earlier one may still land.
inline constexpr const char *kNothingSentAgainMessage = "Nothing was sent. The earlier one may still reach the cloud.";

// What a screen says when "… again?" ended with nothing sent (WriteAgain::no or unread): the
// one wording of both answers, translated.
QString nothingSentAgainText(const AppLocalizations &l10n, WriteAgain answer);

} // namespace corvane
