#pragma once

// A small stateful register cloud on top of the fake cloud, for tests that need an HTTP peer
// that behaves like the tenant's register endpoints rather than a script of fixed answers:
// carts per cart id (lines added, changed and removed, order type, customer, discount, and the
// totals of the cart map), the register configuration and menu, and registers and sessions per
// branch. Prices are plain sums, with no taxes and no charges.
//
// Amounts go out as the cloud's money maps (amount, precision, currency, formatted). A price the
// menu lists (a product's `selling_price`, else its `price`, and an option value's `price`) may be
// a money map or a plain number, as the cloud may send either: the cart reads both.
//
// Routes it answers (paths after the API root):
//   GET  pos/viewer/<cart>/configuration[?branch_id]   the configuration with its cart
//   GET  pos/viewer/<cart>/menu-items/<menu id>       the menu: {id, categories, products}
//                                                      (404 for another menu id)
//   GET  cart/<cart>                                   {"cart": the cart}
//   POST cart/<cart>/items                             a new line (422 for an unknown product)
//   PUT  cart/<cart>/items/<line>                      qty (0 or less removes), price_override,
//                                                      note, is_takeaway (404 for an unknown line)
//   DELETE cart/<cart>/items/<line>, cart/<cart>/clear
//   POST cart/<cart>/order-types/<type>, customers/<id>, discounts/<id> (422 when unknown)
//   DELETE cart/<cart>/customers, cart/<cart>/discounts
//   POST cart/<cart>/delivery-zones/<id>                the zone's fee as a charge (422 when unknown)
//   POST cart/<cart>/vouchers                          body {code}: the voucher taken off the cart's
//                                                      total (422 when unknown); the cart map does not
//                                                      name it
// A cart map has the keys of the register's cart and names its order type as {name} under
// `orderType` ("Dine-In"), unless namesOrderType is off.
//   POST orders/<cart>                                 the cart becomes an order and is emptied; a
//                                                      uuid seen before answers that earlier order
//                                                      (422 with refuseClosedSessions when its
//                                                      session_id has ended)
//   GET  orders/<cart>/<order>/edit                    the order's lines loaded into the cart:
//                                                      {cart, order, form: {table: the order's
//                                                      table {id, name}, or null}}
//   PUT  orders/<cart>/<order>/update                  the order's lines replaced by the cart's
//   POST orders/<order>/rounds                         items added to the order; a round_uuid seen
//                                                      before changes nothing
//   GET  orders/<order>/payments/meta                  {order: {..., grand_total: what is still
//                                                      due}, payment_methods: cash and card}
//   POST orders/<order>/payments                       the body's payments recorded on the order
//                                                      (422 when none has a positive amount, or
//                                                      with refuseClosedSessions when its
//                                                      session_id has ended)
//   GET  orders/<order>/show                           the order map the bill prints: lines,
//                                                      totals, customer, due_amount, payments
//                                                      (none with listsOrderPayments off)
//   GET  pos/registers; POST pos/registers
//   GET  pos/sessions/current?register_id              {"session": the open session or null}
//   POST pos/sessions/open                             409 when the register has an open session
//   POST pos/cash-movements                            recorded; {"id": n} (422 without a positive
//                                                      amount)
// <order> is the order id, or the reference or order number the submit answered; an unknown
// order is answered 404. Every answer is wrapped as {"body": ...}, as the cloud does.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {

class FakeRegisterCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // Installs its routes on `cloud`. The routes use this object: it must outlive them.
    explicit FakeRegisterCloud(FakeCloud &cloud, Guard guard = {});

    QString currency = QStringLiteral("SAR");
    int precision = 2;
    qint64 menuId = 1;
    // Changes every configuration answer before it goes out (keys removed or given other
    // forms), when set.
    std::function<void(Json &)> patchConfiguration;
    // Changes every order record that GET orders/<order>/show answers before it goes out (keys
    // removed or given other forms), when set.
    std::function<void(Json &)> patchOrderRecord;
    // Every answer of a cart change (cart/...) leaves this much later.
    int cartDelayMs = 0;
    // An added line of a product and options the cart already has raises that line's quantity
    // instead of making a new line.
    bool mergeSameLines = false;
    // Lines carry the cloud's "actions" list.
    bool lineActions = true;
    // Carts name their order type (`orderType`: {name}).
    bool namesOrderType = true;
    // The order map lists the order's payments (an optional key: without it, only its
    // due_amount tells what was paid).
    bool listsOrderPayments = true;
    // The next submits fail with 503 before any order is made.
    int failSubmits = 0;
    // The next submits make their order, then answer 503 (the answer is lost on the way).
    int dropSubmitAnswers = 0;
    // Submits and payments that name a session that has ended are refused (422, the session
    // named in the field errors), as a cloud that keeps sales to open sessions does.
    bool refuseClosedSessions = false;
    // Called with the cart id after every request that changed that cart's map, before the
    // request is answered.
    std::function<void(const QString &cartId)> cartChanged;

    // A product of the menu, priced `price` (its `selling_price` as a money map); `options` as
    // the menu lists them ([{id, name, values: [{id, label, price}]}], a price as a number or a
    // money map).
    void addProduct(qint64 id, const QString &name, double price, Json options = Json::array());
    // A product record served as given: at least `id`, `name`, `selling_price` or `price`
    // (a money map or a number) and `options`; the menu may list more (`thumbnail`,
    // `category_ids`, ...).
    void addProduct(Json product);
    // Takes a product off the menu.
    void removeProduct(qint64 id) { products_.erase(id); }
    // A top-level category record of the menu ({id, name, logo, items: sub-categories}).
    void addCategory(Json category);
    // A key every configuration answer carries as given, for what the fake does not make itself
    // (waiters, countries, country_code, cash movement directions and reasons, the tenant's
    // branches) or to give order_types another list.
    void setConfigurationKey(const std::string &key, Json value);
    // A discount of the configuration ({id, name, type "fixed"/"percentage", value}).
    void addDiscount(Json discount);
    void addCustomer(Json customer);
    // The customer `id` of the configuration with the keys of `changes` set; false when unknown.
    bool changeCustomer(qint64 id, const Json &changes);
    // The customers of the configuration, in its order.
    const std::vector<Json> &customers() const { return customers_; }
    // A delivery zone of the configuration ({id, name, fee, branch_id}).
    void addDeliveryZone(Json zone);
    // A voucher a cart can be given by its code ({code, type "fixed"/"percentage", value}).
    void addVoucher(Json voucher);
    // A branch and its name; registers and sessions are kept per branch.
    void addBranch(qint64 branchId, const QString &name);
    // A register of the branch; answers its id.
    qint64 addRegister(qint64 branchId);
    // Opens a session on the register; answers its id.
    qint64 openSession(qint64 registerId);

    // The cart map of a cart (an empty cart when it was never touched).
    Json cart(const QString &cartId) const;
    // The order type a cart holds ("takeaway" when it was never set), and the code of its
    // voucher, whatever its map says.
    QString orderTypeOf(const QString &cartId) const;
    std::optional<QString> voucherOf(const QString &cartId) const;
    // The registers of a branch, in the order they were made.
    std::vector<qint64> registersOf(qint64 branchId) const;
    // The open session of a register.
    std::optional<qint64> openSessionOf(qint64 registerId) const;
    // The register whose open session this is, or none.
    std::optional<qint64> registerOfOpenSession(qint64 sessionId) const;
    // The branch of a register, or none for an unknown register.
    std::optional<qint64> branchOfRegister(qint64 registerId) const;
    // Ends the register's open session (the register has none afterwards).
    void endSession(qint64 registerId);
    // The session that was open at `when` on the branch's registers (the first register, in the
    // order they were made, that had one), or none: where the cloud counts a sale pushed after
    // selling offline, which names no session.
    std::optional<qint64> sessionOpenAt(qint64 branchId, const QDateTime &when) const;

    // An order made from a cart: its submit body, its lines (product id -> qty, summed), the
    // cart map it was made from (later rounds add their lines and amounts to it) and the
    // payments recorded on it ({method, amount, ...} as the till sent them).
    struct Order {
        qint64 id = 0;
        Json body;
        std::map<qint64, qint64> quantities;
        int rounds = 0;
        Json cart;
        std::vector<Json> payments;
        QString createdAt;
        // The table a dine-in order sits on (its submit's table_id) until the table is cleared.
        std::optional<qint64> tableId;
        // Where the order stands (the order routes move it): confirmed, preparing, ready,
        // served, completed, cancelled, refunded; "scheduled" lists it as upcoming.
        QString status = QStringLiteral("confirmed");
    };
    const std::map<qint64, Order> &orders() const { return orders_; }
    // The name of a table by its id, for the table of a dine-in order (none: "T" and its id).
    std::function<QString(qint64 tableId)> tableName;
    // The table an order sits on, as its row, record and edit form carry it ({id, name}), or null.
    Json tableOf(const Order &order) const;
    // An order to change (the table routes move and release it), or null.
    Order *order(qint64 id);
    // What is still due on an order: its total less what was paid, never below 0.
    double dueOf(const Order &order) const;
    // The bodies of the recorded cash movements, in arrival order.
    const std::vector<Json> &cashMovements() const { return cashMovements_; }

    // An amount as the cloud writes it, in this cloud's currency and precision.
    Json money(double amount) const;

