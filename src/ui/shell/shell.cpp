/*
 * Lays out the till's main page around one selected navigation entry: a top bar, a side rail or,
 * when narrow, a drawer, and the screen which that entry builds. A choice made in either list
 * arrives at Shell::select, which swaps the screen and then pushes the visible sections, the
 * selection and the conflict count back into both lists, the bar and the rail's width. Changes of
 * permissions, conflicts, fullscreen and language come in through listeners and end in the same
 * refresh methods. Much of the rest steers the keyboard: one Tab stop per list, a hold that keeps
 * focus on the rail, and a Tab order of the shell's own.
 */
#include "ui/shell/shell.h"

#include "core/diagnostics.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/calls/incoming_call.h"
#include "data/display/customer_display_request.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/permissions/permissions.h"
#include "data/pos/pos_controller.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "data/updates/update_manager.h"
#include "ui/calls/call_relay_settings_dialog.h"
#include "ui/display/customer_display_screen.h"
#include "ui/l10n/app_localizations.h"
#include "ui/notifications/notifications_dialog.h"
#include "ui/sessions/session_gate.h"
#include "ui/shell/connection_status.h"
#include "ui/shell/fullscreen.h"
#include "ui/shell/later_screen.h"
#include "ui/shell/shell_scope.h"
#include "ui/shell/update_banner.h"
#include "ui/signin/set_pin_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/language_dialog.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <functional>

namespace corvane {

namespace {
constexpr int kShellAppBarHeight = 56;
// Besides sizing the entries this sets the scroll rules of ShellNav::showInView: it waits for a
// viewport of at least two entries (88 px) and keeps half an entry (22 px) of margin.
constexpr int kTileHeight = 44;

// Takes focus from Tab but not from a click, so pressing a bar button with the mouse leaves the
// keyboard on the screen. The icon is the button's whole face; the caller adds a tooltip where one
// is needed.
QToolButton *barButton(const QString &objectName, const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(appIcon(icon, palette::secondary));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Mixes the colour with white and returns an opaque result: 0 gives white, 1 the colour itself. A
// channel of 100 at 0.12 becomes 255 * 0.88 + 12 = 236.4, rounded to 236.
QColor shellTint(const QColor &colour, double amount)
{
    return QColor::fromRgb(qRound(255 * (1 - amount) + colour.red() * amount),
                           qRound(255 * (1 - amount) + colour.green() * amount),
                           qRound(255 * (1 - amount) + colour.blue() * amount));
}

// A page of the till's own window with a way back (the customer display when no second process
// could be started).
class BackPage : public QWidget {
public:
    // Takes over `content` and places it under a bar with a back button and the translated title.
    // The navigator is held weakly, so a click after it has gone does nothing.
    BackPage(QWidget *content, const QString &titleKey, QPointer<Navigator> navigator)
    {
        setObjectName(QStringLiteral("back_page"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#back_page { background: %1; }").arg(palette::pageBackground.name()));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("back_bar"));
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setStyleSheet(QStringLiteral("QWidget#back_bar { background: white; border-bottom: 1px solid %1; }")
                               .arg(palette::outline.name()));
        bar->setFixedHeight(kShellAppBarHeight);
        auto *row = new QHBoxLayout(bar);
        // Back points the way the page came from: to the right in a right-to-left language.
        auto *back = barButton(QStringLiteral("page_back"),
                               QGuiApplication::isRightToLeft() ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), bar);
        QObject::connect(back, &QToolButton::clicked, bar, [navigator]() {
            if (navigator) {
                navigator->pop();
            }
        });
        row->addWidget(back);
        auto *title = plainLabel(bar, false);
        title->setText(tr_(titleKey));
        title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(palette::secondary.name()));
        row->addWidget(title, 1);
        layout->addWidget(bar);
        // From here the page owns the content, which is destroyed together with it.
        content->setParent(this);
        layout->addWidget(content, 1);
    }
};
// The arguments are taken by value because they live on in the coroutine's frame after the caller
// has returned. A `from` that is already gone means no dialog; the container is a plain pointer
// and has to outlive the task.
QCoro::Task<> openLanguageDialog(ProviderContainer *container, QPointer<QWidget> from)
{
    if (from) {
        auto choice = showLanguageDialog(*container, from);
        co_await std::move(choice);
    }
}

QCoro::Task<> lockFrom(ProviderContainer *container, QPointer<QWidget> from)
{
    auto locking = lockTill(*container, from);
    co_await std::move(locking);
}
} // namespace

// Called by the shell one event-loop turn after it is first shown. Being detached, it gives the
// caller no result and no moment of completion to wait for.
void checkForUpdateIfDue(ProviderContainer &container)
{
    // Not awaited: the shell goes on while the check runs (the manager outlives the shell).
    runDetached(container.notifier(updateManagerProvider).checkIfDue(), QStringLiteral("update-manager"));
}

// --- NavTile ----------------------------------------------------------------------------------

NavTile::NavTile(NavItemPtr item, bool selected, bool collapsed, int badge, QWidget *parent)
    : QAbstractButton(parent), item_(std::move(item)), selected_(selected), collapsed_(collapsed), badge_(badge)
{
    setObjectName(QStringLiteral("nav_tile"));
    setCursor(Qt::PointingHandCursor);
    // The title in the registry is a text key; the button's text holds its translation, which
    // paintEvent, the accessible name and the rail's name tag all use.
    setText(tr_(item_->title));
    setAccessibleName(text());
    if (collapsed_) {
        // A collapsed entry paints no title, so the tooltip is where the mouse user reads it.
        setToolTip(text());
    }
    setFixedHeight(kTileHeight);
    // Ignored across: the entry takes whatever width the list has, and a long title is cut with an
    // ellipsis instead of widening the rail.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The rail gives the Tab stop to one entry at a time; a click does not take the keyboard
    // from the screen (the register's shortcuts).
    setFocusPolicy(Qt::NoFocus);
}

// A badge of 0 means none: paintEvent draws one only for a count above 0.
void NavTile::setState(bool selected, int badge)
{
    if (selected != selected_ || badge != badge_) {
        selected_ = selected;
        badge_ = badge;
        update();
    }
}

// Looks the title up again from its key, so a change of language keeps the entries, and with them
// the focus and the scroll position, instead of rebuilding the list.
void NavTile::retranslate()
{
    setText(tr_(item_->title));
    setAccessibleName(text());
    setToolTip(collapsed_ ? text() : QString());
    update();
}

// An entry does not know its neighbours, so it only asks for a step and ShellNav::step finds the
// target. INT_MIN and INT_MAX stand for the first and the last entry. The keys are handled here
// because QAbstractButton would otherwise move the focus itself on Up and Down.
void NavTile::keyPressEvent(QKeyEvent *event)
{
    // (Return and Enter press it through the application's filter for focused buttons.)
    switch (event->key()) {
    case Qt::Key_Up:
        emit stepRequested(-1);
        event->accept();
        return;
    case Qt::Key_Down:
        emit stepRequested(1);
        event->accept();
        return;
    case Qt::Key_Home:
        emit stepRequested(INT_MIN);
        event->accept();
        return;
    case Qt::Key_End:
        emit stepRequested(INT_MAX);
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

QSize NavTile::sizeHint() const
{
    return QSize(collapsed_ ? Shell::kRailCollapsed : Shell::kRailExpanded, kTileHeight);
}

// A minimum width of 0 lets the list shrink with the rail while its width is animated, rather than
// being held wider than the viewport.
QSize NavTile::minimumSizeHint() const
{
    return QSize(0, kTileHeight);
}

// Paints from the back to the front: highlight, focus ring, icon, then either the badge on the
// icon's corner (collapsed, which ends there) or the title with the badge at the far end. Sides
// are swapped by hand for right-to-left layouts, since painted coordinates are not mirrored by Qt.
void NavTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = selected_ ? palette::primary : palette::secondaryText;
    // An entry 44 high gets a highlight from y 2 to 42, so neighbouring highlights do not touch.
    const QRectF box = QRectF(rect()).adjusted(6, 2, -6, -2);
    if (selected_ || isDown() || underMouse()) {
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        p.fillPath(path, selected_ ? shellTint(palette::primary, 0.12) : QColor(0, 0, 0, 12));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette::secondary, 2));
        // Drawn 1 px inside the highlight because a 2 px pen lies half on each side of its line;
        // the radius shrinks by the same pixel, from 10 to 9.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconSize = 22;
    QRect iconRect;
    if (collapsed_) {
        iconRect = QRect(int(box.center().x() - iconSize / 2.0), int(box.center().y() - iconSize / 2.0), iconSize, iconSize);
    } else {
        // Left to right the icon begins at 6 + 12 = 18. Right to left it is measured from the
        // other edge: in an entry 240 wide the box ends at 234, so the icon begins at 234 - 12 -
        // 22 = 200.
        const int x = rtl ? int(box.right()) - 12 - iconSize : int(box.left()) + 12;
        iconRect = QRect(x, int(box.center().y() - iconSize / 2.0), iconSize, iconSize);
    }
    appIcon(item_->icon, colour).paint(&p, iconRect);

    QFont badgeFont = font();
    badgeFont.setPixelSize(10);
    badgeFont.setBold(true);
    // Leaves the painter with the badge's pen and font, so it is called last in both forms, after
    // the title has been drawn with its own.
    const auto drawBadge = [&](QRectF where) {
        QPainterPath pill;
        pill.addRoundedRect(where, where.height() / 2, where.height() / 2);
        p.fillPath(pill, palette::error);
        p.setPen(Qt::white);
        p.setFont(badgeFont);
        p.drawText(where, Qt::AlignCenter, QString::number(badge_));
    };
    const QString badgeText = QString::number(badge_);
    // At least as wide as the 16 px the badge is high, which makes a short count a circle. Wider
    // text gets 4 px on each side: 18 px of digits give 26.
    const qreal badgeWidth = std::max<qreal>(16, QFontMetrics(badgeFont).horizontalAdvance(badgeText) + 8);

    if (collapsed_) {
        if (badge_ > 0) {
            // Centres the badge on the icon's upper outer corner, right or left by direction. With
            // the icon's top at 11 the badge starts at y 5, still inside the entry.
            const qreal x = rtl ? iconRect.left() - badgeWidth / 2 : iconRect.right() - badgeWidth / 2;
            drawBadge(QRectF(x, iconRect.top() - 6, badgeWidth, 16));
        }
        return;
    }
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setBold(selected_);
    p.setFont(titleFont);
    p.setPen(selected_ ? palette::primary : palette::onSurface);
    const int textStart = 12 + iconSize + 12;
    const int badgeSpace = badge_ > 0 ? int(badgeWidth) + 8 : 0;
    // The title starts 46 px from the leading edge (12 + 22 + 12) and stops before the badge. A
    // badge 16 wide reserves 24, so the text ends 34 px from the far edge while the badge begins
    // 26 px from it, leaving a gap of 8. Without a badge just the 10 px margin is kept.
    QRect textRect = box.toRect().adjusted(rtl ? badgeSpace + 10 : textStart, 0, rtl ? -textStart : -(badgeSpace + 10), 0);
    p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
               QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, textRect.width()));
    if (badge_ > 0) {
        const qreal x = rtl ? box.left() + 10 : box.right() - 10 - badgeWidth;
        drawBadge(QRectF(x, box.center().y() - 8, badgeWidth, 16));
    }
}

