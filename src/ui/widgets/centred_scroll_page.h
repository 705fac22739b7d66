#pragma once

#include <QString>

class QWidget;

namespace corvane {

// Fills `screen` with a frameless, transparent scroll area over the screen's whole area. Its page,
// named `pageName` for style sheets, holds `content` in the middle of a row, centred vertically.
// Returns the page.
QWidget *addCentredScrollPage(QWidget *screen, QWidget *content, const QString &pageName);

} // namespace corvane
