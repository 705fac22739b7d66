/*
 * Asks the cashier for a cash movement (direction, reason, amount, optional reference and notes)
 * and either hands the entry back as JSON or passes it to a recorder and stays open until the
 * outcome is known. Picking a direction or reason and typing an amount change a little state, and
 * refresh() redraws the controls from it; a new direction needs rebuildReasons() first, as
 * refresh() styles the chips made there. submit() builds the record, has a payout confirmed, then
 * record() calls the recorder, again if the cashier agrees to it. setPhase() gates the flow: any
 * phase but idle locks the entry and keeps reject() from closing. The coroutines hold a QPointer
 * and test it after a wait before touching the dialog.
 */
#include "ui/register/cash_movement_dialog.h"

#include "core/same_money.h"
#include "core/task.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "ui/l10n/failure_text.h"
#include "ui/format/display.h"
#include "ui/theme/theme.h"
#include "ui/widgets/amount_entry.h"
#include "ui/widgets/choice_chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {
// Taken off the window's width once, not per side: a 400 wide window gives a 336 wide card.
constexpr int kCashMovementDialogWindowMargin = 64;
// Wins over the margin: in a 300 wide window the card is still 280 wide, not 236.
constexpr int kMinWidth = 280;
// Reached once the window is 504 wide; beyond that the card stops growing.
constexpr int kCashMovementDialogMaxWidth = 440;
constexpr int kTextLimit = 500; // reference and notes
constexpr int kCashMovementDialogGap = 6;          // between the entry's rows
constexpr int kNotesLines = 2;   // the notes field's height, in lines


// A record without an id gives an empty string, so callers can compare the result without a null
// test.
QString idText(const Json &record)
{
    const Json *id = jsonValue(record, "id");
    return id ? jsonText(*id) : QString();
}

// The name of a direction or reason, else its id, as text.
QString nameOrId(const Json &record)
{
    const Json *name = jsonValue(record, "name");
    if (name) {
        const QString text = jsonText(*name);
        if (!text.isEmpty()) {
            return text;
        }
    }
    return idText(record);
}

// The label is rich text only for the coloured star of a required section. The caption is
// therefore escaped, so that a "<" or "&" in it shows as a character and is not read as markup.
QLabel *movementSectionLabel(const QString &text, bool required, QWidget *parent)
{
    QLabel *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(text.toHtmlEscaped() +
                   (required ? QStringLiteral("<span style=\"color:%1\"> *</span>").arg(palette::error.name()) : QString()));
    QFont font = label->font();
    font.setPixelSize(14);
    font.setBold(true);
    label->setFont(font);
    return label;
}
// As tall as its content at the card's width, so the card shows the whole entry while the
// window has room for it and scrolls only after (a plain scroll area asks for a fixed size).
class ContentHighScrollArea : public QScrollArea {
public:
    // The width must be the one the card is pinned to; sizeHint() works out the content's height
    // for exactly this width.
    ContentHighScrollArea(int width, QWidget *parent) : QScrollArea(parent), width_(width)
    {
        setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, so its text wraps as sizeHint() assumed.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    }
    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        // Until setWidget() has been called there is nothing to measure.
        if (!content) {
            return QScrollArea::sizeHint();
        }
        // Content that wraps gets taller as it gets narrower, so its height is asked for at the
        // card's width; the plain size hint could be for a wider layout and come out too low.
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width_) : content->sizeHint().height();
        return QSize(width_, height);
    }

private:
    int width_;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// DirectionCard