// --- ShellNav ---------------------------------------------------------------------------------

ShellNav::ShellNav(bool collapsed, QWidget *parent) : QWidget(parent), collapsed_(collapsed)
{
    // The name also records the form: Shell::updateRail compares it with its collapsed state to
    // learn whether the rail must be replaced.
    setObjectName(collapsed ? QStringLiteral("shell_rail_nav") : QStringLiteral("shell_nav"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Its entries take the keyboard, not the list around them.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: white; } QWidget#nav_list { background: white; }"
                                          " QScrollBar:vertical { width: 6px; background: transparent; }"
                                          " QScrollBar::handle:vertical { background: #D6D9E0; border-radius: 3px; }"
                                          " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    layout->addWidget(scroll_);
    // The name tag is a child of the window and does not scroll with the entries, so each scroll
    // places it again.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeNameTag(); });
    // Watched for its resize: an entry that could not be scrolled to in too small a viewport is
    // tried again then.
    scroll_->viewport()->installEventFilter(this);
}

ShellNav::~ShellNav()
{
    // The tag belongs to the window rather than to this list, so without this it would stay on the
    // window when Shell::updateRail replaces the rail.
    delete nameTag_;
}

namespace {

// Calls `pressed` at a mouse button pressed on a widget of `window`, while it lives.
class ShellMouseWatch : public QObject {
public:
    // Filters the whole application, since a press goes to whichever widget lies under the mouse.
    // Presses in dialogs and other windows do not count, and the event is passed on untouched. One
    // press may call back more than once, because Qt offers an ignored press to the parent widgets
    // as well; the callback has to bear that.
    ShellMouseWatch(QWidget *window, std::function<void()> pressed, QObject *parent)
        : QObject(parent), window_(window), pressed_(std::move(pressed))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && window_ && widget->window() == window_) {
                pressed_();
            }
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> pressed_;
};

} // namespace

// While held, focus that a screen's own call takes from an entry is given back by eventFilter. The
// hold ends with a mouse press in the window, with the user moving off the rail, or when the shell
// releases it. Calling it twice with the same value is harmless: one watch is kept at most. The
// list must already be inside its window, because the watch remembers that window.
void ShellNav::holdKeyboard(bool hold)
{
    holdKeyboard_ = hold;
    if (hold && !mouseWatch_) {
        // Released an event later because the release deletes the watch, which at this moment is
        // still running its own event filter. The timer is bound to this list and is dropped with
        // it.
        mouseWatch_ = new ShellMouseWatch(window(), [this] { QTimer::singleShot(0, this, [this] { holdKeyboard(false); }); }, this);
    } else if (!hold && mouseWatch_) {
        delete mouseWatch_;
        mouseWatch_ = nullptr;
    }
}

// Null unless the tag is showing. It asks isHidden, so the answer does not depend on the window
// itself being on screen.
QLabel *ShellNav::nameTag() const
{
    return nameTag_ && !nameTag_->isHidden() ? nameTag_.data() : nullptr;
}

