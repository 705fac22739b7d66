/*
 * Shows a bell button with an unread count and the dialog it opens, which lists notifications and
 * marks them read. The bell listens to the count provider, and when its dialog has been answered
 * it invalidates that provider. The dialog listens to the feed provider, stores each state in
 * feed_, and lets render() derive the body page, tiles, pill and buttons from it. Marks made here
 * go into readHere_ before the request is sent, so the screen does not wait for the server. The
 * coroutines can outlive the widgets, so they check guarded pointers after each wait before
 * touching members.
 */
#include "ui/notifications/notifications_dialog.h"

#include "core/provider.h"
#include "core/task.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kBellIcon = 24;
constexpr int kTileIconCircle = 40;
constexpr int kTileIcon = 22;
// With the circle and the gap below, this puts a tile's text at x = 14 + 40 + 12 = 66. Layout,
// painting and the skeleton build on the same three numbers, so a change here moves them together.
constexpr int kNotificationsDialogTilePadding = 14;
constexpr int kNotificationsDialogTileGap = 12;
constexpr int kNotificationsDialogDotSize = 10;
constexpr int kTitlePixels = 15;
constexpr int kContentPixels = 13;
constexpr int kWhenPixels = 11;
// Applied to the title and to the content separately, so a tile can show up to four lines plus the
// time.
constexpr int kMaxLines = 2;
constexpr int kNotificationsDialogTouchHeight = 48;


