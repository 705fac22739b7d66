#pragma once

// The frame of the back office's payment dialogs (an expense's payment, a purchase's payment)
// and the one rule they share about money on its way to the cloud:
//  - while a payment is being sent the dialog cannot be dismissed (neither a tap outside, nor
//    Escape, nor Cancel): it stays until the cloud has answered;
//  - a payment is sent once; one whose answer never came (the connection dropped, the time-out,
//    a captive portal's page in place of the answer) is not taken for failed: the dialog says it
//    is checking and reads the record back through the settling window (sendWrite), with the
//    actions disabled, and counts the payment as recorded once the record shows it; when no
//    read-back answered, it says the payment may have been recorded;
//  - after such a payment the dialog's next "Record payment" reads the record first and sends
//    nothing when it shows the payment (the due already paid), so it is never recorded twice;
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
    // Sends one payment (nothing while one is under way): on success, or when the record read
    // back shows it, the dialog closes with it; otherwise paymentFailed() tells the dialog what
    // to show. `readBack` is required.
    static QCoro::Task<> send(QPointer<PaymentDialogFrame> self, Post post, ReadBack readBack);

    // The row of the dialog's actions: Cancel (rejects) and the submit button, which runs
    // `onSubmit` and shows a spinner in place of its text while a payment is being sent.
    QHBoxLayout *paymentActions(const QString &cancelText, const QString &submitText, std::function<void()> onSubmit);
    // Disables the two actions and shows the spinner while saving.
    void showActionsSaving(bool saving);

    // The dialog disables or enables its inputs and actions.
    virtual void savingChanged(bool saving) = 0;
    // The payment was not recorded (`uncertain`: it may have been; the record could not be
    // read back, and the dialog says so). The dialog shows `failure` under its fields or at its
    // bottom.
    virtual void paymentFailed(std::exception_ptr failure, bool uncertain) = 0;

    QPushButton *cancel_ = nullptr;
    QPushButton *submit_ = nullptr;

private:
    void setSaving(bool saving);
    // The note above the actions while a payment's outcome is being read back.
    void showChecking();

    QLabel *submitText_ = nullptr;
    BusySpinner *submitSpinner_ = nullptr;

    bool saving_ = false;
    bool outcomeUnknown_ = false;
    // A payment of this dialog went out and may have been recorded: the next one reads first.
    bool mayHaveArrived_ = false;
    QLabel *checkingNote_ = nullptr;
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
