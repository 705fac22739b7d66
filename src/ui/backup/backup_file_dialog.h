#pragma once

// The backup's save dialog on the till: Qt's own file dialog (the same on every desktop, in the
// application's language), over the till's window and sized for touch.

#include "data/backup/backup_service.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QFileDialog;

namespace corvane {

class Navigator;

// Asks where to save over the navigator's window, offering `suggestedName`; none when
// cancelled. Without a window of the till there is no dialog (SaveDialogUnavailable).
QCoro::Task<std::optional<QString>> chooseBackupFile(QPointer<Navigator> navigator, QString suggestedName);

// The standard folders with chooseBackupFile over the window of the container's navigator as the
// save dialog (the recipe the till's start-up installs: backupPlatformProvider.overrideWith(...)).
BackupPlatform backupPlatformWithFileDialog(Ref &ref);

// The dialog while it is open (tests), or null.
QFileDialog *openBackupFileDialog();

} // namespace corvane
