// The clouds the tests and the sample cloud run speak as the cloud is specified to: each record
// the till reads carries the keys its readers list and no other, so that no test ever passes on
// a key the cloud does not give. One row per fake and kind of record, against the sample
// restaurant (which serves every fake, seeded as a restaurant is) and against the register cloud
// alone (whose own order record and cart answer the register's tests). Where a reader marks a key
// optional, the till is tried without it in the tests of that reader.

#include "core/json.h"
#include "data/remote/api_client.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/json_text.h"
#include "support/sample_restaurant.h"
#include "support/test_main.h"

#include <QTest>
#include <QUuid>

#include <map>
#include <memory>

using namespace corvane;
using test::FakeCloud;
using test::json;

namespace {

// What a record may carry, key by key. A schema is JSON: null takes any value; "money" a money
// value (a map of amount, precision, currency, formatted, and original and converted money maps,
// or a plain value); "enum" an enumerated value (a map of id, name, color and icon, or a bare
// id); a map names each key allowed and what it holds; a list of one schema holds the schema of
// each element; a map with the one key "*" holds the schema of every value of a map or list of
// any keys. A value of another shape than its schema is not looked into (its reader takes it
// as absent): only keys are checked.
const char *const kMoney = R"({"amount": null, "precision": null, "currency": null, "formatted": null, "original": "money", "converted": "money"})";
const char *const kEnum = R"({"id": null, "name": null, "color": null, "icon": null})";

// The order record (GET orders/<order>/show): what the order detail dialog and the bill read.
const char *const kOrderRecord = R"({
  "id": null, "uuid": null, "reference_no": null, "order_number": null, "created_at": null, "notes": null,
  "invoices": [{"invoice_number": null, "pdf_url": null}],
  "branch": {"name": null}, "cashier": {"name": null}, "waiter": {"name": null}, "floor": {"name": null},
  "zone": {"name": null}, "table": {"name": null},
  "seller": {"legal_name": null, "name": null, "email": null, "phone": null, "vat_tin": null, "cr_number": null,
             "address_line1": null, "city": null, "state": null, "country_code": null},
  "customer": {"name": null, "phone": null, "address_line1": null, "address": null},
  "type": "enum", "status": "enum", "payment_status": "enum",
  "products": [{"name": null, "product": {"name": null}, "quantity": null, "qty": null, "note": null, "total": "money",
                "is_takeaway": null, "unit_price": "money", "tax_total": "money",
                "options": [{"name": null, "values": [{"label": null, "value": null}], "value": null}]}],
  "subtotal": "money", "charges": [{"name": null, "amount": "money"}],
  "taxes": [{"name": null, "amount": "money", "total": "money"}],
  "discount": {"name": null, "amount": "money", "value": "money"},
  "total": "money", "due_amount": "money",
  "payments": [{"method": {"name": null}, "amount": "money", "is_voided": null}]})";

// An order row of the order lists: what the row, its actions and the detail's header and footer
// read.
const char *const kOrderRow = R"({
  "id": null, "reference_no": null, "order_number": null, "type": "enum", "status": "enum", "payment_status": "enum",
  "next_status": "enum", "allow_edit": null, "allow_cancel": null, "allow_refund": null, "allow_update_status": null,
  "total": "money", "customer_name": null, "table": {"name": null}, "date": null, "time": null, "due_amount": "money"})";

// A customer record: the register's, the picker's and the customer display's reads.
const char *const kCustomer = R"({"id": null, "uuid": null, "name": null, "customer_name": null, "phone": null,
  "national_phone": null, "address": null, "delivery_zone_id": null})";

