/*
 * Drives the language dialog and its toggle button with simulated clicks and keys, then checks the
 * answer, the stored locale and the layout direction. A test usually builds a Till, calls
 * showLanguageDialog for a pending result, finds the dialog under the window, acts on it and then
 * awaits the result. The locale provider, the stored "corvane_locale" value and the widgets are
 * compared afterwards, since a choice has to reach them too. Where a test checks storage, its
 * TempAppData is declared before the Till, so the container is gone before the folder object is.
 */
#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/l10n/language.h"
#include "ui/widgets/language_dialog.h"
#include "ui/widgets/language_toggle.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace corvane;

namespace {

// A container in a given start language whose window follows the language, as the
// application window does.
struct Till {
    explicit Till(std::optional<QString> startLanguage)
        : container({initialLocaleProvider.overrideWithValue(std::move(startLanguage))})
    {
        window.resize(800, 600);
        // The callback ignores the value, so nothing here sets a direction by hand; the tests read
        // the direction from the window itself.
        container.listen(applicationLanguageProvider, &window, [](const QString &) {}, true);
    }

    // Declared before the window because members are destroyed in reverse order: the widgets under
    // the window were given this container and must go first.
    ProviderContainer container;
    QWidget window;
};

LanguageDialog *openDialog(QWidget &window)
{
    // The search covers nested children and gives null when there is no dialog, so the same helper
    // proves that a dialog opened and that it was deleted.
    return window.findChild<LanguageDialog *>();
}

} // namespace

