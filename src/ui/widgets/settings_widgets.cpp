/*
 * Provides the building blocks of a settings page: tabs, header, cards, fields, a responsive row,
 * a dimmer, a save bar, and image and password inputs. They report what the user wants through
 * callbacks or signals, and the owner answers with setters such as setSelected(), setValue() or
 * setState(). The tab bar, switch tile, save bar and image field therefore show the state they
 * were given, not the last click. Widgets with translated texts take a new language through
 * retranslate(), which rewrites the texts in place. Controls passed in become children of the
 * widget that wraps them.
 */
#include "ui/widgets/settings_widgets.h"

#include "core/task.h"
#include "data/register/photo_cache.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/switch_button.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int kSettingsTabHeight = 42;
constexpr int kSettingsPagePadding = 24;
constexpr int kSettingsPreviewPadding = 6;
const QColor &settingsBorder()
{
    return palette::divider; // 0xE0E0E0
}
const QColor &settingsInnerDivider()
{
    return palette::neutralChip; // 0xEEEEEE
}

QLabel *settingsHelpLabel(const QString &text, QWidget *parent)
{
    QLabel *help = styledLabel(parent, 12, QFont::Normal, withAlpha(Qt::black, 0.45));
    help->setObjectName(QStringLiteral("settingsHelp"));
    setTextInItsDirection(help, text);
    return help;
}

QFrame *settingsLine(const QColor &colour, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour.name()));
    return line;
}

// Treats an absent text and an empty one alike, so that no blank help line with its spacing
// appears under a field.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

// --- tab bar and header ----------------------------------------------------------------------

SettingsTabBar::SettingsTabBar(std::vector<SettingsTab> tabs, QString selected,
                               std::function<void(const QString &)> onSelect, QWidget *parent)
    : QScrollArea(parent), tabs_(std::move(tabs)), selected_(std::move(selected))
{
    setObjectName(QStringLiteral("settingsTabBar"));
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("settingsTabRow"));
    // The rule is bound to the object name, because a bare one would also reach the buttons inside
    // the row.
    row->setStyleSheet(QStringLiteral("#settingsTabRow { background: transparent; }"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kSettingsPagePadding, 0, kSettingsPagePadding, 0);
    layout->setSpacing(8);
    for (const SettingsTab &tab : tabs_) {
        auto *button = new QPushButton(row);
        button->setObjectName(QStringLiteral("settingsTab_") + tab.key);
        button->setFixedHeight(kSettingsTabHeight);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(18, 18));
        QFont font = button->font();
        font.setPixelSize(14);
        font.setBold(true);
        button->setFont(font);
        const QString key = tab.key;
        // A click only reports the key. The highlight stays where it is until the owner calls
        // setSelected(), so a refused change of tab needs no undoing here. An empty callback is
        // accepted.
        connect(button, &QPushButton::clicked, this, [onSelect, key] {
            if (onSelect) {
                onSelect(key);
            }
        });
        layout->addWidget(button);
        // buttons_ is filled in the order of tabs_, and retranslate() and restyle() rely on
        // buttons_[i] belonging to tabs_[i].
        buttons_.push_back(button);
    }
    layout->addStretch(1);
    setWidget(row);
    // The height is fixed with some room for the horizontal bar, so the header keeps its height
    // whether or not the tabs overflow. A bar hint of 16 gives 42 + 8 + 4 = 54.
    setFixedHeight(kSettingsTabHeight + horizontalScrollBar()->sizeHint().height() / 2 + 4);
    // Gives the buttons their first texts, icons and colours; until here they are blank.
    retranslate(l10n_);
}

// A key that matches no tab leaves all of them unselected, since restyle() compares each tab with
// this key.
void SettingsTabBar::setSelected(const QString &key)
{
    selected_ = key;
    restyle();
}

void SettingsTabBar::retranslate(const AppLocalizations &l10n)
{
    l10n_ = l10n;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        buttons_[i]->setText(l10n_.t(tabs_[i].label));
    }
    // The description for screen readers is translated too, so the styles are run again after the
    // texts.
    restyle();
}