DirectionCard::DirectionCard(const QString &id, const QString &label, const QString &hint, QColor colour, QWidget *parent)
    : QPushButton(parent), id_(id), colour_(colour)
{
    // The button itself has no text: the arrow, caption, hint and check mark are child labels laid
    // out on top of it, and restyle() colours them together with the frame.
    setObjectName(QStringLiteral("directionCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    icon_ = plainLabel(this, false);
    // Down for money into the drawer, up for money out of it, and a double arrow for an id that is
    // neither "in" nor "out".
    icon_->setText(id == QLatin1String("in") ? QStringLiteral("\u2193")
                                             : id == QLatin1String("out") ? QStringLiteral("\u2191") : QStringLiteral("\u21C5"));
    QFont iconFont = icon_->font();
    iconFont.setPixelSize(22);
    iconFont.setBold(true);
    icon_->setFont(iconFont);
    layout->addWidget(icon_);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    label_ = plainLabel(this, false);
    label_->setText(label);
    QFont bold = label_->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    label_->setFont(bold);
    texts->addWidget(label_);
    hint_ = plainLabel(this, false);
    hint_->setText(hint);
    // A hidden label takes no room, so a card without a hint centres its caption alone.
    hint_->setVisible(!hint.isEmpty());
    QFont small = hint_->font();
    small.setPixelSize(12);
    hint_->setFont(small);
    texts->addWidget(hint_);
    layout->addLayout(texts, 1);
    check_ = plainLabel(this, false);
    QFont checkFont = check_->font();
    checkFont.setPixelSize(18);
    check_->setFont(checkFont);
    layout->addWidget(check_);
    for (QLabel *child : {icon_, label_, hint_, check_}) {
        // The labels cover most of the button. Without this they would be the target of a tap or
        // hover instead of the button below them.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // With no button text, a screen reader would have nothing to say. For the fallback direction
    // "in" it reads "Cash In, Into the drawer" in the current language.
    setAccessibleName(hint.isEmpty() ? label : label + QStringLiteral(", ") + hint);
    restyle();
}

// Only the look changes here; the dialog keeps the choice in direction_ and sets each card from it
// in refresh().
void DirectionCard::setSelected(bool selected)
{
    selected_ = selected;
    restyle();
}

// QPushButton sizes itself from its own text and icon, which are empty here, so the hint comes
// from the layout, with 120 by 56 as the floor.
QSize DirectionCard::sizeHint() const
{
    const QSize size = layout()->sizeHint();
    return QSize(qMax(size.width(), 120), qMax(size.height(), 56));
}

// Enter on a focused card picks that direction. The event is accepted so that it does not travel
// on to the dialog, where Enter could press a default button; animateClick() then emits clicked
// just as a tap does.
void DirectionCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// Redraws the card from selected_ alone, so it can be called at any time. The focus border is one
// pixel wider than the resting one in both states: 1 to 2 when unselected, 2 to 3 when selected.
void DirectionCard::restyle()
{
    if (selected_) {
        setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 2px solid %2; border-radius: 14px; }"
                                     " QPushButton:focus { border: 3px solid %3; }")
                          .arg(cssRgba(withAlpha(colour_, 0.10)), colour_.name(), palette::secondary.name()));
    } else {
        setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 14px; }"
                                     " QPushButton:focus { border: 2px solid %2; }")
                          .arg(palette::divider.name(), palette::secondary.name()));
    }
    const QColor main = selected_ ? colour_ : palette::onSurface;
    icon_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg((selected_ ? colour_ : palette::greyCool).name()));
    label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(main.name()));
    hint_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(selected_ ? cssRgba(withAlpha(colour_, 0.8)) : palette::greyCool.name()));
    // A filled or empty circle marks the choice as well, so it does not rest on colour alone.
    check_->setText(selected_ ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"));
    check_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg((selected_ ? colour_ : palette::greyCool).name()));
}

// ---------------------------------------------------------------------------------------------
// CashMovementDialog

