#include "data/sync/connectivity.h"

#include "core/first_frame.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QTimer>

namespace corvane {

namespace {

// How often the interface watch looks at the machine's interfaces when no connectivity
// backend can be loaded.
constexpr int kInterfacePollMs = 3000;

bool loadConnectivityBackend()
{
    static const bool loaded = QNetworkInformation::instance()
        || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded;
}

// QNetworkInformation's reachability when a backend loads, else the interface watch. The
// backend (plugins, and the libraries they bring) is loaded after the till's first frame; until
// then the state stays loading, as it does before any first report.
class PlatformConnectivityWatcher : public ConnectivityWatcher {
public:
    void start() override
    {
        afterFirstFrame(this, [this]() {
            if (loadConnectivityBackend()) {
                startReachability();
            } else {
                startInterfaceWatch();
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

    void startInterfaceWatch()
    {
        connect(&timer_, &QTimer::timeout, this, [this]() {
            const bool now = scanInterfaces();
            if (now != last_) {
                last_ = now;
                emit changed(now);
            }
        });
        last_ = scanInterfaces();
        timer_.start(kInterfacePollMs);
        emit changed(last_);
    }

    static bool scanInterfaces()
    {
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : interfaces) {
            const auto flags = iface.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
                && !flags.testFlag(QNetworkInterface::IsLoopBack) && !iface.addressEntries().isEmpty()) {
                return true;
            }
        }
        return false;
    }

    QTimer timer_;
    bool last_ = false;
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
