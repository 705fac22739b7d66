/*
 * Lets the user save a backup of the till and shows how it went. The constructor builds all the
 * widgets once; from then on progress_, result_ and error_ decide which of them are visible, and
 * retranslate() writes texts and visibility from these three. run() clears the last outcome, sets
 * progress_ and starts the coroutine runBackup(), which redraws on each progress report and
 * finally puts the outcome in place of the progress. A change of language takes the same path
 * through retranslate(), so it may arrive in the middle of a run.
 */
#include "ui/backup/backup_screen.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/backup/backup_service.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/centred_scroll_page.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kBackupScreenMaxColumnWidth = 620;
constexpr int kHeroIconSize = 56;
constexpr int kLineIconSize = 20;
constexpr int kBackupScreenButtonHeight = 48;
constexpr int kProgressSteps = 1000;

// Without a pixel size the style names no font size and the label keeps the one it inherits.
QLabel *greyLabel(QWidget *parent, int pixelSize = 0)
{
    QLabel *label = plainLabel(parent);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;%2")
                             .arg(palette::secondaryText.name(),
                                  pixelSize > 0 ? QStringLiteral(" font-size: %1px;").arg(pixelSize) : QString()));
    return label;
}

// One line of the contents card: an icon and a wrapped text.
QLabel *addIconLine(QVBoxLayout *layout, QWidget *parent, const QString &icon)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // The icon stays at the top, level with the first line, when the text beside it wraps.
    row->addWidget(iconLabel(appIcon(icon, palette::secondary), kLineIconSize, parent), 0, Qt::AlignTop);
    QLabel *text = plainLabel(parent);
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::onSurface.name()));
    row->addWidget(text, 1);
    layout->addLayout(row);
    return text;
}

QPushButton *filledButton(QWidget *parent, const QString &name, const QString &icon)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setProperty("filled", true);
    button->setIcon(appIcon(icon, Qt::white));
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(kBackupScreenButtonHeight);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame *card(QWidget *parent, const QString &name, const QString &background, const QString &border)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    // The rule is tied to the frame's object name because QLabel is itself a QFrame: a plain
    // QFrame rule would also draw the border round each label in the card.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                             .arg(name, background, border));
    return frame;
}

} // namespace

