#include "data/sync/sync_trigger.h"

namespace corvane {

void requestSyncRun(ProviderContainer &) {}

} // namespace corvane
