#pragma once

// The register's sessions in the cloud: opening one (adopting the register's open session when
// the cloud refuses a second), looking the open session up again, reading a session, and the
// cash movements of the register. Opening and looking up publish the register and session the
// register engine sells in, through the engine's own hook (SessionHost); PosController keeps
// the operations' names and gives what they need from its state.

#include "core/json.h"
#include "core/provider.h"
#include "data/register/pos_api.h"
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
};

// The result of openSession: the new session, or the register's open session when the cloud
// refused a second one (adopted).
struct SessionOpening {
    bool adopted = false;
    Json sessionId;
};

// The till's session opening: one sent and not yet settled (no second is sent meanwhile, also
// from a form built anew), whether its outcome is being checked, and the time of one whose
// settling window ended while it may still reach the cloud (kept for the run: the next opening
// looks the register's session up first and asks before sending again).
struct SessionOpenings {
    bool underway = false;
    bool checking = false;
    std::optional<QDateTime> leftOpen;
    bool operator==(const SessionOpenings &) const = default;
};

class SessionOpeningsBook : public Notifier<SessionOpenings> {
public:
    SessionOpenings build() override { return {}; }
    void begin();
    void checking();
    // The opening settled: done clears the mark; `leftOpenSince` sets it.
    void end(bool done, std::optional<QDateTime> leftOpenSince);
    // The user chose to send again.
    void forget();
};

extern NotifierProvider<SessionOpeningsBook> sessionOpeningsProvider;

// The till's session closes and the sessions it has seen closed this run. A session seen closed
// (its close answered or read back, a close left open and seen landed later, a read of the
// session, an answer of the cloud that says so) is never sold in again: the engine drops it
// from its state at once, and a lookup or a configuration that still names it gives no session.
// A close whose settling window ended unseen is kept (`leftOpen`, with the time it was sent)
// and looked at after the window; once it shows, its closed record is kept in `landed` for a
// close dialog still waiting on it.
struct SessionCloses {
    bool underway = false;
    std::set<QString> seenClosed;
    std::map<QString, QDateTime> leftOpen;
    std::map<QString, Json> landed;
    bool operator==(const SessionCloses &) const = default;
    bool isClosed(const Json &sessionId) const;
};

class SessionClosesBook : public Notifier<SessionCloses> {
public:
    SessionCloses build() override { return {}; }
    void begin();
    // The close settled: `closed` (its record, or an empty map) when it is done; `leftOpenSince`
    // when its outcome stayed open.
    void end(const Json &sessionId, std::optional<Json> closed, std::optional<QDateTime> leftOpenSince);
    // The session is known closed (a read, an answer of the cloud).
    void seenClosed(const Json &sessionId);
    // A close left open was seen landed after its window, with the closed record.
    void landed(const Json &sessionId, Json record);
};

extern NotifierProvider<SessionClosesBook> sessionClosesProvider;

// Orders made for payment whose payment did not go through because the session they were sold
// in was closed meanwhile (refused by the engine or the cloud, or its dialog left when the
// register closed): they are offered for payment once a session is open again.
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

// An earlier write of the register, sent at `sentAt()`, may still reach the cloud, and the read
// first does not show it: nothing was sent. The message is `question` (a text-table key whose %1
// is the time it was sent, "HH:mm").
class RegisterWriteLeftOpen : public Error {
public:
    RegisterWriteLeftOpen(const char *question, QDateTime sentAt);
    QDateTime sentAt() const { return sentAt_; }

private:
    QDateTime sentAt_;
};

// An earlier opening may still reach the cloud and the register, looked up first, has no open
// session: nothing was sent. The caller asks and opens again with `again`.
class SessionOpeningLeftOpen : public RegisterWriteLeftOpen {
public:
    explicit SessionOpeningLeftOpen(QDateTime sentAt);
};

// Text-table key of that question; %1 is the time the first was sent ("HH:mm").
inline constexpr const char *kSessionOpeningLeftOpenQuestion = "A session opening sent at %1 may still reach the cloud. Open again?";

// A cash movement sent whose outcome the till could not learn within its settling window: it
// may still reach the cloud. Kept for the run; the next movement of the same direction, reason
// and amount in the same session looks for it first.
struct OpenCashMovement {
    QString direction;
    QString reason;
    double amount = 0;
    QDateTime sentAt;
    Json sessionId; // the session it was sent in (null: none, it cannot be looked for)
    // The session's total of its direction that shows it landed (none: unknown, the total
    // before it could not be read).
    std::optional<double> landedAt;
    bool operator==(const OpenCashMovement &) const = default;
    // Whether `other` is the same entry (direction, reason, amount) in the same session.
    bool sameEntry(const OpenCashMovement &other) const;
};

