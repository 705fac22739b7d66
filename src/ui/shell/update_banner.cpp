/*
 * Shows the state of the update gate as a coloured strip and, on a click, as a dialog with the
 * details. The strip keeps a copy of the decision, refreshed by a provider listener, and both that
 * listener and the language watch lead to render(), which maps the status to icon, colours and
 * texts or hides the strip. A change of colour on a visible strip fades, with paintEvent drawing
 * whatever colour the animation last delivered. The dialog reads the decision anew when it opens
 * and builds its texts once, so it does not follow later changes.
 */
#include "ui/shell/update_banner.h"

#include "core/app_info.h"
#include "core/task.h"
#include "data/updates/update_manager.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {

constexpr int kUpdateBannerIconSize = 20;
constexpr int kDetailPixelSize = 12;
constexpr int kFadeMs = 200;
constexpr int kUpdateBannerDialogWidth = 440;
// Upper bound for the scrolling part of the dialog, without the button row and the card's margins.
constexpr int kDialogMaxContentHeight = 460;
constexpr qint64 kHourMs = 3600 * 1000;


// What render() needs to draw one status; the foreground also tints the icon and, with less
// opacity, the detail line and the chevron.
struct Appearance {
    QString icon;
    QColor background;
    QColor foreground;
    QString title;
    QString detail; // empty: no second line
};

// Maps a status to its look; nullopt means the strip is hidden. An optional update without a known
// latest version gets an empty detail, which render() turns into a strip of one line.
std::optional<Appearance> appearanceFor(const UpdateGateDecision &decision, const AppLocalizations &l10n)
{
    const QString separator = QStringLiteral(": ");
    switch (decision.status) {
    case UpdateStatus::optional:
        return Appearance{QStringLiteral("system_update_alt"), palette::info, Qt::white, l10n.t("Update available"),
                          decision.latest ? l10n.t("New version") + separator + decision.latest->full() : QString()};
    case UpdateStatus::mandatoryUnverified:
        return Appearance{QStringLiteral("cloud_off"), palette::warning, palette::darkText, l10n.t("Update required"),
                          l10n.t("Connect to the internet to check again")};
    case UpdateStatus::mandatoryWithinGrace:
        return Appearance{QStringLiteral("schedule"), palette::warning, palette::darkText, l10n.t("Update required"),
                          l10n.t("Time remaining to update") + separator + updateRemainingText(decision, l10n)};
    case UpdateStatus::mandatoryGraceExpired:
        return Appearance{QStringLiteral("lock_clock"), palette::error, Qt::white,
                          l10n.t("New sales are unavailable until Corvane is updated"),
                          l10n.t("You can still complete open orders, take payment, print, sync and close the session")};
    // Listed by name instead of under a default label, so that compilers which check enum switches
    // can point out a status added later and not handled here.
    case UpdateStatus::unknown:
    case UpdateStatus::upToDate:
        break;
    }
    return std::nullopt;
}

// Scales the alpha the colour already has instead of replacing it: 0.5 on a colour that is half
// transparent gives 0.25. The colour is taken by value, so the caller's stays as it was.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// Writes the alpha as an integer from 0 to 255, which Qt style sheets accept, unlike the 0 to 1 of
// CSS on the web. Opaque white becomes rgba(255, 255, 255, 255).
QString colourCss(const QColor &colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// Chooses between the dialog's "required" and "available" wording. A new mandatory status has to
// be added here as well as in appearanceFor(), or the dialog would call it optional.
bool isRequired(UpdateStatus status)
{
    return status == UpdateStatus::mandatoryUnverified || status == UpdateStatus::mandatoryWithinGrace
        || status == UpdateStatus::mandatoryGraceExpired;
}

QLabel *smallNote(const QString &text, QWidget *parent, bool semiBold = false)
{
    QLabel *label = plainLabel(parent);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(kDetailPixelSize);
    if (semiBold) {
        font.setWeight(QFont::DemiBold);
    }
    label->setFont(font);
    return label;
}

// A row: the label at the start side, the value (semi-bold, always left to right) at the end.
QWidget *line(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    QLabel *name = plainLabel(row, false);
    name->setText(label);
    QLabel *shown = plainLabel(row, false);
    shown->setObjectName(QStringLiteral("update_line_value"));
    shown->setText(value);
    shown->setLayoutDirection(Qt::LeftToRight);
    QFont font = shown->font();
    font.setWeight(QFont::DemiBold);
    shown->setFont(font);
    layout->addWidget(name);
    // The stretch takes up the spare width and so pushes the value to the far end; in a
    // right-to-left dialog the row is mirrored, while the value itself keeps its own direction.
    layout->addStretch(1);
    layout->addWidget(shown);
    return row;
}

} // namespace