void SettingsTabBar::restyle()
{
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const bool on = tabs_[i].key == selected_;
        const QColor fill = on ? palette::primary : palette::surface;
        const QColor border = on ? palette::primary : settingsBorder();
        const QColor ink = on ? QColor(Qt::white) : palette::secondary;
        // The icon is made in the text's colour, so it has to be created again whenever the
        // selection moves.
        buttons_[i]->setIcon(appIcon(tabs_[i].icon, ink));
        // Border and padding add up to the same width with and without focus, 1 + 14 = 15 and 2 +
        // 13 = 15, so the label does not shift when the focus arrives.
        buttons_[i]->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                                  " border-radius: 8px; padding: 0 14px; }"
                                                  " QPushButton:focus { border: 2px solid %4; padding: 0 13px; outline: none; }")
                                       .arg(fill.name(), ink.name(), border.name(), palette::secondary.name()));
        // Tells screen readers which tab is selected, which is otherwise shown by colour alone.
        // The others get an empty text, which clears an earlier "Selected".
        buttons_[i]->setAccessibleDescription(on ? l10n_.t(QStringLiteral("Selected")) : QString());
    }
}

SettingsHeader::SettingsHeader(const QString &title, const QString &subtitle, QWidget *tabBar, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QHBoxLayout();
    top->setContentsMargins(kSettingsPagePadding, 18, kSettingsPagePadding, 14);
    top->setSpacing(10);
    auto *gearBox = new QVBoxLayout();
    gearBox->setContentsMargins(0, 2, 0, 0);
    gearBox->addWidget(iconLabel(appIcon(QStringLiteral("settings_outlined"), palette::primary), 24, this));
    // The stretch under the icon holds it at the top, level with the title, when the texts beside
    // it wrap to more lines.
    gearBox->addStretch(1);
    top->addLayout(gearBox);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = styledLabel(this, 20, QFont::ExtraBold, palette::secondary);
    title_->setObjectName(QStringLiteral("settingsTitle"));
    subtitle_ = styledLabel(this, 13, QFont::Normal, withAlpha(Qt::black, 0.54));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    top->addLayout(texts, 1);
    column->addLayout(top);
    // The tab bar is optional. One that is passed becomes a child of the header and is deleted
    // with it.
    if (tabBar) {
        column->addWidget(tabBar);
    }
    column->addSpacing(14);
    column->addWidget(settingsLine(settingsBorder(), this));
    setTexts(title, subtitle);
}

void SettingsHeader::setTexts(const QString &title, const QString &subtitle)
{
    title_->setText(title);
    subtitle_->setText(subtitle);
}

// --- cards and fields ------------------------------------------------------------------------

QLabel *settingsFieldLabel(const QString &text, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 13, QFont::Bold, palette::onSurface);
    label->setText(text);
    return label;
}

