/*
 * Answers the routes of a till's cash sessions (listing, opening, previewing and closing them) on
 * top of the register cloud, which keeps the orders, the cash movements and the note of which
 * session is open on which register. The routes and the test helpers at the end work on one shared
 * state, where each session has its float, its names and its closing data. Sales and expected cash
 * are not stored: they are worked out from the register cloud's orders and movements whenever a
 * record or preview is built. Closing a session can leave a carry forward for its register, and
 * the next opening through the route here takes it as its float.
 */
#include "support/fake_sessions_cloud.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <map>
#include <vector>

namespace corvane::test {

namespace {

// The message goes out twice, at the top and as the single entry of the list under the field's
// key, so a client can show it as a whole or beside the input.
FakeAnswer fieldError(const char *field, const char *message)
{
    return FakeAnswer::json(422, Json{{"message", message}, {"errors", {{field, Json::array({message})}}}});
}

// Reads the id from the first capture of the route's own pattern, so each caller must pass the
// pattern its route was installed with.
std::optional<qint64> sessionIdOf(const QRegularExpression &pattern, const RecordedRequest &request)
{
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(request.apiPath));
    return match.hasMatch() ? parseWholeNumber(match.captured(1)) : std::nullopt;
}

// A query item by its decoded key ("filters[status]"), empty when absent.
QString queryItem(const RecordedRequest &request, const QString &key)
{
    // Keys are compared fully decoded, so "filters%5Bstatus%5D" and "filters[status]" find the
    // same item. The first match wins.
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

// A money value as a number: a number, a numeric text or a money map's amount.
double amountOfValue(const Json &value)
{
    const Json *amount = value.is_object() ? jsonFind(value, "amount") : &value;
    // A map without an amount, or a value that is no number, counts as 0 and so adds nothing to a
    // sum.
    return amount ? jsonNumber(*amount).value_or(0) : 0;
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// Held by a shared pointer that every route copies, so it lives as long as any route does. The
// register cloud is only referenced and must outlive the routes.
struct FakeSessionsCloud::State {
    struct Session {
        qint64 id = 0;
        qint64 registerId = 0;
        bool closed = false;
        QString openedAt;
        QString openedBy;
        double openingFloat = 0;
        QString notes;
        // The session closed last on the same register when this one was opened; none for a
        // register's first.
        std::optional<qint64> previous;
        // Half-open range of indexes into the register cloud's list of cash movements. It works
        // because that list keeps arrival order. The end is read only once the session is closed;
        // until then the range runs to the end of the list.
        size_t movementsFrom = 0;
        size_t movementsTo = 0;
        // Set when closed.
        double declared = 0;
        // None when the close named no carry forward; the record then shows 0.
        std::optional<double> carried;
        QString reason;
        QString closedAt;
        QString closedBy;
    };
    struct Carry {
        double amount = 0;
        qint64 sessionId = 0;
    };
    // What a session took, summed afresh on each call of figuresOf.
    struct Figures {
        double cashSales = 0;
        double cardSales = 0;
        double otherSales = 0;
        qint64 orders = 0;
        double cashIn = 0;
        double cashOut = 0;
        // Only cash moves the drawer, so card and other sales stay out. A float of 100, cash sales
        // of 50, 20 put in and 30 taken out give 140.
        double expected(double openingFloat) const { return openingFloat + cashSales + cashIn - cashOut; }
    };

    explicit State(FakeRegisterCloud &r) : registers(r) {}

    FakeRegisterCloud &registers;
    QString userName = QStringLiteral("Cashier");
    // Ordered by session id, which both the newest-first list and lastClosedOf rely on. Being a
    // map, it also keeps the pointers that find returns valid while other sessions are added.
    std::map<qint64, Session> sessions;
    std::map<qint64, Carry> pending; // register id -> carry forward for its next session
    // The status and body that the next close request is answered with, used once.
    std::optional<std::pair<int, Json>> closeRefusal;

    // Rounds to the currency's decimals, halves away from zero: with precision 2, 10.126 becomes
    // 1012.6, then 1013, then 10.13. Sums of doubles need this before they are compared, or a tiny
    // remainder would pass for a cash difference.
    double rounded(double amount) const
    {
        const double scale = std::pow(10.0, registers.precision);
        return std::round(amount * scale) / scale;
    }

    // The session of `id`, learnt from the register cloud when it opened it itself.
    Session *find(qint64 id)
    {
        if (auto known = sessions.find(id); known != sessions.end()) {
            return &known->second;
        }
        // Only a session that is still open can be learnt here. One that the register cloud opened
        // and ended before anyone asked for it stays unknown.
        const std::optional<qint64> registerId = registers.registerOfOpenSession(id);
        if (!registerId) {
            return nullptr;
        }
        // A session learnt this way starts with a float of 0, the time and user name of this
        // moment, and a movement range from the start of the list, so earlier movements of its
        // register count too. A waiting carry forward is left untouched.
        Session session;
        session.id = id;
        session.registerId = *registerId;
        session.openedAt = now();
        session.openedBy = userName;
        return &(sessions[id] = session);
    }

    std::optional<qint64> lastClosedOf(qint64 registerId) const
    {
        std::optional<qint64> last;
        for (const auto &[id, session] : sessions) {
            if (session.registerId == registerId && session.closed) {
                // No early exit: ids ascend, so the last match is the closed session with the
                // highest id.
                last = id;
            }
        }
        return last;
    }

    Figures figuresOf(const Session &session) const
    {
        Figures figures;
        for (const auto &[id, order] : registers.orders()) {
            // An order belongs to the session its submit body names. One without a readable
            // session_id matches no session.
            if (jsonWhole(order.body.value("session_id", Json())) != session.id) {
                continue;
            }
            // Counted before its payments are looked at, so an unpaid order counts too.
            ++figures.orders;
            // Each payment counts up to what was still due: change handed back is no sale.
            double due = amountOfValue(order.cart.value("total", Json()));
            for (const Json &payment : order.payments) {
                // Payments use up the total in the order they were recorded. On a total of 50, a
                // card payment of 30 and then 50 in cash count as 30 card and 20 cash. A negative
                // amount counts as 0.
                const double taken = std::min(std::max(0.0, amountOfValue(payment.value("amount", Json()))), due);
                due -= taken;
                const QString method = jsonTextOf(payment, "method");
                (method == QLatin1String("cash") ? figures.cashSales
                 : method == QLatin1String("card") ? figures.cardSales
                                                   : figures.otherSales) += taken;
            }
        }
        const std::vector<Json> &movements = registers.cashMovements();
        // A closed session stops at the movements there were when it closed, so cash moved later
        // on the same register falls to a later session.
        const size_t to = session.closed ? session.movementsTo : movements.size();
        for (size_t i = session.movementsFrom; i < to && i < movements.size(); ++i) {
            const Json &movement = movements[i];
            // All registers share one list of movements, so the range alone is not enough and the
            // register must match too. Any direction other than "in" counts as cash out.
            if (jsonWhole(movement.value("pos_register_id", Json())) != session.registerId) {
                continue;
            }
            (jsonTextOf(movement, "direction") == QLatin1String("in") ? figures.cashIn : figures.cashOut) +=
                amountOfValue(movement.value("amount", Json()));
        }
        return figures;
    }

    Json registerMap(qint64 registerId) const
    {
        return Json{{"id", registerId},
                    {"name", "Register " + std::to_string(registerId)},
                    {"code", "R" + std::to_string(registerId)}};
    }

    // The figures a cashier sees before closing, and the base recordOf builds on: a key added here
    // also shows up in every session record unless it is erased there.
    Json preview(const Session &session) const
    {
        const Figures f = figuresOf(session);
        return Json{{"opening_float", registers.money(session.openingFloat)},
                    {"system_cash_sales", registers.money(f.cashSales)},
                    {"system_card_sales", registers.money(f.cardSales)},
                    {"system_other_sales", registers.money(f.otherSales)},
                    {"total_refunds", registers.money(0)},
                    {"orders_count", f.orders},
                    {"cash_in", registers.money(f.cashIn)},
                    {"cash_out", registers.money(f.cashOut)},
                    {"expected_cash", registers.money(rounded(f.expected(session.openingFloat)))}};
    }

    Json recordOf(const Session &session) const
    {
        const Figures f = figuresOf(session);
        const double expected = rounded(f.expected(session.openingFloat));
        Json record = preview(session);
        // The record gives the session's figures, not its cash movements.
        record.erase("cash_in");
        record.erase("cash_out");
        record["id"] = session.id;
        record["status"] = session.closed ? Json{{"id", "closed"}, {"name", "Closed"}} : Json{{"id", "open"}, {"name", "Open"}};
        // A session names its register.
        record["pos_register"] = Json{{"name", registerMap(session.registerId)["name"]}};
        record["opened_by"] = Json{{"name", session.openedBy.toStdString()}};
        record["opened_at"] = session.openedAt.toStdString();
        record["previous_session"] = session.previous ? Json{{"id", *session.previous}} : Json();
        // Counts every payment method, unlike the expected cash, which takes in cash sales only.
        record["total_sales"] = registers.money(f.cashSales + f.cardSales + f.otherSales);
        record["notes"] = session.notes.isEmpty() ? Json() : Json(session.notes.toStdString());
        // These keys are absent, not null, while the session is open. With 140 expected, 150
        // declared and 100 carried forward, cash_over_short is 10 and cash_removed is 50; a
        // shortage comes out negative.
        if (session.closed) {
            const double carried = session.carried.value_or(0);
            record["declared_cash"] = registers.money(session.declared);
            record["cash_over_short"] = registers.money(rounded(session.declared - expected));
            record["carry_forward_amount"] = registers.money(carried);
            record["cash_removed"] = registers.money(rounded(session.declared - carried));
            record["discrepancy_reason"] = session.reason.isEmpty() ? Json() : Json(session.reason.toStdString());
            record["closed_by"] = Json{{"name", session.closedBy.toStdString()}};
            record["closed_at"] = session.closedAt.toStdString();
        }
        return record;
    }

    // Does no checking of its own: callers make sure the session is open and the amounts are in
    // range.
    void close(Session &session, double declared, std::optional<double> carried, QString reason)
    {
        session.closed = true;
        session.declared = declared;
        session.carried = carried;
        session.reason = std::move(reason);
        session.closedAt = now();
        session.closedBy = userName;
        session.movementsTo = registers.cashMovements().size();
        // The register cloud must hear of it too, or the register would still count as having an
        // open session and the next opening would be answered 409.
        registers.endSession(session.registerId);
        if (carried && *carried > 0) {
            pending[session.registerId] = Carry{*carried, session.id};
        } else {
            // A close without a carry forward, or with 0, also drops one still waiting from an
            // earlier session, so the next opening takes the float its request names.
            pending.erase(session.registerId);
        }
    }
};

FakeSessionsCloud::FakeSessionsCloud(FakeCloud &cloud, FakeRegisterCloud &registers, Guard guard)
    : state_(std::make_shared<State>(registers))
{
    const std::shared_ptr<State> state = state_;
    // Without a guard the responder is installed as it is. The guard is used only while the routes
    // are being installed, so holding it by reference is enough.
    const auto guarded = [&guard](FakeCloud::Responder responder) { return guard ? guard(std::move(responder)) : responder; };

    cloud.on("GET", QStringLiteral("pos/sessions/form/meta"), guarded([state](const RecordedRequest &r) {
                 const std::optional<qint64> branch = parseWholeNumber(r.queryValue(QStringLiteral("branch_id")));
                 Json registersList = Json::array();
                 Json carries = Json::array();
                 // Without a readable branch_id the answer is still 200, with both lists empty.
                 if (branch) {
                     for (const qint64 id : state->registers.registersOf(*branch)) {
                         registersList.push_back(state->registerMap(id));
                         if (auto carry = state->pending.find(id); carry != state->pending.end()) {
                             // Only shown here: the carry forward keeps waiting until a session is
                             // opened on the register.
                             carries.push_back(Json{{"pos_register_id", id},
                                                    {"amount", state->registers.money(carry->second.amount)},
                                                    {"session_id", carry->second.sessionId}});
                         }
                     }
                 }
                 return FakeAnswer::wrapped(200, Json{{"pos_registers", std::move(registersList)},
                                          {"pending_carry_forward", std::move(carries)}});
             }));

    cloud.on("GET", QStringLiteral("pos/sessions"), guarded([state](const RecordedRequest &r) {
                 const QString status = queryItem(r, QStringLiteral("filters[status]"));
                 const std::optional<qint64> registerId = parseWholeNumber(queryItem(r, QStringLiteral("filters[pos_register_id]")));
                 const qint64 perPage = parseWholeNumber(queryItem(r, QStringLiteral("per_page"))).value_or(15);
                 if (registerId) {
                     if (const auto open = state->registers.openSessionOf(*registerId)) {
                         // Called for its side effect: a session the register cloud opened itself
                         // enters the map before the rows are gathered. Without a register filter,
                         // the list holds only sessions already known here.
                         state->find(*open);
                     }
                 }
                 Json rows = Json::array();
                 // Walks the ids downwards, so the newest sessions fill the page first. Rows
                 // beyond per_page are left out.
                 for (auto it = state->sessions.rbegin(); it != state->sessions.rend(); ++it) {
                     const State::Session &session = it->second;
                     // With "open" the left side is true and matches sessions that are not closed.
                     // Any other text makes it false and matches closed ones, so "closed" is not
                     // checked by name.
                     const bool statusMatches = status.isEmpty() || (status == QLatin1String("open")) != session.closed;
                     if (statusMatches && (!registerId || session.registerId == *registerId) &&
                         static_cast<qint64>(rows.size()) < perPage) {
                         rows.push_back(state->recordOf(session));
                     }
                 }
                 return FakeAnswer::wrapped(200, Json{{"data", std::move(rows)}});
             }));

    const QRegularExpression showRoute = wholePath(QStringLiteral("pos/sessions/([0-9]+)"));
    cloud.onRegex("GET", showRoute, guarded([state, showRoute](const RecordedRequest &r) {
                      // An id that cannot be read becomes 0, which no session has since ids start
                      // at 100, and so ends in the 404.
                      State::Session *session = state->find(sessionIdOf(showRoute, r).value_or(0));
                      return session ? FakeAnswer::wrapped(200, state->recordOf(*session)) : FakeAnswer::refused(404, "No such session");
                  }));

    const QRegularExpression previewRoute = wholePath(QStringLiteral("pos/sessions/([0-9]+)/closing-preview"));
    cloud.onRegex("GET", previewRoute, guarded([state, previewRoute](const RecordedRequest &r) {
                      State::Session *session = state->find(sessionIdOf(previewRoute, r).value_or(0));
                      if (!session) {
                          return FakeAnswer::refused(404, "No such session");
                      }
                      if (session->closed) {
                          return FakeAnswer::refused(400, "This session is already closed");
                      }
                      return FakeAnswer::wrapped(200, state->preview(*session));
                  }));

    const QRegularExpression closeRoute = wholePath(QStringLiteral("pos/sessions/([0-9]+)/close"));
    cloud.onRegex("PUT", closeRoute, guarded([state, closeRoute](const RecordedRequest &r) {
                      if (state->closeRefusal) {
                          // Taken and cleared in one step, so a retry meets the normal checks. It
                          // comes before the session is looked up, so even a close of an unknown
                          // session uses it up.
                          const auto [status, body] = *std::exchange(state->closeRefusal, std::nullopt);
                          return FakeAnswer::json(status, body);
                      }
                      State::Session *session = state->find(sessionIdOf(closeRoute, r).value_or(0));
                      if (!session) {
                          return FakeAnswer::refused(404, "No such session");
                      }
                      if (session->closed) {
                          return FakeAnswer::refused(400, "This session is already closed");
                      }
                      const Json body = r.json();
                      // The session is changed only after all checks have passed, so a refused
                      // close leaves it open and can be sent again.
                      const std::optional<double> declared = jsonNumber(body.value("declared_cash", Json()));
                      if (!declared || *declared < 0) {
                          return fieldError("declared_cash", "The counted cash must be a number of at least 0.");
                      }
                      std::optional<double> carried;
                      // The carry forward is optional, but one that is given must be a number from
                      // 0 to the counted cash: no more can stay in the drawer than was counted.
                      if (const Json *carry = jsonValue(body, "carry_forward_amount")) {
                          carried = jsonNumber(*carry);
                          if (!carried || *carried < 0 || *carried > *declared) {
                              return fieldError("carry_forward_amount", "The carry forward must be between 0 and the counted cash.");
                          }
                      }
                      const QString reason = jsonTextOf(body, "discrepancy_reason").trimmed();
                      const double expected = state->rounded(state->figuresOf(*session).expected(session->openingFloat));
                      // The difference is rounded first, so 139.996 counted against 140 expected
                      // needs no reason at precision 2, while 139.99 does. A reason of blanks only
                      // was trimmed to nothing and does not count.
                      if (state->rounded(*declared - expected) != 0 && reason.isEmpty()) {
                          return fieldError("discrepancy_reason", "A reason is required when the cash differs.");
                      }
                      state->close(*session, *declared, carried, reason);
                      return FakeAnswer::wrapped(200, state->recordOf(*session));
                  }));

    cloud.on("POST", QStringLiteral("pos/sessions/open"), guarded([state](const RecordedRequest &r) {
                 const Json body = r.json();
                 const std::optional<qint64> registerId = jsonWhole(body.value("pos_register_id", Json()));
                 if (!registerId || !state->registers.branchOfRegister(*registerId)) {
                     return FakeAnswer::refused(422, "No such register");
                 }
                 if (state->registers.openSessionOf(*registerId)) {
                     return FakeAnswer::refused(409, "The register already has an open session");
                 }
                 State::Session session;
                 // The register cloud hands out the id and marks the register as taken, so both
                 // fakes speak of the same session.
                 session.id = state->registers.openSession(*registerId);
                 session.registerId = *registerId;
                 session.openedAt = now();
                 session.openedBy = state->userName;
                 session.notes = jsonTextOf(body, "notes").trimmed();
                 session.previous = state->lastClosedOf(*registerId);
                 // Movements recorded before this point belong to earlier sessions of the
                 // register.
                 session.movementsFrom = state->registers.cashMovements().size();
                 if (auto carry = state->pending.find(*registerId); carry != state->pending.end()) {
                     // The carried cash is already in the drawer, so it wins over any
                     // opening_float in the request. It is erased at once, so only one session
                     // starts with it.
                     session.openingFloat = carry->second.amount;
                     state->pending.erase(carry);
                 } else {
                     session.openingFloat = jsonNumber(body.value("opening_float", Json())).value_or(0);
                 }
                 state->sessions[session.id] = session;
                 return FakeAnswer::wrapped(201, Json{{"session", state->recordOf(session)}});
             }));
}

// Applies to sessions opened, learnt or closed from now on; names already noted on a session stay.
void FakeSessionsCloud::setUserName(const QString &name)
{
    state_->userName = name;
}

// A second call before the next close replaces the first refusal.
void FakeSessionsCloud::refuseNextClose(int status, Json body)
{
    state_->closeRefusal = std::make_pair(status, std::move(body));
}

// Ends a session without a request, as if another till had closed it. The cash declared is exactly
// what was expected, so there is no difference and no reason, and a carry forward waiting for the
// register is dropped. An unknown or closed session is left alone.
void FakeSessionsCloud::closeElsewhere(qint64 sessionId)
{
    if (State::Session *session = state_->find(sessionId); session && !session->closed) {
        const double expected = state_->rounded(state_->figuresOf(*session).expected(session->openingFloat));
        state_->close(*session, expected, std::nullopt, QString());
    }
}

// Null for an unknown session. Though const, it can add a session to the shared state, since find
// learns open ones from the register cloud.
Json FakeSessionsCloud::record(qint64 sessionId) const
{
    State::Session *session = state_->find(sessionId);
    return session ? state_->recordOf(*session) : Json();
}

// Also answers for a closed session, which the closing-preview route refuses.
Json FakeSessionsCloud::closingPreview(qint64 sessionId) const
{
    State::Session *session = state_->find(sessionId);
    return session ? state_->preview(*session) : Json();
}

// Looks without taking: the amount stays for the next opening. None means nothing is waiting.
std::optional<double> FakeSessionsCloud::pendingCarryForward(qint64 registerId) const
{
    const auto carry = state_->pending.find(registerId);
    return carry != state_->pending.end() ? std::optional<double>(carry->second.amount) : std::nullopt;
}

} // namespace corvane::test
