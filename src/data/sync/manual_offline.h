#pragma once

// The manual offline switch: true while the user has chosen to work offline. In memory only;
// every start of the till begins online. It does not hold back sync runs: only the automatic
// triggers look at it.

#include "core/provider.h"

namespace corvane {

class ManualOffline : public Notifier<bool> {
public:
    bool build() override { return false; }
    // Flips the flag and gives the new value.
    bool toggle()
    {
        setState(!state());
        return state();
    }
};

extern NotifierProvider<ManualOffline> manualOfflineProvider;

} // namespace corvane
