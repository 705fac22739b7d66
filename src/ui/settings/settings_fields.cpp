// The field editors of the settings screen: the control of each key, chosen from its name and
// the type of its value, writing every edit at once into the section the screen holds.

#include "ui/l10n/failure_text.h"
#include "ui/settings/settings_screen.h"

#include "core/task.h"
#include "data/remote/api_client.h"
#include "ui/settings/settings_values.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr int kSettingsSwatchSize = 22;
constexpr int kSettingsMultilineRows = 4;
// The choice sheet takes this share of its window's height, so a window 800 pixels high gives a
// card of 600. The height is fixed, so searching the list down to a few rows does not make the
// card jump.
constexpr double kMultiSheetHeightShare = 0.75;
constexpr int kMultiSheetWidth = 640;
constexpr int kSettingsCaptionHeight = 20;

// Digits as any keyboard types them, and the decimal point: no sign, no comma.
const QRegularExpression &settingsNumberKeys()
{
    // The star also accepts an empty text, so a number can be cleared. The pattern only limits
    // which characters may be typed and does not check their shape: "1..2" passes it too, and
    // turning the text into a value is left to settingsValueOf. The ranges are the Arabic-Indic
    // and Persian digits, and the last character is the Arabic decimal separator.
    static const QRegularExpression keys(QStringLiteral("[0-9.\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}\\x{066B}]*"));
    return keys;
}

QString settingsInitialText(const Json &value)
{
    // Null, a setting with no value yet, shows as an empty input.
    return value.is_null() ? QString() : jsonText(value);
}

std::optional<QString> settingsTranslatedHelp(const QString &key, const AppLocalizations &l10n)
{
    // The help of a key is looked up untranslated and put into the screen's language here. A key
    // without help stays nullopt, so callers can tell "no help" from an empty text.
    const std::optional<QString> help = settingsHelpOf(key);
    return help ? std::optional<QString>(l10n.t(*help)) : std::nullopt;
}

QLineEdit *settingsLineEdit(const QString &name, const QString &text, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    input->setObjectName(name);
    // The text is set before the caller connects its handler. The callers listen to textEdited,
    // which Qt sends only for the user's typing, so filling an input never counts as an edit.
    input->setText(text);
    input->setMinimumHeight(kTouchTarget - 4);
    return input;
}

// The box of a multi-select: the chosen labels on one line (cut with an ellipsis), their count
// and a drop-down arrow.
class SettingsMultiBox : public QPushButton {
public:
    explicit SettingsMultiBox(QWidget *parent) : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(kTouchTarget);
        setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; text-align: left; }"
                                     " QPushButton:focus { border: 2px solid %3; outline: none; }")
                          .arg(palette::surface.name(), palette::outline.name(), palette::primary.name()));
        // The labels are laid out inside the button itself. The two text labels let mouse events
        // through, so a tap on the words or on the count is a tap on the box.
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 8, 0);
        row->setSpacing(0);
        text_ = plainLabel(this, false);
        text_->setObjectName(QStringLiteral("settingsMultiText"));
        // Ignored keeps the length of the text out of the layout's sums: the label gets the width
        // that is left over, and elide() cuts the text to it. With a normal policy a long list of
        // labels would ask to widen the whole field.
        text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text_->setAttribute(Qt::WA_TransparentForMouseEvents);
        text_->setAlignment(Qt::AlignVCenter);
        alignToLineStart(text_);
        row->addWidget(text_, 1);
        badge_ = styledLabel(this, 12, QFont::Bold, palette::secondary, false);
        badge_->setObjectName(QStringLiteral("settingsMultiCount"));
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge_->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px; padding: 2px 8px;").arg(palette::placeholder.name()));
        badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addSpacing(8);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
        row->addWidget(iconLabel(appIcon(QStringLiteral("arrow_drop_down"), palette::greyDark), 24, this));
    }

    void setContent(const QString &text, bool placeholder, int count)
    {
        // The label holds only the cut text, so the whole one is kept here for later cuts and for
        // the tooltip. The count is passed apart from the text, as the placeholder is a text with
        // a count of zero, which hides the badge.
        full_ = text;
        QPalette colours = text_->palette();
        colours.setColor(QPalette::WindowText, placeholder ? withAlpha(Qt::black, 0.38) : palette::darkText);
        text_->setPalette(colours);
        badge_->setText(QString::number(count));
        badge_->setVisible(count > 0);
        elide();
    }

