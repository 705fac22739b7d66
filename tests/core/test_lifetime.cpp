#include "core/lifetime.h"
#include "core/provider.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>
#include <optional>

using namespace corvane;

namespace {

class LifeCounter : public Notifier<int> {
public:
    int build() override { return 0; }
};
NotifierProvider<LifeCounter> lifeCounterProvider("lifeCounter");

struct TokenOwner {
    LifeToken token;
};

// Holds the build below until the test lets it go.
QTimer *lifeBuildGate = nullptr;
FutureProvider<int> gatedBuildProvider(
    [](Ref &) -> QCoro::Task<int> {
        co_await *lifeBuildGate;
        co_return 1;
    },
    "gatedBuild");

struct WaiterSeen {
    bool ended = false;
    bool threw = false;
    bool containerAlive = true;
};

// Waits on the container as a screen or an operation would, then looks at its guard.
QCoro::Task<> waitOnContainer(ProviderContainer *container, std::shared_ptr<WaiterSeen> seen)
{
    const Alive alive(container);
    try {
        auto waiting = container->future(gatedBuildProvider);
        co_await std::move(waiting);
    } catch (const std::exception &) {
        seen->threw = true;
    }
    seen->containerAlive = bool(alive);
    seen->ended = true;
}

} // namespace

class TestLifetime : public QObject {
    Q_OBJECT

private slots:
    // Each kind of owner turns its guard false when it goes, and only then.
    void anAliveFollowsEachOfItsOwners()
    {
        auto object = std::make_unique<QObject>();
        auto container = std::make_unique<ProviderContainer>();
        auto shared = std::make_shared<int>(1);
        std::optional<TokenOwner> owner(std::in_place);
        LifeCounter &notifier = container->notifier(lifeCounterProvider);
        const auto keep = notifier.keepAlive();

        const Alive all(object.get(), *container, shared, owner->token, notifier);
        const Alive objectOnly(object.get());
        const Alive containerOnly(container.get());
        const Alive notifierOnly(notifier);
        const Alive tokenOnly(owner->token);
        QVERIFY(all && objectOnly && containerOnly && notifierOnly && tokenOnly);

        // A copied owner is another owner: its token is its own.
        std::optional<TokenOwner> copy(owner);
        const LifeWatch copyWatch = copy->token.watch();
        owner.reset();
        QVERIFY(!tokenOnly);
        QVERIFY(copyWatch);
        QVERIFY(!all);
        copy->token.end();
        QVERIFY(!copyWatch);

        // The container drops the notifier's value: a pinned notifier object is unmounted.
        container.reset();
        QVERIFY(!containerOnly);
        QVERIFY(!notifierOnly);
        QVERIFY(objectOnly);
        object.reset();
        QVERIFY(!objectOnly);

        QVERIFY(!Alive(static_cast<QObject *>(nullptr)));
        QVERIFY(Alive());
    }

    // The container's teardown wakes what waits on its values: the waiter learns of it through
    // a failure, and its guard already says the container is gone, so it touches nothing more.
    void aWaiterWokenByTheTeardownSeesTheContainerGone()
    {
        // Runs out only when the test restarts it at 0.
        QTimer gate;
        gate.setSingleShot(true);
        gate.start(std::chrono::hours(1));
        lifeBuildGate = &gate;
        auto container = std::make_unique<ProviderContainer>();
        auto seen = std::make_shared<WaiterSeen>();
        auto waiting = waitOnContainer(container.get(), seen);
        QVERIFY(!seen->ended);
        container.reset();
        QVERIFY(seen->ended);
        QVERIFY(seen->threw);
        QVERIFY(!seen->containerAlive);
        // The build ends after its container, publishing nothing.
        gate.start(0);
        QVERIFY(test::waitFor([&gate] { return !gate.isActive(); }));
        lifeBuildGate = nullptr;
    }
};

CORVANE_TEST_MAIN(TestLifetime, QCoreApplication)
#include "test_lifetime.moc"
