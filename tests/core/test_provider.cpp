/*
 * Checks how values held in a ProviderContainer are built, cached, rebuilt, notified and disposed,
 * and how start-up work is held for the first frame. The providers at the top are globals that
 * describe how to make a value, while the values live in the container each test creates, so one
 * provider can serve many tests without sharing its state. The builds record what happened in
 * global counters and logs, which init() clears before each test and the tests compare with exact
 * counts and orders. Most synchronous checks follow a change directly, because rebuilds and
 * notifications happen inside the mutator call. Disposal of unlistened values and asynchronous
 * builds need the event loop, so those tests call settle(), test::await or a QTRY macro first.
 */
#include "core/diagnostics.h"
#include "core/first_frame.h"
#include "core/provider.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace corvane;

namespace {

// Shared by doubledProvider and fromCounterProvider, so a test that checks an exact count should
// build just one of them.
int builds = 0;
int disposed = 0;

Provider<int> baseProvider([](Ref &) { return 1; }, "base");
// Gives 1 * 2 = 2 normally, and 42 when a container overrides the base with 21, which shows that
// an override reaches the values that depend on it.
Provider<int> doubledProvider(
    [](Ref &ref) {
        ++builds;
        return ref.watch(baseProvider) * 2;
    },
    "doubled");

// The common source of change for these tests. It starts at 10, and the expected numbers follow
// from that: 110 in fromCounter, 30 in scaled, 100 in slow.
class Counter : public Notifier<int> {
public:
    int build() override { return 10; }
    void increment() { setState(state() + 1); }
    void set(int v) { setState(v); }
};
NotifierProvider<Counter> counterProvider("counter");

// The callback is registered again by each build, so `disposed` counts builds whose result was
// replaced or dropped, not just the final disposal.
Provider<int> fromCounterProvider(
    [](Ref &ref) {
        ++builds;
        ref.onDispose([] { ++disposed; });
        return ref.watch(counterProvider) + 100;
    },
    "fromCounter", /*autoDispose=*/true);

// Unlike Counter, this notifier's build depends on another value, so a change of the counter runs
// build() again and replaces the state: 10 gives 30, 2 gives 6.
class Scaled : public Notifier<int> {
public:
    int build() override { return ref().watch(counterProvider) * 3; }
};
NotifierProvider<Scaled> scaledProvider("scaled");

FutureProvider<int> slowProvider(
    [](Ref &ref) -> QCoro::Task<int> {
        // The watch has to come before the first co_await: once the build has suspended, watch
        // throws. The copied `base` also keeps this run on the input it started with, even if the
        // counter changes during the wait.
        const int base = ref.watch(counterProvider);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
        // A negative counter is the tests' way to make an asynchronous build fail after it has
        // suspended, so the failure arrives through the future and not from the read that started
        // it.
        if (base < 0) {
            throw Error(QStringLiteral("negative"));
        }
        co_return base * 10;
    },
    "slow");

// Each key gets its own provider. The inner lambda captures the name by value because it runs
// later, and again on each rebuild, when the reference passed to the factory may no longer be
// valid.
Family<QString, Provider<QString>> greetingFamily([](const QString &name) {
    return std::make_unique<Provider<QString>>([name](Ref &ref) {
        return name + QString::number(ref.watch(counterProvider));
    }, QString(), /*autoDispose=*/true);
});

// Delivers deferred work such as dispose checks without waiting for timers to run out. The second
// pass gives a turn to work that was queued while the first one ran.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The timer lives in the coroutine's frame and so stays alive for the whole wait. The task starts
// running when it is called, so the time counts from the call and not from the co_await.
QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// --- asynchronous builds that outlive their value ---------------------------------------------

struct LateBuild {
    // Set after the other fields, so a test that waits for it can then read them all.
    bool ended = false;
    int memberAfterAwait = 0;
    QString refFailure;
};
LateBuild lateBuild;

// Its build is still waiting when the test drops the value or the whole container. It then touches
// a member and the Ref, which works only if both objects are kept alive until the coroutine ends.
class LateNotifier : public AsyncNotifier<int> {
public:
    QCoro::Task<int> build() override
    {
        // Taken before the wait, so that what is tried afterwards is a Ref obtained while the
        // value still existed.
        Ref &r = ref();
        auto pause = sleepMs(100); // far longer than the test takes to drop the value
        co_await std::move(pause);
        lateBuild.memberAfterAwait = member_; // a freed notifier would be a use after free here
        try {
            // The value is gone by now, so this read must throw. The message is stored for the
            // test to inspect, because nobody awaits this build's result any more.
            r.read(counterProvider);
        } catch (const std::logic_error &e) {
            lateBuild.refFailure = QString::fromUtf8(e.what());
        }
        lateBuild.ended = true;
        co_return member_;
    }

private:
    int member_ = 42;
};
AsyncNotifierProvider<LateNotifier> lateNotifierProvider("lateNotifier", /*autoDispose=*/true);

// The same scenario for a plain function. The coroutine frame holds `ref` only as a reference, so
// the Ref itself has to outlive the 100 ms wait.
QCoro::Task<int> lateFuture(Ref &ref)
{
    auto pause = sleepMs(100); // far longer than the test takes to drop the value
    co_await std::move(pause);
    // There is no member to read here. Storing the same 42 lets the test use one check for both
    // kinds of build.
    lateBuild.memberAfterAwait = 42;
    try {
        ref.read(counterProvider);
    } catch (const std::logic_error &e) {
        lateBuild.refFailure = QString::fromUtf8(e.what());
    }
    lateBuild.ended = true;
    co_return 1;
}
FutureProvider<int> lateFutureProvider(lateFuture, "lateFuture", /*autoDispose=*/true);

// Breaks the rule on purpose: the watch comes after a suspension. The resulting std::logic_error
// leaves through the task and reaches whoever awaits the future.
QCoro::Task<int> watchAfterAwait(Ref &ref)
{
    auto pause = sleepMs(1);
    co_await std::move(pause);
    co_return ref.watch(counterProvider);
}
FutureProvider<int> watchAfterAwaitProvider(watchAfterAwait, "watchAfterAwait");

// --- superseded builds -----------------------------------------------------------------------

class Source : public Notifier<int> {
public:
    int build() override { return 1; }
    void set(int v) { setState(v); }
};
NotifierProvider<Source> sourceProvider("source");

// One entry for each Reporting build that resumes, in the order they resume, which is not the
// order they started.
QList<bool> supersededMounted;

class Reporting : public AsyncNotifier<int> {
public:
    QCoro::Task<int> build() override
    {
        const int source = ref().watch(sourceProvider);
        // The first build, with source 1, waits 60 ms and a later one just 5 ms. A build started
        // by set(2) therefore finishes first, and the old one resumes when a newer result is
        // already in place.
        auto pause = sleepMs(source == 1 ? 60 : 5);
        co_await std::move(pause);
        supersededMounted << isMounted();
        // A current build publishes twice: with source 2 listeners hear 200 from here and then 2
        // from the co_return. A superseded build runs the same lines, but its 100 and its 1 must
        // reach nobody.
        setState(AsyncValue<int>::data(source * 100));
        co_return source;
    }
};
AsyncNotifierProvider<Reporting> reportingProvider("reporting");

// --- failures during notification -----------------------------------------------------------

Provider<int> fragileProvider(
    [](Ref &ref) {
        const int v = ref.watch(counterProvider);
        // 11 is what one increment from the initial 10 gives, so a single step makes this
        // dependent fail and the next step, to 12, lets it recover.
        if (v == 11) {
            throw Error(QStringLiteral("eleven"));
        }
        return v;
    },
    "fragile");

class Flaky : public Notifier<int> {
public:
    // Static, so that a test can make the very first build fail before any notifier object exists.
    static inline bool fail = false;
    int build() override
    {
        if (fail) {
            throw Error(QStringLiteral("flaky build"));
        }
        return 1;
    }
    void set(int v) { setState(v); }
};
NotifierProvider<Flaky> flakyProvider("flaky");

// --- propagation -----------------------------------------------------------------------------

QStringList buildLog;

// Together with rightProvider and diamondProvider this forms a diamond over sourceProvider. With
// source 1 the sum is 2 + 10 = 12, and with source 2 it is 3 + 20 = 23.
Provider<int> leftProvider(
    [](Ref &ref) {
        buildLog << "left";
        return ref.watch(sourceProvider) + 1;
    },
    "left");
Provider<int> rightProvider(
    [](Ref &ref) {
        buildLog << "right";
        return ref.watch(sourceProvider) * 10;
    },
    "right");
Provider<int> diamondProvider(
    [](Ref &ref) {
        const int sum = ref.watch(leftProvider) + ref.watch(rightProvider);
        // Logged after both watches, so an input built on demand from inside this build still
        // appears ahead of it.
        buildLog << "diamond";
        return sum;
    },
    "diamond");

// Declared ahead because cycleB's lambda names cycleA before its definition. Neither lambda runs
// during static initialisation, so the order in which the two globals are constructed does not
// matter.
extern Provider<int> cycleA;
Provider<int> cycleB([](Ref &ref) { return ref.watch(cycleA) + 1; }, "cycleB");
Provider<int> cycleA([](Ref &ref) { return ref.watch(cycleB) + 1; }, "cycleA");
// Naming the provider inside its own initialiser is fine, since the lambda runs on the first read,
// when the object is complete.
Provider<int> selfRead([](Ref &ref) { return ref.read(selfRead) + 1; }, "selfRead");
Provider<int> selfWatch([](Ref &ref) { return ref.watch(selfWatch) + 1; }, "selfWatch");

int familyBuilds = 0;
// With the counter at its initial 10, member k holds k + 10. The members are auto-disposed, so
// reading one without listening to it leaves it to be dropped in a later event-loop turn.
Family<int, Provider<int>> numberFamily([](const int &key) {
    return std::make_unique<Provider<int>>(
        [key](Ref &ref) {
            ++familyBuilds;
            return key + ref.watch(counterProvider);
        },
        QStringLiteral("number"), /*autoDispose=*/true);
});

// --- teardown --------------------------------------------------------------------------------

QStringList disposeLog;
Provider<int> databaseProvider(
    [](Ref &ref) {
        ref.onDispose([] { disposeLog << "database"; });
        return 1;
    },
    "database");
Provider<int> repositoryProvider(
    [](Ref &ref) {
        // Captures the Ref by reference, so it must still exist when the callback runs. The name
        // is logged before the read, because the read throws and nothing after it would run.
        ref.onDispose([&ref] {
            disposeLog << "repository";
            ref.read(databaseProvider); // fails: the value is going away
        });
        return ref.watch(databaseProvider) + 1;
    },
    "repository");

// Calls watch from a mutator. The throw happens while the argument is evaluated, so setState is
// never reached and the state stays 1.
class Sneaky : public Notifier<int> {
public:
    int build() override { return 1; }
    void sneak() { setState(ref().watch(counterProvider)); }
};
NotifierProvider<Sneaky> sneakyProvider("sneaky");

// Counts copies of a state.
struct Counted {
    // Only the copy constructor and copy assignment raise this. Moves are defaulted and cost
    // nothing, so a count of 0 means the state was passed on by move or by reference alone.
    static inline int copies = 0;
    int value = 0;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted &other) : value(other.value) { ++copies; }
    Counted(Counted &&) = default;
    Counted &operator=(const Counted &other)
    {
        value = other.value;
        ++copies;
        return *this;
    }
    Counted &operator=(Counted &&) = default;
    // Compares the value alone, so the copy count has no influence on whether two states are
    // equal.
    bool operator==(const Counted &other) const { return value == other.value; }
};
class CountedNotifier : public Notifier<Counted> {
public:
    Counted build() override { return Counted(0); }
    void set(int v) { setState(Counted(v)); }
};
NotifierProvider<CountedNotifier> countedProvider("counted");

