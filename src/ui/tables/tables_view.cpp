/*
 * Shows the tables as cards grouped by floor, in a full page and in a picker dialog built around
 * the same view. The view listens to the tables map and to the register's offline flag; render
 * then keeps a plan that is merely reloading or builds new content, and setContent swaps it in
 * while carrying over the scroll position and the keyboard's card. Grids paint cards from cached
 * pixmaps and emit the tapped record, which becomes a detail dialog, a picker answer or an order
 * loaded into the register. The coroutines can outlive the view, so they check their guards after
 * waiting.
 */
#include "ui/tables/tables_view.h"

#include "core/async_value.h"
#include "core/task.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/remote/record_landings.h"
#include "data/tables/table_operations.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/register/pos_actions.h"
#include "ui/tables/table_detail_dialog.h"
#include "ui/tables/table_look.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/empty_picture.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/register_style.h"

#include <QFontInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>


namespace corvane {

namespace {
constexpr int kCardRadius = 12;
constexpr int kCardPadding = 10;
constexpr int kShapeTile = 28;
constexpr int kShapeIcon = 18;
constexpr int kSmallIcon = 14;
constexpr int kStatusDot = 7;
constexpr int kLegendDot = 8;
constexpr int kLegendGap = 12;
constexpr int kTablesViewSectionGap = 14;
constexpr int kPageMargin = 16;
constexpr int kTablesViewAppBarHeight = 56;
constexpr qreal kCardTint = 0.07;
constexpr qreal kTileTint = 0.16;

QLabel *dot(const QColor &colour, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(colour.name()).arg(size / 2));
    return label;
}

QString statusName(const Json &table)
{
    const Json *status = jsonValue(table, "status");
    return status ? jsonTextOf(*status, "name") : QString();
}

// Answers an empty object when the status is missing or is no object, so that the colour lookup
// ends at its grey fallback.
Json statusOf(const Json &table)
{
    const Json *status = jsonValue(table, "status");
    return status && status->is_object() ? *status : Json::object();
}

// The amount is shown as the text the record carries; nothing is calculated or formatted here. It
// is empty when there is no order or no total object, and the card then gives its room to the
// zone.
QString orderTotal(const Json &table)
{
    const Json *order = jsonValue(table, "order");
    const Json *total = order ? jsonValue(*order, "total") : nullptr;
    return total && total->is_object() ? jsonTextOf(*total, "formatted") : QString();
}

QString zoneName(const Json &table)
{
    const Json *zone = jsonValue(table, "zone");
    return zone && zone->is_object() ? jsonTextOf(*zone, "name") : QString();
}

// A missing or unreadable capacity becomes 0, which the card takes as a sign to leave out the
// seats.
qint64 capacityOf(const Json &table)
{
    const Json *capacity = jsonValue(table, "capacity");
    return capacity ? jsonWhole(*capacity).value_or(0) : 0;
}

// The rect mirrored inside `area` when the widget reads right to left.
QRect placed(const QRect &rect, const QRect &area, bool rtl)
{
    if (!rtl) {
        return rect;
    }
    // QRect's right edge is inclusive, so left plus right minus the rect's right gives the
    // mirrored left. In an area from 10 to 109, a 28-wide rect at 10 ends at 37 and moves to 10 +
    // 109 - 37 = 82, ending at 109.
    return QRect(area.left() + area.right() - rect.right(), rect.top(), rect.width(), rect.height());
}

// An icon painted on the cards, rendered once per name, colour and size (an SVG rendered on
// every paint costs more than the rest of a card).
void paintIcon(QPainter &painter, const QString &name, const QColor &colour, const QRect &rect)
{
    // The cache is shared by all grids and keeps its entries until the program ends. Its key holds
    // the width but not the height, so callers must pass square rects, as the three in paintCard
    // are.
    static QHash<QString, QPixmap> cache;
    // The ratio comes from the device being painted on, here usually a card's pixmap, so the icon
    // is rendered in that pixmap's own resolution.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, colour.name(QColor::HexArgb)).arg(rect.width()).arg(ratio);
    auto found = cache.find(key);
    if (found == cache.end()) {
        QPixmap pixmap = appIcon(name, colour).pixmap(rect.size(), ratio);
        found = cache.insert(key, pixmap);
    }
    painter.drawPixmap(rect, *found);
}

QToolButton *iconButton(const QString &icon, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(appIcon(icon, palette::secondary));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(kTouchTarget, kTouchTarget);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Starts the edit of an existing order and then sets the register's order type and table to match
// it. Answers true only when all of that went through; a failure is told here, so the caller need
// not report it again.
QCoro::Task<bool> loadOrderIntoRegister(ProviderContainer *container, QPointer<QWidget> view, qint64 orderId, Json picked)
{
    const QPointer<QObject> containerAlive = container->guard();
    std::exception_ptr failure;
    try {
        auto editing = container->notifier(posControllerProvider).beginEdit(Json(orderId));
        const Json answer = co_await std::move(editing);
        // The container may have been destroyed during the wait, and the notifiers below belong to
        // it.
        if (!containerAlive) {
            co_return false;
        }
        container->notifier(posOrderTypeProvider).set(QStringLiteral("dine_in"));
        const Json *form = jsonValue(answer, "form");
        const Json *table = form ? jsonValue(*form, "table") : nullptr;
        // The table named by the order's own form wins over the tapped one, which serves only when
        // the form carries no table object.
        container->notifier(posSelectedTableProvider).set(table && table->is_object() ? *table : picked);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is told only while the view is still on screen; someone who has already left the
    // picker gets no message about it.
    if (containerAlive && view && view->isVisible()) {
        showFloatingMessage(*container, failureText(failure), registerColours::failure);
    }
    co_return false;
}

// Handles a tap on an occupied table in the picker: reads its detail, then loads an editable order
// into the register or else opens the detail dialog. The arguments are taken by value because the
// coroutine goes on after the tap that started it has returned.
QCoro::Task<> pickOccupied(ProviderContainer *container, QPointer<TablesView> view, Json table)
{
    const qint64 id = tableIdOf(table);
    const QString name = jsonTextOf(table, "name");
    const QPointer<QObject> containerAlive = container->guard();
    std::optional<Json> detail;
    try {
        auto reading = container->future(tableDetailProvider(id));
        detail = co_await std::move(reading);
    } catch (...) {
        // A failed read is not reported here: an empty detail leads to the dialog below.
        detail.reset();
    }
    // The picker may have been closed while the detail was read; nothing may open over the till
    // after that.
    if (!view || !containerAlive || !view->isVisible()) {
        co_return;
    }
    if (!detail) {
        auto opened = showTableDetail(container, view, id, name);
        co_await std::move(opened);
        co_return;
    }
    const Json *tableDetail = jsonValue(*detail, "table");
    const Json *order = tableDetail ? jsonValue(*tableDetail, "order") : nullptr;
    const Json *orderIdValue = order && order->is_object() ? jsonValue(*order, "id") : nullptr;
    const std::optional<qint64> orderId = orderIdValue ? jsonWhole(*orderIdValue) : std::nullopt;
    const Json *allowEdit = order && order->is_object() ? jsonFind(*order, "allow_edit") : nullptr;
    // Only an explicit false blocks editing. A missing or non-boolean allow_edit counts as
    // permission.
    const bool editable = !(allowEdit && allowEdit->is_boolean() && !allowEdit->get<bool>());
    if (orderId && editable) {
        auto loading = loadOrderIntoRegister(container, view.data(), *orderId, pickedTable(table));
        const bool loaded = co_await std::move(loading);
        if (loaded && view && containerAlive && view->isVisible()) {
            // The answer is a marker and not a table record, because the register already has its
            // order and table set by now. It is sent only if the picker is still open after the
            // wait.
            view->answer(Json{{"__loaded__", true}});
        }
        // After a failed load the picker stays open, so another table can be chosen.
        co_return;
    }
    // A table that is merely reserved, or whose order may not be edited, ends here: the dialog
    // offers its actions and the picker remains open behind it.
    auto opened = showTableDetail(container, view, id, name);
    co_await std::move(opened);
}

} // namespace

// --- grid --------------------------------------------------------------------------------------

TableGrid::TableGrid(std::vector<Json> tables, bool skeleton, QWidget *parent)
    : QWidget(parent), tables_(std::move(tables)), skeleton_(skeleton)
{
    setObjectName(skeleton ? QStringLiteral("tablesSkeleton") : QStringLiteral("tableGrid"));
    // There is one cache slot per table, filled when the card is first painted. A skeleton gets
    // none, since its cards are plain rounded shapes drawn directly.
    cards_.assign(skeleton_ ? 0 : tables_.size(), QPixmap());
    if (skeleton_) {
        // Empty records stand in for tables, so the column, row and height calculations work for
        // the skeleton as they do for a real plan.
        tables_.assign(kSkeletonCards, Json::object());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // The height follows from the width through the number of columns, so layouts must ask
    // heightForWidth and may not stretch the grid vertically.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TableGrid::columnsFor(int width) const
{
    // This is the width divided by one card plus its gap, rounded up. With a card limit of 200 and
    // a gap of 10, a width of 640 would give (640 + 10 + 199) / 210 = 4 columns. The lower bound
    // of 1 matters at zero width, because callers divide by the result.
    return std::max(1, (width + kGap + kMaxCardWidth - 1) / (kMaxCardWidth + kGap));
}

int TableGrid::cardHeight() const
{
    // QFontInfo answers a pixel size even for a font set in points, where QFont::pixelSize() would
    // answer -1.
    return tableCardHeight(QFontInfo(font()).pixelSize());
}

int TableGrid::heightForWidth(int width) const
{
    // The row count is rounded up: 7 tables in 3 columns give (7 + 2) / 3 = 3 rows, hence three
    // card heights and two gaps. No tables give 0 rows and a height of 0.
    const int rows = (int(tables_.size()) + columnsFor(width) - 1) / columnsFor(width);
    return rows <= 0 ? 0 : rows * cardHeight() + (rows - 1) * kGap;
}

QSize TableGrid::sizeHint() const
{
    return QSize(kMaxCardWidth, heightForWidth(width() > 0 ? width() : kMaxCardWidth));
}

QSize TableGrid::minimumSizeHint() const
{
    // A zero minimum lets the surrounding layouts make the grid narrower than one full card.
    return QSize(0, 0);
}

// Painting, hit testing and scrolling a card into view all take their geometry from here, so they
// agree on where a card lies. The whole-number division can leave a few pixels unused at the end
// of a row: 502 wide with 3 columns and a gap of 10 gives cards of 160 and 2 pixels over. Right to
// left, the first card stands at the right.
QRect TableGrid::cardRect(int index) const
{
    const int columns = columnsFor(width());
    const int cardWidth = (width() - (columns - 1) * kGap) / columns;
    const int row = index / columns;
    const int column = index % columns;
    const QRect rect(column * (cardWidth + kGap), row * (cardHeight() + kGap), cardWidth, cardHeight());
    return placed(rect, this->rect(), layoutDirection() == Qt::RightToLeft);
}

int TableGrid::indexOf(qint64 tableId) const
{
    for (int i = 0; i < int(tables_.size()); ++i) {
        if (tableIdOf(tables_[size_t(i)]) == tableId) {
            return i;
        }
    }
    // The caller takes -1 as "not on this floor" and goes on to the next grid.
    return -1;
}

void TableGrid::setCurrentIndex(int index)
{
    // An index out of range is ignored, so the current card stays as it was. Nothing is emitted,
    // as moving the mark is not a tap.
    if (index >= 0 && index < int(tables_.size()) && index != current_) {
        current_ = index;
        update();
    }
}

std::optional<qint64> TableGrid::currentTableId() const
{
    // A skeleton has no real ids, so it must not hand one to setContent as the card to find again.
    if (skeleton_ || current_ < 0 || current_ >= int(tables_.size())) {
        return std::nullopt;
    }
    return tableIdOf(tables_[size_t(current_)]);
}

void TableGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int wanted = heightForWidth(width());
    if (height() != wanted) {
        // Fixing the height causes a second resize event with the same width. The height then
        // matches what is wanted, so the recursion stops there.
        setFixedHeight(wanted);
    } else if (event->oldSize().width() != width() && heightForWidth(event->oldSize().width()) != wanted) {
        // The size hint follows the width: the layouts above would otherwise keep the height of
        // an earlier, narrower layout as the page's least height, and the page would scroll with
        // nothing under its last row.
        updateGeometry();
    }
}

namespace {

// The frame of a card in one status colour (white card, tint, border, the shape tile's square):
// the same for every card of that colour and size, so it is painted once and copied under each
// card's own icons and texts (antialiased rounded shapes cost more than the rest of a card).
const QPixmap &cardBackground(const QSize &size, qreal ratio, const QColor &colour, bool rtl)
{
    // The key must hold everything that changes the picture, the reading direction included, since
    // it decides which side the shape tile is on. A later insert may move the entries, so the
    // returned reference is meant to be copied at once, as paintEvent does.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1x%2|%3|%4|%5").arg(size.width()).arg(size.height()).arg(ratio).arg(colour.rgba()).arg(rtl);
    auto found = cache.find(key);
    if (found != cache.end()) {
        return *found;
    }
    QPixmap pixmap(size * ratio);
    // Set before painting, so that the drawing below is in logical units while the pixmap has the
    // full number of device pixels.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the outline. The half-pixel inset keeps nearly all of its 1.2 width
    // inside the pixmap instead of cutting half of it off.
    const QRectF outline = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    // White goes down first because the tint over it is almost transparent; without it the page
    // would show through the card.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(outline, kCardRadius, kCardRadius);
    painter.setPen(QPen(colour, 1.2));
    painter.setBrush(withAlpha(colour, kCardTint));
    painter.drawRoundedRect(outline, kCardRadius, kCardRadius);
    // The padding and tile size must stay the same as in paintCard, which places the shape icon on
    // this square without drawing the square itself.
    const QRect inner = QRect(QPoint(0, 0), size).adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(colour, kTileTint));
    painter.drawRoundedRect(placed(QRect(inner.left(), inner.top(), kShapeTile, kShapeTile), inner, rtl), 8, 8);
    // Painting ends before the pixmap is copied into the cache, as a pixmap should not be shared
    // while a painter is active on it.
    painter.end();
    return *cache.insert(key, pixmap);
}

// One line of text in `rect`, vertically centred, at its start (or its end when `atEnd`), cut
// with an ellipsis when longer. Drawn at a point: laying text out in a rectangle costs a
// second measuring pass.
void drawLine(QPainter &painter, const QFontMetrics &metrics, const QRect &rect, const QString &text, bool rtl, bool atEnd = false)
{
    if (text.isEmpty() || rect.width() <= 0) {
        return;
    }
    // Eliding is done only for text that does not fit, so short texts are not processed a second
    // time.
    const QString shown = metrics.horizontalAdvance(text) > rect.width() ? metrics.elidedText(text, Qt::ElideRight, rect.width()) : text;
    const int width = metrics.horizontalAdvance(shown);
    // The text is set to the right in two of four cases: the start of a right-to-left line and the
    // end of a left-to-right one.
    const bool right = rtl != atEnd;
    const int x = right ? rect.right() + 1 - width : rect.left();
    // drawText takes the baseline, not the top. In a rect 28 high with a text height of 18 and an
    // ascent of 14, the baseline lies 5 + 14 = 19 below the top.
    const int y = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPoint(x, y), shown);
}

} // namespace

void TableGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < int(tables_.size()); ++i) {
        const QRect rect = cardRect(i);
        // Cards outside the exposed area are passed over, so a card that has not been scrolled to
        // costs no painting yet.
        if (!rect.intersects(event->rect())) {
            continue;
        }
        if (skeleton_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette::skeleton);
            painter.drawRoundedRect(rect, kCardRadius, kCardRadius);
            continue;
        }
        // Each card is painted once into a pixmap of its size; a switch of floors or a scroll
        // only draws the pixmaps again.
        QPixmap &cached = cards_[size_t(i)];
        const qreal ratio = devicePixelRatioF();
        // The cached size is in device pixels, so a new card width, a new height or a move to a
        // screen with another ratio each make the card be painted again. The records need no
        // check: a grid keeps the ones it was made with, and changed data arrives as a new grid.
        if (cached.isNull() || cached.size() != rect.size() * ratio) {
            // The copy shares its pixels with the background cache until the painter below opens
            // on it; Qt then detaches it, so the shared background stays free of this card's
            // texts.
            cached = cardBackground(rect.size(), ratio, tableStatusColour(statusOf(tables_[size_t(i)])),
                                    layoutDirection() == Qt::RightToLeft);
            QPainter cardPainter(&cached);
            cardPainter.setRenderHint(QPainter::Antialiasing);
            cardPainter.setFont(font());
            cardPainter.setLayoutDirection(layoutDirection());
            paintCard(cardPainter, QRect(QPoint(0, 0), rect.size()), tables_[size_t(i)]);
        }
        painter.drawPixmap(rect.topLeft(), cached);
        // The focus ring is drawn over the pixmap and not into it, so moving it with the arrows
        // leaves the cached cards valid. The inset of 1.5 is half the pen's width and keeps the
        // ring within the card.
        if (hasFocus() && i == current_) {
            painter.setPen(QPen(tableStatusColour(statusOf(tables_[size_t(i)])), 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), kCardRadius, kCardRadius);
        }
    }
}

