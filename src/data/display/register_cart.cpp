#include "data/display/register_cart.h"

#include "data/pos/pos_controller.h"

#include <QUuid>

namespace corvane {

Provider<QString> registerCartIdProvider([](Ref &) { return QUuid::createUuid().toString(QUuid::WithoutBraces); },
                                         QStringLiteral("registerCartId"));

QString registerCartId(ProviderContainer &container)
{
    return posCartId(container);
}

} // namespace corvane
