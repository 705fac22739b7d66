#pragma once

// The register's sessions in the cloud: opening one (adopting the register's open session when
// the cloud refuses a second), looking the open session up again, reading a session, closing it,
// and the cash movements of the register. Opening and looking up publish the register and session the
// register engine sells in, through the engine's own hook (SessionHost); PosController keeps
// the operations' names and gives what they need from its state.

#include "core/json.h"
#include "core/provider.h"
#include "data/register/pos_api.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace corvane {

// What the cash movement dialog gives: amount (at least 1), direction id ("out"/"in" by
// default), reason id, and reference and notes trimmed (none when empty).
struct CashMovementRecord {
    double amount = 0;
    QString direction;
    QString reason;
    std::optional<QString> reference;
    std::optional<QString> notes;
    // The ids in the book of this same movement sent before by the dialog (one seen landed
    // since is not sent again), and where the id of this send is told.
    std::vector<quint64> sentBefore = {};
    std::function<void(quint64 entry)> went = {};
};

// The result of openSession: the new session, or the register's open session when the cloud
// refused a second one (adopted).
struct SessionOpening {
    bool adopted = false;
    Json sessionId;
};

// The session openings, the closes and the cash movements go through the one book of writes left
// open (data/remote/open_writes.h, writeOnce). An opening is named by its register
// ("sessions/register/<id>", openingPath()): it looks the register's open session up first
// (a session found open is taken, nothing sent; a lookup that fails sends nothing), and an
// earlier opening left open and not found refuses it (WriteLeftOpen) until the caller opens
// with `again`. A cash movement is named by its session ("sessions/<id>/cash", cashPath(); while
// the engine knows no session, by its register until the read finds the session): it reads the
// session's closing preview first (an answer that says the session is closed refuses it with
// SessionWasClosed, nothing sent, and tells the engine, host.saidClosed), and is read back
// against that read by the session's total of its direction (`cash_in` / `cash_out`) beyond what
// the other movements open on the session may account for; where the preview gives no such
// total, by the drawer's expected cash beyond the float and the cash sales (`expected_cash`
// less `opening_float` and `system_cash_sales`: a movement in raises it, one out lowers it; a
// change of `total_refunds` leaves it unread), and where the preview gives neither, the
// session record (GET pos/sessions/<id>) is read the same way. A close is named by its session
// ("sessions/<id>", closePath()): it reads the session first (a read that fails, or that gives
// no session, an empty body or a portal's page, sends nothing; a session already closed is
// answered as it is, nothing sent), an earlier close left open and not seen refuses it
// (WriteLeftOpen) until the caller closes with `again`, and it is read back by the session
// showing closed with this close's counts (the declared cash, and the carry forward when one
// went).

// What a session opening, a close and a cash movement are in the book (OpenWrite::kind).
inline constexpr const char *kSessionOpeningWrite = "opening";
inline constexpr const char *kSessionCloseWrite = "close";
inline constexpr const char *kCashMovementWrite = "cash";

// The book's path of the opening of a register's session (none known: the register the cloud
// picks, "sessions/register/any").
QString openingPath(const std::optional<Json> &registerId);
// The book's path of the close of a session (the session's own record).
QString closePath(const Json &sessionId);
// The book's path of the cash movements of a session.
QString cashPath(const Json &sessionId);

// The sessions the till has seen closed this run, with their closed records where a read or an
// answer gave one. A session is seen closed only on the cloud's word: its close answered or read
// back, a close left open and seen landed later, a read of the session showing it closed, a
// lookup of the register answering another session or none. Such a session is not sold in: the
// engine drops it from its state at once, and a configuration that still names it gives no
// session. A lookup begun after the mark that shows the session the register's open one again
// (a lookup, an opening that adopts it) undoes the mark (shownOpen): it sells again at once. The
// close itself, while it is out or left open, is in the book of writes left open (closePath()).
struct SessionCloses {
    std::set<QString> seenClosed;
    std::map<QString, Json> records;
    // Sessions an answer of the cloud said were closed or not open, not yet looked up: nothing
    // more is made in one before a lookup shows it still the register's open session.
    std::set<QString> inDoubt;
    // How many marks were made this run, and when each session was marked (the count then): a
    // lookup that began before a mark was made cannot undo it.
    quint64 marks = 0;
    std::map<QString, quint64> markedAt;
    bool operator==(const SessionCloses &) const = default;
    bool isClosed(const Json &sessionId) const;
    bool doubted(const Json &sessionId) const;
    // The session's closed record as last read or answered; an empty map when none came.
    Json recordOf(const Json &sessionId) const;
};

