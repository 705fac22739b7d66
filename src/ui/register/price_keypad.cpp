/*
 * Lets the user type a price on a bottom sheet and answers it as a number, or nothing when the
 * sheet is dismissed. The typed text in buffer_ is the single source of truth: on-screen keys and
 * the physical keyboard both go through the same editing methods, and each accepted edit ends in
 * render, which redraws the text, the formatted amount and the state of the Done button. While
 * replace_ is set, the buffer counts as selected, so the next key replaces it instead of extending
 * it. Committing stores the parsed amount before closing the dialog, and the awaiting caller
 * receives it from there.
 */
#include "ui/register/price_keypad.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/amount_entry.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kGridMaxWidth = 340;
constexpr int kPriceKeypadKeyHeight = 56;
constexpr int kPriceKeypadKeyGap = 8;
constexpr int kDoneHeight = 48;


// Without a tone the key is white with a neutral border. With one, the same colour is used at 6
// percent for the fill, 45 percent for the border and full strength for the text; pressing any key
// tints it at 18 percent.
QPushButton *keyButton(const QString &label, const std::optional<QColor> &tone, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setMinimumHeight(kPriceKeypadKeyHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::NoFocus); // typing goes on in the sheet after a tap
    const QColor colour = tone.value_or(palette::secondary);
    const QString fill = tone ? cssRgba(withAlpha(*tone, 0.06)) : QStringLiteral("white");
    const QString border = tone ? cssRgba(withAlpha(*tone, 0.45)) : palette::divider.name();
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                                         " font-size: 22px; font-weight: 700; padding: 0; }"
                                         " QPushButton:pressed { background: %4; }")
                              .arg(fill, colour.name(), border, cssRgba(withAlpha(colour, 0.18))));
    return button;
}
} // namespace

