/*
 * Draws one saved account as a clickable tile, painting the frame, avatar, identifier and hint
 * itself; the remove button is its one child widget. Shape and selection are fixed at construction
 * and the rest follows from them: a selected card ignores the mouse, takes no focus and has no
 * remove button. resizeEvent places that button while paintEvent keeps the flat card's text clear
 * of it, so the two must be changed together.
 */
#include "ui/signin/account_card.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/pin_pad.h"

#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace corvane {

namespace {
constexpr int kFlatAvatar = 48;
constexpr int kUprightAvatar = 54;
constexpr int kFlatMinHeight = 76;
constexpr int kUprightMinHeight = 150;
constexpr int kAccountCardTilePadding = 14;
constexpr int kAccountCardTileRadius = 12;
constexpr int kRemoveSize = 32;
} // namespace

// The remove button is made just for an unselected card, so remove_ stays null on a selected one
// and must be checked before use. It is a child of the card and is deleted with it.
AccountCard::AccountCard(const QString &identifier, Shape shape, bool selected, QWidget *parent)
    : QAbstractButton(parent), identifier_(identifier), shape_(shape), selected_(selected)
{
    setObjectName(QStringLiteral("account_card"));
    setAccessibleName(identifier);
    setFocusPolicy(selected ? Qt::NoFocus : Qt::TabFocus);
    // Makes Qt repaint the card as the pointer enters and leaves, which the hover colours in
    // paintEvent rely on.
    setAttribute(Qt::WA_Hover);
    if (!selected) {
        setCursor(Qt::PointingHandCursor);
        remove_ = new QToolButton(this);
        remove_->setObjectName(QStringLiteral("account_remove"));
        remove_->setAutoRaise(true);
        remove_->setCursor(Qt::PointingHandCursor);
        remove_->setFocusPolicy(Qt::TabFocus);
        remove_->setIcon(appIcon(QStringLiteral("person_remove"), palette::secondaryText));
        remove_->setIconSize(QSize(20, 20));
        remove_->setFixedSize(kRemoveSize, kRemoveSize);
    } else {
        // A selected card stays enabled but inert: mouse events pass to what lies beneath it and,
        // without focus, Space cannot press it.
        setEnabled(true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // With a Fixed vertical policy a layout takes the height from sizeHint(), so that height and
    // the minimum set here must agree for each shape.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(shape == Shape::upright ? kUprightMinHeight : kFlatMinHeight);
}

QString AccountCard::avatarLetter(const QString &identifier)
{
    if (identifier.isEmpty()) {
        return QStringLiteral("?");
    }
    // A character outside the basic plane takes two QChars, and cutting between them would leave
    // half a pair. A leading emoji gives length 2; "till" gives length 1 and so "T".
    const int length = identifier.at(0).isHighSurrogate() && identifier.size() > 1 ? 2 : 1;
    return identifier.left(length).toUpper();
}

void AccountCard::setHint(const QString &hint)
{
    hint_ = hint;
    // The hint is painted, not held in a label, so it needs a repaint, which also centres the text
    // block anew when a hint comes or goes.
    update();
}

QSize AccountCard::sizeHint() const
{
    return QSize(shape_ == Shape::upright ? 160 : 320, shape_ == Shape::upright ? kUprightMinHeight : kFlatMinHeight);
}

QSize AccountCard::minimumSizeHint() const
{
    return QSize(120, minimumHeight());
}

void AccountCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (!remove_) {
        return;
    }
    // Worked out for left-to-right, then mirrored by visualRect. On a flat card 320 wide the
    // button starts at 320 - 32 - 14 + 4 = 278 and ends 10 pixels from the right edge; in a
    // right-to-left layout it starts at 10.
    const QRect logical = shape_ == Shape::upright
                              ? QRect(width() - kRemoveSize - 6, 6, kRemoveSize, kRemoveSize)
                              : QRect(width() - kRemoveSize - kAccountCardTilePadding + 4, (height() - kRemoveSize) / 2, kRemoveSize,
                                      kRemoveSize);
    remove_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
}

void AccountCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bounds = rect();
    const Qt::LayoutDirection direction = layoutDirection();
    const auto visual = [&](const QRect &r) { return QStyle::visualRect(direction, bounds, r); };

    QColor background = palette::surface;
    QColor border = palette::outline;
    qreal borderWidth = 1.0;
    // The order ranks the states: selected first, then pressed, then hovered.
    if (selected_) {
        background = withAlpha(palette::primary, 0.08);
        border = palette::primary;
        borderWidth = 2.0;
    } else if (isDown()) {
        background = withAlpha(palette::primary, 0.12);
    } else if (underMouse()) {
        background = withAlpha(palette::primary, 0.05);
        border = withAlpha(palette::primary, 0.6);
    }
    // A pen is centred on its path, so an inset of half its width keeps the whole stroke inside
    // the widget: 1 pixel for the selected card's 2-pixel border.
    const QRectF frame = QRectF(bounds).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    painter.setPen(QPen(border, borderWidth));
    // The state tints are translucent, so an opaque surface goes under them to keep the parent's
    // background from showing through.
    painter.setBrush(palette::surface);
    painter.drawRoundedRect(frame, kAccountCardTileRadius, kAccountCardTileRadius);
    painter.setBrush(background);
    painter.drawRoundedRect(frame, kAccountCardTileRadius, kAccountCardTileRadius);

    const bool upright = shape_ == Shape::upright;
    const int avatar = upright ? kUprightAvatar : kFlatAvatar;
    QFont nameFont = font();
    nameFont.setWeight(QFont::Bold);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics hintMetrics(font());
    const int lines = nameMetrics.height() + (hint_.isEmpty() ? 0 : 4 + hintMetrics.height());

    QRect avatarRect;
    QRect nameRect;
    int align = Qt::AlignHCenter | Qt::AlignVCenter;
    if (upright) {
        // Avatar, a 12-pixel gap and the text block are centred as one. With a height of 150 and
        // 40 pixels of text, top is (150 - 54 - 12 - 40) / 2 = 22 and the name starts at 88.
        const int top = (height() - avatar - 12 - lines) / 2;
        avatarRect = QRect((width() - avatar) / 2, top, avatar, avatar);
        nameRect = QRect(kAccountCardTilePadding, top + avatar + 12, width() - 2 * kAccountCardTilePadding, nameMetrics.height());
    } else {
        avatarRect = visual(QRect(kAccountCardTilePadding, (height() - avatar) / 2, avatar, avatar));
        const int left = kAccountCardTilePadding + avatar + 14;
        // Reserves the remove button's place: on a card 320 wide the name runs from 76 to 274, 4
        // pixels short of the button. On a very narrow card qMax keeps the width from going
        // negative.
        const int right = remove_ ? kRemoveSize + kAccountCardTilePadding : kAccountCardTilePadding;
        nameRect = visual(QRect(left, (height() - lines) / 2, qMax(0, width() - left - right), nameMetrics.height()));
        align = QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(selected_ ? palette::primary : palette::secondary);
    painter.drawEllipse(avatarRect);
    QFont letterFont = font();
    // Integer division: 19 pixels for the flat avatar, 21 for the upright one.
    letterFont.setPixelSize(avatar * 2 / 5);
    letterFont.setWeight(QFont::Bold);
    painter.setFont(letterFont);
    painter.setPen(Qt::white);
    painter.drawText(avatarRect, Qt::AlignCenter, avatarLetter(identifier_));

    painter.setFont(nameFont);
    painter.setPen(palette::onSurface);
    painter.drawText(nameRect, align, nameMetrics.elidedText(identifier_, Qt::ElideRight, nameRect.width()));
    if (!hint_.isEmpty()) {
        QRect hintRect = nameRect.translated(0, nameMetrics.height() + 4);
        hintRect.setHeight(hintMetrics.height());
        painter.setFont(font());
        painter.setPen(palette::secondaryText);
        painter.drawText(hintRect, align, hintMetrics.elidedText(hint_, Qt::ElideRight, hintRect.width()));
    }
}

} // namespace corvane
