#include "core/provider.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace corvane;

namespace {

int builds = 0;
int disposed = 0;

Provider<int> baseProvider([](Ref &) { return 1; }, "base");
Provider<int> doubledProvider(
    [](Ref &ref) {
        ++builds;
        return ref.watch(baseProvider) * 2;
    },
    "doubled");

class Counter : public Notifier<int> {
public:
    int build() override { return 10; }
    void increment() { setState(state() + 1); }
    void set(int v) { setState(v); }
};
NotifierProvider<Counter> counterProvider("counter");

Provider<int> fromCounterProvider(
    [](Ref &ref) {
        ++builds;
        ref.onDispose([] { ++disposed; });
        return ref.watch(counterProvider) + 100;
    },
    "fromCounter", /*autoDispose=*/true);

class Scaled : public Notifier<int> {
public:
    int build() override { return ref().watch(counterProvider) * 3; }
};
NotifierProvider<Scaled> scaledProvider("scaled");

FutureProvider<int> slowProvider(
    [](Ref &ref) -> QCoro::Task<int> {
        const int base = ref.watch(counterProvider);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
        if (base < 0) {
            throw Error(QStringLiteral("negative"));
        }
        co_return base * 10;
    },
    "slow");

Family<QString, Provider<QString>> greetingFamily([](const QString &name) {
    return std::make_unique<Provider<QString>>([name](Ref &ref) {
        return name + QString::number(ref.watch(counterProvider));
    }, QString(), /*autoDispose=*/true);
});

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestProvider : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        builds = 0;
        disposed = 0;
    }

    void rebuildsWhenDependencyChanges()
    {
        ProviderContainer c;
        QCOMPARE(c.read(fromCounterProvider), 110);
        QList<int> seen;
        QObject owner;
        c.listen(fromCounterProvider, &owner, [&](const int &v) { seen << v; });
        c.notifier(counterProvider).increment();
        QCOMPARE(seen, QList<int>{111});
        QCOMPARE(c.read(fromCounterProvider), 111);
        // The same state again does not notify.
        c.notifier(counterProvider).set(11);
        QCOMPARE(seen, QList<int>{111});
    }

    void notifierBuildWatchesAndRebuilds()
    {
        ProviderContainer c;
        QObject owner;
        QList<int> seen;
        QCOMPARE(c.watch(scaledProvider, &owner, [&](const int &v) { seen << v; }), 30);
        c.notifier(counterProvider).set(2);
        QCOMPARE(seen, QList<int>{6});
    }

    void unwatchedValueIsRebuiltLazily()
    {
        ProviderContainer c;
        QCOMPARE(c.read(doubledProvider), 2);
        QCOMPARE(builds, 1);
        c.invalidate(doubledProvider);
        QCOMPARE(builds, 1); // nobody listens: nothing rebuilt yet
        QCOMPARE(c.read(doubledProvider), 2);
        QCOMPARE(builds, 2);
    }

    void invalidateWhileWatchedRebuildsAtOnce()
    {
        ProviderContainer c;
        QObject owner;
        int calls = 0;
        c.listen(doubledProvider, &owner, [&](const int &) { ++calls; });
        c.read(doubledProvider);
        const int before = builds;
        c.invalidate(doubledProvider);
        QCOMPARE(builds, before + 1);
        QCOMPARE(calls, 0); // same value: no notification
    }

    void autoDisposeWhenLastListenerGoes()
    {
        ProviderContainer c;
        {
            QObject owner;
            c.listen(fromCounterProvider, &owner, [](const int &) {});
            c.read(fromCounterProvider);
            settle();
            QVERIFY(c.exists(fromCounterProvider));
        }
        settle();
        QVERIFY(!c.exists(fromCounterProvider));
        QCOMPARE(disposed, 1);
        // Kept alive state (the counter) survives.
        QVERIFY(c.exists(counterProvider));
    }

    void onDisposeRunsBeforeRebuild()
    {
        ProviderContainer c;
        QObject owner;
        c.listen(fromCounterProvider, &owner, [](const int &) {});
        c.read(fromCounterProvider);
        c.notifier(counterProvider).increment();
        QCOMPARE(disposed, 1);
    }

    void overridesReplaceBuild()
    {
        ProviderContainer c({baseProvider.overrideWithValue(21),
                             counterProvider.overrideWith([] {
                                 auto n = std::make_shared<Counter>();
                                 return n;
                             })});
        QCOMPARE(c.read(doubledProvider), 42);
        QCOMPARE(c.read(counterProvider), 10);
    }

    void futureKeepsPreviousValueWhileReloading()
    {
        ProviderContainer c;
        QObject owner;
        QList<AsyncValue<int>> seen;
        c.listen(slowProvider, &owner, [&](const AsyncValue<int> &v) { seen << v; });
        QVERIFY(c.read(slowProvider).isLoading());
        QCOMPARE(test::await(c.future(slowProvider)), 100);
        c.notifier(counterProvider).set(2);
        auto reloading = c.read(slowProvider);
        QVERIFY(reloading.isLoading());
        QVERIFY(reloading.hasValue());
        QCOMPARE(reloading.value(), 100);
        QCOMPARE(test::await(c.future(slowProvider)), 20);
        c.notifier(counterProvider).set(-1);
        try {
            test::await(c.future(slowProvider));
            QFAIL("expected the build's failure");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("negative"));
        }
        QVERIFY(c.read(slowProvider).hasError());
        QVERIFY(c.read(slowProvider).hasValue()); // the previous value is kept beside the error
    }

    void futureAndListenStartTheBuild()
    {
        ProviderContainer c;
        QCOMPARE(test::await(c.future(slowProvider)), 100);
        ProviderContainer other;
        QObject owner;
        QList<bool> loading;
        other.listen(slowProvider, &owner, [&](const AsyncValue<int> &v) { loading << v.isLoading(); });
        QTRY_COMPARE(loading, QList<bool>{false});
    }

    void staleAsyncResultIsDropped()
    {
        ProviderContainer c;
        QObject owner;
        c.listen(slowProvider, &owner, [](const AsyncValue<int> &) {});
        c.read(slowProvider);
        c.notifier(counterProvider).set(3); // restarts the build before the first one ends
        QCOMPARE(test::await(c.future(slowProvider)), 30);
        settle();
        QCOMPARE(c.read(slowProvider).value(), 30);
    }

    void familyMembersAreIndependent()
    {
        ProviderContainer c;
        QCOMPARE(c.read(greetingFamily(QStringLiteral("a"))), QStringLiteral("a10"));
        QCOMPARE(c.read(greetingFamily(QStringLiteral("b"))), QStringLiteral("b10"));
        QCOMPARE(&greetingFamily(QStringLiteral("a")), &greetingFamily(QStringLiteral("a")));
        ProviderContainer o({greetingFamily.overrideWith([](ProviderContainer &cc, const Provider<QString> &p,
                                                              const QString &key) {
            return std::static_pointer_cast<detail::ElementBase>(std::make_shared<Provider<QString>::ElementType>(
                cc, p, [key](Ref &) { return QStringLiteral("x") + key; }));
        })});
        QCOMPARE(o.read(greetingFamily(QStringLiteral("a"))), QStringLiteral("xa"));
    }

    void buildFailureIsRethrownOnRead()
    {
        Provider<QString> failing([](Ref &) -> QString { throw Error(QStringLiteral("no override")); });
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(Error, c.read(failing));
    }

    void listenInsideBuildEndsWithTheValue()
    {
        int heard = 0;
        Provider<int> listener(
            [&heard](Ref &ref) {
                ref.listen(counterProvider, [&heard](const int &) { ++heard; });
                return 0;
            },
            "listener", true);
        ProviderContainer c;
        {
            QObject owner;
            c.listen(listener, &owner, [](const int &) {});
            c.read(listener);
            c.notifier(counterProvider).increment();
            QCOMPARE(heard, 1);
        }
        settle();
        c.notifier(counterProvider).increment();
        QCOMPARE(heard, 1);
    }
};

QTEST_GUILESS_MAIN(TestProvider)
#include "test_provider.moc"
