// The cash movement dialog: directions and reasons from the configuration, the amount checks,
// the cash-out confirmation and the record it hands back.

#include "support/await.h"
#include "support/tab_walk.h"
#include "support/test_main.h"
#include "ui/l10n/app_localizations.h"
#include "ui/register/cash_movement_dialog.h"
#include "ui/widgets/choice_chip.h"
#include "ui/widgets/confirm_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace corvane;

namespace {

// Tests drive the dialog in two ways. Checks on fields and chips build it bare and leave it
// unshown, while checks on the outcome go through askCashMovement over a real window and await the
// task it returns. Open sets up that second way: it shows the window, starts the task and picks
// the dialog out of the window's children, and its result can be taken once. The cash-out question
// is a separate dialog that confirmation() finds by polling. Most cases share this configuration,
// whose reason ids are numbers in one direction and text in the other.
const Json kConfig = {{"currency", "SAR"},
                      {"currency_precision", 2},
                      {"reasons",
                       {{"out", {{{"id", 1}, {"name", "Supplier"}}, {{"id", 2}, {"name", "Refund"}}}},
                        {"in", {{{"id", "float"}, {"name", "Float"}, {"color", "#3498DB"}}}}}}};

// A window with the dialog opened over it.
struct Open {
    // The window is shown before the task starts, and the dialog is looked up once, straight after
    // askCashMovement returns. The call therefore has to have created the dialog under the window
    // by then; the wait that follows covers its becoming visible, not its creation.
    explicit Open(Json config = kConfig)
    {
        window.resize(1024, 768);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        task.emplace(askCashMovement(&window, std::move(config)));
        dialog = window.findChild<CashMovementDialog *>();
        QTRY_VERIFY(dialog && dialog->isVisible());
    }
    // Moves the task out, so call it once per Open, after the step that closes the dialog. An
    // empty optional means that nothing was recorded.
    std::optional<Json> result() { return test::await(std::move(*task)); }

