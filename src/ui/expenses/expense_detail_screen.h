#pragma once

// The page of one expense, pushed over the expense list: a header with its payment status,
// total, paid and due amounts, a card of facts, and the payments made so far. It opens with the
// list row and reads the full record at once. A user allowed to take expense payments records
// a payment of an expense that still owes money through RecordExpensePaymentDialog, which hands
// back the updated expense.

#include "core/json.h"
#include "core/provider.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/payment_dialog_frame.h"

#include <QWidget>

#include <exception>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class BusySpinner;
class OnlineErrorPane;
class PaymentSourceField;

class ExpenseDetailScreen : public ExpensePage {
    Q_OBJECT
public:
    ExpenseDetailScreen(ProviderContainer &container, qint64 id, std::optional<Json> row, QWidget *parent = nullptr);

    qint64 expenseId() const { return id_; }
    const std::optional<Json> &record() const { return record_; }
    bool paymentsKnown() const { return paymentsKnown_; }
    bool isLoading() const { return loading_; }

    // Reads the record again.
    void reload();
    // Opens the payment dialog (nothing without a record).
    void recordPayment();

private:
    static QCoro::Task<> load(QPointer<ExpenseDetailScreen> self);
    static QCoro::Task<> askPayment(QPointer<ExpenseDetailScreen> self);
    void render();
    bool mayRecordPayment() const;
    QWidget *buildHeader(const Json &record, const AppLocalizations &l10n, QWidget *parent) const;
    QWidget *buildFacts(const Json &record, const AppLocalizations &l10n, QWidget *parent) const;
    QWidget *buildPayments(const Json &record, const AppLocalizations &l10n, QWidget *parent);

    const qint64 id_;
    std::optional<Json> record_;
    bool paymentsKnown_ = false;
    bool loading_ = false;
    std::exception_ptr loadError_;
    bool asking_ = false;

    QScrollArea *scroll_;
    QPushButton *pay_;
    // Keeps the keyboard on the page while its content is made anew and the payment button
    // comes or goes.
    FocusKeeper keeper_;
};

// The dialog that records one payment of an expense: the amount (the due at most), the payment
// source, the method and notes. It answers the updated expense when the payment was recorded.
class RecordExpensePaymentDialog : public PaymentDialogFrame {
    Q_OBJECT
public:
    RecordExpensePaymentDialog(ProviderContainer &container, Json expense, QWidget *parent);

    void submit();

protected:
    void showEvent(QShowEvent *event) override;
    void savingChanged(bool saving) override;
    void paymentFailed(std::exception_ptr failure, std::optional<QString> told) override;

private:
    void renderErrors();
    // Gives the keyboard to the first field in error (the amount, else the payment source).
    void focusFirstError();

    ProviderContainer &container_;
    const Json expense_;
    std::optional<QString> source_;
    std::optional<QString> amountError_;
    std::optional<QString> sourceError_;
    std::optional<QString> error_;

    QLineEdit *amount_;
    QLabel *amountErrorLabel_;
    PaymentSourceField *sourceField_;
    QComboBox *method_;
    QLineEdit *notes_;
    QLabel *errorLabel_;
    QScrollArea *formScroll_;
};

} // namespace corvane