SettingsCard::SettingsCard(const QString &title, const QString &help, const std::optional<QString> &icon,
                           QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("settingsCard"));
    // Labels are QFrames as well, so the border is bound to the card's object name; a rule for
    // QFrame would box each label inside.
    setStyleSheet(QStringLiteral("#settingsCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(palette::surface.name(), settingsBorder().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(0);
    auto *head = new QHBoxLayout();
    head->setSpacing(8);
    if (icon) {
        auto *iconColumn = new QVBoxLayout();
        iconColumn->addWidget(iconLabel(appIcon(*icon, palette::primary), 18, this));
        iconColumn->addStretch(1);
        head->addLayout(iconColumn);
    }
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    title_ = styledLabel(this, 15, QFont::ExtraBold, palette::secondary);
    title_->setObjectName(QStringLiteral("settingsCardTitle"));
    title_->setText(title);
    texts->addWidget(title_);
    if (!help.isEmpty()) {
        QLabel *helpLabel = styledLabel(this, 13, QFont::Normal, withAlpha(Qt::black, 0.54));
        helpLabel->setObjectName(QStringLiteral("settingsCardHelp"));
        helpLabel->setText(help);
        texts->addWidget(helpLabel);
    }
    head->addLayout(texts, 1);
    column->addLayout(head);
    column->addSpacing(14);
    column->addWidget(settingsLine(settingsInnerDivider(), this));
    column->addSpacing(16);
    // Children get a layout of their own, so the 16 pixels lie only between them and do not add to
    // the spacing of the card's head.
    children_ = new QVBoxLayout();
    children_->setSpacing(16);
    column->addLayout(children_);
}

// The card becomes the child's owner. Children appear from top to bottom in the order of the
// calls.
void SettingsCard::addChild(QWidget *child)
{
    child->setParent(this);
    children_->addWidget(child);
}

QString SettingsCard::title() const
{
    return title_->text();
}

SettingsField::SettingsField(const QString &label, const std::optional<QString> &help, QWidget *child, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsField"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(settingsFieldLabel(label, this));
    // The control moves from whatever parent it had to this field, which deletes it from then on.
    // It stands between the label and the optional help.
    child->setParent(this);
    column->addWidget(child);
    if (hasText(help)) {
        column->addWidget(settingsHelpLabel(*help, this));
    }
}

SettingsSwitchTile::SettingsSwitchTile(const QString &label, const std::optional<QString> &help, bool value,
                                       std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged))
{
    setObjectName(QStringLiteral("settingsSwitchTile"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 6, 2, 6);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    QLabel *title = settingsFieldLabel(label, this);
    title->setObjectName(QStringLiteral("settingsSwitchLabel"));
    texts->addWidget(title);
    if (hasText(help)) {
        texts->addWidget(settingsHelpLabel(*help, this));
    }
    row->addLayout(texts, 1);
    switch_ = new SwitchButton(this);
    switch_->setObjectName(QStringLiteral("settingsSwitch"));
    switch_->setAccessibleName(label);
    switch_->setChecked(value_);
    // The button has already flipped itself when clicked arrives, so it is set back before the
    // wish is reported. With value_ false, a click brings checked true, the switch returns to
    // false and onChanged_(true) runs. The order matters: a callback may call setValue(true) at
    // once, and setting back afterwards would undo it. setChecked() does not emit clicked, so this
    // does not call itself.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool checked) {
        // The row shows the value it is given: the switch waits for setValue().
        switch_->setChecked(value_);
        if (onChanged_) {
            onChanged_(checked);
        }
    });
    row->addWidget(switch_);
}

void SettingsSwitchTile::setValue(bool value)
{
    value_ = value;
    switch_->setChecked(value);
}

void SettingsSwitchTile::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // The whole row works as a switch, not just the control at its end. Letting go outside the row
    // cancels the click. As with the switch, the opposite of value_ is only reported, and the row
    // waits for setValue() to show it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onChanged_) {
        onChanged_(!value_);
    }
}

// --- responsive row --------------------------------------------------------------------------

SettingsRowLayout::SettingsRowLayout(int stackBelow, int spacing, QWidget *parent)
    : ItemListLayout(parent), stackBelow_(stackBelow), gap_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// Asks for the width at which the children stand side by side at their preferred sizes: hints of
// 100 and 140 with a gap of 16 give 256. The height is then measured at that width, and comes out
// as the stacked height if the width is still below the threshold.
QSize SettingsRowLayout::sizeHint() const
{
    int width = 0;
    for (QLayoutItem *item : items_) {
        width += item->sizeHint().width();
    }
    width += gap_ * std::max(0, count() - 1);
    return {width, heightForWidth(width)};
}

// Stacked children need no more width than the widest of them, so minimums of 100 and 140 give
// 140, not their sum. That lets the row shrink far enough to stack at all.
QSize SettingsRowLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem *item : items_) {
        width = std::max(width, item->minimumSize().width());
    }
    return {width, heightForWidth(width)};
}

int SettingsRowLayout::heightForWidth(int width) const
{
    // A dry run of the code that places the children, so the height promised to the outer layout
    // and the one used later come from the same calculation.
    return arrange(QRect(0, 0, width, 0), false);
}

