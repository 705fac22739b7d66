// The catalogue and the product editor against the fake product cloud and the till's real
// database: what opening asks for, what a save refuses and sends, that it waits for the sync,
// the close guard, the filters, deleting, and a product that cannot be fetched.

#include "support/open_writes_probe.h"
#include "data/catalog/product_api.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/sync/sync_controller.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/fake_products_cloud.h"
#include "support/manual_connectivity.h"
#include "support/register_window_fixture.h"
#include "support/reply_watch.h"
#include "support/save_again.h"
#include "support/test_main.h"
#include "ui/catalog/catalog_screen.h"
#include "ui/catalog/product_form_dialog.h"
#include "ui/theme/focus_ring.h"
#include "ui/theme/theme.h"
#include "ui/widgets/date_field.h"
#include "ui/l10n/failure_text.h"
#include "ui/widgets/messenger.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractButton>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using test::FakeAnswer;

namespace {

Json catalogTestMeta()
{
    return Json{{"currency", "SAR"},
                {"price_types", {{{"id", "fixed"}, {"name", "Fixed"}}, {{"id", "percentage"}, {"name", "Percentage"}}}},
                {"option_types", {{{"id", "radio"}, {"name", "Radio"}}, {{"id", "text"}, {"name", "Text"}}}},
                {"categories", {{{"id", 1}, {"name", "Drinks"}}, {{"id", 2}, {"name", "Food"}}}},
                {"taxes", Json::array()},
                {"ingredients", Json::array()}};
}

// A product with every section filled, as the cloud shows it.
Json fullRecord()
{
    return Json::parse("{\n"
        "        \"id\": 7, \"name\": {\"en\": \"Green tea\", \"ar\": \"شاي أخضر\"}, \"description\": {\"en\": \"Hot\", \"ar\": \"\"},\n"
        "        \"sku\": \"tea-01\", \"price\": {\"amount\": 12.5, \"currency\": \"SAR\"}, \"is_active\": true,\n"
        "        \"special_price\": 10, \"special_price_type\": \"fixed\",\n"
        "        \"special_price_start\": \"2026-12-20\", \"special_price_end\": \"2027-01-05T23:59:59.000000Z\",\n"
        "        \"categories\": [{\"id\": 1, \"name\": \"Drinks\"}, {\"id\": 9, \"name\": \"Another menu's\"}], \"taxes\": [3],\n"
        "        \"options\": [{\"id\": 5, \"name\": {\"en\": \"Size\", \"ar\": \"الحجم\"}, \"type\": {\"id\": \"radio\"}, \"is_required\": true,\n"
        "                     \"values\": [{\"label\": {\"en\": \"Large\", \"ar\": \"كبير\"}, \"price\": 3, \"price_type\": \"percentage\"}]}],\n"
        "        \"thumbnail\": {\"id\": 41, \"url\": \"none.png\"},\n"
        "        \"ingredients\": [{\"ingredient\": {\"id\": 4}, \"quantity\": 2, \"loss_pct\": 5, \"note\": \"fresh\"}],\n"
        "        \"new_from\": \"2026-12-01\", \"new_to\": \"2026-12-31\"}");
}

} // namespace

