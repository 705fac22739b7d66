/*
 * Works out the till's offline flag from the manual switch first and the connectivity report
 * second.
 */
#include "data/sync/till_offline.h"

#include "data/sync/connectivity.h"
#include "data/sync/manual_offline.h"

namespace corvane {

Provider<bool> tillOfflineProvider(
    [](Ref &ref) {
        if (ref.watch(manualOfflineProvider)) {
            return true;
        }
        const AsyncValue<bool> connectivity = ref.watch(connectivityStreamProvider);
        // A reload that still holds an earlier value goes on to be judged by it.
        if (connectivity.isLoading() && !connectivity.hasValue()) {
            return false;
        }
        return !isConnected(connectivity);
    },
    QStringLiteral("tillOffline"));

} // namespace corvane
