#pragma once

#include <QString>

class QFrame;
class QIcon;
class QLabel;
class QWidget;

namespace corvane {

// A label that shows its text as given (never as rich text), wrapped unless `wrap` is false.
QLabel *plainLabel(QWidget *parent, bool wrap = true);

// A tooltip that shows `text` as given: text that Qt would take for rich text (a name such as
// "<b>x</b>") is escaped inside a rich-text frame, so its characters show as typed.
QString plainToolTip(const QString &text);

// A label of exactly `size` x `size` showing `icon`.
QLabel *iconLabel(const QIcon &icon, int size, QWidget *parent);

// The start of the line in `widget`'s reading direction, whatever the text's own direction: Qt
// aligns a label by its text, so a Latin name in an Arabic page would stand at the left.
void alignToLineStart(QLabel *label);

// A one-pixel line across its parent, in the palette's outline colour.
QFrame *divider(QWidget *parent);

} // namespace corvane
