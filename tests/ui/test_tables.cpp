// The tables: the floor plan and its look, the dine-in table picker's outcomes, the table detail's
// actions and their requests, one write at a time, the merge dialog, and the offline plan from
// the cache, against the fake cloud whose tables follow its orders.

#include "core/clock.h"
#include "core/task.h"
#include "data/orders/order_writes.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "data/sync/manual_offline.h"
#include "support/await.h"
#include "support/fake_orders_cloud.h"
#include "support/fake_tables_cloud.h"
#include "support/ink.h"
#include "support/json_text.h"
#include "support/register_window_fixture.h"
#include "support/reply_watch.h"
#include "support/tab_walk.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/orders/orders_view.h"
#include "ui/register/pos_actions.h"
#include "ui/tables/merge_table_dialog.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/tables/table_detail_dialog.h"
#include "ui/tables/table_look.h"
#include "ui/tables/tables_view.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/press_guard.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/language.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeAnswer;
using test::FakeTablesCloud;
using test::RecordedRequest;

namespace {
const QString kNoSession = QStringLiteral("No open session — you cannot sell until a session is opened");
}

class TestTables : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<FakeTablesCloud> tables;

    void start(bool withSession = true, QSize size = QSize(1024, 768), const QString &language = QStringLiteral("en"))
    {
        if (withSession) {
            reg->openSession(registerId);
        }
        startTill({}, language);
        installTableScreens(*c);
        test::await(c->future(posControllerProvider));
        createWindow(size);
        showWindow();
    }

    // A dine-in order of one tea on `tableId`; its reference.
    QString orderOn(qint64 tableId)
    {
        test::await(engine().addItem(1));
        return test::await(engine().submit(kPayAndFire, QStringLiteral("dine_in"), QString(), tableId)).value();
    }

    template <class D>
    D *visible()
    {
        return test::visibleDialog<D>(window.get());
    }

    TableDetailDialog *openDetail(qint64 tableId)
    {
        runDetached(showTableDetail(c.get(), window.get(), tableId, QStringLiteral("T")), QStringLiteral("test"));
        TableDetailDialog *dialog = visible<TableDetailDialog>();
        if (dialog) {
            // The detail is shown once its footer's Close button is there.
            (void)test::waitFor([&] { return dialog->findChild<QPushButton *>(QStringLiteral("detailClose")) != nullptr; });
        }
        return dialog;
    }

    // The plan's grid holding `tableId`, with the card's centre.
    std::pair<TableGrid *, QPoint> card(QWidget *root, qint64 tableId)
    {
        for (TableGrid *grid : root->findChildren<TableGrid *>(QStringLiteral("tableGrid"))) {
            if (const int index = grid->indexOf(tableId); index >= 0 && grid->isVisible()) {
                return {grid, grid->cardRect(index).center()};
            }
        }
        return {nullptr, {}};
    }
    bool tapCard(QWidget *root, qint64 tableId)
    {
        if (!test::waitFor([&] { return card(root, tableId).first != nullptr; })) {
            return false;
        }
        const auto [grid, centre] = card(root, tableId);
        QTest::mouseClick(grid, Qt::LeftButton, {}, centre);
        return true;
    }

    std::vector<RecordedRequest> sent(const QByteArray &method, const QString &path) { return cloud->requestsTo(method, path); }

    // What the till tells of a table write: the status line of a table's detail on top of the
    // window (it tells its own table's writes there), else the floating message.
    QString told()
    {
        auto *detail = qobject_cast<TableDetailDialog *>(QApplication::activeModalWidget());
        if (detail && detail->isVisible() && !detail->statusText().isEmpty()) {
            return detail->statusText();
        }
        return messenger->currentText();
    }

    // The control of `root` named `name` that the rendered content shows (a render hides the
    // content it replaces), or null.
    template <class W = QPushButton>
    static W *shownChild(QWidget *root, const QString &name)
    {
        for (W *widget : root->findChildren<W *>(name)) {
            bool hidden = false;
            for (QWidget *up = widget; up && up != root; up = up->parentWidget()) {
                hidden = hidden || (up->isHidden() && up->testAttribute(Qt::WA_WState_ExplicitShowHide));
            }
            if (!hidden) {
                return widget;
            }
        }
        return nullptr;
    }
    // The scroll area of the plan on screen (not one that a new plan replaced).
    static QScrollArea *planScroll(QWidget *root)
    {
        for (QScrollArea *scroll : root->findChildren<QScrollArea *>()) {
            if (qobject_cast<TablesView *>(scroll->parentWidget()) && !scroll->isHidden()) {
                return scroll;
            }
        }
        return nullptr;
    }
    // Where the control of `root` named `name` stands in the window, once the layouts asked
    // for are made (an empty rectangle when it is not shown).
    QRect placeOf(QWidget *root, const QString &name)
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QWidget *widget = root ? shownChild<QWidget>(root, name) : nullptr;
        return widget ? QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()) : QRect();
    }

    // The fake's tables as a setup names them: "order" (a dine-in order, R-500, on T3), "paid
    // order", "reserved" (T1), "waiter" (Yusuf on T1), "merge" (T1 with T2: merge 900).
    void prepare(const QString &setup)
    {
        // Marking served belongs to the order routes; here it only has to be answered.
        cloud->on("PATCH", "orders/R-500/mark-served", FakeAnswer::json(200, test::json(R"({"body":{}})")));
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return PaymentResult{4.5, 0.0, QStringLiteral("full"), test::json(R"([{"method":"cash","amount":4.5}])"), false};
        };
        if (setup.contains(QStringLiteral("order"))) {
            QCOMPARE(orderOn(3), QStringLiteral("500"));
        }
        if (setup == QLatin1String("paid order")) {
            test::await(engine().payOrder(Json("R-500"), 4.5, 0.0, QStringLiteral("full"), test::json(R"([{"method":"cash","amount":4.5}])"), false));
        } else if (setup == QLatin1String("reserved")) {
            tables->setStatus(1, QStringLiteral("reserved"));
        } else if (setup == QLatin1String("waiter")) {
            test::await(engine().assignTableWaiter(1, Json(1)));
        } else if (setup == QLatin1String("merge")) {
            test::await(engine().mergeTable(1, {2}, QStringLiteral("combine")));
        }
    }

    // Taps `button` of the detail, then picks the sheet's row named `pick`, confirms a split, or
    // fills the merge dialog (type and T7) and sends it.
    void tapAction(TableDetailDialog *dialog, const QString &button, const QString &pick)
    {
        auto *action = dialog->findChild<QPushButton *>(button);
        QVERIFY2(action && action->isEnabled(), qPrintable(button));
        action->click();
        if (!pick.isEmpty()) {
            auto *sheet = visible<PickerSheet>();
            QVERIFY(sheet);
            QPushButton *row = nullptr;
            for (auto *candidate : sheet->findChildren<QPushButton *>(QStringLiteral("sheetRow"))) {
                row = candidate->accessibleName() == pick ? candidate : row;
            }
            QVERIFY(row);
            row->click();
        }
        if (button == QLatin1String("actionSplit")) {
            auto *confirm = visible<ConfirmDialog>();
            QVERIFY(confirm);
            confirm->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        }
        if (button == QLatin1String("actionMerge")) {
            auto *merge = visible<MergeTableDialog>();
            QVERIFY(merge);
            QTRY_VERIFY(merge->findChild<QComboBox *>(QStringLiteral("mergeType")));
            auto *type = merge->findChild<QComboBox *>(QStringLiteral("mergeType"));
            type->setCurrentIndex(0);
            emit type->activated(0);
            merge->findChild<QPushButton *>(QStringLiteral("mergeChip7"))->click();
            merge->findChild<QPushButton *>(QStringLiteral("mergeSubmit"))->click();
        }
    }

    // Whether the fake holds what a row names: "status <table> <id>", "order on <table>",
    // "waiter <table> <id>", "no merge <table>", "merge <ids>".
    bool fakeHolds(const QString &what)
    {
        const QStringList words = what.split(QLatin1Char(' '));
        const qint64 table = words.size() > 1 ? words.last().split(QLatin1Char(',')).first().toLongLong() : 0;
        if (words.first() == QLatin1String("status")) {
            return tables->statusOf(words[1].toLongLong()) == words[2];
        }
        if (what.startsWith(QLatin1String("order on"))) {
            return tables->orderOn(table) == std::optional<qint64>(500);
        }
        if (words.first() == QLatin1String("waiter")) {
            return tables->waiterOf(words[1].toLongLong()) == std::optional<qint64>(words[2].toLongLong());
        }
        if (what.startsWith(QLatin1String("no merge"))) {
            return !tables->mergeOf(table);
        }
        std::vector<qint64> members;
        for (const QString &id : words.last().split(QLatin1Char(','))) {
            members.push_back(id.toLongLong());
        }
        const auto merge = tables->mergeOf(members.front());
        return merge && tables->membersOf(*merge) == members;
    }

    // The status the plan's next read shows for a table.
    // The table actions left open on any of these tables (the book of writes left open).
    std::vector<OpenWrite> tableLeftOpen(const std::vector<qint64> &ids)
    {
        std::vector<QString> paths;
        for (const qint64 id : ids) {
            paths.push_back(QStringLiteral("tables/%1").arg(id));
        }
        return c->read(openWritesProvider).leftOpen(paths);
    }

    QString plannedStatus(qint64 tableId)
    {
        const Json plan = test::await(c->future(posTablesProvider));
        for (const Json &table : plan["tables"]) {
            if (tableIdOf(table) == tableId) {
                return jsonTextOf(table["status"], "id");
            }
        }
        return QString();
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        setUpRegister();
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        tables = std::make_unique<FakeTablesCloud>(*cloud, *reg);
        tables->addTable(1, kBranch, "T1", "Ground", "Window", 2, "circle");
        tables->addTable(2, kBranch, "T2", "Ground", "Hall", 4, "rectangle");
        tables->addTable(3, kBranch, "T3", "Ground", "Hall", 4, "rectangle");
        tables->addTable(7, kBranch, "P7", "Terrace", "", 6, "rectangle");
        tables->addTable(12, kBranch, "P12", "Terrace", "", 2, "circle");
        tables->addTable(20, kBranch, "Bar", "", "", 0, "");
        tables->addWaiter(1, QStringLiteral("Yusuf"));
        tables->addWaiter(2, QStringLiteral("Mona"));
    }
    void cleanup()
    {
        tearDownRegister();
        tables.reset();
    }

    void statusColours_data()
    {
        QTest::addColumn<Json>("status");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("hash and six digits, opaque") << Json{{"id", "occupied"}, {"color", "#112233"}} << QColor(0x11, 0x22, 0x33);
        QTest::newRow("eight digits keep their alpha") << test::json(R"({"color":"80112233"})") << QColor(0x11, 0x22, 0x33, 0x80);
        QTest::newRow("not hex: the id's colour") << Json{{"id", "reserved"}, {"color", "#zzzzzz"}} << QColor(0xF1, 0xC4, 0x0F);
        QTest::newRow("cleaning") << test::json(R"({"id":"cleaning"})") << QColor(0x03, 0xC3, 0xEC);
        QTest::newRow("merged") << test::json(R"({"id":"merged"})") << QColor(0xF5, 0x7C, 0x00);
        QTest::newRow("unknown id: grey") << test::json(R"({"id":"closed"})") << QColor(0x9E, 0x9E, 0x9E);
        QTest::newRow("no record: grey") << Json::object() << QColor(0x9E, 0x9E, 0x9E);
    }
    void statusColours()
    {
        QFETCH(Json, status);
        QFETCH(QColor, colour);
        QCOMPARE(tableStatusColour(status), colour);
    }

    void readingTheMap()
    {
        const Json map = test::json(R"({"tables":[{"id":1,"floor":{"name":"Roof"}},{"id":2},{"id":3,"floor":{}},
            {"id":4,"floor":{"name":"Roof"}},{"id":5,"floor":{"name":7}}],"filters":{"statuses":[{"id":"available"},3]}})");
        const std::vector<FloorGroup> groups = tableFloorGroups(map);
        QCOMPARE(groups.size(), std::size_t(3));
        QCOMPARE(groups[0].name, QStringLiteral("Roof"));
        QCOMPARE(groups[0].tables.size(), std::size_t(2));
        QCOMPARE(groups[1].name, QStringLiteral("Floor")); // no floor, and a floor without a name
        QCOMPARE(groups[1].tables.size(), std::size_t(2));
        QCOMPARE(groups[2].name, QStringLiteral("7"));
        QCOMPARE(tableLegend(map).size(), std::size_t(1));
        QVERIFY(tableFloorGroups(Json::object()).empty());
        QCOMPARE(tableShapeIcon(Json("circle")), QStringLiteral("table_bar"));
        QCOMPARE(tableShapeIcon(test::json(R"({"id":"circle"})")), QStringLiteral("table_bar"));
        QCOMPARE(tableShapeIcon(Json("square")), QStringLiteral("table_restaurant"));
        QCOMPARE(tableShapeIcon(Json()), QStringLiteral("table_restaurant"));
        QCOMPARE(tableCardHeight(14), 112);
        QCOMPARE(tableCardHeight(22), 176);
        QCOMPARE(tableCardHeight(40), 176);
    }

    void loadingPlanFitsTheWindow()
    {
        // The placeholder cards shown while the plan loads never make the page taller than the
        // window (a window grown past the screen hides its bottom rows).
        start();
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(1366, 740);
        screen->show();
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("tablesSkeleton")));
        QVERIFY2(screen->minimumSizeHint().height() <= 740, qPrintable(QString::number(screen->minimumSizeHint().height())));
    }
    // A plan that fits its window shows no scroll bar, nor a stub of one at the line's end side.
    void aPlanThatFitsShowsNoScrollBar_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *language : {"ar", "en"}) {
            for (const QSize size : {QSize(1024, 740), QSize(1366, 740)}) {
                QTest::addRow("%s %dx%d", language, size.width(), size.height()) << QString::fromLatin1(language) << size;
            }
        }
    }
    void aPlanThatFitsShowsNoScrollBar()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        start(true, size, language);
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(window->size());
        screen->show();
        QTRY_VERIFY(planScroll(screen) && planScroll(screen)->objectName() == QStringLiteral("tablesPlan"));
        QScrollArea *scroll = planScroll(screen);
        QWidget *page = scroll->widget();
        // The plan's own height at the viewport's width leaves room under it.
        QTRY_VERIFY(page->layout()->totalHeightForWidth(scroll->viewport()->width()) < scroll->viewport()->height());
        placeOf(screen, QStringLiteral("tablesPlan"));
        QVERIFY2(!scroll->verticalScrollBar()->isVisible(),
                 qPrintable(QStringLiteral("range %1, page %2 high in %3")
                                .arg(scroll->verticalScrollBar()->maximum())
                                .arg(page->height())
                                .arg(scroll->viewport()->height())));
    }
    void floorPlanAndFilter()
    {
        start();
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(window->size());
        screen->show();
        auto *view = screen->findChild<TablesView *>();
        QTRY_VERIFY(view->findChild<QWidget *>(QStringLiteral("tablesPlan")));
        QCOMPARE(view->findChild<QWidget *>(QStringLiteral("tablesLegend"))->findChildren<QLabel *>().size(), 10); // 5 dots, 5 names
        // Ground, Terrace and the floorless table under "Floor"; "All floors" is selected.
        QCOMPARE(view->findChildren<QWidget *>(QStringLiteral("floorSection")).size(), 3);
        auto *all = view->findChild<QPushButton *>(QStringLiteral("floorChipAll"));
        QVERIFY(all->isChecked());
        QCOMPARE(view->findChild<QPushButton *>(QStringLiteral("floorChip2"))->text(), QStringLiteral("Floor"));
        // 40 cards of a floor fit side by side at 1024 wide: no grid is wider than the view.
        for (TableGrid *grid : view->findChildren<TableGrid *>()) {
            QVERIFY(grid->width() <= view->width());
        }

        view->findChild<QPushButton *>(QStringLiteral("floorChip1"))->click();
        QCOMPARE(view->effectiveFloor(), std::optional<QString>(QStringLiteral("Terrace")));
        QVERIFY(!all->isChecked());
        QTRY_VERIFY(!card(view, 1).first && card(view, 7).first);

        // The chosen floor is gone after a refresh: every floor shows, "All floors" selected.
        cloud->on("GET", "tables/viewer", FakeAnswer::json(200, test::json(R"({"body":{"tables":[{"id":1,"name":"T1","floor":{"name":"Ground"}},
            {"id":2,"name":"T2","floor":{"name":"Roof"}}]}})")));
        screen->findChild<QToolButton *>(QStringLiteral("tablesRefresh"))->click();
        QTRY_VERIFY(view->findChild<QPushButton *>(QStringLiteral("floorChip1")) &&
                    view->findChild<QPushButton *>(QStringLiteral("floorChip1"))->text() == QStringLiteral("Roof"));
        QCOMPARE(view->effectiveFloor(), std::nullopt);
        QVERIFY(view->findChild<QPushButton *>(QStringLiteral("floorChipAll"))->isChecked());
        // No statuses: no legend.
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("tablesLegend")));

        // One floor: no filter; an empty list: the empty pane.
        cloud->on("GET", "tables/viewer", FakeAnswer::json(200, test::json(R"({"body":{"tables":[],"filters":{"statuses":[{"id":"available","name":"Free"}]}}})")));
        screen->findChild<QToolButton *>(QStringLiteral("tablesRefresh"))->click();
        QTRY_VERIFY(view->findChild<QWidget *>(QStringLiteral("tablesEmpty")));
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("tablesLegend")));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("floorFilter")));
    }

    // Every Tab stop of the floor plan and of the table picker is a control that shows it has
    // the keyboard (no scroll area in the chain, no stop out of sight).
    void everyTabStopShows_data()
    {
        QTest::addColumn<bool>("picker");
        QTest::newRow("floor plan") << false;
        QTest::newRow("table picker") << true;
    }
    void everyTabStopShows()
    {
        QFETCH(bool, picker);
        start();
        QWidget *walked = window.get();
        const auto result = std::make_shared<std::optional<std::optional<Json>>>();
        if (picker) {
            runDetached([](ProviderContainer *c, QWidget *w, std::shared_ptr<std::optional<std::optional<Json>>> out) -> QCoro::Task<> {
                *out = co_await pickTable(c, w);
            }(c.get(), window.get(), result), QStringLiteral("test"));
            walked = visible<TablePickerDialog>();
            QVERIFY(walked);
        } else {
            auto *screen = new TablesScreen(*c, window.get());
            screen->resize(window->size());
            screen->show();
        }
        QTRY_VERIFY(card(walked, 1).first);
        const QStringList unseen = test::unseenTabStops(walked);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
        if (picker) {
            walked->findChild<QPushButton *>(QStringLiteral("pickerClose"))->click();
            QTRY_VERIFY(result->has_value());
        }
    }

    // By keyboard: a table's detail opened from its card and closed by its action gives the
    // keyboard back to that table's card in the plan read again, not to the Back arrow.
    void actionGivesTheKeyboardBackToTheTable_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("served") << "orderServe";
        QTest::newRow("paid") << "orderPay";
    }
    void actionGivesTheKeyboardBackToTheTable()
    {
        QFETCH(QString, button);
        start();
        prepare(QStringLiteral("order"));
        if (button == QLatin1String("orderPay")) {
            reg->order(500)->status = QStringLiteral("ready");
        }
        installEnterActivatesButtons();
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(window->size());
        screen->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(card(screen, 3).first);
        QPointer<TableGrid> grid = card(screen, 3).first;
        grid->setFocus(Qt::TabFocusReason);
        grid->setCurrentIndex(grid->indexOf(3));
        QTest::keyClick(grid, Qt::Key_Return);
        QPointer<TableDetailDialog> detail = visible<TableDetailDialog>();
        QVERIFY(detail);
        QPushButton *action = nullptr;
        QTRY_VERIFY((action = detail->findChild<QPushButton *>(button)));
        action->setFocus(Qt::TabFocusReason);
        QTest::keyClick(action, Qt::Key_Return);
        QTRY_VERIFY(!detail || !detail->isVisible());
        QTRY_VERIFY(!grid); // the plan was read again and made anew
        // The window's own focus (which of the windows is active is the window manager's).
        const auto onTheTable = [this] {
            auto *focused = qobject_cast<TableGrid *>(window->focusWidget());
            return focused && focused->isVisible() && focused->currentTableId() == std::optional<qint64>(3);
        };
        QTRY_VERIFY2(onTheTable(), qPrintable(window->focusWidget() ? test::describeStop(window->focusWidget()) : QStringLiteral("nothing")));
    }

    void pickerOutcomes_data()
    {
        QTest::addColumn<qint64>("tableId");
        QTest::addColumn<bool>("allowEdit");
        QTest::addColumn<QString>("answer");
        QTest::newRow("free table: its picked map") << qint64(7) << true << R"({"id":7,"name":"P7","floor":"Terrace","zone":null})";
        QTest::newRow("floorless free table") << qint64(20) << true << R"({"id":20,"name":"Bar","floor":null,"zone":null})";
        QTest::newRow("occupied: its order loaded") << qint64(3) << true << R"({"__loaded__":true})";
        QTest::newRow("editing forbidden: the detail") << qint64(3) << false << QString();
    }
    void pickerOutcomes()
    {
        QFETCH(qint64, tableId);
        QFETCH(bool, allowEdit);
        QFETCH(QString, answer);
        start();
        const QString reference = orderOn(3);
        if (!allowEdit) {
            cloud->on("GET", "tables/viewer/3", FakeAnswer::json(200, test::json(R"({"body":{"table":{"id":3,"name":"T3",
                "status":{"id":"occupied"},"order":{"id":500,"reference_no":"R-500","allow_edit":false}}}})")));
        }
        // Shared with the picker's coroutine, which may end after this test returns.
        const auto result = std::make_shared<std::optional<std::optional<Json>>>();
        runDetached([](ProviderContainer *c, QWidget *w, std::shared_ptr<std::optional<std::optional<Json>>> out) -> QCoro::Task<> {
            *out = co_await pickTable(c, w);
        }(c.get(), window.get(), result), QStringLiteral("test"));
        auto *picker = visible<TablePickerDialog>();
        QVERIFY(picker);
        QVERIFY(tapCard(picker, tableId));
        const auto edits = [&] { return sent("GET", QStringLiteral("orders/%1/500/edit").arg(cartId())).size(); };
        if (answer.isEmpty()) {
            auto *detail = visible<TableDetailDialog>();
            QVERIFY(detail);
            QCOMPARE(detail->tableId(), tableId);
            QVERIFY(picker->isVisible());
            roundTrip();
            QCOMPARE(edits(), std::size_t(0));
            return;
        }
        QTRY_VERIFY(result->has_value());
        QCOMPARE(dumpJson((*result)->value()), answer.toUtf8());
        if (tableId == 3) {
            QCOMPARE(edits(), std::size_t(1));
            QCOMPARE(c->read(posOrderTypeProvider), QStringLiteral("dine_in"));
            QCOMPARE(jsonTextOf(c->read(posSelectedTableProvider).value(), "name"), QStringLiteral("T3"));
        }
        Q_UNUSED(reference);
    }

    void pickerRefreshesAndClosesWithNothing()
    {
        start();
        // Shared with the picker's coroutine, which may end after this test returns.
        const auto result = std::make_shared<std::optional<std::optional<Json>>>();
        runDetached([](ProviderContainer *c, QWidget *w, std::shared_ptr<std::optional<std::optional<Json>>> out) -> QCoro::Task<> {
            *out = co_await pickTable(c, w);
        }(c.get(), window.get(), result), QStringLiteral("test"));
        auto *picker = visible<TablePickerDialog>();
        QVERIFY(picker);
        QTRY_VERIFY(card(picker, 1).first);
        const std::size_t reads = sent("GET", "tables/viewer").size();
        picker->findChild<QToolButton *>(QStringLiteral("pickerRefresh"))->click();
        QTRY_COMPARE(sent("GET", "tables/viewer").size(), reads + 1);
        picker->findChild<QPushButton *>(QStringLiteral("pickerClose"))->click();
        QTRY_VERIFY(result->has_value());
        QVERIFY(!(*result)->has_value());
    }

    void tableActions_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("tableId");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("mark clean") << "paid order" << qint64(3) << "actionMarkClean" << "" << QByteArray("PATCH")
                                    << "tables/viewer/3/make-available" << QByteArray() << "available" << "Table is now available" << false;
        QTest::newRow("reserve") << "" << qint64(1) << "actionReserve" << "" << QByteArray("PATCH") << "tables/viewer/1/reserve"
                                 << QByteArray() << "reserved" << "Table reserved" << false;
        QTest::newRow("cancel reservation") << "reserved" << qint64(1) << "actionCancelReservation" << "" << QByteArray("PATCH")
                                            << "tables/viewer/1/make-available" << QByteArray() << "available" << "Reservation cancelled" << false;
        QTest::newRow("assign waiter") << "" << qint64(1) << "actionWaiter" << "Mona" << QByteArray("PATCH") << "tables/viewer/1/assign-waiter"
                                       << QByteArray(R"({"waiter_id":2})") << "available" << "Waiter updated" << true;
        QTest::newRow("unassign waiter") << "waiter" << qint64(1) << "actionWaiter" << "Unassigned" << QByteArray("PATCH")
                                         << "tables/viewer/1/assign-waiter" << QByteArray(R"({"waiter_id":null})") << "available"
                                         << "Waiter updated" << true;
        QTest::newRow("move order") << "order" << qint64(3) << "actionMove" << "T2" << QByteArray("POST") << "tables/viewer/3/transfer"
                                    << QByteArray(R"({"target_table_id":2})") << "available" << "Order moved" << false;
        QTest::newRow("split: the merge group's id") << "merge" << qint64(1) << "actionSplit" << "" << QByteArray("POST")
                                                     << "tables/viewer/900/split" << QByteArray() << "available" << "Tables split" << false;
        QTest::newRow("pay") << "order" << qint64(3) << "orderPay" << "" << QByteArray("POST") << "orders/R-500/payments" << QByteArray()
                             << "cleaning" << "Payment recorded" << false;
        QTest::newRow("mark served") << "order" << qint64(3) << "orderServe" << "" << QByteArray("PATCH") << "orders/R-500/mark-served"
                                     << QByteArray() << "occupied" << "Order marked served" << false;
    }
    void tableActions()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, tableId);
        QFETCH(QString, button);
        QFETCH(QString, pick);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, statusAfter);
        QFETCH(QString, message);
        QFETCH(bool, staysOpen);
        start();
        prepare(setup);
        if (button == QLatin1String("orderPay")) {
            // Pay is offered on an order whose next step is completing it.
            reg->order(500)->status = QStringLiteral("ready");
        }
        cloud->clearRequests();
        // The plan is on screen (the move's targets come from it).
        test::await(c->future(posTablesProvider));
        const auto keep = c->subscribe(posTablesProvider, [](const AsyncValue<Json> &) {});
        // The dialog is deleted once it closes.
        QPointer<TableDetailDialog> dialog = openDetail(tableId);
        QVERIFY(dialog);
        tapAction(dialog, button, pick);
        QTRY_COMPARE(told(), message);
        const auto requests = sent(method, path);
        QCOMPARE(requests.size(), std::size_t(1));
        if (!body.isEmpty()) {
            QCOMPARE(dumpJson(requests.front().json()), body);
        }
        QCOMPARE(tables->statusOf(tableId), statusAfter);
        QTRY_COMPARE(dialog && dialog->isVisible(), staysOpen);
        if (button == QLatin1String("actionMove")) {
            QCOMPARE(tables->orderOn(2), std::optional<qint64>(500));
        }
        if (button == QLatin1String("actionSplit")) {
            QCOMPARE(tables->mergeOf(1), std::nullopt);
        }
        // The next read of the plan shows the change.
        QCOMPARE(plannedStatus(tableId), statusAfter);
    }

    void detailFollowsTheRecord_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("cleaning with split") << QByteArray(R"({"status":{"id":"cleaning"},"allow_split":true,"current_merge":{"id":4}})")
                                             << QStringList{"actionMarkClean", "actionSplit"};
        QTest::newRow("reserved") << QByteArray(R"({"status":{"id":"reserved"},"waiter":{"name":""}})")
                                  << QStringList{"actionWaiter:Assign waiter", "actionCancelReservation", "actionMerge"};
        QTest::newRow("occupied with an order") << QByteArray(R"({"status":{"id":"occupied"},"waiter":{"name":"Mona"},"order":{"status":{"id":"completed"},"payment_status":{"id":"paid"}}})")
                                                << QStringList{"actionWaiter:Change waiter", "actionMove", "actionMerge", "orderNoActions"};
        QTest::newRow("occupied inside a merge") << QByteArray(R"({"status":{"id":"occupied"},"current_merge":{"id":4,"members":[]},"order":{"status":{"id":"ready"},"payment_status":{"id":"paid"}}})")
                                                 << QStringList{"orderServe:52"};
        QTest::newRow("merged without a merge record") << QByteArray(R"({"status":{"id":"merged"}})") << QStringList{};
        QTest::newRow("unpaid and ready: pay above served") << QByteArray(R"({"status":{"id":"occupied"},"current_merge":{"id":4},"order":{"status":{"id":"ready"},"next_status":{"id":"completed"},"payment_status":{"id":"unpaid"}}})")
                                                            << QStringList{"orderPay:52", "orderServe:46"};
    }
    void detailFollowsTheRecord()
    {
        QFETCH(QByteArray, table);
        QFETCH(QStringList, shown);
        start();
        cloud->on("GET", "tables/viewer/9", FakeAnswer::json(200, Json{{"body", {{"table", parseJson(table).value()}}}}));
        TableDetailDialog *dialog = openDetail(9);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("detailHeader")) && !dialog->findChild<QLabel *>(QStringLiteral("detailError")));
        QTest::qWait(0);
        QStringList found;
        const QStringList known{"actionMarkClean", "actionWaiter", "actionMove", "actionReserve", "actionCancelReservation",
                                "actionMerge", "actionSplit", "orderPay", "orderServe"};
        for (const QString &name : known) {
            if (auto *button = dialog->findChild<QPushButton *>(name)) {
                QString entry = name;
                if (name == QLatin1String("actionWaiter")) {
                    entry += QStringLiteral(":") + button->text();
                } else if (name.startsWith(QLatin1String("order"))) {
                    entry += QStringLiteral(":%1").arg(button->height());
                }
                found << entry;
            }
        }
        if (dialog->findChild<QLabel *>(QStringLiteral("orderNoActions"))) {
            found << QStringLiteral("orderNoActions");
        }
        QStringList expected = shown;
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        QCOMPARE(found, expected);
    }

    // The detail opens with its first action focused, and Tab goes from the header's close
    // button straight to the actions: nothing unseen takes a stop between them.
    void detailFocusStartsOnTheFirstAction()
    {
        start();
        TableDetailDialog *dialog = openDetail(1);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->focusWidget() && dialog->focusWidget()->objectName() == QLatin1String("actionWaiter"));
        const auto afterClose = [dialog]() {
            QWidget *close = nullptr;
            for (auto *button : dialog->findChildren<QPushButton *>(QStringLiteral("detailCloseIcon"))) {
                close = button->isVisible() ? button : close;
            }
            QWidget *next = close ? close->nextInFocusChain() : dialog;
            while (next != dialog && (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled())) {
                next = next->nextInFocusChain();
            }
            return next->objectName();
        };
        QTRY_COMPARE(afterClose(), QStringLiteral("actionWaiter"));
    }

    void aFailedDetailLoadShowsTheCloudsMessage()
    {
        start();
        cloud->on("GET", "tables/viewer/9", FakeAnswer::json(404, test::json(R"({"message":"Table not found"})")));
        runDetached(showTableDetail(c.get(), window.get(), 9, QStringLiteral("T9")), QStringLiteral("test"));
        auto *dialog = visible<TableDetailDialog>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("detailError")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("detailError"))->text(), QStringLiteral("Table not found"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("T9"));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("actionMerge")));
    }

    void orderItemNames_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("more");
        QTest::newRow("six") << "a,b,c,d,e,f" << 6 << QString();
        QTest::newRow("seven") << "a,b,c,d,e,f,g" << 6 << "+1 more";
        QTest::newRow("nine with blanks") << "a, b,,c,d,e,f,g,h,i , " << 6 << "+3 more";
    }
    void orderItemNames()
    {
        QFETCH(QString, names);
        QFETCH(int, listed);
        QFETCH(QString, more);
        start();
        cloud->on("GET", "tables/viewer/9", FakeAnswer::json(200, Json{{"body", {{"table", {{"status", {{"id", "occupied"}}}, {"order", {{"products", {{"names", names.toStdString()}}}}}}}}}}));
        TableDetailDialog *dialog = openDetail(9);
        QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("orderNames")));
        QCOMPARE(dialog->findChildren<QLabel *>(QStringLiteral("orderItemName")).size(), listed);
        auto *moreLine = dialog->findChild<QLabel *>(QStringLiteral("orderMoreNames"));
        QCOMPARE(moreLine ? moreLine->text() : QString(), more);
    }

    // The order's count of items agrees with its number, in either language.
    void orderItemCount_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one") << "en" << 1 << "1 item";
        QTest::newRow("three") << "en" << 3 << "3 items";
        QTest::newRow("ar one") << "ar" << 1 << "صنف واحد";
        QTest::newRow("ar two") << "ar" << 2 << "صنفان";
        QTest::newRow("ar eleven") << "ar" << 11 << "11 صنفاً";
    }
    void orderItemCount()
    {
        QFETCH(QString, lang);
        QFETCH(int, count);
        QFETCH(QString, shown);
        start();
        c->notifier(localeProvider).setLanguage(lang);
        const auto restore = qScopeGuard([this] { c->notifier(localeProvider).setLanguage(QStringLiteral("en")); });
        cloud->on("GET", "tables/viewer/9",
                  FakeAnswer::json(200, Json{{"body", {{"table", {{"status", {{"id", "occupied"}}}, {"order", {{"products", {{"count", count}}}}}}}}}}));
        TableDetailDialog *dialog = openDetail(9);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("orderItemCount")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("orderItemCount"))->text(), shown);
    }

    // In Arabic an order's item names are the menu's Arabic names where the menu has them (the
    // floor's answer gives them in English); a name the menu does not know stays as given.
    void orderItemNamesInTheTillsLanguage()
    {
        reg->addProduct(Json{{"id", 2}, {"name", {{"en", "Burger"}, {"ar", "برجر"}}}, {"selling_price", 20}});
        start();
        c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        const auto restore = qScopeGuard([this] { c->notifier(localeProvider).setLanguage(QStringLiteral("en")); });
        cloud->on("GET", "tables/viewer/9",
                  FakeAnswer::json(200, Json{{"body", {{"table", {{"status", {{"id", "occupied"}}}, {"order", {{"products", {{"names", "Burger, Tea, Soup"}}}}}}}}}}));
        TableDetailDialog *dialog = openDetail(9);
        QVERIFY(dialog);
        const auto shown = [dialog] {
            QStringList names;
            for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("orderItemName"))) {
                if (label->isVisible()) {
                    names << label->text().remove(QChar(0x200F)).remove(QStringLiteral("\u2022 "));
                }
            }
            return names;
        };
        // Once the menu is there (the detail reads it again then).
        QTRY_COMPARE(shown(), (QStringList{"برجر", "Tea", "Soup"}));
    }

    // Each item name of an order opens with its bullet at the start of the line: in Arabic at
    // the right, before a Latin name as before an Arabic one.
    void orderItemBulletOpensTheLine_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void orderItemBulletOpensTheLine()
    {
        QFETCH(QString, lang);
        reg->addProduct(Json{{"id", 2}, {"name", {{"en", "Burger"}, {"ar", "برجر"}}}, {"selling_price", 20}});
        start();
        c->notifier(localeProvider).setLanguage(lang);
        applyLanguage(lang);
        const auto restore = qScopeGuard([this] {
            c->notifier(localeProvider).setLanguage(QStringLiteral("en"));
            applyLanguage(QStringLiteral("en"));
        });
        cloud->on("GET", "tables/viewer/9",
                  FakeAnswer::json(200, Json{{"body", {{"table", {{"status", {{"id", "occupied"}}}, {"order", {{"products", {{"names", "Burger, Green Tea"}}}}}}}}}}));
        TableDetailDialog *dialog = openDetail(9);
        QVERIFY(dialog);
        // The names as shown once the detail has settled (it is made again when the menu comes).
        QList<QLabel *> names;
        const auto shownNames = [&]() {
            names.clear();
            for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("orderItemName"))) {
                if (label->isVisible() && label->width() > 0) {
                    names << label;
                }
            }
            return names.size() == 2
                   && names.front()->text().contains(lang == QLatin1String("ar") ? QStringLiteral("برجر") : QStringLiteral("Burger"));
        };
        QTRY_VERIFY(shownNames());
        for (QLabel *label : names) {
            // The runs of columns holding ink, from the left; the bullet is a narrow run of its own.
            const QImage face = label->grab().toImage();
            std::vector<std::pair<int, int>> runs;
            for (int x = 0; x < face.width(); ++x) {
                bool ink = false;
                for (int y = 0; y < face.height() && !ink; ++y) {
                    ink = qGray(face.pixel(x, y)) < 160;
                }
                if (ink && (runs.empty() || runs.back().second < x - 1)) {
                    runs.emplace_back(x, x);
                } else if (ink) {
                    runs.back().second = x;
                }
            }
            QVERIFY2(runs.size() >= 2, qPrintable(label->text()));
            const auto bullet = lang == QLatin1String("ar") ? runs.back() : runs.front();
            const int width = int(bullet.second - bullet.first + 1) / int(std::max<qreal>(1, face.devicePixelRatio()));
            QVERIFY2(width <= 6, qPrintable(QStringLiteral("%1: the %2 run is %3 wide")
                                                .arg(label->text(), lang == QLatin1String("ar") ? QStringLiteral("last") : QStringLiteral("first"))
                                                .arg(width)));
        }
    }

    // A payment of a table's order sent from another screen (the orders screen, the register)
    // and still unsettled: the table's detail says it is checking and offers no write on the
    // order; once the payment lands the buttons come back and the cloud holds one payment.
    void detailKnowsAPaymentSentElsewhere()
    {
        start();
        prepare(QStringLiteral("order"));
        cloud->spoil("POST", test::wholePath(QStringLiteral("orders/500/payments")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        runDetached(engine().payOrder(Json(500), 4.5, 0.0, QStringLiteral("full"), test::json(R"([{"method":"cash","amount":4.5}])"), false),
                    QStringLiteral("test-pay"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(clock->passTimeOut()); // read back until the test releases the payment
        TableDetailDialog *dialog = openDetail(3);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("orderServe")));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("orderServe"))->isEnabled());
        // In the footer, which shows an event after the content is made.
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("detailChecking"))->isVisibleTo(dialog));

        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QTRY_VERIFY(!c->read(openWritesProvider).settling(QStringLiteral("orders/500")));
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("orderServe"))
                    && dialog->findChild<QPushButton *>(QStringLiteral("orderServe"))->isEnabled());
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("detailChecking"))->isVisibleTo(dialog));
        roundTrip();
        QCOMPARE(reg->orders().at(500).payments.size(), std::size_t(1));
    }

    void writesDoNotOverlap()
    {
        start();
        TableDetailDialog *dialog = openDetail(1);
        QVERIFY(dialog);
        cloud->spoil("PATCH", QRegularExpression(QStringLiteral("^tables/viewer/1/reserve$")), test::LinkFault::late, 1, 400);
        auto *reserve = dialog->findChild<QPushButton *>(QStringLiteral("actionReserve"));
        reserve->click();
        QVERIFY(dialog->busy());
        QVERIFY(!reserve->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("actionWaiter"))->isEnabled());
        // A second write while the first runs is not sent.
        dialog->act([this](bool) { return engine().reserveTable(2); }, QStringLiteral("Table reserved"), true);
        QTRY_COMPARE(told(), QStringLiteral("Table reserved"));
        QCOMPARE(sent("PATCH", "tables/viewer/1/reserve").size(), std::size_t(1));
        QCOMPARE(sent("PATCH", "tables/viewer/2/reserve").size(), std::size_t(0));
        QCOMPARE(tables->statusOf(2), QStringLiteral("available"));
    }

    // Mark Served pressed from the keyboard in a detail whose body scrolls, its answer awaited:
    // the body stays where it was and no other control takes the keyboard meanwhile. Held past
    // the time-out, "checking" is said once, on the detail's own line. Refused, the refusal is
    // told on that line too (a floating message would lie over the detail's rows), the keyboard
    // is back on Mark Served and the body, read again, still where it was.
    void aHeldWriteKeepsTheDetailStill_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("checked past its time-out") << false;
        QTest::newRow("refused") << true;
    }
    void aHeldWriteKeepsTheDetailStill()
    {
        QFETCH(bool, refused);
        start(true, QSize(1024, 560));
        prepare(QStringLiteral("order"));
        const QString served = QStringLiteral("orders/R-500/mark-served");
        if (refused) {
            cloud->on("PATCH", served, FakeAnswer::json(422, test::json(R"({"message":"Already served"})")));
            cloud->holdAnswers("PATCH", test::wholePath(served));
        } else {
            cloud->spoil("PATCH", test::wholePath(served), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        }
        test::await(c->future(posMenuProvider)); // the detail names the items from the menu
        QPointer<TableDetailDialog> dialog = openDetail(3);
        QVERIFY(dialog);
        // The body the detail shows now (a detail read again is made anew).
        const auto body = [&dialog]() -> QScrollBar * {
            QAbstractButton *serve = shownChild(dialog.data(), QStringLiteral("orderServe"));
            for (QScrollArea *scroll : dialog->findChildren<QScrollArea *>()) {
                if (serve && scroll->isAncestorOf(serve)) {
                    return scroll->verticalScrollBar();
                }
            }
            return nullptr;
        };
        QTRY_VERIFY(body() && body()->pageStep() > 100); // laid out in the card
        QVERIFY(body()->maximum() > 0);                  // the premise: the body scrolls
        // Scrolled so that Mark Served stands at the top of the body, in view.
        auto *serve = shownChild(dialog, QStringLiteral("orderServe"));
        auto *area = qobject_cast<QScrollArea *>(body()->parentWidget()->parentWidget());
        body()->setValue(serve->mapTo(area->widget(), QPoint(0, 0)).y() - 8);
        const int scrolled = body()->value();
        QVERIFY(scrolled > 0);
        serve->setFocus(Qt::TabFocusReason);
        serve->click();
        if (refused) {
            QTRY_COMPARE(cloud->heldAnswers(), 1);
        } else {
            QTRY_COMPARE(cloud->heldCount(), 1);
            QCOMPARE(test::giveUp(served), 1); // the till's time-out: it reads back
            QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteCheckingMessage));
        }
        roundTrip();
        QCOMPARE(body()->value(), scrolled);
        QVERIFY(!qobject_cast<QAbstractButton *>(dialog->focusWidget()));
        QCOMPARE(messenger->currentText(), QString());
        if (!refused) {
            cloud->releaseHeld();
            return;
        }
        cloud->releaseAnswers();
        QTRY_VERIFY(dialog->statusText().contains(QStringLiteral("Already served")));
        QVERIFY(dialog->isVisible());
        QCOMPARE(messenger->currentText(), QString());
        QTRY_COMPARE(dialog->focusWidget(), static_cast<QWidget *>(shownChild(dialog, QStringLiteral("orderServe"))));
        QTRY_VERIFY(!sent("GET", QStringLiteral("tables/viewer/3")).empty());
        QTRY_VERIFY(body() && body()->pageStep() > 100); // the detail read again, laid out
        QCOMPARE(body()->value(), scrolled);
        QCOMPARE(dialog->focusWidget(), static_cast<QWidget *>(shownChild(dialog, QStringLiteral("orderServe"))));
    }

    void mergeSendsTheTablesInTheOrderOfSelection()
    {
        start();
        cloud->on("GET", "tables/viewer/1/merge/meta", FakeAnswer::json(200, test::json(R"({"body":{"types":[{"id":5,"name":"Join"}],
            "tables":[{"id":12,"name":"P12"},{"id":7,"name":"P7"},"odd"]}})")));
        TableDetailDialog *detail = openDetail(1);
        QVERIFY(detail);
        detail->findChild<QPushButton *>(QStringLiteral("actionMerge"))->click();
        QPointer<MergeTableDialog> merge = visible<MergeTableDialog>();
        QVERIFY(merge);
        QTRY_VERIFY(merge->findChild<QComboBox *>(QStringLiteral("mergeType")));
        auto *submit = merge->findChild<QPushButton *>(QStringLiteral("mergeSubmit"));
        merge->findChild<QPushButton *>(QStringLiteral("mergeChip12"))->click();
        merge->findChild<QPushButton *>(QStringLiteral("mergeChip7"))->click();
        QVERIFY(!submit->isEnabled()); // no type yet
        auto *type = merge->findChild<QComboBox *>(QStringLiteral("mergeType"));
        // The empty choice says what it asks for.
        QCOMPARE(type->currentIndex(), -1);
        QCOMPARE(type->placeholderText(), QStringLiteral("Choose a type"));
        QCOMPARE(type->itemText(0), QStringLiteral("Join"));
        // The keyboard starts on the type; Down chooses one and Enter opens the list, never the
        // dialog's Cancel.
        installEnterActivatesButtons();
        QTRY_COMPARE(merge->focusWidget(), type);
        QTest::keyClick(type, Qt::Key_Down);
        QCOMPARE(type->currentIndex(), 0);
        QTest::keyClick(type, Qt::Key_Return);
        QTRY_VERIFY(type->view()->isVisible());
        QVERIFY(merge->isVisible());
        type->hidePopup();
        merge->findChild<QPushButton *>(QStringLiteral("mergeChip12"))->click();
        QVERIFY(submit->isEnabled());
        merge->findChild<QPushButton *>(QStringLiteral("mergeChip12"))->click();
        submit->click();
        QTRY_VERIFY(!merge);
        QCOMPARE(sent("POST", "tables/viewer/1/merge").size(), std::size_t(1));
        const Json body = sent("POST", "tables/viewer/1/merge").front().json();
        QCOMPARE(dumpJson(body["table_ids"]), QByteArray("[7,12]"));
        QCOMPARE(dumpJson(body["type"]), QByteArray("\"5\""));
        QTRY_COMPARE(tables->membersOf(900), (std::vector<qint64>{1, 7, 12}));
        // The detail stays open and shows the table in its group.
        QTRY_VERIFY(detail->findChild<QPushButton *>(QStringLiteral("mergeMember")));
        QVERIFY(detail->isVisible());
    }

    void mergeWithoutASessionIsRefusedBeforeSending()
    {
        start(false);
        TableDetailDialog *detail = openDetail(1);
        QVERIFY(detail);
        detail->findChild<QPushButton *>(QStringLiteral("actionMerge"))->click();
        auto *merge = visible<MergeTableDialog>();
        QTRY_VERIFY(merge->findChild<QComboBox *>(QStringLiteral("mergeType")));
        auto *type = merge->findChild<QComboBox *>(QStringLiteral("mergeType"));
        type->setCurrentIndex(0);
        emit type->activated(0);
        merge->findChild<QPushButton *>(QStringLiteral("mergeChip7"))->click();
        merge->findChild<QPushButton *>(QStringLiteral("mergeSubmit"))->click();
        QTRY_COMPARE(told(), kNoSession);
        roundTrip();
        QCOMPARE(sent("POST", "tables/viewer/1/merge").size(), std::size_t(0));
        QVERIFY(merge->isVisible());
        QVERIFY(merge->findChild<QPushButton *>(QStringLiteral("mergeChip7"))->isChecked());
        QVERIFY(merge->findChild<QPushButton *>(QStringLiteral("mergeSubmit"))->isEnabled());
    }

    void tableWritesThroughFaults_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("tableId");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("failure"); // "<prefix>|<message>" of the first outcome, or empty: done at once
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("holds");
        const struct {
            const char *name, *setup;
            qint64 table;
            const char *button, *pick, *method, *path, *message, *holds;
        } writes[] = {
            {"move", "order", 3, "actionMove", "T2", "POST", "tables/viewer/3/transfer", "Order moved", "order on 2"},
            {"merge", "", 1, "actionMerge", "", "POST", "tables/viewer/1/merge", "Tables merged", "merge 1,7"},
            {"split", "merge", 1, "actionSplit", "", "POST", "tables/viewer/900/split", "Tables split", "no merge 1"},
            {"waiter", "", 1, "actionWaiter", "Mona", "PATCH", "tables/viewer/1/assign-waiter", "Waiter updated", "waiter 1 2"},
            {"reserve", "", 1, "actionReserve", "", "PATCH", "tables/viewer/1/reserve", "Table reserved", "status 1 reserved"},
            {"cancel reservation", "reserved", 1, "actionCancelReservation", "", "PATCH", "tables/viewer/1/make-available",
             "Reservation cancelled", "status 1 available"},
            {"mark clean", "paid order", 3, "actionMarkClean", "", "PATCH", "tables/viewer/3/make-available", "Table is now available",
             "status 3 available"},
        };
        // Never a plain failure for a write that may still land.
        const QString mayHaveLanded = QStringLiteral("|") + QString::fromUtf8(kWriteOutcomeUnknownMessage);
        for (const auto &w : writes) {
            const auto row = [&](const char *fault, const QString &failure, int sends) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(w.name), QLatin1String(fault))))
                    << w.setup << w.table << w.button << w.pick << QByteArray(w.method) << w.path << fault << failure << w.message
                    << sends << w.holds;
            };
            // A plain 500: the failure is told plainly, the cashier taps again and the write is
            // sent again.
            row("500", QStringLiteral("|The cloud could not do this right now. Try again in a moment."), 2);
            // The cloud did it but its answer never came, or a portal's page came instead, or the
            // request reached the cloud after the time-out: read back, told as done, sent once.
            row("answer lost", QString(), 1);
            row("portal", QString(), 1);
            row("held", QString(), 1);
            // Held past the settling window: told as maybe recorded; the held request reaches the
            // cloud meanwhile, and the cashier's second tap reads the table and sends nothing.
            row("held past the window", mayHaveLanded, 1);
        }
    }
    // Each table write through a faulty link, followed by a second tap where the first was told
    // as failed: the cloud holds the write once and the plan shows what the cloud holds.
    void tableWritesThroughFaults()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, tableId);
        QFETCH(QString, button);
        QFETCH(QString, pick);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(int, sends);
        QFETCH(QString, holds);
        const bool held = fault.startsWith(QLatin1String("held"));
        const bool pastWindow = fault == QLatin1String("held past the window");
        start();
        prepare(setup);
        test::await(c->future(posTablesProvider));
        const auto keep = c->subscribe(posTablesProvider, [](const AsyncValue<Json> &) {});
        QPointer<TableDetailDialog> dialog = openDetail(tableId);
        QVERIFY(dialog);
        roundTrip();
        cloud->clearRequests();
        const QRegularExpression write(QStringLiteral("^%1$").arg(QRegularExpression::escape(path)));
        if (fault == QLatin1String("500")) {
            tables->failWrites(1);
        } else if (fault == QLatin1String("answer lost")) {
            cloud->spoil(method, write, test::LinkFault::dropAnswer);
        } else if (fault == QLatin1String("portal")) {
            cloud->spoil(method, write, test::LinkFault::portal);
        } else {
            // Held until the test lets it reach the cloud: while the till reads back (after its
            // time-out), or once it has given up.
            cloud->spoil(method, write, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        }
        tapAction(dialog, button, pick);
        if (held && !pastWindow) {
            // Read back, within the window, until the test lets it through.
            QTRY_COMPARE(cloud->heldCount(), 1);
            QCOMPARE(test::giveUp(path), 1); // the till's time-out
            QTRY_COMPARE(told(), QString::fromUtf8(kWriteCheckingMessage));
            cloud->releaseHeld();
            QVERIFY(clock->passInterval());
        }
        if (pastWindow) {
            QVERIFY(clock->passWindow());
        }
        const bool merge = button == QLatin1String("actionMerge");
        if (!failure.isEmpty()) {
            const QStringList parts = failure.split(QLatin1Char('|'));
            QTRY_COMPARE(told(), merge ? parts[1] : parts[0] + parts[1]);
            // The plan and the open detail are read again from the cloud.
            QTRY_VERIFY(!sent("GET", QStringLiteral("tables/viewer/%1").arg(tableId)).empty() && !sent("GET", "tables/viewer").empty());
            QVERIFY(dialog && dialog->isVisible());
            if (pastWindow) {
                QVERIFY(!fakeHolds(holds));
                cloud->releaseHeld();
                QTRY_VERIFY(fakeHolds(holds));
            } else {
                QVERIFY(!fakeHolds(holds));
            }
            messenger->hideCurrent();
            // The cashier taps again.
            if (merge) {
                auto *mergeDialog = visible<MergeTableDialog>();
                QVERIFY(mergeDialog);
                QTRY_VERIFY(mergeDialog->findChild<QPushButton *>(QStringLiteral("mergeSubmit"))->isEnabled());
                mergeDialog->findChild<QPushButton *>(QStringLiteral("mergeSubmit"))->click();
            } else {
                QTRY_VERIFY(dialog->findChild<QPushButton *>(button) && dialog->findChild<QPushButton *>(button)->isEnabled());
                tapAction(dialog, button, pick);
            }
        }
        QTRY_COMPARE(told(), message);
        QVERIFY(fakeHolds(holds));
        roundTrip();
        QCOMPARE(int(sent(method, path).size()), sends);
        // The plan shows the tables as the cloud holds them.
        QCOMPARE(plannedStatus(tableId), tables->statusOf(tableId));
        if (button == QLatin1String("actionMove")) {
            QCOMPARE(plannedStatus(2), tables->statusOf(2));
        }
    }

    // A move held past its window and let through afterwards: the look after the window reads
    // the target, finds the order on it, clears the move's mark and has the plan read again,
    // without Back or Refresh.
    void aMoveLandingAfterItsWindowShowsOnThePlan()
    {
        start();
        prepare(QStringLiteral("order"));
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(window->size());
        screen->show();
        auto *view = screen->findChild<TablesView *>();
        QTRY_VERIFY(card(view, 3).first && card(view, 2).first);
        // The status of a table in the plan the screen shows (no read of its own).
        const auto shown = [this](qint64 tableId) {
            const AsyncValue<Json> read = c->read(posTablesProvider);
            Json plan = read.valueOrNull() ? *read.valueOrNull() : Json::object();
            for (const Json &table : plan["tables"]) {
                if (tableIdOf(table) == tableId) {
                    return jsonTextOf(table["status"], "id");
                }
            }
            return QString();
        };
        const QString occupied = tables->statusOf(3);
        QCOMPARE(shown(3), occupied);
        QCOMPARE(shown(2), QStringLiteral("available"));

        QPointer<TableDetailDialog> dialog = openDetail(3);
        QVERIFY(dialog);
        roundTrip();
        cloud->clearRequests();
        const QString path = QStringLiteral("tables/viewer/3/transfer");
        cloud->spoil("POST", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        tapAction(dialog, QStringLiteral("actionMove"), QStringLiteral("T2"));
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(told(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QTRY_VERIFY(!tableLeftOpen({3, 2}).empty());
        // The plan read after the outcome shows the order still on T3, as the cloud holds it.
        QTRY_VERIFY(!sent("GET", "tables/viewer").empty());
        roundTrip();
        QCOMPARE(shown(3), occupied);
        QCOMPARE(shown(2), QStringLiteral("available"));
        const std::size_t planReads = sent("GET", "tables/viewer").size();

        // The held move reaches the cloud after the window.
        cloud->releaseHeld();
        QTRY_VERIFY(fakeHolds(QStringLiteral("order on 2")));
        QVERIFY(clock->passLateInterval());
        QTRY_COMPARE(shown(2), tables->statusOf(2));
        QCOMPARE(shown(2), occupied);
        QCOMPARE(shown(3), tables->statusOf(3));
        QVERIFY(shown(3) != occupied);
        QVERIFY(sent("GET", "tables/viewer").size() > planReads);
        QVERIFY(tableLeftOpen({3, 2}).empty());
        QCOMPARE(int(sent("POST", path).size()), 1);
    }

    // A payment of a table's order held past its window that lands after it: once the look after
    // the window sees it, the open detail and the plan read the table again (the order is paid).
    void tableScreensFollowAnOrderWriteLandingLate()
    {
        start();
        prepare(QStringLiteral("order"));
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(window->size());
        screen->show();
        QTRY_VERIFY(card(screen, 3).first);
        QPointer<TableDetailDialog> dialog = openDetail(3);
        QVERIFY(dialog);
        cloud->spoil("POST", test::wholePath(QStringLiteral("orders/500/payments")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        auto paying = test::detail::captureVoid(
            engine().payOrder(Json(500), 4.5, 0.0, QStringLiteral("full"), test::json(R"([{"method":"cash","amount":4.5}])"), false));
        QVERIFY(clock->passWindow());
        QTRY_VERIFY(paying.isReady()); // its window ended with it unseen
        roundTrip();
        const std::size_t detailReads = sent("GET", "tables/viewer/3").size();
        const std::size_t planReads = sent("GET", "tables/viewer").size();

        cloud->releaseHeld();
        QTRY_COMPARE(reg->orders().at(500).payments.size(), std::size_t(1));
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(sent("GET", "tables/viewer/3").size() > detailReads && sent("GET", "tables/viewer").size() > planReads);
        QVERIFY(dialog && dialog->isVisible());
    }

    // A move of a table's order held past its window that lands after it: the orders list reads
    // itself again (the order is on another table now), without Refresh.
    void theOrdersListFollowsAMoveLandingLate()
    {
        start();
        prepare(QStringLiteral("order"));
        test::FakeOrdersCloud orders(*cloud, *reg);
        auto view = std::make_unique<OrdersView>(*c, window.get());
        view->resize(window->size());
        view->show();
        QTRY_VERIFY(!sent("GET", "orders/active").empty());
        cloud->spoil("POST", test::wholePath(QStringLiteral("tables/viewer/3/transfer")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        auto moving = test::detail::captureVoid(engine().transferTable(3, 2));
        QVERIFY(clock->passWindow());
        QTRY_VERIFY(moving.isReady()); // its window ended with it unseen
        roundTrip();
        const std::size_t listReads = sent("GET", "orders/active").size();

        cloud->releaseHeld();
        QTRY_VERIFY(fakeHolds(QStringLiteral("order on 2")));
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(sent("GET", "orders/active").size() > listReads);
        view.reset();
        roundTrip();
    }

    void anOpenDetailFollowsAnActionLandingAfterItsWindow_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("tableId");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<qint64>>("touched");
        QTest::addColumn<QString>("holds");
        QTest::newRow("move") << "order" << qint64(3) << "actionMove" << "T2" << QByteArray("POST") << "tables/viewer/3/transfer"
                              << QList<qint64>{3, 2} << "order on 2";
        QTest::newRow("merge") << "" << qint64(1) << "actionMerge" << "" << QByteArray("POST") << "tables/viewer/1/merge"
                               << QList<qint64>{1, 7} << "merge 1,7";
        QTest::newRow("reserve") << "" << qint64(1) << "actionReserve" << "" << QByteArray("PATCH") << "tables/viewer/1/reserve"
                                 << QList<qint64>{1} << "status 1 reserved";
    }
    // A table action held past its window while the table's detail stays open: once the look
    // after the window sees it landed, the open detail reads its table again and shows what the
    // cloud holds, without being closed and opened again.
    void anOpenDetailFollowsAnActionLandingAfterItsWindow()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, tableId);
        QFETCH(QString, button);
        QFETCH(QString, pick);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QList<qint64>, touched);
        QFETCH(QString, holds);
        start();
        prepare(setup);
        test::await(c->future(posTablesProvider)); // the move's targets
        const auto keep = c->subscribe(posTablesProvider, [](const AsyncValue<Json> &) {});
        QPointer<TableDetailDialog> dialog = openDetail(tableId);
        QVERIFY(dialog);
        // What the detail shows of the action: the order gone from the table, the merge's
        // members, the reservation (cancelling it is offered in place of reserving).
        const auto shown = [&]() {
            // Widgets of the rendered content (a render hides the content it replaces, and what
            // it adds shows an event later).
            const auto visibleIn = [&](const QString &name) {
                int count = 0;
                for (QWidget *widget : dialog->findChildren<QWidget *>(name)) {
                    bool hidden = false;
                    for (QWidget *up = widget; up && up != dialog; up = up->parentWidget()) {
                        hidden = hidden || (up->isHidden() && up->testAttribute(Qt::WA_WState_ExplicitShowHide));
                    }
                    count += hidden ? 0 : 1;
                }
                return count;
            };
            if (button == QLatin1String("actionMove")) {
                return visibleIn(QStringLiteral("orderCard")) == 0;
            }
            if (button == QLatin1String("actionMerge")) {
                return visibleIn(QStringLiteral("mergeMember")) == 2;
            }
            return visibleIn(QStringLiteral("actionCancelReservation")) == 1 && visibleIn(QStringLiteral("actionReserve")) == 0;
        };
        QVERIFY(!shown());
        roundTrip();
        cloud->clearRequests();
        cloud->spoil(method, test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        tapAction(dialog, button, pick);
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(told(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        const std::vector<qint64> marked(touched.begin(), touched.end());
        QTRY_VERIFY(!tableLeftOpen(marked).empty());
        // The detail read after the outcome shows the table as the cloud holds it: unchanged.
        const QString detailPath = QStringLiteral("tables/viewer/%1").arg(tableId);
        QTRY_VERIFY(!sent("GET", detailPath).empty());
        roundTrip();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!shown());
        const std::size_t detailReads = sent("GET", detailPath).size();

        // The held action reaches the cloud after the window.
        cloud->releaseHeld();
        QTRY_VERIFY(fakeHolds(holds));
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(tableLeftOpen(marked).empty());
        QTRY_VERIFY(dialog && shown());
        QVERIFY(sent("GET", detailPath).size() > detailReads);
        QVERIFY(dialog->isVisible());
        QCOMPARE(int(sent(method, path).size()), 1);
    }

    void tableActionLeftOpenAsksBeforeSendingAgain_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("sent again") << "sent again";
        QTest::newRow("not sent again") << "not sent again";
        QTest::newRow("landed while asked, sent again") << "landed while asked";
        QTest::newRow("sent again, refused at once") << "refused at once";
        QTest::newRow("another action reads as done") << "another action done";
    }
    // A reservation held past the window and not landed: the next tap reads the table, finds it
    // not reserved and asks with the time of the first; only a yes sends a second, after reading
    // the table once more. The mark goes only with a read that shows it.
    void tableActionLeftOpenAsksBeforeSendingAgain()
    {
        QFETCH(QString, then);
        start();
        QPointer<TableDetailDialog> dialog = openDetail(1);
        QVERIFY(dialog);
        roundTrip();
        cloud->clearRequests();
        const QString path = QStringLiteral("tables/viewer/1/reserve");
        cloud->spoil("PATCH", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        tapAction(dialog, QStringLiteral("actionReserve"), QString());
        const QString mayHaveLanded = QString::fromUtf8(kWriteOutcomeUnknownMessage);
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(told(), mayHaveLanded);
        QTRY_VERIFY(!tableLeftOpen({1}).empty());
        const QString sentAt = tableLeftOpen({1}).front().sentAt.toLocalTime().toString(QStringLiteral("HH:mm"));
        messenger->hideCurrent();

        if (then == QLatin1String("another action done")) {
            // Making the table available reads it first: it is available, so nothing is sent;
            // the reservation's mark stays, as that one may still land.
            test::await(c->notifier(posControllerProvider).makeTableAvailable(1));
            QCOMPARE(int(sent("PATCH", "tables/viewer/1/available").size()), 0);
            QVERIFY(!tableLeftOpen({1}).empty());
            cloud->releaseHeld();
            QTRY_COMPARE(tables->statusOf(1), QStringLiteral("reserved"));
            return;
        }

        const auto askAgain = [&]() -> ConfirmDialog * {
            const std::size_t readsBefore = sent("GET", "tables/viewer/1").size();
            if (!QTest::qWaitFor([&] {
                    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("actionReserve"));
                    return button && button->isEnabled();
                })) {
                return nullptr;
            }
            tapAction(dialog, QStringLiteral("actionReserve"), QString());
            auto *question = visible<ConfirmDialog>();
            if (!question || sent("GET", "tables/viewer/1").size() <= readsBefore) {
                return nullptr;
            }
            QStringList texts;
            for (QLabel *label : question->findChildren<QLabel *>()) {
                texts << label->text();
            }
            return texts.contains(QStringLiteral("A table change sent at %1 may still reach the cloud. Send it again?").arg(sentAt))
                       ? question
                       : nullptr;
        };
        auto *question = askAgain();
        QVERIFY(question);
        if (then == QLatin1String("landed while asked")) {
            cloud->releaseHeld();
            QTRY_COMPARE(tables->statusOf(1), QStringLiteral("reserved"));
        }
        if (then == QLatin1String("refused at once")) {
            cloud->spoil("PATCH", test::wholePath(path), test::LinkFault::refuse);
        }
        const bool again = then != QLatin1String("not sent again");
        question->findChild<QPushButton *>(again ? QStringLiteral("yesButton") : QStringLiteral("noButton"))->click();
        if (then == QLatin1String("refused at once")) {
            // The resend failed for certain: the mark stays, and the next tap asks again.
            QTRY_VERIFY(told() != QString() && told() != QStringLiteral("Table reserved"));
            QVERIFY(!tableLeftOpen({1}).empty());
            messenger->hideCurrent();
            question = askAgain();
            QVERIFY(question);
            question->findChild<QPushButton *>(QStringLiteral("noButton"))->click();
            QTRY_COMPARE(told(), QString::fromUtf8(kNothingSentAgainMessage));
            QCOMPARE(tables->statusOf(1), QStringLiteral("available"));
            cloud->releaseHeld();
            QTRY_COMPARE(tables->statusOf(1), QStringLiteral("reserved"));
            return;
        }
        QTRY_COMPARE(told(), again ? QStringLiteral("Table reserved") : QString::fromUtf8(kNothingSentAgainMessage));
        roundTrip();
        if (then == QLatin1String("landed while asked")) {
            // The table read after the yes shows the first reservation: nothing more is sent.
            QCOMPARE(int(sent("PATCH", path).size()), 1);
            QVERIFY(tableLeftOpen({1}).empty());
            return;
        }
        QCOMPARE(int(sent("PATCH", path).size()), again ? 1 : 0); // the held one has not reached the cloud
        QCOMPARE(tables->statusOf(1), again ? QStringLiteral("reserved") : QStringLiteral("available"));
        // The second reservation's success leaves the first's mark: only a read of its own (its
        // look after the window, the next action's read first) lets it go.
        QVERIFY(!tableLeftOpen({1}).empty());
        cloud->releaseHeld();
        QTRY_COMPARE(tables->statusOf(1), QStringLiteral("reserved"));
    }

    // A table write's checking notice queued behind another message leaves the queue when the
    // write settles: once that message goes, the outcome shows, not the stale notice.
    void checkingNoticeQueuedBehindAMessageGivesWayToTheOutcome()
    {
        start();
        QPointer<TableDetailDialog> dialog = openDetail(1);
        QVERIFY(dialog);
        roundTrip();
        messenger->show(QStringLiteral("Printer ready"), Qt::darkGray);
        const QString path = QStringLiteral("tables/viewer/1/reserve");
        cloud->spoil("PATCH", test::wholePath(path), test::LinkFault::dropAnswer);
        tapAction(dialog, QStringLiteral("actionReserve"), QString());
        QTRY_COMPARE(tables->statusOf(1), QStringLiteral("reserved"));
        QTRY_VERIFY(!c->read(openWritesProvider).settling(QStringLiteral("tables/1")));
        roundTrip();
        // The earlier message goes (its time is up).
        if (messenger->currentText() == QStringLiteral("Printer ready")) {
            messenger->hideCurrent();
        }
        QTRY_COMPARE(told(), QStringLiteral("Table reserved"));
    }

    void pickerSheetsFitTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("moreTables");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("waiters at 1024x768") << QSize(1024, 768) << "actionWaiter" << 0 << false;
        QTest::newRow("forty targets at 1024x768") << QSize(1024, 768) << "actionMove" << 40 << true;
        QTest::newRow("forty targets at 1366x768") << QSize(1366, 768) << "actionMove" << 40 << true;
    }
    // A sheet is wide enough for its title beside the close button, lies inside the window and
    // scrolls its rows when they are more than the window holds.
    void pickerSheetsFitTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(QString, button);
        QFETCH(int, moreTables);
        QFETCH(bool, scrolls);
        for (int i = 0; i < moreTables; ++i) {
            tables->addTable(100 + i, kBranch, QStringLiteral("Hall table %1").arg(i + 1), "Ground", "Hall", 4, "rectangle");
        }
        start(true, size);
        prepare(QStringLiteral("order"));
        test::await(c->future(posTablesProvider));
        const auto keep = c->subscribe(posTablesProvider, [](const AsyncValue<Json> &) {});
        TableDetailDialog *dialog = openDetail(3);
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(button)->click();
        auto *sheet = visible<PickerSheet>();
        QVERIFY(sheet);
        QTest::qWait(0);
        const QRect card(sheet->card()->mapToGlobal(QPoint(0, 0)), sheet->card()->size());
        QVERIFY2(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).contains(card), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height())));
        QVERIFY(card.width() >= 360);
        auto *title = sheet->findChild<QLabel *>(QStringLiteral("sheetTitle"));
        auto *close = sheet->findChild<QPushButton *>(QStringLiteral("sheetClose"));
        QVERIFY(title->mapTo(sheet, QPoint(title->sizeHint().width(), 0)).x() + 8 <= close->mapTo(sheet, QPoint(0, 0)).x());
        auto *rows = sheet->findChild<QScrollArea *>();
        QCOMPARE(rows->verticalScrollBar()->maximum() > 0, scrolls);
        if (!scrolls) {
            QCOMPARE(rows->height(), rows->widget()->sizeHint().height());
        }
        sheet->reject();
    }

    // In Arabic a name in Latin letters (the table's, its floor's, a waiter's) starts at the
    // right, where the line starts, not at the left where its letters would put it.
    void latinNamesStartAtTheRightInArabic()
    {
        start();
        c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        const auto restore = qScopeGuard([this] { c->notifier(localeProvider).setLanguage(QStringLiteral("en")); });
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        TableDetailDialog *dialog = openDetail(1);
        QVERIFY(dialog);
        const auto startsRight = [](const QLabel *label) {
            return (label->alignment() & Qt::AlignAbsolute) && (label->alignment() & Qt::AlignRight);
        };
        QVERIFY(startsRight(dialog->findChild<QLabel *>(QStringLiteral("detailTitle"))));
        const auto cells = dialog->findChildren<QWidget *>(QStringLiteral("infoCell"));
        QVERIFY(!cells.isEmpty());
        for (QWidget *cell : cells) {
            QVERIFY(startsRight(cell->findChildren<QLabel *>().last()));
        }
        dialog->findChild<QPushButton *>(QStringLiteral("actionWaiter"))->click();
        auto *sheet = visible<PickerSheet>();
        QVERIFY(sheet);
        const auto rows = sheet->findChildren<QPushButton *>(QStringLiteral("sheetRow"));
        QVERIFY(rows.size() > 1);
        for (QPushButton *row : rows) {
            const auto labels = row->findChildren<QLabel *>();
            QVERIFY(startsRight(labels.at(1)));
            // The row's chevron stands at its end, the left, pointing along the reading.
            auto *chevron = row->findChild<QLabel *>(QStringLiteral("sheetChevron"));
            QVERIFY(chevron);
            QVERIFY2(chevron->geometry().left() < row->width() / 4, qPrintable(QString::number(chevron->geometry().left())));
            const QImage drawn = chevron->grab().toImage();
            QCOMPARE(test::pointsRight(drawn, drawn.rect(), [](const QColor &c) { return c.alpha() > 0 && c.lightness() < 200; }), std::optional<bool>(false));
        }
        sheet->reject();
    }

    // The viewer's back arrow points the way back: to the right in Arabic, and again to the left
    // once the language is English again.
    void backArrowFollowsTheReadingDirection()
    {
        start();
        auto *screen = new TablesScreen(*c, window.get());
        auto *back = screen->findChild<QToolButton *>(QStringLiteral("tablesBack"));
        QVERIFY(back);
        const auto shows = [back](const QString &icon) {
            return back->icon().pixmap(22, 22).toImage() == appIcon(icon, palette::secondary).pixmap(22, 22).toImage();
        };
        QVERIFY(shows(QStringLiteral("arrow_back")));
        c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        const auto restore = qScopeGuard([this] { c->notifier(localeProvider).setLanguage(QStringLiteral("en")); });
        QTRY_VERIFY(shows(QStringLiteral("arrow_forward")));
        c->notifier(localeProvider).setLanguage(QStringLiteral("en"));
        QTRY_VERIFY(shows(QStringLiteral("arrow_back")));
    }

    // Escape and Alt+Left leave the viewer as its Back does, also with the keyboard on a table
    // card (whose arrows walk the cards).
    void keysLeaveTheViewer_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("alt+left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void keysLeaveTheViewer()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        start();
        auto *navigator = new Navigator(window.get());
        navigator->resize(window->size());
        c->notifier(navigatorProvider).install(navigator);
        navigator->setHome(new QWidget);
        navigator->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QPointer<TablesScreen> screen = new TablesScreen(*c);
        navigator->push(screen);
        TableGrid *grid = nullptr;
        QTRY_VERIFY((grid = screen->findChild<TableGrid *>(QStringLiteral("tableGrid"))) && grid->isVisible());
        grid->setFocus(Qt::TabFocusReason);
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(navigator->currentWidget(), navigator->home());
    }

    void mergeSavingShowsASpinnerAndAFailureKeepsTheChoices()
    {
        start();
        TableDetailDialog *detail = openDetail(1);
        QVERIFY(detail);
        tables->failWrites(1);
        cloud->spoil("POST", QRegularExpression(QStringLiteral("^tables/viewer/1/merge$")), test::LinkFault::late, 1, 300);
        tapAction(detail, QStringLiteral("actionMerge"), QString());
        auto *merge = visible<MergeTableDialog>();
        auto *submit = merge->findChild<QPushButton *>(QStringLiteral("mergeSubmit"));
        auto *spinner = merge->findChild<QWidget *>(QStringLiteral("mergeSaving"));
        QVERIFY(spinner->isVisible());
        QVERIFY(submit->text().isEmpty());
        QVERIFY(!submit->isEnabled());
        QVERIFY(!merge->findChild<QPushButton *>(QStringLiteral("mergeCancel"))->isEnabled());
        QTRY_COMPARE(told(), QStringLiteral("The cloud could not do this right now. Try again in a moment."));
        QVERIFY(merge->isVisible());
        QVERIFY(!spinner->isVisible());
        QCOMPARE(submit->text(), QStringLiteral("Merge table"));
        QVERIFY(merge->findChild<QPushButton *>(QStringLiteral("mergeChip7"))->isChecked());
        QVERIFY(submit->isEnabled());
    }

    // A reservation (or its cancel) held past its window lands while the detail stays open: the
    // read that follows puts the other action where the pressed one was. A press right after
    // that change (the cashier pressing again) does nothing; in the seconds after, a press asks
    // first, naming the new action: No sends nothing, yes sends it; later it runs unasked.
    void aReReadPutsNoOtherActionUnderAPress_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("reservedBefore");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("answerYes");
        QTest::newRow("reserve, English 1024") << "en" << QSize(1024, 768) << false << "Cancel reservation?" << true;
        QTest::newRow("reserve, English 1024, pressed later") << "en" << QSize(1024, 768) << false << "Cancel reservation?" << false;
        QTest::newRow("cancel reservation, Arabic 1366") << "ar" << QSize(1366, 768) << true << "حجز الطاولة؟" << true;
    }
    void aReReadPutsNoOtherActionUnderAPress()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(bool, reservedBefore);
        QFETCH(QString, title);
        QFETCH(bool, answerYes);
        if (reservedBefore) {
            tables->setStatus(1, QStringLiteral("reserved"));
        }
        start(true, size, language);
        QPointer<TableDetailDialog> dialog = openDetail(1);
        QVERIFY(dialog);
        const QString reservePath = QStringLiteral("tables/viewer/1/reserve");
        const QString availablePath = QStringLiteral("tables/viewer/1/make-available");
        const QString pressed = reservedBefore ? QStringLiteral("actionCancelReservation") : QStringLiteral("actionReserve");
        const QString appears = reservedBefore ? QStringLiteral("actionReserve") : QStringLiteral("actionCancelReservation");
        const QString heldPath = reservedBefore ? availablePath : reservePath;
        const QString newPath = reservedBefore ? reservePath : availablePath;
        const QString landed = reservedBefore ? QStringLiteral("available") : QStringLiteral("reserved");
        cloud->spoil("PATCH", test::wholePath(heldPath), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        tapAction(dialog, pressed, QString());
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(told(), AppLocalizations::of(*c).t(QString::fromUtf8(kWriteOutcomeUnknownMessage)));
        QTRY_VERIFY(dialog && !dialog->busy() && shownChild(dialog, pressed) && shownChild(dialog, pressed)->isEnabled());
        const QRect aimedAt = placeOf(dialog, pressed);
        const auto asking = [&] {
            const QList<ConfirmDialog *> questions = window->findChildren<ConfirmDialog *>();
            return std::any_of(questions.begin(), questions.end(), [](ConfirmDialog *question) { return question->isVisible(); });
        };

        // The clock stands still: the moment after the change lasts until it is moved.
        cloud->releaseHeld();
        QTRY_COMPARE(tables->statusOf(1), landed);
        QVERIFY(clock->passLateInterval()); // the look after the window sees it landed
        const std::chrono::milliseconds changed = clock->moved();
        QTRY_VERIFY(dialog && shownChild(dialog, appears) && !shownChild(dialog, pressed));
        // Found anew at each use: every read again renders the actions anew (the landing may be
        // followed by more than one).
        const auto other = [&dialog, &appears] { return dialog ? shownChild(dialog, appears) : nullptr; };
        QTRY_VERIFY(other() && other()->isVisible() && other()->isEnabled());
        QVERIFY2(placeOf(dialog, appears).contains(aimedAt.center()), "the new action stands where the old one was");

        QVERIFY(other());
        QTest::mouseClick(other(), Qt::LeftButton);
        QVERIFY(other());
        QTest::keyClick(other(), Qt::Key_Space);
        roundTrip();
        QVERIFY(!asking());
        QVERIFY(sent("PATCH", newPath).empty());

        // A second later (the cashier already reaching for it): asked, naming the new action.
        QVERIFY(clock->advance(changed + std::chrono::milliseconds(1000) - clock->moved()));
        QVERIFY(other());
        QTest::mouseClick(other(), Qt::LeftButton);
        auto *question = visible<ConfirmDialog>();
        QVERIFY(question);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(title), qPrintable(texts.join(QLatin1Char('|'))));
        // Its answers cannot be taken one for the other: "No", and the action's own label.
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("noButton"))->text(), AppLocalizations::of(*c).t(QStringLiteral("No")));
        QVERIFY(other());
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("yesButton"))->text(), other()->text());
        question->findChild<QPushButton *>(QStringLiteral("noButton"))->click();
        roundTrip();
        QVERIFY(sent("PATCH", newPath).empty());
        QCOMPARE(tables->statusOf(1), landed);
        QVERIFY(dialog->isVisible());

        if (answerYes) {
            QVERIFY(other());
            QTest::keyClick(other(), Qt::Key_Space);
            question = visible<ConfirmDialog>();
            QVERIFY(question);
            question->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        } else {
            QVERIFY(clock->advance(changed + std::chrono::milliseconds(kChangedMeaningSettleMs + kChangedMeaningAskMs) - clock->moved()));
            QVERIFY(other());
            QTest::mouseClick(other(), Qt::LeftButton);
        }
        QTRY_COMPARE(sent("PATCH", newPath).size(), std::size_t(1));
        QTRY_COMPARE(tables->statusOf(1), reservedBefore ? QStringLiteral("reserved") : QStringLiteral("available"));
        if (!answerYes) {
            QVERIFY(!asking());
        }
    }

    void buttonsKeepTheirPlaceWhileAWriteChecks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        for (const QString &button : {QStringLiteral("actionMarkClean"), QStringLiteral("actionMerge")}) {
            QTest::addRow("%s, 1024, English", qPrintable(button)) << button << QSize(1024, 768) << "en";
            QTest::addRow("%s, 1366, English", qPrintable(button)) << button << QSize(1366, 768) << "en";
            QTest::addRow("%s, 1366, Arabic", qPrintable(button)) << button << QSize(1366, 768) << "ar";
        }
    }
    // A table write whose answer is held past the client's time-out is checked through its
    // window, then left open: its button (Mark clean; the merge dialog's "Merge table", and the
    // detail's own Merge under it) stands where it stood before the press, while the write
    // checks and once it has ended.
    void buttonsKeepTheirPlaceWhileAWriteChecks()
    {
        QFETCH(QString, button);
        QFETCH(QSize, size);
        QFETCH(QString, language);
        start(true, size, language);
        const bool clean = button == QLatin1String("actionMarkClean");
        prepare(clean ? QStringLiteral("paid order") : QString());
        const qint64 tableId = clean ? 3 : 1;
        QPointer<TableDetailDialog> dialog = openDetail(tableId);
        QVERIFY(dialog);
        QTRY_VERIFY(shownChild(dialog, button) && shownChild(dialog, button)->isEnabled());
        const QRect action = placeOf(dialog, button);
        const QString path = clean ? QStringLiteral("tables/viewer/3/make-available") : QStringLiteral("tables/viewer/1/merge");
        cloud->spoil(clean ? "PATCH" : "POST", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const QString checkingText = AppLocalizations::of(*c).t(QString::fromUtf8(kWriteCheckingMessage));
        const QString unknownText = AppLocalizations::of(*c).t(QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QPointer<MergeTableDialog> merge;
        QRect submit;
        if (clean) {
            QTest::mouseClick(shownChild(dialog, button), Qt::LeftButton);
        } else {
            shownChild(dialog, button)->click();
            merge = visible<MergeTableDialog>();
            QVERIFY(merge);
            QTRY_VERIFY(merge->findChild<QComboBox *>(QStringLiteral("mergeType")));
            auto *type = merge->findChild<QComboBox *>(QStringLiteral("mergeType"));
            type->setCurrentIndex(0);
            emit type->activated(0);
            merge->findChild<QPushButton *>(QStringLiteral("mergeChip7"))->click();
            submit = placeOf(merge, QStringLiteral("mergeSubmit"));
            QTest::mouseClick(merge->findChild<QPushButton *>(QStringLiteral("mergeSubmit")), Qt::LeftButton);
        }
        // While it checks.
        QVERIFY(clock->passTimeOut());
        QTRY_COMPARE(told(), checkingText);
        QTRY_VERIFY(dialog && shownChild<QLabel>(dialog, QStringLiteral("detailChecking"))
                    && shownChild<QLabel>(dialog, QStringLiteral("detailChecking"))->isVisible());
        QCOMPARE(placeOf(dialog, button), action);
        if (merge) {
            QCOMPARE(placeOf(merge, QStringLiteral("mergeSubmit")), submit);
        }
        // Once it has ended, its outcome unknown, and the detail is read again.
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(told(), unknownText);
        QTRY_VERIFY(dialog && !dialog->busy() && shownChild(dialog, button) && shownChild(dialog, button)->isEnabled());
        // The read again renders the actions anew: a button just made stands at its place once the
        // dialog's layout has run, before it is first painted.
        QTRY_COMPARE(placeOf(dialog, button), action);
        if (merge) {
            QTRY_VERIFY(merge->findChild<QPushButton *>(QStringLiteral("mergeSubmit"))->isEnabled());
            QCOMPARE(placeOf(merge, QStringLiteral("mergeSubmit")), submit);
        }
        cloud->releaseHeld();
    }

    void theViewerKeepsItsPlaceAfterEveryAction_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("tableId");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QSize>("size");
        struct Row {
            const char *name;
            const char *setup;
            qint64 table;
            const char *button;
            const char *pick;
            const char *message;
        };
        for (const Row &row : {Row{"waiter", "", 1, "actionWaiter", "Mona", "Waiter updated"},
                               Row{"move", "order", 3, "actionMove", "T2", "Order moved"},
                               Row{"merge", "", 1, "actionMerge", "", "Tables merged"},
                               Row{"served", "order", 3, "orderServe", "", "Order marked served"},
                               Row{"split", "merge", 1, "actionSplit", "", "Tables split"},
                               Row{"pay", "order", 3, "orderPay", "", "Payment recorded"},
                               Row{"clean", "paid order", 3, "actionMarkClean", "", "Table is now available"}}) {
            for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
                QTest::addRow("%s, %d", row.name, size.width())
                    << row.setup << row.table << row.button << row.pick << row.message << size;
            }
        }
    }
    // The Table Viewer scrolled past its legend: a table's action, from its card's detail, reads
    // the plan again, and the plan stays where it was scrolled, the tapped card where it was.
    void theViewerKeepsItsPlaceAfterEveryAction()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, tableId);
        QFETCH(QString, button);
        QFETCH(QString, pick);
        QFETCH(QString, message);
        QFETCH(QSize, size);
        // Enough tables for the plan to scroll.
        for (int i = 0; i < 24; ++i) {
            tables->addTable(100 + i, kBranch, QStringLiteral("A%1").arg(i), "Annex", "", 2, "rectangle");
        }
        start(true, size);
        prepare(setup);
        if (button == QLatin1String("orderPay")) {
            reg->order(500)->status = QStringLiteral("ready");
        }
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(window->size());
        screen->show();
        QTRY_VERIFY(card(screen, tableId).first);
        QTRY_VERIFY(planScroll(screen) && planScroll(screen)->verticalScrollBar()->maximum() > 60);
        QPointer<QScrollArea> scroll = planScroll(screen);
        scroll->verticalScrollBar()->setValue(40);
        const auto [grid, centre] = card(screen, tableId);
        const QPoint cardAt = grid->mapTo(window.get(), centre);
        QVERIFY(tapCard(screen, tableId));
        QPointer<TableDetailDialog> dialog = visible<TableDetailDialog>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QPushButton *>(button));
        const std::size_t plans = cloud->requestsTo("GET", QStringLiteral("tables/viewer")).size();
        tapAction(dialog, button, pick);
        QTRY_COMPARE(told(), message);
        // The plan is read again and shown anew.
        QTRY_VERIFY(cloud->requestsTo("GET", QStringLiteral("tables/viewer")).size() > plans);
        QTRY_VERIFY(!c->read(posTablesProvider).isLoading());
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QScrollArea *after = planScroll(screen);
        QVERIFY(after && after != scroll.data());
        QCOMPARE(after->verticalScrollBar()->value(), 40);
        const auto [grid2, centre2] = card(screen, tableId);
        QVERIFY(grid2);
        QCOMPARE(grid2->mapTo(window.get(), centre2), cardAt);
        delete screen;
    }

    void offlinePlanComesFromTheCache()
    {
        PosCacheStore("crv", kBranch).saveTables(test::json(R"({"tables":[{"id":3,"name":"T3","status":{"id":"occupied"},
            "order":{"id":500}},{"id":4,"name":"T4","floor":{"name":"Deck"},"zone":{"name":"Sun"}}]})"));
        startTill();
        installTableScreens(*c);
        c->notifier(manualOfflineProvider).toggle();
        test::await(c->future(posControllerProvider));
        createWindow(QSize(1024, 768));
        showWindow();
        auto *screen = new TablesScreen(*c, window.get());
        screen->resize(window->size());
        screen->show();
        QVERIFY(tapCard(screen, 3));
        QTest::qWait(50);
        QVERIFY(!window->findChild<TableDetailDialog *>());
        QVERIFY(cloud->requestsTo("GET", "tables/viewer/3").empty());
        delete screen;
        // The picker offline picks even an occupied table.
        // Shared with the picker's coroutine, which may end after this test returns.
        const auto result = std::make_shared<std::optional<std::optional<Json>>>();
        runDetached([](ProviderContainer *c, QWidget *w, std::shared_ptr<std::optional<std::optional<Json>>> out) -> QCoro::Task<> {
            *out = co_await pickTable(c, w);
        }(c.get(), window.get(), result), QStringLiteral("test"));
        auto *picker = visible<TablePickerDialog>();
        QVERIFY(tapCard(picker, 3));
        QTRY_VERIFY(result->has_value());
        QCOMPARE(dumpJson((*result)->value()), QByteArray(R"({"id":3,"name":"T3","floor":null,"zone":null})"));
    }
};

CORVANE_TEST_MAIN(TestTables, QApplication)
#include "test_tables.moc"
