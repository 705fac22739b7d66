/*
 * Runs the first download for a branch and shows either its progress or its failure. start()
 * resets the state and launches a detached coroutine; its reports come back through onProgress(),
 * and it ends in finish() or onFailed(). The state sits in progress_, step_ and error_, and
 * render() turns these into widgets, so a handler changes the fields first and renders afterwards.
 * finish() writes the done flag and invalidates the provider that reads it, which is also the way
 * out for a user who continues without a complete download.
 */
#include "ui/sync/sync_download_screen.h"

#include "core/diagnostics.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_download_store.h"
#include "data/sync/initial_sync.h"
#include "data/tenant/tenant_store.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kSyncDownloadScreenIconSize = 72;
constexpr int kErrorIconSize = 28;
// The 5px corner radius in the bar's stylesheet is half of this height and gives round ends;
// change the two together.
constexpr int kBarHeight = 10;
// QProgressBar counts in whole numbers, so the fraction is scaled to 1000 steps and the bar can
// move by a tenth of a percent.
constexpr int kBarSteps = 1000;
} // namespace

SyncDownloadScreen::SyncDownloadScreen(ProviderContainer &container, std::optional<qint64> branchId, QWidget *parent)
    : QWidget(parent), container_(container), branchId_(branchId)
{
    setObjectName(QStringLiteral("sync_download_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#sync_download_screen { background: %1; }").arg(palette::pageBackground.name()));

    auto *outer = new QHBoxLayout(this);
    outer->addStretch();
    auto *column = new QWidget(this);
    // Maximum and minimum are the same, which fixes the column's width; the stretches on both
    // sides keep it centred.
    column->setMaximumWidth(kMaxWidth);
    column->setMinimumWidth(kMaxWidth);
    outer->addWidget(column, 0, Qt::AlignVCenter);
    outer->addStretch();

    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    auto *icon = new QLabel(column);
    icon->setPixmap(appIcon(QStringLiteral("cloud_download")).pixmap(kSyncDownloadScreenIconSize, kSyncDownloadScreenIconSize));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    title_ = plainLabel(column);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 800; color: %1;").arg(palette::onSurface.name()));
    layout->addWidget(title_);
    subtitle_ = plainLabel(column);
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    layout->addWidget(subtitle_);
    layout->addSpacing(12);

    // Progress: the bar, then the step at the start and the percentage at the end.
    progressBlock_ = new QWidget(column);
    progressBlock_->setObjectName(QStringLiteral("download_progress"));
    auto *progressLayout = new QVBoxLayout(progressBlock_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(progressBlock_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(kBarHeight);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 5px; }"
                                       "QProgressBar::chunk { background: %2; border-radius: 5px; }")
                            .arg(palette::outline.name(), palette::primary.name()));
    progressLayout->addWidget(bar_);
    auto *row = new QHBoxLayout;
    stepLabel_ = plainLabel(progressBlock_);
    stepLabel_->setObjectName(QStringLiteral("download_step"));
    percentLabel_ = plainLabel(progressBlock_);
    percentLabel_->setObjectName(QStringLiteral("download_percent"));
    // Keeps the percentage on one line while the step text beside it takes the remaining width.
    percentLabel_->setWordWrap(false);
    row->addWidget(stepLabel_, 1);
    row->addWidget(percentLabel_);
    progressLayout->addLayout(row);
    layout->addWidget(progressBlock_);

    // The failure: a red-tinted box, then Retry and Continue anyway.
    errorBox_ = new QFrame(column);
    errorBox_->setObjectName(QStringLiteral("download_error"));
    errorBox_->setStyleSheet(QStringLiteral("QFrame#download_error { background: #FDEDEB; border: 1px solid #F5C6C0;"
                                            " border-radius: 8px; }"));
    auto *errorRow = new QHBoxLayout(errorBox_);
    auto *errorIcon = new QLabel(errorBox_);
    errorIcon->setPixmap(appIcon(QStringLiteral("wifi_off")).pixmap(kErrorIconSize, kErrorIconSize));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    auto *errorTexts = new QVBoxLayout;
    errorHeading_ = plainLabel(errorBox_);
    errorHeading_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1; background: transparent;")
                                     .arg(palette::error.name()));
    errorLabel_ = plainLabel(errorBox_);
    errorLabel_->setObjectName(QStringLiteral("download_error_text"));
    errorLabel_->setStyleSheet(QStringLiteral("background: transparent;"));
    errorTexts->addWidget(errorHeading_);
    errorTexts->addWidget(errorLabel_);
    errorRow->addLayout(errorTexts, 1);
    layout->addWidget(errorBox_);

    retry_ = new QPushButton(column);
    retry_->setObjectName(QStringLiteral("download_retry"));
    retry_->setProperty("filled", true);
    retry_->setIcon(appIcon(QStringLiteral("refresh")));
    retry_->setMinimumHeight(44);
    layout->addWidget(retry_);
    continue_ = new QPushButton(column);
    continue_->setObjectName(QStringLiteral("download_continue"));
    continue_->setProperty("text", true);
    layout->addWidget(continue_, 0, Qt::AlignHCenter);

    connect(retry_, &QPushButton::clicked, this, &SyncDownloadScreen::start);
    connect(continue_, &QPushButton::clicked, this, &SyncDownloadScreen::continueAnyway);

    // Comes after all widgets exist, because retranslate() writes to the labels and buttons, which
    // have no text until then.
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    // The download starts after the first frame.
    QTimer::singleShot(0, this, &SyncDownloadScreen::start);
}

