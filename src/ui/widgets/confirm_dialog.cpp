/*
 * Puts yes/no questions to the user and, built on those, the question asked before a write is sent
 * a second time. A closed dialog is reduced to a plain answer: a bool for askConfirmation, and
 * yes, no or withdrawn for askToWriteAgain. The latter hands its pending answer to
 * readBeforeWritingAgain, which reads the record again before it lets a write go out. The two
 * share one landing value: the follower of the open writes fills it in just before it withdraws
 * the question, and the coroutine looks at it once the question has ended.
 */
#include "ui/widgets/confirm_dialog.h"

#include "data/remote/open_writes.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

namespace {
constexpr int kConfirmDialogMaxWidth = 420;

// A button shows its label as written: a single "&" would mark the next letter as a shortcut.
QString buttonTextAsWritten(const QString &label)
{
    // Works on a copy, as replace edits in place. "Save & close" becomes "Save && close", which
    // the button draws with one ampersand.
    return QString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

ConfirmDialog::ConfirmDialog(const Confirmation &confirmation, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true)
{
    setObjectName(QStringLiteral("confirmDialog"));
    // Only the width is bounded; QWIDGETSIZE_MAX is Qt's value for no limit, so a long text makes
    // the card taller, not wider.
    setCardMaximumSize(kConfirmDialogMaxWidth, QWIDGETSIZE_MAX);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(24, 20, 16, 14);
    layout->setSpacing(12);
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(confirmation.title);
    layout->addWidget(title);
    if (!confirmation.text.isEmpty()) {
        QLabel *text = styledLabel(card(), 14, QFont::Normal, palette::secondaryText);
        text->setText(confirmation.text);
        layout->addWidget(text);
    }
    // The content is a weak pointer, so a widget deleted before the dialog is built reads as null
    // and is left out. Otherwise the card becomes its parent and deletes it along with itself.
    if (confirmation.content) {
        confirmation.content->setParent(card());
        layout->addWidget(confirmation.content);
    }
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    no_ = textButton(palette::primary, card());
    no_->setObjectName(QStringLiteral("noButton"));
    no_->setText(buttonTextAsWritten(confirmation.noLabel));
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(no_);
    yes_ = filledButton(confirmation.yesColour, card());
    yes_->setObjectName(QStringLiteral("yesButton"));
    yes_->setText(buttonTextAsWritten(confirmation.yesLabel));
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(yes_);
    layout->addLayout(actions);
    // The smaller of 420 and 320 is 320, so the card stays between 320 and 420 wide.
    card()->setMinimumWidth(qMin(kConfirmDialogMaxWidth, 320));
}

void ConfirmDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // The safe answer holds the focus, so Enter alone never confirms a removal.
    no_->setFocus(Qt::PopupFocusReason);
}

QCoro::Task<bool> askConfirmation(QWidget *parent, Confirmation confirmation)
{
    return dialogAnswer(new ConfirmDialog(confirmation, parent),
                        [](ConfirmDialog &dialog) { return dialog.result() == QDialog::Accepted; });
}

namespace {

// How a "… again?" question ended.
enum class AgainAsked { withdrawn, no, yes };

// Takes its arguments by value: the coroutine goes on after askToWriteAgain has returned, when
// references to that function's locals would dangle.
QCoro::Task<WriteAgain> readBeforeWritingAgain(QCoro::Task<AgainAsked> asking, QPointer<QObject> containerAlive,
                                               std::shared_ptr<WriteLeftOpen::Landing> cause, OpenWriteShows shows)
{
    const AgainAsked asked = co_await std::move(asking);
    if (asked == AgainAsked::withdrawn) {
        // Withdrawn because its cause landed: said as what landed; else it went with what asked
        // it, which says what happened.
        if (!containerAlive) {
            // Null when no container was given or its guard object has been destroyed; the landing
            // is then not consulted.
            co_return WriteAgain::withdrawn;
        }
        switch (*cause) {
        case WriteLeftOpen::Landing::thisWrite:
            co_return WriteAgain::landed;
        case WriteLeftOpen::Landing::another:
            co_return WriteAgain::changed;
        case WriteLeftOpen::Landing::none:
            break;
        }
        co_return WriteAgain::withdrawn;
    }
    if (asked == AgainAsked::no) {
        co_return WriteAgain::no;
    }
    // With no recheck to run, a yes leads straight to a send.
    if (!shows) {
        co_return WriteAgain::send;
    }
    bool landed = false;
    // The call stands inside the try as well as the wait, since shows() may throw before it hands
    // back a task. The function object stays in this coroutine's frame throughout, so what it
    // captured outlives the reading.
    try {
        auto reading = shows();
        landed = co_await std::move(reading);
    } catch (...) {
        co_return WriteAgain::unread;
    }
    co_return landed ? WriteAgain::landed : WriteAgain::send;
}

} // namespace

AgainWords againWords(const AppLocalizations &l10n, const QString &title, const char *question, const QDateTime &sentAt,
                      const QString &yes)
{
    // The time goes in after translation, so each language can place %1 where it needs it. A write
    // sent at 13:05 UTC reads 15:05 on a machine two hours ahead.
    return AgainWords{l10n.t(title), l10n.t(QString::fromUtf8(question)).arg(sentAt.toLocalTime().toString(QStringLiteral("HH:mm"))),
                      l10n.t(yes)};
}

// Not a coroutine itself: it builds the question at once and returns the task of
// readBeforeWritingAgain. `open` is used only before that return, so the reference need not
// outlive the call.
QCoro::Task<WriteAgain> askToWriteAgain(ProviderContainer *container, QWidget *parent, const WriteLeftOpen &open, AgainWords words)
{
    const AppLocalizations l10n = container ? AppLocalizations::of(*container) : AppLocalizations::current();
    auto *question = new ConfirmDialog(Confirmation{words.title, words.question, nullptr, l10n.t(QStringLiteral("Cancel")), words.yes,
                                                    palette::error},
                                       parent);
    // Shared between the follower and the coroutine, so it stays valid whichever of them is
    // released first.
    auto cause = std::make_shared<WriteLeftOpen::Landing>(WriteLeftOpen::Landing::none);
    const std::function<WriteLeftOpen::Landing()> landing = open.landing();
    if (container && landing) {
        // One of the writes it asks about seen landed: the question goes, before anyone answers
        // it on its old terms.
        const auto follow = [question, landing, cause]() {
            // Runs on each change of the open writes and once from the timer. The first landing
            // found is kept, and a question no longer on screen is left alone. The cause is stored
            // before withdraw(), so the coroutine finds it set.
            if (*cause == WriteLeftOpen::Landing::none && question->isVisible()) {
                *cause = landing();
                if (*cause != WriteLeftOpen::Landing::none) {
                    question->withdraw();
                }
            }
        };
        // The listener handles later changes, the zero timer a landing that is already there. That
        // check waits for the event loop because the dialog has only just been built: called
        // directly, follow would find it not visible and do nothing.
        container->listen(openWritesProvider, question, [follow](const OpenWrites &) { follow(); });
        // Landed between the refusal and the question.
        QTimer::singleShot(0, question, follow);
    }
    // Withdrawal is tested first, because the dialog's result alone can only tell yes from
    // anything else.
    auto asking = dialogAnswer(question, [](ConfirmDialog &dialog) {
        return dialog.wasWithdrawn() ? AgainAsked::withdrawn : dialog.result() == QDialog::Accepted ? AgainAsked::yes : AgainAsked::no;
    });
    return readBeforeWritingAgain(std::move(asking), container ? QPointer<QObject>(container->guard()) : QPointer<QObject>(),
                                  std::move(cause), open.recheck());
}

// Answers no and withdrawn share the last wording. So would landed and send, which callers must
// therefore handle before they come here.
QString nothingSentAgainText(const AppLocalizations &l10n, WriteAgain answer)
{
    const char *key = answer == WriteAgain::unread    ? kWriteNotCheckedMessage
                      : answer == WriteAgain::changed ? kEarlierWriteLandedMessage
                                                      : kNothingSentAgainMessage;
    return l10n.t(QString::fromUtf8(key));
}

} // namespace corvane
