#pragma once

// One table's control panel: its floor, zone, seats and waiter, the merge group it belongs to,
// the order open on it with Pay and Mark Served, and the actions its status allows (mark clean,
// assign or change the waiter, move the order, reserve, cancel the reservation, merge, split).
// Every write goes through the register engine; one write runs at a time (every write button is
// disabled from before its request until its answer), and afterwards the tables map and the
// table's detail are loaded again and the outcome is told: on the dialog's own status line while
// it shows the table (a floating message would lie over its rows on a small screen), else as a
// floating message.

#include "core/json.h"
#include "core/provider.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;

class TableDetailDialog : public DialogFrame {
    Q_OBJECT
public:
    TableDetailDialog(ProviderContainer &container, qint64 tableId, QString name, QWidget *parent);

    qint64 tableId() const { return tableId_; }
    bool busy() const { return busy_; }

    // One write under the busy flag: `close` closes the dialog on success. It is called with
    // `again` once the cashier said to send it again over an earlier one that may still land.
    using Write = std::function<QCoro::Task<>(bool again)>;
    void act(Write write, QString message, bool close);

    // Says `text` on the status line beside Close, until the next write starts; a write being
    // checked says so there first.
    void tell(const QString &text, const QColor &colour);
    // The text the status line shows, empty when it shows none.
    QString statusText() const;
    // The dialog shown over the till for `tableId` (none when no such dialog shows).
    static TableDetailDialog *shownFor(ProviderContainer &container, qint64 tableId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void watchDetail();
    void render();
    void renderDetail(const Json &detail, const AppLocalizations &l10n);
    QWidget *header(const QString &name, const QColor &colour, const QString &icon, const QString &status);
    QWidget *orderBlock(const Json &order, const AppLocalizations &l10n);
    QWidget *actionGrid(const Json &table, const Json &waiters, const AppLocalizations &l10n);
    void setBusy(bool busy);
    // Hands the keyboard back to the write button it was lent from (see setBusy).
    void takeBackLentFocus();
    // Whether a write on this table or its order is unsettled, sent from here or elsewhere.
    bool writeElsewhere() const;
    void showTable(qint64 tableId);
    void sizeToWindow();
    void fitCard();
    // Gives the focus to the control named `name` with `text` in the new content, else to its
    // first action, else to its Close button.
    void placeFocus(const QString &name, const QString &text);
    // The controls of the content shown, each as its name and text, in order.
    QStringList shownActions() const;
    std::vector<QAbstractButton *> shownButtons() const;

    static QCoro::Task<> runWrite(QPointer<TableDetailDialog> self, Write write, QString message, bool close);
    static QCoro::Task<> pay(QPointer<TableDetailDialog> self, QString reference);
    static QCoro::Task<> chooseWaiter(QPointer<TableDetailDialog> self, Json waiters);
    static QCoro::Task<> moveOrder(QPointer<TableDetailDialog> self);
    static QCoro::Task<> openMerge(QPointer<TableDetailDialog> self);
    static QCoro::Task<> split(QPointer<TableDetailDialog> self, std::optional<qint64> mergeId);

    ProviderContainer &container_;
    qint64 tableId_;
    QString openingName_;
    bool busy_ = false;
    int maxCardHeight_ = QWIDGETSIZE_MAX;
    SubscriptionHandle detailWatch_;
    QVBoxLayout *content_;
    QProgressBar *progress_ = nullptr;
    QLabel *checking_ = nullptr;
    std::vector<QPushButton *> writeButtons_;
    // What the status line tells when no write is being checked.
    std::optional<std::pair<QString, QColor>> told_;
    // The write button whose keyboard focus the dialog holds while the buttons are held (its
    // name and text), so that the body does not scroll to another control meanwhile.
    std::optional<std::pair<QString, QString>> lentFocus_;
    // The table whose detail the body shows (its scroll position is kept when it shows anew).
    qint64 shownTable_ = -1;
    // The order the detail shows (null when none).
    Json order_;
};

// A bottom sheet listing records by `name` (and "<capacity> seats" when a record has one); the
// record tapped, or none when closed. As wide as its title and rows need and as tall as its rows,
// within the window; the rows scroll beyond that.
class PickerSheet : public DialogFrame {
    Q_OBJECT
public:
    PickerSheet(const QString &title, const std::vector<Json> &records, const AppLocalizations &l10n, QWidget *parent);
    const std::optional<Json> &result() const { return result_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitToWindow();

    std::optional<Json> result_;
    QScrollArea *scroll_ = nullptr;
    QWidget *list_ = nullptr;
    QLabel *heading_ = nullptr;
    QPushButton *closeButton_ = nullptr;
};

// How the table screens tell a write's outcome: the notice shown while an unknown outcome is
// being checked (given to the engine's table writes), the outcome (which replaces that notice),
// and the text of a failure: the "may have been recorded" text when the outcome stayed unknown,
// else `otherwise`.
// While a detail of the write's table shows, it tells them itself.
std::function<void()> tableWriteChecking(ProviderContainer *container, qint64 tableId);
void showTableWriteOutcome(ProviderContainer &container, const QString &text, const QColor &colour, qint64 tableId);
QString tableWriteFailureText(ProviderContainer &container, const std::exception_ptr &failure, const QString &otherwise);
// Runs a table write. When an earlier action on its tables may still reach the cloud (and the
// tables, read first, do not show it done), asks the cashier over `parent` ("A table change
// sent at … Send it again?"); on yes the tables are read once more and the write goes with
// `again` only when they still do not show the earlier one (writeAskingAgain).
QCoro::Task<> runTableWrite(ProviderContainer *container, QPointer<QWidget> parent, std::function<QCoro::Task<>(bool again)> write);

// Shows the table's detail over `parent`'s window until it is closed.
QCoro::Task<> showTableDetail(ProviderContainer *container, QWidget *parent, qint64 tableId, QString name);

} // namespace corvane
