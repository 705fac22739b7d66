#pragma once

// The few symbols the language toggle and dialog draw, as vector icons in a given colour.

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace corvane {

QIcon translateIcon(const QColor &color);
QIcon closeIcon(const QColor &color);
// A check mark filling `box`.
void paintCheckMark(QPainter &painter, const QRectF &box, const QColor &color);

} // namespace corvane