// Watches the scroll viewport and the entries. For an entry it does three independent things in
// turn: gives back or ends the keyboard hold, resets the Tab stop, and moves the name tag. Entry
// events are not consumed, so the entry still handles them itself.
bool ShellNav::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Resize && inView_) {
            QTimer::singleShot(0, this, [this]() { showInView(); });
        }
        return false;
    }
    auto *tile = qobject_cast<NavTile *>(watched);
    if (tile && holdKeyboard_ && event->type() == QEvent::FocusOut) {
        // Taken by a screen's own call: back on the entry once that call is done. Taken by the
        // user (Tab, a click) to somewhere off the rail: the hold ends. A dialog or a menu
        // gives it back by itself.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Qt sets the new focus widget before it sends FocusOut, so this is where the keyboard
        // went, or null when no widget of the application has it.
        QWidget *now = QApplication::focusWidget();
        const bool offRail = !now || (now != this && !isAncestorOf(now));
        if (reason == Qt::OtherFocusReason && offRail && now && now->window() == window()) {
            QPointer<NavTile> back(tile);
            // Checked afresh a turn later, since by then the entry may have been replaced, the
            // hold ended, or a dialog opened. Focus is taken back only from a widget of this same
            // window outside the rail.
            QTimer::singleShot(0, this, [this, back] {
                if (back && holdKeyboard_ && back->isVisible() && !back->hasFocus()) {
                    QWidget *focused = QApplication::focusWidget();
                    if (focused && focused->window() == window() && focused != this && !isAncestorOf(focused)) {
                        back->setFocus(Qt::OtherFocusReason);
                    }
                }
            });
        } else if (offRail && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            QTimer::singleShot(0, this, [this] { holdKeyboard(false); });
        }
    }
    if (tile && tile == tabStop_ && event->type() == QEvent::FocusOut) {
        // Left for somewhere off the rail by the user (not for a dialog, a menu or another
        // window, nor taken by a screen's call while the rail holds the keyboard): the rail is
        // entered again on the entry of the screen shown, not where the arrows left it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        QWidget *now = QApplication::focusWidget();
        const bool offRail = now && now != this && !isAncestorOf(now) && now->window() == window();
        const bool held = holdKeyboard_ && reason == Qt::OtherFocusReason;
        if (offRail && !held && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // With the third entry selected and the arrows having gone on to the sixth, Tab to the
            // screen makes the third the stop again. When the selection is not in the list the
            // stop stays where it was.
            makeTabStop(selectedTile() ? selectedTile() : tile);
        }
    }
    if (tile && collapsed_) {
        // Just the collapsed form has a name tag, because expanded entries show their titles. Move
        // and resize matter as well: the layout may place an entry after it has received the
        // focus.
        if (event->type() == QEvent::FocusIn) {
            tagged_ = tile;
            placeNameTag();
        } else if ((event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) && tagged_ == tile) {
            tagged_ = nullptr;
            placeNameTag();
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            if (tagged_ == tile) {
                placeNameTag();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows, moves or hides the tag according to the present state, so callers simply call it after
// anything that could matter. The tag shows only while the tagged entry is visible and has the
// focus, and the list sits inside another window.
void ShellNav::placeNameTag()
{
    QWidget *host = window();
    if (!tagged_ || !tagged_->hasFocus() || !tagged_->isVisible() || host == this) {
        if (nameTag_) {
            nameTag_->hide();
        }
        return;
    }
    // A tag made for a former window is thrown away: as its child it could not be drawn over the
    // present one.
    if (!nameTag_ || nameTag_->parentWidget() != host) {
        delete nameTag_;
        nameTag_ = plainLabel(host, false);
        nameTag_->setObjectName(QStringLiteral("nav_name_tag"));
        // As the theme's tooltips look.
        nameTag_->setStyleSheet(QStringLiteral("QLabel#nav_name_tag { color: white; background: %1; border-radius: 6px;"
                                               " padding: 5px 10px; font-size: 13px; font-weight: 600; }")
                                    .arg(palette::secondary.name()));
        nameTag_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    nameTag_->setText(tagged_->text());
    nameTag_->adjustSize();
    // Beside the entry, on the screen's side of the rail; within the rail's height.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect tile(tagged_->mapTo(host, QPoint(0, 0)), tagged_->size());
    const QRect rail(mapTo(host, QPoint(0, 0)), size());
    // QRect::right() is the last pixel inside, hence the extra 1: a rail at 0 that is 72 wide has
    // right 71, and the tag starts at 78, 6 px clear of it.
    const int x = rtl ? rail.left() - 6 - nameTag_->width() : rail.right() + 1 + 6;
    // Centred on the entry, then kept within the rail. With the rail's bottom at 656 and a tag 28
    // high, an entry centred at 650 would give 636, which is held at 628. The inner max keeps the
    // upper bound from falling below the lower one in a very short rail, which std::clamp does not
    // allow.
    const int y = std::clamp(tile.center().y() - nameTag_->height() / 2, rail.top(), std::max(rail.top(), rail.bottom() - nameTag_->height()));
    nameTag_->move(x, y);
    nameTag_->show();
    nameTag_->raise();
}

// Brings the list in line with the shell's state and may be called as often as wanted. Entries are
// rebuilt only when the items or the number of section headers differ; otherwise the existing ones
// are updated in place, which keeps the focus and the scroll position.
void ShellNav::setContent(const std::vector<NavSection> &sections, const NavItemPtr &selectedItem, int conflicts)
{
    std::vector<NavItemPtr> items;
    for (const NavSection &section : sections) {
        items.insert(items.end(), section.items.begin(), section.items.end());
    }
    bool same = items.size() == std::size_t(tiles_.size());
    for (std::size_t i = 0; same && i < items.size(); ++i) {
        same = tiles_[qsizetype(i)]->item() == items[i];
    }
    // Does more than compare: when the number of headers matches, it also writes their titles anew
    // in the current language. The collapsed form has dividing lines instead of headers and so
    // reports no difference. Before the first build there is no list and the count is 0, so a list
    // with sections gets built.
    const bool headersSame = [&] {
        if (collapsed_) {
            return true;
        }
        const auto headers = scroll_->widget() ? scroll_->widget()->findChildren<QLabel *>(QStringLiteral("nav_section_header"))
                                               : QList<QLabel *>();
        if (headers.size() != qsizetype(sections.size())) {
            return false;
        }
        for (qsizetype i = 0; i < headers.size(); ++i) {
            headers[i]->setText(tr_(sections[std::size_t(i)].title).toUpper());
        }
        return true;
    }();
    if (!same || !headersSame) {
        // Read before build, which swaps the list and with it the scroll range.
        const int scrolled = scroll_->verticalScrollBar()->value();
        build(sections, selectedItem, conflicts);
        // The new list keeps the place of the old one.
        if (scroll_->widget()) {
            // Gives the new list its height first; a scroll bar clamps its value to its range, and
            // with a range still too short the old position would be lost.
            scroll_->widget()->adjustSize();
        }
        scroll_->verticalScrollBar()->setValue(scrolled);
    }
    NavTile *selectedTile = nullptr;
    for (NavTile *tile : std::as_const(tiles_)) {
        const bool isSelected = tile->item() == selectedItem;
        // Matched on the untranslated key, so it works in any language but depends on the entry's
        // title in the registry. The same rule stands in build and the two have to change
        // together.
        tile->setState(isSelected, tile->item()->title == QLatin1String("Conflicts") && conflicts > 0 ? conflicts : 0);
        tile->retranslate();
        if (isSelected) {
            selectedTile = tile;
        }
    }
    // The keyboard stays on the entry it is on; else, and with every new selection, the Tab
    // stop follows the selection (the keyboard with it when it was on the rail).
    const bool newSelection = shownSelected_ != selectedItem;
    // Before the first build finishes there is no stop, so it goes to the selected entry, or to
    // the first one when the selection is not listed. An empty list has no stop.
    if (!tabStop_ || !tabStop_->hasFocus()) {
        makeTabStop(selectedTile ? selectedTile : (tiles_.isEmpty() ? nullptr : tiles_.front()));
    } else if (newSelection && selectedTile && tabStop_ != selectedTile) {
        makeTabStop(selectedTile);
        selectedTile->setFocus(Qt::OtherFocusReason);
    }
    // A refresh that changes neither the list nor the selection, such as a new conflict count,
    // leaves the list where the user scrolled it.
    if (selectedTile && (!same || !headersSame || shownSelected_ != selectedItem)) {
        bringIntoView(selectedTile);
    }
    // Stored this late because the comparisons above need the previous selection.
    shownSelected_ = selectedItem;
    placeNameTag();
}

// Builds the new list apart and swaps it in at the end. The entries are appended to tiles_ in the
// order shown, which step relies on when it counts up and down. All start without a Tab stop;
// setContent assigns it afterwards.
void ShellNav::build(const std::vector<NavSection> &sections, const NavItemPtr &selectedItem, int conflicts)
{
    // Cleared before anything else, so that neither the entry list nor the Tab stop refers to
    // entries that are about to be deleted.
    tiles_.clear();
    tabStop_ = nullptr;
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("nav_list"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const NavSection &section = sections[i];
        if (collapsed_) {
            if (i == 0) {
                column->addSpacing(8);
            } else {
                auto *line = new QFrame(list);
                line->setFixedHeight(1);
                line->setStyleSheet(QStringLiteral("background: %1; margin: 0 12px;").arg(palette::outline.name()));
                column->addSpacing(4);
                column->addWidget(line);
                column->addSpacing(4);
            }
        } else {
            auto *header = plainLabel(list, false);
            header->setObjectName(QStringLiteral("nav_section_header"));
            header->setText(tr_(section.title).toUpper());
            header->setContentsMargins(18, i == 0 ? 12 : 14, 18, 4);
            header->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 700; color: %1; letter-spacing: 0.5px;")
                                      .arg(palette::secondaryText.name()));
            column->addWidget(header);
        }
        for (const NavItemPtr &item : section.items) {
            const int badge = item->title == QLatin1String("Conflicts") && conflicts > 0 ? conflicts : 0;
            auto *tile = new NavTile(item, item == selectedItem, collapsed_, badge, list);
            // The entry is captured as a shared pointer of its own, so it stays valid for the
            // receivers even if handling the signal replaces the list.
            connect(tile, &QAbstractButton::clicked, this, [this, item]() { emit selected(item); });
            connect(tile, &NavTile::stepRequested, this, [this, tile](int by) { step(tile, by); });
            tile->installEventFilter(this);
            column->addWidget(tile);
            tiles_ << tile;
        }
    }
    column->addSpacing(12);
    column->addStretch();
    // Taken out before the new one goes in, because QScrollArea::setWidget deletes the list it
    // holds at once, and one of its entries may still be in the middle of an event. Hidden now, it
    // is deleted once control is back in the event loop.
    QWidget *old = scroll_->takeWidget();
    scroll_->setWidget(list);
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

// Goes by the selection last given to setContent, so it is null before the first call and when
// that entry is not among those listed.
NavTile *ShellNav::selectedTile() const
{
    for (NavTile *tile : tiles_) {
        if (tile->item() == shownSelected_) {
            return tile;
        }
    }
    return nullptr;
}

QList<NavTile *> ShellNav::tiles() const
{
    return tiles_;
}

NavTile *ShellNav::tabStop() const
{
    return tabStop_;
}

// Keeps at most one entry reachable by Tab: the former stop is shut before the new one opens. Tab
// thus passes the rail in a single step, and the arrows move within it. Null leaves the list
// without a stop.
void ShellNav::makeTabStop(NavTile *tile)
{
    if (tabStop_ == tile) {
        return;
    }
    if (tabStop_) {
        tabStop_->setFocusPolicy(Qt::NoFocus);
    }
    tabStop_ = tile;
    if (tile) {
        tile->setFocusPolicy(Qt::TabFocus);
    }
}

// Moves the keyboard, not the selection; an entry is chosen when it is pressed. Steps stop at the
// ends instead of wrapping: in a list of 39, one step down from index 38 asks for 39 and is
// clamped to 38. A step of 0 just focuses the given entry.
void ShellNav::step(NavTile *from, int by)
{
    const qsizetype at = tiles_.indexOf(from);
    if (at < 0 || tiles_.isEmpty()) {
        return;
    }
    qsizetype to = at;
    if (by == INT_MIN) {
        to = 0;
    } else if (by == INT_MAX) {
        to = tiles_.size() - 1;
    } else {
        to = std::clamp<qsizetype>(at + by, 0, tiles_.size() - 1);
    }
    NavTile *target = tiles_[to];
    makeTabStop(target);
    target->setFocus(by < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    from->update();
    bringIntoView(target);
}

// The way in from the top bar. It counts from the entry of the screen shown, not from the Tab
// stop: with the fourth entry selected, Down lands on the fifth. If the selection is not listed,
// the keyboard goes to the Tab stop itself.
void ShellNav::stepFromSelected(int by)
{
    for (NavTile *tile : tiles_) {
        if (tile->item() == shownSelected_) {
            step(tile, by);
            return;
        }
    }
    if (tabStop_) {
        step(tabStop_, 0);
    }
}

// Notes a request rather than scrolling. A second call replaces the first target, and once one
// showInView has done the work, timers still waiting find nothing to do.
void ShellNav::bringIntoView(NavTile *tile)
{
    // After the list's layout has placed the entry, and once the rail has its height: a rail
    // still hidden (on Home) has the scroll area's first small viewport, in which the entry
    // would be scrolled to, leaving the list scrolled once the rail shows at its full height.
    inView_ = tile;
    QTimer::singleShot(0, this, [this]() { showInView(); });
}

void ShellNav::showInView()
{
    QWidget *viewport = scroll_->viewport();
    if (!inView_ || !isVisible() || viewport->height() < kTileHeight * 2) {
        return; // again when the viewport is resized
    }
    // The vertical margin of 22 px leaves half of the neighbouring entry in sight.
    scroll_->ensureWidgetVisible(inView_, 0, kTileHeight / 2);
    inView_ = nullptr;
}

// --- Shell ------------------------------------------------------------------------------------

Shell::Shell(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), sections_(navSections()), selected_(sections_.front().items.front())
{
    // All widgets are made before the first refresh at the end, because the refresh methods touch
    // the bar, both lists and the content column together. The selection starts as the registry's
    // first entry, so the first section has to hold at least one.
    setObjectName(QStringLiteral("shell"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#shell { background: %1; }").arg(palette::pageBackground.name()));
    // Gives the screens below a way to choose an entry; it goes through select like a press on the
    // rail.
    scope_ = new ShellScope([this](const NavItemPtr &item) { select(item); }, this);

    // Top bar.
    appBar_ = new QWidget(this);
    appBar_->setObjectName(QStringLiteral("shell_app_bar"));
    appBar_->setAttribute(Qt::WA_StyledBackground);
    appBar_->setStyleSheet(QStringLiteral("QWidget#shell_app_bar { background: white; }"));
    appBar_->setFixedHeight(kShellAppBarHeight);
    auto *bar = new QHBoxLayout(appBar_);
    bar->setContentsMargins(8, 0, 8, 0);
    bar->setSpacing(4);
    railToggle_ = barButton(QStringLiteral("shell_rail_toggle"), QStringLiteral("menu"), appBar_);
    connect(railToggle_, &QToolButton::clicked, this, [this]() {
        // Flipped first, since the calls below derive everything from it: updateRail the rail's
        // form and width, refreshAppBar the button's icon and tooltip.
        collapsed_ = !collapsed_;
        refreshNav();
        updateRail(true);
        refreshAppBar();
    });
    drawerButton_ = barButton(QStringLiteral("shell_drawer_button"), QStringLiteral("menu"), appBar_);
    connect(drawerButton_, &QToolButton::clicked, this, &Shell::openDrawer);
    bar->addWidget(railToggle_);
    bar->addWidget(drawerButton_);
    auto *logo = new QSvgWidget(assetPath(QStringLiteral("assets/logo.svg")), appBar_);
    logo->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
    logo->setFixedSize(28, 28);
    bar->addSpacing(4);
    bar->addWidget(logo);
    auto *product = plainLabel(appBar_, false);
    product->setText(QStringLiteral("Corvane"));
    product->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800; color: %1;").arg(palette::secondary.name()));
    bar->addWidget(product);
    title_ = plainLabel(appBar_, false);
    title_->setObjectName(QStringLiteral("shell_title"));
    title_->setMinimumWidth(0);
    // The title's length does not count in the layout, so a long one is cut short instead of
    // pushing the buttons at the right out of the bar.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(palette::secondaryText.name()));
    bar->addWidget(title_, 1);

    language_ = barButton(QStringLiteral("shell_language"), QStringLiteral("translate"), appBar_);
    connect(language_, &QToolButton::clicked, this, [this]() {
        runDetached(openLanguageDialog(&container_, this), QStringLiteral("shell-language"));
    });
    display_ = barButton(QStringLiteral("shell_customer_display"), QStringLiteral("tv"), appBar_);
    connect(display_, &QToolButton::clicked, this, &Shell::openCustomerDisplay);
    sessionChip_ = new PosSessionIndicator(container_, appBar_);
    connectivity_ = new ConnectivityChip(container_, appBar_);
    bell_ = new NotificationBell(container_, appBar_);
    lock_ = barButton(QStringLiteral("shell_lock"), QStringLiteral("lock"), appBar_);
    connect(lock_, &QToolButton::clicked, this, &Shell::lock);
    callRelay_ = barButton(QStringLiteral("shell_call_relay"), QStringLiteral("phonelink"), appBar_);
    connect(callRelay_, &QToolButton::clicked, this, &Shell::openCallRelay);
    fullscreen_ = barButton(QStringLiteral("shell_fullscreen"), QStringLiteral("fullscreen"), appBar_);
    connect(fullscreen_, &QToolButton::clicked, this, [this]() { container_.notifier(fullscreenProvider).toggle(); });
    signOut_ = barButton(QStringLiteral("shell_sign_out"), QStringLiteral("logout"), appBar_);
    connect(signOut_, &QToolButton::clicked, this, &Shell::signOut);
    for (QWidget *w : {static_cast<QWidget *>(language_), static_cast<QWidget *>(display_),
                       static_cast<QWidget *>(sessionChip_), static_cast<QWidget *>(connectivity_),
                       static_cast<QWidget *>(bell_),
                       static_cast<QWidget *>(lock_), static_cast<QWidget *>(callRelay_),
                       static_cast<QWidget *>(fullscreen_), static_cast<QWidget *>(signOut_)}) {
        // Tab reaches the bar's controls, a click does not give them the focus: the screen below
        // keeps the keyboard (the register's shortcuts) while a dialog of the bar is open and after.
        if (w->focusPolicy() & Qt::ClickFocus) {
            w->setFocusPolicy(Qt::TabFocus);
        }
        bar->addWidget(w);
    }
    // Up and Down on the bar (a row: Left and Right walk it) go to the rail beside the screen,
    // never along the bar as Qt's buttons take them.
    for (QWidget *w : appBar_->findChildren<QWidget *>()) {
        w->installEventFilter(this);
    }

    auto *barLine = new QFrame(this);
    barLine->setFixedHeight(1);
    barLine->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::outline.name()));

    // Body: rail, divider, content column.
    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    railBox_ = new QWidget(body);
    railBox_->setObjectName(QStringLiteral("shell_rail"));
    railBox_->setAttribute(Qt::WA_StyledBackground);
    railBox_->setStyleSheet(QStringLiteral("QWidget#shell_rail { background: white; }"));
    auto *railLayout = new QVBoxLayout(railBox_);
    railLayout->setContentsMargins(0, 0, 0, 0);
    // Starts collapsed and with no width; the updateRail call at the end of the constructor
    // replaces it if the expanded form is wanted and sets the real width.
    rail_ = new ShellNav(true, railBox_);
    railLayout->addWidget(rail_);
    railBox_->setFixedWidth(0);
    railDivider_ = new QFrame(body);
    railDivider_->setFixedWidth(1);
    railDivider_->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::outline.name()));
    auto *content = new QWidget(body);
    contentLayout_ = new QVBoxLayout(content);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    // Above every screen; it takes no space unless an update calls for it.
    contentLayout_->addWidget(new UpdateBanner(container_, content));
    row->addWidget(railBox_);
    row->addWidget(railDivider_);
    row->addWidget(content, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(appBar_);
    layout->addWidget(barLine);
    syncBar_ = new SyncStatusBar(container_, this);
    layout->addWidget(syncBar_);
    layout->addWidget(body, 1);

    railAnimation_ = new QVariantAnimation(this);
    railAnimation_->setDuration(kRailAnimationMs);
    railAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    // The box around the list is what changes width; the list inside follows through its layout.
    connect(railAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { railBox_->setFixedWidth(value.toInt()); });
    // A rail folded to nothing hides, so its entries are no Tab stop nobody can see.
    connect(railAnimation_, &QVariantAnimation::finished, this, [this] {
        if (railTargetWidth() == 0) {
            railBox_->hide();
        }
    });

    // The drawer of the narrow layout lies over everything, with a dimmed scrim beside it.
    scrim_ = new QWidget(this);
    scrim_->setObjectName(QStringLiteral("shell_scrim"));
    scrim_->setAttribute(Qt::WA_StyledBackground);
    scrim_->setStyleSheet(QStringLiteral("QWidget#shell_scrim { background: rgba(0,0,0,90); }"));
    // A press on the scrim closes the drawer, which the shell's event filter sees to.
    scrim_->installEventFilter(this);
    scrim_->hide();
    // Like the scrim it is in no layout: placeDrawer sets the geometry of both, on opening and at
    // each resize while open.
    drawer_ = new QWidget(this);
    drawer_->setObjectName(QStringLiteral("shell_drawer"));
    drawer_->setAttribute(Qt::WA_StyledBackground);
    drawer_->setStyleSheet(QStringLiteral("QWidget#shell_drawer { background: white; }"));
    auto *drawerLayout = new QVBoxLayout(drawer_);
    drawerLayout->setContentsMargins(0, 8, 0, 0);
    drawerNav_ = new ShellNav(false, drawer_);
    drawerLayout->addWidget(drawerNav_);
    drawer_->hide();

    connect(rail_, &ShellNav::selected, this, &Shell::select);
    connect(drawerNav_, &ShellNav::selected, this, &Shell::select);

    container_.listen(userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &) { refreshSections(); });
    container_.listen(productConflictsProvider, this, [this](const AsyncValue<std::vector<Product>> &value) {
        // While the conflicts are loading or failed to load the count is 0 and the badge goes
        // away.
        conflicts_ = value.isData() ? int(value.value().size()) : 0;
        refreshNav();
    });
    container_.listen(fullscreenProvider, this, [this](const bool &) { refreshAppBar(); });
    // An order started from an incoming call shows the register it was started on (Home when
    // the user may not sell there).
    container_.listen(goToPosProvider, this, [this](const qint64 &) {
        // The number passed in is not used; its arrival is the request. The search runs over the
        // visible sections, so an entry the user may not open is not chosen, and nothing happens
        // when no entry is visible.
        NavItemPtr target;
        for (const NavSection &section : visible_) {
            for (const NavItemPtr &item : section.items) {
                if (!target && item->title == QLatin1String("Register")) {
                    target = item;
                }
            }
        }
        if (!target && !visible_.empty()) {
            target = visible_.front().items.front();
        }
        if (target) {
            select(target);
        }
    });
    watchLocalizations(container_, this, [this](const AppLocalizations &) {
        refreshNav();
        refreshAppBar();
    });
    // The listeners above handle later changes; the starting values are read here by hand.
    const auto conflicts = container_.read(productConflictsProvider);
    conflicts_ = conflicts.isData() ? int(conflicts.value().size()) : 0;
    // Fills visible_, which has to come before updateRail, as that may make a new rail and fill it
    // from there.
    refreshSections();
    showSelectedScreen();
    updateRail(false);
}

// Filters the full registry each time, not the last result, so entries return when a permission is
// granted again. The selected entry is looked up by identity. When nothing at all is admitted, the
// selection and its screen stay as they are.
void Shell::refreshSections()
{
    visible_ = filterNavSections(sections_, currentPermissions(container_.read(userPermissionsProvider)));
    scope_->setVisibleSections(visible_);
    bool found = false;
    for (const NavSection &section : visible_) {
        for (const NavItemPtr &item : section.items) {
            found = found || item == selected_;
        }
    }
    if (!found && !visible_.empty()) {
        // The selected entry is no longer permitted: back to Home.
        selected_ = visible_.front().items.front();
        showSelectedScreen();
        updateRail(true);
    }
    refreshNav();
    refreshAppBar();
}

// Fills both lists, also the one not showing, so that opening the drawer or widening the window
// finds it up to date.
void Shell::refreshNav()
{
    rail_->setContent(visible_, selected_, conflicts_);
    drawerNav_->setContent(visible_, selected_, conflicts_);
}

// Derives the whole bar from the present state, so it can follow any change: width, selection,
// language, fullscreen or the rail's form.
void Shell::refreshAppBar()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const bool wide = isWide();
    railToggle_->setVisible(wide);
    drawerButton_->setVisible(!wide);
    railToggle_->setIcon(appIcon(collapsed_ ? QStringLiteral("menu") : QStringLiteral("menu_open"), palette::secondary));
    railToggle_->setToolTip(collapsed_ ? QStringLiteral("Show menu") : QStringLiteral("Hide menu"));
    drawerButton_->setToolTip(l10n.t(QStringLiteral("Menu")));
    title_->setText(QStringLiteral("· ") + l10n.t(selected_->title));
    language_->setToolTip(l10n.t(QStringLiteral("language")));
    display_->setToolTip(l10n.t(QStringLiteral("Customer display")));
    lock_->setToolTip(l10n.t(QStringLiteral("Lock")));
    callRelay_->setToolTip(l10n.t(QStringLiteral("Call relay")));
    const bool full = container_.read(fullscreenProvider);
    fullscreen_->setIcon(appIcon(full ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"), palette::secondary));
    fullscreen_->setToolTip(l10n.t(full ? QStringLiteral("Exit fullscreen") : QStringLiteral("Fullscreen")));
    signOut_->setToolTip(l10n.t(QStringLiteral("sign_out")));
    // The buttons show an icon without text; the tooltip just set serves screen readers as the
    // name.
    for (QToolButton *b : {language_, display_, lock_, callRelay_, fullscreen_, signOut_}) {
        b->setAccessibleName(b->toolTip());
    }
    // An exact match: an entry without a permission does not show the chip. showSelectedScreen
    // uses the same test to wrap the screen in the gate, and the two belong together.
    sessionChip_->setVisible(selected_->permission == std::optional<QString>(QString::fromLatin1(kPosPermission)));
}

// The one place that decides the width, used by updateRail, the animation's end and
// keepKeyboardOnRail. Note that a full-bleed entry takes the rail away only while it is collapsed:
// with the rail expanded such an entry still gets the full kRailExpanded.
int Shell::railTargetWidth() const
{
    if (!isWide()) {
        return 0;
    }
    if (selected_->fullBleed && collapsed_) {
        return 0;
    }
    return collapsed_ ? kRailCollapsed : kRailExpanded;
}

// Brings the rail to the form and width that the state calls for. It handles the narrow layout
// first, then shows the box, swaps the list's form if needed, and finally animates or sets the
// width.
void Shell::updateRail(bool animate)
{
    const int target = railTargetWidth();
    if (!isWide()) {
        // Stopped before the width is set, as a running animation would write its own width over
        // it at the next tick.
        railAnimation_->stop();
        railBox_->setFixedWidth(0);
        railBox_->hide();
        railDivider_->hide();
        return;
    }
    // Shown also when the target is 0 but some width is left, so that the folding can be seen; the
    // animation's end hides it.
    if (target > 0 || railBox_->width() > 0) {
        railBox_->show();
    }
    // The rail's own content follows its form: icons while collapsed, titles while expanded.
    if ((rail_->objectName() == QLatin1String("shell_rail_nav")) != collapsed_) {
        auto *layout = railBox_->layout();
        layout->removeWidget(rail_);
        // A list's form is fixed when it is made, so a change of form means a new one, with its
        // own connection and content. The old one is deleted an event later. Pointers to rail_
        // must therefore not be kept across this call.
        rail_->deleteLater();
        rail_ = new ShellNav(collapsed_, railBox_);
        connect(rail_, &ShellNav::selected, this, &Shell::select);
        layout->addWidget(rail_);
        rail_->setContent(visible_, selected_, conflicts_);
    }
    railDivider_->setVisible(target > 0);
    railAnimation_->stop();
    if (animate && isVisible() && railBox_->width() != target) {
        // Starts from the width at this moment, so a fold interrupted halfway turns round from
        // there without a jump.
        railAnimation_->setStartValue(railBox_->width());
        railAnimation_->setEndValue(target);
        railAnimation_->start();
    } else {
        // Without an animation its end signal does not come, so width and visibility are both
        // settled here.
        railBox_->setFixedWidth(target);
        railBox_->setVisible(target > 0);
    }
}

// The way in for the rail, the drawer, the screens and the jump to the register. Null is ignored.
// Choosing the entry already shown does not rebuild its screen, but it does close the drawer in
// the narrow layout.
void Shell::select(const NavItemPtr &item)
{
    if (!item) {
        return;
    }
    const bool changed = item != selected_;
    // An entry chosen with the keyboard on the rail leaves it there, whatever the screen: the
    // screen's own first focus (a search field, the register) would take it from the rail.
    QWidget *focused = window()->focusWidget();
    // Read before the screens are swapped, because that moves the focus. An entry that has the
    // keyboard merely in place of a screen without controls (keyboardForScreen_) does not count as
    // the user being on the rail.
    const bool fromRail = focused && railBox_->isAncestorOf(focused) && focused != keyboardForScreen_;
    selected_ = item;
    if (changed) {
        showSelectedScreen();
        refreshNav();
        refreshAppBar();
        updateRail(true);
    }
    if (changed && fromRail) {
        // Comes after refreshNav and updateRail: by now the Tab stop is the new entry and the rail
        // has its form, which the call relies on.
        keepKeyboardOnRail();
    } else if (changed) {
        rail_->holdKeyboard(false);
    }
    if (!isWide()) {
        closeDrawer();
    }
}

// Builds the screen of selected_, which the caller must have set. The old screen leaves the layout
// first; the new one is made under the content column, wrapped in the session gate where its
// permission asks for it, and added below the update banner.
void Shell::showSelectedScreen()
{
    // The keyboard was on the screen that goes (a home tile, a field, or where it stayed after
    // a mouse click on the rail): it goes to the new screen, not on to the top bar's first
    // control, where Qt would hand it as the old screen hides.
    QWidget *focused = window()->focusWidget();
    // Has to be worked out before the old screen is hidden, since hiding it moves the focus
    // elsewhere. No focus at all counts as being on the screen.
    const bool focusOnScreen = !focused || focused == keyboardForScreen_
                               || (screen_ && (focused == screen_ || screen_->isAncestorOf(focused)));
    if (screen_) {
        // The old screen may be the sender of this selection (a home tile): it goes after the
        // event, hidden at once.
        contentLayout_->removeWidget(screen_);
        screen_->hide();
        screen_->deleteLater();
    }
    auto *host = contentLayout_->parentWidget();
    QWidget *screen = selected_->builder(container_, host);
    if (selected_->permission == std::optional<QString>(QString::fromLatin1(kPosPermission))) {
        screen = new PosSessionGate(container_, screen, host);
    }
    screen_ = screen;
    // The stretch gives the screen all the height that the banner above does not need.
    contentLayout_->addWidget(screen, 1);
    screen->show();
    // While the shell is still being constructed it is not visible, and showEvent gives the first
    // screen its focus instead.
    if (focusOnScreen && isVisible()) {
        landKeyboardOnScreenSoon();
    }
}

// Tries in turn: the focus the screen took itself, its first control, and, on the last attempt,
// the rail's Tab stop. If there is none of these, the screen widget is focused. `last` is false on
// the immediate attempt, because a screen may still be creating its controls.
void Shell::landKeyboardOnScreen(QWidget *screen, bool last)
{
    // The screen's own first focus when it took one; else its first control (where Tab would go
    // first), so that the ring shows where the keyboard is.
    QWidget *now = window()->focusWidget();
    if (now && now != screen && screen->isAncestorOf(now) && now->isVisible()) {
        return;
    }
    QWidget *first = firstTabStop(screen);
    if (!first && last) {
        NavTile *entry = rail_->tabStop();
        if (entry && entry->isVisible() && railBox_->isVisible() && railBox_->width() > 0) {
            first = entry;
            // Set before the focus moves below, so the watcher does not take that very move for
            // the user's. The watcher is a child of the entry and goes with it when the list is
            // rebuilt.
            keyboardForScreen_ = entry;
            // Until the keyboard moves: then it is the user's.
            auto *watch = new QObject(entry);
            connect(qApp, &QApplication::focusChanged, watch, [this, watch](QWidget *, QWidget *now) {
                if (now != keyboardForScreen_) {
                    keyboardForScreen_.clear();
                    watch->deleteLater();
                }
            });
        }
    }
    (first ? first : screen)->setFocus(Qt::OtherFocusReason);
}

// Makes two attempts: one at once and one an event later. The second acts only if this screen is
// still the current one and the focus is nowhere, on the bare screen widget or on something no
// longer visible, so it does not override a focus that has settled since.
void Shell::landKeyboardOnScreenSoon()
{
    if (!screen_) {
        return;
    }
    landKeyboardOnScreen(screen_, false);
    QPointer<QWidget> shown(screen_);
    QTimer::singleShot(0, this, [this, shown] {
        QWidget *now = window()->focusWidget();
        if (shown && shown == screen_ && shown->isVisible() && (!now || now == shown || !now->isVisible())) {
            landKeyboardOnScreen(shown, true);
        }
    });
}

// Searches depth first, a widget before its children, and returns null when the tree holds no
// stop. It asks isHidden, which works for a screen whose window is not shown yet. A widget with a
// focus proxy is passed over, and a scroll area is passed over but searched inside.
// focusNextPrevChild applies the same conditions.
QWidget *Shell::firstTabStop(QWidget *root)
{
    // In the order of the tree, as Tab walks a screen (see focusNextPrevChild).
    for (QObject *child : root->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || w->isHidden()) {
            continue;
        }
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && !w->focusProxy() &&
            !qobject_cast<QScrollArea *>(w)) {
            return w;
        }
        if (QWidget *inside = firstTabStop(w)) {
            return inside;
        }
    }
    return nullptr;
}

void Shell::keepKeyboardOnRail()
{
    if (railTargetWidth() == 0) {
        return; // the rail hides (Home, collapsed): the screen takes the keyboard
    }
    // The hold comes before the first attempt, so that a screen taking the focus between the two
    // attempts is already countered by the rail's event filter.
    rail_->holdKeyboard(true);
    // Captures nothing and gets the shell as an argument, so the delayed call can check first that
    // the shell still exists. It also reads rail_ at the time of the call, by when updateRail may
    // have replaced it. Focus already on another widget of the rail is left alone.
    const auto back = [](Shell *shell) {
        NavTile *stop = shell->rail_->tabStop();
        QWidget *focused = shell->window()->focusWidget();
        if (stop && stop->isVisible() && focused != stop && (!focused || !shell->railBox_->isAncestorOf(focused))) {
            stop->setFocus(Qt::OtherFocusReason);
        }
    };
    back(this);
    // Again once the screen has settled: some take their first focus an event later.
    QPointer<Shell> self(this);
    QTimer::singleShot(0, this, [self, back] {
        if (self) {
            back(self);
        }
    });
}

// Asks isHidden, so the answer is the drawer's own state even while the shell itself is not on
// screen.
bool Shell::drawerOpen() const
{
    return !drawer_->isHidden();
}

void Shell::openDrawer()
{
    if (isWide()) {
        return;
    }
    placeDrawer();
    scrim_->show();
    // The order of the two raises matters: the scrim covers the page, then the drawer goes above
    // the scrim.
    scrim_->raise();
    drawer_->show();
    drawer_->raise();
}

void Shell::closeDrawer()
{
    scrim_->hide();
    drawer_->hide();
}

void Shell::placeDrawer()
{
    scrim_->setGeometry(rect());
    // Leaves at least 56 px of scrim to press: in a shell 360 wide the drawer gets at most 304.
    const int w = std::min(kDrawerWidth, width() - 56);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    drawer_->setGeometry(rtl ? width() - w : 0, 0, w, height());
}

QWidget *Shell::sessionChip() const
{
    return sessionChip_;
}

QString Shell::titleText() const
{
    return title_->text();
}

// Crossing between wide and narrow swaps the menu buttons and closes a drawer the rail now
// replaces. The rail is set without animation at each resize, which also cuts short one that is
// running.
void Shell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = isWide();
    if (wasWide_ != wide) {
        wasWide_ = wide;
        if (wide) {
            closeDrawer();
        }
        refreshAppBar();
    }
    updateRail(false);
    if (drawerOpen()) {
        placeDrawer();
    }
}

void Shell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs once in the shell's life; hiding and showing it again neither moves the focus nor
    // starts another update check.
    if (!firstFrameSeen_) {
        // The first screen (Home after signing in) takes the keyboard as a screen chosen later
        // does: Enter and the arrows act at once. Not when a control of the shell has it.
        QWidget *focused = window()->focusWidget();
        if (!focused || !focused->isVisible() || !isAncestorOf(focused) || focused == screen_) {
            landKeyboardOnScreenSoon();
        }
        firstFrameSeen_ = true;
        // After the first frame, and only while this shell is still shown.
        QPointer<Shell> self(this);
        QTimer::singleShot(0, this, [self]() {
            if (self && self->isVisible()) {
                checkForUpdateIfDue(self->container_);
            }
        });
    }
}

