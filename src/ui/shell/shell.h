#pragma once

#include "ui/shell/nav_registry.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace corvane {

class ConnectivityChip;
class NotificationBell;
class PosSessionIndicator;
class ProviderContainer;
class ShellScope;

// One entry of the side navigation: its icon alone (collapsed) or icon and title (expanded),
// with a badge count when it has one. Return, Enter and Space open it; it shows a ring while it
// has the keyboard, and Up, Down, Home and End ask the rail for another entry.
class NavTile : public QAbstractButton {
    Q_OBJECT
public:
    NavTile(NavItemPtr item, bool selected, bool collapsed, int badge, QWidget *parent = nullptr);
    const NavItemPtr &item() const { return item_; }
    bool isSelected() const { return selected_; }
    int badge() const { return badge_; }
    void setState(bool selected, int badge);
    // The title again through the text table (after a change of language).
    void retranslate();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Up or Down (Home, End) asked for another entry: -1, 1, or the first/last (INT_MIN/INT_MAX).
    void stepRequested(int step);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    NavItemPtr item_;
    bool selected_;
    bool collapsed_;
    int badge_;
};

// The side navigation: the visible sections with their entries, collapsed (icons) or expanded
// (section headers and titles). It is one stop of the Tab order: the selected entry, or while
// the keyboard is on the rail the one it reached by the arrows; Up and Down move between the
// entries. A count or language changes the entries in place, so the list keeps its scroll and
// the keyboard its entry; a new selection takes the Tab stop (and the keyboard, from the rail).
class ShellNav : public QWidget {
    Q_OBJECT
public:
    ShellNav(bool collapsed, QWidget *parent = nullptr);
    ~ShellNav() override;
    void setContent(const std::vector<NavSection> &sections, const NavItemPtr &selected, int conflicts);
    // In the order shown.
    QList<NavTile *> tiles() const;
    // The entry that takes the Tab stop.
    NavTile *tabStop() const;
    // Collapsed, the name of the entry that has the keyboard, shown beside it as a tooltip
    // would be (null while no entry has it).
    QLabel *nameTag() const;
    // Keeps the keyboard on the entry that has it against the screen's own focus calls (a
    // screen that focuses a field when shown, also later), until the user moves it off the
    // rail or presses a mouse button in the window.
    void holdKeyboard(bool hold);
    // Takes the keyboard onto the rail: the entry `by` places from the selected one (Down from
    // the top bar goes to the entry below it).
    void stepFromSelected(int by);

signals:
    void selected(const corvane::NavItemPtr &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeNameTag();
    void build(const std::vector<NavSection> &sections, const NavItemPtr &selected, int conflicts);
    void makeTabStop(NavTile *tile);
    NavTile *selectedTile() const;
    void step(NavTile *from, int step);
    void bringIntoView(NavTile *tile);
    // Scrolls the entry waiting to be brought into view into it, once the rail shows at a height
    // that can hold it.
    void showInView();

    bool collapsed_;
    QScrollArea *scroll_;
    QList<NavTile *> tiles_;
    QPointer<NavTile> tabStop_;
    QPointer<NavTile> inView_; // the entry to bring into view, until the rail can show it
    NavItemPtr shownSelected_;
    // In the window, above the screen beside the rail; goes with the rail.
    QPointer<QLabel> nameTag_;
    QPointer<NavTile> tagged_;
    bool holdKeyboard_ = false;
    QObject *mouseWatch_ = nullptr; // ends the hold at a press of a mouse button in the window
};

// The till's main window once a user is signed in: the navigation registry filtered by the
// user's permissions (a side rail from 900 px of width, a drawer below), the selected entry's
// screen, the top bar with the till-wide controls and the sync strip under it. A new shell
// starts on Home with the rail collapsed; the root gate discards it whenever it shows anything
// else (sign-out, lock, tenant change).
class Shell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 900;
    static constexpr int kRailCollapsed = 60;
    static constexpr int kRailExpanded = 232;
    static constexpr int kRailAnimationMs = 180;
    static constexpr int kDrawerWidth = 304;

    explicit Shell(ProviderContainer &container, QWidget *parent = nullptr);

    const NavItemPtr &selected() const { return selected_; }
    void select(const NavItemPtr &item);
    ShellScope *scope() const { return scope_; }
    bool isWide() const { return width() >= kWideWidth; }
    bool railCollapsed() const { return collapsed_; }
    // The width the rail is heading for (0 when hidden, also in the narrow layout).
    int railTargetWidth() const;
    bool drawerOpen() const;
    void openDrawer();
    void closeDrawer();
    QWidget *currentScreen() const { return screen_; }
    ShellNav *rail() const { return rail_; }
    ShellNav *drawerNav() const { return drawerNav_; }
    QWidget *sessionChip() const;
    QString titleText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab runs through the screen's controls in the order of its widgets (where its layout put
    // them), then the top bar and the sync strip, then the rail (one stop), and round again.
    bool focusNextPrevChild(bool next) override;

private:
    void refreshSections();
    void refreshNav();
    void refreshAppBar();
    void updateRail(bool animate);
    void showSelectedScreen();
    // The first shown control of `root` that Tab stops on, in the order Tab walks a screen.
    static QWidget *firstTabStop(QWidget *root);
    // Puts the keyboard on the shown screen: its own first focus when it took one, else its
    // first control; `last`: a screen without any (the dashboard's figures) leaves it on the
    // rail's entry, else on the screen itself until it shows one.
    void landKeyboardOnScreen(QWidget *screen, bool last);
    // Lands it now and once more after the event loop turns (a screen may show its controls
    // then), unless it has gone elsewhere meanwhile.
    void landKeyboardOnScreenSoon();
    void keepKeyboardOnRail();
    void placeDrawer();
    void openCustomerDisplay();
    void openCallRelay();
    void lock();
    void signOut();

    ProviderContainer &container_;
    std::vector<NavSection> sections_;
    std::vector<NavSection> visible_;
    NavItemPtr selected_;
    bool collapsed_ = true;
    std::optional<bool> wasWide_;
    bool firstFrameSeen_ = false;
    // The rail's entry holding the keyboard for a screen without a control (set by
    // landKeyboardOnScreen, cleared when the keyboard moves): a choice made from there is one
    // made from the screen, not from the rail.
    QPointer<QWidget> keyboardForScreen_;
    int conflicts_ = 0;

    ShellScope *scope_;
    QWidget *appBar_;
    QWidget *syncBar_ = nullptr;
    QToolButton *railToggle_;
    QToolButton *drawerButton_;
    QLabel *title_;
    QToolButton *language_;
    QToolButton *display_;
    PosSessionIndicator *sessionChip_;
    ConnectivityChip *connectivity_;
    NotificationBell *bell_;
    QToolButton *lock_;
    QToolButton *callRelay_;
    QToolButton *fullscreen_;
    QToolButton *signOut_;
    QWidget *railBox_;
    ShellNav *rail_;
    QWidget *railDivider_;
    QVariantAnimation *railAnimation_;
    QVBoxLayout *contentLayout_;
    QPointer<QWidget> screen_;
    QWidget *scrim_;
    QWidget *drawer_;
    ShellNav *drawerNav_;
};

// The update check after the shell's first frame: asks the update manager for a check when one
// is due, without waiting for it.
void checkForUpdateIfDue(ProviderContainer &container);

} // namespace corvane
