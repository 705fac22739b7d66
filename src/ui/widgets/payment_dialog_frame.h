#pragma once

// The frame of the back office's payment dialogs (an expense's payment, a purchase's payment)
// and the one rule they share about money on its way to the cloud:
//  - while a payment is being sent the dialog cannot be dismissed (neither a tap outside, nor
//    Escape, nor Cancel): it stays until the cloud has answered;
//  - a payment whose answer never came (the connection dropped, the time-out, a captive portal's
//    page in place of the answer) is not taken for failed: the dialog reads the record back and
//    counts the payment as recorded when the record shows it, so it is neither reported as
//    failed while recorded nor sent twice by a retry the user did not make;
//  - the page behind learns the outcome in one way (runPaymentDialog): after a recorded payment
//    it shows what the cloud now holds, after a payment whose outcome stayed unknown it reads
//    itself again, after a cancel nothing changes.

#include "core/json.h"
#include "ui/widgets/dialog_frame.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace corvane {

class ApiException;
class BusySpinner;

class PaymentDialogFrame : public DialogFrame {
    Q_OBJECT
public:
    // Sends the payment; yields the cloud's answer.
    using Post = std::function<QCoro::Task<Json>()>;
    // Reads the record back after an unknown outcome: the record when it shows the payment,
    // none when it does not; a failure leaves the outcome unknown.
    using ReadBack = std::function<QCoro::Task<std::optional<Json>>()>;

    explicit PaymentDialogFrame(QWidget *parent);

    bool isSaving() const { return saving_; }
    // What the cloud gave back for the recorded payment (its answer, or the record read back).
    const std::optional<Json> &recorded() const { return recorded_; }
    // A payment went out whose outcome could not be learnt.
    bool outcomeUnknown() const { return outcomeUnknown_; }

    // Ignored while a payment is being sent.
    void reject() override;

protected:
    // Sends one payment (nothing while one is under way): on success the dialog closes with
    // the answer; otherwise paymentFailed() tells the dialog what to show.
    static QCoro::Task<> send(QPointer<PaymentDialogFrame> self, Post post, ReadBack readBack);

    // The row of the dialog's actions: Cancel (rejects) and the submit button, which runs
    // `onSubmit` and shows a spinner in place of its text while a payment is being sent.
    QHBoxLayout *paymentActions(const QString &cancelText, const QString &submitText, std::function<void()> onSubmit);
    // Disables the two actions and shows the spinner while saving.
    void showActionsSaving(bool saving);

    // The dialog disables or enables its inputs and actions.
    virtual void savingChanged(bool saving) = 0;
    // The payment was not recorded (`uncertain`: it may have been; the record could not be
    // read back). The dialog shows `failure` under its fields or at its bottom.
    virtual void paymentFailed(std::exception_ptr failure, bool uncertain) = 0;

    QPushButton *cancel_ = nullptr;
    QPushButton *submit_ = nullptr;

private:
    void setSaving(bool saving);

    QLabel *submitText_ = nullptr;
    BusySpinner *submitSpinner_ = nullptr;

    bool saving_ = false;
    bool outcomeUnknown_ = false;
    std::optional<Json> recorded_;
};

// The message under a payment whose outcome stayed unknown (a text-table key).
inline constexpr const char *kPaymentOutcomeUnknownMessage =
    "The payment may have been recorded. Check the payments before sending it again.";

// Opens the dialog and waits for it. After a recorded payment runs `recorded` with what the
// cloud gave back and answers true; after a payment whose outcome stayed unknown runs
// `refresh`; after a cancel does nothing. The callbacks check themselves whether the page is
// still shown.
QCoro::Task<bool> runPaymentDialog(PaymentDialogFrame *dialog, std::function<void(Json)> recorded,
                                   std::function<void()> refresh);

} // namespace corvane
