/*
 * Reads an order's JSON row into the answers and texts a list row shows, and builds the widgets
 * that show them. The row readers keep no state and go through orderMap, so a missing or malformed
 * part of a row reads as absent. OrderShell is the card: its grid asks arrangementAt when it
 * measures a width and the shell asks it again after a resize, so the measured height and the
 * final layout follow one rule. Inside the card, OrderActionsArea holds the strip of actions and
 * slides it when the card is narrower than the strip. OrderFilledButton paints itself and works
 * out in iconRect where its spinner replaces the icon.
 */
#include "ui/orders/order_pieces.h"

#include "ui/format/display.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The bar's width and height serve the real card and the skeleton alike, and arrangementAt takes
// the width off the room for the second line.
constexpr int kAccentBarWidth = 3;
constexpr int kAccentBarHeight = 34;
constexpr int kOrderCardRadius = 10;
constexpr int kSkeletonRows = 8;
constexpr int kEmptyIconSize = 64;
constexpr int kAmountPixels = 18;
constexpr double kOrderTint = 0.12;
constexpr int kButtonSpinner = 16;

bool isOneOf(const QString &value, std::initializer_list<const char *> values)
{
    for (const char *v : values) {
        if (value == QLatin1String(v)) {
            return true;
        }
    }
    return false;
}

} // namespace

// A missing key and a value of another kind, such as a string or a number, both give null, so
// callers have one case to test. The pointer is borrowed: use it only while the row lives
// unchanged.
const Json *orderMap(const Json &row, const char *key)
{
    const Json *value = jsonValue(row, key);
    return value && value->is_object() ? value : nullptr;
}

// Gives an empty string when the map is absent, so comparisons such as those in offersPay need no
// null test.
QString orderMapText(const Json &row, const char *key, const char *field)
{
    const Json *map = orderMap(row, key);
    return map ? jsonTextOf(*map, field) : QString();
}

QString orderMapId(const Json &row, const char *key)
{
    return orderMapText(row, key, "id");
}

// Without the map or its colour the result is empty, and orderBadge then falls back to blue-grey.
std::optional<QColor> orderMapColour(const Json &row, const char *key)
{
    const Json *map = orderMap(row, key);
    const Json *colour = map ? jsonValue(*map, "color") : nullptr;
    return colour ? hexColor(*colour) : std::nullopt;
}

// Only a real JSON true counts: a number 1 or the text "true" reads as false, and so does a
// missing key.
bool orderFlag(const Json &row, const char *key)
{
    const Json *flag = jsonValue(row, key);
    return flag && flag->is_boolean() && flag->get<bool>();
}

// A paid order never offers payment. An unpaid dine-in order offers it only when its next status
// is "completed", so one whose next status is "ready" does not; other types offer it at once. A
// row without a payment status counts as unpaid, and one without a type as not dine-in.
bool offersPay(const Json &row)
{
    if (orderMapId(row, "payment_status") == QLatin1String("paid")) {
        return false;
    }
    if (orderMapId(row, "type") == QLatin1String("dine_in")) {
        return orderMapId(row, "next_status") == QLatin1String("completed");
    }
    return true;
}

bool offersMarkServed(const Json &row)
{
    return isOneOf(orderMapId(row, "status"), {"confirmed", "preparing", "ready"});
}

// Both parts are needed: the flag permits the move, and the next_status map says where it goes and
// gives statusMoveLabel its name.
bool offersStatusMove(const Json &row)
{
    return orderFlag(row, "allow_update_status") && orderMap(row, "next_status");
}

bool offersMore(const Json &row)
{
    return orderFlag(row, "allow_edit") || orderFlag(row, "allow_cancel") || orderFlag(row, "allow_refund");
}

// A next status without a name, or no next status at all, gives the word for "Next" in its place,
// so the label is not left with "Mark" alone.
QString statusMoveLabel(const Json &row, const AppLocalizations &l10n)
{
    const Json *next = orderMap(row, "next_status");
    const Json *name = next ? jsonValue(*next, "name") : nullptr;
    return l10n.t(QStringLiteral("Mark")) + QLatin1Char(' ') + (name ? jsonText(*name) : l10n.t(QStringLiteral("Next")));
}

