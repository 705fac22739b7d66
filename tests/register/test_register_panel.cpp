// The order panel and its cart rows, the cart item editor, the register actions, the cash
// movement record and the totals panel with its held orders dialog, against the register engine
// and the fake register cloud's stateful cart.

#include "core/provider.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/permissions/permissions.h"
#include "data/pos/held_carts.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/providers/data_providers.h"
#include "data/shortcuts/shortcuts.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/ink.h"
#include "support/register_window_fixture.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/register/cart_item_editor.h"
#include "ui/register/cash_movement_dialog.h"
#include "ui/register/customer_picker.h"
#include "ui/register/order_panel.h"
#include "ui/register/pos_actions.h"
#include "ui/register/submit_flow.h"
#include "ui/register/totals_panel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"

#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <QComboBox>
#include <QToolButton>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace corvane;
using test::FakeAnswer;
using test::RecordedRequest;

// Each test drives real widgets and then compares up to three views of one cart: the engine's
// state(), the fake cloud's cloudCart() or reg, and what the widgets show. Changes travel between
// them asynchronously, so a check that follows an action usually polls with QTRY_ or waits in
// addAndSettle(). init() prepares the cloud, start() then brings up the till and its window, and
// c, window and engine() are used after that. Products 1 (Tea, 4.5) and 2 (Cake, 12) and customer
// 11 (Layla) are the shared data.
class TestRegisterPanel : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    // The session's totals, read before a cash movement is sent so that a lost answer can be
    // checked.
    void answerSessionTotals()
    {
        // The pattern takes a session of whatever number, so the helper does not need to know the
        // id that openSession() gave. Both totals stay 0 however often they are read. Call it
        // before the movement is recorded, because the totals are read first.
        cloud->onRegex("GET", test::wholePath(QStringLiteral("pos/sessions/[0-9]+/closing-preview")),
                       [](const RecordedRequest &) { return FakeAnswer::json(200, Json{{"body", {{"cash_in", 0}, {"cash_out", 0}}}}); });
    }

    // Collects the updates of cart lines from the cloud's record of requests: a PUT whose path
    // holds "/items/". It returns copies, so a result stays valid when more requests come in. The
    // count covers everything recorded so far; a test that changes a line by other means first has
    // to call clearRequests() before it counts.
    std::vector<RecordedRequest> linePuts()
    {
        std::vector<RecordedRequest> puts;
        for (const RecordedRequest &request : cloud->requests()) {
            if (request.method == "PUT" && request.apiPath.contains("/items/")) {
                puts.push_back(request);
            }
        }
        return puts;
    }

    // Brings the till up in the order the widgets need: provider overrides, till, loaded cart
    // controller, permissions, window. Without permissions the provider is not overridden. What
    // the till reads while starting, such as discounts or a patched configuration, must be in reg
    // before this call.
    void start(std::optional<PermissionSet> permissions = std::nullopt, const QString &language = QStringLiteral("en"))
    {
        std::vector<Override> overrides;
        if (permissions) {
            // The set is copied into a plain value for the lambda to capture, because the provider
            // may run the override after start() has returned and its parameter is gone.
            const PermissionSet set = *permissions;
            overrides.push_back(userPermissionsProvider.overrideWith(
                [set](Ref &) -> QCoro::Task<PermissionSet> { co_return set; }));
        }
        startTill(std::move(overrides), language);
        test::await(c->future(posControllerProvider));
        // Waits until the overridden permissions have resolved, so that an editor opened right
        // afterwards decides about the price with the given set and not while it is still loading.
        if (permissions) {
            test::await(c->future(userPermissionsProvider));
        }
        createWindow(QSize(1024, 768));
        showWindow();
    }

    // Adds a product and waits until the cloud cart holds it (its line then has the cloud id).
    Json addAndSettle(qint64 productId, qint64 qty = 1, Json options = Json::object())
    {
        // The count before the add is what the wait below measures against: with an empty cart it
        // is 0, and the wait ends once the engine and the cloud both hold 1 line. The product must
        // therefore make a new line; one that merely raised the quantity of an existing line would
        // run into the time-out. That time-out is not reported here, it shows in the caller's own
        // checks.
        const std::size_t before = state().items().size();
        test::await(engine().addItem(productId, qty, options));
        (void)test::waitFor([&] {
            // Three things must hold together: the engine has the extra line, that line is no
            // longer marked optimistic, and the cloud's cart has it too. The presence of "items"
            // is checked before it is indexed, since a cart may not have the key yet.
            const auto items = state().items();
            return items.size() == before + 1 && !jsonBool(items.back(), "optimistic", false) &&
                   jsonFind(cloudCart(), "items") && cloudCart()["items"].size() == before + 1;
        });
        return state().items().back();
    }

    template <class D>
    D *visible()
    {
        return test::visibleDialog<D>(window.get());
    }

    // Whether a dialog of type D is up now (no waiting: for a question that must not be asked).
    template <class D>
    bool shownNow()
    {
        // A closed dialog can remain a child of the window until it is deleted, so finding one is
        // not enough: it has to be visible to count as up.
        const auto dialogs = window->findChildren<D *>();
        return std::any_of(dialogs.begin(), dialogs.end(), [](const D *d) { return d->isVisible(); });
    }

    // Opens the editor on a snapshot of a cart line and hands back the dialog. Pass a settled
    // line, from addAndSettle() or the current state(), so that what the editor saves goes to a
    // line the cloud knows.
    CartItemEditorDialog *openEditor(const Json &line)
    {
        openCartItemEditor(*c, window.get(), line);
        return visible<CartItemEditorDialog>();
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    // Qt Test runs this before each test function and again for each data row, so no cart, order
    // or recorded request is carried over. The till is not started here, because some tests first
    // add discounts, patch the configuration or choose permissions and a language.
    void init()
    {
        setUpRegister();
        reg->openSession(registerId);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        // Cake carries one option, id 10 "Size", with one value, id 100 "Large". A cart line picks
        // it as {"10": 100}, option id to value id, and shows it as "Size: Large".
        reg->addProduct(2, QStringLiteral("Cake"), 12,
                        Json::array({Json{{"id", 10}, {"name", "Size"}, {"values", {{{"id", 100}, {"label", "Large"}, {"price", 3}}}}}}));
        reg->addCustomer(Json{{"id", 11}, {"name", "Layla"}, {"phone", "0123 456 789"}});
    }

    void cleanup() { tearDownRegister(); }

    // --- order types --------------------------------------------------------------------------

    void enabledOrderTypes_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("types");
        // The full list in its default order. A missing list and an empty one both fall back to
        // it, so an empty configuration does not leave the register without order types.
        const QStringList all{"takeaway", "dine_in", "pick_up", "delivery", "drive_thru", "pre_order", "catering"};
        QTest::newRow("no list") << QByteArray("{}") << all;
        QTest::newRow("empty list") << QByteArray(R"({"order_types":[]})") << all;
        QTest::newRow("configured order, unknown ignored")
            << QByteArray(R"({"order_types":[{"id":"delivery"},{"id":"boat"},{"id":"takeaway"}]})")
            << QStringList{"delivery", "takeaway"};
        // Repeated ids are not merged: two entries in give two rows out. Code that looks a row up
        // by its value has to cope with the same value appearing twice.
        QTest::newRow("listed twice") << QByteArray(R"({"order_types":[{"id":"pick_up"},{"id":"pick_up"}]})")
                                      << QStringList{"pick_up", "pick_up"};
    }
    void enabledOrderTypes()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, types);
        PosState state;
        // The function under test reads nothing but the configuration in the state, so a bare
        // PosState with a parsed configuration is enough and no till is started.
        state.config = std::make_shared<const Json>(parseJson(config).value());
        QStringList values;
        // The namespace has to be written out: inside the class the plain name finds this test
        // method, which hides the free function of the same name.
        for (const OrderTypeRow &row : corvane::enabledOrderTypes(state)) {
            values << row.value;
        }
        QCOMPARE(values, types);
    }

    // --- the order panel ------------------------------------------------------------------------

    void rowsFollowTheEngineAndTheQuantityControls()
    {
        start();
        OrderPanel panel(*c, window.get());
        c->listen(posControllerProvider, &panel, [&panel](const AsyncValue<PosState> &value) {
            if (value.valueOrNull()) {
                panel.setState(*value.valueOrNull());
            }
        });
        // Hands over the state that is already there; the listener above brings the changes that
        // follow. The panel holds no cart of its own to start from, so without this the first
        // checks would look at a panel that was given no state.
        panel.setState(state());
        // The panel is not shown in this test, so isVisible() would be false for whatever is
        // inside it. isVisibleTo() asks instead whether the child would be seen if the panel were.
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("emptyCart"))->isVisibleTo(&panel));
        addAndSettle(1);
        QTRY_COMPARE(panel.rows().size(), 1u);
        QCOMPARE(panel.rows()[0]->findChild<QLabel *>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Tea"));
        QCOMPARE(panel.rows()[0]->findChild<QLabel *>(QStringLiteral("qtyLabel"))->text(), QStringLiteral("1"));
        QTest::mouseClick(panel.rows()[0]->findChild<QPushButton *>(QStringLiteral("plusButton")), Qt::LeftButton);
        // The quantity goes 1, 2, 1 and then the line is gone. The step up is awaited in the cloud
        // as well as on the label, so the following minus starts from a quantity both sides agree
        // on. The row is fetched again for each step instead of being kept in a pointer.
        QTRY_COMPARE(jsonWhole(cloudCart()["items"][0]["qty"]), std::optional<qint64>(2));
        QTRY_COMPARE(panel.rows()[0]->findChild<QLabel *>(QStringLiteral("qtyLabel"))->text(), QStringLiteral("2"));
        QTest::mouseClick(panel.rows()[0]->findChild<QPushButton *>(QStringLiteral("minusButton")), Qt::LeftButton);
        QTRY_COMPARE(panel.rows()[0]->findChild<QLabel *>(QStringLiteral("qtyLabel"))->text(), QStringLiteral("1"));
        // Minus at 1 removes the line, without a message.
        QTest::mouseClick(panel.rows()[0]->findChild<QPushButton *>(QStringLiteral("minusButton")), Qt::LeftButton);
        QTRY_VERIFY(panel.rows().empty());
        QVERIFY(cloudCart()["items"].empty());
        QCOMPARE(messenger->currentText(), QString());
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("emptyCart"))->isVisibleTo(&panel));
    }

    void swipeRemovesAndUndoAddsTheLineBack()
    {
        start();
        OrderPanel panel(*c, window.get());
        panel.resize(420, 700);
        panel.show();
        // Two Cakes with the Large option: quantity, product and options all differ from a bare
        // add, so an undo that forgot one of them would show below.
        addAndSettle(2, 2, Json{{"10", 100}});
        panel.setState(state());
        QCOMPARE(panel.rows().size(), 1u);
        CartItemRow *row = panel.rows()[0];
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("optionsLabel"))->text(), QStringLiteral("Size: Large"));
        // The swipe starts in the middle of the row and ends just inside its right edge. In a row
        // 400 pixels wide the press is at x 200, the moves reach 300 and 398, and the release is
        // at 398, still on the row. The step in between makes it a drag with a path, not one jump.
        const QPoint from(row->width() / 2, row->height() / 2);
        QTest::mousePress(row, Qt::LeftButton, {}, from);
        QTest::mouseMove(row, from + QPoint(row->width() / 4, 0));
        QTest::mouseMove(row, from + QPoint(row->width() / 2 - 2, 0));
        QTest::mouseRelease(row, Qt::LeftButton, {}, from + QPoint(row->width() / 2 - 2, 0));
        QTRY_VERIFY(cloudCart()["items"].empty());
        QCOMPARE(messenger->currentText(), QStringLiteral("Removed: Cake"));
        auto *undo = messenger->findChild<QPushButton *>(QStringLiteral("messengerAction"));
        QVERIFY(undo->isVisible());
        QCOMPARE(undo->text(), QStringLiteral("Undo"));

        // Undo does not bring the old line back; it adds the product again with the quantity and
        // options the row remembered. The checks therefore look at the new line's content,
        // quantity 2, product 2 and options present, and not at its id.
        QTest::mouseClick(undo, Qt::LeftButton);
        QTRY_COMPARE(cloudCart()["items"].size(), 1u);
        const Json line = cloudCart()["items"][0];
        QCOMPARE(jsonWhole(line["qty"]), std::optional<qint64>(2));
        QCOMPARE(jsonWhole(line["item"]["id"]), std::optional<qint64>(2));
        QVERIFY2(line.contains("options") && !line["options"].empty(), dumpJson(line).constData());
        QVERIFY(!messenger->isVisible());
    }

    void aLineWithoutProductIdIsRemovedWithoutUndo()
    {
        start();
        addAndSettle(1);
        // A copy of the line loses its product id while the engine and the cloud keep theirs. The
        // removal still works, as it goes by the line's own id, but there is no product to add
        // again, so the message must come without its Undo button.
        Json line = state().items().front();
        line["item"].erase("id");
        CartItemRow row(*c, line, window.get());
        row.removeWithUndo();
        QTRY_VERIFY(cloudCart()["items"].empty());
        QCOMPARE(messenger->currentText(), QStringLiteral("Removed: Tea"));
        QVERIFY(!messenger->findChild<QPushButton *>(QStringLiteral("messengerAction"))->isVisible());
    }

    // A new state updates the rows of the lines that changed in place (the same row shows the
    // new quantity, total, options and marks), adds a row for a new line, deletes the row of a
    // line that went, and lays the rows out in the lines' order.
    // A row's quantity steps show where the keyboard is: the focused step sits on a soft disc,
    // its glyph in the brand colour.
    void quantityStepsShowTheirFocus()
    {
        start();
        OrderPanel panel(*c, window.get());
        panel.resize(420, 700);
        panel.show();
        PosState shown = state();
        // The line is written by hand into a copy of the state. Only the drawing is looked at
        // here, so nothing has to reach the cloud and the engine's cart stays empty.
        shown.cart["items"] = Json::array({Json{{"id", "a"}, {"qty", 2}, {"item", Json{{"id", 1}, {"name", "Tea"}}},
                                                {"unitPrice", Json{{"formatted", "SAR 5.00"}}}, {"total", Json{{"formatted", "SAR 10.00"}}}}});
        panel.setState(shown);
        QCOMPARE(panel.rows().size(), 1u);
        auto *plus = panel.rows()[0]->findChild<QPushButton *>(QStringLiteral("plusButton"));
        auto *minus = panel.rows()[0]->findChild<QPushButton *>(QStringLiteral("minusButton"));
        QVERIFY(plus && minus && plus->focusPolicy() != Qt::NoFocus);
        // A point in the middle of the button's width and 6 pixels below its top: on the disc, but
        // above the glyph. The colour there tells the ground from the glyph, which is sampled
        // separately at the button's centre.
        const QPoint aboveGlyph(plus->width() / 2, 6);
        const QColor held(0xFF, 0xF0, 0xE0);
        // The sample is taken before the focus arrives as well; otherwise a disc that is drawn all
        // the time would pass. The minus button is checked at the end for the same reason: the
        // disc must belong to the focused step alone.
        QVERIFY(plus->grab().toImage().pixelColor(aboveGlyph) != held);
        plus->setFocus();
        QTRY_VERIFY(plus->hasFocus());
        const QImage focused = plus->grab().toImage();
        QCOMPARE(focused.pixelColor(aboveGlyph), held);
        QCOMPARE(focused.pixelColor(plus->width() / 2, plus->height() / 2), palette::primary);
        QVERIFY(minus->grab().toImage().pixelColor(aboveGlyph) != held);

        // The row itself takes the focus too (Delete, Enter): its card's edge shows it.
        CartItemRow *row = panel.rows()[0];
        QVERIFY(row->focusPolicy() != Qt::NoFocus);
        auto *card = row->findChild<QWidget *>(QStringLiteral("cartRowCard"));
        // One pixel below the card's top, in the middle of its width, where the card's edge is
        // drawn away from the rounded or cluttered ends.
        const QPoint edge(card->width() / 2, 1);
        QVERIFY(card->grab().toImage().pixelColor(edge) != palette::secondary);
        row->setFocus();
        QTRY_VERIFY(row->hasFocus());
        QTRY_COMPARE(card->grab().toImage().pixelColor(edge), palette::secondary);
        // Moving the focus from the row to a step inside it must take the row's edge colour away
        // again: the edge stands for the row's own focus, not for focus somewhere within it, so
        // that two places are not marked at once.
        plus->setFocus();
        QTRY_VERIFY(card->grab().toImage().pixelColor(edge) != palette::secondary);
    }

    void rowsAreUpdatedInPlace()
    {
        start();
        OrderPanel panel(*c, window.get());
        panel.resize(420, 700);
        panel.show();
        // Builds a cart line as the cloud sends it. The product id is 1 in each of them on
        // purpose: the lines differ in their own id, so a panel that matched its rows by product
        // would mix them up and fail.
        auto line = [](const char *id, const char *name, qint64 qty, const char *total) {
            return Json{{"id", id}, {"qty", qty}, {"item", Json{{"id", 1}, {"name", name}}},
                        {"unitPrice", Json{{"formatted", "SAR 5.00"}}}, {"total", Json{{"formatted", total}}}};
        };
        auto text = [](CartItemRow *row, const char *name) { return row->findChild<QLabel *>(QString::fromLatin1(name))->text(); };
        PosState shown = state();
        shown.cart["items"] = Json::array({line("a", "Tea", 1, "SAR 5.00"), line("b", "Cake", 1, "SAR 5.00"), line("c", "Juice", 1, "SAR 5.00")});
        panel.setState(shown);
        QCOMPARE(panel.rows().size(), 3u);
        // The Tea row is watched through a QPointer because it is expected to be deleted. The
        // other two are plain pointers, since the same row objects must survive the new state and
        // are compared by address afterwards.
        QPointer<CartItemRow> tea = panel.rows()[0];
        CartItemRow *cake = panel.rows()[1];
        CartItemRow *juice = panel.rows()[2];

        Json changed = line("b", "Cake", 3, "SAR 15.00");
        changed["options"] = Json{{"10", Json{{"name", "Size"}, {"values", Json::array({Json{{"label", "Large"}}})}}}};
        changed["note"] = "no sugar";
        // From a, b, c to c, b, d in a single state: a goes, b changes in place, c moves to the
        // front and d is new. Each way a row can change is thus exercised at once, where an error
        // in the order of the steps would show.
        shown.cart["items"] = Json::array({line("c", "Juice", 1, "SAR 5.00"), changed, line("d", "Water", 2, "SAR 10.00")});
        panel.setState(shown);
        QCOMPARE(panel.rows().size(), 3u);
        // Checked straight after setState(), with no turn of the event loop asked for in between.
        // A row that was merely handed to deleteLater() would normally still be alive here and
        // fail the check.
        QVERIFY(!tea); // the line that went
        QCOMPARE(panel.rows()[0], juice);
        QCOMPARE(panel.rows()[1], cake);
        QCOMPARE(cake->qty(), 3);
        QCOMPARE(text(cake, "qtyLabel"), QStringLiteral("3"));
        QCOMPARE(text(cake, "totalLabel"), QStringLiteral("SAR 15.00"));
        QCOMPARE(text(cake, "optionsLabel"), QStringLiteral("Size: Large"));
        QVERIFY(cake->findChild<QLabel *>(QStringLiteral("optionsLabel"))->isVisibleTo(cake));
        QVERIFY(cake->marks()->isVisibleTo(cake));
        QCOMPARE(text(panel.rows()[2], "nameLabel"), QStringLiteral("Water"));
        QCOMPARE(text(panel.rows()[2], "qtyLabel"), QStringLiteral("2"));
        // rows() and the layout are two separate orders: the first is what the code works with,
        // the second what the cashier sees. Comparing them position by position catches a row that
        // was moved in one and not in the other.
        auto *layout = panel.findChild<QWidget *>(QStringLiteral("cartRows"))->layout();
        for (int at = 0; at < 3; ++at) {
            QCOMPARE(layout->itemAt(at)->widget(), static_cast<QWidget *>(panel.rows()[at]));
        }

        // Back to a plain line: its options and marks go.
        shown.cart["items"] = Json::array({line("c", "Juice", 1, "SAR 5.00"), line("b", "Cake", 1, "SAR 5.00")});
        // A row that is reused has to be cleared as well as filled. The Cake row had options and a
        // note from the state before; if setting a line only ever showed these labels, they would
        // stay visible on a line that no longer has them.
        panel.setState(shown);
        QCOMPARE(panel.rows()[1], cake);
        QCOMPARE(text(cake, "qtyLabel"), QStringLiteral("1"));
        QVERIFY(!cake->findChild<QLabel *>(QStringLiteral("optionsLabel"))->isVisibleTo(cake));
        QVERIFY(!cake->marks()->isVisibleTo(cake));
    }

    void customerFieldAndTableCard()
    {
        start();
        OrderPanel panel(*c, window.get());
        PosState plain = state();
        panel.setState(plain);
        QVERIFY(panel.findChild<QPushButton *>(QStringLiteral("customerField"))->toolTip() == QStringLiteral("Select Customer"));
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("removeCustomerButton"))->isVisibleTo(&panel));
        test::await(engine().addCustomer(11));
        panel.setState(state());
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("customerField"))->toolTip(), QStringLiteral("Attached to this order: Layla"));
        QVERIFY(panel.findChild<QPushButton *>(QStringLiteral("removeCustomerButton"))->isVisibleTo(&panel));
        // A name that looks like markup shows as typed, also in the tooltip (Qt renders a
        // tooltip that looks like rich text as rich text).
        PosState marked = state();
        marked.cart["customer"] = Json{{"id", 12}, {"name", "<b>Zed</b>"}};
        panel.setState(marked);
        const QString tip = panel.findChild<QPushButton *>(QStringLiteral("customerField"))->toolTip();
        // The document does what Qt's tooltip does: text that might be rich is read as HTML, other
        // text is taken as it is. The test compares what the cashier would read, so it holds
        // whether the panel escapes the name or passes it in another form that displays the same.
        QTextDocument shown;
        if (Qt::mightBeRichText(tip)) {
            shown.setHtml(tip);
        } else {
            shown.setPlainText(tip);
        }
        QCOMPARE(shown.toPlainText(), QStringLiteral("Attached to this order: <b>Zed</b>"));
        panel.setState(state());

        // The card needs two things, a selected table and the dine-in type. The table is set first
        // while the type is still takeaway, which shows that a table alone does not bring the card
        // up. The empty zone leaves just the floor, "First", as the place, without a separator.
        c->notifier(posSelectedTableProvider).set(Json{{"name", "T4"}, {"zone", ""}, {"floor", "First"}});
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("tableCard"))->isVisibleTo(&panel)); // not dine-in
        c->notifier(posOrderTypeProvider).set(QStringLiteral("dine_in"));
        QTRY_VERIFY(panel.findChild<QWidget *>(QStringLiteral("tableCard"))->isVisibleTo(&panel));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("tableName"))->text(), QStringLiteral("T4"));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("tablePlace"))->text(), QStringLiteral("First"));
        QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("removeTableButton")), Qt::LeftButton);
        QVERIFY(!c->read(posSelectedTableProvider));
        // Removing the table clears the selection but leaves the order type at dine-in, so another
        // table can be picked without choosing the type again. The card goes because of the
        // missing table alone.
        QCOMPARE(c->read(posOrderTypeProvider), QStringLiteral("dine_in"));
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("tableCard"))->isVisibleTo(&panel));
    }

    // A Latin name or price stands at the start of its line, beside what it belongs to, in
    // Arabic as in English: the customer's name in the order panel's field (its check mark
    // first), the line's unit price under its name in the item editor, and the customer's name
    // under the customer picker's "Attached to this order".
    void latinTextsStandAtTheLineStart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Arabic") << QStringLiteral("ar");
    }
    void latinTextsStandAtTheLineStart()
    {
        QFETCH(QString, language);
        const bool rtl = language == QLatin1String("ar");
        start(std::nullopt, language);
        test::await(engine().addCustomer(11));
        const Json line = addAndSettle(1);
        // The start of a widget's ink, and of its line, in the window.
        const auto inkStart = [this, rtl](QWidget *widget) {
            // The bounds of the drawn pixels are moved into the window's coordinates, so widgets
            // with different parents can be compared. The start is the left edge in English and
            // the right edge in Arabic.
            const QRect ink = test::inkBounds(widget).translated(widget->mapTo(window.get(), QPoint(0, 0)));
            return rtl ? ink.right() : ink.left();
        };
        const auto lineStart = [this, rtl](QWidget *widget) {
            const QRect area(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            return rtl ? area.right() : area.left();
        };

        auto *panel = new OrderPanel(*c, window.get());
        panel->setGeometry(0, 0, 600, 500);
        panel->setState(state());
        panel->show();
        auto *text = panel->findChild<QLabel *>(QStringLiteral("customerText"));
        // The label has to be clearly wider than its text before the measurement means anything.
        // In a label as narrow as the name, the text would touch both edges and a wrong alignment
        // would pass.
        QTRY_VERIFY(text->isVisible() && text->width() > 200);
        QVERIFY2(std::abs(inkStart(text) - lineStart(text)) < 12, qPrintable(QString::number(inkStart(text) - lineStart(text))));
        // The check mark comes first in the reading: a narrow glyph before the name.
        const QImage drawn = text->grab().toImage();
        const QColor ground = drawn.pixelColor(0, 0);
        // A pixel counts as ink when its red, green and blue differ from the corner pixel by more
        // than 120 in sum. On a white ground, grey 200 differs by 3 × 55 = 165 and counts; grey
        // 230 differs by 75 and does not, so faint smoothing at the edges does not join
        // neighbouring glyphs.
        std::vector<QRect> glyphs = test::inkRuns(drawn, drawn.rect(), [ground](const QColor &c) {
            return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 120;
        });
        QVERIFY(glyphs.size() >= 2);
        QVERIFY((rtl ? glyphs.back() : glyphs.front()).width() < 16);
        delete panel;

        auto *editor = openEditor(line);
        QVERIFY(editor);
        auto *name = editor->findChild<QLabel *>(QStringLiteral("itemName"));
        auto *unit = editor->findChild<QLabel *>(QStringLiteral("unitPrice"));
        QTRY_VERIFY(unit->isVisible());
        // Here the text is measured against the name above it, not against the edge of its own
        // label: the two may have different margins, and what matters is that they start at the
        // same place to the eye. The picker's name and caption below are compared in the same way.
        QVERIFY2(std::abs(inkStart(unit) - inkStart(name)) < 8, qPrintable(QStringLiteral("%1 %2").arg(inkStart(unit)).arg(inkStart(name))));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!shownNow<CartItemEditorDialog>());

        // The task is kept and awaited after Escape. Awaiting it at once would not return, since
        // it ends when the picker is closed and that is the test's own next step.
        auto picking = showCustomerPicker(*c, window.get(), QString(), false);
        auto *picker = visible<CustomerPickerDialog>();
        QVERIFY(picker);
        auto *caption = picker->findChild<QLabel *>(QStringLiteral("attachedCaption"));
        auto *attached = picker->findChild<QLabel *>(QStringLiteral("attachedName"));
        QTRY_VERIFY(attached->isVisible());
        QVERIFY2(std::abs(inkStart(attached) - inkStart(caption)) < 8, qPrintable(QStringLiteral("%1 %2").arg(inkStart(attached)).arg(inkStart(caption))));
        QTest::keyClick(picker, Qt::Key_Escape);
        test::await(std::move(picking));
    }

    // --- the cart item editor --------------------------------------------------------------

    void editorSendsOnlyWhatChanged()
    {
        start();
        const Json line = addAndSettle(1);
        auto *editor = openEditor(line);
        QVERIFY(editor);
        QVERIFY(!editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
        QVERIFY(!editor->findChild<QPushButton *>(QStringLiteral("minusButton"))->isEnabled());
        // Save follows a comparison with the values the editor opened with, not the mere fact of a
        // press: 1 to 2 enables it, back to 1 disables it again. Minus is disabled at 1, so the
        // editor cannot reach 0; removing the line has its own button.
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("plusButton")), Qt::LeftButton);
        QVERIFY(editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("minusButton")), Qt::LeftButton);
        QVERIFY(!editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
        // Nothing changed: Enter closes without a request.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!editor->isVisible());
        // Nothing is expected to arrive, so there is no condition to wait for. The round trip
        // gives a request sent by mistake the time to reach the cloud; without it the empty record
        // would prove little.
        roundTrip();
        QVERIFY(linePuts().empty());

        editor = openEditor(state().items().front());
        editor->findChild<QPlainTextEdit *>(QStringLiteral("editItemNote"))->setPlainText(QStringLiteral("  no sugar  "));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_COMPARE(linePuts().size(), 1u);
        // The whole body is compared as text, so an extra key fails the test just as a wrong value
        // does. The note goes trimmed, and the unchanged quantity and price are left out.
        QCOMPARE(dumpJson(linePuts()[0].json()), QByteArray(R"({"note":"no sugar"})"));
        QTRY_COMPARE(jsonTextOf(cloudCart()["items"][0], "note"), QStringLiteral("no sugar"));
    }

    void editorPriceRules_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QByteArray>("sent"); // empty: nothing sent
        // Tea costs 4.5. The first price differs by 0.0004, below the 0.001 that counts as a
        // change, so the editor stays clean and Enter closes it without a request. 6.25 differs by
        // 1.75 and goes out as an override.
        QTest::newRow("within 0.001: unchanged") << 4.5004 << QByteArray();
        QTest::newRow("a custom price") << 6.25 << QByteArray(R"({"price_override":6.25})");
    }
    void editorPriceRules()
    {
        QFETCH(double, price);
        QFETCH(QByteArray, sent);
        start();
        const Json line = addAndSettle(1);
        auto *editor = openEditor(line);
        QVERIFY(!editor->findChild<QLabel *>(QStringLiteral("priceLocked"))->isVisible());
        editor->setPrice(price);
        QCOMPARE(editor->isDirty(), !sent.isEmpty());
        QTest::keyClick(editor, Qt::Key_Enter);
        QTRY_VERIFY(!editor->isVisible());
        if (sent.isEmpty()) {
            roundTrip();
            QVERIFY(linePuts().empty());
            return;
        }
        QTRY_COMPARE(linePuts().size(), 1u);
        QCOMPARE(dumpJson(linePuts()[0].json()), sent);
    }

    // The editor goes (the register page rebuilt) while its price keypad is open: the keypad's
    // end changes nothing and sends nothing.
    void theEditorGoingWithItsPriceKeypadOpenSendsNothing()
    {
        start();
        const Json line = addAndSettle(1);
        QPointer<CartItemEditorDialog> editor = openEditor(line);
        cloud->clearRequests();
        QTest::mouseClick(editor->findChild<QLineEdit *>(QStringLiteral("editItemPrice")), Qt::LeftButton);
        QDialog *keypad = nullptr;
        // The pointer is assigned inside the condition, so each poll looks for the sheet again
        // until it exists and is visible. It is found as a child of the editor, which means that
        // deleting the editor takes the open keypad down with it.
        QTRY_VERIFY((keypad = editor->findChild<QDialog *>(QStringLiteral("priceKeypadSheet"))) && keypad->isVisible());
        // The editor is deleted directly, without closing it first, as happens when its parent is
        // rebuilt. Whatever was waiting for the keypad's answer must notice that the editor is
        // gone and neither touch it nor send a price.
        delete editor.data();
        roundTrip();
        QVERIFY(editor.isNull());
        QVERIFY(linePuts().empty());
    }

    void resetToTheOriginalPriceSendsNone()
    {
        start();
        addAndSettle(1);
        test::await(engine().setItemPrice(jsonTextOf(state().items().front(), "id"), 9.0));
        QTRY_VERIFY(jsonBool(state().items().front(), "is_price_overridden", false));
        // Setting the price through the engine may itself have left a line update in the record.
        // It is cleared after the override has shown in the state, so that linePuts() counts what
        // the editor sends and nothing else.
        cloud->clearRequests();
        auto *editor = openEditor(state().items().front());
        QVERIFY(editor->priceOverridden());
        QVERIFY(editor->findChild<QPushButton *>(QStringLiteral("resetButton"))->isVisible());
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("resetButton")), Qt::LeftButton);
        QVERIFY(!editor->priceOverridden());
        QVERIFY2(editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled(), qPrintable(QString::number(editor->priceValue())));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_COMPARE(linePuts().size(), 1u);
        // The reset is sent as an explicit null, not as the original amount and not by leaving the
        // key out. 4.5 would be one more override that happens to equal the price, and a body
        // without the key would change nothing.
        QCOMPARE(dumpJson(linePuts()[0].json()), QByteArray(R"({"price_override":null})"));
    }

    void withoutThePermissionThePriceStays()
    {
        // The set holds one permission, and it is not the one for changing prices. The lock is
        // then tried from several sides: the field, a price set by code, and a tap that would open
        // the keypad. The quantity stays free to change, so Save sends it alone.
        start(PermissionSet(QStringList{QStringLiteral("admin.orders.view")}));
        const Json line = addAndSettle(1);
        auto *editor = openEditor(line);
        QVERIFY(!editor->canChangePrice());
        QVERIFY(editor->findChild<QLineEdit *>(QStringLiteral("editItemPrice"))->isReadOnly());
        // The field is not offered (no stop for the keyboard) and the editor says why.
        QVERIFY(!editor->findChild<QLineEdit *>(QStringLiteral("editItemPrice"))->isEnabled());
        QVERIFY(editor->findChild<QLabel *>(QStringLiteral("priceLocked"))->isVisible());
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("priceLocked"))->text(), QStringLiteral("You are not allowed to change prices — ask a manager"));
        editor->setPrice(2);
        QVERIFY(!editor->isDirty());
        QTest::mouseClick(editor->findChild<QLineEdit *>(QStringLiteral("editItemPrice")), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("plusButton")), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_COMPARE(linePuts().size(), 1u);
        QCOMPARE(dumpJson(linePuts()[0].json()), QByteArray(R"({"qty":2})"));
        // The tap on the price opened no keypad meanwhile.
        QVERIFY(!window->findChild<QDialog *>(QStringLiteral("priceKeypadSheet")));
    }

    void escapeDropsTheEditsAndRemoveAsksFirst()
    {
        start();
        const Json line = addAndSettle(1);
        auto *editor = openEditor(line);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("plusButton")), Qt::LeftButton);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!editor->isVisible());
        roundTrip();
        QVERIFY(linePuts().empty());

        editor = openEditor(state().items().front());
        QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
        auto *ask = visible<ConfirmDialog>();
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_VERIFY(!ask->isVisible());
        QVERIFY(editor->isVisible());
        QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
        // The question is looked up again because the second press opens a new dialog; the pointer
        // from the first one may already belong to a deleted object.
        ask = visible<ConfirmDialog>();
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_VERIFY(cloudCart()["items"].empty());
    }

    // --- register actions ---------------------------------------------------------------------

    void holdLabelsTheCart()
    {
        start();
        PosActions actions(*c, window.get());
        // With no lines there is nothing to hold: the action returns false and shows no message,
        // so a stray press leaves no empty cart among the held ones.
        QVERIFY(!test::await(actions.hold()));
        QCOMPARE(messenger->currentText(), QString());

        addAndSettle(1);
        test::await(engine().addCustomer(11));
        c->notifier(posSelectedTableProvider).set(Json{{"name", "T1"}});
        c->notifier(posOrderTypeProvider).set(QStringLiteral("dine_in"));
        QVERIFY(test::await(actions.hold()));
        QCOMPARE(messenger->currentText(), QStringLiteral("Order held — resume it from \u201CHeld Orders\u201D"));
        QCOMPARE(c->read(posOrderTypeProvider), QStringLiteral("takeaway"));
        QVERIFY(!c->read(posSelectedTableProvider));
        QTRY_COMPARE(c->read(heldCartsProvider).size(), 1u);
        // Both a customer and a table are set, and the customer's name wins as the label. A cart
        // with a table alone is titled by the table, and one with neither is "Walk-in", as the
        // second hold below shows.
        QCOMPARE(c->read(heldCartsProvider).front().label, QStringLiteral("Layla"));
        QCOMPARE(c->read(heldCartsProvider).front().orderType, QStringLiteral("dine_in"));

        // The next cart has to be in place before a product is added. addAndSettle() counts the
        // lines at its start, and a count taken from the cart that is just leaving would make it
        // wait for the wrong number.
        QTRY_VERIFY(engine().current() && state().items().empty());
        addAndSettle(1);
        QVERIFY(test::await(PosActions(*c, window.get()).hold()));
        QTRY_COMPARE(c->read(heldCartsProvider).size(), 2u);
        QCOMPARE(c->read(heldCartsProvider).back().label, QStringLiteral("Walk-in"));
    }

    void clearAsksOnlyWithLines()
    {
        start();
        test::await(PosActions(*c, window.get()).clearCart()); // empty: no question
        QVERIFY(!shownNow<ConfirmDialog>());
        addAndSettle(1);
        // The task is started and kept, not awaited: it stops at the question, and the test has to
        // answer that before the task can end. After No the line must still be in the cloud; the
        // second round answers Yes.
        auto clearing = PosActions(*c, window.get()).clearCart();
        auto *ask = visible<ConfirmDialog>();
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        test::await(std::move(clearing));
        QCOMPARE(cloudCart()["items"].size(), 1u);
        auto again = PosActions(*c, window.get()).clearCart();
        ask = visible<ConfirmDialog>();
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        test::await(std::move(again));
        QTRY_VERIFY(cloudCart()["items"].empty());
    }

    void dineInWithoutATable_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("type");
        // The table picker is closed without a choice in both rows. Online that cancels the
        // change: the type stays takeaway and the earlier table stays selected. Offline the order
        // becomes dine-in without a table and the earlier selection is dropped.
        QTest::newRow("online: unchanged") << false << "takeaway";
        QTest::newRow("offline: dine-in without a table") << true << "dine_in";
    }
    void dineInWithoutATable()
    {
        QFETCH(bool, offline);
        QFETCH(QString, type);
        start();
        if (offline) {
            c->notifier(manualOfflineProvider).toggle();
            QTRY_VERIFY(engine().current() && engine().current()->offline);
        }
        c->notifier(posSelectedTableProvider).set(Json{{"name", "old"}});
        int asked = 0;
        // Replaces the real picker by one that counts its calls and returns no table, as if the
        // cashier had closed it. The count of 1 shows that the picker is offered offline too.
        registerScreenHooks(*c).tablePicker = [&asked](ProviderContainer *, QWidget *) -> QCoro::Task<std::optional<Json>> {
            ++asked;
            co_return std::nullopt;
        };
        test::await(PosActions(*c, window.get()).setOrderType(QStringLiteral("dine_in")));
        QCOMPARE(asked, 1);
        QCOMPARE(c->read(posOrderTypeProvider), type);
        QCOMPARE(c->read(posSelectedTableProvider).has_value(), !offline);
    }

    void otherTypesDropTheTableBeforeTheEngineHears()
    {
        start();
        c->notifier(posSelectedTableProvider).set(Json{{"name", "T2"}});
        // Starts as true so that the test also fails if the order type request does not arrive:
        // the handler is the one place that can turn it false. It reads the selection at the
        // moment the cloud gets the request, which is what pins down the order of the two steps.
        bool tableWhenSent = true;
        cloud->onPrefix("POST", QStringLiteral("cart/"), [&](const RecordedRequest &request) {
            if (request.apiPath.contains("/order-types/")) {
                tableWhenSent = c->read(posSelectedTableProvider).has_value();
            }
            return FakeAnswer::json(200, Json{{"body", reg->cart(engine().cartId())}});
        });
        test::await(PosActions(*c, window.get()).setOrderType(QStringLiteral("delivery")));
        QVERIFY(!tableWhenSent);
        QCOMPARE(c->read(posOrderTypeProvider), QStringLiteral("delivery"));
    }

    void paymentOutcomes_data()
    {
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("dismissed") << true << 0 << "Order R-7 created — payment pending";
        QTest::newRow("paid") << false << 200 << "Order R-7 paid \u2713";
        QTest::newRow("refused") << false << 422 << "amount too high";
    }
    void paymentOutcomes()
    {
        QFETCH(bool, dismissed);
        QFETCH(int, status);
        QFETCH(QString, message);
        start();
        // The answers are registered before the payment starts. The dismissed row makes no use of
        // the payment answer, as the dialog returns no payments; the order then exists and the
        // message says its payment is pending. For the others the cloud's status decides between
        // "paid" and the cloud's own refusal text.
        cloud->on("POST", QStringLiteral("orders/R-7/payments"),
                  status == 200 ? FakeAnswer::json(200, Json{{"body", {{"ok", true}}}})
                                : FakeAnswer::json(status, Json{{"message", "amount too high"}}));
        // The payment reads the order first.
        cloud->on("GET", QStringLiteral("orders/R-7/show"),
                  FakeAnswer::json(200, Json{{"body", {{"id", 7}, {"reference_no", "R-7"}, {"due_amount", 10}, {"payments", Json::array()}}}}));
        registerScreenHooks(*c).payDialog = [dismissed](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            if (dismissed) {
                co_return std::nullopt;
            }
            PaymentResult result;
            // One cash payment of 10, equal to the due_amount the order reports, so the order is
            // settled in full and the refusal in the last row comes from the cloud's answer, not
            // from a mismatch here.
            result.payments = Json::array({Json{{"method", "cash"}, {"amount", 10}}});
            result.withPrint = false;
            co_return result;
        };
        test::await(PosActions(*c, window.get()).collectPayment(QStringLiteral("R-7")));
        QCOMPARE(messenger->currentText(), message);
    }

    void drawerWithoutAPrinter()
    {
        start();
        test::await(PosActions(*c, window.get()).openDrawer());
        QCOMPARE(messenger->currentText(), QStringLiteral("No network receipt printer to open the drawer"));
    }

    // --- cash movements -------------------------------------------------------------------------

    void cashMovementOnlineIsPostedWithTheRegister()
    {
        start();
        cloud->on("POST", QStringLiteral("pos/cash-movements"), FakeAnswer::json(201, Json{{"body", {{"id", 1}}}}));
        answerSessionTotals();
        // The null reference must be left out of the body, not sent as null, and the notes must go
        // as typed, markup characters included. The record names no register; the engine adds
        // pos_register_id, which the last check looks for.
        const Json record = {{"amount", 25}, {"direction", "in"}, {"reason", "float"}, {"reference", nullptr}, {"notes", "till <b>"}};
        test::await(engine().recordCashMovement(cashMovementRecordOf(record)));
        const auto posts = cloud->requestsTo("POST", QStringLiteral("pos/cash-movements"));
        QCOMPARE(posts.size(), 1u);
        const Json body = posts.front().json();
        QCOMPARE(jsonTextOf(body, "direction"), QStringLiteral("in"));
        QCOMPARE(jsonTextOf(body, "reason"), QStringLiteral("float"));
        QCOMPARE(jsonNumber(body["amount"]), std::optional<double>(25));
        QCOMPARE(jsonTextOf(body, "notes"), QStringLiteral("till <b>"));
        QVERIFY(!body.contains("reference"));
        QVERIFY(body.contains("pos_register_id"));
    }

    void cashMovementOfflineIsStoredAndPushedBySync()
    {
        start();
        c->notifier(manualOfflineProvider).toggle();
        // The toggle starts the change to the offline cart but does not finish it. Recording
        // before the engine reports itself offline could still take the online path and post the
        // movement directly.
        QTRY_VERIFY(engine().current() && engine().current()->offline);
        const Json record = {{"amount", 12.5}, {"direction", "out"}, {"reason", "1"}, {"reference", "R-1"}, {"notes", nullptr}};
        test::await(engine().recordCashMovement(cashMovementRecordOf(record)));
        const auto pending = test::await(c->read(cashMovementRepositoryProvider)->getPendingPush());
        QCOMPARE(pending.size(), 1u);
        QCOMPARE(pending.front().amount, 12.5);
        QCOMPARE(pending.front().direction, QStringLiteral("out"));
        QCOMPARE(pending.front().reference, std::optional<QString>(QStringLiteral("R-1")));
        QVERIFY(cloud->requestsTo("POST", QStringLiteral("pos/cash-movements")).empty());

        // Back online, a sync run pushes it.
        cloud->on("POST", QStringLiteral("sync/cash-movements"), FakeAnswer::json(201, Json{{"body", {{"id", 9}}}}));
        c->notifier(manualOfflineProvider).toggle();
        // A stored movement goes out through the sync endpoint, not the one used online. It must
        // also leave the pending list once the cloud has taken it, or the next sync run would push
        // the same 12.5 a second time.
        test::await(c->notifier(syncControllerProvider).syncNow());
        QTRY_VERIFY(!cloud->requestsTo("POST", QStringLiteral("sync/cash-movements")).empty());
        const Json pushed = cloud->requestsTo("POST", QStringLiteral("sync/cash-movements")).front().json();
        QCOMPARE(jsonNumber(pushed["amount"]), std::optional<double>(12.5));
        QTRY_VERIFY(test::await(c->read(cashMovementRepositoryProvider)->getPendingPush()).empty());
    }
    // --- totals panel ---------------------------------------------------------------------------

    // The totals panel in the window, following the engine as the register screen makes it.
    TotalsPanel *totals(bool follow = true)
    {
        auto *panel = new TotalsPanel(*c, window.get());
        panel->setGeometry(0, 0, 400, 760);
        panel->show();
        // With follow off the panel shows just the state a test gives it by hand. A listener would
        // replace that state at the engine's next change, so tests of pure display leave it out.
        if (follow) {
            c->listen(posControllerProvider, panel, [panel](const AsyncValue<PosState> &value) {
                if (value.hasValue()) {
                    panel->setState(value.value());
                }
            });
            panel->setState(state());
        }
        return panel;
    }

    void totalsSummary_data()
    {
        QTest::addColumn<QByteArray>("cart");
        QTest::addColumn<QStringList>("rows");
        // The total of 15.00 is 10.00 plus the delivery charge of 5, yet the charge gets no row:
        // the panel shows the cloud's total and does not add up the rows itself.
        QTest::newRow("subtotal only; charges have no row")
            << QByteArray(R"({"subTotal":{"formatted":"SAR 10.00"},"charges":[{"name":"Delivery","value":5}],"total":{"formatted":"SAR 15.00"}})")
            << QStringList{"Subtotal|SAR 10.00"};
        // Four taxes walk down the fallbacks. VAT has a formatted amount, which wins over its
        // total of 9. The second has no name and no amount, giving "Tax" and 2. City falls back to
        // its value, 0.5. Empty has none of them and keeps its row with a blank amount.
        QTest::newRow("taxes in order, value fallbacks")
            << QByteArray(R"({"subTotal":{"formatted":"SAR 10.00"},"taxes":[{"name":"VAT","amount":{"formatted":"SAR 1.50"},"total":9},
                {"total":2},{"name":"City","value":"0.5"},{"name":"Empty"}],"total":{"formatted":"SAR 14.00"}})")
            << QStringList{"Subtotal|SAR 10.00", "VAT|SAR 1.50", "Tax|2", "City|0.5", "Empty|"};
        QTest::newRow("named discount")
            << QByteArray(R"({"subTotal":{"formatted":"SAR 10.00"},"discount":{"id":3,"name":"Staff","value":{"formatted":"SAR 2.00"}},
                "total":{"formatted":"SAR 8.00"}})")
            << QStringList{"Subtotal|SAR 10.00", "Discount (Staff)|- SAR 2.00"};
        // A missing subtotal still gives its row, with a blank amount. The discount is shown with
        // a minus sign in front of a bare number just as before a formatted amount, and without
        // empty brackets when it has no name.
        QTest::newRow("discount without a name")
            << QByteArray(R"({"discount":{"id":3,"value":5},"total":{"formatted":"SAR 5.00"}})") << QStringList{"Subtotal|", "Discount|- 5"};
    }
    void totalsSummary()
    {
        QFETCH(QByteArray, cart);
        QFETCH(QStringList, rows);
        start();
        TotalsPanel *panel = totals(false);
        PosState hand;
        hand.cart = parseJson(cart).value();
        panel->setState(hand);
        QStringList shown;
        for (const auto &[label, value] : panel->summaryRows()) {
            shown << label + QLatin1Char('|') + value;
        }
        QCOMPARE(shown, rows);
        QCOMPARE(panel->totalAmount()->text(), jsonTextOf(hand.cart["total"], "formatted"));
    }

    // The total shrinks to fit its line rather than being cut.
    void totalShrinksToFit()
    {
        start();
        TotalsPanel *panel = totals(false);
        PosState hand;
        hand.cart = Json{{"total", {{"formatted", "SAR 123,456,789,012.00"}}}};
        panel->setState(hand);
        QTRY_VERIFY(panel->totalAmount()->width() > 0);
        QVERIFY(panel->totalAmount()->drawnPixelSize() < 27);
        // Measures the text again in the size and weight it is drawn with and compares the result
        // with the label's width. A smaller size alone would not prove that the amount fits.
        QFont drawn = panel->totalAmount()->font();
        drawn.setPixelSize(panel->totalAmount()->drawnPixelSize());
        drawn.setWeight(QFont::ExtraBold);
        QVERIFY(QFontMetrics(drawn).horizontalAdvance(panel->totalAmount()->text()) <= panel->totalAmount()->width());
    }

    // An empty cart leaves the four actions, the discount choice, "Apply" and the shortcuts
    // inert; the quick actions stay. A line enables them; a submit under way disables them again.
    void totalsActionsFollowTheCartAndTheSubmit()
    {
        start();
        TotalsPanel *panel = totals();
        auto handlers = c->read(posRegisterHandlersProvider);
        const auto actions = [panel] {
            return std::vector<QPushButton *>{panel->findChild<TotalsActionButton *>(QStringLiteral("payButton")), panel->findChild<TotalsActionButton *>(QStringLiteral("kitchenButton")), panel->findChild<TotalsActionButton *>(QStringLiteral("holdButton")), panel->findChild<TotalsActionButton *>(QStringLiteral("clearButton"))};
        };
        for (QPushButton *button : actions()) {
            QVERIFY(!button->isEnabled());
        }
        // The shortcuts get their handlers from this shared object, and an empty handler is what
        // makes a shortcut inert. They have to follow the buttons, or a key could pay a cart whose
        // Pay button is disabled.
        QVERIFY(!handlers->onPay() && !handlers->onKitchen());
        QVERIFY(!panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->isEnabled());
        panel->findChild<QPushButton *>(QStringLiteral("voucherToggle"))->click();
        QVERIFY(!panel->isDiscountMode());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
        QVERIFY(panel->cashTile()->isEnabled() && panel->drawerTile()->isEnabled());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("heldOrders"))->isVisible());

        addAndSettle(1);
        QTRY_VERIFY(panel->findChild<TotalsActionButton *>(QStringLiteral("payButton"))->isEnabled());
        for (QPushButton *button : actions()) {
            QVERIFY(button->isEnabled());
        }
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled()); // no code yet
        panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->setText(QStringLiteral("SAVE10"));
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
        QVERIFY(handlers->owner() == panel && handlers->onPay() && handlers->onKitchen());

        // Pay through the shortcut's handler: busy until the payment dialog answers.
        bool release = false;
        // Holds the payment dialog open until the test sets the flag, looking every 10
        // milliseconds so that the event loop keeps running. This keeps the submit under way while
        // the disabled state is checked. The flag is captured by reference, so the flow has to be
        // finished before the test returns; the wait for isBusy() below sees to that.
        registerScreenHooks(*c).payDialog = [&release](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            while (!release) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            }
            co_return std::nullopt;
        };
        handlers->onPay()();
        QTRY_VERIFY(panel->findChild<TotalsActionButton *>(QStringLiteral("payButton"))->isBusy());
        for (QPushButton *button : actions()) {
            QVERIFY(!button->isEnabled());
        }
        // The handlers are withdrawn for as long as the submit runs, so a second press of the
        // shortcut cannot start a second order. The order count, still 1 after the dialog has
        // answered, confirms it.
        QVERIFY(!handlers->onPay() && !handlers->onKitchen());
        QVERIFY(panel->cashTile()->isEnabled());
        QTRY_COMPARE(reg->orders().size(), 1u);
        release = true;
        QTRY_VERIFY(!panel->flow()->isBusy());
        QVERIFY(!panel->findChild<TotalsActionButton *>(QStringLiteral("payButton"))->isBusy());
        QCOMPARE(reg->orders().size(), 1u);

        // The handlers object outlives the panel. The panel must take itself out when it is
        // deleted, or a shortcut would call into an object that no longer exists.
        delete panel;
        QVERIFY(!handlers->owner());
    }

    // The discount list, its choice and its removal, also with no lines left.
    void totalsDiscount()
    {
        // Added before start(), because the panel's list is compared right after it is built,
        // without waiting for a later load.
        reg->addDiscount(Json{{"id", 3}, {"name", "Staff"}, {"type", "fixed"}, {"value", 1}});
        reg->addDiscount(Json{{"id", 4}, {"name", "Happy hour"}, {"type", "percentage"}, {"value", 10}});
        start();
        TotalsPanel *panel = totals();
        QCOMPARE(panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->count(), 2);
        QCOMPARE(panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->itemText(1), QStringLiteral("Happy hour"));
        QCOMPARE(panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->currentIndex(), -1);
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("removeDiscountButton"))->isVisible());

        const Json line = addAndSettle(1);
        QTRY_VERIFY(panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->isEnabled());
        // Sends the signal a choice by the user would give. Setting the index from code does not
        // emit activated(), so it would not apply the discount. The index is then awaited: it
        // follows the cart's discount once the engine has it.
        emit panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->activated(0);
        QTRY_VERIFY(state().discount().has_value());
        QTRY_COMPARE(panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->currentIndex(), 0);
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("removeDiscountButton"))->isVisible());
        QCOMPARE(panel->summaryRows().back().first, QStringLiteral("Discount (Staff)"));

        // With no line left the discount still goes with the close icon.
        test::await(engine().removeItem(jsonTextOf(line, "id")));
        QTRY_VERIFY(state().items().empty());
        QVERIFY(state().discount()); // the register cloud keeps it on an emptied cart
        // The choice needs lines, the removal needs just a discount. If both were disabled on an
        // emptied cart, the discount the cloud keeps would be stuck there and apply to the next
        // product added.
        QVERIFY(!panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->isEnabled());
        panel->findChild<QPushButton *>(QStringLiteral("removeDiscountButton"))->click();
        QTRY_VERIFY(!state().discount().has_value());
        QTRY_VERIFY(!panel->findChild<QPushButton *>(QStringLiteral("removeDiscountButton"))->isVisible());
    }

    // The voucher's code goes trimmed; offline the engine refuses it.
    void totalsVoucher()
    {
        start();
        TotalsPanel *panel = totals();
        addAndSettle(1);
        panel->findChild<QPushButton *>(QStringLiteral("voucherToggle"))->click();
        QVERIFY(panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->isVisible() && !panel->findChild<QComboBox *>(QStringLiteral("discountBox"))->isVisible());
        // No code, or blanks alone: nothing to apply.
        QTRY_VERIFY(!panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
        panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->setText(QStringLiteral("   "));
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
        // Return is a second way to apply, so it must refuse blanks as the button does. Its effect
        // is checked further down: the one voucher request in the record carries SAVE10, which
        // leaves no room for one from the blank field.
        QTest::keyClick(panel->findChild<QLineEdit *>(QStringLiteral("voucherCode")), Qt::Key_Return);
        panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->setText(QStringLiteral("  SAVE10 "));
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
        panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        QTRY_COMPARE(cloud->requestsTo("POST", QStringLiteral("cart/") + engine().cartId() + QStringLiteral("/vouchers")).size(), 1u);
        QCOMPARE(jsonTextOf(cloud->requestsTo("POST", QStringLiteral("cart/") + engine().cartId() + QStringLiteral("/vouchers")).front().json(), "code"),
                 QStringLiteral("SAVE10")); // the blank Return sent nothing
        // Trimming applies to what is sent; the field keeps the text as typed. That same text is
        // still in place for the offline attempt below.
        QCOMPARE(panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->text(), QStringLiteral("  SAVE10 "));

        c->notifier(manualOfflineProvider).toggle();
        QTRY_VERIFY(engine().current() && engine().current()->offline);
        // The cart used offline needs a line of its own before Apply is enabled. The press then
        // reaches the engine, which answers with an error in the state instead of sending a
        // request.
        test::await(engine().addItem(1, 1));
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
        panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        QTRY_COMPARE(state().error, std::optional<QString>(QStringLiteral("Vouchers need an internet connection")));
    }

    // A local hold empties the notes and the voucher code; the held orders entry counts the held carts; the dialog
    // resumes a dine-in cart with its table, another without one, and stays open when its last
    // cart is deleted.
    void totalsHeldOrders()
    {
        start();
        TotalsPanel *panel = totals();
        addAndSettle(1);
        panel->findChild<QPlainTextEdit *>(QStringLiteral("orderNotes"))->setPlainText(QStringLiteral("no sugar"));
        panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->setText(QStringLiteral("WELCOME10"));
        c->notifier(posOrderTypeProvider).set(QStringLiteral("dine_in"));
        c->notifier(posSelectedTableProvider).set(Json{{"id", 7}, {"name", "T7"}});
        panel->findChild<TotalsActionButton *>(QStringLiteral("holdButton"))->click();
        // The next cart starts without the held one's notes and voucher code.
        QTRY_VERIFY(panel->findChild<QPlainTextEdit *>(QStringLiteral("orderNotes"))->toPlainText().isEmpty());
        QVERIFY(panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->text().isEmpty());
        QTRY_COMPARE(c->read(heldCartsProvider).size(), 1u);
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("heldOrders"))->isVisible());
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("heldOrders"))->text(), QStringLiteral("Held Orders (1)"));
        // The hold shows in the list and in the cart separately. The next product is added once
        // the old lines are gone from the state, so it lands in the new cart and is counted from
        // 0.
        QTRY_VERIFY(state().items().empty());
        addAndSettle(2);
        panel->findChild<TotalsActionButton *>(QStringLiteral("holdButton"))->click();
        QTRY_COMPARE(c->read(heldCartsProvider).size(), 2u);
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("heldOrders"))->text(), QStringLiteral("Held Orders (2)"));

        // showHeld() runs until its dialog closes, so it is left to run by itself while the test
        // works the dialog. It is started again for each visit, since a resume closes the dialog.
        runDetached(panel->showHeld(), QStringLiteral("test"));
        // The dialog is deleted once it closed.
        QPointer<HeldOrdersDialog> dialog = visible<HeldOrdersDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->rowCount(), 2);
        // This cart had a table and no customer, so the table gives the title. The second one was
        // held after the table and the dine-in type had been reset, which is why its subtitle says
        // Takeaway.
        QCOMPARE(dialog->rowTitle(0)->text(), QStringLiteral("Table T7"));
        const HeldCart first = c->read(heldCartsProvider).front();
        // The order type reads as its label, as everywhere else on the register.
        QCOMPARE(dialog->rowSubtitle(0)->text(), QStringLiteral("1 item(s) · ") + first.total + QStringLiteral(" · Dine-In · ") +
                                                     first.heldAt.toLocalTime().toString(QStringLiteral("HH:mm")));
        QVERIFY2(dialog->rowSubtitle(1)->text().contains(QStringLiteral(" · Takeaway · ")), qPrintable(dialog->rowSubtitle(1)->text()));

        dialog->resumeButton(0)->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(c->read(posOrderTypeProvider), QStringLiteral("dine_in"));
        QCOMPARE(jsonTextOf(c->read(posSelectedTableProvider).value(), "name"), QStringLiteral("T7"));
        QCOMPARE(state().items().size(), 1u);
        QCOMPARE(jsonWhole(state().items().front()["item"]["id"]), std::optional<qint64>(1));
        // The resumed cart has lines and an empty voucher code: Apply waits for a code.
        QVERIFY(panel->findChild<QLineEdit *>(QStringLiteral("voucherCode"))->text().isEmpty());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());

        // The walk-in cart had no table: none is left selected.
        runDetached(panel->showHeld(), QStringLiteral("test"));
        dialog = visible<HeldOrdersDialog>();
        QCOMPARE(dialog->rowCount(), 1);
        dialog->resumeButton(0)->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // The cart resumed before had set table T7 and dine-in. Resuming one without a table has
        // to clear both, or the order would be sent for a table it does not belong to.
        QVERIFY(!c->read(posSelectedTableProvider));
        QCOMPARE(c->read(posOrderTypeProvider), QStringLiteral("takeaway"));

        // Delete the last held cart: the dialog stays, reading "No held orders.".
        panel->findChild<TotalsActionButton *>(QStringLiteral("holdButton"))->click();
        QTRY_COMPARE(c->read(heldCartsProvider).size(), 1u);
        runDetached(panel->showHeld(), QStringLiteral("test"));
        dialog = visible<HeldOrdersDialog>();
        dialog->deleteButton(0)->click();
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("emptyLabel"))->isVisible());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("emptyLabel"))->text(), QStringLiteral("No held orders."));
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY(!panel->findChild<QPushButton *>(QStringLiteral("heldOrders"))->isVisible());
        dialog->reject();
    }

    // A resume the cloud refuses says why in the dialog, under the rows: the row and its Resume
    // stay where they were (the line's room is kept), and the row stays to be tried again.
    void aResumeFailureMovesNoRow()
    {
        start();
        TotalsPanel *panel = totals();
        addAndSettle(1);
        panel->findChild<TotalsActionButton *>(QStringLiteral("holdButton"))->click();
        QTRY_COMPARE(c->read(heldCartsProvider).size(), 1u);
        const HeldCart held = c->read(heldCartsProvider).front();
        // The refusal is set for this cart's own address alone, so holding and listing work as
        // usual and the failure comes from the read that the resume makes.
        cloud->on("GET", QStringLiteral("cart/") + held.id, FakeAnswer::json(500, test::json(R"({"message":"down"})")));
        runDetached(panel->showHeld(), QStringLiteral("test"));
        QPointer<HeldOrdersDialog> dialog = visible<HeldOrdersDialog>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->resumeButton(0)->isVisible());
        // The place is taken in the dialog's coordinates, not the row's: a row that moved down as
        // a whole would keep the button at the same spot within itself. The size is part of it, so
        // a button that changed its width fails too.
        const auto placeOf = [&dialog] {
            QWidget *resume = dialog->resumeButton(0);
            return QRect(resume->mapTo(dialog, QPoint(0, 0)), resume->size());
        };
        const QRect before = placeOf();
        dialog->resumeButton(0)->click();
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("heldFailure"))->isVisible());
        // Layout changes are posted and carried out later. Sending them now makes sure that a
        // label which pushed the rows aside has already done so when the places are compared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(placeOf(), before);
        QCOMPARE(dialog->rowCount(), 1);
        dialog->reject();
    }

    // Editing an order: the buttons say so, and Hold sends the edit with the submit flow
    // instead of holding the cart on the till.
    void totalsWhileEditing()
    {
        start();
        addAndSettle(1);
        test::await(engine().submit(QString::fromLatin1(kSendToKitchen), QStringLiteral("takeaway"), QString()));
        QCOMPARE(reg->orders().size(), 1u);
        const qint64 orderId = reg->orders().begin()->first;
        // The order has to exist in the cloud before it can be edited, hence the submit first. The
        // panel is made after the edit has begun, so its first state already carries the edit and
        // the labels can be read without waiting.
        test::await(engine().beginEdit(Json(orderId)));
        TotalsPanel *panel = totals();
        QCOMPARE(panel->findChild<TotalsActionButton *>(QStringLiteral("payButton"))->label(), QStringLiteral("Update & Pay"));
        QCOMPARE(panel->findChild<TotalsActionButton *>(QStringLiteral("kitchenButton"))->label(), QStringLiteral("Update Order"));
        QCOMPARE(panel->findChild<TotalsActionButton *>(QStringLiteral("holdButton"))->label(), QStringLiteral("Hold Order"));
        addAndSettle(2);
        panel->findChild<TotalsActionButton *>(QStringLiteral("holdButton"))->click();
        // Two ends are awaited together: the flow is idle again and the engine has left the edit.
        // After that no cart may be held on the till, and the cloud must still have one order, now
        // with product 2 in it: the edit changed the order and made no second one.
        QTRY_VERIFY(!panel->flow()->isBusy() && !state().editingOrderId);
        QVERIFY(c->read(heldCartsProvider).empty());
        QCOMPARE(reg->orders().size(), 1u);
        QCOMPARE(reg->orders().begin()->second.quantities.count(2), 1u);
    }

    // The cash movement quick action records what the dialog collected and says so; a refusal
    // keeps the dialog and says why there.
    void totalsCashMovement_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("recorded") << 201 << QStringLiteral("Cash movement recorded ✓");
        QTest::newRow("refused") << 422 << QStringLiteral("The amount is above the drawer's limit");
    }
    void totalsCashMovement()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        // The reason list comes with the configuration, so the patch must be in place before
        // start(). It gives the direction "in" the one reason "float" that the test selects in the
        // dialog.
        reg->patchConfiguration = [](Json &config) { config["reasons"] = Json{{"in", {{{"id", "float"}, {"name", "Float"}}}}}; };
        start();
        TotalsPanel *panel = totals();
        answerSessionTotals();
        cloud->on("POST", QStringLiteral("pos/cash-movements"),
                  status == 201 ? FakeAnswer::json(201, Json{{"body", {{"id", 1}}}}) : FakeAnswer::json(422, Json{{"message", "The amount is above the drawer's limit"}}));
        panel->cashTile()->click();
        // The dialog goes once its movement is recorded: watched, never read after.
        QPointer<CashMovementDialog> dialog = visible<CashMovementDialog>();
        QVERIFY(dialog);
        dialog->selectDirection(QStringLiteral("in"));
        dialog->selectReason(QStringLiteral("float"));
        dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("25"));
        dialog->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
        QTRY_COMPARE(cloud->requestsTo("POST", QStringLiteral("pos/cash-movements")).size(), 1u);
        // Success closes the dialog and speaks through the messenger; a refusal leaves it open
        // with the cloud's text inside, so that the amount can be corrected without typing
        // everything again. In the first case the dialog may already be deleted, which is why the
        // pointer is tested before it is used.
        if (status == 201) {
            QTRY_COMPARE(messenger->currentText(), message);
            QVERIFY(!dialog || !dialog->isVisible());
        } else {
            QTRY_COMPARE(dialog->statusText(), message);
            QVERIFY(dialog->isVisible());
        }
    }

};

// The tests create widgets, so the main function is given a QApplication. The .moc include after
// it brings in the meta-object code that Q_OBJECT needs for a class declared in a source file
// instead of a header.
CORVANE_TEST_MAIN(TestRegisterPanel, QApplication)
#include "test_register_panel.moc"