class SessionClosesBook : public Notifier<SessionCloses> {
public:
    SessionCloses build() override { return {}; }
    // The session is known closed (a read, an answer of the cloud), with its record when one
    // came.
    void seenClosed(const Json &sessionId, std::optional<Json> record = std::nullopt);
    // An answer said the session is closed or not open; a lookup is to tell.
    void doubt(const Json &sessionId);
    // A lookup showed the session still the register's open one.
    void confirmedOpen(const Json &sessionId);
    // A lookup of the register begun when `marksBefore` marks had been made showed the session
    // its open one: a mark made before that goes (its record with it); one made while the lookup
    // was under way stays.
    void shownOpen(const Json &sessionId, quint64 marksBefore);
};

extern NotifierProvider<SessionClosesBook> sessionClosesProvider;

// Orders made for payment whose payment did not go through: the session they were sold in was
// closed meanwhile (refused by the engine or the cloud, or its dialog left when the register
// closed), or the cloud could not be read or did not answer. Each is offered for payment, by its
// reference, once a session is open and the order can be read again.
struct OrdersLeftUnpaid {
    std::vector<QString> references;
    bool operator==(const OrdersLeftUnpaid &) const = default;
};

class OrdersLeftUnpaidBook : public Notifier<OrdersLeftUnpaid> {
public:
    OrdersLeftUnpaid build() override { return {}; }
    void add(const QString &reference);
    void remove(const QString &reference);
};

extern NotifierProvider<OrdersLeftUnpaidBook> ordersLeftUnpaidProvider;

// Text-table keys of the questions asked before an opening, a close or a cash movement is sent
// again; %1 is the time the first was sent ("HH:mm").
inline constexpr const char *kSessionOpeningLeftOpenQuestion = "A session opening sent at %1 may still reach the cloud. Open again?";
inline constexpr const char *kSessionCloseLeftOpenQuestion = "A session close sent at %1 may still reach the cloud. Close it again?";
inline constexpr const char *kCashMovementLeftOpenQuestion = "A cash movement sent at %1 may still reach the cloud. Record it again?";

// A write refused because the session it was to be made in is closed: a lookup showed it, or
// the cloud's answer said so (then the cloud took nothing). Its message is a text-table key.
class SessionWasClosed : public ApiException {
public:
    SessionWasClosed();
};
inline constexpr const char *kSessionWasClosedMessage =
    "The session was closed, so nothing was recorded in it. Open a session to go on.";

// How a close ended: the session's closed record (the cloud's answer, the session read back, or
// as read already closed), and whether the till found it closed by another (another till, the
// back office) with nothing sent.
struct SessionClose {
    Json record = Json::object();
    bool closedElsewhere = false;
};
inline constexpr const char *kSessionClosedElsewhereMessage =
    "This session was already closed elsewhere (another till or the back office), so nothing was sent.";

// How a cash movement ended: sent and recorded, or the same entry sent earlier was seen landed
// (nothing sent).
enum class CashMovementOutcome { recorded, foundEarlier };