QString updateRemainingText(const UpdateGateDecision &decision, const AppLocalizations &l10n)
{
    // Whole hours, rounded down: 9,000,000 ms (two and a half hours) gives 2. A missing, negative
    // or shorter remainder than 3,600,000 ms takes the fixed text, so a count of 0 is not shown.
    const std::optional<qint64> remaining = decision.remainingGraceMs();
    if (!remaining || *remaining < kHourMs) {
        return l10n.t("less than an hour");
    }
    return QString::number(*remaining / kHourMs) + QLatin1Char(' ') + l10n.t("hours");
}

// --- UpdateBanner -----------------------------------------------------------------------------

UpdateBanner::UpdateBanner(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), icon_(new QLabel(this)), title_(plainLabel(this)),
      detail_(plainLabel(this)), chevron_(new QLabel(this)), fade_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("update_banner"));
    setCursor(Qt::PointingHandCursor);
    icon_->setFixedSize(kUpdateBannerIconSize, kUpdateBannerIconSize);
    chevron_->setFixedSize(kUpdateBannerIconSize, kUpdateBannerIconSize);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    QFont detailFont = detail_->font();
    detailFont.setPixelSize(kDetailPixelSize);
    detail_->setFont(detailFont);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    row->addWidget(icon_);
    // The texts get all the spare width, which keeps the chevron at the far end of the strip.
    row->addLayout(texts, 1);
    row->addWidget(chevron_);

    fade_->setDuration(kFadeMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // shown_ is the colour on screen at this moment, target_ the one the strip is heading for;
        // they differ only while a fade runs.
        shown_ = value.value<QColor>();
        update();
    });

    // Read before the listeners are set up, so that a render() caused by the language alone
    // already has a decision to work from.
    decision_ = container_.read(updateDecisionProvider);
    container_.listen(updateDecisionProvider, this, [this](const UpdateGateDecision &next) {
        decision_ = next;
        render();
    });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
}

QString UpdateBanner::titleText() const
{
    // Asks whether the strip itself is hidden, regardless of whether the window is on screen yet.
    // The check is needed because render() leaves the old texts in the labels when it hides the
    // strip.
    return isVisibleTo(parentWidget()) ? title_->text() : QString();
}

QString UpdateBanner::detailText() const
{
    return isVisibleTo(parentWidget()) && detail_->isVisibleTo(this) ? detail_->text() : QString();
}

// Brings the whole strip in line with decision_ and the current language. It can be called at any
// time and repeatedly: with an unchanged background it refreshes texts and icons and leaves a
// running fade alone.
void UpdateBanner::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::optional<Appearance> look = appearanceFor(decision_, l10n);
    if (!look) {
        // An invalid target marks the strip as having no colour to fade from, so the next time it
        // appears it starts in its full colour.
        target_ = QColor();
        setVisible(false);
        return;
    }
    title_->setText(look->title);
    detail_->setText(look->detail);
    // Hidden, the second line takes no height in the layout; merely empty, it still would.
    detail_->setVisible(!look->detail.isEmpty());
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(look->foreground)));
    detail_->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(withOpacity(look->foreground, 0.85))));
    icon_->setPixmap(appIcon(look->icon, look->foreground).pixmap(kUpdateBannerIconSize, kUpdateBannerIconSize));
    QImage chevron =
        appIcon(QStringLiteral("chevron_right"), withOpacity(look->foreground, 0.7)).pixmap(kUpdateBannerIconSize, kUpdateBannerIconSize).toImage();
    if (l10n.isRtl()) {
        // The pixmap does not follow the layout direction by itself, so it is flipped horizontally
        // to point towards the end of the line.
        chevron = chevron.mirrored(true, false);
    }
    chevron_->setPixmap(QPixmap::fromImage(chevron));
    setAccessibleName(look->title);

    // On first appearance, or while not on screen, the colour is set at once. The fade is stopped
    // first, since a frame still to come would overwrite shown_ with the old colour.
    if (!target_.isValid() || !isVisible()) {
        fade_->stop();
        shown_ = look->background;
    } else if (target_ != look->background) {
        fade_->stop();
        // Starts from the colour on screen, not from the previous target, so a change in the
        // middle of a fade carries on without a jump.
        fade_->setStartValue(shown_);
        fade_->setEndValue(look->background);
        fade_->start();
    }
    // Set only after the comparison above, which needs the previous target to notice a change.
    target_ = look->background;
    setVisible(true);
    update();
}

void UpdateBanner::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Falls back to the target when no colour has been shown yet. The fill comes before the base
    // class's painting and covers the full width, margins included.
    painter.fillRect(rect(), shown_.isValid() ? shown_ : target_);
    QWidget::paintEvent(event);
}

void UpdateBanner::mousePressEvent(QMouseEvent *event)
{
    // Taken here, so that the release comes back to the strip.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void UpdateBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the strip before the release opens nothing, as with a button. The
    // dialog's task runs detached because an event handler cannot wait for it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        runDetached(showUpdateDetailsDialog(container_, this), QStringLiteral("update-banner"));
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Renders again for the sake of the chevron, whose flip is fixed in its pixmap. The side comes
// from the language, not from the widget's direction; a hidden strip is left for the render() that
// shows it.
void UpdateBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange && isVisible()) {
        render();
    }
}

