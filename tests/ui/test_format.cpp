/*
 * Checks the functions that turn amounts, product names, colours, phone numbers and typed digits
 * into shown or stored form. Qt Test runs a slot ending in _data first, then calls the slot of the
 * same name once per row, which fetches the row's columns and compares one result. Slots without
 * such a partner hold their cases in their own body. The rows share no state, so each can be read,
 * run or changed alone.
 */
#include "ui/format/digits.h"
#include "ui/format/display.h"
#include "ui/format/money.h"
#include "ui/format/number_text.h"
#include "ui/format/phone.h"
#include "support/test_main.h"

#include <QSet>
#include <QTest>

using namespace corvane;

using OptionalText = std::optional<QString>;

// Several slots bear the name of the function they test, and inside the class that name finds the
// slot. The corvane:: prefix in their bodies is what reaches the free function. A column name and
// type in a _data slot must match the QFETCH that reads it, or the row fails when run, not when
// compiled.
class TestFormat : public QObject {
    Q_OBJECT

private slots:
    void money_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("text");
        QTest::newRow("trailing zero kept") << 1234.5 << "" << 2 << "1234.50";
        QTest::newRow("currency in front") << 1234.5 << "IQD" << 2 << "IQD 1234.50";
        QTest::newRow("currency trimmed") << 1234.5 << "  IQD " << 2 << "IQD 1234.50";
        QTest::newRow("blank currency") << 5.0 << "   " << 2 << "5.00";
        QTest::newRow("no grouping") << 1234567.0 << "" << 2 << "1234567.00";
        QTest::newRow("precision 3") << 2.0 << "" << 3 << "2.000";
        // A half goes away from zero: rounding to the even neighbour would give 1234.
        QTest::newRow("precision 0 rounds") << 1234.5 << "" << 0 << "1235";
        // The double nearest to 1.005 lies slightly below it, so two places give 1.00 and not
        // 1.01.
        QTest::newRow("binary value rounds down") << 1.005 << "" << 2 << "1.00";
        QTest::newRow("negative") << -3.456 << "USD" << 2 << "USD -3.46";
        // The sign is judged after rounding: -0.001 becomes zero at two places and must not show
        // as -0.00.
        QTest::newRow("negative rounding to zero") << -0.001 << "" << 2 << "0.00";
    }
    void money()
    {
        QFETCH(double, amount);
        QFETCH(QString, currency);
        QFETCH(int, precision);
        QFETCH(QString, text);
        QCOMPARE(corvane::money(amount, currency, precision), text);
    }

    // The style keeps the currency text of a sample and the side it stands on. Where the sample
    // yields no currency, the fallback is used and stands in front.
    void moneyStyle_data()
    {
        QTest::addColumn<OptionalText>("sample");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("after");
        QTest::newRow("suffix") << OptionalText("12.50 IQD") << "USD" << "IQD" << true;
        QTest::newRow("symbol prefix") << OptionalText("$12.50") << "USD" << "$" << false;
        QTest::newRow("code prefix with grouping") << OptionalText("IQD 1,000") << "USD" << "IQD" << false;
        // The Arabic thousands and decimal signs count as part of the number, while the dot inside
        // the currency text stays with the currency.
        QTest::newRow("arabic-indic digits") << OptionalText("١٬٥٠٠٫٠٠ د.ع") << "IQD" << "د.ع" << true;
        // The leading minus belongs to the number. Taken as a prefix, it would become the currency
        // and hide the JOD behind the amount.
        QTest::newRow("signed") << OptionalText("-5.00 JOD") << "USD" << "JOD" << true;
        QTest::newRow("blanks around") << OptionalText("  1,500.00 IQD \n") << "USD" << "IQD" << true;
        QTest::newRow("bare number") << OptionalText("12.50") << "IQD" << "IQD" << false;
        QTest::newRow("no sample") << OptionalText() << "USD" << "USD" << false;
        QTest::newRow("empty sample") << OptionalText("") << "USD" << "USD" << false;
        QTest::newRow("no digits") << OptionalText("free") << "USD" << "USD" << false;
        // Text after the number is refused as a currency when a line break parts them, so the
        // fallback USD wins over IQD.
        QTest::newRow("line break in suffix") << OptionalText("12.50\nIQD") << "USD" << "USD" << false;
    }
    void moneyStyle()
    {
        QFETCH(OptionalText, sample);
        QFETCH(QString, fallback);
        QFETCH(QString, currency);
        QFETCH(bool, after);
        QCOMPARE(MoneyStyle::of(sample, fallback), MoneyStyle(currency, after));
    }

    void wrap()
    {
        // With no currency at all the number comes back bare, without a stray blank at either end.
        QCOMPARE(MoneyStyle::of(std::nullopt, QString()).wrap("12.5"), QStringLiteral("12.5"));
        QCOMPARE(MoneyStyle("IQD", true).wrap("12.5"), QStringLiteral("12.5 IQD"));
        // A blank goes between symbol and number, although a sample such as $12.50 has none.
        QCOMPARE(MoneyStyle("$", false).wrap("12.5"), QStringLiteral("$ 12.5"));
    }

    void tillSum_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("precision");
        QTest::addColumn<OptionalText>("sample");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        // The sample lends its currency and side, not its decimals: 2500 at two places is 2500.00,
        // loses its zeros and gets a comma, giving 2,500 IQD.
        QTest::newRow("currency after, zeros dropped") << 2500.0 << 2 << OptionalText("1,500.00 IQD") << "IQD" << "2,500 IQD";
        QTest::newRow("symbol before") << 12.5 << 2 << OptionalText("$5.00") << "USD" << "$ 12.5";
        QTest::newRow("eight digits") << 12345678.0 << 0 << OptionalText() << "IQD" << "IQD 12,345,678";
        QTest::newRow("negative grouped") << -1234567.891 << 2 << OptionalText() << "" << "-1,234,567.89";
        // Rounding has to come before grouping: 999.999 has three whole digits, but at two places
        // it is 1000.00, which needs a comma.
        QTest::newRow("rounding adds a group") << 999.999 << 2 << OptionalText() << "" << "1,000";
        QTest::newRow("binary noise") << 0.1 + 0.2 << 2 << OptionalText() << "" << "0.3";
        QTest::newRow("three digits") << 123.0 << 2 << OptionalText() << "" << "123";
        // Dropped zeros are those after the decimal point: 100.000 becomes 100, never 1. The
        // digits stay western even when the sample's are Arabic.
        QTest::newRow("arabic sample") << 100.0 << 3 << OptionalText("١٠٠ د.ع") << "IQD" << "100 د.ع";
        QTest::newRow("a hair below zero") << -0.0001 << 2 << OptionalText() << "" << "0";
    }
    void tillSum()
    {
        QFETCH(double, amount);
        QFETCH(int, precision);
        QFETCH(OptionalText, sample);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        QCOMPARE(formatTillSum(amount, precision, sample, currency), text);
    }

    // The name is looked for in the asked language, then in English, then as the object's first
    // value. Text that yields none of these is shown as it came.
    void productDisplayName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        QTest::newRow("given language") << R"({"en":"Tea","ar":"شاي"})" << "ar" << "شاي";
        QTest::newRow("english fallback") << R"({"en":"Tea","ar":"شاي"})" << "fr" << "Tea";
        QTest::newRow("first value") << R"({"de":"Tee","fr":"Thé"})" << "ar" << "Tee";
        // A null counts as a missing translation, so the search goes on to English instead of
        // showing an empty name.
        QTest::newRow("null skipped") << R"({"ar":null,"en":"Tea"})" << "ar" << "Tea";
        QTest::newRow("plain text") << "Tea" << "ar" << "Tea";
        // Only a JSON object is taken apart. A JSON string is treated as plain text and keeps its
        // quotes.
        QTest::newRow("JSON text that is a string") << R"("Tea")" << "ar" << R"("Tea")";
        QTest::newRow("empty object") << "{}" << "en" << "{}";
    }
    void productDisplayName()
    {
        QFETCH(QString, text);
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        QCOMPARE(corvane::productDisplayName(text, lang), shown);
    }

    void hexColor_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("argb");
        QTest::newRow("opaque") << Json("#2ECC71") << true << 0xFF2ECC71u;
        QTest::newRow("with alpha") << Json("802ECC71") << true << 0x802ECC71u;
        QTest::newRow("blanks around") << Json("  #F57C00  ") << true << 0xFFF57C00u;
        QTest::newRow("lower case") << Json("#f57c00") << true << 0xFFF57C00u;
        // Three digits are not doubled into six. The text is read as the number 0xFFF, which
        // leaves the alpha at zero.
        QTest::newRow("short form is a number") << Json("#FFF") << true << 0x00000FFFu;
        QTest::newRow("sign accepted") << Json("+FF0000") << true << 0x00FF0000u;
        QTest::newRow("colour word") << Json("red") << false << 0u;
        QTest::newRow("0x prefix") << Json("0x123456") << false << 0u;
        QTest::newRow("hash only") << Json("#") << false << 0u;
        QTest::newRow("empty") << Json("") << false << 0u;
        // The number would be a valid colour value, but a colour is read from text alone.
        QTest::newRow("number") << Json(0xFF2ECC71u) << false << 0u;
        QTest::newRow("null") << Json() << false << 0u;
        // The value must be refused, not cut to its low 32 bits, which would pass as opaque white.
        QTest::newRow("too long") << Json("1FFFFFFFFFFFFFFFF") << false << 0u;
    }
    void hexColor()
    {
        QFETCH(Json, value);
        QFETCH(bool, valid);
        QFETCH(uint, argb);
        const auto color = corvane::hexColor(value);
        QCOMPARE(color.has_value(), valid);
        if (valid) {
            // rgba() keeps the alpha byte. rgb() would report FF for it and miss a wrong alpha in
            // rows such as 802ECC71.
            QCOMPARE(color->rgba(), QRgb(argb));
        }
    }

    // Three readings of one text: all its digits, the digits without leading zeros, and the last
    // nine of those. The national 0770 123 4567 and the international +964 770 123 4567 differ in
    // the first two but share the tail 701234567.
    void phone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("significant");
        QTest::addColumn<QString>("tail");
        QTest::newRow("mixed digit forms") << "+964 ٧٧٠-123 (۴۵۶)" << "964770123456" << "964770123456" << "770123456";
        QTest::newRow("national form") << "0770 123 4567" << "07701234567" << "7701234567" << "701234567";
        QTest::newRow("international form") << "+964 770 123 4567" << "9647701234567" << "9647701234567" << "701234567";
        // Stripping leading zeros leaves the last one, so a text of zeros does not turn into one
        // without digits.
        QTest::newRow("zeros keep one") << "000" << "000" << "0" << "0";
        QTest::newRow("nine digits whole") << "123456789" << "123456789" << "123456789" << "123456789";
        QTest::newRow("ten digits") << "1234567890" << "1234567890" << "1234567890" << "234567890";
        QTest::newRow("no digits") << "+ - ()" << "" << "" << "";
    }
    void phone()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QFETCH(QString, significant);
        QFETCH(QString, tail);
        QCOMPARE(phoneDigits(text), digits);
        QCOMPARE(phoneSignificantDigits(text), significant);
        QCOMPARE(phoneTail(text), tail);
    }

    // Every field that takes digits reads the three digit forms alike (PIN pad, amounts, phones).
    void finiteNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        QTest::newRow("integer with blanks") << " 42 " << true << 42.0;
        QTest::newRow("negative decimal") << "-3.25" << true << -3.25;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("arabic digits and separator") << "١٢٫٥" << true << 12.5;
        QTest::newRow("empty") << "   " << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        QTest::newRow("nan") << "NaN" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("inf") << "-inf" << false << 0.0;
        // 1e400 is well formed but overflows to infinity, so it is refused like the written
        // infinities.
        QTest::newRow("too large for a double") << "1e400" << false << 0.0;
    }
    void finiteNumber()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(double, value);
        const auto read = parseFiniteNumber(typed);
        QCOMPARE(read.has_value(), taken);
        // A refused text holds no value to read; the 0.0 in those rows just fills the column.
        if (taken)
            QCOMPARE(*read, value);
    }
    void asciiDigit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("digits");
        QTest::newRow("western") << "0123456789" << "0123456789";
        QTest::newRow("arabic-indic") << "٠١٢٣٤٥٦٧٨٩" << "0123456789";
        QTest::newRow("extended arabic-indic") << "۰۱۲۳۴۵۶۷۸۹" << "0123456789";
        // Among these are the direct neighbours of the three digit ranges, such as / and : around
        // 0 to 9. A range check that is off by one at either end fails here.
        QTest::newRow("no digits") << "a+٫-/:٬ۯۺٟ٪" << "";
    }
    void asciiDigit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, digits);
        QString read;
        for (const QChar c : typed) {
            // The test is whether a digit was found, not what it is, so a 0 is kept.
            if (const auto digit = corvane::asciiDigit(c)) {
                read += *digit;
            }
        }
        QCOMPARE(read, digits);
        // The added x shows that other characters pass through unchanged. In the row without
        // digits the whole text must come back as typed.
        QCOMPARE(withAsciiDigits(typed + "x"), digits.isEmpty() ? typed + "x" : digits + "x");
    }

    void normalizePhoneInput()
    {
        QCOMPARE(corvane::normalizePhoneInput("+٩٦٤ ۷۷۰ ext-(1) a"), QStringLiteral("+964 770 ext-(1) a"));
        // A null and an empty QString compare equal, so this accepts either.
        QCOMPARE(corvane::normalizePhoneInput(""), QString());
    }

    void dialCodeTable()
    {
        const auto table = dialCodes();
        QCOMPARE(table.size(), std::size_t(179));
        QStringList order;
        QSet<QString> countries;
        for (const DialCode &entry : table) {
            order << entry.country.toString() + QLatin1Char(' ') + entry.code.toString();
            countries.insert(entry.country.toString());
        }
        // As many distinct countries as rows means that no country is listed twice. Codes may
        // repeat, as +1 and +7 do.
        QCOMPARE(countries.size(), 179);
        QCOMPARE(order.mid(0, 4), (QStringList{"IQ +964", "SA +966", "AE +971", "KW +965"}));
        // The rest from index 176 of 179 entries is the last three. The order is part of what is
        // checked, so inserting or moving an entry shifts the positions below.
        QCOMPARE(order.mid(176), (QStringList{"TO +676", "NC +687", "PF +689"}));
        QCOMPARE(order.mid(66, 2), (QStringList{"US +1", "CA +1"}));
        QCOMPARE(order.at(26), QStringLiteral("GB +44"));
        QCOMPARE(order.at(59), QStringLiteral("RU +7"));
        QCOMPARE(order.at(161), QStringLiteral("KZ +7"));
    }

    void dialCodeFor_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<OptionalText>("code");
        QTest::newRow("upper case") << "IQ" << OptionalText("+964");
        QTest::newRow("lower case with blanks") << " iq " << OptionalText("+964");
        QTest::newRow("US") << "US" << OptionalText("+1");
        // Several countries may share a code, so the lookup goes from country to code and has one
        // answer.
        QTest::newRow("CA shares +1") << "CA" << OptionalText("+1");
        QTest::newRow("KZ shares +7") << "kz" << OptionalText("+7");
        QTest::newRow("empty") << "" << OptionalText();
        QTest::newRow("blanks") << "   " << OptionalText();
        QTest::newRow("unknown") << "XX" << OptionalText();
    }
    void dialCodeFor()
    {
        QFETCH(QString, country);
        QFETCH(OptionalText, code);
        QCOMPARE(corvane::dialCodeFor(country), code);
    }
};

// The moc include has to follow the class, because Q_OBJECT is used in a source file here and the
// generated code needs the full definition.
CORVANE_TEST_MAIN(TestFormat, QCoreApplication)
#include "test_format.moc"
