// The conflicts screen over the till's real database: products that the pull marked as
// conflicts, both resolutions and the navigation badge that follows them.

#include "core/provider.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_download_store.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/app/corvane_app.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_scope.h"
#include "ui/sync/conflicts_screen.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

// Only for text known to be valid JSON: the parse result is dereferenced without a check, so the
// fixture strings below must be well formed.
Json parsed(const QString &text)
{
    return *parseJson(text.toUtf8());
}

// Makes `uuid` a conflict the way a pull does: a synced product, changed on the till (pending
// push, with `localName` and `localPrice`), then a newer version from the cloud.
void makeConflict(ProviderContainer &c, const QString &uuid, int id, const QString &localName, double localPrice,
                  const QString &cloudExtra)
{
    // The three steps must keep this order: the cloud's version creates the row, the till's edit
    // marks it as not yet pushed, and the newer cloud version then meets that unpushed edit.
    // Without the middle step there would be no local change for the second version to collide
    // with.
    auto products = c.read(productRepositoryProvider);
    test::await(products->upsertFromServer(parsed(
        QStringLiteral(R"({"id":%1,"uuid":"%2","name":"Old","price":1,"updated_at":"2026-12-01 08:00:00"})").arg(id).arg(uuid))));
    auto db = c.read(appDatabaseProvider);
    // The edit goes straight into the table, so the row holds exactly the given name, price and
    // status, and its other columns stay as the first upsert left them.
    test::await(db->run([uuid, localName, localPrice](SqlSession &s) {
        s.execute("UPDATE products SET name = ?, price = ?, sync_status = 'pending_push' WHERE uuid = ?",
                  {localName, localPrice, uuid});
    }));
    // cloudExtra is spliced in as raw JSON members, without braces, for example "name":"Cloud
    // tea","price":"12.5". It is passed in the same arg call as the uuid, so a percent sign inside
    // it is not taken for a place marker.
    test::await(products->upsertFromServer(parsed(
        QStringLiteral(R"({"id":%1,"uuid":"%2","updated_at":"2026-12-02 08:00:00",%3})").arg(id).arg(uuid, cloudExtra))));
}

// Reads the row back through the repository, so a check sees what was stored and not what the
// screen shows. The product must exist, because the value is taken without a fallback.
Product productOf(ProviderContainer &c, const QString &uuid)
{
    return test::await(c.read(productRepositoryProvider)->getByUuid(uuid)).value();
}

// One string per tile in the list's order, such as "Juice | 3.50 | —", so that a single comparison
// covers names, both prices, the order and the number of rows.
QStringList rowsOf(const ConflictsScreen &screen)
{
    QStringList rows;
    for (ConflictTile *tile : screen.tiles()) {
        rows << tile->nameText() + QStringLiteral(" | ") + tile->localPriceText() + QStringLiteral(" | ") +
                    tile->serverPriceText();
    }
    return rows;
}

// A signed-in till of tenant "crv", branch 12, past the first download, allowed everything.
struct Till {
    // Members are destroyed in reverse order, so the data directory, declared first, outlasts the
    // cloud, the container and the app.
    test::TempAppData data;
    FakeCloud cloud;
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<CorvaneApp> app;

    explicit Till(const QString &language = "en")
    {
        cloud.on("GET", "accounts/me", FakeAnswer::json(200, Json{{"role", {{"permissions", Json::array()}}}}));
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        // The saved tenant, branch and download mark must agree with the overrides given to the
        // container below: the mark is kept per tenant and branch, so a different branch number
        // here would leave the first download open.
        TenantStore::save("crv");
        BranchStore::save(12);
        InitialDownloadStore::markDone("crv", 12);
        // Of the connectivity pair only the override is kept; the watcher is dropped because these
        // tests do not change the link.
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            initialSelectedBranchProvider.overrideWithValue(qint64(12)), initialLocaleProvider.overrideWithValue(language),
            tenantBaseUrlRule(), test::manualConnectivity().first});
        c->notifier(authIdentifierProvider).set(QStringLiteral("cashier@crv"));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
    }
    ~Till()
    {
        // The app was built on a reference to the container, so its widgets must go before the
        // container's database is closed. The variable is unset last, so the next test does not
        // inherit the address of this till's cloud.
        app.reset();
        test::closeDatabase(c);
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
    // Returns null when no shell appears in time, since the result of the wait is ignored; the
    // caller has to check it. The shell belongs to the app, so the pointer is good only while the
    // till lives.
    Shell *showShell()
    {
        app = std::make_unique<CorvaneApp>(*c);
        app->resize(1024, 740);
        app->show();
        (void)test::waitFor([this]() { return app->findChild<Shell *>() != nullptr; });
        return app->findChild<Shell *>();
    }
};