// Qt passes a Tab press in a child up through its parents, so the walk for the whole shell can be
// decided here. With the drawer open, or with the focus outside the shell, Qt's own order applies.
// The list of stops is made anew at each press, so widgets created or hidden since are accounted
// for.
bool Shell::focusNextPrevChild(bool next)
{
    QWidget *current = QApplication::focusWidget();
    if (drawerOpen() || !current || !isAncestorOf(current)) {
        return QWidget::focusNextPrevChild(next);
    }
    // The shell's shown widgets in the order of its tree (each part of a screen where its
    // layout put it, also the ones made later, such as a list's rows), ranked by the part they
    // are in: the screen, then the top bar and the sync strip, then the rail.
    const auto rank = [this](QWidget *w) {
        if (railBox_->isAncestorOf(w)) {
            return 2;
        }
        if (appBar_->isAncestorOf(w) || (syncBar_ && (syncBar_ == w || syncBar_->isAncestorOf(w)))) {
            return 1;
        }
        return 0;
    };
    struct Place {
        std::pair<int, int> key;
        QWidget *widget;
    };
    std::vector<Place> stops;
    std::optional<std::pair<int, int>> here;
    int index = 0;
    const std::function<void(QWidget *)> walk = [&](QWidget *parent) {
        for (QObject *child : parent->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w->isWindow() || w->isHidden()) {
                continue;
            }
            // Compared by part first, then by place in the tree. A bar button found at index 3 has
            // (1, 3), a field of the screen found at 60 has (0, 60) and a rail entry found at 40
            // has (2, 40), so Tab goes field, button, entry. The index counts widgets that are no
            // stops too, which gives the current widget a place even when it is not a stop itself.
            const std::pair<int, int> key(rank(w), index++);
            if (w == current) {
                here = key;
            }
            // A list that only scrolls is no stop of its own: its controls are.
            const bool stop = (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && !w->focusProxy() &&
                              !qobject_cast<QScrollArea *>(w);
            if (stop) {
                stops.push_back({key, w});
            }
            walk(w);
        }
    };
    walk(this);
    // The current widget is not found when it or a parent is hidden; Qt then decides.
    if (!here || stops.empty()) {
        return QWidget::focusNextPrevChild(next);
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Place &a, const Place &b) { return a.key < b.key; });
    QWidget *target = nullptr;
    if (next) {
        const auto after = std::find_if(stops.begin(), stops.end(), [&](const Place &p) { return p.key > *here; });
        // Past the last stop it starts over: from the rail's entry Tab returns to the first
        // control of the screen.
        target = after != stops.end() ? after->widget : stops.front().widget;
    } else {
        const auto before = std::find_if(stops.rbegin(), stops.rend(), [&](const Place &p) { return p.key < *here; });
        // The same walk backwards: the nearest stop before the current place, or the last one of
        // all.
        target = before != stops.rend() ? before->widget : stops.back().widget;
    }
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Scrolled into view wherever it sits.
    for (QWidget *up = target->parentWidget(); up && up != this; up = up->parentWidget()) {
        // Goes on up through all the parents, because scroll areas can be nested and each has to
        // reveal its part.
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            area->ensureWidgetVisible(target);
        }
    }
    return true;
}

