#pragma once

// The till's one focus ring: a navy line two pixels wide around the whole control, in place of
// the style's own focus mark (a faint tint, or a thin box around the label alone).

#include <QProxyStyle>

class QAbstractButton;
class QApplication;
class QColor;
class QPainter;
class QRect;
class QWidget;

namespace corvane {

inline constexpr int kFocusRingWidth = 2;
// Room a control keeps around its body (a style-sheet margin) for a ring drawn apart from it,
// as a chip does: its ring must not read as the chip's own border, which marks the choice.
inline constexpr int kFocusRingRoom = kFocusRingWidth + 2;

// Paints the ring inside `bounds` (its outer edge on the rectangle's edge), corners of `radius`,
// in navy, or in `colour` (white on a navy surface).
// `dashed`: the ring of a chip whose solid edge marks the choice, so that it never reads as one.
void paintFocusRing(QPainter &painter, const QRect &bounds, qreal radius, const QColor &colour, bool dashed = false);
void paintFocusRing(QPainter &painter, const QRect &bounds, qreal radius);

// The radius of a control's ring: the "focusRingRadius" property when it has one (a negative
// one: half the control's height, a pill), else the corners its own sheet gives it first, else
// the till's usual 8 pixels.
qreal focusRingRadius(const QWidget *widget);

// The colour of a control's ring: its "focusRingColour" property when it has one (a control on
// a navy surface), else navy.
QColor focusRingColour(const QWidget *widget);

// Whether the widget's own style sheet gives it a border of its own when focused: that border
// is its ring, and the style draws nothing more inside it.
bool sheetDrawsFocusBorder(const QWidget *widget);

// The application's style under the theme's sheet: where the style would mark the focus of a
// button, a check box or a drop-down, it draws the till's ring around the whole control; a tab
// bar whose own sheet marks its focused tab gets no second mark inside that tab.
class FocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

// Gives a chip whose own fill and border mark the choice its body's rules (declarations for
// "QPushButton { … }") with room around the body, where the style draws the focus ring apart from
// it, a pill, in dashes; so a focused chip never reads as the chosen one. While focused the body
// keeps its fill and drops its border (its width kept, so nothing moves): the ring is the chip's
// one outline. The chip's height includes the room.
void setRingApartSheet(QAbstractButton *chip, const QString &bodyDeclarations);

// Puts FocusRingStyle under the application's style sheet (once).
void installFocusRingStyle(QApplication &app);

} // namespace corvane
