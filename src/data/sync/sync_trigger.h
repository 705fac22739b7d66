#pragma once

// How screens ask for a sync run without waiting for it (after a sign-in, by password or by
// quick PIN): the sync controller's "sync now". A run already under way makes it do nothing.

namespace corvane {

class ProviderContainer;

void requestSyncRun(ProviderContainer &container);

} // namespace corvane
