/*
 * Drives the payment dialog through its real widgets and checks what the cashier sees and which
 * result the dialog gives. A details loader, answering at once, on a signal or with an error,
 * feeds a dialog opened inside a plain window; short step strings then become key presses and
 * clicks. Labels, buttons and tiles are looked up by object name, so renaming a widget breaks the
 * lookups here. The main table covers amounts, and the other tests cover loading, failure,
 * repeated input, the awaited entry function and the layout in English and Arabic. Each test
 * builds its own dialog, and only the application's theme carries over between them.
 */
#include "core/json.h"
#include "data/remote/api_client.h"
#include "support/await.h"
#include "support/tab_walk.h"
#include "support/test_main.h"
#include "ui/l10n/app_localizations.h"
#include "ui/payment/pay_dialog.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <qcoro/qcorosignal.h>

#include <memory>

using namespace corvane;

namespace {

// Holds a details request open until the test lets it answer.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Finishes without ever suspending. A QCoro task starts running as soon as it is called, so the
// details are ready when the loader returns, and tests using this loader can expect the Loaded
// phase without turning the event loop.
QCoro::Task<Json> answerNow(Json details)
{
    co_return details;
}

// Both arguments are taken by value because the coroutine outlives the call that starts it: its
// frame has to own the details until the signal comes.
QCoro::Task<Json> answerWhenOpened(QPointer<Gate> gate, Json details)
{
    // Only an emission after this point counts. A signal sent before the wait begins is lost and
    // the request would stay open, so a test emits opened() only once the loader or the attempt
    // has been called.
    co_await qCoro(gate.data(), &Gate::opened);
    co_return details;
}

// Stands for a cloud that refuses the request: an HTTP 404 whose body carries a message. The test
// that uses it expects that message, word for word, on the failure page.
QCoro::Task<Json> failNow()
{
    throw ApiException(ApiErrorKind::http, QStringLiteral("Order not found"), 404, Json{{"message", "Order not found"}});
    // Never reached, but it is what makes this function a coroutine. Without it the exception
    // would leave the call itself instead of being kept in the task and thrown where the task is
    // awaited.
    co_return Json();
}

// A payment that did not go: its reason comes once the test lets the cloud answer.
QCoro::Task<std::optional<QString>> failAttemptWhenOpened(QPointer<Gate> gate, QString reason)
{
    co_await qCoro(gate.data(), &Gate::opened);
    // A reason in the optional means the payment failed; it is the text the dialog is expected to
    // show.
    co_return reason;
}

// Wraps fixed details as a loader. The lambda holds its own copy, so the loader may be called
// after the caller's Json is gone, and more than once.
PaymentDetailsLoader answering(Json details)
{
    return [details] { return answerNow(details); };
}

// Payment details for a due with the usual four methods.
Json details(const Json &money, Json methods = Json::array({
                                    {{"id", "cash"}, {"name", "Cash"}},
                                    {{"id", "card"}, {"name", "Card"}},
                                    {{"id", "bank_transfer"}, {"name", "Bank transfer"}},
                                    {{"id", "mobile_wallet"}, {"name", "Wallet"}},
                                }))
{
    return Json{{"payment_methods", std::move(methods)}, {"order", {{"grand_total", money}}}};
}

// One money value in the shape the details use. The precision is the number of decimals: due(2500,
// 0) is a whole amount, and due(1.2346, 3) is shown as 1.235.
Json due(double amount, int precision = 2)
{
    return Json{{"amount", amount}, {"precision", precision}, {"currency", ""}, {"formatted", ""}};
}

// A window of the given width holding one open dialog.
struct Opened {
    // Takes the details themselves and hands over to the constructor below with a loader that
    // answers at once.
    Opened(Json meta, QSize windowSize = QSize(1024, 740), const QString &lang = QStringLiteral("en"))
        : Opened(answering(std::move(meta)), windowSize, lang)
    {
    }
    Opened(PaymentDetailsLoader loader, QSize windowSize = QSize(1024, 740), const QString &lang = QStringLiteral("en"))
        : window(std::make_unique<QWidget>())
    {
        window->resize(windowSize);
        // The window is made and sized before the dialog is built on it, since the dialog's layout
        // is tested against the window's size. The member dialog is a plain pointer that nothing
        // here deletes; the window is passed as its parent.
        dialog = new PayDialog(QStringLiteral("ORD-7"), true, std::move(loader), AppLocalizations(lang), window.get());
        dialog->show();
    }

