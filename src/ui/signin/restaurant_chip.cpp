/*
 * Draws a pill-shaped button by hand: a shop icon, the button's text and an arrow icon, with
 * hover, press, focus and disabled looks. sizeHint and paintEvent share the constants at the top
 * and the same demi-bold font, so a change to the spacing or weight in one must be made in the
 * other, or the text is cut too early.
 */
#include "ui/signin/restaurant_chip.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/pin_pad.h"

#include <QPainter>
#include <QStyle>

namespace corvane {

namespace {
constexpr int kRestaurantChipChipHeight = 36;
constexpr int kChipPadding = 14;
constexpr int kRestaurantChipChipIcon = 18;
constexpr int kRestaurantChipChipGap = 8;
constexpr int kChipMaxWidth = 320;
} // namespace

RestaurantChip::RestaurantChip(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("restaurant_chip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kRestaurantChipChipHeight);
}

// Padding, icons and gaps take 28 + 36 + 16 = 80 pixels. A text 100 pixels wide gives 80 + 100 + 2
// = 182; a text wider than 238 reaches the cap of 320 and is shortened when painted.
QSize RestaurantChip::sizeHint() const
{
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text()) + 2;
    const int width = 2 * kChipPadding + 2 * kRestaurantChipChipIcon + 2 * kRestaurantChipChipGap + textWidth;
    return QSize(qMin(width, kChipMaxWidth), kRestaurantChipChipHeight);
}

void RestaurantChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bounds = rect();
    // Rectangles are worked out for left to right and mirrored here. In a chip 182 wide, the shop
    // icon at x = 14 moves to 182 - 14 - 18 = 150 in a right-to-left layout.
    const auto visual = [&](const QRect &r) { return QStyle::visualRect(layoutDirection(), bounds, r); };
    QColor background = palette::surface;
    if (isEnabled() && (underMouse() || isDown())) {
        background = withAlpha(palette::primary, isDown() ? 0.14 : 0.07);
    }
    // The keyboard's chip wears the navy focus ring in place of its outline.
    const bool focused = hasFocus();
    painter.setPen(focused ? QPen(palette::secondary, 2) : QPen(palette::outline, 1));
    painter.setBrush(background);
    // Half the pen's width, so that the whole stroke stays inside the widget and is not clipped at
    // its edge.
    const qreal inset = focused ? 1.0 : 0.5;
    painter.drawRoundedRect(QRectF(bounds).adjusted(inset, inset, -inset, -inset), kRestaurantChipChipHeight / 2.0 - inset,
                            kRestaurantChipChipHeight / 2.0 - inset);

    const int iconTop = (height() - kRestaurantChipChipIcon) / 2;
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    appIcon(QStringLiteral("store")).paint(&painter, visual(QRect(kChipPadding, iconTop, kRestaurantChipChipIcon, kRestaurantChipChipIcon)),
                                           Qt::AlignCenter, mode);
    appIcon(QStringLiteral("unfold_more"), palette::secondaryText)
        .paint(&painter, visual(QRect(width() - kChipPadding - kRestaurantChipChipIcon, iconTop, kRestaurantChipChipIcon, kRestaurantChipChipIcon)),
               Qt::AlignCenter, mode);
    const int textLeft = kChipPadding + kRestaurantChipChipIcon + kRestaurantChipChipGap;
    // Takes 40 pixels off each side, which leaves 102 of a 182-pixel chip. The lower bound keeps a
    // very narrow chip from a negative width.
    const int textWidth = qMax(0, width() - 2 * textLeft);
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(isEnabled() ? palette::secondary : palette::secondaryText);
    painter.drawText(visual(QRect(textLeft, 0, textWidth, height())),
                     QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter),
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textWidth));
}

} // namespace corvane