void SettingsRowLayout::setGeometry(const QRect &rect)
{
    // The base class keeps the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height used at the rectangle's width, and moves the children only when `apply` is
// set. The rectangle's own height is not looked at, so heightForWidth() can pass 0.
int SettingsRowLayout::arrange(const QRect &rect, bool apply) const
{
    // Wrapping items are measured at the width they will get, others by their hint, and neither
    // falls below its minimum height.
    const auto heightOf = [](QLayoutItem *item, int width) {
        const int wanted = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        return std::max(wanted, item->minimumSize().height());
    };
    std::vector<QLayoutItem *> shown;
    // Items of hidden widgets count as empty. Leaving them out here means they take neither a
    // share of the width nor a gap.
    for (QLayoutItem *item : items_) {
        if (!item->isEmpty()) {
            shown.push_back(item);
        }
    }
    if (shown.empty()) {
        return 0;
    }
    const int n = static_cast<int>(shown.size());
    // A single visible child gets the full width in both forms, so it takes the simpler path.
    if (stacked(rect.width()) || n == 1) {
        int y = rect.y();
        for (int i = 0; i < n; ++i) {
            const int h = heightOf(shown[i], rect.width());
            if (apply) {
                shown[i]->setGeometry(QRect(rect.x(), y, rect.width(), h));
            }
            // The gap is added between children but not after the last: heights of 40 and 60 with
            // a gap of 16 give 116.
            y += h + (i + 1 < n ? gap_ : 0);
        }
        return y - rect.y();
    }
    // Equal shares; edges rounded from the exact positions so the row fills its width.
    const double share = (rect.width() - gap_ * (n - 1)) / static_cast<double>(n);
    int tallest = 0;
    for (int i = 0; i < n; ++i) {
        // Three children in 400 pixels with a gap of 16 have a share of 368 / 3 = 122.67. The
        // edges become 0 to 123, 139 to 261 and 277 to 400, so the last one ends exactly at the
        // right side. Rounding the share itself would let the error add up.
        const int left = static_cast<int>(std::lround(i * (share + gap_)));
        const int right = static_cast<int>(std::lround(i * (share + gap_) + share));
        const int h = heightOf(shown[i], right - left);
        tallest = std::max(tallest, h);
        if (apply) {
            const int x = rect.x() + left;
            // Each child keeps its own height and hangs from the top of the row; the tallest one
            // sets the height returned.
            QRect place(x, rect.y(), right - left, h);
            if (parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft) {
                // Mirrors the place for right-to-left pages: in 400 pixels the first child, 0 to
                // 123, moves to start at 400 - 123 = 277.
                place.moveLeft(rect.x() + rect.width() - right);
            }
            shown[i]->setGeometry(place);
        }
    }
    return tallest;
}

SettingsResponsiveRow::SettingsResponsiveRow(const std::vector<QWidget *> &children, QWidget *parent, int stackBelow,
                                             int spacing)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsRow"));
    auto *layout = new SettingsRowLayout(stackBelow, spacing, this);
    for (QWidget *child : children) {
        child->setParent(this);
        layout->addWidget(child);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A narrower row stacks and becomes taller, and the policy declares that its height depends on
    // its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool SettingsResponsiveRow::isStacked() const
{
    // The cast holds because the constructor installs a SettingsRowLayout. Any other layout on
    // this widget would make it invalid. The answer is for the current width, so it can change
    // with each resize.
    return static_cast<const SettingsRowLayout *>(layout())->stacked(width());
}

// --- dimming ---------------------------------------------------------------------------------

SettingsDimmed::SettingsDimmed(QWidget *child, bool dimmed, QWidget *parent)
    : QWidget(parent), dimmed_(dimmed), effect_(new QGraphicsOpacityEffect(this)), fade_(new QVariantAnimation(this))
{
    // Only the look changes: the child is faded but not disabled here, so an owner that wants it
    // out of use has to see to that itself.
    setObjectName(QStringLiteral("settingsDimmed"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    child->setParent(this);
    layout->addWidget(child);
    effect_->setOpacity(dimmed ? kDimmedOpacity : 1.0);
    // At full opacity the effect is off, so nothing is painted through an extra pass.
    effect_->setEnabled(dimmed);
    setGraphicsEffect(effect_);
    fade_->setDuration(kFadeMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        effect_->setOpacity(value.toReal());
    });
    // Reads dimmed_ when the fade ends, so the effect stays on for a dimmed child and goes off for
    // one back at full opacity.
    connect(fade_, &QVariantAnimation::finished, this, [this] { effect_->setEnabled(dimmed_); });
}

void SettingsDimmed::setDimmed(bool dimmed)
{
    // Repeating the present state does not restart the fade.
    if (dimmed == dimmed_) {
        return;
    }
    dimmed_ = dimmed;
    fade_->stop();
    // The effect is off while the child is at full opacity, so it has to be switched on before the
    // fade or none of it would be seen.
    effect_->setEnabled(true);
    // Starts from the opacity reached so far. A change of mind halfway through therefore turns
    // round from there instead of jumping to one end first.
    fade_->setStartValue(effect_->opacity());
    fade_->setEndValue(dimmed ? kDimmedOpacity : 1.0);
    fade_->start();
}

// --- save bar --------------------------------------------------------------------------------

SettingsSaveBar::SettingsSaveBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsSaveBar"));
    // A plain QWidget subclass does not paint the background and border of its style sheet without
    // this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#settingsSaveBar { background: %1; border-top: 1px solid %2; }")
                      .arg(palette::surface.name(), settingsBorder().name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSettingsPagePadding, 10, kSettingsPagePadding, 10);
    row->setSpacing(0);
    marker_ = new QWidget(this);
    marker_->setObjectName(QStringLiteral("settingsUnsavedMarker"));
    auto *markerRow = new QHBoxLayout(marker_);
    markerRow->setContentsMargins(0, 0, 0, 0);
    markerRow->setSpacing(8);
    auto *dot = new QFrame(marker_);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; border: none;").arg(palette::warning.name()));
    markerRow->addWidget(dot);
    markerText_ = styledLabel(marker_, 13, QFont::Normal, withAlpha(Qt::black, 0.54), false);
    markerText_->setObjectName(QStringLiteral("settingsUnsavedText"));
    markerText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    markerRow->addWidget(markerText_, 1);
    row->addWidget(marker_, 0);
    row->addStretch(1);
    discard_ = textButton(palette::secondary, this);
    discard_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    discard_->setObjectName(QStringLiteral("settingsDiscard"));
    row->addWidget(discard_);
    row->addSpacing(8);
    save_ = filledButton(palette::primary, this);
    save_->setObjectName(QStringLiteral("settingsSave"));
    save_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    save_->setIconSize(QSize(18, 18));
    // Replaces the sheet from filledButton() completely, its focus rule included, so this one
    // brings its own. The focus border takes its 2 pixels from the padding, 6 + 2 = 8 and 20 + 2 =
    // 22, which keeps size and label in place.
    save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                        " padding: 8px 22px; font-weight: 700; }"
                                        " QPushButton:focus { border: 2px solid %3; padding: 6px 20px; outline: none; }"
                                        " QPushButton:disabled { background: %2; color: %4; }")
                             .arg(palette::primary.name(), cssRgba(withAlpha(palette::primary, 0.5)),
                                  palette::secondary.name(), cssRgba(withAlpha(Qt::white, 0.7))));
    auto *saveRow = new QHBoxLayout(save_);
    // The inset equals the button's left padding of 22, so the ring starts where the icon does.
    // Change the two together.
    saveRow->setContentsMargins(22, 0, 0, 0);
    spinner_ = new BusySpinner(16, Qt::white, save_);
    spinner_->hide();
    saveRow->addWidget(spinner_, 0, Qt::AlignLeading | Qt::AlignVCenter);
    saveRow->addStretch(1);
    row->addWidget(save_);
    // Both buttons only pass the wish on. The bar itself stays as it is until the owner calls
    // setState().
    connect(save_, &QPushButton::clicked, this, &SettingsSaveBar::saveRequested);
    connect(discard_, &QPushButton::clicked, this, &SettingsSaveBar::discardRequested);
    retranslate(AppLocalizations::current());
    setState(false, false, false);
}