// Works on a copy, so family and other traits of `base` stay and only size and weight change.
// Measuring and painting must both get their fonts from here with the same arguments, or lines
// would be broken for one width and drawn at another.
QFont pixelFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The text broken into lines of `width`, at most `maxLines`; the last one cut with an ellipsis
// when more text follows.
// The direction a server text reads in: its own (English stays left to right in Arabic).
Qt::LayoutDirection textDirection(const QString &text)
{
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// The same test as textDirection(), given as a painter flag, so that a text is drawn in the
// direction it was broken in. Callers pass the whole text, not the single line: a wrapped line
// that begins with a word of the other script must not flip.
int directionFlag(const QString &text)
{
    return text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
}

// Returns no lines for an empty text or a width of zero or less, which lets layoutFor() add no
// height for a missing part. Wrapping prefers word boundaries but breaks inside a word that is
// wider than the line.
QStringList clampLines(const QString &text, const QFont &font, int width, int maxLines)
{
    const Qt::LayoutDirection direction = textDirection(text);
    QStringList lines;
    if (text.isEmpty() || width <= 0) {
        return lines;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    // Lays out the whole text, even past `maxLines`, because the total number of ranges is what
    // tells whether something was cut off. createLine() returns an invalid line once the text is
    // used up.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QFontMetrics metrics(font);
    for (int i = 0; i < ranges.size() && i < maxLines; ++i) {
        QString part = text.mid(ranges[i].first, ranges[i].second);
        if (i == maxLines - 1 && ranges.size() > maxLines) {
            part = metrics.elidedText(part.trimmed() + QStringLiteral("…"), Qt::ElideRight, width);
        }
        lines << part.trimmed();
    }
    return lines;
}

// A push button with an icon that turns into a small spinner while its work runs.
class BusyButton : public QPushButton {
public:
    // Icon, spinner and text are child widgets in a row, not the push button's own icon and text.
    // That is why the size hints are overridden below and why the text must be set through
    // setLabel() instead of setText().
    BusyButton(const QString &objectName, const QString &icon, QColor colour, QWidget *parent)
        : QPushButton(parent), icon_(icon), colour_(colour)
    {
        setObjectName(objectName);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(kNotificationsDialogTouchHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(8);
        iconLabel_ = new QLabel(this);
        iconLabel_->setFixedSize(20, 20);
        spinner_ = new BusySpinner(18, colour, this);
        spinner_->hide();
        label_ = plainLabel(this, false);
        for (QWidget *w : {static_cast<QWidget *>(iconLabel_), static_cast<QWidget *>(spinner_),
                           static_cast<QWidget *>(label_)}) {
            // Without this the children would take the mouse press themselves and clicks on the
            // icon or the words would not reach the button.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        row->addStretch(1);
        row->addWidget(iconLabel_);
        row->addWidget(spinner_);
        row->addWidget(label_);
        row->addStretch(1);
        // Needs iconLabel_ and label_ to exist, so it comes last.
        refreshLook();
    }
    // The button's own text stays empty, so the accessible name is set by hand, and
    // updateGeometry() tells the parent layout that the hint has changed with the words.
    void setLabel(const QString &text)
    {
        label_->setText(text);
        setAccessibleName(text);
        updateGeometry();
    }
    QString label() const { return label_->text(); }
    // Swaps icon and spinner, which share one place in the row because a box layout skips hidden
    // widgets. It does not disable the button; render() does that separately.
    void setBusy(bool busy)
    {
        busy_ = busy;
        iconLabel_->setVisible(!busy);
        spinner_->setVisible(busy);
    }
    bool busy() const { return busy_; }
    QSize sizeHint() const override
    {
        // Asks the inner row, since QPushButton's own hint would measure its empty text. The
        // height never drops below the 48 px touch size.
        const QSize inner = layout()->sizeHint();
        return QSize(inner.width(), std::max(kNotificationsDialogTouchHeight, inner.height()));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override
    {
        QPushButton::changeEvent(event);
        // The colours are baked into a pixmap and a style sheet, so they do not follow the enabled
        // state by themselves and are made again on each change.
        if (event->type() == QEvent::EnabledChange) {
            refreshLook();
        }
    }

private:
    void refreshLook()
    {
        const QColor shown = isEnabled() ? colour_ : palette::greyLight;
        iconLabel_->setPixmap(appIcon(icon_, shown).pixmap(20, 20));
        label_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(shown.name()));
    }

    QString icon_;
    QColor colour_;
    bool busy_ = false;
    QLabel *iconLabel_;
    BusySpinner *spinner_;
    QLabel *label_;
};

// An unchecked cast: the button must have been created as a BusyButton, as tryAgain_, markAll_ and
// refresh_ are in the dialog's constructor.
BusyButton *busyButton(QPushButton *button)
{
    return static_cast<BusyButton *>(button);
}

// Three grey rows standing in for the list while it loads.
class Skeleton : public QWidget {
public:
    explicit Skeleton(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("notifications-skeleton")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette::skeleton);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Positions are computed left to right and flipped here for right-to-left layouts. In a
        // widget 460 wide, a circle from x 20 to 60 lands at 400 to 440.
        const auto mirrored = [this, rtl](QRectF r) {
            return rtl ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
        };
        for (int i = 0; i < 3; ++i) {
            // Row tops fall at 16, 92 and 168.
            const qreal top = 16 + i * 76;
            p.drawEllipse(mirrored(QRectF(kNotificationsDialogTilePadding + 6, top, kTileIconCircle, kTileIconCircle)));
            const qreal x = kNotificationsDialogTilePadding + 6 + kTileIconCircle + kNotificationsDialogTileGap;
            // The width left for text. At 460 wide x is 72, so w = 460 - 72 - 14 - 6 = 368 and the
            // bars are about 258 and 166 long. The floor of 40 keeps the bars from getting a
            // negative width in a very narrow widget.
            const qreal w = std::max<qreal>(40, width() - x - kNotificationsDialogTilePadding - 6);
            p.drawRoundedRect(mirrored(QRectF(x, top + 4, w * 0.7, 12)), 6, 6);
            p.drawRoundedRect(mirrored(QRectF(x, top + 26, w * 0.45, 10)), 5, 5);
        }
    }
};

// A centred column: a large icon, a bold line, a grey line, and optionally a button.
QWidget *statePage(const QString &objectName, const QString &icon, QLabel **title, QLabel **detail, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(objectName);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(8);
    // Only the leading stretch is added here. The caller adds the closing one after any extra
    // widgets, which is what centres the column; without it the content would sit at the bottom.
    column->addStretch(1);
    column->addWidget(iconLabel(appIcon(icon, palette::greyLight), 48, page), 0, Qt::AlignHCenter);
    *title = plainLabel(page);
    (*title)->setAlignment(Qt::AlignCenter);
    (*title)->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(palette::secondary.name()));
    column->addWidget(*title);
    *detail = plainLabel(page);
    (*detail)->setAlignment(Qt::AlignCenter);
    (*detail)->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    column->addWidget(*detail);
    return page;
}

// Marks are best effort: a failure is ignored, and the server's flags decide at the next opening.
QCoro::Task<> markQuietly(NotificationsApi api, std::optional<QString> id)
{
    // An id marks that one notification, and nullopt marks them all. Both parameters are taken by
    // value so that they live in the coroutine's frame while the request runs, after the caller
    // has returned.
    try {
        auto marking = id ? api.markRead(*id) : api.markAllRead();
        co_await std::move(marking);
    } catch (...) {
    }
}

// Waits for the dialog's answer, then invalidates the unread count. It runs detached, so the
// dialog is held by a guarded pointer and the container by a raw pointer with its own guard.
QCoro::Task<> showNotificationsDialog(ProviderContainer *container, QPointer<NotificationsDialog> dialog)
{
    if (!dialog) {
        co_return;
    }
    // Taken before the wait: afterwards the raw `container` pointer may only be used if this guard
    // is still set.
    const QPointer<QObject> containerAlive = container->guard();
    auto answer = dialogAnswer(dialog.data(), [](NotificationsDialog &) { return true; });
    if (!co_await std::move(answer) || !containerAlive) {
        // Gone with the shell: there is no bell left to restart.
        co_return;
    }
    // The bell asks for the count again at once.
    container->invalidate(unreadNotificationsProvider);
}

} // namespace

// Gives an empty text for zero and below, which callers take as "no badge". 99 is shown as "99",
// and 100 and above as "99+", which bounds the badge at three characters.
QString notificationBadgeText(qint64 count)
{
    if (count <= 0) {
        return {};
    }
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

// --- NotificationBell -------------------------------------------------------------------------

NotificationBell::NotificationBell(ProviderContainer &container, QWidget *parent)
    : QAbstractButton(parent), container_(container)
{
    setObjectName(QStringLiteral("notification_bell"));
    // Makes the widget repaint when the pointer enters or leaves; paintEvent() asks underMouse()
    // and would otherwise show a stale tint.
    setAttribute(Qt::WA_Hover);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    container_.listen(unreadNotificationsProvider, this, [this](const AsyncValue<qint64> &value) {
        // A loading or failed state without a value leaves the last known count in place, so the
        // badge does not vanish during a refetch.
        if (value.hasValue()) {
            count_ = value.value();
        }
        render();
    });
    const AsyncValue<qint64> first = container_.read(unreadNotificationsProvider);
    count_ = first.hasValue() ? first.value() : 0;
    watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
    connect(this, &QAbstractButton::clicked, this, &NotificationBell::open);
}

QString NotificationBell::iconName() const
{
    return count_ > 0 ? QStringLiteral("notifications_active_outlined") : QStringLiteral("notifications_none");
}

// Refreshes the texts and schedules a repaint; icon and badge are not stored but worked out again
// in paintEvent(). With five unread the accessible name reads as the tooltip followed by ": 5", so
// the count is not conveyed by drawing alone.
void NotificationBell::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    setToolTip(l10n.t(QStringLiteral("Notifications")));
    const QString badge = badgeText();
    setAccessibleName(badge.isEmpty() ? toolTip() : toolTip() + QStringLiteral(": ") + badge);
    update();
}

void NotificationBell::open()
{
    // One dialog at a time: while the earlier one exists, a click brings it to the front instead
    // of stacking a second.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto *dialog = new NotificationsDialog(container_, this);
    dialog_ = dialog;
    runDetached(showNotificationsDialog(&container_, dialog), QStringLiteral("notifications-dialog"));
}

void NotificationBell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (isDown() || underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        // The same tint serves hover and focus, with a stronger alpha (40 instead of 18) while
        // pressed.
        p.setBrush(QColor(palette::secondary.red(), palette::secondary.green(), palette::secondary.blue(), isDown() ? 40 : 18));
        p.drawEllipse(box);
    }
    if (hasFocus()) {
        // The keyboard's ring: a tint alone is what the pointer's hover shows too.
        p.setPen(QPen(palette::secondary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(-2, -2, 2, 2));
    }
    const QRect iconRect(QPoint(0, 0), QSize(kBellIcon, kBellIcon));
    QRect placed = iconRect;
    placed.moveCenter(rect().center());
    appIcon(iconName(), palette::secondary).paint(&p, placed);

    const QString badge = badgeText();
    if (badge.isEmpty()) {
        return;
    }
    QFont font = pixelFont(this->font(), 10, QFont::Bold);
    p.setFont(font);
    // At least as wide as it is high, so a single digit gives a circle; longer texts get 4 px of
    // room on each side.
    const qreal w = std::max<qreal>(18, QFontMetrics(font).horizontalAdvance(badge) + 8);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Centres the pill near the icon's trailing upper corner, which is the left one in
    // right-to-left layouts. For w = 18 in left-to-right it starts 7 px before the icon's right
    // edge. It is drawn after the icon so that it covers it.
    const qreal x = rtl ? placed.left() - w / 2 : placed.right() - w / 2 + 2;
    const QRectF pill(x, placed.top() - 7, w, 18);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(palette::error);
    p.drawRoundedRect(pill, 9, 9);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, badge);
}