private:
    // The order routes (support/fake_orders_cloud.h) list, show and move these orders.
    friend class FakeOrdersCloud;

    struct Line {
        QString id;
        qint64 productId = 0;
        qint64 qty = 0;
        Json options; // option id -> value id
        std::optional<QString> note;
        bool takeaway = false;
        std::optional<double> priceOverride;
    };
    struct Cart {
        std::vector<Line> lines;
        QString orderType = QStringLiteral("takeaway");
        std::optional<Json> customer;
        std::optional<Json> discount;
        std::optional<Json> zone;
        std::optional<Json> voucher;
    };
    struct Register {
        qint64 id = 0;
        qint64 branchId = 0;
    };

    void install(FakeCloud &cloud, const Guard &guard);
    // `guard` with a look at the carts before and after each route, for cartChanged.
    Guard watchingCarts(Guard guard);
    Order *orderOf(const QString &key);
    // Whether the session named (a number or its text) was opened here and has ended.
    bool sessionEnded(const Json &sessionId) const;
    static FakeAnswer sessionClosedAnswer();
    Json orderMap(const Order &order) const;
    Json lineMap(const Line &line) const;
    Json configuration(const QString &cartId, std::optional<qint64> branchId) const;
    const Json *product(qint64 id) const;

    std::map<qint64, Json> products_;
    std::vector<Json> categories_;
    Json configurationKeys_ = Json::object();
    std::vector<Json> discounts_;
    std::vector<Json> customers_;
    std::map<qint64, QString> branches_;
    std::vector<Register> registers_;
    std::map<qint64, qint64> openSessions_; // register id -> session id
    // Every session's register and span, in the order they were opened (no end while open).
    struct SessionSpan {
        qint64 id = 0;
        qint64 registerId = 0;
        QDateTime opened;
        std::optional<QDateTime> ended;
    };
    std::vector<SessionSpan> sessionSpans_;
    std::map<QString, Cart> carts_;
    std::vector<Json> zones_;
    std::vector<Json> vouchers_;
    std::map<qint64, Order> orders_;
    std::map<QString, qint64> orderUuids_; // submit uuid or round uuid -> order id
    std::vector<Json> cashMovements_;
    qint64 nextOrder_ = 500;
    qint64 nextLine_ = 1;
    qint64 nextRegister_ = 1;
    qint64 nextSession_ = 100;
};

} // namespace corvane::test
