#pragma once

// The selling screen of the till. It follows the register engine (posControllerProvider) and
// shows, first match winning: a progress ring while the first state is built; the load-error
// pane with "Retry" when the build failed; the offline register panel when the engine is
// offline with no register configuration cached; else the selling layout (menu, order and
// totals panels inside the keyboard shortcut host), with the offline-mode banner above it while
// the engine sells from the caches. A new error text of the engine shows as a red message.

#include "core/async_value.h"
#include "data/pos/pos_state.h"
#include "ui/register/menu_panel.h"
#include "ui/register/offline_mode_banner.h"
#include "ui/register/offline_register.h"
#include "ui/register/order_panel.h"
#include "ui/register/totals_panel.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/responsive_panels.h"

#include <QPointer>
#include <QWidget>


class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvane {

class ProviderContainer;

// The engine's load-error pane: grey cloud-off icon, the failure's text and "Retry".
class LoadErrorPane : public QWidget {
    Q_OBJECT
public:
    LoadErrorPane(ProviderContainer &container, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QString message() const;

private:
    QLabel *message_;
    QPushButton *retry_;
};

class PosScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1080;
    static constexpr int kTotalsWidth = 400;

    enum class Mode { building, failed, offlinePanel, selling };

    explicit PosScreen(ProviderContainer &container, QWidget *parent = nullptr);

    Mode mode() const { return mode_; }
    // Parts of the current mode; null when not shown.
    LoadErrorPane *loadError() const { return loadError_; }
    OfflineRegister *offlineRegister() const { return offline_; }
    OfflineModeBanner *offlineBanner() const { return banner_; }
    MenuPanel *menuPanel() const { return menu_; }
    ResponsivePanels *sellingPanels() const { return panels_; }
    TotalsPanel *totalsPanel() const { return totalsPanel_; }

private:
    void render();
    void render(const AsyncValue<PosState> &value);
    void show(Mode mode, bool offline);
    QWidget *buildSelling(bool offline);

    ProviderContainer &container_;
    QStackedWidget *stack_;
    QWidget *spinner_;
    QWidget *content_ = nullptr;
    Mode mode_ = Mode::building;
    bool sellingOffline_ = false;
    bool shownOnce_ = false;

    QPointer<LoadErrorPane> loadError_;
    QPointer<OfflineRegister> offline_;
    QPointer<OfflineModeBanner> banner_;
    QPointer<MenuPanel> menu_;
    QPointer<ResponsivePanels> panels_;
    QPointer<OrderPanel> orderPanel_;
    QPointer<TotalsPanel> totalsPanel_;
};

} // namespace corvane
