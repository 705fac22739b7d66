/*
 * Makes the till pick up changed settings, either by a direct call or when an earlier save is seen
 * to land. The provider only listens and filters; refreshAfterSettingsSaved() does the work in
 * both cases.
 */
#include "data/pos/settings_refresh.h"

#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/remote/record_landings.h"
#include "data/settings/settings_api.h"

namespace corvane {

void refreshAfterSettingsSaved(ProviderContainer &container)
{
    if (container.isDestroying()) {
        return;
    }
    container.invalidate(appSettingsProvider);
    container.invalidate(posMenuProvider);
    if (container.exists(posControllerProvider)) {
        runDetached(container.notifier(posControllerProvider).refetchCart(), QStringLiteral("settings-refetch-cart"));
    }
}

Provider<bool> settingsLandedRefreshProvider(
    [](Ref &ref) {
        // The listener outlives this call, so it captures the container's address and not the ref
        // parameter.
        ProviderContainer *container = &ref.container();
        ref.listen(recordLandedProvider, [container](const RecordLandings &before, const RecordLandings &after) {
            if (landedBetween(before, after, QStringLiteral("settings/"))) {
                refreshAfterSettingsSaved(*container);
            }
        });
        return true;
    },
    QStringLiteral("settingsLandedRefresh"));

} // namespace corvane
