#pragma once

// The back office's list of expenses, inside the shell: a search the cloud applies, four
// payment-status chips, one page of 30 expenses with the amount still owed in a banner above
// them, the pager, and for users who may create expenses an "Add expense" button. A row opens
// the expense's page. Online-only: a failure shows the error pane with Retry.

#include "core/provider.h"
#include "data/expenses/expenses.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class OnlineErrorPane;
class Pager;

class ExpensesScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesScreen(ProviderContainer &container, QWidget *parent = nullptr);

    const ExpenseQuery &query() const { return query_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setQuery(ExpenseQuery query);
    void watchPage();
    void render();
    void renderRows(const Page &page);
    void retranslate(const AppLocalizations &l10n);
    void placeAddButton();
    void openExpense(const Json &row);
    void addExpense();
    // Puts the keyboard back on the row of the expense a closed detail page showed.
    void returnToExpense();

    ProviderContainer &container_;
    ExpenseQuery query_;
    SubscriptionHandle pageWatch_;

    QLineEdit *search_;
    std::vector<std::pair<std::optional<QString>, QPushButton *>> chips_;
    QStackedWidget *body_;
    QWidget *loading_;
    OnlineErrorPane *error_;
    QScrollArea *scroll_;
    QWidget *list_ = nullptr;
    std::optional<Page> shownPage_;
    QString shownLanguage_;
    Pager *pager_;
    QPushButton *add_;
    // The expense whose row opened the detail page, until the keyboard is back on its row.
    std::optional<qint64> returnTo_;
};

} // namespace corvane