void TableGrid::changeEvent(QEvent *event)
{
    // The cards hold drawn text and mirrored positions, and their size may stay the same after
    // such a change, so the size test in paintEvent alone would keep showing the old ones.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        cards_.assign(tables_.size(), QPixmap());
    }
    QWidget::changeEvent(event);
}

// Draws a card's icons and texts over its ready background. Positions are worked out left to
// right, and `at` mirrors each rect inside the padding, so the measurements need no right-to-left
// variant.
void TableGrid::paintCard(QPainter &painter, const QRect &rect, const Json &table) const
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QColor colour = tableStatusColour(statusOf(table));
    const QRect inner = rect.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    const auto at = [&](QRect r) { return placed(r, inner, rtl); };
    QFont base = font();
    QFont bold = base;
    bold.setBold(true);
    const QFontMetrics metrics(base);
    const QFontMetrics boldMetrics(bold);

    // Top row: shape icon on its tile (in the background), name, merge icon.
    const QRect tile = at(QRect(inner.left(), inner.top(), kShapeTile, kShapeTile));
    // The icon is centred on its tile: (28 - 18) / 2 = 5 pixels are taken off each side, which
    // leaves an 18-pixel square.
    paintIcon(painter, tableShapeIcon(table.value("shape", Json())), colour,
              tile.adjusted((kShapeTile - kShapeIcon) / 2, (kShapeTile - kShapeIcon) / 2, -(kShapeTile - kShapeIcon) / 2,
                            -(kShapeTile - kShapeIcon) / 2));
    const bool merged = jsonBool(table, "has_merged", false);
    const int nameLeft = inner.left() + kShapeTile + 8;
    // A merged table gives up 18 + 6 = 24 pixels of the name's room for the icon at the end. The
    // right edge is inclusive, which is why the width below adds 1.
    const int nameRight = inner.right() - (merged ? kShapeIcon + 6 : 0);
    painter.setFont(bold);
    painter.setPen(palette::onSurface);
    drawLine(painter, boldMetrics, at(QRect(nameLeft, inner.top(), nameRight - nameLeft + 1, kShapeTile)), jsonTextOf(table, "name"), rtl);
    if (merged) {
        const QRect mergeRect = at(QRect(inner.right() - kShapeIcon + 1, inner.top() + (kShapeTile - kShapeIcon) / 2, kShapeIcon, kShapeIcon));
        paintIcon(painter, QStringLiteral("call_merge"), colour, mergeRect);
    }

    // Status line.
    const int statusTop = inner.top() + kShapeTile + 6;
    const int lineHeight = metrics.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(at(QRect(inner.left(), statusTop + (lineHeight - kStatusDot) / 2, kStatusDot, kStatusDot)));
    painter.setFont(base);
    // The text is a darker shade of the status colour than the dot, to be readable on the lightly
    // tinted card.
    painter.setPen(colour.darker(125));
    drawLine(painter, metrics, at(QRect(inner.left() + kStatusDot + 6, statusTop, inner.width() - kStatusDot - 6, lineHeight)),
             statusName(table), rtl);

    // Bottom row: seats, zone, total.
    const int bottomTop = inner.bottom() - lineHeight + 1;
    // x is the running start of the free room in this row; the seats move it forward and the zone
    // begins where they end.
    int x = inner.left();
    const QString total = orderTotal(table);
    // The total is measured first, in the bold font it is drawn with, so its room is taken off
    // before the zone gets any.
    const int totalWidth = total.isEmpty() ? 0 : boldMetrics.horizontalAdvance(total) + 6;
    painter.setPen(palette::greyText);
    if (const qint64 capacity = capacityOf(table); capacity > 0) {
        paintIcon(painter, QStringLiteral("event_seat"), palette::greyDark,
                  at(QRect(x, bottomTop + (lineHeight - kSmallIcon) / 2, kSmallIcon, kSmallIcon)));
        x += kSmallIcon + 4;
        const QString seats = QString::number(capacity);
        const int width = metrics.horizontalAdvance(seats);
        drawLine(painter, metrics, at(QRect(x, bottomTop, width + 1, lineHeight)), seats, rtl);
        x += width + 8;
    }
    if (const QString zone = zoneName(table); !zone.isEmpty()) {
        // The zone gets what lies between the seats and the total. With an inner right edge of
        // 189, a total of 60 and x at 50, that is 79 pixels; at 10 or fewer the zone is left out,
        // as hardly more than an ellipsis would fit.
        const int room = inner.right() - totalWidth - x;
        if (room > 10) {
            drawLine(painter, metrics, at(QRect(x, bottomTop, room, lineHeight)), zone, rtl);
        }
    }
    if (!total.isEmpty()) {
        painter.setFont(bold);
        painter.setPen(tableColours::accent);
        drawLine(painter, boldMetrics, at(QRect(inner.right() - totalWidth + 1, bottomTop, totalWidth, lineHeight)), total, rtl, true);
    }
}

void TableGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A release in the gap between cards hits no rect and does nothing. The tapped card also
    // becomes the current one, so the arrow keys go on from it.
    for (int i = 0; i < int(tables_.size()); ++i) {
        if (cardRect(i).contains(event->position().toPoint())) {
            current_ = i;
            emit tapped(tables_[size_t(i)]);
            // Nothing of the grid is touched after the signal, since its handler can close the
            // picker this grid stands in.
            return;
        }
    }
}

void TableGrid::keyPressEvent(QKeyEvent *event)
{
    const int count = int(tables_.size());
    // Without cards there is no current one to move or open, so the key goes on to the base class.
    if (count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int columns = columnsFor(width());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int next = current_;
    switch (event->key()) {
    case Qt::Key_Left:
        // Left and Right follow what is seen: right to left, the next card stands to the left, so
        // Left moves forward.
        next += rtl ? 1 : -1;
        break;
    case Qt::Key_Right:
        next += rtl ? -1 : 1;
        break;
    case Qt::Key_Up:
        next -= columns;
        break;
    case Qt::Key_Down:
        next += columns;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit tapped(tables_[size_t(current_)]);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // A step past either end stops at the first or last card, even in another column. With 10
    // tables in 5 columns, Down from index 7 aims at 12 and lands on 9; Up from 2 aims at -3 and
    // lands on 0.
    current_ = std::clamp(next, 0, count - 1);
    update();
}

void TableGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus ring depends on hasFocus() at the time of painting, so gaining and losing the
    // focus both need a repaint.
    update();
}

void TableGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// --- view --------------------------------------------------------------------------------------

TablesView::TablesView(ProviderContainer &container, bool pickerMode, QWidget *parent)
    : QWidget(parent), container_(container), pickerMode_(pickerMode), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("tablesView"));
    layout_->setContentsMargins(0, 0, 0, 0);
    // Only the offline flag matters here. A state without a value counts as online.
    const auto readOffline = [this](const AsyncValue<PosState> &state) {
        const PosState *value = state.valueOrNull();
        offline_ = value && value->offline;
    };
    // Read once before listening, so the first comparison in the listener has a true starting
    // value.
    readOffline(container_.read(posControllerProvider));
    container_.listen(posControllerProvider, this, [this, readOffline](const AsyncValue<PosState> &state) {
        const bool before = offline_;
        readOffline(state);
        // Other changes of the register's state, such as its cart, leave the plan untouched;
        // rebuilding it for them would be wasted work.
        if (before != offline_) {
            render();
        }
    });
    container_.listen(posTablesProvider, this, [this](const AsyncValue<Json> &) { render(); });
    // A table action left open that lands late, or a write on an order (a payment, a status
    // move): the plan is read again (the reload keeps it shown).
    readAgainWhenLanded(container_, this, QStringLiteral("tables/"), [this]() { container_.invalidate(posTablesProvider); });
    readAgainWhenLanded(container_, this, QStringLiteral("orders/"), [this]() { container_.invalidate(posTablesProvider); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) {
        // Forgetting what is shown makes render replace it even while a reload runs; otherwise a
        // plan in the previous language would stay until the answer came.
        shown_ = Shown::nothing;
        render();
    });
}

