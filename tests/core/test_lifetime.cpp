#include "core/lifetime.h"
#include "core/provider.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QTest>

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
};

CORVANE_TEST_MAIN(TestLifetime, QCoreApplication)
#include "test_lifetime.moc"
