#pragma once

// One order of the cloud's lists in full: a header and an action footer made from the list row
// (usable in every state; once a write on the order left open is seen landing, its write actions
// wait for the lists read again and follow the order's row there, or, the order gone from them
// (cancelled, say), only Print stays), and a body with the order's record as the cloud shows it (customer,
// type, status, payment, table, items with options and notes, money, payments, notes). A
// footer button closes the dialog with the action the row then runs; the dialog writes nothing.

#include "core/json.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/dialog_frame.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace corvane {

class ProviderContainer;
struct PosOrders;

enum class OrderDetailAction { pay, print, markServed, updateStatus, edit, cancel, refund };

// Fetches the order's record (the register engine's showOrder).
using OrderRecordLoader = std::function<QCoro::Task<Json>()>;

class OrderDetailDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 520;
    static constexpr int kMaxHeight = 720;

    OrderDetailDialog(Json row, OrderRecordLoader load, AppLocalizations l10n, QWidget *parent);

    std::optional<OrderDetailAction> answer() const { return answer_; }
    // Requests the record again (Retry).
    void reload();
    // Follows the till's writes on the order (openWritesProvider): while one on this order (or
    // its table) is out and unsettled, the footer says it is checking and its write actions are
    // off; once one left open is seen landed, the record is read again and the actions follow
    // what it shows (its status and payment status) and the order's row in the lists read again
    // (posOrdersProvider): gone from them, only Print stays.
    void followWrites(ProviderContainer &container);

private:
    QCoro::Task<> fetch(int generation);
    QWidget *header();
    QWidget *footer();
    void showLoading();
    void showFailure(const QString &text);
    void showRecord(const Json &record);
    void setBody(QWidget *body);
    void finish(OrderDetailAction action);

    void showWritesHeld(bool held);
    std::vector<QString> heldPaths() const;
    void followRecord(const Json &record);
    // After a landing: the order's row as the lists read again give it, or none there.
    void followLists(const PosOrders &lists);
    // Builds the footer anew for `row` when it, or whether writes are offered, changed.
    void renewFooter(Json row);

    Json row_;
    OrderRecordLoader load_;
    std::vector<QWidget *> writeButtons_;
    QWidget *footer_ = nullptr;
    ProviderContainer *writes_ = nullptr;
    QPointer<QObject> writesAlive_;
    bool followRecord_ = false;
    // A write on the order landed: its write actions wait for the lists read again.
    bool awaitingLists_ = false;
    // False once the order left the lists that offer its actions: Print alone.
    bool offersWrites_ = true;
    bool footerWrites_ = true;
    QWidget *checking_ = nullptr;
    AppLocalizations l10n_;
    std::optional<OrderDetailAction> answer_;
    QVBoxLayout *bodyLayout_ = nullptr;
    QWidget *body_ = nullptr;
    int generation_ = 0;
};

// Opens the dialog over `parent` and waits: the chosen action, or none when it was closed.
// `writes`: the container whose writes in flight the footer follows (none: not followed).
QCoro::Task<std::optional<OrderDetailAction>> showOrderDetail(QWidget *parent, Json row, OrderRecordLoader load,
                                                             AppLocalizations l10n, ProviderContainer *writes = nullptr);

// The option line of an item's option: "Size: Large", the values alone, or the name alone.
QString orderOptionLine(const Json &option, const AppLocalizations &l10n);

} // namespace corvane
