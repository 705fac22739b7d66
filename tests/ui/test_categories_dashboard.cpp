// The categories screen and the dashboard against the fake cloud: the cards a category list
// makes in either language, the search, what the permissions show, the form opened from a card,
// deleting, and a change of restaurant; the dashboard's requests, counts and recent orders.

#include "support/open_writes_probe.h"
#include "data/admin/rest_providers.h"
#include "data/catalog/categories.h"
#include "data/locale/locale_store.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_admin_cloud.h"
#include "support/fake_cloud.h"
#include "support/held_timer.h"
#include "support/temp_app_data.h"
#include "support/test_clock.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/admin/dashboard_screen.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/catalog/categories_screen.h"
#include "ui/l10n/failure_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeAnswer;

namespace {

// Five categories of one menu: two at the top, one below each of them, and one whose parent is
// not in the list.
std::vector<Json> boardCategories()
{
    // The records mix the shapes a name and a parent can take: a name as JSON text, as an object
    // with one or two languages, as plain text and as an empty object; a parent as null, "#", a
    // number or text, under either key. Tests that count cards rely on there being five and on the
    // ids 1 to 5.
    return {Json{{"id", 1}, {"name", "{\"en\":\"Drinks\",\"ar\":\"المشروبات\"}"}, {"parent_id", nullptr}},
            Json{{"id", 2}, {"name", Json{{"en", "Hot drinks"}, {"ar", "مشروبات ساخنة"}}}, {"parent", "1"}},
            Json{{"id", 3}, {"name", Json{{"en", "Desserts"}}}, {"parent_id", "#"}},
            Json{{"id", 4}, {"name", "Cakes"}, {"parent_id", 3}},
            Json{{"id", 5}, {"name", "{}"}, {"parent_id", 99}}};
}

// Collects the names shown at the moment of the call, in the order in which the grid holds its
// cards. It does not wait, so after anything asynchronous callers wrap it in QTRY_COMPARE or
// QTRY_VERIFY. It gives an empty list both when there is no grid and when the grid has no cards.
QStringList cardNames(QWidget *screen)
{
    QStringList names;
    if (QWidget *grid = screen->findChild<QWidget *>(QStringLiteral("categories_cards"))) {
        // The pattern is anchored at the start and left open at the end, so it takes
        // category_card_1 as well as category_card_70.
        for (QWidget *card : grid->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^category_card_")))) {
            if (auto *name = card->findChild<QLabel *>(QStringLiteral("category_name"))) {
                // The name is read from the accessible name, not from the label's text, so a card
                // must keep its full name there for these tests to find it.
                names << name->accessibleName();
            }
        }
    }
    return names;
}

} // namespace

// A window with the page stack and the messenger, and a container whose API client follows the
// restaurant code (the tests' cloud serves every code), the language and the permission set.
struct BoardsFixture {
    // Members are destroyed in reverse order, so the window goes before the container and the
    // container before the clouds, the same order as in stop(). Keep it when adding a member.
    test::TempAppData data;
    test::FakeCloud cloud;
    std::unique_ptr<test::FakeAdminCloud> admin;
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<QWidget> window;
    // Both are created with the window as parent and go with it: after stop() these pointers are
    // stale until the next start() sets them again.
    Navigator *navigator = nullptr;
    Messenger *messenger = nullptr;

    // Builds everything a screen needs, from the store up to a window on show. Tests call it first
    // and add records and routes afterwards, since the store behind seedCategories() does not
    // exist earlier. Without a permission set the screens behave as if none was loaded, which
    // offers adding, editing and deleting.
    void start(const QString &lang = QStringLiteral("en"), PermissionSet permissions = std::nullopt)
    {
        // A new store for each start, so no test sees records left by the one before. It answers
        // through the routes of the shared cloud, and a route a test adds later with cloud.on()
        // takes the place of the store's answer for that path.
        admin = std::make_unique<test::FakeAdminCloud>(cloud);
        // Set before the container exists, so that whatever in it reads the template finds the
        // fake cloud's address. stop() takes it out of the environment again.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        std::vector<Override> overrides{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule(),
            initialLocaleProvider.overrideWithValue(lang),
            userPermissionsProvider.overrideWith([permissions](Ref &) -> QCoro::Task<PermissionSet> { co_return permissions; })};
        c = std::make_unique<ProviderContainer>(std::move(overrides));
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        navigator = new Navigator(window.get());
        navigator->resize(window->size());
        messenger = new Messenger(window.get());
        test::holdMessages(messenger);
        // Screens get nothing but the container, so the page stack and the messenger have to be
        // installed in it before the first screen is made.
        c->notifier(navigatorProvider).install(navigator);
        c->notifier(messengerProvider).install(messenger);
        (void)test::await(c->future(userPermissionsProvider));
        // The window must really be on screen: isVisible() is false for a child of a hidden
        // window, and many checks below rest on it.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Screens hold a reference to the container, so the window with its pages goes first, then the
    // container, then the store. The cloud itself lives on for the next test, so its routes and
    // recorded requests are cleared; the exact request counts below depend on that. Tests that
    // never called start() pass through here too, where resetting an empty pointer does nothing.
    void stop()
    {
        window.reset();
        c.reset();
        admin.reset();
        cloud.clearRoutes();
        cloud.clearRequests();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // Fills the store directly, without a request. Call it after start() and before the screen is
    // made, so that the first read of the list already finds the five records.
    void seedCategories()
    {
        for (const Json &record : boardCategories()) {
            admin->add(QStringLiteral("categories"), record);
        }
    }

    // Makes the screen the home page and waits until its grid exists, which does not yet mean that
    // the cards are in it; callers wait for those themselves. A second call puts a new board in
    // place, and the test goes on with the one returned.
    CategoriesScreen *showCategories()
    {
        auto *screen = new CategoriesScreen(*c);
        navigator->setHome(screen);
        (void)test::waitFor([&] { return screen->findChild<QWidget *>(QStringLiteral("categories_cards")) != nullptr; });
        return screen;
    }

    // Counts requests since the last stop() by exact path: a read of "categories/2" does not add
    // to the count of "categories", so reads of the list and of a single record can be told apart.
    size_t requestsOf(const QByteArray &method, const QString &path) const { return cloud.requestsTo(method, path).size(); }
};

// QtTest runs all the slots on one object, so the fixture's members are shared by the tests and
// cleanup() has to bring them back to an empty state.
class TestCategoriesDashboard : public QObject, BoardsFixture {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and each data row, also when a check failed and
    // the test returned early, so tests need no teardown of their own.
    void cleanup() { stop(); }

