#pragma once

// The page on which a permitted user saves a backup of the till: what the file holds, the start
// button, the progress of a running backup, then the saved file or the failure. The shell frames
// it ("Backup" under "This device").

#include "data/backup/backup_types.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

class BackupScreen : public QWidget {
    Q_OBJECT
public:
    explicit BackupScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // Starts a backup unless one runs (the start and "Try again" buttons).
    void run();
    // Puts the path on the clipboard and confirms it.
    void copyPath(const QString &path);

    // The state (tests): progress exactly while a backup runs, the last result or error.
    const std::optional<BackupProgress> &progress() const { return progress_; }
    const std::optional<BackupResult> &result() const { return result_; }
    const std::optional<BackupException> &error() const { return error_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> runBackup();
    void render();
    void retranslate(const AppLocalizations &l10n);

    ProviderContainer &container_;
    std::optional<BackupProgress> progress_;
    std::optional<BackupResult> result_;
    std::optional<BackupException> error_;

    QLabel *title_;
    QLabel *explanation_;
    QLabel *contentsHeading_;
    QLabel *databaseLine_;
    QLabel *detailsLine_;
    QLabel *encryptionLine_;
    QPushButton *start_;
    QWidget *progressBlock_;
    QProgressBar *bar_;
    QLabel *stage_;
    QLabel *keepOpen_;
    QFrame *successCard_;
    QLabel *savedTitle_;
    QLabel *savedPath_;
    QPushButton *copyPath_;
    QLabel *counts_;
    QLabel *hint_;
    QFrame *errorCard_;
    QLabel *errorMessage_;
    QLabel *errorDetail_;
    QLabel *nothingChanged_;
    QPushButton *retry_;
};

} // namespace corvane