// Sets the fixed texts and leaves the step and the error to render(). Those two are stored as
// untranslated keys or messages, so a language change during a download or after a failure shows
// them in the new language.
void SyncDownloadScreen::retranslate(const AppLocalizations &l10n)
{
    title_->setText(l10n.t(QStringLiteral("preparing_your_pos")));
    subtitle_->setText(l10n.t(QStringLiteral("downloading_for_offline")));
    errorHeading_->setText(l10n.t(QStringLiteral("download_failed")));
    retry_->setText(l10n.t(QStringLiteral("retry")));
    continue_->setText(l10n.t(QStringLiteral("continue_anyway")));
    render();
}

// Shows one of two groups, the progress block or the error box with its two buttons, and error_
// alone decides which. On failure it returns early, so the bar and the step keep their last
// content while hidden.
void SyncDownloadScreen::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const bool failed = error_.has_value();
    progressBlock_->setVisible(!failed);
    errorBox_->setVisible(failed);
    retry_->setVisible(failed);
    continue_->setVisible(failed);
    if (failed) {
        errorLabel_->setText(l10n.t(*error_));
        return;
    }
    // A range of 0 to 0 is Qt's busy display. It covers the time before the first report above
    // zero, and again after Retry, since start() puts progress_ back to 0; the label then reads
    // 0%.
    if (progress_ == 0.0) {
        bar_->setRange(0, 0); // indeterminate
    } else {
        // The range is set on each call to leave the busy display. A progress of 0.456 gives 456
        // of 1000 here and, rounded to whole percent, 46% in the label; a value of 1.2 is held at
        // 1000 and 100%.
        bar_->setRange(0, kBarSteps);
        bar_->setValue(qBound(0, qRound(progress_ * kBarSteps), kBarSteps));
    }
    stepLabel_->setText(l10n.t(step_));
    percentLabel_->setText(QString::number(qBound(0, qRound(progress_ * 100), 100)) + QLatin1Char('%'));
}

// Clears the old error before rendering, so Retry swaps the error box for the progress bar at
// once. step_ is left alone and shows its earlier text until the first report.
void SyncDownloadScreen::start()
{
    running_ = true;
    error_.reset();
    progress_ = 0.0;
    render();
    // The optional lets the object be built inside the try and used after it. An exception from
    // the provider is thus shown like a failed download and does not leave the slot.
    std::optional<InitialSync> sync;
    try {
        sync.emplace(container_.read(initialSyncProvider));
    } catch (...) {
        onFailed(std::current_exception());
        return;
    }
    // The coroutine gets a guarded pointer and its own copy of the branch, because it may still be
    // running when the screen has been deleted.
    runDetached(download(QPointer<SyncDownloadScreen>(this), std::move(*sync), branchId_),
                QStringLiteral("sync-download"));
}

// Static, so that no hidden this is used after a suspension; the screen is reached through self,
// which turns null when the widget is destroyed. sync and the report callback live in the
// coroutine frame and so last as long as the run they serve.
QCoro::Task<> SyncDownloadScreen::download(QPointer<SyncDownloadScreen> self, InitialSync sync,
                                           std::optional<qint64> branchId)
{
    // Reports that arrive after the screen is gone are dropped.
    auto report = [self](const DownloadProgress &progress) {
        if (self) {
            self->onProgress(progress);
        }
    };
    // Carries an error out of either try block, so that a failed download and a failed flag write
    // end in the same onFailed() call below.
    std::exception_ptr failure;
    try {
        auto running = sync.run(branchId, report);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have gone during the await. The result is then dropped and no flag is
    // written, even if the download succeeded.
    if (!self) {
        co_return;
    }
    // If finish() throws, the data has been downloaded but the flag is not in place; the user sees
    // the failure, and Retry runs the download again. The last line is reached only with failure
    // set, as onFailed() needs.
    if (!failure) {
        try {
            self->finish();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    self->onFailed(failure);
}

void SyncDownloadScreen::onProgress(const DownloadProgress &progress)
{
    progress_ = progress.value;
    step_ = progress.step;
    render();
}

// Rethrows to sort the failure by type, so the pointer must not be null. A network error gets the
// key of an offline hint; other API errors and foreign exceptions go through cloudFailureText().
// The result is stored untranslated, and having a value in error_ is what makes render() show the
// failure.
void SyncDownloadScreen::onFailed(const std::exception_ptr &failure)
{
    running_ = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        error_ = e.kind() == ApiErrorKind::network ? QStringLiteral("download_offline_hint") : cloudFailureText(failure);
    } catch (...) {
        error_ = cloudFailureText(failure);
    }
    render();
}

// The flag is written before the invalidation, because the gate reads it again afterwards; if the
// write throws, the gate is not asked at all. The invalidation can lead to this screen being
// replaced, so neither caller touches a member once finish() has returned.
void SyncDownloadScreen::finish()
{
    const QString tenant = container_.read(tenantSlugProvider).value_or(QString());
    InitialDownloadStore::markDone(tenant, branchId_);
    // The gate reads the flag again and shows the shell.
    container_.invalidate(initialDownloadDoneProvider(branchId_));
}

// Catches everything because it runs as a button's slot, and an exception must not escape into
// Qt's event loop. error_ is not changed, so the box goes on showing why the download failed and
// not why the flag could not be written.
void SyncDownloadScreen::continueAnyway()
{
    try {
        finish();
    } catch (...) {
        // The screen stays as it is; the cashier may try again.
        Diagnostics::record(std::current_exception(), QStringLiteral("sync-download:continue"));
    }
}

} // namespace corvane
