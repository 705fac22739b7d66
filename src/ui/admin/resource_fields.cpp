/*
 * Builds the input controls with which the generic resource form edits related records, sets of
 * values and lists of rows. Each control keeps its own copy of its value, takes the user's change
 * into that copy first and then emits changed with the result, so the form only has to listen. The
 * drop-down follows a provider and is filled anew whenever the page of records changes. The
 * repeater draws its cards from its stored rows, and its cells write back into those rows, finding
 * their row by the card's place in the layout. That place must therefore match the row's index
 * whenever cards are shown.
 */
#include "ui/admin/resource_fields.h"

#include "data/admin/rest_providers.h"
#include "data/admin/resource_values.h"
#include "ui/admin/resource_form_values.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/register_style.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr int kLanguageTagWidth = 40;
constexpr int kResourceFieldHeight = 40;

// One language line of a translatable cell: code is the key in the stored language map, label is
// looked up in the text table, and tag is drawn as it stands. The tag may hold non-Latin letters,
// so it is read as UTF-8, while label is read as Latin-1 and has to stay within that.
struct ResourceRepeaterLanguage {
    const char *code;
    const char *label;
    const char *tag;
};

constexpr ResourceRepeaterLanguage kRepeaterLanguages[] = {{"ar", "Arabic", "ع"}, {"en", "English", "EN"}};

// Starts hidden and without text, so a control that has not been validated takes no room for a
// message.
QLabel *resourceControlMessage(QWidget *parent)
{
    QLabel *label = styledLabel(parent, 12, QFont::Normal, palette::error);
    label->hide();
    return label;
}

// Gives the whole style for one state, so it has to be set again each time a chip is toggled. Both
// states have the same border width and padding, and the 1, 4 and 12 handed to focusRing repeat
// those numbers: change them together.
QString resourceChipStyle(bool selected)
{
    // The focus is the navy ring alone (no second box of the style inside it).
    return (selected ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 14px;"
                                      " padding: 4px 12px; font-weight: 600; }")
                           .arg(cssRgba(withAlpha(palette::primary, 0.12)), palette::primary.name())
                     : QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
                                      " padding: 4px 12px; }")
                           .arg(palette::surface.name(), palette::onSurface.name(), palette::chipBorder.name()))
           + focusRing(QStringLiteral("QPushButton"), 1, 4, 12, palette::secondary);
}

} // namespace

QLabel *resourceFieldCaption(const QString &text, QWidget *parent, bool required)
{
    QLabel *label = styledLabel(parent, 13, QFont::DemiBold, palette::onSurface, false);
    label->setObjectName(QStringLiteral("fieldCaption"));
    if (required) {
        label->setTextFormat(Qt::RichText);
        // This branch is read as HTML, so the caption is escaped first: "Size & fit" goes in as
        // "Size &amp; fit". The non-breaking space keeps the star on the line of the caption's
        // last word.
        label->setText(text.toHtmlEscaped() + QStringLiteral("<span style=\"color: %1\">&nbsp;*</span>").arg(palette::error.name()));
    } else {
        label->setText(text);
    }
    return label;
}

QLabel *languageTag(const QString &tag, QWidget *parent)
{
    // Black at 115 of 255, about 45 % opaque, so the tag stays fainter than the text typed beside
    // it.
    QLabel *label = styledLabel(parent, 12, QFont::Bold, QColor(0, 0, 0, 115), false);
    label->setText(tag);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(kLanguageTagWidth);
    label->setLayoutDirection(Qt::LeftToRight);
    return label;
}

// --- relation ----------------------------------------------------------------------------------

