#include "data/sync/till_offline.h"

namespace corvane {

Provider<bool> tillOfflineProvider([](Ref &) { return false; }, QStringLiteral("tillOffline"));

} // namespace corvane
