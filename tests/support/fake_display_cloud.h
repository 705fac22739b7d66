#pragma once

// The cart viewer of the tenant's cloud on top of the fake cloud: what a customer display reads.
// It serves the carts of a register cloud (support/fake_register_cloud.h) as server-sent events
// and a list of promotion slides. Like the real viewer it asks for no token.
//
// Routes it answers (paths after the API root):
//   GET pos/customer/viewer/<cart>              200 text/event-stream, held open: a
//                                               "cart_snapshot" event with the cart map at once,
//                                               then one after every change of that cart
//   GET pos/customer/viewer/<cart>/promotions   {"body": {"slides": [...]}}
//   POST _sample/display/drop-streams           ends every open stream at once (204), as a
//                                               dropped connection would: for people trying the
//                                               display's reconnect against the sample cloud
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone;
// the register cloud must outlive the routes.

#include "core/json.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"

#include <QString>

#include <memory>
#include <vector>

namespace corvane::test {

class FakeDisplayCloud {
public:
    // Installs its routes on `cloud` and listens to the carts of `carts`.
    FakeDisplayCloud(FakeCloud &cloud, FakeRegisterCloud &carts);

    // The slides the promotions route lists.
    void setPromotions(std::vector<Json> slides);
    // The promotions route answers this instead (for answers of other shapes).
    void setPromotionsAnswer(FakeAnswer answer);
    // Open streams of a cart.
    int openStreams(const QString &cartId) const;
    // Ends every open stream, as a cloud that restarts does.
    void dropStreams();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