// --- NotificationTile -------------------------------------------------------------------------

NotificationTile::NotificationTile(const AppNotification &notification, const AppLocalizations &l10n, QWidget *parent)
    : QAbstractButton(parent), notification_(notification), fallbackTitle_(l10n.t(QStringLiteral("Notification"))),
      unreadLabel_(l10n.t(QStringLiteral("Unread"))), dot_(new QWidget(this))
{
    setObjectName(QStringLiteral("notification_tile"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    dot_->setObjectName(QStringLiteral("notification-unread-dot-") + notification_.id);
    dot_->setFixedSize(kNotificationsDialogDotSize, kNotificationsDialogDotSize);
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(palette::primary.name()).arg(kNotificationsDialogDotSize / 2));
    // Comes last because setUnread() uses the dot and the translated texts set up above.
    setUnread(!notification_.isRead);
}

// Changes only how the tile looks and behaves; the stored notification keeps the server's flag.
// The owner decides what counts as read and passes it in. A read tile loses the hand cursor and
// takes no keyboard focus, since there is nothing left to do with it.
void NotificationTile::setUnread(bool unread)
{
    unread_ = unread;
    dot_->setVisible(unread);
    setCursor(unread ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(unread ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(titleText());
    setAccessibleDescription(unread ? unreadLabel_ : QString());
    update();
}

QString NotificationTile::titleText() const
{
    return notification_.title.isEmpty() ? fallbackTitle_ : notification_.title;
}

// Breaks the texts and works out the height for a given width. paintEvent() repeats the same
// fonts, gaps and text width, so the two must be changed together or text will be clipped or
// spaced wrongly.
NotificationTile::Lines NotificationTile::layoutFor(int width) const
{
    Lines lines;
    // Room for the dot is taken off even when the tile is read, so hiding the dot does not widen
    // the text. At 460 wide this leaves 460 - 28 - 40 - 12 - 10 - 12 = 358.
    const int textWidth = std::max(40, width - 2 * kNotificationsDialogTilePadding - kTileIconCircle - kNotificationsDialogTileGap - kNotificationsDialogDotSize - kNotificationsDialogTileGap);
    const QFont titleFont = pixelFont(font(), kTitlePixels, unread_ ? QFont::Bold : QFont::Normal);
    const QFont contentFont = pixelFont(font(), kContentPixels);
    const QFont whenFont = pixelFont(font(), kWhenPixels);
    lines.title = clampLines(titleText(), titleFont, textWidth, kMaxLines);
    lines.content = clampLines(notification_.content, contentFont, textWidth, kMaxLines);
    int height = lines.title.size() * QFontMetrics(titleFont).lineSpacing();
    if (!lines.content.isEmpty()) {
        height += 2 + lines.content.size() * QFontMetrics(contentFont).lineSpacing();
    }
    if (!notification_.when.isEmpty()) {
        height += 4 + QFontMetrics(whenFont).lineSpacing();
    }
    // With line spacings of 18, 16 and 14, two title lines, two content lines and a time give 36 +
    // 34 + 18 = 88, plus 28 of padding: 116. A lone title line gives 46, so the circle's 40 + 28 =
    // 68 wins.
    lines.height = std::max({height + 2 * kNotificationsDialogTilePadding, kTileIconCircle + 2 * kNotificationsDialogTilePadding, kNotificationsDialogTouchHeight});
    return lines;
}

int NotificationTile::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

QSize NotificationTile::sizeHint() const
{
    // The height depends on where the text wraps, so the hint is worked out for the present width,
    // or for the dialog's maximum while the width is zero.
    const int w = width() > 0 ? width() : NotificationsDialog::kMaxWidth;
    return QSize(w, heightForWidth(w));
}

QSize NotificationTile::minimumSizeHint() const
{
    // A minimum width of zero lets the tile shrink with the scroll area, which has no horizontal
    // scroll bar to reach anything sticking out.
    return QSize(0, heightForWidth(width() > 0 ? width() : NotificationsDialog::kMaxWidth));
}

void NotificationTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Everything below is placed for left to right and flipped as a whole rectangle here; the dot
    // is a child widget and is placed by placeDot().
    const auto mirrored = [this, rtl](QRectF r) {
        return rtl ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
    };
    if (unread_) {
        p.fillRect(rect(), isDown() ? palette::unreadTint.darker(106) : palette::unreadTint);
    }
    if (hasFocus()) {
        p.setPen(QPen(palette::primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const QColor accent = unread_ ? palette::primary : palette::greyLight;
    const QRectF circle = mirrored(QRectF(kNotificationsDialogTilePadding, kNotificationsDialogTilePadding, kTileIconCircle, kTileIconCircle));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), unread_ ? 38 : 28));
    p.drawEllipse(circle);
    QRect iconRect(QPoint(0, 0), QSize(kTileIcon, kTileIcon));
    iconRect.moveCenter(circle.center().toPoint());
    appIcon(notification_.icon(), accent).paint(&p, iconRect);

    const Lines lines = layoutFor(width());
    const int x = kNotificationsDialogTilePadding + kTileIconCircle + kNotificationsDialogTileGap;
    const int textWidth = std::max(40, width() - x - kNotificationsDialogTilePadding - kNotificationsDialogDotSize - kNotificationsDialogTileGap);
    // Lines stand on the layout's leading side, each read in its own text's direction.
    const int align = int(rtl ? Qt::AlignRight : Qt::AlignLeft) | int(Qt::AlignAbsolute) | int(Qt::AlignVCenter);
    qreal y = kNotificationsDialogTilePadding;
    const QFont titleFont = pixelFont(font(), kTitlePixels, unread_ ? QFont::Bold : QFont::Normal);
    p.setFont(titleFont);
    p.setPen(unread_ ? palette::secondary : palette::onSurface);
    const int titleLine = QFontMetrics(titleFont).lineSpacing();
    for (const QString &line : lines.title) {
        p.drawText(mirrored(QRectF(x, y, textWidth, titleLine)), align | directionFlag(titleText()), line);
        y += titleLine;
    }
    if (!lines.content.isEmpty()) {
        // The gaps of 2 here and 4 before the time are the ones layoutFor() counted into the
        // height.
        y += 2;
        const QFont contentFont = pixelFont(font(), kContentPixels);
        p.setFont(contentFont);
        p.setPen(palette::secondaryText);
        const int contentLine = QFontMetrics(contentFont).lineSpacing();
        for (const QString &line : lines.content) {
            p.drawText(mirrored(QRectF(x, y, textWidth, contentLine)), align | directionFlag(notification_.content), line);
            y += contentLine;
        }
    }
    if (!notification_.when.isEmpty()) {
        y += 4;
        const QFont whenFont = pixelFont(font(), kWhenPixels);
        p.setFont(whenFont);
        p.setPen(palette::greyLight);
        const int whenLine = QFontMetrics(whenFont).lineSpacing();
        p.drawText(mirrored(QRectF(x, y, textWidth, whenLine)), align | directionFlag(notification_.when),
                   QFontMetrics(whenFont).elidedText(notification_.when, Qt::ElideRight, textWidth));
    }
}

void NotificationTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeDot();
}

void NotificationTile::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // A direction change need not resize the tile, so resizeEvent() alone would leave the dot on
    // the old side.
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeDot();
    }
}

