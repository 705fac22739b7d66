/*
 * Lays out, paints and wires the visual pieces that register screens are composed of. Geometry
 * follows width: the panel holder picks row or column on each resize, and the tile grid derives
 * columns, tile width and tile height from the width offered, with one routine for measuring and
 * placing. Product tiles paint themselves into whatever cell the grid gives them, with a photo
 * read from the local cache once, at construction. The offline banner keeps no count of its own
 * but reads it from the provider container at each refresh, and its button hands over to a free
 * function that changes the shared offline, sync and engine state.
 */
#include "ui/register/pos_screen_parts.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/register/photo_cache.h"
#include "data/pos/pos_controller.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/register_style.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {
const QColor kBannerBackground(0xFC, 0xEF, 0xD6);
const QColor kBannerIcon(0xB7, 0x79, 0x1F);
const QColor kBannerText(0x8A, 0x5A, 0x00);
const QColor kBadgeNavy(0x04, 0x3A, 0x63);
const QColor kTileBorder(0xE3, 0xE5, 0xEA);
const QColor kPlaceholder(0xF5, 0xF5, 0xF5);
const QColor kPlaceholderIcon(0xCF, 0xCF, 0xCF);
} // namespace

// --- responsive panels ----------------------------------------------------------------------

ResponsivePanels::ResponsivePanels(int wideFrom, std::vector<Panel> panels, QWidget *parent)
    : QWidget(parent), wideFrom_(wideFrom), panels_(std::move(panels))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Starts wide whatever the real size is, so that wide_ agrees with what has been built. The
    // first resize event below the threshold then rebuilds it as a column.
    arrange(true);
}

// Rebuilds only when the width crosses the threshold, since arrange moves every panel to a new
// parent. The threshold itself counts as wide: with wideFrom_ at 1080, a width of 1080 gives the
// row and 1079 the column.
void ResponsivePanels::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= wideFrom_;
    if (wide != wide_) {
        arrange(wide);
    }
}

// Builds a new holder, moves the same panel widgets into it and drops the previous holder, so the
// panels keep their state across a switch. panels_ holds plain pointers, so the panel widgets must
// not be deleted while this object can still rearrange them.
void ResponsivePanels::arrange(bool wide)
{
    wide_ = wide;
    QWidget *old = holder_;
    QWidget *holder = nullptr;
    if (wide) {
        holder = new QWidget(this);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (const Panel &panel : panels_) {
            // Undoes the setFixedHeight of the column arrangement, which pins both minimum and
            // maximum. Without this a panel would keep its narrow height in the row.
            panel.widget->setMinimumHeight(0);
            panel.widget->setMaximumHeight(QWIDGETSIZE_MAX);
            if (panel.fixedWidth > 0) {
                panel.widget->setFixedWidth(panel.fixedWidth);
            } else {
                panel.widget->setMinimumWidth(0);
                panel.widget->setMaximumWidth(QWIDGETSIZE_MAX);
            }
            // Stretch 0 keeps a fixed-width panel out of the sharing. In 1300 pixels with one
            // panel fixed at 400, two others of stretch 2 and 1 get about 600 and 300, as far as
            // their own size limits allow.
            row->addWidget(panel.widget, panel.fixedWidth > 0 ? 0 : panel.stretch);
        }
    } else {
        auto *scroll = verticalScrollArea(this);
        auto *column = new QWidget(scroll);
        auto *list = new QVBoxLayout(column);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (std::size_t i = 0; i < panels_.size(); ++i) {
            const Panel &panel = panels_[i];
            // Lifts a fixed width left over from the row, so the panel fills the column. Its
            // height is fixed instead, because a scrolling column has no given height to share
            // out.
            panel.widget->setMinimumWidth(0);
            panel.widget->setMaximumWidth(QWIDGETSIZE_MAX);
            panel.widget->setFixedHeight(panel.narrowHeight);
            list->addWidget(panel.widget);
            if (i == 0) {
                auto *divider = new QFrame(column);
                divider->setFixedHeight(1);
                divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::outline.name()));
                list->addWidget(divider);
            }
        }
        // The column has its layout by now; Qt requires that order for the content of a scroll
        // area to become visible.
        scroll->setWidget(column);
        holder = scroll;
    }
    layout()->addWidget(holder);
    holder_ = holder;
    // Changing the parent of a widget hides it, so each panel must be shown again. This also shows
    // a panel that its owner had hidden.
    for (const Panel &panel : panels_) {
        panel.widget->show();
    }
    // Must come last: the panels are now children of the new holder, whereas deleting the old one
    // before the move would destroy them with it. On the first call old is null and nothing
    // happens.
    delete old;
}

