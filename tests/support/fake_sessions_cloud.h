#pragma once

// The register session routes of the tenant's cloud on top of the register cloud
// (FakeRegisterCloud): sessions opened with a float, their figures taken from the orders sold in
// them (the session_id of the submit) and the cash movements of their register while they were
// open, closed with a cash count that may leave cash for the register's next session. Every
// answer is wrapped as {"body": ...}.
//
// Routes it answers (paths after the API root):
//   GET pos/sessions/form/meta?branch_id          {pos_registers: [{id, name, code}],
//                                                  pending_carry_forward: [{pos_register_id,
//                                                  amount, session_id}]}
//   GET pos/sessions?filters[status]&filters[pos_register_id]&per_page
//                                                 {"data": the sessions that match, newest first}
//   GET pos/sessions/<id>                         the session record (404 for an unknown id):
//                                                  its figures (float, sales, refunds, orders,
//                                                  expected cash), not its cash in and out
//   GET pos/sessions/<id>/closing-preview         what it would close with now, cash in and out
//                                                  included (400 once closed)
//   PUT pos/sessions/<id>/close                   {declared_cash, carry_forward_amount,
//                                                  discrepancy_reason}: the closed record; 400
//                                                  once closed; 422 with field errors for a
//                                                  count below 0, a carry above the count, or a
//                                                  difference without a reason
//   POST pos/sessions/open                        {"session": the record}; 409 when the register
//                                                  has an open session; a pending carry forward
//                                                  becomes the opening float
// Sessions that the register cloud opened itself (seeded) are known from their first use, with a
// float of 0. Cash sales are the cash payments of the session's orders, up to each order's total.

#include "core/json.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {

class FakeSessionsCloud {
public:
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // Installs its routes on `cloud` (after the register cloud's, which it replaces for opening).
    // The register cloud must outlive the routes.
    FakeSessionsCloud(FakeCloud &cloud, FakeRegisterCloud &registers, Guard guard = {});

    // Who opens and closes sessions ("opened_by", "closed_by").
    void setUserName(const QString &name);
    // The next close request is answered `status` with `body` as given (not wrapped), changing
    // nothing.
    void refuseNextClose(int status, Json body);
    // Closes the session as another till would (counted exactly, nothing carried forward).
    void closeElsewhere(qint64 sessionId);
    // The session record as GET pos/sessions/<id> answers it (null when unknown).
    Json record(qint64 sessionId) const;
    // What GET pos/sessions/<id>/closing-preview would answer now, closed or not (null when
    // unknown).
    Json closingPreview(qint64 sessionId) const;
    // The pending carry forward of a register, if any.
    std::optional<double> pendingCarryForward(qint64 registerId) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
