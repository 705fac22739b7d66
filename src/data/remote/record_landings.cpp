/*
 * Counts, per record path, the writes seen landed late, and lets listeners react when a count
 * moves. landed() publishes a new state with one count raised; readAgainWhenLanded() listens to
 * that state and asks landedBetween() whether the change concerns its record. watchLateLanding()
 * does not touch the counts: it hands the value it finds to its callback.
 */
#include "data/remote/record_landings.h"

#include "core/clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace corvane {

void RecordLandingsBook::landed(const QString &path)
{
    if (path.isEmpty()) {
        return;
    }
    RecordLandings next = state();
    ++next.seen[path];
    setState(std::move(next));
}

NotifierProvider<RecordLandingsBook> recordLandedProvider(QStringLiteral("recordLanded"));

bool landedBetween(const RecordLandings &before, const RecordLandings &after, const QString &which)
{
    // Counts are compared, not just presence, so a second landing on the same path (1 to 2) is a
    // change too.
    for (const auto &[path, count] : after.seen) {
        // "purchases/" matches "purchases/12", while "taxes/5" needs an exact match and so does
        // not catch "taxes/50".
        if (which.endsWith(QLatin1Char('/')) ? !path.startsWith(which) : path != which) {
            continue;
        }
        const auto was = before.seen.find(path);
        if (was == before.seen.end() || was->second != count) {
            return true;
        }
    }
    return false;
}

void readAgainWhenLanded(ProviderContainer &container, QObject *owner, QString which, std::function<void()> read)
{
    container.listen(recordLandedProvider, owner,
                     [which = std::move(which), read = std::move(read)](const RecordLandings &before, const RecordLandings &after) {
                         if (landedBetween(before, after, which)) {
                             read();
                         }
                     });
}

QCoro::Task<> watchLateLanding(ProviderContainer *container, WriteReadBack readBack, std::function<bool()> stillOpen,
                               std::function<void(Json)> landed)
{
    // The container is a raw pointer that may go away during a suspension, so `alive` is tested
    // before each later use of it.
    const QPointer<QObject> alive = container->guard();
    const WriteSettling settling = writeSettling();
    const Clock::Steady::time_point since = Clock::steadyNow();
    // With the defaults, 600000 ms at 15000 ms a pause gives at most 40 reads, the first after one
    // full pause.
    while (Clock::steadyNow() - since < std::chrono::milliseconds(settling.lateWindowMs)) {
        co_await Clock::sleepFor(std::chrono::milliseconds(settling.lateIntervalMs));
        if (!alive || container->isDestroying() || !stillOpen()) {
            co_return;
        }
        std::optional<Json> shown;
        try {
            auto reading = readBack();
            shown = co_await std::move(reading);
        } catch (...) {
            shown.reset(); // no answer: looked at again later
        }
        // Checked again because the read also suspends: the container or the open mark may have
        // gone meanwhile.
        if (!alive || container->isDestroying() || !stillOpen()) {
            co_return;
        }
        if (shown) {
            landed(std::move(*shown));
            co_return;
        }
    }
}

} // namespace corvane