// Counts the deferred calls delivered to an object.
class MetaCallCounter : public QObject {
public:
    int calls = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt delivers queued method calls to an object as events of this type.
        if (event->type() == QEvent::MetaCall) {
            ++calls;
        }
        // Returning false lets the event go on to its receiver, so counting the calls does not
        // stop them.
        return false;
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of a
// data-driven one, so no test depends on the counters or logs of another.
class TestProvider : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        builds = 0;
        disposed = 0;
        familyBuilds = 0;
        lateBuild = {};
        supersededMounted.clear();
        buildLog.clear();
        disposeLog.clear();
        // setStateClearsBuildError leaves this true, and without the reset later Flaky builds
        // would throw as well.
        Flaky::fail = false;
        // The temporary data folder is made before diagnostics start, and cleanup() goes the other
        // way round, so logging is reset before the folder object goes.
        appData_ = std::make_unique<test::TempAppData>();
        Diagnostics::init();
    }

    void cleanup()
    {
        Diagnostics::resetForTesting();
        appData_.reset();
    }

    // Start-up work held for the first frame: at once when nothing is awaited; held, in order,
    // until the frame is shown; dropped when its object went first; queued while the held work
    // runs it runs at once.
    void firstFrameGateHoldsWorkUntilShown()
    {
        std::vector<int> ran;
        QObject alive;
        afterFirstFrame(&alive, [&] { ran.push_back(1); });
        QCOMPARE(ran, std::vector<int>{1});

        // Before this call nothing is awaited and work ran at once. From here on it is queued
        // until firstFrameShown().
        awaitFirstFrame();
        afterFirstFrame(&alive, [&] {
            ran.push_back(2);
            // Registered while the queue is being worked off, so it runs on the spot. That is why
            // 3 comes before 4 in the result, although 4 was queued earlier.
            afterFirstFrame(&alive, [&] { ran.push_back(3); });
        });
        {
            QObject gone;
            // The object dies at the end of this scope, before the frame is shown, so 99 must
            // never appear.
            afterFirstFrame(&gone, [&] { ran.push_back(99); });
        }
        afterFirstFrame(&alive, [&] { ran.push_back(4); });
        QCOMPARE(ran, std::vector<int>{1});

        firstFrameShown();
        QCOMPARE(ran, (std::vector<int>{1, 2, 3, 4}));
        // A second announcement changes nothing: the held work does not run again, and later work
        // still runs at once.
        firstFrameShown();
        afterFirstFrame(&alive, [&] { ran.push_back(5); });
        QCOMPARE(ran, (std::vector<int>{1, 2, 3, 4, 5}));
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
        // watch on the container both returns the current value, 10 * 3 = 30, and registers the
        // callback. The callback does not hear that first value.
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
        // Taken after the listen and the read, so the check holds whichever of the two ran the
        // first build.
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
            // The value has a listener, so the dispose check of this turn must leave it alone.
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
        // The value is still listened to. The one disposal belongs to the first build, whose
        // callback ran when the increment replaced its result.
        QCOMPARE(disposed, 1);
    }

    void overridesReplaceBuild()
    {
        // The first override fixes a value outright, and the second swaps the factory that makes
        // the notifier object. The replaced Counter still runs its own build(), hence the 10.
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
        // No event loop has run since set(2), so the new build is still waiting. The value reports
        // loading and keeps the old 100 beside it until 2 * 10 = 20 arrives.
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
        // Nothing has read or listened to the value before, so asking for the future is what
        // starts the build.
        QCOMPARE(test::await(c.future(slowProvider)), 100);
        ProviderContainer other;
        QObject owner;
        QList<bool> loading;
        other.listen(slowProvider, &owner, [&](const AsyncValue<int> &v) { loading << v.isLoading(); });
        // Exactly one entry is expected: the initial loading state is not announced to the
        // listener, just the finished result.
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
        // Lets events the first build may have left pending be handled before the value is checked
        // again. Its result would have been 100.
        settle();
        QCOMPARE(c.read(slowProvider).value(), 30);
    }

    void familyMembersAreIndependent()
    {
        ProviderContainer c;
        QCOMPARE(c.read(greetingFamily(QStringLiteral("a"))), QStringLiteral("a10"));
        QCOMPARE(c.read(greetingFamily(QStringLiteral("b"))), QStringLiteral("b10"));
        // Asking twice for one key must give the same provider object, since a container could not
        // otherwise find the value it already holds.
        QCOMPARE(&greetingFamily(QStringLiteral("a")), &greetingFamily(QStringLiteral("a")));
        // The override receives the key and returns a build function for that member. It does not
        // watch the counter, so the result is "xa" with no number.
        ProviderContainer o({greetingFamily.overrideWith([](const QString &key) -> Provider<QString>::BuildFn {
            return [key](Ref &) { return QStringLiteral("x") + key; };
        })});
        QCOMPARE(o.read(greetingFamily(QStringLiteral("a"))), QStringLiteral("xa"));
    }

    void buildFailureIsRethrownOnRead()
    {
        // Declared before the container, so the provider outlives the values made from it.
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
        // The listener's value was dropped in settle(), and the subscription made inside its build
        // must have gone with it, so this change is not heard.
        c.notifier(counterProvider).increment();
        QCOMPARE(heard, 1);
    }

    // An asynchronous build that resumes after its value was dropped still finds its notifier
    // and its Ref, and the Ref refuses to work.
    void asyncBuildOutlivesItsValue_data()
    {
        // The four rows cross the kind of build with the way its value is lost.
        QTest::addColumn<bool>("notifier");
        QTest::addColumn<bool>("destroyContainer");
        QTest::newRow("notifier, auto-disposed") << true << false;
        QTest::newRow("notifier, container destroyed") << true << true;
        QTest::newRow("future, auto-disposed") << false << false;
        QTest::newRow("future, container destroyed") << false << true;
    }
    void asyncBuildOutlivesItsValue()
    {
        QFETCH(bool, notifier);
        QFETCH(bool, destroyContainer);
        // The two providers have different types, so both are cast to their common base for the
        // conditional expression and for the exists() check.
        const ProviderBase &provider = notifier ? static_cast<const ProviderBase &>(lateNotifierProvider)
                                                : static_cast<const ProviderBase &>(lateFutureProvider);
        {
            ProviderContainer c;
            if (notifier) {
                c.read(lateNotifierProvider);
            } else {
                c.read(lateFutureProvider);
            }
            // In the other rows the container itself is destroyed at the end of this scope, while
            // the build is still waiting.
            if (!destroyContainer) {
                settle(); // nobody listens: the value is dropped while its build waits
                QVERIFY(!c.exists(provider));
                QVERIFY(!lateBuild.ended);
            }
        }
        // Runs the event loop until the 100 ms wait is over and the build has finished without its
        // value.
        QTRY_VERIFY(lateBuild.ended);
        QCOMPARE(lateBuild.memberAfterAwait, 42);
        QVERIFY2(lateBuild.refFailure.contains(QStringLiteral("disposed")), qPrintable(lateBuild.refFailure));
    }

    // `watch` belongs to the build: after its first await, or in a mutator, it throws and
    // leaves the value's dependencies alone.
    void watchOutsideBuildIsRejected()
    {
        ProviderContainer c;
        try {
            test::await(c.future(watchAfterAwaitProvider));
            QFAIL("watch after an await was accepted");
        } catch (const std::logic_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("outside its build")), e.what());
        }
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.notifier(sneakyProvider).sneak());
        c.notifier(counterProvider).set(50);
        // Had the mutator's setState been reached, the state would be 10, the counter's value at
        // that time.
        QCOMPARE(c.read(sneakyProvider), 1); // not rebuilt from the counter
    }

    // An older build that resumes after a newer one publishes nothing.
    void supersededBuildPublishesNothing()
    {
        ProviderContainer c;
        QObject owner;
        QList<int> heard;
        c.listen(reportingProvider, &owner, [&](const AsyncValue<int> &v) {
            // Skips the loading state, which carries no new result, so `heard` lists published
            // results alone.
            if (v.isData()) {
                heard << v.value();
            }
        });
        c.notifier(sourceProvider).set(2); // the first build (slow) is superseded at once
        QTRY_COMPARE(supersededMounted.size(), 2);
        settle();
        QCOMPARE(heard, (QList<int>{200, 2}));
        // The newer build resumes first and is mounted. The older one resumes after its 60 ms and
        // finds itself unmounted.
        QCOMPARE(supersededMounted, (QList<bool>{true, false}));
        QCOMPARE(c.read(reportingProvider).value(), 2);
    }

    // A failing rebuild or listener is logged under the provider's name; the mutator returns
    // normally and every other listener still hears the change.
    void failuresDuringNotificationStayInside_data()
    {
        QTest::addColumn<bool>("throwingListener");
        QTest::addColumn<QString>("logged");
        QTest::newRow("dependent build fails") << false << "provider fragile: build failed";
        QTest::newRow("listener throws") << true << "provider counter: listener failed";
    }
    void failuresDuringNotificationStayInside()
    {
        QFETCH(bool, throwingListener);
        QFETCH(QString, logged);
        ProviderContainer c;
        QObject owner;
        QList<int> fragileHeard;
        QList<int> counterHeard;
        c.listen(fragileProvider, &owner, [&](const int &v) { fragileHeard << v; });
        if (throwingListener) {
            // Registered ahead of the recording listener, so a failure that stopped the round of
            // notifications would show up as a missing entry below.
            c.listen(counterProvider, &owner, [](const int &) { throw Error(QStringLiteral("listener")); });
        }
        c.listen(counterProvider, &owner, [&](const int &v) { counterHeard << v; });
        if (throwingListener) {
            // Goes straight to 12, because 11 would make fragileProvider fail too and mix the two
            // cases.
            c.notifier(counterProvider).set(12);
        } else {
            c.notifier(counterProvider).increment(); // 11: the dependent's build fails
        }
        QCOMPARE(counterHeard, QList<int>{throwingListener ? 12 : 11});
        QCOMPARE(fragileHeard, throwingListener ? QList<int>{12} : QList<int>{});
        QVERIFY2(logText().contains(logged), qPrintable(logText()));
        if (!throwingListener) {
            // The failure stays with the value: the mutator did not throw, but reading the value
            // does.
            QVERIFY_THROWS_EXCEPTION(Error, c.read(fragileProvider));
            c.notifier(counterProvider).increment();
            QCOMPARE(fragileHeard, QList<int>{12}); // recovers with the next change
        }
    }

    // The waiters of an asynchronous value are resumed even when a listener of it throws.
    void throwingListenerOfAsyncValueLeavesWaitersAndOthers()
    {
        ProviderContainer c;
        QObject owner;
        int laterListener = 0;
        c.listen(slowProvider, &owner, [](const AsyncValue<int> &v) {
            // Throws on the finished result alone, which is the moment the future's waiter must be
            // resumed as well.
            if (v.isData()) {
                throw Error(QStringLiteral("listener"));
            }
        });
        c.listen(slowProvider, &owner, [&](const AsyncValue<int> &v) { laterListener += v.isData(); });
        QCOMPARE(test::await(c.future(slowProvider)), 100);
        QCOMPARE(laterListener, 1);
        QVERIFY(logText().contains(QStringLiteral("provider slow: listener failed")));
    }

    // After a failed build, setState gives a readable value again.
    void setStateClearsBuildError()
    {
        Flaky::fail = true;
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(Error, c.read(flakyProvider));
        QList<int> heard;
        auto subscription = c.subscribe(flakyProvider, [&](const int &v) { heard << v; });
        // Flaky::fail is still true, so a rebuild would throw. The 5 can come only from setState,
        // which must work although the first build never gave a state.
        c.notifier(flakyProvider).set(5);
        QCOMPARE(c.read(flakyProvider), 5);
        QCOMPARE(c.notifier(flakyProvider).state(), 5);
        QCOMPARE(heard, QList<int>{5});
    }

    // One change of a shared source rebuilds a value that sees it twice once, with both sides
    // already new, and notifies once.
    void diamondRebuildsOnceWithConsistentInputs()
    {
        ProviderContainer c;
        QList<QPair<int, int>> heard;
        auto subscription =
            c.subscribe(diamondProvider, [&](const int &previous, const int &next) { heard << qMakePair(previous, next); });
        QCOMPARE(c.read(diamondProvider), 2 + 10);
        buildLog.clear();
        c.notifier(sourceProvider).set(2);
        // A single pair shows that both inputs were new. Rebuilding with one side old would have
        // given 3 + 10 = 13 or 2 + 20 = 22 on the way.
        QCOMPARE(heard, (QList<QPair<int, int>>{{12, 23}}));
        QCOMPARE(buildLog, (QStringList{"left", "right", "diamond"}));
    }

    // A value watching many values of one source: one rebuild and one notification per change.
    void fanInRebuildsOncePerChange()
    {
        constexpr int kWatched = 1000;
        // The parts and the sum provider are declared before the container, so they are destroyed
        // after the values it holds.
        std::vector<std::unique_ptr<Provider<int>>> parts;
        for (int i = 0; i < kWatched; ++i) {
            parts.push_back(std::make_unique<Provider<int>>([i](Ref &ref) { return ref.watch(sourceProvider) + i; }));
        }
        int sumBuilds = 0;
        Provider<long long> sum([&](Ref &ref) {
            ++sumBuilds;
            long long total = 0;
            for (const auto &part : parts) {
                total += ref.watch(*part);
            }
            return total;
        });
        ProviderContainer c;
        int notified = 0;
        auto subscription = c.subscribe(sum, [&](const long long &) { ++notified; });
        c.notifier(sourceProvider).set(2);
        // One first build plus one for the change, although all 1000 watched parts changed at
        // once.
        QCOMPARE(sumBuilds, 2);
        QCOMPARE(notified, 1);
        // Each part is 2 + i, so the total is 2 * 1000 + 1000 * 999 / 2 = 501500.
        QCOMPARE(c.read(sum), 2LL * kWatched + kWatched * (kWatched - 1) / 2);
    }

    // Values are rebuilt and notified in the order they were made, whatever their addresses.
    void rebuildOrderIsCreationOrder()
    {
        std::vector<std::unique_ptr<Provider<int>>> values;
        for (int i = 0; i < 6; ++i) {
            values.push_back(std::make_unique<Provider<int>>([i](Ref &ref) {
                buildLog << QString::number(i);
                return ref.watch(sourceProvider) + i;
            }));
        }
        // The providers are created in index order but first subscribed in this mixed order, so
        // sorting by index could not give the expected result.
        const std::vector<int> made = {4, 1, 5, 0, 3, 2};
        ProviderContainer c;
        QStringList notified;
        std::vector<Subscription> subscriptions;
        for (int i : made) {
            subscriptions.push_back(
                c.subscribe(*values[std::size_t(i)], [&notified, i](const int &) { notified << QString::number(i); }));
        }
        // The first builds ran during subscription and logged the same order, so they are cleared
        // to leave the rebuilds alone to be compared.
        buildLog.clear();
        c.notifier(sourceProvider).set(7);
        const QStringList expected = {"4", "1", "5", "0", "3", "2"};
        QCOMPARE(buildLog, expected);
        QCOMPARE(notified, expected);
    }

    // A value that needs itself is a clear error, not a read of an empty value.
    void cyclesAreErrors_data()
    {
        QTest::addColumn<const Provider<int> *>("provider");
        QTest::addColumn<QString>("message");
        // std::as_const makes each address a pointer to const, the exact type the column was
        // declared with. Reading cycleA builds cycleB, which watches cycleA again, so the message
        // names cycleA.
        QTest::newRow("two values watch each other") << &std::as_const(cycleA) << "cycleA read while it builds";
        QTest::newRow("reads itself") << &std::as_const(selfRead) << "selfRead read while it builds";
        QTest::newRow("watches itself") << &std::as_const(selfWatch) << "selfWatch read while it builds";
    }
    void cyclesAreErrors()
    {
        QFETCH(const Provider<int> *, provider);
        QFETCH(QString, message);
        ProviderContainer c;
        try {
            c.read(*provider);
            QFAIL("no error");
        } catch (const std::logic_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }

    void invalidatingAFamilyRebuildsEveryMember()
    {
        ProviderContainer c;
        QCOMPARE(c.read(numberFamily(1)), 11);
        QCOMPARE(c.read(numberFamily(2)), 12);
        int heard = 0;
        auto subscription = c.subscribe(numberFamily(2), [&](const int &, const int &) { ++heard; });
        familyBuilds = 0;
        c.invalidate(numberFamily);
        QCOMPARE(familyBuilds, 1); // the listened member at once
        QCOMPARE(c.read(numberFamily(1)), 11);
        QCOMPARE(familyBuilds, 2); // the other on its next read
        QCOMPARE(heard, 0);        // same value
    }

    // Teardown disposes a dependent before what it depends on, even when the dependent was
    // read first; a read from an onDispose during teardown fails without ending the process.
    void teardownDisposesDependentsFirst()
    {
        {
            ProviderContainer c;
            QCOMPARE(c.read(repositoryProvider), 2);
        }
        // repositoryProvider reads databaseProvider while it is being torn down, which fails. Both
        // names are still logged, so the failure did not stop the rest of the teardown.
        QCOMPARE(disposeLog, (QStringList{"repository", "database"}));
        QVERIFY(logText().contains(QStringLiteral("provider repository: onDispose failed")));
    }

    // Dropped auto-dispose values leave no bookkeeping behind, and the dispose checks of one
    // event-loop turn run as one deferred call.
    void forgottenValuesLeaveNothingBehind()
    {
        // Providers outlive the containers that hold their values (globals in the till).
        Provider<int> overMember([](Ref &ref) { return ref.watch(numberFamily(1)) * 2; });
        ProviderContainer c;
        MetaCallCounter counter;
        // The deferred dispose checks are delivered to the container's guard object, so filtering
        // its events counts them.
        c.guard()->installEventFilter(&counter);
        for (int key = 0; key < 500; ++key) {
            // Nobody listens to these members, so each read asks for a dispose check. The 500
            // requests must end up in one queued call.
            QCOMPARE(c.read(numberFamily(key)), key + 10);
        }
        QVERIFY(numberFamily.memberCount() >= 500);
        settle();
        QCOMPARE(counter.calls, 1);
        QCOMPARE(numberFamily.memberCount(), std::size_t(0));
        QVERIFY(!c.exists(numberFamily(3)));
        // Rebuilds of a listened value that keep watching an auto-dispose value queue nothing.
        int heard = 0;
        auto subscription = c.subscribe(overMember, [&](const int &) { ++heard; });
        settle();
        // Leaves out whatever the subscription itself queued, so that only the rebuilds below are
        // counted.
        counter.calls = 0;
        for (int i = 0; i < 100; ++i) {
            // Each step changes member 1 and therefore overMember, which gives the 100
            // notifications. Member 1 stays watched from one rebuild to the next, so it needs no
            // dispose check.
            c.notifier(counterProvider).increment();
        }
        settle();
        QCOMPARE(heard, 100);
        QCOMPARE(counter.calls, 0);
        QVERIFY(c.exists(numberFamily(1)));
    }

    // Listeners hear the previous and the next value; the handle ends a subscription; a
    // notification copies no state.
    void listenersHearPreviousAndNext()
    {
        ProviderContainer c;
        QObject owner;
        QList<QPair<int, int>> heard;
        SubscriptionHandle handle =
            c.listen(counterProvider, &owner, [&](const int &previous, const int &next) { heard << qMakePair(previous, next); });
        c.notifier(counterProvider).set(11);
        handle.cancel();
        QVERIFY(!handle.active());
        c.notifier(counterProvider).set(12);
        QCOMPARE(heard, (QList<QPair<int, int>>{{10, 11}}));

        std::vector<SubscriptionHandle> handles;
        int calls = 0;
        for (int i = 0; i < 3; ++i) {
            handles.push_back(c.listen(countedProvider, &owner, [&](const Counted &previous, const Counted &next) {
                // Adds 1 only for the exact pair 0 and 1, so a total of 3 means each of the three
                // listeners saw the right values.
                calls += previous.value == 0 && next.value == 1;
            }));
        }
        // Builds the first state before the count is reset, so copies made by the build do not
        // reach the check.
        c.read(countedProvider);
        Counted::copies = 0;
        c.notifier(countedProvider).set(1);
        QCOMPARE(calls, 3);
        QCOMPARE(Counted::copies, 0);
    }

private:
    QString logText() const
    {
        // The path is dereferenced without a check, so this may be called only while diagnostics
        // are running, that is between init() and cleanup(). A file that cannot be opened gives an
        // empty string, and the contains() checks then fail.
        QFile file(*Diagnostics::logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<test::TempAppData> appData_;
};

// QCoreApplication supplies the event loop that the timers, coroutines and deferred calls depend
// on.
CORVANE_TEST_MAIN(TestProvider, QCoreApplication)
#include "test_provider.moc"