std::optional<QString> TablesView::effectiveFloor() const
{
    // A chosen floor that is missing from the current map is kept in floor_ but not applied, so
    // all floors show. If it comes back with a later map, the choice takes effect again.
    if (floor_ && std::find(floorNames_.begin(), floorNames_.end(), *floor_) != floorNames_.end()) {
        return floor_;
    }
    return std::nullopt;
}

// Replaces the view's content widget. The steps depend on their order: the focus and scroll
// position are read from the old content before it is hidden, and are given to the new content
// once it is in the layout.
void TablesView::setContent(QWidget *content)
{
    // The keyboard on a table's card (also while a dialog over the window has it: the table's
    // detail, whose action refreshes the plan) stays on that table's card in the new plan; Qt
    // would hand it to the next stop of the window, the Back arrow.
    QWidget *focused = window()->focusWidget();
    auto *grid = content_ && focused && content_->isAncestorOf(focused) ? qobject_cast<TableGrid *>(focused) : nullptr;
    const std::optional<qint64> table = grid ? grid->currentTableId() : std::nullopt;
    // A plan read again (after a table action, a refresh) stays where the cashier had scrolled
    // it: the legend, the floors and the card under the pointer do not move.
    auto *oldScroll = qobject_cast<QScrollArea *>(content_.data());
    auto *newScroll = qobject_cast<QScrollArea *>(content);
    // The position is kept only between two scroll areas. An error label breaks the chain, so a
    // plan that follows one starts at the top.
    const int keptScroll = oldScroll && newScroll ? oldScroll->verticalScrollBar()->value() : 0;
    const QRect keptGeometry = oldScroll ? oldScroll->geometry() : QRect();
    if (content_) {
        if (table) {
            setFocus(Qt::OtherFocusReason); // parked here while the old plan goes
        }
        layout_->removeWidget(content_);
        content_->hide();
        // Deletion waits for the event loop, so a handler of the old content that is still running
        // can finish first.
        content_->deleteLater();
    }
    content_ = content;
    layout_->addWidget(content);
    if (newScroll && keptScroll > 0) {
        // Laid out at once in the old plan's place, so its range is known before it shows; a
        // range that grows later (a card measured again) brings it back to the kept place until
        // it has got there.
        newScroll->setGeometry(keptGeometry);
        // The page gets the height its width calls for, or its size hint when it has no
        // height-for-width. Without this the scroll range would still be that of a page not yet
        // laid out.
        if (QWidget *page = newScroll->widget()) {
            page->resize(newScroll->viewport()->width(), page->heightForWidth(newScroll->viewport()->width()) > 0
                                                             ? page->heightForWidth(newScroll->viewport()->width())
                                                             : page->sizeHint().height());
        }
        QScrollBar *bar = newScroll->verticalScrollBar();
        bar->setValue(keptScroll);
        // A scroll bar limits a value to its range. If 600 was kept but the range ends at 450, the
        // bar now stands at 450 and the watch below waits until it can reach 600.
        if (bar->value() != keptScroll) {
            // This object exists to tie the two connections together: deleting it ends both, and
            // as a child of the bar it goes with the bar in any case.
            auto *keep = new QObject(bar);
            connect(bar, &QScrollBar::rangeChanged, keep, [bar, keep, keptScroll]() {
                bar->setValue(keptScroll);
                if (bar->value() == keptScroll) {
                    keep->deleteLater();
                }
            });
            // Once someone drags the bar, the kept place no longer counts, and a later change of
            // range must not pull the page back.
            connect(bar, &QScrollBar::sliderPressed, keep, [keep]() { keep->deleteLater(); });
        }
    }
    // The focus is handed on only if it is still parked on this view; if another control has taken
    // it meanwhile, it stays there.
    if (table && window()->focusWidget() == this) {
        // The table's card, else the first card of the plan (the table is gone from it).
        const QList<TableGrid *> grids = content->findChildren<TableGrid *>();
        // Content without any grid, such as the error text, gives no target, and the focus then
        // stays on the view.
        TableGrid *target = grids.isEmpty() ? nullptr : grids.front();
        for (TableGrid *next : grids) {
            if (const int index = next->indexOf(*table); index >= 0) {
                next->setCurrentIndex(index);
                target = next;
                break;
            }
        }
        if (target) {
            target->setFocus(Qt::OtherFocusReason);
            // Only its card is brought into view, and only when it is out of it: the whole floor
            // in view would scroll the plan by itself. Measured once the new plan is laid out.
            if (newScroll) {
                // The new plan can itself be replaced before the timer fires, so both widgets are
                // held by guarded pointers and tested first.
                QPointer<QScrollArea> area = newScroll;
                QPointer<TableGrid> grid = target;
                QTimer::singleShot(0, this, [area, grid]() {
                    if (!area || !grid || !area->widget() || grid->currentIndex() < 0) {
                        return;
                    }
                    const QRect card = grid->cardRect(grid->currentIndex());
                    const QPoint centre = grid->mapTo(area->widget(), card.center());
                    // The margins are half the card plus 8 pixels around its centre, which brings
                    // the whole card into view with a small border.
                    area->ensureVisible(centre.x(), centre.y(), card.width() / 2 + 8, card.height() / 2 + 8);
                });
            }
        }
    }
}