BackupScreen::BackupScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("backup_screen"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#backup_screen, QWidget#backup_page { background: %1; }")
                      .arg(palette::pageBackground.name()));

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("backup_column"));
    column->setMaximumWidth(kBackupScreenMaxColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(10);

    layout->addWidget(iconLabel(appIcon(QStringLiteral("backup"), palette::primary), kHeroIconSize, column), 0,
                      Qt::AlignHCenter);
    title_ = plainLabel(column);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(palette::onSurface.name()));
    layout->addWidget(title_);
    explanation_ = greyLabel(column);
    explanation_->setAlignment(Qt::AlignCenter);
    layout->addWidget(explanation_);

    auto *contents = card(column, QStringLiteral("backup_contents"), palette::surface.name(), palette::outline.name());
    auto *contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(18, 14, 18, 14);
    contentsLayout->setSpacing(10);
    contentsHeading_ = greyLabel(contents, 12);
    // setStyleSheet() replaces the whole sheet, so the colour and size set by greyLabel() are read
    // back and extended.
    contentsHeading_->setStyleSheet(contentsHeading_->styleSheet() + QStringLiteral(" font-weight: 700;"));
    contentsLayout->addWidget(contentsHeading_);
    databaseLine_ = addIconLine(contentsLayout, contents, QStringLiteral("storage"));
    detailsLine_ = addIconLine(contentsLayout, contents, QStringLiteral("description"));
    encryptionLine_ = addIconLine(contentsLayout, contents, QStringLiteral("lock_open"));
    layout->addWidget(contents);

    start_ = filledButton(column, QStringLiteral("backup_start"), QStringLiteral("save"));
    connect(start_, &QPushButton::clicked, this, &BackupScreen::run);
    layout->addWidget(start_);

    progressBlock_ = new QWidget(column);
    progressBlock_->setObjectName(QStringLiteral("backup_progress"));
    auto *progressLayout = new QVBoxLayout(progressBlock_);
    progressLayout->setContentsMargins(0, 4, 0, 4);
    progressLayout->setSpacing(8);
    bar_ = new QProgressBar(progressBlock_);
    bar_->setRange(0, kProgressSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(10);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 5px; }"
                                       "QProgressBar::chunk { background: %2; border-radius: 5px; }")
                            .arg(palette::outline.name(), palette::primary.name()));
    progressLayout->addWidget(bar_);
    stage_ = plainLabel(progressBlock_);
    stage_->setObjectName(QStringLiteral("backup_stage"));
    stage_->setAlignment(Qt::AlignCenter);
    stage_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    progressLayout->addWidget(stage_);
    keepOpen_ = greyLabel(progressBlock_, 13);
    keepOpen_->setAlignment(Qt::AlignCenter);
    progressLayout->addWidget(keepOpen_);
    layout->addWidget(progressBlock_);

    successCard_ = card(column, QStringLiteral("backup_success"), palette::successPale.name(), palette::successBorder.name());
    auto *successLayout = new QVBoxLayout(successCard_);
    successLayout->setContentsMargins(18, 12, 18, 12);
    successLayout->setSpacing(6);
    auto *savedRow = new QHBoxLayout;
    savedRow->setSpacing(10);
    savedRow->addWidget(iconLabel(appIcon(QStringLiteral("check_circle"), palette::success), 24, successCard_));
    savedTitle_ = plainLabel(successCard_);
    savedTitle_->setObjectName(QStringLiteral("backup_saved"));
    savedTitle_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1; background: transparent;")
                                   .arg(palette::onSurface.name()));
    savedRow->addWidget(savedTitle_, 1);
    successLayout->addLayout(savedRow);
    savedPath_ = plainLabel(successCard_);
    savedPath_->setObjectName(QStringLiteral("backup_path"));
    savedPath_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    savedPath_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Paths read left to right in both languages.
    savedPath_->setLayoutDirection(Qt::LeftToRight);
    savedPath_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::onSurface.name()));
    successLayout->addWidget(savedPath_);
    auto *copyRow = new QHBoxLayout;
    copyPath_ = new QPushButton(successCard_);
    copyPath_->setObjectName(QStringLiteral("backup_copy_path"));
    copyPath_->setProperty("textButton", true);
    copyPath_->setIcon(appIcon(QStringLiteral("content_copy"), palette::primary));
    copyPath_->setMinimumHeight(kBackupScreenButtonHeight);
    copyPath_->setCursor(Qt::PointingHandCursor);
    // The path is read from result_ at the click, not captured here, so the button copies that of
    // the latest run; run() empties result_, hence the check.
    connect(copyPath_, &QPushButton::clicked, this, [this]() {
        if (result_) {
            copyPath(result_->path);
        }
    });
    copyRow->addWidget(copyPath_);
    copyRow->addStretch();
    counts_ = greyLabel(successCard_, 13);
    counts_->setObjectName(QStringLiteral("backup_counts"));
    counts_->setWordWrap(false);
    copyRow->addWidget(counts_);
    successLayout->addLayout(copyRow);
    hint_ = greyLabel(successCard_, 13);
    hint_->setObjectName(QStringLiteral("backup_hint"));
    successLayout->addWidget(hint_);
    layout->addWidget(successCard_);

    errorCard_ = card(column, QStringLiteral("backup_error"), palette::errorPale.name(), palette::errorBorder.name());
    auto *errorLayout = new QVBoxLayout(errorCard_);
    errorLayout->setContentsMargins(18, 12, 18, 12);
    errorLayout->setSpacing(6);
    auto *errorRow = new QHBoxLayout;
    errorRow->setSpacing(10);
    errorRow->addWidget(iconLabel(appIcon(QStringLiteral("error"), palette::error), 24, errorCard_), 0, Qt::AlignTop);
    errorMessage_ = plainLabel(errorCard_);
    errorMessage_->setObjectName(QStringLiteral("backup_error_message"));
    errorMessage_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1; background: transparent;")
                                     .arg(palette::error.name()));
    errorRow->addWidget(errorMessage_, 1);
    errorLayout->addLayout(errorRow);
    errorDetail_ = greyLabel(errorCard_, 12);
    errorDetail_->setObjectName(QStringLiteral("backup_error_detail"));
    errorLayout->addWidget(errorDetail_);
    nothingChanged_ = plainLabel(errorCard_);
    nothingChanged_->setObjectName(QStringLiteral("backup_nothing_changed"));
    nothingChanged_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::onSurface.name()));
    errorLayout->addWidget(nothingChanged_);
    retry_ = filledButton(errorCard_, QStringLiteral("backup_retry"), QStringLiteral("refresh"));
    connect(retry_, &QPushButton::clicked, this, &BackupScreen::run);
    errorLayout->addWidget(retry_);
    layout->addWidget(errorCard_);

    addCentredScrollPage(this, column, QStringLiteral("backup_page"));

    // retranslate() touches nearly every widget above, so it is hooked up only once they all
    // exist. render() then sets the opening state: start button visible, progress block and both
    // cards hidden.
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    render();
}

void BackupScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Gives the keyboard a starting point when the page appears, but leaves a focus already set
    // inside the page alone. During a run the start button is hidden and the focus is not moved to
    // it.
    if (start_->isVisible() && !focusWidget()) {
        start_->setFocus(Qt::OtherFocusReason);
    }
}

void BackupScreen::run()
{
    // progress_ doubles as the running flag: a second call during a backup does nothing, so two
    // runs of this page cannot overlap.
    if (progress_) {
        return;
    }
    // The button that started the run hides while it runs: the page keeps the keyboard focus
    // (the save dialog gives it back here), and the outcome's button takes it at the end.
    QWidget *focus = window()->focusWidget();
    // Has to happen before render() hides the button, since Qt moves the focus on from a widget
    // that is hidden. A focus on some other widget of the window stays where it is.
    if (focus == start_ || focus == retry_) {
        setFocus(Qt::OtherFocusReason);
    }
    // Set before the coroutine starts, so that the page shows the first stage at once and the
    // guard above already holds when the service sends its first report.
    progress_ = BackupProgress{BackupStage::preparing};
    result_.reset();
    error_.reset();
    render();
    runDetached(runBackup(), QStringLiteral("backup-screen"));
}

QCoro::Task<> BackupScreen::runBackup()
{
    // The page may be destroyed while the backup is awaited. The guard is taken before the first
    // suspension, and both the progress callback and the code after the co_await test it before
    // they touch a member.
    QPointer<BackupScreen> self(this);
    std::optional<BackupResult> result;
    std::optional<BackupException> error;
    try {
        // This local copy keeps a share in the service until the coroutine ends, whatever happens
        // to the page meanwhile.
        const std::shared_ptr<BackupService> service = container_.read(backupServiceProvider);
        auto backup = service->createBackup([self](BackupProgress progress) {
            if (self) {
                self->progress_ = progress;
                self->render();
            }
        });
        result = co_await std::move(backup);
    } catch (const BackupException &e) {
        error = e;
    } catch (...) {
        // Any other exception is turned into a BackupException too, with a general message and the
        // description as its detail, so the error card has one type to show. Nothing may escape
        // from here, as run() starts the coroutine detached and does not wait for it.
        error = BackupException(QString::fromUtf8(backup_messages::kCannotCreate),
                                describeException(std::current_exception()));
    }
    if (!self) {
        co_return;
    }
    // Ends the running state before the redraw, or the cards would stay hidden. An error leaves
    // the result empty; if both are empty, the page is back at its opening state.
    progress_.reset();
    result_ = result;
    error_ = error;
    render();
    // Only a page that still holds the focus passes it on, so a user who has moved elsewhere is
    // not interrupted. render() comes first because the target must be visible: copy after a
    // success, retry after an error, otherwise start.
    if (window()->focusWidget() == this) {
        QWidget *next = result_ ? static_cast<QWidget *>(copyPath_) : error_ ? retry_ : start_;
        next->setFocus(Qt::OtherFocusReason);
    }
}