protected:
    // The width available to the text changes with the box, so it is cut anew from full_. Cutting
    // what the label already shows would never bring words back when the box grows.
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        text_->setText(text_->fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, text_->width())));
        text_->setToolTip(plainToolTip(full_));
    }

    QLabel *text_;
    QLabel *badge_;
    QString full_;
};

// The sheet of a multi-select: the title and the count, a search, the options with check boxes
// and "Done". Done answers the chosen ids, those chosen before first, new ones in the order they
// were ticked; any other way out answers nothing.
class SettingsMultiSheet : public DialogFrame {
public:
    SettingsMultiSheet(const QString &title, std::vector<SettingsOption> options, std::vector<QString> chosen,
                       const AppLocalizations &l10n, QWidget *parent)
        : DialogFrame(parent, Placement::bottomSheet, true), options_(std::move(options)), selected_(std::move(chosen))
    {
        setObjectName(QStringLiteral("settingsMultiSheet"));
        setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
        // Without a parent there is no window to measure, and the card keeps the size its content
        // and frame give it.
        if (parent) {
            const QWidget *window = parent->window();
            card()->setFixedHeight(static_cast<int>(window->height() * kMultiSheetHeightShare));
            // The card is at least 640 wide where the window has room for that and both margins;
            // in a narrower window the minimum shrinks to what fits between the margins.
            card()->setMinimumWidth(std::min(kMultiSheetWidth, window->width() - 2 * kCardMargin));
        }
        auto *column = cardLayout();
        column->setContentsMargins(0, 4, 0, 12);
        column->setSpacing(0);
        auto *head = new QHBoxLayout();
        head->setContentsMargins(20, 4, 20, 12);
        QLabel *titleLabel = styledLabel(card(), 17, QFont::ExtraBold, palette::secondary, false);
        titleLabel->setText(title);
        head->addWidget(titleLabel, 1);
        count_ = styledLabel(card(), 14, QFont::Bold, palette::primary, false);
        count_->setObjectName(QStringLiteral("settingsMultiSheetCount"));
        head->addWidget(count_);
        column->addLayout(head);
        auto *searchRow = new QHBoxLayout();
        searchRow->setContentsMargins(20, 0, 20, 0);
        search_ = new QLineEdit(card());
        search_->setObjectName(QStringLiteral("settingsMultiSearch"));
        search_->setPlaceholderText(l10n.t(QStringLiteral("Search")));
        search_->addAction(appIcon(QStringLiteral("search"), palette::greyDark), QLineEdit::LeadingPosition);
        search_->setMinimumHeight(kTouchTarget - 4);
        searchRow->addWidget(search_);
        column->addLayout(searchRow);
        column->addSpacing(8);
        list_ = new QListWidget(card());
        list_->setObjectName(QStringLiteral("settingsMultiList"));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setStyleSheet(QStringLiteral("QListWidget { padding: 0 12px; } QListWidget::item { min-height: 40px; }"));
        // Constructing an item with the list as its parent also adds it. The ticks are set before
        // itemChanged is connected below, so filling the list does not run the handler that edits
        // selected_.
        for (const SettingsOption &option : options_) {
            auto *item = new QListWidgetItem(option.label, list_);
            item->setData(Qt::UserRole, option.id);
            // The flags leave out ItemIsSelectable: a row can be ticked but never highlighted, so
            // the check box is the single mark of a choice.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(isSelected(option.id) ? Qt::Checked : Qt::Unchecked);
        }
        column->addWidget(list_, 1);
        noResults_ = styledLabel(card(), 14, QFont::Normal, withAlpha(Qt::black, 0.38));
        noResults_->setObjectName(QStringLiteral("settingsMultiNoResults"));
        noResults_->setText(l10n.t(QStringLiteral("No results")));
        noResults_->setAlignment(Qt::AlignCenter);
        noResults_->hide();
        // This label has the same stretch as the list and takes its place: filter() shows one and
        // hides the other, so "Done" stays at the bottom of the card.
        column->addWidget(noResults_, 1);
        auto *doneRow = new QHBoxLayout();
        doneRow->setContentsMargins(20, 8, 20, 0);
        auto *done = filledButton(palette::primary, card());
        done->setObjectName(QStringLiteral("settingsMultiDone"));
        done->setText(l10n.t(QStringLiteral("Done")));
        doneRow->addWidget(done);
        column->addLayout(doneRow);

        QObject::connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) { filter(text); });
        // itemChanged reports any change of an item, not only its tick, so the state is compared
        // with selected_ before adding or removing; that also keeps an id from being added twice.
        // With 5 and 2 chosen, unticking 5, ticking 9 and ticking 5 again gives 2, 9, 5. A chosen
        // id that no option has gets no row, so it cannot be unticked here: it stays counted and
        // is part of the answer.
        QObject::connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
            const QString id = item->data(Qt::UserRole).toString();
            const auto at = std::find(selected_.begin(), selected_.end(), id);
            if (item->checkState() == Qt::Checked && at == selected_.end()) {
                selected_.push_back(id);
            } else if (item->checkState() != Qt::Checked && at != selected_.end()) {
                selected_.erase(at);
            }
            count_->setText(QString::number(selected_.size()));
        });
        QObject::connect(done, &QPushButton::clicked, this, [this] {
            // This is the only place that fills answer_. Ticks change selected_ alone, so closing
            // the sheet another way discards them.
            answer_ = selected_;
            accept();
        });
        count_->setText(QString::number(selected_.size()));
    }

    // No value means the sheet was left without "Done"; an empty vector means "Done" with nothing
    // ticked, which the caller stores as an empty list.
    const std::optional<std::vector<QString>> &answer() const { return answer_; }

