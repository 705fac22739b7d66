/*
 * Reduces a container to its guard object, so that one check covers all kinds of owner. A null
 * container is added as a null object and counts as gone.
 */
#include "core/lifetime.h"

#include "core/provider.h"

#include <algorithm>

namespace corvane {

Alive &Alive::add(const ProviderContainer &container)
{
    return add(container.guard());
}

Alive &Alive::add(const ProviderContainer *container)
{
    return add(container ? container->guard() : nullptr);
}

bool Alive::alive() const
{
    // With no owners added, this is true.
    return std::all_of(objects_.begin(), objects_.end(), [](const QPointer<const QObject> &o) { return !o.isNull(); }) &&
           std::all_of(watches_.begin(), watches_.end(), [](const LifeWatch &w) { return w.alive(); }) &&
           std::all_of(checks_.begin(), checks_.end(), [](const std::function<bool()> &check) { return check(); });
}

} // namespace corvane
