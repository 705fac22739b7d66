#pragma once

// The frame of the back office's payment dialogs (an expense's payment, a purchase's payment)
// and the one rule they share about money on its way to the cloud:
//  - while a payment is being sent the dialog cannot be dismissed (neither a tap outside, nor
//    Escape, nor Cancel): it stays until the cloud has answered;
//  - a payment is sent once and holds its record ("purchases/7", "expenses/3") in the till's
//    book of record writes while it is out and settling: every page showing the record says it
//    is checking, and no other payment on it goes out meanwhile;
//  - one whose answer never came (the connection dropped, the time-out, a captive portal's page
//    in place of the answer) is not taken for failed: the dialog says it is checking and reads
//    the record back through the whole settling window (sendWrite), with the actions disabled,
//    and counts the payment as recorded once the record shows it; when the window ends without
//    it, the dialog says the payment may have been recorded and the record keeps a mark for the
//    run (with the time it was sent and the record as it was before);
//  - the next payment on a marked record, from this dialog or another, reads the record first:
//    it sends nothing when the record shows a payment of its amount since the dialog opened;
//    when it shows the marked one since it was sent (the page already showed it) it sends;
//    otherwise it asks "A payment sent at HH:mm may still reach the cloud. Pay again?": on Yes
//    the record is read once more and the payment goes only when the marked one still does not
//    show (when it does, nothing is sent and the dialog closes with it recorded); a payment sent
//    again is read back against the record as read just before it went; nothing on No;
//  - the page behind learns the outcome in one way (runPaymentDialog): after a recorded payment
//    it shows what the cloud now holds, after a payment whose outcome stayed unknown it reads
//    itself (and the list) again, after a cancel nothing changes; a page that shows records of
//    the kind reads itself again whenever it is shown while such a payment is open
//    (readAgainWhenShown), so one that landed late shows.

#include "core/json.h"
#include "core/provider.h"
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
    // One payment of a record.
    struct Write {
        // The record's path in the book of record writes ("purchases/7"); empty: not held.
        QString path;
        // The record as the dialog shows it.
        Json before;
        // Sends the payment; yields the cloud's answer.
        std::function<QCoro::Task<Json>()> post;
        // Reads the record as the cloud holds it now; a failure leaves the outcome unknown.
        std::function<QCoro::Task<Json>()> read;
        // The amount paid.
        double amount = 0;
        // Whether `after` shows a payment of `amount` that `before` did not.
        std::function<bool(const Json &before, const Json &after, double amount)> showsNewPayment;
    };

    PaymentDialogFrame(ProviderContainer &container, QWidget *parent);

    bool isSaving() const { return saving_; }
    // What the cloud gave back for the recorded payment (its answer, or the record read back).
    const std::optional<Json> &recorded() const { return recorded_; }
    // A payment went out whose outcome could not be learnt.
    bool outcomeUnknown() const { return outcomeUnknown_; }

    // Ignored while a payment is being sent.
    void reject() override;

protected:
    // Sends one payment by the rule above (nothing while one is under way): on success, or
    // when the record read back shows it, the dialog closes with it; otherwise paymentFailed()
    // tells the dialog what to show.
    void sendPayment(Write write);

    // The row of the dialog's actions: Cancel (rejects) and the submit button, which runs
    // `onSubmit` and shows a spinner in place of its text while a payment is being sent.
    QHBoxLayout *paymentActions(const QString &cancelText, const QString &submitText, std::function<void()> onSubmit);
    // Disables the two actions and shows the spinner while saving.
    void showActionsSaving(bool saving);

    // The dialog disables or enables its inputs and actions.
    virtual void savingChanged(bool saving) = 0;
    // The payment was not recorded. With `told` (it may have been, it was not sent again, or
    // another is still settling) the dialog shows that text at its bottom; else it shows
    // `failure` under its fields or at its bottom.
    virtual void paymentFailed(std::exception_ptr failure, std::optional<QString> told) = 0;

    QPushButton *cancel_ = nullptr;
    QPushButton *submit_ = nullptr;

private:
    static QCoro::Task<> send(QPointer<PaymentDialogFrame> self, Write write);
    void setSaving(bool saving);
    // The note above the actions while a payment's outcome is being read back.
    void showChecking();

    ProviderContainer &paymentContainer_;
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

// Reads `page` again (`read`) each time it is shown while a payment on a record under
// `endpoint` ("purchases", "expenses") may still reach the cloud: the first time too, as what
// it shows may have been read (and kept) before that payment landed.
void readAgainWhenShown(ProviderContainer &container, QWidget *page, QString endpoint, std::function<void()> read);

// Opens the dialog and waits for it. After a recorded payment runs `recorded` with what the
// cloud gave back and answers true; after a payment whose outcome stayed unknown runs
// `refresh`; after a cancel does nothing. The callbacks check themselves whether the page is
// still shown.
QCoro::Task<bool> runPaymentDialog(PaymentDialogFrame *dialog, std::function<void(Json)> recorded,
                                   std::function<void()> refresh);

} // namespace corvane
