#pragma once

// Refreshes the register's offline caches (configuration, menu, tables) and the menu photos
// from the cloud. Started after every successful sync run, not awaited.

#include "core/provider.h"
#include "data/remote/api_client.h"

#include <qcoro/qcorotask.h>

namespace corvane {

class OfflinePrefetch {
public:
    explicit OfflinePrefetch(ApiClient client) : client_(std::move(client)) {}

    // With a fresh cart id: the configuration (no branch id) is saved; when it names a
    // `menu_id`, that menu is saved and its photos warmed. A failure there skips the rest of
    // that leg. Then, in every case, the tables are fetched and saved. Never fails.
    QCoro::Task<> warm() const;

private:
    ApiClient client_;
};

// Over the till's one API client.
extern Provider<OfflinePrefetch> offlinePrefetchProvider;

} // namespace corvane
