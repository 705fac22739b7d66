#pragma once

// The first-download screen: runs the first full download for the current tenant and a branch,
// shows its progress, and on failure the reason with Retry and Continue anyway. When it is
// done (or the cashier continues anyway) it writes the tenant's flag file for the branch and
// asks the root gate to look again, which then shows the shell.

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class AppLocalizations;
class InitialSync;
class ProviderContainer;
struct DownloadProgress;

class SyncDownloadScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 460;

    SyncDownloadScreen(ProviderContainer &container, std::optional<qint64> branchId, QWidget *parent = nullptr);

    double progress() const { return progress_; }
    const QString &step() const { return step_; }
    // The error as a text-table key or a server message; none while there is no error.
    const std::optional<QString> &errorText() const { return error_; }
    bool isRunning() const { return running_; }

    // Starts the download (also Retry): running, no error, progress 0; the step keeps its text.
    void start();
    // Writes the flag as after a successful download, so the gate shows the shell.
    void continueAnyway();

private:
    static QCoro::Task<> download(QPointer<SyncDownloadScreen> self, InitialSync sync,
                                  std::optional<qint64> branchId);
    void onProgress(const DownloadProgress &progress);
    void onFailed(const std::exception_ptr &failure);
    // Writes the flag file and makes the gate read it again. Throws when the file cannot be
    // written.
    void finish();
    void render();
    void retranslate(const AppLocalizations &l10n);

    ProviderContainer &container_;
    std::optional<qint64> branchId_;
    double progress_ = 0.0;
    QString step_ = QStringLiteral("step_configuration");
    std::optional<QString> error_;
    bool running_ = true;

    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QWidget *progressBlock_ = nullptr;
    QProgressBar *bar_ = nullptr;
    QLabel *stepLabel_ = nullptr;
    QLabel *percentLabel_ = nullptr;
    QFrame *errorBox_ = nullptr;
    QLabel *errorHeading_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QPushButton *retry_ = nullptr;
    QPushButton *continue_ = nullptr;
};

} // namespace corvane
