// The register's amount entry: the plain decimal notation it reads, the price keypad's buffer
// (replace-on-first-key, points, precision, length) and how the sheet hands its amount back.

#include "support/await.h"
#include "support/test_main.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/register/price_keypad.h"
#include "ui/widgets/amount_entry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace corvane;

namespace {

QString plainNumber(double value, int precision)
{
    QString text = QString::number(value, 'f', precision);
    // Zeros may go only when there is a point. At precision 0 the value 100 is written "100", and
    // without this check it would shrink to "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        // A point is last only after its decimals were all zeros: "12.00" is by now "12." and ends
        // as "12".
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

// Without a parent the caller owns the sheet, which is why the tests wrap it in a unique_ptr. Both
// lambdas capture the precision by value, because the sheet keeps using them after this function
// has returned.
PriceKeypadSheet *makeSheet(double initial, int precision, QWidget *parent = nullptr)
{
    return new PriceKeypadSheet(
        initial, precision, [precision](double v) { return formatTillSum(v, precision, QStringLiteral("1.00 SAR"), {}); },
        [precision](double v) { return plainNumber(v, precision); }, AppLocalizations::english(), parent);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// tests climb from the parser and the validator, through a sheet driven directly, to
// showPriceKeypad with its awaited result.
class TestAmountEntry : public QObject {
    Q_OBJECT

private slots:
    // Rows with precision -1 test the notation with no limit on decimals; the last three set a
    // limit. In rows marked invalid the amount is a filler that is not compared.
    void parsesPlainDecimalsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("precision");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("amount");
        QTest::newRow("whole") << " 25 " << -1 << true << 25.0;
        QTest::newRow("fraction") << "12.50" << -1 << true << 12.5;
        QTest::newRow("trailing point") << "12." << -1 << true << 12.0;
        QTest::newRow("leading point") << ".5" << -1 << true << 0.5;
        QTest::newRow("arabic-indic digits and separator") << QString::fromUtf8("١٢٫٥") << -1 << true << 12.5;
        QTest::newRow("empty") << "" << -1 << false << 0.0;
        QTest::newRow("point alone") << "." << -1 << false << 0.0;
        QTest::newRow("letters") << "abc" << -1 << false << 0.0;
        QTest::newRow("infinity word") << "inf" << -1 << false << 0.0;
        QTest::newRow("not a number word") << "nan" << -1 << false << 0.0;
        QTest::newRow("exponent beyond double") << "1e999" << -1 << false << 0.0;
        // 1e3 is a finite number that a general conversion would take, so this row shows that the
        // notation itself is refused, not just a value out of range.
        QTest::newRow("exponent") << "1e3" << -1 << false << 0.0;
        QTest::newRow("sign") << "-5" << -1 << false << 0.0;
        QTest::newRow("comma") << "1,5" << -1 << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << -1 << false << 0.0;
        QTest::newRow("15 digits") << "123456789012345" << -1 << true << 123456789012345.0;
        // One digit more than the row above, so the two rows fix the limit at exactly 15. A double
        // holds any 15-digit decimal without loss, but not any 16-digit one.
        QTest::newRow("16 digits") << "1234567890123456" << -1 << false << 0.0;
        QTest::newRow("400 digits") << QString(400, QLatin1Char('9')) << -1 << false << 0.0;
        QTest::newRow("decimals within precision") << "1.25" << 2 << true << 1.25;
        QTest::newRow("decimals beyond precision") << "1.255" << 2 << false << 0.0;
        // A bare trailing point adds no decimals, so it fits even precision 0.
        QTest::newRow("point with precision 0") << "7." << 0 << true << 7.0;
    }
    void parsesPlainDecimalsOnly()
    {
        QFETCH(QString, text);
        QFETCH(int, precision);
        QFETCH(bool, valid);
        QFETCH(double, amount);
        const auto parsed = parseAmount(text, precision);
        QCOMPARE(parsed.has_value(), valid);
        // The optional may be read only when it holds a value, so refused rows end here.
        if (valid) {
            QVERIFY(std::isfinite(*parsed));
            QCOMPARE(*parsed, amount);
        }
    }

    // A line edit drops a change its validator calls Invalid but keeps one it calls Intermediate.
    // Too many decimals or digits must therefore be Invalid, which stops the key at once.
    void validatorRefusesDigitsBeyondTheLimits()
    {
        AmountInputValidator validator(2, nullptr);
        int pos = 0;
        QString text = QStringLiteral("12.34");
        QCOMPARE(validator.validate(text, pos), QValidator::Acceptable);
        text = QStringLiteral("12.345");
        QCOMPARE(validator.validate(text, pos), QValidator::Invalid);
        text = QString(16, QLatin1Char('1'));
        QCOMPARE(validator.validate(text, pos), QValidator::Invalid);
        // Text that is not a number stays typeable, so the form can say what is wrong with it.
        text = QStringLiteral("abc");
        QCOMPARE(validator.validate(text, pos), QValidator::Intermediate);
    }

    // Keys are typed on the sheet's buttons ("<" backspace, "C" clear) one after another.
    void keypadBuffer_data()
    {
        QTest::addColumn<double>("initial");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("buffer");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<double>("value");
        QTest::newRow("first key replaces") << 12.5 << 2 << "8" << "8" << true << 8.0;
        // No key is pressed. The value comes from the rounded text, 12.35, and not from the
        // 12.3456 passed in.
        QTest::newRow("opening value kept") << 12.3456 << 2 << "" << "12.35" << true << 12.35;
        // Before another key is typed, backspace drops the whole opening amount, where later it
        // takes one character.
        QTest::newRow("backspace first empties") << 12.5 << 2 << "<" << "" << false << 0.0;
        // The first point replaces 12.5 with "0.", the 5 makes "0.5", and the second point is
        // ignored.
        QTest::newRow("point first") << 12.5 << 2 << ".5." << "0.5" << true << 0.5;
        QTest::newRow("trailing point") << 0.0 << 2 << "12." << "12." << true << 12.0;
        QTest::newRow("zero is a value") << 5.0 << 2 << "0" << "0" << true << 0.0;
        QTest::newRow("point on empty buffer") << 5.0 << 2 << "C.2" << "0.2" << true << 0.2;
        QTest::newRow("leading zeros stay") << 5.0 << 2 << "007" << "007" << true << 7.0;
        QTest::newRow("no digit beyond precision") << 1.0 << 2 << "1.2345" << "1.23" << true << 1.23;
        // The ignored point must leave the replacement pending: the first 5 then replaces the 4
        // and the second is appended, giving "55" and not "455".
        QTest::newRow("precision 0 takes no point") << 4.0 << 0 << ".5.5" << "55" << true << 55.0;
        QTest::newRow("at most 15 digits") << 0.0 << 2 << "12345678901234567" << "123456789012345" << true
                                           << 123456789012345.0;
        // Thirteen whole digits and two decimals make 15. The point is not counted, so the buffer
        // is 16 characters long.
        QTest::newRow("decimals count towards the 15") << 0.0 << 2 << "1234567890123.456" << "1234567890123.45" << true
                                                       << 1234567890123.45;
    }
    void keypadBuffer()
    {
        QFETCH(double, initial);
        QFETCH(int, precision);
        QFETCH(QString, keys);
        QFETCH(QString, buffer);
        QFETCH(bool, hasValue);
        QFETCH(double, value);
        std::unique_ptr<PriceKeypadSheet> sheet(makeSheet(initial, precision));
        for (const QChar c : keys) {
            const QString name = c == QLatin1Char('<') ? QStringLiteral("backspace") : QString(c);
            QPushButton *key = sheet->key(name);
            if (c == QLatin1Char('.') && precision == 0) {
                // At precision 0 the sheet offers no point button, so key() returns null and the
                // point has to come in as a key press.
                QVERIFY(!key);
                QTest::keyClick(sheet.get(), Qt::Key_Period); // typed on the keyboard instead
                continue;
            }
            QVERIFY2(key, qPrintable(name));
            QTest::mouseClick(key, Qt::LeftButton);
        }
        QCOMPARE(sheet->buffer(), buffer);
        QCOMPARE(sheet->value().has_value(), hasValue);
        // The Done button follows the value: it is enabled exactly when the buffer reads as an
        // amount, and that includes 0.
        QCOMPARE(sheet->findChild<QPushButton *>(QStringLiteral("doneButton"))->isEnabled(), hasValue);
        if (hasValue) {
            QCOMPARE(*sheet->value(), value);
        } else {
            // With no value the line holds a single space, not an empty string.
            QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("valueLine"))->text(), QStringLiteral(" "));
        }
    }

