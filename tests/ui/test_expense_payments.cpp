// An expense's page and its payment dialog against the fake cloud's expense routes: the page
// from its row and the full record, the facts and payments, who may take payments, the
// dialog's checks, body and refusals, the dialog held open while the payment is sent, and a
// payment through a faulty link (its answer lost, a portal's page, a stall): never shown
// recorded when it is not, never sent twice.

#include "expenses_fixture.h"

#include "data/expenses/expenses.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/fake_suppliers_cloud.h"
#include "support/json_text.h"
#include "support/test_clock.h"
#include "support/test_main.h"
#include "support/tab_walk.h"
#include "support/visible_dialog.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/suppliers/supplier_detail_screen.h"
#include "ui/suppliers/suppliers_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

using namespace corvane;
using test::ExpensesTill;
using test::FakeAnswer;

namespace {

// An expense of 100 + 15 tax with 40 paid (75 due).
Json partlyPaidExpense()
{
    return Json{{"amount", 100},        {"tax_amount", 15},         {"expense_date", "2026-12-08"}, {"reference", "FF-1"},
                {"notes", "Herbs"},     {"payment_status", "partially_paid"}, {"paid_amount", 40},
                {"source", "cashier_drawer"}, {"payment_method", "cash"}};
}

QString textOf(QWidget *root, const QString &name)
{
    auto *label = root ? root->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

bool shownIn(QWidget *root, const QString &name)
{
    auto *widget = root ? root->findChild<QWidget *>(name) : nullptr;
    return widget && widget->isVisible();
}

// The back office with the expenses and a supplier's purchases: the two kinds of payment.
struct PaymentsTill : ExpensesTill {
    test::FakeSuppliersCloud suppliers{cloud};

    using ExpensesTill::ExpensesTill;

    void showSuppliers()
    {
        showHome([this](QWidget *parent) { return new SuppliersScreen(*c, parent); }, QSize(1024, 768));
    }
};

} // namespace

class TestExpensePayments : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyCorvaneTheme(*qApp);
    }

    // The page shows the row at once, a spinner in the payments until the record arrives, then
    // its payments; facts leave out empty values and a tax of 0.
    void pageFromRowThenRecord()
    {
        ExpensesTill till;
        const qint64 id = till.expenses.add(partlyPaidExpense());
        till.expenses.add(Json{{"amount", 30}, {"expense_date", "2026-12-09"}, {"payment_status", "unpaid"}});
        till.cloud.spoil("GET", test::wholePath(QStringLiteral("accounting/expenses/%1").arg(id)), test::LinkFault::late, 1, 300);
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("expenseRow_%1").arg(id)));
        QTest::mouseClick(till.child(QStringLiteral("expenseRow_%1").arg(id)), Qt::LeftButton);
        auto *page = till.top<ExpenseDetailScreen>();
        QVERIFY(page);
        QCOMPARE(textOf(page, "expensePageTitle"), QString("FF-1"));
        QCOMPARE(textOf(page, "expenseDue"), QString("SAR 75.00"));
        QVERIFY(shownIn(page, "expensePaymentsLoading"));
        QTRY_VERIFY(page->paymentsKnown());
        QCOMPARE(page->findChildren<QWidget *>(QStringLiteral("expensePaymentTile")).size(), 1);
        QCOMPARE(textOf(page, "expensePaymentAmount"), QString("SAR 40.00"));
        QCOMPARE(textOf(page, "expenseFact_Tax amount"), QString("SAR 15.00"));
        QCOMPARE(textOf(page, "expenseFact_Payment source"), QString("Cashier drawer"));
        QVERIFY(!page->findChild<QLabel *>(QStringLiteral("expenseFact_Due date")));
        QVERIFY(shownIn(page, "recordExpensePayment"));

        // No tax and nothing owed: no tax row, no payment button.
        till.navigator->pop();
        ExpenseDetailScreen other(*till.c, id + 1, std::nullopt);
        QTRY_VERIFY(other.paymentsKnown());
        QVERIFY(!other.findChild<QLabel *>(QStringLiteral("expenseFact_Tax amount")));
    }

    // By keyboard: every Tab stop of an expense's page shows it has the keyboard, and Back puts
    // the keyboard on the expense's row, also when the list read again made its rows anew.
    void keyboardThroughAnExpense()
    {
        ExpensesTill till;
        const qint64 id = till.expenses.add(partlyPaidExpense());
        till.show();
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        QWidget *row = nullptr;
        QTRY_VERIFY((row = till.child(QStringLiteral("expenseRow_%1").arg(id))));
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        auto *page = till.top<ExpenseDetailScreen>();
        QVERIFY(page);
        QTRY_VERIFY(page->paymentsKnown());
        const QStringList unseen = test::unseenTabStops(till.window.get());
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
        // Another expense meanwhile, and the list read again under the page: its rows are made anew.
        till.expenses.add(Json{{"amount", 30}, {"expense_date", "2026-12-09"}, {"payment_status", "unpaid"}});
        till.c->invalidate(expensesPageProvider(till.screen->query()));
        QTRY_VERIFY(till.child(QStringLiteral("expenseRow_%1").arg(id + 1)));
        till.navigator->pop();
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        const auto onTheRow = [id] {
            QWidget *focused = QApplication::focusWidget();
            return focused && focused->isVisible() && focused->objectName() == QStringLiteral("expenseRow_%1").arg(id);
        };
        QTRY_VERIFY(onTheRow());
    }

    // A failed read keeps the row and reports in the payments section; without a row the page
    // shows the error pane.
    void failedRead()
    {
        ExpensesTill till;
        const qint64 id = till.expenses.add(partlyPaidExpense());
        till.cloud.on("GET", QStringLiteral("accounting/expenses/%1").arg(id), FakeAnswer::refused(500, "Broken"));
        ExpenseDetailScreen withRow(*till.c, id, till.expenses.record(id));
        QTRY_COMPARE(textOf(&withRow, "expensePaymentsFailed"), QString("Could not load payments"));
        QCOMPARE(textOf(&withRow, "expenseHeaderTotal"), QString("SAR 115.00"));
        ExpenseDetailScreen withoutRow(*till.c, id, std::nullopt);
        QTRY_COMPARE(textOf(&withoutRow, "errorPaneMessage"), QString("ApiException(server, 500): Broken"));
        QCOMPARE(textOf(&withoutRow, "expensePageTitle"), QString("Expense"));
    }

    // Who sees "Record payment": receive_payment or approve; a set still loading shows it.
    void paymentPermission_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("shown");
        QTest::newRow("receive payment") << QStringList{"admin.expenses.receive_payment"} << true;
        QTest::newRow("approve") << QStringList{"admin.expenses.approve"} << true;
        QTest::newRow("neither") << QStringList{"admin.expenses.index", "admin.expenses.create"} << false;
    }
    void paymentPermission()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, shown);
        ExpensesTill till(permissions);
        const qint64 id = till.expenses.add(partlyPaidExpense());
        QTRY_VERIFY(!till.c->read(userPermissionsProvider).isLoading());
        ExpenseDetailScreen page(*till.c, id, till.expenses.record(id));
        page.show();
        QTRY_VERIFY(page.paymentsKnown());
        QCOMPARE(shownIn(&page, "recordExpensePayment"), shown);
    }

    // The dialog's checks; with both wrong, both messages at once; nothing is sent.
    void dialogChecks_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("amountError");
        QTest::addColumn<QString>("sourceError");
        QTest::newRow("0") << "0" << true << "Enter a valid amount" << "";
        QTest::newRow("-5") << "-5" << true << "Enter a valid amount" << "";
        QTest::newRow("letters") << "abc" << true << "Enter a valid amount" << "";
        QTest::newRow("infinite") << "1e400" << true << "Enter a valid amount" << "";
        QTest::newRow("above the due") << "75.01" << true << "More than the amount due" << "";
        QTest::newRow("no source") << "10" << false << "" << "Choose the payment source";
        QTest::newRow("both") << "x" << false << "Enter a valid amount" << "Choose the payment source";
    }
    void dialogChecks()
    {
        QFETCH(QString, amount);
        QFETCH(bool, source);
        QFETCH(QString, amountError);
        QFETCH(QString, sourceError);
        ExpensesTill till;
        ExpenseDetailScreen *page = openExpense(till);
        RecordExpensePaymentDialog *dialog = openDialog(page);
        fill(dialog, amount, source ? "administration" : "");
        // Enter in the amount sends, as the button does (and chooses no source on its way).
        QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount")), Qt::Key_Return);
        QCOMPARE(shownIn(dialog, "paymentAmountError") ? textOf(dialog, "paymentAmountError") : QString(), amountError);
        QCOMPARE(shownIn(dialog, "paymentSourceError") ? textOf(dialog, "paymentSourceError") : QString(), sourceError);
        QVERIFY(dialog->isVisible());
        QCOMPARE(till.requests("POST", "accounting/expenses/1/payments"), std::size_t(0));
        // The keyboard waits on the first field in error.
        QWidget *inError = amountError.isEmpty() ? dialog->findChild<PaymentSourceField *>()->chips().front()
                                                 : dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"));
        QCOMPARE(dialog->focusWidget(), inError);
    }

    // The dialog is as high as its form, before and after an error: nothing scrolls, no empty
    // band lies above the actions, and the actions stay where they were when the amount's error
    // shows; its filled button's label is white, as every filled button's.
    void dialogFitsItsForm()
    {
        ExpensesTill till;
        ExpenseDetailScreen *page = openExpense(till);
        RecordExpensePaymentDialog *dialog = openDialog(page);
        auto *form = dialog->findChild<QWidget *>(QStringLiteral("paymentForm"));
        auto *scroll = qobject_cast<QScrollArea *>(form->parentWidget()->parentWidget());
        QVERIFY(scroll);
        auto *submit = dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit"));
        QWidget *notes = dialog->findChild<QWidget *>(QStringLiteral("paymentNotes"));
        const auto band = [&] {
            return submit->mapTo(dialog, QPoint(0, 0)).y() - notes->mapTo(dialog, QPoint(0, notes->height())).y();
        };
        // Where Submit stands once the dialog's layouts have settled (the same place over a few
        // turns of the event loop).
        const auto settled = [&] {
            QPoint last(-1, -1);
            int same = 0;
            (void)QTest::qWaitFor([&] {
                const QPoint now = submit->mapTo(dialog, QPoint(0, 0));
                same = std::exchange(last, now) == now ? same + 1 : 0;
                return same >= 5;
            });
            return last;
        };
        QPoint submitAt;
        for (const bool wrong : {false, true}) {
            // The source chosen first: what it means shows under it, before the line to compare.
            fill(dialog, QString(), "administration");
            if (wrong) {
                fill(dialog, QStringLiteral("0"), "");
                QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount")), Qt::Key_Return);
                QVERIFY(shownIn(dialog, "paymentAmountError"));
            }
            QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
            QTRY_VERIFY2(band() < 48, qPrintable(QStringLiteral("%1 pixels between the notes and the actions").arg(band())));
            if (wrong) {
                QCOMPARE(settled(), submitAt);
            }
            submitAt = settled();
        }
        // The label's lightest pixels are white.
        QLabel *label = submit->findChild<QLabel *>();
        QVERIFY(label && label->isVisible());
        const QImage face = label->grab().toImage();
        int lightest = 0;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x) {
                const QColor pixel = face.pixelColor(x, y);
                lightest = std::max(lightest, std::min({pixel.red(), pixel.green(), pixel.blue()}));
            }
        }
        QVERIFY2(lightest > 230, qPrintable(QString::number(lightest)));
    }

    // The body (method "cash" unless changed, notes only when not blank); the page shows the
    // answer at once, the list beneath fetches its page again, "Payment recorded".
    void recordsAPartPayment_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("due");
        QTest::newRow("part, defaults") << "25" << "" << "   " << R"({"amount":25,"method":"cash","source":"administration"})"
                                        << "SAR 50.00";
        QTest::newRow("equal to the due, card, notes")
            << " 75 " << "card" << " paid in full "
            << R"({"amount":75,"method":"card","source":"administration","notes":"paid in full"})" << "SAR 0.00";
        QTest::newRow("Arabic-Indic digits") << "١٢٫٥" << "" << "" << R"({"amount":12.5,"method":"cash","source":"administration"})"
                                             << "SAR 62.50";
    }
    void recordsAPartPayment()
    {
        QFETCH(QString, amount);
        QFETCH(QString, method);
        QFETCH(QString, notes);
        QFETCH(QString, body);
        QFETCH(QString, due);
        ExpensesTill till;
        ExpenseDetailScreen *page = openExpense(till);
        RecordExpensePaymentDialog *dialog = openDialog(page);
        fill(dialog, amount, "administration");
        if (!method.isEmpty()) {
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("paymentMethod"));
            box->setCurrentIndex(box->findData(method));
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentNotes"))->setText(notes);
        const std::size_t listReads = till.requests("GET", "accounting/expenses");
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QTRY_COMPARE(textOf(page, "expenseDue"), due);
        QCOMPARE(QString::fromUtf8(till.cloud.requestsTo("POST", "accounting/expenses/1/payments").front().body), body);
        QCOMPARE(page->findChildren<QWidget *>(QStringLiteral("expensePaymentTile")).size(), 2);
        QCOMPARE(till.messenger->currentText(), QString("Payment recorded"));
        QTRY_VERIFY(till.requests("GET", "accounting/expenses") > listReads);
        QCOMPARE(shownIn(page, "recordExpensePayment"), due != QLatin1String("SAR 0.00"));
    }

    // A payment recorded by keyboard leaves the keyboard on the page: on Record payment while
    // something is still due, on the payments' first row once nothing is (the button goes), in
    // view, never on the bar's Back.
    void paymentKeepsTheKeyboardOnThePage_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("focused");
        QTest::newRow("part") << "25" << "recordExpensePayment";
        QTest::newRow("the last") << "75" << "expensePaymentTile";
    }
    void paymentKeepsTheKeyboardOnThePage()
    {
        QFETCH(QString, amount);
        QFETCH(QString, focused);
        ExpensesTill till;
        ExpenseDetailScreen *page = openExpense(till);
        QVERIFY(page);
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        auto *pay = page->findChild<QPushButton *>(QStringLiteral("recordExpensePayment"));
        pay->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pay, Qt::Key_Space);
        RecordExpensePaymentDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->findChild<RecordExpensePaymentDialog *>()) && dialog->isVisible());
        fill(dialog, amount, "administration");
        QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount")), Qt::Key_Return);
        QTRY_COMPARE(page->findChildren<QWidget *>(QStringLiteral("expensePaymentTile")).size(), 2);
        // The window's own focus: the platform may leave no window active once the dialog has gone.
        QWidget *window = page->window();
        QTRY_VERIFY2(window->focusWidget() && window->focusWidget()->objectName() == focused,
                     qPrintable(window->focusWidget() ? window->focusWidget()->objectName() : QStringLiteral("none")));
        QWidget *now = window->focusWidget();
        QVERIFY(page->isAncestorOf(now));
        QTRY_VERIFY(!now->visibleRegion().isEmpty());
        if (focused == QLatin1String("expensePaymentTile")) {
            QVERIFY(!pay->isVisible());
            QCOMPARE(now, page->findChildren<QWidget *>(QStringLiteral("expensePaymentTile")).first());
        }
    }

    // A 422 naming the amount (or the source) shows its first message under that field; one
    // naming only another field shows the exception's message at the bottom; inputs stay.
    void dialogRefusals_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("cloud's own due rule") << "70" << "" << "paymentAmountError"
                                              << "The amount may not be greater than the amount due.";
        QTest::newRow("amount as a list")
            << "10" << R"({"message":"Invalid","errors":{"amount":["First.","Second."]}})" << "paymentAmountError" << "First.";
        QTest::newRow("source") << "10" << R"({"message":"Invalid","errors":{"source":"Closed drawer."}})"
                                << "paymentSourceError" << "Closed drawer.";
        QTest::newRow("only the method")
            << "10" << R"({"message":"Invalid","errors":{"method":["Unknown method."]}})" << "paymentError" << "Unknown method.";
    }
    void dialogRefusals()
    {
        QFETCH(QString, amount);
        QFETCH(QString, answer);
        QFETCH(QString, field);
        QFETCH(QString, message);
        ExpensesTill till;
        ExpenseDetailScreen *page = openExpense(till);
        if (answer.isEmpty()) {
            // The cloud's due is lower than the page knows: another till paid meanwhile.
            const Json more{{"amount", 10}, {"method", "cash"}, {"source", "administration"}};
            const ExpensesApi api = till.c->read(expensesApiProvider);
            test::await(api.recordPayment(Json(1), more));
        } else {
            till.cloud.onRegex("POST", test::wholePath(QStringLiteral("accounting/expenses/1/payments")),
                               [answer](const test::RecordedRequest &) {
                                   return FakeAnswer::json(422, test::json(answer.toUtf8().constData()));
                               });
        }
        RecordExpensePaymentDialog *dialog = openDialog(page);
        fill(dialog, amount, "cashier_drawer");
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QTRY_VERIFY(shownIn(dialog, field));
        QCOMPARE(textOf(dialog, field), message);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit"))->isEnabled());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->text(), amount);
    }

    // The payment reads its expense first: a portal's page or an empty map in the expense's
    // place is no read of it, and nothing is sent.
    void aPaymentWhoseExpenseCannotBeReadSendsNothing_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("a portal's page") << true;
        QTest::newRow("an empty map") << false;
    }
    void aPaymentWhoseExpenseCannotBeReadSendsNothing()
    {
        QFETCH(bool, portal);
        ExpensesTill till;
        ExpenseDetailScreen *page = openExpense(till);
        RecordExpensePaymentDialog *dialog = openDialog(page);
        fill(dialog, "10", "cashier_drawer");
        till.cloud.on("GET", QStringLiteral("accounting/expenses/1"),
                      portal ? FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html")
                             : FakeAnswer::wrapped(200, Json::object()));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QTRY_COMPARE(textOf(dialog, "paymentError"), QString::fromUtf8(kWriteNotCheckedMessage));
        QVERIFY(dialog->isVisible());
        QVERIFY(till.cloud.requestsTo("POST", QStringLiteral("accounting/expenses/1/payments")).empty());
        QCOMPARE(till.expenses.paymentCount(1), std::size_t(1));
    }

    // While the payment is on its way the dialog stays: a tap outside, Escape and Cancel do
    // nothing; when the answer comes it closes and the page shows the payment.
    void heldOpenWhileSaving()
    {
        ExpensesTill till;
        till.expenses.setPaymentDelay(600);
        ExpenseDetailScreen *page = openExpense(till);
        QPointer<RecordExpensePaymentDialog> dialog = openDialog(page);
        fill(dialog, QStringLiteral("30"), "cashier_drawer");
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QVERIFY(dialog->isSaving());
        QVERIFY(!dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("paymentCancel"))->isEnabled());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3)); // outside the card
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->reject();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QTRY_COMPARE(textOf(page, "expenseDue"), QString("SAR 45.00"));
        QTRY_VERIFY(!dialog);
        QCOMPARE(till.expenses.paymentCount(1), std::size_t(2));
        QCOMPARE(till.requests("POST", "accounting/expenses/1/payments"), std::size_t(1));
    }

    // Cancelling changes nothing and shows no message; a tap outside also dismisses when idle.
    void cancelChangesNothing()
    {
        ExpensesTill till;
        ExpenseDetailScreen *page = openExpense(till);
        RecordExpensePaymentDialog *dialog = openDialog(page);
        fill(dialog, QStringLiteral("30"), "cashier_drawer");
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentCancel")), Qt::LeftButton);
        QTRY_VERIFY(!page->findChild<RecordExpensePaymentDialog *>());
        dialog = openDialog(page);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!page->findChild<RecordExpensePaymentDialog *>());
        QCOMPARE(till.requests("POST", "accounting/expenses/1/payments"), std::size_t(0));
        QCOMPARE(till.messenger->currentText(), QString());
        QCOMPARE(textOf(page, "expenseDue"), QString("SAR 75.00"));
    }

    // A payment from the cashier drawer through a misbehaving link, then tapped again as a
    // cashier would: the cloud records it once (the drawer gives its money once) and the page
    // shows what it holds. A payment whose answer never came is read back until it shows; one
    // that never showed, or could not be read back, may still land: the dialog says it may have
    // been recorded, and the next tap reads the record first and, unless it shows the payment,
    // asks before sending it again.
    void faultyLink_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error"); // what the dialog says first; "" when recorded at once
        QTest::newRow("answer lost") << "answer" << "";
        QTest::newRow("answer lost, the expense lists no payments") << "unlisted" << "";
        QTest::newRow("captive portal page") << "portal" << "";
        QTest::newRow("answer late") << "late" << "";
        QTest::newRow("held past the time-out, then done") << "held" << "";
        QTest::newRow("request lost") << "request" << "The payment may have been recorded. Check the payments before sending it again.";
        QTest::newRow("answer lost, no read-back")
            << "blind" << "The payment may have been recorded. Check the payments before sending it again.";
    }
    void faultyLink()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        ExpensesTill till;
        // The record's payments are optional: without them the payment shows by its due.
        till.expenses.listPaymentsInRecords(fault != QLatin1String("unlisted"));
        ExpenseDetailScreen *page = openExpense(till);
        QPointer<RecordExpensePaymentDialog> dialog = openDialog(page);
        fill(dialog, QStringLiteral("20"), "cashier_drawer");
        const QRegularExpression posted = test::wholePath(QStringLiteral("accounting/expenses/1/payments"));
        if (fault == QLatin1String("late")) {
            // Done by the cloud; its answer comes after the till's time-out.
            till.cloud.holdAnswers("POST", posted);
        } else if (fault == QLatin1String("held")) {
            // Reaches the cloud after the till's time-out.
            till.cloud.spoil("POST", posted, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        } else {
            till.cloud.spoil("POST", posted,
                             fault == QLatin1String("portal")    ? test::LinkFault::portal
                             : fault == QLatin1String("request") ? test::LinkFault::dropRequest
                                                                 : test::LinkFault::dropAnswer);
        }
        auto blind = std::make_shared<bool>(fault == QLatin1String("blind"));
        if (*blind) {
            // Read before the payment goes; blind once it has reached the cloud.
            test::FakeExpensesCloud *expenses = &till.expenses;
            const std::size_t paid = expenses->paymentCount(1);
            till.cloud.on("GET", "accounting/expenses/1", [blind, expenses, paid](const test::RecordedRequest &) {
                return *blind && expenses->paymentCount(1) > paid ? FakeAnswer::refused(502, "Bad gateway")
                                                                 : FakeAnswer::wrapped(expenses->record(1));
            });
        }
        auto *submit = dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit"));
        QTest::mouseClick(submit, Qt::LeftButton);
        if (fault == QLatin1String("late")) {
            QTRY_COMPARE(till.cloud.heldAnswers(), 1);
            QVERIFY(till.clock.passTimeOut());
            QCOMPARE(till.cloud.releaseAnswers(), 1); // to nobody: the till gave up on it
        } else if (fault == QLatin1String("held")) {
            QTRY_COMPARE(till.cloud.heldCount(), 1);
            QVERIFY(till.clock.passTimeOut());
            till.cloud.releaseHeld();
            QVERIFY(till.clock.passInterval()); // the next read-back
        }
        if (!error.isEmpty()) {
            QVERIFY(till.clock.passWindow());
            QTRY_VERIFY(dialog && !dialog->isSaving());
            QCOMPARE(textOf(dialog, "paymentError"), error);
            QVERIFY(submit->isEnabled());
            QCOMPARE(textOf(page, "expenseDue"), QString("SAR 75.00"));
            *blind = false;
            QTest::mouseClick(submit, Qt::LeftButton);
            if (fault == QLatin1String("request")) {
                // Not shown by the read: asked before it goes again, and sent on Yes.
                auto *question = test::visibleDialog<ConfirmDialog>(till.window.get());
                QVERIFY(question);
                QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
            }
        }
        QTRY_COMPARE(textOf(page, "expenseDue"), QString("SAR 55.00"));
        QCOMPARE(till.messenger->currentText(), QString("Payment recorded"));
        QTRY_COMPARE(till.cloud.requestsOnHold(), 0); // a held request has reached the cloud
        QCOMPARE(till.expenses.paymentCount(1), std::size_t(2));
        QCOMPARE(till.requests("POST", "accounting/expenses/1/payments"), std::size_t(fault == QLatin1String("request") ? 2 : 1));
    }

    // A purchase payment and an expense payment whose request the link holds (the test lets it
    // through). Released inside the settling window: recorded once and shown. Held past it: the
    // dialog says it may have been recorded and the record keeps a mark; the next tap reads the
    // record first: when the held one has landed it counts as recorded without a send; else it
    // asks, naming when the first was sent: No sends nothing (and the page shows the held one
    // once it lands and the page is shown again), Yes sends once.
    void paymentLeftOpen_data()
    {
        QTest::addColumn<bool>("purchase");
        QTest::addColumn<QString>("release");
        for (const bool purchase : {true, false}) {
            const char *kind = purchase ? "purchase: " : "expense: ";
            for (const char *release : {"inside the window", "landed before the next tap", "after, not again", "after, again",
                                        "landed while asked, again"}) {
                QTest::newRow(qPrintable(QString::fromLatin1(kind) + QString::fromLatin1(release)))
                    << purchase << QString::fromLatin1(release);
            }
        }
    }
    void paymentLeftOpen()
    {
        QFETCH(bool, purchase);
        QFETCH(QString, release);
        const bool inside = release == QLatin1String("inside the window");
        PaymentsTill till;
        const QString path = purchase ? QStringLiteral("purchases/1") : QStringLiteral("expenses/1");
        const QString posted = purchase ? QStringLiteral("purchases/1/payments") : QStringLiteral("accounting/expenses/1/payments");
        const auto payments = [&]() { return purchase ? till.suppliers.paymentCount(1) : till.expenses.paymentCount(1); };
        // What the page shows still due: 80 on the purchase, 75 on the expense, less 20 a payment.
        const auto due = [&](QWidget *page) { return textOf(page, purchase ? "summaryOutstandingValue" : "expenseDue"); };
        const auto dueAfter = [&](int paid) { return QStringLiteral("SAR %1.00").arg((purchase ? 80 : 75) - 20 * paid); };
        QWidget *page = purchase ? static_cast<QWidget *>(openPurchase(till)) : openExpense(till);
        QVERIFY(page);
        QPointer<PaymentDialogFrame> dialog = purchase ? static_cast<PaymentDialogFrame *>(openPurchaseDialog(page))
                                                       : openDialog(qobject_cast<ExpenseDetailScreen *>(page));
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(QStringLiteral("20"));
        if (!purchase) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSource_cashier_drawer")), Qt::LeftButton);
        }
        const std::size_t paymentsBefore = payments();
        till.cloud.spoil("POST", test::wholePath(posted), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        auto *submit = dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit"));
        QTest::mouseClick(submit, Qt::LeftButton);
        QTRY_COMPARE(till.cloud.heldCount(), 1);
        QVERIFY(till.c->read(openWritesProvider).settling(path));
        if (inside) {
            QVERIFY(till.clock.passTimeOut());
            QTRY_VERIFY(shownIn(dialog, "paymentChecking"));
            till.cloud.releaseHeld();
            QVERIFY(till.clock.passInterval());
            QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
            QTRY_COMPARE(due(page), dueAfter(1));
            QCOMPARE(payments(), paymentsBefore + 1);
            QCOMPARE(till.requests("POST", posted), std::size_t(1));
            QVERIFY(!till.c->read(openWritesProvider).leftOpenSince(path));
            return;
        }

        const QString mayHaveLanded = QStringLiteral("The payment may have been recorded. Check the payments before sending it again.");
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(dialog && !dialog->isSaving());
        QCOMPARE(textOf(dialog, "paymentError"), mayHaveLanded);
        QVERIFY(!till.c->read(openWritesProvider).settling(path));
        const std::optional<QDateTime> sentAt = till.c->read(openWritesProvider).leftOpenSince(path);
        QVERIFY(sentAt);
        if (release == QLatin1String("landed before the next tap")) {
            till.cloud.releaseHeld();
            QTRY_COMPARE(till.cloud.requestsOnHold(), 0);
            QTest::mouseClick(submit, Qt::LeftButton);
            QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
            QTRY_COMPARE(due(page), dueAfter(1));
            QCOMPARE(payments(), paymentsBefore + 1);
            QCOMPARE(till.requests("POST", posted), std::size_t(1));
            QVERIFY(!till.c->read(openWritesProvider).leftOpenSince(path));
            return;
        }

        const std::size_t readsBefore = till.requests("GET", purchase ? "suppliers/1/transactions" : "accounting/expenses/1");
        QTest::mouseClick(submit, Qt::LeftButton);
        auto *question = test::visibleDialog<ConfirmDialog>(till.window.get());
        QVERIFY(question);
        QVERIFY(till.requests("GET", purchase ? "suppliers/1/transactions" : "accounting/expenses/1") > readsBefore);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("A payment sent at %1 may still reach the cloud. Pay again?")
                                    .arg(sentAt->toLocalTime().toString(QStringLiteral("HH:mm")))),
                 qPrintable(texts.join(QLatin1Char('|'))));
        if (release == QLatin1String("landed while asked, again")) {
            // The first payment lands while the question is open: "Pay again" reads the record
            // once more, finds it there and sends nothing.
            till.cloud.releaseHeld();
            QTRY_COMPARE(till.cloud.requestsOnHold(), 0);
            QCOMPARE(payments(), paymentsBefore + 1);
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
            QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
            QTRY_COMPARE(due(page), dueAfter(1));
            QCOMPARE(payments(), paymentsBefore + 1);
            QCOMPARE(till.requests("POST", posted), std::size_t(1));
            QVERIFY(!till.c->read(openWritesProvider).leftOpenSince(path));
            return;
        }
        if (release == QLatin1String("after, again")) {
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
            QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
            QTRY_COMPARE(due(page), dueAfter(1));
            QCOMPARE(till.requests("POST", posted), std::size_t(1)); // the held one has not arrived
            till.cloud.releaseHeld();
            QTRY_COMPARE(till.cloud.requestsOnHold(), 0);
            QCOMPARE(payments(), paymentsBefore + 2); // the manager chose to pay again
            QCOMPARE(till.requests("POST", posted), std::size_t(2));
            return;
        }
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_VERIFY(dialog && !dialog->isSaving() && submit->isEnabled());
        QCOMPARE(textOf(dialog, "paymentError"), QString::fromUtf8(kNothingSentAgainMessage));
        QCOMPARE(till.requests("POST", posted), std::size_t(0));
        QVERIFY(till.c->read(openWritesProvider).leftOpenSince(path));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentCancel")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(due(page), dueAfter(0));

        // The held payment lands with nobody waiting for it; the page, left and shown again,
        // shows it.
        till.cloud.releaseHeld();
        QTRY_COMPARE(till.cloud.requestsOnHold(), 0);
        QCOMPARE(payments(), paymentsBefore + 1);
        const QString back = purchase ? QStringLiteral("supplierDetailBack") : QStringLiteral("expensePageBack");
        QTest::mouseClick(page->findChild<QToolButton *>(back), Qt::LeftButton);
        if (purchase) {
            QTRY_VERIFY(!qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget()));
            page = openPurchase(till, false);
            QVERIFY(page);
                QTRY_COMPARE(due(page), dueAfter(1));
        } else {
            QTRY_COMPARE(textOf(till.child(QStringLiteral("expenseRow_1")), "expenseRowDue"), dueAfter(1));
        }
        QCOMPARE(till.requests("POST", posted), std::size_t(1));
    }

    // Two payments on one record, the first held on the link past its window and asked about
    // by the second ("Pay again"): each is read back by its own payment. The second answered at
    // once leaves the first open, and when the first lands later its late look finds it and the
    // page shows what the cloud holds; the second still out when the first lands is not told
    // recorded by the first's payment, only by its own.
    void aLaterPaymentLeavesTheEarlierOpen_data()
    {
        QTest::addColumn<bool>("purchase");
        QTest::addColumn<bool>("secondHeld");
        for (const bool purchase : {true, false}) {
            for (const bool secondHeld : {false, true}) {
                QTest::newRow(qPrintable(QString::fromLatin1(purchase ? "purchase" : "expense")
                                         + QString::fromLatin1(secondHeld ? ": the second still out" : ": the second answered")))
                    << purchase << secondHeld;
            }
        }
    }
    void aLaterPaymentLeavesTheEarlierOpen()
    {
        QFETCH(bool, purchase);
        QFETCH(bool, secondHeld);
        PaymentsTill till;
        const Kind kind = kindOf(till, purchase);
        QWidget *page = openRecord(till, purchase);
        QVERIFY(page);
        const std::size_t paymentsBefore = kind.payments();
        till.cloud.spoil("POST", test::wholePath(kind.posted), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        QPointer<PaymentDialogFrame> first = payFrom(page, purchase, QStringLiteral("40"));
        QVERIFY(first);
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(first && !first->isSaving());
        QCOMPARE(textOf(first, "paymentError"), QString::fromUtf8(kPaymentOutcomeUnknownMessage));
        QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("paymentCancel")), Qt::LeftButton);
        QTRY_VERIFY(!first);

        if (secondHeld) {
            till.cloud.spoil("POST", test::wholePath(kind.posted), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        }
        QPointer<PaymentDialogFrame> second = payFrom(page, purchase, QStringLiteral("30"));
        QVERIFY(second);
        auto *question = test::visibleDialog<ConfirmDialog>(till.window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        if (!secondHeld) {
            QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
            QTRY_COMPARE(kind.due(page), kind.dueAfter(30));
            QCOMPARE(till.c->read(openWritesProvider).leftOpen(kind.path).size(), std::size_t(1));
            till.cloud.releaseHeld();
        } else {
            QTRY_COMPARE(till.cloud.heldCount(), 2); // the second is out too
            QVERIFY(till.clock.passTimeOut());
            QTRY_VERIFY(second && shownIn(second, "paymentChecking"));
            till.cloud.releaseFirstHeld();
            QTRY_COMPARE(kind.payments(), paymentsBefore + 1);
            // The second's read-backs see the first's payment and do not take it for their own.
            const std::size_t reads = till.requests("GET", kind.read);
            QVERIFY(till.clock.advance(7 * writeSettling().intervalMs));
            QTRY_VERIFY(till.requests("GET", kind.read) > reads + 6);
            QVERIFY(second && second->isSaving());
            QVERIFY(till.messenger->currentText() != QString("Payment recorded"));
            till.cloud.releaseHeld();
            QVERIFY(till.clock.passInterval());
            QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
            QTRY_VERIFY(!second);
        }
        QVERIFY(till.clock.passLateInterval()); // the first's look after its window
        QTRY_COMPARE(kind.due(page), kind.dueAfter(70));
        QTRY_VERIFY(!till.c->read(openWritesProvider).anyUnder(kind.path));
        QCOMPARE(kind.payments(), paymentsBefore + 2);
        QCOMPARE(till.requests("POST", kind.posted), std::size_t(2));
    }

    // A payment of the same amount made from another till while the page was open is not this
    // one: the dialog's own payment, held on the link, is read back against the record as read
    // just before it went, so it is never told recorded while held; it stays open (the next tap
    // asks before sending), and once it lands the page shows both.
    void anotherTillsPaymentIsNotThisOne_data()
    {
        QTest::addColumn<bool>("purchase");
        QTest::newRow("purchase") << true;
        QTest::newRow("expense") << false;
    }
    void anotherTillsPaymentIsNotThisOne()
    {
        QFETCH(bool, purchase);
        PaymentsTill till;
        const Kind kind = kindOf(till, purchase);
        QWidget *page = openRecord(till, purchase);
        QVERIFY(page);
        const std::size_t paymentsBefore = kind.payments();
        if (purchase) {
            test::await(till.c->read(suppliersApiProvider).recordPayment(Json(1), Json{{"amount", 20}, {"method", "cash"}}));
        } else {
            test::await(till.c->read(expensesApiProvider)
                            .recordPayment(Json(1), Json{{"amount", 20}, {"method", "cash"}, {"source", "administration"}}));
        }
        till.cloud.spoil("POST", test::wholePath(kind.posted), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        QPointer<PaymentDialogFrame> dialog = payFrom(page, purchase, QStringLiteral("20"));
        QVERIFY(dialog);
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(dialog && !dialog->isSaving());
        QCOMPARE(textOf(dialog, "paymentError"), QString::fromUtf8(kPaymentOutcomeUnknownMessage));
        QVERIFY(till.messenger->currentText() != QString("Payment recorded"));
        QVERIFY(till.c->read(openWritesProvider).leftOpenSince(kind.path));
        // The next tap reads first and asks; No sends nothing.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        auto *question = test::visibleDialog<ConfirmDialog>(till.window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_VERIFY(dialog && !dialog->isSaving());
        QCOMPARE(till.requests("POST", kind.posted), std::size_t(1)); // the other till's
        till.cloud.releaseHeld();
        QVERIFY(till.clock.passLateInterval());
        QTRY_COMPARE(kind.due(page), kind.dueAfter(40));
        QTRY_VERIFY(!till.c->read(openWritesProvider).anyUnder(kind.path));
        QCOMPARE(kind.payments(), paymentsBefore + 2);
        QCOMPARE(till.requests("POST", kind.posted), std::size_t(2));
    }

    // A payment held past its window lands while its own dialog asks "Pay again?" (a floating
    // message standing in the question): the question goes first, the dialog closes as recorded,
    // and the till goes on; one payment reached the cloud.
    void aPaymentLandingUnderItsQuestionClosesItsDialog_data()
    {
        QTest::addColumn<bool>("purchase");
        QTest::newRow("purchase") << true;
        QTest::newRow("expense") << false;
    }
    void aPaymentLandingUnderItsQuestionClosesItsDialog()
    {
        QFETCH(bool, purchase);
        PaymentsTill till;
        const Kind kind = kindOf(till, purchase);
        QWidget *page = openRecord(till, purchase);
        QVERIFY(page);
        const std::size_t paymentsBefore = kind.payments();
        till.cloud.spoil("POST", test::wholePath(kind.posted), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        QPointer<PaymentDialogFrame> dialog = payFrom(page, purchase, QStringLiteral("20"));
        QVERIFY(dialog);
        QTRY_COMPARE(till.cloud.heldCount(), 1);
        QVERIFY(till.clock.passTimeOut()); // its answer is taken for lost
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(dialog && !dialog->isSaving());
        QCOMPARE(textOf(dialog, "paymentError"), QString::fromUtf8(kPaymentOutcomeUnknownMessage));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QPointer<ConfirmDialog> question = test::visibleDialog<ConfirmDialog>(till.window.get());
        QVERIFY(question);
        QCOMPARE(question->parent(), dialog.data());
        till.messenger->show(QStringLiteral("Standing in the question"), palette::secondary);
        QTRY_COMPARE(till.messenger->parentWidget(), question.data());

        till.cloud.releaseHeld();
        QTRY_COMPARE(till.cloud.requestsOnHold(), 0);
        QVERIFY(till.clock.passLateInterval()); // the look after the window sees it
        QTRY_VERIFY(!question);
        QTRY_VERIFY(!dialog);
        till.messenger->hideCurrent();
        QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
        QTRY_COMPARE(kind.due(page), kind.dueAfter(20));
        QCOMPARE(kind.payments(), paymentsBefore + 1);
        QCOMPARE(till.requests("POST", kind.posted), std::size_t(1));
        QVERIFY(!till.c->read(openWritesProvider).anyUnder(kind.path));
        // The till goes on: the record takes another payment.
        QPointer<PaymentDialogFrame> next = payFrom(page, purchase, QStringLiteral("5"));
        QVERIFY(next);
        QTRY_VERIFY(!next);
        QTRY_COMPARE(kind.payments(), paymentsBefore + 2);
    }

private:
    // What a payment sequence reads of either kind of record: its path in the book, where its
    // payments are posted and it is read, what the page shows due (80 on the purchase, 75 on
    // the expense, before these payments).
    struct Kind {
        QString path;
        QString posted;
        QString read;
        std::function<std::size_t()> payments;
        std::function<QString(QWidget *page)> due;
        double dueAtFirst = 0;
        QString dueAfter(double paid) const { return QStringLiteral("SAR %1").arg(dueAtFirst - paid, 0, 'f', 2); }
    };
    static Kind kindOf(PaymentsTill &till, bool purchase)
    {
        Kind kind;
        kind.path = purchase ? QStringLiteral("purchases/1") : QStringLiteral("expenses/1");
        kind.posted = purchase ? QStringLiteral("purchases/1/payments") : QStringLiteral("accounting/expenses/1/payments");
        kind.read = purchase ? QStringLiteral("suppliers/1/transactions") : QStringLiteral("accounting/expenses/1");
        kind.payments = [&till, purchase]() { return purchase ? till.suppliers.paymentCount(1) : till.expenses.paymentCount(1); };
        kind.due = [purchase](QWidget *page) { return textOf(page, purchase ? "summaryOutstandingValue" : "expenseDue"); };
        kind.dueAtFirst = purchase ? 80 : 75;
        return kind;
    }
    QWidget *openRecord(PaymentsTill &till, bool purchase)
    {
        return purchase ? static_cast<QWidget *>(openPurchase(till)) : openExpense(till);
    }
    // Opens the page's payment dialog and submits a payment of `amount` (an expense's from the
    // cashier drawer).
    QPointer<PaymentDialogFrame> payFrom(QWidget *page, bool purchase, const QString &amount)
    {
        QPointer<PaymentDialogFrame> dialog = purchase ? static_cast<PaymentDialogFrame *>(openPurchaseDialog(page))
                                                       : openDialog(qobject_cast<ExpenseDetailScreen *>(page));
        if (!dialog) {
            return dialog;
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(amount);
        if (!purchase) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSource_cashier_drawer")), Qt::LeftButton);
        }
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        return dialog;
    }
    // Fresh Farms with one received purchase of 120 of which 40 are paid, its page opened.
    SupplierDetailScreen *openPurchase(PaymentsTill &till, bool seed = true)
    {
        if (seed) {
            const qint64 id = till.suppliers.addSupplier(Json{{"name", "Fresh Farms"}});
            till.suppliers.addPurchase(id, Json{{"reference_number", "PO-1"}, {"status", "received"}, {"total", 120}, {"paid", 40}});
            till.showSuppliers();
        }
        QWidget *row = nullptr;
        (void)test::waitFor([&] { return (row = till.child(QStringLiteral("supplierRow_1"))) != nullptr && row->isVisible(); });
        if (!row) {
            return nullptr;
        }
        QTest::mouseClick(row, Qt::LeftButton);
        auto *page = qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget());
        (void)test::waitFor([&] { return page && page->findChild<QWidget *>(QStringLiteral("purchaseCard_1")); });
        return page;
    }
    RecordPurchasePaymentDialog *openPurchaseDialog(QWidget *page)
    {
        page->findChild<QWidget *>(QStringLiteral("purchaseCard_1"))->findChild<QPushButton *>(QStringLiteral("purchasePay"))->click();
        RecordPurchasePaymentDialog *dialog = nullptr;
        (void)test::waitFor([&] {
            dialog = page->findChild<RecordPurchasePaymentDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    // The list with one part-paid expense, its page opened from the row and fully read.
    ExpenseDetailScreen *openExpense(ExpensesTill &till)
    {
        till.expenses.add(partlyPaidExpense());
        till.show();
        QWidget *row = nullptr;
        (void)test::waitFor([&] { return (row = till.child(QStringLiteral("expenseRow_1"))) != nullptr; });
        if (!row) {
            return nullptr;
        }
        QTest::mouseClick(row, Qt::LeftButton);
        auto *page = till.top<ExpenseDetailScreen>();
        (void)test::waitFor([&] { return page && page->paymentsKnown(); });
        return page;
    }
    RecordExpensePaymentDialog *openDialog(ExpenseDetailScreen *page)
    {
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("recordExpensePayment")), Qt::LeftButton);
        RecordExpensePaymentDialog *dialog = nullptr;
        (void)test::waitFor([&] {
            dialog = page->findChild<RecordExpensePaymentDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    void fill(RecordExpensePaymentDialog *dialog, const QString &amount, const char *source)
    {
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(amount);
        if (*source) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSource_") + QString::fromLatin1(source)),
                              Qt::LeftButton);
        }
    }
};

CORVANE_TEST_MAIN(TestExpensePayments, QApplication)
#include "test_expense_payments.moc"
