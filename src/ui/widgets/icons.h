#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace corvane {

// An icon of the till's own set by its standard name (for example "storefront").
QIcon appIcon(const QString &name);
// The same icon with every painted pixel in `colour` (light icons on dark backgrounds).
QIcon appIcon(const QString &name, const QColor &colour);
// The resource path of an asset such as "assets/logo.svg".
QString assetPath(const QString &name);

} // namespace corvane
