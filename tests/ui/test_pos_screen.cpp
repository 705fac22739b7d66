// The register screen against the register engine: online with the fake register cloud,
// offline from the register caches in a temporary folder, and failing; the menu panel's walk
// through categories, search, swipes, prices and the new-sale gate.

#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "data/updates/update_manager.h"
#include "support/await.h"
#include "support/json_text.h"
#include "support/ink.h"
#include "support/register_window_fixture.h"
#include "support/reply_watch.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/l10n/language.h"
#include "ui/register/menu_panel.h"
#include "ui/register/offline_register.h"
#include "ui/register/order_panel.h"
#include "ui/register/options_dialog.h"
#include "ui/register/pos_screen.h"
#include "ui/register/product_tile.h"
#include "ui/register/submit_flow.h"
#include "ui/register/totals_panel.h"
#include "ui/shortcuts/pos_shortcut_host.h"
#include "ui/theme/theme.h"
#include "ui/widgets/combo_wheel_guard.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>

#include <cmath>
#include <QToolButton>

using namespace corvane;
using test::json;
using test::FakeAnswer;
using test::FakeRegisterCloud;

namespace {

// A menu with a tree of categories: Drinks (1 sub: Hot, which has 2 subs: Tea, Coffee), Food
// (no subs); products at the root, in one and in two categories, priced in every form.
const char *kMenu = R"({
  "categories": [
    {"id": 1, "name": {"en": "Drinks", "ar": "مشروبات"}, "items": [
      {"id": 11, "name": "Hot", "items": [{"id": 111, "name": "Tea"}, {"id": 112, "name": "Coffee"}]}]},
    {"id": 2, "name": "Food"}
  ],
  "products": [
    {"id": 1, "name": "Water", "selling_price": 0, "price": 9},
    {"id": 2, "name": {"en": "Green Tea", "ar": "شاي أخضر"}, "selling_price": {"amount": 3}, "category_ids": [1, "111"]},
    {"id": 3, "name": "Burger", "price": 12.5, "category_ids": [2],
     "options": [{"id": 10, "name": "Size", "values": [{"id": 100, "label": "Large", "price": 3}]}]},
    {"id": 4, "name": "Latte", "selling_price": {"formatted": "EGP 4.00", "amount": 4}, "category_ids": [11]},
    {"id": 5, "name": "Bread", "category_ids": []}
  ]
})";

// One notch of the mouse wheel (down for a positive count) over the middle of `over`, delivered
// as the window system delivers it: focus by the focus policy first, then up the parents until
// a widget takes it.
void turnWheel(QWidget *over, int notches)
{
    const QPointF at = QRectF(over->rect()).center();
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(over, &wheel); // sendEvent() would take the spontaneity away
}

// The sum of the vertical scroll positions of the scroll areas around `widget`.
int scrolledAround(const QWidget *widget)
{
    int sum = 0;
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(w)) {
            sum += area->verticalScrollBar()->value();
        }
    }
    return sum;
}

} // namespace

