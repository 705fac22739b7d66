#include "ui/widgets/payment_dialog_frame.h"

#include "core/task.h"
#include "data/admin/record_writes.h"
#include "data/orders/order_writes.h"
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
#include <map>
#include <memory>

namespace corvane {

PaymentDialogFrame::PaymentDialogFrame(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), paymentContainer_(container)
{
}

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
    auto *submitLayout = new QHBoxLayout(submit_);
    submitLayout->setContentsMargins(12, 0, 12, 0);
    submitSpinner_ = new BusySpinner(18, Qt::white, submit_);
    submitSpinner_->hide();
    submitLayout->addWidget(submitSpinner_, 0, Qt::AlignCenter);
    submitText_ = styledLabel(submit_, 14, QFont::DemiBold, Qt::white, false);
    submitText_->setText(submitText);
    // White in a page with a style sheet of its own too (a palette colour would give way to it).
    submitText_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    submitText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    submitLayout->addWidget(submitText_, 0, Qt::AlignCenter);
    connect(submit_, &QPushButton::clicked, this, [onSubmit = std::move(onSubmit)] { onSubmit(); });
    actions->addWidget(submit_);
    return actions;
}

void PaymentDialogFrame::showActionsSaving(bool saving)
{
    cancel_->setEnabled(!saving);
    submit_->setEnabled(!saving);
    submitSpinner_->setVisible(saving);
    submitText_->setVisible(!saving);
}

void PaymentDialogFrame::reject()
{
    if (!saving_) {
        DialogFrame::reject();
    }
}

void PaymentDialogFrame::setSaving(bool saving)
{
    saving_ = saving;
    if (checkingNote_) {
        checkingNote_->hide();
    }
    setDismissOnOutsideTap(!saving);
    savingChanged(saving);
}

void PaymentDialogFrame::showChecking()
{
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

// A payment left open on a record, by the record's path: the record as it was before that
// payment was sent and the amount it carried. A read that shows a payment of that amount since
// then shows that one has landed.
struct OpenPayment {
    Json before;
    double amount = 0;
};
using PaymentBaselines = std::map<QString, OpenPayment>;

QCoro::Task<std::optional<Json>> readShowingPayment(PaymentDialogFrame::Write write)
{
    auto reading = write.read();
    Json after = co_await std::move(reading);
    if (write.showsNewPayment(write.before, after, write.amount)) {
        co_return after;
    }
    co_return std::nullopt;
}

// The read after "Pay again": whether the open payment shows now; the record read is kept in
// `latest`, the measure of the payment sent again.
QCoro::Task<bool> openPaymentShows(PaymentDialogFrame::Write write, std::optional<OpenPayment> open,
                                   std::shared_ptr<std::optional<Json>> latest)
{
    auto reading = write.read();
    Json now = co_await std::move(reading);
    *latest = now;
    const Json &before = open ? open->before : write.before;
    const double amount = open ? open->amount : write.amount;
    co_return write.showsNewPayment(before, now, amount);
}

} // namespace

Provider<std::shared_ptr<PaymentBaselines>> paymentBaselinesProvider(
    [](Ref &) { return std::make_shared<PaymentBaselines>(); }, QStringLiteral("paymentBaselines"));

void PaymentDialogFrame::sendPayment(Write write)
{
    runDetached(send(QPointer<PaymentDialogFrame>(this), std::move(write)), QStringLiteral("payment-send"));
}

