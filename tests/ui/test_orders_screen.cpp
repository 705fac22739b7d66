// The orders screen against the fake register cloud with its order routes, the register engine,
// a real local database in a temporary folder and fake ESC/POS printers: what each row offers,
// the requests its actions send, the panes of refused and unreachable lists, the detail dialog,
// and the queue of the sales made offline.

#include "core/clock.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "data/orders/order_operations.h"
#include "data/orders/order_writes.h"
#include "data/remote/open_writes.h"
#include "data/tenant/tenant_store.h"
#include "data/local/sync_status.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/printing/print_failures.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_cache_store.h"
#include "data/repositories/order_repository.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "support/fake_cloud.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "support/fake_orders_cloud.h"
#include "support/json_text.h"
#include "support/register_window_fixture.h"
#include "support/reply_watch.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/orders/order_card.h"
#include "ui/orders/order_detail_dialog.h"
#include "ui/orders/order_pieces.h"
#include "ui/orders/orders_view.h"
#include "ui/orders/queued_orders.h"
#include "ui/payment/pay_dialog.h"
#include "ui/register/pos_actions.h"
#include "ui/shell/shell.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/press_guard.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <algorithm>

using namespace corvane;
using test::FakeAnswer;
using test::json;

namespace {

ReceiptPrinter cashierPrinter(const QString &host, int port)
{
    ReceiptPrinter p;
    p.id = QStringLiteral("Front");
    p.name = QStringLiteral("Front");
    p.role = PrinterRole::cashier;
    p.host = host;
    p.port = port;
    return p;
}

Json parsed(const QString &text)
{
    return json(text.toUtf8().constData());
}

// The system printing of a till whose user cancels every print dialog: counts the dialogs.
struct CancelledDialogs : SystemPrinting {
    std::shared_ptr<int> dialogs = std::make_shared<int>(0);
    QCoro::Task<bool> printWithDialog(QByteArray, QString) override
    {
        ++*dialogs;
        co_return false;
    }
    QCoro::Task<> printDirect(QByteArray, QString, QString) override { co_return; }
};

// What happens to the bill of a queued sale.
enum class QueuedPrint { printerTakesIt, printerRefusesIt, dialogCancelled };

// The object names of the actions a card offers, in its strip and its "More actions" menu.
QStringList offered(OrderCard *card)
{
    QStringList names;
    for (QPushButton *button : card->findChildren<QPushButton *>()) {
        if (button->objectName().startsWith(QLatin1String("order"))) {
            names << button->objectName();
        }
    }
    for (QAction *action : card->findChildren<QAction *>()) {
        if (action->objectName().startsWith(QLatin1String("order"))) {
            names << action->objectName();
        }
    }
    names.sort();
    return names;
}

} // namespace

