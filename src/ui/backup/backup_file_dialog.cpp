#include "ui/backup/backup_file_dialog.h"

#include "ui/widgets/dialog_result.h"
#include "ui/widgets/navigator.h"

#include <QFileDialog>
#include <QPointer>

namespace corvane {

namespace {

constexpr int kBackupFileDialogTouchHeight = 48;
constexpr int kBackupFileDialogMaxWidth = 900;
constexpr int kBackupFileDialogMaxHeight = 640;
constexpr int kBackupFileDialogWindowMargin = 24;

QPointer<QFileDialog> &currentDialog()
{
    static QPointer<QFileDialog> dialog;
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QString>> chooseBackupFile(QPointer<Navigator> navigator, QString suggestedName)
{
    if (!navigator) {
        throw SaveDialogUnavailable();
    }
    QWidget *window = navigator->window();
    QPointer<QFileDialog> dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("backup_file_dialog"));
    // Qt's own dialog: the same touch-sized look and the application's language everywhere.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::WindowModal);
    // Touch-sized controls: every button and field at least kBackupFileDialogTouchHeight tall.
    // (The theme pads buttons by 8 px and fields by 8 px and a border.)
    dialog->setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; min-width: 96px; }"
                                         " QLineEdit { min-height: %2px; }"
                                         " QComboBox, QToolButton { min-width: %3px; min-height: %3px; }"
                                         " QAbstractItemView::item { min-height: %3px; }")
                              .arg(kBackupFileDialogTouchHeight - 16)
                              .arg(kBackupFileDialogTouchHeight - 18)
                              .arg(kBackupFileDialogTouchHeight));
    dialog->resize(qMin(kBackupFileDialogMaxWidth, window->width() - 2 * kBackupFileDialogWindowMargin),
                   qMin(kBackupFileDialogMaxHeight, window->height() - 2 * kBackupFileDialogWindowMargin));
    currentDialog() = dialog;
    dialog->open();
    const std::optional<int> code = co_await dialogResult(dialog);
    std::optional<QString> chosen;
    if (!code) {
        co_return chosen; // destroyed already (with its window)
    }
    if (dialog && code == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().constFirst();
    }
    if (dialog) {
        dialog->deleteLater();
    }
    co_return chosen;
}

BackupPlatform backupPlatformWithFileDialog(Ref &ref)
{
    BackupPlatform platform = BackupPlatform::withoutDialog();
    // Rebuilt when the window installs its navigator; a backup that outlives the window finds
    // no navigator and no dialog.
    const QPointer<Navigator> navigator = ref.watch(navigatorProvider);
    platform.chooseSaveFile = [navigator](QString suggestedName) {
        return chooseBackupFile(navigator, std::move(suggestedName));
    };
    return platform;
}

QFileDialog *openBackupFileDialog()
{
    return currentDialog();
}

} // namespace corvane
