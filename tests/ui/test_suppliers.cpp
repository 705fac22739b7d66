// The suppliers against the fake cloud's supplier routes: how purchase amounts are read, the
// requests of the list, the page and the payments, the list (search, rows, who may open them,
// the error pane), a supplier's page (summary, purchase cards, filters, delete), and the
// payment dialog of a purchase: its checks, bodies and refusals, held open while the payment is
// sent, and a payment through a faulty link (its answer lost, a portal's page, a stall): never
// shown recorded when it is not, never sent twice.

#include "expenses_fixture.h"

#include "core/provider.h"
#include "data/remote/open_writes.h"
#include "support/open_writes_probe.h"
#include "data/expenses/expenses.h"
#include "data/locale/locale_store.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/suppliers/suppliers.h"
#include "data/tenant/tenant_store.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_suppliers_cloud.h"
#include "support/json_text.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "support/tab_walk.h"
#include "support/visible_dialog.h"
#include "ui/suppliers/supplier_detail_screen.h"
#include "ui/suppliers/suppliers_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/pager.h"
#include "ui/widgets/status_chip.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeAnswer;

namespace {

// The back office's till with the supplier routes, the supplier list as its home screen.
struct SuppliersTill : test::BackOfficeTill {
    test::FakeSuppliersCloud suppliers{cloud};

    using BackOfficeTill::BackOfficeTill;

    void show()
    {
        showHome([this](QWidget *parent) { return new SuppliersScreen(*c, parent); }, QSize(1024, 768));
    }
    SuppliersApi api() const { return c->read(suppliersApiProvider); }
};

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

// Fresh Farms with one received purchase of 120 of which 40 are paid (80 due).
qint64 seedFarm(test::FakeSuppliersCloud &suppliers)
{
    suppliers.setBranches(test::json(R"([{"id":3,"name":"Downtown"}])"));
    const qint64 id = suppliers.addSupplier(Json{{"name", "Fresh Farms"}, {"phone", "0500"}, {"branch_id", 3}});
    suppliers.addPurchase(id, Json{{"reference_number", "PO-1"}, {"status", "received"}, {"total", 120}, {"paid", 40},
                                   {"created_at", "2026-12-08 09:00:00"}});
    return id;
}

} // namespace

