#pragma once

// How the sync state of a local row looks wherever a row shows it (the conflicts' badge, the
// catalogue's rows): a green cloud-done icon and "Synced", an amber cloud-upload icon and
// "Pending", or a red error icon and "Conflict".

#include "data/local/sync_status.h"

#include <QColor>
#include <QString>

namespace corvane {

struct SyncBadgeLook {
    QColor colour;
    QString icon; // an icon name of the till's set
    QString key;  // the text table's key of the label
};

SyncBadgeLook syncBadgeLook(SyncStatus status);

} // namespace corvane
