// The generic back office's pages against the fake cloud's resource store: the bodies the form
// sends, its validation and the server's refusals, a relation whose record is not on the first
// page, the detail page's rows, masks and deletes, and the list's search, pager, Add button and
// error pane.

#include "support/open_writes_probe.h"
#include "data/admin/record_book.h"
#include "data/admin/resource_registry.h"
#include "data/admin/rest_providers.h"
#include "data/locale/locale_store.h"
#include "data/permissions/permissions.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/fake_admin_cloud.h"
#include "support/fake_cloud.h"
#include "support/held_timer.h"
#include "support/ink_columns.h"
#include "support/temp_app_data.h"
#include "support/save_again.h"
#include "support/tab_walk.h"
#include "support/test_clock.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/admin/resource_detail_screen.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/admin/resource_form_values.h"
#include "ui/admin/resource_list_screen.h"
#include "ui/catalog/categories_screen.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/focus_ring.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/pager.h"
#include "ui/widgets/unsaved_changes_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeAnswer;

namespace {

Json parsedJson(const char *text)
{
    return Json::parse(text);
}

QStringList detailTexts(QWidget *detail)
{
    QStringList texts;
    for (QWidget *row : detail->findChildren<QWidget *>()) {
        if (!row->objectName().startsWith(QLatin1String("detailRow."))) {
            continue;
        }
        texts << row->findChild<QLabel *>(QStringLiteral("detailLabel"))->text() + QLatin1Char('=') +
                     row->findChild<QLabel *>(QStringLiteral("detailValue"))->text();
    }
    return texts;
}

} // namespace

// A window with the page stack and the messenger, a container over the fake cloud with the
// resource store, and the user's permission set.
struct AdminFixture {
    test::TempAppData data;
    test::FakeCloud cloud;
    std::unique_ptr<test::FakeAdminCloud> admin;
    // Set before start(): wraps every route of the resource store; the client's time-out.
    test::FakeAdminCloud::Guard guard;
    int transferTimeoutMs = ApiClient::kTransferTimeoutMs;
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    Messenger *messenger = nullptr;

    void start(PermissionSet permissions = std::nullopt, const QString &language = QStringLiteral("en"))
    {
        admin = std::make_unique<test::FakeAdminCloud>(cloud, guard);
        const TokenGetter noToken = [] { return std::optional<QString>(); };
        std::vector<Override> overrides{
            apiClientProvider.overrideWithValue(
                ApiClient(cloud.baseUrl(), QStringLiteral("en"), std::nullopt, noToken, transferTimeoutMs)),
            initialLocaleProvider.overrideWithValue(language),
            userPermissionsProvider.overrideWith([permissions](Ref &) -> QCoro::Task<PermissionSet> { co_return permissions; })};
        c = std::make_unique<ProviderContainer>(std::move(overrides));
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        navigator = new Navigator(window.get());
        navigator->resize(window->size());
        messenger = new Messenger(window.get());
        test::holdMessages(messenger);
        c->notifier(navigatorProvider).install(navigator);
        c->notifier(messengerProvider).install(messenger);
        (void)test::await(c->future(userPermissionsProvider));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void stop()
    {
        window.reset();
        c.reset();
        admin.reset();
        cloud.clearRoutes();
        cloud.clearRequests();
        guard = {};
        transferTimeoutMs = ApiClient::kTransferTimeoutMs;
        setWriteSettlingForTesting(std::nullopt);
    }

    template <class W>
    W *top()
    {
        return qobject_cast<W *>(navigator->currentWidget());
    }

    ResourceFormScreen *openForm(const QString &endpoint, std::optional<Json> record)
    {
        runDetachedForm(endpoint, std::move(record));
        ResourceFormScreen *form = nullptr;
        (void)test::waitFor([&] { return (form = top<ResourceFormScreen>()) != nullptr; });
        return form;
    }

    void runDetachedForm(const QString &endpoint, std::optional<Json> record)
    {
        auto opening = [](ProviderContainer *container, QWidget *screen, ResourceDef def, std::optional<Json> r) -> QCoro::Task<> {
            auto form = openResourceForm(*container, screen, std::move(def), std::move(r));
            co_await std::move(form);
        };
        pending = std::make_unique<QCoro::Task<>>(opening(c.get(), window.get(), *adminResource(endpoint), std::move(record)));
    }

    size_t requestsOf(const QByteArray &method, const QString &path) const { return cloud.requestsTo(method, path).size(); }
    // The taxes list of "Tax A", "Tax B" and "Tax C" in an active window, its rows shown.
    ResourceListScreen *threeTaxesInAnActiveWindow()
    {
        start();
        for (const char *name : {"Tax A", "Tax B", "Tax C"}) {
            admin->add(QStringLiteral("taxes"), Json{{"name", name}});
        }
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) {
            return nullptr;
        }
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("taxes")));
        navigator->setHome(list);
        const bool shown = QTest::qWaitFor([list] {
            const QList<QWidget *> rows = list->findChildren<QWidget *>(QStringLiteral("resourceRow"));
            return rows.size() == 3 && rows.back()->isVisible();
        });
        return shown ? list : nullptr;
    }
    // The title of the row with the keyboard, else "<name>" of the control that has it.
    static QString focusedTitle()
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->objectName() == QLatin1String("resourceRow") ? focus->accessibleName()
                                                                             : QStringLiteral("<%1>").arg(focus ? focus->objectName() : QString());
    }
    // What a row shows, as it tells it to assistive tools: its title, then its subtitle and its
    // trailing text or state when it has them.
    static QStringList rowTexts(const QWidget *row)
    {
        QStringList texts{row->accessibleName()};
        if (!row->accessibleDescription().isEmpty()) {
            texts += row->accessibleDescription().split(QLatin1Char('\n'));
        }
        return texts;
    }
    // Every text under `list`: its labels' and its rows'.
    static QStringList shownTexts(const QWidget *list)
    {
        QStringList texts;
        for (const QLabel *label : list->findChildren<QLabel *>()) {
            texts << label->text();
        }
        for (const QWidget *row : list->findChildren<QWidget *>(QStringLiteral("resourceRow"))) {
            texts << rowTexts(row);
        }
        return texts;
    }
    // The list's page reads of an endpoint (not the searches by a record's name or code).
    size_t pageReadsOf(const QString &endpoint) const
    {
        size_t reads = 0;
        for (const test::RecordedRequest &request : cloud.requestsTo("GET", endpoint)) {
            reads += request.queryValue(QStringLiteral("per_page")) == QString::number(kResourcePageSize) ? 1 : 0;
        }
        return reads;
    }

    std::unique_ptr<QCoro::Task<>> pending;
};

class TestResourceScreens : public QObject, AdminFixture {
    Q_OBJECT

    void type(QWidget *form, const QString &name, const QString &text)
    {
        auto *edit = form->findChild<QLineEdit *>(name);
        QVERIFY2(edit, qPrintable(name));
        edit->setText(text);
    }

    // A new tax named Service, code SRV, at `rate`.
    void fillTax(QWidget *form, const QString &rate)
    {
        type(form, QStringLiteral("i18n.name.en"), QStringLiteral("Service"));
        type(form, QStringLiteral("field.code"), QStringLiteral("SRV"));
        type(form, QStringLiteral("field.rate"), rate);
    }

    QString messageOf(QWidget *form, const QString &key)
    {
        auto *label = form->findChild<QLabel *>(QStringLiteral("fieldError.") + key);
        return label && label->isVisible() ? label->text() : QString();
    }

    void click(QWidget *owner, const QString &name)
    {
        QAbstractButton *button = owner->findChild<QAbstractButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isVisible(), qPrintable(name));
        button->click();
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void cleanup()
    {
        pending.reset();
        stop();
    }