std::optional<QString> CashMovementDialog::amountErrorKey(const QString &text, int precision)
{
    // An untouched field is not an error to show, yet isValid() still refuses it, so Submit stays
    // disabled without a red message.
    if (text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const auto amount = parseAmount(text, precision);
    if (!amount) {
        // The results are message keys, not translated text; refresh() translates them when it
        // shows them.
        return QStringLiteral("Enter a valid amount.");
    }
    // The floor is one whole unit whatever the precision: 0.99 is refused even where two decimals
    // are allowed. isValid() applies the same limit, and the two must stay in step.
    if (*amount < 1) {
        return QStringLiteral("The amount must be at least 1.");
    }
    return std::nullopt;
}

// A configured colour wins if it can be parsed as a hex colour. Otherwise "in" takes the success
// colour and every other id the error colour.
QColor CashMovementDialog::accentOf(const Json &direction)
{
    if (const Json *colour = jsonFind(direction, "color")) {
        if (const auto parsed = hexColor(*colour)) {
            return *parsed;
        }
    }
    return idText(direction) == QLatin1String("in") ? palette::success : palette::error;
}

// Builds the whole form once from the config; later changes only replace the reason chips and
// restyle what is here. With an empty recorder the dialog merely collects the entry, and submit()
// closes with it as the result.
CashMovementDialog::CashMovementDialog(Json config, const AppLocalizations &l10n, QWidget *parent, Recorder recorder)
    : DialogFrame(parent, Placement::centre, true), config_(std::move(config)), l10n_(l10n), recorder_(std::move(recorder))
{
    setObjectName(QStringLiteral("cashMovementDialog"));
    if (const Json *currency = jsonValue(config_, "currency")) {
        currency_ = jsonText(*currency).trimmed();
    }
    const Json *precision = jsonFind(config_, "currency_precision");
    // A missing or unreadable precision means 2 decimals; others are held between 0 and 6, so 9
    // becomes 6 and -1 becomes 0.
    precision_ = precision ? static_cast<int>(std::clamp<qint64>(jsonWhole(*precision).value_or(2), 0, 6)) : 2;

    if (const Json *list = jsonFind(config_, "directions"); list && list->is_array() && !list->empty()) {
        for (const Json &direction : *list) {
            // Entries that are not objects are dropped, since the helpers below look up keys in
            // them.
            if (direction.is_object()) {
                directions_.push_back(direction);
            }
        }
    }
    // Also reached when the list was there but held no object. From here on directions_ is never
    // empty, which front() below relies on.
    if (directions_.empty()) {
        directions_ = {Json{{"id", "out"}, {"name", "Cash Out"}}, Json{{"id", "in"}, {"name", "Cash In"}}};
    }
    direction_ = idText(directions_.front());
    // Cash out is preselected wherever it stands in the list: for "in", "out" the choice is "out".
    // Only a list without it keeps its first entry.
    for (const Json &direction : directions_) {
        if (idText(direction) == QLatin1String("out")) {
            direction_ = QStringLiteral("out");
        }
    }

    // Without a parent a 1024 wide window is assumed, which gives the full 440.
    const int windowWidth = parent ? parent->window()->width() : 1024;
    const int width = qBound(kMinWidth, windowWidth - kCashMovementDialogWindowMargin, kCashMovementDialogMaxWidth);
    setCardMaximumSize(width, QWIDGETSIZE_MAX);
    // Together with the maximum above this pins the card to one width, the same that the scroll
    // area measures its content for.
    card()->setMinimumWidth(width);

    QVBoxLayout *outer = cardLayout();
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ContentHighScrollArea(width, card());
    scroll_ = scroll;
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("cashContent"));
    content->setStyleSheet(QStringLiteral("QWidget#cashContent { background: white; }"));
    auto *layout = new QVBoxLayout(content);
    // Tight enough that the whole entry, with a three-line message above the actions, fits a
    // 768-high screen in Arabic, whose lines are taller.
    layout->setContentsMargins(22, 12, 22, 4);
    layout->setSpacing(kCashMovementDialogGap);

    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    titleIcon_ = plainLabel(content, false);
    titleIcon_->setFixedSize(44, 44);
    titleIcon_->setAlignment(Qt::AlignCenter);
    titleIcon_->setText(QStringLiteral("\u25A4"));
    titleRow->addWidget(titleIcon_, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel *title = styledLabel(content, 20, QFont::Bold, palette::onSurface);
    title->setText(l10n_.t(QStringLiteral("Cash Flow Management")));
    titles->addWidget(title);
    subtitle_ = styledLabel(content, 12, QFont::Normal, palette::secondaryText);
    subtitle_->setObjectName(QStringLiteral("cashSubtitle"));
    subtitle_->setText(l10n_.t(QStringLiteral("Record money moving in or out of the drawer.")));
    titles->addWidget(subtitle_);
    titleRow->addLayout(titles, 1);
    layout->addLayout(titleRow);

    layout->addWidget(movementSectionLabel(l10n_.t(QStringLiteral("Direction")), false, content));
    auto *cardsRow = new QHBoxLayout();
    cardsRow->setSpacing(10);
    for (const Json &direction : directions_) {
        const QString id = idText(direction);
        QString hint;
        if (id == QLatin1String("in")) {
            hint = l10n_.t(QStringLiteral("Into the drawer"));
        } else if (id == QLatin1String("out")) {
            hint = l10n_.t(QStringLiteral("Out of the drawer"));
        }
        auto *card = new DirectionCard(id, l10n_.t(nameOrId(direction)), hint, accentOf(direction), content);
        // The id is captured by value, because the loop variable is gone by the time the card is
        // clicked.
        connect(card, &QPushButton::clicked, this, [this, id] { selectDirection(id); });
        cardsRow->addWidget(card, 1);
        cards_.push_back(card);
    }
    layout->addLayout(cardsRow);

    layout->addWidget(movementSectionLabel(l10n_.t(QStringLiteral("Reason")), true, content));
    noReasons_ = styledLabel(content, 13, QFont::Normal, palette::secondaryText);
    noReasons_->setObjectName(QStringLiteral("noReasonsNote"));
    noReasons_->setText(l10n_.t(QStringLiteral("No reasons available for this direction.")));
    layout->addWidget(noReasons_);
    reasonBox_ = new QWidget(content);
    // The layout installs itself on reasonBox_, which is why no pointer is kept; rebuildReasons()
    // reaches it through layout().
    new FlowLayout(reasonBox_, 8);
    layout->addWidget(reasonBox_);

    layout->addWidget(movementSectionLabel(l10n_.t(QStringLiteral("Amount")), true, content));
    amount_ = new QLineEdit(content);
    amount_->setObjectName(QStringLiteral("cashAmount"));
    amount_->setPlaceholderText(QStringLiteral("0"));
    amount_->setMinimumHeight(56);
    amount_->setMaxLength(2 * kMaxAmountDigits + 8);
    amount_->setValidator(new AmountInputValidator(precision_, amount_));
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QFont amountFont = amount_->font();
    amountFont.setPixelSize(24);
    amountFont.setBold(true);
    amount_->setFont(amountFont);
    if (!currency_.isEmpty()) {
        // The currency is a label lying inside the line edit, not part of its text, so the amount
        // can be parsed without stripping it first.
        auto *prefix = new QLabel(currency_ + QStringLiteral(" "), amount_);
        prefix->setTextFormat(Qt::PlainText);
        prefix->setObjectName(QStringLiteral("cashCurrency"));
        amount_->setTextMargins(0, 0, 0, 0);
        auto *prefixLayout = new QHBoxLayout(amount_);
        prefixLayout->setContentsMargins(12, 0, 12, 0);
        prefixLayout->addWidget(prefix);
        prefixLayout->addStretch(1);
        prefix->setFont(amountFont);
        const int prefixWidth = QFontMetrics(amountFont).horizontalAdvance(prefix->text()) + 4;
        // Keeps the typed digits clear of the currency label. In a right-to-left layout the label
        // sits at the right edge, so the margin moves to that side.
        amount_->setTextMargins(amount_->layoutDirection() == Qt::RightToLeft ? 0 : prefixWidth, 0,
                                amount_->layoutDirection() == Qt::RightToLeft ? prefixWidth : 0, 0);
    }
    connect(amount_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Enter submits from the amount field without a validity test here; submit() itself returns
    // when the entry is incomplete or already on its way.
    connect(amount_, &QLineEdit::returnPressed, this, [this] { runDetachedSubmit(); });
    layout->addWidget(amount_);
    amountError_ = styledLabel(content, 12, QFont::Normal, palette::error);
    amountError_->setObjectName(QStringLiteral("cashAmountError"));
    // The actions stay put when it shows.
    keepLineRoom(amountError_, l10n_.t(QStringLiteral("The amount must be at least 1.")));
    layout->addWidget(amountError_);

    layout->addWidget(movementSectionLabel(l10n_.t(QStringLiteral("Optional details")), false, content));
    reference_ = new QLineEdit(content);
    reference_->setObjectName(QStringLiteral("referenceField"));
    reference_->setPlaceholderText(l10n_.t(QStringLiteral("Reference (optional)")));
    reference_->setAccessibleName(reference_->placeholderText());
    reference_->setMinimumHeight(kTouchTarget);
    reference_->setMaxLength(kTextLimit);
    layout->addWidget(reference_);
    notes_ = new QPlainTextEdit(content);
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setPlaceholderText(l10n_.t(QStringLiteral("Notes (optional)")));
    notes_->setAccessibleName(notes_->placeholderText());
    // Tab moves on to the next control instead of putting a tab character into the notes.
    notes_->setTabChangesFocus(true);
    notes_->setFixedHeight(QFontMetrics(notes_->font()).lineSpacing() * kNotesLines + 20);
    // Outline and focus ring from the theme's sheet, as every multi-line field.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit has no maximum length of its own, so longer text is cut here: 501
        // characters become 500. Setting the text fires this signal again, but the second pass
        // finds it within the limit and stops. The cursor goes to the end because setPlainText()
        // puts it at the start.
        if (notes_->toPlainText().size() > kTextLimit) {
            notes_->setPlainText(notes_->toPlainText().left(kTextLimit));
            notes_->moveCursor(QTextCursor::End);
        }
    });
    layout->addWidget(notes_);
    layout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Outside the scrolled entry, right above the actions: always in view.
    status_ = styledLabel(card(), 13, QFont::DemiBold, palette::secondaryText);
    status_->setObjectName(QStringLiteral("cashStatus"));
    status_->setContentsMargins(22, 4, 22, 0);
    status_->hide();
    outer->addWidget(status_);

    auto *actions = new QHBoxLayout();
    actions->setContentsMargins(22, 6, 22, 12);
    actions->addStretch(1);
    cancel_ = textButton(palette::primary, card());
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setText(l10n_.t(QStringLiteral("Cancel")));
    // reject() is virtual, so this runs the dialog's own version, which ignores the press while an
    // entry is on its way.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    submit_ = filledButton(palette::primary, card());
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setText(QStringLiteral("\u2713 ") + l10n_.t(QStringLiteral("Submit")));
    connect(submit_, &QPushButton::clicked, this, [this] { runDetachedSubmit(); });
    actions->addWidget(submit_);
    outer->addLayout(actions);

    // These come last because both reach widgets made throughout the constructor, the scroll area
    // and Submit among them. The chips come first, so that refresh() finds them.
    rebuildReasons();
    refresh();
}

