#pragma once

// The payment dialog: takes one payment for one order that already exists in the cloud. It
// loads the order's payment details, lets the cashier pick a method and enter the amount (keypad,
// physical keyboard or quick cash amounts), shows the change or what is still short, and hands
// back the cashier's choice. It posts nothing itself: the caller posts the result with the same
// order key and prints the bill when `withPrint` is set.
//
// Entry limits of the amount (more than a till ever needs, within what a double holds exactly):
//  - no digit after the point beyond the currency's precision;
//  - at most 12 digits before the point (kMaxIntegerDigits), fewer when the precision is above
//    3, so that an amount never has more than 15 digits (kMaxAmountDigits), which a double
//    holds exactly;
//  - the precision read from the details is kept within 0 to 4 (kMaxPrecision).
//
// Details whose due reads as nothing (an order paid from another till or page meanwhile) say so
// where the dialog would ask for an amount: "This order is already paid: nothing is due.", and
// its Pay button reads "Already paid".

#include "core/json.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/dialog_frame.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace corvane {

class BusySpinner;
class SwitchButton;

// The cashier's choice.
struct PayDialogResult {
    // Cash: the entered amount; any other method: none.
    std::optional<double> cashGiven;
    // Cash: entered amount minus due, at least 0, at the money precision; otherwise none.
    std::optional<double> change;
    // "full" when the pay amount covers the due, else "partial".
    QString mode;
    // Exactly one map: method, amount, transaction_id (null), gift_card_code (null).
    Json payments = Json::array();
    // The "Print receipt" switch when Pay was pressed.
    bool withPrint = true;

    bool operator==(const PayDialogResult &) const = default;
};

// Loads the order's payment details (the map of GET orders/<key>/payments/meta). The register
// actions make it from the register engine with the same order key; a failure is thrown.
using PaymentDetailsLoader = std::function<QCoro::Task<Json>()>;

// The order's amount due in its payment details (its `grand_total`, else its `sub_total`), when
// they give one.
std::optional<double> paymentDetailsDue(const Json &details);
// Whether the details show nothing due: the order was paid meanwhile.
bool paymentDetailsShowNothingDue(const Json &details);

// Runs the payment of the cashier's choice while the dialog stays open and busy. None: the
// dialog may close (the payment went, or failed in a way the caller tells itself). A text: the
// payment did not go and may be tried again (the cloud could not be read): the dialog stays open
// and shows it.
using PaymentAttempt = std::function<QCoro::Task<std::optional<QString>>(PayDialogResult choice)>;

class PayDialog : public DialogFrame {
    Q_OBJECT
public:
    // Entry limits (see the top of this file).
    static constexpr int kMaxIntegerDigits = 12;
    static constexpr int kMaxPrecision = 4;

    // Asks `loadDetails` once, at once. `l10n` gives the texts and the direction.
    PayDialog(QString orderKey, bool initialPrint, PaymentDetailsLoader loadDetails, const AppLocalizations &l10n,
              QWidget *parent = nullptr);
    ~PayDialog() override;

    // The key the caller posts the result under, unchanged.
    const QString &orderKey() const { return orderKey_; }
    // The choice once Pay was taken; none after Close or any other dismissal.
    const std::optional<PayDialogResult> &choice() const { return choice_; }

    // Where the details stand.
    enum class Phase { Loading, Loaded, Failed };
    Phase phase() const { return phase_; }
    bool isWide() const { return wide_; }
    // The amount as typed (for tests and the accessible description).
    const QString &enteredText() const { return entered_; }

    void reject() override;
    // Pay runs `attempt` with the dialog open (see PaymentAttempt); without one, Pay closes the
    // dialog with the choice at once.
    void setAttempt(PaymentAttempt attempt) { attempt_ = std::move(attempt); }
    // What the last attempt left to try again; empty when none.
    const QString &attemptFailure() const { return attemptFailure_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The body asking for another size (a failure's reason taking more lines in the status
    // band once its style reached it) fits the card again, on the next turn of the event loop.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> load(QPointer<PayDialog> self, PaymentDetailsLoader loader);
    static QCoro::Task<> runAttempt(QPointer<PayDialog> self, PaymentAttempt attempt, PayDialogResult choice);
    void applyDetails(const Json &details);
    void showFailure(const QString &text);

    void buildLoaded();
    QWidget *buildHeader();
    QWidget *buildKeypad();
    QWidget *buildFooter();
    void rebuildMethodTiles();
    void rebuildChips();
    void refresh();
    void fitToWindow();

    // Amounts.
    double enteredAmount() const;
    double payAmount() const;
    double balance() const;
    bool isCash() const;
    bool isFull() const;
    QString fmt(double amount) const;
    QVector<double> quickAmounts() const;
    int maxIntegerDigits() const;

    // Typing.
    void append(const QString &key);
    void backspace();
    void setAmount(double amount);
    void selectMethod(const QString &id);
    void submit();

    struct Method {
        QString id;
        QString name;
    };

    const QString orderKey_;
    const AppLocalizations l10n_;
    const PaymentDetailsLoader loader_;
    PaymentAttempt attempt_;
    QString attemptFailure_;

    // State.
    QString method_ = QStringLiteral("cash");
    QString entered_;
    bool typed_ = false;
    bool busy_ = false;
    bool withPrint_;
    Phase phase_ = Phase::Loading;
    double due_ = 0;
    // The details gave a due of nothing (an order paid meanwhile, from another till or page).
    bool paidAlready_ = false;
    QString currency_;
    std::optional<QString> styleSample_;
    int precision_ = 2;
    QVector<Method> methods_;
    std::optional<PayDialogResult> choice_;
    bool wide_ = false;

    // Widgets.
    QWidget *loadedPage_ = nullptr;
    QLabel *failureText_ = nullptr;
    QLabel *dueLabel_ = nullptr;
    QToolButton *headerClose_ = nullptr;
    QWidget *methodBox_ = nullptr;
    QGridLayout *methodGrid_ = nullptr;
    QVector<QAbstractButton *> tiles_;
    QLabel *amountCaption_ = nullptr;
    QLabel *amountLabel_ = nullptr;
    QWidget *chipRow_ = nullptr;
    QBoxLayout *chipLayout_ = nullptr;
    QVector<QPushButton *> chips_;
    QFrame *statusBand_ = nullptr;
    QLabel *statusIcon_ = nullptr;
    QLabel *statusText_ = nullptr;
    QLabel *statusValue_ = nullptr;
    QLabel *printIcon_ = nullptr;
    QLabel *printSubtitle_ = nullptr;
    SwitchButton *printSwitch_ = nullptr;
    QVector<QPushButton *> keys_;
    QPushButton *closeButton_ = nullptr;
    QPushButton *payButton_ = nullptr;
    QLabel *payIcon_ = nullptr;
    BusySpinner *paySpinner_ = nullptr;
    QLabel *payText_ = nullptr;
    QLabel *payAmount_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    bool refitQueued_ = false; // a fit to the window waits for the next turn of the event loop
    QWidget *header_ = nullptr;
    QWidget *footer_ = nullptr;
};

// Shows the payment dialog for `orderKey` as a modal dialog over `parent` and waits: the
// cashier's choice, or none when the dialog was closed or dismissed. The print switch starts
// at `initialPrint`. With `attempt`, Pay runs it with the dialog open (PayDialog::setAttempt).
QCoro::Task<std::optional<PayDialogResult>> showPayDialog(QWidget *parent, QString orderKey, bool initialPrint,
                                                          PaymentDetailsLoader loadDetails, AppLocalizations l10n,
                                                          PaymentAttempt attempt = {});

} // namespace corvane
