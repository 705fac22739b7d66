/*
 * Sends a payment from a dialog and settles what is known of it: recorded, failed or in doubt.
 * sendPayment starts send, which switches the dialog to saving, gives writeOnce the payment with
 * paymentReadBack as the test for its having landed, then accepts, reports through paymentFailed
 * or asks whether to pay again. recorded_ and outcomeUnknown_ carry the result, which
 * runPaymentDialog reads when the dialog closes to call the page back. After a payment in doubt,
 * followLanding watches the open writes and may still close the dialog as recorded.
 */
#include "ui/widgets/payment_dialog_frame.h"

#include "core/task.h"
#include "data/orders/order_writes.h"
#include "data/remote/open_writes.h"
#include "data/remote/record_landings.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QEvent>

#include <algorithm>
#include <vector>

namespace corvane {

PaymentDialogFrame::PaymentDialogFrame(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), paymentContainer_(container)
{
}

// Returns the row without adding it to the card, which is left to the caller. `onSubmit` must not
// be empty, as the click calls it unchecked.
QHBoxLayout *PaymentDialogFrame::paymentActions(const QString &cancelText, const QString &submitText,
                                                std::function<void()> onSubmit)
{
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    cancel_ = textButton(palette::onSurface, card());
    cancel_->setObjectName(QStringLiteral("paymentCancel"));
    cancel_->setText(cancelText);
    connect(cancel_, &QPushButton::clicked, this, &PaymentDialogFrame::reject);
    actions->addWidget(cancel_);
    submit_ = filledButton(palette::primary, card());
    submit_->setObjectName(QStringLiteral("paymentSubmit"));
    submit_->setMinimumWidth(150);
    // The words are a label in the button's own layout, not the button's text, so that they can
    // give way to the spinner while saving.
    auto *submitLayout = new QHBoxLayout(submit_);
    submitLayout->setContentsMargins(12, 0, 12, 0);
    submitSpinner_ = new BusySpinner(18, Qt::white, submit_);
    submitSpinner_->hide();
    submitLayout->addWidget(submitSpinner_, 0, Qt::AlignCenter);
    submitText_ = styledLabel(submit_, 14, QFont::DemiBold, Qt::white, false);
    submitText_->setText(submitText);
    // White in a page with a style sheet of its own too (a palette colour would give way to it).
    submitText_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Lets a press on the words go to the button under them.
    submitText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    submitLayout->addWidget(submitText_, 0, Qt::AlignCenter);
    connect(submit_, &QPushButton::clicked, this, [onSubmit = std::move(onSubmit)] { onSubmit(); });
    actions->addWidget(submit_);
    return actions;
}

// Uses the widgets paymentActions made, so it must not be called before that.
void PaymentDialogFrame::showActionsSaving(bool saving)
{
    cancel_->setEnabled(!saving);
    submit_->setEnabled(!saving);
    submitSpinner_->setVisible(saving);
    submitText_->setVisible(!saving);
}

void PaymentDialogFrame::reject()
{
    // Cancel comes through here as well. While a payment is out the dialog stays, so that its
    // outcome can still be shown.
    if (!saving_) {
        DialogFrame::reject();
    }
}

void PaymentDialogFrame::setSaving(bool saving)
{
    saving_ = saving;
    // Hidden at the start and at the end of each attempt, so a note from one attempt doesn't stay
    // on into the next; showChecking brings it back.
    if (checkingNote_) {
        checkingNote_->hide();
    }
    setDismissOnOutsideTap(!saving);
    savingChanged(saving);
}

void PaymentDialogFrame::showChecking()
{
    // Made on the first call and shown again on later ones. With four items in the column it goes
    // in at index 3, before the last; in an empty column max keeps the index at 0.
    if (!checkingNote_) {
        checkingNote_ = styledLabel(card(), 13, QFont::Normal, palette::secondaryText);
        checkingNote_->setObjectName(QStringLiteral("paymentChecking"));
        checkingNote_->setText(AppLocalizations::current().t(QString::fromUtf8(kWriteCheckingMessage)));
        // Above the actions, which each dialog adds last.
        cardLayout()->insertWidget(std::max(0, cardLayout()->count() - 1), checkingNote_);
    }
    checkingNote_->show();
}

namespace {

// An amount that is missing or not a number counts as 0.
double amountSent(const Json &body)
{
    const Json *amount = jsonValue(body, "amount");
    return amount ? jsonNumber(*amount).value_or(0) : 0;
}

} // namespace

// Makes the test that compares the record before and after: it gives the record as now read when
// the payment shows in it, and nothing when it doesn't. Both arguments are captured by value,
// since the test runs after this function has returned.
WriteShows paymentReadBack(QString listKey, std::function<double(const Json &record)> dueOf)
{
    return [listKey, dueOf](const WriteReading &reading) -> std::optional<Json> {
        const double amount = amountSent(reading.sent);
        const QByteArray key = listKey.toUtf8();
        const Json *was = key.isEmpty() ? nullptr : jsonValue(reading.before, key.constData());
        const Json *is = key.isEmpty() ? nullptr : jsonValue(reading.now, key.constData());
        // When both readings hold the list, the list alone decides; what is due is not looked at,
        // even if no new item is found.
        if (was && is && was->is_array() && is->is_array()) {
            if (listShowsNewItem(reading, key.constData(), "amount", amount)) {
                return reading.now;
            }
            return std::nullopt;
        }
        // No list: what is due dropped by this payment, and by no choice of the others alone.
        if (!dueOf) {
            // With neither a list nor a way to work out what is due, the payment can't be shown to
            // have landed.
            return std::nullopt;
        }
        std::vector<WriteTally> others;
        for (const Json &other : reading.othersSent) {
            others.push_back(WriteTally{std::nullopt, amountSent(other)});
        }
        // Before minus now, so a payment gives a positive drop with the same sign as its amount:
        // 100 due before and 70 now is a drop of 30.
        const WriteTally dropped{std::nullopt, dueOf(reading.before) - dueOf(reading.now)};
        if (tallyShowsThisWrite(dropped, WriteTally{std::nullopt, amount}, others)) {
            return reading.now;
        }
        return std::nullopt;
    };
}

void PaymentDialogFrame::sendPayment(Write write)
{
    // Doesn't wait for the outcome. The coroutine gets a QPointer, so it can tell when the dialog
    // has been deleted meanwhile.
    runDetached(send(QPointer<PaymentDialogFrame>(this), std::move(write)), QStringLiteral("payment-send"));
}

QCoro::Task<> PaymentDialogFrame::send(QPointer<PaymentDialogFrame> self, Write write)
{
    // A second submit while one is out does nothing.
    if (!self || self->saving_) {
        co_return;
    }
    // Taken before the first co_await, while the dialog is known to exist; the guard tells later
    // whether the container still does.
    ProviderContainer *container = &self->paymentContainer_;
    const QPointer<QObject> containerAlive = container->guard();
    const AppLocalizations l10n = AppLocalizations::of(*container);
    const QString unknownText = l10n.t(QString::fromUtf8(kPaymentOutcomeUnknownMessage));

    BookedWrite booked;
    booked.paths = {write.path};
    booked.kind = QString::fromLatin1(kRecordPaymentWrite);
    booked.sent = write.body;
    booked.read = write.read;
    booked.shows = paymentReadBack(write.listKey, write.dueOf);
    booked.send = [post = write.post](Json) { return post(); };
    // May be called after the dialog has gone, so it checks its own QPointer.
    std::function<void()> checking = [self]() {
        if (self) {
            self->showChecking();
        }
    };

    bool again = false;
    // Goes round again only when the answer is to pay again; every other way through the body
    // returns.
    for (;;) {
        self->setSaving(true);
        // co_await isn't allowed inside a catch clause, so the clauses only note what happened in
        // these locals and the code after them acts on it. They start empty in each round.
        std::optional<WriteDone> done;
        std::optional<WriteLeftOpen> open;
        std::exception_ptr failure;
        std::optional<QString> told;
        bool unknown = false;
        try {
            auto writing = writeOnce(container, booked, checking, again);
            done = co_await std::move(writing);
        } catch (const WriteUnderway &) {
            // Another payment on the record has not settled: nothing goes out until it has.
            told = l10n.t(QString::fromUtf8(kWriteCheckingMessage));
        } catch (const WriteNotChecked &) {
            told = l10n.t(QString::fromUtf8(kWriteNotCheckedMessage));
        } catch (const WriteLeftOpen &left) {
            // Copied, because the question is asked after this clause has ended and the caught
            // exception may be gone by then.
            open = left;
        } catch (const ApiException &error) {
            failure = std::current_exception();
            if (error.outcomeUnknown()) {
                // Left open in the book: it may still land.
                unknown = true;
                told = unknownText;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The dialog or the container may have gone during the wait, so neither is touched before
        // this check.
        if (!self || !containerAlive) {
            co_return;
        }
        // Comes before the question below, so the dialog can be dismissed while that is open; this
        // is why isVisible is tested after the answer.
        self->setSaving(false);
        if (done) {
            // Sent and done, or the same payment sent before seen landed: recorded.
            self->recorded_ = std::move(done->value);
            self->accept();
            co_return;
        }
        if (open) {
            auto asking = askToWriteAgain(container, self, *open,
                                          againWords(l10n, QStringLiteral("Pay again?"), kPaymentLeftOpenQuestion, open->sentAt(),
                                                     QStringLiteral("Pay again")));
            const WriteAgain answered = co_await std::move(asking);
            // Closed meanwhile (its own payment seen landing closes it as recorded): nothing more.
            if (!self || !containerAlive || !self->isVisible() || answered == WriteAgain::withdrawn) {
                co_return;
            }
            if (answered == WriteAgain::send) {
                // The next round sends the same booked write, this time telling writeOnce that the
                // user agreed to it.
                again = true;
                booked.sentOver = open->asked();
                continue;
            }
            if (answered == WriteAgain::landed) {
                // The same payment, sent before, has landed: nothing goes out, and the dialog
                // closes with it recorded (the page reads the record again).
                self->recorded_ = Json();
                self->accept();
                co_return;
            }
            // Not sent again: the open payment may still land, and the page reads itself again.
            self->outcomeUnknown_ = true;
            self->followLanding(write.path, write.body);
            // No exception to report here: the null failure comes with a text that depends on the
            // answer.
            self->paymentFailed(nullptr, nothingSentAgainText(l10n, answered));
            co_return;
        }
        // Once set it stays set: a later attempt that plainly fails doesn't settle an earlier one
        // that may still land.
        self->outcomeUnknown_ = self->outcomeUnknown_ || unknown;
        if (unknown) {
            self->followLanding(write.path, write.body);
        }
        self->paymentFailed(failure, told);
        co_return;
    }
}

void PaymentDialogFrame::followLanding(const QString &path, const Json &body)
{
    // One registration per dialog: the first call's path and body are followed, and later calls do
    // nothing.
    if (followsLanding_) {
        return;
    }
    followsLanding_ = true;
    readAgainWhenLanded(paymentContainer_, this, path, [this, path, body]() {
        // Leaves the dialog alone while another attempt is out, when nothing is in doubt, or once
        // it is closed.
        if (saving_ || !outcomeUnknown_ || !isVisible()) {
            return;
        }
        // This dialog's own payment (what it sent), seen landed: it is recorded.
        const OpenWrites &book = paymentContainer_.read(openWritesProvider);
        // Kind, path and the whole body must match, so a payment of 20 on the same record doesn't
        // pass for one of 50.
        const bool mine = std::any_of(book.landed.begin(), book.landed.end(), [&path, &body](const auto &landed) {
            return landed.second.write.kind == QLatin1String(kRecordPaymentWrite) && landed.second.write.names(path)
                   && landed.second.write.sent == body;
        });
        if (mine) {
            // An empty Json still counts as a record, so the dialog's outcome is recorded rather
            // than cancelled.
            recorded_ = Json();
            accept();
        }
    });
}

// Gives true only when the payment was recorded. `recorded` must cope with a null Json, which is
// what it gets when the payment was seen to land instead of being answered directly.
QCoro::Task<bool> runPaymentDialog(PaymentDialogFrame *dialog, std::function<void(Json)> recorded,
                                   std::function<void()> refresh)
{
    struct Outcome {
        std::optional<Json> record;
        bool unknown = false;
    };
    // Both values are copied out of the dialog into Outcome, so nothing after the wait needs the
    // dialog.
    auto asking = dialogAnswer(dialog, [](PaymentDialogFrame &d) { return Outcome{d.recorded(), d.outcomeUnknown()}; });
    const Outcome outcome = co_await std::move(asking);
    if (outcome.record) {
        recorded(*outcome.record);
        co_return true;
    }
    // Closing without a payment in doubt leaves the page as it is; only an unknown outcome makes
    // it read again.
    if (outcome.unknown) {
        refresh();
    }
    co_return false;
}

} // namespace corvane