// Empty parts are left out before the join, so no separator stands alone: a row with only a table
// and a time gives the table, one dot and the time.
QString orderInfoLine(const Json &row, const AppLocalizations &l10n)
{
    QStringList parts;
    const QString customer = jsonTextOf(row, "customer_name");
    if (!customer.isEmpty()) {
        parts << customer;
    }
    const QString table = orderMapText(row, "table", "name");
    if (!table.isEmpty()) {
        parts << l10n.t(QStringLiteral("Table")) + QLatin1Char(' ') + table;
    }
    // The date and the time each keep their own order after Arabic words.
    for (const char *key : {"date", "time"}) {
        const QString part = jsonTextOf(row, key);
        if (!part.isEmpty()) {
            parts << isolatedText(part);
        }
    }
    return parts.join(QStringLiteral(" · "));
}

// With reference "A12" and number "7" the title is "A12  #7"; with the number alone it is "#7",
// without the two leading spaces; with neither it is empty.
QString orderTitle(const Json &row)
{
    QString title = jsonTextOf(row, "reference_no");
    const QString number = jsonTextOf(row, "order_number");
    if (!number.isEmpty()) {
        title += (title.isEmpty() ? QString() : QStringLiteral("  ")) + QLatin1Char('#') + number;
    }
    return title;
}

namespace {

// A badge: its text in its colour on the colour at 12 %, rounded.
class OrderBadge : public QLabel {
public:
    OrderBadge(const QColor &colour, QWidget *parent) : QLabel(parent), colour_(colour)
    {
        // Plain text keeps a name that holds markup characters from being read as rich text.
        setTextFormat(Qt::PlainText);
        setContentsMargins(8, 2, 8, 2);
        QFont f = font();
        f.setPixelSize(12);
        f.setBold(true);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        setPalette(p);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in its own block so that it ends before QLabel::paintEvent opens
            // another on the same widget; two active painters on one widget are not allowed.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(colour_, kOrderTint));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor colour_;
};

} // namespace

namespace {

// A label that cuts its text to the width it has at each paint. text() keeps the full string, so a
// wider label shows more again without being set anew.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A least width of zero lets a layout squeeze the label below its text; with QLabel's own hint
    // the text would hold the row wide and nothing would be cut.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    // Draws the text itself in place of QLabel, so rich text, pixmaps and the label's own
    // alignment have no effect here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect box = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
        // The leading edge is resolved by hand to left or right, from the label's direction,
        // before it goes to the painter.
        painter.drawText(box, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter)), shown);
    }
};

} // namespace

QLabel *elidedLabel(int pixels, const QColor &colour, QWidget *parent)
{
    auto *label = new ElidedLabel(parent);
    return styleLabel(label, pixels, QFont::Normal, colour, false);
}

// Each pair of name and colour is made once and kept for the life of the process. The table has no
// lock, so call this from the GUI thread alone.
QIcon orderIcon(const QString &name, const QColor &colour)
{
    static QHash<QString, QIcon> made;
    // The key takes the colour with its alpha, so two strengths of one colour get separate icons.
    const QString key = name + QLatin1Char('/') + QString::number(colour.rgba(), 16);
    const auto found = made.constFind(key);
    if (found != made.constEnd()) {
        return *found;
    }
    return *made.insert(key, appIcon(name, colour));
}

QLabel *orderBadge(const QString &text, std::optional<QColor> colour, QWidget *parent)
{
    auto *badge = new OrderBadge(colour.value_or(orderColours::blueGrey), parent);
    badge->setObjectName(QStringLiteral("orderBadge"));
    badge->setText(text);
    if (text.isEmpty()) {
        badge->hide(); // stays hidden when a parent takes it later
    }
    return badge;
}

namespace {
constexpr int kFilledIconSize = 18;
constexpr int kFilledIconGap = 6;
// Both sides together, so 12 pixels on each. The size hint, the placeholder's hint and shownText
// must all use the same figure, or labels would be cut at their natural width.
constexpr int kFilledPadding = 24;

// The button and its placeholder both take their font from here, so that they measure the same
// text alike.
QFont filledButtonFont(QFont f)
{
    f.setPixelSize(13);
    f.setBold(true);
    return f;
}
} // namespace