    // --- categories ---------------------------------------------------------------------------

    void cards_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("shown"); // per card: display | English | parent | children
        // In English there is no second name to show, so that field stays empty. Drinks counts one
        // child because the text parent "1" of Hot drinks matches the numeric id 1. The last
        // record names parent 99, which is not in the list, so it shows no parent and adds to
        // nobody's count.
        QTest::newRow("English") << "en"
                                 << QStringList{"Drinks||-|1", "Hot drinks||Drinks|0", "Desserts||-|1", "Cakes||Desserts|0",
                                                "{}||-|0"};
        // Where an Arabic name exists it is displayed, with the English one beside it, and a
        // parent's name follows the same language. Desserts has English alone, so it is displayed
        // in English and the second name stays empty instead of repeating it.
        QTest::newRow("Arabic") << "ar"
                                << QStringList{"المشروبات|Drinks|-|1", "مشروبات ساخنة|Hot drinks|المشروبات|0",
                                               "Desserts||-|1", "Cakes||Desserts|0", "{}||-|0"};
    }
    void cards()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, shown);
        QStringList made;
        // Each card is flattened into one line of text so that a whole list compares at once. A
        // missing English name becomes an empty field and a missing parent becomes "-", as the
        // rows above write them.
        for (const CategoryCard &card : categoryCards(boardCategories(), lang)) {
            made << QStringList{card.displayName, card.englishName.value_or(QString()), card.parentName.value_or(QStringLiteral("-")),
                                QString::number(card.subcategoryCount)}
                        .join(QLatin1Char('|'));
        }
        QCOMPARE(made, shown);
    }

    void parentIds_data()
    {
        // An empty result stands for a category at the top. Null, "#", 0, the text "null" and
        // empty text all have to give it, just as a record without either key does.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("parent");
        QTest::newRow("none") << "{}" << "";
        QTest::newRow("null") << "{\"parent_id\": null}" << "";
        QTest::newRow("hash") << "{\"parent\": \"#\"}" << "";
        QTest::newRow("zero") << "{\"parent_id\": 0}" << "";
        QTest::newRow("text null") << "{\"parent_id\": \"null\"}" << "";
        QTest::newRow("empty") << "{\"parent_id\": \"\"}" << "";
        // With both keys present "parent" wins, and the number 7 comes back as the text "7", so
        // ids compare as text whichever way the cloud wrote them.
        QTest::newRow("parent before parent_id") << "{\"parent\": 7, \"parent_id\": 8}" << "7";
        QTest::newRow("parent_id") << "{\"parent_id\": \"12\"}" << "12";
    }
    void parentIds()
    {
        QFETCH(QString, record);
        QFETCH(QString, parent);
        QCOMPARE(categoryParentId(Json::parse(record.toStdString())), parent);
    }

    // One request for the whole list, with every translation and no paging; the grid shows it.
    void listIsOneRequestWithAllTranslations()
    {
        start();
        seedCategories();
        CategoriesScreen *screen = showCategories();
        // The list arrives asynchronously, so wait for the cards before looking at the requests;
        // the count of one is then taken after the answer has been shown.
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        const auto requests = cloud.requestsTo("GET", QStringLiteral("categories"));
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests.front().rawQuery, QByteArray("return_all_translations=true"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("categories_count"))->text(), QStringLiteral("5 categories"));
    }

    // In Arabic, part of an English name with blanks and capitals finds the card; the chip
    // counts what is shown; a search that finds nothing offers Clear, which brings all back.
    void searchInArabicByEnglishName()
    {
        start(QStringLiteral("ar"));
        seedCategories();
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        auto *search = screen->findChild<QLineEdit *>(QStringLiteral("categories_search"));
        // The blanks at both ends and the capitals must not matter: what is left, "hot dri", is
        // part of "Hot drinks", and the card found shows its Arabic name. The comparison right
        // after does not wait, so filtering has to be finished when setText() returns.
        search->setText(QStringLiteral("  HOT dri "));
        QCOMPARE(cardNames(screen), QStringList{"مشروبات ساخنة"});
        // For a single category Arabic uses words for "one category" without a digit, so this text
        // is not the plural pattern with a 1 in it.
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("categories_count"))->text(), QStringLiteral("فئة واحدة"));
        search->setText(QStringLiteral("pizza"));
        // The same button offers Retry when the list could not be loaded, see
        // failedListOffersRetry(); here a click on it empties the search field.
        auto *button = screen->findChild<QPushButton *>(QStringLiteral("categories_message_button"));
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        QCOMPARE(cardNames(screen).size(), qsizetype(5));
        QCOMPARE(requestsOf("GET", QStringLiteral("categories")), size_t(1)); // filtering asks nothing
    }

    void permissions_data()
    {
        QTest::addColumn<PermissionSet>("permissions");
        QTest::addColumn<bool>("add");
        QTest::addColumn<QStringList>("menu");
        // An absent set is not the same as a set without rights: with none loaded everything is
        // offered, while the next row has a set that grants nothing beyond the list and so hides
        // all three actions.
        QTest::newRow("no set loaded") << PermissionSet() << true << QStringList{"edit", "delete"};
        QTest::newRow("index only") << PermissionSet(QStringList{"admin.categories.index"}) << false << QStringList{};
        QTest::newRow("edit") << PermissionSet(QStringList{"admin.categories.edit"}) << false << QStringList{"edit"};
        // The rights are independent of each other: create shows the Add button, destroy puts
        // delete in the menu, and edit stays away because it was not granted.
        QTest::newRow("create and destroy") << PermissionSet(QStringList{"admin.categories.create", "admin.categories.destroy"})
                                            << true << QStringList{"delete"};
    }
    void permissions()
    {
        QFETCH(PermissionSet, permissions);
        QFETCH(bool, add);
        QFETCH(QStringList, menu);
        start(QStringLiteral("en"), permissions);
        seedCategories();
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        QCOMPARE(screen->findChild<QPushButton *>(QStringLiteral("categories_add"))->isVisible(), add);
        QWidget *card = screen->findChild<QWidget *>(QStringLiteral("category_card_1"));
        auto *more = card->findChild<QToolButton *>(QStringLiteral("category_more"));
        QStringList items;
        // A card without any allowed action may leave out the button altogether; that counts as an
        // empty menu here. The comparison below also fixes the order, edit before delete.
        if (more) {
            for (QAction *action : more->menu()->actions()) {
                items << action->objectName();
            }
        }
        QCOMPARE(items, menu);
        // A tap opens the form only for those who may edit.
        QTest::mouseClick(card, Qt::LeftButton);
        // Looks at the page on top of the stack, so it turns true once the form has become the
        // current page, not when it is merely created.
        const auto formOpen = [&] { return qobject_cast<ResourceFormScreen *>(navigator->currentWidget()) != nullptr; };
        if (menu.contains(QStringLiteral("edit"))) {
            QTRY_VERIFY(formOpen());
        } else {
            QTest::qWait(100); // a form that should not open would have opened by now
            QVERIFY(!formOpen());
        }
    }

    // The fresh read fails: the form opens with the card's record all the same, and the list is
    // read again when it closes unsaved.
    void failedFreshReadStillOpensTheForm()
    {
        start();
        seedCategories();
        // This route replaces the store's answer for the one record. The list is still served by
        // the store, so the board fills as usual and only the read made on opening the form fails.
        cloud.on("GET", QStringLiteral("categories/2"), FakeAnswer::refused(500, "Server error"));
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("category_card_2")), Qt::LeftButton);
        ResourceFormScreen *form = nullptr;
        // The assignment sits inside the check on purpose: it runs again on each try until the
        // current page is a form, and leaves the pointer set for the lines below.
        QTRY_VERIFY((form = qobject_cast<ResourceFormScreen *>(navigator->currentWidget())) != nullptr);
        const auto reads = cloud.requestsTo("GET", QStringLiteral("categories/2"));
        QCOMPARE(reads.size(), size_t(1));
        QCOMPARE(reads.front().rawQuery, QByteArray("return_all_translations=true"));
        QVERIFY(form->isEdit());
        // With the fresh read refused, both names can come only from the list's own record. That
        // works because the list was asked for with all translations.
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("i18n.name.en"))->text(), QStringLiteral("Hot drinks"));
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("i18n.name.ar"))->text(), QStringLiteral("مشروبات ساخنة"));
        // Nothing was changed in the form, so leaving it goes straight back to the board with no
        // question to answer.
        form->requestLeave();
        QTRY_COMPARE(requestsOf("GET", QStringLiteral("categories")), size_t(2));
        QTRY_COMPARE(navigator->currentWidget(), screen);
    }

    // An edit saved through the form is what the next list shows.
    void editSavesAndTheListFollows()
    {
        start();
        admin->add(QStringLiteral("menus"), Json{{"id", 1}, {"name", "All day"}});
        // The record carries its menu as a nested object, while a save has to send a plain
        // menu_id; the check of the body below depends on this shape.
        admin->add(QStringLiteral("categories"), Json{{"id", 3}, {"name", Json{{"en", "Desserts"}, {"ar", "الحلويات"}}}, {"slug", "desserts"},
                                                      {"menu", Json{{"id", 1}, {"name", "All day"}}}, {"is_active", true}});
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen), QStringList{"Desserts"});
        QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("category_card_3")), Qt::LeftButton);
        ResourceFormScreen *form = nullptr;
        QTRY_VERIFY((form = qobject_cast<ResourceFormScreen *>(navigator->currentWidget())) != nullptr);
        // Only the English name is changed. The body must still carry the Arabic one, since the
        // name is sent as one object with its languages.
        form->findChild<QLineEdit *>(QStringLiteral("i18n.name.en"))->setText(QStringLiteral("Sweets"));
        form->save();
        QTRY_COMPARE(requestsOf("PUT", QStringLiteral("categories/3")), size_t(1));
        const Json body = cloud.requestsTo("PUT", QStringLiteral("categories/3")).front().json();
        QCOMPARE(QString::fromStdString(body["name"]["en"].get<std::string>()), QStringLiteral("Sweets"));
        QCOMPARE(QString::fromStdString(body["name"]["ar"].get<std::string>()), QStringLiteral("الحلويات"));
        // The form drew the id 1 out of the nested menu object. jsonText() makes the check hold
        // whether the body has the number 1 or the text "1".
        QCOMPARE(jsonText(body["menu_id"]), QStringLiteral("1"));
        QTRY_VERIFY(cardNames(screen).contains(QStringLiteral("Sweets")));
    }

    // Delete asks first; a refusal keeps the card with "Delete failed:"; a delete, or one answered
    // 404 (the category was deleted elsewhere), says it was deleted and reads the board again.
    void deleteAsksThenReloads_data()
    {
        QTest::addColumn<int>("status"); // what DELETE is answered (0: the store deletes it)
        QTest::newRow("deleted") << 0;
        QTest::newRow("refused") << 409;
        QTest::newRow("already gone") << 404;
    }
    void deleteAsksThenReloads()
    {
        QFETCH(int, status);
        start();
        seedCategories();
        // Status 0 adds no route, so the store itself handles the DELETE and really drops the
        // record. The other two only answer in its place and leave the store as it was.
        if (status == 409) {
            cloud.on("DELETE", QStringLiteral("categories/4"), FakeAnswer::refused(409, "Category has products"));
        } else if (status == 404) {
            cloud.on("DELETE", QStringLiteral("categories/4"), FakeAnswer::refused(404, "Not found"));
        }
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        auto *more = screen->findChild<QWidget *>(QStringLiteral("category_card_4"))->findChild<QToolButton *>(QStringLiteral("category_more"));
        // The action is triggered directly, without opening the menu. trigger() must return while
        // the question is still open, otherwise the next line could not find the dialog.
        more->menu()->findChild<QAction *>(QStringLiteral("delete"))->trigger();
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QVERIFY(question->findChild<QLabel *>() != nullptr);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(requestsOf("DELETE", QStringLiteral("categories/4")), size_t(1));
        if (status == 409) {
            QTRY_COMPARE(messenger->currentText(), QStringLiteral("Delete failed: Category has products"));
            // A refused delete changed nothing, so the list is not read again: the one request is
            // the board's first.
            QCOMPARE(requestsOf("GET", QStringLiteral("categories")), size_t(1));
            QCOMPARE(cardNames(screen).size(), qsizetype(5));
        } else {
            QTRY_COMPARE(messenger->currentText(), QStringLiteral("Category deleted"));
            QTRY_COMPARE(requestsOf("GET", QStringLiteral("categories")), size_t(2));
            // With 404 the store still holds category 4, because the route answered in its place,
            // so the list read again has five cards. The drop to four can be checked only where
            // the store did the delete.
            if (status == 0) {
                QTRY_COMPARE(cardNames(screen).size(), qsizetype(4));
            }
        }
    }

    // A delete whose answer was lost is read back while the cloud gives no answer (the test lets
    // it through): meanwhile the category's card says it is checking, also on a board opened
    // anew, a second delete sends nothing and its edit form does not save; once it reads back
    // gone the card and the form go.
    void heldDeleteShowsOnItsCard()
    {
        // The settling values are global to the program. The guard in the next line puts the usual
        // ones back on every way out, also when a failed check returns early, so later tests are
        // not affected.
        setWriteSettlingForTesting(WriteSettling{60000, 100});
        const auto settleAsBefore = qScopeGuard([] { setWriteSettlingForTesting(std::nullopt); });
        start();
        seedCategories();
        // Shared, because the route that reads the flag is kept by the cloud until stop() clears
        // it, which is after this function's locals are gone.
        auto readsRefused = std::make_shared<bool>(true);
        test::FakeAdminCloud *store = admin.get();
        test::FakeCloud *fake = &cloud;
        cloud.on("GET", QStringLiteral("categories/4"), [readsRefused, store, fake](const test::RecordedRequest &) {
            // Read first, then the read-backs of the delete fail until the test lets them through.
            if (*readsRefused && !fake->requestsTo("DELETE", QStringLiteral("categories/4")).empty()) {
                // Both conditions are needed: reads before the DELETE get a normal answer, and
                // those after it fail until the flag is cleared. A 502 says nothing about the
                // record, so the delete stays undecided.
                return FakeAnswer::refused(502, "Bad gateway");
            }
            // Once reads are let through, the store decides: the delete did reach it, so the
            // record is null and the answer is 404, which settles the delete as done.
            const Json record = store->record(QStringLiteral("categories"), 4);
            return record.is_null() ? FakeAnswer::refused(404, "Not found") : FakeAnswer::wrapped(record);
        });
        // The fault drops the answer, not the request: the store carries out the delete but the
        // app never hears of it and has to find out by reading the record.
        cloud.spoil("DELETE", test::wholePath(QStringLiteral("categories/4")), test::LinkFault::dropAnswer);
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        // False also when the card or its label does not exist, so a true result proves both that
        // the card is still there and that it carries the mark.
        const auto cardChecking = [](CategoriesScreen *board, const QString &id) {
            QWidget *card = board->findChild<QWidget *>(QStringLiteral("category_card_") + id);
            auto *label = card ? card->findChild<QLabel *>(QStringLiteral("recordChecking")) : nullptr;
            return label && label->isVisible();
        };
        const auto askDelete = [&](CategoriesScreen *board) {
            auto *more = board->findChild<QWidget *>(QStringLiteral("category_card_4"))->findChild<QToolButton *>(QStringLiteral("category_more"));
            more->menu()->findChild<QAction *>(QStringLiteral("delete"))->trigger();
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        };
        QVERIFY(!cardChecking(screen, QStringLiteral("4")));
        askDelete(screen);
        QTRY_VERIFY(test::writeSettling(*c, QStringLiteral("categories/4")));
        // Sent, its answer lost, and being read back.
        QTRY_COMPARE(requestsOf("DELETE", QStringLiteral("categories/4")), size_t(1));
        // A read of the single record after the DELETE is the read-back. No form has been opened
        // yet, so nothing else in this test has asked for this path.
        QTRY_VERIFY(requestsOf("GET", QStringLiteral("categories/4")) > 0);
        QTRY_VERIFY(cardChecking(screen, QStringLiteral("4")));
        // The mark belongs to one record; the neighbouring card must stay free of it.
        QVERIFY(!cardChecking(screen, QStringLiteral("3")));

        // A new board was not there when the delete was sent, so it can show the mark only if the
        // pending write is kept outside the screens.
        CategoriesScreen *board = showCategories();
        QTRY_VERIFY(cardChecking(board, QStringLiteral("4")));
        askDelete(board);
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Checking with the cloud whether the delete went through…"));
        // Still one: the second request to delete was answered with the message alone and did not
        // reach the cloud.
        QCOMPARE(requestsOf("DELETE", QStringLiteral("categories/4")), size_t(1));
        // Its edit form, opened meanwhile, takes no save.
        QTest::mouseClick(board->findChild<QWidget *>(QStringLiteral("category_card_4")), Qt::LeftButton);
        // A QPointer, because the form is expected to be deleted by the application once the
        // category is gone; it turns null by itself, which the check further down waits for.
        QPointer<ResourceFormScreen> form;
        QTRY_VERIFY((form = qobject_cast<ResourceFormScreen *>(navigator->currentWidget())) != nullptr);
        // The form's own read of the record is refused as well, so it opens from the card's
        // record, as in failedFreshReadStillOpensTheForm().
        QVERIFY(!form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());

        // The delete lands: the form goes with the category.
        *readsRefused = false;
        QTRY_VERIFY(!test::writeSettling(*c, QStringLiteral("categories/4")));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Category deleted"));
        QTRY_VERIFY(!form);
        QTRY_COMPARE(cardNames(board).size(), qsizetype(4));
        QCOMPARE(requestsOf("DELETE", QStringLiteral("categories/4")), size_t(1));
        // The form was open during the whole check, yet nothing of it was sent for a category that
        // no longer exists.
        QCOMPARE(requestsOf("PUT", QStringLiteral("categories/4")), size_t(0));
    }

    // A new category whose answer is late, its form left while it is checked: the board says
    // the category is being checked, and once the create is seen made, the line goes and the
    // card shows.
    void aHeldCreateShowsOnTheBoard()
    {
        // Declared before start() so that it is in place before any timer of the container or the
        // screens starts. From here on time passes when the test says so, not by waiting.
        test::TestClock clock;
        start();
        seedCategories();
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        auto *line = screen->findChild<QLabel *>(QStringLiteral("createsChecking"));
        // The line exists from the start and is merely hidden. isVisibleTo() asks about the line
        // relative to its board, without regard to whether another page covers the board.
        QVERIFY(line && !line->isVisibleTo(screen));
        // The POST is kept on hold until releaseHeld(), so the form gets no answer for as long as
        // the test wants.
        cloud.spoil("POST", test::wholePath(QStringLiteral("categories")), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("categories_add")), Qt::LeftButton);
        ResourceFormScreen *form = nullptr;
        QTRY_VERIFY((form = qobject_cast<ResourceFormScreen *>(navigator->currentWidget())) != nullptr);
        form->findChild<QLineEdit *>(QStringLiteral("i18n.name.en"))->setText(QStringLiteral("Soups"));
        form->findChild<QLineEdit *>(QStringLiteral("field.slug"))->setText(QStringLiteral("soups"));
        form->save();
        // Wait until the request has reached the cloud before moving the clock: the timeout has to
        // hit a request that was sent, since only then is its outcome unknown.
        QTRY_COMPARE(cloud.heldCount(), 1);
        QVERIFY(clock.passTimeOut()); // its answer is late: it is read back, and the form may be left
        QTRY_COMPARE(form->findChild<QLabel *>(QStringLiteral("resourceFormLeaveSafe"))->text(),
                     QString::fromUtf8(kLeaveWhileCheckingMessage));
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_COMPARE(navigator->currentWidget(), screen);
        QTRY_VERIFY(line->isVisibleTo(screen));
        QCOMPARE(line->text(), QStringLiteral("Checking with the cloud whether “Soups” was created…"));
        // The category is announced in the line alone: no card is made for it before the cloud is
        // known to have it.
        QCOMPARE(cardNames(screen).size(), qsizetype(5));

        cloud.releaseHeld();
        // The held POST must have gone through before the clock moves on; otherwise the next
        // read-back could run too early and still not find the category.
        QTRY_COMPARE(cloud.requestsOnHold(), 0);
        QVERIFY(clock.passInterval()); // the next read-back sees it
        QTRY_VERIFY(cardNames(screen).contains(QStringLiteral("Soups")));
        QTRY_VERIFY(!line->isVisibleTo(screen));
        // An unanswered create is settled by reading, never by sending it again, which could make
        // a second "Soups".
        QCOMPARE(requestsOf("POST", QStringLiteral("categories")), size_t(1));
    }

    // A write on a category seen landed late (told by its path as the writes' book tells it),
    // an edit or a create, shows on the board without Refresh.
    void aLateLandingShows_data()
    {
        QTest::addColumn<QString>("landed");
        QTest::newRow("an edit") << "categories/4";
        // A create has no id yet, so its path is told by "/new/" and the value that identifies it.
        // The test picks its branch by that part.
        QTest::newRow("a create") << "categories/new/name=soups";
    }
    void aLateLandingShows()
    {
        QFETCH(QString, landed);
        start();
        seedCategories();
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
        // The count is taken before the write, so the check at the end can ask for exactly one
        // more read of the list.
        const size_t reads = requestsOf("GET", QStringLiteral("categories"));
        if (landed.contains(QLatin1String("/new/"))) {
            // The record goes straight into the store and the other branch calls the API client
            // itself. Either way no screen takes part, so the board cannot learn of the change
            // from a form.
            admin->add(QStringLiteral("categories"), Json{{"name", "Soups"}, {"parent_id", nullptr}});
        } else {
            // The write reaches the cloud.
            (void)test::await(c->read(apiClientProvider).update(QStringLiteral("categories"), Json(4),
                                                                Json{{"name", "Cheesecakes"}, {"slug", "cheesecakes"}}));
        }
        // This announcement is what makes the board read again. It comes after the change is in
        // the store, because the read it sets off must already find the new name.
        c->notifier(recordLandedProvider).landed(landed);
        QTRY_VERIFY(cardNames(screen).contains(landed.contains(QLatin1String("/new/")) ? QStringLiteral("Soups")
                                                                                        : QStringLiteral("Cheesecakes")));
        QCOMPARE(requestsOf("GET", QStringLiteral("categories")), reads + 1);
    }

    // The list follows the API client: another restaurant's code reads that restaurant's list, and
    // a card opened afterwards names an id of the new list only.
    void restaurantChangeReadsTheNewList()
    {
        start();
        // One route serves both restaurants and tells them apart by the code in the path, which
        // the URL template puts there. The ids differ too, 7 and 70, so a card left over from the
        // first list can be recognised.
        cloud.on("GET", QStringLiteral("categories"), [](const test::RecordedRequest &request) {
            const bool other = request.path.startsWith("/other/");
            return FakeAnswer::wrapped(Json{{"data", Json::array({Json{{"id", other ? 70 : 7}, {"name", other ? "Grill" : "Bakery"}}})}});
        });
        CategoriesScreen *screen = showCategories();
        QTRY_COMPARE(cardNames(screen), QStringList{"Bakery"});
        c->notifier(tenantSlugProvider).select(QStringLiteral("other"));
        QTRY_COMPARE(cardNames(screen), QStringList{"Grill"});
        const auto lists = cloud.requestsTo("GET", QStringLiteral("categories"));
        QCOMPARE(lists.size(), size_t(2));
        QVERIFY(lists.back().path.startsWith("/other/"));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("category_card_70")));
        // findChild() compares whole names, so category_card_70 does not count as category_card_7:
        // this really proves that the old card is gone.
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("category_card_7")));
    }

    void failedListOffersRetry()
    {
        start();
        cloud.on("GET", QStringLiteral("categories"), FakeAnswer::refused(503, "Maintenance"));
        // Built directly and not through showCategories(), which waits for the grid of cards; this
        // test expects a message in its place.
        auto *screen = new CategoriesScreen(*c);
        navigator->setHome(screen);
        auto *title = screen->findChild<QLabel *>(QStringLiteral("categories_message_title"));
        QTRY_COMPARE(title->text(), QStringLiteral("Could not load categories"));
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("categories_message_text"))->text().contains(QLatin1String("Maintenance")));
        QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("categories_count"))->isVisible());
        // Clearing removes the failing route and the store's routes with it. A new store puts its
        // own back, but starts empty and so has to be seeded again before Retry is clicked.
        cloud.clearRoutes();
        admin = std::make_unique<test::FakeAdminCloud>(cloud);
        seedCategories();
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("categories_message_button")), Qt::LeftButton);
        QTRY_COMPARE(cardNames(screen).size(), qsizetype(5));
    }

    // --- dashboard ----------------------------------------------------------------------------

    // Five first pages asked for, each card its total (the pagination's, else the rows'), the
    // first 8 orders listed in the answer's order.
    void dashboardCountsAndRecentOrders()
    {
        start();
        Json orders = Json::array();
        // Thirty rows, one full page as asked for, while the pagination says 1250 and eight are
        // listed: three different numbers, so a card or list using the wrong source would show it.
        for (int i = 1; i <= 30; ++i) {
            orders.push_back(Json{{"id", i},
                                  {"reference_no", "R-" + std::to_string(i)},
                                  {"type", Json{{"id", "takeaway"}, {"name", "Takeaway"}}},
                                  {"status", Json{{"id", "completed"}, {"name", "Completed"}}},
                                  {"total", Json{{"amount", 12.5}, {"formatted", "12.50 SAR"}}}});
        }
        orders[0]["type"] = "dine_in"; // a bare id names nothing
        // Without a formatted text the amount itself is shown, here "9" with no currency.
        orders[1]["total"] = Json{{"amount", 9}};
        cloud.on("GET", QStringLiteral("orders"),
                 FakeAnswer::wrapped(Json{{"data", orders}, {"pagination", {{"current_page", 1}, {"last_page", 42}, {"total", 1250}}}}));
        // No pagination here, so the figure falls back to the two rows. The customers below are
        // the opposite case: no rows, but a total of 17, and the total wins.
        cloud.on("GET", QStringLiteral("products"), FakeAnswer::wrapped(Json{{"data", Json::array({Json{{"id", 1}}, Json{{"id", 2}}})}}));
        cloud.on("GET", QStringLiteral("customers"), FakeAnswer::wrapped(Json{{"data", Json::array()}, {"pagination", {{"total", 17}}}}));
        // A list the user may not read shows "—", which keeps "unknown" apart from a real count of
        // 0.
        cloud.on("GET", QStringLiteral("ingredients"), FakeAnswer::refused(403, "This action is unauthorized."));
        cloud.on("GET", QStringLiteral("users"), FakeAnswer::wrapped(Json{{"data", Json::array()}, {"pagination", {{"total", 3}}}}));
        auto *screen = new DashboardScreen(*c);
        navigator->setHome(screen);
        // Looks a card up by its endpoint and uses it unchecked, so the five cards must exist as
        // soon as the screen is made, before any answer has arrived.
        const auto figure = [screen](const char *endpoint) {
            QWidget *card = screen->findChild<QWidget *>(QStringLiteral("dashboard_card_") + QLatin1String(endpoint));
            return card->findChild<QLabel *>(QStringLiteral("dashboard_figure"))->text();
        };
        QTRY_COMPARE(figure("orders"), QStringLiteral("1250"));
        QTRY_COMPARE(figure("products"), QStringLiteral("2"));
        QTRY_COMPARE(figure("customers"), QStringLiteral("17"));
        QTRY_COMPARE(figure("ingredients"), QStringLiteral("—"));
        QTRY_COMPARE(figure("users"), QStringLiteral("3"));
        for (const char *endpoint : {"orders", "products", "customers", "ingredients", "users"}) {
            const auto asked = cloud.requestsTo("GET", QString::fromLatin1(endpoint));
            // For the orders this also shows that the count and the recent orders share one answer
            // instead of asking twice.
            QCOMPARE(asked.size(), size_t(1));
            QCOMPARE(asked.front().rawQuery, QByteArray("page=1&per_page=30"));
        }
        QTRY_COMPARE(screen->findChildren<QWidget *>(QStringLiteral("dashboard_order")).size(), qsizetype(kDashboardRecentOrders));
        const auto rows = screen->findChildren<QWidget *>(QStringLiteral("dashboard_order"));
        const auto text = [](QWidget *row, const char *name) { return row->findChild<QLabel *>(QString::fromLatin1(name))->text(); };
        QCOMPARE(text(rows[0], "dashboard_order_title"), QStringLiteral("R-1"));
        // The first order's type is bare text without a name, so the part before the separator is
        // empty while the separator stays.
        QCOMPARE(text(rows[0], "dashboard_order_subtitle"), QStringLiteral(" · Completed"));
        QCOMPARE(text(rows[0], "dashboard_order_total"), QStringLiteral("12.50 SAR"));
        QCOMPARE(text(rows[1], "dashboard_order_total"), QStringLiteral("9"));
        QCOMPARE(text(rows[7], "dashboard_order_title"), QStringLiteral("R-8"));
        QCOMPARE(text(rows[2], "dashboard_order_subtitle"), QStringLiteral("Takeaway · Completed"));
    }

    // In Arabic a card's figure stands at the right under its icon and caption, and an order's
    // Latin reference at the right beside its icon, away from the amount.
    void dashboardInArabicReadsFromTheRight()
    {
        // The direction belongs to the whole application, so it is set before the screen is built
        // and the guard restores it on every way out; otherwise later tests would run mirrored.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        start(QStringLiteral("ar"));
        cloud.on("GET", QStringLiteral("orders"),
                 FakeAnswer::wrapped(Json{{"data", Json::array({Json{{"id", 1}, {"reference_no", "R-1"}, {"total", 5}}})}}));
        auto *screen = new DashboardScreen(*c);
        navigator->setHome(screen);
        QLabel *title = nullptr;
        QTRY_VERIFY((title = screen->findChild<QLabel *>(QStringLiteral("dashboard_order_title"))) != nullptr);
        auto *figure = screen->findChild<QWidget *>(QStringLiteral("dashboard_card_orders"))->findChild<QLabel *>(QStringLiteral("dashboard_figure"));
        QTRY_COMPARE(figure->text(), QStringLiteral("1"));
        for (QLabel *label : {title, figure}) {
            // In a right-to-left layout Qt mirrors a plain AlignRight to the left. AlignAbsolute
            // switches that off, so both flags are needed for the text to stand at the right. The
            // mask leaves the vertical alignment out of the comparison.
            QCOMPARE(label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute), Qt::AlignRight | Qt::AlignAbsolute);
        }
    }

    // A failed orders list: its card shows "—" and the recent orders the error with Retry, which
    // reads the list again; the other cards are not touched.
    void dashboardOrdersFailureOffersRetry()
    {
        start();
        cloud.on("GET", QStringLiteral("orders"), FakeAnswer::refused(500, "Orders are resting"));
        for (const char *endpoint : {"products", "customers", "ingredients", "users"}) {
            cloud.on("GET", QString::fromLatin1(endpoint), FakeAnswer::wrapped(Json{{"data", Json::array({Json{{"id", 1}}})}}));
        }
        auto *screen = new DashboardScreen(*c);
        navigator->setHome(screen);
        QLabel *error = nullptr;
        QTRY_VERIFY((error = screen->findChild<QLabel *>(QStringLiteral("dashboard_recent_error"))) != nullptr);
        QCOMPARE(error->text(), QString::fromUtf8(kCloudFailedMessage)); // a failing cloud's own text tells the user nothing
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("dashboard_card_orders"))->findChild<QLabel *>(QStringLiteral("dashboard_figure"))->text(),
                 QStringLiteral("—"));
        // The users' answer may arrive after the orders have failed, hence the wait. One row
        // without pagination gives the figure 1.
        QTRY_COMPARE(screen->findChild<QWidget *>(QStringLiteral("dashboard_card_users"))->findChild<QLabel *>(QStringLiteral("dashboard_figure"))->text(),
                     QStringLiteral("1"));
        // The new route replaces the failing one and has to be in place before Retry is clicked,
        // as the click sends the request.
        cloud.on("GET", QStringLiteral("orders"), FakeAnswer::wrapped(Json{{"data", Json::array()}}));
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("dashboard_recent_retry")), Qt::LeftButton);
        QTRY_VERIFY(screen->findChild<QLabel *>(QStringLiteral("dashboard_recent_empty")));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("dashboard_recent_empty"))->text(), QStringLiteral("No orders yet."));
        // Two reads of the orders against one of the users: Retry repeats the failed list and
        // leaves the others alone.
        QCOMPARE(requestsOf("GET", QStringLiteral("orders")), size_t(2));
        QCOMPARE(requestsOf("GET", QStringLiteral("users")), size_t(1));
    }
};

// The screens are widgets, so the tests need a QApplication. The class with Q_OBJECT is defined in
// this source file, which is why its moc output is included below.
CORVANE_TEST_MAIN(TestCategoriesDashboard, QApplication)
#include "test_categories_dashboard.moc"
