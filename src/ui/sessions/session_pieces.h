#pragma once

// Small pieces every register session view shares: the texts of money values and cash
// differences, the cashier-facing text of a failed session request, and the error line, note
// and label-value row of the session sheet and dialogs.

#include "core/json.h"
#include "ui/l10n/app_localizations.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

class QLabel;
class QLineEdit;
class QValidator;
class QScrollArea;

namespace corvane {

class ProviderContainer;

// The text of a money value: a money map's `formatted` when not empty, else its `amount`; any
// other value's text form; none for null, absent or an empty text.
std::optional<QString> posMoneyText(const Json *value);
// The number of a money value: a map's numeric `amount`, or a bare number; else none.
std::optional<double> posMoneyAmount(const Json *value);

// How a cash difference looks: green "Exact" at zero, yellow "Over" above, red "Short" below.
struct DifferenceLook {
    QColor colour;
    QString icon;
    QString word; // a key of the text table
};
DifferenceLook posDifferenceLook(double amount);
// posMoneyText of the value, followed by " · " and the difference's word when it has an amount.
std::optional<QString> posWordedDifference(const Json *value, const AppLocalizations &l10n);

// Whether a session record's status (its `id` when a map, else the text) is "closed".
bool isClosedSession(const Json &record);

// The cashier-facing text of a failed opening (`closing` false) or closing.
QString sessionErrorText(const AppLocalizations &l10n, const std::exception_ptr &error, bool closing);

// A full-width red line with an error icon on a light red box.
class SessionErrorLine : public QWidget {
    Q_OBJECT
public:
    explicit SessionErrorLine(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

private:
    QLabel *text_;
};

// A light grey panel holding a text.
QWidget *sessionNote(const QString &text, QWidget *parent);
// One row: the grey label takes the free width, the bold value is aligned to the end and wraps.
QWidget *sessionInfoRow(const QString &label, const QString &value, QWidget *parent);

// An amount input: hint "0", the currency and a blank before the amount when the currency is
// not blank; it takes digits, "." and "," only, and no digit beyond `precision` decimals or 15
// in all (amount_entry.h).
QLineEdit *sessionAmountField(const QString &currency, int precision, QWidget *parent);
// The filter of such an input for `precision` decimals.
QValidator *sessionAmountValidator(int precision, QObject *parent);
// The amount typed: none for a blank text, a text that is no plain decimal amount within those
// limits, or an amount below 0.
std::optional<double> sessionAmountOf(const QLineEdit *field, int precision);
// The configuration's currency_precision, else 2, kept within what a till can show.
int sessionPrecisionOf(const Json *precision);

// A frameless vertical scroll area as high as its content at its width, so a dialog or sheet
// shows all of it while the window has room and scrolls only after.
QScrollArea *sessionScrollArea(QWidget *parent);

// A green floating message in the till's window.
void sessionSnack(ProviderContainer &container, const QString &text, const QColor &colour);

} // namespace corvane