// Chooses between placeholder, error text and plan from the state of the tables map. It is called
// for changes of the map, the offline flag and the language, and may well decide to leave the
// content as it is.
void TablesView::render()
{
    const AsyncValue<Json> value = container_.read(posTablesProvider);
    // A plan drawn before the register went offline or came back is not kept during a reload,
    // unlike one from the same mode.
    const bool offlineChanged = shownOffline_ && *shownOffline_ != offline_;
    if (value.isLoading()) {
        // An ordinary refresh has an earlier value and a shown plan, so it falls through and the
        // plan stays until the new answer is there.
        if (!value.hasValue() || offlineChanged || shown_ == Shown::nothing || shown_ == Shown::skeleton) {
            showSkeleton();
        }
        return;
    }
    shownOffline_ = offline_;
    // An error is tested before the value, so a failed reload shows its text even if an earlier
    // map is still held.
    if (value.hasError()) {
        showError(cloudFailureText(value.errorPtr()));
        return;
    }
    // A missing value is drawn as an empty map, which leads to the "No tables" picture.
    showPlan(value.hasValue() ? value.value() : Json::object());
}

void TablesView::showSkeleton()
{
    shown_ = Shown::skeleton;
    shownOffline_ = offline_;
    // In a scroll area as the plan is: the placeholder cards fix their own height to their width,
    // and a narrow first layout would otherwise make the page (and the window) taller than the
    // screen.
    QScrollArea *scroll = verticalScrollArea(this);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    // The empty list is intended: in skeleton mode the grid fills itself with placeholder records.
    column->addWidget(new TableGrid({}, true, page));
    column->addStretch(1);
    scroll->setWidget(page);
    setContent(scroll);
}