    void keyboardTypesDigitsCommaAndBackspace()
    {
        std::unique_ptr<PriceKeypadSheet> sheet(makeSheet(12.5, 2));
        QVERIFY(sheet->replacePending());
        // The 3 replaces 12.5, the comma is taken as the decimal point and the x is ignored.
        // parseAmount, by contrast, refuses "1,5".
        QTest::keyClicks(sheet.get(), QStringLiteral("3,7x"));
        QCOMPARE(sheet->buffer(), QStringLiteral("3.7"));
        // The replacement is used up by now, so backspace removes only the 7 and the keypad 9
        // lands after "3.".
        QTest::keyClick(sheet.get(), Qt::Key_Backspace);
        QTest::keyClick(sheet.get(), Qt::Key_9, Qt::KeypadModifier);
        QCOMPARE(sheet->buffer(), QStringLiteral("3.9"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("valueLine"))->text(), QStringLiteral("3.9 SAR"));

        // Both Arabic digit forms and the Arabic decimal separator type the same amount.
        std::unique_ptr<PriceKeypadSheet> arabic(makeSheet(12.5, 2));
        for (const QChar c : QString::fromUtf8("۳٫٧")) {
            // The key code is unknown, so the character can be read only from the event's text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(arabic.get(), &press);
        }
        QCOMPARE(arabic->buffer(), QStringLiteral("3.7"));
    }

