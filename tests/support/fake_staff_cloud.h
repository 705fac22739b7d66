#pragma once

// The routes of the tenant's cloud that a waiter's operations reach through an edge and that the
// register, tables and orders clouds do not already answer: the sign-out, the data of the
// status, complimentary and print dialogs, the print previews, payment voids and the line
// operations. It works on FakeRegisterCloud's orders. Every answer is wrapped as {"body": ...};
// an unknown order is answered 404 {"message"}.
//
// Routes it answers (paths after the API root):
//   POST  auth/logout                                    {"message"}; the token is not revoked
//   GET   orders/complimentary/meta                      {reasons: [{id, name}]}
//   GET   orders/<order>/update-status/meta              {statuses: [{id, name}], current}
//   GET   orders/<order>/print                           {kinds, agent, registers, branches}
//   GET   orders/<order>/print/<kind>/preview            {kind, content_type, image (base64 PNG)}
//   PATCH orders/<order>/payments/<payment>/void         the order's n-th payment (from 1) removed
//   PATCH orders/<order>/lines/<line>/serve              {order_id, line_id, served: true}
//   POST  orders/<order>/lines/<line>/action             {order_id, line_id, operation, quantity}
//   POST  orders/<order>/lines/<line>/complimentary      {order_id, line_id, complimentary: true}

#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"

namespace corvane::test {

class FakeStaffCloud {
public:
    using Guard = FakeRegisterCloud::Guard;

    // Installs the routes; the register cloud must outlive them.
    FakeStaffCloud(FakeCloud &cloud, FakeRegisterCloud &registers, Guard guard = {});
};

} // namespace corvane::test
