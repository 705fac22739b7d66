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
// with a badge count when it has one.
class NavTile : public QAbstractButton {
    Q_OBJECT
public:
    NavTile(NavItemPtr item, bool selected, bool collapsed, int badge, QWidget *parent = nullptr);
    const NavItemPtr &item() const { return item_; }
    bool isSelected() const { return selected_; }
    int badge() const { return badge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NavItemPtr item_;
    bool selected_;
    bool collapsed_;
    int badge_;
};

// The side navigation: the visible sections with their entries, collapsed (icons) or expanded
// (section headers and titles).
class ShellNav : public QWidget {
    Q_OBJECT
public:
    ShellNav(bool collapsed, QWidget *parent = nullptr);
    void setContent(const std::vector<NavSection> &sections, const NavItemPtr &selected, int conflicts);
    QList<NavTile *> tiles() const;

signals:
    void selected(const corvane::NavItemPtr &item);

private:
    bool collapsed_;
    QScrollArea *scroll_;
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

private:
    void refreshSections();
    void refreshNav();
    void refreshAppBar();
    void updateRail(bool animate);
    void showSelectedScreen();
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
    int conflicts_ = 0;

    ShellScope *scope_;
    QWidget *appBar_;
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