// The cart (GET cart/<cart> under "cart"): the cart map every reader shares, and the customer
// display's basket.
const char *const kCart = R"({
  "items": [{"id": null, "qty": null, "item": {"id": null, "name": null}, "name": null, "unitPrice": "money",
             "total": "money", "subtotal": "money", "is_price_overridden": null, "original_price": "money",
             "note": null, "is_takeaway": null, "actions": null,
             "options": {"*": {"id": null, "name": null, "values": [{"id": null, "label": null, "name": null}]}}}],
  "subTotal": "money", "total": "money", "chargesTotal": "money", "quantity": null,
  "taxes": [{"name": null, "amount": "money", "total": "money", "value": "money"}],
  "charges": [{"id": null, "name": null, "amount": "money"}],
  "discount": {"id": null, "name": null, "value": "money", "amount": "money"},
  "customer": "customer", "orderType": {"name": null}})";

// The payment details (GET orders/<order>/payments/meta): the payment dialog's reads.
const char *const kPaymentDetails = R"({"payment_methods": [{"id": null, "name": null}],
  "order": {"grand_total": "money", "sub_total": "money", "currency": null}})";

// The session record (GET pos/sessions/<id>, a row of the open sessions, the close's answer):
// the session views' and the session report's reads.
const char *const kSession = R"({
  "id": null, "status": "enum", "pos_register": {"name": null}, "opened_by": {"name": null}, "opened_at": null,
  "previous_session": {"id": null}, "opening_float": "money", "system_cash_sales": "money",
  "system_card_sales": "money", "system_other_sales": "money", "total_sales": "money", "total_refunds": "money",
  "orders_count": null, "expected_cash": "money", "declared_cash": "money", "cash_over_short": "money",
  "carry_forward_amount": "money", "cash_removed": "money", "discrepancy_reason": null, "closed_by": {"name": null},
  "closed_at": null, "notes": null})";

// The closing preview (GET pos/sessions/<id>/closing-preview).
const char *const kClosingPreview = R"({"expected_cash": "money", "opening_float": "money", "system_cash_sales": "money",
  "system_card_sales": "money", "system_other_sales": "money", "total_refunds": "money", "orders_count": null,
  "cash_in": "money", "cash_out": "money"})";

// The table detail (GET tables/viewer/<id>): the table record of the floor plan and what the
// detail dialog and the table picker read beside it.
const char *const kTableDetail = R"({
  "table": {"id": null, "name": null, "status": "enum", "shape": null, "capacity": null, "has_merged": null,
            "floor": {"name": null}, "zone": {"name": null}, "waiter": {"name": null}, "allow_split": null,
            "current_merge": {"id": null, "members": [{"table": {"id": null, "name": null}, "is_main": null}]},
            "order": {"id": null, "allow_edit": null, "reference_no": null, "order_number": null, "status": "enum",
                      "next_status": "enum", "payment_status": "enum", "total": "money", "due_amount": "money",
                      "time": null, "customer_name": null, "products": {"count": null, "names": null}}},
  "meta": {"waiters": [{"id": null, "name": null}]}})";

// A purchase of a supplier (GET suppliers/<id>/transactions).
const char *const kPurchase = R"({"id": null, "reference_number": null, "status": "enum", "payment_status": "enum",
  "total": "money", "due": "money", "expected_at": null, "created_at": null, "branch": {"name": null}})";

// An expense as the expenses list gives it, and as its own page gives it.
const char *const kExpenseRow = R"({"id": null, "category": {"name": null}, "reference": null, "expense_date": null,
  "supplier": {"name": null}, "branch": {"name": null}, "total": "money", "due_amount": "money", "payment_status": null,
  "payment_status_label": null})";
const char *const kExpensePage = R"({"id": null, "category": {"name": null}, "reference": null, "expense_date": null,
  "supplier": {"name": null}, "branch": {"name": null}, "total": "money", "due_amount": "money", "payment_status": null,
  "payment_status_label": null, "amount": "money", "tax_amount": "money", "paid_amount": "money", "due_date": null,
  "payment_method_label": null, "source": null, "source_label": null, "notes": null, "approved_by": {"name": null},
  "created_at": null, "status_label": null,
  "payments": [{"amount": "money", "method_label": null, "source": null, "source_label": null, "paid_at": null,
                "created_by": {"name": null}, "notes": null}]})";