private:
    bool isSelected(const QString &id) const
    {
        return std::find(selected_.begin(), selected_.end(), id) != selected_.end();
    }

    // Rows are hidden, not removed, so their ticks and their places in selected_ outlast a search.
    // The match ignores case and may fall anywhere in the label: "ar" keeps "Card". An empty
    // search brings every row back.
    void filter(const QString &text)
    {
        const QString wanted = text.toLower();
        int shown = 0;
        for (int i = 0; i < list_->count(); ++i) {
            QListWidgetItem *item = list_->item(i);
            const bool keep = wanted.isEmpty() || item->text().toLower().contains(wanted);
            item->setHidden(!keep);
            shown += keep ? 1 : 0;
        }
        list_->setVisible(shown > 0);
        noResults_->setVisible(shown == 0);
    }

    std::vector<SettingsOption> options_;
    std::vector<QString> selected_;
    std::optional<std::vector<QString>> answer_;
    QLabel *count_;
    QLineEdit *search_;
    QListWidget *list_;
    QLabel *noResults_;
};

// Ids are handled as text, because options carry text ids: a stored 3 becomes "3" and can match.
// Anything but an array, null included, counts as nothing chosen.
std::vector<QString> settingsChosenIds(const Json &value)
{
    std::vector<QString> ids;
    if (value.is_array()) {
        for (const Json &element : value) {
            ids.push_back(jsonText(element));
        }
    }
    return ids;
}

} // namespace

