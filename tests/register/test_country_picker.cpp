// The country code picker: rows from the configuration or the built-in table, the search, and
// what it hands back.

#include "support/await.h"
#include "support/test_main.h"
#include "ui/format/phone.h"
#include "ui/l10n/app_localizations.h"
#include "ui/register/country_picker.h"
#include "ui/widgets/selectable_tile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace corvane;

// Checks the picker from its data up to its window. countryRows() turns the configuration into
// rows, completing them from the built-in dial codes, filterCountryRows() narrows them for the
// search, and pickCountry() shows them and gives back the ISO code of the tapped row. The first
// two are plain functions and need no window; the last is a task that ends when the dialog closes.
class TestCountryPicker : public QObject {
    Q_OBJECT

private slots:
    void withoutCountriesTheBuiltInTableIsOffered()
    {
        const auto rows = countryRows(Json::array());
        QCOMPARE(rows.size(), dialCodes().size());
        QCOMPARE(rows.front(), (CountryRow{QStringLiteral("+964"), QStringLiteral("IQ"), QString()}));
        // Digits alone, digits with a plus, and an ISO code in lower case with blanks around it
        // must all find the same row first.
        for (const QString &search : {QStringLiteral("964"), QStringLiteral("+964"), QStringLiteral(" iq ")}) {
            const auto found = filterCountryRows(rows, search);
            QVERIFY2(!found.empty(), qPrintable(search));
            QCOMPARE(found.front().iso, QStringLiteral("IQ"));
        }
    }

    void configurationCountriesKeepTheirOrder()
    {
        // "jo" is turned into upper case and gets +962 from the built-in table. The entry with an
        // empty id stays in its place with no dial code, and a missing name becomes an empty one.
        const Json countries = {{{"id", "jo"}, {"name", "Jordan"}}, {{"id", ""}, {"name", "Nowhere"}}, {{"id", "IQ"}}};
        const auto rows = countryRows(countries);
        QCOMPARE(rows.size(), 3u);
        QCOMPARE(rows[0], (CountryRow{QStringLiteral("+962"), QStringLiteral("JO"), QStringLiteral("Jordan")}));
        QCOMPARE(rows[1], (CountryRow{std::nullopt, QString(), QStringLiteral("Nowhere")}));
        QCOMPARE(rows[2], (CountryRow{QStringLiteral("+964"), QStringLiteral("IQ"), QString()}));
        QCOMPARE(filterCountryRows(rows, QStringLiteral("JORD")).size(), 1u);
        QCOMPARE(filterCountryRows(rows, QStringLiteral("zz")).size(), 0u);
    }

    void aTappedRowGivesItsCodeTheCloseButtonNothing()
    {
        QWidget window;
        window.resize(1024, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Json countries = {{{"id", "jo"}, {"name", "Jordan"}}, {{"id", "IQ"}, {"name", "Iraq"}}};
        auto task = pickCountry(&window, countries, QStringLiteral("iq"));
        auto *picker = window.findChild<CountryPickerDialog *>();
        QTRY_VERIFY(picker && picker->isVisible());
        QVERIFY(picker->row(QStringLiteral("IQ"))->isSelected());
        // Focus may arrive later than the window, and keys typed before that could be lost.
        QTRY_VERIFY(picker->searchField()->hasFocus());
        QTest::keyClicks(picker->searchField(), QStringLiteral("zzz"));
        QVERIFY(picker->visibleRows().empty());
        QVERIFY(picker->findChild<QLabel *>(QStringLiteral("emptyNote"))->isVisible());
        picker->searchField()->clear();
        // "962" fits Jordan's +962 but not Iraq's +964, so one row is left.
        QTest::keyClicks(picker->searchField(), QStringLiteral("962"));
        QCOMPARE(picker->visibleRows().size(), 1u);
        QTest::mouseClick(picker->visibleRows().front(), Qt::LeftButton);
        // The configuration says "jo"; the result is the upper-case code.
        QCOMPARE(test::await(std::move(task)), std::optional<QString>(QStringLiteral("JO")));

        auto second = pickCountry(&window, countries, QStringLiteral("IQ"));
        // Cleared so that the poll has to find the second dialog and cannot go on with the first.
        picker = nullptr;
        QTRY_VERIFY((picker = window.findChild<CountryPickerDialog *>()) && picker->isVisible());
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        QCOMPARE(test::await(std::move(second)), std::optional<QString>());
    }
};

CORVANE_TEST_MAIN(TestCountryPicker, QApplication)
#include "test_country_picker.moc"
