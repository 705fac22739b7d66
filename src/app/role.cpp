/*
 * Each lookup gives an empty result when it does not apply; the first filled one becomes the Role.
 */
#include "app/role.h"

namespace corvane {

Role chooseRole(const QStringList &arguments)
{
    if (auto edge = edgeArgs(arguments)) {
        return *edge;
    }
    if (auto display = customerDisplayArgs(arguments)) {
        return *display;
    }
    if (auto display = readCustomerDisplayRequest()) {
        return *display;
    }
    return TillRole{};
}

} // namespace corvane