// --- tile grid ------------------------------------------------------------------------------

TileGridLayout::TileGridLayout(int columns, int maxTileWidth, double aspect, int spacing, QWidget *parent)
    : QLayout(parent), columns_(columns), maxTileWidth_(maxTileWidth), aspect_(aspect), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and deletes them. The widgets they wrap belong to their parent widget
// and are not deleted here.
TileGridLayout::~TileGridLayout()
{
    for (QLayoutItem *item : items_) {
        delete item;
    }
}

void TileGridLayout::addItem(QLayoutItem *item)
{
    items_.push_back(item);
}

// Null for an index out of range is part of the contract: Qt walks a layout by counting up until
// itemAt answers null.
QLayoutItem *TileGridLayout::itemAt(int index) const
{
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)] : nullptr;
}

// Passes ownership of the item to the caller. Later items move down by one, so a loop that empties
// the layout takes index 0 again and again.
QLayoutItem *TileGridLayout::takeAt(int index)
{
    if (index < 0 || index >= int(items_.size())) {
        return nullptr;
    }
    QLayoutItem *item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Rounds the column count up, because rounding down would make tiles too wide. For width 800,
// spacing 10 and a maximum of 180, 810 / 190 is 4.26, so 5 columns of 152 pixels; 4 columns would
// be 192.5 wide. The result is at least 1, even for a negative width, so place can divide by it.
int TileGridLayout::columnsFor(int width) const
{
    if (columns_ > 0) {
        return columns_;
    }
    // As many columns as keep every tile at most maxTileWidth_ wide.
    const int cols = int(std::ceil(double(width + spacing_) / double(maxTileWidth_ + spacing_)));
    return std::max(1, cols);
}

// Computes the grid for the width of rect and answers the total height, margins included; the
// height of rect is not used. The items are moved only when apply is true, so measuring and
// placing cannot disagree.
int TileGridLayout::place(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // Without this case the formula at the end would give minus one spacing for zero rows.
    if (items_.empty()) {
        return m.top() + m.bottom();
    }
    const int cols = columnsFor(area.width());
    const double tileWidth = std::max(1.0, double(area.width() - spacing_ * (cols - 1)) / cols);
    // With 152-pixel tiles and an aspect of 0.8 the height is 190. Twelve tiles in 5 columns then
    // need 3 rows, and with spacing 10 the grid is 3 * 190 + 2 * 10 = 590 pixels high.
    const int tileHeight = int(std::lround(tileWidth / aspect_));
    const int rows = int((items_.size() + std::size_t(cols) - 1) / std::size_t(cols));
    if (apply) {
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const int r = int(i) / cols;
            const int c = int(i) % cols;
            // Both edges are rounded from the exact position, so rounding errors do not add up
            // along the row. Width 100 with 3 columns and spacing 10 gives tiles of 26.67: they
            // span 0 to 27, 37 to 63 and 73 to 100, ending flush with the area though one is a
            // pixel narrower.
            const int left = int(std::lround(c * (tileWidth + spacing_)));
            const int right = int(std::lround(c * (tileWidth + spacing_) + tileWidth));
            QRect cell(area.left() + left, area.top() + r * (tileHeight + spacing_), right - left, tileHeight);
            if (rtl) {
                // Mirrors the cell within the area. In an area from 0 to 99, a cell from 0 to 26
                // moves to 73 to 99, so the first item starts at the right.
                cell.moveLeft(area.left() + area.right() - cell.right());
            }
            items_[i]->setGeometry(cell);
        }
    }
    return m.top() + m.bottom() + rows * tileHeight + (rows - 1) * spacing_;
}

int TileGridLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize TileGridLayout::sizeHint() const
{
    // The preferred width assumes 120 pixels for each fixed column, or three tiles of the maximum
    // width; the height is then measured for that width.
    const int width = columns_ > 0 ? columns_ * 120 : maxTileWidth_ * 3;
    return QSize(width, heightForWidth(width));
}