void CashMovementDialog::runDetachedSubmit()
{
    // The dialog's own coroutine: it ends when the confirmation ends, and checks that the dialog
    // is still there before it touches it.
    runDetached(submit(), QStringLiteral("cash-movement-dialog"));
}

// Reasons are grouped by direction id, as in {"reasons": {"out": [...], "in": [...]}}. A missing
// group, or one that is not an array, gives an empty list, and the dialog then shows its note
// instead of chips.
std::vector<Json> CashMovementDialog::reasonsOf(const QString &direction) const
{
    std::vector<Json> reasons;
    const Json *all = jsonFind(config_, "reasons");
    const Json *list = all ? jsonFind(*all, direction.toUtf8().constData()) : nullptr;
    if (list && list->is_array()) {
        for (const Json &reason : *list) {
            if (reason.is_object()) {
                reasons.push_back(reason);
            }
        }
    }
    return reasons;
}

// The accent of the chosen direction, used for the title icon, the amount and the chips without a
// colour of their own; the error colour if the id matches none.
QColor CashMovementDialog::selectedAccent() const
{
    for (const Json &direction : directions_) {
        if (idText(direction) == direction_) {
            return accentOf(direction);
        }
    }
    return palette::error;
}

// Stricter than amountErrorKey(): a reason must be chosen and an empty amount fails. submit()
// dereferences both the reason and the parsed amount on the strength of this test.
bool CashMovementDialog::isValid() const
{
    if (!reason_) {
        return false;
    }
    const auto amount = parseAmount(amount_->text(), precision_);
    return amount && *amount >= 1;
}

