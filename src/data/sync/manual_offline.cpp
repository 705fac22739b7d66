/*
 * Defines the one shared provider behind the manual offline flag.
 */
#include "data/sync/manual_offline.h"

namespace corvane {

NotifierProvider<ManualOffline> manualOfflineProvider(QStringLiteral("manualOffline"));

} // namespace corvane