// plainNumber is used once, to write the opening amount into the buffer, so its output must be
// text that parseAmount can read. format is kept and writes the amount line below the buffer.
PriceKeypadSheet::PriceKeypadSheet(double initial, int precision, Format format, Format plainNumber,
                                   const AppLocalizations &l10n, QWidget *parent)
    : DialogFrame(parent, Placement::bottomSheet, true), precision_(precision), format_(std::move(format)),
      buffer_(plainNumber(initial))
{
    setObjectName(QStringLiteral("priceKeypadSheet"));
    setCardMaximumSize(520, QWIDGETSIZE_MAX);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(10);

    QLabel *title = styledLabel(card(), 17, QFont::Bold, palette::onSurface);
    title->setText(l10n.t(QStringLiteral("Custom price")));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    bufferLabel_ = styledLabel(card(), 34, QFont::Bold, palette::onSurface, false);
    bufferLabel_->setObjectName(QStringLiteral("keypadBuffer"));
    bufferLabel_->setAlignment(Qt::AlignCenter);
    // Keeps the digits and the point in typing order under right-to-left languages too.
    bufferLabel_->setLayoutDirection(Qt::LeftToRight);
    bufferLabel_->setMinimumHeight(52);
    layout->addWidget(bufferLabel_, 0, Qt::AlignHCenter);

    valueLine_ = styledLabel(card(), 14, QFont::Normal, palette::secondaryText, false);
    valueLine_->setObjectName(QStringLiteral("valueLine"));
    valueLine_->setAlignment(Qt::AlignCenter);
    layout->addWidget(valueLine_);

    auto *grid = new QWidget(card());
    grid->setMaximumWidth(kGridMaxWidth);
    grid->setLayoutDirection(Qt::LeftToRight); // the keypad reads the same in every language
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(kPriceKeypadKeyGap);
    const QString digits = QStringLiteral("123456789");
    for (int i = 0; i < digits.size(); ++i) {
        const QChar digit = digits.at(i);
        QPushButton *key = keyButton(QString(digit), std::nullopt, grid);
        connect(key, &QPushButton::clicked, this, [this, digit] { append(digit); });
        // Row and column follow from the index: "5" has index 4, so it lands in row 1, column 1,
        // the centre.
        gridLayout->addWidget(key, i / 3, i % 3);
        keys_[QString(digit)] = key;
    }
    // The last row: C, 0, "." (only with decimals) and backspace share the row's width.
    auto *lastRow = new QHBoxLayout();
    lastRow->setSpacing(kPriceKeypadKeyGap);
    QPushButton *clearKey = keyButton(QStringLiteral("C"), palette::error, grid);
    clearKey->setToolTip(l10n.t(QStringLiteral("Clear")));
    connect(clearKey, &QPushButton::clicked, this, &PriceKeypadSheet::clear);
    keys_[QStringLiteral("C")] = clearKey;
    lastRow->addWidget(clearKey);
    QPushButton *zero = keyButton(QStringLiteral("0"), std::nullopt, grid);
    connect(zero, &QPushButton::clicked, this, [this] { append(QLatin1Char('0')); });
    keys_[QStringLiteral("0")] = zero;
    lastRow->addWidget(zero);
    // Leaving the key out is not enough, because a physical keyboard can still send a point;
    // append therefore checks the precision again.
    if (precision_ > 0) {
        QPushButton *point = keyButton(QStringLiteral("."), std::nullopt, grid);
        connect(point, &QPushButton::clicked, this, [this] { append(QLatin1Char('.')); });
        keys_[QStringLiteral(".")] = point;
        lastRow->addWidget(point);
    }
    QPushButton *back = keyButton(QString(), palette::error, grid);
    back->setIcon(appIcon(QStringLiteral("backspace"), palette::error));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(l10n.t(QStringLiteral("Backspace")));
    back->setAccessibleName(l10n.t(QStringLiteral("Backspace")));
    connect(back, &QPushButton::clicked, this, &PriceKeypadSheet::backspace);
    keys_[QStringLiteral("backspace")] = back;
    lastRow->addWidget(back);
    // A row of its own, spanning all three columns, lets three or four keys share the width
    // without disturbing the digit columns above.
    gridLayout->addLayout(lastRow, 3, 0, 1, 3);
    layout->addWidget(grid, 0, Qt::AlignHCenter);
    // Centred widgets get only their preferred width, so a minimum is needed to make the keypad
    // wide enough to tap. The qMin keeps that minimum from exceeding the maximum if the constant
    // is ever set below 300.
    grid->setMinimumWidth(qMin(kGridMaxWidth, 300));

    done_ = filledButton(palette::primary, card());
    done_->setObjectName(QStringLiteral("doneButton"));
    done_->setText(l10n.t(QStringLiteral("Done")));
    done_->setFixedHeight(kDoneHeight);
    done_->setMaximumWidth(kGridMaxWidth);
    done_->setMinimumWidth(qMin(kGridMaxWidth, 300));
    // Focus stays on the sheet after a click, so keyPressEvent goes on receiving the keys.
    done_->setFocusPolicy(Qt::NoFocus);
    connect(done_, &QPushButton::clicked, this, &PriceKeypadSheet::commit);
    layout->addWidget(done_, 0, Qt::AlignHCenter);

    setFocusPolicy(Qt::StrongFocus);
    // Has to follow the creation of both labels and the Done button, all of which render writes
    // to.
    render();
}

// An empty buffer has no value, although the sheet shows a grey 0 for it. A price of zero has to
// be typed.
std::optional<double> PriceKeypadSheet::value() const
{
    if (buffer_.isEmpty()) {
        return std::nullopt;
    }
    // The buffer holds only what the keys typed; a text that did not come from them (an opening
    // amount that is not a finite number) gives no value.
    return parseAmount(buffer_);
}

// Finds a key by its label, with "backspace" for the icon key and "Done" for the button kept
// outside the map. Unknown names give null, and so does "." when the precision is 0.
QPushButton *PriceKeypadSheet::key(const QString &name) const
{
    if (name == QLatin1String("Done")) {
        return done_;
    }
    const auto it = keys_.find(name);
    return it == keys_.end() ? nullptr : it->second;
}