    void anOpeningAmountThatIsNoNumberGivesNoValue()
    {
        // plainNumber turns NaN into "nan", which is no amount, so Done stays disabled and Enter
        // leaves the result empty.
        std::unique_ptr<PriceKeypadSheet> sheet(makeSheet(std::nan(""), 2));
        QVERIFY(!sheet->value());
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("doneButton"))->isEnabled());
        QTest::keyClick(sheet.get(), Qt::Key_Enter);
        QVERIFY(!sheet->result());
    }

    void doneHandsBackTheAmountEverythingElseNothing_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("hasResult");
        QTest::newRow("done") << "done" << true;
        QTest::newRow("enter") << "enter" << true;
        QTest::newRow("enter on empty") << "empty enter" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("tap outside") << "outside" << false;
        QTest::newRow("dragged down") << "drag" << false;
        QTest::newRow("dragged a little: stays") << "nudge" << true;
    }
    void doneHandsBackTheAmountEverythingElseNothing()
    {
        QFETCH(QString, way);
        QFETCH(bool, hasResult);
        QWidget window;
        window.resize(1024, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The sheet is already a child of the window when this returns. The task is held while the
        // gestures below run and is awaited only after one of them has ended the sheet.
        auto task = showPriceKeypad(
            &window, 12.5, 2, [](double v) { return QString::number(v); },
            [](double v) { return plainNumber(v, 2); });
        auto *sheet = window.findChild<PriceKeypadSheet *>();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        if (way == QLatin1String("done")) {
            QTest::mouseClick(sheet->key(QStringLiteral("4")), Qt::LeftButton);
            QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("doneButton")), Qt::LeftButton);
        } else if (way == QLatin1String("enter")) {
            // The 4 replaces the opening 12.5, so a result of 4 proves that the typed amount came
            // back and not the initial one.
            QTest::keyClick(sheet, Qt::Key_4);
            QTest::keyClick(sheet, Qt::Key_Return);
        } else if (way == QLatin1String("empty enter")) {
            QTest::keyClick(sheet, Qt::Key_Backspace);
            QTest::keyClick(sheet, Qt::Key_Return);
            QVERIFY(sheet->isVisible()); // nothing happens on an empty buffer
            // Enter left the sheet open, so Escape has to close it or the await below would not
            // finish.
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else if (way == QLatin1String("escape")) {
            QTest::keyClick(sheet, Qt::Key_4);
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else if (way == QLatin1String("drag") || way == QLatin1String("nudge")) {
            // From the sheet's top edge, above its keys.
            QTest::keyClick(sheet, Qt::Key_4);
            QWidget *card = sheet->card();
            const QPoint from = card->mapTo(sheet, QPoint(card->width() / 2, 4));
            // Half the card's height is far enough to dismiss the sheet; 20 pixels is not.
            const int down = way == QLatin1String("drag") ? card->height() / 2 : 20;
            QTest::mousePress(sheet, Qt::LeftButton, {}, from);
            QTest::mouseMove(sheet, from + QPoint(0, down / 2));
            QTest::mouseMove(sheet, from + QPoint(0, down));
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, from + QPoint(0, down));
            if (way == QLatin1String("nudge")) {
                QVERIFY(sheet->isVisible());
                QCOMPARE(card->mapTo(sheet, QPoint(card->width() / 2, 4)), from); // settled back
                // After the nudge the sheet still works, and Enter hands back the 4, hence a
                // result in this row.
                QTest::keyClick(sheet, Qt::Key_Return);
            }
        } else {
            QTest::keyClick(sheet, Qt::Key_4);
            // The point lies near the window's top left corner, off the card.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        }
        const std::optional<double> result = test::await(std::move(task));
        QCOMPARE(result.has_value(), hasResult);
        if (hasResult) {
            QCOMPARE(*result, 4.0);
        }
    }

    void keypadKeysStayLeftToRightAndTouchSized()
    {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1024, 768);
        // Declared after the window, the sheet is destroyed first and leaves its parent's child
        // list, so it is not deleted twice.
        std::unique_ptr<PriceKeypadSheet> sheet(makeSheet(1, 2, &window));
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        const QPoint one = sheet->key(QStringLiteral("1"))->mapTo(sheet.get(), QPoint(0, 0));
        const QPoint three = sheet->key(QStringLiteral("3"))->mapTo(sheet.get(), QPoint(0, 0));
        // The sheet would take the right-to-left direction from its parent, which would mirror the
        // keys and put 1 to the right of 3.
        QVERIFY(one.x() < three.x());
        for (const char *name : {"1", "0", ".", "C", "backspace", "Done"}) {
            QVERIFY2(sheet->key(QString::fromLatin1(name))->height() >= 48, name);
        }
    }
};

// The tests create widgets, which need a QApplication and not just a QCoreApplication.
CORVANE_TEST_MAIN(TestAmountEntry, QApplication)
#include "test_amount_entry.moc"
