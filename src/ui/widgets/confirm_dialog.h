#pragma once

// The register's yes/no questions ("Clear this order?", "Remove item from cart?", the cash-out
// confirmation, "Discard this customer?"): a title, a text or a widget of content, a text button
// that answers no and a filled button that answers yes. Escape, a tap outside and closing the
// window answer no.

#include "core/async_value.h"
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
class ProviderContainer;
class WriteLeftOpen;

// What came of asking "… again?" before a write is sent once more while an earlier one, sent at
// `sentAt`, may still reach the cloud. An answer "yes" is never a send by itself: the record is
// read once more first. A question whose cause lands while it is open goes (it is never answered
// on its old terms): the earlier write was this one (landed) or another (changed).
enum class WriteAgain {
    no,        // Cancel: nothing is sent
    landed,    // the record now shows the open write: nothing is sent, it was recorded
    unread,    // yes, but the record could not be read: nothing is sent, the outcome stays open
    send,      // yes, and the record still does not show it: the write goes once more
    changed,   // an earlier write asked about, not this one, landed while asked: nothing is sent
    withdrawn, // the question went with what asked it (a dialog closing): nothing is sent
};

// Reads the record once more: true when it shows the write left open (it has landed). A failure
// (or a throw) leaves it unread. None where the write, sent again, reads its record first itself
// and sends nothing when that shows it done (an order's payment or status move, a session
// opening, a table action: their engine operation does).
using OpenWriteShows = std::function<QCoro::Task<bool>()>;

// The words of a "… again?" question, in the window's language.
struct AgainWords {
    QString title;
    QString question;
    QString yes;
};
// The words of the usual question: `title`, `question` (with %1 for the time the earlier write
// was sent, "HH:mm") and `yes` are text-table keys.
AgainWords againWords(const AppLocalizations &l10n, const QString &title, const char *question, const QDateTime &sentAt,
                      const QString &yes);

// Asks over `parent`'s window about the earlier write `open` refused for, then, on yes, reads
// with its recheck. While the question is open it follows the book of writes left open: one of
// the entries it asks about seen landed withdraws it (landed or changed, by open.landing()), when
// `container` (the book's) is given. The recheck runs after the dialog has gone and holds
// nothing of `parent`.
QCoro::Task<WriteAgain> askToWriteAgain(ProviderContainer *container, QWidget *parent, const WriteLeftOpen &open, AgainWords words);

// Text-table key of what a screen says when the question was answered no: this write was not
// sent (it is never told it may have been recorded), and the earlier one may still land.
inline constexpr const char *kNothingSentAgainMessage = "Nothing was sent. The earlier one may still reach the cloud.";

// Text-table key of what a screen says when the earlier write a question asked about landed
// while it was open, and it was not this one: nothing was sent, and the screen now shows what
// the cloud holds.
inline constexpr const char *kEarlierWriteLandedMessage =
    "The earlier one reached the cloud meanwhile, so nothing was sent. Check what it shows now before trying again.";

// A write not sent because the earlier one its question asked about landed meanwhile
// (WriteAgain::changed). Its message is the text-table key above.
class EarlierWriteLanded : public Error {
public:
    EarlierWriteLanded() : Error(QString::fromUtf8(kEarlierWriteLandedMessage)) {}
};

// What a screen says when "… again?" ended with nothing sent (no, unread, changed, withdrawn):
// the one wording of each answer, translated.
QString nothingSentAgainText(const AppLocalizations &l10n, WriteAgain answer);

} // namespace corvane