// Puts the dot on the trailing side, level with the middle of the circle: y = 14 + (40 - 10) / 2 =
// 29. In a tile 460 wide x is 436, which is 12 px past the end of the text, or 14 in
// right-to-left.
void NotificationTile::placeDot()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int y = kNotificationsDialogTilePadding + (kTileIconCircle - kNotificationsDialogDotSize) / 2;
    dot_->move(rtl ? kNotificationsDialogTilePadding : width() - kNotificationsDialogTilePadding - kNotificationsDialogDotSize, y);
}

// --- NotificationsDialog ----------------------------------------------------------------------

NotificationsDialog::NotificationsDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), container_(container)
{
    setObjectName(QStringLiteral("notifications-panel"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // Child widgets inherit this direction; the skeleton and the tiles read it back when they
    // mirror their drawing.
    setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);

    // Header: bell in an orange circle, title, "{n} new", close.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 10, 8, 10);
    headerRow->setSpacing(10);
    auto *bellCircle = new QLabel(header);
    bellCircle->setFixedSize(40, 40);
    {
        // Painted at twice the shown size so that it stays sharp on dense screens. The ratio is
        // set only after painting, because it would scale the painter's coordinates: here 80 means
        // raw pixels, shown as 40.
        QPixmap circle(80, 80);
        circle.fill(Qt::transparent);
        QPainter p(&circle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(palette::primary.red(), palette::primary.green(), palette::primary.blue(), 36));
        p.drawEllipse(QRectF(0, 0, 80, 80));
        appIcon(QStringLiteral("notifications_none"), palette::primary).paint(&p, QRect(20, 20, 40, 40));
        p.end();
        circle.setDevicePixelRatio(2);
        bellCircle->setPixmap(circle);
    }
    title_ = plainLabel(header, false);
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(palette::secondary.name()));
    pill_ = plainLabel(header, false);
    pill_->setObjectName(QStringLiteral("notifications_new_pill"));
    pill_->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 10px;"
                                        " font-size: 12px; font-weight: 700;")
                             .arg(palette::primary.name()));
    close_ = new QToolButton(header);
    close_->setObjectName(QStringLiteral("notifications_close"));
    close_->setIcon(appIcon(QStringLiteral("close"), palette::secondary));
    close_->setIconSize(QSize(22, 22));
    close_->setFixedSize(kNotificationsDialogTouchHeight, kNotificationsDialogTouchHeight);
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(bellCircle);
    headerRow->addWidget(title_);
    headerRow->addWidget(pill_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addWidget(close_);

    // Body: one page per state.
    body_ = new QStackedWidget(this);
    skeleton_ = new Skeleton(body_);
    offline_ = statePage(QStringLiteral("notifications_offline"), QStringLiteral("cloud_off"), &offlineTitle_,
                         &offlineDetail_, body_);
    tryAgain_ = new BusyButton(QStringLiteral("notifications_try_again"), QStringLiteral("refresh"), palette::primary, offline_);
    tryAgain_->setObjectName(QStringLiteral("tryAgainButton"));
    tryAgain_->setProperty("outlined", true);
    // refresh() is a coroutine that guards itself against the dialog's end, so it can be started
    // and left to run.
    connect(tryAgain_, &QPushButton::clicked, this, [this]() { runDetached(refresh(), QStringLiteral("notifications-refresh")); });
    auto *offlineColumn = static_cast<QVBoxLayout *>(offline_->layout());
    offlineColumn->addSpacing(8);
    offlineColumn->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    offlineColumn->addStretch(1);
    empty_ = statePage(QStringLiteral("notifications_empty"), QStringLiteral("notifications_none"), &emptyTitle_,
                       &emptyDetail_, body_);
    static_cast<QVBoxLayout *>(empty_->layout())->addStretch(1);
    scroll_ = new QScrollArea(body_);
    scroll_->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    scroll_->setObjectName(QStringLiteral("notifications_list"));
    // The page takes the viewport's width, so tiles wrap their text to the visible space.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listPage_ = new QWidget(scroll_);
    listPage_->setObjectName(QStringLiteral("notifications_list_page"));
    listPage_->setStyleSheet(QStringLiteral("QWidget#notifications_list_page { background: white; }"));
    listLayout_ = new QVBoxLayout(listPage_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    listLayout_->addStretch(1);
    scroll_->setWidget(listPage_);
    // Pages are chosen by pointer, never by index, so their order matters only in that the first
    // one added, the skeleton, is current until the first render().
    for (QWidget *page : {skeleton_, offline_, empty_, static_cast<QWidget *>(scroll_)}) {
        body_->addWidget(page);
    }

    // Footer: mark all, refresh.
    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 8, 12, 10);
    footerRow->setSpacing(8);
    markAll_ = new BusyButton(QStringLiteral("notifications_mark_all"), QStringLiteral("done_all"), palette::secondary, footer);
    markAll_->setObjectName(QStringLiteral("markAllButton"));
    markAll_->setProperty("textButton", true);
    connect(markAll_, &QPushButton::clicked, this,
            [this]() { runDetached(markAllRead(), QStringLiteral("notifications-mark-all")); });
    refresh_ = new BusyButton(QStringLiteral("notifications_refresh"), QStringLiteral("refresh"), palette::primary, footer);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    refresh_->setProperty("textButton", true);
    connect(refresh_, &QPushButton::clicked, this, [this]() { runDetached(refresh(), QStringLiteral("notifications-refresh")); });
    footerRow->addWidget(markAll_);
    footerRow->addStretch(1);
    footerRow->addWidget(refresh_);

    auto *layout = cardLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(divider(this));
    layout->addWidget(body_, 1);
    layout->addWidget(divider(this));
    layout->addWidget(footer);

    // At most 460 wide and 78 % of the window's height.
    const QWidget *window = parent ? parent->window() : nullptr;
    const int windowWidth = window ? window->width() : kMaxWidth + 40;
    const int windowHeight = window ? window->height() : 700;
    // The floors win over the window: one 340 wide would leave 308, which is raised to 320. The
    // size is worked out once, here, from the window as it is when the dialog is made.
    card()->setFixedSize(std::min(kMaxWidth, std::max(320, windowWidth - 32)),
                         std::max(360, int(windowHeight * kHeightShare)));

    // Stores the whole state, loading and error included, since render() chooses the page from it.
    // The read below supplies the state that already exists; the listener brings the later ones.
    container_.listen(notificationFeedProvider, this, [this](const AsyncValue<std::vector<AppNotification>> &next) {
        feed_ = next;
        render();
    });
    feed_ = container_.read(notificationFeedProvider);
    watchLocalizations(container_, this, [this](const AppLocalizations &texts) {
        renderTexts(texts);
        render();
    });
}