void CashMovementDialog::selectDirection(const QString &id)
{
    if (busy_) {
        return;
    }
    direction_ = id;
    // Reasons belong to one direction, so the old choice must go; kept, it would leave Submit
    // enabled with a reason that has no chip on screen.
    reason_.reset();
    rebuildReasons();
    refresh();
}

void CashMovementDialog::selectReason(const QString &id)
{
    if (busy_) {
        return;
    }
    // Only the id is kept, without a check against the list; refresh() then marks the chip that
    // carries it.
    reason_ = id;
    refresh();
}

// Null when no card has this id, so the caller has to test the result.
DirectionCard *CashMovementDialog::directionCard(const QString &id) const
{
    for (DirectionCard *card : cards_) {
        if (card->id() == id) {
            return card;
        }
    }
    return nullptr;
}

// Null for an unknown id. The pointer is good only until the next rebuildReasons(), which deletes
// the chips.
ChoiceChip *CashMovementDialog::reasonChip(const QString &id) const
{
    for (const auto &[reasonId, chip] : chips_) {
        if (reasonId == id) {
            return chip;
        }
    }
    return nullptr;
}

void CashMovementDialog::rebuildReasons()
{
    for (const auto &entry : chips_) {
        // Deleting a chip also takes it out of the flow layout. It happens at once, so this must
        // not be reached from a chip's own click; selectReason() therefore calls only refresh().
        delete entry.second;
    }
    chips_.clear();
    const QColor accent = selectedAccent();
    const std::vector<Json> reasons = reasonsOf(direction_);
    for (const Json &reason : reasons) {
        const QString id = idText(reason);
        QColor colour = accent;
        if (const Json *value = jsonFind(reason, "color")) {
            // A colour that cannot be parsed falls back to the direction's accent, as a missing
            // one does.
            colour = hexColor(*value).value_or(accent);
        }
        // Reason names are shown as the cloud wrote them.
        auto *chip = new ChoiceChip(nameOrId(reason), QString(), colour, ChoiceChip::Look::tinted, reasonBox_);
        connect(chip, &QPushButton::clicked, this, [this, id] { selectReason(id); });
        reasonBox_->layout()->addWidget(chip);
        // The box may already be on screen when the direction changes, and a child added to a
        // visible parent does not appear at once by itself.
        chip->show();
        chips_.emplace_back(id, chip);
    }
    // Made after the actions, the chips would come after them in the Tab order: they follow the
    // directions, where they stand, and the amount follows them.
    QWidget *previous = cards_.empty() ? nullptr : cards_.back();
    for (const auto &entry : chips_) {
        if (previous) {
            QWidget::setTabOrder(previous, entry.second);
        }
        previous = entry.second;
    }
    // The note and the chip box take turns: exactly one of them is meant to show.
    noReasons_->setVisible(reasons.empty());
    reasonBox_->setVisible(!reasons.empty());
    reasonBox_->updateGeometry();
    // The number of chip rows may have changed, and with it the height the scroll area asks for.
    scroll_->updateGeometry();
}

// Brings every control in line with the current state and changes none of that state, so it can be
// called as often as needed. Whatever alters the direction, the reason, the amount or busy_ has to
// end here.
void CashMovementDialog::refresh()
{
    const QColor accent = selectedAccent();
    for (DirectionCard *card : cards_) {
        card->setSelected(card->id() == direction_);
        card->setEnabled(!busy_);
    }
    for (const auto &[id, chip] : chips_) {
        chip->setSelected(reason_ && *reason_ == id);
        chip->setEnabled(!busy_);
    }
    titleIcon_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: 20px;")
                                  .arg(cssRgba(withAlpha(accent, 0.12)), accent.name()));
    // The amount reads in the direction's colour; its edge is the theme's, red only for an
    // amount that is wrong (the cash-out accent is red too, and an empty field is no error).
    const auto error = amountErrorKey(amount_->text(), precision_);
    // Must be set before the style sheet: the [error="true"] selector is matched when the sheet is
    // applied, and a later change of the property alone would not repaint the border.
    amount_->setProperty("error", error.has_value());
    amount_->setStyleSheet(QStringLiteral("QLineEdit { color: %1; } QLabel#cashCurrency { color: %1; }"
                                          " QLineEdit[error=\"true\"], QLineEdit[error=\"true\"]:focus { border: 2px solid %2; }")
                               .arg(accent.name(), palette::error.name()));
    amountError_->setText(error ? l10n_.t(*error) : QString());
    // isVisibleTo() answers whether the label would show with the dialog. isVisible() is false for
    // everything until the dialog itself is on screen, and the constructor already calls this.
    if (amountError_->isVisibleTo(this) != error.has_value()) {
        amountError_->setVisible(error.has_value());
        scroll_->updateGeometry(); // the card grows or shrinks with the error line
    }
    amount_->setEnabled(!busy_);
    reference_->setEnabled(!busy_);
    notes_->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    submit_->setEnabled(!busy_ && isValid());
}

