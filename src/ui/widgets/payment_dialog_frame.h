#pragma once

// The frame of the back office's payment dialogs (an expense's payment, a purchase's payment)
// and the one rule they share about money on its way to the cloud:
//  - while a payment is being sent the dialog cannot be dismissed (neither a tap outside, nor
//    Escape, nor Cancel): it stays until the cloud has answered;
//  - a payment goes through the one book of writes left open (data/remote/open_writes.h,
//    writeOnce), named by its record ("purchases/7", "expenses/3"), kind "payment": a payment on
//    a record with another one still settling sends nothing (the dialog says it is checking);
//    every payment reads the record first, and a failed read sends nothing;
//  - one whose answer never came (the connection dropped, the time-out, a captive portal's page
//    in place of the answer) is not taken for failed: the dialog says it is checking and reads
//    the record back through the whole settling window, with the actions disabled, and counts
//    the payment as recorded once the record shows it; when the window ends without it, the
//    dialog says the payment may have been recorded and the book keeps it open: it is looked at
//    now and then, and once seen landed every screen showing the record reads it again
//    (recordLandedProvider);
//  - a payment's read-back sees that payment only, measured against the record as read just
//    before it went: among the new payments the record lists, more than the other payments
//    open on it account for and one of its amount; where the record lists none, what is due
//    dropped by its amount and by no choice of the others' amounts alone;
//  - the next payment on a record with one left open sends nothing when the read shows that
//    same payment landed (it was recorded), and otherwise asks "A payment sent at HH:mm may
//    still reach the cloud. Pay again?": on Yes the record is read once more and the payment
//    goes only when that same payment still does not show; nothing on No;
//  - the page behind learns the outcome in one way (runPaymentDialog): after a recorded payment
//    it shows what the cloud now holds, after a payment whose outcome stayed unknown it reads
//    itself (and the list) again, after a cancel nothing changes; a page that shows records of
//    the kind reads itself again whenever it is shown while such a payment is open
//    (readAgainWhenShownWhileLeftOpen, open_writes.h), so one that landed while nothing listened shows.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/open_writes.h"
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
        // The record's path ("purchases/7"): what the book knows the payment by.
        QString path;
        // The payment's body; its "amount" is what it pays.
        Json body;
        // Sends the payment; yields the cloud's answer.
        std::function<QCoro::Task<Json>()> post;
        // Reads the record as the cloud holds it now; throws when it cannot.
        std::function<QCoro::Task<Json>()> read;
        // Where the record lists its payments ("payments"; each with an "amount"); empty when it
        // lists none.
        QString listKey;
        // What is due on the record as read.
        std::function<double(const Json &record)> dueOf;
    };

    PaymentDialogFrame(ProviderContainer &container, QWidget *parent);

    bool isSaving() const { return saving_; }
    // What the cloud gave back for the recorded payment (its answer, or the record read back;
    // null when the question's read found it landed: the page reads the record again).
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
    // The payment was not recorded. With `told` (it may have been, it was not sent again, the
    // record could not be read first, or another is still settling) the dialog shows that text
    // at its bottom; else it shows `failure` under its fields or at its bottom.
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
    // Once a payment's outcome stayed unknown, the dialog follows its record's landings: that
    // payment seen landed later closes it as recorded.
    bool followsLanding_ = false;
    void followLanding(const QString &path, const Json &body);
    QLabel *checkingNote_ = nullptr;
    std::optional<Json> recorded_;
};

// The message under a payment whose outcome stayed unknown (a text-table key).
inline constexpr const char *kPaymentOutcomeUnknownMessage =
    "The payment may have been recorded. Check the payments before sending it again.";

// The kind under which payments are kept in the book of writes left open.
inline constexpr const char *kRecordPaymentWrite = "payment";

// A payment's read-back (see the top of this file): the new items of the record's list at
// `listKey` when the record gives one, else the drop of what is due (`dueOf`).
WriteShows paymentReadBack(QString listKey, std::function<double(const Json &record)> dueOf);

// Opens the dialog and waits for it. After a recorded payment runs `recorded` with what the
// cloud gave back and answers true; after a payment whose outcome stayed unknown runs
// `refresh`; after a cancel does nothing. The callbacks check themselves whether the page is
// still shown.
QCoro::Task<bool> runPaymentDialog(PaymentDialogFrame *dialog, std::function<void(Json)> recorded,
                                   std::function<void()> refresh);

} // namespace corvane