void TablesView::showError(const QString &text)
{
    shown_ = Shown::error;
    QLabel *label = plainLabel(this);
    label->setObjectName(QStringLiteral("tablesError"));
    label->setAlignment(Qt::AlignCenter);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1; padding: 24px;").arg(palette::error.name()));
    setContent(label);
}

// Builds the whole plan anew from the map: legend, floor chips and one section per floor. The
// floor filter is applied last, as it works on the chips and sections collected on the way.
void TablesView::showPlan(const Json &map)
{
    shown_ = Shown::plan;
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::vector<FloorGroup> groups = tableFloorGroups(map);
    // floorNames_, floorSections_ and, with two or more floors, floorChips_ run in parallel: the
    // same index means the same floor, and applyFloor relies on it.
    floorNames_.clear();
    for (const FloorGroup &group : groups) {
        floorNames_.push_back(group.name);
    }
    // These point at widgets of the old plan, which setContent is about to delete, so they are
    // emptied before the new ones are collected.
    floorChips_.clear();
    floorSections_.clear();
    allFloorsChip_ = nullptr;

    QScrollArea *scroll = verticalScrollArea(this);
    scroll->setObjectName(QStringLiteral("tablesPlan"));
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    column->setSpacing(kTablesViewSectionGap);

    const std::vector<Json> legend = tableLegend(map);
    if (!legend.empty()) {
        auto *legendBox = new QWidget(page);
        legendBox->setObjectName(QStringLiteral("tablesLegend"));
        auto *flow = new FlowLayout(legendBox, kLegendGap);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Json &status : legend) {
            auto *entry = new QWidget(legendBox);
            auto *row = new QHBoxLayout(entry);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            row->addWidget(dot(tableStatusColour(status), kLegendDot, entry));
            QLabel *name = plainLabel(entry, false);
            name->setText(jsonTextOf(status, "name"));
            row->addWidget(name);
            flow->addWidget(entry);
        }
        column->addWidget(legendBox);
    }

    if (groups.empty()) {
        QWidget *empty = emptyPicture(QStringLiteral("table_restaurant"), 40,
                                      l10n.t(QStringLiteral("No tables configured for this branch")),
                                      l10n.t(QStringLiteral("Add floors, zones & tables under Admin.")), page);
        empty->setObjectName(QStringLiteral("tablesEmpty"));
        column->addStretch(1);
        column->addWidget(empty, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        // With a single floor there is nothing to filter. The chip list then stays empty and
        // allFloorsChip_ null, which applyFloor allows for.
        if (groups.size() >= 2) {
            QScrollArea *chipScroll = new QScrollArea(page);
            chipScroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
            chipScroll->setObjectName(QStringLiteral("floorFilter"));
            chipScroll->setFrameShape(QFrame::NoFrame);
            chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            chipScroll->setWidgetResizable(true);
            auto *chips = new QWidget(chipScroll);
            auto *row = new QHBoxLayout(chips);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            const auto chip = [&](const QString &text, const QString &name) {
                auto *button = new QPushButton(text, chips);
                button->setObjectName(name);
                // A click toggles a checkable button by itself. applyFloor sets the checks again
                // afterwards, so clicking the chosen chip a second time leaves it chosen.
                button->setCheckable(true);
                button->setMinimumHeight(kTouchTarget - 8);
                button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 16px; padding: 4px 14px;"
                                                     " background: white; color: %2; }"
                                                     "QPushButton:checked { background: %3; border-color: %4; color: %4; }")
                                          .arg(palette::chipBorder.name(), palette::onSurface.name(),
                                               cssRgba(withAlpha(tableColours::accent, 0.14)), tableColours::accent.name()));
                row->addWidget(button);
                return button;
            };
            allFloorsChip_ = chip(l10n.t(QStringLiteral("All floors")), QStringLiteral("floorChipAll"));
            connect(allFloorsChip_, &QPushButton::clicked, this, [this]() {
                floor_.reset();
                applyFloor();
            });
            for (size_t i = 0; i < groups.size(); ++i) {
                QPushButton *button = chip(groups[i].name, QStringLiteral("floorChip%1").arg(i));
                // The handler captures its own copy of the name, because the groups end with this
                // function while the chip lives on.
                const QString name = groups[i].name;
                connect(button, &QPushButton::clicked, this, [this, name]() {
                    floor_ = name;
                    applyFloor();
                });
                floorChips_.push_back(button);
            }
            row->addStretch(1);
            chipScroll->setWidget(chips);
            // The row scrolls sideways only, so its height is fixed to what the chips need, with 4
            // pixels to spare.
            chipScroll->setFixedHeight(chips->sizeHint().height() + 4);
            column->addWidget(chipScroll);
        }
        for (const FloorGroup &group : groups) {
            auto *section = new QWidget(page);
            section->setObjectName(QStringLiteral("floorSection"));
            auto *sectionColumn = new QVBoxLayout(section);
            sectionColumn->setContentsMargins(0, 0, 0, 0);
            sectionColumn->setSpacing(8);
            auto *header = new QHBoxLayout();
            QLabel *title = styledLabel(section, 16, QFont::Bold, palette::onSurface, false);
            title->setText(group.name);
            header->addWidget(title);
            QLabel *count = plainLabel(section, false);
            count->setText(QString::number(group.tables.size()));
            count->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 2px 8px;")
                                     .arg(palette::rowTint.name(), palette::greyText.name()));
            header->addWidget(iconLabel(appIcon(QStringLiteral("table_restaurant"), palette::greyText), kSmallIcon, section));
            header->addWidget(count);
            header->addStretch(1);
            sectionColumn->addLayout(header);
            // Every floor has its own grid, so the arrow keys move within one floor, and Tab goes
            // from one floor's grid to the next.
            auto *grid = new TableGrid(group.tables, false, section);
            connect(grid, &TableGrid::tapped, this, [this](const Json &table) { tap(table); });
            sectionColumn->addWidget(grid);
            column->addWidget(section);
            floorSections_.push_back(section);
        }
        column->addStretch(1);
    }
    scroll->setWidget(page);
    setContent(scroll);
    applyFloor();
}