// The flags are independent and all are applied on each call, so the owner passes the full state
// each time. An unsaved marker can show without a discard button. While saving, both buttons are
// disabled, which prevents a second save or a discard halfway through.
void SettingsSaveBar::setState(bool saving, bool dirty, bool discardOffered)
{
    saving_ = saving;
    marker_->setVisible(dirty);
    discard_->setVisible(discardOffered);
    discard_->setEnabled(!saving);
    save_->setEnabled(!saving);
    spinner_->setVisible(saving);
    // The ring stands where the icon was; a blank icon of the same size keeps the button's
    // width, so the label stays where it was, clear of the ring.
    QPixmap blank(save_->iconSize());
    blank.fill(Qt::transparent);
    save_->setIcon(saving ? QIcon(blank) : appIcon(QStringLiteral("save"), Qt::white));
}

// These texts do not depend on the bar's state, so the language is not kept for later as the other
// widgets do.
void SettingsSaveBar::retranslate(const AppLocalizations &l10n)
{
    markerText_->setText(l10n.t(QStringLiteral("Unsaved changes")));
    discard_->setText(l10n.t(QStringLiteral("Discard changes")));
    save_->setText(l10n.t(QStringLiteral("Save")));
}

// --- image field -----------------------------------------------------------------------------

SettingsImageField::SettingsImageField(const QString &label, const std::optional<QString> &help, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsImageField"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(settingsFieldLabel(label, this));
    auto *row = new QHBoxLayout();
    row->setSpacing(14);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("settingsImagePreview"));
    preview_->setFixedSize(kPreviewSize, kPreviewSize);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setStyleSheet(QStringLiteral("#settingsImagePreview { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                .arg(palette::placeholder.name(), settingsBorder().name()));
    row->addWidget(preview_, 0, Qt::AlignTop);
    auto *side = new QVBoxLayout();
    side->setSpacing(0);
    auto *buttonRow = new QHBoxLayout();
    pick_ = new QPushButton(this);
    pick_->setObjectName(QStringLiteral("settingsImagePick"));
    pick_->setCursor(Qt::PointingHandCursor);
    pick_->setMinimumHeight(kTouchTarget - 4);
    pick_->setIconSize(QSize(18, 18));
    // The focus border is paid for out of the padding, 1 + 16 = 2 + 15, so the text stays still.
    // The second placeholder is used twice, for the text and for the focus border.
    pick_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                                        " padding: 0 16px; font-weight: 600; }"
                                        " QPushButton:focus { border: 2px solid %2; padding: 0 15px; outline: none; }"
                                        " QPushButton:disabled { color: %4; }")
                             .arg(palette::surface.name(), palette::secondary.name(), settingsBorder().name(),
                                  cssRgba(withAlpha(palette::secondary, 0.5))));
    auto *pickRow = new QHBoxLayout(pick_);
    // Matches the button's left padding of 16, so the ring begins where the button's content does.
    pickRow->setContentsMargins(16, 0, 0, 0);
    spinner_ = new BusySpinner(16, palette::secondary, pick_);
    spinner_->hide();
    pickRow->addWidget(spinner_, 0, Qt::AlignLeading | Qt::AlignVCenter);
    pickRow->addStretch(1);
    buttonRow->addWidget(pick_);
    buttonRow->addStretch(1);
    side->addLayout(buttonRow);
    if (hasText(help)) {
        side->addSpacing(8);
        side->addWidget(settingsHelpLabel(*help, this));
    }
    selected_ = styledLabel(this, 12, QFont::Normal, palette::success);
    selected_->setObjectName(QStringLiteral("settingsImageSelected"));
    side->addSpacing(6);
    side->addWidget(selected_);
    side->addStretch(1);
    row->addLayout(side, 1);
    column->addLayout(row);
    connect(pick_, &QPushButton::clicked, this, &SettingsImageField::pickRequested);
    // Puts the field in its empty state and draws the placeholder, so it looks complete before the
    // owner's first call.
    setState(std::nullopt, false, false);
}

