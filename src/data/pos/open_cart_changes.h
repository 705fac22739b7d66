#pragma once

// The register's cart changes whose outcome is not known yet. They are entries of the one book
// of writes left open (openWritesProvider, open_writes.h), each named by its cart ("carts/<id>",
// cartWritePath), of kind "cart": what it asked of the cloud's cart is what it sent, the cart as
// the register held it just before the send is its `before`, and its read-back is the cart's
// rule below (cartShowsChange), measured against what it keeps (its `kept`).
//
// A change is in the book from just before it goes out until its answer comes (sent). When the
// answer is lost (writeMayHaveArrived: the time-out, a closed connection, a page in place of the
// answer) it stays while the register reads the cart back through the settling window from its
// send (settling), then, unseen, while it is looked at now and then (left open, the late window
// of write_outcome.h). A cart read or answer that shows it takes it out of the book, told by its
// path as landed (cartChangesSeenIn).
//
// A change can only be seen against what the cart would show without it. That baseline is read
// from the cart the change was sent on and moved by every change of the register's own answered
// since on the same cart (a Soup tapped again while the first Soup's answer is lost counts once
// more in the baseline), and reset when the cart's sale ends (a submit empties the cloud's cart
// for the next sale). Another change's answer never takes a change out of the book: only its
// own landing does, or its line being gone. A change seen after its sale ended reached another
// sale: the register takes it back (takeBackOf) and the cashier is told (cartChangeToldProvider).
//
// Nothing here sends or reads: the register engine does (cart_landings.cpp, which also counts
// each cart's sales); the rules of what a cart shows, and of the entries' part in the book, are
// here.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <initializer_list>
#include <map>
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
        orderType,      // value (type text); seen only in a cart that names its type (orderType)
        linePrice,      // lineId, value (the price, or null: the line's own price)
        deliveryZone,   // productId (the zone's id), value (its name: the charge the cart shows)
        voucher,        // value (the code); seen in the totals: taken off beyond the discount
        clear,          // the cart emptied
        other,          // nothing a cart read can tell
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
    static CartChangeSent linePrice(QString lineId, std::optional<double> price);
    static CartChangeSent deliveryZone(qint64 zoneId, QString name);
    static CartChangeSent voucher(QString code);
    static CartChangeSent clear();
    static CartChangeSent other();

    // As the book keeps it (OpenWrite::sent), and back.
    Json toJson() const;
    static CartChangeSent fromJson(const Json &sent);

    bool operator==(const CartChangeSent &) const = default;
};

// The kind of a cart change's entry in the book of writes left open.
inline constexpr const char *kCartWriteKind = "cart";
// The path a cart's changes are named by in the book: "carts/<id>".
QString cartWritePath(const QString &cartId);

// A cart change as its entry in the book says.
struct OpenCartChange {
    enum class Stage { sent, settling, leftOpen };

    quint64 number = 0; // its entry's id in the book
    CartChangeSent sent;
    // The sale of its cart it was sent for (counted by the register: each submit or clear ends one).
    quint64 sale = 0;
    QDateTime sentAt;
    std::chrono::steady_clock::time_point sentClock;
    // What the cart shows of the change's subject without the change (see the header's top).
    Json without;
    Stage stage = Stage::sent;
    // The cashier was told that its answer was lost (a landing is then told too).
    bool toldLost = false;
    // Its sale ended and its baseline waits for the first cart of the next (an order type).
    bool rebase = false;

    bool operator==(const OpenCartChange &) const = default;
};

// The cart change an entry of the book is, if it is one.
std::optional<OpenCartChange> cartChangeOf(const OpenWrite &entry);
// The open changes of a cart, in the order sent.
std::vector<OpenCartChange> cartChangesOf(const OpenWrites &book, const QString &cartId);
// The change of that number, if it is still open.
std::optional<OpenCartChange> cartChangeNumbered(const OpenWrites &book, quint64 number);
// Whether the cart has a change at `stage` (sent: its answer is awaited; settling: read back).
bool cartChangeAt(const OpenWrites &book, const QString &cartId, OpenCartChange::Stage stage);
// Whether the cart has a change of one of `kinds` sent or settling.
bool cartChangeUnderway(const OpenWrites &book, const QString &cartId, std::initializer_list<CartChangeSent::Kind> kinds);
// Whether the cart has a change to be read back or looked for.
bool cartChangesLooking(const OpenWrites &book, const QString &cartId);
// Whether the cart has a change left open past its window: the next change reads the cart first.
bool cartChangeLeftOpen(const OpenWrites &book, const QString &cartId);
// How long until the cart is to be read again for its open changes; none when nothing is
// left to look for.
std::optional<std::chrono::milliseconds> nextCartLook(const OpenWrites &book, const QString &cartId, const WriteSettling &settling,
                                                      std::chrono::steady_clock::time_point now);