    // Gives the text a cashier could read: a label that is missing or hidden reads as empty. An
    // expected "" in a table therefore also matches a label that is not shown, as with the status
    // value of a paid order.
    QString text(const char *name) const
    {
        auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
        // isVisibleTo asks whether the label would show if the dialog did, so the answer does not
        // depend on the window system having drawn anything yet.
        return label && label->isVisibleTo(dialog) ? label->text() : QString();
    }
    QPushButton *button(const QString &name) const { return dialog->findChild<QPushButton *>(name); }
    QAbstractButton *tile(const QString &id) const { return dialog->findChild<QAbstractButton *>(QStringLiteral("payMethod_") + id); }
    QPushButton *payButton() const { return button(QStringLiteral("payButton")); }
    // Reads the quick amounts in the order findChildren returns the chips. Every chip must hold a
    // label named payChipAmount, because it is used without a check.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (QPushButton *chip : dialog->findChildren<QPushButton *>(QStringLiteral("payChip"))) {
            texts << chip->findChild<QLabel *>(QStringLiteral("payChipAmount"))->text();
        }
        return texts;
    }

    // Runs space-separated steps: "type:20" (keyboard characters), "pad:1" (a keypad key),
    // "bs", "del", "method:card", "exact", "chip:N", "print", "char:<text>" (one typed
    // character without a key code), "numpad:5" and "numpad:." (the numeric keypad).
    void run(const QString &steps) const
    {
        // Steps are split at spaces, so an argument cannot contain one. An empty string runs
        // nothing and leaves the dialog as it opened.
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Takes everything after the first colon: "pad:00" gives "00", and "type:.5" gives
            // ".5".
            const QString arg = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("type:"))) {
                QTest::keyClicks(dialog, arg);
            } else if (step.startsWith(QLatin1String("pad:"))) {
                QTest::mouseClick(button(QStringLiteral("payKey_") + arg), Qt::LeftButton);
            } else if (step == QLatin1String("bs")) {
                QTest::keyClick(dialog, Qt::Key_Backspace);
            } else if (step == QLatin1String("del")) {
                QTest::keyClick(dialog, Qt::Key_Delete);
            } else if (step.startsWith(QLatin1String("method:"))) {
                QTest::mouseClick(tile(arg), Qt::LeftButton);
            } else if (step == QLatin1String("exact")) {
                QTest::mouseClick(button(QStringLiteral("payChipExact")), Qt::LeftButton);
            } else if (step.startsWith(QLatin1String("chip:"))) {
                // N counts from zero: for a due of 12.5 the chips are 1,000, 5,000 and 10,000, so
                // "chip:1" presses 5,000.
                QTest::mouseClick(dialog->findChildren<QPushButton *>(QStringLiteral("payChip")).at(arg.toInt()), Qt::LeftButton);
            } else if (step == QLatin1String("print")) {
                QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("payPrintSwitch")), Qt::LeftButton);
            } else if (step.startsWith(QLatin1String("char:"))) {
                // Sends the text with no usable key code, so the dialog has to go by the character
                // itself. This is how the Arabic-Indic digits are typed.
                QTest::sendKeyEvent(QTest::Click, dialog, Qt::Key_unknown, arg, Qt::NoModifier);
            } else if (step.startsWith(QLatin1String("numpad:"))) {
                // Digits are consecutive in Qt::Key, so "numpad:3" becomes Key_0 + 3. The point
                // needs its own case, as toInt() would turn it into 0.
                const Qt::Key key = arg == QLatin1String(".") ? Qt::Key_Period : Qt::Key(Qt::Key_0 + arg.toInt());
                QTest::keyClick(dialog, key, Qt::KeypadModifier);
            } else {
                // QFAIL marks the test as failed but returns from run() only; the caller goes on
                // with its next line.
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
    }

    std::unique_ptr<QWidget> window;
    PayDialog *dialog = nullptr;
};

// The result as the caller's payment post reads it; absent fields are left out.
Json resultJson(const PayDialogResult &result)
{
    // Starts from an empty object so that a field the dialog left unset stays absent. A card
    // payment with a stray cashGiven or change then differs from its expected JSON instead of
    // passing unnoticed.
    Json json = Json::object();
    if (result.cashGiven) {
        json["cashGiven"] = *result.cashGiven;
    }
    if (result.change) {
        json["change"] = *result.change;
    }
    json["mode"] = result.mode.toStdString();
    json["payments"] = result.payments;
    json["withPrint"] = result.withPrint;
    return json;
}