QCoro::Task<> PaymentDialogFrame::send(QPointer<PaymentDialogFrame> self, Write write)
{
    if (!self || self->saving_) {
        co_return;
    }
    ProviderContainer *container = &self->paymentContainer_;
    const QPointer<QObject> containerAlive = container->guard();
    const AppLocalizations l10n = AppLocalizations::of(*container);
    const QString unknownText = l10n.t(QString::fromUtf8(kPaymentOutcomeUnknownMessage));
    const QString path = write.path;
    if (recordWriteInFlight(*container, path)) {
        // A payment of this record sent from a dialog closed meanwhile has not settled: nothing
        // new goes out until it has.
        self->paymentFailed(nullptr, l10n.t(QString::fromUtf8(kWriteCheckingMessage)));
        co_return;
    }
    const std::shared_ptr<PaymentBaselines> baselines = container->read(paymentBaselinesProvider);
    bool again = false;
    for (;;) {
        self->setSaving(true);
        std::optional<RecordWriteHold> held;
        if (!path.isEmpty()) {
            held.emplace(*container, path);
        }
        const std::optional<QDateTime> openSince =
            again ? std::nullopt : recordLeftOpen(container->read(recordWritesInFlightProvider), path);
        std::optional<Json> answer;
        std::exception_ptr failure;
        std::optional<QString> told;
        bool ask = false;
        if (!again && (self->mayHaveArrived_ || openSince)) {
            // An earlier payment of this record may have been recorded: the record is read
            // first, and nothing is sent when it shows a payment since this dialog opened.
            try {
                auto reading = write.read();
                const Json now = co_await std::move(reading);
                if (write.showsNewPayment(write.before, now, write.amount)) {
                    answer = now;
                } else if (openSince) {
                    const auto baseline = baselines->find(path);
                    // Shown since the open payment was sent (the page showed it before this
                    // dialog opened): that one has landed, and this is a new one. Else asked.
                    ask = baseline == baselines->end()
                          || !write.showsNewPayment(baseline->second.before, now, baseline->second.amount);
                }
            } catch (...) {
                failure = std::current_exception();
                told = unknownText;
            }
            if (!self || !containerAlive) {
                co_return;
            }
        }
        if (ask) {
            held.reset();
            self->setSaving(false);
            std::optional<OpenPayment> open;
            if (const auto baseline = baselines->find(path); baseline != baselines->end()) {
                open = baseline->second;
            }
            const auto latest = std::make_shared<std::optional<Json>>();
            OpenWriteShows shows = [write, open, latest]() { return openPaymentShows(write, open, latest); };
            auto asking = askToWriteAgain(self, l10n, QStringLiteral("Pay again?"), kPaymentLeftOpenQuestion, *openSince,
                                          QStringLiteral("Pay again"), std::move(shows));
            const WriteAgain answered = co_await std::move(asking);
            if (!self || !containerAlive) {
                co_return;
            }
            if (answered == WriteAgain::landed && latest->has_value()) {
                // The open payment has landed meanwhile: nothing goes out, and the dialog closes
                // with it recorded.
                container->notifier(recordWritesInFlightProvider).clearLeftOpen(path);
                baselines->erase(path);
                self->recorded_ = **latest;
                self->accept();
                co_return;
            }
            if (answered == WriteAgain::send && !recordWriteInFlight(*container, path)) {
                // Read back against the record as it was just before this payment goes.
                if (latest->has_value()) {
                    write.before = **latest;
                }
                again = true;
                continue;
            }
            // Not sent again: the open payment may still land, and the page reads itself again.
            self->outcomeUnknown_ = true;
            self->paymentFailed(nullptr, answered == WriteAgain::send ? l10n.t(QString::fromUtf8(kWriteCheckingMessage)) : unknownText);
            co_return;
        }
        const bool sent = !answer && !failure;
        bool mayHaveArrived = false;
        if (sent) {
            try {
                std::function<void()> checking = [self]() {
                    if (self) {
                        self->showChecking();
                    }
                };
                WriteReadBack readBack = [write]() { return readShowingPayment(write); };
                if (held) {
                    held->watchLanding(readBack); // left open, looked at after the window
                }
                auto sending = sendWrite(write.post, std::move(readBack), held ? held->checking(std::move(checking)) : checking);
                answer = co_await std::move(sending);
            } catch (const ApiException &error) {
                failure = std::current_exception();
                if (error.outcomeUnknown()) {
                    told = unknownText;
                }
                mayHaveArrived = writeMayHaveArrived(error);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (held && containerAlive) {
            if (answer) {
                held->done();
                baselines->erase(path);
            } else if (sent && told) {
                // Left open: the earliest record before an open payment stays the one compared.
                baselines->try_emplace(path, OpenPayment{write.before, write.amount});
            }
        }
        held.reset();
        if (!self) {
            co_return;
        }
        self->mayHaveArrived_ = self->mayHaveArrived_ || mayHaveArrived;
        self->setSaving(false);
        if (answer) {
            self->recorded_ = std::move(answer);
            self->accept();
            co_return;
        }
        if (told) {
            self->outcomeUnknown_ = true;
        }
        self->paymentFailed(failure, told);
        co_return;
    }
}

void readAgainWhenShown(ProviderContainer &container, QWidget *page, QString endpoint, std::function<void()> read)
{
    class ShownAgain : public QObject {
    public:
        ShownAgain(ProviderContainer &container, QWidget *page, QString prefix, std::function<void()> read)
            : QObject(page), container_(container), prefix_(std::move(prefix)), read_(std::move(read))
        {
            page->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && watched == parent() && anyOpen()) {
                read_();
            }
            return false;
        }

    private:
        bool anyOpen() const
        {
            const RecordWrites writes = container_.read(recordWritesInFlightProvider);
            const auto from = writes.leftOpen.lower_bound(prefix_);
            return from != writes.leftOpen.end() && from->first.startsWith(prefix_);
        }

        ProviderContainer &container_;
        const QString prefix_;
        std::function<void()> read_;
    };
    new ShownAgain(container, page, endpoint + QLatin1Char('/'), std::move(read));
}

QCoro::Task<bool> runPaymentDialog(PaymentDialogFrame *dialog, std::function<void(Json)> recorded,
                                   std::function<void()> refresh)
{
    struct Outcome {
        std::optional<Json> record;
        bool unknown = false;
    };
    auto asking = dialogAnswer(dialog, [](PaymentDialogFrame &d) { return Outcome{d.recorded(), d.outcomeUnknown()}; });
    const Outcome outcome = co_await std::move(asking);
    if (outcome.record) {
        recorded(*outcome.record);
        co_return true;
    }
    if (outcome.unknown) {
        refresh();
    }
    co_return false;
}

} // namespace corvane
