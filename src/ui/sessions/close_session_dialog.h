#pragma once

// Closing a register session is a cash count. The close dialog shows what the session sold and
// the cash the drawer should hold, takes the counted cash, shows the difference while it is
// typed, asks a reason when the count is off, lets cash stay in the drawer for the next session,
// and sends the close. A summary of the closed session follows, from which its report prints.
//
// One close is sent at a time: the dialog is busy from the confirmation until the answer, and
// neither a second tap nor Escape nor a tap outside it does anything meanwhile. A refused close
// keeps everything as typed. A close goes through the book of writes left open: one that cannot
// read its session first sends nothing, and one after an earlier close left open asks "Close it
// again?" first. Amounts are plain decimal notation (amount_entry.h).

#include "core/json.h"
#include "core/provider.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class BusySpinner;
class ChoiceChip;
class SessionErrorLine;

// The cash left in the drawer for the next session.
enum class CarryMode { none, specific, all };

class CloseSessionDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit CloseSessionDialog(ProviderContainer &container, QWidget *parent = nullptr);

    bool isBusy() const { return busy_; }
    void setCarryMode(CarryMode mode);
    // The closed session once the close succeeded.
    const std::optional<Json> &result() const { return result_; }
    // Whether the close found the session closed already by another (nothing sent).
    bool closedElsewhere() const { return closedElsewhere_; }
    // Checks the entry and sends the close (nothing while busy).
    QCoro::Task<> confirm();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Figures {
        std::optional<double> counted;
        std::optional<double> expected;
        std::optional<double> difference;
        std::optional<double> carry;
        bool carryValid = true;
        int precision = 2;
    };
    Figures figures() const;
    QString money(double amount) const;
    std::optional<Json> preview() const;
    bool previewLoading() const;
    bool previewClosed() const;
    void watchPreview();
    void closeLanded();
    void renderSections();
    void refresh();
    void setBusy(bool busy);
    // Takes the keyboard to a field whose entry was refused and scrolls its error into view.
    void showField(QWidget *field, QWidget *error);

    ProviderContainer &container_;
    std::optional<Json> sessionId_;
    QString previewKey_;
    SubscriptionHandle previewWatch_;
    CarryMode mode_ = CarryMode::none;
    bool busy_ = false;
    bool focused_ = false;
    QString generalError_;
    QString countedError_;
    QString reasonError_;
    QString carryError_;
    std::optional<Json> result_;
    bool closedElsewhere_ = false;
    int validatorPrecision_ = -1;

    QScrollArea *scroll_;
    QLabel *number_;
    BusySpinner *loading_;
    QWidget *content_;
    SessionErrorLine *previewError_;
    QPushButton *retry_;
    QWidget *figuresBox_;
    QWidget *entry_;
    QLabel *countedLabel_;
    QLineEdit *counted_;
    QLabel *countedErrorLabel_;
    QWidget *banner_;
    QLabel *bannerIcon_;
    QLabel *bannerTitle_;
    QLabel *bannerAmount_;
    QLabel *bannerWord_;
    QLabel *reasonLabel_;
    QPlainTextEdit *reason_;
    QLabel *reasonCaption_;
    QLabel *reasonErrorLabel_;
    QLabel *carryHeading_;
    ChoiceChip *chips_[3];
    QLabel *carryLabel_;
    QLineEdit *carry_;
    QLabel *carryErrorLabel_;
    QLabel *removed_;
    SessionErrorLine *generalErrorLine_;
    QPushButton *cancel_;
    QPushButton *confirm_;
    BusySpinner *confirmSpinner_;
};

// The summary of a closed session, with "Print report".
class CloseSummaryDialog : public DialogFrame {
    Q_OBJECT
public:
    // `closedElsewhere`: the session was found closed by another till or the back office; the
    // title says so.
    CloseSummaryDialog(ProviderContainer &container, Json detail, QWidget *parent = nullptr, bool closedElsewhere = false);
    bool isPrinting() const { return printing_; }
    QCoro::Task<> print();

private:
    void setPrinting(bool printing);

    ProviderContainer &container_;
    Json detail_;
    bool printing_ = false;
    QPushButton *print_;
    BusySpinner *spinner_;
};

// Shows the close dialog over `context` and waits for it; after a close, while `context` still
// exists, shows the summary and waits for it.
QCoro::Task<> showCloseSessionFlow(QWidget *context, ProviderContainer *container);

} // namespace corvane
