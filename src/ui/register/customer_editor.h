#pragma once

// The customer editor: a new customer (name, phone with its country's dial code, address and,
// when the branch has them, a delivery zone) created in the cloud and attached to the open
// order (createAndAttachCustomer). A create goes through the book of writes left open, named by
// its whole number (createCustomerOnce, data/customers/customers.h): the editor stays busy while
// it is out and while an unknown outcome is looked for in the cloud, says it may have been
// recorded when that ends unseen, and keeps that create (its memory, SentCustomer). Its next
// Save looks for what that create made, by the number it went with: found, what was typed since
// goes as a save of that customer, who is then attached; still unknown, it asks "Create
// another?" and a yes creates what the form holds now. Another editor's create is never taken
// for this one's; a fresh editor asks only while an earlier create of its number is unknown. A
// refusal keeps what was typed. When the cloud says the phone number is taken (or the read
// before the create finds a customer with it), it offers to attach the customer who has it,
// found among the customers the till knows or with one search of the cloud.
// Names, phones and addresses are sent as JSON values and searched as encoded query values, and
// every text the customer or the cloud wrote is shown as plain text.

#include "core/json.h"
#include "data/customers/customers.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class ApiException;
class ProviderContainer;
struct NewCustomer;
enum class CartRefusal;

class CustomerEditorDialog : public DialogFrame {
    Q_OBJECT
public:
    CustomerEditorDialog(ProviderContainer &container, QString countryCode, QWidget *parent = nullptr);

    // The customer record once created or found.
    const std::optional<Json> &result() const { return result_; }
    const QString &iso() const { return iso_; }
    bool isSaving() const { return saving_; }
    bool isLookingUp() const { return lookingUp_; }
    bool isDuplicate() const { return duplicate_; }
    // The busy line above the actions while a save is out ("Saving the customer…", then the
    // checking text while an unknown outcome is looked for); empty otherwise.
    QString statusText() const;

    QPushButton *countryButton() const { return country_; }

    QCoro::Task<> save();
    QCoro::Task<> useExisting();
    QCoro::Task<> cancel();
    QCoro::Task<> pickCountry();

    // The text a refused create shows (network, unauthorized, 403, server, else the first
    // validation message or the cloud's message).
    static QString saveErrorText(const ApiException &error, const AppLocalizations &l10n);
    // A 422 whose errors.phone says the number is taken.
    static bool isDuplicatePhone(const ApiException &error);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showError(std::optional<QString> error, std::optional<QString> hint);
    void refresh();
    void setIso(const QString &iso);
    std::vector<Json> zones() const;

    ProviderContainer &container_;
    AppLocalizations l10n_;
    QString iso_;
    bool saving_ = false;
    bool checking_ = false;
    bool lookingUp_ = false;
    bool duplicate_ = false;
    // Whether the card's height was set to hold its tallest message (on its first show).
    bool roomKept_ = false;
    std::optional<Json> result_;
    // This editor's create whose outcome stayed unknown (shared with the save under way, which
    // may outlive the editor).
    CustomerMemory sent_ = std::make_shared<std::optional<SentCustomer>>();

    QLineEdit *name_;
    QLineEdit *phone_;
    QPushButton *country_;
    QPlainTextEdit *address_;
    QComboBox *zone_ = nullptr;
    QWidget *errorBox_;
    QLabel *error_;
    QLabel *hint_;
    QLabel *status_;
    QPushButton *useExisting_;
    QPushButton *cancel_;
    QPushButton *save_;
};

// Makes `customer` (what the form holds now) in the cloud and attaches it to the open order
// through the register engine (with AlsoThrown, a refused attach reaches the caller too); gives
// the customer record. With a create of the form's own left open in `memory`, that create is
// looked for first (by its number as it went): found, `customer` goes as a save of the customer
// it made (what differs), and that one is attached; unknown, the form is asked over `parent`
// ("A create sent at … Create another?"): yes creates `customer`. Otherwise `customer` is created
// (createCustomerOnce), asked about first while an earlier create of its number is unknown. A
// customer the cloud already holds with the number fails with RecordExists, unless
// `takeExisting` (then that customer is attached). An answer no, or nobody left to ask, fails
// with the "nothing was sent" text; a read that failed with WriteNotChecked. Offline the engine
// saves it on the till.
QCoro::Task<Json> createAndAttachCustomer(ProviderContainer *container, QPointer<QWidget> parent, NewCustomer customer,
                                          CartRefusal refusal, CustomerMemory memory, std::function<void()> checking = {},
                                          bool takeExisting = false);

// Shows the editor over `parent`'s window; the record of the customer created or found, or none.
QCoro::Task<std::optional<Json>> showCustomerEditor(ProviderContainer &container, QWidget *parent, QString countryCode);

} // namespace corvane
