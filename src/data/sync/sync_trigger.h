#pragma once

// The hook through which the sign-in asks for a sync run right after a successful sign-in
// (by password or by quick PIN), without waiting for it. It is the sync controller's
// "sync now"; until that controller exists the hook does nothing.
//
// The function stays alone in its source file: tests link a recording version of their own in
// its place.

namespace corvane {

class ProviderContainer;

// Starts a sync run and returns at once; a run already under way makes this do nothing.
void requestSyncRun(ProviderContainer &container);

} // namespace corvane