// The first case that fits wins, so their order is part of the behaviour. The image keys go by
// name whatever they hold. Dropdown keys come before the object test, since their value may be a
// map with an id, which would otherwise be edited as a translated text. Secrets come before
// numbers, so a password stored as a number is still edited as a secret. A null under a name no
// test knows ends as a one-line text.
QWidget *SettingsScreen::field(const QString &key, const Json &value)
{
    const QString label = l10n_.t(settingsHumanize(key));
    const std::optional<QString> help = settingsTranslatedHelp(key, l10n_);
    if (key == QLatin1String("logo") || key == QLatin1String("favicon")) {
        return imageField(key, label, help);
    }
    if (value.is_boolean()) {
        auto *tile = new SettingsSwitchTile(label, help, value.get<bool>(),
                                            [this, key](bool on) { setValue(key, Json(on)); });
        tile->setObjectName(QStringLiteral("switch_") + key);
        // A follower brings its widget up to date with the stored value. It reads through
        // valueOf() each time instead of keeping the value it was built with, which would go stale
        // after the first edit. It holds a plain pointer to the widget, so it must not run once
        // that widget is deleted. A value that is not a boolean shows as off.
        followers_.push_back([this, tile, key] {
            const Json &now = valueOf(key);
            tile->setValue(now.is_boolean() && now.get<bool>());
        });
        return tile;
    }
    if (const std::optional<QString> list = settingsDropdownList(key)) {
        return dropdownField(key, label, help, value, *list);
    }
    // An array under an unlisted key also comes here; multiField then offers the array's own
    // values.
    if (settingsMultiSelectList(key) || value.is_array()) {
        return multiField(key, label, help, value);
    }
    if (value.is_object()) {
        return translatableField(key, label, help, value);
    }
    if (key.endsWith(QLatin1String("_color"))) {
        return colorField(key, label, help, value);
    }
    if (key.contains(QLatin1String("password")) || key.contains(QLatin1String("api_key"))
        || key.contains(QLatin1String("access_key"))) {
        auto *secret = new SettingsPasswordField(inputKey("secret", key), label, help, settingsInitialText(value),
                                                 [this, key](const QString &text) {
                                                     // The last argument says whether the text is a
                                                     // number. It is false here, so a secret made of
                                                     // digits is passed on as text.
                                                     setValue(key, settingsValueOf(key, text, false));
                                                 });
        secret->retranslate(l10n_);
        return secret;
    }
    // The name counts as well as the value, so a numeric setting that is still null, or was read
    // as text, gets the number input too.
    if (value.is_number() || isNumericSettingKey(key)) {
        return textField(key, label, help, value, false, true);
    }
    return textField(key, label, help, value, key.endsWith(QLatin1String("_description")), false);
}