void BackupScreen::copyPath(const QString &path)
{
    QApplication::clipboard()->setText(path);
    showFloatingMessage(container_, AppLocalizations::of(container_).t(QStringLiteral("Path copied")), palette::success);
}

void BackupScreen::render()
{
    retranslate(AppLocalizations::of(container_));
}

void BackupScreen::retranslate(const AppLocalizations &l10n)
{
    // The English sentences are the lookup keys, so rewording one here also changes what is looked
    // up.
    const auto t = [&l10n](const QString &key) { return l10n.t(key); };
    title_->setText(t(QStringLiteral("Back up this device")));
    explanation_->setText(t(QStringLiteral("Saves everything stored on this till — including sales taken offline that "
                                           "have not synced yet — into one file you can keep on a computer or a USB "
                                           "drive.")));
    contentsHeading_->setText(t(QStringLiteral("What's in the file")).toUpper());
    databaseLine_->setText(t(QStringLiteral("The till database — orders (including unsynced sales), customers and products")));
    detailsLine_->setText(t(QStringLiteral("A details file: app version, restaurant, device, date and row counts")));
    encryptionLine_->setText(t(QStringLiteral("Not encrypted — keep the file somewhere safe.")));
    start_->setText(t(QStringLiteral("Create backup")));
    keepOpen_->setText(t(QStringLiteral("Keep this screen open until it finishes.")));
    savedTitle_->setText(t(QStringLiteral("Backup saved")));
    copyPath_->setText(t(QStringLiteral("Copy path")));
    nothingChanged_->setText(t(QStringLiteral("Nothing was changed on this device — you can try again.")));
    retry_->setText(t(QStringLiteral("Try again")));

    const bool running = progress_.has_value();
    // The start button comes back beside a success or error card as well, so a new run can begin
    // from any outcome.
    start_->setVisible(!running);
    progressBlock_->setVisible(running);
    if (running) {
        // QProgressBar counts in whole numbers, so the fraction is scaled to the bar's range: 0.25
        // becomes 250 of 1000, and any remainder is cut off.
        bar_->setValue(int(backupStageFraction(progress_->stage) * kProgressSteps));
        stage_->setText(t(backupStageLabel(progress_->stage)));
    }

    successCard_->setVisible(!running && result_.has_value());
    if (result_) {
        // Overwrites the plain title set above, now with the file size after the dot.
        savedTitle_->setText(t(QStringLiteral("Backup saved")) + QStringLiteral(" · ") + result_->readableSize());
        savedPath_->setText(result_->path);
        // A negative order count hides the whole line, customers included; zero is still shown.
        // With 12 orders and 5 customers it reads "12 orders · 5 customers" in English.
        counts_->setVisible(result_->orders >= 0);
        counts_->setText(QStringLiteral("%1 %2 · %3 %4")
                             .arg(result_->orders)
                             .arg(t(QStringLiteral("orders")))
                             .arg(result_->customers)
                             .arg(t(QStringLiteral("customers"))));
        hint_->setVisible(!result_->picked);
        hint_->setText(t(QStringLiteral("Open the Files app → On My iPad → Corvane to copy it to a computer or iCloud.")));
    }

    errorCard_->setVisible(!running && error_.has_value());
    if (error_) {
        // The message is itself a lookup key and is translated here at each redraw, so it follows
        // a change of language. The detail is shown as it came, and its label is hidden when there
        // is none.
        errorMessage_->setText(t(error_->message()));
        errorDetail_->setVisible(error_->detail().has_value());
        errorDetail_->setText(error_->detail().value_or(QString()));
    }
}

} // namespace corvane
