#include "ui/app/corvane_app.h"

#include "core/provider.h"
#include "data/branch/available_branches.h"
#include "data/branch/branch_store.h"
#include "data/calls/call_relay_server.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/pos/offline_prefetch.h"
#include "data/pos/settings_refresh.h"
#include "data/printing/print_failures.h"
#include "data/printing/printer_directory.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_download_store.h"
#include "data/sync/sync_controller.h"
#include "data/tenant/tenant_store.h"
#include "ui/calls/incoming_call_screen.h"
#include "ui/l10n/language.h"
#include "ui/orders/orders_view.h"
#include "ui/shell/shell.h"
#include "ui/signin/branch_picker_screen.h"
#include "ui/signin/lock_screen.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/tenant_picker_screen.h"
#include "ui/sync/sync_download_screen.h"
#include "ui/tables/tables_view.h"
#include "ui/theme/theme.h"
#include "ui/widgets/combo_wheel_guard.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/placeholder_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Replaces the single child of a gate when the key of what it should show changes.
void swapContent(QWidget *gate, QPointer<QWidget> &content, QString &contentKey, QWidget *next, const QString &key)
{
    if (content && contentKey == key) {
        delete next;
        return;
    }
    auto *layout = static_cast<QVBoxLayout *>(gate->layout());
    if (content) {
        layout->removeWidget(content);
        content->deleteLater();
    }
    content = next;
    contentKey = key;
    layout->addWidget(next);
}
} // namespace

CorvaneApp::CorvaneApp(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), navigator_(new Navigator(this)), messenger_(new Messenger(this))
{
    setWindowTitle(QStringLiteral("Corvane"));
    installEnterActivatesButtons();
    installComboWheelGuard();
    installReadingDirectionFields();
    // The till opens over the screen's whole available area (the window manager's panels and
    // the window's title bar stay visible); restored, it keeps that size.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        resize(screen->availableGeometry().size());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    auto *layout = new QStackedLayout(this);
    layout->setStackingMode(QStackedLayout::StackAll);
    layout->addWidget(navigator_);
    container_.notifier(navigatorProvider).install(navigator_);
    container_.notifier(messengerProvider).install(messenger_);
    // The register's tables action and dine-in table picker open the tables screens.
    installTableScreens(container_);
    // The register's "Orders" action pushes the orders screen.
    installOrdersScreen(container_);
    // Documents printed in the background report their failures; the window shows each one.
    container_.listen(printFailuresProvider, this, [this](const PrintFailureReport &failure) {
        messenger_->show(failure.notice, palette::error);
    });

    // The automatic sync triggers live as long as the window, before and after sign-in.
    container_.listen(autoSyncProvider, this, [](const bool &) {});
    container_.read(autoSyncProvider);
    // What follows a successful sync run: the register caches' refresh, then the printer import.
    container_.listen(offlinePrefetchAfterSyncProvider, this, [](const bool &) {});
    container_.read(offlinePrefetchAfterSyncProvider);
    container_.listen(printerImportAfterSyncProvider, this, [](const bool &) {});
    container_.read(printerImportAfterSyncProvider);
    // A settings section's save seen landed late refreshes what a save refreshes.
    container_.listen(settingsLandedRefreshProvider, this, [](const bool &) {});
    container_.read(settingsLandedRefreshProvider);
    // A sync run refused as unauthorized sends the till back to sign-in, but only when the run
    // went out with the token that is still current: a run without a token, or one that
    // started before a new sign-in, signs nobody out.
    container_.listen(syncControllerProvider, this, [this](const SyncEngineState &state) {
        if (state.phase != SyncPhase::unauthorized) {
            return;
        }
        const std::optional<QString> &runToken = container_.notifier(syncControllerProvider).runToken();
        if (!runToken || runToken != container_.read(authTokenProvider)) {
            return;
        }
        returnToSignInAfterUnauthorizedSync(container_);
    });

    const auto rebuild = [this](const auto &) { recompute(); };
    container_.listen(tenantSlugProvider, this, rebuild);
    container_.listen(authTokenProvider, this, rebuild);
    container_.listen(appLockedProvider, this, rebuild);
    // The application's language follows the container's, applied before the screens re-render.
    container_.listen(applicationLanguageProvider, this, [](const QString &) {}, true);
    recompute();
    // The call relay runs while somebody is signed in; its calls show over every screen. The
    // card listens after the gate, so an unlock shows it over the screen the gate put back.
    container_.read(callRelayProvider);
    new IncomingCallOverlay(container_, this);
}

