#pragma once

// The till's backup: a consistent snapshot of the local database (VACUUM INTO, or a checkpoint
// and a copy of the files made as one job of the database's worker, so no write is in flight)
// and "manifest.json", in one ZIP archive saved where the user chooses. Intermediate files live
// in a work folder that is removed at the end, whatever happened; the archive reaches the chosen
// place through a temporary file beside it and a rename, so a failure never leaves a partial
// archive there. Nothing in the program reads an archive back.
//
//   auto service = container.read(backupServiceProvider);
//   auto task = service->createBackup([](BackupProgress p) { ... });
//   std::optional<BackupResult> saved = co_await std::move(task); // none: save dialog cancelled

#include "core/provider.h"
#include "data/backup/backup_types.h"
#include "data/local/app_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Thrown by a save dialog on a platform that has none: the backup goes to the documents folder.
class SaveDialogUnavailable : public Error {
public:
    SaveDialogUnavailable() : Error(QStringLiteral("No save dialog on this platform")) {}
};

// What the backup asks of the platform.
struct BackupPlatform {
    // Asks where to save, offering `suggestedName` only; none when the user cancels. Throws
    // SaveDialogUnavailable where there is no save dialog.
    using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;
    SaveDialog chooseSaveFile;
    // The user's documents folder.
    std::function<QString()> documentsFolder;
    // The operating system's temporary folder (holds the work folder).
    std::function<QString()> temporaryFolder;

    // No save dialog; the standard documents and temporary folders.
    static BackupPlatform withoutDialog();
};

// The platform of the backup: by default without a save dialog (the till's start-up installs
// the window's file dialog).
extern Provider<BackupPlatform> backupPlatformProvider;

class BackupService {
public:
    using ProgressCallback = std::function<void(BackupProgress)>;

    BackupService(std::shared_ptr<AppDatabase> database, std::optional<QString> tenant,
                  BackupPlatform platform = BackupPlatform::withoutDialog());

    // Makes a backup: reports each stage on the calling thread as it starts ("done" once the
    // file is saved) and gives the saved file, or none when the user cancelled the save dialog
    // (nothing written). Failures are BackupException, except a failing save dialog (other
    // than a missing one) and a work folder that cannot be made, which pass as they are. The
    // service may be dropped while a backup runs.
    QCoro::Task<std::optional<BackupResult>> createBackup(ProgressCallback onProgress) const;

    // "corvane-backup-<tenant or till>-YYYYMMDD-HHMM.zip" for the local time `now`.
    static QString suggestedFileName(const std::optional<QString> &tenant, const QDateTime &now);

    const std::shared_ptr<AppDatabase> &database() const { return database_; }
    const std::optional<QString> &tenant() const { return tenant_; }

private:
    std::shared_ptr<AppDatabase> database_;
    std::optional<QString> tenant_;
    BackupPlatform platform_;
};

// The till's backup service, over the current database and tenant code (rebuilt when either
// changes).
extern Provider<std::shared_ptr<BackupService>> backupServiceProvider;

} // namespace corvane