    // What the form sends, straight from a record, without any change.
    void bodies_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("printer: options nested, other keys dropped, French kept, Arabic from English")
            << "printers"
            << QByteArray("{\"id\":3,\"name\":{\"en\":\"Kitchen\",\"ar\":\"\",\"fr\":\"Cuisine\"},\"branch\":{\"id\":1,\"name\":\"Downtown\"},"
                          "\"options\":{\"varnix_id\":\"VX\",\"paper_size\":\"58mm\",\"copies\":2},\"is_active\":true}")
            << QByteArray("{\"name\":{\"en\":\"Kitchen\",\"ar\":\"Kitchen\",\"fr\":\"Cuisine\"},\"branch_id\":1,"
                          "\"options\":{\"varnix_id\":\"VX\",\"paper_size\":\"58mm\"},\"is_active\":true}");
        QTest::newRow("user edited: no passwords, role and branch by id")
            << "users"
            << QByteArray("{\"id\":5,\"name\":\"Sam\",\"username\":\"sam\",\"email\":\" s@x.io \",\"gender\":\"male\",\"branch\":{\"id\":2},"
                          "\"role\":{\"id\":1,\"name\":\"Manager\"},\"is_active\":false}")
            << QByteArray("{\"name\":\"Sam\",\"username\":\"sam\",\"email\":\"s@x.io\",\"gender\":\"male\",\"branch_id\":2,\"role\":1,"
                          "\"is_active\":false}");
        QTest::newRow("user created: passwords and defaults")
            << "users" << QByteArray("null")
            << QByteArray("{\"name\":\"\",\"username\":\"\",\"email\":\"\",\"password\":\"\",\"password_confirmation\":\"\","
                          "\"gender\":\"male\",\"branch_id\":null,\"role\":null,\"is_active\":true}");
        QTest::newRow("tax: plain name as both languages, decimal rate, 1 is not true")
            << "taxes"
            << QByteArray("{\"id\":1,\"name\":\"VAT\",\"code\":\" VAT \",\"type\":\"exclusive\",\"rate\":12.5,\"compound\":1,"
                          "\"is_global\":true,\"is_active\":true}")
            << QByteArray("{\"name\":{\"en\":\"VAT\",\"ar\":\"VAT\"},\"code\":\"VAT\",\"type\":\"exclusive\",\"rate\":12.5,"
                          "\"compound\":false,\"is_global\":true,\"is_active\":true}");
        QTest::newRow("ingredient: the cost's amount, whole numbers, a unit id that is not a number stays text")
            << "ingredients"
            << QByteArray("{\"id\":1,\"name\":{\"en\":\"Salt\",\"ar\":\"ملح\"},\"branch_id\":1,\"unit_id\":\"kg\","
                          "\"cost_per_unit\":{\"amount\":12,\"formatted\":\"12.00 SAR\"},"
                          "\"alert_quantity\":\"3\"}")
            << QByteArray("{\"name\":{\"en\":\"Salt\",\"ar\":\"ملح\"},\"branch_id\":1,\"unit_id\":\"kg\",\"cost_per_unit\":12,"
                          "\"alert_quantity\":3,\"is_returnable\":false}");
        QTest::newRow("branch: threshold amount, chosen methods in record order")
            << "branches"
            << QByteArray("{\"id\":1,\"name\":{\"en\":\"A\"},\"cash_difference_threshold\":{\"amount\":5,\"formatted\":\"5.00\"},"
                          "\"order_types\":[\"takeaway\",\"dine_in\"],\"payment_methods\":[{\"id\":\"cash\"}]}")
            << QByteArray("{\"name\":{\"en\":\"A\",\"ar\":\"A\"},\"legal_name\":\"\",\"vat_tin\":\"\",\"registration_number\":\"\","
                          "\"address_line1\":\"\",\"phone\":\"\",\"email\":\"\",\"country_code\":\"\",\"timezone\":\"\",\"currency\":\"\","
                          "\"cash_difference_threshold\":5,\"order_types\":[\"takeaway\",\"dine_in\"],\"is_active\":true}");
    }
    void bodies()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, record);
        const Json parsed = Json::parse(record.toStdString());
        const std::optional<Json> given = parsed.is_null() ? std::nullopt : std::optional<Json>(parsed);
        const ResourceDef def = *adminResource(endpoint);
        QTEST(dumpJson(resourceFormPayload(def, initialResourceFormState(def, given), given.has_value())), "body");
    }

    // A save that changes nothing never changes a choice: a select or chip field read in another
    // shape than its options' (a map, or a value no option holds) keeps that value, shown as it
    // is, and is left out of the body until the user changes it; then it goes in its options'
    // shape. Values read as the options give them go back as they are, a relation as its id.
    void untouchedChoicesKeepTheirValues_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown"); // the select's text ("" for a field without one)
        QTest::addColumn<QString>("pick");  // an option the user then picks ("" for none)
        QTest::addColumn<QByteArray>("sent"); // the key's value in the body ("" when left out)
        const QByteArray kilogram = "{\"id\":1,\"name\":{\"en\":\"Kilogram\"},\"symbol\":{\"en\":\"kg\"},\"type\":";
        QTest::newRow("select read as a map with a number id") << "units" << kilogram + "{\"id\":2,\"name\":\"Mass\"}}" << "type"
                                                               << "Mass" << "" << QByteArray();
        QTest::newRow("select read as a map, then changed") << "units" << kilogram + "{\"id\":2,\"name\":\"Mass\"}}" << "type"
                                                            << "Mass" << "volume" << QByteArray("\"volume\"");
        QTest::newRow("select read as a map holding the option") << "units" << kilogram + "{\"id\":\"mass\",\"name\":\"Mass\"}}"
                                                                 << "type" << "Mass" << "" << QByteArray();
        QTest::newRow("select read as its option's value") << "units" << kilogram + "\"mass\"}" << "type" << "Mass" << ""
                                                           << QByteArray("\"mass\"");
        QTest::newRow("select holding no option's value") << "units" << kilogram + "\"weight\"}" << "type" << "weight" << ""
                                                          << QByteArray();
        QTest::newRow("select holding no option's value, then changed") << "units" << kilogram + "\"weight\"}" << "type" << "weight"
                                                                        << "count" << QByteArray("\"count\"");
        QTest::newRow("relation read as a map goes as its id") << "users"
                                                << QByteArray("{\"id\":5,\"name\":\"Sara\",\"username\":\"sara\",\"email\":\"s@x\","
                                                              "\"role\":{\"id\":3,\"name\":\"Manager\"}}")
                                                << "role" << "" << "" << QByteArray("3");
        QTest::newRow("relation read as an id") << "ingredients" << QByteArray("{\"id\":2,\"name\":{\"en\":\"Salt\"},\"unit_id\":4}")
                                                << "unit_id" << "" << "" << QByteArray("4");
        QTest::newRow("chips read as maps") << "branches"
                                            << QByteArray("{\"id\":1,\"name\":{\"en\":\"A\"},\"payment_methods\":[{\"id\":\"cash\",\"name\":\"Cash\"}]}")
                                            << "payment_methods" << "" << "" << QByteArray();
        QTest::newRow("chips read as maps, then changed") << "branches"
                                                          << QByteArray("{\"id\":1,\"name\":{\"en\":\"A\"},\"payment_methods\":[{\"id\":\"cash\",\"name\":\"Cash\"}]}")
                                                          << "payment_methods" << "" << "card" << QByteArray("[\"cash\",\"card\"]");
        QTest::newRow("chips holding no option's value") << "branches"
                                                         << QByteArray("{\"id\":1,\"name\":{\"en\":\"A\"},\"order_types\":[\"dine_in\",\"delivery\"]}")
                                                         << "order_types" << "" << "" << QByteArray();
        QTest::newRow("chips read as the options give them") << "branches"
                                                             << QByteArray("{\"id\":1,\"name\":{\"en\":\"A\"},\"order_types\":[\"dine_in\"]}")
                                                             << "order_types" << "" << "" << QByteArray("[\"dine_in\"]");
    }
    void untouchedChoicesKeepTheirValues()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, record);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QFETCH(QString, pick);
        QFETCH(QByteArray, sent);
        start();
        ResourceFormScreen *form = openForm(endpoint, Json::parse(record.toStdString()));
        QVERIFY(form);
        if (!shown.isEmpty()) {
            auto *combo = form->findChild<QComboBox *>(QStringLiteral("field.") + key);
            QVERIFY(combo);
            QCOMPARE(combo->currentText(), shown);
            if (!pick.isEmpty()) {
                const int index = combo->findData(pick);
                QVERIFY(index >= 0);
                combo->setCurrentIndex(index);
                emit combo->activated(index);
            }
        } else if (!pick.isEmpty()) {
            auto *chip = form->findChild<QPushButton *>(QStringLiteral("chip.%1.%2").arg(key, pick));
            QVERIFY(chip);
            chip->click();
        }
        if (endpoint == QLatin1String("branches") && key == QLatin1String("order_types")) {
            // A value no option holds stays shown, chosen.
            const Json recorded = Json::parse(record.toStdString());
            for (const Json &value : recorded["order_types"]) {
                auto *chip = form->findChild<QPushButton *>(QStringLiteral("chip.order_types.") + jsonText(value));
                QVERIFY2(chip && chip->isChecked(), qPrintable(jsonText(value)));
            }
        }
        const Json body = form->payload();
        const Json *value = jsonFind(body, key.toUtf8().constData());
        QCOMPARE(value ? dumpJson(*value) : QByteArray(), sent);
        QCOMPARE(form->isDirty(), !pick.isEmpty());
    }

    // The sample cloud's units: a save with nothing changed says "Unit updated" and the unit keeps
    // its type; a type picked goes as its option's value and the row shows its name.
    void unitKeepsItsTypeThroughASave()
    {
        start();
        const qint64 id = admin->add(QStringLiteral("units"), Json{{"name", {{"en", "Kilogram"}, {"ar", "كيلوغرام"}}},
                                                                   {"symbol", {{"en", "kg"}, {"ar", "kg"}}},
                                                                   {"type", {{"id", "mass"}, {"name", "Mass"}}}});
        const QString units = QStringLiteral("units");
        for (const QString &pick : {QString(), QStringLiteral("volume")}) {
            ResourceFormScreen *form = openForm(units, admin->record(units, id));
            auto *combo = form->findChild<QComboBox *>(QStringLiteral("field.type"));
            QCOMPARE(combo->currentText(), QStringLiteral("Mass"));
            if (!pick.isEmpty()) {
                combo->setCurrentIndex(combo->findData(pick));
                emit combo->activated(combo->currentIndex());
            }
            click(form, QStringLiteral("resourceFormSave"));
            QTRY_VERIFY(!top<ResourceFormScreen>());
            QCOMPARE(messenger->currentText(), QStringLiteral("Unit updated"));
            const Json expected = pick.isEmpty() ? Json{{"id", "mass"}, {"name", "Mass"}} : Json{{"id", "volume"}, {"name", "Volume"}};
            QCOMPARE(dumpJson(admin->record(units, id)["type"]), dumpJson(expected));
        }
        auto *list = new ResourceListScreen(*c, *adminResource(units));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        QCOMPARE(rowTexts(list->findChild<QWidget *>(QStringLiteral("resourceRow"))).last(), QStringLiteral("Volume"));
    }

    void repeaterRowsAreCleaned()
    {
        const FieldDef values = adminResource(QStringLiteral("options"))->fields.back();
        const std::vector<Json> rows{parsedJson("{\"id\":9,\"price\":\" 2.5 \"}"), parsedJson("{\"label\":\"Oat\",\"price\":\"x\"}")};
        Json emitted = Json::array();
        for (const Json &row : normalisedRepeaterRows(values, rows)) {
            emitted.push_back(row);
        }
        QCOMPARE(dumpJson(emitted), QByteArray("[{\"label\":{},\"price\":2.5,\"price_type\":null},"
                                               "{\"label\":{\"en\":\"Oat\"},\"price\":\"x\",\"price_type\":null}]"));
    }

    // Every required field's caption ends in the red "*": the category form's Menu and Slug as
    // its Name.
    void requiredFieldsAreMarked()
    {
        start();
        auto opening = [](ProviderContainer *container, QWidget *screen) -> QCoro::Task<> {
            auto form = openResourceForm(*container, screen, categoriesResource(), std::nullopt);
            co_await std::move(form);
        };
        pending = std::make_unique<QCoro::Task<>>(opening(c.get(), window.get()));
        ResourceFormScreen *form = nullptr;
        QTRY_VERIFY((form = top<ResourceFormScreen>()) != nullptr);
        QStringList captions;
        for (QLabel *caption : form->findChildren<QLabel *>(QStringLiteral("fieldCaption"))) {
            captions << caption->text();
        }
        const QString star = QStringLiteral("&nbsp;*</span>");
        for (const char *label : {"Menu", "Slug"}) {
            const auto marked = std::find_if(captions.cbegin(), captions.cend(), [&](const QString &caption) {
                return caption.startsWith(QLatin1String(label)) && caption.endsWith(star);
            });
            QVERIFY2(marked != captions.cend(), qPrintable(captions.join(QLatin1Char('|'))));
        }
    }

    // A value row removed by keyboard hands the keyboard to the row taking its place, else the
    // one before, and the last one to the list's Add.
    void removingARowKeepsTheKeyboardInItsList()
    {
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const Json record = parsedJson("{\"id\":4,\"name\":\"Milk\",\"type\":\"select\",\"values\":["
                                       "{\"label\":{\"en\":\"Oat\"},\"price\":1},{\"label\":{\"en\":\"Soy\"},\"price\":1},"
                                       "{\"label\":{\"en\":\"Rice\"},\"price\":1}]}");
        ResourceFormScreen *form = openForm(QStringLiteral("options"), record);
        QVERIFY(form);
        const auto rows = [form] {
            QList<QWidget *> shown;
            for (QWidget *row : form->findChildren<QWidget *>(QStringLiteral("repeaterRow"))) {
                if (!row->isHidden()) {
                    shown << row;
                }
            }
            return shown;
        };
        QTRY_COMPARE(rows().size(), 3);
        QWidget *bin = rows().at(1)->findChild<QWidget *>(QStringLiteral("repeaterRemove"));
        bin->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bin, Qt::Key_Space);
        QTRY_COMPARE(rows().size(), 2);
        // "Rice" took the place of "Soy".
        QTRY_COMPARE(QApplication::focusWidget(), rows().at(1)->findChild<QWidget *>(QStringLiteral("repeaterRemove")));
        QCOMPARE(rows().at(1)->findChild<QLineEdit *>(QStringLiteral("cell.1.label.en"))->text(), QStringLiteral("Rice"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(rows().size(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), rows().at(0)->findChild<QWidget *>(QStringLiteral("repeaterRemove")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(rows().size(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), form->findChild<QWidget *>(QStringLiteral("repeaterAdd.values")));
    }

    // "+ Add" puts the keyboard on the new row's first field, in view also below the fold, and
    // the rows come before Save in the Tab order: Tab from Add walks every row, then goes on to
    // Save.
    void anAddedRowTakesTheKeyboardBeforeSave_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("one row") << 1;
        QTest::newRow("rows below the fold") << 3;
    }
    void anAddedRowTakesTheKeyboardBeforeSave()
    {
        QFETCH(int, rows);
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        Json record = parsedJson("{\"id\":4,\"name\":\"Milk\",\"type\":\"select\",\"values\":[]}");
        for (int i = 0; i < rows; ++i) {
            record["values"].push_back(Json{{"label", Json{{"en", "Oat"}}}, {"price", 1}});
        }
        ResourceFormScreen *form = openForm(QStringLiteral("options"), record);
        QVERIFY(form);
        auto *add = form->findChild<QWidget *>(QStringLiteral("repeaterAdd.values"));
        QTRY_VERIFY(add && add->isVisible());
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
        QLineEdit *added = nullptr;
        const QString addedName = QStringLiteral("cell.%1.label.ar").arg(rows);
        QTRY_VERIFY((added = form->findChild<QLineEdit *>(addedName)) && added->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), added);
        QScrollArea *area = nullptr;
        for (QWidget *up = added->parentWidget(); up && !area; up = up->parentWidget()) {
            area = qobject_cast<QScrollArea *>(up);
        }
        QVERIFY(area);
        const auto inView = [area, added] {
            const QRect shown(added->mapTo(area->viewport(), QPoint(0, 0)), added->size());
            return area->viewport()->rect().contains(shown);
        };
        QTRY_VERIFY2(inView(), qPrintable(QStringLiteral("field at %1 in a view of %2")
                                                 .arg(added->mapTo(area->viewport(), QPoint(0, 0)).y())
                                                 .arg(area->viewport()->height())));
        const QList<QPointer<QWidget>> order = test::tabOrder(window.get(), add);
        const auto at = [&order](QWidget *w) { return order.indexOf(QPointer<QWidget>(w)); };
        QWidget *save = form->findChild<QWidget *>(QStringLiteral("resourceFormSave"));
        QVERIFY2(at(save) > 0, qPrintable(test::stopNames(order).join(QStringLiteral(", "))));
        QVERIFY2(order.size() > 1 && order.at(1) == form->findChild<QWidget *>(QStringLiteral("cell.0.label.ar")),
                 qPrintable(test::stopNames(order).join(QStringLiteral(", "))));
        for (QWidget *row : form->findChildren<QWidget *>(QStringLiteral("repeaterRow"))) {
            if (row->isHidden()) {
                continue;
            }
            for (QWidget *control : row->findChildren<QWidget *>()) {
                if (control->isVisible() && (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                    QVERIFY2(at(control) > 0 && at(control) < at(save),
                             qPrintable(control->objectName() + QStringLiteral(": ") + test::stopNames(order).join(QStringLiteral(", "))));
                }
            }
        }
        added->setFocus(Qt::TabFocusReason);
        const QStringList unseen = test::unseenTabStops(window.get());
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
    }

    // Create a tax: the request, the message, the page closed and the cached list read again.
    void createsATax()
    {
        start();
        (void)test::await(c->future(resourcePageProvider({QStringLiteral("taxes"), 1, QString()})));
        QCOMPARE(pageReadsOf("taxes"), size_t(1));
        ResourceFormScreen *form = openForm(QStringLiteral("taxes"), std::nullopt);
        QVERIFY(form);
        QVERIFY(!form->isDirty());
        type(form, QStringLiteral("i18n.name.en"), QStringLiteral(" Service "));
        type(form, QStringLiteral("field.code"), QStringLiteral("SRV"));
        type(form, QStringLiteral("field.rate"), QStringLiteral("10"));
        QVERIFY(form->isDirty());
        QTest::keyClick(form->findChild<QLineEdit *>(QStringLiteral("field.rate")), Qt::Key_Return);
        QTRY_COMPARE(requestsOf("POST", "taxes"), size_t(1));
        QCOMPARE(dumpJson(cloud.requestsTo("POST", "taxes").front().json()),
                 QByteArray("{\"name\":{\"ar\":\"Service\",\"en\":\"Service\"},\"code\":\"SRV\",\"type\":\"exclusive\",\"rate\":10,"
                            "\"compound\":false,\"is_global\":true,\"is_active\":true}"));
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax created"));
        (void)test::await(c->future(resourcePageProvider({QStringLiteral("taxes"), 1, QString()})));
        QCOMPARE(pageReadsOf("taxes"), size_t(2));
        QCOMPARE(admin->records(QStringLiteral("taxes")).size(), size_t(1));
    }

    // The server's messages stand above the save button, one per field, at most four.
    void refusalsAboveTheSaveButton_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("five fields")
            << QByteArray("{\"message\":\"Invalid\",\"errors\":{\"a\":[\"A1\",\"A2\"],\"b\":[\"B1\"],\"c\":[\"C1\"],\"d\":[\"D1\"],"
                          "\"e\":[\"E1\"]}}")
            << "A1\nB1\nC1\nD1";
        QTest::newRow("an empty list is skipped") << QByteArray("{\"message\":\"Invalid\",\"errors\":{\"code\":[],\"rate\":[\"Too high\"]}}")
                                                  << "Too high";
        QTest::newRow("no errors map") << QByteArray("{\"message\":\"Code taken\"}") << "Code taken";
    }
    void refusalsAboveTheSaveButton()
    {
        QFETCH(QByteArray, answer);
        start();
        cloud.on("POST", "taxes", FakeAnswer::json(422, Json::parse(answer.toStdString())));
        ResourceFormScreen *form = openForm(QStringLiteral("taxes"), std::nullopt);
        fillTax(form, QStringLiteral("10"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        QTRY_VERIFY(error->isVisible());
        QTEST(error->text(), "shown");
        QCOMPARE(top<ResourceFormScreen>(), form);
        QVERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
    }

    // Only finite numbers are sent; anything else is "Enter a number" and nothing leaves.
    void numbersMustBeFinite_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("NaN") << "NaN" << false;
        QTest::newRow("Infinity") << "Infinity" << false;
        QTest::newRow("too large") << "1e400" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("words") << "ten" << false;
        QTest::newRow("decimal") << "12.5" << true;
    }
    void numbersMustBeFinite()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        start();
        ResourceFormScreen *form = openForm(QStringLiteral("taxes"), std::nullopt);
        fillTax(form, typed);
        click(form, QStringLiteral("resourceFormSave"));
        if (sent) {
            QTRY_COMPARE(requestsOf("POST", "taxes"), size_t(1));
            QCOMPARE(dumpJson(cloud.lastRequest().json()["rate"]), QByteArray("12.5"));
        } else {
            QCOMPARE(messageOf(form, QStringLiteral("rate")), QStringLiteral("Enter a number"));
            (void)test::await(c->future(resourcePageProvider({QStringLiteral("units"), 1, QString()})));
            QCOMPARE(requestsOf("POST", "taxes"), size_t(0));
        }
    }

    // A create or a delete through a misbehaving link, then tapped again as a manager would:
    // the cloud holds the new tax once (or no longer holds the deleted one), and the screens
    // show what it holds. A write whose answer never came is read back until it shows; one the
    // cloud refused is a plain failure; one not seen done by the end of its window (its request
    // lost, or no read-back answering) may still arrive and is said to be unknown, and the retry
    // looks before it sends.
    void writeThroughAMisbehavingLink_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("failure"); // "" when the first attempt already succeeds
        const QString unknown = QString::fromUtf8(kWriteOutcomeUnknownMessage);
        for (const bool create : {true, false}) {
            const char *write = create ? "create" : "delete";
            const QString prefix = create ? QString() : QStringLiteral("Delete failed: ");
            QTest::addRow("%s, answer dropped", write) << create << "drop" << "";
            QTest::addRow("%s, portal page", write) << create << "portal" << "";
            QTest::addRow("%s, held past the time-out, then done", write) << create << "held" << "";
            // A failing cloud's own text ("Server error") is not shown: it tells the user nothing.
            QTest::addRow("%s, refused 500", write) << create << "500" << prefix + QString::fromUtf8(kCloudFailedMessage);
            QTest::addRow("%s, request lost", write) << create << "lost" << unknown;
            QTest::addRow("%s, answer dropped, no read-back", write) << create << "blind" << unknown;
        }
    }
    void writeThroughAMisbehavingLink()
    {
        QFETCH(bool, create);
        QFETCH(QString, trouble);
        QFETCH(QString, failure);
        constexpr int kShortTimeoutMs = 300;
        constexpr int kHeldMs = 700;
        setWriteSettlingForTesting(WriteSettling{1500, 100});
        struct Trouble {
            int refuseWrites = 0;
            bool refuseReads = false; // the reads after the write went
            bool wrote = false;
        };
        auto faults = std::make_shared<Trouble>();
        guard = [faults](test::FakeCloud::Responder route) -> test::FakeCloud::Responder {
            return [faults, route](const test::RecordedRequest &request) {
                if (request.method != "GET") {
                    faults->wrote = true;
                }
                if (request.method != "GET" && faults->refuseWrites > 0) {
                    --faults->refuseWrites;
                    return FakeAnswer::refused(500, "Server error");
                }
                if (request.method == "GET" && faults->refuseReads && faults->wrote) {
                    return FakeAnswer::refused(502, "Bad gateway");
                }
                return route(request);
            };
        };
        if (trouble == QLatin1String("held")) {
            transferTimeoutMs = kShortTimeoutMs;
            // With the short time-out a read-back can time out too on a busy machine: read back
            // until the write shows, as long as the test waits.
            setWriteSettlingForTesting(WriteSettling{60000, 100});
        }
        start();
        const QString taxes = QStringLiteral("taxes");
        ResourceFormScreen *form = nullptr;
        ResourceDetailScreen *detail = nullptr;
        QString path = taxes;
        if (create) {
            form = openForm(taxes, std::nullopt);
            fillTax(form, QStringLiteral("10"));
        } else {
            const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
            path = QStringLiteral("taxes/%1").arg(id);
            detail = new ResourceDetailScreen(*c, *adminResource(taxes), admin->record(taxes, id));
            navigator->push(detail);
        }
        const QByteArray method = create ? "POST" : "DELETE";
        const auto spoil = [&](test::LinkFault fault, int delayMs = 0) { cloud.spoil(method, test::wholePath(path), fault, 1, delayMs); };
        if (trouble == QLatin1String("drop") || trouble == QLatin1String("blind")) {
            spoil(test::LinkFault::dropAnswer);
        } else if (trouble == QLatin1String("portal")) {
            spoil(test::LinkFault::portal);
        } else if (trouble == QLatin1String("held")) {
            spoil(test::LinkFault::held, kHeldMs);
        } else if (trouble == QLatin1String("lost")) {
            spoil(test::LinkFault::dropRequest);
        } else {
            faults->refuseWrites = 1;
        }
        faults->refuseReads = trouble == QLatin1String("blind");
        const auto act = [&] {
            if (create) {
                click(form, QStringLiteral("resourceFormSave"));
                return;
            }
            click(detail, QStringLiteral("resourceDetailDelete"));
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            click(question, QStringLiteral("yesButton"));
        };
        act();
        if (!failure.isEmpty()) {
            if (create) {
                auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
                QTRY_VERIFY(error->isVisible());
                QCOMPARE(error->text(), failure);
                QVERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
            } else {
                QTRY_COMPARE(messenger->currentText(), failure);
                QCOMPARE(top<ResourceDetailScreen>(), detail);
            }
            faults->refuseReads = false;
            messenger->hideCurrent();
            act();
            if (create && trouble == QLatin1String("lost")) {
                // Not found by its code: the first may still land, so the form asks first.
                QTRY_VERIFY(test::createAnotherQuestion(window.get()));
                QCOMPARE(requestsOf(method, path), size_t(1));
                click(test::createAnotherQuestion(window.get()), QStringLiteral("yesButton"));
            }
        }
        if (create) {
            QTRY_VERIFY(!top<ResourceFormScreen>());
            QCOMPARE(messenger->currentText(), QStringLiteral("Tax created"));
        } else {
            QTRY_VERIFY(!top<ResourceDetailScreen>());
            QCOMPARE(messenger->currentText(), QStringLiteral("Tax deleted"));
        }
        QTRY_COMPARE(cloud.requestsOnHold(), 0); // a held request has reached the cloud
        QCOMPARE(admin->records(taxes).size(), size_t(create ? 1 : 0));
        // Sent once, but after a failure or a request lost; a write whose outcome stayed unknown
        // and that the next attempt's read shows done is not sent again.
        const bool again = trouble == QLatin1String("500") || trouble == QLatin1String("lost");
        QCOMPARE(requestsOf(method, path), size_t(again ? 2 : 1));
        const Page shown = test::await(c->future(resourcePageProvider({taxes, 1, QString()})));
        QCOMPARE(shown.items.size(), size_t(create ? 1 : 0));
    }

    void requiredFieldsStopTheSave()
    {
        start();
        ResourceFormScreen *form = openForm(QStringLiteral("menus"), std::nullopt);
        auto *combo = form->findChild<QComboBox *>(QStringLiteral("relationCombo.branch_id"));
        QTRY_VERIFY(combo->isVisible());
        QVERIFY(form->findChild<QAbstractButton *>(QStringLiteral("field.is_active"))->isChecked());
        click(form, QStringLiteral("resourceFormSave"));
        QCOMPARE(messageOf(form, QStringLiteral("name")), QStringLiteral("Name — English is required"));
        auto *branchMessage = form->findChild<QWidget *>(QStringLiteral("relation.branch_id"));
        QVERIFY(branchMessage);
        bool shown = false;
        for (QLabel *label : branchMessage->findChildren<QLabel *>()) {
            shown = shown || (label->isVisible() && label->text() == QLatin1String("Branch is required"));
        }
        QVERIFY(shown);
        QCOMPARE(requestsOf("POST", "menus"), size_t(0));
    }

    // A save refused by the form gives the keyboard to the first field it names: Enter in the
    // Arabic name with both names empty goes on in the English name, which the message names.
    void aRefusedSaveGivesTheKeyboardToTheFieldItNames_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("arabicName");
        QTest::addColumn<QString>("englishName");
        QTest::addColumn<QString>("keyboard");
        QTest::newRow("both names empty, Arabic") << "ar" << "taxes" << "" << "" << "i18n.name.en";
        QTest::newRow("both names empty, English") << "en" << "taxes" << "" << "" << "i18n.name.en";
        QTest::newRow("only the Arabic name") << "ar" << "taxes" << "ضريبة" << "" << "i18n.name.en";
        QTest::newRow("the names, no code") << "en" << "taxes" << "ضريبة" << "Service" << "field.code";
        QTest::newRow("the names, no branch") << "ar" << "menus" << "غداء" << "Lunch" << "relationCombo.branch_id";
    }
    void aRefusedSaveGivesTheKeyboardToTheFieldItNames()
    {
        QFETCH(QString, lang);
        QFETCH(QString, endpoint);
        start(std::nullopt, lang);
        admin->add(QStringLiteral("branches"), Json{{"name", "Downtown"}, {"is_active", true}});
        ResourceFormScreen *form = openForm(endpoint, std::nullopt);
        QVERIFY(form);
        if (auto *branch = form->findChild<QComboBox *>(QStringLiteral("relationCombo.branch_id"))) {
            QTRY_VERIFY(branch->isVisible());
        }
        auto *arabic = form->findChild<QLineEdit *>(QStringLiteral("i18n.name.ar"));
        QFETCH(QString, arabicName);
        QFETCH(QString, englishName);
        arabic->setText(arabicName);
        type(form, QStringLiteral("i18n.name.en"), englishName);
        arabic->setFocus();
        QTest::keyClick(arabic, Qt::Key_Return);
        QWidget *focused = form->window()->focusWidget();
        QTEST(focused ? focused->objectName() : QString(), "keyboard");
        QCOMPARE(requestsOf("POST", endpoint), size_t(0));
    }

    // A stored relation that is not on the related list's first page stays chosen, by its
    // nested name or its id, and is sent back unchanged.
    void farRelationIsKept_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nested name") << true << "Keg";
        QTest::newRow("id only") << false << "#33";
    }
    void farRelationIsKept()
    {
        QFETCH(bool, nested);
        start();
        for (int i = 1; i <= 33; ++i) {
            admin->add(QStringLiteral("units"), Json{{"name", QStringLiteral("Unit %1").arg(i).toStdString()}});
        }
        admin->add(QStringLiteral("branches"), Json{{"name", "Downtown"}});
        Json ingredient = Json{{"name", "Lemonade"}, {"branch", {{"id", 1}, {"name", "Downtown"}}}, {"unit_id", 33}, {"cost_per_unit", 3},
                               {"alert_quantity", 1}};
        if (nested) {
            ingredient["unit"] = Json{{"id", 33}, {"name", "Keg"}};
        }
        const qint64 id = admin->add(QStringLiteral("ingredients"), ingredient);
        ResourceFormScreen *form = openForm(QStringLiteral("ingredients"), admin->record(QStringLiteral("ingredients"), id));
        auto *combo = form->findChild<QComboBox *>(QStringLiteral("relationCombo.unit_id"));
        QTRY_VERIFY(combo->isVisible());
        QCOMPARE(combo->count(), 31);
        QTEST(combo->currentText(), "shown");
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(requestsOf("PUT", QStringLiteral("ingredients/%1").arg(id)), size_t(1));
        QCOMPARE(dumpJson(cloud.requestsTo("PUT", QStringLiteral("ingredients/%1").arg(id)).front().json()["unit_id"]), QByteArray("33"));
    }

    void relationThatCannotLoadDoesNotBlock()
    {
        start();
        cloud.on("GET", "branches", FakeAnswer::refused(500, "Down"));
        const qint64 id = admin->add(QStringLiteral("floors"), Json{{"name", "Roof"}, {"branch_id", 4}});
        ResourceFormScreen *form = openForm(QStringLiteral("floors"), admin->record(QStringLiteral("floors"), id));
        auto *failed = form->findChild<QLabel *>(QStringLiteral("relationFailed.branch_id"));
        QTRY_VERIFY(failed->isVisible());
        QCOMPARE(failed->text(), QStringLiteral("Could not load options"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(requestsOf("PUT", QStringLiteral("floors/%1").arg(id)), size_t(1));
        QCOMPARE(dumpJson(cloud.requestsTo("PUT", QStringLiteral("floors/%1").arg(id)).front().json()["branch_id"]), QByteArray("4"));
    }

    // Removing a repeater row keeps what the other rows hold; a chip toggled off and on moves its
    // value to the end, which counts as a change.
    void rowsAndChipsKeepTheirValues()
    {
        start();
        ResourceFormScreen *options = openForm(
            QStringLiteral("options"),
            parsedJson("{\"id\":4,\"name\":{\"en\":\"Milk\"},\"branch_id\":1,\"type\":\"select\",\"is_required\":true,\"values\":["
                       "{\"id\":1,\"label\":{\"en\":\"Whole\"},\"price\":0,\"price_type\":\"fixed\"},"
                       "{\"id\":2,\"label\":{\"en\":\"Oat\"},\"price\":2.5,\"price_type\":\"fixed\"},"
                       "{\"id\":3,\"label\":{\"en\":\"Soy\"},\"price\":2,\"price_type\":\"percent\"}]}"));
        QVERIFY(options);
        QTRY_COMPARE(options->findChildren<QToolButton *>(QStringLiteral("repeaterRemove")).size(), qsizetype(3));
        options->findChildren<QToolButton *>(QStringLiteral("repeaterRemove")).front()->click();
        QTRY_COMPARE(options->findChild<QLineEdit *>(QStringLiteral("cell.0.label.en"))->text(), QStringLiteral("Oat"));
        QCOMPARE(options->findChild<QLineEdit *>(QStringLiteral("cell.1.label.en"))->text(), QStringLiteral("Soy"));
        QCOMPARE(dumpJson(options->payload()["values"]),
                 QByteArray("[{\"label\":{\"en\":\"Oat\"},\"price\":2.5,\"price_type\":\"fixed\"},"
                            "{\"label\":{\"en\":\"Soy\"},\"price\":2,\"price_type\":\"percent\"}]"));
        QTest::keyClick(options, Qt::Key_Escape);
        click(test::visibleDialog<UnsavedChangesDialog>(window.get()), QStringLiteral("unsavedDiscard"));
        QTRY_VERIFY(!top<ResourceFormScreen>());

        ResourceFormScreen *branch = openForm(
            QStringLiteral("branches"),
            parsedJson("{\"id\":1,\"name\":{\"en\":\"A\"},\"order_types\":[\"dine_in\",\"takeaway\"]}"));
        auto *dineIn = branch->findChild<QPushButton *>(QStringLiteral("chip.order_types.dine_in"));
        QVERIFY(dineIn->isChecked());
        dineIn->click();
        dineIn->click();
        QCOMPARE(dumpJson(branch->payload()["order_types"]), QByteArray("[\"takeaway\",\"dine_in\"]"));
        // Chosen or not, a chip's focus is the navy ring alone, with no focus box of the style inside it.
        for (QPushButton *chip : branch->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^chip\\.order_types\\.")))) {
            QVERIFY2(chip->styleSheet().contains(QStringLiteral(":focus { border: 2px solid %1; padding: 3px 11px; outline: none; }")
                                                     .arg(palette::secondary.name())),
                     qPrintable(chip->styleSheet()));
        }
        QVERIFY(branch->isDirty());
    }

    // Back on a clean form leaves at once; on a changed one it asks, and Cancel keeps the change.
    void leavingAsksOnlyWithChanges()
    {
        start();
        ResourceFormScreen *form = openForm(QStringLiteral("roles"), Json{{"id", 1}, {"name", "Manager"}});
        QVERIFY(!form->isDirty());
        type(form, QStringLiteral("i18n.display_name.ar"), QStringLiteral("مدير"));
        QTest::keyClick(form, Qt::Key_Escape);
        auto *dialog = test::visibleDialog<UnsavedChangesDialog>(window.get());
        QVERIFY(dialog);
        click(dialog, QStringLiteral("unsavedCancel"));
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(top<ResourceFormScreen>(), form);
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("i18n.display_name.ar"))->text(), QStringLiteral("مدير"));
        type(form, QStringLiteral("i18n.display_name.ar"), QString());
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(cloud.requests().size(), size_t(0));
    }

    // "Save changes" on a slow cloud: Back and Escape while the request is out ask nothing and
    // leave nothing; the answer closes the page once.
    void guardAsksOnceDuringASlowSave()
    {
        start();
        admin->add(QStringLiteral("roles"), Json{{"id", 1}, {"display_name", {{"en", "Manager"}}}});
        cloud.on("PUT", QStringLiteral("roles/1"), FakeAnswer::json(200, Json{{"id", 1}, {"name", "Boss"}}).after(1500));
        QPointer<ResourceFormScreen> form = openForm(QStringLiteral("roles"), Json{{"id", 1}, {"name", "Manager"}});
        QVERIFY(form);
        type(form, QStringLiteral("i18n.display_name.en"), QStringLiteral("Boss"));
        QTest::keyClick(form, Qt::Key_Escape);
        // The dialog goes once answered: held by a guarded pointer.
        QPointer<UnsavedChangesDialog> dialog = test::visibleDialog<UnsavedChangesDialog>(window.get());
        QVERIFY(dialog);
        click(dialog, QStringLiteral("unsavedSave"));
        QTRY_COMPARE(requestsOf("PUT", "roles/1"), size_t(1));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QVERIFY(form);
        QTest::keyClick(form, Qt::Key_Escape);
        form->requestLeave();
        QTest::qWait(50);
        for (auto *asked : window->findChildren<UnsavedChangesDialog *>()) {
            QVERIFY(!asked->isVisible());
        }
        QCOMPARE(top<ResourceFormScreen>(), form.data());
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(messenger->currentText(), QStringLiteral("Role updated"));
        QCOMPARE(requestsOf("PUT", "roles/1"), size_t(1));
    }

    // By keyboard alone: arrows walk the rows, Escape from a record comes back to its row, and
    // after a save read the page again (its rows made after a control elsewhere in the window)
    // Tab still goes search, refresh, first row, and Enter opens that record.
    void keyboardWalksTheListAfterASave()
    {
        ResourceListScreen *list = threeTaxesInAnActiveWindow();
        QVERIFY(list);
        list->findChildren<QWidget *>(QStringLiteral("resourceRow")).front()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedTitle(), QStringLiteral("Tax C"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focusedTitle(), QStringLiteral("Tax B"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(top<ResourceDetailScreen>());
        QTest::keyClick(top<ResourceDetailScreen>(), Qt::Key_Escape);
        QTRY_VERIFY(!top<ResourceDetailScreen>());
        QCOMPARE(focusedTitle(), QStringLiteral("Tax B"));

        auto *elsewhere = new QPushButton(QStringLiteral("Orders"), window.get());
        elsewhere->show();
        // Edited from its row: once the save has closed the form and the detail, the keyboard is
        // on the edited record's row again (the reload made the rows anew).
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focusedTitle(), QStringLiteral("Tax A"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(top<ResourceDetailScreen>());
        top<ResourceDetailScreen>()->findChild<QToolButton *>(QStringLiteral("resourceDetailEdit"))->click();
        QTRY_VERIFY(top<ResourceFormScreen>());
        ResourceFormScreen *form = top<ResourceFormScreen>();
        type(form, QStringLiteral("i18n.name.en"), QStringLiteral("Tax A2"));
        type(form, QStringLiteral("field.code"), QStringLiteral("A2"));
        type(form, QStringLiteral("field.rate"), QStringLiteral("5"));
        form->save();
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QTRY_VERIFY(!top<ResourceDetailScreen>());
        QTRY_COMPARE(focusedTitle(), QStringLiteral("Tax A2"));
        // Rows are shown once the event loop runs after they are made: only shown rows count.
        const auto titles = [list] {
            QStringList titles;
            for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("resourceRow"))) {
                if (row->isVisible()) {
                    titles << row->accessibleName();
                }
            }
            return titles.join(QLatin1Char(','));
        };
        // The fake cloud keeps the language map that was sent: the row shows its English name.
        QTRY_VERIFY(titles().startsWith(QLatin1String("Tax A2")));
        list->findChild<QLineEdit *>(QStringLiteral("resourceSearch"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("resourceRefresh"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(focusedTitle().contains(QLatin1String("Tax A2")), qPrintable(focusedTitle()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusedTitle(), QStringLiteral("Tax B"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(top<ResourceDetailScreen>());
        QCOMPARE(top<ResourceDetailScreen>()->findChild<QLabel *>(QStringLiteral("resourceDetailTitle"))->text(), QStringLiteral("Tax B"));
    }

    // A write seen landing late makes the list read its page again: the keyboard stays on the
    // row at its place (not on Add, nor on the window's first control), and Tab goes on from it.
    void aLandingKeepsTheKeyboardOnItsRow()
    {
        ResourceListScreen *list = threeTaxesInAnActiveWindow();
        QVERIFY(list);
        list->findChildren<QWidget *>(QStringLiteral("resourceRow"))[1]->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedTitle(), QStringLiteral("Tax B"));
        const size_t reads = requestsOf("GET", QStringLiteral("taxes"));
        c->notifier(recordLandedProvider).landed(QStringLiteral("taxes/2"));
        QTRY_VERIFY(requestsOf("GET", QStringLiteral("taxes")) > reads);
        // The rows made anew are shown once the event loop runs.
        QTRY_VERIFY(list->findChildren<QWidget *>(QStringLiteral("resourceRow"), Qt::FindChildrenRecursively).size() == 3 &&
                    list->findChildren<QWidget *>(QStringLiteral("resourceRow")).back()->isVisible());
        QTRY_COMPARE(focusedTitle(), QStringLiteral("Tax B"));
        QVERIFY(QApplication::focusWidget()->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusedTitle(), QStringLiteral("Tax C"));
    }

    // The keyboard stays where the user was through an action that takes its control away for
    // a moment: a refused create leaves it on Save (not on the Back arrow the disabled Save
    // handed it to), and a pager arrow keeps it while the next page loads, the last page
    // handing it to the other arrow.
    void refusedCreateKeepsTheKeyboardOnSave()
    {
        start();
        installEnterActivatesButtons();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        cloud.on("POST", "taxes", FakeAnswer::json(422, Json::parse(R"({"message":"Code taken"})")));
        ResourceFormScreen *form = openForm(QStringLiteral("taxes"), std::nullopt);
        QVERIFY(form);
        fillTax(form, QStringLiteral("10"));
        auto *save = form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"));
        save->setFocus(Qt::TabFocusReason);
        QTest::keyClick(save, Qt::Key_Return);
        QTRY_VERIFY(form->findChild<QLabel *>(QStringLiteral("resourceFormError"))->isVisible());
        QCOMPARE(QApplication::focusWidget(), save);
    }
    void pagerArrowKeepsTheKeyboard()
    {
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        for (int i = 1; i <= 65; ++i) {
            admin->add(QStringLiteral("units"), Json{{"name", QStringLiteral("Unit %1").arg(i).toStdString()}});
        }
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("units")));
        navigator->setHome(list);
        auto *pager = list->findChild<Pager *>();
        QTRY_VERIFY(pager->isVisible());
        auto *next = pager->findChild<QToolButton *>(QStringLiteral("pagerNext"));
        next->setFocus(Qt::TabFocusReason);
        QTest::keyClick(next, Qt::Key_Space);
        QTRY_COMPARE(pager->page(), 2);
        QTRY_VERIFY(next->isVisible());
        QCOMPARE(QApplication::focusWidget(), next);
        QTest::keyClick(next, Qt::Key_Space);
        QTRY_COMPARE(pager->page(), 3);
        QTRY_VERIFY(pager->isVisible());
        QCOMPARE(QApplication::focusWidget(), pager->findChild<QWidget *>(QStringLiteral("pagerPrevious")));
    }

    // Enter on a focused switch of the form saves and leaves the switch as it was.
    void enterOnASwitchSaves()
    {
        start();
        installEnterActivatesButtons();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ResourceFormScreen *form = openForm(QStringLiteral("taxes"), std::nullopt);
        QVERIFY(form);
        fillTax(form, QStringLiteral("10"));
        auto *compound = form->findChild<QCheckBox *>(QStringLiteral("field.compound"));
        QVERIFY(compound);
        compound->setFocus(Qt::TabFocusReason);
        QTest::keyClick(compound, Qt::Key_Return);
        QTRY_COMPARE(requestsOf("POST", "taxes"), size_t(1));
        QVERIFY(cloud.requestsTo("POST", "taxes").front().json()["compound"] == Json(false));
    }

    // The Arabic name is written right to left from the right, the English one from the left,
    // whatever the language of the till.
    void nameInputsFollowTheirLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English till") << "en";
        QTest::newRow("Arabic till") << "ar";
    }
    void nameInputsFollowTheirLanguage()
    {
        QFETCH(QString, language);
        start(std::nullopt, language);
        ResourceFormScreen *form = openForm(QStringLiteral("taxes"), std::nullopt);
        QVERIFY(form);
        const auto side = [](QLineEdit *edit) { return edit->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute); };
        auto *arabic = form->findChild<QLineEdit *>(QStringLiteral("i18n.name.ar"));
        QCOMPARE(arabic->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(side(arabic), Qt::AlignRight | Qt::AlignAbsolute);
        QCOMPARE(side(form->findChild<QLineEdit *>(QStringLiteral("i18n.name.en"))), Qt::AlignLeft | Qt::AlignAbsolute);
    }

    void detailShowsEveryEntryButTheId()
    {
        start();
        auto *detail = new ResourceDetailScreen(
            *c, *adminResource(QStringLiteral("print-agents")),
            parsedJson("{\"id\":7,\"name\":\"Tea\",\"is_active\":true,\"price\":{\"amount\":2,\"formatted\":\"2.00 USD\"},\"note\":null,"
                       "\"tags\":[],\"branches\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"geo\":{\"lat\":1,\"lng\":2},\"api_key\":\"pa_live_x\","
                       "\"created_at\":\"2026-12-01\"}"));
        navigator->push(detail);
        const QString dash = QString(QChar(0x2014));
        QCOMPARE(detailTexts(detail), QStringList({QStringLiteral("Name=Tea"), QStringLiteral("Active=Yes"),
                                                   QStringLiteral("Price=2.00 USD"), QStringLiteral("Note=") + dash,
                                                   QStringLiteral("Tags=") + dash, QStringLiteral("Branches=A, B"),
                                                   QStringLiteral("Geo=lat: 1, lng: 2"), QStringLiteral("API key=••••••••"),
                                                   QStringLiteral("Created At=2026-12-01")}));
    }

    // A record's Latin name starts at the line's start of an Arabic page (Qt would align it by
    // its own text, at the left).
    void inArabicALatinTitleStandsAtTheRight()
    {
        start(std::nullopt, QStringLiteral("ar"));
        auto *detail = new ResourceDetailScreen(*c, *adminResource(QStringLiteral("taxes")), Json{{"id", 1}, {"name", "VAT"}});
        navigator->push(detail);
        auto *title = detail->findChild<QLabel *>(QStringLiteral("resourceDetailTitle"));
        QCOMPARE(title->text(), QStringLiteral("VAT"));
        QVERIFY(title->alignment() & Qt::AlignRight);
        QVERIFY(title->alignment() & Qt::AlignAbsolute);
    }

    void detailActionsFollowTheResourceAndRights_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");
        QTest::newRow("loading") << "taxes" << QStringList() << false << true << true;
        QTest::newRow("edit only") << "taxes" << QStringList{QStringLiteral("admin.taxes.edit")} << true << true << false;
        QTest::newRow("read-only resource") << "stock-movements" << QStringList() << false << false << false;
        QTest::newRow("not deletable, writable") << "gift-cards" << QStringList() << false << false << false;
        QTest::newRow("loyalty tiers destroy") << "loyalty-tiers" << QStringList{QStringLiteral("admin.loyalty_tiers.destroy")} << true
                                               << false << true;
    }
    void detailActionsFollowTheResourceAndRights()
    {
        QFETCH(QString, endpoint);
        QFETCH(QStringList, permissions);
        QFETCH(bool, known);
        start(known ? PermissionSet(permissions) : std::nullopt);
        auto *detail = new ResourceDetailScreen(*c, *adminResource(endpoint), Json{{"id", 1}, {"name", "X"}});
        navigator->push(detail);
        QTEST(detail->findChild<QToolButton *>(QStringLiteral("resourceDetailEdit"))->isVisible(), "edit");
        QTEST(detail->findChild<QToolButton *>(QStringLiteral("resourceDetailDelete"))->isVisible(), "remove");
    }

    // A record without an id has no address: nothing is sent, the failure is told.
    void deleteWithoutAnIdSendsNothing()
    {
        start();
        auto *detail = new ResourceDetailScreen(*c, *adminResource(QStringLiteral("taxes")), Json{{"name", "Orphan"}});
        navigator->push(detail);
        click(detail, QStringLiteral("resourceDetailDelete"));
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("yesButton"));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Delete failed:"));
        QCOMPARE(cloud.requests().size(), size_t(0));
        QCOMPARE(top<ResourceDetailScreen>(), detail);
    }

    void deleteRemovesTheRecord()
    {
        start();
        const qint64 id = admin->add(QStringLiteral("taxes"), Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("taxes")));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        // The row is reached by Tab from the search's refresh button, before the Add button, and
        // Enter opens it.
        QWidget *refresh = list->findChild<QWidget *>(QStringLiteral("resourceRefresh"));
        refresh->setFocus();
        QTest::keyClick(refresh, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list->findChild<QWidget *>(QStringLiteral("resourceRow")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ResourceDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = top<ResourceDetailScreen>()) != nullptr);
        click(detail, QStringLiteral("resourceDetailDelete"));
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("yesButton"));
        QTRY_COMPARE(requestsOf("DELETE", QStringLiteral("taxes/%1").arg(id)), size_t(1));
        QTRY_COMPARE(navigator->currentWidget(), list);
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax deleted"));
        QTRY_VERIFY(list->findChild<QLabel *>(QStringLiteral("resourceEmpty")));
        QCOMPARE(list->findChild<QLabel *>(QStringLiteral("resourceEmpty"))->text(), QStringLiteral("No taxes found"));
    }

    // A delete answered 404 is a delete done, whoever deleted the record: on the first send
    // (deleted from another till meanwhile) and on a retry after a refusal. The page closes,
    // the message says it was deleted and the list no longer shows it.
    void deleteAnsweredNotFoundIsDone_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("first send") << false;
        QTest::newRow("retry after a refusal") << true;
    }
    void deleteAnsweredNotFoundIsDone()
    {
        QFETCH(bool, retry);
        auto refuseNext = std::make_shared<bool>(retry);
        auto goneFirst = std::make_shared<bool>(false);
        guard = [refuseNext, goneFirst](test::FakeCloud::Responder route) -> test::FakeCloud::Responder {
            return [refuseNext, goneFirst, route](const test::RecordedRequest &request) {
                if (request.method == "DELETE" && *refuseNext) {
                    *refuseNext = false;
                    return FakeAnswer::refused(500, "Server error");
                }
                if (request.method == "DELETE" && *goneFirst) {
                    // Another till deleted it after this one read it.
                    *goneFirst = false;
                    (void)route(request);
                }
                return route(request);
            };
        };
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        auto *detail = new ResourceDetailScreen(*c, *adminResource(taxes), admin->record(taxes, id));
        navigator->push(detail);
        const auto askDelete = [&] {
            click(detail, QStringLiteral("resourceDetailDelete"));
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            click(question, QStringLiteral("yesButton"));
        };
        if (retry) {
            askDelete();
            QTRY_COMPARE(messenger->currentText(), QStringLiteral("Delete failed: ") + QString::fromUtf8(kCloudFailedMessage));
            QCOMPARE(top<ResourceDetailScreen>(), detail);
            messenger->hideCurrent();
        }
        *goneFirst = true;
        askDelete();
        QTRY_COMPARE(navigator->currentWidget(), list);
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax deleted"));
        QCOMPARE(requestsOf("DELETE", path), size_t(retry ? 2 : 1));
        QTRY_VERIFY(list->findChild<QLabel *>(QStringLiteral("resourceEmpty")));
    }

    // A new tax whose Create is being checked (its answer held past the time-out): the button
    // stays whole and in view beside the checking text, where it was pressed, in both languages
    // and on both widths of the till, and the text beside it shows whole too.
    void createStaysWholeWhileItsSaveIsChecked_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *language : {"en", "ar"}) {
            for (const QSize size : {QSize(1024, 740), QSize(1366, 740)}) {
                QTest::addRow("%s %dx%d", language, size.width(), size.height()) << language << size;
            }
        }
    }
    void createStaysWholeWhileItsSaveIsChecked()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{60000, 100});
        start(std::nullopt, language);
        window->setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        window->resize(size);
        navigator->resize(size);
        const QString taxes = QStringLiteral("taxes");
        ResourceFormScreen *form = openForm(taxes, std::nullopt);
        fillTax(form, QStringLiteral("10"));
        cloud.spoil("POST", test::wholePath(taxes), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        auto *save = form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"));
        QApplication::processEvents();
        const QPoint pressedAt = save->mapTo(window.get(), QPoint(0, 0));
        click(form, QStringLiteral("resourceFormSave"));
        auto *checking = form->findChild<QLabel *>(QStringLiteral("resourceFormChecking"));
        QTRY_VERIFY(checking->isVisible());
        QTRY_VERIFY(form->findChild<QLabel *>(QStringLiteral("resourceFormLeaveSafe"))->isVisible());
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        QVERIFY(!save->isEnabled());
        // Create stands where it was pressed while its save is checked.
        QCOMPARE(save->mapTo(window.get(), QPoint(0, 0)), pressedAt);
        const auto where = [](QWidget *w) {
            const QRect r = w->visibleRegion().boundingRect();
            return QStringLiteral("%1: shown %2,%3 %4x%5 of %6x%7, wants %8x%9")
                .arg(w->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                .arg(w->width()).arg(w->height()).arg(w->sizeHint().width()).arg(w->sizeHint().height());
        };
        for (QWidget *shown : std::initializer_list<QWidget *>{save, checking}) {
            QVERIFY2(shown->width() >= shown->minimumSizeHint().width() && shown->height() >= shown->minimumSizeHint().height(),
                     qPrintable(where(shown)));
            QVERIFY2(shown->visibleRegion().boundingRect() == shown->rect(), qPrintable(where(shown)));
        }
        QVERIFY2(save->width() >= save->sizeHint().width(), qPrintable(where(save)));
        const int needed = checking->hasHeightForWidth() ? checking->heightForWidth(checking->width()) : checking->sizeHint().height();
        QVERIFY2(needed <= checking->height(), qPrintable(where(checking)));
        cloud.releaseHeld();
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(admin->records(taxes).size(), size_t(1));
    }

    // A tax saved while its request is held on a slow link past the client's time-out: the
    // form stays checking with Save off and reads the tax back. Released inside the settling
    // window, the save shows done. Not seen by the window's end, the form says it may have been
    // recorded and the tax stays marked; the next save reads it first: when the held save shows
    // landed it goes out without a question (nothing goes when it changes nothing more), else it
    // asks, and Cancel sends nothing.
    void aSaveHeldPastItsTimeOut_data()
    {
        QTest::addColumn<QString>("release"); // "inside", "after" (before the next save), "never"
        QTest::addColumn<bool>("again");      // the answer to the question
        QTest::addColumn<QString>("next");    // the rate of the next save; empty: Save tapped again as it is
        QTest::newRow("released inside the window") << "inside" << false << "18";
        QTest::newRow("landed after the window, then saved again") << "after" << false << "18";
        QTest::newRow("landed after the window, Save tapped again as it is") << "after" << false << "";
        QTest::newRow("still out, saved again: Cancel") << "never" << false << "18";
        QTest::newRow("still out, saved again: Save again") << "never" << true << "18";
    }
    void aSaveHeldPastItsTimeOut()
    {
        QFETCH(QString, release);
        QFETCH(bool, again);
        QFETCH(QString, next);
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(release == QLatin1String("inside") ? WriteSettling{60000, 100} : WriteSettling{1500, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        const auto rate = [&] { return jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1); };
        const auto leftOpen = [&] { return test::writeLeftOpen(*c, path); };
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        auto *save = form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        type(form, QStringLiteral("field.rate"), QStringLiteral("17"));
        click(form, QStringLiteral("resourceFormSave"));
        // The client gave up on it: the form reads the tax back and takes no new save.
        QTRY_VERIFY(form->findChild<QLabel *>(QStringLiteral("resourceFormChecking"))->isVisible());
        QCOMPARE(cloud.heldCount(), 1);
        QVERIFY(!save->isEnabled());
        QVERIFY(test::writeSettling(*c, path));
        if (release == QLatin1String("inside")) {
            cloud.releaseHeld();
            QTRY_VERIFY(!top<ResourceFormScreen>());
            QCOMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
            QCOMPARE(requestsOf("PUT", path), size_t(1));
            QCOMPARE(rate(), 17.0);
            QVERIFY(!leftOpen());
            return;
        }
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(save->isEnabled());
        QVERIFY(leftOpen());
        if (release == QLatin1String("after")) {
            cloud.releaseHeld();
            QTRY_COMPARE(cloud.requestsOnHold(), 0);
            QCOMPARE(rate(), 17.0);
        }
        if (!next.isEmpty()) {
            type(form, QStringLiteral("field.rate"), next);
        }
        click(form, QStringLiteral("resourceFormSave"));
        if (release == QLatin1String("never")) {
            auto *question = test::saveAgainQuestion(window.get());
            QVERIFY(question);
            QCOMPARE(requestsOf("PUT", path), size_t(0)); // the held one has not reached the cloud
            click(question, again ? QStringLiteral("yesButton") : QStringLiteral("noButton"));
            if (!again) {
                QTRY_VERIFY(save->isEnabled());
                QCOMPARE(error->text(), QString::fromUtf8(kNothingSentAgainMessage));
                QCOMPARE(requestsOf("PUT", path), size_t(0));
                QCOMPARE(rate(), 15.0);
                QVERIFY(leftOpen());
                cloud.releaseHeld();
                QTRY_COMPARE(cloud.requestsOnHold(), 0);
                return;
            }
        }
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        // The same save tapped again after the first landed is that save, not a second one.
        QCOMPARE(rate(), next.isEmpty() ? 17.0 : 18.0);
        QCOMPARE(requestsOf("PUT", path), size_t(release == QLatin1String("after") && !next.isEmpty() ? 2 : 1));
        // A held save saved over stays open: only its own read settles it.
        QCOMPARE(leftOpen(), release == QLatin1String("never"));
        cloud.releaseHeld();
        QTRY_COMPARE(cloud.requestsOnHold(), 0);
    }

    // A save whose only change is the Arabic name, its request held on the link, while the
    // cloud gives the tax's name in the till's language only: the record read back cannot show
    // the change, so the form says it may have been recorded and keeps the tax marked; the
    // next save reads first and asks before sending.
    void aNameChangedInAnotherLanguageStaysOpen()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{1500, 100});
        guard = [](test::FakeCloud::Responder route) -> test::FakeCloud::Responder {
            return [route](const test::RecordedRequest &request) {
                FakeAnswer answer = route(request);
                Json body = Json::parse(answer.body.toStdString(), nullptr, false);
                if (request.method == "GET" && body.is_object() && body.contains("body") && body["body"].is_object() &&
                    body["body"].contains("name") && body["body"]["name"].is_object()) {
                    body["body"]["name"] = body["body"]["name"]["en"];
                    answer.body = dumpJson(body);
                }
                return answer;
            };
        };
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", {{"en", "VAT"}, {"ar", "ضريبة"}}}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, Json{{"id", id}, {"name", {{"en", "VAT"}, {"ar", "ضريبة"}}}, {"code", "VAT"}, {"rate", 15}});
        type(form, QStringLiteral("i18n.name.ar"), QStringLiteral("ضريبة القيمة المضافة"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QCOMPARE(top<ResourceFormScreen>(), form);
        QVERIFY(test::writeLeftOpen(*c, path));
        click(form, QStringLiteral("resourceFormSave"));
        auto *question = test::saveAgainQuestion(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("noButton"));
        QCOMPARE(requestsOf("PUT", path), size_t(0));
        cloud.releaseHeld();
        QTRY_COMPARE(cloud.requestsOnHold(), 0);
    }

    // A write on a tax held on the link past its settling window, then landing with no retry:
    // the pages showing the tax follow what the cloud holds without Back or Refresh. A delete:
    // the tax's page closes. A save: the form drops "may have been recorded", says the tax is
    // updated and closes with the detail page as after any save, back to a list showing the
    // saved rate.
    void aWriteLandingLateIsFollowed_data()
    {
        QTest::addColumn<QString>("write"); // "delete", "save"
        QTest::newRow("a delete: the detail page closes") << "delete";
        QTest::newRow("a save: the form is told saved, and closes") << "save";
    }
    void aWriteLandingLateIsFollowed()
    {
        QFETCH(QString, write);
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{1500, 100, 60000, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        auto *detail = new ResourceDetailScreen(*c, *adminResource(taxes), admin->record(taxes, id));
        navigator->push(detail);
        const auto leftOpen = [&] { return test::writeLeftOpen(*c, path); };
        if (write == QLatin1String("delete")) {
            cloud.spoil("DELETE", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
            click(detail, QStringLiteral("resourceDetailDelete"));
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            click(question, QStringLiteral("yesButton"));
            QTRY_VERIFY(leftOpen());
            QCOMPARE(top<ResourceDetailScreen>(), detail);
            QTRY_VERIFY(detail->findChild<QToolButton *>(QStringLiteral("resourceDetailDelete"))->isEnabled());
            cloud.releaseHeld();
            QTRY_COMPARE(navigator->currentWidget(), list);
            QVERIFY(!leftOpen());
            QCOMPARE(requestsOf("DELETE", path), size_t(1));
            return;
        }
        click(detail, QStringLiteral("resourceDetailEdit"));
        ResourceFormScreen *form = nullptr;
        QTRY_VERIFY((form = top<ResourceFormScreen>()) != nullptr);
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        type(form, QStringLiteral("field.rate"), QStringLiteral("17"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(leftOpen());
        QPointer<ResourceDetailScreen> shown(detail);
        cloud.releaseHeld();
        // The form's own save went through: said so, and the pages close as after any save.
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        QTRY_COMPARE(navigator->currentWidget(), list);
        QVERIFY(!shown || !shown->isVisible());
        QVERIFY(!leftOpen());
        // The list under the pages read the tax again.
        const auto listShows = [list](const QString &text) {
            const QStringList texts = shownTexts(list);
            return std::any_of(texts.begin(), texts.end(), [&](const QString &shown) { return shown.contains(text); });
        };
        QTRY_VERIFY(listShows(QStringLiteral("17")));
        QVERIFY(!listShows(QStringLiteral("15")));
        QCOMPARE(requestsOf("PUT", path), size_t(1));
    }

    // Rate 16 held past its window, saved again as it is: "Save again?" asks; 16 lands while the
    // question is open, and the question goes unanswered: the form says the tax is updated and
    // closes, nothing more sent.
    void aSaveQuestionGoesWhenTheSaveLands()
    {
        test::TestClock clock;
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        type(form, QStringLiteral("field.rate"), QStringLiteral("16"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(cloud.heldCount(), 1);
        QVERIFY(clock.passTimeOut());
        QVERIFY(clock.passWindow());
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        QTRY_COMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        click(form, QStringLiteral("resourceFormSave"));
        QPointer<ConfirmDialog> question = test::saveAgainQuestion(window.get());
        QVERIFY(question);

        cloud.releaseHeld();
        QTRY_COMPARE(cloud.requestsOnHold(), 0);
        QVERIFY(clock.passLateInterval()); // the look after the window sees it
        QTRY_VERIFY(!question);
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        QTRY_COMPARE(navigator->currentWidget(), list);
        QCOMPARE(jsonNumber(admin->record(taxes, id)["rate"]), std::optional<double>(16));
        QCOMPARE(requestsOf("PUT", path), size_t(1));
    }

    // Rate 16 held past its window, edited to 17, "Save again?" answered Cancel, then 16 lands:
    // the open save's warning goes because it landed, but the 17 was never sent and stays
    // unsaved: the form says the tax changed in the cloud, Back still asks, and Save asks before
    // it replaces 16.
    void anUnsentEditIsNeverTakenForSaved()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{1500, 100, 60000, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        const auto rate = [&] { return jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1); };
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        auto *changed = form->findChild<QLabel *>(QStringLiteral("resourceFormChanged"));
        type(form, QStringLiteral("field.rate"), QStringLiteral("16"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        type(form, QStringLiteral("field.rate"), QStringLiteral("17"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *question = test::saveAgainQuestion(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("noButton"));
        QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());

        cloud.releaseHeld();
        QTRY_VERIFY(!error->isVisible());
        QCOMPARE(rate(), 16.0);
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("field.rate"))->text(), QStringLiteral("17"));
        QVERIFY(form->isDirty());
        QVERIFY(changed);
        QTRY_VERIFY(changed->isVisible());
        QCOMPARE(changed->text(), QString::fromUtf8(kRecordChangedMessage));
        form->requestLeave();
        auto *leaving = test::visibleDialog<UnsavedChangesDialog>(window.get());
        QVERIFY(leaving);
        click(leaving, QStringLiteral("unsavedCancel"));
        QTRY_VERIFY(!leaving->isVisible());
        QCOMPARE(top<ResourceFormScreen>(), form);

        click(form, QStringLiteral("resourceFormSave"));
        question = test::recordChangedQuestion(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("noButton"));
        QTRY_VERIFY(!question->isVisible());
        QCOMPARE(requestsOf("PUT", path), size_t(1));
        click(form, QStringLiteral("resourceFormSave"));
        question = test::recordChangedQuestion(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("yesButton"));
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        QCOMPARE(rate(), 17.0);
        QCOMPARE(requestsOf("PUT", path), size_t(2));
    }

    // Every write reads its record first (a create: the taxes holding its code): when that read
    // fails, nothing is sent and the form says the cloud could not be checked, also for
    // "Create again" after a create whose answer was lost.
    void aWriteThatCannotReadFirstSendsNothing_data()
    {
        QTest::addColumn<QString>("write"); // "create", "create again", "save"
        QTest::addColumn<QString>("reads"); // how the reads are answered: "500", "portal" (a portal's page), "empty" (no body)
        QTest::newRow("a create") << "create" << "500";
        QTest::newRow("create again after a lost answer") << "create again" << "500";
        QTest::newRow("create again, the list read as a portal's page") << "create again" << "portal";
        QTest::newRow("create again, the list read as an empty body") << "create again" << "empty";
        QTest::newRow("a save") << "save" << "500";
        QTest::newRow("a save, the record read as a portal's page") << "save" << "portal";
        QTest::newRow("a save, the record read as an empty body") << "save" << "empty";
    }
    void aWriteThatCannotReadFirstSendsNothing()
    {
        QFETCH(QString, write);
        QFETCH(QString, reads);
        setWriteSettlingForTesting(WriteSettling{1500, 100});
        auto readsRefused = std::make_shared<bool>(false);
        guard = [readsRefused, reads](test::FakeCloud::Responder route) -> test::FakeCloud::Responder {
            return [readsRefused, reads, route](const test::RecordedRequest &request) {
                if (request.method == "GET" && *readsRefused) {
                    if (reads == QLatin1String("portal")) {
                        return FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html");
                    }
                    return reads == QLatin1String("empty") ? FakeAnswer::text(200, "", "application/json")
                                                           : FakeAnswer::refused(500, "Server error");
                }
                return route(request);
            };
        };
        start();
        const QString taxes = QStringLiteral("taxes");
        const QByteArray method = write == QLatin1String("save") ? "PUT" : "POST";
        QString path = taxes;
        ResourceFormScreen *form = nullptr;
        if (write == QLatin1String("save")) {
            const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
            path = QStringLiteral("taxes/%1").arg(id);
            form = openForm(taxes, admin->record(taxes, id));
            type(form, QStringLiteral("field.rate"), QStringLiteral("16"));
        } else {
            form = openForm(taxes, std::nullopt);
            fillTax(form, QStringLiteral("10"));
        }
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        std::size_t sent = 0;
        if (write == QLatin1String("create again")) {
            // The first create goes and its request is lost: it may still land.
            cloud.spoil("POST", test::wholePath(taxes), test::LinkFault::dropRequest);
            click(form, QStringLiteral("resourceFormSave"));
            QTRY_COMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
            sent = 1;
        }
        *readsRefused = true;
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(error->isVisible() && error->text() == QString::fromUtf8(kWriteNotCheckedMessage));
        QCOMPARE(requestsOf(method, path), sent);
        QVERIFY(!test::saveAgainQuestionShown(window.get()));
        QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        QCOMPARE(top<ResourceFormScreen>(), form);
    }

    // What a save changes is measured against the tax as read just before it goes, not as the
    // form loaded it: rate 16 held past its window lands, the form is set back to 15 and saved:
    // 15 goes, and the tax holds it.
    void aSaveIsMeasuredAgainstTheRecordAsRead()
    {
        transferTimeoutMs = 300;
        // No late look before the next save: that save's read is the one that sees 16 landed.
        setWriteSettlingForTesting(WriteSettling{1500, 100, 600000, 600000});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        const auto rate = [&] { return jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1); };
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        type(form, QStringLiteral("field.rate"), QStringLiteral("16"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        cloud.releaseHeld();
        QTRY_COMPARE(rate(), 16.0);
        type(form, QStringLiteral("field.rate"), QStringLiteral("15"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        QCOMPARE(rate(), 15.0);
        QCOMPARE(requestsOf("PUT", path), size_t(2));
        QVERIFY(!test::writeLeftOpen(*c, path));
    }

    // A save's entry goes only with its own write: 16 held past its window, "Save again" with 17
    // answered; 16 reaches the cloud later, its own late look sees it land, and the list showing
    // the tax then shows 16, what the cloud holds, and says so: the older save replaced the later
    // one, whose values "Save again" sends once more.
    void aLaterSaveNeverSettlesAnEarlierOne()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{1500, 100, 60000, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        const auto rate = [&] { return jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1); };
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        const auto listShows = [list](const QString &text) {
            const QStringList texts = shownTexts(list);
            return std::any_of(texts.begin(), texts.end(), [&](const QString &shown) { return shown.startsWith(text); });
        };
        QTRY_VERIFY(listShows(QStringLiteral("15%")));
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        type(form, QStringLiteral("field.rate"), QStringLiteral("16"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(form->findChild<QLabel *>(QStringLiteral("resourceFormError"))->text(),
                     QString::fromUtf8(kWriteOutcomeUnknownMessage));
        type(form, QStringLiteral("field.rate"), QStringLiteral("17"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *question = test::saveAgainQuestion(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("yesButton"));
        QTRY_COMPARE(navigator->currentWidget(), list);
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        QCOMPARE(rate(), 17.0);
        QTRY_VERIFY(listShows(QStringLiteral("17%")));

        cloud.releaseHeld();
        QTRY_COMPARE(rate(), 16.0);
        QTRY_VERIFY(!test::writeLeftOpen(*c, path));
        QTRY_VERIFY(listShows(QStringLiteral("16%")));
        QCOMPARE(requestsOf("PUT", path), size_t(2));
        auto *told = test::olderSaveLandedQuestion(window.get());
        QVERIFY(told);
        click(told, QStringLiteral("yesButton"));
        QTRY_COMPARE(rate(), 17.0);
        QTRY_VERIFY(listShows(QStringLiteral("17%")));
        QCOMPARE(requestsOf("PUT", path), size_t(3));
    }

    // A create is known by what a user would call the same tax, its code: a create held past its
    // window, the Arabic name corrected, Create asks about the first one instead of sending a
    // second tax.
    void aCreateIsKnownByItsCode()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{1500, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        ResourceFormScreen *form = openForm(taxes, std::nullopt);
        fillTax(form, QStringLiteral("10"));
        type(form, QStringLiteral("i18n.name.ar"), QStringLiteral("خدمه"));
        cloud.spoil("POST", test::wholePath(taxes), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        click(form, QStringLiteral("resourceFormSave"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        QTRY_COMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        type(form, QStringLiteral("i18n.name.ar"), QStringLiteral("خدمة"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *question = test::createAnotherQuestion(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("noButton"));
        QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        QCOMPARE(requestsOf("POST", taxes), size_t(0));
        cloud.releaseHeld();
        QTRY_COMPARE(cloud.requestsOnHold(), 0);
        QCOMPARE(admin->records(taxes).size(), size_t(1));
    }

    // The cloud keeps one tax of a code: a fresh form whose code a tax already has sends
    // nothing, says so and edits that tax, what was typed being its changes; its Save then
    // updates it.
    void aCodeTheCloudHoldsIsOfferedNotCreated()
    {
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "Service"}, {"code", "SRV"}, {"rate", 5}});
        ResourceFormScreen *form = openForm(taxes, std::nullopt);
        fillTax(form, QStringLiteral("10"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QString::fromUtf8(kRecordExistsMessage));
        QCOMPARE(requestsOf("POST", taxes), size_t(0));
        QVERIFY(form->isEdit());
        QCOMPARE(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->text(), QStringLiteral("Save changes"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        QCOMPARE(admin->records(taxes).size(), size_t(1));
        QCOMPARE(jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1), 10.0);
    }

    // A create left open is looked for as it went, never by the form's values: a tax created
    // with its answer held past the window, renamed during the check, lands; found by the next
    // Create's read or by its own late look, that Create sends no second tax: the form holds the
    // tax made and sends the new name as an update of it (or nothing, when nothing changed).
    void aCreateLeftOpenIsFoundAsItWent_data()
    {
        QTest::addColumn<bool>("lateLook");
        QTest::addColumn<QString>("renamed");
        QTest::newRow("renamed, found by the next Create") << false << "Service Plus";
        QTest::newRow("renamed, found by its late look") << true << "Service Plus";
        QTest::newRow("as it went, found by its late look") << true << "";
    }
    void aCreateLeftOpenIsFoundAsItWent()
    {
        QFETCH(bool, lateLook);
        QFETCH(QString, renamed);
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(lateLook ? WriteSettling{1500, 100, 60000, 100} : WriteSettling{1500, 100, 600000, 600000});
        start();
        const QString taxes = QStringLiteral("taxes");
        ResourceFormScreen *form = openForm(taxes, std::nullopt);
        fillTax(form, QStringLiteral("10"));
        cloud.spoil("POST", test::wholePath(taxes), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        click(form, QStringLiteral("resourceFormSave"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
        QTRY_COMPARE(error->text(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        if (!renamed.isEmpty()) {
            type(form, QStringLiteral("i18n.name.en"), renamed);
        }
        cloud.releaseHeld();
        QTRY_COMPARE(admin->records(taxes).size(), size_t(1));
        if (lateLook) {
            // Its late look found it: "may have been recorded" no longer holds.
            QTRY_VERIFY(!error->isVisible());
        }
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(requestsOf("POST", taxes), size_t(1));
        QCOMPARE(admin->records(taxes).size(), size_t(1));
        const Json tax = admin->records(taxes).front();
        QCOMPARE(jsonTextOf(tax["name"], "en"), renamed.isEmpty() ? QStringLiteral("Service") : renamed);
        QCOMPARE(requestsOf("PUT", recordPathOf(taxes, tax)), size_t(renamed.isEmpty() ? 0 : 1));
    }

    // The back office's Customers form knows a create by its phone, as the register does: a
    // second "Ali" with another number, created while the first one's create is left open and
    // lands, is sent and made; the first, created again, is found and not sent twice.
    void aCustomerCreateIsKnownByItsPhone()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{1500, 100, 600000, 600000});
        start();
        const QString customers = QStringLiteral("customers");
        const auto fill = [this](QWidget *form, const QString &phone) {
            type(form, QStringLiteral("field.name"), QStringLiteral("Ali"));
            type(form, QStringLiteral("field.phone_country_iso_code"), QStringLiteral("SA"));
            type(form, QStringLiteral("field.phone"), phone);
        };
        ResourceFormScreen *first = openForm(customers, std::nullopt);
        fill(first, QStringLiteral("+966500000111"));
        cloud.spoil("POST", test::wholePath(customers), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        click(first, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(first->findChild<QLabel *>(QStringLiteral("resourceFormError"))->text(),
                     QString::fromUtf8(kWriteOutcomeUnknownMessage));
        cloud.releaseHeld();
        QTRY_COMPARE(admin->records(customers).size(), size_t(1));

        auto second = std::make_unique<ResourceFormScreen>(*c, *adminResource(customers), std::nullopt);
        second->show();
        fill(second.get(), QStringLiteral("0500000222"));
        second->save();
        QTRY_VERIFY(second->isClosed());
        QCOMPARE(admin->records(customers).size(), size_t(2));
        QCOMPARE(requestsOf("POST", customers), size_t(2));

        click(first, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(admin->records(customers).size(), size_t(2));
        QCOMPARE(requestsOf("POST", customers), size_t(2));
    }

    // A form keeps the record as it read it: the rate changed in the cloud after the form opened
    // and the form changed only the name; its save reads the tax first and asks before its rate,
    // as read, replaces the cloud's. Cancel sends nothing and the form says the tax changed; yes
    // sends it.
    void aSaveAsksBeforeSendingOlderValues_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("Cancel: nothing sent") << false;
        QTest::newRow("Save: the form's values go") << true;
    }
    void aSaveAsksBeforeSendingOlderValues()
    {
        QFETCH(bool, replace);
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        admin->change(taxes, id, Json{{"rate", 16}});
        QCOMPARE(jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1), 16.0);
        type(form, QStringLiteral("i18n.name.en"), QStringLiteral("Value added tax"));
        click(form, QStringLiteral("resourceFormSave"));
        QWidget *question = nullptr;
        QTRY_VERIFY((question = test::recordChangedQuestion(window.get())));
        QCOMPARE(requestsOf("PUT", path), size_t(0));
        click(question, replace ? QStringLiteral("yesButton") : QStringLiteral("noButton"));
        if (!replace) {
            QTRY_VERIFY(form->findChild<QLabel *>(QStringLiteral("resourceFormChanged"))->isVisible());
            QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
            QCOMPARE(requestsOf("PUT", path), size_t(0));
            QCOMPARE(jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1), 16.0);
            return;
        }
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(requestsOf("PUT", path), size_t(1));
        QCOMPARE(jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1), 15.0);
        QCOMPARE(jsonTextOf(admin->record(taxes, id)["name"], "en"), QStringLiteral("Value added tax"));
    }

    // A form opened while a save of the tax from another form is out follows it when it ends,
    // also when its answer came plainly: untouched, it shows the saved rate, and its own Save
    // never sends the rate it opened with.
    void aFormOpenedWhileASaveIsOutFollowsIt()
    {
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *first = openForm(taxes, admin->record(taxes, id));
        type(first, QStringLiteral("field.rate"), QStringLiteral("16"));
        click(first, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(cloud.heldCount(), 1);
        QVERIFY(test::writeSettling(*c, path));
        auto second = std::make_unique<ResourceFormScreen>(*c, *adminResource(taxes), admin->record(taxes, id));
        second->show();
        auto *input = second->findChild<QLineEdit *>(QStringLiteral("field.rate"));
        QCOMPARE(input->text(), QStringLiteral("15"));
        QVERIFY(!second->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        cloud.releaseHeld();
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QTRY_COMPARE(second->findChild<QLineEdit *>(QStringLiteral("field.rate"))->text(), QStringLiteral("16"));
        QVERIFY(!second->isDirty());
        QTRY_VERIFY(second->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        QCOMPARE(requestsOf("PUT", path), size_t(1));
    }

    // A form opened on the tax while a save of it from a form left meanwhile is checked: once
    // that save is seen landed, an untouched form shows the saved rate; one edited keeps what was
    // typed, says the tax changed and asks before its save replaces it.
    void aFormFollowsASaveLandingUnderIt_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("untouched: it shows the saved rate") << false;
        QTest::newRow("edited: it keeps the typing and asks") << true;
    }
    void aFormFollowsASaveLandingUnderIt()
    {
        QFETCH(bool, edited);
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{60000, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        const auto rate = [&] { return jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1); };
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        type(form, QStringLiteral("field.rate"), QStringLiteral("16"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_COMPARE(form->findChild<QLabel *>(QStringLiteral("resourceFormLeaveSafe"))->text(),
                     QString::fromUtf8(kLeaveWhileCheckingMessage));
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_COMPARE(navigator->currentWidget(), list);

        form = openForm(taxes, admin->record(taxes, id));
        auto *input = form->findChild<QLineEdit *>(QStringLiteral("field.rate"));
        QCOMPARE(input->text(), QStringLiteral("15"));
        if (edited) {
            type(form, QStringLiteral("field.rate"), QStringLiteral("20"));
        }
        cloud.releaseHeld();
        QTRY_VERIFY(!test::writeSettling(*c, path));
        QCOMPARE(rate(), 16.0);
        auto *changed = form->findChild<QLabel *>(QStringLiteral("resourceFormChanged"));
        if (!edited) {
            QTRY_COMPARE(form->findChild<QLineEdit *>(QStringLiteral("field.rate"))->text(), QStringLiteral("16"));
            QVERIFY(!form->isDirty());
            QVERIFY(changed && !changed->isVisible());
            QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
            QTest::keyClick(form, Qt::Key_Escape);
            QTRY_COMPARE(navigator->currentWidget(), list);
            QCOMPARE(requestsOf("PUT", path), size_t(1));
            return;
        }
        QVERIFY(changed);
        QTRY_VERIFY(changed->isVisible());
        QCOMPARE(input->text(), QStringLiteral("20"));
        QVERIFY(form->isDirty());
        QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        click(form, QStringLiteral("resourceFormSave"));
        auto *question = test::recordChangedQuestion(window.get());
        QVERIFY(question);
        click(question, QStringLiteral("yesButton"));
        QTRY_COMPARE(navigator->currentWidget(), list);
        QCOMPARE(rate(), 20.0);
        QCOMPARE(requestsOf("PUT", path), size_t(2));
    }

    // A form reads its record again when a write on it landed: an empty answer or a portal's
    // page is no record, so the fields stay as they were, never blanked.
    void aFormKeepsItsRecordOverAReadThatFailed_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("an empty answer") << false;
        QTest::newRow("a portal's page") << true;
    }
    void aFormKeepsItsRecordOverAReadThatFailed()
    {
        QFETCH(bool, portal);
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        navigator->setHome(new ResourceListScreen(*c, *adminResource(taxes)));
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        cloud.on("GET", path, portal ? FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html")
                                     : FakeAnswer::wrapped(200, Json::object()));
        const std::size_t reads = requestsOf("GET", path);
        c->notifier(recordLandedProvider).landed(path);
        QTRY_VERIFY(requestsOf("GET", path) > reads);
        // Its answer has been taken once the next request is answered (one at a time).
        (void)test::awaitFailure<ApiException>(c->read(apiClientProvider).get(QStringLiteral("round-trip")));
        QApplication::processEvents();
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("field.rate"))->text(), QStringLiteral("15"));
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("field.code"))->text(), QStringLiteral("VAT"));
    }

    // A rate typed while the save before it is checked is not dropped when that save lands: the
    // form stays open with it, unsaved, and the next save sends it.
    void aSaveLandingKeepsWhatWasTypedMeanwhile()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{60000, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        const auto rate = [&] { return jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1); };
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        QPointer<ResourceFormScreen> form = openForm(taxes, admin->record(taxes, id));
        type(form, QStringLiteral("field.rate"), QStringLiteral("16"));
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(form->findChild<QLabel *>(QStringLiteral("resourceFormChecking"))->isVisible());
        type(form, QStringLiteral("field.rate"), QStringLiteral("17"));
        cloud.releaseHeld();
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Tax updated"));
        QVERIFY(form && !form->isClosed());
        QCOMPARE(rate(), 16.0);
        QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        QCOMPARE(top<ResourceFormScreen>(), form.data());
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("field.rate"))->text(), QStringLiteral("17"));
        QVERIFY(form->isDirty());
        click(form, QStringLiteral("resourceFormSave"));
        QTRY_VERIFY(!top<ResourceFormScreen>());
        QCOMPARE(rate(), 17.0);
        QCOMPARE(requestsOf("PUT", path), size_t(2));
    }

    // From the moment a save goes out the form says why Back waits and for how long; once its
    // answer is late and the record is read back, the checking line, then under it, aligned with
    // it, that the form may be left. In both languages and on both widths of the till.
    void aHeldSaveSaysWhyLeavingWaits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("saving");
        QTest::addColumn<QString>("leave");
        for (const char *language : {"en", "ar"}) {
            const bool arabic = QLatin1String(language) == QLatin1String("ar");
            for (const QSize size : {QSize(1024, 740), QSize(1366, 740)}) {
                QTest::addRow("%s %dx%d", language, size.width(), size.height())
                    << language << size
                    << (arabic ? QStringLiteral("جارٍ الحفظ… يمكنك مغادرة هذه الصفحة بعد أن تجيب السحابة، خلال 20 ثانية.")
                               : QStringLiteral("Saving… You can leave this page once the cloud answers, within 20 seconds."))
                    << (arabic ? QStringLiteral("يمكنك مغادرة هذه الصفحة: يستمر التحقق من دونها.")
                               : QStringLiteral("You can leave this page: the check goes on without it."));
            }
        }
    }
    void aHeldSaveSaysWhyLeavingWaits()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(QString, saving);
        QFETCH(QString, leave);
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{60000, 100});
        start(std::nullopt, language);
        window->setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        window->resize(size);
        navigator->resize(size);
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        type(form, QStringLiteral("field.rate"), QStringLiteral("17"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *status = form->findChild<QLabel *>(QStringLiteral("resourceFormChecking"));
        auto *line = form->findChild<QLabel *>(QStringLiteral("resourceFormLeaveSafe"));
        // At once, before any answer: why Back and Escape wait.
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), saving);
        QTest::keyClick(form, Qt::Key_Escape);
        click(form, QStringLiteral("resourceFormBack"));
        QCOMPARE(top<ResourceFormScreen>(), form);
        // The answer is late: the checking line first, then that the form may be left.
        QTRY_VERIFY(status->isVisible());
        QTRY_COMPARE(line->text(), leave);
        QVERIFY(line->isVisible());
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        const QRect first(status->mapTo(window.get(), QPoint(0, 0)), status->size());
        const QRect second(line->mapTo(window.get(), QPoint(0, 0)), line->size());
        const QString where = QStringLiteral("status %1,%2 %3x%4; line %5,%6 %7x%8")
                                  .arg(first.x()).arg(first.y()).arg(first.width()).arg(first.height())
                                  .arg(second.x()).arg(second.y()).arg(second.width()).arg(second.height());
        QVERIFY2(first.bottom() < second.top(), qPrintable(where));
        const auto side = [](QLabel *label) {
            return QStyle::visualAlignment(label->layoutDirection(), label->alignment()) & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
        };
        QCOMPARE(side(line), side(status));
        QCOMPARE(side(line), language == QLatin1String("ar") ? Qt::AlignRight : Qt::AlignLeft);
        QVERIFY2(first.left() == second.left() && first.right() == second.right(), qPrintable(where));
        // Whole and in view.
        QVERIFY2(line->heightForWidth(line->width()) <= line->height(), qPrintable(where));
        QVERIFY2(line->visibleRegion().boundingRect() == line->rect(), qPrintable(where));
        QVERIFY2(status->visibleRegion().boundingRect() == status->rect(), qPrintable(where));
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_VERIFY(!top<ResourceFormScreen>());
        cloud.releaseHeld();
        QTRY_VERIFY(!test::writeSettling(*c, path));
    }

    // A save whose answer is lost can be left while it is being checked: the form says so, Back
    // closes it, the tax stays held (its row says it is checking) and the check goes on; a form
    // opened on the tax again meanwhile sends nothing, and once the check sees the save, the
    // outcome is told and the row shows the saved rate.
    void aFormLeftWhileItsSaveIsChecked()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{60000, 100});
        start(std::nullopt, QStringLiteral("ar"));
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        cloud.spoil("PUT", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ResourceFormScreen *form = openForm(taxes, admin->record(taxes, id));
        type(form, QStringLiteral("field.rate"), QStringLiteral("17"));
        click(form, QStringLiteral("resourceFormSave"));
        auto *leaveSafe = form->findChild<QLabel *>(QStringLiteral("resourceFormLeaveSafe"));
        QTRY_COMPARE(leaveSafe->text(), QStringLiteral("يمكنك مغادرة هذه الصفحة: يستمر التحقق من دونها."));
        QVERIFY(leaveSafe->isVisible());
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_COMPARE(navigator->currentWidget(), list);
        QVERIFY(test::writeSettling(*c, path));
        QTRY_VERIFY(list->findChild<QLabel *>(QStringLiteral("recordChecking")) &&
                    list->findChild<QLabel *>(QStringLiteral("recordChecking"))->isVisible());
        // Back on the tax while it is checked: nothing goes out.
        form = openForm(taxes, admin->record(taxes, id));
        QVERIFY(!form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        QVERIFY(form->findChild<QLabel *>(QStringLiteral("resourceFormChecking"))->isVisible());
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_COMPARE(navigator->currentWidget(), list);
        cloud.releaseHeld();
        QTRY_VERIFY(!test::writeSettling(*c, path));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("تم تحديث الضريبة"));
        QCOMPARE(jsonNumber(admin->record(taxes, id)["rate"]).value_or(-1), 17.0);
        QCOMPARE(requestsOf("PUT", path), size_t(1));
        QVERIFY(!test::writeLeftOpen(*c, path));
    }

    // A delete whose request reaches the cloud only after its settling window: it is told as
    // maybe recorded, the page stays, and the list shown again reads what the cloud holds.
    void aDeleteLandingAfterItsWindow()
    {
        transferTimeoutMs = 300;
        setWriteSettlingForTesting(WriteSettling{1500, 100});
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        auto *detail = new ResourceDetailScreen(*c, *adminResource(taxes), admin->record(taxes, id));
        navigator->push(detail);
        cloud.spoil("DELETE", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        click(detail, QStringLiteral("resourceDetailDelete"));
        click(test::visibleDialog<ConfirmDialog>(window.get()), QStringLiteral("yesButton"));
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QCOMPARE(top<ResourceDetailScreen>(), detail);
        QTRY_VERIFY(!test::writeSettling(*c, path));
        cloud.releaseHeld();
        QTRY_COMPARE(cloud.requestsOnHold(), 0);
        QVERIFY(admin->records(taxes).empty());
        detail->leave();
        QTRY_COMPARE(navigator->currentWidget(), list);
        QTRY_VERIFY(list->findChild<QLabel *>(QStringLiteral("resourceEmpty")));
        QCOMPARE(requestsOf("DELETE", path), size_t(1));
    }

    // A delete still settling holds its record in the data room: the list's row and a page
    // opened on the record again (the first one left) say it is checking, the page with its
    // actions off, its edit form does not save, and nothing more goes out; once the cloud
    // answers, the hold ends, the page opened again closes and the list no longer shows it.
    void writeInFlightHoldsTheRecord()
    {
        setWriteSettlingForTesting(WriteSettling{60000, 100});
        auto readsRefused = std::make_shared<bool>(true);
        auto deleteSent = std::make_shared<bool>(false);
        guard = [readsRefused, deleteSent](test::FakeCloud::Responder route) -> test::FakeCloud::Responder {
            return [readsRefused, deleteSent, route](const test::RecordedRequest &request) {
                *deleteSent = *deleteSent || request.method == "DELETE";
                // The record's read-back fails until the test lets it through.
                if (request.method == "GET" && !request.apiPath.endsWith("taxes") && *readsRefused && *deleteSent) {
                    return FakeAnswer::refused(502, "Bad gateway");
                }
                return route(request);
            };
        };
        start();
        const QString taxes = QStringLiteral("taxes");
        const qint64 id = admin->add(taxes, Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}});
        const QString path = QStringLiteral("taxes/%1").arg(id);
        const Json record = admin->record(taxes, id);
        auto *list = new ResourceListScreen(*c, *adminResource(taxes));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        const auto rowCheckingShown = [list] {
            auto *line = list->findChild<QLabel *>(QStringLiteral("recordChecking"));
            return line && !line->isHidden();
        };
        QVERIFY(!rowCheckingShown());
        auto *first = new ResourceDetailScreen(*c, *adminResource(taxes), record);
        navigator->push(first);
        cloud.spoil("DELETE", test::wholePath(path), test::LinkFault::dropAnswer);
        click(first, QStringLiteral("resourceDetailDelete"));
        click(test::visibleDialog<ConfirmDialog>(window.get()), QStringLiteral("yesButton"));
        QTRY_VERIFY(test::writeSettling(*c, path));
        // Sent, its answer lost, and being read back.
        QTRY_COMPARE(requestsOf("DELETE", path), size_t(1));
        QTRY_VERIFY(requestsOf("GET", path) > 0);
        QTRY_VERIFY(first->findChild<QLabel *>(QStringLiteral("resourceDetailChecking"))->isVisible());
        first->leave();
        QTRY_VERIFY(!top<ResourceDetailScreen>());

        // Each says that it is a delete being checked.
        QVERIFY(rowCheckingShown());
        QPointer<QLabel> rowChecking = list->findChild<QLabel *>(QStringLiteral("recordChecking"));
        QCOMPARE(rowChecking->text(), QStringLiteral("Checking with the cloud whether the delete went through…"));

        QPointer<ResourceDetailScreen> again = new ResourceDetailScreen(*c, *adminResource(taxes), record);
        navigator->push(again);
        QTRY_VERIFY(again->findChild<QLabel *>(QStringLiteral("resourceDetailChecking"))->isVisible());
        QCOMPARE(again->findChild<QLabel *>(QStringLiteral("resourceDetailChecking"))->text(),
                 QStringLiteral("Checking with the cloud whether the delete went through…"));
        QVERIFY(!again->findChild<QToolButton *>(QStringLiteral("resourceDetailDelete"))->isEnabled());
        QVERIFY(!again->findChild<QToolButton *>(QStringLiteral("resourceDetailEdit"))->isEnabled());
        QVERIFY(!test::await(deleteRecordOrTell(c.get(), taxes, record)));
        QPointer<ResourceFormScreen> form = openForm(taxes, record);
        QVERIFY(form->findChild<QLabel *>(QStringLiteral("resourceFormChecking"))->isVisible());
        QVERIFY(!form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))->isEnabled());
        form->save();
        QCOMPARE(requestsOf("DELETE", path), size_t(1));
        QCOMPARE(requestsOf("PUT", path), size_t(0));

        // The cloud answers again: the record reads back gone, the delete is done, and the page
        // and the edit form opened again go with it.
        *readsRefused = false;
        QTRY_VERIFY(!test::writeSettling(*c, path));
        QCOMPARE(messenger->currentText(), QStringLiteral("Tax deleted"));
        QVERIFY(admin->records(taxes).empty());
        QTRY_VERIFY(!form);
        QCOMPARE(requestsOf("PUT", path), size_t(0));
        QTRY_VERIFY(!again);
        QCOMPARE(navigator->currentWidget(), list);
        QTRY_VERIFY(list->findChild<QLabel *>(QStringLiteral("resourceEmpty")));
    }

    void pagerFollowsTheAnswer_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("nexts");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("text");
        QTest::newRow("one page") << 30 << 0 << false << false << false << "";
        QTest::newRow("page 1 of 3") << 65 << 0 << true << false << true << "Page 1 of 3";
        QTest::newRow("page 2 of 3") << 65 << 1 << true << true << true << "Page 2 of 3";
        QTest::newRow("page 3 of 3") << 65 << 2 << true << true << false << "Page 3 of 3";
    }
    void pagerFollowsTheAnswer()
    {
        QFETCH(int, records);
        QFETCH(int, nexts);
        start();
        for (int i = 1; i <= records; ++i) {
            admin->add(QStringLiteral("customers"), Json{{"name", QStringLiteral("Guest %1").arg(i).toStdString()}});
        }
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("customers")));
        navigator->setHome(list);
        auto *pager = list->findChild<Pager *>();
        QTRY_VERIFY(!list->findChildren<QWidget *>(QStringLiteral("resourceRow")).isEmpty());
        for (int i = 0; i < nexts; ++i) {
            const qint64 page = list->currentKey().page;
            click(pager, QStringLiteral("pagerNext"));
            QTRY_COMPARE(pager->page(), int(page + 1));
        }
        QTEST(pager->isVisible(), "shown");
        if (pager->isVisible()) {
            QTEST(pager->findChild<QToolButton *>(QStringLiteral("pagerPrevious"))->isEnabled(), "previous");
            QTEST(pager->findChild<QToolButton *>(QStringLiteral("pagerNext"))->isEnabled(), "next");
            QTEST(pager->text(), "text");
        }
        QCOMPARE(cloud.lastRequest().queryValue(QStringLiteral("page")), QString::number(nexts + 1));
        // A page already seen shows at once, without a request.
        if (nexts > 0) {
            const size_t asked = requestsOf("GET", "customers");
            click(pager, QStringLiteral("pagerPrevious"));
            QCOMPARE(pager->page(), nexts);
            QCOMPARE(requestsOf("GET", "customers"), asked);
        }
    }

    void searchSendsTheTrimmedWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("searched");
        QTest::addColumn<int>("rows");
        QTest::newRow("word with blanks") << "  vat  " << true << 1;
        QTest::newRow("blanks only") << "   " << false << 2;
    }
    void searchSendsTheTrimmedWord()
    {
        QFETCH(QString, typed);
        QFETCH(bool, searched);
        QFETCH(int, rows);
        start();
        admin->add(QStringLiteral("taxes"), Json{{"name", "VAT"}, {"code", "VAT15"}});
        admin->add(QStringLiteral("taxes"), Json{{"name", "Service"}, {"code", "SRV"}});
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("taxes")));
        navigator->setHome(list);
        auto *search = list->findChild<QLineEdit *>(QStringLiteral("resourceSearch"));
        QCOMPARE(search->placeholderText(), QStringLiteral("Search taxes…"));
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(2));
        list->goToPage(2);
        QTRY_COMPARE(cloud.lastRequest().queryValue(QStringLiteral("page")), QStringLiteral("2"));
        search->setText(typed);
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(list->currentKey().page, qint64(1));
        QCOMPARE(list->currentKey().search, searched ? QStringLiteral("vat") : QString());
        if (searched) {
            QTRY_VERIFY(cloud.lastRequest().hasQueryItem(QStringLiteral("search")));
            QCOMPARE(cloud.lastRequest().queryValue(QStringLiteral("search")), QStringLiteral("vat"));
            QCOMPARE(cloud.lastRequest().queryValue(QStringLiteral("page")), QStringLiteral("1"));
        }
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(rows));
        QCOMPARE(search->text(), typed);
    }

    // A page read again (Refresh, a write landing) shows the cloud's records where the rows
    // stood: the list keeps the place it was scrolled to, and the row whose record changed shows
    // it as it is now (its name, its active chip).
    void aRefreshKeepsTheListsPlace()
    {
        start();
        qint64 lastId = 0;
        for (int i = 0; i < 25; ++i) {
            lastId = admin->add(QStringLiteral("taxes"), Json{{"name", "Tax " + std::to_string(i)}, {"code", "T" + std::to_string(i)},
                                                              {"is_active", true}});
        }
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("taxes")));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(25));
        auto *bar = list->findChild<QScrollArea *>()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int place = bar->value();
        admin->change(QStringLiteral("taxes"), lastId, Json{{"name", "Tax renamed"}, {"is_active", false}});
        list->refresh();
        QWidget *row = nullptr;
        QTRY_VERIFY((row = [list]() -> QWidget * {
            for (QWidget *candidate : list->findChildren<QWidget *>(QStringLiteral("resourceRow"))) {
                if (candidate->isVisible() && candidate->accessibleName() == QLatin1String("Tax renamed")) {
                    return candidate;
                }
            }
            return nullptr;
        }()));
        QCOMPARE(bar->value(), place);
        QCOMPARE(rowTexts(row).last(), QStringLiteral("Inactive"));
        QCOMPARE(row->property("recordPath").toString(), QStringLiteral("taxes/%1").arg(lastId));
    }

    // A row refilled in place is painted again where it changed: the window shows every row as
    // painting it whole does (its new name, subtitle and chip, nothing left of the old ones),
    // whether a text grew or shrank or the chip changed its width.
    void aRefilledRowShowsItsNewRecordOnScreen()
    {
        ResourceListScreen *list = threeTaxesInAnActiveWindow();
        QVERIFY(list);
        const auto idOf = [this](const char *name) {
            for (const Json &record : admin->records(QStringLiteral("taxes"))) {
                if (record["name"] == name) {
                    return record["id"].get<qint64>();
                }
            }
            return qint64(0);
        };
        const qint64 a = idOf("Tax A");
        const qint64 b = idOf("Tax B");
        const qint64 c = idOf("Tax C");
        const auto onScreen = [](QWidget *row) {
            QWidget *window = row->window();
            const QPoint at = row->mapTo(window, QPoint());
            return window->screen()->grabWindow(window->winId(), at.x(), at.y(), row->width(), row->height()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto rowOf = [list](const QString &title) -> QWidget * {
            for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("resourceRow"))) {
                if (row->isVisible() && row->accessibleName() == title) {
                    return row;
                }
            }
            return nullptr;
        };
        // Names grow and shrink, chips change.
        admin->change(QStringLiteral("taxes"), a, Json{{"is_active", true}});
        admin->change(QStringLiteral("taxes"), b, Json{{"name", "Tax B with a much longer name"}, {"code", "LONGER"}, {"is_active", false}});
        admin->change(QStringLiteral("taxes"), c, Json{{"name", "C"}, {"code", "C"}, {"is_active", true}});
        list->refresh();
        QTRY_VERIFY(rowOf(QStringLiteral("Tax B with a much longer name")) && rowOf(QStringLiteral("C")));
        QTRY_COMPARE(rowTexts(rowOf(QStringLiteral("Tax A"))).last(), QStringLiteral("Active"));
        for (const QString &title : {QStringLiteral("Tax A"), QStringLiteral("Tax B with a much longer name"), QStringLiteral("C")}) {
            QTRY_COMPARE(onScreen(rowOf(title)), rowOf(title)->grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        // Only a chip changes, into a wider one.
        admin->change(QStringLiteral("taxes"), a, Json{{"is_active", false}});
        list->refresh();
        QTRY_COMPARE(rowTexts(rowOf(QStringLiteral("Tax A"))).last(), QStringLiteral("Inactive"));
        QTRY_COMPARE(onScreen(rowOf(QStringLiteral("Tax A"))), rowOf(QStringLiteral("Tax A"))->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // Rows take the records of the next page shown in their place: a search of one record keeps
    // one row, which opens that record; the whole list again adds rows after it, which Tab walks
    // in order on to Add.
    void rowsTakeTheRecordsOfTheNextPage()
    {
        ResourceListScreen *list = threeTaxesInAnActiveWindow();
        QVERIFY(list);
        const auto titles = [list] {
            QStringList shown;
            for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("resourceRow"))) {
                if (row->isVisible()) {
                    shown << row->accessibleName();
                }
            }
            return shown.join(QLatin1Char(','));
        };
        QCOMPARE(titles(), QStringLiteral("Tax A,Tax B,Tax C"));
        list->submitSearch(QStringLiteral("Tax B"));
        QTRY_COMPARE(titles(), QStringLiteral("Tax B"));
        QWidget *row = nullptr;
        QTRY_VERIFY((row = list->findChild<QWidget *>(QStringLiteral("resourceRow"))) && row->isVisible()
                    && list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size() == 1);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_VERIFY(top<ResourceDetailScreen>());
        QCOMPARE(top<ResourceDetailScreen>()->findChild<QLabel *>(QStringLiteral("resourceDetailTitle"))->text(), QStringLiteral("Tax B"));
        QTest::keyClick(top<ResourceDetailScreen>(), Qt::Key_Escape);
        QTRY_VERIFY(!top<ResourceDetailScreen>());
        list->submitSearch(QString());
        QTRY_COMPARE(titles(), QStringLiteral("Tax A,Tax B,Tax C"));
        list->findChild<QLineEdit *>(QStringLiteral("resourceSearch"))->setFocus(Qt::TabFocusReason);
        QStringList walked;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << focusedTitle();
        }
        QCOMPARE(walked.join(QLatin1Char(',')), QStringLiteral("<resourceRefresh>,Tax A,Tax B,Tax C,<resourceAdd>"));
    }

    // A row's round icon stands whole inside the row, clear of the line between rows, also in a
    // row whose only text is its title (one short line in English).
    void aRowHoldsItsIconWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("title");
        QTest::newRow("a title alone, English") << "en" << "options" << "Milk";
        QTest::newRow("a title alone, Arabic") << "ar" << "options" << "Milk";
        QTest::newRow("a title, a subtitle and a chip, English") << "en" << "taxes" << "VAT";
    }
    void aRowHoldsItsIconWhole()
    {
        QFETCH(QString, language);
        QFETCH(QString, endpoint);
        QFETCH(QString, title);
        start(std::nullopt, language);
        admin->add(endpoint, Json{{"name", title.toStdString()}, {"code", "VAT"}, {"rate", 15}, {"type", "select"}, {"is_active", true}});
        auto *list = new ResourceListScreen(*c, *adminResource(endpoint));
        navigator->setHome(list);
        QWidget *row = nullptr;
        QTRY_VERIFY((row = list->findChild<QWidget *>(QStringLiteral("resourceRow"))) && row->isVisible());
        const QImage face = row->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = face.devicePixelRatio();
        // Down the icon's middle: the row's own ground above the icon and between it and the
        // line under the row.
        const int middle = row->isRightToLeft() ? row->width() - 16 - 20 : 16 + 20;
        const QColor top = face.pixelColor(int(middle * ratio), int(ratio));
        const QColor bottom = face.pixelColor(int(middle * ratio), int((row->height() - 2) * ratio));
        const QString where = QStringLiteral("row %1 high: %2 at its top, %3 over its line")
                                  .arg(row->height()).arg(top.name(), bottom.name());
        QVERIFY2(top == palette::surface && bottom == palette::surface, qPrintable(where));
    }

    void addButtonOffer_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("offered");
        QTest::newRow("taxes while loading") << "taxes" << QStringList() << false << true;
        QTest::newRow("taxes without create") << "taxes" << QStringList{QStringLiteral("admin.taxes.index")} << true << false;
        QTest::newRow("gift card batches with create")
            << "gift-card-batches" << QStringList{QStringLiteral("admin.gift_card_batches.create")} << true << true;
        QTest::newRow("stock movements") << "stock-movements" << QStringList() << false << false;
    }
    void addButtonOffer()
    {
        QFETCH(QString, endpoint);
        QFETCH(QStringList, permissions);
        QFETCH(bool, known);
        start(known ? PermissionSet(permissions) : std::nullopt);
        auto *list = new ResourceListScreen(*c, *adminResource(endpoint));
        navigator->setHome(list);
        auto *add = list->findChild<QPushButton *>(QStringLiteral("resourceAdd"));
        QTEST(add->isVisible(), "offered");
        if (endpoint == QLatin1String("taxes") && add->isVisible()) {
            QCOMPARE(add->text(), QStringLiteral("Add tax"));
            click(list, QStringLiteral("resourceAdd"));
            QTRY_VERIFY(top<ResourceFormScreen>());
            QCOMPARE(top<ResourceFormScreen>()->findChild<QLabel *>(QStringLiteral("resourceFormTitle"))->text(), QStringLiteral("Add tax"));
        }
    }

    // A name given as a map of languages shows in the page's language, the other one when it
    // has none: in the list's row, the detail's title and value, the delete question and a
    // relation's drop-down.
    void namesGivenAsLanguageMaps_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        const QByteArray both = "{\"en\":\"VAT\",\"ar\":\"ضريبة القيمة المضافة\"}";
        QTest::newRow("both, English") << "en" << both << "VAT";
        QTest::newRow("both, Arabic") << "ar" << both << "ضريبة القيمة المضافة";
        QTest::newRow("only English, Arabic") << "ar" << QByteArray("{\"en\":\"VAT\"}") << "VAT";
        QTest::newRow("only Arabic, English") << "en" << QByteArray("{\"ar\":\"ضريبة\"}") << "ضريبة";
        QTest::newRow("blank Arabic, Arabic") << "ar" << QByteArray("{\"en\":\"VAT\",\"ar\":\" \"}") << "VAT";
        QTest::newRow("plain, English") << "en" << QByteArray("\"VAT\"") << "VAT";
        QTest::newRow("plain, Arabic") << "ar" << QByteArray("\"VAT\"") << "VAT";
        QTest::newRow("map as text, Arabic") << "ar" << QByteArray("\"{\\\"en\\\":\\\"VAT\\\",\\\"ar\\\":\\\"ضريبة\\\"}\"")
                                             << "ضريبة";
    }
    void namesGivenAsLanguageMaps()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        start(std::nullopt, language);
        const Json nameValue = Json::parse(name.toStdString());
        admin->add(QStringLiteral("taxes"), Json{{"name", nameValue}, {"code", "VAT"}, {"rate", 15}, {"is_active", true}});
        admin->add(QStringLiteral("branches"), Json{{"name", nameValue}, {"city", "Riyadh"}, {"phone", "1"}, {"is_active", true}});
        for (const char *endpoint : {"taxes", "branches"}) {
            auto *list = new ResourceListScreen(*c, *adminResource(QString::fromLatin1(endpoint)));
            navigator->setHome(list);
            QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
            QCOMPARE(list->findChild<QWidget *>(QStringLiteral("resourceRow"))->accessibleName(), shown);
        }
        const Json tax = admin->records(QStringLiteral("taxes")).front();
        auto *detail = new ResourceDetailScreen(*c, *adminResource(QStringLiteral("taxes")), tax);
        navigator->push(detail);
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("resourceDetailTitle"))->text(), shown);
        QVERIFY2(detailTexts(detail).first().endsWith(QLatin1Char('=') + shown), qPrintable(detailTexts(detail).first()));
        click(detail, QStringLiteral("resourceDetailDelete"));
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.join(QLatin1Char('|')).contains(QStringLiteral("“") + shown + QStringLiteral("”")) ||
                     texts.join(QLatin1Char('|')).contains(QStringLiteral("«") + shown + QStringLiteral("»")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        click(question, QStringLiteral("noButton"));
        navigator->pop();
        ResourceFormScreen *form = openForm(QStringLiteral("menus"), std::nullopt);
        QVERIFY(form);
        auto *branches = form->findChild<QComboBox *>(QStringLiteral("relationCombo.branch_id"));
        QTRY_COMPARE(branches->count(), 1);
        QCOMPARE(branches->itemText(0), shown);
    }

    // Sentences built around a resource's name take the name translated and placed by each
    // language's own template, and the English name made singular by its spelling.
    void sentencesAroundAResourceName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("deleteTitle");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("add");
        QTest::addColumn<QString>("empty");
        QTest::newRow("English") << "en" << "Delete tax?" << "Tax deleted" << "Add tax" << "No taxes found";
        QTest::newRow("Arabic") << "ar" << "حذف الضريبة؟" << "تم حذف الضريبة" << "إضافة الضريبة" << "لا توجد الضرائب";
    }
    void sentencesAroundAResourceName()
    {
        QFETCH(QString, language);
        start(std::nullopt, language);
        admin->add(QStringLiteral("taxes"), Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}, {"is_active", true}});
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("taxes")));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        QTEST(list->findChild<QPushButton *>(QStringLiteral("resourceAdd"))->text(), "add");
        QTest::mouseClick(list->findChild<QWidget *>(QStringLiteral("resourceRow")), Qt::LeftButton);
        ResourceDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = top<ResourceDetailScreen>()) != nullptr);
        click(detail, QStringLiteral("resourceDetailDelete"));
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QFETCH(QString, deleteTitle);
        QVERIFY2(texts.contains(deleteTitle), qPrintable(texts.join(QLatin1Char('|'))));
        click(question, QStringLiteral("yesButton"));
        QTRY_COMPARE(navigator->currentWidget(), list);
        QTEST(messenger->currentText(), "deleted");
        QTRY_VERIFY(list->findChild<QLabel *>(QStringLiteral("resourceEmpty")));
        QTEST(list->findChild<QLabel *>(QStringLiteral("resourceEmpty"))->text(), "empty");
    }

    // A page's title stands clear of the back arrow's box (where its hover box and focus ring
    // are drawn), on either side of it: its first letter never touches them.
    void aPageTitleStandsClearOfTheBackArrow_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("page");
        QTest::newRow("detail, English") << "en" << "resourceDetail";
        QTest::newRow("detail, Arabic") << "ar" << "resourceDetail";
        QTest::newRow("form, English") << "en" << "resourceForm";
        QTest::newRow("form, Arabic") << "ar" << "resourceForm";
    }
    void aPageTitleStandsClearOfTheBackArrow()
    {
        QFETCH(QString, lang);
        QFETCH(QString, page);
        start(std::nullopt, lang);
        window->setLayoutDirection(lang == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        const Json zone{{"id", 4}, {"name", {{"en", "Window"}, {"ar", "النافذة"}}}, {"is_active", true}};
        QWidget *shown = nullptr;
        if (page == QLatin1String("resourceDetail")) {
            shown = new ResourceDetailScreen(*c, *adminResource(QStringLiteral("zones")), zone);
            navigator->push(shown);
        } else {
            shown = openForm(QStringLiteral("zones"), zone);
        }
        QVERIFY(shown);
        auto *back = shown->findChild<QToolButton *>(page + QStringLiteral("Back"));
        auto *title = shown->findChild<QLabel *>(page + QStringLiteral("Title"));
        QTRY_VERIFY(back->isVisible() && title->isVisible() && !title->text().isEmpty());
        QString where;
        const int gap = test::inkGapAfter(back, title, &where);
        QVERIFY2(gap >= kFocusRingRoom, qPrintable(where));
    }

    // The detail's labels are the form's field labels, and the row's chip, in the page's
    // language.
    void arabicDetailLabelsAndChips()
    {
        start(std::nullopt, QStringLiteral("ar"));
        admin->add(QStringLiteral("taxes"), Json{{"name", "VAT"}, {"code", "VAT"}, {"rate", 15}, {"is_active", false}});
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("taxes")));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        QCOMPARE(rowTexts(list->findChild<QWidget *>(QStringLiteral("resourceRow"))).last(), QStringLiteral("غير نشط"));
        auto *detail = new ResourceDetailScreen(*c, *adminResource(QStringLiteral("taxes")), admin->records(QStringLiteral("taxes")).front());
        navigator->push(detail);
        const QStringList texts = detailTexts(detail);
        QVERIFY2(texts.contains(QStringLiteral("الاسم=VAT")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(QStringLiteral("النسبة (%)=15")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(QStringLiteral("نشط=لا")), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // An ingredient's row tells its stock in the page's language, the quantity and its unit in
    // their own order.
    void ingredientStockInThePageLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("English") << "en" << QStringLiteral("Stock: \u2068") + "12.5 kg" + QStringLiteral("\u2069");
        QTest::newRow("Arabic") << "ar" << QStringLiteral("المخزون: \u2068") + "12.5 kg" + QStringLiteral("\u2069");
    }
    void ingredientStockInThePageLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, subtitle);
        start(std::nullopt, language);
        admin->add(QStringLiteral("ingredients"),
                   Json{{"name", {{"en", "Salt"}, {"ar", "ملح"}}}, {"current_stock", "12.5"}, {"unit_name", "kg"}});
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("ingredients")));
        navigator->setHome(list);
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        QCOMPARE(rowTexts(list->findChild<QWidget *>(QStringLiteral("resourceRow"))).value(1), subtitle);
    }

    // A value of a choice field reads as the form's choice, in the page's language; a value the
    // form does not offer, and the same text under a key that is no choice, stay as given. A
    // repeater's rows read one a line: the row's label in the page's language, its other fields
    // as the form words them; never the map's text.
    void detailChoicesReadAsTheFormsChoices_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tax type, en") << "en" << "taxes" << "type" << R"("exclusive")" << "Exclusive";
        QTest::newRow("tax type, ar") << "ar" << "taxes" << "type" << R"("inclusive")" << "شاملة";
        QTest::newRow("unit type, ar") << "ar" << "units" << "type" << R"("mass")" << "وزن";
        QTest::newRow("a list of choices, ar") << "ar" << "branches" << "payment_methods" << R"(["cash", "card", "barter"])"
                                               << "نقداً, بطاقة, barter";
        QTest::newRow("a value not offered") << "ar" << "taxes" << "type" << R"("mixed")" << "mixed";
        QTest::newRow("not a choice field") << "en" << "taxes" << "code" << R"("exclusive")" << "exclusive";
        QTest::newRow("none") << "en" << "taxes" << "type" << "null" << QString(QChar(0x2014));
        const char *values = R"([{"id": 1, "label": {"en": "Whole", "ar": "كامل"}, "price": 0, "price_type": "fixed"},)"
                             R"( {"id": 2, "label": {"en": "Oat", "ar": "شوفان"}, "price": 2.5, "price_type": "percent"}])";
        QTest::newRow("an option's values, en") << "en" << "options" << "values" << values
                                                << "Whole · Extra price: 0 · Price type: Fixed\nOat · Extra price: 2.5 · Price type: Percent";
        QTest::newRow("an option's values, ar") << "ar" << "options" << "values" << values
                                                << "كامل · سعر إضافي: 0 · نوع السعر: ثابت\nشوفان · سعر إضافي: 2.5 · نوع السعر: نسبة مئوية";
        QTest::newRow("no values") << "en" << "options" << "values" << "[]" << QString(QChar(0x2014));
    }
    void detailChoicesReadAsTheFormsChoices()
    {
        QFETCH(QString, lang);
        QFETCH(QString, endpoint);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        start(std::nullopt, lang);
        Json record{{"id", 1}, {"name", "VAT"}};
        record[key.toStdString()] = Json::parse(value.toStdString());
        auto *detail = new ResourceDetailScreen(*c, *adminResource(endpoint), record);
        navigator->push(detail);
        QWidget *row = detail->findChild<QWidget *>(QStringLiteral("detailRow.") + key);
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("detailValue"))->text(), shown);
    }

    // A reference shows the record it names once, by its name in the page's language, under
    // the reference's caption: never the id and the name as two rows of the same caption.
    void detailNamesAReferencedRecordOnce_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("shown");
        QTest::newRow("branch, en") << "en" << "options"
                                    << R"({"id": 3, "name": "Milk", "branch_id": 1, "branch": {"id": 1, "name": {"en": "Downtown", "ar": "وسط المدينة"}}})"
                                    << "Branch=Downtown";
        QTest::newRow("branch, ar") << "ar" << "options"
                                    << R"({"id": 3, "name": "Milk", "branch_id": 1, "branch": {"id": 1, "name": {"en": "Downtown", "ar": "وسط المدينة"}}})"
                                    << "الفرع=وسط المدينة";
        QTest::newRow("the map before the id") << "en" << "menus" << R"({"id": 3, "branch": {"id": 1, "name": "Downtown"}, "branch_id": 1})"
                                               << "Branch=Downtown";
        QTest::newRow("a reference no field declares, en") << "en" << "customers" << R"({"id": 3, "delivery_zone_id": 4})"
                                                           << "Delivery Zone=4";
        QTest::newRow("a reference no field declares, ar") << "ar" << "customers" << R"({"id": 3, "delivery_zone_id": null})"
                                                           << "منطقة التوصيل=" + QString(QChar(0x2014));
    }
    void detailNamesAReferencedRecordOnce()
    {
        QFETCH(QString, lang);
        QFETCH(QString, endpoint);
        QFETCH(QString, record);
        QFETCH(QString, shown);
        start(std::nullopt, lang);
        auto *detail = new ResourceDetailScreen(*c, *adminResource(endpoint), Json::parse(record.toStdString()));
        navigator->push(detail);
        const QString caption = shown.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        QStringList rows;
        for (const QString &text : detailTexts(detail)) {
            if (text.startsWith(caption)) {
                rows << text;
            }
        }
        QCOMPARE(rows, QStringList{shown});
    }

    // The sample restaurant's records, as its cloud answers them: a related record reads the same
    // on the detail page as in the edit form's choice, in either language.
    void aRelatedRecordReadsAsTheFormChoosesIt_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QStringList>("references");
        QTest::addColumn<QString>("branch");
        QTest::newRow("a zone, Arabic") << "ar" << "zones" << QStringList{"branch_id", "floor_id"} << "وسط المدينة";
        QTest::newRow("a zone, English") << "en" << "zones" << QStringList{"branch_id", "floor_id"} << "Downtown";
        QTest::newRow("a table, Arabic") << "ar" << "tables" << QStringList{"branch_id", "floor_id", "zone_id"} << "وسط المدينة";
        QTest::newRow("an ingredient, Arabic") << "ar" << "ingredients" << QStringList{"branch_id", "unit_id"} << "وسط المدينة";
    }
    void aRelatedRecordReadsAsTheFormChoosesIt()
    {
        QFETCH(QString, lang);
        QFETCH(QString, endpoint);
        QFETCH(QStringList, references);
        start(std::nullopt, lang);
        admin->seedSample();
        auto *list = new ResourceListScreen(*c, *adminResource(endpoint));
        navigator->setHome(list);
        QWidget *row = nullptr;
        QTRY_VERIFY((row = list->findChild<QWidget *>(QStringLiteral("resourceRow"))) && row->isVisible());
        QTest::mouseClick(row, Qt::LeftButton);
        ResourceDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = top<ResourceDetailScreen>()) != nullptr);
        QStringList shown;
        for (const QString &key : references) {
            QWidget *reference = detail->findChild<QWidget *>(QStringLiteral("detailRow.") + key);
            QVERIFY2(reference, qPrintable(key));
            shown << key + QLatin1Char('=') + reference->findChild<QLabel *>(QStringLiteral("detailValue"))->text();
        }
        QTEST(shown.front().section(QLatin1Char('='), 1), "branch");
        click(detail, QStringLiteral("resourceDetailEdit"));
        ResourceFormScreen *form = nullptr;
        QTRY_VERIFY((form = top<ResourceFormScreen>()) != nullptr);
        QStringList chosen;
        for (const QString &key : references) {
            auto *combo = form->findChild<QComboBox *>(QStringLiteral("relationCombo.") + key);
            QVERIFY2(combo, qPrintable(key));
            QTRY_VERIFY(combo->currentIndex() >= 0);
            chosen << key + QLatin1Char('=') + combo->currentText();
        }
        QCOMPARE(shown, chosen);
    }

    void failedListOffersRetry()
    {
        start();
        cloud.on("GET", "units", FakeAnswer::refused(500, "Down"));
        auto *list = new ResourceListScreen(*c, *adminResource(QStringLiteral("units")));
        navigator->setHome(list);
        auto *text = list->findChild<QLabel *>(QStringLiteral("resourceErrorText"));
        QTRY_VERIFY(text->isVisible());
        QCOMPARE(text->text(), QString::fromUtf8(kCloudFailedMessage));
        QVERIFY(!list->findChild<Pager *>()->isVisible());
        cloud.clearRoutes();
        admin = std::make_unique<test::FakeAdminCloud>(cloud);
        admin->add(QStringLiteral("units"), Json{{"name", "Kilogram"}, {"symbol", "kg"}, {"type", {{"name", "Mass"}}}});
        click(list, QStringLiteral("resourceRetry"));
        QTRY_COMPARE(list->findChildren<QWidget *>(QStringLiteral("resourceRow")).size(), qsizetype(1));
        auto *row = list->findChild<QWidget *>(QStringLiteral("resourceRow"));
        QCOMPARE(rowTexts(row), (QStringList{QStringLiteral("Kilogram"), QStringLiteral("kg"), QStringLiteral("Mass")}));
    }
};

CORVANE_TEST_MAIN(TestResourceScreens, QApplication)
#include "test_resource_screens.moc"