// The side every field of a card starts its text on: the page's line start, whatever the
// text's own direction (an English name, a colour code, the English footer on an Arabic page).
static Qt::Alignment settingsFieldSide(bool rtl)
{
    // Qt swaps left and right in a right-to-left widget unless AlignAbsolute is set. On an Arabic
    // page an Arabic input, itself right to left, would turn AlignRight into left, while an
    // English one beside it would keep right; with the flag both start at the right.
    return (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
}

// A multi-line text takes the direction of its content, not the page's: an English description
// on an Arabic page keeps its full stop at its end (right to left it would stand at the left).
// Without a letter it follows the page. It starts on the page's side as the card's other fields.
static void followContentDirection(QPlainTextEdit *input, bool rtl)
{
    // This runs at every keystroke, so the direction is set only when it differs. The attribute
    // tells a direction set here from one inherited from the page: an inherited one is made
    // explicit even if it is the same, so it no longer depends on the page.
    if (const std::optional<Qt::LayoutDirection> direction = textDirectionOf(input->toPlainText())) {
        if (!input->testAttribute(Qt::WA_SetLayoutDirection) || input->layoutDirection() != *direction) {
            input->setLayoutDirection(*direction);
        }
    } else if (input->testAttribute(Qt::WA_SetLayoutDirection)) {
        input->unsetLayoutDirection();
    }
    QTextOption option = input->document()->defaultTextOption();
    // The text option wants only the horizontal side, so the vertical part is taken out; otherwise
    // the comparison below would differ every time and set the option again at each keystroke.
    const Qt::Alignment side = settingsFieldSide(rtl) & ~Qt::AlignVCenter;
    if (option.alignment() != side) {
        option.setAlignment(side);
        input->document()->setDefaultTextOption(option);
    }
}

QWidget *SettingsScreen::textField(const QString &key, const QString &label, const std::optional<QString> &help,
                                   const Json &value, bool multiline, bool number)
{
    const QString name = inputKey("text", key);
    if (multiline) {
        auto *input = new QPlainTextEdit();
        input->setObjectName(name);
        input->setPlainText(settingsInitialText(value));
        // Tab moves to the next field, as in the one-line inputs, instead of typing a tab
        // character into the text.
        input->setTabChangesFocus(true);
        // Four lines of the current font plus 20 pixels: with a line spacing of 18 that is 92.
        // Longer texts scroll inside the input.
        input->setFixedHeight(input->fontMetrics().lineSpacing() * kSettingsMultilineRows + 20);
        followContentDirection(input, l10n_.isRtl());
        // QPlainTextEdit has no textEdited, and textChanged also fires when code sets the text. So
        // the connection is made after setPlainText; made earlier, opening the page would already
        // write the setting.
        connect(input, &QPlainTextEdit::textChanged, this, [this, key, input] {
            followContentDirection(input, l10n_.isRtl());
            setValue(key, settingsValueOf(key, input->toPlainText(), false));
        });
        return new SettingsField(label, help, input);
    }
    auto *box = new QWidget();
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLineEdit *input = settingsLineEdit(name, settingsInitialText(value), box);
    row->addWidget(input, 1);
    if (number) {
        // The validator refuses other characters as they are typed, while the input hint below
        // only asks an on-screen keyboard for a suitable layout. Both are needed, as a hint does
        // not stop a hardware keyboard or a paste.
        input->setValidator(new QRegularExpressionValidator(settingsNumberKeys(), input));
        input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        if (const std::optional<QString> unit = settingsUnitOf(key)) {
            QLabel *suffix = styledLabel(box, 13, QFont::Normal, withAlpha(Qt::black, 0.54), false);
            suffix->setText(l10n_.t(*unit));
            row->addWidget(suffix);
        }
    }
    connect(input, &QLineEdit::textEdited, this,
            [this, key, number](const QString &text) { setValue(key, settingsValueOf(key, text, number)); });
    return new SettingsField(label, help, box);
}

QWidget *SettingsScreen::colorField(const QString &key, const QString &label, const std::optional<QString> &help,
                                    const Json &value)
{
    auto *box = new QWidget();
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *swatch = new QFrame(box);
    swatch->setObjectName(QStringLiteral("color_swatch_") + key);
    swatch->setFixedSize(kSettingsSwatchSize, kSettingsSwatchSize);
    row->addWidget(swatch);
    QLineEdit *input = settingsLineEdit(inputKey("color", key), settingsInitialText(value), box);
    // The code itself always reads left to right, even on an Arabic page; only its position
    // follows the page, through the alignment set next.
    input->setLayoutDirection(Qt::LeftToRight);
    input->setAlignment(settingsFieldSide(l10n_.isRtl()));
    row->addWidget(input, 1);
    // The text is stored just as typed, without waiting for it to be a full colour, so a
    // half-typed code is kept too.
    connect(input, &QLineEdit::textEdited, this, [this, key](const QString &text) { setValue(key, toJson(text)); });
    // The swatch is drawn from the stored value, not from the input. A text that gives no colour
    // leaves it transparent with its border, so the row keeps its shape while a code is being
    // typed.
    followers_.push_back([this, swatch, key] {
        const std::optional<QColor> colour = parseSettingsColor(settingsInitialText(valueOf(key)));
        const QColor fill = colour.value_or(QColor(Qt::transparent));
        swatch->setProperty("swatchColour", fill);
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px;")
                                  .arg(cssRgba(fill), cssRgba(withAlpha(Qt::black, 0.26))));
    });
    return new SettingsField(label, help, box);
}

