/*
 * Checks the JSON helpers: plain text form, parsing and dumping, whole numbers read from text, and
 * the lenient readers. The tables pair an input with the expected value, or with a flag saying
 * that no value may come back. Two rules run through them: whole and fractional numbers stay
 * distinct, and a number that does not fit qint64 gives no value.
 */
#include "core/json.h"
#include "support/test_main.h"

#include <QTest>

#include <limits>

using namespace corvane;

class TestJson : public QObject {
    Q_OBJECT

private slots:
    void textForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << QByteArray("7") << QStringLiteral("7");
        QTest::newRow("fraction") << QByteArray("7.5") << QStringLiteral("7.5");
        // The fraction kind survives: 7.0 must not shrink to "7".
        QTest::newRow("whole fraction") << QByteArray("7.0") << QStringLiteral("7.0");
        QTest::newRow("shortest") << QByteArray("0.1") << QStringLiteral("0.1");
        QTest::newRow("negative") << QByteArray("-12") << QStringLiteral("-12");
        // Text loses its quotes, so this form is for reading only: the string "null" and a real
        // null would look the same.
        QTest::newRow("text") << QByteArray("\"Tea\"") << QStringLiteral("Tea");
        QTest::newRow("null") << QByteArray("null") << QStringLiteral("null");
        QTest::newRow("bool") << QByteArray("true") << QStringLiteral("true");
        QTest::newRow("map keeps order") << QByteArray(R"({"en":"Tea","ar":"شاي"})")
                                         << QStringLiteral("{en: Tea, ar: شاي}");
        QTest::newRow("list") << QByteArray("[1, 2.5, \"x\"]") << QStringLiteral("[1, 2.5, x]");
    }
    void textForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        auto value = parseJson(json);
        QVERIFY(value);
        QCOMPARE(jsonText(*value), text);
    }

    void wholeNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "9000" << true << qint64(9000);
        QTest::newRow("blanks") << " 8790 " << true << qint64(8790);
        QTest::newRow("sign") << "-5" << true << qint64(-5);
        QTest::newRow("plus") << "+5" << true << qint64(5);
        // The prefix switches to base 16: 1 * 16 + 15 = 31. A sign may stand before it, as the
        // next row shows.
        QTest::newRow("hex") << "0x1F" << true << qint64(31);
        QTest::newRow("signed hex") << "-0x10" << true << qint64(-16);
        QTest::newRow("word") << "true" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("fraction") << "1.5" << false << qint64(0);
        QTest::newRow("bare prefix") << "0x" << false << qint64(0);
        // Only ASCII digits count, although Unicode classes these as digits too.
        QTest::newRow("arabic digits") << "٩٠" << false << qint64(0);
        // Blanks are ignored at the ends only; one between digits makes the text invalid.
        QTest::newRow("inner blank") << "1 2" << false << qint64(0);
    }
    void wholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        auto parsed = parseWholeNumber(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, value);
        }
    }

    void roundTripKeepsOrderAndNumberKinds()
    {
        // Written exactly as the dump writes it, so bytes can be compared. The keys are not in
        // alphabetical order, which would expose sorting, and 0.30000000000000004 needs all its 17
        // digits to read back as the same double.
        const QByteArray text = R"({"z":1,"a":2.0,"m":[0.30000000000000004,1e+300],"u":"ü"})";
        auto value = parseJson(text);
        QVERIFY(value);
        QCOMPARE(dumpJson(*value), text);
        QVERIFY(!parseJson("{not json"));
    }

    void readersFallBack()
    {
        auto value = *parseJson(R"({"s":"x","n":3.9,"t":"12","b":true,"nul":null})");
        QCOMPARE(jsonString(value, "s"), QStringLiteral("x"));
        // A number is not turned into text by this reader; the fallback comes back instead.
        QCOMPARE(jsonString(value, "n", QStringLiteral("fb")), QStringLiteral("fb"));
        // Truncated, not rounded: 3.9 gives 3.
        QCOMPARE(*jsonWhole(value["n"]), qint64(3));
        // Numeric text is accepted by the number readers, here as a whole number and next as a
        // double.
        QCOMPARE(*jsonWhole(value["t"]), qint64(12));
        QCOMPARE(*jsonNumber(value["t"]), 12.0);
        // A member holding null counts as missing for jsonValue, while jsonFind still reports that
        // the key is there.
        QVERIFY(!jsonValue(value, "nul"));
        QVERIFY(jsonFind(value, "nul"));
        QCOMPARE(jsonBool(value, "b", false), true);
        QCOMPARE(jsonBool(value, "s", false), false);
    }

    // Numbers outside the whole-number range read as none rather than as a wrapped value.
    void wholeNumberRange_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("expected");
        // Truncation goes towards zero; rounding down would give -4.
        QTest::newRow("fraction truncates") << QByteArray("-3.9") << true << qint64(-3);
        QTest::newRow("1e30") << QByteArray("1e30") << false << qint64(0);
        QTest::newRow("-1e30") << QByteArray("-1e30") << false << qint64(0);
        // One above the largest qint64, 9223372036854775807, and exact as a double, so it tests
        // the very edge of the range.
        QTest::newRow("2^63 as a fraction") << QByteArray("9223372036854775808.0") << false << qint64(0);
        // The range is not symmetric: -2^63 is itself the smallest qint64 and must be accepted.
        QTest::newRow("-2^63 as a fraction") << QByteArray("-9223372036854775808.0") << true
                                             << std::numeric_limits<qint64>::min();
        // Must be read as an integer throughout: as a double it would round up to 2^63 and fall
        // out of range.
        QTest::newRow("largest whole") << QByteArray("9223372036854775807") << true
                                       << std::numeric_limits<qint64>::max();
        // 2^64 - 1 would wrap to -1 if cast to qint64, and 2^63 in the next row to the smallest
        // qint64; both must give none.
        QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << false << qint64(0);
        QTest::newRow("2^63 unsigned") << QByteArray("9223372036854775808") << false << qint64(0);
    }
    void wholeNumberRange()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(qint64, expected);
        const auto parsed = parseJson(json);
        QVERIFY(parsed);
        const auto whole = jsonWhole(*parsed);
        QCOMPARE(whole.has_value(), present);
        // The expected value of a row without a result is only a filler and is not compared.
        if (present) {
            QCOMPARE(*whole, expected);
        }
    }
};

CORVANE_TEST_MAIN(TestJson, QCoreApplication)
#include "test_json.moc"