    QWidget window;
    bool exposed = false;
    // Optional because the task can start only in the constructor body, once the window is up. It
    // is declared after the window and so is destroyed before it.
    std::optional<QCoro::Task<std::optional<Json>>> task;
    CashMovementDialog *dialog = nullptr;
};

// Looks through the whole tree below the window and skips hidden dialogs, so a question that was
// answered but still exists is not taken for a new one. It returns null while none is up, which
// lets callers poll it with QTRY_VERIFY.
ConfirmDialog *confirmation(QWidget &window)
{
    for (auto *dialog : window.findChildren<ConfirmDialog *>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

class TestCashMovementDialog : public QObject {
    Q_OBJECT

private slots:
    void defaultDirectionsAreCashOutThenCashIn()
    {
        // An empty configuration makes the dialog fall back to its own two directions, with the
        // first one selected.
        CashMovementDialog dialog(Json::object(), AppLocalizations::english());
        QCOMPARE(dialog.directions().size(), 2u);
        QCOMPARE(jsonTextOf(dialog.directions()[0], "id"), QStringLiteral("out"));
        QCOMPARE(jsonTextOf(dialog.directions()[1], "id"), QStringLiteral("in"));
        QCOMPARE(dialog.direction(), QStringLiteral("out"));
        QVERIFY(dialog.directionCard(QStringLiteral("out"))->isSelected());
        // Without a colour in the configuration the accent follows the direction's id. The third
        // check shows that a configured colour wins over it: "in" with #112233 gives that colour
        // and not the green of the plain "in".
        QCOMPARE(CashMovementDialog::accentOf(dialog.directions()[0]), QColor(0xE7, 0x4C, 0x3C));
        QCOMPARE(CashMovementDialog::accentOf(dialog.directions()[1]), QColor(0x2E, 0xCC, 0x71));
        QCOMPARE(CashMovementDialog::accentOf(Json{{"id", "in"}, {"color", "#112233"}}), QColor(0x11, 0x22, 0x33));
        // Without reasons for the direction nothing can be submitted.
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("noReasonsNote"))->isVisibleTo(&dialog));
        // 5 is a good amount by itself, so the disabled button below comes from the missing
        // reason.
        dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("5"));
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled());
    }

    void amountChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("valid");
        // An empty field blocks Submit without a message, so a dialog just opened shows no error.
        QTest::newRow("empty") << "" << "" << false;
        // 0.5 reads as a number and fails on the minimum, so it gets a message of its own. Text
        // that is no plain number gets the other one.
        QTest::newRow("below 1") << "0.5" << "The amount must be at least 1." << false;
        QTest::newRow("letters") << "abc" << "Enter a valid amount." << false;
        // Common number parsers accept "inf" and "nan", and "1e999" is beyond the range of a
        // double. These rows keep such values from reaching the record as an amount.
        QTest::newRow("infinity word") << "inf" << "Enter a valid amount." << false;
        QTest::newRow("not a number word") << "nan" << "Enter a valid amount." << false;
        QTest::newRow("exponent") << "1e999" << "Enter a valid amount." << false;
        // A minus sign makes the text invalid as such: -5 gets the general message and not the one
        // about the minimum.
        QTest::newRow("negative") << "-5" << "Enter a valid amount." << false;
        QTest::newRow("one") << "1" << "" << true;
        QTest::newRow("blanks around") << " 25 " << "" << true;
    }
    void amountChecks()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(bool, valid);
        CashMovementDialog dialog(kConfig, AppLocalizations::english());
        // The reason is chosen first, so that isValid() and the button depend on the amount alone.
        dialog.selectReason(QStringLiteral("1"));
        // setText() puts the text in whole, which is how "abc" gets into the field. Typed keys
        // pass the field's input limits, tested in theAmountFieldTakesNoDigitBeyondTheLimits().
        dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(text);
        // The label has to be hidden whenever no error is expected, and its text is compared in
        // those rows too, so leftover wording in a hidden label would also fail.
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("cashAmountError"))->isVisibleTo(&dialog), !error.isEmpty());
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("cashAmountError"))->text(), error);
        QCOMPARE(dialog.isValid(), valid);
        QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled(), valid);
    }

    void theAmountFieldTakesNoDigitBeyondTheLimits()
    {
        CashMovementDialog dialog(kConfig, AppLocalizations::english());
        // The keys arrive one at a time. With a precision of 2 the field takes "12.34" and drops
        // the 5 and the 6 that follow.
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount")), QStringLiteral("12.3456"));
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QStringLiteral("12.34"));
        dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount"))->clear();
        // Twenty nines are typed and fifteen stay, so the length of the whole part is limited as
        // well as the decimals.
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount")), QString(20, QLatin1Char('9')));
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QString(15, QLatin1Char('9')));
        // With a precision of 0 the point itself is still taken, but no digit after it: "7.5" ends
        // as "7.".
        CashMovementDialog whole(Json{{"currency_precision", 0}}, AppLocalizations::english());
        QTest::keyClicks(whole.findChild<QLineEdit *>(QStringLiteral("cashAmount")), QStringLiteral("7.5"));
        QCOMPARE(whole.findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QStringLiteral("7."));
    }

    void switchingDirectionDropsTheReason()
    {
        CashMovementDialog dialog(kConfig, AppLocalizations::english());
        dialog.findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("10"));
        // The configuration has this id as the number 2, while chips are looked up by its text.
        QTest::mouseClick(dialog.reasonChip(QStringLiteral("2")), Qt::LeftButton);
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled());
        QTest::mouseClick(dialog.directionCard(QStringLiteral("in")), Qt::LeftButton);
        QCOMPARE(dialog.direction(), QStringLiteral("in"));
        // Reasons belong to one direction, so the switch must clear the choice. Otherwise a
        // cash-in could be recorded with a cash-out reason. Losing the reason disables Submit
        // again although an amount was entered.
        QVERIFY(!dialog.reason());
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled());
        // The chips are now those of the new direction; looking up a reason of the old one gives
        // null.
        QVERIFY(dialog.reasonChip(QStringLiteral("float")));
        QVERIFY(!dialog.reasonChip(QStringLiteral("2")));
    }

    void cashInCompletesWithTheRecord_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QByteArray>("record");
        // The blanks around 25 go, and the amount is written as 25 and not 25.0. A reference or
        // note made of blanks alone becomes null, not an empty text.
        QTest::newRow("whole amount, blanks only")
            << " 25 " << "   " << " \n " << QByteArray(R"({"amount":25,"direction":"in","reason":"float","reference":null,"notes":null})");
        // 12.50 is written as the number 12.5, and both texts lose their outer blanks while the
        // one inside "till float" stays.
        QTest::newRow("decimal amount, texts trimmed")
            << "12.50" << " R-1 " << " till float " << QByteArray(R"({"amount":12.5,"direction":"in","reason":"float","reference":"R-1","notes":"till float"})");
    }
    void cashInCompletesWithTheRecord()
    {
        QFETCH(QString, amount);
        QFETCH(QString, reference);
        QFETCH(QString, notes);
        QFETCH(QByteArray, record);
        Open open;
        QTest::mouseClick(open.dialog->directionCard(QStringLiteral("in")), Qt::LeftButton);
        QTest::mouseClick(open.dialog->reasonChip(QStringLiteral("float")), Qt::LeftButton);
        open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(amount);
        open.dialog->findChild<QLineEdit *>(QStringLiteral("referenceField"))->setText(reference);
        open.dialog->findChild<QPlainTextEdit *>(QStringLiteral("notesField"))->setPlainText(notes);
        // No question is answered after this click, so the task finishes only if a cash-in goes
        // through without one.
        QTest::mouseClick(open.dialog->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
        const auto result = open.result();
        QVERIFY(result);
        // The record is compared as bytes, so the order of its keys and the form of its numbers
        // count too.
        QCOMPARE(dumpJson(*result), record);
    }

    void cashOutAsksFirstAndADeclineKeepsTheEntry()
    {
        Open open;
        QTest::mouseClick(open.dialog->reasonChip(QStringLiteral("1")), Qt::LeftButton);
        QTest::keyClicks(open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount")), QStringLiteral("40"));
        // Return in the amount field submits just as the button does; the second attempt below
        // uses the button.
        QTest::keyClick(open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount")), Qt::Key_Return);
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = confirmation(open.window)));
        // The whole amount is shown without decimals, although the currency has a precision of 2.
        QCOMPARE(ask->findChild<QLabel *>(QStringLiteral("payoutAmount"))->text(), QStringLiteral("SAR 40"));
        // While the question is open the dialog is busy and its fields are locked, so the amount
        // cannot change between the question and the record.
        QVERIFY(open.dialog->isBusy());
        QVERIFY(!open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->isEnabled());
        // Declining has to undo the lock and keep what was entered, so that the same cash-out can
        // be submitted again without typing.
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_VERIFY(!open.dialog->isBusy());
        QVERIFY(open.dialog->isVisible());
        QCOMPARE(open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QStringLiteral("40"));
        QVERIFY(open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->isEnabled());
        QVERIFY(open.dialog->findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled());

        QTest::mouseClick(open.dialog->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
        QTRY_VERIFY((ask = confirmation(open.window)));
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        const auto result = open.result();
        QVERIFY(result);
        // The numeric reason id 1 comes back as the text "1".
        QCOMPARE(dumpJson(*result), QByteArray(R"({"amount":40,"direction":"out","reason":"1","reference":null,"notes":null})"));
    }

    // The register page goes (a rebuild, a sign-out) while the cash-out question is open: the
    // dialog gives no record and its submit ends without touching the gone dialog.
    void thePageGoingWhileACashOutIsAskedRecordsNothing()
    {
        // The page is on the heap because the test deletes it halfway. Open holds its window by
        // value and could not be used here.
        auto *page = new QWidget;
        page->resize(1024, 768);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        auto task = askCashMovement(page, kConfig);
        CashMovementDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->findChild<CashMovementDialog *>()) && dialog->isVisible());
        QTest::mouseClick(dialog->reasonChip(QStringLiteral("1")), Qt::LeftButton);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount")), QStringLiteral("40"));
        QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount")), Qt::Key_Return);
        QTRY_VERIFY(confirmation(*page));
        // This destroys the page's children too, with the task still waiting for an answer. The
        // task must nevertheless finish, and give an empty result.
        delete page;
        QVERIFY(!test::await(std::move(task)));
    }

    void directionsWithoutOutAreNeverConfirmed()
    {
        // Neither direction is called "out", and the first one listed is the one selected on
        // opening.
        Json config = {{"directions", {{{"id", "bank"}, {"name", "Bank"}}, {{"id", "tips"}, {"name", "Tips"}}}},
                       {"reasons", {{"bank", {{{"id", 9}, {"name", "Deposit"}}}}}}};
        Open open(config);
        QCOMPARE(open.dialog->direction(), QStringLiteral("bank"));
        QTest::mouseClick(open.dialog->reasonChip(QStringLiteral("9")), Qt::LeftButton);
        open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("3"));
        QTest::mouseClick(open.dialog->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
        // Nobody answers a question here, so a result arrives only if Submit went straight
        // through.
        const auto result = open.result();
        QVERIFY(result);
        QCOMPARE(jsonTextOf(*result, "direction"), QStringLiteral("bank"));
    }

    void cancelAndATapOutsideRecordNothing_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::newRow("cancel") << false;
        QTest::newRow("outside") << true;
    }
    void cancelAndATapOutsideRecordNothing()
    {
        QFETCH(bool, outside);
        Open open;
        // Something is entered first, to show that both ways out drop it without asking.
        open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("5"));
        if (outside) {
            // The dialog widget reaches beyond its visible card, so a point near its corner counts
            // as a tap outside.
            QTest::mouseClick(open.dialog, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            QTest::mouseClick(open.dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        }
        QVERIFY(!open.result());
    }

    // Tab reaches the reason chips right after the directions, before the amount and the
    // actions, also once a switch of direction has made them anew.
    void reasonsComeBeforeTheActions_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("as opened") << "out" << QStringList{"1", "2"};
        QTest::newRow("after a switch") << "in" << QStringList{"float"};
    }
    void reasonsComeBeforeTheActions()
    {
        QFETCH(QString, direction);
        QFETCH(QStringList, chips);
        Open open;
        // Keyboard focus moves only in an active window, so the walk has to wait for that.
        QVERIFY(QTest::qWaitForWindowActive(open.dialog));
        if (direction != QLatin1String("out")) {
            QTest::mouseClick(open.dialog->directionCard(direction), Qt::LeftButton);
        }
        open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("5"));
        // The walk starts at the last direction card, which takes index 0. With "out" the chips 1
        // and 2 come at 1 and 2 and the amount at 3; with "in" the float chip is at 1 and the
        // amount at 2.
        const QList<QPointer<QWidget>> order = test::tabOrder(open.dialog, open.dialog->directionCard(QStringLiteral("in")));
        const QString names = test::stopNames(order).join(QStringLiteral(", "));
        // A widget that Tab does not reach gives -1, which fails each of the comparisons below.
        const auto at = [&order](QWidget *w) { return order.indexOf(QPointer<QWidget>(w)); };
        for (int i = 0; i < chips.size(); ++i) {
            QCOMPARE(at(open.dialog->reasonChip(chips.at(i))), i + 1);
        }
        QVERIFY2(at(open.dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))) == chips.size() + 1, qPrintable(names));
        QVERIFY2(at(open.dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))) > chips.size() + 1, qPrintable(names));
        const QStringList unseen = test::unseenTabStops(open.dialog);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
        open.dialog->reject();
        QVERIFY(!open.result());
    }

    void reasonNamesAreShownAsPlainText()
    {
        Json config = {{"reasons", {{"out", {{{"id", 1}, {"name", "<b>x</b>"}}}}}}};
        CashMovementDialog dialog(config, AppLocalizations::english());
        QLabel *label = dialog.reasonChip(QStringLiteral("1"))->findChild<QLabel *>(QStringLiteral("titleLabel"));
        // text() returns the source string whatever the format. It is the format check that proves
        // the tags are not rendered, since a QLabel by default detects rich text by itself.
        QCOMPARE(label->text(), QStringLiteral("<b>x</b>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
};

CORVANE_TEST_MAIN(TestCashMovementDialog, QApplication)
#include "test_cash_movement_dialog.moc"