OrderFilledButton::OrderFilledButton(const QColor &colour, const QString &text, QWidget *parent)
    : QPushButton(text, parent), colour_(colour)
{
    setFont(filledButtonFont(font()));
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(kFilledIconSize, kFilledIconSize));
    // Has the button repainted when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

// Being busy and being enabled move together: setBusy(false) enables the button whatever disabled
// it before. Repeated calls with the same value keep the one spinner or none.
void OrderFilledButton::setBusy(bool busy)
{
    setEnabled(!busy);
    if (busy && !spinner_) {
        spinner_ = new BusySpinner(kButtonSpinner, Qt::white, this);
        // The place is worked out from the present width and label; resizeEvent works it out again
        // once a layout gives the button another size.
        spinner_->setGeometry(iconRect());
        spinner_->show();
    } else if (!busy && spinner_) {
        delete spinner_;
        spinner_ = nullptr;
    }
    update();
}

// Repeats the sums of paintEvent so that the spinner lands where the icon was; change the two
// together. With width 120, an 18 pixel icon, gap 6 and a label of 60, the content starts at (120
// - 18 - 6 - 60) / 2 = 18. The icon is at 18 from left to right, and at 18 + 60 + 6 = 84 from
// right to left.
QRect OrderFilledButton::iconRect() const
{
    const int gap = icon().isNull() ? 0 : kFilledIconGap;
    const int iconWidth = icon().isNull() ? kButtonSpinner : iconSize().width();
    const int iconHeight = icon().isNull() ? kButtonSpinner : iconSize().height();
    const int textWidth = fontMetrics().horizontalAdvance(shownText());
    const int start = (width() - iconWidth - gap - textWidth) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconX = rtl ? start + textWidth + gap : start;
    // The spinner centred in the icon's square.
    const QRect square(iconX, (height() - iconHeight) / 2, iconWidth, iconHeight);
    // QRect::center rounds down, hence the + 1: an icon square from 18 to 35 has its centre at 26,
    // and the 16 pixel spinner runs from 19 to 34, one pixel in on each side.
    return QRect(square.center().x() - kButtonSpinner / 2 + 1, square.center().y() - kButtonSpinner / 2 + 1, kButtonSpinner, kButtonSpinner);
}

void OrderFilledButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    if (spinner_) {
        spinner_->setGeometry(iconRect());
    }
}

// Measures the full text and not shownText, which depends on the present width: a button once
// squeezed would otherwise go on asking for the shorter label.
QSize OrderFilledButton::sizeHint() const
{
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + kFilledIconGap;
    return QSize(fontMetrics().horizontalAdvance(text()) + iconWidth + kFilledPadding, kTouchTarget);
}

namespace {
// An empty widget that takes the room of a filled button with an icon. A label of 60 pixels gives
// 60 + 18 + 6 + 24 = 108 wide, the same as OrderFilledButton::sizeHint with its icon set; a button
// without an icon is 24 narrower.
class FilledButtonRoom : public QWidget {
public:
    FilledButtonRoom(QString text, QWidget *parent) : QWidget(parent), text_(std::move(text))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(filledButtonFont(font()));
        return QSize(metrics.horizontalAdvance(text_) + kFilledIconSize + kFilledIconGap + kFilledPadding, kTouchTarget);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override
    {
        // The hint is computed from the inherited font, so the layout has to be told to ask for it
        // again when that font changes.
        if (event->type() == QEvent::FontChange) {
            updateGeometry();
        }
        QWidget::changeEvent(event);
    }

private:
    QString text_;
};
} // namespace

QWidget *compactFilledRoom(const QString &text, QWidget *parent)
{
    return new FilledButtonRoom(text, parent);
}

void OrderFilledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The button is painted without the style, so the disabled and pressed looks exist only
    // through these colour changes.
    QColor fill = isEnabled() ? colour_ : withAlpha(colour_, 0.38);
    if (isDown()) {
        fill = fill.darker(115);
    }
    painter.setPen(hasFocus() ? QPen(palette::secondary, 2) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
    const int gap = icon().isNull() ? 0 : kFilledIconGap;
    const int iconWidth = icon().isNull() ? 0 : iconSize().width();
    const QString label = shownText();
    const int textWidth = fontMetrics().horizontalAdvance(label);
    const int start = (width() - iconWidth - gap - textWidth) / 2;
    // The icon leads the label in the window's direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconX = rtl ? start + textWidth + gap : start;
    const int textX = rtl ? start : start + iconWidth + gap;
    // While the spinner exists its child widget covers this place, so the icon is left out. The
    // label does not move, because the icon's width is still counted.
    if (!icon().isNull() && !spinner_) {
        icon().paint(&painter, QRect(iconX, (height() - iconSize().height()) / 2, iconSize().width(), iconSize().height()));
    }
    painter.setPen(Qt::white);
    const QRect textRect(textX, 0, textWidth, height());
    painter.drawText(textRect, Qt::AlignCenter, label);
}

// With an icon, a button 100 wide leaves 100 - 24 - 24 = 52 pixels for the label, so a text of 60
// is cut. A button narrower than its padding gives a negative room, which is raised to zero for
// the cut.
QString OrderFilledButton::shownText() const
{
    // A label longer than the button's room is cut with an ellipsis (a slot of fixed width).
    const int room = width() - kFilledPadding - (icon().isNull() ? 0 : iconSize().width() + kFilledIconGap);
    return fontMetrics().horizontalAdvance(text()) <= room ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

QPushButton *compactFilled(const QColor &colour, const QString &text, QWidget *parent)
{
    return new OrderFilledButton(colour, text, parent);
}

namespace {

// A flat round icon button that shows a navy ring while it has the focus.
class OrderIconButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The button without the style's own focus mark: the ring below is the only one.
        QStylePainter button(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.state &= ~QStyle::State_HasFocus;
        button.drawControl(QStyle::CE_PushButton, option);
        // Ends this painter before the ring's painter begins, since only one may be active on the
        // widget.
        button.end();
        if (hasFocus()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette::secondary, 2));
            painter.setBrush(withAlpha(palette::secondary, 0.08));
            painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
    }
};

} // namespace

QPushButton *orderIconButton(const QString &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new OrderIconButton(parent);
    button->setFlat(true);
    button->setIcon(orderIcon(icon, palette::secondary));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(plainToolTip(tooltip));
    // The button has no text of its own, so assistive tools get its name from here.
    button->setAccessibleName(tooltip);
    button->setFixedSize(kTouchTarget, kTouchTarget);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// --- OrderActionsArea -------------------------------------------------------------------------

OrderActionsArea::OrderActionsArea(QWidget *strip, QWidget *parent) : QWidget(parent), strip_(strip)
{
    setObjectName(QStringLiteral("orderActionsArea"));
    // The area becomes the strip's parent, and so its owner. No layout holds the strip: setFromEnd
    // alone places it.
    strip_->setParent(this);
    // The height is taken once, so the strip must already hold its controls when it is handed
    // over.
    setFixedHeight(strip_->sizeHint().height());
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // A control that takes the focus scrolls into view.
    for (QWidget *child : strip_->findChildren<QWidget *>()) {
        child->installEventFilter(this);
    }
}

QSize OrderActionsArea::sizeHint() const
{
    return strip_->sizeHint();
}

// The area may shrink to one touch target, which lets the card become narrower than the strip; the
// rest is reached by scrolling.
QSize OrderActionsArea::minimumSizeHint() const
{
    const QSize full = strip_->sizeHint();
    return QSize(std::min(full.width(), kTouchTarget), full.height());
}

int OrderActionsArea::hiddenWidth() const
{
    return std::max(0, strip_->sizeHint().width() - width());
}

// Zero shows the strip's end and hiddenWidth() shows its start. For a strip of 300 in an area of
// 200 from left to right, 0 places it at x = -100 and 100 places it at x = 0. Values outside that
// range are clamped, and a strip that fits is widened to fill the area at x = 0.
void OrderActionsArea::setFromEnd(int pixels)
{
    fromEnd_ = std::clamp(pixels, 0, hiddenWidth());
    const int stripWidth = std::max(strip_->sizeHint().width(), width());
    // The end of the strip is its right side, or its left in a right-to-left page.
    const int x = layoutDirection() == Qt::RightToLeft ? -fromEnd_ : width() - stripWidth + fromEnd_;
    strip_->setGeometry(x, 0, stripWidth, height());
}

// Moves the strip just far enough. From left to right in an area of 200, a child whose right edge
// is at 229 lies 229 - 200 + 1 = 30 pixels outside, so fromEnd_ drops by 30 and the edge comes to
// 199. The + 1 is there because QRect::right() is the last pixel inside. From right to left the
// signs turn round.
void OrderActionsArea::ensureShown(QWidget *child)
{
    const QRect at(child->mapTo(this, QPoint(0, 0)), child->size());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Moving the strip by d pixels towards its start moves every child by d towards the end.
    if (at.left() < 0) {
        setFromEnd(fromEnd_ + (rtl ? at.left() : -at.left()));
    } else if (at.right() >= width()) {
        setFromEnd(fromEnd_ + (rtl ? at.right() - width() + 1 : -(at.right() - width() + 1)));
    }
}

void OrderActionsArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setFromEnd(0); // a new width starts at the end again
}