void TablesView::applyFloor()
{
    const std::optional<QString> effective = effectiveFloor();
    // One relayout and one paint for the whole switch.
    setUpdatesEnabled(false);
    for (size_t i = 0; i < floorSections_.size(); ++i) {
        // Sections are hidden and not removed, so switching back to a floor finds its cards
        // already painted.
        floorSections_[i]->setVisible(!effective || floorNames_[i] == *effective);
    }
    if (allFloorsChip_) {
        allFloorsChip_->setChecked(!effective);
    }
    for (size_t i = 0; i < floorChips_.size(); ++i) {
        floorChips_[i]->setChecked(effective && floorNames_[i] == *effective);
    }
    setUpdatesEnabled(true);
}

// Decides what a tapped or keyed card does. On the full page it opens the detail, and does nothing
// while offline. In the picker it answers with the table at once or goes through pickOccupied.
void TablesView::tap(const Json &table)
{
    if (!pickerMode_) {
        if (!offline_) {
            runDetached(showTableDetail(&container_, this, tableIdOf(table), jsonTextOf(table, "name")),
                        QStringLiteral("table-detail"));
        }
        return;
    }
    // Offline, even an occupied table is answered directly, since looking into its order needs a
    // read of the table's detail. Online, a table being cleaned without an order is answered at
    // once, while a reserved one is looked into first.
    if (offline_ || !isTableOccupied(table)) {
        answer(pickedTable(table));
        return;
    }
    runDetached(pickOccupied(&container_, this, table), QStringLiteral("table-pick"));
}

