#pragma once

#include <QString>

class QWidget;

namespace corvane {

// A centred picture for an empty area: icon, bold title, optional grey body.
QWidget *emptyPicture(const QString &icon, int iconSize, const QString &title, const QString &body, QWidget *parent);

} // namespace corvane
