#pragma once

// Writes whose outcome was left open and that were then seen landed, by record.
//
// A write that may have reached the cloud without the till hearing it (sendWrite, write_outcome.h)
// is read back through its settling window and, when the window ends unseen, after it (the
// owner of the write's mark keeps looking, more slowly: watchLateLanding). Whichever read sees it
// landed (the settling read, the late look, the read before the next write) tells this book, by
// the record's path ("taxes/5", "purchases/12", "tables/3", "sessions/register/2"); every screen
// showing that record reads it again (readAgainWhenLanded), so it shows what the cloud holds
// without Back or Refresh.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/write_outcome.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

class QObject;

namespace corvane {

// How many times a write left open on each record was seen landed this run.
struct RecordLandings {
    std::map<QString, quint64> seen;
    bool operator==(const RecordLandings &) const = default;
};

class RecordLandingsBook : public Notifier<RecordLandings> {
public:
    RecordLandings build() override { return {}; }
    // A write on the record at `path` whose outcome was open is seen landed.
    void landed(const QString &path);
};

extern NotifierProvider<RecordLandingsBook> recordLandedProvider;

// Runs `read` each time a write on a record named by `which` is seen landed, while `owner`
// lives: a path ("taxes/5": that record) or a prefix ending with "/" ("purchases/": every one).
void readAgainWhenLanded(ProviderContainer &container, QObject *owner, QString which, std::function<void()> read);
// Whether a write on a record named by `which` (as above) was seen landed between `before` and
// `after` (for what follows landings without a widget: a provider's own listener).
bool landedBetween(const RecordLandings &before, const RecordLandings &after, const QString &which);

// After a write's settling window ended with it unseen: reads it back with `readBack` every
// late interval through the late window while `stillOpen()` holds, and calls `landed(value)`
// once a read shows it. Ends quietly when the container goes.
QCoro::Task<> watchLateLanding(ProviderContainer *container, WriteReadBack readBack, std::function<bool()> stillOpen,
                               std::function<void(Json)> landed);

} // namespace corvane