class TestSuppliers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyCorvaneTheme(*qApp);
    }

    // The supplier readers unwrap `original`; the expense readers read a map as it stands.
    void moneyReaders_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("converted");
        QTest::addColumn<QString>("editable");
        QTest::addColumn<double>("expenseAmount");
        QTest::newRow("plain") << R"({"amount":12.5,"precision":2,"currency":"SAR","formatted":"SAR 12.50"})" << "SAR 12.50" << 12.5
                               << "" << "12.5" << 12.5;
        QTest::newRow("wrapped, other currency")
            << R"({"original":{"amount":"100.00","currency":"USD","formatted":"$100.00"},"converted":{"amount":375,"currency":"SAR","formatted":"SAR 375.00"}})"
            << "$100.00" << 100.0 << "SAR 375.00" << "100" << 0.0;
        QTest::newRow("wrapped, same currency")
            << R"({"original":{"amount":5,"currency":"SAR"},"converted":{"amount":5,"currency":"SAR"}})" << "5" << 5.0 << "" << "5" << 0.0;
        QTest::newRow("neither original nor amount") << R"({"formatted":"SAR 1"})" << "" << 0.0 << "" << "" << 0.0;
        QTest::newRow("precision above 20") << R"({"amount":0.5,"precision":99})" << "0.5" << 0.5 << "" << "0.5" << 0.5;
        QTest::newRow("precision below 0") << R"({"amount":12.4,"precision":-3})" << "12.4" << 12.4 << "" << "12" << 12.4;
        QTest::newRow("unreadable amount") << R"({"amount":"abc"})" << "abc" << 0.0 << "" << "0" << 0.0;
        QTest::newRow("not finite") << R"({"amount":"1e999"})" << "1e999" << 0.0 << "" << "0" << 0.0;
    }
    void moneyReaders()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(double, amount);
        QFETCH(QString, converted);
        QFETCH(QString, editable);
        QFETCH(double, expenseAmount);
        const Json money = test::json(value.toUtf8().constData());
        QCOMPARE(supplierMoneyText(&money), text);
        QCOMPARE(supplierAmountOf(&money), amount);
        QCOMPARE(supplierConvertedText(&money), converted);
        QCOMPARE(supplierEditableAmount(&money), editable);
        if (!text.startsWith(QLatin1String("1e"))) {
            QCOMPARE(expenseAmountOf(&money), expenseAmount);
        }
    }

    // What each call sends: method, encoded path with its query, and the body.
    void requestRows_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("body");
        QTest::newRow("list") << 0 << QByteArray("GET") << "suppliers" << "page=2&per_page=30" << "";
        QTest::newRow("list, search") << 1 << QByteArray("GET") << "suppliers" << "page=1&per_page=30&filters%5Bsearch%5D=farm%20co"
                                      << "";
        QTest::newRow("show") << 2 << QByteArray("GET") << "suppliers/1" << "" << "";
        QTest::newRow("purchases") << 3 << QByteArray("GET") << "suppliers/1/transactions" << "page=3&per_page=30" << "";
        QTest::newRow("purchases, unpaid") << 4 << QByteArray("GET") << "suppliers/1/transactions"
                                           << "page=1&per_page=30&filters%5Bpayment_status%5D=unpaid" << "";
        QTest::newRow("payment") << 5 << QByteArray("POST") << "purchases/1/payments" << ""
                                 << R"({"amount":10,"method":"cash"})";
        QTest::newRow("delete") << 6 << QByteArray("DELETE") << "suppliers/1" << "" << "";
    }
    void requestRows()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QString, body);
        SuppliersTill till;
        seedFarm(till.suppliers);
        const SuppliersApi api = till.api();
        switch (call) {
        case 0: test::await(api.list(SupplierQuery{2, QString()})); break;
        case 1: test::await(api.list(SupplierQuery{1, QStringLiteral("farm co")})); break;
        case 2: test::await(api.show(1)); break;
        case 3: test::await(api.transactions(PurchaseQuery{3, std::nullopt, 1})); break;
        case 4: test::await(api.transactions(PurchaseQuery{1, QStringLiteral("unpaid"), 1})); break;
        case 5: test::await(api.recordPayment(Json(1), Json{{"amount", 10}, {"method", "cash"}})); break;
        default: test::await(api.destroy(1)); break;
        }
        const test::RecordedRequest &request = till.cloud.lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(QString::fromUtf8(request.apiPath), path);
        QCOMPARE(QString::fromUtf8(request.rawQuery), query);
        QCOMPARE(QString::fromUtf8(request.body), body);
    }

    // The list: rows with their subtitle; a search of blanks lists all from page 1; a new search
    // starts at page 1; the pager's arrows; the empty texts.
    void listSearchAndPages()
    {
        SuppliersTill till;
        seedFarm(till.suppliers);
        for (int i = 0; i < 64; ++i) {
            till.suppliers.addSupplier(Json{{"name", QStringLiteral("Vendor %1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                                            {"email", "v@example.com"}});
        }
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("supplierRow_1")));
        QCOMPARE(textOf(till.child(QStringLiteral("supplierRow_1")), "supplierRowSubtitle"), QString("0500 · Downtown"));
        auto *pager = till.child<Pager>(QStringLiteral("pager"));
        QVERIFY(!pager || pager->isVisible());
        auto *screen = till.child<SuppliersScreen>(QStringLiteral("suppliersScreen"));
        auto *next = till.child<QToolButton>(QStringLiteral("pagerNext"));
        auto *previous = till.child<QToolButton>(QStringLiteral("pagerPrevious"));
        QVERIFY(next && previous);
        QVERIFY(next->isEnabled() && !previous->isEnabled());
        next->click();
        next->click();
        QCOMPARE(screen->query().page, qint64(3));
        QTRY_VERIFY(!next->isEnabled() && previous->isEnabled());
        auto *search = till.child<QLineEdit>(QStringLiteral("supplierSearch"));
        QCOMPARE(search->placeholderText(), QString("Search — Suppliers…"));
        search->setText(QStringLiteral("  farm "));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(screen->query(), (SupplierQuery{1, QStringLiteral("farm")}));
        const auto lastList = [&till]() { return till.cloud.requestsTo("GET", "suppliers").back(); };
        QTRY_COMPARE(lastList().queryValue(QStringLiteral("filters[search]")), QString("farm"));
        QCOMPARE(lastList().queryValue(QStringLiteral("page")), QString("1"));
        QTRY_VERIFY(!till.child<Pager>(QStringLiteral("pager"))->isVisible());
        const std::size_t lists = till.requests("GET", "suppliers");
        search->setText(QStringLiteral("   "));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(till.requests("GET", "suppliers"), lists + 1);
        QCOMPARE(lastList().queryValue(QStringLiteral("page")), QString("1"));
        QVERIFY(!lastList().hasQueryItem(QStringLiteral("filters[search]")));
        search->setText(QStringLiteral("nobody"));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(textOf(till.window.get(), "suppliersEmpty"), QString("No suppliers found"));
    }

    // Who may open a supplier and add one.
    void listPermissions_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("adds");
        QTest::newRow("show and create") << QStringList{"admin.suppliers.index", "admin.suppliers.show", "admin.suppliers.create"}
                                         << true << true;
        QTest::newRow("index only") << QStringList{"admin.suppliers.index"} << false << false;
    }
    void listPermissions()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, opens);
        QFETCH(bool, adds);
        SuppliersTill till(permissions);
        seedFarm(till.suppliers);
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("supplierRow_1")));
        QWidget *row = till.child(QStringLiteral("supplierRow_1"));
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("supplierRowChevron")) != nullptr, opens);
        QCOMPARE(shownIn(till.window.get(), "addSupplier"), adds);
        QTest::mouseClick(row, Qt::LeftButton);
        if (opens) {
            QTRY_VERIFY(qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget()));
        } else {
            QTest::qWait(50);
            QVERIFY(!qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget()));
        }
    }

    // The error pane: the online-only sentence for a network failure, else the text form; Retry
    // reads the page again.
    void listErrors()
    {
        SuppliersTill till;
        till.cloud.on("GET", "suppliers", FakeAnswer::refused(500, "Broken"));
        till.show();
        QTRY_COMPARE(textOf(till.window.get(), "errorPaneMessage"), QString("ApiException(server, 500): Broken"));
        seedFarm(till.suppliers);
        till.cloud.clearRoutes();
        test::FakeSuppliersCloud again(till.cloud);
        again.addSupplier(Json{{"name", "Back again"}});
        till.child<QPushButton>(QStringLiteral("errorPaneRetry"))->click();
        QTRY_VERIFY(till.child(QStringLiteral("supplierRow_1")));

        SuppliersTill offline;
        qputenv("CORVANE_TENANT_URL_TEMPLATE",
                QStringLiteral("http://127.0.0.1:%1/{tenant}/api/v1").arg(test::closedPort()).toUtf8());
        offline.c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), initialLocaleProvider.overrideWithValue(QStringLiteral("en")),
            tenantBaseUrlRule()});
        offline.show();
        QTRY_COMPARE(textOf(offline.window.get(), "errorPaneMessage"),
                     QString("Suppliers are online-only — connect to view them."));
    }

    // The page: the row at once, then the supplier with its summary; the outstanding tile by
    // what is owed; purchase cards with their last row by payability and permission.
    void supplierPage()
    {
        SuppliersTill till(QStringList{"admin.suppliers.show", "admin.purchases.receive_payment"});
        const qint64 id = seedFarm(till.suppliers);
        till.suppliers.addPurchase(id, Json{{"reference_number", "PO-2"}, {"status", "draft"}, {"total", 50}});
        till.suppliers.addPurchase(id, Json{{"status", "received"}, {"total", 30}, {"paid", 30}});
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("supplierRow_1")));
        // By keyboard: Tab from the search reaches the first row (before the Add button), Enter opens it.
        QWidget *search = till.child(QStringLiteral("supplierSearch"));
        search->setFocus();
        QCOMPARE(search->nextInFocusChain(), till.child(QStringLiteral("supplierRow_1")));
        QTest::keyClick(search, Qt::Key_Tab);
        // The focused row is tinted under its labels too (a rule for every frame painted them white).
        QWidget *focused = QApplication::focusWidget();
        const QWidget *title = focused->findChild<QWidget *>(QStringLiteral("supplierRowTitle"));
        const QPoint besideTitleText = title->mapTo(focused, QPoint(title->width() - 2, title->height() / 2));
        QCOMPARE(focused->grab().toImage().pixelColor(besideTitleText), palette::rowTint);
        QTest::keyClick(focused, Qt::Key_Return);
        auto *page = qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget());
        QVERIFY(page);
        QCOMPARE(textOf(page, "supplierDetailTitle"), QString("Fresh Farms"));
        QVERIFY(!shownIn(page, "supplierEdit") && !shownIn(page, "supplierDelete"));
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("supplierSummary")));
        QCOMPARE(textOf(page, "summaryOutstandingValue"), QString("SAR 80.00"));
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("summaryOutstanding"))->property("emphasised").toBool());
        QCOMPARE(textOf(page, "summaryPurchasesHint"), QString("Unpaid purchases: 1"));
        QCOMPARE(textOf(page, "summaryLastPurchaseValue"), QString("2026-12-08 09:00:00"));
        QCOMPARE(textOf(page, "supplierFact_Branch"), QString("Downtown"));
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("purchaseCard_1")));

        QWidget *owing = page->findChild<QWidget *>(QStringLiteral("purchaseCard_1"));
        QCOMPARE(textOf(owing, "purchaseDue"), QString("SAR 80.00"));
        QVERIFY(owing->findChild<QPushButton *>(QStringLiteral("purchasePay"))->isEnabled());
        QWidget *draft = page->findChild<QWidget *>(QStringLiteral("purchaseCard_2"));
        auto *draftPay = draft->findChild<QPushButton *>(QStringLiteral("purchasePay"));
        QVERIFY(!draftPay->isEnabled());
        QVERIFY(draftPay->toolTip().contains(QStringLiteral("Draft and cancelled purchases take no payments")));
        QWidget *settled = page->findChild<QWidget *>(QStringLiteral("purchaseCard_3"));
        QCOMPARE(textOf(settled, "purchaseReference"), QString("#3"));
        QVERIFY(!settled->findChild<QLabel *>(QStringLiteral("purchaseDue")));
        QVERIFY(settled->findChild<QPushButton *>(QStringLiteral("purchasePay"))->toolTip().contains(QStringLiteral("Nothing due")));
        QCOMPARE(settled->findChild<StatusChip *>(QStringLiteral("purchasePaymentStatus"))->colour(), palette::success);
        QCOMPARE(draft->findChild<StatusChip *>(QStringLiteral("purchaseStatus"))->colour(), palette::blueGrey);

        // Without the payment permission a settled purchase has no last row at all.
        SuppliersTill viewer(QStringList{"admin.suppliers.show"});
        seedFarm(viewer.suppliers);
        viewer.suppliers.addPurchase(1, Json{{"status", "received"}, {"total", 30}, {"paid", 30}});
        SupplierDetailScreen other(*viewer.c, 1, viewer.suppliers.supplier(1));
        QTRY_VERIFY(other.findChild<QWidget *>(QStringLiteral("purchaseCard_2")));
        QVERIFY(!other.findChild<QWidget *>(QStringLiteral("purchaseCard_2"))->findChild<QPushButton *>(QStringLiteral("purchasePay")));
        QVERIFY(other.findChild<QWidget *>(QStringLiteral("purchaseCard_1"))->findChild<QLabel *>(QStringLiteral("purchaseDue")));
    }

    // In Arabic the supplier's name and facts stand at the right, beside the avatar and their
    // captions; the payment dialog's amount starts at the right like the fields under it.
    void inArabicTheProfileReadsFromTheRight()
    {
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        SuppliersTill till;
        const qint64 id = seedFarm(till.suppliers);
        SupplierDetailScreen page(*till.c, id, till.suppliers.supplier(id));
        page.show();
        QTRY_VERIFY(page.findChild<QLabel *>(QStringLiteral("supplierFact_Phone")));
        for (const char *name : {"supplierName", "supplierFact_Phone"}) {
            auto *label = page.findChild<QLabel *>(QString::fromLatin1(name));
            QCOMPARE(label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute), Qt::AlignRight | Qt::AlignAbsolute);
        }
        QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("purchaseCard_1")));
        RecordPurchasePaymentDialog *dialog = openDialog(&page);
        QVERIFY(dialog);
        auto *amount = dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"));
        QCOMPARE(amount->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute), Qt::AlignRight | Qt::AlignAbsolute);
        // Its figures still read left to right.
        QCOMPARE(amount->layoutDirection(), Qt::LeftToRight);
    }

    // Nothing owed reads green with a verified icon; a summary that cannot be read offers Retry.
    void summaryStates()
    {
        SuppliersTill till;
        const qint64 id = till.suppliers.addSupplier(Json{{"name", "Paid up"}});
        till.suppliers.addPurchase(id, Json{{"status", "received"}, {"total", 30}, {"paid", 30}});
        {
            SupplierDetailScreen page(*till.c, id, Json{{"id", id}, {"name", "Paid up"}});
            QVERIFY(page.findChild<QWidget *>(QStringLiteral("supplierSummaryLoading")));
            QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("summaryOutstanding")));
            QVERIFY(!page.findChild<QWidget *>(QStringLiteral("summaryOutstanding"))->property("emphasised").toBool());
            QVERIFY(page.findChild<QLabel *>(QStringLiteral("summaryIcon_verified")));
        }
        // The page's supplier is dropped with its last watcher.
        QTRY_VERIFY(!till.c->exists(supplierDetailProvider(id)));

        till.cloud.on("GET", QStringLiteral("suppliers/%1").arg(id), FakeAnswer::refused(500, "Broken"));
        SupplierDetailScreen failing(*till.c, id, Json{{"id", id}, {"name", "Row only"}});
        QTRY_COMPARE(textOf(&failing, "supplierSummaryError"), QString("Could not load the summary"));
        QCOMPARE(textOf(&failing, "supplierDetailTitle"), QString("Row only"));
        till.cloud.clearRoutes();
        test::FakeSuppliersCloud again(till.cloud);
        again.addSupplier(Json{{"name", "Paid up"}});
        failing.findChild<QPushButton *>(QStringLiteral("supplierSummaryRetry"))->click();
        QTRY_VERIFY(failing.findChild<QWidget *>(QStringLiteral("supplierSummary")));
        QCOMPARE(textOf(&failing, "summaryLastPurchaseValue"), QString("—"));
    }

    // The filter chips: "Unpaid" on page 3 shows page 1 of the unpaid purchases; "All" sends no
    // filter.
    void purchaseFilters()
    {
        SuppliersTill till;
        const qint64 id = till.suppliers.addSupplier(Json{{"name", "Many"}});
        for (int i = 0; i < 70; ++i) {
            till.suppliers.addPurchase(id, Json{{"status", "received"}, {"total", 10}, {"paid", i % 2 ? 10 : 0}});
        }
        SupplierDetailScreen page(*till.c, id, Json{{"id", id}, {"name", "Many"}});
        page.resize(1024, 768);
        page.show();
        for (int i = 0; i < 2; ++i) {
            QTRY_VERIFY(page.findChild<QToolButton *>(QStringLiteral("pagerNext")) &&
                        page.findChild<QToolButton *>(QStringLiteral("pagerNext"))->isEnabled());
            page.findChild<QToolButton *>(QStringLiteral("pagerNext"))->click();
        }
        QCOMPARE(page.purchaseQuery().page, qint64(3));
        page.findChild<QPushButton *>(QStringLiteral("purchaseFilter_unpaid"))->click();
        QCOMPARE(page.purchaseQuery(), (PurchaseQuery{1, QStringLiteral("unpaid"), id}));
        QTRY_COMPARE(till.cloud.lastRequest().queryValue(QStringLiteral("filters[payment_status]")), QString("unpaid"));
        QTRY_VERIFY(page.findChild<QPushButton *>(QStringLiteral("purchaseFilter_all")));
        page.findChild<QPushButton *>(QStringLiteral("purchaseFilter_all"))->click();
        QTRY_VERIFY(!till.cloud.lastRequest().hasQueryItem(QStringLiteral("filters[payment_status]")));
        QCOMPARE(till.cloud.lastRequest().queryValue(QStringLiteral("page")), QString("1"));
    }

    // Delete asks first; a refusal keeps the page with "Delete failed:"; a delete closes it, and
    // so does one whose supplier reads gone first (deleted elsewhere meanwhile: nothing is sent).
    // The refusal's end makes the page read its supplier again; that read reaches the cloud when
    // the test says: after the second delete has ended, or (`pageReadsFirst`) once the supplier
    // is gone and the second delete is being checked, so that the page closes under it: the
    // delete is still told.
    void deleteSupplier_data()
    {
        QTest::addColumn<bool>("goneMeanwhile");
        QTest::addColumn<bool>("pageReadsFirst");
        QTest::newRow("deleted") << false << false;
        QTest::newRow("deleted elsewhere meanwhile") << true << false;
        QTest::newRow("deleted elsewhere, the page finding it gone first") << true << true;
    }
    void deleteSupplier()
    {
        QFETCH(bool, goneMeanwhile);
        QFETCH(bool, pageReadsFirst);
        SuppliersTill till;
        seedFarm(till.suppliers);
        till.show();
        QTRY_VERIFY(till.child(QStringLiteral("supplierRow_1")));
        QTest::mouseClick(till.child(QStringLiteral("supplierRow_1")), Qt::LeftButton);
        auto *page = qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget());
        QVERIFY(page);
        const QRegularExpression supplier = test::wholePath(QStringLiteral("suppliers/1"));
        till.cloud.on("DELETE", "suppliers/1", [&till, supplier](const test::RecordedRequest &) {
            till.cloud.spoil("GET", supplier, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
            return FakeAnswer::refused(409, "Supplier has purchases");
        });
        const auto confirm = [&](bool yes) {
            page->findChild<QToolButton *>(QStringLiteral("supplierDelete"))->click();
            ConfirmDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = page->findChild<ConfirmDialog *>()) && dialog->isVisible());
            QStringList texts;
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                texts << label->text();
            }
            QVERIFY(texts.contains(QStringLiteral("Delete supplier?")));
            QVERIFY(texts.contains(QStringLiteral("“Fresh Farms” will be permanently removed.")));
            yes ? dialog->accept() : dialog->reject();
        };
        confirm(false);
        QTest::qWait(50);
        QCOMPARE(till.requests("DELETE", "suppliers/1"), std::size_t(0));
        confirm(true);
        QTRY_COMPARE(till.messenger->currentText(), QString("Delete failed: Supplier has purchases"));
        QCOMPARE(till.navigator->currentWidget(), page);
        QTRY_COMPARE(till.cloud.heldCount(), 1);
        till.messenger->hideCurrent();
        till.cloud.clearRoutes();
        test::FakeSuppliersCloud fresh(till.cloud);
        if (!goneMeanwhile) {
            fresh.addSupplier(Json{{"name", "Fresh Farms"}});
        }
        if (pageReadsFirst) {
            till.cloud.holdAnswers("GET", supplier);
        }
        confirm(true);
        if (pageReadsFirst) {
            QTRY_COMPARE(till.cloud.heldAnswers(), 1);
            till.cloud.releaseHeld();
            QTRY_VERIFY(qobject_cast<SuppliersScreen *>(till.navigator->currentWidget()));
            QCOMPARE(till.cloud.releaseAnswers(), 1);
        }
        QTRY_COMPARE(till.messenger->currentText(), QString("Supplier deleted"));
        QCOMPARE(till.requests("DELETE", "suppliers/1"), std::size_t(goneMeanwhile ? 1 : 2));
        QTRY_VERIFY(qobject_cast<SuppliersScreen *>(till.navigator->currentWidget()));
        till.cloud.releaseHeld();
        QTRY_COMPARE(till.cloud.requestsOnHold(), 0);
    }

    // The dialog opens with the due as its amount; its checks send nothing.
    void dialogChecks_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("error");
        QTest::newRow("0") << "0" << "Enter a valid amount";
        QTest::newRow("-5") << "-5" << "Enter a valid amount";
        QTest::newRow("letters") << "abc" << "Enter a valid amount";
        QTest::newRow("infinite") << "1e400" << "Enter a valid amount";
        QTest::newRow("above the due") << "80.01" << "More than the amount due";
    }
    void dialogChecks()
    {
        QFETCH(QString, amount);
        QFETCH(QString, error);
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        RecordPurchasePaymentDialog *dialog = openDialog(page);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->text(), QString("80"));
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(amount);
        QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount")), Qt::Key_Return);
        QCOMPARE(textOf(dialog, "paymentAmountError"), error);
        QVERIFY(dialog->isVisible());
        QCOMPARE(till.requests("POST", "purchases/1/payments"), std::size_t(0));
    }

    // The body (method "cash" unless changed; reference, notes and date only when given); the
    // page then shows what is still due and "Payment recorded".
    void recordsAPayment_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("due");
        QTest::newRow("part, defaults") << "25" << "" << "  " << "   " << false << R"({"amount":25,"method":"cash"})" << "SAR 55.00";
        QTest::newRow("the whole due, all fields")
            << " 80 " << "cheque" << " CH-9 " << " final " << true
            << R"({"amount":80,"method":"cheque","reference":"CH-9","notes":"final","paid_at":"2026-12-01"})" << "";
        QTest::newRow("a fraction") << "12.5" << "" << "" << "" << false << R"({"amount":12.5,"method":"cash"})" << "SAR 67.50";
    }
    void recordsAPayment()
    {
        QFETCH(QString, amount);
        QFETCH(QString, method);
        QFETCH(QString, reference);
        QFETCH(QString, notes);
        QFETCH(bool, dated);
        QFETCH(QString, body);
        QFETCH(QString, due);
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        RecordPurchasePaymentDialog *dialog = openDialog(page);
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(amount);
        if (!method.isEmpty()) {
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("paymentMethod"));
            box->setCurrentIndex(box->findData(method));
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentReference"))->setText(reference);
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentNotes"))->setText(notes);
        if (dated) {
            dialog->findChild<DateField *>(QStringLiteral("paymentDate"))->setDate(QDate(2026, 12, 1));
        }
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
        QCOMPARE(QString::fromUtf8(till.cloud.requestsTo("POST", "purchases/1/payments").front().body), body);
        QTRY_COMPARE(textOf(page, "summaryOutstandingValue"), due.isEmpty() ? QString("SAR 0.00") : due);
        QTRY_COMPARE(textOf(page->findChild<QWidget *>(QStringLiteral("purchaseCard_1")), "purchaseDue"),
                     due.isEmpty() ? QString("<none>") : due);
    }

    // A payment recorded by keyboard gives the keyboard back to the purchase's "Record payment"
    // once the page has read the purchases again (or, the purchase paid in full, to the stop
    // after it), never to Back, where the next Enter would leave the supplier.
    void aPaymentByKeyboardGivesTheKeyboardBack_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("stillDue");
        QTest::newRow("part of what is due") << "25" << true;
        QTest::newRow("all that is due") << "80" << false;
    }
    void aPaymentByKeyboardGivesTheKeyboardBack()
    {
        QFETCH(QString, amount);
        QFETCH(bool, stillDue);
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        QVERIFY(page);
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        auto *pay = page->findChild<QWidget *>(QStringLiteral("purchaseCard_1"))->findChild<QPushButton *>(QStringLiteral("purchasePay"));
        pay->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pay, Qt::Key_Space);
        RecordPurchasePaymentDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->findChild<RecordPurchasePaymentDialog *>()) && dialog->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount")));
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        field->setText(amount);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
        QTRY_COMPARE(textOf(page->findChild<QWidget *>(QStringLiteral("purchaseCard_1")), "purchaseDue"),
                     stillDue ? QStringLiteral("SAR 55.00") : QStringLiteral("<none>"));
        const auto where = [] {
            QWidget *focused = QApplication::focusWidget();
            return focused ? test::describeStop(focused) : QStringLiteral("nothing");
        };
        QTRY_VERIFY2(QApplication::focusWidget() && QApplication::focusWidget()->isVisible()
                         && page->findChild<QWidget *>(QStringLiteral("supplierDetailContent"))->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(where()));
        if (stillDue) {
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("purchasePay"));
            QVERIFY(page->findChild<QWidget *>(QStringLiteral("purchaseCard_1"))->isAncestorOf(QApplication::focusWidget()));
        }
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        QVERIFY2(QApplication::focusWidget() && QApplication::focusWidget()->isEnabled()
                     && (QApplication::focusWidget()->focusPolicy() & Qt::TabFocus) == Qt::TabFocus,
                 qPrintable(where()));
        const QStringList unseen = test::unseenTabStops(till.window.get());
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
    }

    // The dialog shows its whole form, an error line included: nothing scrolls and the last
    // field, "Payment date", lies whole inside the dialog.
    void dialogShowsItsWholeFormAfterAnError()
    {
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        // A 768-high screen less a title bar.
        till.window->resize(1024, 740);
        till.navigator->resize(1024, 740);
        RecordPurchasePaymentDialog *dialog = openDialog(page);
        auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("purchasePaymentScroll"));
        auto *date = dialog->findChild<DateField *>(QStringLiteral("paymentDate"));
        auto *amount = dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"));
        for (const QString &typed : {QStringLiteral("20"), QStringLiteral("0")}) {
            amount->setText(typed);
            if (typed == QLatin1String("0")) {
                QTest::keyClick(amount, Qt::Key_Return);
                QVERIFY(shownIn(dialog, "paymentAmountError"));
            }
            QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
            const QRect shown(date->mapTo(scroll->viewport(), QPoint(0, 0)), date->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown),
                     qPrintable(QStringLiteral("date field at %1, view %2 high").arg(shown.y()).arg(scroll->viewport()->height())));
        }
        QCOMPARE(till.requests("POST", "purchases/1/payments"), std::size_t(0));
    }

    // A 422 naming the amount shows its first message under the amount; one naming only another
    // field shows the exception's message at the bottom; inputs stay as typed.
    void dialogRefusals_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("cloud's own due rule") << "" << "paymentAmountError" << "The amount may not be greater than the amount due.";
        QTest::newRow("amount as a text") << R"({"message":"Invalid","errors":{"amount":"Too much."}})" << "paymentAmountError"
                                          << "Too much.";
        QTest::newRow("only the method") << R"({"message":"Invalid","errors":{"method":["Unknown method."],"paid_at":["Bad date."]}})"
                                         << "paymentError" << "Unknown method. · Bad date.";
    }
    void dialogRefusals()
    {
        QFETCH(QString, answer);
        QFETCH(QString, field);
        QFETCH(QString, message);
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        if (answer.isEmpty()) {
            // Another till paid meanwhile: the cloud's due is lower than the page knows.
            test::await(till.api().recordPayment(Json(1), Json{{"amount", 10}, {"method", "cash"}}));
        } else {
            till.cloud.onRegex("POST", test::wholePath(QStringLiteral("purchases/1/payments")), [answer](const test::RecordedRequest &) {
                return FakeAnswer::json(422, test::json(answer.toUtf8().constData()));
            });
        }
        RecordPurchasePaymentDialog *dialog = openDialog(page);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QTRY_VERIFY(shownIn(dialog, field));
        QCOMPARE(textOf(dialog, field), message);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit"))->isEnabled());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->text(), QString("80"));
    }

    // While the payment is on its way the dialog stays: a tap outside, Escape, Cancel and a
    // second submit do nothing; when the answer comes it closes and the page reads itself again.
    void heldOpenWhileSaving()
    {
        SuppliersTill till;
        till.suppliers.setPaymentDelay(600);
        SupplierDetailScreen *page = openFarm(till);
        QPointer<RecordPurchasePaymentDialog> dialog = openDialog(page);
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(QStringLiteral("30"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QVERIFY(dialog->isSaving());
        QVERIFY(!dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("paymentCancel"))->isEnabled());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3)); // outside the card
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->reject();
        dialog->submit();
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(textOf(page, "summaryOutstandingValue"), QString("SAR 50.00"));
        QCOMPARE(till.suppliers.paymentCount(1), std::size_t(2));
        QCOMPARE(till.requests("POST", "purchases/1/payments"), std::size_t(1));
    }

    // A payment through a misbehaving link, then tapped again as a manager would: the cloud
    // records it once and the page shows what it holds. A payment whose answer never came is
    // read back until it shows; one that never showed, or could not be read back, may still land:
    // the dialog says it may have been recorded, and the next tap reads the record first and,
    // unless it shows the payment, asks before sending it again.
    void faultyLink_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error"); // what the dialog says first; "" when recorded at once
        QTest::newRow("answer lost") << "answer" << "";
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
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        QPointer<RecordPurchasePaymentDialog> dialog = openDialog(page);
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(QStringLiteral("20"));
        const QRegularExpression posted = test::wholePath(QStringLiteral("purchases/1/payments"));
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
            test::FakeSuppliersCloud *suppliers = &till.suppliers;
            const std::size_t paid = suppliers->paymentCount(1);
            till.cloud.on("GET", "suppliers/1/transactions", [blind, suppliers, paid](const test::RecordedRequest &) {
                return *blind && suppliers->paymentCount(1) > paid ? FakeAnswer::refused(502, "Bad gateway")
                              : FakeAnswer::wrapped(Json{{"data", Json::array({suppliers->purchase(1)})},
                                                         {"pagination", {{"current_page", 1}, {"last_page", 1}, {"total", 1}}}});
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
            *blind = false;
            QTest::mouseClick(submit, Qt::LeftButton);
            if (fault == QLatin1String("request")) {
                // Not shown by the read: asked before it goes again, and sent on Yes.
                auto *question = test::visibleDialog<ConfirmDialog>(till.window.get());
                QVERIFY(question);
                QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
            }
        }
        QTRY_COMPARE(till.messenger->currentText(), QString("Payment recorded"));
        QTRY_COMPARE(textOf(page, "summaryOutstandingValue"), QString("SAR 60.00"));
        QTRY_COMPARE(till.cloud.requestsOnHold(), 0); // a held request has reached the cloud
        QCOMPARE(till.suppliers.paymentCount(1), std::size_t(2));
        QCOMPARE(till.requests("POST", "purchases/1/payments"), std::size_t(fault == QLatin1String("request") ? 2 : 1));
    }

    // A payment held on the link past its settling window: the dialog says it may have been
    // recorded and is closed. When the request lands later, the page shows the payment (what is
    // due) without Back or Refresh, and the purchase is no longer marked.
    void aPaymentLandingAfterItsWindowShows()
    {
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        QPointer<RecordPurchasePaymentDialog> dialog = openDialog(page);
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(QStringLiteral("20"));
        till.cloud.spoil("POST", test::wholePath(QStringLiteral("purchases/1/payments")), test::LinkFault::held, 1,
                         test::FakeCloud::kUntilReleased);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(dialog && !dialog->isSaving());
        QCOMPARE(textOf(dialog, "paymentError"), QString::fromUtf8(kPaymentOutcomeUnknownMessage));
        dialog->reject();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_COMPARE(textOf(page, "summaryOutstandingValue"), QString("SAR 80.00"));
        QVERIFY(till.c->read(openWritesProvider).leftOpenSince(QStringLiteral("purchases/1")));
        till.cloud.releaseHeld();
        QVERIFY(till.clock.passLateInterval());
        // Seen landed by the look after the window: the mark goes and the page reads again.
        QTRY_VERIFY(!till.c->read(openWritesProvider).leftOpenSince(QStringLiteral("purchases/1")));
        QTRY_COMPARE(textOf(page, "summaryOutstandingValue"), QString("SAR 60.00"));
        QCOMPARE(till.suppliers.paymentCount(1), std::size_t(2));
        QCOMPARE(till.requests("POST", "purchases/1/payments"), std::size_t(1));
    }

    // Two tills paying one purchase: this till's 20 held past its window, the other till pays
    // 10 meanwhile, then the 20 lands. The purchase gives only what is due, which dropped by 30:
    // no part of it is this payment alone, so the till never says it was recorded; the next Pay
    // asks before anything goes, and Cancel sends nothing.
    void twoTillsPayingOnePurchase()
    {
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        QPointer<RecordPurchasePaymentDialog> dialog = openDialog(page);
        dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(QStringLiteral("20"));
        till.cloud.spoil("POST", test::wholePath(QStringLiteral("purchases/1/payments")), test::LinkFault::held, 1,
                         test::FakeCloud::kUntilReleased);
        auto *submit = dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit"));
        QTest::mouseClick(submit, Qt::LeftButton);
        QVERIFY(till.clock.passWindow());
        QTRY_VERIFY(dialog && !dialog->isSaving());
        QCOMPARE(textOf(dialog, "paymentError"), QString::fromUtf8(kPaymentOutcomeUnknownMessage));
        till.suppliers.payElsewhere(1, 10);
        till.cloud.releaseHeld();
        QTRY_COMPARE(till.suppliers.paymentCount(1), std::size_t(3));
        QTest::mouseClick(submit, Qt::LeftButton);
        auto *question = test::visibleDialog<ConfirmDialog>(till.window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_COMPARE(textOf(dialog, "paymentError"), QString::fromUtf8(kNothingSentAgainMessage));
        QCOMPARE(till.requests("POST", "purchases/1/payments"), std::size_t(1));
        QCOMPARE(till.suppliers.paymentCount(1), std::size_t(3));
    }

    // A write on a supplier seen landed late (told by its path as the writes' book tells it)
    // shows without Back or Refresh: an edit on the supplier's own page and on its row, a create
    // on the list.
    void aLateLandingShows_data()
    {
        QTest::addColumn<QString>("landed");
        QTest::newRow("an edit of the supplier") << "suppliers/1";
        QTest::newRow("a create") << "suppliers/new/name=green valley";
    }
    void aLateLandingShows()
    {
        QFETCH(QString, landed);
        const bool create = landed.contains(QLatin1String("/new/"));
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        QVERIFY(page);
        QCOMPARE(textOf(page, "supplierName"), QStringLiteral("Fresh Farms"));
        // The write reaches the cloud.
        if (create) {
            till.suppliers.addSupplier(Json{{"name", "Green Valley"}, {"branch_id", 3}});
        } else {
            (void)test::await(till.c->read(apiClientProvider).update(QStringLiteral("suppliers"), Json(1), Json{{"name", "Fresh Farms Ltd"}}));
        }
        till.c->notifier(recordLandedProvider).landed(landed);
        if (!create) {
            QTRY_COMPARE(textOf(page, "supplierName"), QStringLiteral("Fresh Farms Ltd"));
        }
        page->findChild<QToolButton *>(QStringLiteral("supplierDetailBack"))->click();
        QTRY_VERIFY(qobject_cast<SuppliersScreen *>(till.navigator->currentWidget()));
        if (create) {
            QTRY_VERIFY(till.child(QStringLiteral("supplierRow_2")));
        } else {
            QTRY_COMPARE(textOf(till.child(QStringLiteral("supplierRow_1")), "supplierRowTitle"), QStringLiteral("Fresh Farms Ltd"));
        }
    }

    // A delete and a payment whose answers were lost are read back while the cloud gives no
    // answer; the test lets the read-backs through. Meanwhile the supplier and the purchase are
    // held: a page opened on the supplier again (the first one left) says it is checking with
    // Edit and Delete off and closes once the delete is done; the purchase's card says it is
    // checking and another payment dialog on it sends nothing. Each goes out once.
    void heldWritesFollowTheRecord_data()
    {
        QTest::addColumn<bool>("payment");
        QTest::newRow("supplier delete") << false;
        QTest::newRow("purchase payment") << true;
    }
    void heldWritesFollowTheRecord()
    {
        QFETCH(bool, payment);
        SuppliersTill till;
        SupplierDetailScreen *page = openFarm(till);
        QVERIFY(page);
        auto readsRefused = std::make_shared<bool>(true);
        test::FakeSuppliersCloud *suppliers = &till.suppliers;
        const QString checking = QStringLiteral("Checking with the cloud whether it went through…");
        if (payment) {
            // The purchase is read before the payment goes; once the payment has reached the
            // cloud, its read-backs are refused until the test lets them through.
            const std::size_t paid = suppliers->paymentCount(1);
            till.cloud.on("GET", "suppliers/1/transactions", [readsRefused, suppliers, paid](const test::RecordedRequest &) {
                return *readsRefused && suppliers->paymentCount(1) > paid ? FakeAnswer::refused(502, "Bad gateway")
                                     : FakeAnswer::wrapped(Json{{"data", Json::array({suppliers->purchase(1)})},
                                                                {"pagination", {{"current_page", 1}, {"last_page", 1}, {"total", 1}}}});
            });
            till.cloud.spoil("POST", test::wholePath(QStringLiteral("purchases/1/payments")), test::LinkFault::dropAnswer);
            QPointer<RecordPurchasePaymentDialog> dialog = openDialog(page);
            dialog->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(QStringLiteral("20"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("paymentSubmit")), Qt::LeftButton);
            QTRY_VERIFY(till.c->read(openWritesProvider).settling(QStringLiteral("purchases/1")));
            QTRY_VERIFY(shownIn(page->findChild<QWidget *>(QStringLiteral("purchaseCard_1")), QStringLiteral("recordChecking")));
            auto *second = new RecordPurchasePaymentDialog(*till.c, 1, till.suppliers.purchase(1), page);
            const auto closeSecond = qScopeGuard([second] { delete second; });
            second->findChild<QLineEdit *>(QStringLiteral("paymentAmount"))->setText(QStringLiteral("20"));
            second->submit();
            QCOMPARE(textOf(second, "paymentError"), checking);
            QVERIFY(!second->isSaving());

            *readsRefused = false;
            QVERIFY(till.clock.passInterval());
            QTRY_VERIFY(!till.c->read(openWritesProvider).settling(QStringLiteral("purchases/1")));
            QTRY_VERIFY(!dialog);
            QCOMPARE(till.suppliers.paymentCount(1), std::size_t(2));
            QCOMPARE(till.requests("POST", "purchases/1/payments"), std::size_t(1));
            QTRY_VERIFY(!shownIn(page->findChild<QWidget *>(QStringLiteral("purchaseCard_1")), QStringLiteral("recordChecking")));
            return;
        }
        test::FakeCloud *cloud = &till.cloud;
        till.cloud.on("GET", "suppliers/1", [readsRefused, suppliers, cloud](const test::RecordedRequest &) {
            // Read first, then the read-backs of the delete fail until the test lets them through.
            if (*readsRefused && !cloud->requestsTo("DELETE", QStringLiteral("suppliers/1")).empty()) {
                return FakeAnswer::refused(502, "Bad gateway");
            }
            const Json record = suppliers->supplier(1);
            return record.is_null() ? FakeAnswer::refused(404, "Not found") : FakeAnswer::wrapped(record);
        });
        till.cloud.spoil("DELETE", test::wholePath(QStringLiteral("suppliers/1")), test::LinkFault::dropAnswer);
        page->findChild<QToolButton *>(QStringLiteral("supplierDelete"))->click();
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = page->findChild<ConfirmDialog *>()) && question->isVisible());
        question->accept();
        QTRY_VERIFY(test::writeSettling(*till.c, QStringLiteral("suppliers/1")));
        QTRY_VERIFY(shownIn(page, QStringLiteral("supplierDetailChecking")));
        page->findChild<QToolButton *>(QStringLiteral("supplierDetailBack"))->click();
        QTRY_VERIFY(qobject_cast<SuppliersScreen *>(till.navigator->currentWidget()));

        openSupplierDetail(*till.c, till.navigator->currentWidget(), 1, Json{{"id", 1}, {"name", "Fresh Farms"}});
        QPointer<SupplierDetailScreen> again = qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget());
        QVERIFY(again);
        QTRY_VERIFY(shownIn(again, QStringLiteral("supplierDetailChecking")));
        // It says that it is a delete being checked.
        QCOMPARE(textOf(again, "supplierDetailChecking"), QStringLiteral("Checking with the cloud whether the delete went through…"));
        QVERIFY(!again->findChild<QToolButton *>(QStringLiteral("supplierEdit"))->isEnabled());
        QVERIFY(!again->findChild<QToolButton *>(QStringLiteral("supplierDelete"))->isEnabled());

        *readsRefused = false;
        QVERIFY(till.clock.passInterval());
        QTRY_VERIFY(!test::writeSettling(*till.c, QStringLiteral("suppliers/1")));
        QTRY_VERIFY(!again);
        QVERIFY(qobject_cast<SuppliersScreen *>(till.navigator->currentWidget()));
        QCOMPARE(till.requests("DELETE", "suppliers/1"), std::size_t(1));
        QVERIFY(till.suppliers.supplier(1).is_null());
        QTRY_VERIFY(!till.child(QStringLiteral("supplierRow_1")));
    }

private:
    // Fresh Farms' page opened from its row, with its purchases read.
    SupplierDetailScreen *openFarm(SuppliersTill &till)
    {
        seedFarm(till.suppliers);
        till.show();
        QWidget *row = nullptr;
        (void)test::waitFor([&] { return (row = till.child(QStringLiteral("supplierRow_1"))) != nullptr; });
        if (!row) {
            return nullptr;
        }
        QTest::mouseClick(row, Qt::LeftButton);
        auto *page = qobject_cast<SupplierDetailScreen *>(till.navigator->currentWidget());
        (void)test::waitFor([&] { return page && page->findChild<QWidget *>(QStringLiteral("purchaseCard_1")); });
        return page;
    }
    RecordPurchasePaymentDialog *openDialog(SupplierDetailScreen *page)
    {
        page->findChild<QWidget *>(QStringLiteral("purchaseCard_1"))->findChild<QPushButton *>(QStringLiteral("purchasePay"))->click();
        RecordPurchasePaymentDialog *dialog = nullptr;
        (void)test::waitFor([&] {
            dialog = page->findChild<RecordPurchasePaymentDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
};

CORVANE_TEST_MAIN(TestSuppliers, QApplication)
#include "test_suppliers.moc"
