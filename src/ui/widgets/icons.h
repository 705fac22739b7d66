#pragma once

#include <QIcon>
#include <QString>

namespace corvane {

// An icon of the till's own set by its standard name (for example "storefront").
QIcon appIcon(const QString &name);
// The resource path of an asset such as "assets/logo.svg".
QString assetPath(const QString &name);

} // namespace corvane