// A section of the back office's settings (GET settings/<section>): its settings are any keys
// (the screen places those its groups name and shows the others as "Other settings"), beside the
// option lists its drop-downs and multi-selects read.
const char *const kSettingsSection = R"({"settings": null,
  "meta": {"countries": null, "locales": null, "timezones": null, "date_formats": null, "time_formats": null,
           "days": null, "modes": null, "mailers": null, "encryption_protocols": null, "currencies": null,
           "exchange_services": null, "frequencies": null}})";

// A kitchen station (GET pos/kitchens).
const char *const kStation = R"({"id": null, "name": null, "category_ids": null, "printer_device_id": null, "printer_id": null})";

const std::map<QString, const char *> &schemas()
{
    static const std::map<QString, const char *> all{
        {"order record", kOrderRecord}, {"order row", kOrderRow},     {"customer", kCustomer},
        {"cart", kCart},                {"payment details", kPaymentDetails}, {"session", kSession},
        {"closing preview", kClosingPreview}, {"table detail", kTableDetail}, {"purchase", kPurchase},
        {"expense row", kExpenseRow},   {"expense page", kExpensePage}, {"settings section", kSettingsSection},
        {"station", kStation}, {"money", kMoney}, {"enum", kEnum},
    };
    return all;
}

// The keys of `value` (at `where`) that `schema` does not list.
void unlistedKeys(const Json &value, const Json &schema, const QString &where, QStringList &found)
{
    if (schema.is_null()) {
        return;
    }
    if (schema.is_string()) {
        unlistedKeys(value, json(schemas().at(QString::fromStdString(schema.get<std::string>()))), where, found);
        return;
    }
    if (schema.is_array()) {
        if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                unlistedKeys(value[i], schema.at(0), where + QStringLiteral("[%1]").arg(i), found);
            }
        }
        return;
    }
    if (schema.size() == 1 && schema.contains("*")) {
        if (value.is_object() || value.is_array()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                unlistedKeys(*it, schema["*"], where + QStringLiteral("[*]"), found);
            }
        }
        return;
    }
    if (!value.is_object()) {
        return;
    }
    for (const auto &[key, inner] : value.items()) {
        const QString at = where.isEmpty() ? QString::fromStdString(key) : where + QLatin1Char('.') + QString::fromStdString(key);
        if (!schema.contains(key)) {
            found << at;
            continue;
        }
        unlistedKeys(inner, schema[key], at, found);
    }
}

// Every record of an answer: the answer itself, the elements of its "data" list (a page) or of
// the answer when it is a list, or the map under a key.
std::vector<Json> recordsOf(const Json &answer, const QString &under)
{
    if (under == QLatin1String("[]")) {
        const Json *list = answer.is_array() ? &answer : jsonFind(answer, "data");
        return list ? std::vector<Json>(list->begin(), list->end()) : std::vector<Json>{};
    }
    if (!under.isEmpty()) {
        const Json *inner = jsonFind(answer, under.toUtf8().constData());
        return inner ? std::vector<Json>{*inner} : std::vector<Json>{};
    }
    return {answer};
}

ApiClient clientOf(const FakeCloud &cloud, const QString &tenant, std::optional<QString> token)
{
    return ApiClient(cloud.tenantUrlTemplate().replace(QStringLiteral("{tenant}"), tenant), QStringLiteral("en"), tenant,
                     [token] { return token; });
}

// A cart line of the product with the first value of each of its options, from the menu.
Json optionsOf(const Json &menu, qint64 productId)
{
    Json chosen = Json::object();
    for (const Json &product : menu.value("products", Json::array())) {
        if (jsonWhole(product.value("id", Json())) != productId) {
            continue;
        }
        for (const Json &option : product.value("options", Json::array())) {
            const Json &values = option.value("values", Json::array());
            if (!values.empty()) {
                chosen[jsonTextOf(option, "id").toStdString()] = values.front().value("id", Json());
            }
        }
    }
    return chosen;
}

} // namespace

