#pragma once

// The order panel, the middle column of the register screen: the order being built, from the
// register engine's latest state. It shows the edit banner while an open order is edited, the
// order types the register offers, the table of a dine-in order, the customer, and one cart row
// per line with its quantity control. A row swiped away (or Delete on a focused row) is removed
// with an Undo on the floating message. The panel keeps no copy of the cart: every control goes
// through the register engine or the register actions, and the panel shows what the engine
// publishes next.

#include "core/json.h"
#include "data/pos/pos_state.h"
#include "ui/l10n/app_localizations.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ProviderContainer;

struct OrderTypeRow {
    QString value;
    QString labelKey;
    QString glyph;
};

// The order types offered, in order: the configuration's `order_types` ids mapped onto the
// known types (unknown ids ignored, repeats kept), or every known type without a list.
std::vector<OrderTypeRow> enabledOrderTypes(const PosState &state);

// One line of the cart.
class CartItemRow : public QFrame {
    Q_OBJECT
public:
    // A swipe further than this share of the row's width removes the line.
    static constexpr qreal kSwipeShare = 0.35;

    CartItemRow(ProviderContainer &container, Json line, QWidget *parent = nullptr);

    const Json &line() const { return line_; }
    QString lineId() const { return lineId_; }
    // Shows `line`, a newer state of the same line, in place; nothing is redone when it equals
    // the line shown.
    void setLine(const Json &line);
    qint64 qty() const { return qty_; }
    QString displayName() const { return name_; }
    QWidget *marks() const { return marks_; }

    // The removal a swipe makes: the engine removes the line, the message offers Undo.
    void removeWithUndo();
    // Opens the cart item editor for the line.
    void openEditor();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCard();
    void showLine();
    void showMarks();

    ProviderContainer &container_;
    Json line_;
    QString lineId_;
    qint64 qty_ = 1;
    QString name_;
    QWidget *card_;
    QLabel *nameLabel_;
    QLabel *optionsLabel_;
    QLabel *unitLabel_;
    QLabel *qtyLabel_;
    QLabel *totalLabel_;
    QPushButton *minus_;
    QPushButton *plus_;
    QWidget *marks_;
    QHBoxLayout *marksLayout_;
    QString marksKey_; // what the marks were last made from
    std::optional<QPointF> pressAt_;
    qreal offset_ = 0;
    bool dragging_ = false;
};

class OrderPanel : public QWidget {
    Q_OBJECT
public:
    OrderPanel(ProviderContainer &container, QWidget *parent = nullptr);

    // The engine's new state: the rows of lines that changed are updated in place, a row is
    // added for each new line and the rows of lines that went are removed.
    void setState(const PosState &state);
    void setState(std::shared_ptr<const PosState> state);

    QWidget *editBanner() const { return editBanner_; }
    QLabel *editText() const { return editText_; }
    QPushButton *cancelEditButton() const { return cancelEdit_; }
    const std::vector<QPushButton *> &orderTypeChips() const { return chips_; }
    const std::vector<CartItemRow *> &rows() const { return rows_; }

    // The panel's height in the register's stacked column: every part at its size and the cart
    // as high as its lines, up to a few (more lines scroll inside the cart).
    int stackedHeight() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    // The cart's changes not seen landed, over the cart.
    void renderPending(const PosState &state);
    void renderTable();
    void renderChips(const std::vector<OrderTypeRow> &types, const QString &current);
    // The chips share the strip's width, each between its label's width and 104 pixels: the
    // strip scrolls only when even that does not fit.
    void fitChips();

    ProviderContainer &container_;
    AppLocalizations l10n_;
    std::shared_ptr<const PosState> state_;

    QWidget *editBanner_;
    QLabel *editText_;
    QPushButton *cancelEdit_;
    QScrollArea *chipScroll_;
    QWidget *chipStrip_;
    QHBoxLayout *chipLayout_;
    std::vector<QPushButton *> chips_;
    QStringList chipsKey_;
    std::vector<Json> waiters_;
    QWidget *tableCard_;
    QLabel *tableName_;
    QLabel *tablePlace_;
    QPushButton *removeTable_;
    QComboBox *waiter_;
    QPushButton *customerField_;
    QLabel *customerText_;
    // The cart's changes not seen landed, over the cart (products added, the cart's own fields,
    // a clear); hidden when there are none.
    QLabel *pending_ = nullptr;
    std::optional<bool> customerAttached_; // the look the customer field was last given
    QPushButton *removeCustomer_;
    QWidget *cartBox_;
    QWidget *empty_;
    QWidget *rowsHolder_;
    QVBoxLayout *rowsLayout_;
    std::vector<CartItemRow *> rows_;
};

} // namespace corvane
