/*
 * Pins down how a receipt is styled and how its content is prepared for paper: page width and text
 * direction, font themes with their Arabic fallbacks, removal of invisible characters, and a logo
 * reduced to black. Themes and text cleaning run from data tables, the rest from direct
 * comparisons. The functions are called without any services or printers, but a QGuiApplication is
 * needed because the theme test loads real fonts.
 */
#include "ui/receipt/print_theme.h"
#include "support/test_main.h"

#include <QFontInfo>
#include <QRawFont>
#include <QTest>

using namespace corvane;

class TestPrintTheme : public QObject {
    Q_OBJECT

private slots:
    void pageGeometry()
    {
        QCOMPARE(rollPageWidthPt(576), kRollPage80mmPt);
        // 420 dots is the last width treated as 57 mm paper; from 421 on the page is 80 mm wide.
        QCOMPARE(rollPageWidthPt(421), kRollPage80mmPt);
        QCOMPARE(rollPageWidthPt(420), kRollPage57mmPt);
        QCOMPARE(rollPageWidthPt(384), kRollPage57mmPt);
        QCOMPARE(documentDirection("ar"), Qt::RightToLeft);
        QCOMPARE(documentDirection("en"), Qt::LeftToRight);
        // The language code is matched exactly, so upper case or an empty code falls back to left
        // to right.
        QCOMPARE(documentDirection("AR"), Qt::LeftToRight);
        QCOMPARE(documentDirection(""), Qt::LeftToRight);
    }

    void themeKeys()
    {
        // The key joins the font name, b or r for bold or regular, and u or i for upright or
        // italic.
        QCOMPARE(printThemeKey(ReceiptFont::plex, true, false), QStringLiteral("plex-b-u"));
        QCOMPARE(printThemeKey(ReceiptFont::amiri, false, true), QStringLiteral("amiri-r-i"));
    }

    void themes_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("fallbacks");
        QTest::newRow("plex bold") << int(ReceiptFont::plex) << true << false << 0;
        QTest::newRow("amiri regular italic") << int(ReceiptFont::amiri) << false << true << 0;
        QTest::newRow("tajawal regular") << int(ReceiptFont::tajawal) << false << false << 0;
        // Fonts taken from the system may lack Arabic, so these themes carry one extra family; the
        // bundled ones need none.
        QTest::newRow("system bold, Arabic fallback") << int(ReceiptFont::system) << true << false << 1;
        QTest::newRow("arial regular, Arabic fallback") << int(ReceiptFont::arial) << false << false << 1;
    }
    void themes()
    {
        QFETCH(int, font);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(int, fallbacks);
        const ReceiptFont receiptFont(static_cast<ReceiptFont::Value>(font));
        const PrintTheme theme = printTheme(receiptFont, bold, italic);
        QVERIFY(!theme.builderDefault);
        QCOMPARE(int(theme.fallbacks.size()), fallbacks);
        QCOMPARE(theme.italic, italic);
        // A bold design draws plain text with the bold face too.
        QCOMPARE(theme.base, bold ? theme.bold : faceFor(receiptFont, false));
        // Holds for regular designs too, so emphasised text still has a bold face to use.
        QCOMPARE(theme.bold.weight, QFont::Bold);
        if (receiptFont.isBundled()) {
            QCOMPARE(theme.bold.file, receiptFont.assetPath(true));
        }
        // The faces draw Arabic: the base face or its fallback has the glyphs.
        const QFont plain = theme.font(10);
        QVERIFY(plain.families().size() == 1 + fallbacks);
        QCOMPARE(plain.italic(), italic);
        const QString arabicFamily = fallbacks ? theme.fallbacks.front().family : theme.base.family;
        QFont arabic(arabicFamily);
        // Asks the font that Qt actually resolved for the Arabic letter sheen, since a QFont
        // accepts a family name even when nothing matches it.
        QVERIFY(QRawFont::fromFont(arabic).supportsCharacter(QChar(0x0634)));
        // Built once per key.
        QCOMPARE(printTheme(receiptFont, bold, italic), theme);
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        // Direction marks are removed outright, while special spaces become ordinary ones so that
        // the words stay apart.
        QTest::newRow("amount with mark and no-break space")
            << QStringLiteral("\u200F12.50\u00A0SAR") << QStringLiteral("12.50 SAR");
        QTest::newRow("every mark") << QStringLiteral("a\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\uFEFFb")
                                    << QStringLiteral("ab");
        QTest::newRow("special spaces") << QStringLiteral("1\u202F2\u20093\u00A04") << QStringLiteral("1 2 3 4");
        // Zero-width joiners and non-joiners decide how Arabic letters connect, so removing them
        // would change the printed word.
        QTest::newRow("joiners stay") << QStringLiteral("\u0644\u200D\u200C\u200Bx")
                                      << QStringLiteral("\u0644\u200D\u200C\u200Bx");
        QTest::newRow("plain Arabic unchanged") << QStringLiteral("شاي بالنعناع") << QStringLiteral("شاي بالنعناع");
    }
    void cleaning()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(sanitizePrintText(text), cleaned);
    }

    void deepCleaning()
    {
        // Only string values are cleaned, at any depth. The mark in the key stays, because a
        // changed key could no longer be looked up, and numbers, booleans and null pass through.
        const Json input = parseJson("{\"\u200Ekey\":[1,{\"x\":[\"\u200F5\u00A0SAR\"]}],\"n\":2.5,\"b\":true,\"z\":null}").value();
        const Json copy = input;
        const Json out = sanitizePrintValue(input);
        QCOMPARE(QString::fromUtf8(dumpJson(out)),
                 QString::fromUtf8("{\"\u200Ekey\":[1,{\"x\":[\"5 SAR\"]}],\"n\":2.5,\"b\":true,\"z\":null}"));
        QVERIFY(input == copy);
    }

    void logo()
    {
        // Only a class that is exactly "st" plus digits becomes a black fill. The bare "st" and
        // the two-class "st1 big" stay, and a defs block goes only when it holds the style sheet.
        const QString svg = QStringLiteral(
            "<svg><defs><style>.st0{fill:red}</style></defs><path class=\"st0\"/><path class=\"st12\"/>"
            "<path class=\"st\"/><path class=\"st1 big\"/><defs><g/></defs></svg>");
        QCOMPARE(blackLogoSvg(svg),
                 QStringLiteral("<svg><path fill=\"#000000\"/><path fill=\"#000000\"/><path class=\"st\"/>"
                                "<path class=\"st1 big\"/><defs><g/></defs></svg>"));
        // The application's logo: read once, with its style sheet gone.
        const auto logo = appLogoFallback();
        // Stops the test when there is no logo, before the lines below dereference it.
        QVERIFY(logo);
        QVERIFY(logo->contains("<svg"));
        QVERIFY(!logo->contains("<style"));
        QCOMPARE(appLogoFallback(), logo);
    }
};

CORVANE_TEST_MAIN(TestPrintTheme, QGuiApplication)
#include "test_print_theme.moc"
