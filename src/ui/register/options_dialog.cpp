/*
 * Builds a modal choice of product options and hands back the chosen value ids. The constructor
 * turns each option record into a heading and a row of chips, noting the required options and
 * every chip in two lists that the other methods work from. A chip click goes through choose(),
 * which updates the selection, the look of that option's chips and the add button. The selection
 * becomes the result only when the add button accepts the dialog, so dismissing it leaves the
 * result empty.
 */
#include "ui/register/options_dialog.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/choice_chip.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kOptionsMaxWidth = 400;
constexpr int kOptionsMaxHeight = 580;
constexpr int kOptionGap = 20;
constexpr int kOptionsDialogChipGap = 10;

QFrame *optionsDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #ECECEC; border: none;"));
    return line;
}

// The one colour serves both the text and, at 12 % opacity, the background, so a caller picks a
// single strong colour.
QLabel *pill(const QString &text, const QColor &colour, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 11, QFont::Bold, colour, false);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.12); border-radius: 8px; padding: 2px 8px;")
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue()));
    return label;
}
} // namespace

std::optional<QString> optionValuePriceLine(const Json &value)
{
    const Json *price = jsonFind(value, "price");
    if (!price || !price->is_object()) {
        return std::nullopt;
    }
    const Json *amount = jsonFind(*price, "amount");
    // The type is checked first because reading a number out of another JSON type throws. A
    // numeric text such as "1.50" therefore counts as no amount.
    const std::optional<double> number =
        amount && amount->is_number() ? std::optional<double>(amount->get<double>()) : std::nullopt;
    const Json *formatted = jsonFind(*price, "formatted");
    // A free value shows no line: amount 0 gives none even with a formatted text, while amount 1.5
    // with "1.50" gives "+1.50".
    if (!number || *number <= 0 || !formatted || formatted->is_null()) {
        return std::nullopt;
    }
    return QStringLiteral("+") + jsonText(*formatted);
}

// Only the option list scrolls; the title row and the footer stay in view. The add button is
// created last, so choose(), which uses it, must not run before the constructor has finished.
OptionsDialog::OptionsDialog(const Json &product, const Json &options, const AppLocalizations &l10n, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true)
{
    setObjectName(QStringLiteral("optionsDialog"));
    setCardMaximumSize(kOptionsMaxWidth, kOptionsMaxHeight);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(20, 14, 14, 14);
    layout->setSpacing(10);

    auto *titleRow = new QHBoxLayout();
    QLabel *title = styledLabel(card(), 21, QFont::ExtraBold, palette::secondary);
    title->setText(displayNameOf(product, "name", l10n));
    titleRow->addWidget(title, 1);
    close_ = closeButton(card());
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setToolTip(l10n.t(QStringLiteral("Close")));
    close_->setAccessibleName(l10n.t(QStringLiteral("Close")));
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close_, 0, Qt::AlignTop);
    layout->addLayout(titleRow);
    layout->addWidget(optionsDivider(card()));

    auto *scroll = verticalScrollArea(card());
    auto *list = new QWidget(scroll);
    list->setStyleSheet(QStringLiteral("background: white;"));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 6, 0);
    listLayout->setSpacing(0);

    bool first = true;
    if (options.is_array()) {
        for (const Json &option : options) {
            if (!option.is_object()) {
                continue;
            }
            const Json *idValue = jsonValue(option, "id");
            const QString optionId = idValue ? jsonText(*idValue) : QString();
            const Json *requiredValue = jsonFind(option, "is_required");
            // Only a JSON true makes an option required; 1 or "true" leaves it optional. The
            // boolean check also keeps the read from throwing.
            const bool required = requiredValue && requiredValue->is_boolean() && requiredValue->get<bool>();
            if (required) {
                required_.push_back(optionId);
            }
            // The gap goes before every option but the first one shown, and skipped records do not
            // count, so no stray space appears at the top.
            if (!first) {
                listLayout->addSpacing(kOptionGap);
            }
            first = false;

            auto *header = new QHBoxLayout();
            header->setSpacing(8);
            QLabel *name = styledLabel(list, 16, QFont::ExtraBold, palette::onSurface);
            name->setText(displayNameOf(option, "name", l10n));
            header->addWidget(name);
            header->addWidget(required ? pill(l10n.t(QStringLiteral("Required")), palette::error, list)
                                       : pill(l10n.t(QStringLiteral("Optional")), palette::mutedText, list));
            header->addStretch(1);
            listLayout->addLayout(header);
            listLayout->addSpacing(kOptionsDialogChipGap);

            auto *chipsHolder = new QWidget(list);
            auto *flow = new FlowLayout(chipsHolder, kOptionsDialogChipGap);
            if (const Json *values = jsonFind(option, "values"); values && values->is_array()) {
                for (const Json &value : *values) {
                    // A value without a numeric id cannot be chosen: it is not offered.
                    // (jsonWhole: an id outside the whole numbers' range counts as none.)
                    const Json *valueIdJson = jsonFind(value, "id");
                    const std::optional<qint64> whole = valueIdJson && valueIdJson->is_number() ? jsonWhole(*valueIdJson) : std::nullopt;
                    if (!whole) {
                        continue;
                    }
                    const qint64 valueId = *whole;
                    auto *chip = new ChoiceChip(displayNameOf(value, "label", l10n),
                                                optionValuePriceLine(value).value_or(QString()), palette::primary,
                                                ChoiceChip::Look::filled, chipsHolder);
                    // The ids are captured by value because the loop's variables are gone by the
                    // time a chip is clicked.
                    connect(chip, &QPushButton::clicked, this, [this, optionId, valueId] { choose(optionId, valueId); });
                    flow->addWidget(chip);
                    // The list only refers to the chip; its parent widget owns it. Entries stay in
                    // menu order, which showEvent() relies on to find the first chip.
                    chips_.push_back({optionId, valueId, chip});
                }
            }
            listLayout->addWidget(chipsHolder);
        }
    }
    // Takes up the spare height, so a short list stays at the top.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    layout->addWidget(optionsDivider(card()));

    auto *footer = new QHBoxLayout();
    cancel_ = textButton(palette::primary, card());
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setText(l10n.t(QStringLiteral("Cancel")));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel_);
    footer->addStretch(1);
    add_ = filledButton(palette::primary, card());
    add_->setObjectName(QStringLiteral("addButton"));
    add_->setText(l10n.t(QStringLiteral("Add to order")));
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, [this] {
        // The result is copied before accept() closes the dialog, so it is already in place for
        // whoever reacts to the closing. Completeness is tested here as well as through the
        // button's enabled state.
        if (isComplete()) {
            result_ = selected_;
            accept();
        }
    });
    footer->addWidget(add_);
    layout->addLayout(footer);

    // Gives 340 today; the minimum follows the maximum down should that ever be set below 340.
    card()->setMinimumWidth(qMin(kOptionsMaxWidth, 340));
    // Sets the starting state: with no required option the button is enabled at once and the
    // product can be added with an empty selection.
    add_->setEnabled(isComplete());
}