QSize TileGridLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    // Claims almost nothing, so the grid can shrink with its parent. The height the rows really
    // need is reported through heightForWidth.
    return QSize(m.left() + m.right() + 40, m.top() + m.bottom());
}

void TileGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // Rows may run past the bottom of rect when it is lower than the measured height; tiles are
    // not squeezed to fit.
    place(rect, true);
}

// --- product tile ---------------------------------------------------------------------------

int drawElidedLines(QPainter &painter, const QRect &rect, const QString &text, int maxLines, Qt::Alignment align)
{
    // The text layout serves only to find the line breaks; the strings are drawn afterwards with
    // the painter's current font and pen, which the caller must set first.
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
        // The width must be set before textLength is read, because it decides where the line
        // breaks.
        line.setLineWidth(rect.width());
        // The last permitted line takes all the remaining text, not just what would wrap here, so
        // that elidedText has something to cut. With maxLines 1 that is the whole text. simplified
        // turns line breaks in it into spaces.
        if (int(lines.size()) == maxLines - 1) {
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
    // The cache is asked only here, so a photo stored later does not appear in an existing tile.
    // With no local path, or a file that does not load, photo_ stays null and the placeholder is
    // painted.
    if (!photoUrl.isEmpty()) {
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

// Paints from back to front: card, picture, badge, name, price. The text heights are worked out
// first, and the picture gets what is left of the tile.
void ProductTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a 1-pixel pen on whole pixels, which keeps the antialiased
    // border sharp.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, 10, 10);
    p.fillPath(shape, isDown() ? QColor(0xFD, 0xF1, 0xE4) : Qt::white);
    p.setPen(QPen(hasFocus() ? palette::primary : kTileBorder, hasFocus() ? 2 : 1));
    p.drawPath(shape);

    QFont nameFont = font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(look_ == Look::Offline ? 10 : 10.5);
    QFont priceFont = font();
    priceFont.setPointSizeF(look_ == Look::Offline ? 9.5 : 10);
    priceFont.setBold(look_ == Look::Menu);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics priceMetrics(priceFont);
    // The menu look reserves two name lines even for a short name, so pictures and prices line up
    // across a row of tiles.
    const int nameLines = look_ == Look::Menu ? 2 : 1;
    const int pad = 8;
    const int textHeight = nameMetrics.height() * nameLines + priceMetrics.height() + 6;
    // In a tile 200 high, with name lines of 18 and a price of 17, the text takes 59 and the
    // picture 125. The name then starts at 136 and the price ends at 189, inside the padding. The
    // minimum of 10 keeps the rectangle valid in a very low tile, where the text overflows
    // instead.
    const QRect picture(pad, pad, width() - 2 * pad, std::max(10, height() - 2 * pad - textHeight));

    // The rounded clip is for the picture alone; left in place, it would cut away the name and
    // price below.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(picture), 8, 8);
    p.setClipPath(clip);
    if (!photo_.isNull()) {
        // Fills the picture area and crops the overhang evenly. A 400 by 300 photo in a 100 by 100
        // area scales to 133 by 100, and drawing starts 16 pixels in from its left.
        const QPixmap scaled = photo_.scaled(picture.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawPixmap(picture.topLeft(), scaled, QRect((scaled.width() - picture.width()) / 2,
                                                      (scaled.height() - picture.height()) / 2, picture.width(), picture.height()));
    } else {
        p.fillRect(picture, kPlaceholder);
        // The icon is 40 pixels at most and 4 less than the shorter side. At 8 or below it is left
        // out: a picture only 10 high would give 6.
        const int icon = std::min(40, std::min(picture.width(), picture.height()) - 4);
        if (icon > 8) {
            appIcon(QStringLiteral("restaurant_menu"), kPlaceholderIcon)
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
        // Sits in the upper trailing corner, which is the left one in right-to-left layouts. Its
        // width follows the translated word.
        const QRect badge(rtl ? picture.left() + 4 : picture.right() - 4 - bw, picture.top() + 4, bw, bh);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(badge), bh / 2.0, bh / 2.0);
        p.fillPath(pill, kBadgeNavy);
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

// --- search field and empty picture ---------------------------------------------------------

QLineEdit *registerSearchField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    // The leading position follows the layout direction, so the icon moves to the right in
    // right-to-left languages.
    field->addAction(appIcon(QStringLiteral("search"), palette::secondaryText), QLineEdit::LeadingPosition);
    field->setClearButtonEnabled(true);
    field->setMinimumHeight(kTouchTarget);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: none; border-radius: 10px; padding: 6px 10px; }"
                                        "QLineEdit:focus { border: 2px solid %1; }")
                             .arg(palette::primary.name()));
    return field;
}

QWidget *emptyPicture(const QString &icon, int iconSize, const QString &title, const QString &body, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // This stretch and the equal one at the end keep the content vertically centred.
    column->addStretch(1);
    auto *picture = iconLabel(appIcon(icon, QColor(0x9E, 0x9E, 0x9E)), iconSize, box);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto *heading = plainLabel(box);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    heading->setText(title);
    column->addWidget(heading);
    // Without a body no label is created, so a lookup of "emptyBody" by object name finds nothing.
    if (!body.isEmpty()) {
        column->addSpacing(6);
        auto *text = plainLabel(box);
        text->setObjectName(QStringLiteral("emptyBody"));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(palette::secondaryText.name()));
        text->setText(body);
        column->addWidget(text);
    }
    column->addStretch(1);
    return box;
}