void OrderActionsArea::wheelEvent(QWheelEvent *event)
{
    // With nothing hidden the event is passed on, so the wheel can still scroll the page around
    // the row.
    if (hiddenWidth() == 0) {
        event->ignore();
        return;
    }
    const QPoint delta = event->angleDelta();
    // A usual wheel notch reports 120, which makes 30 pixels. A sideways movement wins over a
    // vertical one when both are reported.
    const int step = (delta.x() != 0 ? delta.x() : delta.y()) / 4;
    // The sign change makes a positive step move the strip to the right in both directions of
    // reading, since fromEnd_ counts from opposite sides.
    setFromEnd(fromEnd_ + (layoutDirection() == Qt::RightToLeft ? -step : step));
    event->accept();
}

bool OrderActionsArea::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && hiddenWidth() > 0) {
        // The cast holds because the constructor installs this filter on widgets alone. The event
        // is not consumed, so the control still takes its focus as usual.
        ensureShown(static_cast<QWidget *>(watched));
    }
    return QWidget::eventFilter(watched, event);
}

// --- OrderShell -------------------------------------------------------------------------------

// The shell's grid, measured in the arrangement that a width takes: a row measured before it
// is shown, or for another width, has not had the resize that picks its arrangement.
class OrderShellGrid : public QGridLayout {
public:
    explicit OrderShellGrid(OrderShell *shell) : QGridLayout(shell), shell_(shell) {}

    int heightForWidth(int width) const override
    {
        const OrderShell::Arrangement wanted = shell_->arrangementAt(width);
        if (wanted == shell_->arrangement_) {
            return QGridLayout::heightForWidth(width);
        }
        // Measuring briefly puts the widgets into the arrangement the asked width would get, then
        // returns to the one for the shell's present width. Without this a narrow card could be
        // given the height of a single line and its second line would have no room.
        shell_->arrange(wanted);
        const int height = QGridLayout::heightForWidth(width);
        shell_->arrange(shell_->arrangementAt(shell_->width()));
        return height;
    }

private:
    OrderShell *shell_;
};

// Takes over both info and actions: info becomes a child of the shell, and actions a child of the
// scrolling area inside it, so they are deleted with the card.
OrderShell::OrderShell(const QColor &accent, QWidget *info, const QString &amount, QWidget *actions, QWidget *parent)
    : QFrame(parent), accent_(accent), grid_(new OrderShellGrid(this)), bar_(new QWidget(this)), info_(info),
      amount_(styledLabel(this, kAmountPixels, QFont::ExtraBold, orderColours::accent, false)), actions_(actions),
      actionsArea_(new OrderActionsArea(actions, this))
{
    setObjectName(QStringLiteral("orderShell"));
    setCursor(Qt::PointingHandCursor);
    grid_->setContentsMargins(12, 8, 12, 8);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(6);
    bar_->setObjectName(QStringLiteral("orderAccent"));
    bar_->setFixedSize(kAccentBarWidth, kAccentBarHeight);
    QPalette barColour = bar_->palette();
    barColour.setColor(QPalette::Window, accent);
    bar_->setPalette(barColour);
    bar_->setAutoFillBackground(true);
    info_->setParent(this);
    amount_->setObjectName(QStringLiteral("orderAmount"));
    amount_->setText(amount);
    // A first arrangement, so that the widgets sit in the grid before any resize; resizeEvent then
    // picks the one that fits the real width.
    arrange(Arrangement::amountBesideActions);
}

void OrderShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame holds the focus while its row is busy: a navy ring shows where it is.
    painter.setPen(hasFocus() ? QPen(palette::secondary, 2) : QPen(palette::tileBorder, 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kOrderCardRadius, kOrderCardRadius);
}

// Moves the same four widgets between grid cells, and returns early when nothing changes so that
// plain resizes do not rebuild the grid. arranged_ lets the very first call through whatever
// arrangement_ holds.
void OrderShell::arrange(Arrangement arrangement)
{
    if (arranged_ && arrangement == arrangement_) {
        return;
    }
    arranged_ = true;
    arrangement_ = arrangement;
    for (QWidget *w : {bar_, info_, static_cast<QWidget *>(amount_), static_cast<QWidget *>(actionsArea_)}) {
        // Takes the widget out of the grid only; it stays a child of the shell and keeps its
        // state, and for one not yet in the grid this does nothing.
        grid_->removeWidget(w);
    }
    grid_->setColumnStretch(1, 1);
    grid_->setColumnStretch(2, 0);
    switch (arrangement) {
    case Arrangement::oneLine:
        // Beside the title and the badges, whatever room the info keeps under them (the line a
        // write's check takes).
        grid_->addWidget(bar_, 0, 0, Qt::AlignTop);
        grid_->addWidget(info_, 0, 1);
        grid_->addWidget(amount_, 0, 2, Qt::AlignVCenter);
        grid_->addWidget(actionsArea_, 0, 3, Qt::AlignVCenter);
        break;
    case Arrangement::amountBesideActions:
        grid_->addWidget(bar_, 0, 0, 2, 1, Qt::AlignTop);
        grid_->addWidget(info_, 0, 1, 1, 3);
        grid_->addWidget(amount_, 1, 1, Qt::AlignVCenter | Qt::AlignLeading);
        grid_->addWidget(actionsArea_, 1, 2, 1, 2, Qt::AlignVCenter | Qt::AlignTrailing);
        break;
    // The amount moves up beside the info, which leaves the whole second line to the actions; if
    // even that is too narrow, their area shrinks and scrolls.
    case Arrangement::actionsAlone:
        grid_->addWidget(bar_, 0, 0, 2, 1, Qt::AlignTop);
        grid_->addWidget(info_, 0, 1, 1, 2);
        grid_->addWidget(amount_, 0, 3, Qt::AlignTop | Qt::AlignTrailing);
        grid_->addWidget(actionsArea_, 1, 1, 1, 3, Qt::AlignVCenter | Qt::AlignTrailing);
        break;
    }
}

// Depends on the width and the size hints, not on the present arrangement, so the same width gives
// the same answer while measuring and after the resize.
OrderShell::Arrangement OrderShell::arrangementAt(int width) const
{
    const QMargins m = grid_->contentsMargins();
    const int room = width - m.left() - m.right();
    const int actions = actionsArea_->sizeHint().width();
    if (room >= kWideRoom && room >= actions + kOneLineReserve) {
        return Arrangement::oneLine;
    }
    // Under the info, beside the bar's column.
    const int line = room - kAccentBarWidth - grid_->horizontalSpacing();
    // At width 400 the margins leave 376, and the bar with its spacing leaves 361. When one line
    // is not possible, an amount of 90 with actions of 240 needs 90 + 12 + 240 = 342 and fits
    // beside them; with actions of 270 it needs 372, so the actions get the line alone.
    const bool both = amount_->sizeHint().width() + grid_->horizontalSpacing() + actions <= line;
    return both ? Arrangement::amountBesideActions : Arrangement::actionsAlone;
}

void OrderShell::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    arrange(arrangementAt(width()));
}

// The ring that paintEvent draws depends on the focus, so gaining it asks for a repaint;
// focusOutEvent does the same to take the ring away.
void OrderShell::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    update();
}

void OrderShell::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