// --- UpdateDetailsDialog ----------------------------------------------------------------------

UpdateDetailsDialog::UpdateDetailsDialog(const UpdateGateDecision &decision, const AppLocalizations &l10n,
                                         QWidget *parent)
    : DialogFrame(parent, Placement::centre, true)
{
    setObjectName(QStringLiteral("update_details_dialog"));
    setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    const bool required = isRequired(decision.status);
    setWindowTitle(l10n.t(required ? "Update required" : "Update available"));
    card()->setFixedWidth(kUpdateBannerDialogWidth);

    QString notes;
    if (decision.latest) {
        const auto &map = decision.latest->releaseNotes;
        // The notes in the user's language, else the English ones, else an empty string, in which
        // case the section is left out below.
        notes = map.value(l10n.lang(), map.value(QStringLiteral("en")));
    }

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel *title = plainLabel(content);
    title->setObjectName(QStringLiteral("update_dialog_title"));
    title->setText(windowTitle());
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    QLabel *lead = plainLabel(content);
    lead->setText(l10n.t(required ? "This version is no longer supported" : "A newer version of Corvane is available"));
    column->addWidget(lead);
    column->addWidget(line(l10n.t("Installed version"), appVersionText(), content));
    if (decision.latest) {
        column->addWidget(line(l10n.t("New version"), decision.latest->full(), content));
    }
    if (decision.status == UpdateStatus::mandatoryWithinGrace) {
        column->addWidget(line(l10n.t("Time remaining to update"), updateRemainingText(decision, l10n), content));
        // Shown only within the grace period, as "until then" refers to the remaining time in the
        // row above.
        column->addWidget(smallNote(l10n.t("You can keep working normally until then"), content));
    }
    if (decision.status == UpdateStatus::mandatoryGraceExpired) {
        column->addWidget(
            smallNote(l10n.t("You can still complete open orders, take payment, print, sync and close the session"), content));
    }
    // Trimmed only for the test, so notes made of blanks alone produce no heading; the text itself
    // is shown as it came.
    if (!notes.trimmed().isEmpty()) {
        QLabel *heading = plainLabel(content);
        heading->setObjectName(QStringLiteral("update_whats_new"));
        heading->setText(l10n.t("What's new"));
        QFont headingFont = heading->font();
        headingFont.setWeight(QFont::DemiBold);
        heading->setFont(headingFont);
        column->addWidget(heading);
        QLabel *body = plainLabel(content);
        body->setObjectName(QStringLiteral("update_release_notes"));
        body->setText(notes);
        column->addWidget(body);
    }
    auto *box = new QWidget(content);
    box->setObjectName(QStringLiteral("update_install_note"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the tint and the rounded corners on the box; without it
    // the labels inside would inherit the rule.
    box->setStyleSheet(QStringLiteral("QWidget#update_install_note { background: %1; border-radius: 8px; }")
                           .arg(colourCss(withOpacity(palette::warning, 0.12))));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 8, 10, 8);
    boxRow->setSpacing(10);
    boxRow->addWidget(iconLabel(appIcon(QStringLiteral("info_outline")), kUpdateBannerIconSize, box), 0, Qt::AlignTop);
    auto *boxTexts = new QVBoxLayout;
    boxTexts->setSpacing(2);
    boxTexts->addWidget(smallNote(l10n.t("Installing updates is not available in this version yet"), box, true));
    boxTexts->addWidget(smallNote(l10n.t("Ask your administrator to install the update"), box));
    boxRow->addLayout(boxTexts, 1);
    column->addWidget(box);

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    // The content takes the width of the view, so long texts wrap instead of needing the
    // horizontal bar, which is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);

    auto *close = new QPushButton(l10n.t("Close"), this);
    close->setObjectName(QStringLiteral("update_dialog_close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto *layout = cardLayout();
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);

    // The height follows the content at this width, up to a bound; beyond it the content scrolls.
    const int innerWidth = kUpdateBannerDialogWidth - 48;
    // Wrapped labels need a height that depends on the width, which a plain size hint does not
    // reflect. A content height of 300 is used as it is, one of 600 is cut to 460 and scrolls.
    const int contentHeight = column->hasHeightForWidth() ? column->heightForWidth(innerWidth) : content->sizeHint().height();
    scroll->setMinimumHeight(std::min(contentHeight, kDialogMaxContentHeight));
}

// Completes once the dialog has been answered, or at once without a dialog when the parent is
// already gone.
QCoro::Task<> showUpdateDetailsDialog(ProviderContainer &container, QPointer<QWidget> parent)
{
    if (!parent) {
        co_return;
    }
    const UpdateGateDecision decision = container.read(updateDecisionProvider);
    auto shown = dialogAnswer(new UpdateDetailsDialog(decision, AppLocalizations::of(container), parent),
                              [](UpdateDetailsDialog &) { return true; });
    co_await std::move(shown);
}

} // namespace corvane
