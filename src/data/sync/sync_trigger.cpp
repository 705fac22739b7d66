/*
 * Starts the controller's run detached, so the caller does not wait for it.
 */
#include "data/sync/sync_trigger.h"

#include "core/task.h"
#include "data/sync/sync_controller.h"

namespace corvane {

void requestSyncRun(ProviderContainer &container)
{
    runDetached(container.notifier(syncControllerProvider).syncNow(), QStringLiteral("sync-now"));
}

} // namespace corvane
