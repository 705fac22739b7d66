#pragma once

// The register's cart changes whose outcome is not known yet, by cart: what each asked of the
// cloud's cart, when it was sent, and the cart as the register held it then.
//
// A change is in the book from just before it goes out until its answer comes (sent). When the
// answer is lost (writeMayHaveArrived: the time-out, a closed connection, a page in place of the
// answer) it stays while the register reads the cart back through the settling window from its
// send (settling), then, unseen, while it is looked at now and then (left open, the late window
// of write_outcome.h). A cart read or answer that shows it takes it out of the book (seenIn).
//
// A change can only be seen against what the cart would show without it. That baseline is read
// from the cart the change was sent on and moved by every change of the register's own answered
// since on the same cart (a Soup tapped again while the first Soup's answer is lost counts once
// more in the baseline), and reset when the cart's sale ends (a submit empties the cloud's cart
// for the next sale). A change seen after its sale ended reached another sale: the register
// takes it back (takeBackOf) and the cashier is told (told).
//
// The book holds no requests of its own: the register engine sends, reads and publishes
// (cart_landings.cpp); the rules of what a cart shows are here. It is kept for the run.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/write_outcome.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// What a cart change asks of the cloud's cart, as far as a read of the cart can show it.
struct CartChangeSent {
    enum class Kind {
        addLine,        // productId, optionsKey, qty (added)
        lineQty,        // lineId, qty (set)
        removeLine,     // lineId
        lineNote,       // lineId, value (text or null)
        lineTakeaway,   // lineId, value (bool)
        discount,       // value (discount id)
        removeDiscount,
        customer,       // value (customer id)
        removeCustomer,
        orderType,      // value (type text); seen only in a cart that says its order_type
        other,          // nothing a cart read can tell (a price, a delivery zone, a voucher, a clear)
    };
    Kind kind = Kind::other;
    qint64 productId = 0;
    QString optionsKey;
    qint64 qty = 0;
    QString lineId;
    Json value;

    static CartChangeSent addLine(qint64 productId, const Json &options, qint64 qty);
    static CartChangeSent lineQty(QString lineId, qint64 qty);
    static CartChangeSent removeLine(QString lineId);
    static CartChangeSent lineNote(QString lineId, std::optional<QString> note);
    static CartChangeSent lineTakeaway(QString lineId, bool takeaway);
    static CartChangeSent discount(qint64 discountId);
    static CartChangeSent removeDiscount();
    static CartChangeSent customer(qint64 customerId);
    static CartChangeSent removeCustomer();
    static CartChangeSent orderType(QString type);
    static CartChangeSent other();

    bool operator==(const CartChangeSent &) const = default;
};

struct OpenCartChange {
    enum class Stage { sent, settling, leftOpen };

    quint64 number = 0;
    CartChangeSent sent;
    // The sale of its cart it was sent for (CartChanges::sale).
    quint64 sale = 0;
    QDateTime sentAt;
    std::chrono::steady_clock::time_point sentClock;
    // The cart as the register held it when the change went out (shared: the book is copied
    // whole at every change of it).
    std::shared_ptr<const Json> before;
    // What the cart shows of the change's subject without the change (see the header's top).
    Json without;
    Stage stage = Stage::sent;
    // The cashier was told that its answer was lost (a landing is then told too).
    bool toldLost = false;

    bool operator==(const OpenCartChange &) const = default;
};

// One cart's open changes and its sale.
struct CartChanges {
    // Counts the sales that ended on the cart (its submits): a change of an earlier sale that
    // lands is taken back.
    quint64 sale = 0;
    std::vector<OpenCartChange> open; // in the order sent

    bool operator==(const CartChanges &) const = default;
};

// What the register tells the cashier about a change that was left open.
struct CartChangeTold {
    enum class What {
        landed,       // it reached the cloud late, on its own sale: the cart shows it
        takenBack,    // it reached a later sale and was taken off it
        notTakenBack, // it reached a later sale and could not be taken off it
    };
    quint64 number = 0; // counts the tellings
    QString cartId;
    What what = What::landed;

    bool operator==(const CartChangeTold &) const = default;
};

struct OpenCartChanges {
    std::map<QString, CartChanges> carts;
    CartChangeTold told;
    quint64 numbers = 0;

    bool operator==(const OpenCartChanges &) const = default;

    quint64 saleOf(const QString &cartId) const;
    // The open change of that number, or none.
    const OpenCartChange *find(quint64 number) const;
    // Whether the cart has a change at `stage` (sent: its answer is awaited; settling: read back).
    bool has(const QString &cartId, OpenCartChange::Stage stage) const;
    // Whether the cart has a change of one of `kinds` sent or settling.
    bool underway(const QString &cartId, std::initializer_list<CartChangeSent::Kind> kinds) const;
    // Whether the cart has a change to be read back or looked for.
    bool looking(const QString &cartId) const;
    // How long until the cart is to be read again for its open changes; none when nothing is
    // left to look for.
    std::optional<std::chrono::milliseconds> nextLook(const QString &cartId, const WriteSettling &settling,
                                                      std::chrono::steady_clock::time_point now) const;
};

class CartChangeBook : public Notifier<OpenCartChanges> {
public:
    OpenCartChanges build() override { return {}; }

    // A change about to go out on `cartId`, held as `before`: its number.
    quint64 sent(const QString &cartId, CartChangeSent what, Json before);
    // Its answer came (the cloud made it): it leaves the book, and the baselines of the cart's
    // other open changes move by it.
    void answered(quint64 number);
    // It was refused, or never went out: it leaves the book.
    void dropped(quint64 number);
    // Its answer was lost: read back from now on.
    void outcomeUnknown(quint64 number);
    void toldLost(quint64 number);
    // The cart's open changes (read back or looked for) that `cart`, the cloud's cart of
    // `cartId`, shows; they leave the book.
    std::vector<OpenCartChange> seenIn(const QString &cartId, const Json &cart);
    // Changes past their settling window are left open (those a read cannot show are dropped);
    // left open ones past the late window are dropped.
    void age(const QString &cartId, const WriteSettling &settling, std::chrono::steady_clock::time_point now);
    // An order was made from the cart, or it was cleared: the cloud's cart is empty for the
    // next sale.
    void saleEnded(const QString &cartId);
    // The cart is given up (a held cart discarded): nothing of it is looked for any more.
    void forget(const QString &cartId);
    void tell(const QString &cartId, CartChangeTold::What what);
};

extern NotifierProvider<CartChangeBook> cartChangeBookProvider;

// What the cart shows of the change's subject (a line's quantity, the discount's id, ...); none
// when the cart cannot tell (the line is not there, the cart does not say its order type).
std::optional<Json> cartChangeSubject(const CartChangeSent &what, const Json &cart);
// Whether `cart` shows the change.
bool cartShowsChange(const OpenCartChange &change, const Json &cart);

// The changes that take a change seen on a later sale back off `cart`, in order; empty when
// it cannot be taken back.
std::vector<CartChangeSent> takeBackOf(const OpenCartChange &change, const Json &cart);

// A cart's line count (the sum of its quantities) and the formatted text of its total.
qint64 cartItemCount(const Json &cart);
QString cartTotalText(const Json &cart);

// What of a cart an order is made from: its lines (id, product, quantity, total), discount,
// customer and amounts. Two carts with the same substance make the same order.
Json cartSubstance(const Json &cart);

} // namespace corvane
