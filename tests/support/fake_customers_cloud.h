#pragma once

// The customer routes of the tenant's cloud on top of the register cloud: a search over the
// register configuration's customers and the creation of a customer, who then belongs to the
// configuration (and can be attached to a cart). Every answer is wrapped as {"body": ...}.
//
// Routes it answers (paths after the API root):
//   GET  customers?filters[search]&per_page    the first page of customers whose name or phone
//                                              holds the text: {"data": [...], "pagination"}
//   POST customers                             {name, phone, phone_country_iso_code, address?}:
//                                              the new customer {id, name, phone,
//                                              national_phone, address}; 422 without a name
//   GET  customers/<id>                        the customer (404 when unknown)
//   PUT  customers/<id>                        {name?, phone?, address?, delivery_zone_id?}: the
//                                              customer as changed (404 when unknown)
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone;
// the register cloud must outlive the routes.

#include "core/json.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvane::test {

class FakeCustomersCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // Installs its routes on `cloud`.
    FakeCustomersCloud(FakeCloud &cloud, FakeRegisterCloud &registerCloud, Guard guard = {});

    // The bodies of the customers created, in arrival order.
    const std::vector<Json> &created() const;
    // The bodies of the customer saves, in arrival order.
    const std::vector<Json> &updated() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
