#pragma once

// The floor plan of the branch's tables: a legend of the statuses, a floor filter when there are
// two floors or more, and per floor a header and a grid of table cards coloured by status. It
// has two modes. On the tables screen ("Table Viewer", pushed by the register's tables action) a
// tap opens the table's detail while online and does nothing offline. In the table picker of
// dine-in orders a tap picks a free table; an occupied one (online) loads its order into the
// register for editing, or opens its detail when the cloud does not allow editing; offline every
// tap picks.
//
// The plan reads posTablesProvider (online the cloud, offline the cached copy) and follows the
// register's offline flag. A refresh keeps the plan on screen until the new map arrives; the
// chosen floor survives it while the floor exists.

#include "core/json.h"
#include "core/provider.h"

#include "ui/widgets/dialog_frame.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;

// One floor's tables as a grid of painted cards: cards at most kMaxCardWidth wide, as many per
// row as fit, all of one height that grows with the font. Keyboard: arrows move the current
// card, Enter or Space taps it.
class TableGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 260;
    static constexpr int kGap = 10;
    static constexpr int kSkeletonCards = 8;

    // `skeleton`: grey placeholder cards that ignore the pointer.
    explicit TableGrid(std::vector<Json> tables, bool skeleton = false, QWidget *parent = nullptr);

    const std::vector<Json> &tables() const { return tables_; }
    int columnsFor(int width) const;
    int cardHeight() const;
    QRect cardRect(int index) const;
    // The index of the table with this id, or -1.
    int indexOf(qint64 tableId) const;
    // The card the keyboard is on (arrows move it), as an index and as its table's id.
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    std::optional<qint64> currentTableId() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tapped(const Json &table);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintCard(QPainter &painter, const QRect &rect, const Json &table) const;

    std::vector<Json> tables_;
    std::vector<QPixmap> cards_;
    bool skeleton_;
    int current_ = 0;
};

class TablesView : public QWidget {
    Q_OBJECT
public:
    TablesView(ProviderContainer &container, bool pickerMode, QWidget *parent = nullptr);

    // Picker mode: called with the picker's answer (a picked table, or {"__loaded__": true}).
    void setPickHandler(std::function<void(Json)> handler) { pick_ = std::move(handler); }
    // Closes the picker with `value` (picker mode).
    void answer(Json value);

    bool pickerMode() const { return pickerMode_; }
    // The floor whose tables show, or none for all floors.
    std::optional<QString> effectiveFloor() const;
    // Tap rule of one table (what a click on its card does).
    void tap(const Json &table);

private:
    void render();
    void showSkeleton();
    void showError(const QString &text);
    void showPlan(const Json &map);
    void applyFloor();
    void setContent(QWidget *content);

    ProviderContainer &container_;
    const bool pickerMode_;
    std::function<void(Json)> pick_;
    QVBoxLayout *layout_;
    QPointer<QWidget> content_;
    std::optional<QString> floor_;
    std::vector<QString> floorNames_;
    std::vector<QPushButton *> floorChips_;
    QPushButton *allFloorsChip_ = nullptr;
    std::vector<QWidget *> floorSections_;
    bool offline_ = false;
    std::optional<bool> shownOffline_;
    enum class Shown { nothing, skeleton, error, plan } shown_ = Shown::nothing;
};

// "Table Viewer": the tables view under an app bar with the way back and a refresh button.
class TablesScreen : public QWidget {
    Q_OBJECT
public:
    explicit TablesScreen(ProviderContainer &container, QWidget *parent = nullptr);
};

// "Select a table": the tables view in picker mode, with refresh and close buttons.
class TablePickerDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 600;

    TablePickerDialog(ProviderContainer &container, QWidget *parent);
    const std::optional<Json> &result() const { return result_; }

private:
    std::optional<Json> result_;
};

// Pushes the tables screen on the window's navigator; ends when it is closed.
QCoro::Task<> openTablesScreen(ProviderContainer *container, QWidget *context);
// The picker over `context`'s window: none when dismissed, {"__loaded__": true} after it loaded
// an occupied table's order, else the picked table {id, name, floor, zone}.
QCoro::Task<std::optional<Json>> pickTable(ProviderContainer *container, QWidget *context);

// Fills the register's tables and table-picker hooks of `container`.
void installTableScreens(ProviderContainer &container);

} // namespace corvane