QString NotificationsDialog::bodyState() const
{
    QWidget *current = body_->currentWidget();
    if (current == skeleton_) {
        return QStringLiteral("skeleton");
    }
    if (current == offline_) {
        return QStringLiteral("offline");
    }
    if (current == empty_) {
        return QStringLiteral("empty");
    }
    return QStringLiteral("list");
}

QString NotificationsDialog::newPillText() const
{
    // Asks isHidden() and not isVisible(), because a pill inside a dialog that is not on screen
    // counts as invisible even when it is meant to be shown.
    return pill_->isHidden() ? QString() : pill_->text();
}

QList<NotificationTile *> NotificationsDialog::tiles() const
{
    return tiles_;
}

void NotificationsDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // Runs after the base class has handled the event, so that its choice of focus can be
    // replaced. Tiles that arrive later are handled in render().
    focusFirstUnread();
}

void NotificationsDialog::focusFirstUnread()
{
    // Only from the close button (where the dialog puts the keyboard when it opens) or from
    // nowhere: a list that arrives after the opening takes it, a refresh does not move it.
    QWidget *focused = focusWidget();
    if (focused && focused != this && focused != close_) {
        return;
    }
    // Takes the first unread tile in list order; when there is none, the focus stays where it is.
    for (NotificationTile *tile : tiles_) {
        if (tile->isUnread()) {
            tile->setFocus();
            return;
        }
    }
}

