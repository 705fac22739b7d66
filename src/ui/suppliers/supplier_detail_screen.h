#pragma once

// The page of one supplier, pushed over the supplier list: a title bar with Edit and Delete for
// users who may, the supplier's identity card, a summary of what was bought and what is still
// owed, and its purchases ("Transactions") paged and filtered by payment status. A user who may
// take purchase payments records one against a purchase in RecordPurchasePaymentDialog; the
// page then reads the supplier and its purchases again, so it shows what is still due.

#include "core/json.h"
#include "core/provider.h"
#include "data/suppliers/suppliers.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/payment_dialog_frame.h"

#include <QPointer>

#include <memory>
#include <QWidget>

#include <exception>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace corvane {

class AppLocalizations;
class BusySpinner;
class DateField;

// The `name` of a record's `branch` map; empty when there is none.
QString supplierBranchName(const Json &record);
// Parts of a line joined by " · ", each kept in its own direction (a date stays a date in
// Arabic), the line set in the window's reading direction.
QString supplierJoinedLine(const QStringList &parts);

class SupplierDetailScreen : public QWidget {
    Q_OBJECT
public:
    SupplierDetailScreen(ProviderContainer &container, qint64 id, Json initial, QWidget *parent = nullptr);

    qint64 supplierId() const { return id_; }
    const PurchaseQuery &purchaseQuery() const { return txQuery_; }
    // The record shown: the supplier once read, else the list row.
    Json record() const;

    // Reads the supplier and the purchases on screen again.
    void refresh();
    // Opens the payment dialog of one purchase.
    void recordPayment(const Json &purchase);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> askPayment(QPointer<SupplierDetailScreen> self, Json purchase);
    static QCoro::Task<> edit(QPointer<SupplierDetailScreen> self);
    static QCoro::Task<> confirmDelete(QPointer<SupplierDetailScreen> self);
    void setPurchaseQuery(PurchaseQuery query);
    void refreshAfterPayment();
    void render();
    // A save or delete of this supplier still settling (sent from here or from a page left
    // meanwhile) shows it is checking with Edit and Delete off; a delete done closes the page.
    void renderInFlight();
    // A delete of the supplier ended (sent from a page left meanwhile): gone, the page closes.
    static QCoro::Task<> closeWhenGone(QPointer<SupplierDetailScreen> self);
    int summaryColumns() const;
    QWidget *buildIdentity(const Json &record, const AppLocalizations &l10n, QWidget *parent) const;
    QWidget *buildSummary(const Json &record, bool detailFailed, const AppLocalizations &l10n, QWidget *parent);
    QWidget *buildFilters(const AppLocalizations &l10n, QWidget *parent);
    QWidget *buildTransactions(const AppLocalizations &l10n, QWidget *parent);

    ProviderContainer &container_;
    const qint64 id_;
    const Json initial_;
    PurchaseQuery txQuery_;
    SubscriptionHandle detailWatch_;
    SubscriptionHandle purchasesWatch_;
    bool asking_ = false;
    bool leaving_ = false;
    int shownColumns_ = 0;
    // The keyboard on a control of the body made anew (the purchases read again after a
    // payment, a filter) goes to the same control of the new body, once its purchases show.
    FocusKeeper bodyFocus_;
    QString bodyFocusCard_; // the purchase card it was in, by name

    QLabel *title_;
    QToolButton *back_;
    QToolButton *edit_;
    QToolButton *delete_;
    QLabel *checking_;
    QScrollArea *scroll_;
};

// Pushes the page of a supplier over the window's pages.
void openSupplierDetail(ProviderContainer &container, QWidget *screen, qint64 id, Json initial);

// The dialog that records one payment of a purchase: the amount (the due at most, pre-filled
// with it), the method, a reference, notes and the payment date. Held open while the payment is
// sent; a payment whose answer never came is read back from the supplier's purchases.
class RecordPurchasePaymentDialog : public PaymentDialogFrame {
    Q_OBJECT
public:
    RecordPurchasePaymentDialog(ProviderContainer &container, qint64 supplierId, Json purchase, QWidget *parent);

    void submit();

protected:
    void showEvent(QShowEvent *event) override;
    void savingChanged(bool saving) override;
    void paymentFailed(std::exception_ptr failure, std::optional<QString> told) override;

private:
    void renderErrors();

    ProviderContainer &container_;
    const qint64 supplierId_;
    const Json purchase_;
    std::optional<QString> amountError_;
    std::optional<QString> error_;

    QLineEdit *amount_;
    QLabel *amountErrorLabel_;
    QComboBox *method_;
    QLineEdit *reference_;
    QLineEdit *notes_;
    DateField *paidAt_;
    QLabel *errorLabel_;
};

} // namespace corvane