class TestCatalog : public QObject, public test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<test::FakeProductsCloud> products;
    CatalogScreen *screen = nullptr;

    // The till signed in, with the catalogue in a shown window and the cloud's products pulled.
    void openCatalog(const QString &language = QStringLiteral("en"), std::vector<Override> more = {})
    {
        startTill(std::move(more), language);
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        test::await(c->notifier(syncControllerProvider).syncNow());
        createWindow(QSize(1024, 768));
        screen = new CatalogScreen(*c, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        showWindow();
    }

    QListView *list() const { return screen->findChild<QListView *>(QStringLiteral("catalog_list")); }
    // The catalogue in an active window, the keyboard on its list at `row` (-1: the last row).
    QListView *listWithKeyboardAt(int row)
    {
        openCatalog();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) {
            return nullptr;
        }
        QListView *view = list();
        if (!QTest::qWaitFor([view] { return view->model()->rowCount() > 0; })) {
            return nullptr;
        }
        view->setFocus(Qt::TabFocusReason);
        view->setCurrentIndex(view->model()->index(row < 0 ? view->model()->rowCount() - 1 : row, 0));
        return view;
    }

    void clickRow(int row)
    {
        QListView *view = list();
        QTRY_VERIFY(view->model()->rowCount() > row);
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

    ProductFormDialog *editor() const { return window->findChild<ProductFormDialog *>(); }

    // Opens the first row's editor and waits until its sections are built.
    ProductFormDialog *openFirstProduct()
    {
        clickRow(0);
        [&]() { QTRY_VERIFY(editor() && editor()->findChild<QLineEdit *>(QStringLiteral("product_name_en"))); }();
        return editor();
    }

    QLineEdit *input(const char *name) const { return editor()->findChild<QLineEdit *>(QLatin1String(name)); }

    void clickSave() { QTest::mouseClick(editor()->findChild<QPushButton *>(QStringLiteral("product_form_save")), Qt::LeftButton); }

    // The first product's editor with 45 saved as its price, the save held on the link.
    ProductFormDialog *saveAHeldPrice()
    {
        ProductFormDialog *dialog = openFirstProduct();
        input("product_price")->setText(QStringLiteral("45"));
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("^products/7$")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        clickSave();
        return dialog;
    }

    // The same save held past its window (the editor says it may have been recorded); null when
    // it does not come to that.
    ProductFormDialog *saveAPriceLeftOpen()
    {
        ProductFormDialog *dialog = saveAHeldPrice();
        if (!clock->passWindow()) {
            return nullptr;
        }
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        return QTest::qWaitFor([banner] { return banner->text() == QString::fromUtf8(kWriteOutcomeUnknownMessage); }) ? dialog
                                                                                                                      : nullptr;
    }

    // The price of product 7 in the till's product list (hence the register's menu); -1 when not listed.
    double listedPrice() const
    {
        const AsyncValue<std::vector<Product>> value = c->read(productListProvider);
        const std::vector<Product> *rows = value.valueOrNull();
        for (const Product &row : rows ? *rows : std::vector<Product>{}) {
            if (row.serverId && *row.serverId == 7) {
                return row.price;
            }
        }
        return -1.0;
    }

    std::size_t productWrites() const
    {
        return cloud->requestsTo("PUT", "products/7").size() + cloud->requestsTo("POST", "products").size();
    }

private slots:
    void init()
    {
        setUpRegister();
        products = std::make_unique<test::FakeProductsCloud>(*cloud);
        products->meta = catalogTestMeta();
        products->addProduct(fullRecord());
    }

    void cleanup()
    {
        screen = nullptr;
        tearDownRegister();
        products.reset();
    }

    // The editor's labels and section titles are looked up by key; in English each shows its
    // text, never the key itself ("general", "special_price", "name (EN)").
    void englishEditorShowsTextsNotKeys()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        QStringList keys;
        for (const QLabel *label : dialog->findChildren<QLabel *>()) {
            const QString text = label->text().trimmed();
            if (!text.isEmpty() && text.at(0).isLower() && text.at(0).unicode() < 128) {
                keys << text;
            }
        }
        QCOMPARE(keys, QStringList());
    }

    // The editor's drop-downs (special price type, option type, ingredient) stand as tall as
    // the text fields beside them (38 to 42 pixels), not as small boxes.
    void dropDownsMatchTheTextFields()
    {
        products->meta["ingredients"] = Json::array({Json{{"id", 4}, {"name", "Mint"}, {"unit", "g"}}});
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        for (const char *name : {"product_special_type", "option_type", "recipe_ingredient"}) {
            QComboBox *box = dialog->findChild<QComboBox *>(QLatin1String(name));
            QVERIFY2(box, name);
            box->ensurePolished();
            const int height = std::max(box->sizeHint().height(), box->minimumHeight());
            QVERIFY2(height >= 38 && height <= 42, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(height)));
        }
    }

    void openingAsksForTheRecordTheMenuAndTheMeta()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        const auto show = cloud->requestsTo("GET", "products/7");
        QCOMPARE(show.size(), size_t(1));
        QCOMPARE(show.front().queryValue(QStringLiteral("return_all_translations")), QStringLiteral("true"));
        QCOMPARE(cloud->requestsTo("GET", "menus").front().queryValue(QStringLiteral("per_page")), QStringLiteral("50"));
        QCOMPARE(cloud->requestsTo("GET", "products/form/meta").front().queryValue(QStringLiteral("menu_id")), QStringLiteral("1"));
        QCOMPARE(input("product_name_en")->text(), QStringLiteral("Green tea"));
        QCOMPARE(input("product_name_ar")->text(), QStringLiteral("شاي أخضر"));
        QCOMPARE(input("product_price")->text(), QStringLiteral("12.5"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("product_special_start"))->text(), QStringLiteral("2026-12-20"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("product_special_end"))->text(), QStringLiteral("2027-01-05"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("product_form_title"))->text(), QStringLiteral("Edit product"));
        // No ingredients for the branch: the recipe shows the note, its line stays unseen.
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("product_recipe_note")));
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("recipe_line")));
    }

    void saveRefuses_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorLabel");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank English name") << "product_name_en" << "   " << "product_name_error" << "English name is required";
        QTest::newRow("negative price") << "product_price" << "-1" << "product_price_error" << "Enter a valid price";
        QTest::newRow("letters as price") << "product_price" << "abc" << "product_price_error" << "Enter a valid price";
        QTest::newRow("empty price") << "product_price" << "" << "product_price_error" << "Enter a valid price";
        QTest::newRow("price too large for a number") << "product_price" << "1e999" << "product_price_error" << "Enter a valid price";
        QTest::newRow("unreadable option price") << "value_price" << "3,5x" << "value_price_error" << "Enter a valid price";
    }

    void saveRefuses()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, errorLabel);
        QFETCH(QString, message);
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        dialog->findChild<QLineEdit *>(field)->setText(text);
        clickSave();
        roundTrip();
        QCOMPARE(productWrites(), size_t(0));
        auto *shown = dialog->findChild<QLabel *>(errorLabel);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->text(), message);
        QVERIFY(editor());
    }

    void saveSendsEverySectionAndWaitsForTheSync()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        input("product_price")->setText(QStringLiteral("14"));
        // When the editor closes, the run that pulls the change has ended.
        std::optional<size_t> pullsAtClose;
        std::optional<double> localPriceAtClose;
        connect(dialog, &QDialog::finished, this, [&](int) {
            pullsAtClose = cloud->requestsTo("GET", "sync/products").size();
            const QString uuid = jsonTextOf(*products->product(7), "uuid");
            localPriceAtClose = test::await(c->read(productRepositoryProvider)->getByUuid(uuid)).value().price;
        });
        const size_t pullsBefore = cloud->requestsTo("GET", "sync/products").size();
        clickSave();
        QTRY_VERIFY(pullsAtClose.has_value());
        QCOMPARE(*pullsAtClose, pullsBefore + 1);
        QCOMPARE(localPriceAtClose, std::optional<double>(14));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Saved"));

        const auto puts = cloud->requestsTo("PUT", "products/7");
        QCOMPARE(puts.size(), size_t(1));
        QCOMPARE(dumpJson(puts.front().json()),
                 QByteArray("{\"name\":{\"en\":\"Green tea\",\"ar\":\"شاي أخضر\"},\"description\":{\"en\":\"Hot\",\"ar\":\"Hot\"},"
                            "\"menu_id\":1,\"price\":14.0,\"is_active\":true,\"sku\":\"tea-01\",\"categories\":[1,9],\"taxes\":[3],"
                            "\"special_price\":10.0,\"special_price_type\":\"fixed\",\"special_price_start\":\"2026-12-20\","
                            "\"special_price_end\":\"2027-01-05\",\"options\":[{\"name\":{\"en\":\"Size\",\"ar\":\"الحجم\"},\"type\":\"radio\","
                            "\"is_required\":true,\"values\":[{\"label\":{\"en\":\"Large\",\"ar\":\"كبير\"},\"price\":3.0,\"price_type\":\"percentage\"}]}],"
                            "\"ingredients\":[{\"ingredient_id\":4,\"quantity\":2.0,\"loss_pct\":5.0,\"note\":\"fresh\"}],"
                            "\"files\":{\"thumbnail\":41},\"new_from\":\"2026-12-01\",\"new_to\":\"2026-12-31\"}"));
        QTRY_VERIFY(list()->model()->rowCount() == 1);
    }

    // The editor keeps the product as it read it: the price changed in the cloud after it
    // opened and only the name changed here; Save reads the product first and asks before its
    // price, as read, replaces the cloud's. Cancel sends nothing; Save anyway sends it.
    void aSaveAsksBeforeSendingAnOlderPrice()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        const double cloudPrice = jsonNumber((*products->product(7))["price"]).value_or(0) + 1;
        // Another till's save of the price.
        (void)test::await(c->read(apiClientProvider)
                              .update(QStringLiteral("products"), Json(7), Json{{"name", (*products->product(7))["name"]}, {"price", cloudPrice}}));
        const std::size_t writes = productWrites();
        input("product_name_en")->setText(QStringLiteral("Green tea pot"));
        clickSave();
        QWidget *question = nullptr;
        QTRY_VERIFY((question = test::recordChangedQuestion(window.get())));
        QCOMPARE(productWrites(), writes);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_VERIFY(editor()->findChild<QPushButton *>(QStringLiteral("product_form_save"))->isEnabled());
        QCOMPARE(productWrites(), writes);
        QCOMPARE(jsonNumber((*products->product(7))["price"]).value_or(0), cloudPrice);
        clickSave();
        QTRY_VERIFY((question = test::recordChangedQuestion(window.get())));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(productWrites(), writes + 1);
        QTRY_COMPARE(jsonTextOf((*products->product(7))["name"], "en"), QStringLiteral("Green tea pot"));
        Q_UNUSED(dialog);
    }

    // The till closing while the editor's save waits on the cloud: the window goes with the
    // editor, then the till's container, and only then does the cloud answer. The save ends
    // without touching either (the sanitizer run reports a touch).
    void tillClosesWhileASaveWaits()
    {
        openCatalog();
        openFirstProduct();
        input("product_price")->setText(QStringLiteral("14"));
        cloud->holdAnswers("PUT", test::wholePath(QStringLiteral("products/7")));
        clickSave();
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        const test::ReplyWatch answered(QStringLiteral("products/7"));
        screen = nullptr;
        closeTill();
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_COMPARE(answered.finished(), 1);
        QCOMPARE(productWrites(), size_t(1));
    }

    void aFailedSaveKeepsTheEditorOpen()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        // A gateway refused the save before the cloud saw it: the editor claims no success and
        // keeps what was typed.
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("^products/7$")), test::LinkFault::refuse);
        input("product_sku")->setText(QStringLiteral("tea-02"));
        clickSave();
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        QTRY_COMPARE(banner->text(), QString::fromUtf8(kCloudFailedMessage));
        QVERIFY(banner->isVisible());
        QVERIFY(editor());
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"))->isEnabled());
        QCOMPARE(input("product_sku")->text(), QStringLiteral("tea-02"));
        QCOMPARE(messenger->currentText(), QString());
        QCOMPARE(jsonTextOf(*products->product(7), "sku"), QStringLiteral("tea-01"));
    }

    // A product save whose answer never comes: the editor stays on "Saving…" and reads the
    // product back, saying so in a notice, not as an error. Seen landed inside the settling
    // window, it is saved once; not seen by the window's end, the editor says it may have been
    // recorded and the next save reads the product and asks first: Cancel sends nothing, Save
    // again sends once.
    void aProductSaveLeftOpen_data()
    {
        QTest::addColumn<QString>("outcome"); // "inside", "cancel", "again"
        QTest::newRow("landed inside the window") << "inside";
        QTest::newRow("left open, then Cancel") << "cancel";
        QTest::newRow("left open, then Save again") << "again";
    }
    void aProductSaveLeftOpen()
    {
        QFETCH(QString, outcome);
        const bool inside = outcome == QLatin1String("inside");
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        const QRegularExpression product(QStringLiteral("^products/7$"));
        const auto puts = [&] { return cloud->requestsTo("PUT", "products/7").size(); };
        const auto price = [&] {
            const Json held = (*products->product(7))["price"];
            return jsonNumber(held.is_object() ? held["amount"] : held).value_or(-1);
        };
        const auto leftOpen = [&] { return test::writeLeftOpen(*c, QStringLiteral("products/7")); };
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"));
        input("product_price")->setText(QStringLiteral("45"));
        if (inside) {
            cloud->spoil("PUT", product, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
            clickSave();
            QTRY_COMPARE(cloud->heldCount(), 1);
            QVERIFY(!save->isEnabled());
            // It reaches the cloud, and its answer is lost on the way back.
            cloud->releaseHeld(true);
            QTRY_VERIFY(!editor());
            QCOMPARE(messenger->currentText(), QStringLiteral("Saved"));
            QCOMPARE(puts(), size_t(1));
            QCOMPARE(price(), 45.0);
            QVERIFY(!leftOpen());
            return;
        }
        cloud->spoil("PUT", product, test::LinkFault::dropRequest);
        // The read before the save, then the read-back after its lost request: each waits for
        // the test.
        cloud->holdAnswers("GET", product, 2);
        clickSave();
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QVERIFY(banner->text().startsWith(QString::fromUtf8(kWriteCheckingMessage)));
        QVERIFY(banner->isVisible());
        QVERIFY(banner->parentWidget()->property("notice").toBool());
        QVERIFY(!save->isEnabled());
        cloud->releaseAnswers();
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(banner->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(!banner->parentWidget()->property("notice").toBool());
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(leftOpen());
        QCOMPARE(puts(), size_t(1));

        input("product_price")->setText(QStringLiteral("46"));
        clickSave();
        auto *question = test::saveAgainQuestion(window.get());
        QVERIFY(question);
        QCOMPARE(puts(), size_t(1));
        const bool again = outcome == QLatin1String("again");
        QTest::mouseClick(question->findChild<QPushButton *>(again ? QStringLiteral("yesButton") : QStringLiteral("noButton")),
                          Qt::LeftButton);
        if (!again) {
            QTRY_VERIFY(save->isEnabled());
            QCOMPARE(banner->text(), QString::fromUtf8(kNothingSentAgainMessage));
            QCOMPARE(puts(), size_t(1));
            QVERIFY(leftOpen());
            QCOMPARE(price(), 12.5);
            return;
        }
        QTRY_VERIFY(!editor());
        QCOMPARE(messenger->currentText(), QStringLiteral("Saved"));
        QCOMPARE(puts(), size_t(2));
        QCOMPARE(price(), 46.0);
        // The lost one stays open: only its own read settles it, never the later save.
        QVERIFY(leftOpen());
    }

    // A save whose answer was lost can be left while the product is read back: the editor says
    // so, × and Cancel close it, the check goes on; an editor opened on the product again
    // meanwhile sends nothing, and once the check sees the save it is told as saved.
    void anEditorLeftWhileItsSaveIsChecked_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("the close button") << "product_form_close";
        QTest::newRow("Cancel") << "product_form_cancel";
        QTest::newRow("Escape") << "";
    }
    void anEditorLeftWhileItsSaveIsChecked()
    {
        QFETCH(QString, leave);
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        const QRegularExpression product(QStringLiteral("^products/7$"));
        input("product_price")->setText(QStringLiteral("45"));
        cloud->spoil("PUT", product, test::LinkFault::dropAnswer);
        // The read before the save, then the read-back after its lost answer: each waits for the
        // test.
        cloud->holdAnswers("GET", product, 2);
        clickSave();
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        QVERIFY(banner->text().contains(QStringLiteral("You can close the editor: the check goes on")));
        if (leave.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            auto *button = dialog->findChild<QAbstractButton *>(leave);
            QVERIFY(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY(!editor());
        QVERIFY(test::writeSettling(*c, QStringLiteral("products/7")));
        // Opened again while the check goes on: Save stays off.
        dialog = openFirstProduct();
        QTRY_VERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"))->isEnabled());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!editor());
        cloud->releaseAnswers();
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Saved"));
        QVERIFY(!test::writeSettling(*c, QStringLiteral("products/7")));
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
    }

    // From the moment its save goes out the editor says why it cannot be closed yet and for how
    // long (Escape, Cancel and the close button wait); once the answer is late and the product is
    // read back, that it is checking, then that it may be closed: an editor, never a "page".
    void aHeldSaveSaysWhyTheEditorWaits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("saving");
        QTest::addColumn<QString>("checking");
        QTest::newRow("English") << "en" << "Saving… You can close the editor once the cloud answers, within 20 seconds."
                                 << "Checking with the cloud whether it went through…\nYou can close the editor: the check goes on "
                                    "without it.";
        QTest::newRow("Arabic") << "ar" << "جارٍ الحفظ… يمكنك إغلاق المحرر بعد أن تجيب السحابة، خلال 20 ثانية."
                                << "جارٍ التحقق من السحابة مما إذا تمّت العملية…\nيمكنك إغلاق المحرر: يستمر التحقق من دونه.";
    }
    void aHeldSaveSaysWhyTheEditorWaits()
    {
        QFETCH(QString, language);
        QFETCH(QString, saving);
        QFETCH(QString, checking);
        openCatalog(language, {});
        ProductFormDialog *dialog = saveAHeldPrice();
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), saving);
        QVERIFY(banner->parentWidget()->property("notice").toBool());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("product_form_cancel"))->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("product_form_close"))->isEnabled());
        QCOMPARE(editor(), dialog);
        QVERIFY(clock->passTimeOut());
        QTRY_COMPARE(banner->text(), checking);
        // Both lines from the start of the line, as the editor's other texts: right in Arabic.
        const Qt::Alignment side = QStyle::visualAlignment(banner->layoutDirection(), banner->alignment()) & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
        QCOMPARE(side, language == QLatin1String("ar") ? Qt::AlignRight : Qt::AlignLeft);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!editor());
        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QTRY_VERIFY(!test::writeSettling(*c, QStringLiteral("products/7")));
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
    }

    // Once the cloud has answered a save, the editor may be closed while the pull that brings the
    // change into the till goes on; the save is told as done all the same.
    void anAnsweredSaveCanBeLeftWhileThePullRuns()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        input("product_price")->setText(QStringLiteral("14"));
        cloud->holdAnswers("GET", QRegularExpression(QStringLiteral("^sync/products$")), 10);
        clickSave();
        QTRY_VERIFY(cloud->heldAnswers() > 0);
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
        QCOMPARE(editor(), dialog);
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("product_form_error"))->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!editor());
        QVERIFY(!window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));
        QCOMPARE(messenger->currentText(), QString());
        // The pull's pages answered as they come.
        QTRY_VERIFY((cloud->releaseAnswers(), messenger->currentText() == QStringLiteral("Saved")));
    }

    // Escape, then "Discard changes": once the editor has gone the keyboard is back on the list
    // the product was opened from, so the next key acts without a click.
    void discardingGivesTheKeyboardBackToTheList()
    {
        QListView *view = listWithKeyboardAt(0);
        QVERIFY(view);
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(editor() && editor()->findChild<QLineEdit *>(QStringLiteral("product_price")));
        QPointer<ProductFormDialog> dialog = editor();
        QTRY_VERIFY(dialog->isActiveWindow());
        input("product_price")->setText(QStringLiteral("45"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QDialog *question = nullptr;
        QTRY_VERIFY((question = window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog"))) && question->isVisible());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("unsavedDiscard")), Qt::LeftButton);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QTRY_COMPARE(QApplication::activeWindow(), window.get());
        QCOMPARE(productWrites(), size_t(0));
    }

    // The list read again (a sync run after a save landed late) keeps the keyboard on the
    // product it was on, its ring shown: nothing hands it to the window's first control.
    void aListReadAgainKeepsTheKeyboardOnItsProduct()
    {
        QListView *view = listWithKeyboardAt(-1);
        QVERIFY(view);
        const QVariant product = view->currentIndex().data(CatalogModel::productRole);
        QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
        c->invalidate(productListProvider);
        QTRY_VERIFY(resets.count() > 0 && view->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QVERIFY(view->currentIndex().isValid());
        QCOMPARE(view->currentIndex().data(CatalogModel::productRole), product);
    }

    // An untouched editor whose product changed in the cloud shows the new values where the user
    // was: the control with the keyboard keeps it and stays where it stood in the view.
    void anUntouchedEditorFollowsTheCloudInPlace()
    {
        openCatalog();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ProductFormDialog *dialog = openFirstProduct();
        QTRY_VERIFY(dialog->isActiveWindow());
        QWidget *special = dialog->findChild<QWidget *>(QStringLiteral("product_special_price"));
        QVERIFY(special);
        QScrollArea *scroll = nullptr;
        for (QWidget *up = special->parentWidget(); up && !scroll; up = up->parentWidget()) {
            scroll = qobject_cast<QScrollArea *>(up);
        }
        QVERIFY(scroll);
        special->setFocus(Qt::TabFocusReason);
        // Scrolled down, the field in the middle of the view, once the editor has settled.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        scroll->verticalScrollBar()->setValue(special->mapTo(scroll->widget(), QPoint(0, 0)).y() - scroll->viewport()->height() / 2);
        QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);
        const auto placeInView = [scroll] { return QApplication::focusWidget()->mapTo(scroll->viewport(), QPoint(0, 0)); };
        const QPoint place = placeInView();
        Json changed = *products->product(7);
        changed["price"] = Json{{"amount", 42.5}, {"currency", "SAR"}};
        products->addProduct(changed);
        c->notifier(recordLandedProvider).landed(QStringLiteral("products/7"));
        QTRY_COMPARE(input("product_price")->text(), QStringLiteral("42.5"));
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("product_special_price"));
        QCOMPARE(placeInView(), place);
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    // An editor opened on a product while a save of it from an editor left meanwhile is checked
    // (the product's row says so): once that save is seen, an untouched editor shows the saved
    // price, one edited keeps what was typed, says the product changed and asks before its save
    // replaces it.
    void anEditorOpenedWhileItsProductIsCheckedFollowsTheSave_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("untouched: it shows the saved price") << false;
        QTest::newRow("edited: it keeps the typing and asks") << true;
    }
    void anEditorOpenedWhileItsProductIsCheckedFollowsTheSave()
    {
        QFETCH(bool, edited);
        openCatalog(QStringLiteral("en"), {});
        const QRegularExpression product(QStringLiteral("^products/7$"));
        const auto checking = [&] { return list()->model()->index(0, 0).data(CatalogModel::checkingRole).toBool(); };
        const auto price = [&] {
            const Json held = (*products->product(7))["price"];
            return jsonNumber(held.is_object() ? held["amount"] : held).value_or(-1);
        };
        QVERIFY(!checking());
        ProductFormDialog *dialog = openFirstProduct();
        input("product_price")->setText(QStringLiteral("42"));
        cloud->spoil("PUT", product, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        clickSave();
        QVERIFY(clock->passTimeOut());
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        QTRY_VERIFY(banner->text().contains(QStringLiteral("You can close the editor: the check goes on")));
        QTRY_VERIFY(checking());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!editor());

        dialog = openFirstProduct();
        QCOMPARE(input("product_price")->text(), QStringLiteral("12.5"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"));
        QTRY_VERIFY(!save->isEnabled());
        if (edited) {
            input("product_price")->setText(QStringLiteral("50"));
        }
        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Saved"));
        QCOMPARE(price(), 42.0);
        QTRY_VERIFY(!checking());
        QTRY_VERIFY(save->isEnabled());
        banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        if (!edited) {
            QTRY_COMPARE(input("product_price")->text(), QStringLiteral("42.0"));
            QVERIFY(!banner->isVisible());
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTRY_VERIFY(!editor());
            QVERIFY(!window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));
            QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
            return;
        }
        QTRY_COMPARE(banner->text(), QString::fromUtf8(kRecordChangedMessage));
        QCOMPARE(input("product_price")->text(), QStringLiteral("50"));
        clickSave();
        auto *question = test::recordChangedQuestion(window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_VERIFY(!question->isVisible());
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
        clickSave();
        question = test::recordChangedQuestion(window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_VERIFY(!editor());
        QCOMPARE(price(), 50.0);
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(2));
    }

    // A price typed while the save before it is checked is not dropped when that save lands:
    // the editor stays open with it, unsaved.
    void aSaveLandingKeepsWhatWasTypedMeanwhile()
    {
        openCatalog(QStringLiteral("en"), {});
        QPointer<ProductFormDialog> dialog = openFirstProduct();
        input("product_price")->setText(QStringLiteral("15"));
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("^products/7$")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        clickSave();
        QVERIFY(clock->passTimeOut());
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        QTRY_VERIFY(banner->text().contains(QStringLiteral("You can close the editor: the check goes on")));
        input("product_price")->setText(QStringLiteral("16"));
        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Saved"));
        QVERIFY(dialog && dialog->isVisible());
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"))->isEnabled());
        QCOMPARE(editor(), dialog.data());
        QCOMPARE(input("product_price")->text(), QStringLiteral("16"));
        const Json held = (*products->product(7))["price"];
        QCOMPARE(jsonNumber(held.is_object() ? held["amount"] : held).value_or(-1), 15.0);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
    }

    // A product save left open past its window and landing later with the editor still open:
    // the editor says it is saved and closes, as after a save answered at once, and a sync run
    // brings the price into the till's product list (hence the register's menu) without a save
    // of its own.
    void aProductSaveLandingLateReachesTheList()
    {
        auto [connectivity, network] = test::manualConnectivity();
        network->set(true);
        openCatalog(QStringLiteral("en"), {connectivity});
        Subscription triggers = c->subscribe(autoSyncProvider, [](const bool &) {});
        QTRY_COMPARE(listedPrice(), 12.5); // the list is read from the database after the first sync
        ProductFormDialog *dialog = saveAPriceLeftOpen();
        QVERIFY(dialog);
        QVERIFY(test::writeLeftOpen(*c, QStringLiteral("products/7")));
        const size_t runs = cloud->requestsTo("GET", "sync/products").size();
        cloud->releaseHeld();
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(!test::writeLeftOpen(*c, QStringLiteral("products/7")));
        QTRY_COMPARE(listedPrice(), 45.0);
        QVERIFY(cloud->requestsTo("GET", "sync/products").size() > runs);
        QTRY_VERIFY(!editor());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Saved"));
        QVERIFY(!window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
    }

    // A price saved at 45 held past its window, then 46 sent with "Save again": when 45 reaches
    // the cloud afterwards, the catalogue says the older save replaced the later one; yes sends
    // 46 again through the book and the till's list follows.
    void anOlderSaveLandingOverALaterOneIsTold()
    {
        openCatalog(QStringLiteral("en"), {});
        const auto price = [&] {
            const Json held = (*products->product(7))["price"];
            return jsonNumber(held.is_object() ? held["amount"] : held).value_or(-1);
        };
        QVERIFY(saveAPriceLeftOpen());
        input("product_price")->setText(QStringLiteral("46"));
        clickSave();
        auto *question = test::saveAgainQuestion(window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_VERIFY(!editor());
        QCOMPARE(messenger->currentText(), QStringLiteral("Saved"));
        QCOMPARE(price(), 46.0);

        cloud->releaseHeld();
        QTRY_COMPARE(price(), 45.0);
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(!test::writeLeftOpen(*c, QStringLiteral("products/7")));
        ConfirmDialog *told = nullptr;
        QTRY_VERIFY((told = test::olderSaveLandedQuestion(window.get())));
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(2));
        messenger->hideCurrent();
        QTest::mouseClick(told->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(price(), 46.0);
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Saved"));
        QTRY_COMPARE(listedPrice(), 46.0);
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(3));
    }

    // A save whose only change is the photo, its request held on the link: the product read
    // back gives the photo it had, so the change is not seen and the outcome stays open (the
    // editor says so, the product stays marked); the next save reads first and asks.
    void aPhotoOnlySaveNotSeenStaysOpen()
    {
        openCatalog();
        data->write(QStringLiteral("tea.png"), "PNG-BYTES");
        ProductFormDialog *dialog = openFirstProduct();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("product_photo_button")), Qt::LeftButton);
        QFileDialog *picker = nullptr;
        QTRY_VERIFY((picker = window->findChild<QFileDialog *>(QStringLiteral("product_photo_picker"))) && picker->isVisible());
        picker->selectFile(data->file(QStringLiteral("tea.png")));
        QMetaObject::invokeMethod(picker, "accept");
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("product_photo_button"))->isEnabled());
        const QRegularExpression product(QStringLiteral("^products/7$"));
        cloud->spoil("PUT", product, test::LinkFault::dropRequest);
        clickSave();
        QVERIFY(clock->passWindow());
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        QTRY_COMPARE(banner->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(editor());
        QVERIFY(test::writeLeftOpen(*c, QStringLiteral("products/7")));
        clickSave();
        auto *question = test::saveAgainQuestion(window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QCOMPARE(cloud->requestsTo("PUT", "products/7").size(), size_t(1));
    }

    // A new product through a misbehaving link, then saved again as a manager would: the cloud
    // holds it once and the catalogue shows it. One whose answer never came is looked for by
    // its name until it shows; one the cloud never received may still arrive as far as the till
    // knows: it is told so, and the second save looks for it before it sends.
    void aNewProductThroughAMisbehavingLinkIsMadeOnce_data()
    {
        QTest::addColumn<test::LinkFault>("fault");
        QTest::addColumn<QString>("failure"); // "" when the first save already succeeds
        QTest::newRow("answer dropped") << test::LinkFault::dropAnswer << "";
        QTest::newRow("portal page") << test::LinkFault::portal << "";
        QTest::newRow("request dropped") << test::LinkFault::dropRequest
                                         << "The product may have been created. Check the product list before saving it again.";
    }
    void aNewProductThroughAMisbehavingLinkIsMadeOnce()
    {
        QFETCH(test::LinkFault, fault);
        QFETCH(QString, failure);
        openCatalog();
        QTRY_COMPARE(list()->model()->rowCount(), 1);
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && input("product_name_en"));
        ProductFormDialog *dialog = editor();
        input("product_name_en")->setText(QStringLiteral("Mint tea"));
        input("product_price")->setText(QStringLiteral("9"));
        cloud->spoil("POST", QRegularExpression(QStringLiteral("^products$")), fault);
        clickSave();
        if (!failure.isEmpty()) {
            QVERIFY(clock->passWindow());
            auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
            QTRY_COMPARE(banner->text(), failure);
            QVERIFY(banner->isVisible());
            QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"))->isEnabled());
            // The keyboard is back on Save (in the footer, in view), not on the first field.
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"))));
            clickSave();
            // Not found by its name, and the first may still land: asked before a second send.
            QTRY_VERIFY(test::createAnotherQuestion(window.get()));
            QTest::mouseClick(test::createAnotherQuestion(window.get())->findChild<QPushButton *>(QStringLiteral("yesButton")),
                              Qt::LeftButton);
        }
        QTRY_VERIFY(!editor());
        QCOMPARE(messenger->currentText(), QStringLiteral("Saved"));
        int made = 0;
        for (qint64 id = 1; id <= 100; ++id) {
            const std::optional<Json> product = products->product(id);
            made += product && dumpJson((*product)["name"]).contains("Mint tea") ? 1 : 0;
        }
        QCOMPARE(made, 1);
        QTRY_COMPARE(list()->model()->rowCount(), 2);
    }

    void aCreateThatCannotBeCheckedSendsNothing_data()
    {
        QTest::addColumn<QString>("when");   // when the product list stops being readable
        QTest::addColumn<QString>("lookup"); // how the look for the new product fails
        QTest::newRow("retried, cloud failing") << "retried" << "500";
        QTest::newRow("retried, no answer") << "retried" << "no answer";
        QTest::newRow("while asked, cloud failing") << "asked" << "500";
        QTest::newRow("while asked, no answer") << "asked" << "no answer";
        QTest::newRow("retried, a portal's page") << "retried" << "portal";
        QTest::newRow("while asked, a portal's page") << "asked" << "portal";
    }
    // A new product whose answer never came and that is not found by its window's end: its
    // outcome stays open. Saving again while the product list cannot be read (from the retry on,
    // or once "Save again" was answered): nothing is sent, the editor says the cloud could not be
    // read to check it, in the words every form uses, and keeps what was typed.
    void aCreateThatCannotBeCheckedSendsNothing()
    {
        QFETCH(QString, when);
        QFETCH(QString, lookup);
        openCatalog();
        QTRY_COMPARE(list()->model()->rowCount(), 1);
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && input("product_name_en"));
        ProductFormDialog *dialog = editor();
        input("product_name_en")->setText(QStringLiteral("Mint tea"));
        input("product_price")->setText(QStringLiteral("9"));
        const auto failLookups = [&] {
            if (lookup == QLatin1String("500")) {
                cloud->on("GET", QStringLiteral("products"), FakeAnswer::json(500, Json{{"message", "Down"}}));
            } else if (lookup == QLatin1String("portal")) {
                cloud->on("GET", QStringLiteral("products"),
                          FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html"));
            } else {
                cloud->spoil("GET", QRegularExpression(QStringLiteral("^products$")), test::LinkFault::dropRequest, 1000);
            }
        };
        const auto question = [this]() -> ConfirmDialog * {
            for (auto *asked : window->findChildren<ConfirmDialog *>()) {
                if (asked->isVisible()) {
                    return asked;
                }
            }
            return nullptr;
        };
        cloud->spoil("POST", QRegularExpression(QStringLiteral("^products$")), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        clickSave();
        QTRY_COMPARE(cloud->heldCount(), 1);
        if (when == QLatin1String("retried")) {
            failLookups(); // the read-back fails too
        }
        QCOMPARE(test::giveUp(QStringLiteral("/products")), 1); // the till's time-out
        QVERIFY(clock->passWindow());
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"));
        QTRY_VERIFY(banner->isVisible() && banner->text() != QString::fromUtf8(kWriteCheckingMessage) && save->isEnabled());
        const auto lookups = [this] { return cloud->requestsTo("GET", QStringLiteral("products")).size(); };
        const std::size_t before = lookups();

        clickSave();
        if (when == QLatin1String("asked")) {
            QTRY_VERIFY(question());
            failLookups();
            QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        }
        QTRY_VERIFY(lookups() > before + (when == QLatin1String("asked") ? 1 : 0));
        QTRY_COMPARE(banner->text(), QString::fromUtf8(kWriteNotCheckedMessage));
        QVERIFY(banner->isVisible());
        QTRY_VERIFY(save->isEnabled());
        roundTrip();
        QVERIFY(!question());
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("products")).size(), std::size_t(0)); // the held one has not arrived
        QCOMPARE(editor(), dialog);
        QCOMPARE(input("product_name_en")->text(), QStringLiteral("Mint tea"));
        QCOMPARE(input("product_price")->text(), QStringLiteral("9"));
    }

    // A save whose request was lost is read back by every key it changes, inside the recipe
    // too: the line's ingredient is sent as "ingredient_id" and given back as "ingredient":
    // {id}, so the product still holding the old ingredient does not count as saved.
    void aReplacedRecipeIngredientIsReadBackByItsId()
    {
        products->meta["ingredients"] = Json::parse(R"([{"id": 4, "name": "Milk"}, {"id": 5, "name": "Oat milk"}])");
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        auto *ingredient = dialog->findChild<QComboBox *>(QStringLiteral("recipe_ingredient"));
        QVERIFY(ingredient);
        const int oat = ingredient->findData(QStringLiteral("5"));
        QVERIFY(oat >= 0);
        ingredient->setCurrentIndex(oat);
        emit ingredient->activated(oat);
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("^products/7$")), test::LinkFault::dropRequest);
        clickSave();
        QVERIFY(clock->passWindow());
        auto *banner = dialog->findChild<QLabel *>(QStringLiteral("product_form_error"));
        QTRY_COMPARE(banner->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QCOMPARE(editor(), dialog);
        QVERIFY(test::writeLeftOpen(*c, QStringLiteral("products/7")));
        QCOMPARE(dumpJson((*products->product(7))["ingredients"]).contains("\"id\":4"), true);
    }

    // The editor opens only on the product as the cloud gave it: a failure, a portal's page or
    // an empty answer opens nothing (an editor of blanks would save the blanks), says why and
    // offers to try again.
    void aProductThatCannotBeFetchedOpensNoEditor_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("told");
        QTest::newRow("a failing cloud") << "500" << QString::fromUtf8(kCloudFailedMessage);
        QTest::newRow("a portal's page") << "portal" << QString::fromUtf8(kCloudNotReadMessage);
        QTest::newRow("an empty answer") << "{}" << QString::fromUtf8(kCloudNotReadMessage);
    }
    void aProductThatCannotBeFetchedOpensNoEditor()
    {
        QFETCH(QString, answer);
        QFETCH(QString, told);
        openCatalog();
        cloud->on("GET", "products/7",
                  answer == "500"      ? FakeAnswer::refused(500, "Server down")
                  : answer == "portal" ? FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html")
                                       : FakeAnswer::wrapped(200, Json::object()));
        clickRow(0);
        QTRY_COMPARE(messenger->currentText(), told);
        roundTrip();
        QVERIFY(!editor());
        // Retry asks again and opens the editor once the record comes.
        cloud->on("GET", "products/7", [this](const test::RecordedRequest &) { return FakeAnswer::wrapped(*products->product(7)); });
        QPushButton *retry = nullptr;
        for (QPushButton *button : messenger->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Retry")) {
                retry = button;
            }
        }
        QVERIFY(retry);
        retry->click();
        QTRY_VERIFY(editor() && editor()->findChild<QLineEdit *>(QStringLiteral("product_name_en")));
        QCOMPARE(input("product_name_en")->text(), QStringLiteral("Green tea"));
    }

    // An open editor reads its product again when a write on it landed: a portal's page or an
    // empty answer then is no product, so the fields stay as they were (the save asks first,
    // the product having changed unseen) and a save sends them, not blanks.
    void anEditorKeepsItsProductOverAReadThatFailed_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("a portal's page") << true;
        QTest::newRow("an empty answer") << false;
    }
    void anEditorKeepsItsProductOverAReadThatFailed()
    {
        QFETCH(bool, portal);
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        const QRegularExpression read(QStringLiteral("^products/7$"));
        if (portal) {
            cloud->spoil("GET", read, test::LinkFault::portal);
        } else {
            cloud->setAnswerFilter([read](const test::RecordedRequest &request, FakeAnswer &answer) {
                if (request.method == "GET" && read.match(QString::fromLatin1(request.apiPath)).hasMatch()) {
                    answer = FakeAnswer::wrapped(200, Json::object());
                }
            });
        }
        const std::size_t readsBefore = cloud->requestsTo("GET", "products/7").size();
        c->notifier(recordLandedProvider).landed(QStringLiteral("products/7"));
        QTRY_VERIFY(cloud->requestsTo("GET", "products/7").size() > readsBefore);
        roundTrip();
        QVERIFY(dialog->isVisible());
        QCOMPARE(input("product_name_en")->text(), QStringLiteral("Green tea"));
        QCOMPARE(input("product_price")->text(), QStringLiteral("12.5"));

        // The cloud answers again: the save sends the product as the editor holds it.
        cloud->setAnswerFilter({});
        input("product_price")->setText(QStringLiteral("14"));
        clickSave();
        QWidget *question = nullptr;
        QTRY_VERIFY((question = test::recordChangedQuestion(window.get())));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(cloud->requestsTo("PUT", "products/7").size(), std::size_t(1));
        const Json sent = cloud->requestsTo("PUT", "products/7").front().json();
        QCOMPARE(jsonTextOf(sent["name"], "en"), QStringLiteral("Green tea"));
        QCOMPARE(jsonTextOf(sent, "sku"), QStringLiteral("tea-01"));
        QCOMPARE(dumpJson(sent.value("categories", Json())), QByteArray("[1,9]"));
    }

    void anIdWithoutItsRecordIsNeverSaved()
    {
        openCatalog();
        auto *dialog = new ProductFormDialog(*c, Json(7), std::nullopt, screen);
        dialog->open();
        QTRY_VERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("product_name_en")));
        input("product_name_en")->setText(QStringLiteral("Tea"));
        input("product_price")->setText(QStringLiteral("5"));
        clickSave();
        roundTrip();
        QCOMPARE(productWrites(), size_t(0));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("product_form_error"))->isVisible());
        delete dialog;
    }

    void closingAsksOnlyWithChanges()
    {
        openCatalog();
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && editor()->findChild<QLineEdit *>(QStringLiteral("product_name_en")));
        QCOMPARE(editor()->findChild<QLabel *>(QStringLiteral("product_form_title"))->text(), QStringLiteral("Add product"));
        // A character typed and taken back again is no change.
        input("product_name_en")->setText(QStringLiteral("x"));
        input("product_name_en")->setText(QString());
        QTest::keyClick(editor(), Qt::Key_Escape);
        QTRY_VERIFY(!editor());
        QVERIFY(!window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));

        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && editor()->findChild<QLineEdit *>(QStringLiteral("product_name_en")));
        // Saving from the question with a blank name keeps the editor open with the name's message.
        editor()->findChild<QCheckBox *>(QStringLiteral("product_active"))->click();
        QTest::mouseClick(editor()->findChild<QPushButton *>(QStringLiteral("product_form_cancel")), Qt::LeftButton);
        QTRY_VERIFY(window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));
        window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog"))->findChild<QPushButton *>(QStringLiteral("unsavedSave"))->click();
        QTRY_VERIFY(editor()->findChild<QLabel *>(QStringLiteral("product_name_error"))->isVisible());
        QVERIFY(editor());
        QTRY_VERIFY(!window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));
        QTest::mouseClick(editor()->findChild<QPushButton *>(QStringLiteral("product_form_close")), Qt::LeftButton);
        QTRY_VERIFY(window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog")));
        window->findChild<QDialog *>(QStringLiteral("unsavedChangesDialog"))->findChild<QPushButton *>(QStringLiteral("unsavedDiscard"))->click();
        QTRY_VERIFY(!editor());
        roundTrip();
        QCOMPARE(productWrites(), size_t(0));
    }

    void optionTypesWithValuesShowTheirLines()
    {
        openCatalog();
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && editor()->findChild<QPushButton *>(QStringLiteral("product_add_option")));
        editor()->findChild<QPushButton *>(QStringLiteral("product_add_option"))->click();
        QComboBox *type = nullptr;
        QTRY_VERIFY((type = editor()->findChild<QComboBox *>(QStringLiteral("option_type"))));
        QCOMPARE(type->currentIndex(), -1);
        QVERIFY(!editor()->findChild<QWidget *>(QStringLiteral("option_value")));
        type->setCurrentIndex(0);
        emit type->activated(0); // radio
        QTRY_COMPARE(editor()->findChildren<QWidget *>(QStringLiteral("option_value")).size(), 1);
        type = editor()->findChild<QComboBox *>(QStringLiteral("option_type"));
        type->setCurrentIndex(1);
        emit type->activated(1); // text: the value is hidden, and still sent
        QTRY_VERIFY(editor()->findChildren<QWidget *>(QStringLiteral("option_value")).isEmpty());
        input("product_name_en")->setText(QStringLiteral("Soup"));
        input("product_price")->setText(QStringLiteral("0"));
        clickSave();
        QTRY_VERIFY(!editor());
        const Json body = cloud->requestsTo("POST", "products").front().json();
        QCOMPARE(dumpJson(body["options"]),
                 QByteArray("[{\"name\":{\"en\":\"\",\"ar\":\"\"},\"type\":\"text\",\"is_required\":false,"
                            "\"values\":[{\"label\":{\"en\":\"\",\"ar\":\"\"},\"price\":0,\"price_type\":\"fixed\"}]}]"));
        QCOMPARE(dumpJson(body["price"]), QByteArray("0.0"));
    }

    // The editor's option controls keep the keyboard when their box is made anew: "Add option"
    // stays on "Add option", and a type chosen stays on the type of that option.
    void optionControlsKeepTheKeyboard()
    {
        openCatalog();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && editor()->findChild<QPushButton *>(QStringLiteral("product_add_option")));
        QTRY_VERIFY(editor()->isActiveWindow());
        const auto focusedName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
        for (int options = 1; options <= 2; ++options) {
            auto *add = editor()->findChild<QPushButton *>(QStringLiteral("product_add_option"));
            add->setFocus(Qt::TabFocusReason);
            QTest::keyClick(add, Qt::Key_Space);
            QTRY_COMPARE(editor()->findChildren<QComboBox *>(QStringLiteral("option_type")).size(), options);
            QTRY_COMPARE(focusedName(), QStringLiteral("product_add_option"));
        }
        QComboBox *second = editor()->findChildren<QComboBox *>(QStringLiteral("option_type")).at(1);
        second->setFocus(Qt::TabFocusReason);
        second->setCurrentIndex(0);
        emit second->activated(0); // radio: the option is made anew with a value line
        QTRY_COMPARE(editor()->findChildren<QWidget *>(QStringLiteral("option_value")).size(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), editor()->findChildren<QComboBox *>(QStringLiteral("option_type")).at(1));
    }

    // A value row removed by keyboard hands the keyboard to the row taking its place in the same
    // option (else the one before, else that option's Add value), never to another option's
    // rows, and the control that takes it is in view.
    void removingAValueKeepsTheKeyboardInItsOption()
    {
        openCatalog();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && editor()->findChild<QPushButton *>(QStringLiteral("product_add_option")));
        QTRY_VERIFY(editor()->isActiveWindow());
        const auto cards = [this] { return editor()->findChildren<QWidget *>(QStringLiteral("product_option")); };
        const auto valuesOf = [&cards](int card) { return cards().at(card)->findChildren<QWidget *>(QStringLiteral("option_value")); };
        for (int option = 0; option < 2; ++option) {
            editor()->findChild<QPushButton *>(QStringLiteral("product_add_option"))->click();
            QTRY_COMPARE(cards().size(), option + 1);
            QComboBox *type = cards().at(option)->findChild<QComboBox *>(QStringLiteral("option_type"));
            type->setCurrentIndex(0);
            emit type->activated(0); // radio: one value line
            QTRY_COMPARE(valuesOf(option).size(), 1);
        }
        cards().at(1)->findChild<QLineEdit *>(QStringLiteral("value_label_en"))->setText(QStringLiteral("Extra cheese"));
        QWidget *addValue = cards().at(0)->findChild<QPushButton *>(QStringLiteral("option_add_value"));
        addValue->setFocus(Qt::TabFocusReason);
        QTest::keyClick(addValue, Qt::Key_Space);
        QTRY_COMPARE(valuesOf(0).size(), 2);
        // Add value hands the keyboard to the new value's first field.
        QTRY_COMPARE(QApplication::focusWidget(), valuesOf(0).at(1)->findChild<QWidget *>(QStringLiteral("value_label_en")));

        QWidget *bin = valuesOf(0).at(1)->findChild<QWidget *>(QStringLiteral("value_remove"));
        bin->setFocus(Qt::BacktabFocusReason);
        QTest::keyClick(bin, Qt::Key_Space);
        QTRY_COMPARE(valuesOf(0).size(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), valuesOf(0).at(0)->findChild<QWidget *>(QStringLiteral("value_remove")));
        QTRY_VERIFY(!QApplication::focusWidget()->visibleRegion().isEmpty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(valuesOf(0).size(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), cards().at(0)->findChild<QWidget *>(QStringLiteral("option_add_value")));
        QTRY_VERIFY(!QApplication::focusWidget()->visibleRegion().isEmpty());
        QCOMPARE(valuesOf(1).size(), 1);
        QCOMPARE(cards().at(1)->findChild<QLineEdit *>(QStringLiteral("value_label_en"))->text(), QStringLiteral("Extra cheese"));
    }

    // Tab and Shift+Tab walk the editor in the order it reads, in both languages: from the
    // special price along its line to the dates, then down into the options, each value row
    // from its first input to its bin, a row added after the editor opened in its place.
    void tabWalksTheFormInReadingOrder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << "en";
        QTest::newRow("arabic") << "ar";
    }
    void tabWalksTheFormInReadingOrder()
    {
        QFETCH(QString, language);
        openCatalog(language);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ProductFormDialog *dialog = openFirstProduct();
        QTRY_VERIFY(dialog->isActiveWindow());
        QPushButton *addValue = dialog->findChild<QPushButton *>(QStringLiteral("option_add_value"));
        QVERIFY(addValue);
        addValue->click();
        QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("option_value")).size(), 2);
        QTRY_VERIFY(dialog->findChildren<QWidget *>(QStringLiteral("option_value")).at(1)->isVisible());
        const QStringList valueRow{"value_label_en", "value_label_ar", "value_price", "value_remove"};
        const QStringList expected = QStringList{"product_special_price", "product_special_type", "product_special_start",
                                                 "product_special_end", "option_name_en", "option_name_ar", "option_remove",
                                                 "option_type", "option_required"}
                                     + valueRow + valueRow + QStringList{"option_add_value", "product_add_option"};
        const auto focusedName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
        input("product_special_price")->setFocus(Qt::TabFocusReason);
        QStringList forward{focusedName()};
        while (forward.size() < expected.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << focusedName();
        }
        QCOMPARE(forward, expected);
        // The new row's controls themselves, not only their names.
        QCOMPARE(QApplication::focusWidget(), dialog->findChild<QWidget *>(QStringLiteral("product_add_option")));
        QStringList backward{focusedName()};
        QList<QWidget *> walked{QApplication::focusWidget()};
        while (backward.size() < expected.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            backward.prepend(focusedName());
            walked.prepend(QApplication::focusWidget());
            QVERIFY(!QApplication::focusWidget()->visibleRegion().isEmpty());
        }
        QCOMPARE(backward, expected);
        const QList<QWidget *> lines = dialog->findChildren<QWidget *>(QStringLiteral("option_value"));
        QCOMPARE(walked.at(9 + 4), lines.at(1)->findChild<QWidget *>(QStringLiteral("value_label_en")));
        QCOMPARE(walked.at(9 + 3), lines.at(0)->findChild<QWidget *>(QStringLiteral("value_remove")));
    }

    // A value row's bin that has the keyboard shows the navy ring of the form's other buttons,
    // however the keyboard came to it (here as the editor hands it on after a row goes).
    void binShowsTheFocusRing()
    {
        openCatalog();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ProductFormDialog *dialog = openFirstProduct();
        QTRY_VERIFY(dialog->isActiveWindow());
        auto *bin = dialog->findChild<QPushButton *>(QStringLiteral("value_remove"));
        QVERIFY(bin);
        QTRY_VERIFY(bin->isVisible());
        const auto edge = [bin] {
            QCoreApplication::processEvents();
            const QImage image = bin->grab().toImage();
            return image.pixelColor(1, image.height() / 2);
        };
        QVERIFY(edge() != palette::secondary);
        bin->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(bin->hasFocus());
        QCOMPARE(edge(), palette::secondary);
    }

    // Cancel and Save stand apart at the foot of the editor, in either language: Cancel's box
    // (where its press and focus ring show) never touches Save.
    void cancelStandsApartFromSave_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
    }
    void cancelStandsApartFromSave()
    {
        QFETCH(QString, language);
        openCatalog(language);
        window->setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        ProductFormDialog *dialog = openFirstProduct();
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("product_form_cancel"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("product_form_save"));
        QTRY_VERIFY(cancel->isVisible() && save->isVisible());
        const QRect cancelBox(cancel->mapTo(dialog, QPoint(0, 0)), cancel->size());
        const QRect saveBox(save->mapTo(dialog, QPoint(0, 0)), save->size());
        const int gap = dialog->isRightToLeft() ? cancelBox.left() - saveBox.right() - 1 : saveBox.left() - cancelBox.right() - 1;
        QVERIFY2(gap >= kFocusRingRoom, qPrintable(QStringLiteral("Cancel %1..%2, Save %3..%4")
                                                       .arg(cancelBox.left()).arg(cancelBox.right()).arg(saveBox.left()).arg(saveBox.right())));
    }

    // The product's dates show the calendar of every other date box.
    void datesShowTheCalendarIcon()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        const QImage calendar = dateFieldIcon().pixmap(20, 20).toImage();
        for (const char *name : {"product_new_from", "product_new_to"}) {
            auto *date = dialog->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(date);
            QCOMPARE(date->icon().pixmap(20, 20).toImage(), calendar);
        }
    }

    // The "Active" box stands as tall as the SKU input beside it.
    void activeBoxMatchesTheSkuField()
    {
        openCatalog();
        ProductFormDialog *dialog = openFirstProduct();
        auto *sku = dialog->findChild<QLineEdit *>(QStringLiteral("product_sku"));
        auto *active = dialog->findChild<QWidget *>(QStringLiteral("product_active_box"));
        QTRY_VERIFY(sku->isVisible() && active->isVisible());
        QCOMPARE(active->height(), sku->height());
        QCOMPARE(active->mapTo(dialog, QPoint(0, 0)).y(), sku->mapTo(dialog, QPoint(0, 0)).y());
    }

    // The two fields of a pair start on one line though one caption holds Arabic.
    void pairedFieldsStartOnOneLine()
    {
        openCatalog();
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("catalog_add")), Qt::LeftButton);
        QTRY_VERIFY(editor() && input("product_name_ar"));
        QTRY_VERIFY(input("product_name_ar")->isVisible());
        const auto top = [this](const char *name) { return input(name)->mapTo(editor(), QPoint(0, 0)).y(); };
        QCOMPARE(top("product_name_ar"), top("product_name_en"));
        const auto *descEn = editor()->findChild<QWidget *>(QStringLiteral("product_desc_en"));
        const auto *descAr = editor()->findChild<QWidget *>(QStringLiteral("product_desc_ar"));
        QCOMPARE(descAr->mapTo(editor(), QPoint(0, 0)).y(), descEn->mapTo(editor(), QPoint(0, 0)).y());
    }

    void photoUploadAndRemoval()
    {
        openCatalog();
        data->write(QStringLiteral("tea.png"), "PNG-BYTES");
        openFirstProduct();
        QTest::mouseClick(editor()->findChild<QPushButton *>(QStringLiteral("product_photo_button")), Qt::LeftButton);
        QFileDialog *picker = nullptr;
        QTRY_VERIFY((picker = window->findChild<QFileDialog *>(QStringLiteral("product_photo_picker"))) && picker->isVisible());
        picker->selectFile(data->file(QStringLiteral("tea.png")));
        QMetaObject::invokeMethod(picker, "accept");
        QTRY_COMPARE(cloud->requestsTo("POST", "media").size(), size_t(1));
        QVERIFY(cloud->requestsTo("POST", "media").front().body.contains("PNG-BYTES"));
        QTRY_VERIFY(editor()->findChild<QPushButton *>(QStringLiteral("product_photo_button"))->isEnabled());
        clickSave();
        QTRY_VERIFY(!editor());
        QCOMPARE(dumpJson(cloud->requestsTo("PUT", "products/7").back().json()["files"]), QByteArray("{\"thumbnail\":1}"));

        // "Remove photo", then Save: the product goes without a photo.
        openFirstProduct();
        QTest::mouseClick(editor()->findChild<QPushButton *>(QStringLiteral("product_photo_remove")), Qt::LeftButton);
        QVERIFY(!editor()->findChild<QPushButton *>(QStringLiteral("product_photo_remove")));
        clickSave();
        QTRY_VERIFY(!editor());
        QVERIFY(!cloud->requestsTo("PUT", "products/7").back().json().contains("files"));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sync"); // -1: all
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<bool>("filtered");
        QTest::newRow("nothing set") << "" << int(CatalogStatusFilter::all) << -1 << QList<int>{0, 1, 2} << false;
        QTest::newRow("blanks keep all but count as a filter") << "  " << int(CatalogStatusFilter::all) << -1 << QList<int>{0, 1, 2} << true;
        QTest::newRow("case-blind over name and sku") << "TEA" << int(CatalogStatusFilter::all) << -1 << QList<int>{0, 2} << true;
        QTest::newRow("either language of a stored name") << "قهوة" << int(CatalogStatusFilter::all) << -1 << QList<int>{1} << true;
        QTest::newRow("inactive") << "" << int(CatalogStatusFilter::inactive) << -1 << QList<int>{1} << true;
        QTest::newRow("active") << "" << int(CatalogStatusFilter::active) << -1 << QList<int>{0, 2} << true;
        QTest::newRow("conflict") << "" << int(CatalogStatusFilter::all) << int(SyncStatus::conflict) << QList<int>{2} << true;
    }

    void filters()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(int, sync);
        QFETCH(QList<int>, kept);
        QFETCH(bool, filtered);
        std::vector<Product> rows(3);
        rows[0].name = QStringLiteral("Green tea");
        rows[1].name = QStringLiteral("{\"en\":\"Coffee\",\"ar\":\"قهوة\"}");
        rows[1].isActive = false;
        rows[1].syncStatus = SyncStatus::pendingPush;
        rows[2].name = QStringLiteral("Lemonade");
        rows[2].sku = QStringLiteral("tea-01");
        rows[2].syncStatus = SyncStatus::conflict;
        CatalogFilter filter{query, static_cast<CatalogStatusFilter>(status),
                             sync < 0 ? std::nullopt : std::optional<SyncStatus>(static_cast<SyncStatus::Kind>(sync))};
        const std::vector<int> result = applyCatalogFilter(rows, catalogSearchTexts(rows), filter);
        QCOMPARE(QList<int>(result.begin(), result.end()), kept);
        QCOMPARE(filter.filtered(), filtered);
    }

    void emptyListsSayWhy()
    {
        products->addProduct(Json{{"id", 8}, {"name", {{"en", "Latte"}}}, {"price", 9}});
        openCatalog();
        QTRY_COMPARE(list()->model()->rowCount(), 2);
        auto *count = screen->findChild<QLabel *>(QStringLiteral("catalog_count"));
        QCOMPARE(count->text(), QStringLiteral("2 Products"));
        auto *search = screen->findChild<QLineEdit *>(QStringLiteral("catalog_search"));
        QTest::keyClicks(search, QStringLiteral("zzz"));
        auto *title = screen->findChild<QLabel *>(QStringLiteral("catalog_message_title"));
        QTRY_VERIFY(title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("No products found"));
        QCOMPARE(count->text(), QStringLiteral("0 Products"));
        auto *button = screen->findChild<QPushButton *>(QStringLiteral("catalog_message_button"));
        QCOMPARE(button->text(), QStringLiteral("Clear filters"));
        button->click();
        QCOMPARE(search->text(), QString());
        QTRY_COMPARE(list()->model()->rowCount(), 2);
        // One product: its count in the singular.
        search->setText(QStringLiteral("latte"));
        QTRY_COMPARE(count->text(), QStringLiteral("1 Product"));
    }

    // Delete asks first, then deletes and syncs; a delete answered 404 (the product was deleted
    // elsewhere) is done too.
    void deletingAsksFirstThenSyncs_data()
    {
        QTest::addColumn<bool>("goneMeanwhile");
        QTest::newRow("deleted") << false;
        QTest::newRow("deleted elsewhere meanwhile") << true;
    }
    void deletingAsksFirstThenSyncs()
    {
        QFETCH(bool, goneMeanwhile);
        openCatalog();
        QListView *view = list();
        QTRY_COMPARE(view->model()->rowCount(), 1);
        const QRect more = CatalogRowDelegate::moreRect(view->visualRect(view->model()->index(0, 0)), false);
        const auto chooseDelete = [&]() {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, more.center());
            QMenu *menu = nullptr;
            QTRY_VERIFY((menu = window->findChild<QMenu *>(QStringLiteral("catalog_row_menu"))) && menu->isVisible());
            menu->findChild<QAction *>(QStringLiteral("catalog_delete"))->trigger();
            menu->close();
        };
        chooseDelete();
        QDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = window->findChild<QDialog *>(QStringLiteral("confirmDialog"))));
        confirm->findChild<QPushButton *>(QStringLiteral("noButton"))->click();
        roundTrip();
        QVERIFY(cloud->requestsTo("DELETE", "products/7").empty());
        QCOMPARE(view->model()->rowCount(), 1);

        QTRY_VERIFY(!window->findChild<QDialog *>(QStringLiteral("confirmDialog")));
        if (goneMeanwhile) {
            cloud->on("DELETE", QStringLiteral("products/7"), FakeAnswer::refused(404, "Product not found"));
        }
        chooseDelete();
        QTRY_VERIFY((confirm = window->findChild<QDialog *>(QStringLiteral("confirmDialog"))));
        confirm->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Deleted"));
        QCOMPARE(cloud->requestsTo("DELETE", "products/7").size(), size_t(1));
        if (!goneMeanwhile) {
            QTRY_COMPARE(view->model()->rowCount(), 0);
        }
    }
};

CORVANE_TEST_MAIN(TestCatalog, QApplication)
#include "test_catalog.moc"
