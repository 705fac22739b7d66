/*
 * Turns the raw values of a session record into what a cashier reads, and builds the widgets that
 * show them. A money value becomes a text and, where it has a number, a difference look whose word
 * is added to that text. A failed request arrives as an exception pointer and leaves as one
 * sentence chosen by its type. The amount helpers belong together: the field's validator limits
 * what can be typed, and the same precision must be passed again when the typed text is read back
 * as a number.
 */
#include "ui/sessions/session_pieces.h"

#include "data/sessions/register_sessions.h"
#include "ui/l10n/failure_text.h"

#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "ui/theme/theme.h"
#include "ui/format/digits.h"
#include "ui/widgets/amount_entry.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace corvane {

namespace {

class SessionContentScrollArea : public QScrollArea {
public:
    explicit SessionContentScrollArea(QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Not a stop of its own: Tab would rest on it with nothing to show (the wheel, the
        // scroll bar and the fields inside, brought into view as they take the keyboard, scroll it).
        setFocusPolicy(Qt::NoFocus);
    }
    // The height is measured for a width, because wrapped labels need more lines in a narrow page.
    // With no content set yet there is nothing to measure, so the base's hint is used.
    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        if (!content) {
            return QScrollArea::sizeHint();
        }
        // The wider of the two is measured: with a viewport of 300 and content that asks for 400,
        // the height is the one needed at 400.
        const int width = qMax(viewport()->width(), content->sizeHint().width());
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        // The scroll bar's width is added so that the bar, once it appears, does not take room
        // from the content.
        return QSize(content->sizeHint().width() + verticalScrollBar()->sizeHint().width(), height);
    }

protected:
    // QScrollArea installs itself as event filter on the widget given to setWidget, so no separate
    // registration is needed. The event is passed on to the base, which does its own work on the
    // content's events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Rows added to a shown page appear one event later: grow (or shrink) once they did.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

// Tries `formatted` first, so {"formatted": "", "amount": 12.5} falls through to the text of 12.5.
// A map with neither gives none, which lets callers leave the row out.
std::optional<QString> posMoneyText(const Json *value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_object()) {
        const QString formatted = jsonTextOf(*value, "formatted");
        if (!formatted.isEmpty()) {
            return formatted;
        }
        if (const Json *amount = jsonValue(*value, "amount")) {
            return jsonText(*amount);
        }
        return std::nullopt;
    }
    const QString text = jsonText(*value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Only a JSON number counts: an amount sent as the text "12.50" gives none, though posMoneyText
// still shows it.
std::optional<double> posMoneyAmount(const Json *value)
{
    if (!value) {
        return std::nullopt;
    }
    const Json *amount = value->is_object() ? jsonFind(*value, "amount") : value;
    if (amount && amount->is_number()) {
        return amount->get<double>();
    }
    return std::nullopt;
}

// Compares with exactly 0, without a tolerance: 0.01 is already "Over" and -0.01 "Short". The word
// is returned untranslated, so callers pass it through the text table.
DifferenceLook posDifferenceLook(double amount)
{
    if (amount == 0) {
        return {palette::success, QStringLiteral("\u2714"), QStringLiteral("Exact")};
    }
    if (amount > 0) {
        return {palette::warning, QStringLiteral("\u2191"), QStringLiteral("Over")};
    }
    return {palette::error, QStringLiteral("\u2193"), QStringLiteral("Short")};
}

// {"formatted": "-5.00", "amount": -5} gives "-5.00 · " and the translated "Short". Without a
// numeric amount the text stands alone, since the sign is then not known.
std::optional<QString> posWordedDifference(const Json *value, const AppLocalizations &l10n)
{
    const std::optional<QString> text = posMoneyText(value);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<double> amount = posMoneyAmount(value);
    return amount ? *text + QStringLiteral(" · ") + l10n.t(posDifferenceLook(*amount).word) : *text;
}

// Accepts both {"status": "closed"} and {"status": {"id": "closed"}}. A record without a status
// counts as not closed.
bool isClosedSession(const Json &record)
{
    const Json *status = jsonValue(record, "status");
    if (!status) {
        return false;
    }
    return (status->is_object() ? jsonTextOf(*status, "id") : jsonText(*status)) == QLatin1String("closed");
}

// Rethrows the error to sort it by type; the first handler that matches wins, so the general ones
// must stay last. `error` must hold an exception, as rethrowing a null pointer is undefined.
QString sessionErrorText(const AppLocalizations &l10n, const std::exception_ptr &error, bool closing)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        // Asked before the kind and the status code: a write whose outcome is unknown may have
        // landed, and the network text below would invite the cashier to send it again.
        if (e.outcomeUnknown()) {
            return l10n.t(QString::fromUtf8(kWriteOutcomeUnknownMessage));
        }
        if (e.kind() == ApiErrorKind::network) {
            return l10n.t(QStringLiteral("Could not reach the server — try again"));
        }
        if (e.kind() == ApiErrorKind::unauthorized) {
            return l10n.t(QStringLiteral("Sign in again"));
        }
        if (e.statusCode() == 403) {
            return l10n.t(closing ? QStringLiteral("You are not allowed to close this session")
                                  : QStringLiteral("You are not allowed to open a session — ask a manager"));
        }
        if (e.statusCode() == 400) {
            return l10n.t(QStringLiteral("This session is already closed"));
        }
        // Failures with no session wording of their own get the general text, made from the same
        // exception pointer.
        return cloudFailureText(error);
    } catch (const WriteLeftOpen &) {
        // The user chose not to send again: nothing went, and the earlier opening or close may
        // still land.
        return nothingSentAgainText(l10n, WriteAgain::no);
    } catch (const WriteNotChecked &e) {
        return l10n.t(e.text());
    } catch (const WriteUnderway &e) {
        return l10n.t(e.text());
    } catch (const Error &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Catches thrown values that are no std::exception, so that they do not leave this
        // function.
        return QStringLiteral("Unknown error");
    }
}

SessionErrorLine::SessionErrorLine(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionErrorLine"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Style sheets write the namespace separator "::" as "--". Naming the class keeps the box off
    // the labels inside.
    setStyleSheet(QStringLiteral("corvane--SessionErrorLine { background: %1; border-radius: 8px; }")
                      .arg(cssRgba(withAlpha(palette::error, 0.10))));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    QLabel *icon = styledLabel(this, 16, QFont::Bold, palette::error, false);
    icon->setText(QStringLiteral("\u24D8"));
    layout->addWidget(icon, 0, Qt::AlignTop);
    text_ = styledLabel(this, 13, QFont::DemiBold, palette::error);
    text_->setObjectName(QStringLiteral("sessionErrorText"));
    layout->addWidget(text_, 1);
}

void SessionErrorLine::setText(const QString &text)
{
    text_->setText(text);
}

QString SessionErrorLine::text() const
{
    return text_->text();
}

QWidget *sessionNote(const QString &text, QWidget *parent)
{
    auto *note = new QWidget(parent);
    note->setObjectName(QStringLiteral("sessionNote"));
    note->setAttribute(Qt::WA_StyledBackground);
    // The selector goes by object name, so the label inside does not get a box of its own;
    // renaming the object loses the background.
    note->setStyleSheet(QStringLiteral("QWidget#sessionNote { background: %1; border-radius: 10px; }").arg(palette::placeholder.name()));
    auto *layout = new QHBoxLayout(note);
    layout->setContentsMargins(14, 12, 14, 12);
    QLabel *label = styledLabel(note, 14, QFont::Normal, palette::greyText);
    label->setObjectName(QStringLiteral("sessionNoteText"));
    label->setText(text);
    layout->addWidget(label, 1);
    return note;
}

// Both columns have the same stretch and sit at the top, so a value that wraps over several lines
// keeps its label beside the first one.
QWidget *sessionInfoRow(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sessionInfoRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(12);
    QLabel *name = styledLabel(row, 13, QFont::Normal, palette::greyText);
    name->setText(label);
    layout->addWidget(name, 1, Qt::AlignTop);
    QLabel *text = styledLabel(row, 13, QFont::Bold, palette::onSurface);
    text->setObjectName(QStringLiteral("sessionInfoValue"));
    // At the row's end in the window's direction, whatever the direction of its own text (a
    // Latin amount or an Arabic reason in either window).
    text->setAlignment(Qt::AlignTop);
    alignToLineEnd(text);
    text->setText(value);
    text->setAccessibleName(label);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

namespace {

// A session's amount takes digits, "." and "," (and the Arabic decimal separator) only: a letter
// or a blank typed is not taken. "," stays typeable, and the form says the amount is not valid.
class SessionAmountValidator : public AmountInputValidator {
public:
    using AmountInputValidator::AmountInputValidator;
    // Runs on each edit, before the base's own check of the amount. Invalid makes the line edit
    // refuse the change, so typing "a" after "12" leaves "12".
    State validate(QString &input, int &pos) const override
    {
        for (const QChar c : input) {
            if (!asciiDigit(c) && c != QLatin1Char('.') && c != QLatin1Char(',') && c != QChar(0x066B)) {
                return Invalid;
            }
        }
        return AmountInputValidator::validate(input, pos);
    }
};

} // namespace

QValidator *sessionAmountValidator(int precision, QObject *parent)
{
    return new SessionAmountValidator(precision, parent);
}

// The currency is a label laid over the field and not part of its text, so sessionAmountOf reads
// only what was typed.
QLineEdit *sessionAmountField(const QString &currency, int precision, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(QStringLiteral("0"));
    field->setMinimumHeight(kTouchTarget);
    // Leaves more room than the digit limit needs, for separators and the like: a limit of 15
    // digits gives 38 characters. The validator is what holds the digits to their limit.
    field->setMaxLength(2 * kMaxAmountDigits + 8);
    field->setValidator(sessionAmountValidator(precision, field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QFont font = field->font();
    font.setPixelSize(18);
    font.setBold(true);
    field->setFont(font);
    if (!currency.trimmed().isEmpty()) {
        auto *prefix = new QLabel(currency.trimmed() + QStringLiteral(" "), field);
        prefix->setTextFormat(Qt::PlainText);
        prefix->setObjectName(QStringLiteral("amountCurrency"));
        prefix->setFont(font);
        prefix->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::secondaryText.name()));
        auto *row = new QHBoxLayout(field);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(prefix);
        row->addStretch(1);
        const int width = QFontMetrics(font).horizontalAdvance(prefix->text()) + 4;
        const bool rtl = field->layoutDirection() == Qt::RightToLeft;
        // Keeps the typed text clear of the currency label. The row layout mirrors in a
        // right-to-left window and puts the label at the right, so the margin changes sides with
        // it.
        field->setTextMargins(rtl ? 0 : width, 0, rtl ? width : 0, 0);
    }
    return field;
}

// Zero is a valid amount, so callers must tell "no amount" from 0 by testing the optional and not
// the number.
std::optional<double> sessionAmountOf(const QLineEdit *field, int precision)
{
    const std::optional<double> amount = parseAmount(field->text().trimmed(), precision);
    return amount && *amount >= 0 ? amount : std::nullopt;
}

// 3 stays 3, 9 becomes 6 and -1 becomes 0; an absent value or one that is not whole gives 2. The
// clamp works on 64 bits before the cast, so a huge number cannot overflow the int.
int sessionPrecisionOf(const Json *precision)
{
    constexpr int kMaxPrecision = 6;
    const std::optional<qint64> whole = precision ? jsonWhole(*precision) : std::nullopt;
    return whole ? static_cast<int>(std::clamp<qint64>(*whole, 0, kMaxPrecision)) : 2;
}

QScrollArea *sessionScrollArea(QWidget *parent)
{
    return new SessionContentScrollArea(parent);
}

// Without a messenger the text is dropped silently, so nothing may depend on its being seen.
void sessionSnack(ProviderContainer &container, const QString &text, const QColor &colour)
{
    if (Messenger *messenger = messengerOf(container)) {
        messenger->show(text, colour);
    }
}

} // namespace corvane