bool Shell::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != scrim_ && appBar_->isAncestorOf(qobject_cast<QWidget *>(watched))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrows of the number pad, which carry the keypad modifier, count as well; with Shift,
        // Ctrl or Alt the key goes on to the control.
        if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && !(key->modifiers() & ~Qt::KeypadModifier)) {
            if (rail_->isVisible() && !drawerOpen()) {
                rail_->stepFromSelected(key->key() == Qt::Key_Down ? 1 : -1);
            }
            // Swallowed even when there is no rail to go to, as the bar's buttons would otherwise
            // move the focus along the row.
            return true;
        }
    }
    if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Prefers a separate window and hands it the cart, the language and the tenant. When that cannot
// be opened, the same cart is shown as a page with a back button; without a navigator nothing
// happens.
void Shell::openCustomerDisplay()
{
    const QString cartId = registerCartId(container_);
    const QString language = container_.read(localeProvider);
    const std::optional<QString> tenant = container_.read(tenantSlugProvider);
    if (openCustomerDisplayWindow(cartId, language, tenant)) {
        return;
    }
    // No second process: the display opens as a page of this window.
    if (Navigator *navigator = navigatorOf(container_)) {
        navigator->push(new BackPage(new CustomerDisplayScreen(container_, cartId, /*showOpenButton=*/false),
                                     QStringLiteral("Customer display"), navigator));
    }
}

void Shell::openCallRelay()
{
    runDetached(showCallRelaySettings(&container_, this), QStringLiteral("shell-call-relay"));
}

void Shell::lock()
{
    runDetached(lockFrom(&container_, this), QStringLiteral("shell-lock"));
}

void Shell::signOut()
{
    // No confirmation. The token goes first, so that the root gate moves straight to sign-in;
    // the tenant code, the saved accounts and the PIN files stay.
    ProviderContainer &c = container_;
    // These calls use a local reference to the container, not the shell's member, so they do not
    // depend on the shell still existing after the first one.
    c.notifier(authTokenProvider).clear();
    c.notifier(selectedBranchProvider).clear();
    c.notifier(authIdentifierProvider).clear();
}

} // namespace corvane
