#pragma once

// Whether the machine has a network connection, as one boolean stream for the state
// container. The platform's connectivity watcher (QNetworkInformation's NetworkManager backend
// where NetworkManager answers, else the till's own watch of routes and links) feeds it; the
// container reads the watcher from connectivityWatcherProvider, which tests override with a
// watcher they drive by hand.

#include "core/async_value.h"
#include "core/provider.h"

#include <QObject>

#include <memory>

namespace corvane {

class ConnectivityWatcher : public QObject {
    Q_OBJECT
public:
    // Begins watching: reports the current state, then every change, through changed().
    virtual void start() = 0;

signals:
    // True when any connection other than "none" is up.
    void changed(bool connected);
    void failed(QString message);
};

// The platform's watcher: QNetworkInformation's reachability when its NetworkManager backend
// loads, else LinkWatch (a default route over an interface that is up; link_watch.h).
std::shared_ptr<ConnectivityWatcher> makePlatformConnectivityWatcher();

// The watcher of this container (the platform's unless overridden).
extern Provider<std::shared_ptr<ConnectivityWatcher>> connectivityWatcherProvider;

// Loading until the watcher's first report, then each report; a failure of the watcher is an
// error (which counts as "not connected"). Starts the watcher on first use; kept alive.
class ConnectivityStream : public Notifier<AsyncValue<bool>> {
public:
    AsyncValue<bool> build() override;

private:
    std::unique_ptr<QObject> guard_;
};

extern NotifierProvider<ConnectivityStream> connectivityStreamProvider;

// True when a connectivity value is a settled "connected".
bool isConnected(const AsyncValue<bool> &value);

} // namespace corvane
