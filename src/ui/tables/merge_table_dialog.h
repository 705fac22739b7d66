#pragma once

// Merging tables: the cashier chooses the kind of merge and the tables that join the shown one
// (from the cloud's merge meta), and the register engine sends the merge in its register and
// session. The table ids go in the order they were selected. A failed merge keeps the choices.

#include "core/json.h"
#include "core/provider.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class MergeTableDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 420;
    static constexpr int kSpinnerSize = 18;

    MergeTableDialog(ProviderContainer &container, qint64 tableId, QWidget *parent);

    bool merged() const { return merged_; }
    // The selected table ids in the order of selection.
    const std::vector<qint64> &selected() const { return selected_; }

private:
    using Options = std::vector<std::pair<QString, QString>>; // id text, name text

    static QCoro::Task<> load(QPointer<MergeTableDialog> self);
    static QCoro::Task<> submit(QPointer<MergeTableDialog> self);
    void render();
    void updateSubmit();
    void toggle(qint64 id, bool on);

    ProviderContainer &container_;
    const qint64 tableId_;
    bool loading_ = true;
    bool saving_ = false;
    std::optional<QString> error_;
    Options types_;
    Options tables_;
    std::optional<QString> type_;
    std::vector<qint64> selected_;
    bool merged_ = false;
    QVBoxLayout *body_;
    QPushButton *cancel_;
    QPushButton *submit_;
    QWidget *submitSpinner_;
    QPointer<QWidget> firstInput_; // the type drop-down, or Retry
};

// Shows the merge dialog for `tableId` over `parent`'s window; true after a merge.
QCoro::Task<bool> askMergeTable(ProviderContainer *container, QWidget *parent, qint64 tableId);

} // namespace corvane