void SettingsImageField::setState(const std::optional<QString> &previewUrl, bool hasImage, bool uploading)
{
    // Has to be compared before previewUrl_ is overwritten below, or no change would be noticed.
    const bool newPreview = previewUrl != previewUrl_;
    previewUrl_ = previewUrl;
    hasImage_ = hasImage;
    uploading_ = uploading;
    pick_->setEnabled(!uploading);
    spinner_->setVisible(uploading);
    pick_->setIcon(uploading ? QIcon() : appIcon(QStringLiteral("upload_outlined"), palette::secondary));
    // The "Selected" line stands in for a picture: it shows only when there is an image but no
    // address to load a preview from.
    selected_->setVisible(hasImage && !previewUrl);
    render();
    // An unchanged address is not loaded again, so a call that only switches `uploading` leaves
    // the picture alone. Without an address the icon depends on hasImage, which may have changed,
    // so it is drawn each time.
    if (newPreview || !previewUrl) {
        showPreview();
    }
}

void SettingsImageField::retranslate(const AppLocalizations &l10n)
{
    l10n_ = l10n;
    render();
}

// The button's words depend on both the language and hasImage_, so setState() and retranslate()
// both end up here.
void SettingsImageField::render()
{
    pick_->setText(l10n_.t(hasImage_ ? QStringLiteral("Replace image") : QStringLiteral("Choose image")));
    selected_->setText(l10n_.t(QStringLiteral("Selected")));
}

