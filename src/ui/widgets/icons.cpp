#include "ui/widgets/icons.h"

namespace corvane {

QIcon appIcon(const QString &name)
{
    return QIcon(QStringLiteral(":/assets/icons/") + name + QStringLiteral(".svg"));
}

QString assetPath(const QString &name)
{
    return QStringLiteral(":/") + name;
}

} // namespace corvane