// --- the cart's entries in the book -----------------------------------------------------------
// A change about to go out on `cartId`, held as `before`, for the cart's sale `sale`: its number.
quint64 cartChangeSent(OpenWritesBook &book, const QString &cartId, CartChangeSent what, Json before, quint64 sale);
// The cart as held just before the send, when it moved since the change was booked (a read
// first, the pending lines sent first): the change is measured against it.
void cartChangeMeasured(OpenWritesBook &book, quint64 number, const Json &before);
// Its answer came (the cloud made it; `after` is the cart it answered, when it did): it leaves
// the book, and the baselines of the cart's other open changes move by it.
void cartChangeAnswered(OpenWritesBook &book, quint64 number, const Json *after = nullptr);
// It was refused, or never went out: it leaves the book.
void cartChangeDropped(OpenWritesBook &book, quint64 number);
// Its answer was lost: read back from now on.
void cartChangeLost(OpenWritesBook &book, quint64 number);
void cartChangeToldLost(OpenWritesBook &book, quint64 number);
// The cart's open changes (read back or looked for) that `cart`, the cloud's cart of `cartId`,
// shows by their own read-back; they leave the book as landed (heard by "carts/<id>").
std::vector<OpenCartChange> cartChangesSeenIn(OpenWritesBook &book, const QString &cartId, const Json &cart);
// Changes past their settling window are left open; left open ones past the late window go
// (their late look ended unseen). Answers the changes left open now and those that went.
struct CartChangesAged {
    std::vector<OpenCartChange> leftOpen;
    std::vector<OpenCartChange> ended;
};
CartChangesAged ageCartChanges(OpenWritesBook &book, const QString &cartId, const WriteSettling &settling,
                               std::chrono::steady_clock::time_point now);
// An order was made from the cart, or it was cleared: the cloud's cart is empty for the next
// sale, and every change still open is measured against that empty cart (an order type against
// the first cart read of the new sale).
void cartSaleEnded(OpenWritesBook &book, const QString &cartId);
// The first cart taken on a new sale: the order types still open are measured against it.
void cartSaleStartsWith(OpenWritesBook &book, const QString &cartId, const Json &cart);
// The cart is given up (a held cart discarded): nothing of it is looked for any more.
void forgetCartChanges(OpenWritesBook &book, const QString &cartId);

// What the register tells the cashier about a change that was left open.
struct CartChangeTold {
    enum class What {
        landed,       // it reached the cloud late, on its own sale: the cart shows it
        takenBack,    // it reached a later sale and was taken off it
        notTakenBack, // it reached a later sale and could not be taken off it
        notApplied,   // its late look ended unseen: the cart shows what the cloud holds without it
    };
    quint64 number = 0; // counts the tellings
    QString cartId;
    What what = What::landed;
    // The changes told of, as the register names them (notApplied; see PosController's
    // cartChangeDescribed): {number, change, value, name, qty, options}.
    std::vector<Json> changes;

    bool operator==(const CartChangeTold &) const = default;
};

class CartChangeTelling : public Notifier<CartChangeTold> {
public:
    CartChangeTold build() override { return {}; }
    void tell(const QString &cartId, CartChangeTold::What what, std::vector<Json> changes = {});
};

// The latest telling, for the register screen (kept for the run).
extern NotifierProvider<CartChangeTelling> cartChangeToldProvider;

// What the cart shows of the change's subject (a line's quantity, the discount's id, ...); none
// when the cart cannot tell (the line is not there, the cart does not say its order type).
std::optional<Json> cartChangeSubject(const CartChangeSent &what, const Json &cart);
// Whether `cart` shows the change.
bool cartShowsChange(const OpenCartChange &change, const Json &cart);
// Whether `cart` holds what the change asks, whatever it held before (a discount chosen again);
// never for an addition, whose quantity adds to what is there.
bool cartHoldsWhatChangeAsks(const OpenCartChange &change, const Json &cart);

// The changes that take a change seen on a later sale back off `cart`, in order; empty when
// it cannot be taken back. `shownBefore` is the cart the register held before this one (a late
// clear sends its lines again); `zones` the configuration's delivery zones (a zone is put back
// by its id). A zone or voucher the cart had none of before is taken off by emptying the cart
// and sending again what it holds besides.
std::vector<CartChangeSent> takeBackOf(const OpenCartChange &change, const Json &cart, const Json &shownBefore = Json(),
                                       const std::vector<Json> &zones = {});
// The changes of the register's own that make the cloud's cart `cloud` the cart `shown` again:
// lines by product and choice of options (quantities off the last lines, or added), a line's
// price, the discount, customer, order type and delivery zone. None when a difference cannot be
// put back that way (a voucher, a charge the register does not make, a zone to take off, a line
// whose choice of options or own price cannot be read).
std::optional<std::vector<CartChangeSent>> putBackOf(const Json &cloud, const Json &shown, const std::vector<Json> &zones = {});
// The open price change of a line of the cart: its price, and whether it is still awaited (else
// its window ended unseen: not applied so far).
struct LinePriceOpen {
    Json price;
    bool awaited = true;
};
std::optional<LinePriceOpen> openLinePrice(const OpenWrites &book, const QString &cartId, const QString &lineId);

// The order type a cart names (its `orderType`: by its id, else its name, "Dine-In" or
// "dine_in" alike), as the register's type id; none when it names none the register knows.
std::optional<QString> cartOrderType(const Json &cart);
// What a cart's totals show taken off beyond its discount: a voucher. None when the totals show
// nothing taken off, whether the taxes the cart lists are inside its prices or on top of them
// (the amount is read with the taxes inside when that reads as something taken off).
std::optional<double> cartVoucherOff(const Json &cart);

// A cart's line count (the sum of its quantities) and the formatted text of its total.
qint64 cartItemCount(const Json &cart);
QString cartTotalText(const Json &cart);

// What of a cart an order is made from: its lines (id, product, quantity, unit price, total),
// discount, voucher, customer, order type, charges and amounts. Two carts with the same
// substance make the same order.
Json cartSubstance(const Json &cart);

} // namespace corvane