QString dump(const Json &json)
{
    return QString::fromUtf8(dumpJson(json));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the rows for
// the slot of the same name. The class keeps no fields, so a row cannot depend on what an earlier
// one did.
class TestPayDialog : public QObject {
    Q_OBJECT

private slots:
    // As the till's window shows it: the theme's sheet sets the controls' sizes.
    void initTestCase() { applyCorvaneTheme(*qApp); }

    // Each row opens a dialog, runs its steps through the real widgets, checks what the
    // cashier sees, then presses Enter and checks the result (or that Enter did nothing).
    void amounts_data()
    {
        // The details and the expected result travel as JSON text and are parsed again in
        // amounts(). An empty result means that Enter must leave the dialog open with no choice
        // made.
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("statusValue");
        QTest::addColumn<QString>("pay");
        QTest::addColumn<QString>("result");

        const QString due125 = dump(details(due(12.5)));
        // The payment's amount is what is charged to the order, which for cash differs from what
        // was handed over. With 20 given on a due of 12.5, cashGiven is 20, change is 7.5 and the
        // payment is 12.5.
        const QString pay = QStringLiteral(R"([{"method":"%1","amount":%2,"transaction_id":null,"gift_card_code":null}])");
        auto cash = [&](const char *given, const char *change, const char *mode, const char *amount) {
            return QStringLiteral(R"({"cashGiven":%1,"change":%2,"mode":"%3","payments":%4,"withPrint":true})")
                .arg(given, change, mode, pay.arg("cash", amount));
        };

        // No steps at all: the field starts out holding the due, so Enter alone pays it.
        QTest::newRow("fresh dialog pays the due exactly")
            << due125 << "" << "12.5" << "Exact — no change" << "0" << "Pay 12.5" << cash("12.5", "0", "full", "12.5");
        // The prefilled due is a suggestion and not text to append to: typing 20 over 12.5 gives
        // 20, and 20 - 12.5 leaves 7.5 in change.
        QTest::newRow("first digits replace the due")
            << due125 << "type:20" << "20" << "Change due" << "7.5" << "Pay 12.5" << cash("20", "7.5", "full", "12.5");
        QTest::newRow("keypad keys type too")
            << due125 << "pad:2 pad:0" << "20" << "Change due" << "7.5" << "Pay 12.5" << cash("20", "7.5", "full", "12.5");
        // Below the due the whole sum handed over is the payment: 10 of 12.5 is charged as 10,
        // change stays 0 and 2.5 remains.
        QTest::newRow("cash short of the due is partial")
            << due125 << "type:10" << "10" << "Short — remaining" << "2.5" << "Partial payment 10"
            << cash("10", "0", "partial", "10");
        // A card gives no change, so the payment carries the full 15 while the status shows the
        // 2.5 above the due. The result has neither cashGiven nor change.
        QTest::newRow("card above the due charges what was entered")
            << due125 << "method:card type:15" << "15" << "Overpayment" << "2.5" << "Pay 15"
            << QStringLiteral(R"({"mode":"full","payments":%1,"withPrint":true})").arg(pay.arg("card", "15"));
        QTest::newRow("card below the due is partial")
            << due125 << "method:card type:5" << "5" << "Short — remaining" << "7.5" << "Partial payment 5"
            << QStringLiteral(R"({"mode":"partial","payments":%1,"withPrint":true})").arg(pay.arg("card", "5"));
        // Going to card and back must not bring the due back into the field: the typed 11 stays,
        // and 12.5 - 11 = 1.5 remains.
        QTest::newRow("switching method keeps the typed amount")
            << due125 << "type:11 method:card method:cash" << "11" << "Short — remaining" << "1.5"
            << "Partial payment 11" << cash("11", "0", "partial", "11");
        // While the due is still the untouched prefill, one backspace clears all of it instead of
        // only its last digit.
        QTest::newRow("backspace on a fresh dialog leaves nothing to pay")
            << due125 << "bs" << "0" << "Enter the amount received" << "" << "Enter an amount" << "";
        QTest::newRow("delete works as backspace")
            << due125 << "type:205 del" << "20" << "Change due" << "7.5" << "Pay 12.5" << cash("20", "7.5", "full", "12.5");
        QTest::newRow("a second point is ignored")
            << due125 << "type:1 pad:. type:.5" << "1.5" << "Short — remaining" << "11" << "Partial payment 1.5"
            << cash("1.5", "0", "partial", "1.5");
        QTest::newRow("comma and numeric keypad mean the same")
            << due125 << "numpad:1 numpad:3 type:,5" << "13.5" << "Change due" << "1" << "Pay 12.5"
            << cash("13.5", "1", "full", "12.5");
        // "12." has no decimals yet and counts as 12, so paying in the middle of typing is still a
        // valid partial payment.
        QTest::newRow("a final point is read as nothing")
            << due125 << "type:12." << "12" << "Short — remaining" << "0.5" << "Partial payment 12"
            << cash("12", "0", "partial", "12");
        QTest::newRow("leading zero dropped")
            << due125 << "type:05" << "5" << "Short — remaining" << "7.5" << "Partial payment 5" << cash("5", "0", "partial", "5");
        QTest::newRow("exact chip after typing")
            << due125 << "type:3 exact" << "12.5" << "Exact — no change" << "0" << "Pay 12.5" << cash("12.5", "0", "full", "12.5");
        QTest::newRow("quick amount chip")
            << due125 << "chip:1" << "5,000" << "Change due" << "4,987.5" << "Pay 12.5"
            << cash("5000", "4987.5", "full", "12.5");
        QTest::newRow("print switch off")
            << due125 << "print" << "12.5" << "Exact — no change" << "0" << "Pay 12.5"
            << QStringLiteral(R"({"cashGiven":12.5,"change":0,"mode":"full","payments":%1,"withPrint":false})")
                   .arg(pay.arg("cash", "12.5"));
        QTest::newRow("Arabic-Indic digits from the keyboard")
            << due125 << "char:٢ char:٠" << "20" << "Change due" << "7.5" << "Pay 12.5" << cash("20", "7.5", "full", "12.5");

        // Digits beyond the precision and the bounded length.
        QTest::newRow("no third decimal at precision 2")
            << due125 << "type:1.239" << "1.23" << "Short — remaining" << "11.27" << "Partial payment 1.23"
            << cash("1.23", "0", "partial", "1.23");
        // With no decimals allowed, both separators are dropped and the digits around them join: 3
        // and 5 make 35, and 2,500 - 35 = 2,465 remains.
        QTest::newRow("no decimals at precision 0: point and comma ignored")
            << dump(details(due(2500, 0))) << "type:3.,5" << "35" << "Short — remaining" << "2,465" << "Partial payment 35"
            << cash("35", "0", "partial", "35");
        // The 00 key adds two digits at a time: 3, then 300, then 30000, with 30,000 - 2,500 =
        // 27,500 in change.
        QTest::newRow("double zero key at precision 0")
            << dump(details(due(2500, 0))) << "pad:3 pad:00 pad:00" << "30,000" << "Change due" << "27,500" << "Pay 2,500"
            << cash("30000", "27500", "full", "2500");
        // The thirteenth digit is dropped rather than shifting the others: 123456789012 is kept,
        // and 1,000,000,000,000 less that is 876,543,210,988.
        QTest::newRow("integer part bounded to twelve digits")
            << dump(details(due(1e12))) << "type:1234567890123" << "123,456,789,012" << "Short — remaining"
            << "876,543,210,988" << "Partial payment 123,456,789,012"
            << cash("123456789012", "0", "partial", "123456789012");
        // The twelve-digit bound covers the integer part only. The point and two decimals still go
        // in, the third decimal is cut and not rounded up, and 0.01 remains.
        QTest::newRow("point still taken after twelve digits")
            << dump(details(due(1e12))) << "type:999999999999.995" << "999,999,999,999.99" << "Short — remaining" << "0.01"
            << "Partial payment 999,999,999,999.99" << cash("999999999999.99", "0", "partial", "999999999999.99");
        // Display and payment differ on purpose here: the label rounds 1.2346 to 1.235, while the
        // result carries the unrounded due, so paying exactly leaves no remainder on the order.
        // These details also have no grand_total and no list of methods.
        QTest::newRow("precision 3 shows three decimals")
            << dump(Json{{"order", {{"sub_total", due(1.2346, 3)}}}}) << "" << "1.235" << "Exact — no change" << "0"
            << "Pay 1.235" << cash("1.2346", "0", "full", "1.2346");
        // The fourth decimal is refused, leaving 1.250, which is shown without its trailing zero
        // as 1.25; 2 - 1.25 = 0.75 remains.
        QTest::newRow("precision 3 takes a third decimal")
            << dump(details(due(2, 3))) << "type:1.2505" << "1.25" << "Short — remaining" << "0.75"
            << "Partial payment 1.25" << cash("1.25", "0", "partial", "1.25");

        // The details' shapes.
        QTest::newRow("due from sub_total, currency after the amount")
            << dump(Json{{"order",
                          {{"sub_total", {{"amount", 1500}, {"precision", 0}, {"currency", "IQD"}, {"formatted", "1,500 IQD"}}}}}})
            << "type:2000" << "2,000 IQD" << "Change due" << "500 IQD" << "Pay 1,500 IQD" << cash("2000", "500", "full", "1500");
        // The amount is the text "12.50" and has no precision or currency of its own; the currency
        // comes from the order. SAR is expected before the number, whereas IQD in the row above
        // follows it.
        QTest::newRow("amount as numeric text, currency of the order")
            << dump(Json{{"order", {{"currency", "SAR"}, {"grand_total", {{"amount", "12.50"}}}}}}) << "" << "SAR 12.5"
            << "Exact — no change" << "SAR 0" << "Pay SAR 12.5" << cash("12.5", "0", "full", "12.5");
        // A due of zero is a known state of its own: the order is paid, Enter does nothing, and
        // the next row shows that typed cash does not change that.
        QTest::newRow("an order paid meanwhile says it is paid")
            << dump(details(due(0))) << "" << "0" << "This order is already paid: nothing is due." << "" << "Already paid" << "";
        QTest::newRow("cash typed on a paid order pays nothing")
            << dump(details(due(0))) << "type:5" << "5" << "This order is already paid: nothing is due." << ""
            << "Already paid" << "";
        // Here grand_total is a bare number instead of a money object and the methods are a string
        // instead of a list. The dialog must read this as no due, with the prompt to enter an
        // amount, and not as an order already paid.
        QTest::newRow("no due: cash has nothing to pay")
            << dump(Json{{"payment_methods", "cash"}, {"order", {{"grand_total", 12.5}}}}) << "" << "0"
            << "Enter the amount received" << "" << "Enter an amount" << "";
        QTest::newRow("details that are not a map")
            << dump(Json::array({1, 2})) << "type:5" << "5" << "Enter the amount received" << "" << "Enter an amount" << "";
        // In doubles 0.1 + 0.2 is 0.30000000000000004, slightly more than a typed 0.3. A plain
        // comparison would leave a tiny sum owing; the row expects full payment, with the payment
        // carrying the due as it came.
        QTest::newRow("a due summed in binary fractions is met exactly")
            << dump(details(due(0.1 + 0.2))) << "type:0.3" << "0.3" << "Exact — no change" << "0" << "Pay 0.3"
            << cash("0.3", "0", "full", "0.30000000000000004");
        // In doubles 20 - 12.3 gives 7.699999999999999, so the change has to be rounded to the
        // money precision before it goes into the result, not only on the label.
        QTest::newRow("change at the money precision")
            << dump(details(due(12.3))) << "type:20" << "20" << "Change due" << "7.7" << "Pay 12.3"
            << cash("20", "7.7", "full", "12.3");
    }
    void amounts()
    {
        QFETCH(QString, meta);
        QFETCH(QString, steps);
        QFETCH(QString, amount);
        QFETCH(QString, status);
        QFETCH(QString, statusValue);
        QFETCH(QString, pay);
        QFETCH(QString, result);

        Opened opened(*parseJson(meta.toUtf8()));
        // Compared straight away, with no waiting, because the loader answered during the call.
        // The steps depend on this, as keys typed while loading are ignored.
        QCOMPARE(opened.dialog->phase(), PayDialog::Phase::Loaded);
        opened.run(steps);
        QCOMPARE(opened.text("pay-amount"), amount);
        QCOMPARE(opened.text("pay-status"), status);
        QCOMPARE(opened.text("pay-status-value"), statusValue);
        QPushButton *button = opened.payButton();
        // The button's text and amount are separate labels. trimmed() drops the joining space when
        // there is no amount, as in "Already paid".
        const QString payText = (opened.text("payButtonText") + QLatin1Char(' ') + opened.text("payButtonAmount")).trimmed();
        if (!pay.isEmpty()) {
            QCOMPARE(payText, pay);
        }
        // The button is enabled in every row except those whose expected text says that there is
        // nothing to pay.
        QCOMPARE(button->isEnabled(), pay != QLatin1String("Enter an amount") && pay != QLatin1String("Already paid"));

        // The spy is made after the steps and before Enter, so it counts only what Enter causes.
        QSignalSpy finished(opened.dialog, &QDialog::finished);
        QTest::keyClick(opened.dialog, Qt::Key_Return);
        if (result.isEmpty()) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(!opened.dialog->choice());
            return;
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(opened.dialog->choice());
        const Json actual = resultJson(*opened.dialog->choice());
        const Json expected = *parseJson(result.toUtf8());
        // Parsed values are compared, so spacing in the expected text does not matter. The message
        // prints both sides, which a plain compare of Json would not do readably.
        QVERIFY2(actual == expected, qPrintable(dump(actual) + QStringLiteral("\n   expected ") + dump(expected)));
    }

    // The receipt switch's caption says what the switch holds, in either language.
    void printCaptionFollowsTheSwitch_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("caption");
        QTest::newRow("on") << "en" << "" << true << "On — receipt prints";
        QTest::newRow("off") << "en" << "print" << false << "Off — no receipt";
        QTest::newRow("ar on") << "ar" << "" << true << "يعمل — سيُطبع الإيصال";
        QTest::newRow("ar off") << "ar" << "print" << false << "متوقف — لن يُطبع إيصال";
        // Two presses bring the switch back on, which shows that the caption follows the state and
        // is not changed just once.
        QTest::newRow("ar on again") << "ar" << "print print" << true << "يعمل — سيُطبع الإيصال";
    }
    void printCaptionFollowsTheSwitch()
    {
        QFETCH(QString, lang);
        QFETCH(QString, steps);
        QFETCH(bool, on);
        QFETCH(QString, caption);
        Opened opened(details(due(33)), QSize(1024, 740), lang);
        QCOMPARE(opened.dialog->phase(), PayDialog::Phase::Loaded);
        opened.run(steps);
        QCOMPARE(opened.dialog->findChild<QAbstractButton *>(QStringLiteral("payPrintSwitch"))->isChecked(), on);
        QCOMPARE(opened.text("payPrintState"), caption);
    }

    // Walked by Tab, every stop of the dialog shows that it has the keyboard.
    void everyTabStopShows()
    {
        Opened opened(details(due(33)), QSize(1366, 768), QStringLiteral("en"));
        QCOMPARE(opened.dialog->phase(), PayDialog::Phase::Loaded);
        // Returns a description of each stop that gave no visible sign of focus; an empty list is
        // a pass, and the joined list names the offenders in the failure message.
        const QStringList unseen = test::unseenTabStops(opened.dialog);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
    }

    // The expected chips are all above the due: 1,000 does not offer itself, as Exact already
    // covers it. No row has more than three, large dues have fewer, and a due of 0 has none.
    void quickCashAmounts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("2,500") << 2500.0 << QStringList{"3,000", "5,000", "10,000"};
        QTest::newRow("1,000") << 1000.0 << QStringList{"5,000", "10,000", "25,000"};
        QTest::newRow("30,000") << 30000.0 << QStringList{"50,000"};
        QTest::newRow("60,000") << 60000.0 << QStringList{"75,000", "100,000"};
        QTest::newRow("0") << 0.0 << QStringList{};
        QTest::newRow("12.5") << 12.5 << QStringList{"1,000", "5,000", "10,000"};
    }
    void quickCashAmounts()
    {
        QFETCH(double, amount);
        QFETCH(QStringList, chips);
        // Precision 0 is used for all rows, including 12.5, which keeps the chip texts to whole
        // grouped numbers.
        Opened opened(details(due(amount, 0)));
        QCOMPARE(opened.chipTexts(), chips);
        QVERIFY(opened.button(QStringLiteral("payChipExact"))->isVisibleTo(opened.dialog));
    }

    void cardHidesChipsAndFlagsOverpayment()
    {
        Opened opened(details(due(12.5)));
        auto *chips = opened.dialog->findChild<QWidget *>(QStringLiteral("payChips"));
        auto *band = opened.dialog->findChild<QWidget *>(QStringLiteral("payStatusBand"));
        QCOMPARE(opened.text("pay-amount-caption"), QStringLiteral("AMOUNT RECEIVED"));
        QVERIFY(chips->isVisibleTo(opened.dialog));
        QVERIFY(opened.tile("cash")->isChecked());

        // The same 20 is judged twice: as cash its excess over 12.5 is change, and after the
        // switch to card it is an overpayment of 7.5. The amount is typed only once, so the second
        // half relies on it surviving the switch.
        opened.run(QStringLiteral("type:20"));
        QVERIFY(!band->property("overpayment").toBool()); // change for cash is no overpayment

        opened.run(QStringLiteral("method:card"));
        QVERIFY(opened.tile("card")->isChecked());
        QVERIFY(!opened.tile("cash")->isChecked());
        QVERIFY(!chips->isVisibleTo(opened.dialog));
        QCOMPARE(opened.text("pay-amount-caption"), QStringLiteral("AMOUNT TO CHARGE"));
        QCOMPARE(opened.text("pay-status"), QStringLiteral("Overpayment"));
        QVERIFY(band->property("overpayment").toBool());
        // The accessible name repeats the excess, so a screen reader user hears it on the button
        // and does not have to find the status band.
        QVERIFY(opened.payButton()->accessibleName().contains(QStringLiteral("Overpayment 7.5")));
        // Searched without a name, findChild gives the first label it meets under the button. The
        // check holds only while the icon comes before the button's text labels.
        QVERIFY(opened.payButton()->findChild<QLabel *>()->isVisibleTo(opened.dialog)); // the warning icon

        // Exact works for card as well: it sets the amount back to the due, and with no excess
        // left the band loses its mark.
        opened.run(QStringLiteral("exact"));
        QVERIFY(!band->property("overpayment").toBool());
    }

    void keysBeforeTheDetailsChangeNothing()
    {
        // The gate and the counter are declared before the dialog because the loader refers to
        // them. Locals are destroyed in reverse order, so they outlive the dialog that may still
        // call or await on them.
        Gate gate;
        int asked = 0;
        Json meta = details(due(12.5));
        Opened opened(PaymentDetailsLoader([&asked, &gate, meta] {
            ++asked;
            return answerWhenOpened(&gate, meta);
        }));
        QCOMPARE(opened.dialog->phase(), PayDialog::Phase::Loading);
        QSignalSpy finished(opened.dialog, &QDialog::finished);
        QTest::keyClicks(opened.dialog, QStringLiteral("77"));
        QTest::keyClick(opened.dialog, Qt::Key_Return);
        QCOMPARE(finished.count(), 0);

        emit gate.opened();
        // Retries while the event loop runs, as the waiting coroutine need not have finished by
        // the time emit returns.
        QTRY_COMPARE(opened.dialog->phase(), PayDialog::Phase::Loaded);
        QCOMPARE(opened.text("pay-amount"), QStringLiteral("12.5"));
        // The two sevens must not have been stored for later: the field shows the due and nothing
        // counts as entered. The loader was also asked only once.
        QCOMPARE(opened.dialog->enteredText(), QString());
        QCOMPARE(asked, 1);
    }

    // A double tap on Pay, or Enter held down, gives one result; input after Pay changes it not.
    void payTakesOneResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("double tap") << "tap";
        QTest::newRow("enter and its repeat") << "enter";
        QTest::newRow("tap then enter") << "mixed";
    }
    void payTakesOneResult()
    {
        QFETCH(QString, how);
        Opened opened(details(due(12.5)));
        opened.run(QStringLiteral("type:20"));
        QSignalSpy finished(opened.dialog, &QDialog::finished);
        QPushButton *pay = opened.payButton();
        if (how == QLatin1String("tap")) {
            QTest::mouseClick(pay, Qt::LeftButton);
            // click() acts on the button directly and does nothing when it is disabled, so this
            // holds if the first press has already switched Pay off.
            pay->click(); // a second tap that arrives before the dialog is gone
        } else if (how == QLatin1String("enter")) {
            QTest::keyClick(opened.dialog, Qt::Key_Return);
            // The last argument marks the press as an auto-repeat, as a held key sends it.
            // QTest::keyClick sends an ordinary press and release, so the event is built by hand.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(opened.dialog, &repeat);
        } else {
            QTest::mouseClick(pay, Qt::LeftButton);
            QTest::keyClick(opened.dialog, Qt::Key_Return);
        }
        // Whatever still arrives is ignored: keys, Close, Escape.
        QTest::keyClicks(opened.dialog, QStringLiteral("9"));
        // A late reject must not turn the accepted result into a cancelled one; the checks below
        // expect one finished signal and Accepted.
        opened.dialog->reject();
        QTest::keyClick(opened.dialog, Qt::Key_Escape);

        QCOMPARE(finished.count(), 1);
        QCOMPARE(opened.dialog->result(), int(QDialog::Accepted));
        QVERIFY(opened.dialog->choice());
        // Still 20: the 9 typed after Pay did not turn it into 209 or reach the choice.
        QCOMPARE(*opened.dialog->choice()->cashGiven, 20.0);
        QVERIFY(!pay->isEnabled());
        QVERIFY(!opened.button(QStringLiteral("payClose"))->isEnabled());
        QVERIFY(!opened.button(QStringLiteral("payKey_5"))->isEnabled());
        QCOMPARE(opened.text("payButtonText"), QStringLiteral("Processing"));
    }

    void failedDetailsShowTheFailureAndCloseEmpty()
    {
        Opened opened(PaymentDetailsLoader([] { return failNow(); }));
        // The task has already failed when the loader returns, so the failure page is there
        // without waiting.
        QCOMPARE(opened.dialog->phase(), PayDialog::Phase::Failed);
        const QString text = opened.text("payFailureText");
        QCOMPARE(text, QStringLiteral("Order not found")); // the cloud's own message, nothing technical
        QSignalSpy finished(opened.dialog, &QDialog::finished);
        QTest::keyClicks(opened.dialog, QStringLiteral("5"));
        QTest::keyClick(opened.dialog, Qt::Key_Return);
        QCOMPARE(finished.count(), 0);
        QTest::mouseClick(opened.button(QStringLiteral("payFailureClose")), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        // Closing after a failure ends the dialog with no choice, so the caller can tell it from a
        // payment.
        QVERIFY(!opened.dialog->choice());
    }

    void showPayDialogAnswersTheChoiceOrNothing()
    {
        QWidget window;
        window.resize(1024, 740);
        int asked = 0;
        const Json meta = details(due(40, 0));
        auto loader = [&asked, meta] {
            ++asked;
            return answerNow(meta);
        };

        // Pay: the choice.
        QTimer::singleShot(0, &window, [&window] {
            auto *dialog = window.findChild<PayDialog *>();
            QVERIFY(dialog && dialog->isModal());
            QCOMPARE(dialog->orderKey(), QStringLiteral("R-100"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("payButton")), Qt::LeftButton);
        });
        auto paid = test::await(showPayDialog(&window, QStringLiteral("R-100"), true, loader, AppLocalizations()));
        QVERIFY(paid);
        QCOMPARE(paid->mode, QStringLiteral("full"));
        // Opening the dialog once must ask for the details once.
        QCOMPARE(asked, 1);

        // Close (footer), the header's close and Escape: nothing.
        for (const QString &how : {QStringLiteral("payClose"), QStringLiteral("payHeaderClose"), QStringLiteral("escape")}) {
            QTimer::singleShot(0, &window, [&window, how] {
                const auto dialogs = window.findChildren<PayDialog *>();
                // A dialog from an earlier round may still be a child of the window, so the newest
                // one is taken.
                PayDialog *dialog = dialogs.last();
                if (how == QLatin1String("escape")) {
                    QTest::keyClick(dialog, Qt::Key_Escape);
                } else {
                    QTest::mouseClick(dialog->findChild<QAbstractButton *>(how), Qt::LeftButton);
                }
            });
            auto none = test::await(showPayDialog(&window, QStringLiteral("R-100"), true, loader, AppLocalizations()));
            QVERIFY2(!none, qPrintable(how));
        }
    }

    // A payment that could not go (the cloud could not be read first) keeps the dialog open with
    // its reason in the red band: the card grows for it, so the body needs no scroll bar of its
    // own and Print receipt keeps its room above the footer, at 1024 by 768 less a title bar, in
    // both languages.
    void aFailedAttemptGrowsTheCard_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void aFailedAttemptGrowsTheCard()
    {
        QFETCH(QString, lang);
        // The height of 746 is 768 less 22 for a title bar, and the last check holds the card to
        // the same figure.
        Opened opened(details(due(14)), QSize(1024, 746), lang);
        PayDialog *dialog = opened.dialog;
        QTRY_COMPARE(dialog->phase(), PayDialog::Phase::Loaded);
        // The reason goes through the same translation as the interface, so the Arabic row tests
        // the length of the Arabic text, which decides how far the card must grow.
        const QString reason = AppLocalizations(lang).t(QStringLiteral("The cloud could not be read to check this first, so nothing was sent. Try again in a moment."));
        Gate gate;
        QPointer<Gate> answer(&gate);
        // Replaces the payment step with one that waits for the gate. The dialog can then be seen
        // in its Processing state before the failure arrives.
        dialog->setAttempt([answer, reason](PayDialogResult) { return failAttemptWhenOpened(answer, reason); });
        QTest::mouseClick(opened.payButton(), Qt::LeftButton);
        // Waiting for Processing also makes sure the attempt has started before the gate opens; an
        // earlier signal would be missed.
        QTRY_COMPARE(opened.text("payButtonText"), AppLocalizations(lang).t(QStringLiteral("Processing")));
        emit gate.opened();
        QTRY_COMPARE(dialog->attemptFailure(), reason);
        QTRY_COMPARE(opened.text("pay-status"), reason);
        auto *body = dialog->findChild<QScrollArea *>(QStringLiteral("payBody"));
        // A scroll bar whose maximum is 0 has nothing to scroll, so the body fits. It is retried
        // because the card is laid out again after the reason appears.
        QTRY_COMPARE(body->verticalScrollBar()->maximum(), 0);
        QWidget *print = dialog->findChild<QWidget *>(QStringLiteral("payPrintRow"));
        QWidget *footer = dialog->findChild<QWidget *>(QStringLiteral("payFooter"));
        // The two widgets need not share a parent, so both edges are mapped to the dialog before
        // they are compared. At least 8 px must stay between them.
        const int printBottom = print->mapTo(dialog, QPoint(0, print->height())).y();
        const int footerTop = footer->mapTo(dialog, QPoint(0, 0)).y();
        QVERIFY2(footerTop - printBottom >= 8, qPrintable(QStringLiteral("Print receipt ends at %1, the footer starts at %2").arg(printBottom).arg(footerTop)));
        auto *card = dialog->findChild<QFrame *>(QStringLiteral("dialogFrameCard"));
        QVERIFY(card->height() <= 746);
    }

    // Wide windows give two columns with the keypad beside the money pane; narrow ones one
    // column with the keypad inside it. Every control is a touch target of 48 px or more, and
    // amounts and keypad stay left to right in Arabic.
    void layout_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("methods");
        QTest::addColumn<int>("columns");
        // The last two columns are the number of payment methods and the tiles expected per row.
        // The widths 860 and 800 lie on either side of the change from two columns to one.
        QTest::newRow("1366 en") << QSize(1366, 740) << "en" << true << 4 << 2;
        QTest::newRow("1024 ar") << QSize(1024, 740) << "ar" << true << 5 << 3;
        QTest::newRow("860 en") << QSize(860, 700) << "en" << true << 3 << 2;
        QTest::newRow("800 ar") << QSize(800, 740) << "ar" << false << 6 << 3;
        QTest::newRow("480 en") << QSize(480, 800) << "en" << false << 2 << 2;
    }
    void layout()
    {
        QFETCH(QSize, window);
        QFETCH(QString, lang);
        QFETCH(bool, wide);
        QFETCH(int, methods);
        QFETCH(int, columns);
        const QStringList ids{"cash", "card", "bank_transfer", "mobile_wallet", "gift_card", "voucher"};
        Json list = Json::array();
        // The first so many ids are used, and the same slice finds the tiles again below, so the
        // two must stay in step.
        for (int i = 0; i < methods; ++i) {
            list.push_back({{"id", ids[i].toStdString()}, {"name", ids[i].toStdString()}});
        }
        // The details arrive once the dialog is on screen, as they do from the cloud.
        Gate gate;
        const Json meta = details(due(2500, 0), list);
        Opened opened(PaymentDetailsLoader([&gate, meta] { return answerWhenOpened(&gate, meta); }), window, lang);
        PayDialog *dialog = opened.dialog;
        // Geometry is only meaningful once the window is up. Opening the gate after this also
        // tests that content arriving late is laid out properly.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        emit gate.opened();
        QTRY_COMPARE(dialog->phase(), PayDialog::Phase::Loaded);
        QCOMPARE(dialog->isWide(), wide);
        // The dialog's card, over its window.
        auto *card = dialog->findChild<QFrame *>(QStringLiteral("dialogFrameCard"));
        QVERIFY(card->width() <= (wide ? 800 : 460));
        QVERIFY(card->height() <= window.height());
        if (wide) {
            // Two columns fit 1024x768 and 1366x768 less a title bar without scrolling.
            auto *body = dialog->findChild<QScrollArea *>(QStringLiteral("payBody"));
            QTRY_COMPARE(body->verticalScrollBar()->maximum(), 0);
        }

        auto *keypad = dialog->findChild<QWidget *>(QStringLiteral("payKeypad"));
        auto *field = dialog->findChild<QWidget *>(QStringLiteral("payAmountField"));
        // Both boxes are put in the dialog's coordinates, as the keypad sits inside the money pane
        // in one layout and beside it in the other.
        const QRect keypadBox(keypad->mapTo(dialog, QPoint()), keypad->size());
        const QRect fieldBox(field->mapTo(dialog, QPoint()), field->size());
        if (wide) {
            QVERIFY(keypadBox.top() < fieldBox.bottom()); // side by side
            // In Arabic the columns are mirrored: the keypad is left of the amount, in English
            // right of it.
            QVERIFY(lang == QLatin1String("ar") ? keypadBox.right() < fieldBox.left() : keypadBox.left() > fieldBox.right());
        } else {
            QVERIFY(keypadBox.top() > fieldBox.bottom()); // below, in the one column
        }

        // Tiles per row.
        QSet<int> rows;
        // Counts distinct positions: tiles in one column share an x and tiles in one row share a
        // y, so the sizes of the sets are the numbers of columns and rows.
        QSet<int> xs;
        for (const QString &id : ids.mid(0, methods)) {
            QAbstractButton *tile = opened.tile(id);
            rows << tile->y();
            xs << tile->x();
        }
        QCOMPARE(xs.size(), columns);
        // Division rounded up: 5 methods in 3 columns give (5 + 3 - 1) / 3 = 2 rows, the last one
        // not full.
        QCOMPARE(rows.size(), (methods + columns - 1) / columns);

        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            // Hidden buttons are left out, since their size says nothing about what a finger has
            // to hit.
            if (button->isVisibleTo(dialog)) {
                QVERIFY2(button->height() >= 48 && button->width() >= 48, qPrintable(button->objectName()));
            }
        }

        // Keypad and amounts left to right also in Arabic.
        QVERIFY(opened.button("payKey_1")->x() < opened.button("payKey_3")->x());
        // The labels set their own direction; otherwise they would take right to left from the
        // Arabic dialog, which the check after the loop expects.
        for (const char *name : {"pay-due", "pay-amount", "pay-status-value", "payButtonAmount"}) {
            QCOMPARE(dialog->findChild<QLabel *>(name)->layoutDirection(), Qt::LeftToRight);
        }
        QCOMPARE(dialog->layoutDirection(), lang == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        if (lang == QLatin1String("ar")) {
            QCOMPARE(opened.text("pay-status"), QStringLiteral("مطابق — لا يوجد باقٍ"));
            QCOMPARE(opened.text("payButtonText"), QStringLiteral("دفع"));
        }
    }
};

// Widgets need a QApplication, not just a core application. The moc include after this line is
// required because Gate and TestPayDialog declare Q_OBJECT in a source file and not in a header.
CORVANE_TEST_MAIN(TestPayDialog, QApplication)
#include "test_pay_dialog.moc"
