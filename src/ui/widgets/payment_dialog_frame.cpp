#include "ui/widgets/payment_dialog_frame.h"

#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

PaymentDialogFrame::PaymentDialogFrame(QWidget *parent) : DialogFrame(parent, Placement::centre, true) {}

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

QCoro::Task<> PaymentDialogFrame::send(QPointer<PaymentDialogFrame> self, Post post, ReadBack readBack)
{
    if (!self || self->saving_) {
        co_return;
    }
    self->setSaving(true);
    std::optional<Json> answer;
    std::exception_ptr failure;
    bool uncertain = false;
    bool mayHaveArrived = false;
    if (self->mayHaveArrived_) {
        // An earlier payment of this dialog may have been recorded: the record is read first,
        // and nothing is sent when it shows the payment.
        try {
            auto reading = readBack();
            answer = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
            uncertain = true;
        }
    }
    if (!answer && !failure) {
        try {
            auto sending = sendWrite(std::move(post), readBack, [self]() {
                if (self) {
                    self->showChecking();
                }
            });
            answer = co_await std::move(sending);
        } catch (const ApiException &error) {
            failure = std::current_exception();
            uncertain = error.outcomeUnknown();
            mayHaveArrived = writeMayHaveArrived(error);
        } catch (...) {
            failure = std::current_exception();
        }
    }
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
    if (uncertain) {
        self->outcomeUnknown_ = true;
    }
    self->paymentFailed(failure, uncertain);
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
