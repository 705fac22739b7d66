#pragma once

#include "app/role.h"
#include "core/provider.h"

#include <QWidget>

#include <memory>

namespace corvane {

struct EdgeRuntime;

// What a started role keeps alive: its state container (none for the edge), the edge's stores
// and server (edge only) and its window.
struct StartedRole {
    StartedRole();
    ~StartedRole();
    StartedRole(StartedRole &&) noexcept;
    StartedRole &operator=(StartedRole &&) noexcept;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<EdgeRuntime> edge;
    std::unique_ptr<QWidget> window;
};

// The till's start-up: log, error hooks, device files, photo folder, then the root view inside
// the state container. Throws when the start-up cannot finish (the caller logs it).
StartedRole bootstrapTill();
// The customer display's start-up: its own log and state container, no device file read.
StartedRole bootstrapCustomerDisplay(const DisplayRequest &request);
// The edge role's start-up (no state container).
StartedRole bootstrapEdge(const EdgeRequest &request);

// The executable's entry: picks the role, starts it and runs the event loop.
int runCorvane(int argc, char **argv);

} // namespace corvane
