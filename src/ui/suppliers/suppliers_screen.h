#pragma once

// The back office's list of suppliers, inside the shell: a search the cloud applies (Enter
// searches from page 1), one page of 30 suppliers, the pager, and for users who may create
// suppliers an "Add supplier" button that opens the generic form. A row opens the supplier's
// page for users who may see suppliers. Online-only: a failure shows SupplierErrorView.

#include "core/provider.h"
#include "data/suppliers/suppliers.h"
#include "ui/widgets/online_error_pane.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace corvane {

class AppLocalizations;
class Pager;

// What the supplier screens' error pane says for a network failure (a text-table key).
inline constexpr const char *kSuppliersOfflineMessage = "Suppliers are online-only — connect to view them.";

// The error pane of the supplier list and of a supplier's purchases.
class SupplierErrorView : public OnlineErrorPane {
    Q_OBJECT
public:
    explicit SupplierErrorView(QWidget *parent = nullptr) : OnlineErrorPane(QString::fromUtf8(kSuppliersOfflineMessage), parent) {}
};

class SuppliersScreen : public QWidget {
    Q_OBJECT
public:
    explicit SuppliersScreen(ProviderContainer &container, QWidget *parent = nullptr);

    const SupplierQuery &query() const { return query_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setQuery(SupplierQuery query);
    void watchPage();
    void render();
    void renderRows(const Page &page, bool mayShow);
    void retranslate(const AppLocalizations &l10n);
    void placeAddButton();
    void openSupplier(const Json &row);
    void addSupplier();

    ProviderContainer &container_;
    SupplierQuery query_;
    SubscriptionHandle pageWatch_;

    QLineEdit *search_;
    QStackedWidget *body_;
    QWidget *loading_;
    SupplierErrorView *error_;
    QScrollArea *scroll_;
    QWidget *list_ = nullptr;
    std::optional<Page> shownPage_;
    QString shownLanguage_;
    bool shownMayShow_ = false;
    Pager *pager_;
    QPushButton *add_;
};

} // namespace corvane