RelationField::RelationField(ProviderContainer &container, FieldDef field, std::optional<QString> choice, QString storedLabel,
                             QWidget *parent)
    : QWidget(parent), field_(std::move(field)), choice_(std::move(choice)), storedLabel_(std::move(storedLabel))
{
    setObjectName(QStringLiteral("relation.") + field_.key);
    const AppLocalizations l10n = AppLocalizations::of(container);
    lang_ = l10n.lang();
    // Put together here because validate() and render() have no access to the text table; for a
    // field labelled "Branch" it reads "Branch is required" in English.
    requiredText_ = l10n.t(field_.label) + QLatin1Char(' ') + l10n.t(QStringLiteral("is required"));
    failedText_ = l10n.t(QStringLiteral("Could not load options"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(resourceFieldCaption(l10n.t(field_.label), this, field_.required));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("relationCombo.") + field_.key);
    // White, outlined and rounded, as the text fields beside it.
    combo_->setStyleSheet(dropDownStyle());
    combo_->setMinimumHeight(kResourceFieldHeight);
    // The width asked for follows the 12 characters set below, not the longest record name, so one
    // long name arriving with the page cannot widen the form.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(12);
    combo_->hide();
    column->addWidget(combo_);
    auto *bar = new QProgressBar(this);
    // A range from 0 to 0 makes Qt show a busy bar without a percentage, as the length of the load
    // is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    progress_ = bar;
    column->addWidget(progress_);
    failed_ = styledLabel(this, 13, QFont::Normal, palette::error);
    failed_->setObjectName(QStringLiteral("relationFailed.") + field_.key);
    failed_->setText(failedText_);
    failed_->hide();
    column->addWidget(failed_);
    message_ = resourceControlMessage(this);
    column->addWidget(message_);
    // The activated signal comes only from the user's own pick. Filling the list or restoring the
    // selection in render() therefore never reports a change or marks the form as edited.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        choice_ = combo_->itemData(index).toString();
        message_->hide();
        emit changed(*choice_);
    });
    const ResourcePageKey key{field_.relationEndpoint.value_or(QString()), 1, QString()};
    // watch hands back the state as it is now, which is drawn at once; later states come through
    // the callback. The widgets render() touches must all exist by this point.
    render(container.watch(resourcePageProvider(key), this, [this](const AsyncValue<Page> &page) { render(page); }));
}

// Shows one of three states: the busy bar while there is neither page nor error, the failure text
// for an error without a page, and the drop-down whenever a page is there. A page that comes with
// an error keeps its drop-down but leaves loaded_ false, so validate() does not insist on a
// choice. The choice itself is never altered here, whatever the page holds.
void RelationField::render(const AsyncValue<Page> &page)
{
    const Page *loaded = page.valueOrNull();
    loaded_ = loaded && !page.hasError();
    progress_->setVisible(!loaded && !page.hasError());
    failed_->setVisible(page.hasError() && !loaded);
    combo_->setVisible(loaded != nullptr);
    if (!loaded) {
        return;
    }
    const QSignalBlocker block(combo_);
    combo_->clear();
    // Stays -1 when nothing is chosen, which leaves the drop-down blank. Without setting it, the
    // first record added would look chosen though choice_ is empty.
    int current = -1;
    for (const Json &record : loaded->items) {
        const QString id = jsonTextOf(record, "id");
        QString label = relationRecordLabel(record, lang_);
        // A name of several lines is put on one, as each record is a single entry of the list.
        label.replace(QLatin1Char('\n'), QLatin1Char(' '));
        combo_->addItem(label, id);
        if (choice_ && *choice_ == id) {
            current = combo_->count() - 1;
        }
    }
    if (current < 0 && choice_ && !choice_->isEmpty()) {
        // A stored record that is not on the first page stays chosen under its own name.
        combo_->addItem(storedLabel_, *choice_);
        current = combo_->count() - 1;
    }
    combo_->setCurrentIndex(current);
}

QString RelationField::validate()
{
    // An empty id counts as no choice. While the page is loading or has failed, loaded_ is false
    // and the result is empty, since the user has nothing to pick from.
    const bool missing = field_.required && loaded_ && (!choice_ || choice_->isEmpty());
    message_->setText(missing ? requiredText_ : QString());
    message_->setVisible(missing);
    return missing ? requiredText_ : QString();
}

// --- multiselect -------------------------------------------------------------------------------

