#pragma once

class QIcon;
class QLabel;
class QWidget;

namespace corvane {

// A label that shows its text as given (never as rich text), wrapped unless `wrap` is false.
QLabel *plainLabel(QWidget *parent, bool wrap = true);

// A label of exactly `size` x `size` showing `icon`.
QLabel *iconLabel(const QIcon &icon, int size, QWidget *parent);

} // namespace corvane
