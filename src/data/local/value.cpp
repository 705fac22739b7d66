/*
 * Gives a real its text through shortestDouble, as one valueText overload.
 */
#include "data/local/value.h"

#include "core/json.h"

namespace corvane {

QString valueText(double v)
{
    return shortestDouble(v);
}

} // namespace corvane