MultiSelectField::MultiSelectField(const AppLocalizations &l10n, FieldDef field, QStringList chosen, QWidget *parent)
    : QWidget(parent), field_(std::move(field)), chosen_(std::move(chosen))
{
    setObjectName(QStringLiteral("multiselect.") + field_.key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(resourceFieldCaption(l10n.t(field_.label), this, false));
    auto *chips = new QWidget(this);
    auto *flow = new FlowLayout(chips, 8);
    const auto addChip = [this, chips, flow](const QString &label, const QString &value) {
        auto *chip = new QPushButton(label, chips);
        chip->setObjectName(QStringLiteral("chip.") + field_.key + QLatin1Char('.') + value);
        chip->setCheckable(true);
        // Set before toggled is connected; the other way round, each chip ticked from the start
        // would append its value to chosen_ a second time.
        chip->setChecked(chosen_.contains(value));
        chip->setStyleSheet(resourceChipStyle(chip->isChecked()));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::toggled, this, [this, chip, value](bool on) {
            chip->setStyleSheet(resourceChipStyle(on));
            if (on) {
                // The order is that of ticking, not of the options: from "a", "c", unticking "a"
                // and ticking it again gives "c", "a".
                chosen_.append(value);
            } else {
                chosen_.removeOne(value);
            }
            emit changed(chosen_);
        });
        flow->addWidget(chip);
    };
    for (const FieldOption &option : field_.options) {
        addChip(l10n.t(option.label), option.value);
    }
    // A chosen value no option holds stays chosen and shown, so it can be seen and unticked.
    for (const QString &value : QStringList(chosen_)) {
        // Values are compared, not labels. With options "s" and "m" and a stored "xl", a third
        // chip reading "xl" is added; once unticked it stays in view and can be ticked again.
        if (std::none_of(field_.options.begin(), field_.options.end(),
                         [&value](const FieldOption &option) { return option.value == value; })) {
            addChip(value, value);
        }
    }
    column->addWidget(chips);
}

// --- repeater ----------------------------------------------------------------------------------

RepeaterField::RepeaterField(ProviderContainer &container, FieldDef field, std::vector<Json> rows, QWidget *parent)
    : QWidget(parent), container_(container), field_(std::move(field))
{
    setObjectName(QStringLiteral("repeater.") + field_.key);
    for (const Json &row : rows) {
        // A row that is not an object becomes an empty one, so cells can look up and write their
        // keys in it, and the rows keep their number and order.
        rows_.push_back(row.is_object() ? row : Json::object());
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *heading = new QHBoxLayout();
    heading->addWidget(resourceFieldCaption(l10n.t(field_.label), this, false), 1);
    QPushButton *add = textButton(palette::primary, this);
    add->setObjectName(QStringLiteral("repeaterAdd.") + field_.key);
    add->setIcon(appIcon(QStringLiteral("add"), palette::primary));
    add->setText(l10n.t(QStringLiteral("Add")));
    connect(add, &QPushButton::clicked, this, [this]() {
        rows_.push_back(Json::object());
        renderRows();
        emitRows();
        // The new row's first field takes the keyboard, as the row is there to be filled.
        if (QLayoutItem *last = rowsLayout_->count() > 0 ? rowsLayout_->itemAt(rowsLayout_->count() - 1) : nullptr) {
            const std::vector<QWidget *> stops = last->widget() ? layoutTabStops(last->widget()) : std::vector<QWidget *>{};
            if (!stops.empty()) {
                // (The form shows it whole once it is laid out.)
                stops.front()->setFocus(Qt::OtherFocusReason);
            }
        }
    });
    addButton_ = add;
    heading->addWidget(add);
    column->addLayout(heading);
    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setSpacing(8);
    column->addLayout(rowsLayout_);
    // Comes last, because renderRows() uses both rowsLayout_ and addButton_.
    renderRows();
}

// Throws away every card and makes them all again from rows_, so that the card at place i of the
// layout shows row i. Cells and remove buttons rely on this to find their row. Call it after rows
// are added or removed, not while typing, as it replaces the input being typed in. Without rows
// the layout holds one label instead of cards.
void RepeaterField::renderRows()
{
    // A row that goes hands the keyboard to the row taking its place, else to Add row.
    keeper_.park(this, {this});
    // Runs on both ways out, the early return for no rows included, and only after the new cards
    // exist to take the focus.
    const auto refocus = qScopeGuard([this] { keeper_.restore({addButton_}); });
    while (QLayoutItem *item = rowsLayout_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deleted later, not at once: the call may come from the click of a remove button
            // inside this very card, which must outlive its own signal. Until then the card is
            // hidden, so it is not seen beside its replacement.
            widget->deleteLater();
        }
        delete item;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    if (rows_.empty()) {
        QLabel *none = styledLabel(this, 13, QFont::Normal, palette::mutedText);
        none->setObjectName(QStringLiteral("repeaterEmpty"));
        none->setText(l10n.t(QStringLiteral("No rows yet")));
        rowsLayout_->addWidget(none);
        return;
    }
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        auto *card = new QFrame(this);
        card->setObjectName(QStringLiteral("repeaterRow"));
        // The rule names the card's object name, as a plain QFrame rule would also put the border
        // around the labels inside it, which are frames too.
        card->setStyleSheet(QStringLiteral("QFrame#repeaterRow { border: 1px solid %1; border-radius: 8px; background: %2; }")
                                .arg(palette::outline.name(), palette::surface.name()));
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(10, 8, 6, 8);
        auto *cells = new QVBoxLayout();
        cells->setSpacing(6);
        for (const FieldDef &sub : field_.subfields) {
            cells->addWidget(cell(sub, i, card));
        }
        line->addLayout(cells, 1);
        auto *remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("repeaterRemove"));
        remove->setIcon(appIcon(QStringLiteral("close"), palette::error));
        remove->setToolTip(plainToolTip(l10n.t(QStringLiteral("Remove"))));
        remove->setAutoRaise(true);
        remove->setMinimumSize(36, 36);
        connect(remove, &QToolButton::clicked, this, [this, card]() {
            // Looked up at the click and not remembered. A card already taken out of the layout
            // gives -1, so a late click on it removes nothing.
            const int index = rowsLayout_->indexOf(card);
            if (index < 0 || index >= static_cast<int>(rows_.size())) {
                return;
            }
            // The row goes before the cards are redrawn: with rows A, B, C, removing B leaves A,
            // C, and C's new card stands at place 1. The changed rows are reported last.
            rows_.erase(rows_.begin() + index);
            renderRows();
            emitRows();
        });
        line->addWidget(remove, 0, Qt::AlignTop);
        rowsLayout_->addWidget(card);
    }
    // Rows made after the form's own controls would come after its Save in the Tab order: they
    // follow Add, in their layout's order, and the form goes on after them.
    std::vector<QWidget *> stops;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (QWidget *card = rowsLayout_->itemAt(i)->widget()) {
            const std::vector<QWidget *> inRow = layoutTabStops(card);
            stops.insert(stops.end(), inRow.begin(), inRow.end());
        }
    }
    chainTabOrder(addButton_, stops);
}