QWidget *SettingsScreen::translatableField(const QString &key, const QString &label, const std::optional<QString> &help,
                                           const Json &value)
{
    std::vector<QWidget *> inputs;
    // The two languages are named in their own words, whatever the screen's language.
    const std::pair<const char *, QString> languages[] = {{"en", QStringLiteral("English")},
                                                          {"ar", QStringLiteral("العربية")}};
    for (const auto &[code, caption] : languages) {
        auto *cell = new QWidget();
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        QLabel *name = styledLabel(cell, 12, QFont::Normal, withAlpha(Qt::black, 0.54), false);
        name->setText(caption);
        // Both captions take the same height, so the two inputs line up whatever the script.
        name->setFixedHeight(kSettingsCaptionHeight);
        column->addWidget(name);
        // A language the map lacks gives a null pointer and an empty input, so a value with only
        // "en" can be given its Arabic text here.
        const Json *current = jsonValue(value, code);
        QLineEdit *input = settingsLineEdit(inputKey("tr", key) + QLatin1Char('_') + QLatin1String(code),
                                            current ? jsonText(*current) : QString(), cell);
        input->setLayoutDirection(QLatin1String(code) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        input->setAlignment(settingsFieldSide(l10n_.isRtl()));
        column->addWidget(input);
        const std::string language = code;
        connect(input, &QLineEdit::textEdited, this, [this, key, language](const QString &text) {
            // The map is read anew at each edit. Were it captured when the field was built, typing
            // the Arabic text after changing the English one would write the old English back.
            // Other languages in the map are kept, and a value that is no longer an object starts
            // an empty map.
            Json map = valueOf(key).is_object() ? valueOf(key) : Json::object();
            map[language] = toJson(text);
            setValue(key, std::move(map));
        });
        inputs.push_back(cell);
    }
    return new SettingsField(label, help, new SettingsResponsiveRow(inputs));
}

QWidget *SettingsScreen::dropdownField(const QString &key, const QString &label, const std::optional<QString> &help,
                                       const Json &value, const QString &listName)
{
    const std::vector<SettingsOption> options = settingsOptions(meta_, listName);
    auto *combo = new QComboBox();
    combo->setObjectName(inputKey("drop", key));
    // White, outlined and rounded, as the text and choice fields beside it.
    combo->setStyleSheet(dropDownStyle());
    combo->setMinimumHeight(kTouchTarget - 4);
    // The width asked for is that of eight characters and the icon, not of the longest option; the
    // expanding policy then fills the cell. Long labels thus cannot push the page wider.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo->setPlaceholderText(l10n_.t(QStringLiteral("Not set")));
    // A value read as a map ({"id": 3, "name": "..."}) is chosen by its id.
    const Json *readId = value.is_object() ? jsonValue(value, "id") : nullptr;
    // A map without an id gives an empty text, which the check below treats as a value no option
    // holds, so its name can still be shown.
    const QString current = readId ? jsonText(*readId) : value.is_object() ? QString() : settingsInitialText(value);
    int selected = -1;
    for (const SettingsOption &option : options) {
        // The count before addItem is the index the new item will get. If two options share an id,
        // the first one stays selected.
        if (option.id == current && selected < 0) {
            selected = combo->count();
        }
        combo->addItem(option.label, option.id);
    }
    // Null and an empty string count as not set: the index stays -1 and the placeholder shows.
    // With options 1 to 3, a stored 7 is added on top as "7", and a stored {"id": 7, "name":
    // "Old"} as "Old". The added item carries no data, which is how the handler below recognises
    // it.
    if (selected < 0 && !value.is_null() && !(value.is_string() && current.isEmpty())) {
        // A value no option holds is shown as it is (and saved as it was read until another is
        // picked), never as an empty choice.
        const Json *name = value.is_object() ? jsonValue(value, "name") : nullptr;
        const QString shown = name ? jsonText(*name) : current;
        if (!shown.isEmpty()) {
            combo->insertItem(0, shown);
            selected = 0;
        }
    }
    combo->view()->setTextElideMode(Qt::ElideRight);
    combo->setCurrentIndex(selected);
    // activated comes only from the user's choice, so setCurrentIndex above writes nothing. The
    // value is captured as a copy, since it must outlast this call to be put back later. Picking a
    // real option stores its id as text, even where a map was read.
    connect(combo, &QComboBox::activated, this, [this, key, combo, value](int index) {
        if (index < 0) {
            return;
        }
        // The item of the value as read (no data) puts that value back as it was.
        const QVariant data = combo->itemData(index);
        setValue(key, data.isValid() ? toJson(data.toString()) : value);
    });
    return new SettingsField(label, help, combo);
}

QWidget *SettingsScreen::multiField(const QString &key, const QString &label, const std::optional<QString> &help,
                                    const Json &value)
{
    Q_UNUSED(value);
    auto *box = new SettingsMultiBox(nullptr);
    box->setObjectName(QStringLiteral("multi_") + key);
    const std::optional<QString> list = settingsMultiSelectList(key);
    // The options of a multi-select key come from its meta list; any other list offers only the
    // values it holds (which can then only be unticked).
    const auto optionsNow = [this, key, list] {
        if (list) {
            return settingsOptions(meta_, *list);
        }
        std::vector<SettingsOption> own;
        for (const QString &id : settingsChosenIds(valueOf(key))) {
            own.push_back({id, id});
        }
        return own;
    };
    // With options 1 "Cash" and 2 "Card", a stored [2, 9] shows "Card, 9" and a count of 2: an id
    // without an option stands for itself rather than vanishing. With no options at all the box is
    // disabled, as the sheet would have nothing to tick.
    followers_.push_back([this, box, key, optionsNow] {
        const std::vector<SettingsOption> options = optionsNow();
        const std::vector<QString> chosen = settingsChosenIds(valueOf(key));
        QStringList labels;
        for (const QString &id : chosen) {
            const auto option = std::find_if(options.begin(), options.end(), [&id](const SettingsOption &o) { return o.id == id; });
            labels << (option == options.end() ? id : option->label);
        }
        box->setContent(chosen.empty() ? l10n_.t(QStringLiteral("None selected")) : labels.join(QStringLiteral(", ")),
                        chosen.empty(), static_cast<int>(chosen.size()));
        box->setEnabled(!options.empty());
    });
    connect(box, &QPushButton::clicked, this, [this, key, label, optionsNow] {
        const std::vector<SettingsOption> options = optionsNow();
        if (!options.empty()) {
            runDetached(openMultiSelect(QPointer<SettingsScreen>(this), key, label, options, settingsChosenIds(valueOf(key))),
                        QStringLiteral("settings-multi-select"));
        }
    });
    return new SettingsField(label, help, box);
}

// The arguments are taken by value because the coroutine goes on after the click handler has
// returned; references would dangle once it waits. self must be alive on entry, since it is used
// before the first wait.
QCoro::Task<> SettingsScreen::openMultiSelect(QPointer<SettingsScreen> self, QString key, QString label,
                                              std::vector<SettingsOption> options, std::vector<QString> chosen)
{
    auto *sheet = new SettingsMultiSheet(label, std::move(options), std::move(chosen), self->l10n_, self);
    const std::optional<std::vector<QString>> answer =
        co_await dialogAnswer(sheet, [](SettingsMultiSheet &s) { return s.answer(); });
    // The screen can be destroyed while the sheet is open, so self is tested again after the wait.
    // No answer leaves the setting untouched, whereas an empty answer goes on and clears it.
    if (!answer || !self) {
        co_return;
    }
    Json ids = Json::array();
    for (const QString &id : *answer) {
        ids.push_back(toJson(id));
    }
    self->setValue(key, std::move(ids));
}

QWidget *SettingsScreen::imageField(const QString &key, const QString &label, const std::optional<QString> &help)
{
    auto *image = new SettingsImageField(label, help);
    image->setObjectName(QStringLiteral("image_") + key);
    image->retranslate(l10n_);
    // uploading_ belongs to the screen, not to one image, so during an upload every image field is
    // told of it, whichever one started it.
    followers_.push_back([this, image, key] {
        const SettingsImageValue now = settingsImageValue(valueOf(key));
        image->setState(now.previewUrl, now.hasImage(), uploading_);
    });
    connect(image, &SettingsImageField::pickRequested, this,
            [this, key] { runDetached(pickImage(QPointer<SettingsScreen>(this), key), QStringLiteral("settings-image")); });
    return image;
}

QCoro::Task<> SettingsScreen::pickImage(QPointer<SettingsScreen> self, QString key)
{
    // The dialog is a child of the window and may be destroyed with it during the wait. The
    // QPointer then turns null, and the steps after the wait test it before use.
    QPointer<QFileDialog> dialog = new QFileDialog(self->window());
    dialog->setObjectName(QStringLiteral("settings_image_dialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("images (*.jpg *.jpeg *.png *.webp *.gif *.heic)"));
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once and leaves the event loop running; the coroutine waits for the result
    // on the next line instead of blocking the register in a nested loop.
    dialog->open();
    const std::optional<int> code = co_await dialogResult(dialog);
    std::optional<QString> path;
    if (code && dialog && *code == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        // The path is copied out before the dialog is handed to deleteLater.
        path = dialog->selectedFiles().constFirst();
    }
    if (code && dialog) {
        dialog->deleteLater();
    }
    if (!path || !self) {
        co_return;
    }

    ProviderContainer *container = &self->container_;
    // The container is used after the upload to show a message, and it may go away in the
    // meantime, so a guard on its life is taken along with the pointer.
    const QPointer<QObject> containerAlive = container->guard();
    const QString tab = self->tab_;
    // Tab and load ticket are noted before the wait. The tab alone would not do: the same tab may
    // have been loaded again since, and only the ticket tells the two loads apart.
    const quint64 ticket = self->loadTicket_;
    self->uploading_ = true;
    self->stateChanged();
    const ApiClient client = container->read(apiClientProvider);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await client.upload(*path);
    } catch (const ApiException &) {
        // An ApiException is put into words for the cashier. Any other exception leaves failure
        // empty, and the general "Save failed" is shown below. Neither leaves the coroutine, so
        // the uploading state is still cleared.
        failure = cloudFailureText(std::current_exception());
    } catch (...) {
        failure.reset();
    }
    if (!self || !containerAlive) {
        co_return;
    }
    if (answer) {
        // An upload that ends after the tab or the load changed belongs to a section no longer
        // shown: its id is dropped rather than written into another section.
        if (self->tab_ == tab && self->loadTicket_ == ticket && !self->loading_) {
            const Json *id = jsonFind(*answer, "id");
            // The id is written as received, number or text. An answer without one stores null,
            // which replaces the earlier image's value.
            self->settings_[key.toStdString()] = id ? *id : Json(nullptr);
        }
    } else {
        showFloatingMessage(*container, failure ? *failure : self->l10n_.t(QStringLiteral("Save failed")), palette::error);
    }
    // Success, a dropped id and a failure all meet here. The flag is cleared before
    // stateChanged(), so the refresh sees the finished state and the new value together.
    self->uploading_ = false;
    self->stateChanged();
}

} // namespace corvane
