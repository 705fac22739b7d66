#pragma once

// The register test family's till: a temporary application-support folder, the fake cloud with
// the register routes (FakeRegisterCloud) and the till's container pointed at them, torn down in
// the order that lets each part end cleanly.
//
// A test class derives from it after QObject, calls setUpRegister() from init() and
// tearDownRegister() from cleanup(), seeds `reg` with what it sells, then starts the till with
// startTill(). The register cloud starts with the branch kBranch ("Olaya") and one register of
// it (registerId), no session open and nothing on the menu.

#include "core/json.h"
#include "core/provider.h"
#include "data/pos/pos_controller.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_clock.h"

#include <QString>

#include <memory>
#include <vector>

namespace corvane::test {

class RegisterFixture {
public:
    static constexpr const char *kTenant = "crv";
    static constexpr qint64 kBranch = 5;

protected:
    // Puts the till's clock in the test's hand first (`clock`, test_clock.h): windows and
    // time-outs end when the test moves the clock past them.
    void setUpRegister();
    // Drops the container (its database closed), then the register cloud, the fake cloud, the
    // temporary folder and the test's clock.
    void tearDownRegister();

    // The till's container: the tenant, the branch, the language and the tenant's cloud address,
    // then `more`. The engine is not built yet.
    void startTill(std::vector<Override> more = {}, const QString &language = QStringLiteral("en"));

    // An override of the till's client (the tenant's root, its token) giving up on an answer
    // after `timeoutMs`: a request held on the link is left checking before it reaches the cloud.
    static Override clientGivingUpAfter(int timeoutMs);

    PosController &engine() const;
    // The engine's current state (the test fails with an exception when there is none).
    PosState state() const;
    QString cartId() const;
    // The cloud's cart of the engine's cart id.
    Json cloudCart() const;

    // Sends a request through the till's own client and waits for its answer. The fake cloud
    // answers in arrival order, so whatever the till sent before has reached it by then: a check
    // that something was not sent waits on this rather than on a fixed time. The request (GET
    // kRoundTripPath, answered 404) is recorded like any other.
    void roundTrip();
    static constexpr const char *kRoundTripPath = "test/round-trip";

    std::unique_ptr<TestClock> clock;
    std::unique_ptr<TempAppData> data;
    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<FakeRegisterCloud> reg;
    std::unique_ptr<ProviderContainer> c;
    qint64 registerId = 0;
};

} // namespace corvane::test