CorvaneApp::~CorvaneApp() = default;

void CorvaneApp::recompute()
{
    Home next;
    if (!container_.read(tenantSlugProvider)) {
        next = Home::TenantPicker;
    } else if (!container_.read(authTokenProvider)) {
        next = Home::Login;
    } else if (container_.read(appLockedProvider)) {
        next = Home::Lock;
    } else {
        next = Home::Branch;
    }
    if (hasHome_ && next == home_) {
        return;
    }
    home_ = next;
    hasHome_ = true;
    // Made inside the navigator: a screen made alone and moved in afterwards takes on the
    // window's style there, and its whole layout is measured once for that and again when shown.
    QWidget *screen = nullptr;
    switch (next) {
    case Home::TenantPicker:
        screen = new TenantPickerScreen(container_, navigator_);
        break;
    case Home::Login:
        screen = new LoginScreen(container_, navigator_);
        break;
    case Home::Lock:
        screen = new LockScreen(container_, navigator_);
        break;
    case Home::Branch:
        screen = new BranchGate(container_, navigator_);
        break;
    }
    // Leaving the signed-in part (sign-out, lock, tenant change): the pages pushed over the
    // shell belong to the previous user and go with it.
    if (home_ != Home::Branch && navigator_->home() && qobject_cast<BranchGate *>(navigator_->home())) {
        navigator_->clearPages();
    }
    navigator_->setHome(screen);
}

void returnToSignInAfterUnauthorizedSync(ProviderContainer &container)
{
    // The token goes first: the gate moves straight to sign-in, and the branch gate does not
    // react (and fetch the branch list) to a branch that disappears under a token being dropped.
    container.notifier(authTokenProvider).clear();
    container.notifier(selectedBranchProvider).clear();
}

// --- BranchGate -------------------------------------------------------------------------------

BranchGate::BranchGate(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    container_.listen(selectedBranchProvider, this, [this](const auto &) { recompute(); });
    recompute();
}

void BranchGate::recompute()
{
    // The gate belongs to a signed-in till. Once the token is gone the root gate is replacing
    // it with sign-in, and a branch cleared on the way out must not ask the cloud for the
    // branch list (without a token) nor start a download.
    if (!container_.read(authTokenProvider)) {
        branches_.cancel();
        return;
    }
    if (const auto branch = container_.read(selectedBranchProvider)) {
        branches_.cancel();
        swapContent(this, content_, contentKey_, new DownloadGate(container_, branch),
                    QStringLiteral("download:%1").arg(*branch));
        return;
    }
    // Watched only while no branch is selected; the list is fetched again after each sign-in.
    if (!branches_.active()) {
        branches_ = container_.subscribe(availableBranchesProvider, [this](const auto &) { recompute(); });
    }
    const auto branches = container_.read(availableBranchesProvider);
    if (branches.isLoading()) {
        swapContent(this, content_, contentKey_, new ProgressPage, QStringLiteral("loading"));
    } else if (branches.hasError() || branches.value().size() < 2) {
        swapContent(this, content_, contentKey_, new DownloadGate(container_, std::nullopt),
                    QStringLiteral("download:none"));
    } else {
        swapContent(this, content_, contentKey_, new BranchPickerScreen(container_, branches.value()),
                    QStringLiteral("picker"));
    }
}

// --- DownloadGate -----------------------------------------------------------------------------

DownloadGate::DownloadGate(ProviderContainer &container, std::optional<qint64> branchId, QWidget *parent)
    : QWidget(parent), container_(container), branchId_(branchId)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    container_.listen(initialDownloadDoneProvider(branchId_), this, [this](const auto &) { recompute(); });
    recompute();
}

void DownloadGate::recompute()
{
    const auto done = container_.read(initialDownloadDoneProvider(branchId_));
    if (done.isLoading() && !done.hasValue() && !done.hasError()) {
        show(new ProgressPage, QStringLiteral("loading"));
    } else if (done.hasError() || (done.hasValue() && done.value())) {
        show(new Shell(container_), QStringLiteral("shell"));
    } else {
        show(new SyncDownloadScreen(container_, branchId_), QStringLiteral("download"));
    }
}

void DownloadGate::show(QWidget *content, const QString &key)
{
    swapContent(this, content_, contentKey_, content, key);
}

} // namespace corvane
