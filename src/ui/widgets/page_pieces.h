#pragma once

// Small moves the back office's pages share.

#include <QString>

#include <vector>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace corvane {

// Puts `content` into `scroll` and lets the content it had go once control is back in the
// event loop (a signal of the old content may still be running).
void replaceScrollContent(QScrollArea *scroll, QWidget *content);

// Puts `stops` right after `previous` in the Tab order, in their order, skipping those that take
// no focus; rows made after the page's own buttons would otherwise come after them.
void chainTabOrder(QWidget *previous, const std::vector<QWidget *> &stops);

// The controls under `root` that Tab stops at, in the order their layouts place them (reading
// order), whatever order they were made or moved into the window in.
std::vector<QWidget *> layoutTabStops(QWidget *root);

// Places a floating button at the bottom end of its parent (the right in English, the left in
// Arabic), 16 pixels from the edges and above `bottom` (the parent's height, or the top of a bar
// along the bottom), sized to its text, and raises it over the page.
void placeFloatingButton(QWidget *button, int bottom);

// The heading of a back-office page: its title with a count pill beside it (hidden until
// shown), a line under it, and a filled Add button at the end. Object names are `prefix`
// followed by "_title", "_count" and "_add".
struct PageHeading {
    QLabel *title;
    QLabel *count;
    QLabel *subtitle;
    QPushButton *add;
};
PageHeading addPageHeading(QBoxLayout *column, const QString &prefix, QWidget *parent);

} // namespace corvane