// Busy without a more exact phase means confirming, which locks the entry but shows no status
// text, as a question is then on screen.
void CashMovementDialog::setBusy(bool busy)
{
    setPhase(busy ? Phase::confirming : Phase::idle);
}

// The one place where busy_ is set, always together with phase_. Leaving idle freezes the card's
// size, returning to idle releases it, and moves between busy phases change only the text.
void CashMovementDialog::setPhase(Phase phase)
{
    phase_ = phase;
    busy_ = phase != Phase::idle;
    // A new attempt drops the old failure text. For a failure to be seen, failure_ has to be set
    // before the switch to idle, as record() does.
    if (busy_) {
        failure_.clear();
    }
    setDismissOnOutsideTap(!busy_);
    // While the entry is on its way the card keeps its height and Submit its size, so Submit
    // stays where the cashier pressed it whatever line shows above it (the entry's part takes
    // what room is left, scrolling if it must); back to the entry, the card fits it again.
    const QString submitLabel = QStringLiteral("\u2713 ") + l10n_.t(QStringLiteral("Submit"));
    // The height is taken only on the way out of idle. In a run through confirming, sending and
    // checking, the later steps find it held and leave it alone.
    if (busy_ && !heldHeight_) {
        heldHeight_ = card()->height();
        card()->setFixedHeight(*heldHeight_);
        submit_->setMinimumWidth(submit_->sizeHint().width());
    } else if (!busy_ && heldHeight_) {
        heldHeight_.reset();
        const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        // setFixedHeight() set both the minimum and the maximum, so both have to be undone. The
        // maximum goes back to the window's height less the margin above and below, or to no limit
        // without a parent.
        card()->setMinimumHeight(0);
        card()->setMaximumHeight(window ? window->height() - 2 * kCardMargin : QWIDGETSIZE_MAX);
        submit_->setMinimumWidth(0);
    }
    submit_->setText(busy_ ? QStringLiteral("\u2026") : submitLabel);
    const QString text = statusText();
    status_->setText(text);
    // Idle text can only be a failure, hence the error colour; progress is shown in the quiet one.
    status_->setStyleSheet(QStringLiteral("color: %1;").arg((phase_ == Phase::idle ? palette::error : palette::secondaryText).name()));
    if (status_->isVisibleTo(this) != !text.isEmpty()) {
        status_->setVisible(!text.isEmpty());
        // The message above the actions takes the room of the line under the title (and of the
        // amount's error line, kept for it while it is hidden), so the whole entry stays in view
        // on a 768-high screen in Arabic too.
        subtitle_->setVisible(text.isEmpty());
        QSizePolicy errorRoom = amountError_->sizePolicy();
        errorRoom.setRetainSizeWhenHidden(text.isEmpty());
        amountError_->setSizePolicy(errorRoom);
        scroll_->updateGeometry();
    }
    // Needed even when the status line did not change, because busy_ decides which controls are
    // enabled.
    refresh();
}

// Only idle reaches failure_. When that is empty too, setPhase() hides the line.
QString CashMovementDialog::statusText() const
{
    switch (phase_) {
    case Phase::sending:
        return l10n_.t(QStringLiteral("Recording the cash movement…"));
    case Phase::checking:
        return l10n_.t(QString::fromUtf8(kWriteCheckingMessage));
    case Phase::confirming:
        return QString();
    case Phase::idle:
        break;
    }
    return failure_;
}

// Cancelling is ignored while busy, so the dialog stays to receive the outcome. accept() is not
// held back this way, which lets record() close it while the phase is still a busy one.
void CashMovementDialog::reject()
{
    if (!busy_) {
        DialogFrame::reject();
    }
}