class TestCloudContract : public QObject {
    Q_OBJECT

    // The sample restaurant, with a sale made and paid in part, a cart with a line, a customer
    // made and a session closed: every kind of record there is.
    std::unique_ptr<test::SampleRestaurant> restaurant;
    std::unique_ptr<FakeCloud> sample;
    std::optional<ApiClient> sampleClient;
    // The register cloud alone, as the register's tests run it.
    std::unique_ptr<FakeCloud> bare;
    std::unique_ptr<test::FakeRegisterCloud> registers;
    std::optional<ApiClient> bareClient;
    // Values placed in the rows' paths.
    std::map<QString, QString> ids;

    QString path(QString pattern) const
    {
        for (const auto &[name, value] : ids) {
            pattern.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
        }
        return pattern;
    }

    // A sale on `client`'s register cloud: a Cheeseburger with its options for the customer,
    // made an order on table 1 and paid in part; then another cart with the same line.
    void sell(const ApiClient &client, qint64 product, const QString &prefix)
    {
        const QString cart = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json config = test::await(client.get(QStringLiteral("pos/viewer/%1/configuration").arg(cart), Json{{"branch_id", 1}}));
        const Json menu = test::await(client.get(QStringLiteral("pos/viewer/%1/menu-items/%2").arg(cart).arg(jsonTextOf(config, "menu_id"))));
        const Json options = optionsOf(menu, product);
        const Json line{{"product_id", product}, {"qty", 2}, {"options", options}};
        const Json customers = config.value("customers", Json::array());
        test::await(client.post(QStringLiteral("cart/%1/items").arg(cart), line));
        if (!customers.empty()) {
            test::await(client.post(QStringLiteral("cart/%1/customers/%2").arg(cart, jsonTextOf(customers.front(), "id"))));
        }
        test::await(client.post(QStringLiteral("cart/%1/order-types/dine_in").arg(cart)));
        const Json made = test::await(client.post(QStringLiteral("orders/%1").arg(cart),
                                                  Json{{"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                                       {"submit_action", "pay_and_fire"},
                                                       {"type", "dine_in"},
                                                       {"branch_id", 1},
                                                       {"menu_id", config.value("menu_id", Json())},
                                                       {"register_id", config.value("register_id", Json())},
                                                       {"session_id", config.value("session_id", Json())},
                                                       {"table_id", 1}}));
        const QString order = jsonTextOf(made, "order_id");
        test::await(client.post(QStringLiteral("orders/%1/payments").arg(order),
                                Json{{"payments", json(R"([{"method": "cash", "amount": 10, "transaction_id": null, "gift_card_code": null}])")},
                                     {"payment_mode", "partial"},
                                     {"register_id", config.value("register_id", Json())},
                                     {"session_id", config.value("session_id", Json())},
                                     {"with_print", false}}));
        const QString next = QUuid::createUuid().toString(QUuid::WithoutBraces);
        test::await(client.post(QStringLiteral("cart/%1/items").arg(next), line));
        if (!customers.empty()) {
            test::await(client.post(QStringLiteral("cart/%1/customers/%2").arg(next, jsonTextOf(customers.front(), "id"))));
        }
        ids[prefix + QStringLiteral("order")] = order;
        ids[prefix + QStringLiteral("cart")] = next;
        ids[prefix + QStringLiteral("register")] = jsonTextOf(config, "register_id");
        ids[prefix + QStringLiteral("session")] = jsonTextOf(config, "session_id");
    }

private slots:
    void initTestCase()
    {
        restaurant = std::make_unique<test::SampleRestaurant>();
        sample = std::make_unique<FakeCloud>();
        restaurant->serveOn(*sample);
        const auto account = test::SampleRestaurant::accounts().front();
        sampleClient = clientOf(*sample, QString::fromLatin1(test::SampleRestaurant::kTenant),
                                test::await(clientOf(*sample, QString::fromLatin1(test::SampleRestaurant::kTenant), std::nullopt)
                                                .login(account.identifier, account.password)));
        const ApiClient &client = *sampleClient;
        sell(client, 8, QString());
        // A session of the second branch closed with cash counted.
        const Json second = test::await(client.get(QStringLiteral("pos/viewer/%1/configuration").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)),
                                                   Json{{"branch_id", 2}}));
        ids[QStringLiteral("closed")] = jsonTextOf(second, "session_id");
        ids[QStringLiteral("closedAnswer")] = QString::fromUtf8(dumpJson(test::await(
            client.putPath(QStringLiteral("pos/sessions/%1/close").arg(ids[QStringLiteral("closed")]), Json{{"declared_cash", 0}}))));
        const Json suppliers = test::await(client.get(QStringLiteral("suppliers"), Json{{"page", 1}, {"per_page", 30}}));
        ids[QStringLiteral("supplier")] = jsonTextOf(suppliers["data"].at(0), "id");
        const Json expenses = test::await(client.get(QStringLiteral("accounting/expenses"), Json{{"page", 1}, {"per_page", 30}}));
        ids[QStringLiteral("expense")] = jsonTextOf(expenses["data"].at(0), "id");
        // An expense paid in part: its page lists the payment.
        for (const Json &row : expenses["data"]) {
            if (jsonNumber(row["due_amount"].value("amount", Json(0))).value_or(0) >= 1) {
                ids[QStringLiteral("paidExpense")] = QString::fromUtf8(dumpJson(test::await(client.post(
                    QStringLiteral("accounting/expenses/%1/payments").arg(jsonTextOf(row, "id")),
                    json(R"({"amount": 1, "method": "cash", "source": "cashier_drawer", "notes": "Part of it"})")))));
                break;
            }
        }
        ids[QStringLiteral("madeCustomer")] = QString::fromUtf8(dumpJson(test::await(client.create(
            QStringLiteral("customers"), json(R"({"name": "Salma Saad", "phone": "0551239876", "phone_country_iso_code": "SA",
                                                  "address": "Olaya 12", "customer_type": "regular", "is_active": true})")))));

        bare = std::make_unique<FakeCloud>();
        registers = std::make_unique<test::FakeRegisterCloud>(*bare);
        registers->addBranch(1, QStringLiteral("Olaya"));
        registers->openSession(registers->addRegister(1));
        registers->addProduct(7, QStringLiteral("Cheeseburger"), 42,
                              json(R"([{"id": 3, "name": "Doneness", "values": [{"id": 31, "label": "Medium", "price": 0}]}])"));
        registers->addCustomer(json(R"({"id": 31, "name": "Huda Salem", "phone": "0551234567"})"));
        bareClient = clientOf(*bare, QStringLiteral("crv"), std::nullopt);
        sell(*bareClient, 7, QStringLiteral("bare "));
    }

    void cleanupTestCase()
    {
        bareClient.reset();
        registers.reset();
        bare.reset();
        sampleClient.reset();
        sample.reset();
        restaurant.reset();
    }

    void recordsCarryOnlyTheirListedKeys_data()
    {
        QTest::addColumn<bool>("sampled");  // the sample restaurant, else the register cloud alone
        QTest::addColumn<QString>("route");  // GET path; "=<id name>" for an answer kept in ids
        QTest::addColumn<QString>("under");  // the records: "" the answer, "[]" its list, else the map under that key
        QTest::addColumn<QString>("kind");
        QTest::newRow("register cloud: cart") << true << "cart/{cart}" << "cart" << "cart";
        QTest::newRow("register cloud: payment details") << true << "orders/{order}/payments/meta" << "" << "payment details";
        QTest::newRow("register cloud: configuration's customers") << true << "pos/viewer/{cart}/configuration?branch_id=1" << "customers" << "customer";
        QTest::newRow("orders cloud: order record") << true << "orders/{order}/show" << "" << "order record";
        QTest::newRow("orders cloud: order rows") << true << "orders/active?branch_id=1&include_dine_in=1" << "[]" << "order row";
        QTest::newRow("sessions cloud: session") << true << "pos/sessions/{session}" << "" << "session";
        QTest::newRow("sessions cloud: open sessions") << true << "pos/sessions?filters[status]=open&filters[pos_register_id]={register}&per_page=5"
                                                       << "[]" << "session";
        QTest::newRow("sessions cloud: closing preview") << true << "pos/sessions/{session}/closing-preview" << "" << "closing preview";
        QTest::newRow("sessions cloud: a session closed") << true << "=closedAnswer" << "" << "session";
        QTest::newRow("sessions cloud: a closed session") << true << "pos/sessions/{closed}" << "" << "session";
        QTest::newRow("tables cloud: table detail") << true << "tables/viewer/1" << "" << "table detail";
        QTest::newRow("customers cloud: customers found") << true << "customers?filters[search]=05&per_page=20" << "[]" << "customer";
        QTest::newRow("customers cloud: a customer made") << true << "=madeCustomer" << "" << "customer";
        QTest::newRow("suppliers cloud: purchases") << true << "suppliers/{supplier}/transactions?page=1&per_page=30" << "[]" << "purchase";
        QTest::newRow("expenses cloud: expense rows") << true << "accounting/expenses?page=1&per_page=30" << "[]" << "expense row";
        QTest::newRow("expenses cloud: expense page") << true << "accounting/expenses/{expense}" << "" << "expense page";
        QTest::newRow("expenses cloud: an expense paid") << true << "=paidExpense" << "" << "expense page";
        for (const char *section : {"general", "application", "currency", "kitchen", "logo", "mail"}) {
            QTest::addRow("settings cloud: %s", section) << true << QStringLiteral("settings/") + section << "" << "settings section";
        }
        QTest::newRow("printer cloud: stations") << true << "pos/kitchens" << "[]" << "station";
        QTest::newRow("register cloud alone: cart") << false << "cart/{bare cart}" << "cart" << "cart";
        QTest::newRow("register cloud alone: order record") << false << "orders/{bare order}/show" << "" << "order record";
        QTest::newRow("register cloud alone: payment details") << false << "orders/{bare order}/payments/meta" << "" << "payment details";
        QTest::newRow("register cloud alone: current session") << false << "pos/sessions/current?register_id={bare register}" << "session" << "session";
    }
    void recordsCarryOnlyTheirListedKeys()
    {
        QFETCH(bool, sampled);
        QFETCH(QString, route);
        QFETCH(QString, under);
        QFETCH(QString, kind);
        Json answer;
        if (route.startsWith(QLatin1Char('='))) {
            answer = json(ids.at(route.mid(1)).toUtf8().constData());
        } else {
            const QString full = path(route);
            const qsizetype query = full.indexOf(QLatin1Char('?'));
            Json parameters = Json::object();
            if (query >= 0) {
                for (const QString &pair : full.mid(query + 1).split(QLatin1Char('&'))) {
                    parameters[pair.section(QLatin1Char('='), 0, 0).toStdString()] = pair.section(QLatin1Char('='), 1).toStdString();
                }
            }
            answer = test::await((sampled ? *sampleClient : *bareClient).get(full.left(query >= 0 ? query : full.size()), parameters));
        }
        const std::vector<Json> records = recordsOf(answer, under);
        QVERIFY2(!records.empty(), qPrintable(QString::fromUtf8(dumpJson(answer))));
        QStringList unlisted;
        for (const Json &record : records) {
            unlistedKeys(record, json(schemas().at(kind)), QString(), unlisted);
        }
        unlisted.removeDuplicates();
        QVERIFY2(unlisted.isEmpty(), qPrintable(QStringLiteral("not listed for a ") + kind + QStringLiteral(": ") + unlisted.join(QStringLiteral(", "))));
    }
};

CORVANE_TEST_MAIN(TestCloudContract, QApplication)
#include "test_cloud_contract.moc"