// Adds one digit or point, or ignores it when the amount would break a limit. c must already be a
// digit or '.', as other characters are not filtered here. With precision 2, "12.5" and 3 give
// "12.53", and a further digit is refused.
void PriceKeypadSheet::append(QChar c)
{
    const bool point = c == QLatin1Char('.');
    if (point && precision_ <= 0) {
        return;
    }
    // The first key overwrites the highlighted amount: with "7.50" shown, 3 gives "3" and the
    // point gives "0.". A point refused above for lack of decimals leaves the highlight as it was.
    if (replace_) {
        buffer_ = point ? QStringLiteral("0.") : QString(c);
        replace_ = false;
        render();
        return;
    }
    const auto shape = amountShape(buffer_);
    if (point) {
        if (buffer_.contains(QLatin1Char('.'))) {
            return;
        }
        // A point typed first gets a zero in front, so the buffer never starts with a bare point.
        buffer_ = buffer_.isEmpty() ? QStringLiteral("0.") : buffer_ + c;
        render();
        return;
    }
    if (shape) {
        // The limit counts the digits on both sides of the point together. A buffer that
        // amountShape does not recognise skips both limits.
        if (shape->integerDigits + shape->fractionDigits >= kMaxAmountDigits) {
            return;
        }
        if (shape->hasPoint && shape->fractionDigits >= precision_) {
            return;
        }
    }
    buffer_ += c;
    render();
}

// A highlighted amount is deleted whole, like selected text; otherwise one character goes, so
// "12.5" becomes "12.".
void PriceKeypadSheet::backspace()
{
    if (replace_) {
        buffer_.clear();
        replace_ = false;
    } else if (!buffer_.isEmpty()) {
        buffer_.chop(1);
    }
    render();
}

void PriceKeypadSheet::clear()
{
    buffer_.clear();
    replace_ = false;
    render();
}

// Enter reaches this even while the Done button is disabled, so the value is tested here as well.
// result_ must be set before accept, which ends the dialog.
void PriceKeypadSheet::commit()
{
    if (const auto typed = value()) {
        result_ = typed;
        accept();
    }
}

// Derives everything visible from buffer_ and replace_, so every change to either has to be
// followed by a call.
void PriceKeypadSheet::render()
{
    if (buffer_.isEmpty()) {
        bufferLabel_->setText(QStringLiteral("0"));
        bufferLabel_->setStyleSheet(QStringLiteral("color: #C8C8C8; padding: 2px 14px;"));
    } else {
        bufferLabel_->setText(buffer_);
        bufferLabel_->setStyleSheet(replace_ ? QStringLiteral("background: %1; border-radius: 10px; padding: 2px 14px;")
                                                   .arg(cssRgba(palette::replaceHighlight))
                                             : QStringLiteral("padding: 2px 14px;"));
    }
    const auto typed = value();
    // A single space stands in for a missing amount, so the line keeps its height and the keys do
    // not jump.
    valueLine_->setText(typed ? format_(*typed) : QStringLiteral(" "));
    done_->setEnabled(typed.has_value());
}

// Handles the editing keys first, then tries the key as an amount character, and leaves the rest
// to the base class.
void PriceKeypadSheet::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commit();
        event->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        backspace();
        event->accept();
        return;
    default:
        break;
    }
    QString typed = event->text();
    // When the event does not carry exactly one character, the name of the key is tried instead; a
    // 5 key sent without text still yields "5".
    if (typed.size() != 1) {
        typed = QKeySequence(event->key()).toString();
    }
    if (const auto c = amountKeyOf(typed)) {
        append(*c);
        event->accept();
        return;
    }
    DialogFrame::keyPressEvent(event);
}

// None of the buttons takes focus, so the sheet itself must hold it for typing to work as soon as
// it opens.
void PriceKeypadSheet::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    setFocus(Qt::PopupFocusReason);
}

// Escape rejects the sheet without touching result_; only commit stores an amount. The texts use
// the language current at the time of opening.
QCoro::Task<std::optional<double>> showPriceKeypad(QWidget *parent, double initial, int precision,
                                                    PriceKeypadSheet::Format format,
                                                    PriceKeypadSheet::Format plainNumber)
{
    auto *sheet = new PriceKeypadSheet(initial, precision, std::move(format), std::move(plainNumber), AppLocalizations::current(),
                                       parent);
    // Closing must not delete the sheet, because its answer is still to be read afterwards.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    return dialogAnswer(sheet);
}

} // namespace corvane