// The till's cash movements in the cloud: one sent and not yet settled (no second goes out
// meanwhile), whether its outcome is being checked, and those left open for the run.
struct CashMovementWrites {
    bool underway = false;
    bool checking = false;
    std::vector<OpenCashMovement> leftOpen;
    bool operator==(const CashMovementWrites &) const = default;
    std::optional<OpenCashMovement> openLike(const OpenCashMovement &movement) const;
};

class CashMovementWritesBook : public Notifier<CashMovementWrites> {
public:
    CashMovementWrites build() override { return {}; }
    void begin();
    void checking();
    // The movement settled. `earlierGone`: an open one of the same entry is no longer open (it
    // showed, or the cashier chose to record again). `done`: this one is in the cloud, and
    // `totalBefore` is its direction's total read before it was sent: an open one of the same
    // session and direction whose landing total it had reached had landed before; any other
    // now lands at a total this one's amount higher. `leftOpen`: this one may still land.
    void end(const OpenCashMovement &movement, bool earlierGone, bool done, std::optional<double> totalBefore, bool leftOpen);
};

extern NotifierProvider<CashMovementWritesBook> cashMovementWritesProvider;

// An earlier identical cash movement may still reach the cloud and the session, read first,
// does not show it: nothing was sent. The caller asks and records again with `again`.
class CashMovementLeftOpen : public RegisterWriteLeftOpen {
public:
    explicit CashMovementLeftOpen(QDateTime sentAt);
};

// Text-table key of that question; %1 is the time the first was sent ("HH:mm").
inline constexpr const char *kCashMovementLeftOpenQuestion = "A cash movement sent at %1 may still reach the cloud. Record it again?";

// How a cash movement ended: sent and recorded, or an earlier identical one found in the
// session (nothing sent).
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
};

// Opens a session of the branch in `registerId` (none: `stateRegister`, else the branch's
// first register) and publishes it. When the cloud answers 409 or 422, the open session of
// `registerId` (none: the engine's register after the refusal) is published and answered as
// adopted; without one the refusal reaches the caller. An opening whose outcome is unknown is
// settled by looking that register's open session up (sendWrite; `checking` is called when that
// starts): one found is published and answered (not adopted: this opening made it). With
// `beforeSend` (an earlier opening may still land) the session is looked up first: one found is
// published and answered, else `beforeSend` is called and may refuse by throwing; one that
// cannot be looked up sends nothing and fails with outcomeUnknown() (the earlier one may have
// landed).
QCoro::Task<SessionOpening> open(SessionHost host, qint64 branchId, std::optional<QString> notes,
                                 std::optional<double> openingFloat, std::optional<Json> registerId,
                                 std::optional<Json> stateRegister, std::function<void()> checking = {},
                                 std::function<void()> beforeSend = {});

// Closes the session with the cash count. The session is read first: one already closed is
// answered as it is (a retry after an outcome that was unknown), nothing is sent. A close
// whose outcome is unknown is settled by reading the session back (sendWrite; `checking` is
// called when that starts): closed is done, with the record read. Answers the closed record.
QCoro::Task<Json> close(PosApi api, Json sessionId, double declaredCash, std::optional<double> carryForward,
                        std::optional<QString> reason, std::function<void()> checking = {});

// Whether a refusal of the cloud says that the session it was sent in is closed or not open
// (a 400, 403, 409 or 422 naming the session in its field errors or its message).
bool saysSessionClosed(const ApiException &failure);

// The read-back of a close: the session's record once it shows closed, else none.
QCoro::Task<std::optional<Json>> closedSessionReadBack(PosApi api, Json sessionId);

// Whether a session record's status (its "id" when a map, else the text) is "closed".
bool sessionIsClosed(const Json &session);

// Looks the open session of the register up and publishes it (none when it has none); a
// failed lookup changes nothing.
QCoro::Task<> refresh(SessionHost host, Json registerId, std::optional<qint64> branchId);

// The session's map; when it cannot be read, its row among the register's open sessions;
// else none.
QCoro::Task<std::optional<Json>> detail(SessionHost host, Json sessionId, std::optional<Json> registerId);

// The session's total of a direction's cash movements ("in": cash_in, else cash_out of its
// closing preview). Throws when it cannot be read.
QCoro::Task<double> cashMovementTotal(PosApi api, Json sessionId, QString direction);

// Records a cash movement of the register in the cloud (reference and notes only when not
// empty), once: an unknown outcome is settled by `readBack` (sendWrite; `checking` is called
// when that starts).
QCoro::Task<> recordCashMovement(PosApi api, Json registerId, CashMovementRecord record, WriteReadBack readBack,
                                 std::function<void()> checking = {});

} // namespace sessions

} // namespace corvane