class TestLanguageDialog : public QObject {
    Q_OBJECT

private slots:
    void choosingArabicSavesAndTurnsRightToLeft()
    {
        test::TempAppData data;
        Till till(std::nullopt);
        auto *toggle = new LanguageToggle(till.container, &till.window);
        QCOMPARE(toggle->text(), QStringLiteral("English"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Language"));

        // The call returns while the dialog is still open. The result is kept and awaited after
        // the click; awaiting it here would leave nobody to answer.
        auto result = showLanguageDialog(till.container, &till.window);
        LanguageDialog *dialog = openDialog(till.window);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->card("ar"), Qt::LeftButton);
        QCOMPARE(test::await(std::move(result)), std::optional<QString>("ar"));

        // The result can arrive before the new locale does, so this line waits for it. The plain
        // comparisons below rely on that wait.
        QTRY_COMPARE(till.container.read(localeProvider), QStringLiteral("ar"));
        QCOMPARE(data.read("corvane_locale"), QByteArray("ar"));
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(till.window.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(toggle->text(), QStringLiteral("العربية"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("اللغة"));
        QTRY_VERIFY(!openDialog(till.window)); // deleted once closed
    }

    void choosingCurrentLanguageOnlyCloses_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void choosingCurrentLanguageOnlyCloses()
    {
        QFETCH(QString, language);
        test::TempAppData data;
        Till till(language);
        QObject listener;
        int changes = 0;
        // Counts notifications rather than comparing values, since setting the same language again
        // would leave the value equal and go unnoticed.
        till.container.listen(localeProvider, &listener, [&](const QString &) { ++changes; });

        auto result = showLanguageDialog(till.container, &till.window);
        LanguageDialog *dialog = openDialog(till.window);
        QTest::mouseClick(dialog->card(language), Qt::LeftButton);
        QCOMPARE(test::await(std::move(result)), std::optional<QString>(language));
        // Looked at before processEvents below, because a closed dialog is deleted and the pointer
        // must not be used after that.
        QVERIFY(!dialog->isVisible());
        // Gives a late write or notification the chance to happen; without it the two checks for
        // "nothing changed" could pass too early.
        QCoreApplication::processEvents();
        QVERIFY(!data.exists("corvane_locale"));
        QCOMPARE(changes, 0);
    }

    // Each row holds the object name of a button that leaves the dialog without a choice.
    void closingWithoutChoice_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("cancel") << "cancelButton";
        QTest::newRow("close") << "closeButton";
    }
    void closingWithoutChoice()
    {
        QFETCH(QString, button);
        test::TempAppData data;
        Till till(std::nullopt);
        auto result = showLanguageDialog(till.container, &till.window);
        auto *dialog = openDialog(till.window);
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(button), Qt::LeftButton);
        // An empty optional means no choice. It differs from picking the current language, which
        // returns that language although nothing is saved.
        QCOMPARE(test::await(std::move(result)), std::optional<QString>());
        QCoreApplication::processEvents();
        QVERIFY(!data.exists("corvane_locale"));
        QCOMPARE(till.container.read(localeProvider), QStringLiteral("en"));
    }

    void keyboardChoosesTheFocusedCard()
    {
        test::TempAppData data;
        Till till(QStringLiteral("ar"));
        auto result = showLanguageDialog(till.container, &till.window);
        auto *dialog = openDialog(till.window);
        // Focus is checked next, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->focusWidget(), dialog->card("ar"));
        QTest::keyClick(dialog->card("ar"), Qt::Key_Tab, Qt::ShiftModifier); // to English
        QCOMPARE(dialog->focusWidget(), dialog->card("en"));
        // Return goes to whichever card has the focus, so the answer "en" also proves that
        // Shift+Tab moved it.
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QCOMPARE(test::await(std::move(result)), std::optional<QString>("en"));
        QTRY_COMPARE(data.read("corvane_locale"), QByteArray("en"));
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
    }

    void dialogClosedWithItsParentGivesNone()
    {
        test::TempAppData data;
        Till till(std::nullopt);
        // An extra widget stands between window and dialog so that it can be deleted alone while
        // the window and container live on.
        auto *parent = new QWidget(&till.window);
        auto result = showLanguageDialog(till.container, parent);
        // Deletes the dialog with its parent, without accept or reject. The pending result must
        // still finish, as an empty optional, or the await below would have nothing to return.
        delete parent;
        QCOMPARE(test::await(std::move(result)), std::optional<QString>());
    }

    void cards_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("enSubtitle");
        QTest::addColumn<QString>("arSubtitle");
        QTest::addColumn<QString>("currentLabel");
        QTest::addColumn<QString>("otherLabel");
        // The subtitle is a language's name translated into the window's language, and is empty on
        // the card of that same language. The accessible label joins the card's own name with the
        // subtitle, or with the word for "selected" on the current card.
        QTest::newRow("english window") << "en" << "" << "Arabic" << "English, Selected" << "العربية, Arabic";
        QTest::newRow("arabic window") << "ar" << "الإنجليزية" << "" << "العربية, محدد" << "English, الإنجليزية";
    }
    void cards()
    {
        QFETCH(QString, language);
        QFETCH(QString, enSubtitle);
        QFETCH(QString, arSubtitle);
        QFETCH(QString, currentLabel);
        QFETCH(QString, otherLabel);
        Till till(language);
        // On the stack although it has a parent: it is declared after the till, so it is destroyed
        // first and leaves the window's child list before the window deletes its children.
        LanguageDialog dialog(till.container, &till.window);
        const QString other = language == "en" ? "ar" : "en";
        QCOMPARE(dialog.card("en")->translatedName(), enSubtitle);
        QCOMPARE(dialog.card("ar")->translatedName(), arSubtitle);
        QVERIFY(dialog.card(language)->isCurrent());
        QVERIFY(dialog.card(language)->isChecked());
        QVERIFY(!dialog.card(other)->isChecked());
        QCOMPARE(dialog.card(language)->accessibleName(), currentLabel);
        QCOMPARE(dialog.card(other)->accessibleName(), otherLabel);
        QCOMPARE(dialog.findChild<QAbstractButton *>("closeButton")->toolTip(),
                 AppLocalizations(language).t("Close"));
        // Cards come in the list's order, English first.
        QVERIFY(dialog.card("en")->y() <= dialog.card("ar")->y());
    }

    void width_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("dialog");
        // The margin differs by row: 300 leaves 272, which is 28 less, and 400 leaves 352, which
        // is 48 less. At 1280 the width stops at 400.
        QTest::newRow("narrow") << 300 << 272;
        QTest::newRow("between") << 400 << 352;
        QTest::newRow("wide") << 1280 << 400;
    }
    void width()
    {
        QFETCH(int, window);
        QFETCH(int, dialog);
        QCOMPARE(LanguageDialog::widthFor(window), dialog);
        Till till(std::nullopt);
        // The window gets its size before the dialog is built, so the dialog is laid out for the
        // width under test.
        till.window.resize(window, 600);
        LanguageDialog shown(till.container, &till.window);
        // Measures the visible card inside the dialog, not the dialog widget, and so ties widthFor
        // to what is drawn.
        QCOMPARE(shown.findChild<QFrame *>(QStringLiteral("dialogFrameCard"))->width(), dialog);
    }

    void togglePressOpensTheDialog()
    {
        Till till(std::nullopt);
        auto *toggle = new LanguageToggle(till.container, &till.window);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Searched from the toggle, as the dialog it opens is its child.
        auto *dialog = toggle->findChild<LanguageDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        dialog->reject();
    }
};

CORVANE_TEST_MAIN(TestLanguageDialog, QApplication)
#include "test_language_dialog.moc"