namespace sessions {

// What the session operations need of the register engine they serve.
struct SessionHost {
    // The register API.
    std::function<PosApi()> api;
    // Whether the engine is gone (its container disposed): no more lookups then.
    std::function<bool()> gone;
    // The register the engine sells in at the moment of asking.
    std::function<std::optional<Json>()> currentRegister;
    // Publishes the register and session the engine sells in.
    std::function<void(std::optional<Json> registerId, std::optional<Json> sessionId)> publish;
    // Tells the engine that a session is closed (a read or an answer shows it), with its record:
    // it no longer sells in it.
    std::function<void(Json sessionId, Json record)> closed;
    // Tells the engine that an answer said the session is closed or not open: it looks the
    // session up before anything more is made in it.
    std::function<void(Json sessionId)> saidClosed;
    // How many sessions the engine has marked seen closed so far (SessionCloses::marks), taken
    // as a lookup begins; and the lookup showing a session the register's open one, with that
    // count (SessionClosesBook::shownOpen).
    std::function<quint64()> marksSoFar;
    std::function<void(Json sessionId, quint64 marksBefore)> shownOpen;
};

// Opens a session of the branch in `registerId` (none: `stateRegister`, else the branch's
// first register) and publishes it, through the book (see above; `checking` is called when an
// unknown outcome is read back by looking the register's session up, `again` after the user said
// to open again). A session found open by the lookup first is published and answered as adopted
// (one this till's earlier opening made: not adopted). When the cloud answers 409 or 422, the
// open session of `registerId` (none: the engine's register after the refusal) is published and
// answered as adopted; without one the refusal reaches the caller.
QCoro::Task<SessionOpening> open(ProviderContainer *container, SessionHost host, qint64 branchId, std::optional<QString> notes,
                                 std::optional<double> openingFloat, std::optional<Json> registerId,
                                 std::optional<Json> stateRegister, std::function<void()> checking = {}, bool again = false);

// Closes the session with the cash count through the book (see above; `checking` is called when
// an unknown outcome is read back, `again` after the user said to close again). A session read
// closed, by the read first or any read after, and the close answered, are told to the engine
// (host.closed). Answers the closed record: the cloud's answer, the session read back, or the
// session as read already closed (nothing sent; closed elsewhere unless a close of this till
// was seen landing on it).
QCoro::Task<SessionClose> close(ProviderContainer *container, SessionHost host, Json sessionId, double declaredCash,
                        std::optional<double> carryForward, std::optional<QString> reason, std::function<void()> checking = {},
                        bool again = false);

// Whether a refusal of the cloud says that the session it was sent in is closed or not open
// (a 400, 403, 409 or 422 naming the session in its field errors or its message).
bool saysSessionClosed(const ApiException &failure);

// Whether a session record's status (its "id" when a map, else the text) is "closed".
bool sessionIsClosed(const Json &session);

// The door of a write made in a session (a submit, a payment, a cash movement): looks the
// register's open session up. Still `sessionId`: goes on. Another one or none, in the cloud's
// own answer: the session is told closed to the engine (host.closed), the register's session
// published, and SessionWasClosed thrown. A lookup that fails (no answer, a refusal, or an
// answer that is not the cloud's lookup: a portal's page, an empty body) throws WriteNotChecked:
// nothing is to be sent, and the session stays as it was.
QCoro::Task<> lookUpBeforeWrite(SessionHost host, Json registerId, Json sessionId, std::optional<qint64> branchId);

// Looks the open session of the register up and publishes it (none when it has none); a
// failed lookup changes nothing.
QCoro::Task<> refresh(SessionHost host, Json registerId, std::optional<qint64> branchId);

// The session's map; when it cannot be read, its row among the register's open sessions;
// else none.
QCoro::Task<std::optional<Json>> detail(SessionHost host, Json sessionId, std::optional<Json> registerId);

// Records a cash movement of the register in the cloud (reference and notes only when not
// empty) through the book (see above): `sessionId` is the engine's session, none when it knows
// none (the register's open session is looked up then); `checking` is called while an unknown
// outcome is read back.
QCoro::Task<CashMovementOutcome> recordCashMovement(ProviderContainer *container, SessionHost host, Json registerId,
                                                    std::optional<Json> sessionId, std::optional<qint64> branchId,
                                                    CashMovementRecord record, std::function<void()> checking = {},
                                                    bool again = false);

} // namespace sessions

} // namespace corvane
