#include "ui/widgets/payment_dialog_frame.h"

#include "data/remote/api_client.h"
#include "ui/widgets/dialog_result.h"

namespace corvane {

bool writeMayHaveArrived(const ApiException &error)
{
    return error.outcomeUnknown() || (error.kind() == ApiErrorKind::http && !error.statusCode());
}

PaymentDialogFrame::PaymentDialogFrame(QWidget *parent) : DialogFrame(parent, Placement::centre, true) {}

void PaymentDialogFrame::reject()
{
    if (!saving_) {
        DialogFrame::reject();
    }
}

void PaymentDialogFrame::setSaving(bool saving)
{
    saving_ = saving;
    setDismissOnOutsideTap(!saving);
    savingChanged(saving);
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
    try {
        auto posting = post();
        answer = co_await std::move(posting);
    } catch (const ApiException &error) {
        failure = std::current_exception();
        uncertain = writeMayHaveArrived(error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && uncertain && readBack) {
        try {
            auto reading = readBack();
            std::optional<Json> found = co_await std::move(reading);
            uncertain = false;
            if (found) {
                answer = std::move(found);
                failure = nullptr;
            }
        } catch (...) {
            // Still unknown: the message says so and the page reads itself again.
        }
    }
    if (!self) {
        co_return;
    }
    self->setSaving(false);
    if (!failure && answer) {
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
