#pragma once

// What the three expense screens share: the texts and colours of an expense, the sums made on
// the till, the outstanding banner, the options of the form meta and the payment source chooser.

#include "core/json.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLayout;
class QLabel;
class QPushButton;

namespace corvane {

class AppLocalizations;

// The widest range of decimals a sum is written with; a money value's precision outside it is
// brought to the nearest end.
inline constexpr int kMaxMoneyPrecision = 20;

// A sum made on the till, written in the format of `money` (a money value that only lends its
// currency, precision and placement): fixed to the precision (2 when absent), grouped in threes
// with ",", trailing fraction zeros dropped, the currency where the money's `formatted` puts it.
QString expenseClientMoney(double sum, const Json *money);

// A typed number as it goes out: a whole number as one (12), any other as a fraction (12.5).
Json expenseNumberJson(double value);

// The category's name, else the reference, else "#" and the id.
QString expenseTitleOf(const Json &expense);
// `payment_status_label` when set, else "Paid", "Partially paid" or "Unpaid" (translated).
QString expensePayStatusLabel(const Json &expense, const AppLocalizations &l10n);
// Green for "paid", amber for "partially_paid", red for anything else.
QColor expensePayStatusColour(const Json &expense);

// The banner over a page of expenses: the sum of what the rows still owe, in the format of the
// first owing row's due, captioned for the whole list (one page) or this page. None when no row
// owes anything, and none when the owing rows' currencies differ (such amounts do not add up).
struct OutstandingBanner {
    QString captionKey;
    QString value;
};
std::optional<OutstandingBanner> outstandingBanner(const std::vector<Json> &rows, qint64 lastPage);

// The server's wording of a payment source when set, else "Cashier drawer" or
// "Administration" (translated) for the two known sources, else empty.
QString expenseSourceLabel(const QString &source, const QString &sourceLabel, const AppLocalizations &l10n);
// A till for the cashier drawer, a building for any other source.
QString expenseSourceIcon(const QString &source);

// One choice of a meta list.
struct ExpenseOption {
    QString label;
    QString value;
    bool operator==(const ExpenseOption &) const = default;
};
// The maps of a meta list as options (value: the id as text; label: the name, else the id).
// None when the value is not a list or is an empty list.
std::optional<std::vector<ExpenseOption>> expenseOptions(const Json *list);
// The payment sources of a meta list, else the two known ones.
std::vector<ExpenseOption> expenseSourceOptions(const Json *list, const AppLocalizations &l10n);

inline constexpr const char *kCashierDrawer = "cashier_drawer";
inline constexpr const char *kAdministration = "administration";

// The payment source chooser of the expense form and the payment dialog: the heading with a red
// "*", one chip per source, what the chosen source means, and the error.
class PaymentSourceField : public QWidget {
    Q_OBJECT
public:
    explicit PaymentSourceField(QWidget *parent = nullptr);

    void setOptions(const std::vector<ExpenseOption> &options);
    void setChosen(std::optional<QString> value);
    const std::optional<QString> &chosen() const { return chosen_; }
    void setError(std::optional<QString> error);
    void setEnabledChoice(bool enabled);
    void retranslate(const AppLocalizations &l10n);
    // The chips, in order (for the window's Tab order).
    std::vector<QWidget *> chips() const;

signals:
    // A chip was tapped while the field is enabled.
    void chosenChanged(QString value);

private:
    void render();

    std::vector<ExpenseOption> options_;
    std::optional<QString> chosen_;
    std::optional<QString> error_;
    bool enabled_ = true;
    QLabel *heading_;
    QWidget *chipRow_;
    QLayout *chipLayout_;
    std::vector<QPushButton *> chips_;
    QLabel *explanationIcon_;
    QLabel *explanation_;
    QLabel *errorLabel_;
};

} // namespace corvane

#include <exception>

class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class OnlineErrorPane;
class ProviderContainer;

// What the expense screens' error pane says for a network failure (a text-table key).
inline constexpr const char *kExpensesOfflineMessage = "Expenses are online-only — connect to view them.";

// What the form says when the answer to a new expense never came (a text-table key).
inline constexpr const char *kExpenseOutcomeUnknownMessage =
    "The expense may have been recorded. Check the list before sending it again.";

// What the form says when its Create found the expense an earlier Create made and the form has
// been changed since (a text-table key): nothing more is sent.
inline constexpr const char *kExpenseMadeAsFirstSentMessage =
    "The expense was created as first sent. The changes made since were not saved.";
// Asked on leaving such a form (no "Save changes": nothing could save them).
inline constexpr const char *kExpenseChangesCannotBeSavedQuestion =
    "The expense was created as first sent. Leave without the changes made since?";

// A centred spinner filling its place (a list or page still loading).
QWidget *expenseSpinnerPane(QWidget *parent);

// An expense page pushed over the shell (the form, an expense's page): a title bar with a back
// arrow that follows the reading direction, and a body that shows a spinner, the error pane or
// the page's content. Back and Escape ask requestLeave(), which closes the page unless a page
// decides otherwise.
class ExpensePage : public QWidget {
    Q_OBJECT
public:
    ExpensePage(ProviderContainer &container, const QString &objectName, QWidget *parent);

    // Back: closes the page.
    virtual void requestLeave();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closePage();
    void showSpinner();
    void showError(std::exception_ptr error);
    void showContent(QWidget *content);

    ProviderContainer &container_;
    QLabel *title_;
    QStackedWidget *body_;
    QVBoxLayout *pageLayout_;
    OnlineErrorPane *errorPane_;

private:
    QWidget *spinner_;
    bool pageClosed_ = false;
};

// Shows `page` over the window's pages (or as a window of its own when there is no navigator).
void pushExpensePage(ProviderContainer &container, QWidget *page, QWidget *context);

} // namespace corvane