// Lists tiles with a count above zero as "title:count". An empty list therefore means that no
// entry has a badge, and an unexpected badge on another entry fails the comparison too.
QStringList badges(const Shell &shell)
{
    QStringList shown;
    for (NavTile *tile : shell.drawerNav()->tiles()) {
        if (tile->badge() > 0) {
            shown << tile->item()->title + QStringLiteral(":") + QString::number(tile->badge());
        }
    }
    return shown;
}

} // namespace

class TestConflictsScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }

    void serverPrice_data()
    {
        QTest::addColumn<QString>("conflictData"); // "<none>": no stored record
        QTest::addColumn<QString>("shown");
        QTest::newRow("no record") << "<none>" << "—";
        QTest::newRow("price as text") << R"({"price":"12.5"})" << "12.50";
        QTest::newRow("price as number") << R"({"price":7})" << "7.00";
        // The exponent form is 20.05 once read, which shows that the text is formatted from the
        // number and not copied from the record.
        QTest::newRow("price rounds") << R"({"price":2.005e1})" << "20.05";
        QTest::newRow("null price") << R"({"price":null})" << "—";
        QTest::newRow("no price") << R"({"name":"Tea"})" << "—";
        QTest::newRow("price not a number") << R"({"price":"abc"})" << "—";
        QTest::newRow("price a map") << R"({"price":{"amount":3}})" << "—";
        QTest::newRow("not JSON") << "{price" << "—";
        // This one parses but has the wrong shape, unlike the row before it, which does not parse
        // at all; both end in the dash.
        QTest::newRow("not a map") << "[1,2]" << "—";
    }
    void serverPrice()
    {
        QFETCH(QString, conflictData);
        QFETCH(QString, shown);
        // The marker stands for an absent optional, which a plain text column could not express.
        const std::optional<QString> stored =
            conflictData == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(conflictData);
        QCOMPARE(conflictServerPriceText(stored), shown);
    }

    // "Keep mine" puts the till's values back to pending push; "Use server" takes the cloud's
    // record; each row leaves the list and the badge counts down, then goes.
    void resolutionsChangeTheRowAndTheBadge()
    {
        Till till;
        makeConflict(*till.c, "u7", 7, "Local tea", 9, R"("name":"Cloud tea","price":"12.5","sku":"T2")");
        // The local name is a map kept as text in the name column, so the list has to pick its
        // English value. The cloud's null price gives the dash in the server column.
        makeConflict(*till.c, "u8", 8, R"({"en":"Juice","ar":"عصير"})", 3.5, R"("name":"Cloud juice","price":null)");
        Shell *shell = till.showShell();
        QVERIFY(shell);
        // The badge follows the database through the event loop, so it is awaited and not read
        // once.
        QTRY_COMPARE(badges(*shell), QStringList{"Conflicts:2"});

        shell->select(shell->scope()->itemFor("Conflicts"));
        auto *screen = qobject_cast<ConflictsScreen *>(shell->currentScreen());
        QVERIFY(screen);
        QTRY_COMPARE(screen->state(), QString("list"));
        QCOMPARE(rowsOf(*screen), (QStringList{"Local tea | 9.00 | 12.50", "Juice | 3.50 | —"}));

        // The tiles are asked for again before each click, because resolving a row changes the
        // list: index 0 is the tea here and the juice further down.
        QTest::mouseClick(screen->tiles()[0]->findChild<QPushButton *>(QStringLiteral("conflict_keep_mine")), Qt::LeftButton);
        QTRY_COMPARE(rowsOf(*screen), QStringList{"Juice | 3.50 | —"});
        QTRY_COMPARE(badges(*shell), QStringList{"Conflicts:1"});
        const Product tea = productOf(*till.c, "u7");
        QCOMPARE(tea.syncStatus, SyncStatus(SyncStatus::pendingPush));
        QCOMPARE(tea.name, QString("Local tea"));
        QCOMPARE(tea.price, 9.0);
        // Keeping the till's version also drops the stored cloud record; the name and the price of
        // 9 are those written by the local edit.
        QVERIFY(!tea.conflictData);

        QTest::mouseClick(screen->tiles()[0]->findChild<QPushButton *>(QStringLiteral("conflict_use_server")), Qt::LeftButton);
        QTRY_COMPARE(screen->state(), QString("empty"));
        QCOMPARE(screen->messageText(), QString("No conflicts 🎉"));
        QTRY_COMPARE(badges(*shell), QStringList());
        const Product juice = productOf(*till.c, "u8");
        QCOMPARE(juice.syncStatus, SyncStatus(SyncStatus::synced));
        QCOMPARE(juice.name, QString("Cloud juice"));
        // The cloud's stamp carries no zone, and the expected value reads it as local time: 08:00
        // on 2 December, the newer of the two versions.
        QCOMPARE(juice.updatedAt, std::optional<QDateTime>(QDateTime(QDate(2026, 12, 2), QTime(8, 0), Qt::LocalTime)));
        QVERIFY(!juice.conflictData);
    }

    // In Arabic the screen's texts come from the Arabic table and a bilingual name shows its
    // Arabic value; a failing stream shows the failure's text.
    void arabicAndFailure()
    {
        Till till("ar");
        // Built while the table has no conflicts, to see the empty text first; the list is checked
        // on a second screen made after the conflict exists.
        ConflictsScreen empty(*till.c);
        QTRY_COMPARE(empty.state(), QString("empty"));
        QCOMPARE(empty.messageText(), QString("لا توجد تعارضات 🎉"));

        makeConflict(*till.c, "u8", 8, R"({"en":"Juice","ar":"عصير"})", 3, R"("price":4)");
        ConflictsScreen screen(*till.c);
        QTRY_COMPARE(screen.state(), QString("list"));
        QCOMPARE(rowsOf(screen), QStringList{"عصير | 3.00 | 4.00"});
        QCOMPARE(screen.tiles()[0]->findChild<QPushButton *>(QStringLiteral("conflict_keep_mine"))->text(), QString("الإبقاء على نسختي"));
        QCOMPARE(screen.tiles()[0]->findChild<QPushButton *>(QStringLiteral("conflict_use_server"))->text(), QString("استخدام نسخة الخادم"));
        // The two headings are looked up by their text among all labels of the tile, so their
        // order and place in the layout do not matter.
        QStringList labels;
        for (QLabel *label : screen.tiles()[0]->findChildren<QLabel *>()) {
            labels << label->text();
        }
        QVERIFY(labels.contains("هذا الجهاز") && labels.contains("الخادم"));

        // The failure is put straight into the provider's state, so no real database error is
        // needed. The screen is compared right after without waiting, which requires it to follow
        // the provider at once.
        till.c->notifier(productConflictsProvider)
            .setState(AsyncValue<std::vector<Product>>::error(std::make_exception_ptr(Error("database is locked"))));
        QCOMPARE(screen.state(), QString("error"));
        QCOMPARE(screen.messageText(), QString("database is locked"));
    }
};

// The test class with Q_OBJECT is defined in a source file and not in a header, so the moc output
// has to be included at the end.
CORVANE_TEST_MAIN(TestConflictsScreen, QApplication)
#include "test_conflicts_screen.moc"