// Looks only for the keys of required options. With "3" and "5" required, a selection of {"3": 7}
// is incomplete until "5" has a value too; with none required the answer is true.
bool OptionsDialog::isComplete() const
{
    for (const QString &id : required_) {
        if (!selected_.contains(id.toStdString())) {
            return false;
        }
    }
    return true;
}

ChoiceChip *OptionsDialog::chip(const QString &optionId, qint64 valueId) const
{
    for (const Chip &chip : chips_) {
        if (chip.optionId == optionId && chip.valueId == valueId) {
            return chip.widget;
        }
    }
    return nullptr;
}

// Storing under the option's id replaces its earlier value, which is what limits an option to one
// value. Going from 7 to 9 in option "3" leaves {"3": 9}, selects chip 9 and clears chip 7; other
// options are untouched. Choosing the same value again keeps it, so a choice can be changed but
// not withdrawn. The value is not checked against the offered chips.
void OptionsDialog::choose(const QString &optionId, qint64 valueId)
{
    selected_[optionId.toStdString()] = valueId;
    for (const Chip &chip : chips_) {
        if (chip.optionId == optionId) {
            chip.widget->setSelected(chip.valueId == valueId);
        }
    }
    add_->setEnabled(isComplete());
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // The first chip gets the keyboard focus only and is not selected by it; without any chips the
    // focus goes to the add button.
    if (!chips_.empty()) {
        chips_.front().widget->setFocus(Qt::PopupFocusReason);
    } else {
        add_->setFocus(Qt::PopupFocusReason);
    }
}

QCoro::Task<std::optional<Json>> chooseProductOptions(QWidget *parent, Json product, Json options)
{
    // The dialog is built before this function returns and keeps neither JSON value, so its
    // references to the parameters need not outlive the call. Its texts are taken from the
    // language current at this moment.
    return dialogAnswer(new OptionsDialog(product, options, AppLocalizations::current(), parent));
}

} // namespace corvane