namespace {

// A cell's control under its label: a filled input keeps saying what it holds.
QWidget *captionedCell(const QString &caption, QWidget *control, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *label = styledLabel(box, 12, QFont::Normal, palette::secondaryText, false);
    label->setObjectName(QStringLiteral("cellLabel"));
    label->setText(caption);
    alignToLineStart(label);
    column->addWidget(label);
    control->setParent(box);
    column->addWidget(control);
    return box;
}

} // namespace

// Makes the input for one subfield of one row, filled from the stored value. The row number serves
// only for that first value and the object name; later changes find the row through the card,
// which is why parent has to be the card itself. Each handler writes into rows_ and reports,
// without redrawing, so the cursor stays where it is.
QWidget *RepeaterField::cell(const FieldDef &sub, int row, QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::string key = sub.key.toStdString();
    // The key is checked first because indexing a missing one would add an empty entry to the row
    // merely by showing it.
    const Json value = rows_[row].contains(key) ? rows_[row][key] : Json();
    const QString objectName = QStringLiteral("cell.%1.%2").arg(row).arg(sub.key);
    // The card of this row, found again at each change: rows before it may have gone.
    const auto rowIndex = [this, parent]() { return rowsLayout_->indexOf(parent); };
    switch (sub.type) {
    case FieldType::translatable: {
        auto *box = new QWidget(parent);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        const Json locales = readLocaleMap(value);
        for (const ResourceRepeaterLanguage &language : kRepeaterLanguages) {
            auto *lineBox = new QHBoxLayout();
            lineBox->addWidget(languageTag(QString::fromUtf8(language.tag), box));
            auto *edit = new QLineEdit(jsonTextOf(locales, language.code), box);
            edit->setObjectName(objectName + QLatin1Char('.') + QLatin1String(language.code));
            edit->setPlaceholderText(l10n.t(sub.label) + QStringLiteral(" — ") + l10n.t(QString::fromLatin1(language.label)));
            edit->setLayoutDirection(QLatin1String(language.code) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
            // AlignAbsolute keeps right as right: without it Qt mirrors the alignment in a
            // right-to-left input, and the Arabic text would start on the left.
            edit->setAlignment((QLatin1String(language.code) == QLatin1String("ar") ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
            connect(edit, &QLineEdit::textEdited, this, [this, rowIndex, key, code = language.code](const QString &text) {
                const int index = rowIndex();
                // Out of the layout, the card has no row any more, though it lives on until its
                // deferred deletion; the other handlers check for the same.
                if (index < 0) {
                    return;
                }
                Json &slot = rows_[index][key];
                // The map is read afresh at each keystroke and only this language is changed in
                // it, so the text of the other language is kept. Emptying the English of a row
                // with "ar" and "en" removes "en" and leaves "ar". The stored text is trimmed,
                // while the input keeps the blanks as typed.
                Json map = readLocaleMap(slot);
                if (text.trimmed().isEmpty()) {
                    map.erase(code);
                } else {
                    map[code] = toJson(text.trimmed());
                }
                slot = map;
                emitRows();
            });
            lineBox->addWidget(edit, 1);
            column->addLayout(lineBox);
        }
        return captionedCell(l10n.t(sub.label), box, parent);
    }
    case FieldType::select: {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(objectName);
        combo->setToolTip(plainToolTip(l10n.t(sub.label)));
        // As tall and as rounded as the row's text fields.
        combo->setStyleSheet(dropDownStyle());
        combo->setMinimumHeight(kResourceFieldHeight);
        int current = -1;
        for (const FieldOption &option : sub.options) {
            combo->addItem(l10n.t(option.label), option.value);
            // Compared as text, so a stored number 2 matches the option "2". A value that matches
            // no option leaves the drop-down blank and stays in the row until the user picks
            // something.
            if (!value.is_null() && jsonText(value) == option.value) {
                current = combo->count() - 1;
            }
        }
        combo->setCurrentIndex(current);
        connect(combo, &QComboBox::activated, this, [this, combo, rowIndex, key](int index) {
            const int row = rowIndex();
            if (row >= 0) {
                rows_[row][key] = toJson(combo->itemData(index).toString());
                emitRows();
            }
        });
        return captionedCell(l10n.t(sub.label), combo, parent);
    }
    case FieldType::relation: {
        // The row holds only an id, so a record missing from the loaded page is shown by it: 12
        // appears as "#12". For an empty value no choice is passed, and the label goes unused.
        auto *relation = new RelationField(container_, sub, value.is_null() ? std::nullopt : std::optional<QString>(jsonText(value)),
                                           QLatin1Char('#') + jsonText(value), parent);
        connect(relation, &RelationField::changed, this, [this, rowIndex, key](const QString &id) {
            const int row = rowIndex();
            if (row >= 0) {
                rows_[row][key] = toJson(id);
                emitRows();
            }
        });
        // Returned without captionedCell, as this control already draws its own caption.
        return relation;
    }
    // Takes the types without a case above, numbers among them, as a plain text input. What is
    // typed goes into the row as text, unchecked and untrimmed.
    default: {
        auto *edit = new QLineEdit(value.is_null() ? QString() : jsonText(value), parent);
        edit->setObjectName(objectName);
        edit->setPlaceholderText(l10n.t(sub.label));
        if (sub.type == FieldType::number) {
            // Only a hint for on-screen keyboards; letters from a hardware keyboard are still
            // accepted.
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        }
        connect(edit, &QLineEdit::textEdited, this, [this, rowIndex, key](const QString &text) {
            const int row = rowIndex();
            if (row >= 0) {
                rows_[row][key] = toJson(text);
                emitRows();
            }
        });
        return captionedCell(l10n.t(sub.label), edit, parent);
    }
    }
}

void RepeaterField::emitRows()
{
    // The listener gets a normalised copy while rows_ keeps the rows as entered, so the cards and
    // the row indexes stay matched whatever the cleaning changes.
    emit changed(normalisedRepeaterRows(field_, rows_));
}

} // namespace corvane