// Joins the server's flag with the marks made in this dialog. Ids are not taken out of readHere_
// again, so a feed fetched before the server has handled a mark does not turn the tile unread.
bool NotificationsDialog::isRead(const AppNotification &notification) const
{
    return notification.isRead || readHere_.contains(notification.id);
}

// Sets the texts that do not depend on the feed. The "{n} new" pill depends on the count and is
// left to render(), which the localization callback runs right after this.
void NotificationsDialog::renderTexts(const AppLocalizations &l10n)
{
    setWindowTitle(l10n.t(QStringLiteral("Notifications")));
    title_->setText(l10n.t(QStringLiteral("Notifications")));
    close_->setToolTip(l10n.t(QStringLiteral("Close")));
    close_->setAccessibleName(close_->toolTip());
    offlineTitle_->setText(l10n.t(QStringLiteral("Notifications are unavailable offline")));
    offlineDetail_->setText(l10n.t(QStringLiteral("They will appear when this till is back online.")));
    busyButton(tryAgain_)->setLabel(l10n.t(QStringLiteral("Try again")));
    emptyTitle_->setText(l10n.t(QStringLiteral("No new notifications")));
    emptyDetail_->setText(l10n.t(QStringLiteral("We'll let you know here when something important happens")));
    busyButton(markAll_)->setLabel(l10n.t(QStringLiteral("Mark all as read")));
    busyButton(refresh_)->setLabel(l10n.t(QStringLiteral("Refresh")));
    // Tiles take their fallback title and accessibility texts when they are made.
    rebuildList(shown_, l10n);
}

