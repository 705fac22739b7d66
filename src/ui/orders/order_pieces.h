#pragma once

// What the order screens share: how an order row of the cloud is read (its maps, its flags and
// the rules that decide which actions it offers), the coloured label, the row frame with its
// accent bar, the compact filled button, and the list panes (empty, no match, loading).

#include "core/json.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace corvane {

class AppLocalizations;

namespace orderColours {
inline const QColor accent{0xF5, 0x7C, 0x00};   // a row without a type colour, amounts
inline const QColor queued{0xB7, 0x79, 0x1F};   // everything that marks a queued order
inline const QColor navy{0x04, 0x3A, 0x63};
inline const QColor served{0x16, 0xA0, 0x85};
inline const QColor pay{0x2E, 0xCC, 0x71};
inline const QColor failure{0xE7, 0x4C, 0x3C};
inline const QColor blueGrey{0x60, 0x7D, 0x8B};
} // namespace orderColours

// --- reading an order row -------------------------------------------------------------------
// The map under `key`, or null when it is absent or not a map.
const Json *orderMap(const Json &row, const char *key);
// The text of `row[key].id` (`key` a map); empty when absent.
QString orderMapId(const Json &row, const char *key);
// The text of `row[key][field]`; empty when absent.
QString orderMapText(const Json &row, const char *key, const char *field);
// hexColor of `row[key].color`, none when absent or unreadable.
std::optional<QColor> orderMapColour(const Json &row, const char *key);
// A flag counts only when it is the boolean true.
bool orderFlag(const Json &row, const char *key);

// The actions a row offers, the same in the row and in the detail dialog's footer.
bool offersPay(const Json &row);
bool offersMarkServed(const Json &row);
bool offersStatusMove(const Json &row);
bool offersMore(const Json &row); // Edit, Cancel or Refund
// "Mark" and the next status's name ("Next" without one).
QString statusMoveLabel(const Json &row, const AppLocalizations &l10n);
// customer · Table name · date · time, the parts that are present.
QString orderInfoLine(const Json &row, const AppLocalizations &l10n);
// The reference and "#number" when there is one.
QString orderTitle(const Json &row);

// --- pieces -----------------------------------------------------------------------------------
// The row's pieces paint themselves instead of carrying a style sheet each: a list of a thousand
// rows is built in a fraction of the time.

// The named icon in `colour`, made once per name and colour: the rows share it (and what it
// has drawn) instead of reading the icon's file again for each row.
QIcon orderIcon(const QString &name, const QColor &colour);

// A small rounded label in `colour` (blue-grey without) on the colour at 12 %; hidden when the
// text is empty.
QLabel *orderBadge(const QString &text, std::optional<QColor> colour, QWidget *parent);
// A filled button in `colour`: compact, small bold label, a touch target high.
QPushButton *compactFilled(const QColor &colour, const QString &text, QWidget *parent);
// The room such a button with `text` and an icon takes, left empty: a row's slot for an action
// the order does not offer (it follows the font the row's buttons get, as they do).
QWidget *compactFilledRoom(const QString &text, QWidget *parent);
// The room of a row's last action (the move to the next status), whichever status comes next,
// so that the actions before it keep their place; a longer label is cut with an ellipsis (the
// button's tooltip and its question give it whole).
inline constexpr int kStatusSlotWidth = 196;
// A round icon button with a tooltip, a touch target square.
QPushButton *orderIconButton(const QString &icon, const QString &tooltip, QWidget *parent);

// A label on one line whose text is cut with an ellipsis when its room is short.
QLabel *elidedLabel(int pixels, const QColor &colour, QWidget *parent);

class BusySpinner;

class OrderFilledButton : public QPushButton {
    Q_OBJECT
public:
    OrderFilledButton(const QColor &colour, const QString &text, QWidget *parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // While busy the button is disabled and a small white spinner turns where its icon stands.
    void setBusy(bool busy);
    bool isBusy() const { return spinner_ != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect iconRect() const;
    // The label as drawn: cut with an ellipsis when the button is narrower than it needs.
    QString shownText() const;

    QColor colour_;
    BusySpinner *spinner_ = nullptr;
};

// The row's actions strip, scrolled sideways when its room is short (by the wheel, and to the
// control that takes the focus); it starts at its end, so that the last buttons show. As wide
// as the strip when there is room, down to one button's width when there is not.
class OrderActionsArea : public QWidget {
public:
    OrderActionsArea(QWidget *strip, QWidget *parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How far the strip stands from its end, in pixels (0: the end shows).
    int fromEnd() const { return fromEnd_; }
    int hiddenWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFromEnd(int pixels);
    void ensureShown(QWidget *child);

    QWidget *strip_;
    int fromEnd_ = 0;
};

// The frame of an order row: a white rounded card with an accent bar, the info block, the
// amount (in the primary orange) and the actions. From kWideRoom pixels of room inside the card,
// and room enough for the whole actions strip beside the info and the amount, all stand on one
// line; narrower, the amount and the actions go under the info block, and when that line cannot
// hold both the amount stays up beside the info and the actions have their line to themselves.
// The actions always end at the card's end edge, so that a list of rows of one width shows each
// action at one place. They scroll sideways only when even their own line is short, starting at
// their end so that the last buttons show. The whole card answers taps.
class OrderShell : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWideRoom = 560;
    // What one line keeps for the accent bar, the info block and the amount beside the actions.
    static constexpr int kOneLineReserve = 360;
    enum class Arrangement { oneLine, amountBesideActions, actionsAlone };

    OrderShell(const QColor &accent, QWidget *info, const QString &amount, QWidget *actions, QWidget *parent);
    void setTapEnabled(bool enabled) { tapEnabled_ = enabled; }
    bool isWide() const { return arrangement_ == Arrangement::oneLine; }
    Arrangement arrangement() const { return arrangement_; }
    QLabel *amountLabel() const { return amount_; }
    class OrderActionsArea *actionsArea() const { return actionsArea_; }

signals:
    void tapped();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class OrderShellGrid;
    void arrange(Arrangement arrangement);
    Arrangement arrangementAt(int width) const;

    void paintEvent(QPaintEvent *event) override;

    QColor accent_;
    QGridLayout *grid_;
    QWidget *bar_;
    QWidget *info_;
    QLabel *amount_;
    QWidget *actions_;
    class OrderActionsArea *actionsArea_;
    Arrangement arrangement_ = Arrangement::amountBesideActions;
    bool arranged_ = false;
    bool tapEnabled_ = true;
};

// The list panes.
QWidget *ordersEmptyPane(const QString &icon, const QString &text, QWidget *parent);
QWidget *noMatchPane(std::function<void()> clearFilter, const AppLocalizations &l10n, QWidget *parent);
// Eight still placeholder rows shaped like order rows.
QWidget *ordersSkeleton(QWidget *parent);

} // namespace corvane
