#include "app/bootstrap.h"

#include "app/error_hooks.h"

#include "core/app_info.h"
#include "core/diagnostics.h"
#include "core/first_frame.h"
#include "data/backup/backup_service.h"
#include "data/branch/branch_store.h"
#include "data/local/app_database.h"
#include "data/locale/locale_store.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "data/register/photo_cache.h"
#include "data/tenant/tenant_store.h"
#include "edge/edge_app.h"
#include "edge/edge_entrypoint.h"
#include "ui/app/corvane_app.h"
#include "ui/app/role_windows.h"
#include "ui/backup/backup_file_dialog.h"
#include "ui/printing/system_printing.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace corvane {

namespace {

// When the till's window has not painted by then (a window the system keeps hidden), the work
// waiting for its first frame runs anyway.
constexpr int kFirstFrameFallbackMs = 3000;

// Opens the first-frame gate once the first paint of the window has ended and what it left
// queued has run (two turns of the event loop later), or after the fallback time.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch()
    {
        QTimer::singleShot(kFirstFrameFallbackMs, this, [this]() { open(); });
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this]() { QTimer::singleShot(0, this, [this]() { open(); }); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void open()
    {
        if (opened_) {
            return;
        }
        opened_ = true;
        qApp->removeEventFilter(this);
        firstFrameShown();
    }

    bool painted_ = false;
    bool opened_ = false;
};

} // namespace

StartedRole::StartedRole() = default;
StartedRole::~StartedRole() = default;
StartedRole::StartedRole(StartedRole &&) noexcept = default;
StartedRole &StartedRole::operator=(StartedRole &&) noexcept = default;

StartedRole bootstrapTill()
{
    Diagnostics::init(DiagnosticsRole::pos);
    installToolkitErrorHooks();

    const auto tenant = TenantStore::load();
    const auto locale = LocaleStore::load();
    const auto printers = PrinterStore::load();
    const auto branch = BranchStore::load();

    PhotoCache::init();

    StartedRole started;
    started.container = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(tenant),
        initialLocaleProvider.overrideWithValue(locale),
        initialPrintersProvider.overrideWithValue(printers),
        initialSelectedBranchProvider.overrideWithValue(branch),
        tenantBaseUrlRule(),
        backupPlatformProvider.overrideWith(backupPlatformWithFileDialog),
        systemPrintingProvider.overrideWithValue(qtSystemPrinting()),
    });
    started.window = std::make_unique<CorvaneApp>(*started.container);
    return started;
}

StartedRole bootstrapCustomerDisplay(const DisplayRequest &request)
{
    Diagnostics::init(DiagnosticsRole::customerDisplay);
    // The request came from our own arguments or environment: a request file left for the same
    // cart must not turn the next plain start into a display.
    discardDisplayRequestFor(request.cartId);

    StartedRole started;
    started.container = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(request.tenantSlug),
        initialLocaleProvider.overrideWithValue(request.locale),
        tenantBaseUrlRule(),
    });
    started.window = std::make_unique<CustomerDisplayWindow>(*started.container, request.cartId);
    Diagnostics::note(QStringLiteral("customer display: window \"%1\" for cart %2")
                          .arg(started.window->windowTitle(), request.cartId));
    return started;
}

StartedRole bootstrapEdge(const EdgeRequest &request)
{
    Diagnostics::init(DiagnosticsRole::edge);
    StartedRole started;
    started.edge = startEdge(request);
    EdgeRuntime &edge = *started.edge;
    started.window = std::make_unique<EdgeApp>(*edge.server, edge.identity, edge.tls, edge.pairing, edge.branch,
                                               edge.devices, edge.orders ? &*edge.orders : nullptr, edge.preferences);
    return started;
}

int runCorvane(int argc, char **argv)
{
    CorvaneApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    installTerminateLogger();
    applyCorvaneTheme(app);

    StartedRole started;
    std::unique_ptr<FirstFrameWatch> firstFrame;
    try {
        const Role role = chooseRole(QCoreApplication::arguments().mid(1));
        if (const auto *edge = std::get_if<EdgeRequest>(&role)) {
            started = bootstrapEdge(*edge);
        } else if (const auto *display = std::get_if<DisplayRequest>(&role)) {
            started = bootstrapCustomerDisplay(*display);
        } else {
            // What the first screen does not need waits for its first frame.
            awaitFirstFrame();
            firstFrame = std::make_unique<FirstFrameWatch>();
            started = bootstrapTill();
        }
    } catch (...) {
        // Start-up stopped before its window: the log is the only trace.
        Diagnostics::record(std::current_exception(), QStringLiteral("uncaught"));
        return 1;
    }
    started.window->show();
    const int code = app.exec();
    started.window.reset();
    started.edge.reset();
    started.container.reset();
    // A sync run or first download still in flight holds its database: close and join every
    // database now, while the application and its network managers still exist.
    AppDatabase::closeAll();
    return code;
}

} // namespace corvane