// Replaces all tiles and dividers. `list` may be shown_ itself, as when the language changes, so
// shown_ must not be cleared before the new tiles are built.
void NotificationsDialog::rebuildList(const std::vector<AppNotification> &list, const AppLocalizations &l10n)
{
    // Read before the tiles go and set again at the end, so that a rebuild does not lose the
    // user's place in the list.
    const int position = scroll_->verticalScrollBar()->value();
    for (NotificationTile *tile : tiles_) {
        // Deletion is deferred because a rebuild can start inside a tile's own click, by way of
        // markRead() and render(); deleting it at once would pull the object from under its
        // running signal. Hiding takes it off the page in the meantime.
        tile->deleteLater();
        tile->hide();
    }
    tiles_.clear();
    while (listLayout_->count() > 0) {
        QLayoutItem *item = listLayout_->takeAt(0);
        // The tiles were already dealt with above, so only the dividers are deleted here. takeAt()
        // hands over the layout item, which does not own its widget, so the item is deleted
        // separately; the stretch has no widget at all.
        if (QWidget *w = item->widget(); w && !qobject_cast<NotificationTile *>(w)) {
            w->deleteLater();
        }
        delete item;
    }
    shown_ = list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            listLayout_->addWidget(divider(listPage_));
        }
        auto *tile = new NotificationTile(list[i], l10n, listPage_);
        // The tile's constructor knows only the server's flag; this adds the marks made in this
        // dialog.
        tile->setUnread(!isRead(list[i]));
        // The captured pointer cannot dangle here, as the connection ends together with the tile
        // that sends the signal.
        connect(tile, &QAbstractButton::clicked, this, [this, tile]() { markRead(tile); });
        listLayout_->addWidget(tile);
        tiles_.append(tile);
    }
    listLayout_->addStretch(1);
    scroll_->verticalScrollBar()->setValue(position);
}

