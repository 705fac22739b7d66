#pragma once

// Enter and Return press the focused button everywhere in the application, as a keyboard user
// of a till expects. Qt does this only for push buttons inside dialogs; the screens' cards and
// tiles (branches, saved accounts, home tiles, navigation entries) are buttons outside any
// dialog, which Tab reaches but Enter did not press.

namespace corvane {

// Installs the application-wide filter once; later calls do nothing.
void installEnterActivatesButtons();

} // namespace corvane