void SettingsImageField::showPreview()
{
    // The old picture goes at once, so it is not taken for the new one while that loads or after
    // loading fails.
    preview_->clear();
    loadedUrl_.reset();
    if (!previewUrl_) {
        // Without an address the box shows a check mark if an image is set and a plain image
        // symbol if not.
        preview_->setPixmap(hasImage_ ? appIcon(QStringLiteral("check_circle"), palette::success).pixmap(28, 28)
                                      : appIcon(QStringLiteral("image"), withAlpha(Qt::black, 0.38)).pixmap(28, 28));
        return;
    }
    // The image comes through the photo cache (web addresses only, image answers of bounded
    // size); one that cannot be loaded leaves the empty box.
    runDetached(loadPreview(QPointer<SettingsImageField>(this), *previewUrl_), QStringLiteral("settings-image-preview"));
}

// Takes its arguments by value, because the coroutine goes on after showPreview() has returned and
// previewUrl_ may have changed by then.
QCoro::Task<> SettingsImageField::loadPreview(QPointer<SettingsImageField> self, QString url)
{
    std::vector<QString> urls{url};
    auto warming = PhotoCache::warm(std::move(urls));
    co_await std::move(warming);
    // During the wait the field may have been deleted, which empties the QPointer, or been given
    // another address. In both cases the late picture is dropped. The pointer is tested first
    // since the second test reads through it.
    if (!self || self->previewUrl_ != url) {
        co_return;
    }
    const std::optional<QString> path = PhotoCache::localPathFor(url);
    QImage image;
    if (path && image.load(*path)) {
        // Leaves 6 pixels free on each side, 12 in all. The picture keeps its proportions, so one
        // twice as wide as high fills the room's width and half its height.
        const int room = kPreviewSize - 2 * kSettingsPreviewPadding;
        self->preview_->setPixmap(QPixmap::fromImage(image.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        // Set only once the picture is on display, so loadedUrl_ stays empty while loading and
        // after a failure.
        self->loadedUrl_ = url;
    }
}

// --- masked field ----------------------------------------------------------------------------

SettingsPasswordField::SettingsPasswordField(const QString &inputKey, const QString &label,
                                             const std::optional<QString> &help, const QString &value,
                                             std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent)
{
    // Created without a parent, since the SettingsField built below takes it in and owns it from
    // then on.
    auto *box = new QWidget();
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    input_ = new QLineEdit(box);
    input_->setObjectName(inputKey);
    input_->setText(value);
    input_->setEchoMode(QLineEdit::Password);
    // Asks on-screen keyboards not to capitalise, suggest or remember what is typed here.
    input_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    row->addWidget(input_, 1);
    toggle_ = new QToolButton(box);
    toggle_->setObjectName(QStringLiteral("settingsPasswordToggle"));
    toggle_->setAutoRaise(true);
    toggle_->setIconSize(QSize(20, 20));
    toggle_->setFixedSize(kTouchTarget - 8, kTouchTarget - 8);
    row->addWidget(toggle_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsField(label, help, box, this));
    // textEdited comes only from the user's typing. A setText() from code does not call onChanged,
    // so filling in a value is not mistaken for an edit.
    connect(input_, &QLineEdit::textEdited, this, [onChanged](const QString &text) {
        if (onChanged) {
            onChanged(text);
        }
    });
    // Switches only how the text is drawn; the value stays the same and onChanged is not called.
    connect(toggle_, &QToolButton::clicked, this, [this] {
        obscured_ = !obscured_;
        input_->setEchoMode(obscured_ ? QLineEdit::Password : QLineEdit::Normal);
        render();
    });
    render();
}

void SettingsPasswordField::retranslate(const AppLocalizations &l10n)
{
    l10n_ = l10n;
    render();
}

// Icon and tooltip name what a click will do, not the present state: hidden text offers "Show",
// readable text offers "Hide". The button has no text, so the tooltip also serves as its name for
// screen readers and must be set before it is read back.
void SettingsPasswordField::render()
{
    toggle_->setIcon(appIcon(obscured_ ? QStringLiteral("visibility_outlined") : QStringLiteral("visibility_off_outlined"),
                             palette::secondary));
    toggle_->setToolTip(l10n_.t(obscured_ ? QStringLiteral("Show") : QStringLiteral("Hide")));
    toggle_->setAccessibleName(toggle_->toolTip());
}

} // namespace corvane
