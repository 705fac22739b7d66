// Cost of one change travelling down a chain of 100 derived values to one listener: a notifier
// at the top, each value watching the one before it, a listener on the last one.

#include "core/provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A number set on the source passes through 100 providers, each adding 1, and the listener on the
// last one counts the calls and keeps the value. Warm-up changes run first, then five timed
// rounds, all drawing on one rising counter. The last value and the call count are checked before
// any figure is printed, and a mismatch ends with exit code 1.
constexpr int kChainLength = 100;
constexpr int kWarmupChanges = 2000;
constexpr int kChanges = 20000;
constexpr int kRounds = 5;

class Source : public corvane::Notifier<int> {
public:
    int build() override { return 0; }
    void set(int v) { setState(v); }
};

corvane::NotifierProvider<Source> sourceProvider("bench.source");

} // namespace

int main(int argc, char **argv)
{
    using namespace corvane;
    QCoreApplication app(argc, argv);

    std::vector<std::unique_ptr<Provider<int>>> chain;
    chain.push_back(std::make_unique<Provider<int>>([](Ref &ref) { return ref.watch(sourceProvider) + 1; },
                                                    QStringLiteral("bench.chain.0")));
    for (int i = 1; i < kChainLength; ++i) {
        // Points at the provider itself, which stays put when the vector of unique_ptr grows. The
        // chain is declared before the container, so it is destroyed after it.
        const Provider<int> *previous = chain.back().get();
        chain.push_back(std::make_unique<Provider<int>>(
            [previous](Ref &ref) { return ref.watch(*previous) + 1; }, QStringLiteral("bench.chain.%1").arg(i)));
    }

    ProviderContainer container;
    QObject owner;
    long long heard = 0;
    int last = 0;
    container.listen(*chain.back(), &owner, [&](const auto &...values) {
        ++heard;
        ((last = values), ...);
    });
    container.read(*chain.back());

    // Starts at 1 because build gives 0, so each set brings a new value.
    int next = 1;
    for (int i = 0; i < kWarmupChanges; ++i) {
        container.notifier(sourceProvider).set(next++);
    }
    std::vector<double> perChange;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kChanges; ++i) {
            container.notifier(sourceProvider).set(next++);
        }
        perChange.push_back(timer.nsecsElapsed() / 1000.0 / kChanges);
    }
    // next ends one past the last value set. With 2000 + 5 * 20000 = 102000 changes, last must be
    // 102100 and heard 102000, one call per change.
    if (last != next - 1 + kChainLength || heard != kWarmupChanges + kRounds * kChanges) {
        std::fprintf(stderr, "wrong result: last %d, heard %lld\n", last, heard);
        return 1;
    }
    std::sort(perChange.begin(), perChange.end());
    std::printf("provider chain of %d, one change to one listener: median %.2f us, best %.2f us "
                "(%d rounds of %d changes)\n",
                kChainLength, perChange[perChange.size() / 2], perChange.front(), kRounds, kChanges);
    return 0;
}
