// The expense list and the form of a new expense against the fake cloud's expense routes: the
// request of a page, the sums made on the till and the outstanding banner, the money reading
// of the expense records, the list's filters, pager, error pane and permissions, and the form's
// rules, body, server refusals, a create whose answer was lost, and leave guard.

#include "expenses_fixture.h"

#include "data/expenses/expenses.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "support/json_text.h"
#include "support/save_again.h"
#include "support/test_main.h"
#include "ui/expenses/expense_detail_screen.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/online_error_pane.h"
#include "ui/widgets/pager.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

using namespace corvane;
using test::ExpensesTill;
using test::FakeAnswer;

namespace {

Json expenseSeed(double amount, const char *status, double paid = 0)
{
    Json body{{"amount", amount}, {"expense_date", "2026-12-01"}, {"payment_status", status}, {"reference", "R"}};
    if (paid > 0) {
        body["paid_amount"] = paid;
        body["source"] = "cashier_drawer";
    }
    return body;
}

QString labelText(const ExpensesTill &till, const QString &name)
{
    const QLabel *label = till.child<QLabel>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

// Once a create is posted, the list of expenses answers 502 while `*blind` holds (the read back
// cannot be made). Cleared again when the returned guard goes.
auto blindListAfterCreate(ExpensesTill &till, std::shared_ptr<bool> blind)
{
    auto posted = std::make_shared<bool>(false);
    till.cloud.setAnswerFilter([blind, posted](const test::RecordedRequest &request, FakeAnswer &answer) {
        *posted = *posted || request.method == "POST";
        if (request.method == "GET" && *posted && *blind && request.apiPath.endsWith("accounting/expenses")) {
            answer = FakeAnswer::refused(502, "Bad gateway");
        }
    });
    return qScopeGuard([&till] { till.cloud.setAnswerFilter({}); });
}

} // namespace


class TestExpenses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }

    // Sums made on the till: fixed to the money's precision (brought within 0-20), grouped,
    // trailing zeros dropped, the currency where the sample puts it.
    void clientMoney_data()
    {
        QTest::addColumn<double>("sum");
        QTest::addColumn<QString>("money");
        QTest::addColumn<QString>("shown");
        QTest::newRow("grouped, zero dropped") << 1234.5 << R"({"precision":2})" << "1,234.5";
        QTest::newRow("1000.50") << 1000.50 << R"({"precision":2})" << "1,000.5";
        QTest::newRow("1000.00") << 1000.00 << R"({"precision":2})" << "1,000";
        QTest::newRow("precision 3") << 1000.0 << R"({"precision":3})" << "1,000";
        QTest::newRow("precision 0, no point") << 1234.4 << R"({"precision":0})" << "1,234";
        QTest::newRow("no precision: 2") << 2.125 << R"({})" << "2.13";
        QTest::newRow("precision above 20 kept at 20") << 1.5 << R"({"precision":400})" << "1.5";
        QTest::newRow("negative precision kept at 0") << 7.25 << R"({"precision":-3})" << "7";
        QTest::newRow("currency after") << 2500.0 << R"({"formatted":"1,500.00 IQD","currency":"IQD"})" << "2,500 IQD";
        QTest::newRow("currency before") << 12.5 << R"({"formatted":"$5.00"})" << "$ 12.5";
        QTest::newRow("fallback currency") << 12.0 << R"({"currency":"SAR"})" << "SAR 12";
        QTest::newRow("negative") << -1234.5 << R"({"precision":2})" << "-1,234.5";
    }
    void clientMoney()
    {
        QFETCH(double, sum);
        QFETCH(QString, money);
        QFETCH(QString, shown);
        const Json format = test::json(money.toUtf8().constData());
        QCOMPARE(expenseClientMoney(sum, &format), shown);
    }

    // The expense records' money is read as it stands: a wrapped value's `original` is not
    // looked into (the supplier pages read theirs another way).
    void moneyReading_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("map") << R"({"amount":12.5,"formatted":"SAR 12.50"})" << 12.5 << "SAR 12.50";
        QTest::newRow("numeric text") << R"({"amount":"7.25"})" << 7.25 << "7.25";
        QTest::newRow("unreadable text") << R"({"amount":"abc"})" << 0.0 << "abc";
        QTest::newRow("wrapped, not unwrapped") << R"({"original":{"amount":5,"formatted":"SAR 5"},"converted":{"amount":1}})"
                                                << 0.0 << "";
        QTest::newRow("not a map: 0, its text") << R"("12.00 SAR")" << 0.0 << "12.00 SAR";
        QTest::newRow("null") << "null" << 0.0 << "";
    }
    void moneyReading()
    {
        QFETCH(QString, value);
        QFETCH(double, amount);
        QFETCH(QString, text);
        const Json v = test::json(value.toUtf8().constData());
        QCOMPARE(expenseAmountOf(&v), amount);
        QCOMPARE(expenseMoneyText(&v), text);
    }

    // The banner adds what the owing rows still owe, in the first owing row's format; it is
    // left out when nothing is owed, and when the owing rows are in different currencies.
    void banner_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<qint64>("lastPage");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        const char *sar5 = R"({"due_amount":{"amount":5,"currency":"SAR","precision":2,"formatted":"SAR 5.00"}})";
        QTest::newRow("nothing owed") << R"([{"due_amount":{"amount":0}},{"id":2}])" << qint64(1) << "" << "";
        QTest::newRow("one page") << QString("[%1,%1]").arg(sar5) << qint64(1) << "Total outstanding" << "SAR 10";
        QTest::newRow("several pages") << QString("[%1]").arg(sar5) << qint64(3) << "Outstanding on this page" << "SAR 5";
        QTest::newRow("first owing row gives the format")
            << QString(R"([{"due_amount":{"amount":0,"precision":3}},%1,{"due_amount":{"amount":"1000.5","currency":"SAR","precision":0}}])")
                   .arg(sar5)
            << qint64(1) << "Total outstanding" << "SAR 1,005.5";
        QTest::newRow("due not a map counts 0") << QString(R"([{"due_amount":"99"},%1])").arg(sar5) << qint64(1)
                                                << "Total outstanding" << "SAR 5";
        QTest::newRow("mixed currencies: no banner")
            << QString(R"([%1,{"due_amount":{"amount":3,"currency":"USD","formatted":"$3.00"}}])").arg(sar5) << qint64(1) << ""
            << "";
        QTest::newRow("currency read from the formatted text")
            << QString(R"([%1,{"due_amount":{"amount":3,"formatted":"3.00 USD"}}])").arg(sar5) << qint64(1) << "" << "";
    }
    void banner()
    {
        QFETCH(QString, rows);
        QFETCH(qint64, lastPage);
        QFETCH(QString, caption);
        QFETCH(QString, value);
        std::vector<Json> items;
        for (const Json &row : test::json(rows.toUtf8().constData())) {
            items.push_back(row);
        }
        const std::optional<OutstandingBanner> banner = outstandingBanner(items, lastPage);
        QCOMPARE(banner.has_value(), !caption.isEmpty());
        if (banner) {
            QCOMPARE(banner->captionKey, caption);
            QCOMPARE(banner->value, value);
        }
    }

    // What a list page asks: page and per_page, the search and status only when set.
    void listRequest_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("query");
        QTest::newRow("first page") << "" << "page=1&per_page=30";
        QTest::newRow("search trimmed") << "search:  tea  " << "page=1&per_page=30&filters[search]=tea";
        QTest::newRow("blank search sends none") << "search:tea,search:   " << "page=1&per_page=30";
        QTest::newRow("status chip") << "chip:partially_paid" << "page=1&per_page=30&filters[payment_status]=partially_paid";
        QTest::newRow("All sends no status") << "chip:paid,chip:all" << "page=1&per_page=30";
        QTest::newRow("next page") << "next" << "page=2&per_page=30";
        QTest::newRow("search from page 2 starts at 1") << "next,search:tea" << "page=1&per_page=30&filters[search]=tea";
        QTest::newRow("chip from page 2 starts at 1") << "next,chip:paid" << "page=1&per_page=30&filters[payment_status]=paid";
    }
    void listRequest()
    {
        QFETCH(QString, action);
        QFETCH(QString, query);
        ExpensesTill till;
        for (int i = 0; i < 35; ++i) {
            till.expenses.add(expenseSeed(10, "unpaid"));
        }
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("expenseRow_35")));
        for (const QString &step : action.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            till.cloud.clearRequests();
            if (step == QLatin1String("next")) {
                QTest::mouseClick(till.child<QToolButton>(QStringLiteral("pagerNext")), Qt::LeftButton);
            } else if (step.startsWith(QLatin1String("search:"))) {
                auto *search = till.child<QLineEdit>(QStringLiteral("expenseSearch"));
                search->setText(step.mid(7));
                QTest::keyClick(search, Qt::Key_Return);
            } else if (step.startsWith(QLatin1String("chip:"))) {
                QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseFilter_") + step.mid(5)), Qt::LeftButton);
            }
            QTRY_VERIFY(till.requests("GET", "accounting/expenses") >= 1);
        }
        if (action.isEmpty()) {
            QTRY_VERIFY(till.requests("GET", "accounting/expenses") >= 1);
        }
        const auto sent = till.cloud.requestsTo("GET", "accounting/expenses");
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(sent.back().rawQuery)), query);
    }

    // Rows, the banner with the page's outstanding sum, and the pager of a page of 30; a
    // one-page list has no pager; the empty texts follow the search and status.
    void pageOnScreen()
    {
        ExpensesTill till;
        for (int i = 0; i < 31; ++i) {
            till.expenses.add(expenseSeed(100, "unpaid"));
        }
        till.expenses.add(expenseSeed(50, "partially_paid", 20));
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("expenseRow_32")));
        QCOMPARE(labelText(till, "expenseOutstandingCaption"), QString("Outstanding on this page"));
        // Newest first: the part-paid expense (30 due) and 29 of the unpaid ones (100 each).
        QCOMPARE(labelText(till, "expenseOutstandingValue"), QString("SAR 2,930"));
        auto *pager = till.child<Pager>(QStringLiteral("pager"));
        QVERIFY(pager->isVisible());
        QCOMPARE(pager->text(), QString("Page 1 of 2"));
        QVERIFY(!till.child<QToolButton>(QStringLiteral("pagerPrevious"))->isEnabled());
        QVERIFY(till.child<QToolButton>(QStringLiteral("pagerNext"))->isEnabled());
        auto *row = till.child(QStringLiteral("expenseRow_32"));
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("expenseRowDue"))->text(), QString("SAR 30.00"));
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("expenseRowTotal"))->text(), QString("SAR 50.00"));

        auto *search = till.child<QLineEdit>(QStringLiteral("expenseSearch"));
        QCOMPARE(search->placeholderText(), QString("Search — Expenses…"));
        search->setText(QStringLiteral("nothing like it"));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(labelText(till, "expensesEmpty"), QString("No expenses found"));
        QVERIFY(!pager->isVisible());
        QVERIFY(!till.child(QStringLiteral("expenseOutstanding")));

        ExpensesTill empty;
        empty.show();
        QTRY_COMPARE(labelText(empty, "expensesEmpty"), QString("No expenses yet"));
    }

    // In Arabic a row's Latin title and subtitle start at the right, beside the row's badge (Qt
    // aligns a label by its own text).
    void inArabicLatinTextStartsAtTheRight()
    {
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        ExpensesTill till;
        till.expenses.add(expenseSeed(100, "unpaid"));
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("expenseRow_1")));
        const auto labels = till.child(QStringLiteral("expenseRow_1"))->findChildren<QLabel *>();
        int latin = 0;
        for (const QLabel *label : labels) {
            if (label->objectName() == QLatin1String("expenseRowTitle") || label->text().contains(QStringLiteral("2026-"))) {
                ++latin;
                QCOMPARE(label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute), Qt::AlignRight | Qt::AlignAbsolute);
            }
        }
        QCOMPARE(latin, 2);
    }

    // In Arabic the expense page's figures and facts stand at the right, each beside its caption,
    // and its title at the start of its bar.
    void inArabicThePageReadsFromTheRight()
    {
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        ExpensesTill till;
        const qint64 id = till.expenses.add(expenseSeed(100, "partially_paid", 40));
        ExpenseDetailScreen page(*till.c, id, till.expenses.record(id));
        page.show();
        QTRY_VERIFY(page.findChild<QLabel *>(QStringLiteral("expenseDue")));
        for (const char *name : {"expenseHeaderTotal", "expensePaid", "expenseDue", "expenseFact_Reference", "expensePageTitle"}) {
            auto *label = page.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY2(label, name);
            QCOMPARE(label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute), Qt::AlignRight | Qt::AlignAbsolute);
        }
    }

    // A network failure reads as the online-only text, any other as the exception's text form;
    // Retry asks for the same page again.
    void errorPane_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("message");
        QTest::newRow("network") << true << "Expenses are online-only — connect to view them.";
        QTest::newRow("server") << false << "ApiException(server, 500): Expenses failed";
    }
    void errorPane()
    {
        QFETCH(bool, network);
        QFETCH(QString, message);
        ExpensesTill till;
        till.expenses.add(expenseSeed(10, "unpaid"));
        if (network) {
            // Twice: a read may be sent again by the network layer once.
            till.cloud.spoil("GET", test::wholePath(QStringLiteral("accounting/expenses")), test::LinkFault::dropRequest, 2);
        } else {
            till.expenses.setListFailure(500);
        }
        till.show();
        QTRY_COMPARE(labelText(till, "errorPaneMessage"), message);
        QTRY_VERIFY(till.child(QStringLiteral("onlineErrorPane"))->isVisible());
        QVERIFY(!till.child<Pager>(QStringLiteral("pager"))->isVisible());
        if (network) {
            return;
        }
        till.expenses.setListFailure(std::nullopt);
        const std::size_t before = till.requests("GET", "accounting/expenses");
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("errorPaneRetry")), Qt::LeftButton);
        QTRY_VERIFY(till.child(QStringLiteral("expenseRow_1")));
        QCOMPARE(till.requests("GET", "accounting/expenses"), before + 1);
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(till.cloud.lastRequest().rawQuery)),
                 QString("page=1&per_page=30"));
    }

    // "Add expense" needs admin.expenses.create; a set still loading (or none) allows it.
    void addButtonPermission_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("shown");
        QTest::newRow("may create") << QStringList{"admin.expenses.index", "admin.expenses.create"} << true;
        QTest::newRow("may only list") << QStringList{"admin.expenses.index"} << false;
    }
    void addButtonPermission()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, shown);
        ExpensesTill till(permissions);
        till.show();
        QTRY_COMPARE(till.child<QPushButton>(QStringLiteral("addExpense"))->isVisible(), shown);
        ExpensesTill open;
        open.show();
        QVERIFY(open.child<QPushButton>(QStringLiteral("addExpense"))->isVisible());
    }

    // The form's checks: every rule runs, several messages at once; nothing is sent when one fails.
    void formRules_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("amountError");
        QTest::addColumn<QString>("paidError");
        QTest::addColumn<QString>("sourceError");
        const QString valid = "Enter a valid amount";
        QTest::newRow("0 passes") << "0" << "" << "unpaid" << "" << false << "" << "" << "";
        QTest::newRow("-1") << "-1" << "" << "unpaid" << "" << false << valid << "" << "";
        QTest::newRow("letters") << "abc" << "" << "unpaid" << "" << false << valid << "" << "";
        QTest::newRow("blank") << "  " << "" << "unpaid" << "" << false << valid << "" << "";
        QTest::newRow("not finite") << "1e999" << "" << "unpaid" << "" << false << valid << "" << "";
        QTest::newRow("paid without source") << "10" << "" << "paid" << "" << false << "" << "" << "Choose the payment source";
        QTest::newRow("partial equal to the total") << "100" << "15" << "partially_paid" << "115" << true << ""
                                                     << "Paid amount must be less than the total" << "";
        QTest::newRow("partial of 0") << "100" << "" << "partially_paid" << "0" << true << ""
                                       << "Paid amount is required for a partial payment" << "";
        QTest::newRow("partial blank, no source, bad amount")
            << "x" << "" << "partially_paid" << "" << false << valid << "Paid amount is required for a partial payment"
            << "Choose the payment source";
        QTest::newRow("partial above, amount unreadable") << "x" << "" << "partially_paid" << "500" << true << valid << "" << "";
    }
    void formRules()
    {
        QFETCH(QString, amount);
        QFETCH(QString, tax);
        QFETCH(QString, status);
        QFETCH(QString, paid);
        QFETCH(bool, source);
        QFETCH(QString, amountError);
        QFETCH(QString, paidError);
        QFETCH(QString, sourceError);
        ExpensesTill till;
        till.show();
        ExpenseFormScreen *form = openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(amount);
        till.child<QLineEdit>(QStringLiteral("expenseTax"))->setText(tax);
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseStatus_") + status), Qt::LeftButton);
        if (auto *paidInput = till.child<QLineEdit>(QStringLiteral("expensePaidAmount")); paidInput->isVisible()) {
            paidInput->setText(paid);
        }
        if (source) {
            QTest::mouseClick(till.child<QPushButton>(QStringLiteral("paymentSource_cashier_drawer")), Qt::LeftButton);
        }
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        const auto shown = [&](const char *name) {
            auto *label = till.child<QLabel>(QString::fromLatin1(name));
            return label && label->isVisible() ? label->text() : QString();
        };
        QCOMPARE(shown("expenseAmountError"), amountError);
        QCOMPARE(shown("expensePaidAmountError"), paidError);
        QCOMPARE(shown("paymentSourceError"), sourceError);
        const bool valid = amountError.isEmpty() && paidError.isEmpty() && sourceError.isEmpty();
        if (valid) {
            QTRY_COMPARE(till.requests("POST", "accounting/expenses"), std::size_t(1));
        } else {
            QVERIFY(form->isVisible());
            QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(0));
        }
    }

    // The body the form sends, keys in order; numbers as typed (12 whole, 12.50 as 12.5).
    void formBody_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("body");
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QTest::newRow("untouched but amount")
            << "amount=12" << QString(R"({"amount":12,"expense_date":"%1","payment_status":"unpaid"})").arg(today);
        QTest::newRow("tax letters sends 0")
            << "amount=12.50;tax=abc"
            << QString(R"({"amount":12.5,"tax_amount":0,"expense_date":"%1","payment_status":"unpaid"})").arg(today);
        QTest::newRow("choices, texts trimmed")
            << "amount=100;category=1;supplier=1;method=card;reference=  R-1 ;notes=  fix  "
            << QString(R"({"amount":100,"category_id":12,"supplier_id":"s-7","expense_date":"%1","payment_method":"card",)"
                       R"("reference":"R-1","notes":"fix","payment_status":"unpaid"})")
                   .arg(today);
        QTest::newRow("partial with source")
            << "amount=100;tax=15;status=partially_paid;paid=40;source=administration"
            << QString(R"({"amount":100,"tax_amount":15,"expense_date":"%1","payment_status":"partially_paid","paid_amount":40,)"
                       R"("source":"administration"})")
                   .arg(today);
        QTest::newRow("source left out once unpaid again")
            << "amount=5;status=paid;source=cashier_drawer;status=unpaid"
            << QString(R"({"amount":5,"expense_date":"%1","payment_status":"unpaid"})").arg(today);
    }
    void formBody()
    {
        QFETCH(QString, steps);
        QFETCH(QString, body);
        ExpensesTill till;
        till.expenses.setMeta("categories", test::json(R"([{"id":12,"name":"Rent"}])"));
        till.expenses.setMeta("suppliers", test::json(R"([{"id":"s-7","name":"Fresh Farms"},"junk"])"));
        till.expenses.setMeta("payment_methods", test::json(R"([{"id":"cash","name":"Cash"},{"id":"card","name":"Card"}])"));
        till.show();
        openForm(till);
        for (const QString &step : steps.split(QLatin1Char(';'))) {
            const QString key = step.section(QLatin1Char('='), 0, 0);
            const QString value = step.section(QLatin1Char('='), 1);
            if (key == QLatin1String("amount") || key == QLatin1String("tax") || key == QLatin1String("reference")
                || key == QLatin1String("paid")) {
                const QString name = key == QLatin1String("paid") ? QStringLiteral("expensePaidAmount")
                                     : key == QLatin1String("tax") ? QStringLiteral("expenseTax")
                                     : key == QLatin1String("reference") ? QStringLiteral("expenseReference")
                                                                         : QStringLiteral("expenseAmount");
                till.child<QLineEdit>(name)->setText(value);
            } else if (key == QLatin1String("notes")) {
                till.child<QPlainTextEdit>(QStringLiteral("expenseNotes"))->setPlainText(value);
            } else if (key == QLatin1String("category") || key == QLatin1String("supplier")) {
                auto *box = till.child<QComboBox>(key == QLatin1String("category") ? QStringLiteral("expenseCategory")
                                                                                    : QStringLiteral("expenseSupplier"));
                box->setCurrentIndex(value.toInt());
            } else if (key == QLatin1String("method")) {
                auto *box = till.child<QComboBox>(QStringLiteral("expenseMethod"));
                box->setCurrentIndex(box->findData(value));
            } else if (key == QLatin1String("status")) {
                QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseStatus_") + value), Qt::LeftButton);
            } else if (key == QLatin1String("source")) {
                QTest::mouseClick(till.child<QPushButton>(QStringLiteral("paymentSource_") + value), Qt::LeftButton);
            }
        }
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        QTRY_COMPARE(till.requests("POST", "accounting/expenses"), std::size_t(1));
        QCOMPARE(QString::fromUtf8(till.cloud.requestsTo("POST", "accounting/expenses").front().body), body);
        // The answer is handled before the till goes away: a save still under way would reach the
        // till's state after it was destroyed.
        QTRY_VERIFY(!qobject_cast<ExpenseFormScreen *>(till.navigator->currentWidget())
                    || till.child<QLineEdit>(QStringLiteral("expenseAmount"))->isEnabled());
    }

    // The Total line follows the typing; the defaults stand in for missing meta lists.
    void formTotalAndDefaults()
    {
        ExpensesTill till;
        till.expenses.setMeta("payment_statuses", test::json(R"([{"id":"paid","name":"Settled"}])"));
        till.show();
        openForm(till);
        auto *total = till.child<QLabel>(QStringLiteral("expenseTotal"));
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("1000.5"));
        QVERIFY(!total->isVisible());
        till.child<QLineEdit>(QStringLiteral("expenseTax"))->setText(QStringLiteral("0.25"));
        QVERIFY(total->isVisible());
        QCOMPARE(total->text(), QString("Total: 1,000.75"));
        till.child<QLineEdit>(QStringLiteral("expenseTax"))->setText(QStringLiteral("abc"));
        QVERIFY(!total->isVisible());
        // Only the meta's status: none selected at first (unpaid is still what goes out).
        auto *settled = till.child<QPushButton>(QStringLiteral("expenseStatus_paid"));
        QCOMPARE(settled->text(), QString("Settled"));
        QVERIFY(!settled->property("selected").toBool());
        QVERIFY(!till.child(QStringLiteral("expenseStatus_unpaid")));
        QTest::mouseClick(settled, Qt::LeftButton);
        QVERIFY(till.child<QPushButton>(QStringLiteral("paymentSource_cashier_drawer"))->isVisible());
        QVERIFY(till.child<QPushButton>(QStringLiteral("paymentSource_administration"))->isVisible());
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("paymentSource_cashier_drawer")), Qt::LeftButton);
        QCOMPARE(labelText(till, "paymentSourceExplanation"), QString("Money leaves the open cashier drawer."));
    }

    // The form's drop-downs read like its text fields: white, with the same thin outline and
    // rounded corners (not the style's square grey box).
    void dropDownsLookLikeTheFields()
    {
        ExpensesTill till;
        till.show();
        openForm(till);
        const auto face = [](QWidget *w) { return w->grab().toImage(); };
        const QImage field = face(till.child<QLineEdit>(QStringLiteral("expenseReference")));
        for (const char *name : {"expenseCategory", "expenseSupplier", "expenseBranch", "expenseMethod"}) {
            auto *box = till.child<QComboBox>(QString::fromLatin1(name));
            QVERIFY(box);
            const QImage drop = face(box);
            const qreal ratio = drop.devicePixelRatio();
            const int middle = drop.height() / 2;
            // Its outline at the side, its white inside, and its corner as round as the field's.
            QCOMPARE(drop.pixelColor(0, middle), field.pixelColor(0, field.height() / 2));
            QCOMPARE(drop.pixelColor(int(6 * ratio), middle), QColor(Qt::white));
            QCOMPARE(drop.pixelColor(0, 0), field.pixelColor(0, 0));
        }
    }

    // A 422 puts the first message under its field; one that names no such field shows the
    // exception's message above Create. Inputs stay as typed, and Create, pressed by keyboard at
    // the end of the form, keeps the keyboard whole in view though the messages above push it.
    void formRefusals_data()
    {
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("amount list") << R"({"amount":["Too large.","Second."]})" << "expenseAmountError" << "Too large.";
        QTest::newRow("source text") << R"({"source":"Pick one."})" << "paymentSourceError" << "Pick one.";
        QTest::newRow("other field") << R"({"category_id":["Unknown category."]})" << "expenseFormError" << "Unknown category.";
    }
    void formRefusals()
    {
        QFETCH(QString, errors);
        QFETCH(QString, field);
        QFETCH(QString, message);
        ExpensesTill till;
        till.cloud.on("POST", "accounting/expenses",
                      FakeAnswer::json(422, Json{{"message", "Invalid"}, {"errors", test::json(errors.toUtf8().constData())}}));
        till.show();
        ExpenseFormScreen *form = openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("25"));
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseStatus_paid")), Qt::LeftButton);
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("paymentSource_administration")), Qt::LeftButton);
        auto *create = till.child<QPushButton>(QStringLiteral("expenseCreate"));
        create->setFocus(Qt::TabFocusReason);
        auto *bar = till.child<QScrollArea>(QStringLiteral("expenseFormScroll"))->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTest::keyClick(create, Qt::Key_Space);
        QTRY_COMPARE(labelText(till, field), message);
        QVERIFY(till.child<QLabel>(field)->isVisible());
        QVERIFY(!form->isSaving());
        QCOMPARE(till.child<QLineEdit>(QStringLiteral("expenseAmount"))->text(), QString("25"));
        QVERIFY(create->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(create));
        QTRY_COMPARE(create->visibleRegion().boundingRect(), create->rect());
    }

    // Create pressed by keyboard at the end of the form, its answer late: "Checking with the
    // cloud…" shows whole under Create (the window's bottom does not cut it), and Create stays
    // where it was, in both languages.
    void checkingLineShowsWholeUnderCreate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
    }
    void checkingLineShowsWholeUnderCreate()
    {
        QFETCH(QString, language);
        ExpensesTill till(std::nullopt, language);
        till.show();
        openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("25"));
        till.cloud.spoil("POST", test::wholePath(QStringLiteral("accounting/expenses")), test::LinkFault::held, 1,
                         test::FakeCloud::kUntilReleased);
        auto *create = till.child<QPushButton>(QStringLiteral("expenseCreate"));
        create->setFocus(Qt::TabFocusReason);
        auto *bar = till.child<QScrollArea>(QStringLiteral("expenseFormScroll"))->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const QPoint before = create->mapTo(till.window.get(), QPoint(0, 0));
        QTest::keyClick(create, Qt::Key_Space);
        QVERIFY(till.clock.passTimeOut());
        auto *checking = till.child<QLabel>(QStringLiteral("expenseFormChecking"));
        QTRY_VERIFY(checking->isVisible());
        QCOMPARE(checking->visibleRegion().boundingRect(), checking->rect());
        QCOMPARE(create->mapTo(till.window.get(), QPoint(0, 0)), before);
        till.cloud.releaseHeld();
        QVERIFY(till.clock.passInterval());
        // Found made once it lands: the form closes as created.
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
    }

    // A successful create closes the form with "Expense created" and the list beneath fetches
    // its page again, so the new expense shows.
    void createRefreshesTheList()
    {
        ExpensesTill till;
        till.show();
        QTRY_COMPARE(labelText(till, "expensesEmpty"), QString("No expenses yet"));
        openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("40"));
        till.child<QLineEdit>(QStringLiteral("expenseReference"))->setText(QStringLiteral("NEW-1"));
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        QCOMPARE(till.messenger->currentText(), QString("Expense created"));
        QTRY_VERIFY(till.child(QStringLiteral("expenseRow_1")));
        QCOMPARE(labelText(till, "expenseOutstandingValue"), QString("SAR 40"));
    }

    // By keyboard: the form opened from "Add expense" hands the keyboard back to it once the
    // expense is created (not to the top bar's menu button).
    void createGivesTheKeyboardBack()
    {
        ExpensesTill till;
        till.show();
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        QTRY_COMPARE(labelText(till, "expensesEmpty"), QString("No expenses yet"));
        auto *add = till.child<QPushButton>(QStringLiteral("addExpense"));
        QTRY_VERIFY(add->isVisible());
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
        QVERIFY(till.top<ExpenseFormScreen>());
        QTRY_VERIFY(till.child(QStringLiteral("expenseAmount")));
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("40"));
        auto *create = till.child<QPushButton>(QStringLiteral("expenseCreate"));
        create->setFocus(Qt::TabFocusReason);
        QTest::keyClick(create, Qt::Key_Space);
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(till.child<QPushButton>(QStringLiteral("addExpense"))));
    }

    // A new expense whose answer never came is read back by its category, total and date among
    // the expenses listed (a list row gives the total of the amount and tax sent, not the
    // amount): found, the form closes as created; not found through the
    // settling window, or when the cloud cannot be read back, the form says it may have been
    // recorded (the request may still land), and a second Create looks first and sends only what
    // is not there.
    void createWithALostAnswer_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("twinBefore"); // an identical expense made earlier
        QTest::addColumn<bool>("blind");      // the list cannot be read until the second Create
        QTest::addColumn<QString>("failure"); // what the first Create shows ("" when it closes)
        QTest::addColumn<QString>("tax");
        const QString unknown = QStringLiteral("The expense may have been recorded. Check the list before sending it again.");
        const int drop = int(test::LinkFault::dropAnswer);
        QTest::newRow("answer lost, by reference") << drop << "EXP-DROP-1" << false << false << "" << "";
        QTest::newRow("answer lost, by category, amount, date and note") << drop << "" << false << false << "" << "";
        QTest::newRow("answer lost, with tax, by its total") << drop << "" << false << false << "" << "9.5";
        QTest::newRow("answer lost, an identical older expense") << drop << "" << true << false << "" << "";
        QTest::newRow("captive portal page") << int(test::LinkFault::portal) << "EXP-DROP-1" << false << false << "" << "";
        QTest::newRow("request lost") << int(test::LinkFault::dropRequest) << "EXP-DROP-1" << false << false << unknown << "";
        QTest::newRow("answer lost, list unreadable after it, with a reference") << drop << "EXP-DROP-1" << false << true << unknown << "";
        QTest::newRow("answer lost, list unreadable after it") << drop << "" << false << true << unknown << "";
    }
    void createWithALostAnswer()
    {
        QFETCH(int, fault);
        QFETCH(QString, reference);
        QFETCH(bool, twinBefore);
        QFETCH(bool, blind);
        QFETCH(QString, failure);
        QFETCH(QString, tax);
        ExpensesTill till;
        till.expenses.setMeta("categories", test::json(R"([{"id":12,"name":"Rent"}])"));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        if (twinBefore) {
            till.expenses.add(Json{{"amount", 60}, {"category_id", 12}, {"expense_date", today.toStdString()},
                                   {"notes", "Window glass"}, {"payment_status", "unpaid"}});
        }
        const std::size_t before = till.expenses.expenseCount();
        till.show();
        ExpenseFormScreen *form = openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("60"));
        till.child<QLineEdit>(QStringLiteral("expenseTax"))->setText(tax);
        till.child<QComboBox>(QStringLiteral("expenseCategory"))->setCurrentIndex(1);
        till.child<QLineEdit>(QStringLiteral("expenseReference"))->setText(reference);
        till.child<QPlainTextEdit>(QStringLiteral("expenseNotes"))->setPlainText(QStringLiteral("Window glass"));
        till.cloud.spoil("POST", test::wholePath(QStringLiteral("accounting/expenses")), test::LinkFault(fault));
        // Blind: the list is read before the create, then cannot be read until the second Create.
        auto readBackBlind = std::make_shared<bool>(blind);
        const auto noFilter = blindListAfterCreate(till, readBackBlind);
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        const bool inCloud = fault != int(test::LinkFault::dropRequest);
        if (!failure.isEmpty()) {
            QVERIFY(till.clock.passWindow());
            QTRY_VERIFY(!form->isSaving());
            QCOMPARE(labelText(till, "expenseFormError"), failure);
            QCOMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(form));
            QCOMPARE(till.expenses.expenseCount(), before + (inCloud ? 1 : 0));
            // The manager taps Create again once the cloud answers.
            *readBackBlind = false;
            QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
            if (!inCloud) {
                // Not found, and the first may still land: the form asks before a second send.
                // Declined, nothing goes; tapped again and confirmed, it goes once.
                QTRY_VERIFY(test::createAnotherQuestion(till.window.get()));
                QTest::mouseClick(test::createAnotherQuestion(till.window.get())->findChild<QPushButton *>(QStringLiteral("noButton")),
                                  Qt::LeftButton);
                QTRY_VERIFY(!form->isSaving());
                QCOMPARE(labelText(till, "expenseFormError"), QString::fromUtf8(kNothingSentAgainMessage));
                QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(1));
                QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
                QTRY_VERIFY(test::createAnotherQuestion(till.window.get()));
                QTest::mouseClick(test::createAnotherQuestion(till.window.get())->findChild<QPushButton *>(QStringLiteral("yesButton")),
                                  Qt::LeftButton);
            }
        }
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        QCOMPARE(till.messenger->currentText(), QString("Expense created"));
        QCOMPARE(till.expenses.expenseCount(), before + 1);
        QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(inCloud ? 1 : 2));
    }

    // Two real expenses of one category, amount and date: the first's answer is lost and its
    // read-back finds it; the second, from a new form with another reference, is sent and made,
    // never taken for the first. The cloud holds both.
    void twoExpensesOfOneAmountAndDateAreTwo()
    {
        ExpensesTill till;
        till.expenses.setMeta("categories", test::json(R"([{"id":12,"name":"Rent"}])"));
        const std::size_t before = till.expenses.expenseCount();
        till.show();
        const auto create = [this, &till](const QString &reference) {
            ExpenseFormScreen *form = openForm(till);
            form->findChild<QLineEdit *>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("358.21"));
            form->findChild<QComboBox *>(QStringLiteral("expenseCategory"))->setCurrentIndex(1);
            form->findChild<QLineEdit *>(QStringLiteral("expenseReference"))->setText(reference);
            QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        };
        till.cloud.spoil("POST", test::wholePath(QStringLiteral("accounting/expenses")), test::LinkFault::dropAnswer);
        create(QStringLiteral("A"));
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        QCOMPARE(till.messenger->currentText(), QString("Expense created"));
        till.messenger->hideCurrent();
        create(QStringLiteral("B"));
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        QCOMPARE(till.messenger->currentText(), QString("Expense created"));
        QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(2));
        QCOMPARE(till.expenses.expenseCount(), before + 2);
    }

    // A create whose answer is lost while the list cannot be read is left open; a note is added
    // during its check. Once the list reads again, Create finds the expense the first one made:
    // nothing more goes (no second create, no change of it), and the form does not call it
    // created as it stands now: it says the changes were not saved and keeps them as typed. The
    // form holds that expense: a further Create still sends nothing.
    void aNoteAddedDuringTheCheckIsToldNotSaved()
    {
        const QString notSaved = QStringLiteral("The expense was created as first sent. The changes made since were not saved.");
        ExpensesTill till;
        till.expenses.setMeta("categories", test::json(R"([{"id":12,"name":"Rent"}])"));
        const std::size_t before = till.expenses.expenseCount();
        till.show();
        ExpenseFormScreen *form = openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("60"));
        till.child<QComboBox>(QStringLiteral("expenseCategory"))->setCurrentIndex(1);
        till.child<QLineEdit>(QStringLiteral("expenseReference"))->setText(QStringLiteral("EXP-V9"));
        till.cloud.spoil("POST", test::wholePath(QStringLiteral("accounting/expenses")), test::LinkFault::dropAnswer);
        auto blind = std::make_shared<bool>(true);
        const auto noFilter = blindListAfterCreate(till, blind);
        // Every write the till sends from here on (the create, and anything after it).
        const std::size_t writesBefore = till.cloud.requests().size();
        const auto writes = [&till, writesBefore] {
            std::size_t count = 0;
            for (std::size_t i = writesBefore; i < till.cloud.requests().size(); ++i) {
                count += till.cloud.requests()[i].method != "GET" ? 1 : 0;
            }
            return count;
        };
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(!form->isSaving());
        QCOMPARE(labelText(till, "expenseFormError"),
                 QStringLiteral("The expense may have been recorded. Check the list before sending it again."));
        QCOMPARE(till.expenses.expenseCount(), before + 1);
        auto *notes = till.child<QPlainTextEdit>(QStringLiteral("expenseNotes"));
        notes->setPlainText(QStringLiteral("Paid to the landlord"));
        *blind = false;
        for (int create = 0; create < 2; ++create) {
            const std::size_t reads = till.requests("GET", "accounting/expenses");
            QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
            // The first Create reads the list and finds it; the next one holds it already.
            QTRY_VERIFY((create > 0 || till.requests("GET", "accounting/expenses") > reads) && !form->isSaving());
            QCOMPARE(labelText(till, "expenseFormError"), notSaved);
            QCOMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(form));
            QVERIFY(till.messenger->currentText() != QLatin1String("Expense created"));
            QCOMPARE(notes->toPlainText(), QStringLiteral("Paid to the landlord"));
            QVERIFY(form->isDirty());
            QCOMPARE(writes(), std::size_t(1));
            QCOMPARE(till.expenses.expenseCount(), before + 1);
        }
        Json made;
        for (qint64 id = 1; id <= qint64(till.expenses.expenseCount()) + 1; ++id) {
            if (jsonTextOf(till.expenses.record(id), "reference") == QLatin1String("EXP-V9")) {
                made = till.expenses.record(id);
            }
        }
        QVERIFY(made.is_object());
        QCOMPARE(jsonTextOf(made, "notes"), QString());
        // Back asks without "Save changes" (no Create could save the note): Cancel stays.
        QTest::mouseClick(till.child<QToolButton>(QStringLiteral("expensePageBack")), Qt::LeftButton);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = till.window->findChild<QWidget *>(QStringLiteral("unsavedChangesDialog"))) && question->isVisible());
        QVERIFY(!question->findChild<QPushButton *>(QStringLiteral("unsavedSave"))->isVisible());
        QVERIFY(question->findChild<QPushButton *>(QStringLiteral("unsavedDiscard"))->isVisible());
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("The expense was created as first sent. Leave without the changes made since?")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("unsavedCancel")), Qt::LeftButton);
        QTRY_VERIFY(!till.window->findChild<QWidget *>(QStringLiteral("unsavedChangesDialog")));
        QCOMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(form));
        // Put back as it went, the form is the expense made: told created, and it closes.
        notes->setPlainText(QString());
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        QCOMPARE(till.messenger->currentText(), QString("Expense created"));
        QCOMPARE(writes(), std::size_t(1));
        QCOMPARE(till.expenses.expenseCount(), before + 1);
    }

    // A Create left open is known by what a user would call the same expense (its category,
    // amount and date) while it is unknown: while the list cannot be read the form says the
    // cloud could not be checked (nothing sent), and a new Add form for the same expense, a note
    // added, asks before sending ("Create another?"); answered no, nothing goes and it says so.
    void createLeftOpenAsksFromANewForm()
    {
        const QString unknown = QStringLiteral("The expense may have been recorded. Check the list before sending it again.");
        ExpensesTill till;
        till.expenses.setMeta("categories", test::json(R"([{"id":12,"name":"Rent"}])"));
        const std::size_t before = till.expenses.expenseCount();
        till.show();
        // The form's own fields (the one left may linger until deleted).
        const auto fill = [](ExpenseFormScreen *page) {
            page->findChild<QLineEdit *>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("60"));
            page->findChild<QComboBox *>(QStringLiteral("expenseCategory"))->setCurrentIndex(1);
            page->findChild<QLineEdit *>(QStringLiteral("expenseReference"))->setText(QStringLiteral("EXP-OPEN-1"));
        };
        const auto create = [](ExpenseFormScreen *page) {
            QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        };
        const auto error = [](ExpenseFormScreen *page) {
            return page->findChild<QLabel *>(QStringLiteral("expenseFormError"))->text();
        };
        ExpenseFormScreen *form = openForm(till);
        fill(form);
        till.cloud.spoil("POST", test::wholePath(QStringLiteral("accounting/expenses")), test::LinkFault::dropRequest);
        create(form);
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(!form->isSaving());
        QCOMPARE(error(form), unknown);

        till.expenses.setListFailure(502);
        const std::size_t reads = till.requests("GET", "accounting/expenses");
        create(form);
        QTRY_VERIFY(till.requests("GET", "accounting/expenses") > reads);
        QTRY_VERIFY(!form->isSaving());
        QCOMPARE(error(form), QString::fromUtf8(kWriteNotCheckedMessage));
        QVERIFY(form->findChild<QLabel *>(QStringLiteral("expenseFormError"))->isVisible());
        QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(1));
        till.expenses.setListFailure(std::nullopt);

        QTest::mouseClick(till.child<QToolButton>(QStringLiteral("expensePageBack")), Qt::LeftButton);
        QPushButton *discard = nullptr;
        QTRY_VERIFY((discard = till.window->findChild<QPushButton *>(QStringLiteral("unsavedDiscard"))) && discard->isVisible());
        QTest::mouseClick(discard, Qt::LeftButton);
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        form = openForm(till);
        fill(form);
        form->findChild<QPlainTextEdit *>(QStringLiteral("expenseNotes"))->setPlainText(QStringLiteral("Front door"));
        create(form);
        QTRY_VERIFY(test::createAnotherQuestion(till.window.get()));
        QTest::mouseClick(test::createAnotherQuestion(till.window.get())->findChild<QPushButton *>(QStringLiteral("noButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!form->isSaving());
        QCOMPARE(error(form), QString::fromUtf8(kNothingSentAgainMessage));
        QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(1));
        QCOMPARE(till.expenses.expenseCount(), before);
    }

    // Back from an untouched form closes it at once; after a change the unsaved-changes dialog
    // asks: Cancel stays, Discard leaves without sending, Save sends (an invalid form stays).
    void leaveGuard_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("posts");
        QTest::newRow("untouched") << "" << "" << true << 0;
        QTest::newRow("cancel") << "12" << "unsavedCancel" << false << 0;
        QTest::newRow("discard") << "12" << "unsavedDiscard" << true << 0;
        QTest::newRow("save") << "12" << "unsavedSave" << true << 1;
        QTest::newRow("save invalid") << "-3" << "unsavedSave" << false << 0;
    }
    void leaveGuard()
    {
        QFETCH(QString, amount);
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(int, posts);
        ExpensesTill till;
        till.show();
        ExpenseFormScreen *form = openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(amount);
        QTest::mouseClick(till.child<QToolButton>(QStringLiteral("expensePageBack")), Qt::LeftButton);
        if (!answer.isEmpty()) {
            QPushButton *button = nullptr;
            QTRY_VERIFY((button = till.window->findChild<QPushButton *>(answer)) && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        if (closed) {
            QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        } else {
            QTRY_VERIFY(!till.window->findChild<QWidget *>(QStringLiteral("unsavedChangesDialog")));
            QCOMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(form));
        }
        QTRY_COMPARE(int(till.requests("POST", "accounting/expenses")), posts);
    }

    // "Save changes" with a slow cloud: Back and Escape while the expense is out ask nothing
    // and leave nothing; the answer closes the form.
    void guardAsksOnceWhileSending()
    {
        ExpensesTill till;
        till.show();
        ExpenseFormScreen *form = openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("12"));
        till.cloud.holdAnswers("POST", test::wholePath(QStringLiteral("accounting/expenses")));
        auto *back = till.child<QToolButton>(QStringLiteral("expensePageBack"));
        QTest::mouseClick(back, Qt::LeftButton);
        QPushButton *save = nullptr;
        QTRY_VERIFY((save = till.window->findChild<QPushButton *>(QStringLiteral("unsavedSave"))) && save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY(form->isSaving());
        QTRY_VERIFY(!till.window->findChild<QWidget *>(QStringLiteral("unsavedChangesDialog")));
        QTest::mouseClick(back, Qt::LeftButton);
        QTest::keyClick(form, Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(!till.window->findChild<QWidget *>(QStringLiteral("unsavedChangesDialog")));
        QCOMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(form));
        QTRY_COMPARE(till.cloud.heldAnswers(), 1); // the expense has reached the cloud
        QCOMPARE(till.cloud.releaseAnswers(), 1);
        QTRY_COMPARE(till.navigator->currentWidget(), static_cast<QWidget *>(till.screen));
        QCOMPARE(till.messenger->currentText(), QString("Expense created"));
        QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(1));
    }

    // A paid amount shown as wrong loses its message as soon as it is corrected.
    void paidErrorGoesWhenCorrected()
    {
        ExpensesTill till;
        till.show();
        openForm(till);
        till.child<QLineEdit>(QStringLiteral("expenseAmount"))->setText(QStringLiteral("100"));
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseStatus_partially_paid")), Qt::LeftButton);
        auto *paid = till.child<QLineEdit>(QStringLiteral("expensePaidAmount"));
        paid->setText(QStringLiteral("100"));
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("expenseCreate")), Qt::LeftButton);
        auto *message = till.child<QLabel>(QStringLiteral("expensePaidAmountError"));
        QVERIFY(message->isVisible());
        paid->setText(QStringLiteral("10"));
        QVERIFY(!message->isVisible());
        QCOMPARE(till.requests("POST", "accounting/expenses"), std::size_t(0));
    }

    // A failed meta request shows the pane; Retry asks again and the form follows.
    void metaFailure()
    {
        ExpensesTill till;
        auto failing = std::make_shared<bool>(true);
        till.cloud.on("GET", "accounting/expenses/form/meta", [failing](const test::RecordedRequest &) {
            return std::exchange(*failing, false) ? FakeAnswer::refused(503, "Down for maintenance")
                                                  : FakeAnswer::wrapped(Json::object());
        });
        till.show();
        auto *form = openForm(till, /*waitForForm=*/false);
        QTRY_COMPARE(form->findChild<QLabel *>(QStringLiteral("errorPaneMessage"))->text(),
                     QString("ApiException(server, 503): Down for maintenance"));
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("errorPaneRetry")), Qt::LeftButton);
        QTRY_VERIFY(till.child(QStringLiteral("expenseAmount")));
        QCOMPARE(till.requests("GET", "accounting/expenses/form/meta"), std::size_t(2));
    }

private:
    ExpenseFormScreen *openForm(ExpensesTill &till, bool waitForForm = true)
    {
        auto *add = till.child<QPushButton>(QStringLiteral("addExpense"));
        if (!add || !add->isVisible()) {
            QTest::qWait(0);
        }
        QTest::mouseClick(till.child<QPushButton>(QStringLiteral("addExpense")), Qt::LeftButton);
        auto *form = till.top<ExpenseFormScreen>();
        if (waitForForm && form) {
            (void)test::waitFor([&] { return till.child(QStringLiteral("expenseAmount")) != nullptr; });
        }
        return form;
    }
};

CORVANE_TEST_MAIN(TestExpenses, QApplication)
#include "test_expenses.moc"
