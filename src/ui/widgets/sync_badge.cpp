/*
 * Maps a row's sync status to the colour, icon name and label key that represent it.
 */
#include "ui/widgets/sync_badge.h"

#include "ui/theme/theme.h"

namespace corvane {

SyncBadgeLook syncBadgeLook(SyncStatus status)
{
    if (status == SyncStatus::pendingPush) {
        return {palette::offlineAmber, QStringLiteral("cloud_upload"), QStringLiteral("Pending")};
    }
    if (status == SyncStatus::conflict) {
        return {palette::offlineRed, QStringLiteral("error"), QStringLiteral("Conflict")};
    }
    // Any status other than the two tested above gets the synced look.
    return {QColor(0x4C, 0xAF, 0x50), QStringLiteral("cloud_done"), QStringLiteral("Synced")};
}

} // namespace corvane