class TestOrdersScreen : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<test::FakeOrdersCloud> orders;
    QPointer<OrdersView> view;

    // A takeaway order of one line, unpaid unless `paid` is given.
    qint64 addOrder(const QString &type = QStringLiteral("takeaway"), std::vector<Json> payments = {})
    {
        return orders->addOrder(Json{{"type", type.toStdString()}, {"branch_id", kBranch}},
                                Json::array({Json{{"name", "Tea"}, {"quantity", 2}, {"unit_price", 4.5}, {"total", 9}}}), payments);
    }

    void start(std::vector<Override> more = {}, const QString &language = QStringLiteral("en"), QSize size = QSize(1100, 760))
    {
        startTill(std::move(more), language);
        test::await(c->future(posControllerProvider));
        createWindow(size);
        view = new OrdersView(*c, window.get());
        view->resize(window->size());
        showWindow();
    }

    OrderCard *cardOf(OrdersView::Tab tab, qint64 orderId)
    {
        OrderCard *found = nullptr;
        (void)test::waitFor([&] { return (found = view->page(tab)->cardOf(QString::number(orderId))) != nullptr; });
        return found;
    }

    // The card already built for an order, without building or scrolling.
    static OrderCard *builtCardOf(OrderListPage *page, qint64 orderId)
    {
        for (OrderCard *card : page->cards()) {
            if (jsonTextOf(card->row(), "id") == QString::number(orderId)) {
                return card;
            }
        }
        return nullptr;
    }

    void clickButton(QWidget *owner, const char *name)
    {
        auto *button = owner->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        setUpRegister();
        reg->openSession(registerId);
        orders = std::make_unique<test::FakeOrdersCloud>(*cloud, *reg);
    }

    void cleanup()
    {
        tearDownRegister();
        orders.reset();
    }

    // What a row offers follows its flags (only the boolean true counts), its status and the
    // Pay rule; the detail dialog's footer offers the same.
    void rowOffersWhatTheRowAllows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("actions");
        const QStringList always{"orderPrint", "orderView"};
        QTest::newRow("takeaway without payment status pays")
            << R"({"id":1,"type":{"id":"takeaway"}})" << (always + QStringList{"orderPay"});
        QTest::newRow("paid never pays")
            << R"({"id":1,"type":{"id":"takeaway"},"payment_status":{"id":"paid"}})" << always;
        QTest::newRow("dine-in before completed does not pay")
            << R"({"id":1,"type":{"id":"dine_in"},"next_status":{"id":"ready","name":"Ready"}})" << always;
        QTest::newRow("dine-in going to completed pays")
            << R"({"id":1,"type":{"id":"dine_in"},"next_status":{"id":"completed"}})" << (always + QStringList{"orderPay"});
        QTest::newRow("flags that are not the boolean true")
            << R"({"id":1,"payment_status":{"id":"paid"},"allow_edit":"true","allow_cancel":1,"allow_refund":false,)"
               R"("allow_update_status":"true","next_status":{"id":"x"}})"
            << always;
        QTest::newRow("status move needs a next status")
            << R"({"id":1,"payment_status":{"id":"paid"},"allow_update_status":true})" << always;
        QTest::newRow("ready with every flag")
            << R"({"id":1,"payment_status":{"id":"paid"},"status":{"id":"ready"},"next_status":{"id":"completed","name":"Completed"},)"
               R"("allow_edit":true,"allow_cancel":true,"allow_refund":true,"allow_update_status":true})"
            << (always + QStringList{"orderCancel", "orderEdit", "orderMore", "orderRefund", "orderServed", "orderStatus"});
    }
    void rowOffersWhatTheRowAllows()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, actions);
        startTill();
        createWindow(QSize(900, 600));
        auto *card = new OrderCard(*c, parsed(row), OrderCardHost{}, window.get());
        QStringList expected = actions;
        expected.sort();
        QCOMPARE(offered(card), expected);
        if (actions.contains(QStringLiteral("orderStatus"))) {
            auto *move = card->findChild<QPushButton *>("orderStatus");
            QCOMPARE(move->text(), QStringLiteral("Mark Completed"));
        }
        // The footer of the detail dialog applies the same rules.
        auto *dialog = new OrderDetailDialog(parsed(row), []() -> QCoro::Task<Json> { co_return Json::object(); },
                                             AppLocalizations(), window.get());
        for (const auto &[button, action] : std::vector<std::pair<const char *, const char *>>{
                 {"detailPay", "orderPay"}, {"detailEdit", "orderEdit"}, {"detailServed", "orderServed"}, {"detailStatus", "orderStatus"}}) {
            const bool shown = dialog->findChild<QPushButton *>(QString::fromLatin1(button)) != nullptr;
            QCOMPARE(shown, actions.contains(QString::fromLatin1(action)));
        }
        delete dialog;
    }

    // Rows that reach a list while it is not shown (sales pushed from the queue while another
    // tab is open) are measured for the width they will have: as compact as the others, the
    // title on the line above the badges and the accent bar beside both.
    void rowsListedWhileHiddenKeepTheirHeight()
    {
        const auto paidOrder = [this] { return addOrder(QStringLiteral("takeaway"), {Json{{"method", "cash"}, {"amount", 9}}}); };
        const qint64 seen = paidOrder();
        start();
        view->tabs()->setCurrentIndex(OrdersView::completed);
        QVERIFY(cardOf(OrdersView::completed, seen));
        view->tabs()->setCurrentIndex(OrdersView::queued);
        const qint64 pushed = paidOrder();
        c->invalidate(posCompletedOrdersProvider);
        OrderListPage *page = view->page(OrdersView::completed);
        QVERIFY(test::waitFor([&] { return builtCardOf(page, pushed) != nullptr; }));
        view->tabs()->setCurrentIndex(OrdersView::completed);
        OrderCard *late = cardOf(OrdersView::completed, pushed);
        OrderCard *early = cardOf(OrdersView::completed, seen);
        QVERIFY(late && early);
        QVERIFY(test::waitFor([&] { return late->isVisible() && late->shell()->width() == early->shell()->width(); }));
        QCOMPARE(late->height(), early->height());
        const auto top = [late](const char *name) {
            auto *w = late->findChild<QWidget *>(QString::fromLatin1(name));
            return w->mapTo(late, QPoint(0, 0)).y();
        };
        auto *title = late->findChild<QLabel *>("orderTitle");
        const int titleBottom = top("orderTitle") + title->height();
        QVERIFY2(top("statusBadge") - titleBottom <= 8, "the badges follow the title");
        QWidget *bar = late->shell()->findChild<QWidget *>("orderAccent");
        QVERIFY(bar);
        const QRect barAt(bar->mapTo(late, QPoint(0, 0)), bar->size());
        QVERIFY2(barAt.top() <= top("orderTitle") + title->height() / 2 && barAt.bottom() >= top("statusBadge"),
                 "the accent bar stands beside the title and the badges");
    }

    // On a narrow card the actions strip shows its end (the status move) and scrolls to a control
    // that takes the focus; the amount stands in the primary orange whatever the type's colour.
    void narrowRowScrollsItsActions()
    {
        startTill();
        createWindow(QSize(420, 300));
        const Json row = parsed(R"({"id":1,"type":{"id":"takeaway","name":"Takeaway","color":"#8E44AD"},"status":{"id":"ready"},)"
                                R"("next_status":{"id":"completed","name":"Completed"},"allow_edit":true,"allow_update_status":true,)"
                                R"("total":{"formatted":"SAR 9.00"}})");
        auto *before = new QPushButton(QStringLiteral("before"), window.get()); // takes the window's first focus
        before->setGeometry(0, 210, 100, 40);
        auto *card = new OrderCard(*c, row, OrderCardHost{}, window.get());
        card->setGeometry(0, 0, 400, 200);
        showWindow();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(card->shell()->amountLabel()->palette().color(QPalette::WindowText), QColor(0xF5, 0x7C, 0x00));
        QWidget *area = card->findChild<QWidget *>("orderActionsArea");
        QVERIFY(area);
        const auto shown = [area](const char *name) {
            auto *w = area->findChild<QWidget *>(QString::fromLatin1(name));
            const QRect at(w->mapTo(area, QPoint(0, 0)), w->size());
            return area->rect().contains(at);
        };
        QVERIFY(area->width() < area->sizeHint().width());
        QVERIFY(shown("orderStatus"));
        QVERIFY(!shown("orderView"));
        area->findChild<QWidget *>("orderView")->setFocus(Qt::TabFocusReason);
        QVERIFY(shown("orderView"));
        QVERIFY(!shown("orderStatus"));
    }

    // The question before a status move is one sentence of the page's language, its own question
    // mark included (an Arabic one in Arabic), naming the order and the status it moves to.
    void statusQuestionInThePagesLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("ending");
        QTest::newRow("en") << "en" << "Move " << "”?";
        QTest::newRow("ar") << "ar" << "نقل " << "»؟";
    }
    void statusQuestionInThePagesLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, opening);
        QFETCH(QString, ending);
        const qint64 id = addOrder();
        start({}, language);
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        clickButton(card, "orderStatus");
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QString asked;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            if (label->text().startsWith(opening)) {
                asked = label->text();
            }
        }
        QVERIFY2(asked.endsWith(ending), qPrintable(asked));
        if (language == QLatin1String("ar")) {
            QVERIFY2(!asked.contains(QLatin1Char('?')), qPrintable(asked));
        }
        QVERIFY2(asked.contains(jsonTextOf(orders->row(id), "reference_no")), qPrintable(asked));
        clickButton(question, "noButton");
    }

    // Each row action sends its request to the cloud, reloads the lists and says so; a cancel
    // without a note sends no note key, a refund sends its method and note.
    void rowActionsSendTheirRequests_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("mark served") << "orderServed" << QByteArray("PATCH") << "mark-served" << "" << "served" << "Order marked served";
        QTest::newRow("next status") << "orderStatus" << QByteArray("PATCH") << "move-to-next-status" << "" << "preparing"
                                     << "Status updated";
        QTest::newRow("cancel without a note") << "orderCancel" << QByteArray("POST") << "cancel" << R"({"reason_id":1,"register_id":%1})"
                                               << "cancelled" << "Order cancelled";
        QTest::newRow("refund by card") << "orderRefund" << QByteArray("POST") << "refund"
                                        << R"({"reason_id":3,"register_id":%1,"note":"cold","refund_payment_method":"card"})"
                                        << "refunded" << "Order refunded";
    }
    void rowActionsSendTheirRequests()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(QString, message);
        const bool refund = action == QLatin1String("orderRefund");
        const qint64 id = refund ? addOrder(QStringLiteral("takeaway"), {Json{{"method", "cash"}, {"amount", 3}}}) : addOrder();
        start();
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        const std::size_t listsBefore = cloud->requestsTo("GET", QStringLiteral("orders/active")).size();
        if (action == QLatin1String("orderCancel") || refund) {
            card->findChild<QAction *>(action)->trigger();
            auto *dialog = test::visibleDialog<ReasonDialog>(window.get());
            QVERIFY(dialog);
            QComboBox *reason = nullptr;
            QTRY_VERIFY((reason = dialog->findChild<QComboBox *>("reasonChoice")));
            QVERIFY(!dialog->findChild<QPushButton *>("reasonConfirm")->isEnabled());
            reason->setCurrentIndex(0);
            if (refund) {
                dialog->findChild<QComboBox *>("refundMethod")->setCurrentIndex(1);
                dialog->findChild<QLineEdit *>("reasonNote")->setText(QStringLiteral("cold"));
            }
            clickButton(dialog, "reasonConfirm");
        } else {
            clickButton(card, qPrintable(action));
            if (action == QLatin1String("orderStatus")) {
                auto *question = test::visibleDialog<ConfirmDialog>(window.get());
                QVERIFY(question);
                clickButton(question, "yesButton");
            }
        }
        const QString sent = QStringLiteral("orders/%1/").arg(id) + path;
        QTRY_COMPARE(cloud->requestsTo(method, sent).size(), std::size_t(1));
        if (!body.isEmpty()) {
            QCOMPARE(QString::fromUtf8(dumpJson(cloud->requestsTo(method, sent).front().json())), body.arg(registerId));
        }
        QCOMPARE(orders->statusOf(id), status);
        QTRY_COMPARE(messenger->currentText(), message);
        QTRY_VERIFY(cloud->requestsTo("GET", QStringLiteral("orders/active")).size() > listsBefore);
    }

    // The cancel and refund dialogs open on the reason, which says what it asks until one is
    // chosen; the refund method starts on its first way.
    void reasonDialogStartsOnTheReason_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("cancel") << QStringLiteral("orderCancel");
        QTest::newRow("refund") << QStringLiteral("orderRefund");
    }
    void reasonDialogStartsOnTheReason()
    {
        QFETCH(QString, action);
        const bool refund = action == QLatin1String("orderRefund");
        const qint64 id = refund ? addOrder(QStringLiteral("takeaway"), {Json{{"method", "cash"}, {"amount", 3}}}) : addOrder();
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        card->findChild<QAction *>(action)->trigger();
        auto *dialog = test::visibleDialog<ReasonDialog>(window.get());
        QVERIFY(dialog);
        QComboBox *reason = nullptr;
        QTRY_VERIFY((reason = dialog->findChild<QComboBox *>("reasonChoice")));
        QTRY_VERIFY(reason->isVisible() && reason->hasFocus());
        QCOMPARE(reason->currentIndex(), -1);
        QCOMPARE(reason->placeholderText(), QStringLiteral("Reason"));
        if (refund) {
            QCOMPARE(dialog->findChild<QComboBox *>("refundMethod")->currentData().toString(), QStringLiteral("cash"));
        }
        dialog->reject();
    }

    // Enter in the reason's open list chooses the reason and goes no further: the dialog stays
    // open (its default button is not pressed) and nothing is sent until it is confirmed. Enter
    // on the closed list (an arrow having chosen a reason already) opens the list, never Close.
    void enterInTheReasonListChoosesIt_data()
    {
        QTest::addColumn<bool>("listOpen");
        QTest::newRow("open list") << true;
        QTest::newRow("closed list, Down then Enter") << false;
    }
    void enterInTheReasonListChoosesIt()
    {
        QFETCH(bool, listOpen);
        installEnterActivatesButtons(); // as the till does at start
        const qint64 id = addOrder();
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        card->findChild<QAction *>("orderCancel")->trigger();
        auto *dialog = test::visibleDialog<ReasonDialog>(window.get());
        QVERIFY(dialog);
        QComboBox *reason = nullptr;
        QTRY_VERIFY((reason = dialog->findChild<QComboBox *>("reasonChoice")));
        QTRY_VERIFY(reason->isVisible() && reason->hasFocus());
        QWidget *list = reason->view()->window();
        if (!listOpen) {
            QTest::keyClick(reason, Qt::Key_Down);
            QVERIFY(reason->currentIndex() >= 0);
            QTest::keyClick(reason, Qt::Key_Return);
            QApplication::processEvents();
            QVERIFY(dialog->isVisible());
        } else {
            reason->showPopup();
        }
        QTRY_VERIFY(list->isVisible() && list->windowHandle());
        QTest::keyClick(list->windowHandle(), Qt::Key_Down);
        QTest::keyClick(list->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        QApplication::processEvents();
        QVERIFY(dialog->isVisible());
        QVERIFY(reason->currentIndex() >= 0);
        QVERIFY(dialog->findChild<QPushButton *>("reasonConfirm")->isEnabled());
        roundTrip();
        QVERIFY(cloud->requestsTo("POST", QStringLiteral("orders/%1/cancel").arg(id)).empty());
        dialog->reject();
    }

    // Enter in the note of the cancel and refund dialogs confirms once a reason is chosen, as the
    // dialog's default button.
    void enterInTheNoteConfirms_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::newRow("cancel") << QStringLiteral("orderCancel") << "cancel";
        QTest::newRow("refund") << QStringLiteral("orderRefund") << "refund";
    }
    void enterInTheNoteConfirms()
    {
        QFETCH(QString, action);
        QFETCH(QString, path);
        const bool refund = action == QLatin1String("orderRefund");
        installEnterActivatesButtons(); // as the till does at start
        const qint64 id = refund ? addOrder(QStringLiteral("takeaway"), {Json{{"method", "cash"}, {"amount", 3}}}) : addOrder();
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        card->findChild<QAction *>(action)->trigger();
        auto *dialog = test::visibleDialog<ReasonDialog>(window.get());
        QVERIFY(dialog);
        QComboBox *reason = nullptr;
        QTRY_VERIFY((reason = dialog->findChild<QComboBox *>("reasonChoice")) && reason->hasFocus());
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        reason->setCurrentIndex(0);
        auto *note = dialog->findChild<QLineEdit *>("reasonNote");
        note->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(note, QStringLiteral("cold"));
        QTest::keyClick(note, Qt::Key_Return);
        const QString sent = QStringLiteral("orders/%1/").arg(id) + path;
        QTRY_COMPARE(cloud->requestsTo("POST", sent).size(), std::size_t(1));
        QCOMPARE(jsonTextOf(cloud->requestsTo("POST", sent).front().json(), "note"), QStringLiteral("cold"));
    }

    // A status move that reached the cloud after the till gave up on it: the row stays busy
    // while the order is read back and says so, then tells the move done; the same move tapped
    // again on a row that still shows the old status sends nothing, says the order changed and
    // refreshes the list.
    void statusMoveThatArrivedLate()
    {
        const qint64 id = addOrder();
        start();
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        const QString path = QStringLiteral("orders/%1/move-to-next-status").arg(id);
        // The move reaches the cloud only once the till has given up on it and reads it back; the
        // read-backs go on until it shows.
        cloud->spoil("PATCH", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const Json before = card->row();
        const auto move = [&] {
            clickButton(card, "orderStatus");
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            clickButton(question, "yesButton");
        };
        move();
        QVERIFY(clock->passTimeOut());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Checking with the cloud whether it went through…"));
        QVERIFY(card->isBusy());
        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Status updated"));
        QCOMPARE(orders->statusOf(id), QStringLiteral("preparing"));
        messenger->hideCurrent();

        // A row built before the move still offers it.
        OrderCard stale(*c, before, OrderCardHost{}, window.get());
        card = &stale;
        const std::size_t listsBefore = cloud->requestsTo("GET", QStringLiteral("orders/active")).size();
        move();
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("This order has changed meanwhile. The list now shows it as it is."));
        QCOMPARE(cloud->requestsTo("PATCH", path).size(), std::size_t(1));
        QCOMPARE(orders->statusOf(id), QStringLiteral("preparing"));
        QTRY_VERIFY(cloud->requestsTo("GET", QStringLiteral("orders/active")).size() > listsBefore);
    }

    // A status move held on the link past its settling window, then landing with no retry: the
    // till keeps looking now and then, and once the order shows the move the list reads itself
    // again (no Refresh) and the order's mark goes, so the next move on it asks nothing.
    void aMoveLandingAfterItsWindowShowsOnTheList()
    {
        const qint64 id = addOrder();
        start();
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        const QString path = QStringLiteral("orders/%1/move-to-next-status").arg(id);
        cloud->spoil("PATCH", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        clickButton(card, "orderStatus");
        clickButton(test::visibleDialog<ConfirmDialog>(window.get()), "yesButton");
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        const auto leftOpen = [&] {
            return !c->read(openWritesProvider).leftOpen(QStringLiteral("orders/%1").arg(id), QString::fromLatin1(orders::kStatusWrite)).empty();
        };
        QTRY_VERIFY(leftOpen());
        QCOMPARE(orders::orderStatusId(cardOf(OrdersView::active, id)->row()), QStringLiteral("confirmed"));
        cloud->releaseHeld();
        QTRY_COMPARE(orders->statusOf(id), QStringLiteral("preparing"));
        QVERIFY(clock->passLateInterval());
        QTRY_COMPARE(orders::orderStatusId(cardOf(OrdersView::active, id)->row()), QStringLiteral("preparing"));
        // Another read of the lists (a sync) may show the move before the till's own look has.
        QTRY_VERIFY(!leftOpen());
        QCOMPARE(cloud->requestsTo("PATCH", path).size(), std::size_t(1));
    }

    // The till closing while a row's action waits on the cloud: the window goes (the screen, or a
    // card standing alone, with it), then the till's container, and only then does the cloud
    // answer. The action ends without touching either; the sanitizer run reports a touch.
    void tillClosesWhileAnActionWaits_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<QString>("path");
        QTest::newRow("status move on the screen") << "orderStatus" << true << "move-to-next-status";
        QTest::newRow("status move on a lone card") << "orderStatus" << false << "move-to-next-status";
        QTest::newRow("payment on the screen") << "orderPay" << true << "payments";
    }
    void tillClosesWhileAnActionWaits()
    {
        QFETCH(QString, action);
        QFETCH(bool, onScreen);
        QFETCH(QString, path);
        const qint64 id = addOrder();
        OrderCard *card = nullptr;
        if (onScreen) {
            start();
            card = cardOf(OrdersView::active, id);
        } else {
            startTill();
            createWindow(QSize(900, 600));
            const PosOrders lists = test::await(c->future(posOrdersProvider));
            const auto row = std::find_if(lists.active.begin(), lists.active.end(),
                                          [id](const Json &order) { return jsonTextOf(order, "id") == QString::number(id); });
            QVERIFY(row != lists.active.end());
            card = new OrderCard(*c, *row, OrderCardHost{}, window.get());
            showWindow();
        }
        QVERIFY(card);
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return PaymentResult{9.0, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":9}])"), false};
        };
        const QString sent = QStringLiteral("orders/%1/").arg(id) + path;
        cloud->holdAnswers("*", test::wholePath(sent));
        clickButton(card, qPrintable(action));
        if (action == QLatin1String("orderStatus")) {
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            clickButton(question, "yesButton");
        }
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QVERIFY(card->isBusy());

        const test::ReplyWatch answered(sent);
        closeTill();
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_COMPARE(answered.finished(), 1);
    }

    // A payment or status move on an order is known to every screen until it settles: after
    // leaving the orders screen and coming back, the rebuilt row (and its detail) says it is
    // checking, with its writes off, while the write is held; once it lands the row is usable
    // and the cloud holds the write once.
    void writeInFlightShownOnARebuiltRow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("detailAction");
        QTest::addColumn<QString>("path");
        QTest::newRow("pay") << "orderPay" << "detailPay" << "payments";
        QTest::newRow("next status") << "orderStatus" << "detailStatus" << "move-to-next-status";
    }
    void writeInFlightShownOnARebuiltRow()
    {
        QFETCH(QString, action);
        QFETCH(QString, detailAction);
        QFETCH(QString, path);
        const qint64 id = addOrder();
        start();
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return PaymentResult{9.0, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":9}])"), false};
        };
        const QString sent = QStringLiteral("orders/%1/").arg(id) + path;
        cloud->spoil("*", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        QVERIFY(!card->findChild<QLabel *>("orderChecking")->isVisibleTo(card));
        clickButton(card, qPrintable(action));
        if (action == QLatin1String("orderStatus")) {
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            clickButton(question, "yesButton");
        }
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(clock->passTimeOut()); // read back until the test releases the write

        // Home and back: the orders screen is made anew.
        delete view;
        view = new OrdersView(*c, window.get());
        view->resize(window->size());
        view->show();
        card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        QVERIFY(card->findChild<QLabel *>("orderChecking")->isVisibleTo(card));
        QCOMPARE(card->findChild<QLabel *>("orderChecking")->text(), QStringLiteral("Checking with the cloud whether it went through…"));
        QVERIFY(!card->findChild<QPushButton *>(action)->isEnabled());
        QVERIFY(card->findChild<QPushButton *>("orderView")->isEnabled());
        clickButton(card, "orderView");
        auto *detail = test::visibleDialog<OrderDetailDialog>(window.get());
        QVERIFY(detail);
        QVERIFY(detail->findChild<QLabel *>("detailChecking")->isVisibleTo(detail));
        QVERIFY(!detail->findChild<QPushButton *>(detailAction)->isEnabled());
        QVERIFY(detail->findChild<QPushButton *>("detailPrint")->isEnabled());
        detail->reject();

        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QTRY_VERIFY(!c->read(openWritesProvider).settling(QStringLiteral("orders/%1").arg(id)));
        // The lists are read again: the row shows what the cloud holds, no longer checking.
        QTRY_VERIFY((card = cardOf(OrdersView::active, id)) && !card->findChild<QLabel *>("orderChecking")->isVisibleTo(card)
                    && card->findChild<QPushButton *>("orderView")->isEnabled());
        roundTrip();
        QCOMPARE(cloud->requestsTo(action == QLatin1String("orderPay") ? "POST" : "PATCH", sent).size(), std::size_t(1));
        QCOMPARE(reg->orders().at(id).payments.size(), std::size_t(action == QLatin1String("orderPay")));
    }

    // A write that begins on an order already shown gives its row the checking line in the room
    // the row keeps for it: nothing in the row is drawn over another or cut, and neither the
    // row nor the next one moves, while it checks or when it settles (a pointer left on the
    // next row stays on it).
    void checkingLineHasRoomInTheRow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("English, 1366") << "en" << 1366;
        QTest::newRow("English, 1024") << "en" << 1024;
        QTest::newRow("English, narrow") << "en" << 700;
        QTest::newRow("Arabic, 1366") << "ar" << 1366;
        QTest::newRow("Arabic, 1024") << "ar" << 1024;
        QTest::newRow("Arabic, narrow") << "ar" << 700;
    }
    void checkingLineHasRoomInTheRow()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        const qint64 id = addOrder();
        const qint64 next = addOrder();
        start({}, language, QSize(width, 768));
        OrderCard *card = cardOf(OrdersView::active, id);
        OrderCard *below = cardOf(OrdersView::active, next);
        QVERIFY(card && below);
        if (below->y() < card->y()) {
            std::swap(card, below);
        }
        const QRect before = card->geometry();
        const QPoint belowBefore = below->mapTo(window.get(), QPoint(0, 0));
        auto *checking = card->findChild<QLabel *>("orderChecking");
        QVERIFY(!checking->isVisibleTo(card));

        OpenWrite payment;
        payment.paths = {QStringLiteral("orders/") + jsonTextOf(card->row(), "id")};
        payment.kind = QString::fromLatin1(orders::kPaymentWrite);
        const quint64 claim = c->notifier(openWritesProvider).add(payment);
        QTRY_VERIFY(checking->isVisibleTo(card));
        // The layouts the line asks for, if any, are made.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(card->geometry(), before);
        QCOMPARE(below->mapTo(window.get(), QPoint(0, 0)), belowBefore);
        const auto inCard = [card](QWidget *w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };
        const QRect line = inCard(checking);
        QVERIFY2(card->rect().contains(line), "the checking line is cut by the row");
        QVERIFY2(line.height() >= checking->heightForWidth(line.width()), "the checking line is cut");
        for (const char *name : {"orderTitle", "typeBadge", "statusBadge", "paymentBadge", "orderInfo"}) {
            auto *other = card->findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY2(other && other->isVisibleTo(card), name);
            QVERIFY2(card->rect().contains(inCard(other)), name);
            QVERIFY2(other->height() >= other->sizeHint().height(), name);
            QVERIFY2(!inCard(other).intersects(line), name);
        }

        c->notifier(openWritesProvider).settle(claim);
        QTRY_VERIFY(!checking->isVisibleTo(card));
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(card->geometry(), before);
        QCOMPARE(below->mapTo(window.get(), QPoint(0, 0)), belowBefore);
    }

    // A payment held past the settling window leaves its outcome open: the next Pay on the order
    // reads it again and asks, naming when the first was sent; declined, nothing is sent. Once
    // the first has landed the row shows the order paid.
    void paymentLeftOpenAsksBeforePayingAgain()
    {
        const qint64 id = addOrder();
        start();
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return PaymentResult{9.0, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":9}])"), false};
        };
        const QString sent = QStringLiteral("orders/%1/payments").arg(id);
        cloud->spoil("POST", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        clickButton(card, "orderPay");
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(clock->passWindow());
        const QString orderPath = QStringLiteral("orders/%1").arg(id);
        QTRY_VERIFY(!c->read(openWritesProvider).leftOpen(orderPath).empty()); // the window has ended
        const QString sentAt = c->read(openWritesProvider).leftOpen(orderPath).front().sentAt.toLocalTime().toString(QStringLiteral("HH:mm"));
        QVERIFY(!c->read(openWritesProvider).settling(orderPath));
        // Told as a payment that may still land, not as a plain time-out, whatever the last read said.
        const QString mayHaveLanded =
            QStringLiteral("The cloud has not said whether it went through. It may have been recorded: check before trying again.");
        QTRY_COMPARE(messenger->currentText(), mayHaveLanded);
        messenger->hideCurrent();

        const std::size_t readsBefore = cloud->requestsTo("GET", QStringLiteral("orders/%1/show").arg(id)).size();
        QTRY_VERIFY((card = cardOf(OrdersView::active, id)) && card->findChild<QPushButton *>("orderPay")->isEnabled());
        clickButton(card, "orderPay");
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QVERIFY(cloud->requestsTo("GET", QStringLiteral("orders/%1/show").arg(id)).size() > readsBefore);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("A payment sent at %1 may still reach the cloud. Pay again?").arg(sentAt)),
                 qPrintable(texts.join(QLatin1Char('|'))));
        clickButton(question, "noButton");
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kNothingSentAgainMessage));
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", sent).size(), std::size_t(0)); // the held one is not there yet, and no other

        cloud->releaseHeld();
        roundTrip();
        QCOMPARE(reg->orders().at(id).payments.size(), std::size_t(1));
    }

    // "Pay again" over a payment held past its window when the order cannot be read (before the
    // question, or on the yes): nothing is sent and the row says the cloud could not be read to
    // check first. The held payment is the only one the cloud ever holds.
    void payAgainWithTheOrderUnreadableSendsNothing_data()
    {
        QTest::addColumn<bool>("afterYes"); // the reads fail once the cashier said yes
        QTest::newRow("read fails at the tap") << false;
        QTest::newRow("read fails after the yes") << true;
    }
    void payAgainWithTheOrderUnreadableSendsNothing()
    {
        QFETCH(bool, afterYes);
        const qint64 id = addOrder();
        start();
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return PaymentResult{9.0, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":9}])"), false};
        };
        const QString sent = QStringLiteral("orders/%1/payments").arg(id);
        const QString show = QStringLiteral("orders/%1/show").arg(id);
        cloud->spoil("POST", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        clickButton(cardOf(OrdersView::active, id), "orderPay");
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        messenger->hideCurrent();
        OrderCard *card = nullptr;
        QTRY_VERIFY((card = cardOf(OrdersView::active, id)) && card->findChild<QPushButton *>("orderPay")->isEnabled());
        if (!afterYes) {
            cloud->spoil("GET", test::wholePath(show), test::LinkFault::refuse, 100);
        }
        clickButton(card, "orderPay");
        const auto shownQuestion = [this]() -> ConfirmDialog * {
            for (auto *dialog : window->findChildren<ConfirmDialog *>()) {
                if (dialog->isVisible()) {
                    return dialog;
                }
            }
            return nullptr;
        };
        // Should the cashier be asked, the answer is yes.
        QTRY_VERIFY(shownQuestion() || !messenger->currentText().isEmpty());
        if (ConfirmDialog *question = shownQuestion()) {
            if (afterYes) {
                cloud->spoil("GET", test::wholePath(show), test::LinkFault::refuse, 100);
            }
            clickButton(question, "yesButton");
        }
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteNotCheckedMessage));
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", sent).size(), std::size_t(0)); // the held one has not arrived, and no other
        cloud->releaseHeld();
        QTRY_COMPARE(reg->orders().at(id).payments.size(), std::size_t(1));
    }

    // A payment held past its window that lands after it while the order's detail is open: the
    // look after the window sees it, and the detail reads the order again and offers no Pay once
    // it shows paid, without being closed and opened again.
    void anOpenDetailFollowsAPaymentLandingLate()
    {
        const qint64 id = addOrder();
        start();
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return PaymentResult{9.0, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":9}])"), false};
        };
        const QString sent = QStringLiteral("orders/%1/payments").arg(id);
        cloud->spoil("POST", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        clickButton(cardOf(OrdersView::active, id), "orderPay");
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        OrderCard *card = nullptr;
        QTRY_VERIFY((card = cardOf(OrdersView::active, id)) && card->findChild<QPushButton *>("orderView")->isEnabled());
        clickButton(card, "orderView");
        QPointer<OrderDetailDialog> detail = test::visibleDialog<OrderDetailDialog>(window.get());
        QVERIFY(detail);
        const auto offersPay = [&detail] {
            for (QPushButton *button : detail->findChildren<QPushButton *>(QStringLiteral("detailPay"))) {
                if (button->isVisibleTo(detail)) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(detail->findChild<QWidget *>(QStringLiteral("detailRecord")));
        QVERIFY(offersPay());

        cloud->releaseHeld();
        QTRY_COMPARE(reg->orders().at(id).payments.size(), std::size_t(1));
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(detail && !offersPay());
        QVERIFY(detail->isVisible());
        QVERIFY(detail->findChild<QPushButton *>(QStringLiteral("detailPrint")));
    }

    // A refusal shows the cloud's message and leaves the row usable; an order id goes into the
    // path only through the register API's encoding.
    void refusalLeavesTheRowUsable()
    {
        cloud->on("GET", QStringLiteral("orders/active"),
                  FakeAnswer::json(200, json(R"({"body":{"data":[{"id":"A/7 x","status":{"id":"ready"},"payment_status":{"id":"paid"}}]}})")));
        cloud->onRegex("PATCH", QRegularExpression(QStringLiteral("^orders/.*/mark-served$")),
                       [](const test::RecordedRequest &) { return FakeAnswer::json(422, json(R"({"message":"Too late"})")); });
        // The write reads the order first.
        cloud->onRegex("GET", QRegularExpression(QStringLiteral("^orders/.*/show$")), [](const test::RecordedRequest &) {
            return FakeAnswer::json(200, json(R"({"body":{"id":"A/7 x","status":{"id":"ready"}}})"));
        });
        start();
        OrderCard *card = nullptr;
        QTRY_VERIFY(!view->page(OrdersView::active)->cards().empty());
        card = view->page(OrdersView::active)->cards().front();
        clickButton(card, "orderServed");
        QVERIFY(card->isBusy());
        QVERIFY(!card->findChild<QPushButton *>("orderView")->isEnabled());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Too late"));
        QVERIFY(!card->isBusy());
        QVERIFY(card->findChild<QPushButton *>("orderServed")->isEnabled());
        QCOMPARE(cloud->requestsTo("PATCH", QStringLiteral("orders/A%2F7%20x/mark-served")).size(), std::size_t(1));
    }

    // Print fetches the order and prints it forced: "Receipt printed" when the bill went out, the
    // failure's text when the cloud refused the read, that the order could not be read when the
    // answer was not the order (a captive portal's page, an empty answer, an empty map: nothing
    // prints), nothing when the cashier printer is the print dialog and the user cancelled it;
    // the row is usable again either way.
    void printOutcome_data()
    {
        QTest::addColumn<int>("answer"); // 0 the order, 1 a refusal, 2 a portal's page, 3 an empty answer, 4 an empty map
        QTest::addColumn<bool>("dialogCancelled");
        QTest::addColumn<QString>("message");
        const QString unread = QStringLiteral("Receipt did not print — the order could not be read");
        QTest::newRow("printed") << 0 << false << "Receipt printed";
        QTest::newRow("order unreadable") << 1 << false << "The cloud could not do this right now. Try again in a moment.";
        QTest::newRow("a portal's page") << 2 << false << unread;
        QTest::newRow("an empty answer") << 3 << false << unread;
        QTest::newRow("an empty map") << 4 << false << unread;
        QTest::newRow("print dialog cancelled") << 0 << true << "";
    }
    void printOutcome()
    {
        QFETCH(int, answer);
        QFETCH(bool, dialogCancelled);
        QFETCH(QString, message);
        const bool readable = answer == 0;
        test::FakeEscPosPrinter printer;
        const qint64 id = addOrder();
        if (!readable) {
            cloud->onRegex("GET", QRegularExpression(QStringLiteral("^orders/[^/]+/show$")), [answer](const test::RecordedRequest &) {
                return answer == 1   ? FakeAnswer::json(500, json(R"({"message":"Down"})"))
                       : answer == 2 ? FakeAnswer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html")
                       : answer == 3 ? FakeAnswer::empty(200)
                                     : FakeAnswer::wrapped(200, Json::object());
            });
        }
        ReceiptPrinter front = cashierPrinter(printer.host(), printer.port());
        if (dialogCancelled) {
            front.connection = PrinterConnection::dialog;
        }
        auto system = std::make_shared<CancelledDialogs>();
        start({initialPrintersProvider.overrideWithValue(std::optional<std::vector<ReceiptPrinter>>(std::vector{front})),
               systemPrintingProvider.overrideWithValue(std::shared_ptr<SystemPrinting>(system))});
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        clickButton(card, "orderPrint");
        QVERIFY(card->isBusy());
        QTRY_VERIFY(!card->isBusy());
        QCOMPARE(messenger->currentText(), message);
        QVERIFY(card->findChild<QPushButton *>("orderPrint")->isEnabled());
        QCOMPARE(*system->dialogs, dialogCancelled ? 1 : 0);
        if (readable && !dialogCancelled) {
            QVERIFY(printer.waitForJobs(1));
        } else {
            QCOMPARE(printer.connectionCount(), 0);
        }
        QCOMPARE(cloud->requestsTo("GET", QStringLiteral("orders/active")).size(), std::size_t(1)); // no reload
    }

    // A list the cashier may not see shows the lock pane on its own tab only; an unreachable
    // cloud says so on every server tab, and Retry asks again.
    void forbiddenAndOfflinePanes()
    {
        const qint64 scheduled = addOrder();
        orders->setStatus(scheduled, QStringLiteral("scheduled"));
        orders->activeFailure = 403;
        start();
        QTRY_VERIFY(view->page(OrdersView::active)->findChild<QWidget *>("ordersForbidden"));
        QVERIFY(cardOf(OrdersView::upcoming, scheduled));

        // Qt sends a GET whose connection dropped once more: two drops per list (the upcoming
        // list is not asked for once the active one failed).
        cloud->spoil("GET", QRegularExpression(QStringLiteral("^orders")), test::LinkFault::dropRequest, 4);
        view->refresh();
        const QString offline = QStringLiteral(
            "You're offline. Server orders will appear when you reconnect — queued tickets are in the Queued tab.");
        for (OrdersView::Tab tab : {OrdersView::active, OrdersView::upcoming, OrdersView::completed}) {
            QLabel *text = nullptr;
            QTRY_VERIFY((text = view->page(tab)->findChild<QLabel *>("ordersErrorText")));
            QCOMPARE(text->text(), offline);
        }
        const std::size_t asked = cloud->requestsTo("GET", QStringLiteral("orders")).size();
        view->tabs()->setCurrentIndex(OrdersView::completed);
        clickButton(view->page(OrdersView::completed), "ordersRetry");
        QTRY_VERIFY(cloud->requestsTo("GET", QStringLiteral("orders")).size() > asked);
        QTRY_VERIFY(view->page(OrdersView::completed)->findChild<QWidget *>("ordersEmpty"));
    }

    // Lists that failed while the till was offline are read again when it goes online: the
    // offline pane goes without Retry or Refresh.
    void listsReadAgainOnGoingOnline()
    {
        const qint64 id = addOrder();
        startTill();
        c->notifier(manualOfflineProvider).toggle(); // working offline
        test::await(c->future(posControllerProvider));
        // Two drops per list, as Qt sends a dropped GET once more.
        cloud->spoil("GET", QRegularExpression(QStringLiteral("^orders")), test::LinkFault::dropRequest, 4);
        createWindow(QSize(1100, 760));
        view = new OrdersView(*c, window.get());
        view->resize(window->size());
        showWindow();
        for (OrdersView::Tab tab : {OrdersView::active, OrdersView::completed}) {
            QTRY_VERIFY(view->page(tab)->findChild<QLabel *>("ordersErrorText"));
        }
        c->notifier(manualOfflineProvider).toggle(); // "Go online"
        QVERIFY(cardOf(OrdersView::active, id));
        QTRY_VERIFY(view->page(OrdersView::completed)->findChild<QWidget *>("ordersEmpty"));
    }

    // The chips follow the types of the rows; a filter whose rows went keeps its chip and shows
    // "No orders match this filter"; "Show all" clears it.
    void typeChips()
    {
        const PosOrders lists{{json(R"({"type":{"id":"pick_up"}})"), json(R"({"type":{"id":"catering"}})")},
                              false,
                              {json(R"({"type":{"id":"dine_in"}})"), json(R"({"type":{"id":"delivery"}})"), json(R"({"type":{"id":"pick_up","name":"x"}})")},
                              false};
        const std::vector<Json> types = orderTypesInData(&lists, std::nullopt);
        QStringList ids;
        for (const Json &type : types) {
            ids << jsonTextOf(type, "id");
        }
        QCOMPARE(ids, (QStringList{"dine_in", "delivery", "pick_up", "catering"}));

        const qint64 takeaway = addOrder();
        addOrder(QStringLiteral("delivery"));
        start();
        QTRY_COMPARE(view->chipStrip()->findChildren<QPushButton *>("typeChip").size(), 3);
        view->setTypeFilter(orders->row(takeaway)["type"]);
        QCOMPARE(view->page(OrdersView::active)->cards().size(), std::size_t(1));
        orders->setStatus(takeaway, QStringLiteral("cancelled"));
        view->refresh();
        QTRY_VERIFY(view->page(OrdersView::active)->findChild<QWidget *>("noMatch"));
        QCOMPARE(view->chipStrip()->findChildren<QPushButton *>("typeChip").size(), 3);
        clickButton(view->page(OrdersView::active), "showAll");
        QCOMPARE(view->selectedTypeId(), QString());
        QCOMPARE(view->page(OrdersView::active)->cards().size(), std::size_t(1));
    }

    // A refresh keeps the rows on screen while it runs, then keeps the scroll position and the
    // cards of the rows that did not change: one changed row builds one card. Cards are built
    // only for the rows near the view.
    void refreshKeepsThePage()
    {
        std::vector<qint64> ids;
        for (int i = 0; i < 30; ++i) {
            ids.push_back(addOrder());
        }
        start();
        OrderListPage *page = view->page(OrdersView::active);
        QTRY_COMPARE(page->rowCount(), ids.size());
        QVERIFY(!page->cards().empty());
        QVERIFY(page->cards().size() < ids.size());
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(200);
        std::vector<QPointer<OrderCard>> before;
        for (OrderCard *card : page->cards()) {
            before.emplace_back(card);
        }
        OrderCard *unchanged = builtCardOf(page, ids[26]); // the fourth row, in view
        QVERIFY(unchanged);
        orders->setStatus(ids.back(), QStringLiteral("preparing"));
        const std::size_t asked = cloud->requestsTo("GET", QStringLiteral("orders/active")).size();
        view->refresh();
        QCOMPARE(page->rowCount(), ids.size()); // no empty page while the answer is on its way
        QTRY_VERIFY(cloud->requestsTo("GET", QStringLiteral("orders/active")).size() > asked);
        QTRY_VERIFY(builtCardOf(page, ids.back()) && orderMapId(builtCardOf(page, ids.back())->row(), "status") == QLatin1String("preparing"));
        QCOMPARE(builtCardOf(page, ids[26]), unchanged);
        const std::vector<OrderCard *> after = page->cards();
        int gone = 0;
        for (const QPointer<OrderCard> &card : before) {
            gone += !card || std::find(after.begin(), after.end(), card.data()) == after.end() ? 1 : 0;
        }
        QCOMPARE(gone, 1); // the changed row's card, and only it
        QCOMPARE(bar->value(), 200);
    }

    // A reading of the list that moves its rows (a new order on top) leaves the tap that lands
    // within a moment of it acting on nothing: it was aimed at the row that was there. A tap
    // after that moment acts on the row it meets.
    void tapRightAfterTheRowsMovedActsOnNothing()
    {
        QDateTime now = QDateTime::currentDateTime();
        Clock::setForTesting([&now] { return now; });
        const auto restore = qScopeGuard([] { Clock::setForTesting({}); });
        addOrder();
        const qint64 aimed = addOrder();
        start();
        OrderListPage *page = view->page(OrdersView::active);
        OrderCard *card = cardOf(OrdersView::active, aimed);
        QVERIFY(card);
        auto *button = card->findChild<QPushButton *>("orderStatus");
        QVERIFY(button);
        const QPoint at = button->mapTo(window.get(), button->rect().center());
        const qint64 newer = addOrder();
        view->refresh();
        QTRY_COMPARE(page->rowCount(), std::size_t(3));
        QTRY_VERIFY(builtCardOf(page, newer));
        // The newer order's button takes its place once the list has laid its rows out again
        // (the clock stands still meanwhile).
        QPushButton *under = nullptr;
        QTRY_VERIFY((under = qobject_cast<QPushButton *>(window->childAt(at))) != nullptr &&
                    builtCardOf(page, newer)->isAncestorOf(under));
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), at));
        QApplication::processEvents();
        for (ConfirmDialog *dialog : window->findChildren<ConfirmDialog *>()) {
            QVERIFY(!dialog->isVisible());
        }
        QVERIFY(cloud->requestsTo("PATCH", QStringLiteral("orders/%1/move-to-next-status").arg(newer)).empty());

        now = now.addMSecs(1000);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), at));
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        clickButton(question, "yesButton");
        QTRY_COMPARE(cloud->requestsTo("PATCH", QStringLiteral("orders/%1/move-to-next-status").arg(newer)).size(), std::size_t(1));
        QCOMPARE(orders->statusOf(aimed), QStringLiteral("confirmed"));
    }

    // A cancel whose answer never came holds its row only while it settles: once its window
    // has ended the row's actions come back (its late look goes on quietly) and a new cancel
    // reads first and asks about the earlier one; answered no, nothing more goes. The held one
    // landing later is seen by that look and the row leaves the list.
    void aWriteLeftOpenFreesItsRowAfterItsWindow()
    {
        const qint64 id = addOrder();
        start();
        const QString path = QStringLiteral("orders/%1/cancel").arg(id);
        cloud->spoil("POST", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const auto cancel = [&](OrderCard *card) {
            card->findChild<QAction *>("orderCancel")->trigger();
            auto *dialog = test::visibleDialog<ReasonDialog>(window.get());
            QVERIFY(dialog);
            QComboBox *reason = nullptr;
            QTRY_VERIFY((reason = dialog->findChild<QComboBox *>("reasonChoice")));
            reason->setCurrentIndex(0);
            clickButton(dialog, "reasonConfirm");
        };
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        cancel(card);
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        const QString orderPath = QStringLiteral("orders/%1").arg(id);
        QTRY_VERIFY(!c->read(openWritesProvider).leftOpen(orderPath).empty()); // its window has ended
        const auto free = [&](OrderCard *row) {
            return row->findChild<QPushButton *>("orderPay")->isEnabled() && row->findChild<QPushButton *>("orderStatus")->isEnabled()
                   && row->findChild<QPushButton *>("orderServed")->isEnabled() && row->findChild<QPushButton *>("orderMore")->isEnabled()
                   && !row->findChild<QLabel *>("orderChecking")->isVisibleTo(row);
        };
        QTRY_VERIFY((card = cardOf(OrdersView::active, id)) && !card->isBusy() && free(card));
        QVERIFY(!c->read(openWritesProvider).leftOpen(orderPath).empty()); // still looked at
        cancel(card);
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        clickButton(question, "noButton");
        roundTrip();
        QCOMPARE(orders->statusOf(id), QStringLiteral("confirmed"));
        QVERIFY(cloud->requestsTo("POST", path).empty()); // the held one has not arrived, and no other went
        cloud->releaseHeld();
        QTRY_COMPARE(orders->statusOf(id), QStringLiteral("cancelled"));
        QVERIFY(clock->passLateInterval());
        QTRY_COMPARE(view->page(OrdersView::active)->rowCount(), std::size_t(0));
        QCOMPARE(cloud->requestsTo("POST", path).size(), std::size_t(1));
        QVERIFY(c->read(openWritesProvider).leftOpen(orderPath).empty());
    }

    // A cancel held past its window, then Mark Served on the row (free again): the served mark
    // reads first and asks, naming the cancel. Answered no, nothing is sent, and once the cancel
    // lands the row leaves the list and an open detail offers only Print (a detail opened once it
    // reached the cloud learns it by its own read, before the look after the window). Left open,
    // the question goes when the cancel lands: nothing is sent, and the cashier is told why.
    // Either way the cloud holds one cancel and no served mark.
    void aServedMarkWaitsForTheOrdersCancel_data()
    {
        QTest::addColumn<bool>("landsWhileAsked");
        QTest::addColumn<bool>("detailAfter"); // the detail opened once the cancel reached the cloud
        QTest::newRow("answered no, detail open") << false << false;
        QTest::newRow("answered no, detail opened after it landed") << false << true;
        QTest::newRow("the cancel lands while asked") << true << false;
    }
    void aServedMarkWaitsForTheOrdersCancel()
    {
        QFETCH(bool, landsWhileAsked);
        QFETCH(bool, detailAfter);
        const qint64 id = addOrder();
        start();
        const QString cancelled = QStringLiteral("orders/%1/cancel").arg(id);
        const QString served = QStringLiteral("orders/%1/mark-served").arg(id);
        cloud->spoil("POST", test::wholePath(cancelled), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        card->findChild<QAction *>("orderCancel")->trigger();
        auto *reasons = test::visibleDialog<ReasonDialog>(window.get());
        QVERIFY(reasons);
        QComboBox *reason = nullptr;
        QTRY_VERIFY((reason = reasons->findChild<QComboBox *>("reasonChoice")));
        reason->setCurrentIndex(0);
        clickButton(reasons, "reasonConfirm");
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(clock->passTimeOut()); // its answer is taken for lost
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        messenger->hideCurrent();
        const QString orderPath = QStringLiteral("orders/%1").arg(id);
        QTRY_VERIFY(!c->read(openWritesProvider).leftOpen(orderPath).empty());
        const QString sentAt = c->read(openWritesProvider).leftOpen(orderPath).front().sentAt.toLocalTime().toString(QStringLiteral("HH:mm"));
        QTRY_VERIFY((card = cardOf(OrdersView::active, id)) && !card->isBusy() && card->findChild<QPushButton *>("orderServed")->isEnabled());

        clickButton(card, "orderServed");
        QPointer<ConfirmDialog> question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("A cancellation sent at %1 may still reach the cloud. Mark served anyway?").arg(sentAt)),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QPointer<OrderDetailDialog> detail;
        if (landsWhileAsked) {
            cloud->releaseHeld();
            QTRY_COMPARE(orders->statusOf(id), QStringLiteral("cancelled"));
            QVERIFY(clock->passLateInterval()); // the look after the window sees it
            QTRY_VERIFY(!question);
            QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kEarlierWriteLandedMessage));
        } else {
            clickButton(question, "noButton");
            QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kNothingSentAgainMessage));
            messenger->hideCurrent();
            QTRY_VERIFY((card = cardOf(OrdersView::active, id)) && card->findChild<QPushButton *>("orderView")->isEnabled());
            if (detailAfter) {
                cloud->releaseHeld();
                QTRY_COMPARE(orders->statusOf(id), QStringLiteral("cancelled"));
            }
            clickButton(card, "orderView");
            detail = test::visibleDialog<OrderDetailDialog>(window.get());
            QVERIFY(detail);
            if (!detailAfter) {
                QVERIFY(detail->findChild<QPushButton *>(QStringLiteral("detailCancel")));
                cloud->releaseHeld();
                QTRY_COMPARE(orders->statusOf(id), QStringLiteral("cancelled"));
                QVERIFY(clock->passLateInterval());
            }
        }
        QTRY_COMPARE(view->page(OrdersView::active)->rowCount(), std::size_t(0));
        if (detail) {
            const auto offers = [&detail](const char *name) {
                for (QPushButton *button : detail->findChildren<QPushButton *>(QString::fromLatin1(name))) {
                    if (button->isVisibleTo(detail)) {
                        return true;
                    }
                }
                return false;
            };
            QTRY_VERIFY(detail && !offers("detailCancel") && offers("detailPrint"));
            for (const char *name : {"detailRefund", "detailStatus", "detailServed", "detailPay", "detailEdit"}) {
                QVERIFY2(!offers(name), name);
            }
        }
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", cancelled).size(), std::size_t(1));
        QVERIFY(cloud->requestsTo("PATCH", served).empty());
        QVERIFY(c->read(openWritesProvider).leftOpen(orderPath).empty());
    }

    // A question left open while the order changes at the cloud and the list reads itself
    // again: answered yes, it says the order has changed and sends nothing.
    void aQuestionAboutAnOrderThatChangedSaysSo_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("changedTo");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("move, the order cancelled meanwhile") << "orderStatus" << "cancelled" << QByteArray("PATCH") << "move-to-next-status";
        QTest::newRow("cancel, the order moved on meanwhile") << "orderCancel" << "preparing" << QByteArray("POST") << "cancel";
    }
    void aQuestionAboutAnOrderThatChangedSaysSo()
    {
        QFETCH(QString, question);
        QFETCH(QString, changedTo);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        const qint64 id = addOrder();
        const qint64 other = addOrder();
        start();
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        QPushButton *yes = nullptr;
        if (question == QLatin1String("orderStatus")) {
            clickButton(card, "orderStatus");
            auto *dialog = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(dialog);
            yes = dialog->findChild<QPushButton *>("yesButton");
        } else {
            card->findChild<QAction *>("orderCancel")->trigger();
            auto *dialog = test::visibleDialog<ReasonDialog>(window.get());
            QVERIFY(dialog);
            QComboBox *reason = nullptr;
            QTRY_VERIFY((reason = dialog->findChild<QComboBox *>("reasonChoice")));
            reason->setCurrentIndex(0);
            yes = dialog->findChild<QPushButton *>("reasonConfirm");
        }
        orders->setStatus(id, changedTo);
        view->refresh();
        QTRY_VERIFY(!view->page(OrdersView::active)->cardOf(QString::number(id))
                    || orders::orderStatusId(view->page(OrdersView::active)->cardOf(QString::number(id))->row()) == changedTo);
        QVERIFY(yes && yes->isVisible());
        QTest::mouseClick(yes, Qt::LeftButton);
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(orders::kOrderMovedOnMessage));
        roundTrip();
        QVERIFY(cloud->requestsTo(method, QStringLiteral("orders/%1/").arg(id) + path).empty());
        QCOMPARE(orders->statusOf(id), changedTo);
        QCOMPARE(orders->statusOf(other), QStringLiteral("confirmed"));
    }

    // The list read again while the cashier reaches for a row: the order above it was cancelled
    // elsewhere and the next row moves up under the pointer (up only: the rows now fit, and the
    // list keeps its scroll bar's room, so nothing moves sideways). A press there in the seconds after
    // (past the moment that takes none) asks first, naming the action and the order now there;
    // Cancel runs nothing, yes runs it; later the row's buttons run unasked.
    void aRowThatMovedUnderThePointerAsksFirst_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("rows"); // the list scrolls until the aimed one goes, then the rows fit
        QTest::newRow("English, 1024") << "en" << QSize(1024, 600) << "More actions?" << 5;
        QTest::newRow("Arabic, 1366") << "ar" << QSize(1366, 600) << "المزيد من الإجراءات؟" << 6;
    }
    void aRowThatMovedUnderThePointerAsksFirst()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(QString, title);
        QFETCH(int, rows);
        QDateTime now = QDateTime::currentDateTime();
        Clock::setForTesting([&now] { return now; });
        const auto restore = qScopeGuard([] { Clock::setForTesting({}); });
        for (int i = 2; i < rows; ++i) {
            addOrder();
        }
        const qint64 below = addOrder();
        const qint64 aimed = addOrder(); // listed first
        start({}, language, size);
        OrderListPage *page = view->page(OrdersView::active);
        OrderCard *card = cardOf(OrdersView::active, aimed);
        QVERIFY(card);
        QPushButton *more = card->findChild<QPushButton *>("orderMore");
        const QPoint at = more->mapTo(window.get(), more->rect().center());
        const QPoint moreAt = more->mapTo(window.get(), QPoint(0, 0));
        orders->setStatus(aimed, QStringLiteral("cancelled"));
        view->refresh();
        QTRY_COMPARE(page->rowCount(), std::size_t(rows - 1));
        QPushButton *under = nullptr;
        QTRY_VERIFY((under = qobject_cast<QPushButton *>(window->childAt(at))) != nullptr && builtCardOf(page, below)
                    && builtCardOf(page, below)->isAncestorOf(under));
        QCOMPARE(under->objectName(), QStringLiteral("orderMore"));
        // The rows moved up only: nothing moved sideways.
        QCOMPARE(under->mapTo(window.get(), QPoint(0, 0)), moreAt);
        const auto menuShown = [&] {
            for (QMenu *menu : window->findChildren<QMenu *>("orderMoreMenu")) {
                if (menu->isVisible()) {
                    return true;
                }
            }
            return false;
        };

        now = now.addMSecs(kChangedMeaningSettleMs);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), at));
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(title), qPrintable(texts.join(QLatin1Char('|'))));
        const QString reference = jsonTextOf(orders->row(below), "reference_no");
        QVERIFY2(texts.join(QLatin1Char('|')).contains(reference), qPrintable(texts.join(QLatin1Char('|'))));
        clickButton(question, "noButton");
        roundTrip();
        QVERIFY(!menuShown());

        // Asked again and answered yes: the menu of the order now there opens.
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), at));
        question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        clickButton(question, "yesButton");
        QTRY_VERIFY(menuShown());
        for (QMenu *menu : window->findChildren<QMenu *>("orderMoreMenu")) {
            menu->close();
        }
        QTRY_VERIFY(!menuShown());

        // Seconds later the row's buttons run at once.
        now = now.addMSecs(kChangedMeaningAskMs);
        QPushButton *viewButton = builtCardOf(page, below)->findChild<QPushButton *>("orderView");
        QTest::mouseClick(viewButton, Qt::LeftButton);
        auto *detail = test::visibleDialog<OrderDetailDialog>(window.get());
        QVERIFY(detail);
        detail->reject();
        QCOMPARE(orders->statusOf(below), QStringLiteral("confirmed"));
    }

    // A row's actions keep their slots whatever the order's state: View, Print and More stand at
    // the same place in a row with every action, one paid and ready, a completed one and a
    // cancelled one, so a tap aimed at one never meets another.
    void actionsKeepTheirSlotsWhateverTheStatus_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("English, 1024") << "en" << 1024;
        QTest::newRow("Arabic, 1366") << "ar" << 1366;
        QTest::newRow("English, narrow") << "en" << 540;
    }
    void actionsKeepTheirSlotsWhateverTheStatus()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        startTill({}, language);
        createWindow(QSize(width, 700));
        showWindow();
        const QStringList rows{
            R"({"id":1,"reference_no":"R-1","type":{"id":"takeaway","name":"Takeaway"},"status":{"id":"confirmed","name":"Confirmed"},)"
            R"("payment_status":{"id":"unpaid","name":"Unpaid"},"next_status":{"id":"preparing","name":"Preparing"},)"
            R"("allow_edit":true,"allow_cancel":true,"allow_update_status":true,"total":{"formatted":"QAR 9.00"}})",
            R"({"id":2,"reference_no":"R-2","type":{"id":"dine_in","name":"Dine in"},"status":{"id":"ready","name":"Ready"},)"
            R"("payment_status":{"id":"paid","name":"Paid"},"next_status":{"id":"completed","name":"Completed"},)"
            R"("allow_refund":true,"allow_update_status":true,"total":{"formatted":"QAR 19.00"}})",
            R"({"id":3,"reference_no":"R-3","type":{"id":"takeaway","name":"Takeaway"},"status":{"id":"completed","name":"Completed"},)"
            R"("payment_status":{"id":"paid","name":"Paid"},"allow_refund":true,"total":{"formatted":"QAR 129.50"}})",
            R"({"id":4,"reference_no":"R-4","type":{"id":"takeaway","name":"Takeaway"},"status":{"id":"cancelled","name":"Cancelled"},)"
            R"("payment_status":{"id":"paid","name":"Paid"},"total":{"formatted":"QAR 4.00"}})",
        };
        std::optional<std::map<QString, int>> first;
        for (const QString &row : rows) {
            auto *card = new OrderCard(*c, parsed(row), OrderCardHost{}, window.get());
            const int w = width - 40;
            card->setGeometry(20, 20, w, card->heightForWidth(w) > 0 ? card->heightForWidth(w) : card->sizeHint().height());
            card->show();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
            std::map<QString, int> at;
            for (const char *name : {"orderView", "orderPrint", "orderMore"}) {
                if (auto *button = card->findChild<QPushButton *>(QString::fromLatin1(name)); button && button->isVisibleTo(card)) {
                    at[QString::fromLatin1(name)] = button->mapTo(card, QPoint(0, 0)).x();
                }
            }
            QVERIFY2(at.count(QStringLiteral("orderView")) && at.count(QStringLiteral("orderPrint")), qPrintable(row));
            if (!first) {
                first = at;
            }
            for (const auto &[name, x] : at) {
                QVERIFY2(!first->count(name) || first->at(name) == x,
                         qPrintable(QStringLiteral("%1 at %2, not %3 (%4)").arg(name).arg(x).arg(first->count(name) ? first->at(name) : -1).arg(row)));
            }
            delete card;
        }
    }

    // In the list as the shell gives it room (1024 with the side rail expanded or collapsed,
    // 1366), every action of every row lies inside its row's shown actions, none scrolled out of
    // sight, and each control stands at one place in all the rows whatever their status.
    void everyActionShowsInEveryRow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("pageWidth");
        const int expanded1024 = 1024 - Shell::kRailExpanded - 1; // the rail's divider
        const int collapsed1024 = 1024 - Shell::kRailCollapsed - 1;
        const int expanded1366 = 1366 - Shell::kRailExpanded - 1;
        QTest::newRow("English, 1024, rail expanded") << "en" << expanded1024;
        QTest::newRow("Arabic, 1024, rail expanded") << "ar" << expanded1024;
        QTest::newRow("English, 1024, rail collapsed") << "en" << collapsed1024;
        QTest::newRow("Arabic, 1024, rail collapsed") << "ar" << collapsed1024;
        QTest::newRow("English, 1366, rail expanded") << "en" << expanded1366;
        QTest::newRow("Arabic, 1366, rail expanded") << "ar" << expanded1366;
    }
    void everyActionShowsInEveryRow()
    {
        QFETCH(QString, language);
        QFETCH(int, pageWidth);
        const Json cash{{"method", "cash"}, {"amount", 9}};
        const qint64 confirmed = addOrder();
        const qint64 paidPreparing = addOrder(QStringLiteral("delivery"), {cash});
        orders->setStatus(paidPreparing, QStringLiteral("preparing"));
        const qint64 dineInReady = addOrder(QStringLiteral("dine_in"));
        orders->setStatus(dineInReady, QStringLiteral("ready"));
        const qint64 paidConfirmed = addOrder(QStringLiteral("takeaway"), {cash});
        orders->setStatus(paidConfirmed, QStringLiteral("confirmed"));
        start({}, language, QSize(pageWidth, 700));
        OrderListPage *page = view->page(OrdersView::active);
        for (const qint64 id : {confirmed, paidPreparing, dineInReady, paidConfirmed}) {
            QVERIFY(cardOf(OrdersView::active, id));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        const QStringList names{"orderView", "orderPrint", "orderMore", "orderServed", "orderPay", "orderStatus"};
        std::map<QString, int> firstAt;
        for (const qint64 id : {confirmed, paidPreparing, dineInReady, paidConfirmed}) {
            OrderCard *card = builtCardOf(page, id);
            QVERIFY(card);
            auto *area = card->findChild<QWidget *>(QStringLiteral("orderActionsArea"));
            QVERIFY(area);
            const QRect areaInCard(area->mapTo(card, QPoint(0, 0)), area->size());
            QVERIFY2(card->rect().contains(areaInCard), qPrintable(QStringLiteral("order %1").arg(id)));
            for (const QString &name : names) {
                auto *button = area->findChild<QPushButton *>(name);
                if (!button || !button->isVisibleTo(card)) {
                    continue;
                }
                const QRect at(button->mapTo(area, QPoint(0, 0)), button->size());
                QVERIFY2(area->rect().contains(at), qPrintable(QStringLiteral("order %1: %2 at %3..%4, the row shows 0..%5")
                                                                   .arg(id).arg(name).arg(at.left()).arg(at.right()).arg(area->width() - 1)));
                const int x = button->mapTo(card, QPoint(0, 0)).x();
                const auto [seen, added] = firstAt.emplace(name, x);
                QVERIFY2(added || seen->second == x, qPrintable(QStringLiteral("order %1: %2 at %3, not %4").arg(id).arg(name).arg(x).arg(seen->second)));
            }
        }
        for (const char *name : {"orderView", "orderPrint", "orderMore", "orderServed", "orderPay", "orderStatus"}) {
            QVERIFY2(firstAt.count(QString::fromLatin1(name)), name); // the orders above offer every action between them
        }
    }

    // By keyboard alone: Tab goes from the tabs to Refresh, the type chips, then every control
    // of each row in turn (building and scrolling to the rows below), always on a control in
    // view; the arrows and Ctrl+Tab change tabs; Enter acts on the focused control; a refresh
    // keeps the focus where it was.
    void keyboardWalksTheScreen()
    {
        std::vector<qint64> ids;
        for (int i = 0; i < 14; ++i) {
            ids.push_back(addOrder(i % 2 ? QStringLiteral("takeaway") : QStringLiteral("delivery")));
        }
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        OrderListPage *page = view->page(OrdersView::active);
        QTRY_COMPARE(page->rowCount(), ids.size());
        QTRY_VERIFY(view->chipStrip()->findChild<QPushButton *>("typeChip") && view->chipStrip()->findChild<QPushButton *>("typeChip")->isVisible());
        view->tabs()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view->tabs(), Qt::Key_Right);
        QCOMPARE(view->tabs()->currentIndex(), int(OrdersView::upcoming));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(view->tabs()->currentIndex(), int(OrdersView::completed));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(view->tabs()->currentIndex(), int(OrdersView::active));
        QCOMPARE(QApplication::focusWidget(), view->tabs());

        const auto tab = [](bool back = false) {
            QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            return QApplication::focusWidget();
        };
        QCOMPARE(tab()->objectName(), QStringLiteral("ordersRefresh"));
        for (const char *typeId : {"", "takeaway", "delivery"}) {
            QWidget *chip = tab();
            QCOMPARE(chip->objectName(), QStringLiteral("typeChip"));
            QCOMPARE(chip->property("typeId").toString(), QString::fromLatin1(typeId));
        }
        // Each row: View, Print, More actions, Mark Served, Pay, the status move; rows in order.
        const QStringList rowControls{"orderView", "orderPrint", "orderMore", "orderServed", "orderPay", "orderStatus"};
        QWidget *viewport = page->scrollArea()->viewport();
        for (std::size_t row = 0; row < ids.size(); ++row) {
            for (const QString &name : rowControls) {
                QWidget *focused = tab();
                QVERIFY(focused);
                QCOMPARE(focused->objectName(), name);
                QWidget *card = focused;
                while (card && !qobject_cast<OrderCard *>(card)) {
                    card = card->parentWidget();
                }
                QVERIFY(card);
                QCOMPARE(jsonTextOf(static_cast<OrderCard *>(card)->row(), "id"), QString::number(ids[ids.size() - 1 - row]));
                const QRect shown(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
                QVERIFY2(viewport->rect().contains(shown), qPrintable(QStringLiteral("row %1 %2").arg(row).arg(name)));
            }
        }
        // Past the last row: round to the tabs (nothing else in this window takes the focus).
        QCOMPARE(tab(), view->tabs());
        QCOMPARE(tab(true)->objectName(), QStringLiteral("orderStatus"));
        QCOMPARE(tab(true)->objectName(), QStringLiteral("orderPay"));

        // Enter on the focused Print prints; a refresh that changes its row keeps the focus on the
        // new card's Print.
        QWidget *print = QApplication::focusWidget()->parentWidget()->findChild<QWidget *>("orderPrint");
        print->setFocus(Qt::TabFocusReason);
        installEnterActivatesButtons(); // as the till does at start
        QTest::keyClick(print, Qt::Key_Return);
        QTRY_VERIFY(!cloud->requestsTo("GET", QStringLiteral("orders/%1/show").arg(ids.front())).empty());
        QTRY_COMPARE(QApplication::focusWidget(), print); // back on Print once the row is usable again
        orders->setStatus(ids.front(), QStringLiteral("preparing"));
        view->refresh();
        QTRY_VERIFY(builtCardOf(page, ids.front()) && orderMapId(builtCardOf(page, ids.front())->row(), "status") == QLatin1String("preparing"));
        QWidget *after = QApplication::focusWidget();
        QVERIFY(after);
        QCOMPARE(after->objectName(), QStringLiteral("orderPrint"));
        QVERIFY(builtCardOf(page, ids.front())->isAncestorOf(after));
    }

    // An order paid elsewhere meanwhile: Pay on its row opens the payment dialog, which reads it
    // paid ("This order is already paid"), and the row behind shows it paid, without Pay.
    void aRowPaidElsewhereShowsItOnceThePaymentDialogReadsIt()
    {
        const qint64 id = addOrder();
        start();
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        QVERIFY(card->findChild<QPushButton *>("orderPay") && card->findChild<QPushButton *>("orderPay")->isVisible());
        reg->order(id)->payments.push_back(Json{{"method", "cash"}, {"amount", 9}});
        clickButton(card, "orderPay");
        auto *dialog = test::visibleDialog<PayDialog>(window.get());
        QVERIFY(dialog);
        const auto status = [dialog] {
            auto *label = dialog->findChild<QLabel *>("pay-status");
            return label ? label->text() : QString();
        };
        QTRY_COMPARE(status(), QStringLiteral("This order is already paid: nothing is due."));
        const auto payShown = [this, id] {
            OrderCard *row = builtCardOf(view->page(OrdersView::active), id);
            QPushButton *pay = row ? row->findChild<QPushButton *>("orderPay") : nullptr;
            return pay && pay->isVisibleTo(row);
        };
        QTRY_VERIFY(!payShown());
        QVERIFY(builtCardOf(view->page(OrdersView::active), id));
        dialog->reject();
    }

    // An action confirmed by keyboard in its dialog leaves the keyboard with the rows: on the
    // same control of the order when it stays in the list, else on the tabs (never on another
    // order's row, where the next Enter would act on an order not chosen); Tab goes on into the
    // rows.
    void keyboardStaysWithTheRowsAfterAnAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");         // the row acted on, as shown (newest first)
        QTest::addColumn<QString>("status"); // the order's status before
        QTest::addColumn<bool>("leaves");    // the order leaves the active list
        QTest::addColumn<int>("focusRow");   // the row shown with the focus afterwards; -1: the tabs
        QTest::addColumn<QString>("control");
        QTest::newRow("status move, the order stays") << "orderStatus" << 3 << 1 << "confirmed" << false << 1 << "orderStatus";
        QTest::newRow("status move, the order leaves") << "orderStatus" << 3 << 1 << "ready" << true << -1 << "ordersTabs";
        QTest::newRow("cancel of the last row") << "orderCancel" << 3 << 2 << "confirmed" << true << -1 << "ordersTabs";
        QTest::newRow("refund of the only row") << "orderRefund" << 1 << 0 << "confirmed" << true << -1 << "ordersTabs";
    }
    void keyboardStaysWithTheRowsAfterAnAction()
    {
        QFETCH(QString, action);
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(QString, status);
        QFETCH(bool, leaves);
        QFETCH(int, focusRow);
        QFETCH(QString, control);
        // Unpaid, so that they stay active; the refunded one is paid.
        std::vector<qint64> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(action == QLatin1String("orderRefund") ? addOrder(QStringLiteral("takeaway"), {Json{{"method", "cash"}, {"amount", 9}}})
                                                                 : addOrder());
        }
        const auto shownId = [&ids](int row) { return ids[ids.size() - 1 - std::size_t(row)]; };
        orders->setStatus(shownId(at), status);
        start();
        installEnterActivatesButtons();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        OrderCard *card = cardOf(OrdersView::active, shownId(at));
        QVERIFY(card);
        const bool reason = action != QLatin1String("orderStatus");
        QWidget *start = card->findChild<QWidget *>(reason ? "orderMore" : qPrintable(action));
        start->setFocus(Qt::TabFocusReason);
        if (reason) {
            card->findChild<QAction *>(action)->trigger();
            auto *dialog = test::visibleDialog<ReasonDialog>(window.get());
            QVERIFY(dialog);
            QComboBox *choice = nullptr;
            QTRY_VERIFY((choice = dialog->findChild<QComboBox *>("reasonChoice")));
            QTest::keyClick(choice, Qt::Key_Down);
            // The drop-down with the keyboard shows the navy ring.
            QTRY_VERIFY(choice->hasFocus());
            QCoreApplication::processEvents();
            const QImage image = choice->grab().toImage();
            const QColor edge = image.pixelColor(int(image.devicePixelRatio()), image.height() / 2);
            QVERIFY2(std::abs(edge.red() - palette::secondary.red()) + std::abs(edge.green() - palette::secondary.green())
                             + std::abs(edge.blue() - palette::secondary.blue())
                         < 40,
                     qPrintable(edge.name()));
            auto *confirm = dialog->findChild<QPushButton *>("reasonConfirm");
            QVERIFY(confirm->isEnabled());
            confirm->setFocus(Qt::TabFocusReason);
            QTest::keyClick(confirm, Qt::Key_Return);
        } else {
            QTest::keyClick(start, Qt::Key_Return);
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            QWidget *yes = question->findChild<QWidget *>("yesButton");
            yes->setFocus(Qt::TabFocusReason);
            QTest::keyClick(yes, Qt::Key_Return);
        }
        OrderListPage *page = view->page(OrdersView::active);
        QTRY_VERIFY2(leaves ? !page->cardOf(QString::number(shownId(at)))
                            : builtCardOf(page, shownId(at)) && orderMapId(builtCardOf(page, shownId(at))->row(), "status") != status,
                     qPrintable(orders->statusOf(shownId(at)) + QStringLiteral(" / ") + messenger->currentText() + QStringLiteral(" / rows ")
                                + QString::number(page->rowCount())));
        const auto where = [this] {
            QWidget *w = window->focusWidget();
            QString text = w ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() : QStringLiteral("none");
            for (QWidget *p = w; p; p = p->parentWidget()) {
                if (auto *row = qobject_cast<OrderCard *>(p)) {
                    text += QStringLiteral(" in ") + jsonTextOf(row->row(), "id");
                }
            }
            return text;
        };
        QTRY_VERIFY2(window->focusWidget() && window->focusWidget()->objectName() == control,
                     qPrintable(where() + QStringLiteral(" / rows ") + QString::number(page->rowCount()) + QStringLiteral(" / ")
                                + orders->statusOf(shownId(at))));
        QWidget *focused = window->focusWidget();
        // The rows shown now, newest first.
        std::vector<qint64> shown;
        for (int row = 0; row < count; ++row) {
            if (!leaves || row != at) {
                shown.push_back(shownId(row));
            }
        }
        if (focusRow < 0) {
            QCOMPARE(focused, view->tabs());
            if (!shown.empty()) {
                // Tab goes on into the first row's actions.
                QTest::keyClick(focused, Qt::Key_Tab);
                QTRY_VERIFY(window->focusWidget() != focused);
                QWidget *next = window->focusWidget();
                QVERIFY(page->cardOf(QString::number(shown.front()))->isAncestorOf(next) || next->objectName() == QLatin1String("ordersRefresh"));
            }
        } else {
            OrderCard *row = page->cardOf(QString::number(shown[std::size_t(focusRow)]));
            QVERIFY(row->isAncestorOf(focused));
            if (control == QLatin1String("orderShell")) {
                // Tab goes on into that row's actions, its first one first.
                QTest::keyClick(focused, Qt::Key_Tab);
                QTRY_COMPARE(window->focusWidget(), row->findChild<QWidget *>("orderView"));
            }
        }
    }

    // The detail shows the record; Pay from its footer records the payment and prints the bill.
    void detailThenPayPrintsTheBill()
    {
        test::FakeEscPosPrinter printer;
        const qint64 id = addOrder(QStringLiteral("takeaway"), {Json{{"method", "cash"}, {"amount", 4}}});
        start({initialPrintersProvider.overrideWithValue(std::optional<std::vector<ReceiptPrinter>>(
            std::vector{cashierPrinter(printer.host(), printer.port())}))});
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return PaymentResult{5.0, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":5}])"), true};
        };
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        clickButton(card, "orderView");
        auto *detail = test::visibleDialog<OrderDetailDialog>(window.get());
        QVERIFY(detail);
        QTRY_VERIFY(detail->findChild<QWidget *>("detailRecord"));
        QCOMPARE(detail->findChild<QLabel *>("detailItemName")->text(), QStringLiteral("Tea"));
        QCOMPARE(detail->findChild<QLabel *>("detailPaymentBand")->text(), QStringLiteral("Partially paid"));
        QCOMPARE(detail->findChild<QLabel *>("detailDue")->text(), QStringLiteral("SAR 5.00"));
        clickButton(detail, "detailPay");
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Payment recorded"));
        QCOMPARE(reg->orders().at(id).payments.size(), std::size_t(2));
        QVERIFY(printer.waitForJobs(1));
    }

    // A record that cannot be read says so with the cloud's text; Retry asks again, and an empty
    // record reads "Order not found". The footer stays usable throughout.
    void detailFailureRetryAndNotFound()
    {
        const qint64 id = addOrder();
        auto answers = std::make_shared<int>(0);
        // Down, then an empty record for the detail; the served mark's read before it is
        // answered with the order (an empty map there would be no read: nothing sent).
        cloud->onRegex("GET", QRegularExpression(QStringLiteral("^orders/[^/]+/show$")),
                       [answers, fake = orders.get(), id](const test::RecordedRequest &) {
                           ++*answers;
                           if (*answers == 1) {
                               return FakeAnswer::json(500, json(R"({"message":"Down"})"));
                           }
                           return FakeAnswer::wrapped(200, *answers == 2 ? Json::object() : fake->row(id));
                       });
        start();
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        clickButton(card, "orderView");
        auto *detail = test::visibleDialog<OrderDetailDialog>(window.get());
        QVERIFY(detail);
        QLabel *failure = nullptr;
        QTRY_VERIFY((failure = detail->findChild<QLabel *>("detailFailureText")));
        QCOMPARE(failure->text(), QStringLiteral("The cloud could not do this right now. Try again in a moment."));
        clickButton(detail, "detailRetry");
        QTRY_VERIFY(detail->findChild<QWidget *>("detailNotFound"));
        QCOMPARE(*answers, 2);
        QVERIFY(detail->findChild<QPushButton *>("detailPay")->isVisible());
        clickButton(detail, "detailServed");
        QTRY_COMPARE(orders->statusOf(id), QStringLiteral("served"));
    }

    // A dine-in order made in the register with an option and a note on its line: the row names
    // its table, and the detail shows the item's option line, its note and the table.
    void detailShowsOptionsNoteAndTable()
    {
        const qint64 id = addOrder(QStringLiteral("dine_in"));
        test::FakeRegisterCloud::Order *order = reg->order(id);
        order->tableId = 3;
        Json &line = order->cart["items"][0];
        line["options"] = json(R"({"9":{"id":9,"name":"Cooking","values":[{"id":91,"label":"Well done"}]},)"
                               R"("4":{"id":4,"name":"Extras","values":[{"id":41,"label":"Extra cheese"}]}})");
        line["note"] = "No onions";
        reg->tableName = [](qint64 table) { return table == 3 ? QStringLiteral("T3") : QString(); };
        start();
        OrderCard *card = cardOf(OrdersView::active, id);
        QVERIFY(card);
        QVERIFY(card->findChild<QLabel *>("orderInfo")->text().contains(QStringLiteral("Table T3")));
        clickButton(card, "orderView");
        auto *detail = test::visibleDialog<OrderDetailDialog>(window.get());
        QVERIFY(detail);
        QTRY_VERIFY(detail->findChild<QWidget *>("detailRecord"));
        const QString options = detail->findChild<QLabel *>("detailOptions")->text();
        QVERIFY2(options.contains(QStringLiteral("Cooking: Well done")) && options.contains(QStringLiteral("Extras: Extra cheese")),
                 qPrintable(options));
        QCOMPARE(detail->findChild<QLabel *>("detailNote")->text(), QStringLiteral("✎ No onions"));
        QCOMPARE(detail->findChild<QLabel *>("detailTable")->text(), QStringLiteral("T3"));
    }

    // The option line of an item's option.
    void optionLine_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("line");
        QTest::newRow("one value") << R"({"name":"Size","values":[{"label":"Large"}]})" << "Size: Large";
        QTest::newRow("two values") << R"({"name":"Extras","values":[{"label":"Cheese"},{"label":""},{"label":{"en":"Olives"}}]})"
                                    << "Extras: Cheese, Olives";
        QTest::newRow("plain value") << R"({"name":"Spice","values":[],"value":"hot"})" << "Spice: hot";
        QTest::newRow("name alone") << R"({"name":"Ice"})" << "Ice";
        QTest::newRow("no name") << R"({"values":[{"label":"Large"}]})" << "Large";
    }
    void optionLine()
    {
        QFETCH(QString, option);
        QFETCH(QString, line);
        QCOMPARE(orderOptionLine(parsed(option), AppLocalizations()), line);
    }

    // An offline sale shows in the Queued tab and its count; Sync now pushes it and the queue
    // empties. Its Print says "Receipt sent to printer" only when a printer took the bill: a
    // refused bill has the red notice instead, and a print dialog the user cancelled (the till
    // has no cashier printer) neither.
    void queueFollowsAnOfflineSale_data()
    {
        QTest::addColumn<QueuedPrint>("print");
        QTest::newRow("printer takes the bill") << QueuedPrint::printerTakesIt;
        QTest::newRow("printer refuses the bill") << QueuedPrint::printerRefusesIt;
        QTest::newRow("print dialog cancelled") << QueuedPrint::dialogCancelled;
    }
    void queueFollowsAnOfflineSale()
    {
        QFETCH(QueuedPrint, print);
        const bool printerTakesIt = print == QueuedPrint::printerTakesIt;
        test::FakeEscPosPrinter printer;
        PosCacheStore("crv", kBranch).saveConfig(json(R"({"currency":"SAR","menu_id":4,"branch_id":5})"));
        PosCacheStore("crv", kBranch).saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.5}]})"));
        cloud->on("POST", "sync/orders", FakeAnswer::json(503, json(R"({"message":"down"})")));
        const int port = printerTakesIt ? printer.port() : test::closedPort();
        std::vector<ReceiptPrinter> printers;
        if (print != QueuedPrint::dialogCancelled) {
            printers.push_back(cashierPrinter(printer.host(), port));
        }
        auto system = std::make_shared<CancelledDialogs>();
        startTill({initialPrintersProvider.overrideWithValue(std::optional<std::vector<ReceiptPrinter>>(printers)),
                   systemPrintingProvider.overrideWithValue(std::shared_ptr<SystemPrinting>(system))});
        c->notifier(manualOfflineProvider).toggle();
        test::await(c->future(posControllerProvider));
        test::await(c->notifier(posControllerProvider).addItem(1, 2));
        test::await(c->notifier(posControllerProvider).submit(QString::fromLatin1(kPayAndFire), QStringLiteral("takeaway"), QString()));
        createWindow(QSize(1100, 760));
        view = new OrdersView(*c, window.get());
        view->resize(window->size());
        showWindow();
        view->tabs()->setCurrentIndex(OrdersView::queued);
        QTRY_VERIFY(view->tabs()->tabButton(OrdersView::queued, QTabBar::RightSide));
        QCOMPARE(qobject_cast<QLabel *>(view->tabs()->tabButton(OrdersView::queued, QTabBar::RightSide))->text(), QStringLiteral("1"));
        QTRY_COMPARE(view->queuedTab()->cards().size(), std::size_t(1));
        QueuedOrderCard *card = view->queuedTab()->cards().front();
        QTRY_COMPARE(card->findChild<QLabel *>("queuedItems")->text(), QStringLiteral("2× Tea"));

        clickButton(card, "queuedPrint");
        QTRY_VERIFY(!card->isBusy());
        if (printerTakesIt) {
            QVERIFY(printer.waitForJobs(1));
            QTRY_COMPARE(messenger->currentText(), QStringLiteral("Receipt sent to printer"));
        } else if (print == QueuedPrint::printerRefusesIt) {
            QTRY_VERIFY(!c->read(printFailuresProvider).notice.isEmpty());
            QCOMPARE(messenger->currentText(), QString());
        } else {
            QCOMPARE(*system->dialogs, 1);
            QCOMPARE(messenger->currentText(), QString());
            QVERIFY(c->read(printFailuresProvider).notice.isEmpty());
        }

        cloud->on("POST", "sync/orders", FakeAnswer::json(201, json(R"({"body":{"id":41,"reference_no":"S-1","created":true}})")));
        // Sync now is disabled while a run is in progress; pressed once none is, unless a run
        // of the till's own has pushed the sale meanwhile (the button then goes with the queue).
        const auto syncNow = [&] { return view->queuedTab()->findChild<QPushButton *>("syncNow"); };
        QTRY_VERIFY(!syncNow() || syncNow()->isEnabled());
        if (syncNow()) {
            clickButton(view->queuedTab(), "syncNow");
        }
        QTRY_VERIFY(view->queuedTab()->findChild<QWidget *>("ordersEmpty"));
        QTRY_VERIFY(!view->tabs()->tabButton(OrdersView::queued, QTabBar::RightSide));
    }

    // The cloud's lists answer while the queue is shown (the till was offline): the type chips
    // come above the pages, and "Sync now" and the tickets stay where they were, under the pointer.
    void queueStaysPutWhenTheChipsCome()
    {
        PosCacheStore("crv", kBranch).saveConfig(json(R"({"currency":"SAR","menu_id":4,"branch_id":5})"));
        PosCacheStore("crv", kBranch).saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.5}]})"));
        cloud->on("POST", "sync/orders", FakeAnswer::json(503, json(R"({"message":"down"})")));
        addOrder(QStringLiteral("delivery"));
        startTill();
        c->notifier(manualOfflineProvider).toggle();
        test::await(c->future(posControllerProvider));
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        test::await(c->notifier(posControllerProvider).submit(QString::fromLatin1(kPayAndFire), QStringLiteral("takeaway"), QString()));
        cloud->holdAnswers("GET", QRegularExpression(QStringLiteral("^orders/(active|upcoming)$")), 2);
        c->notifier(manualOfflineProvider).toggle(); // back online: the lists are read, their answers wait
        createWindow(QSize(1100, 760));
        view = new OrdersView(*c, window.get());
        view->resize(window->size());
        showWindow();
        view->tabs()->setCurrentIndex(OrdersView::queued);
        QTRY_COMPARE(view->queuedTab()->cards().size(), std::size_t(1));
        QTRY_COMPARE(cloud->heldAnswers(), 2);
        QVERIFY(!view->chipStrip()->isVisible());
        const auto placeOf = [this](QWidget *w) { return QRect(w->mapTo(view, QPoint(0, 0)), w->size()); };
        QWidget *syncNow = view->queuedTab()->findChild<QPushButton *>("syncNow");
        QVERIFY(syncNow);
        // The sync run going back online started has ended (Sync now has its icon again): only
        // the chips come meanwhile.
        QTRY_VERIFY(c->read(syncControllerProvider).phase != SyncPhase::syncing);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect syncBefore = placeOf(syncNow);
        const QRect ticketBefore = placeOf(view->queuedTab()->cards().front());
        cloud->releaseAnswers();
        QTRY_VERIFY(view->chipStrip()->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(placeOf(syncNow), syncBefore);
        QCOMPARE(placeOf(view->queuedTab()->cards().front()), ticketBefore);
    }

    // The read-only detail of a queued sale: its offline reference, whole quantities without
    // decimals, a type the till does not name shown as stored, and a tax line only when taxed.
    void queuedOrderDetail_data()
    {
        QTest::addColumn<double>("tax");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("taxText");
        QTest::addColumn<bool>("arabic");
        QTest::newRow("untaxed") << 0.0 << "SAR" << 2 << "" << false;
        QTest::newRow("taxed, three decimals") << 1.25 << "KWD" << 3 << "KWD 1.250" << false;
        QTest::newRow("in Arabic") << 0.0 << "SAR" << 2 << "" << true;
    }
    void queuedOrderDetail()
    {
        QFETCH(double, tax);
        QFETCH(QString, currency);
        QFETCH(int, precision);
        QFETCH(QString, taxText);
        QFETCH(bool, arabic);
        startTill();
        createWindow(QSize(1100, 760));
        showWindow();
        if (arabic) {
            QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        }
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        const OrderRow sale = test::await(c->read(orderRepositoryProvider)
                                              ->createSale(kBranch, currency, {{"p1", "Tea", 2.0, 3, tax}, {"p2", "Cake", 0.5, 4, 0}},
                                                           {{"cash", 8, currency}}, QStringLiteral("catering")));
        OfflineRegisterSettings settings;
        settings.precision = precision;
        auto *dialog = new QueuedOrderDetailDialog(*c, sale, settings, window.get());
        dialog->open();
        QLabel *title = nullptr;
        QTRY_VERIFY((title = dialog->findChild<QLabel *>("queuedDetailTitle")));
        QCOMPARE(title->text(), QStringLiteral("OFFLINE-") + sale.uuid.left(8).toUpper());
        QStringList quantities;
        for (QLabel *qty : dialog->findChildren<QLabel *>("queuedDetailQty")) {
            quantities << qty->text();
        }
        QCOMPARE(quantities, (QStringList{"2×  ", "0.5×  "}));
        QCOMPARE(dialog->findChild<QLabel *>("kv:Type")->text(), QStringLiteral("catering"));
        auto *taxLine = dialog->findChild<QLabel *>("kv:Tax");
        QCOMPARE(taxLine ? taxLine->text() : QString(), taxText);
        // The Latin reference starts on the reading side and the amounts keep to the far one.
        const Qt::Alignment mask = Qt::AlignHorizontal_Mask | Qt::AlignAbsolute;
        QCOMPARE(title->alignment() & mask, Qt::AlignAbsolute | (arabic ? Qt::AlignRight : Qt::AlignLeft));
        QCOMPARE(dialog->findChild<QLabel *>("kv:Total")->alignment() & mask, Qt::AlignAbsolute | (arabic ? Qt::AlignLeft : Qt::AlignRight));
        delete dialog;
    }

    // The register's orders action pushes the orders page; an edit from it loads the order into
    // the register, with its type and its table, and brings the register back.
    void editFromTheRegistersPage_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<qint64>>("table");
        QTest::newRow("takeaway") << QStringLiteral("takeaway") << std::optional<qint64>();
        QTest::newRow("dine-in at a table") << QStringLiteral("dine_in") << std::optional<qint64>(7);
    }
    void editFromTheRegistersPage()
    {
        QFETCH(QString, type);
        QFETCH(std::optional<qint64>, table);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        startTill();
        test::await(c->future(posControllerProvider));
        test::await(c->notifier(posControllerProvider).addItem(1, 2));
        const std::optional<QString> reference =
            test::await(c->notifier(posControllerProvider).submit(QString::fromLatin1(kSendToKitchen), type, QString(), table));
        QVERIFY(reference);
        createWindow(QSize(1100, 760));
        auto *navigator = new Navigator(window.get());
        navigator->resize(window->size());
        c->notifier(navigatorProvider).install(navigator);
        navigator->setHome(new QWidget);
        showWindow();
        installOrdersScreen(*c);
        PosActions actions(*c, navigator->home());
        auto opening = actions.openOrders();
        PosOrdersScreen *page = nullptr;
        QTRY_VERIFY((page = qobject_cast<PosOrdersScreen *>(navigator->currentWidget())));
        const qint64 id = reg->orders().begin()->first;
        OrdersView *shown = page->view();
        OrderCard *card = nullptr;
        QTRY_VERIFY(!shown->page(OrdersView::active)->cards().empty());
        card = shown->page(OrdersView::active)->cards().front();
        QCOMPARE(jsonTextOf(card->row(), "id"), QString::number(id));
        card->findChild<QAction *>("orderEdit")->trigger();
        QTRY_COMPARE(navigator->currentWidget(), navigator->home());
        test::await(std::move(opening));
        QCOMPARE(messenger->currentText(), QStringLiteral("Editing R-%1 — update it in the register").arg(id));
        QCOMPARE(c->read(posControllerProvider).value().editingOrderId, std::optional<Json>(Json(id)));
        QCOMPARE(c->read(posOrderTypeProvider), type);
        const std::optional<Json> selected = c->read(posSelectedTableProvider);
        QCOMPARE(selected ? jsonWhole(selected->value("id", Json())) : std::nullopt, table);
        if (table) {
            QCOMPARE(jsonTextOf(*selected, "name"), QStringLiteral("T%1").arg(*table));
        }
    }
};

CORVANE_TEST_MAIN(TestOrdersScreen, QApplication)
#include "test_orders_screen.moc"
