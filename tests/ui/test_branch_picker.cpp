/*
 * Tests the branch picker by building it from JSON branches and finding its cards and labels by
 * object name. Mouse clicks and key presses then choose a card, and the result is read from the
 * selected branch provider and, in one test, from the stored file as well. Each test has its own
 * app data and container, so no selection carries over.
 */
#include "core/provider.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "support/json_text.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/signin/branch_picker_screen.h"
#include "ui/widgets/enter_activates_buttons.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using test::json;

class TestBranchPicker : public QObject {
    Q_OBJECT

private slots:
    // Covers a translated name, an empty currency and a branch with nothing but an id; even the
    // last gets a card.
    void cardsShowNameAndCurrency()
    {
        test::TempAppData data;
        ProviderContainer c;
        // The first name is a JSON object text of translations.
        const Json branches = Json::array({
            Json{{"id", 1}, {"name", "{\"en\":\"North\",\"ar\":\"الشمال\"}"}, {"currency", "SAR"}},
            Json{{"id", 2}, {"name", "South"}, {"currency", ""}},
            Json{{"id", 3}},
        });
        BranchPickerScreen screen(c, std::vector<Json>(branches.begin(), branches.end()));
        const auto cards = screen.findChildren<QPushButton *>("branch_card");
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0]->findChild<QLabel *>("branch_name")->text(), QStringLiteral("North"));
        QCOMPARE(cards[0]->findChild<QLabel *>("branch_currency")->text(), QStringLiteral("SAR"));
        // An empty currency gets no label at all, whereas a missing name below still has its
        // label, with empty text.
        QVERIFY(!cards[1]->findChild<QLabel *>("branch_currency"));
        QCOMPARE(cards[2]->findChild<QLabel *>("branch_name")->text(), QString());

        // The language changes after the cards were built, and the same card pointers are read
        // again: the screen must update its cards, not replace them.
        c.notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        QCOMPARE(cards[0]->findChild<QLabel *>("branch_name")->text(), QStringLiteral("الشمال"));
    }

    // The column is at most 420 wide: a narrower window gets a narrower column, not a cut one.
    void columnNarrowsWithTheWindow_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("columnWidth");
        QTest::newRow("wide") << 1024 << 420;
        // The window less a margin of 16 on each side: 360 - 32 = 328, under the limit of 420.
        QTest::newRow("narrow") << 360 << 360 - 2 * 16;
    }
    void columnNarrowsWithTheWindow()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, columnWidth);
        test::TempAppData data;
        ProviderContainer c;
        const Json branches = json(R"([{"id": 1, "name": "A"}, {"id": 2, "name": "B"}])");
        BranchPickerScreen screen(c, std::vector<Json>(branches.begin(), branches.end()));
        screen.resize(windowWidth, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Retried, because the layout may settle only after the window is first exposed.
        QTRY_COMPARE(screen.findChild<QWidget *>("branch_column")->width(), columnWidth);
    }

    void tapSelectsAndStores()
    {
        test::TempAppData data;
        ProviderContainer c;
        // Three kinds of id: a text that looks like a number, a fraction and a whole number. Only
        // 12 can be selected; "7" is not converted.
        const Json branches = json(R"([{"id": "7", "name": "Text id"}, {"id": 2.5}, {"id": 12, "name": "B"}])");
        BranchPickerScreen screen(c, std::vector<Json>(branches.begin(), branches.end()));
        const auto cards = screen.findChildren<QPushButton *>("branch_card");

        // Ids that are not whole numbers cannot be selected.
        QTest::mouseClick(cards[0], Qt::LeftButton);
        QTest::mouseClick(cards[1], Qt::LeftButton);
        QVERIFY(!c.read(selectedBranchProvider));
        // The stored file is checked too, so a refused id leaves nothing for a later start to
        // read.
        QVERIFY(!data.exists("corvane_branch"));

        QTest::mouseClick(cards[2], Qt::LeftButton);
        QCOMPARE(c.read(selectedBranchProvider), std::optional<qint64>(12));
        // The file holds just the id's digits, without quotes or a line break.
        QCOMPARE(data.read("corvane_branch"), QByteArray("12"));
    }

    // The picker opens with the keyboard on its first card (shown as focused): Enter (or Return)
    // picks it at once, and a card reached with Tab is picked the same way.
    void enterPicksTheFocusedCard_data()
    {
        // The key is carried as an int, a type Qt Test's data columns already know, and turned
        // back into a Qt::Key when pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("tabbed");
        QTest::newRow("return on the first card") << int(Qt::Key_Return) << false;
        QTest::newRow("keypad enter on the first card") << int(Qt::Key_Enter) << false;
        QTest::newRow("return on the card after a Tab") << int(Qt::Key_Return) << true;
    }
    void enterPicksTheFocusedCard()
    {
        QFETCH(int, key);
        QFETCH(bool, tabbed);
        test::TempAppData data;
        ProviderContainer c;
        // A QPushButton outside a dialog answers to Space but not to Enter, so without this call
        // the key press below would pick nothing.
        installEnterActivatesButtons();
        const Json branches = json(R"([{"id": 3, "name": "A"}, {"id": 12, "name": "B"}])");
        BranchPickerScreen screen(c, std::vector<Json>(branches.begin(), branches.end()));
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        const auto cards = screen.findChildren<QPushButton *>("branch_card");
        // Focus arrives only once the window is active, so it is waited for; a key sent earlier
        // could miss the card.
        QTRY_COMPARE(QApplication::focusWidget(), cards[0]);
        // Marked as the keyboard's, as after a Tab.
        QVERIFY(screen.testAttribute(Qt::WA_KeyboardFocusChange));
        if (tabbed) {
            QTest::keyClick(cards[0], Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), cards[1]);
        }
        // The keypad's Enter comes with the keypad modifier, as from a real keyboard; Return has
        // none.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // The ids differ, so the result shows which card was picked: 3 for the first, 12 for the
        // one after the Tab.
        QTRY_COMPARE(c.read(selectedBranchProvider), std::optional<qint64>(tabbed ? 12 : 3));
    }
};

CORVANE_TEST_MAIN(TestBranchPicker, QApplication)
#include "test_branch_picker.moc"
