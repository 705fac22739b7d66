/*
 * Shows one card per branch in a centred, scrolling column and publishes the branch whose card is
 * clicked. The constructor builds the cards without their names; retranslate fills in the texts
 * and runs again when the language changes. A click reaches pick, which reads the branch's id and
 * hands it to selectedBranchProvider; the screen does not close itself. Cards, names_ and
 * branches_ are tied together by index, so their order must stay the same once the cards exist.
 */
#include "ui/signin/branch_picker_screen.h"

#include "core/provider.h"
#include "data/branch/branch_store.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/centred_scroll_page.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kBranchListMaxWidth = 420;
constexpr int kStoreIconSize = 64;
constexpr int kCardIconSize = 28;
constexpr int kCardMinHeight = 64;

// A plain label that lets taps through to the card under it.
QLabel *passiveLabel(QWidget *parent)
{
    auto *label = plainLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The branch list is taken over by value, while the container is held by reference and must
// outlive the screen, since pick still uses it.
BranchPickerScreen::BranchPickerScreen(ProviderContainer &container, std::vector<Json> branches, QWidget *parent)
    : QWidget(parent), container_(container), branches_(std::move(branches))
{
    setObjectName(QStringLiteral("branch_picker"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // selectors below go by object name, so the colour is not inherited by the cards and labels
    // inside.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#branch_picker, QWidget#branch_picker_page { background: %1; }")
                      .arg(palette::pageBackground.name()));

    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("branch_column"));
    // As wide as the window allows, up to the column's width.
    column->setMaximumWidth(kBranchListMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The name passed here is the one the style sheet above selects, so the two must be changed
    // together.
    addCentredScrollPage(this, column, QStringLiteral("branch_picker_page"));

    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    auto *icon = new QLabel(column);
    icon->setPixmap(appIcon(QStringLiteral("store")).pixmap(kStoreIconSize, kStoreIconSize));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    title_ = passiveLabel(column);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(palette::secondary.name()));
    layout->addWidget(title_);
    line_ = passiveLabel(column);
    line_->setAlignment(Qt::AlignHCenter);
    line_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    layout->addWidget(line_);
    layout->addSpacing(8);

    // With no branches the loop adds nothing and just the heading is shown.
    for (int i = 0; i < static_cast<int>(branches_.size()); ++i) {
        auto *card = new QPushButton(column);
        card->setObjectName(QStringLiteral("branch_card"));
        card->setCursor(Qt::PointingHandCursor);
        card->setMinimumHeight(kCardMinHeight);
        card->setStyleSheet(QStringLiteral("QPushButton#branch_card { background: %1; border: 1px solid %2;"
                                           " border-radius: 8px; text-align: left; }"
                                           "QPushButton#branch_card:hover { border-color: %3; }")
                                .arg(palette::surface.name(), palette::outline.name(), palette::primary.name()));
        // The labels lie on top of the button, which has no text of its own. Of the 64-pixel
        // minimum height the two 10-pixel margins leave 44 for the 28-pixel icon and the one or
        // two text lines beside it.
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 10, 16, 10);
        auto *cardIcon = new QLabel(card);
        cardIcon->setPixmap(appIcon(QStringLiteral("storefront")).pixmap(kCardIconSize, kCardIconSize));
        cardIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(cardIcon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = passiveLabel(card);
        name->setObjectName(QStringLiteral("branch_name"));
        name->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: %1; background: transparent;")
                                .arg(palette::onSurface.name()));
        texts->addWidget(name);
        // One entry for each branch, even one without a name, so that names_[i] belongs to
        // branches_[i] in retranslate.
        names_.push_back(name);
        // A branch without a currency gets no second label, and its name then has the card's
        // height to itself. The currency is shown as it comes and is not translated.
        const QString currency = jsonTextOf(branches_[i], "currency");
        if (!currency.isEmpty()) {
            auto *currencyLabel = passiveLabel(card);
            currencyLabel->setObjectName(QStringLiteral("branch_currency"));
            currencyLabel->setText(currency);
            currencyLabel->setStyleSheet(
                QStringLiteral("color: %1; background: transparent;").arg(palette::secondaryText.name()));
            texts->addWidget(currencyLabel);
        }
        row->addLayout(texts, 1);
        // The index is captured by value, because i changes with the loop; the card for the third
        // branch calls pick(2).
        connect(card, &QPushButton::clicked, this, [this, i]() { pick(i); });
        layout->addWidget(card);
    }

    // Comes last because retranslate uses title_, line_ and names_, which must be complete by
    // then.
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
}

// Sets every text that depends on the language. Names are looked up again from the branch data,
// not from the labels, so a second switch does not start from an already translated name.
void BranchPickerScreen::retranslate(const AppLocalizations &l10n)
{
    title_->setText(l10n.t(QStringLiteral("Choose your branch")));
    line_->setText(l10n.t(QStringLiteral("Select the branch you’ll be working in.")));
    for (size_t i = 0; i < names_.size(); ++i) {
        names_[i]->setText(l10n.name(jsonTextOf(branches_[i], "name")));
    }
    // Names and codes in Latin letters still start at the reading side of an Arabic card.
    const Qt::Alignment start = Qt::AlignAbsolute | Qt::AlignVCenter | (l10n.isRtl() ? Qt::AlignRight : Qt::AlignLeft);
    // Currency labels are not kept in a member, so both kinds are found by object name. The title
    // and the line under it carry other names and stay centred. AlignAbsolute stops Qt from
    // mirroring the chosen side a second time in a right-to-left layout.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->objectName() == QLatin1String("branch_name") || label->objectName() == QLatin1String("branch_currency")) {
            label->setAlignment(start);
        }
    }
}

void BranchPickerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus given before the screen is in a shown window does not reach a real desktop's
    // window, so the first card takes it here, marked as the keyboard's (as after a Tab): Enter
    // picks it.
    const QList<QPushButton *> cards = findChildren<QPushButton *>(QStringLiteral("branch_card"));
    // Focus already inside the screen is left where it is; otherwise it goes to the first card,
    // that of branches_[0]. Without cards nothing is focused.
    QWidget *focused = QApplication::focusWidget();
    if (!cards.isEmpty() && !(focused && isAncestorOf(focused))) {
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        cards.front()->setFocus(Qt::TabFocusReason);
    }
}

// Ends without a selection when the index is out of range or the branch has no usable id.
void BranchPickerScreen::pick(int index)
{
    if (index < 0 || index >= static_cast<int>(branches_.size())) {
        return;
    }
    const Json *id = jsonFind(branches_[index], "id");
    // Just a JSON integer counts as an id: 7 is selected as 7, while a missing id, the text "7" or
    // 7.5 leaves the current selection as it was. The check has to come before get, which would
    // otherwise convert 7.5 to 7 or throw on text.
    if (!id || !id->is_number_integer()) {
        return;
    }
    // Selecting stores and publishes the branch; the root gate then moves on.
    container_.notifier(selectedBranchProvider).select(id->get<qint64>());
}

} // namespace corvane
