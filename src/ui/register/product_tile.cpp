/*
 * Paints a register tile by hand: a rounded card, a clipped picture area, an optional badge and,
 * below them, name and price. The constructor reads the photo from its cached file once, so a
 * repaint scales and draws what is already in memory. The layout comes from the font metrics: the
 * picture gets the height the text lines leave over. drawElidedLines draws the name and stands on
 * its own, so other painters can use it too.
 */
#include "ui/register/product_tile.h"

#include "data/register/photo_cache.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace corvane {

// Lets QTextLayout find the breaks but draws the lines itself. With maxLines 2 and a text that
// needs three, line one is drawn as broken, and line two takes everything from its start onward
// and is cut with an ellipsis. The height of `rect` does not limit it, so the caller has to
// reserve maxLines font heights.
int drawElidedLines(QPainter &painter, const QRect &rect, const QString &text, int maxLines, Qt::Alignment align)
{
    const QFontMetrics fm(painter.font());
    QTextLayout layout(text, painter.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int start = 0;
    while (int(lines.size()) < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width has to be set before the line is measured: textLength() below depends on it.
        line.setLineWidth(rect.width());
        if (int(lines.size()) == maxLines - 1) {
            // simplified() also turns line breaks within the rest into spaces, so the last line
            // stays a single one.
            lines << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, rect.width());
        } else {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        start = line.textStart() + line.textLength();
        if (start >= text.size()) {
            break;
        }
    }
    layout.endLayout();
    int y = rect.top();
    for (const QString &line : lines) {
        painter.drawText(QRect(rect.left(), y, rect.width(), fm.height()), int(align | Qt::AlignVCenter), line);
        y += fm.height();
    }
    return y - rect.top();
}

ProductTile::ProductTile(Look look, QString name, QString price, QString photoUrl, bool hasOptions, QWidget *parent)
    : QAbstractButton(parent), look_(look), name_(std::move(name)), price_(std::move(price)), hasOptions_(hasOptions)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kTouchTarget, kTouchTarget);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // the grid gives the size
    setAccessibleName(name_);
    setToolTip(plainToolTip(name_));
    badge_ = QStringLiteral("Options");
    if (!photoUrl.isEmpty()) {
        // Looked up once: without a cached file, or when loading fails, photo_ stays null and
        // paintEvent draws the placeholder.
        if (const auto path = PhotoCache::localPathFor(photoUrl)) {
            photo_.load(*path);
        }
    }
}

void ProductTile::setBadgeText(const QString &text)
{
    badge_ = text;
    update();
}

void ProductTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the one-pixel outline falls on whole pixels and is not cut at
    // the widget's edge.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, 10, 10);
    p.fillPath(shape, isDown() ? palette::pressedTint : Qt::white);
    p.setPen(QPen(hasFocus() ? palette::primary : palette::tileBorder, hasFocus() ? 2 : 1));
    p.drawPath(shape);

    QFont nameFont = font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(look_ == Look::Offline ? 10 : 10.5);
    QFont priceFont = font();
    priceFont.setPointSizeF(look_ == Look::Offline ? 9.5 : 10);
    priceFont.setBold(look_ == Look::Menu);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics priceMetrics(priceFont);
    const int nameLines = look_ == Look::Menu ? 2 : 1;
    const int pad = 8;
    const int textHeight = nameMetrics.height() * nameLines + priceMetrics.height() + 6;
    // At height 160 with 60 of text the picture gets 160 - 16 - 60 = 84; on a very low tile it
    // stops shrinking at 10.
    const QRect picture(pad, pad, width() - 2 * pad, std::max(10, height() - 2 * pad - textHeight));

    // The clip has to end with the restore() below, or name and price, which lie under the
    // picture, would be cut away.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(picture), 8, 8);
    p.setClipPath(clip);
    if (!photo_.isNull()) {
        // Fills the area and crops the middle: a 200x100 photo in a 100x100 picture keeps its size
        // and is drawn from x = 50.
        const QPixmap scaled = photo_.scaled(picture.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawPixmap(picture.topLeft(), scaled, QRect((scaled.width() - picture.width()) / 2,
                                                      (scaled.height() - picture.height()) / 2, picture.width(), picture.height()));
    } else {
        p.fillRect(picture, palette::placeholder);
        // A picture only 10 high would leave an icon of 6, so none is drawn.
        const int icon = std::min(40, std::min(picture.width(), picture.height()) - 4);
        if (icon > 8) {
            appIcon(QStringLiteral("restaurant_menu"), palette::placeholderIcon)
                .paint(&p, QRect(picture.center().x() - icon / 2, picture.center().y() - icon / 2, icon, icon));
        }
    }
    p.restore();

    if (hasOptions_) {
        QFont badgeFont = font();
        badgeFont.setBold(true);
        badgeFont.setPointSizeF(8.5);
        p.setFont(badgeFont);
        const QFontMetrics bm(badgeFont);
        const int bw = bm.horizontalAdvance(badge_) + 12;
        const int bh = bm.height() + 4;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect badge(rtl ? picture.left() + 4 : picture.right() - 4 - bw, picture.top() + 4, bw, bh);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(badge), bh / 2.0, bh / 2.0);
        p.fillPath(pill, palette::secondary);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, badge_);
    }

    const Qt::Alignment lead = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft);
    p.setFont(nameFont);
    p.setPen(palette::onSurface);
    const QRect nameRect(pad, picture.bottom() + 4, width() - 2 * pad, nameMetrics.height() * nameLines);
    drawElidedLines(p, nameRect, name_, nameLines, lead);
    p.setFont(priceFont);
    p.setPen(look_ == Look::Offline ? palette::secondaryText : palette::onSurface);
    p.drawText(QRect(pad, nameRect.bottom() + 2, width() - 2 * pad, priceMetrics.height()), int(lead | Qt::AlignVCenter),
               priceMetrics.elidedText(price_, Qt::ElideRight, width() - 2 * pad));
}

} // namespace corvane