// Takes the entry from the fields to a record. A payout waits for the cashier's yes, and then the
// record goes to the recorder or, without one, back to the caller as the result.
QCoro::Task<> CashMovementDialog::submit()
{
    if (!isValid() || busy_) {
        co_return;
    }
    QPointer<CashMovementDialog> self(this);
    // Set before the first wait, so a second Enter or tap meets the busy test above and returns.
    setBusy(true);
    const QString amountText = amount_->text().trimmed();
    const double amount = *parseAmount(amountText, precision_);
    Json record = Json::object();
    const auto shape = amountShape(amountText);
    // An amount typed without decimals is stored as an integer, so "250" becomes 250 and not
    // 250.0. The bound is 2^53, up to which a double holds every whole number exactly; above it
    // the amount stays a double.
    if (shape && shape->fractionDigits == 0 && amount <= 9007199254740992.0) {
        record["amount"] = static_cast<qint64>(amount);
    } else {
        record["amount"] = amount;
    }
    record["direction"] = direction_.toStdString();
    record["reason"] = reason_->toStdString();
    const QString reference = reference_->text().trimmed();
    // An empty reference is stored as null, not as an empty string; the notes below follow the
    // same rule.
    record["reference"] = reference.isEmpty() ? Json() : Json(reference.toStdString());
    const QString notes = notes_->toPlainText().trimmed();
    record["notes"] = notes.isEmpty() ? Json() : Json(notes.toStdString());

    // Only money leaving the drawer is confirmed; any other direction goes straight on.
    if (direction_ == QLatin1String("out")) {
        auto asked = confirmPayout(amountText);
        const bool confirmed = co_await std::move(asked);
        if (!self) {
            co_return;
        }
        if (!confirmed) {
            // A no unlocks the form with everything typed still in place.
            setBusy(false);
            co_return;
        }
    }
    if (!recorder_) {
        result_ = std::move(record);
        accept();
        co_return;
    }
    auto recording = this->record(std::move(record));
    co_await std::move(recording);
}

// Sends the record and stays in the loop only while the cashier asks for it to be sent again. Each
// other way out either closes the dialog with a result or returns it to idle with the entry kept.
QCoro::Task<> CashMovementDialog::record(Json record)
{
    QPointer<CashMovementDialog> self(this);
    // Both values carry the cashier's answer into the next round: again tells the recorder that a
    // repeat was agreed to, and askedAbout names the open writes the question was about.
    bool again = false;
    std::vector<quint64> askedAbout;
    for (;;) {
        setPhase(Phase::sending);
        std::optional<CashMovementOutcome> outcome;
        std::optional<WriteLeftOpen> open;
        std::exception_ptr failure;
        try {
            std::function<void()> checking = [self]() {
                // The recorder keeps this callback and may call it late. The pointer covers a
                // deleted dialog, and the busy test stops a late call from locking a form that is
                // idle again.
                if (self && self->busy_) {
                    self->setPhase(Phase::checking);
                }
            };
            // Built afresh in each round, because the movement is moved into the recorder while
            // the record itself is still needed for the result.
            CashMovementRecord movement = cashMovementRecordOf(record);
            movement.sentBefore = sent_;
            // The dialog's own earlier sends come first, then the writes asked about: with 4 sent
            // before and 7 asked about, the list is 4, 7.
            movement.sentBefore.insert(movement.sentBefore.end(), askedAbout.begin(), askedAbout.end());
            movement.went = [self](quint64 entry) {
                // Remembers each entry id as it goes out; followOwnLanding() later looks for these
                // same ids in the book.
                if (self) {
                    self->sent_.push_back(entry);
                }
            };
            auto recording = recorder_(std::move(movement), std::move(checking), again);
            outcome = co_await std::move(recording);
        } catch (const WriteLeftOpen &left) {
            // Exceptions are only stored here and dealt with after the try block, since C++ does
            // not allow co_await inside a catch handler and the question below has to wait for an
            // answer.
            open = left;
        } catch (...) {
            failure = std::current_exception();
        }
        // The dialog may have been deleted during the wait, so no member may be touched before
        // this test.
        if (!self) {
            co_return;
        }
        if (outcome) {
            outcome_ = outcome;
            result_ = std::move(record);
            accept();
            co_return;
        }
        if (open) {
            // A movement sent earlier may still land and the session does not show it yet:
            // recorded again only when the cashier says so, the session read once more first
            // (shown: it was recorded, nothing more is sent).
            setPhase(Phase::confirming);
            auto asking = askToWriteAgain(book_, this, *open,
                                          againWords(l10n_, QStringLiteral("Record again?"), kCashMovementLeftOpenQuestion,
                                                     open->sentAt(), QStringLiteral("Record again")));
            const WriteAgain answer = co_await std::move(asking);
            if (!self) {
                co_return;
            }
            if (answer == WriteAgain::withdrawn || !isVisible()) {
                // It went with the dialog (closed as recorded meanwhile): nothing more.
                setPhase(Phase::idle);
                co_return;
            }
            if (answer == WriteAgain::send) {
                again = true;
                // Replaces the earlier list: each question covers the writes it was asked about,
                // while the dialog's own sends stay in sent_.
                askedAbout = open->asked();
                continue;
            }
            // The earlier write turned out to be recorded, so the dialog closes as done and
            // nothing more is sent.
            if (answer == WriteAgain::landed) {
                outcome_ = CashMovementOutcome::foundEarlier;
                result_ = std::move(record);
                accept();
                co_return;
            }
            // What is left are answers after which nothing is sent; the reason is shown and the
            // entry stays for another try.
            failure_ = nothingSentAgainText(l10n_, answer);
            setPhase(Phase::idle);
            co_return;
        }
        failure_ = cloudFailureText(failure);
        // Kept so that followOwnLanding() can tell whether the form still holds the movement that
        // was sent.
        lastRecord_ = std::move(record);
        setPhase(Phase::idle);
        // The entry may have been recorded although the call failed. From now on the dialog
        // watches the book and closes by itself if that shows up.
        followOwnLanding();
        co_return;
    }
}

