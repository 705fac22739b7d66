#pragma once

// Enter and Return press the focused button everywhere in the application, as a keyboard user
// of a till expects. Qt does this only for push buttons inside dialogs; the screens' cards and
// tiles (branches, saved accounts, home tiles, navigation entries) are buttons outside any
// dialog, which Tab reaches but Enter did not press.
//
// Enter on a closed drop-down opens its list; in its open list, Enter chooses the entry. Either
// way the dialog around it hears nothing of that key.

namespace corvane {

// A button with this property set to true is left alone: Enter goes on to its parents (a
// form's switch, where Enter saves the form).
inline constexpr const char *kEnterGoesToForm = "enterGoesToForm";

// Installs the application-wide filter once; later calls do nothing.
void installEnterActivatesButtons();

} // namespace corvane