void TablesView::answer(Json value)
{
    // The full page sets no handler, so the call does nothing there. The picker's handler closes
    // its dialog.
    if (pick_) {
        pick_(std::move(value));
    }
}

// --- screen and picker -------------------------------------------------------------------------

TablesScreen::TablesScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tablesScreen"));
    // A plain QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#tablesScreen { background: %1; }").arg(palette::pageBackground.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tablesBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#tablesBar { background: white; border-bottom: 1px solid %1; }").arg(palette::outline.name()));
    bar->setFixedHeight(kTablesViewAppBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    QToolButton *back = iconButton(QStringLiteral("arrow_back"), QStringLiteral("tablesBack"), bar);
    ProviderContainer *c = &container;
    connect(back, &QToolButton::clicked, this, [c]() {
        // The navigator is looked up at the click, as there may be none, and then the button does
        // nothing.
        if (Navigator *navigator = navigatorOf(*c)) {
            navigator->pop();
        }
    });
    row->addWidget(back);
    // Escape, Alt+Left and a keyboard's Back key leave as Back does, wherever the focus is on
    // the page (the table cards' arrows included).
    auto *leave = new QShortcut(this);
    leave->setKeys({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)});
    leave->setContext(Qt::WindowShortcut);
    // The keys go through the button's click, so both ways of leaving run the same code.
    connect(leave, &QShortcut::activated, back, &QToolButton::click);
    QLabel *title = styledLabel(bar, 17, QFont::Bold, palette::secondary, false);
    row->addWidget(title, 1);
    QToolButton *refresh = iconButton(QStringLiteral("refresh"), QStringLiteral("tablesRefresh"), bar);
    // Refreshing only marks the shared map as outdated. The view below hears of the reload through
    // its own listener and keeps the plan shown meanwhile.
    connect(refresh, &QToolButton::clicked, this, [c]() { c->invalidate(posTablesProvider); });
    row->addWidget(refresh);
    layout->addWidget(bar);
    layout->addWidget(new TablesView(container, false, this), 1);
    watchLocalizations(container, this, [title, back](const AppLocalizations &l10n) {
        title->setText(l10n.t(QStringLiteral("Table Viewer")));
        back->setAccessibleName(l10n.t(QStringLiteral("Back")));
        // Back points the way the page came from: to the right in a right-to-left language.
        back->setIcon(appIcon(l10n.isRtl() ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), palette::secondary));
    });
}

TablePickerDialog::TablePickerDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true)
{
    setObjectName(QStringLiteral("tablePicker"));
    setCardMaximumSize(kWidth, kHeight);
    // The card asks for its full size, but for no more than the window leaves after a margin on
    // both sides. In a smaller window a fixed minimum would push its edges out of sight.
    card()->setMinimumSize(std::min(kWidth, parent ? parent->window()->width() - 2 * kCardMargin : kWidth),
                           std::min(kHeight, parent ? parent->window()->height() - 2 * kCardMargin : kHeight));
    const AppLocalizations l10n = AppLocalizations::of(container);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(12, 10, 10, 10);
    layout->setSpacing(6);
    auto *header = new QHBoxLayout();
    header->addWidget(iconLabel(appIcon(QStringLiteral("table_restaurant"), tableColours::accent), 24, card()));
    QLabel *title = styledLabel(card(), 18, QFont::Bold, palette::onSurface, false);
    title->setText(l10n.t(QStringLiteral("Select a table")));
    header->addWidget(title, 1);
    QToolButton *refresh = iconButton(QStringLiteral("refresh"), QStringLiteral("pickerRefresh"), card());
    refresh->setToolTip(l10n.t(QStringLiteral("Refresh")));
    ProviderContainer *c = &container;
    connect(refresh, &QToolButton::clicked, this, [c]() { c->invalidate(posTablesProvider); });
    header->addWidget(refresh);
    QPushButton *close = closeButton(card());
    close->setObjectName(QStringLiteral("pickerClose"));
    close->setToolTip(l10n.t(QStringLiteral("Close")));
    // Closing this way stores no result, which sets it apart from a chosen table.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    auto *view = new TablesView(container, true, card());
    view->setPickHandler([this](Json answer) {
        // The result is stored before accept(), because whoever waits for the dialog reads it once
        // the dialog has finished.
        result_ = std::move(answer);
        accept();
    });
    layout->addWidget(view, 1);
}

// Pushes the tables page and completes when that page has been destroyed, so a caller can wait for
// the return to the register. Without a navigator it ends at once and creates no page.
QCoro::Task<> openTablesScreen(ProviderContainer *container, QWidget *context)
{
    Navigator *navigator = navigatorOf(*container);
    if (!navigator) {
        co_return;
    }
    QPointer<QWidget> page = new TablesScreen(*container);
    navigator->push(page);
    (void)context;
    // The page is held by a guarded pointer, as it might already be gone when push returns;
    // waiting on it would then make no sense.
    if (page) {
        auto gone = objectGone(page.data());
        co_await std::move(gone);
    }
}

QCoro::Task<std::optional<Json>> pickTable(ProviderContainer *container, QWidget *context)
{
    // The dialog is placed over the whole window of the context and not just over that widget;
    // without a context it has no parent.
    auto *dialog = new TablePickerDialog(*container, context ? context->window() : nullptr);
    auto answer = dialogAnswer(dialog, [](TablePickerDialog &d) { return d.result(); });
    co_return co_await std::move(answer);
}

// Ties these screens to the register through its hooks, so the register can open them without
// calling this code directly. The hooks belong to the given container, so another container needs
// its own call.
void installTableScreens(ProviderContainer &container)
{
    RegisterScreenHooks &hooks = registerScreenHooks(container);
    hooks.openTables = openTablesScreen;
    hooks.tablePicker = pickTable;
}

} // namespace corvane