// Subscribes at most once, and only with a book and at least one sent entry. The listener reads
// sent_ and lastRecord_ each time it runs, so it also covers later attempts.
void CashMovementDialog::followOwnLanding()
{
    if (!book_ || following_ || sent_.empty()) {
        return;
    }
    following_ = true;
    book_->listen(openWritesProvider, this, [this](const OpenWrites &book) {
        if (busy_ || !isVisible()) {
            return; // a Submit under way finds it itself, before it sends
        }
        // Two signs are needed for one id: it is no longer among the open writes and the book has
        // seen it land. Being gone from the open writes is not enough by itself.
        const bool landed = std::any_of(sent_.begin(), sent_.end(), [&book](quint64 id) { return !book.find(id) && book.seenLanded(id); });
        // An entry changed since it went is the cashier's next movement: it stays to be sent.
        const auto typed = parseAmount(amount_->text().trimmed(), precision_);
        const bool unchanged = typed && sameMoney(*typed, jsonNumber(lastRecord_.value("amount", Json())).value_or(-1)) &&
                               jsonTextOf(lastRecord_, "direction") == direction_ && reason_ &&
                               jsonTextOf(lastRecord_, "reason") == *reason_;
        if (!landed || !unchanged) {
            return;
        }
        // Queued, so the dialog closes after the book's notification has returned and not from
        // inside the listener. The state may change in between, for instance by a new Submit, so
        // it is tested again. Qt drops the call if the dialog is deleted first.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (busy_ || !isVisible()) {
                    return;
                }
                outcome_ = CashMovementOutcome::foundEarlier;
                result_ = lastRecord_;
                accept();
            },
            Qt::QueuedConnection);
    });
}

// Asks with the amount and the reason's name in view. The text is taken by value because a
// coroutine can outlive the caller's expression, and a reference could dangle across the wait.
QCoro::Task<bool> CashMovementDialog::confirmPayout(QString amountText)
{
    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *amount = styledLabel(content, 26, QFont::Bold, palette::error, false);
    amount->setObjectName(QStringLiteral("payoutAmount"));
    // Shows the amount as it was typed, not reformatted: "250" with the currency "AED" reads "AED
    // 250".
    amount->setText(currency_.isEmpty() ? amountText : currency_ + QStringLiteral(" ") + amountText);
    layout->addWidget(amount);
    for (const Json &reason : reasonsOf(direction_)) {
        // The dialog keeps only the reason's id, so its name is looked up again in the config; the
        // first match ends the search.
        if (reason_ && idText(reason) == *reason_) {
            const QString name = nameOrId(reason);
            if (!name.isEmpty()) {
                QLabel *label = styledLabel(content, 13, QFont::Normal, palette::secondaryText);
                label->setText(name);
                layout->addWidget(label);
            }
            break;
        }
    }
    Confirmation question{l10n_.t(QStringLiteral("Take this cash out of the drawer?")),
                          QString(),
                          content,
                          l10n_.t(QStringLiteral("Cancel")),
                          l10n_.t(QStringLiteral("Confirm cash out")),
                          palette::error};
    auto asked = askConfirmation(this, std::move(question));
    const bool yes = co_await std::move(asked);
    co_return yes;
}

void CashMovementDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // Done once the dialog is being shown, so that the cashier can type the amount straight away
    // without tapping the field.
    amount_->setFocus(Qt::PopupFocusReason);
}

// Turns the JSON entry into the typed form a recorder takes. It expects an object, such as
// submit() builds; a missing or unreadable amount becomes 0.
CashMovementRecord cashMovementRecordOf(const Json &record)
{
    CashMovementRecord movement;
    movement.amount = jsonNumber(record.value("amount", Json())).value_or(0);
    movement.direction = jsonTextOf(record, "direction");
    movement.reason = jsonTextOf(record, "reason");
    movement.reference = jsonOptString(record, "reference");
    movement.notes = jsonOptString(record, "notes");
    return movement;
}

// Not a coroutine itself: it creates the dialog at once and passes on the task that gives the
// answer.
QCoro::Task<std::optional<Json>> askCashMovement(QWidget *parent, Json config, CashMovementDialog::Recorder recorder,
                                                 ProviderContainer *book)
{
    auto *dialog = new CashMovementDialog(std::move(config), AppLocalizations::current(), parent, std::move(recorder));
    // Without a book followOwnLanding() returns at once, so after a failure the dialog waits for
    // the cashier and does not close by itself.
    if (book) {
        dialog->followLandings(*book);
    }
    return dialogAnswer(dialog);
}

} // namespace corvane