// --- offline-mode banner --------------------------------------------------------------------

void reconnectRegister(ProviderContainer &container)
{
    // toggle flips the flag, so it must be called only while the flag is on; otherwise
    // reconnecting would switch manual offline on. It comes first, ahead of the sync and the
    // rebuild of the engine.
    if (container.read(manualOfflineProvider)) {
        container.notifier(manualOfflineProvider).toggle();
    }
    // Runs on its own, so the engine below is invalidated without waiting for the sync to finish.
    runDetached(container.notifier(syncControllerProvider).syncNow(), QStringLiteral("register-reconnect-sync"));
    container.invalidate(posControllerProvider);
}

OfflineModeBanner::OfflineModeBanner(ProviderContainer &container, QWidget *parent) : QFrame(parent), container_(container)
{
    // The style sheet selects by this name, which keeps the amber background rule off the child
    // labels and the button.
    setObjectName(QStringLiteral("offlineModeBanner"));
    setStyleSheet(QStringLiteral("#offlineModeBanner { background: %1; border: none; }").arg(kBannerBackground.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 8, 4);
    row->setSpacing(10);
    row->addWidget(iconLabel(appIcon(QStringLiteral("cloud_off"), kBannerIcon), 20, this));
    text_ = plainLabel(this);
    text_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(kBannerText.name()));
    row->addWidget(text_, 1);
    badge_ = plainLabel(this, false);
    badge_->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 8px; font-weight: 700;").arg(kBannerIcon.name()));
    row->addWidget(badge_);
    reconnect_ = new QPushButton(this);
    reconnect_->setProperty("textButton", true);
    reconnect_->setIcon(appIcon(QStringLiteral("refresh"), palette::primary));
    reconnect_->setMinimumHeight(kTouchTarget);
    reconnect_->setCursor(Qt::PointingHandCursor);
    row->addWidget(reconnect_);
    connect(reconnect_, &QPushButton::clicked, this, [this] { reconnectRegister(container_); });

    // The badge joins a count with a translated word, so both a new count and a new language have
    // to refresh it.
    container.listen(pendingPushCountProvider, this, [this](const AsyncValue<int> &) { refresh(); });
    watchLocalizations(container, this, [this](const AppLocalizations &l10n) {
        text_->setText(l10n.t(QStringLiteral("Offline mode — sales are saved on this device and sync automatically when back online.")));
        reconnect_->setText(l10n.t(QStringLiteral("Reconnect")));
        refresh();
    });
}

void OfflineModeBanner::refresh()
{
    // A count that is still loading or has failed without a value is treated as 0 and hides the
    // badge. A count of 3 shows "3 queued" in the current language.
    const AsyncValue<int> pending = container_.read(pendingPushCountProvider);
    const int count = pending.hasValue() ? pending.value() : 0;
    if (count > 0) {
        badge_->setText(QString::number(count) + QLatin1Char(' ') + AppLocalizations::of(container_).t(QStringLiteral("queued")));
        badge_->show();
    } else {
        badge_->clear();
        badge_->hide();
    }
}

QString OfflineModeBanner::badgeText() const
{
    // isHidden looks at the badge's own flag, so the answer is right even while the banner itself
    // is not on screen, when isVisible would be false.
    return badge_->isHidden() ? QString() : badge_->text();
}

} // namespace corvane
