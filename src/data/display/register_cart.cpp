/*
 * Makes the register's first cart id, a random UUID as text without braces.
 */
#include "data/display/register_cart.h"

#include <QUuid>

namespace corvane {

Provider<QString> registerCartIdProvider([](Ref &) { return QUuid::createUuid().toString(QUuid::WithoutBraces); },
                                         QStringLiteral("registerCartId"));

} // namespace corvane