class TestPosScreen : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    PosScreen *screen = nullptr;

    void start(bool manualOffline, std::vector<Override> extra = {}, const QString &language = QStringLiteral("en"))
    {
        startTill(std::move(extra), language);
        if (manualOffline) {
            c->notifier(manualOfflineProvider).toggle();
        }
        createWindow(QSize(1366, 740));
        screen = new PosScreen(*c, window.get());
        screen->resize(1366, 740);
        window->show();
    }
    // Offline from caches holding the test menu.
    void startWithMenu(std::vector<Override> extra = {})
    {
        PosCacheStore("crv", 5).saveConfig(json(R"({"currency":"SAR","menu_id":4,"branch_id":5})"));
        PosCacheStore("crv", 5).saveMenu(json(kMenu));
        start(true, std::move(extra));
        QVERIFY(test::waitFor([this] { return screen->menuPanel() && !screen->menuPanel()->productTiles().isEmpty(); }));
    }
    bool waitMode(PosScreen::Mode mode) { return test::waitFor([this, mode] { return screen->mode() == mode; }); }
    MenuPanel *menu() { return screen->menuPanel(); }
    QStringList names()
    {
        QStringList out;
        for (CategoryTile *t : menu()->categoryTiles()) {
            out << QStringLiteral("[%1|%2]").arg(t->name(), t->countText());
        }
        for (ProductTile *t : menu()->productTiles()) {
            out << QStringLiteral("%1=%2").arg(t->name(), t->price());
        }
        return out;
    }
    CategoryTile *category(const QString &name)
    {
        for (CategoryTile *t : menu()->categoryTiles()) {
            if (t->name() == name) {
                return t;
            }
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        test::useAppNames();
        installComboWheelGuard();
    }

    void init()
    {
        setUpRegister();
        reg->openSession(registerId);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
    }

    void cleanup()
    {
        tearDownRegister();
    }

    // Online: the selling layout without the banner; a tapped product reaches the cloud cart.
    void onlineSells()
    {
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        QVERIFY(!screen->offlineBanner());
        QVERIFY(test::waitFor([this] { return menu()->productTiles().size() == 1; }));
        QCOMPARE(names(), QStringList{"Tea=SAR 4.50"});
        menu()->productTiles().front()->click();
        QVERIFY(test::waitFor([this] { return reg->cart(c->notifier(posControllerProvider).cartId())["items"].size() == 1; }));
        QCOMPARE(state().itemCount(), qint64(1));
    }

    // Offline with cached configuration: the banner above the selling layout.
    void offlineWithCachesSellsUnderTheBanner()
    {
        startWithMenu();
        QCOMPARE(screen->mode(), PosScreen::Mode::selling);
        QVERIFY(screen->offlineBanner());
        QVERIFY(screen->offlineBanner()->findChild<QLabel *>(QStringLiteral("offlineQueuedBadge"))->isHidden());
    }

    // Offline with nothing cached: the offline register panel instead, without the screen's banner.
    void offlineWithoutCachesShowsTheOfflinePanel()
    {
        start(true);
        QVERIFY(waitMode(PosScreen::Mode::offlinePanel));
        QVERIFY(screen->offlineRegister());
        QVERIFY(!screen->offlineBanner());
        // Reconnect: manual offline off, the engine built again, online now.
        screen->offlineRegister()->findChild<OfflineModeBanner *>(QStringLiteral("offlineModeBanner"))->findChild<QPushButton *>(QStringLiteral("offlineReconnect"))->click();
        QVERIFY(!c->read(manualOfflineProvider));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        QVERIFY(!screen->offlineBanner());
    }

    // A failed build shows its text and Retry; Retry builds again and shows the outcome.
    void loadErrorAndRetry()
    {
        cloud->onPrefix("GET", QStringLiteral("pos/viewer/"),
                        [](const test::RecordedRequest &) { return FakeAnswer::json(500, json(R"({"message":"down"})")); });
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::failed));
        QVERIFY(screen->loadError()->message().contains(QStringLiteral("down")));
        cloud->clearRoutes();
        reg = std::make_unique<FakeRegisterCloud>(*cloud);
        reg->addBranch(5, QStringLiteral("Olaya"));
        reg->openSession(reg->addRegister(5));
        screen->loadError()->findChild<QPushButton *>(QStringLiteral("retryButton"))->click();
        QVERIFY(waitMode(PosScreen::Mode::selling));
    }

    // A new error text of the engine shows as a red message.
    void engineErrorShown()
    {
        startWithMenu();
        test::await(c->notifier(posControllerProvider).applyVoucher(QStringLiteral("X1")));
        QVERIFY(test::waitFor([this] { return messenger->currentText() == QStringLiteral("Vouchers need an internet connection"); }));
    }

    // Categories and products by place in the tree, counts of sub-categories, prices.
    void menuWalk()
    {
        startWithMenu();
        QCOMPARE(names(), (QStringList{"[Drinks|1 subcategory]", "[Food|]", "Water=SAR 0.00", "Bread=SAR 0.00"}));
        category("Drinks")->click();
        QCOMPARE(names(), (QStringList{"[Hot|2 subcategories]", "Green Tea="}));
        category("Hot")->click();
        QCOMPARE(names(), (QStringList{"[Tea|]", "[Coffee|]", "Latte=EGP 4.00"}));
        category("Tea")->click();
        QCOMPARE(names(), (QStringList{"Green Tea="}));
        QCOMPARE(menu()->depth(), 3);
        // Crumbs: "All", Drinks, Hot, Tea (current, not tappable).
        QCOMPARE(menu()->breadcrumb()->crumbs().size(), 4);
        QVERIFY(!menu()->breadcrumb()->crumbs().last()->isEnabled());
        menu()->breadcrumb()->crumbs()[1]->click();
        QCOMPARE(menu()->depth(), 1);
        category("Hot")->click();
        menu()->breadcrumb()->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
        QCOMPARE(menu()->depth(), 1);
        menu()->breadcrumb()->crumbs().first()->click();
        QCOMPARE(menu()->depth(), 0);
        QVERIFY(!menu()->breadcrumb());
        category("Food")->click();
        QCOMPARE(names(), (QStringList{"Burger=SAR 12.50"}));
        QVERIFY(menu()->productTiles().front()->hasOptionsBadge());
    }

    // The breadcrumb's back arrow stands out from the ground it is drawn on (the style's pale
    // default was almost invisible): its darkest ink at 4.5:1 at least.
    void breadcrumbBackArrowShows()
    {
        startWithMenu();
        category("Drinks")->click();
        auto *back = menu()->breadcrumb()->findChild<QToolButton *>(QStringLiteral("backButton"));
        QVERIFY(back && back->isVisible());
        const QImage face = back->grab().toImage();
        const auto luminance = [](const QColor &c) {
            const auto linear = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const qreal ground = luminance(face.pixelColor(1, 1));
        qreal best = 1;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x) {
                const qreal ink = luminance(face.pixelColor(x, y));
                best = std::max(best, (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05));
            }
        }
        QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
    }

    // The menu's chevrons point along the reading, towards the deeper level: the mark before a
    // category's count and the breadcrumb's between its crumbs (rightwards in English, leftwards
    // in Arabic).
    void menuChevronsPointAlongTheReading_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Arabic") << QStringLiteral("ar");
    }
    void menuChevronsPointAlongTheReading()
    {
        QFETCH(QString, language);
        const bool rtl = language == QLatin1String("ar");
        PosCacheStore("crv", 5).saveConfig(json(R"({"currency":"SAR","menu_id":4,"branch_id":5})"));
        PosCacheStore("crv", 5).saveMenu(json(kMenu));
        start(true, {}, language);
        // The stacked register's wide tiles: the count on one line in both languages.
        screen->resize(1000, 740);
        QVERIFY(test::waitFor([this] { return menu() && !menu()->categoryTiles().isEmpty() && menu()->categoryTiles().front()->width() > 180; }));
        const auto near = [](const QColor &to) {
            return [to](const QColor &c) { return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) + std::abs(c.blue() - to.blue()) < 90; };
        };
        // The count line: the lowest rows of the tile holding the brand colour (orange, smoothed
        // edges too); its mark is the first glyph in the reading direction.
        CategoryTile *drinks = menu()->categoryTiles().front();
        QVERIFY(!drinks->countText().isEmpty());
        const QImage tile = drinks->grab().toImage();
        const auto brand = [](const QColor &c) { return c.red() - c.blue() > 110; };
        int bottom = tile.height() - 1;
        const auto rowHasInk = [&](int y) {
            for (int x = 0; x < tile.width(); ++x) {
                if (brand(tile.pixelColor(x, y))) {
                    return true;
                }
            }
            return false;
        };
        while (bottom > 0 && !rowHasInk(bottom)) {
            --bottom;
        }
        int top = bottom;
        while (top > 0 && rowHasInk(top - 1)) {
            --top;
        }
        const std::vector<QRect> glyphs = test::inkRuns(tile, QRect(0, top, tile.width(), bottom - top + 1), brand);
        QVERIFY(glyphs.size() >= 2);
        const QRect mark = rtl ? glyphs.back() : glyphs.front();
        QCOMPARE(test::pointsRight(tile, mark, brand), std::optional<bool>(!rtl));

        drinks->click();
        QVERIFY(menu()->breadcrumb());
        auto *chevron = menu()->breadcrumb()->findChild<QLabel *>(QStringLiteral("crumbChevron"));
        QVERIFY(chevron);
        const QImage drawn = chevron->grab().toImage();
        QCOMPARE(test::pointsRight(drawn, drawn.rect(), near(palette::secondaryText)), std::optional<bool>(!rtl));
    }

    // A category tile's count takes the words it has room for and never cuts one short: the
    // whole text on one line when it fits, else its words over two lines, else the number alone.
    void categoryCountFitsItsTile_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("wide") << "whole" << 2 << QStringList{"› 2 subcategories"};
        QTest::newRow("narrow") << "longest word" << 2 << QStringList{"› 2", "subcategories"};
        QTest::newRow("narrow, one line") << "longest word" << 1 << QStringList{"› 2"};
        QTest::newRow("narrower than a word") << "less than a word" << 2 << QStringList{"› 2"};
    }
    void categoryCountFitsItsTile()
    {
        QFETCH(QString, room);
        QFETCH(int, maxLines);
        QFETCH(QStringList, lines);
        QFont small;
        small.setPointSizeF(8.5);
        const QFontMetrics metrics(small);
        const QString text = QStringLiteral("2 subcategories");
        const int word = metrics.horizontalAdvance(QStringLiteral("subcategories"));
        const int width = room == QLatin1String("whole") ? metrics.horizontalAdvance(QStringLiteral("› ") + text)
                          : room == QLatin1String("longest word") ? word + 2
                                                                  : word - 1;
        QCOMPARE(categoryCountLines(text, 2, metrics, width, maxLines), lines);
    }

    // Search: the whole menu by the name in the window's language; blanks are no search; the
    // path bar and category tiles hide while searching and come back after.
    void search()
    {
        startWithMenu();
        category("Food")->click();
        menu()->searchField()->setText(QStringLiteral("  "));
        QCOMPARE(names(), (QStringList{"Burger=SAR 12.50"}));
        menu()->searchField()->setText(QStringLiteral(" TEA"));
        QCOMPARE(names(), (QStringList{"Green Tea="}));
        QVERIFY(!menu()->breadcrumb());
        menu()->searchField()->setText(QStringLiteral("pizza"));
        QCOMPARE(menu()->messageText(), QStringLiteral("No products match your search."));
        menu()->searchField()->clear();
        QCOMPARE(menu()->depth(), 1);
        QVERIFY(menu()->breadcrumb());
        c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        menu()->searchField()->setText(QStringLiteral("شاي"));
        QCOMPARE(menu()->productTiles().size(), 1);
    }

    // With the keyboard alone: Tab leads from the register's start to the search field and on to
    // the tiles (categories first,
    // then products), and Return on a product tile adds it.
    void tabLeadsFromTheSearchToTheTiles()
    {
        startWithMenu();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // From the shortcut host, which holds the focus when the screen shows.
        auto *host = screen->findChild<PosShortcutHost *>();
        host->setFocus();
        QTest::keyClick(host, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu()->searchField()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu()->categoryTiles().front()));
        for (int i = 1; i < menu()->categoryTiles().size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu()->productTiles().front()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(state().itemCount(), qint64(1));
    }

    // A category opened from the keyboard hands the focus to the first tile of its level.
    void keyboardOpenedCategoryKeepsTheFocusInTheTiles()
    {
        startWithMenu();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        menu()->searchField()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(category("Drinks")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(menu()->depth(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu()->categoryTiles().front()));
    }

    // The breadcrumb pressed from the keyboard keeps the keyboard in the menu: one level up it
    // is on the new bar's back arrow, at the top on the first tile.
    void breadcrumbByKeyboardKeepsTheKeyboard()
    {
        startWithMenu();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        category("Drinks")->click();
        category("Hot")->click();
        QCOMPARE(menu()->depth(), 2);
        auto *back = menu()->breadcrumb()->findChild<QToolButton *>(QStringLiteral("backButton"));
        back->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(back->hasFocus());
        QTest::keyClick(back, Qt::Key_Space);
        QTRY_COMPARE(menu()->depth(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu()->breadcrumb()->findChild<QToolButton *>(QStringLiteral("backButton"))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(menu()->depth(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu()->categoryTiles().front()));
        // A crumb too: "All" from two levels down.
        category("Drinks")->click();
        category("Hot")->click();
        QAbstractButton *all = menu()->breadcrumb()->crumbs().front();
        all->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(all->hasFocus());
        QTest::keyClick(all, Qt::Key_Space);
        QTRY_COMPARE(menu()->depth(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu()->categoryTiles().front()));
    }

    void swipe_data()
    {
        QTest::addColumn<bool>("inCategory");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("depthAfter");
        QTest::newRow("250 in reading direction") << true << false << 250.0 << 0;
        QTest::newRow("249") << true << false << 249.0 << 1;
        QTest::newRow("other direction") << true << false << -400.0 << 1;
        QTest::newRow("right to left reads leftwards") << true << true << -250.0 << 0;
        QTest::newRow("at the root") << false << false << 900.0 << 0;
    }

    void swipe()
    {
        QFETCH(bool, inCategory);
        QFETCH(bool, rtl);
        QFETCH(double, speed);
        QFETCH(int, depthAfter);
        startWithMenu();
        menu()->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        if (inCategory) {
            category("Food")->click();
        }
        menu()->swipeEnded(speed);
        QCOMPARE(menu()->depth(), depthAfter);
    }

    // The new-sale gate: closed, a tap on an empty cart is refused before the options dialog;
    // with lines in the cart the same tap adds. Options: dismissed adds nothing, chosen adds.
    void gateAndOptions()
    {
        startWithMenu({canStartNewSaleProvider.overrideWithValue(false)});
        auto asked = std::make_shared<int>(0);
        auto answer = std::make_shared<std::optional<Json>>();
        menu()->setOptionsChooser([asked, answer](QWidget *, Json, Json) -> QCoro::Task<std::optional<Json>> {
            ++*asked;
            co_return *answer;
        });
        const Json burger = json(kMenu)["products"][2];
        test::await(menu()->addProduct(burger));
        QCOMPARE(*asked, 0);
        QCOMPARE(messenger->currentText(), QStringLiteral("New sales are unavailable until Corvane is updated"));
        QCOMPARE(state().itemCount(), qint64(0));

        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        test::await(menu()->addProduct(burger));
        QCOMPARE(*asked, 1);
        QCOMPARE(state().itemCount(), qint64(1));
        *answer = json(R"({"10":100})");
        test::await(menu()->addProduct(burger));
        QCOMPARE(state().itemCount(), qint64(2));
    }

    // 1080 pixels: three panels side by side; 1079: one scrolling column.
    void layoutByWidth()
    {
        startWithMenu();
        screen->sellingPanels()->resize(1080, 700);
        QVERIFY(screen->sellingPanels()->isWide());
        screen->sellingPanels()->resize(1079, 700);
        QVERIFY(!screen->sellingPanels()->isWide());
        QCOMPARE(menu()->height(), 420);
    }

    // A product with options, tapped online: the options dialog opens, and what is chosen there
    // is what the cloud cart is asked to add.
    void chosenOptionsReachTheCloudCart()
    {
        reg->addProduct(3, QStringLiteral("Burger"), 12.5,
                        Json::array({Json{{"id", 10}, {"name", "Size"}, {"values", {{{"id", 100}, {"label", "Large"}, {"price", 3}}}}}}));
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        QVERIFY(test::waitFor([this] { return menu()->productTiles().size() == 2; }));
        ProductTile *burger = nullptr;
        for (ProductTile *tile : menu()->productTiles()) {
            if (tile->name() == QStringLiteral("Burger")) {
                burger = tile;
            }
        }
        QVERIFY(burger);
        burger->click();
        OptionsDialog *dialog = nullptr;
        QVERIFY(test::waitFor([&] {
            dialog = window->findChild<OptionsDialog *>();
            return dialog && dialog->isVisible();
        }));
        dialog->choose(QStringLiteral("10"), 100);
        dialog->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
        const QString items = QStringLiteral("cart/") + c->notifier(posControllerProvider).cartId() + QStringLiteral("/items");
        QVERIFY(test::waitFor([&] { return cloud->requestsTo("POST", items).size() == 1; }));
        const Json body = cloud->requestsTo("POST", items).front().json();
        QCOMPARE(jsonWhole(body["product_id"]), std::optional<qint64>(3));
        QCOMPARE(jsonWhole(body["options"]["10"]), std::optional<qint64>(100));
        QVERIFY(test::waitFor([this] { return state().fmt("total") == QStringLiteral("SAR 15.50"); }));
    }

    // A register opened in Arabic and switched to English (and back) keeps its screen and its
    // cart; every panel then reads the new language in its direction, the order panel too.
    void languageSwitchKeepsTheRegister()
    {
        start(false, {}, QStringLiteral("ar"));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1, 2));
        QTRY_COMPARE(state().itemCount(), qint64(2));
        OrderPanel *order = screen->findChild<OrderPanel *>();
        QTRY_COMPARE(order->rows().size(), std::size_t(1));
        const QWidget *selling = screen->sellingPanels();
        const auto texts = [order] {
            QStringList out;
            for (const QLabel *label : order->findChildren<QLabel *>()) {
                out << label->text();
            }
            return out;
        };
        QVERIFY(texts().contains(AppLocalizations("ar").t("Order type")));

        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *host = screen->findChild<PosShortcutHost *>();
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("en")}) {
            const AppLocalizations l10n(language);
            // The keyboard on a tile, which the switch makes again: it stays with the register.
            QTRY_VERIFY(!menu()->productTiles().isEmpty());
            menu()->productTiles().front()->setFocus(Qt::TabFocusReason);
            c->notifier(localeProvider).setLanguage(language);
            QTRY_COMPARE(order->rows().size(), std::size_t(1));
            QVERIFY(QApplication::focusWidget() && (QApplication::focusWidget() == host || host->isAncestorOf(QApplication::focusWidget())));
            QCOMPARE(screen->mode(), PosScreen::Mode::selling);
            QCOMPARE(screen->sellingPanels(), selling);
            QCOMPARE(state().itemCount(), qint64(2));
            QVERIFY2(texts().contains(l10n.t("Order type")), qPrintable(texts().join(" | ")));
            QCOMPARE(order->findChild<QPushButton *>(QStringLiteral("customerField"))->accessibleName(), l10n.t("Select Customer"));
            QCOMPARE(order->orderTypeChips().front()->accessibleName(), l10n.t("Takeaway"));
            QCOMPARE(order->findChild<QComboBox *>(QStringLiteral("waiterField"))->accessibleName(), l10n.t("Select Waiter"));
            const Qt::LayoutDirection direction = l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight;
            for (QWidget *panel : std::initializer_list<QWidget *>{screen->menuPanel(), order, screen->totalsPanel()}) {
                QCOMPARE(panel->layoutDirection(), direction);
            }
            for (const QWidget *w : order->findChildren<QWidget *>()) {
                QVERIFY2(w->layoutDirection() == direction || w->testAttribute(Qt::WA_SetLayoutDirection),
                         qPrintable(w->metaObject()->className()));
            }
        }
    }

    // The waiter drop-down shows the navy focus ring while it has the keyboard, and none without.
    void waiterFieldShowsItsFocusRing()
    {
        start(false);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        QComboBox *waiter = screen->findChild<OrderPanel *>()->findChild<QComboBox *>(QStringLiteral("waiterField"));
        QTRY_VERIFY(waiter->isVisible());
        const auto ringed = [waiter] {
            QCoreApplication::processEvents();
            const QImage image = waiter->grab().toImage();
            const QColor c = image.pixelColor(int(image.devicePixelRatio()), image.height() / 2);
            return std::abs(c.red() - palette::secondary.red()) + std::abs(c.green() - palette::secondary.green())
                       + std::abs(c.blue() - palette::secondary.blue())
                   < 40;
        };
        QVERIFY(!ringed());
        waiter->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(waiter->hasFocus());
        QVERIFY(ringed());
    }

    // The stacked register (below 1080 pixels), in both languages, with and without a table: each
    // panel is as high as its content asks, so nothing lies under the next panel and nothing is
    // cut: the cart shows its line whole, the totals column (quick actions first) does not scroll
    // inside the scrolling page, and in Arabic the line's texts and the table's name stand at
    // the start of their lines (the right), the line's total at its end.
    void stackedRegisterShowsEveryPanelWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("table");
        for (const char *language : {"en", "ar"}) {
            QTest::addRow("%s", language) << QString::fromLatin1(language) << false;
            QTest::addRow("%s with a table", language) << QString::fromLatin1(language) << true;
        }
    }
    void stackedRegisterShowsEveryPanelWhole()
    {
        QFETCH(QString, language);
        QFETCH(bool, table);
        start(false, {}, language);
        window->resize(1024, 700);
        screen->resize(window->size());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        QVERIFY(!screen->sellingPanels()->isWide());
        if (table) {
            c->notifier(posOrderTypeProvider).set(QStringLiteral("dine_in"));
            c->notifier(posSelectedTableProvider).set(json(R"({"id":4,"name":"T4","zone":"Window","floor":"Ground floor"})"));
        }
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        auto *order = screen->findChild<OrderPanel *>();
        QTRY_COMPARE(order->rows().size(), std::size_t(1));
        const auto inside = [](QWidget *part, QWidget *room) {
            return room->rect().contains(QRect(part->mapTo(room, QPoint(0, 0)), part->size()));
        };
        // The line whole in the cart's view.
        auto *cart = order->findChild<QScrollArea *>(QStringLiteral("cartScroll"));
        CartItemRow *row = order->rows().front();
        QTRY_VERIFY2(inside(row, cart->viewport()),
                     qPrintable(QStringLiteral("line %1 high in a cart view %2 high").arg(row->height()).arg(cart->viewport()->height())));
        QCOMPARE(cart->verticalScrollBar()->maximum(), 0);
        // The totals column whole: no scrolling inside it, the quick actions inside the panel.
        TotalsPanel *totals = screen->totalsPanel();
        QTRY_VERIFY2(totals->width() > 900, qPrintable(QString::number(totals->width())));
        QTRY_COMPARE(totals->findChild<QScrollArea *>(QStringLiteral("totalsScroll"))->verticalScrollBar()->maximum(), 0);
        for (QToolButton *tile : {totals->tablesTile(), totals->ordersTile(), totals->cashTile(), totals->drawerTile()}) {
            const QRect at(tile->mapTo(totals, QPoint(0, 0)), tile->size());
            QVERIFY2(inside(tile, totals), qPrintable(QStringLiteral("tile at %1,%2 %3x%4 in a panel %5x%6")
                                                           .arg(at.x())
                                                           .arg(at.y())
                                                           .arg(at.width())
                                                           .arg(at.height())
                                                           .arg(totals->width())
                                                           .arg(totals->height())));
        }
        // The panels one under the other, none over the next.
        QVERIFY(order->geometry().bottom() < totals->geometry().top());
        auto *table4 = order->findChild<QLabel *>(QStringLiteral("tableName"));
        QCOMPARE(table4->isVisible(), table);
        // Where the texts stand: at the start of the line in the window's direction.
        const bool rtl = language == QLatin1String("ar");
        // Absolutely: not by the text's own direction.
        const auto sideOf = [](const QLabel *label) {
            return label->alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignAbsolute);
        };
        const auto startsAtLineStart = [rtl, sideOf](const QLabel *label) {
            return sideOf(label) == ((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
        };
        for (const char *name : {"nameLabel", "optionsLabel"}) {
            QVERIFY2(startsAtLineStart(row->findChild<QLabel *>(QString::fromLatin1(name))), name);
        }
        QVERIFY(startsAtLineStart(table4));
        const QLabel *total = row->findChild<QLabel *>(QStringLiteral("totalLabel"));
        QCOMPARE(sideOf(total), (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute);
    }

    // The box of changes not seen in the cloud yet (a clear whose answer was lost) stands over the
    // stacked register's cart without taking the cart's room: the lines, a custom-price mark
    // with them, stay whole in the cart's view, in both languages.
    void stackedCartKeepsItsRoomUnderThePendingBox_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void stackedCartKeepsItsRoomUnderThePendingBox()
    {
        QFETCH(QString, language);
        start(false, {}, language);
        window->resize(1024, 700);
        screen->resize(window->size());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        QVERIFY(!screen->sellingPanels()->isWide());
        PosController &engine = c->notifier(posControllerProvider);
        reg->addProduct(2, QStringLiteral("Soup"), 16);
        test::await(engine.addItem(1, 1));
        test::await(engine.addItem(2, 1));
        QTRY_VERIFY(state().items().size() == 2 && !jsonBool(state().items().back(), "optimistic", false));
        test::await(engine.setItemPrice(jsonTextOf(state().items().front(), "id"), 3.0));
        QTRY_VERIFY(jsonBool(state().items().front(), "is_price_overridden", false));
        const QString path = QStringLiteral("cart/") + cartId() + QStringLiteral("/clear");
        cloud->spoil("DELETE", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        runDetached(engine.clearCart(), QStringLiteral("test-lost-clear"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(path), 1);
        auto *order = screen->findChild<OrderPanel *>();
        auto *pending = order->findChild<QLabel *>(QStringLiteral("cartPending"));
        QTRY_VERIFY(pending->isVisible());
        QCOMPARE(order->rows().size(), std::size_t(2));
        auto *cart = order->findChild<QScrollArea *>(QStringLiteral("cartScroll"));
        for (CartItemRow *row : order->rows()) {
            QTRY_VERIFY2(cart->viewport()->rect().contains(QRect(row->mapTo(cart->viewport(), QPoint(0, 0)), row->size())),
                         qPrintable(QStringLiteral("line %1 high at %2 in a cart view %3 high")
                                        .arg(row->height())
                                        .arg(row->mapTo(cart->viewport(), QPoint(0, 0)).y())
                                        .arg(cart->viewport()->height())));
            QVERIFY(row->height() >= row->minimumHeight());
        }
        QCOMPARE(cart->verticalScrollBar()->maximum(), 0);
        QVERIFY(order->geometry().bottom() < screen->totalsPanel()->geometry().top());
        cloud->releaseHeld();
    }

    // Side by side in the room that 1366 pixels leave beside an expanded rail, the restaurant's
    // four order types (the sample restaurant's) all show, none scrolled away and none with a
    // shortened label, in both languages.
    void orderTypeChipsFitBesideAnExpandedRail_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void orderTypeChipsFitBesideAnExpandedRail()
    {
        QFETCH(QString, language);
        reg->setConfigurationKey("order_types", json(R"([{"id":"takeaway"},{"id":"dine_in"},{"id":"pick_up"},{"id":"delivery"}])"));
        start(false, {}, language);
        window->resize(1100, 700);
        screen->resize(window->size());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        QVERIFY(screen->sellingPanels()->isWide());
        auto *order = screen->findChild<OrderPanel *>();
        QTRY_COMPARE(order->orderTypeChips().size(), std::size_t(4));
        auto *strip = qobject_cast<QScrollArea *>(order->orderTypeChips().front()->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(strip);
        QTRY_COMPARE(strip->horizontalScrollBar()->maximum(), 0);
        for (QPushButton *chip : order->orderTypeChips()) {
            QCOMPARE(chip->text().section(QLatin1Char('\n'), 1), chip->accessibleName());
            const QRect shown(chip->mapTo(strip->viewport(), QPoint(0, 0)), chip->size());
            // (A pixel of slack: right to left, the strip lays its first chip flush with its edge.)
            QVERIFY2(strip->viewport()->rect().adjusted(-1, 0, 1, 0).contains(shown), qPrintable(QStringLiteral("%1 at %2..%3 in %4")
                                                                               .arg(chip->accessibleName())
                                                                               .arg(shown.left())
                                                                               .arg(shown.right())
                                                                               .arg(strip->viewport()->width())));
        }
    }

    // The wheel over the register's drop-downs (discount, waiter) scrolls the register and leaves
    // the bill as it is, also over a drop-down that has the keyboard focus (a click to choose
    // leaves it there).
    void wheelScrollsPastTheDropDowns()
    {
        reg->addDiscount(json(R"({"id":1,"name":"SAR 5 off","type":"fixed","value":5})"));
        reg->addDiscount(json(R"({"id":2,"name":"Staff 10%","type":"percentage","value":10})"));
        start(false);
        window->resize(1024, 700); // one scrolling column
        screen->resize(window->size());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        QComboBox *discount = screen->totalsPanel()->findChild<QComboBox *>(QStringLiteral("discountBox"));
        QComboBox *waiter = screen->findChild<OrderPanel *>()->findChild<QComboBox *>(QStringLiteral("waiterField"));
        QTRY_VERIFY(discount->isEnabled());
        emit discount->activated(0);
        QTRY_COMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("SAR 5 off"));
        QTRY_COMPARE(discount->currentIndex(), 0);
        for (QComboBox *box : {discount, waiter}) {
            const int index = box->currentIndex();
            const int scrolled = scrolledAround(box);
            turnWheel(box, 1);
            QCOMPARE(box->currentIndex(), index);
            QVERIFY(!box->hasFocus());
            QVERIFY(scrolledAround(box) > scrolled);
        }
        roundTrip();
        QCOMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("SAR 5 off"));

        discount->setFocus(Qt::MouseFocusReason);
        const int scrolled = scrolledAround(discount);
        turnWheel(discount, 1);
        QCOMPARE(discount->currentIndex(), 0);
        QVERIFY(scrolledAround(discount) > scrolled);
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("cart/") + cartId() + QStringLiteral("/discounts/2")).size(), std::size_t(0));
        QCOMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("SAR 5 off"));
    }

    // A discount applied to the cart adds its line to the summary in the room kept for it: Pay
    // & Fire stays where it was, in the stacked register at 1024 as in the wide one.
    void payStaysPutWhenADiscountApplies_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024") << QSize(1024, 740);
        QTest::newRow("1366") << QSize(1366, 740);
    }
    void payStaysPutWhenADiscountApplies()
    {
        QFETCH(QSize, size);
        reg->addDiscount(json(R"({"id":1,"name":"SAR 5 off","type":"fixed","value":5})"));
        start(false);
        window->resize(size);
        screen->resize(window->size());
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        QPushButton *pay = screen->findChild<QPushButton *>(QStringLiteral("payButton"));
        QComboBox *discount = screen->totalsPanel()->findChild<QComboBox *>(QStringLiteral("discountBox"));
        QTRY_VERIFY(discount->isEnabled());
        // The stacked register gives its panels their heights over a few layout passes.
        QTRY_VERIFY(screen->totalsPanel()->findChild<QWidget *>(QStringLiteral("invoiceRoom")));
        QPoint before(-1, -1);
        QTRY_VERIFY(std::exchange(before, pay->mapTo(window.get(), QPoint(0, 0))) == pay->mapTo(window.get(), QPoint(0, 0)));
        emit discount->activated(0);
        const auto discounted = [this] {
            for (const auto &[label, value] : screen->totalsPanel()->summaryRows()) {
                if (label.startsWith(QLatin1String("Discount"))) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(discounted());
        QPoint after(-1, -1);
        QTRY_VERIFY(std::exchange(after, pay->mapTo(window.get(), QPoint(0, 0))) == pay->mapTo(window.get(), QPoint(0, 0)));
        QCOMPARE(after, before);
    }

    // A discount changed with its answer lost: the register shows the cloud's cart, so its total
    // is the one Pay & Fire charges. The cloud made the change: nothing failed, and no failure is
    // told.
    void lostDiscountAnswerShowsTheCloudsTotal()
    {
        reg->addDiscount(json(R"({"id":1,"name":"SAR 5 off","type":"fixed","value":5})"));
        reg->addDiscount(json(R"({"id":2,"name":"Staff 10%","type":"percentage","value":10})"));
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1, 4));
        QComboBox *discount = screen->totalsPanel()->findChild<QComboBox *>(QStringLiteral("discountBox"));
        QTRY_VERIFY(discount->isEnabled());
        emit discount->activated(0);
        QTRY_COMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("SAR 5 off"));
        const QString path = QStringLiteral("cart/") + cartId() + QStringLiteral("/discounts/2");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::dropAnswer);
        QTRY_VERIFY(discount->isEnabled());
        emit discount->activated(1);
        QTRY_COMPARE(cloud->requestsTo("POST", path).size(), std::size_t(1));
        const QString cloudTotal = jsonTextOf(reg->cart(cartId())["total"], "formatted");
        QTRY_COMPARE(screen->totalsPanel()->totalAmount()->text(), cloudTotal);
        QTRY_COMPARE(discount->currentIndex(), 1);
        QCOMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("Staff 10%"));
        roundTrip();
        QVERIFY(!state().error);
        QCOMPARE(messenger->currentText(), QString());
    }

    // A Soup held past the time-out lands after its window, on the next sale: the register
    // takes it off and says so in the window's language. Until it lands, the next sale's panel
    // shows nothing of it: it was never part of that sale.
    void aChangeLandingOnTheNextSaleIsTakenOffAndTold_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
    }
    void aChangeLandingOnTheNextSaleIsTakenOffAndTold()
    {
        QFETCH(QString, language);
        reg->addProduct(2, QStringLiteral("Soup"), 16);
        start(false, {}, language);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        PosController &engine = c->notifier(posControllerProvider);
        test::await(engine.addItem(1));
        QTRY_COMPARE(reg->cart(cartId())["items"].size(), std::size_t(1));
        const QString path = QStringLiteral("cart/") + cartId() + QStringLiteral("/items");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        test::await(engine.addItem(2));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(path), 1);
        QTRY_COMPARE(messenger->currentText(), AppLocalizations::of(*c).t(QString::fromUtf8(kCartAnswerLostMessage)));
        messenger->hideCurrent();
        QVERIFY(clock->passWindow());
        // The Soup unseen in its time: sent to the kitchen without it on the cashier's word.
        std::vector<quint64> unseen;
        try {
            test::await(c->notifier(posControllerProvider).submit(QString::fromLatin1(kSendToKitchen), QStringLiteral("takeaway"), QString()));
        } catch (const CartChangedBeforeSubmit &stop) {
            for (const Json &change : stop.unseen()) {
                unseen.push_back(jsonWhole(change["number"]).value_or(0));
            }
        }
        QCOMPARE(unseen.size(), std::size_t(1));
        c->notifier(posControllerProvider).chargeWithoutOpenChanges(unseen);
        test::await(c->notifier(posControllerProvider).submit(QString::fromLatin1(kSendToKitchen), QStringLiteral("takeaway"), QString()));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(reg->orders().begin()->second.quantities, (std::map<qint64, qint64>{{1, 1}}));
        test::await(c->future(posControllerProvider));
        test::await(c->notifier(posControllerProvider).addItem(1));
        QTRY_COMPARE(reg->cart(cartId())["items"].size(), std::size_t(1));
        QTRY_COMPARE(screen->totalsPanel()->totalAmount()->text(), QStringLiteral("SAR 4.50"));
        auto *pending = screen->findChild<QLabel *>(QStringLiteral("cartPending"));
        QVERIFY(pending);
        roundTrip();
        QVERIFY2(!pending->isVisible(), qPrintable(pending->text()));
        QVERIFY(!state().cart.contains("open_lines"));

        cloud->releaseHeld();
        QVERIFY(clock->passLateInterval());
        const QString told = AppLocalizations::of(*c).t(QString::fromUtf8(kCartChangeTakenBackMessage));
        QTRY_COMPARE(messenger->currentText(), told);
        if (language == "ar") {
            QVERIFY(told != QString::fromUtf8(kCartChangeTakenBackMessage));
        }
        QTRY_COMPARE(reg->cart(cartId())["items"].size(), std::size_t(1));
        QCOMPARE(jsonWhole(reg->cart(cartId())["items"][0]["item"]["id"]), std::optional<qint64>(1));
        QTRY_COMPARE(screen->totalsPanel()->totalAmount()->text(), QStringLiteral("SAR 4.50"));
    }

    // A change whose answer is slow says so on its line after a moment ("Sending…"), quietly,
    // before it is ever counted lost, and the mark goes with its answer: a tap (its pending line)
    // and a quantity change of a line the cloud holds. Until then the line looks as any other.
    void aSlowChangeSaysSendingOnItsLine_data()
    {
        QTest::addColumn<bool>("tap");
        QTest::newRow("a tap") << true;
        QTest::newRow("a quantity") << false;
    }
    void aSlowChangeSaysSendingOnItsLine()
    {
        QFETCH(bool, tap);
        reg->addProduct(2, QStringLiteral("Soup"), 16);
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        PosController &engine = c->notifier(posControllerProvider);
        QString lineId;
        if (tap) {
            cloud->spoil("POST", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + cartId() + QStringLiteral("/items"))),
                         test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
            test::await(engine.addItem(2));
            lineId = jsonTextOf(state().items().back(), "id");
        } else {
            test::await(engine.addItem(2));
            QTRY_VERIFY(!state().items().empty() && !jsonBool(state().items().back(), "optimistic", false));
            lineId = jsonTextOf(state().items().back(), "id");
            cloud->spoil("PUT", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + cartId() + QStringLiteral("/items/") + lineId)),
                         test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
            runDetached(engine.setQty(lineId, 2), QStringLiteral("test-slow-qty"));
        }
        QTRY_COMPARE(cloud->heldCount(), 1);
        const auto sendingShown = [this, &lineId] {
            auto *row = screen->findChild<CartItemRow *>(QStringLiteral("cart-line-") + lineId);
            auto *mark = row ? row->findChild<QLabel *>(QStringLiteral("sendingMark")) : nullptr;
            return mark && mark->isVisibleTo(row);
        };
        QVERIFY(screen->findChild<CartItemRow *>(QStringLiteral("cart-line-") + lineId));
        QVERIFY(clock->advance(PosController::kSendingMarkMs - 100));
        QVERIFY(!sendingShown());
        QVERIFY(clock->advance(200));
        QTRY_VERIFY(sendingShown());
        auto *row = screen->findChild<CartItemRow *>(QStringLiteral("cart-line-") + lineId);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("sendingMark"))->text(), QStringLiteral("\u21BB Sending…"));
        QVERIFY(!state().error); // quietly: nothing failed
        cloud->releaseHeld();
        if (tap) {
            QTRY_VERIFY(!state().items().empty() && !jsonBool(state().items().back(), "optimistic", false));
            QVERIFY(!jsonBool(state().items().back(), "sending", false));
        } else {
            QTRY_VERIFY(!sendingShown());
            QCOMPARE(jsonWhole(state().items().back()["qty"]), std::optional<qint64>(2));
        }
    }

    // A Soup whose answer was lost shows in the box over the cart as pending, beside the cloud's
    // lines, and the message says so in amber (it is not lost for good: it stays marked). It goes
    // from the box when the Soup lands (its line shows), or when its late look ends unseen, the
    // cashier then told which change did not apply.
    void aPendingChangeShowsOverTheCartUntilItLandsOrEnds_data()
    {
        QTest::addColumn<bool>("lands");
        QTest::newRow("it lands") << true;
        QTest::newRow("never seen") << false;
    }
    void aPendingChangeShowsOverTheCartUntilItLandsOrEnds()
    {
        QFETCH(bool, lands);
        reg->addProduct(2, QStringLiteral("Soup"), 16);
        // The menu an earlier run cached: the register names what it shows pending by it.
        PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":2,"name":"Soup","selling_price":16}]})"));
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1));
        QTRY_COMPARE(reg->cart(cartId())["items"].size(), std::size_t(1));
        const QString path = QStringLiteral("cart/") + cartId() + QStringLiteral("/items");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        test::await(c->notifier(posControllerProvider).addItem(2));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(path), 1);
        auto *pending = screen->findChild<QLabel *>(QStringLiteral("cartPending"));
        QVERIFY(pending);
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kCartAnswerLostMessage));
        QVERIFY2(messenger->styleSheet().contains(palette::amber.name()), qPrintable(messenger->styleSheet()));
        QVERIFY(pending->isVisible());
        if (lands) {
            QTRY_VERIFY(pending->isVisible());
            QVERIFY2(pending->text().contains(QStringLiteral("Soup ×1 pending…")), qPrintable(pending->text()));
            QCOMPARE(state().items().size(), std::size_t(1));
            cloud->releaseHeld();
            QVERIFY(clock->passInterval());
        } else {
            messenger->hideCurrent();
            QVERIFY(clock->advance(writeSettling().windowMs + writeSettling().lateWindowMs)); // its late look ends unseen
            QTRY_COMPARE(messenger->currentText(),
                         QStringLiteral("Not seen in the cloud, so not applied: Soup ×1. The cart shows what the cloud holds."));
        }
        QTRY_VERIFY(!pending->isVisible());
        QTRY_COMPARE(state().items().size(), std::size_t(lands ? 2 : 1));
        if (!lands) {
            cloud->releaseHeld();
        }
    }

    // Pay & Fire pressed while a discount is on its way, whose answer is then lost: the red
    // message says so, and the notice that the sale waits comes back after it.
    void theSaleWaitingIsToldAfterALostAnswer()
    {
        reg->addDiscount(json(R"({"id":2,"name":"Staff 10%","type":"percentage","value":10})"));
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1, 4));
        QTRY_COMPARE(reg->cart(cartId())["items"].size(), std::size_t(1));
        const QString path = QStringLiteral("cart/") + cartId() + QStringLiteral("/discounts/2");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        runDetached(c->notifier(posControllerProvider).applyDiscount(2), QStringLiteral("test-discount"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        TotalsActionButton *pay = screen->totalsPanel()->findChild<TotalsActionButton *>(QStringLiteral("payButton"));
        QTRY_VERIFY(pay->isEnabled());
        pay->click();
        QTRY_VERIFY(pay->isBusy());
        QCOMPARE(test::giveUp(path), 1);
        const AppLocalizations l10n = AppLocalizations::of(*c);
        QTRY_COMPARE(messenger->currentText(), l10n.t(QString::fromUtf8(kCartAnswerLostMessage)));
        messenger->hideCurrent();
        QTRY_COMPARE(messenger->currentText(), l10n.t(QString::fromUtf8(kWriteCheckingMessage)));
        QVERIFY(pay->isBusy());
        QVERIFY(reg->orders().empty());
        // The discount lands: the register shows it and asks before charging.
        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QPointer<ChangedCartDialog> question = test::visibleDialog<ChangedCartDialog>(window.get());
        QVERIFY(question);
        question->reject();
        QTRY_VERIFY(!pay->isBusy());
        QVERIFY(reg->orders().empty());
    }

    // A held cart whose read fails: the held orders list says so and keeps it; the open cart stays.
    void failedResumeIsTold()
    {
        start(false);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        test::await(c->notifier(posControllerProvider).hold(QStringLiteral("A"), QStringLiteral("takeaway")));
        test::await(c->future(posControllerProvider));
        const HeldCart held = c->read(heldCartsProvider).front();
        cloud->on("GET", QStringLiteral("cart/") + held.id, FakeAnswer::json(500, json(R"({"message":"Server Error"})")));
        HeldOrdersDialog dialog(*c, nullptr);
        dialog.show();
        QCOMPARE(dialog.rowCount(), 1);
        QVERIFY(dialog.failureLabel()->isHidden());
        dialog.resumeButton(0)->click();
        QTRY_VERIFY(dialog.failureLabel()->isVisible());
        QCOMPARE(dialog.failureLabel()->text(), AppLocalizations::of(*c).t(QString::fromUtf8(kCloudFailedMessage)));
        QCOMPARE(dialog.rowCount(), 1);
        QVERIFY(cartId() != held.id);
    }

    // Pay & Fire by mouse: the button has the keyboard when it is disabled for the payment; the
    // keyboard stays with the register (not the menu's search field), so once the payment dialog
    // closes F12 works again.
    void payByMouseLeavesTheShortcutsWorking()
    {
        start(false);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        TotalsPanel *totals = screen->totalsPanel();
        QTRY_VERIFY(totals->findChild<TotalsActionButton *>(QStringLiteral("payButton"))->isEnabled());
        auto *host = screen->findChild<PosShortcutHost *>();
        const auto inRegister = [host] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == host || host->isAncestorOf(focus)) && !posTextInputHasFocus();
        };
        QTest::mouseClick(totals->findChild<TotalsActionButton *>(QStringLiteral("payButton")), Qt::LeftButton);
        QPointer<QDialog> dialog;
        QTRY_VERIFY((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())));
        dialog->reject();
        // The order was made, its payment left pending: the register starts an empty cart. A new
        // line makes the pay button usable again.
        QTRY_VERIFY(!screen->findChild<SubmitFlow *>()->isBusy());
        QTRY_VERIFY(state().items().empty());
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        QTRY_VERIFY(totals->findChild<TotalsActionButton *>(QStringLiteral("payButton"))->isEnabled());
        window->activateWindow(); // as the window manager does once the dialog has gone
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY2(inRegister(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        QTRY_VERIFY(!dialog);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QTRY_VERIFY((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())));
        dialog->reject();
    }

    // Editing an order on which a write is still being checked: the edit banner says so, and
    // its long text (longer in Arabic) wraps inside the banner; the register asks for no more
    // width than before, and the menu's tiles keep their size.
    void checkingBannerKeepsTheRegisterWidth_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // The small screen and the wide one, less the title bar, the shell's bars and its rail.
        QTest::newRow("English, 1366") << QStringLiteral("en") << QSize(1366 - 64, 768 - 28 - 104);
        QTest::newRow("Arabic, 1024") << QStringLiteral("ar") << QSize(1024 - 64, 768 - 28 - 104);
    }
    void checkingBannerKeepsTheRegisterWidth()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        start(false, {}, language);
        window->resize(size);
        screen->resize(size);
        QVERIFY(waitMode(PosScreen::Mode::selling));
        test::await(engine().addItem(1, 1));
        test::await(engine().submit(QString::fromLatin1(kSendToKitchen), QStringLiteral("takeaway"), QString()));
        const qint64 orderId = reg->orders().begin()->first;
        test::await(engine().beginEdit(Json(orderId)));
        auto *banner = screen->findChild<QWidget *>(QStringLiteral("editBanner"));
        QTRY_VERIFY(banner && banner->isVisible());
        QTRY_VERIFY(!menu()->productTiles().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int minimum = screen->minimumSizeHint().width();
        const int bannerMinimum = banner->minimumSizeHint().width();
        const int menuWidth = menu()->width();
        const QSize tile = menu()->productTiles().front()->size();

        OpenWrite payment;
        payment.paths = {QStringLiteral("orders/%1").arg(orderId)};
        payment.kind = QStringLiteral("payment");
        QVERIFY(c->notifier(openWritesProvider).add(payment));
        const QString checking = AppLocalizations::of(*c).t(QString::fromUtf8(kWriteCheckingMessage));
        QLabel *text = nullptr;
        QTRY_VERIFY([&] {
            for (QLabel *label : banner->findChildren<QLabel *>()) {
                if (label->text().contains(checking)) {
                    text = label;
                }
            }
            return text != nullptr;
        }());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The text wraps: it asks at most for room for its widest word.
        int widestWord = 0;
        for (const QString &word : text->text().split(QLatin1Char(' '))) {
            widestWord = std::max(widestWord, QFontMetrics(text->font()).horizontalAdvance(word));
        }
        QVERIFY(banner->minimumSizeHint().width() <= bannerMinimum + widestWord);
        QCOMPARE(screen->minimumSizeHint().width(), minimum);
        QCOMPARE(screen->width(), size.width());
        QCOMPARE(menu()->width(), menuWidth);
        QTRY_COMPARE(menu()->productTiles().front()->size(), tile);
        QVERIFY(window->rect().contains(QRect(banner->mapTo(window.get(), QPoint(0, 0)), banner->size())));
    }

    // In a 1366x768 till (less the title bar, the shell's bars and its rail) the totals column
    // shows its whole content, the four action buttons included, without scrolling, in both
    // languages, also with the entry of a held order above them (its gaps then tighter).
    void totalsColumnFitsTheWideWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("held");
        QTest::newRow("en") << QStringLiteral("en") << false;
        QTest::newRow("ar") << QStringLiteral("ar") << false;
        QTest::newRow("en, a held order") << QStringLiteral("en") << true;
        QTest::newRow("ar, a held order") << QStringLiteral("ar") << true;
    }
    void totalsColumnFitsTheWideWindow()
    {
        QFETCH(QString, language);
        QFETCH(bool, held);
        // Discounts offered: the summary keeps a discount line's room.
        reg->addDiscount(json(R"({"id":1,"name":"SAR 5 off","type":"fixed","value":5})"));
        start(false);
        c->notifier(localeProvider).setLanguage(language);
        window->resize(1366 - 64, 768 - 28 - 104);
        screen->resize(window->size());
        QVERIFY(waitMode(PosScreen::Mode::selling));
        if (held) {
            test::await(c->notifier(posControllerProvider).addItem(1, 1));
            test::await(c->notifier(posControllerProvider).hold(QStringLiteral("Walk-in"), QStringLiteral("takeaway")));
            QTRY_VERIFY(screen->totalsPanel()->findChild<QPushButton *>(QStringLiteral("heldOrders"))->isVisible());
        }
        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        TotalsPanel *totals = screen->totalsPanel();
        QTRY_VERIFY(totals->findChild<TotalsActionButton *>(QStringLiteral("payButton"))->isEnabled());
        QVERIFY(screen->sellingPanels()->isWide());
        auto *scroll = totals->findChild<QScrollArea *>(QStringLiteral("totalsScroll"));
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // Nothing squeezed either: the column at its own height fits the panel.
        QTRY_VERIFY2(totals->stackedHeight() <= scroll->height(),
                     qPrintable(QStringLiteral("%1 in %2").arg(totals->stackedHeight()).arg(scroll->height())));
        for (QWidget *button : std::initializer_list<QWidget *>{totals->findChild<TotalsActionButton *>(QStringLiteral("payButton")), totals->findChild<TotalsActionButton *>(QStringLiteral("kitchenButton")), totals->findChild<TotalsActionButton *>(QStringLiteral("holdButton")), totals->findChild<TotalsActionButton *>(QStringLiteral("clearButton"))}) {
            const QRect shown(button->mapTo(window.get(), QPoint(0, 0)), button->size());
            QVERIFY2(window->rect().contains(shown), qPrintable(button->accessibleName()));
        }
    }
};

CORVANE_TEST_MAIN(TestPosScreen, QApplication)
#include "test_pos_screen.moc"
