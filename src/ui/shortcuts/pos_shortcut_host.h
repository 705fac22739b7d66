#pragma once

// The register screen's keyboard shortcuts: a frame around the register layout that turns key
// presses bound in posShortcutMapProvider into register actions.

#include "data/shortcuts/shortcuts.h"

#include <QWidget>

#include <functional>
#include <map>

namespace corvane {

// True when the focused widget is an editable text field or lies inside one: shortcuts then
// leave the key to the field.
bool posTextInputHasFocus();

// One register action a shortcut can run. `handler` is asked at the moment of the key press.
struct PosShortcutAction {
    std::function<std::function<void()>()> handler;

    bool isEnabled() const;
    // Runs the current callback, when there is one.
    void invoke() const;
};

using PosShortcutActions = std::map<PosIntent, PosShortcutAction>;

// Pay & Fire and Send To Kitchen come from the totals panel through the handlers holder (read
// at each press); the drawer, tables and customer actions call `registerAction`.
PosShortcutActions posShortcutActions(ProviderContainer &container, std::function<void(PosIntent)> registerAction);

class PosShortcutHost : public QWidget {
    Q_OBJECT
public:
    PosShortcutHost(ProviderContainer &container, PosShortcutActions actions, QWidget *child,
                    QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool handleKey(QObject *receiver, QKeyEvent *key);
    // Text typed while the host itself has the keyboard goes on to its first stop when that is
    // a text field (the menu's search); false when the key is no text or there is none.
    bool typeIntoSearch(QKeyEvent *key);
    // Gives the keyboard to the register when its window's focus lies outside it (or nowhere).
    void takeKeyboard();

    // Keeps the keyboard in the register when the control that had it goes (hidden by what it
    // did, as the order type's chips after a table is picked), also when that happens under a
    // dialog: the keyboard would land on the top bar's first control.
    void followFocus(QWidget *old, QWidget *now);

    PosShortcutActions actions_;
    PosShortcutMap map_;
    bool keyboardLeftWithWindow_ = false;
};

} // namespace corvane