// Brings the whole dialog in line with feed_, readHere_ and the two busy flags. Whoever changes
// one of these calls it afterwards. It may run often, because it rebuilds tiles only when the list
// differs from the one shown.
void NotificationsDialog::render()
{
    // A value is looked at before an error, so a state that carries both still shows the list. The
    // offline page needs an error with no value, and the skeleton needs neither.
    const std::vector<AppNotification> *list = feed_.valueOrNull();
    if (list) {
        if (*list != shown_ || tiles_.size() != qsizetype(list->size())) {
            rebuildList(*list, AppLocalizations::of(container_));
            // Before the dialog is on screen, showEvent() takes care of the focus.
            if (isVisible()) {
                focusFirstUnread();
            }
        }
        body_->setCurrentWidget(list->empty() ? empty_ : static_cast<QWidget *>(scroll_));
    } else if (feed_.hasError()) {
        body_->setCurrentWidget(offline_);
    } else {
        body_->setCurrentWidget(skeleton_);
    }

    // Must follow the rebuild, since it counts the present tiles. With three unread tiles,
    // clicking one puts its id into readHere_, the count becomes 2 and the pill says "2 new".
    int unread = 0;
    for (NotificationTile *tile : tiles_) {
        const bool isUnread = !isRead(tile->notification());
        if (tile->isUnread() != isUnread) {
            tile->setUnread(isUnread);
        }
        unread += isUnread ? 1 : 0;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    pill_->setVisible(unread > 0);
    pill_->setText(l10n.t(QStringLiteral("{n} new")).replace(QStringLiteral("{n}"), QString::number(unread)));

    busyButton(markAll_)->setBusy(markingAll_);
    // Disabled while the request runs as well as when nothing is unread, which also greys the icon
    // and the label through changeEvent().
    markAll_->setEnabled(unread > 0 && !markingAll_);
    busyButton(refresh_)->setBusy(refreshing_);
    refresh_->setEnabled(!refreshing_);
    // The offline page's button and the footer's share one flag because both start refresh(), so
    // either shows the work begun by the other.
    busyButton(tryAgain_)->setBusy(refreshing_);
    tryAgain_->setEnabled(!refreshing_);
}

void NotificationsDialog::markRead(NotificationTile *tile)
{
    // A copy, so that nothing is read from the tile after render(), which may replace the tiles.
    const AppNotification notification = tile->notification();
    if (isRead(notification)) {
        return;
    }
    // Recorded before the request goes out, so the tile changes at once. There is no way back on
    // failure: markQuietly() swallows the error and the tile stays read while this dialog lives.
    readHere_.insert(notification.id);
    render();
    runDetached(markQuietly(container_.read(notificationsApiProvider), notification.id), QStringLiteral("notifications-mark"));
}

QCoro::Task<> NotificationsDialog::markAllRead()
{
    // Keeps a second run out while the first one waits; the flag is set below before the first
    // suspension.
    if (markingAll_) {
        co_return;
    }
    // Ids still unread here, gathered before any is added to readHere_, because isRead() would
    // then answer true for them. If there are none, no request is sent.
    QStringList ids;
    for (const AppNotification &notification : shown_) {
        if (!isRead(notification)) {
            ids << notification.id;
        }
    }
    if (ids.isEmpty()) {
        co_return;
    }
    for (const QString &id : ids) {
        readHere_.insert(id);
    }
    markingAll_ = true;
    render();
    QPointer<NotificationsDialog> self(this);
    auto marking = markQuietly(container_.read(notificationsApiProvider), std::nullopt);
    // The dialog may be destroyed during this wait, so no member may be touched before `self` has
    // been checked.
    co_await std::move(marking);
    if (!self) {
        co_return;
    }
    markingAll_ = false;
    render();
}

// Fetches the feed again and shows the spinners meanwhile. The awaited result is not used: the new
// state reaches feed_ through the listener set up in the constructor.
QCoro::Task<> NotificationsDialog::refresh()
{
    if (refreshing_) {
        co_return;
    }
    refreshing_ = true;
    render();
    QPointer<NotificationsDialog> self(this);
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    // Invalidate first, then ask for the future, so that the wait is for the new fetch and not for
    // the value already held.
    container->invalidate(notificationFeedProvider);
    auto waiting = container->future(notificationFeedProvider);
    try {
        co_await std::move(waiting);
    } catch (...) {
        // A failed refresh keeps the earlier list, or the offline view.
    }
    // Both are needed: `self` because the members are used below, and the container because
    // render() reads the texts from it.
    if (!self || !containerAlive) {
        co_return;
    }
    // Reached after success and failure alike, so the buttons do not stay disabled after a failed
    // fetch.
    refreshing_ = false;
    render();
}

} // namespace corvane
