#pragma once

// The page on which a new expense is recorded, pushed over the expense list. It is built from
// the form meta the cloud supplies (categories, suppliers, branches, payment methods, payment
// statuses and payment sources), posts the expense, refreshes the list and closes. Going back
// with changes asks first (the unsaved-changes dialog). A create whose answer was lost is looked
// for by this form only: its next Create finds the expense that create made (and closes as
// created) or, while it is still unknown, asks "Create another?"; another expense of the same
// category, amount and date is never taken for it.

#include "core/json.h"
#include "core/provider.h"
#include "data/admin/record_book.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/widgets/unsaved_changes_dialog.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class BusySpinner;
class DateField;
class OnlineErrorPane;
class PaymentSourceField;

class ExpenseFormScreen : public ExpensePage {
    Q_OBJECT
public:
    explicit ExpenseFormScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // The body the form would send now.
    Json payload() const;
    bool isDirty() const;
    bool isSaving() const { return saving_; }
    // Checks every field, shows the messages; true when the form may be sent.
    bool validate();
    // Sends the expense (nothing while saving or when invalid).
    void submit();
    // Back: closes at once while untouched, else asks.
    void requestLeave() override;

private:
    // `again`: sent even though an earlier Create of this form may still land.
    static QCoro::Task<> send(QPointer<ExpenseFormScreen> self, bool again = false);
    void renderMeta();
    void buildForm(const Json &meta);
    void refresh();
    // Create (when it has the keyboard) and the checking line under it shown whole.
    void keepCreateInView();
    QComboBox *metaDropdown(const Json &meta, const char *key, const QString &objectName, QWidget *parent);
    QLabel *fieldLabel(const QString &text, QWidget *parent) const;

    std::optional<double> amountNumber() const;
    double taxNumber() const;
    // The paid amount's own rule: its message, or none when it passes (or is not asked for).
    std::optional<QString> paidProblem() const;
    bool recordsMoney() const;

    LeaveGuard leave_;
    bool saving_ = false;
    bool closed_ = false;
    std::optional<QString> pristine_;
    // This form's create whose outcome stayed unknown: the next Create looks for the expense it
    // made (by its category, amount and date as it went); while it is unknown, it asks before
    // another goes.
    std::optional<SentCreate> sentCreate_;
    // That create was found made while the form had changed since (the changes not saved).
    bool madeAsFirstSent_ = false;
    QString status_ = QStringLiteral("unpaid");
    std::optional<QString> source_;
    QDate expenseDate_;
    std::optional<QDate> dueDate_;
    std::optional<QString> amountError_;
    std::optional<QString> paidError_;
    std::optional<QString> sourceError_;
    std::optional<QString> error_;

    QWidget *form_ = nullptr;
    QLineEdit *amount_ = nullptr;
    QLabel *amountErrorLabel_ = nullptr;
    QLineEdit *tax_ = nullptr;
    QLabel *total_ = nullptr;
    QComboBox *category_ = nullptr;
    QComboBox *supplier_ = nullptr;
    QComboBox *branch_ = nullptr;
    QComboBox *method_ = nullptr;
    DateField *expenseDateField_ = nullptr;
    DateField *dueDateField_ = nullptr;
    QLineEdit *reference_ = nullptr;
    QPlainTextEdit *notes_ = nullptr;
    std::vector<std::pair<QString, QPushButton *>> statusChips_;
    QWidget *paidBox_ = nullptr;
    QLineEdit *paid_ = nullptr;
    QLabel *paidErrorLabel_ = nullptr;
    PaymentSourceField *sourceField_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QLabel *checkingLabel_ = nullptr;
    // The Create's answer is late: the cloud is read back.
    bool checking_ = false;
    QPushButton *create_ = nullptr;
    BusySpinner *createSpinner_ = nullptr;
};

} // namespace corvane
