#pragma once

// Shared look of the register's dialogs: touch-sized buttons, tinted colours and the display
// form of the cloud's names. Every target a finger taps is at least kTouchTarget high.

#include "core/json.h"
#include "ui/theme/theme.h"

#include <QColor>
#include <QList>
#include <QString>

class QPushButton;
class QScrollArea;
class QWidget;
class QLabel;

namespace corvane {

class AppLocalizations;

inline constexpr int kTouchTarget = 48;

// A colour in style sheet form, alpha included: "rgba(r,g,b,a)".
QString cssRgba(const QColor &colour);

// A filled button in `colour` with white text, kTouchTarget high.
QPushButton *filledButton(const QColor &colour, QWidget *parent);
// A button drawn as its label in `colour`, kTouchTarget high.
QPushButton *textButton(const QColor &colour, QWidget *parent);
// A round close button (a cross in `colour`), kTouchTarget square.
QPushButton *closeButton(QWidget *parent, const QColor &colour = palette::greyCool);
// A plain-text label in `pixelSize` and `weight` (QFont::Weight), in `colour`.
QLabel *styledLabel(QWidget *parent, int pixelSize, int weight, const QColor &colour, bool wrap = true);
// Gives `label` (plain text) the look styledLabel() makes; returns it.
QLabel *styleLabel(QLabel *label, int pixelSize, int weight, const QColor &colour, bool wrap = true);

// The display text of a name from the cloud: a translation map (as a map or as its JSON text)
// in the language of `l10n`; a number in its text form; absent or null as "".
QString displayName(const Json &value, const AppLocalizations &l10n);
// displayName of `object[key]`.
QString displayNameOf(const Json &object, const char *key, const AppLocalizations &l10n);

// Puts `widgets` right after `anchor` in the window's Tab order, in their order (tiles made
// after the window's other controls would otherwise come last).
void tabAfter(QWidget *anchor, const QList<QWidget *> &widgets);

// A frameless scroll area that scrolls up and down only and sizes its widget to its width; it
// takes no focus (the controls inside do).
QScrollArea *verticalScrollArea(QWidget *parent);

// A vertical scroll area around `content` that asks for the whole height of its content, so that
// a dialog shows all of its form while the window has room and scrolls only after; it asks again
// whenever the content changes (an error line shown under a field).
QScrollArea *contentHighScrollArea(QWidget *content, QWidget *parent);

// Scrolls `area` so that the whole of `child` is in view with `margin` around it (a text field's
// own ensureWidgetVisible shows only its cursor, leaving the field's edge cut).
void showWholeIn(QScrollArea *area, QWidget *child, int margin);

// The text of a money value of the cloud: a map's `formatted`, nothing for none or null, any
// other value its plain text.
QString moneyText(const Json *value);

// The dialog's rounded white card style (applied to a dialog's object name).
QString dialogCardStyle(const QString &objectName, int radius);

} // namespace corvane
