#include "data/sync/connectivity.h"

#include "core/first_frame.h"
#include "data/sync/link_watch.h"

#include <QNetworkInformation>
#include <QTimer>

namespace corvane {

namespace {

// The networkmanager backend is the one that reports changes on this platform; the glib backend
// (the one that loads without NetworkManager) reads the state once and never again. Without
// NetworkManager on the system bus the backend does not load.
bool loadNetworkManagerBackend()
{
    static const bool loaded = []() {
        const QString name = QStringLiteral("networkmanager");
        if (const QNetworkInformation *info = QNetworkInformation::instance()) {
            return info->backendName().compare(name, Qt::CaseInsensitive) == 0;
        }
        return QNetworkInformation::loadBackendByName(name);
    }();
    return loaded;
}

// NetworkManager's reachability when it answers, else the till's own watch of routes and links.
// Either is set up after the till's first frame (the backend's plugin, and the libraries it
// brings, load there); until then the state stays loading, as it does before any first report.
class PlatformConnectivityWatcher : public ConnectivityWatcher {
public:
    void start() override
    {
        afterFirstFrame(this, [this]() {
            if (loadNetworkManagerBackend()) {
                startReachability();
            } else {
                startLinkWatch();
            }
        });
    }

private:
    void startReachability()
    {
        QNetworkInformation *info = QNetworkInformation::instance();
        if (!info) {
            emit failed(QStringLiteral("No connectivity backend"));
            return;
        }
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) { emit changed(connectedBy(reachability)); });
        emit changed(connectedBy(info->reachability()));
    }

    // Unknown counts as connected: a run will tell whether the cloud answers.
    static bool connectedBy(QNetworkInformation::Reachability reachability)
    {
        return reachability != QNetworkInformation::Reachability::Disconnected;
    }

    void startLinkWatch()
    {
        auto *watch = new LinkWatch(makeSystemLinkReader());
        watch->setParent(this);
        connect(watch, &ConnectivityWatcher::changed, this, &ConnectivityWatcher::changed);
        connect(watch, &ConnectivityWatcher::failed, this, &ConnectivityWatcher::failed);
        watch->start();
    }
};

} // namespace

std::shared_ptr<ConnectivityWatcher> makePlatformConnectivityWatcher()
{
    return std::make_shared<PlatformConnectivityWatcher>();
}

Provider<std::shared_ptr<ConnectivityWatcher>> connectivityWatcherProvider(
    [](Ref &) { return makePlatformConnectivityWatcher(); }, QStringLiteral("connectivityWatcher"));

AsyncValue<bool> ConnectivityStream::build()
{
    std::shared_ptr<ConnectivityWatcher> watcher = ref().watch(connectivityWatcherProvider);
    // A new guard drops the connections of an earlier build.
    guard_ = std::make_unique<QObject>();
    std::weak_ptr<Notifier<AsyncValue<bool>>> weak = weak_from_this();
    QObject::connect(watcher.get(), &ConnectivityWatcher::changed, guard_.get(), [weak](bool connected) {
        if (auto self = weak.lock()) {
            self->setState(AsyncValue<bool>::data(connected));
        }
    });
    QObject::connect(watcher.get(), &ConnectivityWatcher::failed, guard_.get(), [weak](const QString &message) {
        if (auto self = weak.lock()) {
            self->setState(AsyncValue<bool>::errorAfter(self->state(), std::make_exception_ptr(Error(message))));
        }
    });
    // The first report comes like every later one, after the value exists: a stream's first
    // value arrives after its listeners were set up.
    QTimer::singleShot(0, guard_.get(), [watcher]() { watcher->start(); });
    return AsyncValue<bool>::loading();
}

NotifierProvider<ConnectivityStream> connectivityStreamProvider(QStringLiteral("connectivityStream"));

bool isConnected(const AsyncValue<bool> &value)
{
    return value.isData() && value.value();
}

} // namespace corvane