void OrderShell::keyPressEvent(QKeyEvent *event)
{
    // The frame with the keyboard answers Enter as a tap: the row's detail opens.
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && event->modifiers() == Qt::NoModifier) {
        // With taps turned off the key is still accepted below, so it does nothing here and does
        // not pass to a widget further out.
        if (tapEnabled_) {
            emit tapped();
        }
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void OrderShell::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // A press on the card that is dragged off and let go outside is not a tap.
    if (event->button() == Qt::LeftButton && tapEnabled_ && rect().contains(event->position().toPoint())) {
        emit tapped();
    }
}

// --- panes ------------------------------------------------------------------------------------

QWidget *ordersEmptyPane(const QString &icon, const QString &text, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("ordersEmpty"));
    auto *layout = new QVBoxLayout(pane);
    // Fixed space above and a stretch below keep the message near the top of a tall pane instead
    // of in its middle.
    layout->addSpacing(80);
    layout->addWidget(iconLabel(appIcon(icon, palette::placeholderIcon), kEmptyIconSize, pane), 0, Qt::AlignHCenter);
    QLabel *label = styledLabel(pane, 15, QFont::DemiBold, palette::mutedText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch();
    return pane;
}

// The callback is kept by the button's connection for as long as the button lives. It must not be
// empty, since calling an empty std::function throws.
QWidget *noMatchPane(std::function<void()> clearFilter, const AppLocalizations &l10n, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("noMatch"));
    auto *layout = new QVBoxLayout(pane);
    layout->addSpacing(80);
    layout->addWidget(iconLabel(appIcon(QStringLiteral("search_off"), palette::placeholderIcon), kEmptyIconSize, pane), 0,
                      Qt::AlignHCenter);
    QLabel *label = styledLabel(pane, 15, QFont::DemiBold, palette::mutedText);
    label->setText(l10n.t(QStringLiteral("No orders match this filter")));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    QPushButton *showAll = textButton(palette::secondary, pane);
    showAll->setObjectName(QStringLiteral("showAll"));
    showAll->setIcon(appIcon(QStringLiteral("done_all"), palette::secondary));
    showAll->setText(l10n.t(QStringLiteral("Show all")));
    // Added to the sheet that textButton set rather than replacing it, so the button keeps that
    // look and gains an outline.
    showAll->setStyleSheet(showAll->styleSheet() + QStringLiteral(" QPushButton { border: 1px solid %1; }").arg(palette::outline.name()));
    QObject::connect(showAll, &QPushButton::clicked, pane, [clearFilter = std::move(clearFilter)] { clearFilter(); });
    layout->addWidget(showAll, 0, Qt::AlignHCenter);
    layout->addStretch();
    return pane;
}

// Stands in for the list with eight rows shaped like OrderShell cards: the accent bar, two lines
// of text and the amount at the far end.
QWidget *ordersSkeleton(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("ordersSkeleton"));
    auto *layout = new QVBoxLayout(pane);
    layout->setSpacing(8);
    const auto bar = [](QWidget *owner, int w, int h) {
        auto *b = new QWidget(owner);
        b->setFixedSize(w, h);
        b->setAttribute(Qt::WA_StyledBackground);
        b->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(palette::skeleton.name()));
        return b;
    };
    for (int i = 0; i < kSkeletonRows; ++i) {
        auto *row = new QFrame(pane);
        row->setObjectName(QStringLiteral("skeletonRow"));
        // The selector names the row itself, so its border and white background do not spread to
        // the bars inside it.
        row->setStyleSheet(QStringLiteral("QFrame#skeletonRow { background: white; border: 1px solid %1; border-radius: %2px; }")
                               .arg(palette::tileBorder.name())
                               .arg(kOrderCardRadius));
        auto *h = new QHBoxLayout(row);
        h->addWidget(bar(row, kAccentBarWidth, kAccentBarHeight));
        auto *texts = new QVBoxLayout;
        texts->addWidget(bar(row, 150, 12));
        texts->addWidget(bar(row, 210, 10));
        h->addLayout(texts);
        h->addStretch();
        h->addWidget(bar(row, 72, 16));
        layout->addWidget(row);
    }
    layout->addStretch();
    return pane;
}

} // namespace corvane
