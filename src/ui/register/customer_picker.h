#pragma once

// The customer picker: the customers the till knows (the register configuration's, or the
// cached configuration's, merged with those saved on the till), searched on the till only. A
// picked customer is attached through the register engine; "Walk-in" takes the customer off
// the order; "Add customer" goes on to the customer editor. It never queries the cloud.

#include "core/async_value.h"
#include "core/json.h"
#include "core/provider.h"
#include "data/customers/customers.h"
#include "ui/l10n/app_localizations.h"
#include "ui/register/customer_entries.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class SelectableTile;

// Every customer the till knows, in the picker's order: `knownCustomerRecords` merged with the
// local rows.
std::vector<CustomerEntry> knownCustomers(ProviderContainer &container, bool alsoCached);

class CustomerPickerDialog : public DialogFrame {
    Q_OBJECT
public:
    CustomerPickerDialog(ProviderContainer &container, QString countryCode, bool requireCustomer,
                         QWidget *parent = nullptr);

    const std::optional<Json> &result() const { return result_; }
    bool isBusy() const { return busy_; }

    QLineEdit *searchField() const { return search_; }
    QPushButton *removeButton() const { return remove_; }
    QLabel *requireNote() const { return requireNote_; }
    // The title of the empty-list panel ("Loading customers…", "You are offline", ...), or empty
    // while rows are listed.
    QString emptyTitle() const;
    // The listed rows, in order.
    const std::vector<SelectableTile *> &rows() const { return rowTiles_; }
    const std::vector<CustomerEntry> &shownEntries() const { return shown_; }

    QCoro::Task<> pick(CustomerEntry entry);
    QCoro::Task<> walkIn();
    QCoro::Task<> addNew();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sourcesChanged();
    void renderList();
    void renderHeader();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);

    ProviderContainer &container_;
    AppLocalizations l10n_;
    QString countryCode_;
    bool requireCustomer_;
    bool busy_ = false;
    std::optional<Json> result_;
    std::vector<CustomerEntry> merged_;
    std::vector<CustomerEntry> shown_;
    std::vector<SelectableTile *> rowTiles_;

    QLineEdit *search_;
    QPushButton *add_;
    QPushButton *close_;
    QWidget *banner_;
    QLabel *attachedName_;
    QPushButton *remove_;
    QLabel *requireNote_;
    QLabel *error_;
    SelectableTile *walkIn_ = nullptr;
    QWidget *emptyPanel_;
    QLabel *emptyIcon_;
    QLabel *emptyTitle_;
    QLabel *emptyLine_;
    QWidget *scroll_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
};

// Shows the picker over `parent`'s window and waits: the customer record attached or created,
// or none.
QCoro::Task<std::optional<Json>> showCustomerPicker(ProviderContainer &container, QWidget *parent, QString countryCode,
                                                    bool requireCustomer);

} // namespace corvane
