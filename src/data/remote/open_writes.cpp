/*
 * Books writes to the cloud so that one whose answer was lost is looked for before the same record
 * is written again. writeOnce adds an entry, reads the record, settles earlier writes that this
 * read shows, asks about those still open, then sends and closes its entry or leaves it open for
 * lookLate. OpenWrites is the state with its queries; OpenWritesBook copies it, changes the copy
 * and publishes it with setState. Ids grow in booking order, and comparisons between writes rest
 * on that. Coroutines test the container's guard after a wait before they touch the book again.
 * The functions near the end are rules by which a read-back recognises a write.
 */
#include "data/remote/open_writes.h"

#include "core/clock.h"
#include "core/same_money.h"
#include "core/task.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane {

// Gives a shared null value until a record has been filed, so callers can hold a reference in
// either case.
const Json &OpenWrite::recordBefore() const
{
    static const Json none;
    return before ? *before : none;
}

// An empty path names nothing, so two writes without a known path are not taken for writes on the
// same record.
bool OpenWrite::names(const QString &path) const
{
    return !path.isEmpty() && std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool OpenWrite::namesAny(const std::vector<QString> &others) const
{
    return std::any_of(others.begin(), others.end(), [this](const QString &path) { return names(path); });
}

// The test is on plain text: "orders/1" also covers "orders/12", so a prefix meant for one level
// has to end with its slash.
bool OpenWrite::under(const QString &prefix) const
{
    return std::any_of(paths.begin(), paths.end(), [&prefix](const QString &path) { return path.startsWith(prefix); });
}

// An entry is settling from add until it is settled or left open, which is the time in which a
// second write on the same paths is refused.
bool OpenWrites::settling(const std::vector<QString> &paths) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [&paths](const OpenWrite &write) { return write.settling && write.namesAny(paths); });
}

// Gives copies in booking order, so the caller can settle entries while walking the result, and
// the last one is the latest booked. An empty kind takes writes of any kind.
std::vector<OpenWrite> OpenWrites::leftOpen(const std::vector<QString> &paths, const QString &kind) const
{
    std::vector<OpenWrite> found;
    for (const OpenWrite &write : entries) {
        if (!write.settling && write.namesAny(paths) && (kind.isEmpty() || write.kind == kind)) {
            found.push_back(write);
        }
    }
    return found;
}

std::optional<QDateTime> OpenWrites::leftOpenSince(const QString &path, const QString &kind) const
{
    std::optional<QDateTime> latest;
    for (const OpenWrite &write : leftOpen(path, kind)) {
        if (!latest || write.sentAt > *latest) {
            latest = write.sentAt;
        }
    }
    return latest;
}

bool OpenWrites::anyUnder(const QString &prefix) const
{
    return std::any_of(entries.begin(), entries.end(), [&prefix](const OpenWrite &write) { return write.under(prefix); });
}

// A trailing slash makes `which` a prefix; without one it has to equal a path. "orders/" finds a
// write on "orders/7", "orders" does not.
bool OpenWrites::leftOpenOn(const QString &which) const
{
    const bool prefix = which.endsWith(QLatin1Char('/'));
    return std::any_of(entries.begin(), entries.end(), [&](const OpenWrite &write) {
        return !write.settling && (prefix ? write.under(which) : write.names(which));
    });
}

bool OpenWrites::settlingUnder(const QString &prefix) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [&prefix](const OpenWrite &write) { return write.settling && write.under(prefix); });
}

// Counts the other writes that may have changed the record since this one's first read: those open
// when it was sent, plus those that went later. With openAtSend 1 and ids {3, 5, 8} filed under
// the path, write 5 gets 1 + 1 = 2, as 8 alone lies past it.
int OpenWrites::othersBeside(const OpenWrite &write) const
{
    const auto found = went.find(write.paths.empty() ? QString() : write.paths.front());
    if (found == went.end()) {
        return write.openAtSend;
    }
    const auto later = std::distance(found->second.upper_bound(write.id), found->second.end());
    return write.openAtSend + static_cast<int>(later);
}

// Follows the same count as othersBeside, bodies open at the send first, later ones after. A later
// write whose body is not on file still adds a null, so the list stays as long as the count.
std::vector<Json> OpenWrites::othersSentBeside(const OpenWrite &write) const
{
    std::vector<Json> sent = write.sentBeside;
    const auto found = went.find(write.paths.empty() ? QString() : write.paths.front());
    if (found == went.end()) {
        return sent;
    }
    for (auto later = found->second.upper_bound(write.id); later != found->second.end(); ++later) {
        const auto body = wentSent.find(*later);
        sent.push_back(body == wentSent.end() ? Json() : body->second);
    }
    return sent;
}

// Collects what read-backs already showed for other landed writes with the same first path, so
// that a record matched to one write is not matched to a second.
std::vector<Json> OpenWrites::othersShownBeside(const OpenWrite &write) const
{
    std::vector<Json> shown;
    const QString own = write.paths.empty() ? QString() : write.paths.front();
    for (const auto &[id, landedWrite] : landed) {
        if (id != write.id && !own.isEmpty() && !landedWrite.write.paths.empty() && landedWrite.write.paths.front() == own) {
            shown.push_back(landedWrite.shown);
        }
    }
    return shown;
}

// The reading holds the address of write.kept, so `write` has to outlive it.
WriteReading OpenWrites::readingOf(const OpenWrite &write, const Json &now) const
{
    return WriteReading{write.recordBefore(), now, write.sent, othersBeside(write), othersSentBeside(write), &write.kept,
                        othersShownBeside(write)};
}

// The pointer leads into this OpenWrites' own list; callers that go on to change the book search a
// copy of the state.
const OpenWrite *OpenWrites::find(quint64 id) const
{
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const OpenWrite &write) { return write.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

// Finds writes that settle was told had landed. One that failed, was dropped unsent or got its
// answer directly gives null here.
const LandedWrite *OpenWrites::seenLanded(quint64 id) const
{
    const auto found = landed.find(id);
    return found == landed.end() ? nullptr : &found->second;
}

namespace {
// What went on a record matters only while one of its writes is open.
void forgetWentWithoutEntries(OpenWrites &book)
{
    // Just the first path counts, because readBefore files ids under that one.
    for (auto it = book.went.begin(); it != book.went.end();) {
        const QString &path = it->first;
        const bool named = std::any_of(book.entries.begin(), book.entries.end(),
                                       [&path](const OpenWrite &write) { return !write.paths.empty() && write.paths.front() == path; });
        it = named ? std::next(it) : book.went.erase(it);
    }
    // Has to follow the loop above, since it asks which ids are still filed. The body of a
    // finished write stays while its id does: settle needs it to see whether an older write landed
    // over it.
    for (auto it = book.wentSent.begin(); it != book.wentSent.end();) {
        const quint64 id = it->first;
        const bool kept = std::any_of(book.went.begin(), book.went.end(), [id](const auto &ids) { return ids.second.contains(id); });
        it = kept ? std::next(it) : book.wentSent.erase(it);
    }
}
} // namespace

// Books the write as settling at once, before its record is read, so a second write on the same
// paths is turned away during that read. The id returned is what the later calls use to find the
// entry.
quint64 OpenWritesBook::add(OpenWrite write)
{
    OpenWrites next = state();
    write.id = ++next_;
    write.settling = true;
    // A provisional time; readBefore replaces it with the moment of sending.
    if (!write.sentAt.isValid()) {
        write.sentAt = Clock::now();
    }
    next.entries.push_back(std::move(write));
    setState(std::move(next));
    return next_;
}

// Completes the entry just before the write is sent: the record it will be compared with, the
// names learnt from that record, and the other writes open beside it. Read-backs judge by these
// values, so they have to be in place before sending starts.
void OpenWritesBook::readBefore(quint64 id, Json before, std::vector<QString> morePaths, QDateTime sentAt, QString ownPath)
{
    OpenWrites next = state();
    for (OpenWrite &write : next.entries) {
        if (write.id != id) {
            continue;
        }
        write.before = std::make_shared<const Json>(std::move(before));
        for (QString &path : morePaths) {
            if (!path.isEmpty() && !write.names(path)) {
                write.paths.push_back(std::move(path));
            }
        }
        // The record's own path goes to the front, since `went`, `overtaken` and the othersBeside
        // queries go by the first path. It is taken out of its old place first so that it does not
        // stand twice.
        if (!ownPath.isEmpty()) {
            const auto own = std::find(write.paths.begin(), write.paths.end(), ownPath);
            if (own != write.paths.end()) {
                write.paths.erase(own);
            }
            write.paths.insert(write.paths.begin(), ownPath);
        }
        write.sentAt = std::move(sentAt);
        int others = 0;
        write.sentBeside.clear();
        // Runs after the paths are complete, so writes that share just a newly learnt name count
        // too. Settling and left-open entries both count, as either may still change the record.
        for (const OpenWrite &other : next.entries) {
            if (other.id != id && other.namesAny(write.paths)) {
                ++others;
                write.sentBeside.push_back(other.sent);
            }
        }
        write.openAtSend = others;
        // The write needs at least one path by now. Filing its id and body here is what lets
        // earlier writes see that it went after them.
        next.went[write.paths.front()].insert(id);
        next.wentSent[id] = write.sent;
    }
    setState(std::move(next));
}

// Called once the sender starts checking by read-back, so the entry shows that its answer did not
// come directly.
void OpenWritesBook::answerLost(quint64 id)
{
    changeEntry(id, [](OpenWrite &write) { write.answerLost = true; });
}

// Replaces the compared record and the value kept with it in one state change, so a reader does
// not see one of them without the other.
void OpenWritesBook::measuredAgainst(quint64 id, Json before, Json kept)
{
    changeEntry(id, [&](OpenWrite &write) {
        write.before = std::make_shared<const Json>(std::move(before));
        write.kept = std::move(kept);
    });
}

// Sets the state even when no entry has the id; callers that must not do so have to look first.
void OpenWritesBook::changeEntry(quint64 id, const std::function<void(OpenWrite &)> &change)
{
    OpenWrites next = state();
    for (OpenWrite &write : next.entries) {
        if (write.id == id) {
            change(write);
        }
    }
    setState(std::move(next));
}

// Writes the values for several entries in one state change. Ids without an entry are passed over,
// and an empty map leaves the state alone.
void OpenWritesBook::keep(const std::map<quint64, Json> &kept)
{
    if (kept.empty()) {
        return;
    }
    OpenWrites next = state();
    for (OpenWrite &write : next.entries) {
        if (const auto found = kept.find(write.id); found != kept.end()) {
            write.kept = found->second;
        }
    }
    setState(std::move(next));
}

// From here on leftOpen finds the entry, so a new write on the record leads to a question instead
// of being refused as under way.
void OpenWritesBook::leaveOpen(quint64 id)
{
    changeEntry(id, [](OpenWrite &write) { write.settling = false; });
}

// Takes the entry out without marking it landed. One that already landed is gone from the list, so
// this call then does nothing.
void OpenWritesBook::lookEnded(quint64 id)
{
    const OpenWrite *write = state().find(id);
    if (write && !write->settling) {
        settle(id);
    }
}

// Closes an entry. An unknown id is ignored, so when two reads both see a write, the second call
// changes nothing. With `landed`, the write is also remembered with the value that showed it,
// compared with later writes, and announced for its paths.
void OpenWritesBook::settle(quint64 id, bool landed, Json shown)
{
    OpenWrites next = state();
    const auto found = std::find_if(next.entries.begin(), next.entries.end(), [id](const OpenWrite &write) { return write.id == id; });
    if (found == next.entries.end()) {
        return;
    }
    // Copied because the erase further down ends `found`, while the paths are still needed for the
    // announcements.
    const std::vector<QString> paths = found->paths;
    if (landed && !paths.empty() && found->sent.is_object() && !found->sent.empty()) {
        // A later write on the record that went after this one and is done: this one, landing
        // now, put its older values over the later one's where they differ.
        const auto went = next.went.find(paths.front());
        std::optional<quint64> later;
        if (went != next.went.end()) {
            for (const quint64 other : went->second) {
                const bool done = std::none_of(next.entries.begin(), next.entries.end(), [other](const OpenWrite &w) { return w.id == other; });
                const auto sent = next.wentSent.find(other);
                // Skips this write itself, those booked before it and those still open. A failed
                // write has no body on file, so it cannot count as overtaken either.
                if (other <= id || !done || sent == next.wentSent.end() || !sent->second.is_object()) {
                    continue;
                }
                bool differs = false;
                // Keys that stand in just one of the bodies do not count. {"qty": 2} against
                // {"qty": 3} differs; {"qty": 2} against {"note": "x"} does not.
                for (const auto &[key, value] : found->sent.items()) {
                    const auto theirs = sent->second.find(key);
                    differs = differs || (theirs != sent->second.end() && *theirs != value);
                }
                if (differs && (!later || other > *later)) {
                    later = other;
                }
            }
        }
        if (later) {
            // Holds the time and kind of the write that landed late, with the body of the newest
            // finished write it differs from. If write 4 lands after 6 and 7 and differs from
            // both, the body of 7 is kept.
            next.overtaken[paths.front()] = OvertakenWrite{found->sentAt, found->kind, next.wentSent[*later]};
        }
    }
    if (landed) {
        // Kept light for the run: what tells the same write again (its kind, paths and body).
        OpenWrite kept = *found;
        kept.before.reset();
        kept.kept = Json();
        kept.sentBeside.clear();
        kept.shows.reset();
        next.landed[id] = LandedWrite{std::move(kept), std::move(shown)};
    }
    // Comes after the search for overtaken writes, since forgetting the record's ids first would
    // leave nothing to compare with.
    next.entries.erase(found);
    forgetWentWithoutEntries(next);
    setState(std::move(next));
    // Announced after setState, so whoever reacts by reading the book finds the write already
    // gone.
    if (landed) {
        auto &landings = ref().container().notifier(recordLandedProvider);
        for (const QString &path : paths) {
            landings.landed(path);
        }
    }
}

// Removes the id and body before settling, so the write no longer counts among those beside
// others, nor as a later write that an older one overtook.
void OpenWritesBook::failed(quint64 id)
{
    OpenWrites next = state();
    for (auto &[path, ids] : next.went) {
        ids.erase(id);
    }
    next.wentSent.erase(id);
    setState(std::move(next));
    settle(id);
}

// Marks left-open writes that need no further question; stillOpen passes over them, but they stay
// in the book and can still be seen landing. The state is set just when a mark changed.
void OpenWritesBook::answered(const std::vector<quint64> &ids)
{
    OpenWrites next = state();
    bool changed = false;
    for (OpenWrite &write : next.entries) {
        if (!write.settling && !write.answered && std::find(ids.begin(), ids.end(), write.id) != ids.end()) {
            write.answered = true;
            changed = true;
        }
    }
    if (changed) {
        setState(std::move(next));
    }
}

// Files the whole list under each path, replacing what an earlier question left there. This sits
// outside the published state, so noting it sets no new state.
void OpenWritesBook::noteAsked(const std::vector<QString> &paths, std::vector<quint64> ids)
{
    for (const QString &path : paths) {
        asked_[path] = ids;
    }
}

// Hands over the ids and forgets them, so a question serves one resend. If ids 3 and 4 were noted
// under two paths, asking for both paths gives 3 and 4 once.
std::vector<quint64> OpenWritesBook::takeAsked(const std::vector<QString> &paths)
{
    std::vector<quint64> ids;
    for (const QString &path : paths) {
        const auto found = asked_.find(path);
        if (found == asked_.end()) {
            continue;
        }
        for (const quint64 id : found->second) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
        asked_.erase(found);
    }
    return ids;
}

// Gives the note once and removes it; a second call for the path gives nothing until another late
// landing files a new one.
std::optional<OvertakenWrite> OpenWritesBook::takeOvertaken(const QString &path)
{
    OpenWrites next = state();
    const auto found = next.overtaken.find(path);
    if (found == next.overtaken.end()) {
        return std::nullopt;
    }
    OvertakenWrite overtaken = found->second;
    next.overtaken.erase(found);
    setState(std::move(next));
    return overtaken;
}

NotifierProvider<OpenWritesBook> openWritesProvider(QStringLiteral("openWrites"));

// Compares the entries outside `prefix` in order. Changes to finished writes, such as a new landed
// or overtaken note, do not make two books differ here.
bool sameBesides(const OpenWrites &a, const OpenWrites &b, const QString &prefix)
{
    const auto outside = [&prefix](const OpenWrites &book) {
        std::vector<const OpenWrite *> found;
        for (const OpenWrite &write : book.entries) {
            if (!write.under(prefix)) {
                found.push_back(&write);
            }
        }
        return found;
    };
    const std::vector<const OpenWrite *> left = outside(a);
    const std::vector<const OpenWrite *> right = outside(b);
    // Passing both ends makes lists of unequal length differ instead of reading past the shorter
    // one.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const OpenWrite *x, const OpenWrite *y) { return *x == *y; });
}

WriteUnderway::WriteUnderway() : Error(QString::fromUtf8(kWriteCheckingMessage)) {}

WriteNotChecked::WriteNotChecked() : Error(QString::fromUtf8(kWriteNotCheckedMessage)) {}

// Carries two ways to find out what happened: `recheck` reads the record again, `landing` asks the
// book without a read. The kind and time are those of the latest write in question, while
// `askingKind` is the kind of the one held back.
WriteLeftOpen::WriteLeftOpen(QString kind, QDateTime sentAt, std::function<QCoro::Task<bool>()> recheck, std::vector<quint64> asked,
                             QString askingKind, std::function<Landing()> landing)
    : Error(QStringLiteral("An earlier write may still reach the cloud")), kind_(std::move(kind)), sentAt_(std::move(sentAt)),
      recheck_(std::move(recheck)), asked_(std::move(asked)), askingKind_(std::move(askingKind)), landing_(std::move(landing))
{
}

namespace {

// The container is going: whatever was under way ends without a word.
class BookGone : public Error {
public:
    BookGone() : Error(QStringLiteral("The till is closing")) {}
};

// A rule of the write's own decides when there is one; otherwise kind and body both have to be
// equal.
bool sameWrite(const BookedWrite &write, const OpenWrite &earlier)
{
    if (write.sameAs) {
        return write.sameAs(earlier);
    }
    return earlier.kind == write.kind && earlier.sent == write.sent;
}

// Reads the writes left open on `paths` against `now`, each by its own read-back (the book read
// afresh for each, so that one seen is known to the next): those seen go (landed). Gives the
// value that showed the first one `wanted` holds for.
std::optional<Json> settleSeenWhere(ProviderContainer &container, const std::vector<QString> &paths, const Json &now, quint64 own,
                                    const std::function<bool(const OpenWrite &)> &wanted)
{
    std::optional<Json> wantedShown;
    const std::vector<OpenWrite> open = container.read(openWritesProvider).leftOpen(paths);
    for (const OpenWrite &candidate : open) {
        const OpenWrites book = container.read(openWritesProvider);
        const OpenWrite *earlier = book.find(candidate.id);
        // An entry settled earlier in this walk is gone, one without a rule cannot be recognised,
        // and a settling one still belongs to the writeOnce that sent it.
        if (!earlier || earlier->id == own || !earlier->shows || earlier->settling) {
            continue;
        }
        if (std::optional<Json> shown = (*earlier->shows)(book.readingOf(*earlier, now))) {
            // Copied before the value is moved into settle. The walk goes on after a match, so the
            // remaining writes are tested against the same read.
            if (!wantedShown && wanted && wanted(*earlier)) {
                wantedShown = *shown;
            }
            container.notifier(openWritesProvider).settle(earlier->id, true, std::move(*shown));
        }
    }
    return wantedShown;
}

// Reads the earlier writes left open on `write`'s record against `now`: those seen go (landed).
// Gives whether one of them was `write` itself, sent before, with the value that shows it.
std::optional<Json> settleSeen(ProviderContainer &container, const BookedWrite &write, const Json &now, quint64 own)
{
    return settleSeenWhere(container, write.paths, now, own, [&write](const OpenWrite &earlier) { return sameWrite(write, earlier); });
}

// The earlier writes left open on `write`'s record that hold it back (BookedWrite::asksAbout),
// but for those a question was already answered about (OpenWrite::answered).
std::vector<OpenWrite> stillOpen(ProviderContainer &container, const BookedWrite &write, quint64 own)
{
    std::vector<OpenWrite> open = container.read(openWritesProvider).leftOpen(write.paths);
    open.erase(std::remove_if(open.begin(), open.end(),
                              [own, &write](const OpenWrite &earlier) {
                                  return earlier.id == own || earlier.answered || (write.asksAbout && !write.asksAbout(earlier));
                              }),
               open.end());
    return open;
}

// One of the entries `asked` about that is gone from the book, seen landed by another read (its
// late look, the read before another write), and was this same write sent before: what that
// read showed.
std::optional<Json> askedSeenLanded(ProviderContainer &container, const BookedWrite &write, const std::vector<quint64> &asked)
{
    const OpenWrites book = container.read(openWritesProvider);
    for (const quint64 id : asked) {
        // An entry still in the book has not been decided. One that is gone without having landed
        // is not found by seenLanded and is passed over as well.
        if (book.find(id)) {
            continue;
        }
        if (const LandedWrite *landed = book.seenLanded(id); landed && sameWrite(write, landed->write)) {
            return landed->shown;
        }
    }
    return std::nullopt;
}

// What became of the entries `asked` about, by the book alone: the first of them seen landed
// since decides (this same write, or a record that now needs nothing: thisWrite; else another).
WriteLeftOpen::Landing askedLanding(ProviderContainer &container, const BookedWrite &write, const std::vector<quint64> &asked)
{
    const OpenWrites book = container.read(openWritesProvider);
    for (const quint64 id : asked) {
        if (book.find(id)) {
            continue;
        }
        if (const LandedWrite *landed = book.seenLanded(id)) {
            // A landed write of another kind can still leave nothing to do, so the value that
            // showed it is tested too.
            const bool done = sameWrite(write, landed->write) || (write.nothingToDo && write.nothingToDo(landed->shown));
            return done ? WriteLeftOpen::Landing::thisWrite : WriteLeftOpen::Landing::another;
        }
    }
    return WriteLeftOpen::Landing::none;
}

// The read after "… again": true when this same write, sent before, has landed (this read shows
// it, or one of the entries asked about was seen landed since the question by another read) or
// the record needs nothing; false when the write is to go again. An earlier write of another
// kind or body seen landed does not stand for this one: it goes.
QCoro::Task<bool> recheckOpen(ProviderContainer *container, BookedWrite write, std::vector<quint64> asked)
{
    const QPointer<QObject> alive = container->guard();
    auto reading = write.read();
    const Json now = co_await std::move(reading);
    // `alive` has to be tested first: once it is null the container is gone and must not be asked
    // whether it is being destroyed.
    if (!alive || container->isDestroying()) {
        throw BookGone();
    }
    // The 0 stands for no entry of its own, since this check runs without booking a write.
    if (settleSeen(*container, write, now, 0)) {
        co_return true;
    }
    if (askedSeenLanded(*container, write, asked)) {
        co_return true;
    }
    if (write.nothingToDo && write.nothingToDo(now)) {
        co_return true;
    }
    co_return false;
}

// After the window: looks at the write now and then; once it shows, its entry goes (landed).
// When the look ends without seeing it, so does the entry (its end of life).
QCoro::Task<> lookLate(ProviderContainer *container, quint64 id, WriteReadBack readBack)
{
    const QPointer<QObject> alive = container->guard();
    // Tells the watch whether looking still makes sense. It stops once the entry was settled by
    // another read or the container has gone.
    auto open = [container, alive, id]() {
        if (!alive || container->isDestroying()) {
            return false;
        }
        const OpenWrites book = container->read(openWritesProvider);
        const OpenWrite *write = book.find(id);
        return write && !write->settling;
    };
    auto landed = [container, alive, id](Json shown) {
        if (alive && !container->isDestroying()) {
            container->notifier(openWritesProvider).settle(id, true, std::move(shown));
        }
    };
    co_await watchLateLanding(container, std::move(readBack), std::move(open), std::move(landed));
    if (alive && !container->isDestroying()) {
        container->notifier(openWritesProvider).lookEnded(id);
    }
}

// An entry as it stood when its write went: its read-back goes on by it once the book is gone
// (the till closing while the write's answer is read back).
struct SentEntry {
    std::shared_ptr<const WriteShows> shows;
    Json before;
    Json sent;
    int othersOpen = 0;
    std::vector<Json> othersSent;
    Json kept;
    std::vector<Json> othersShown;
};

// The read-back of entry `id`: reads the record and asks the entry's own rule. `alive` guards
// the container, which may be gone by the time the write is read back.
QCoro::Task<std::optional<Json>> readBackOf(ProviderContainer *container, QPointer<QObject> alive, quint64 id,
                                            std::function<QCoro::Task<Json>()> read, std::shared_ptr<const SentEntry> kept)
{
    auto reading = read();
    const Json now = co_await std::move(reading);
    // Without the book the entry is judged by the copy taken when it was sent, so the count of
    // other writes stays as it was then.
    if (!alive || container->isDestroying()) {
        if (!kept->shows) {
            co_return std::nullopt;
        }
        co_return (*kept->shows)(
            WriteReading{kept->before, now, kept->sent, kept->othersOpen, kept->othersSent, &kept->kept, kept->othersShown});
    }
    const OpenWrites book = container->read(openWritesProvider);
    const OpenWrite *write = book.find(id);
    // Another read may have settled the entry during the wait; this read then reports nothing.
    if (!write || !write->shows) {
        co_return std::nullopt;
    }
    co_return (*write->shows)(book.readingOf(*write, now));
}

} // namespace

// Takes one write from booking to its end. Until `sent` is set, each way out removes the entry and
// nothing has reached the cloud. After that the entry is settled on an answer, left open when the
// outcome is unknown, or taken out as failed. `again` lets it go over earlier writes that would
// otherwise raise WriteLeftOpen.
QCoro::Task<WriteDone> writeOnce(ProviderContainer *container, BookedWrite write, std::function<void()> checking, bool again)
{
    const QPointer<QObject> alive = container->guard();
    if (!alive || container->isDestroying()) {
        throw BookGone();
    }
    // No wait lies between this check and add, so another coroutine on the same thread cannot book
    // the paths in between.
    if (container->read(openWritesProvider).settling(write.paths)) {
        throw WriteUnderway();
    }
    OpenWrite entry;
    entry.paths = write.paths;
    entry.kind = write.kind;
    entry.sent = write.sent;
    entry.shows = std::make_shared<const WriteShows>(write.shows);
    const quint64 id = container->notifier(openWritesProvider).add(std::move(entry));
    // Until it is sent, a write that ends goes from the book without a trace.
    bool sent = false;
    auto dropUnsent = [&]() {
        if (!sent && alive && !container->isDestroying()) {
            container->notifier(openWritesProvider).settle(id);
        }
    };

    Json now;
    try {
        auto reading = write.read();
        now = co_await std::move(reading);
    } catch (const RefusedOnRead &refused) {
        dropUnsent();
        if (!alive) {
            throw BookGone();
        }
        // A refusal met while reading reaches the caller as it was. Other read failures become
        // WriteNotChecked, because without the record earlier writes cannot be looked for.
        std::rethrow_exception(refused.refusal);
    } catch (...) {
        dropUnsent();
        if (!alive) {
            throw BookGone();
        }
        throw WriteNotChecked();
    }
    if (!alive || container->isDestroying()) {
        throw BookGone();
    }
    std::vector<QString> more = write.namesOf ? write.namesOf(now) : std::vector<QString>{};
    const QString ownPath = write.ownPathOf ? write.ownPathOf(now) : QString();
    if (!ownPath.isEmpty() && std::find(more.begin(), more.end(), ownPath) == more.end()) {
        more.push_back(ownPath);
    }
    {
        // A write out on a name learnt only now holds the record too.
        const OpenWrites &book = container->read(openWritesProvider);
        for (const OpenWrite &other : book.entries) {
            // The write's own entry is settling too; without the id test it would refuse itself
            // whenever the record gives back a path it already has.
            if (other.id != id && other.settling && other.namesAny(more)) {
                dropUnsent();
                throw WriteUnderway();
            }
        }
    }
    std::vector<QString> paths = write.paths;
    for (const QString &path : more) {
        if (!path.isEmpty() && std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
    }
    // The searches below go by these paths, so an earlier write filed under a name learnt just now
    // is found as well.
    write.paths = paths;

    if (std::optional<Json> same = settleSeen(*container, write, now, id)) {
        dropUnsent();
        co_return WriteDone{std::move(*same), WriteDone::How::recordedEarlier};
    }
    // The earlier writes this one goes over: those asked about when it is said to go again,
    // else the form's own earlier sends of it.
    std::vector<quint64> over;
    if (again || !write.sentOver.empty()) {
        // Said to go again over earlier writes, or sent again by the form that sent them: one of
        // them seen landed since (by its late look) that was this same write went; nothing more
        // is sent.
        over = write.sentOver;
        // Reached with an empty list just when `again` is set; the ids are those noted when
        // WriteLeftOpen was thrown for these paths.
        if (over.empty()) {
            over = container->notifier(openWritesProvider).takeAsked(write.paths);
        }
        if (std::optional<Json> same = askedSeenLanded(*container, write, over)) {
            dropUnsent();
            co_return WriteDone{std::move(*same), WriteDone::How::recordedEarlier};
        }
    }
    if (write.nothingToDo) {
        if (std::optional<Json> answer = write.nothingToDo(now)) {
            dropUnsent();
            co_return WriteDone{std::move(*answer), WriteDone::How::nothingToDo};
        }
    }
    // Comes after the checks that can end without sending, so the question is raised when earlier
    // writes are still undecided and there is something to send. With `again` the answer is
    // already given.
    if (const std::vector<OpenWrite> open = stillOpen(*container, write, id); !open.empty() && !again) {
        dropUnsent();
        const OpenWrite &latest = open.back();
        std::vector<quint64> askedIds;
        for (const OpenWrite &earlier : open) {
            askedIds.push_back(earlier.id);
        }
        // The closures outlive this call, which ends in the throw below, so they hold copies. This
        // copy already has the paths learnt from the record.
        BookedWrite asked = write;
        std::function<QCoro::Task<bool>()> recheck = [container, alive, asked, askedIds]() {
            if (!alive || container->isDestroying()) {
                throw BookGone();
            }
            return recheckOpen(container, asked, askedIds);
        };
        std::function<WriteLeftOpen::Landing()> landing = [container, alive, asked, askedIds]() {
            if (!alive || container->isDestroying()) {
                return WriteLeftOpen::Landing::none;
            }
            return askedLanding(*container, asked, askedIds);
        };
        // Noted before the throw, so that a following call with `again` can take the ids up.
        container->notifier(openWritesProvider).noteAsked(write.paths, askedIds);
        throw WriteLeftOpen(latest.kind, latest.sentAt, std::move(recheck), askedIds, write.kind, std::move(landing));
    }

    container->notifier(openWritesProvider).readBefore(id, now, more, Clock::now(), ownPath);
    // From here dropUnsent does nothing: the write may reach the cloud, so its entry has to end by
    // outcome.
    sent = true;
    if (write.went) {
        write.went(id);
    }
    bool heard = false;
    auto send = write.send;
    // The sender gets the same read that readBefore filed, so the body and the later comparison
    // start from one record.
    std::function<QCoro::Task<Json>()> sendOnce = [send, now]() { return send(now); };
    auto kept = std::make_shared<SentEntry>();
    {
        // Copied after readBefore, so it holds the record read and the writes open beside this
        // one.
        const OpenWrites &book = container->read(openWritesProvider);
        if (const OpenWrite *entry = book.find(id)) {
            *kept = SentEntry{entry->shows, entry->recordBefore(), entry->sent, book.othersBeside(*entry), book.othersSentBeside(*entry),
                              entry->kept, book.othersShownBeside(*entry)};
        }
    }
    // Holds its own copies because lookLate can go on using it after this coroutine has ended.
    WriteReadBack readBack = [container, alive, id, read = write.read, kept = std::shared_ptr<const SentEntry>(kept)]() {
        return readBackOf(container, alive, id, read, kept);
    };
    // `heard` is captured by reference, so this callback must not run once writeOnce has ended.
    std::function<void()> heardChecking = [&heard, checking, container, alive, id]() {
        heard = true;
        if (alive && !container->isDestroying()) {
            container->notifier(openWritesProvider).answerLost(id);
        }
        if (checking) {
            checking();
        }
    };
    std::optional<ApiException> failure;
    Json answer;
    try {
        auto sending = sendWrite(std::move(sendOnce), readBack, std::move(heardChecking));
        answer = co_await std::move(sending);
    } catch (const ApiException &error) {
        failure = error;
    } catch (...) {
        if (alive && !container->isDestroying()) {
            container->notifier(openWritesProvider).failed(id);
        }
        throw;
    }
    // With the container gone there is no book left to update, but the caller still gets the
    // answer or the failure.
    if (!alive || container->isDestroying()) {
        if (failure) {
            throw *failure;
        }
        co_return WriteDone{std::move(answer), WriteDone::How::sent};
    }
    if (!failure) {
        // Counts as landed just when a read-back was begun. A direct answer closes the entry
        // without a landed note, an announcement or a search for overtaken writes.
        container->notifier(openWritesProvider).settle(id, heard, answer);
        if (again) {
            // The question about those it went over is answered for good.
            container->notifier(openWritesProvider).answered(over);
        }
        co_return WriteDone{std::move(answer), WriteDone::How::sent};
    }
    if (failure->outcomeUnknown()) {
        // Has to come before the late look starts, since that look gives up on an entry that is
        // still settling.
        container->notifier(openWritesProvider).leaveOpen(id);
        runDetached(lookLate(container, id, std::move(readBack)), QStringLiteral("open write late look"));
    } else {
        // The cloud's refusal is certain, so the write must not count against others on the
        // record.
        container->notifier(openWritesProvider).failed(id);
    }
    throw *failure;
}

// Gives a record that has no id yet a path built from what identifies it, trimmed and case-folded
// so that a retyped form still matches. "tables" with name " Bar 4 " becomes "tables/new/name=bar
// 4". The order of the pairs is part of the path.
QString createPath(const QString &resource, const std::vector<std::pair<QString, QString>> &identity)
{
    QStringList parts;
    for (const auto &[name, value] : identity) {
        parts << name + QLatin1Char('=') + value.trimmed().toCaseFolded();
    }
    return resource + QStringLiteral("/new/") + parts.join(QLatin1Char('&'));
}

namespace {

std::vector<Json> itemsOf(const Json &value, const char *listKey)
{
    // A null or empty key means the value is itself the list. Anything that is not an array gives
    // no items.
    const Json *list = listKey && *listKey ? jsonValue(value, listKey) : &value;
    std::vector<Json> items;
    if (list && list->is_array()) {
        for (const Json &item : *list) {
            items.push_back(item);
        }
    }
    return items;
}

// The items of `now`'s list that were not in `before`'s: by id when they carry one, else the
// items past the earlier count.
std::vector<Json> newItems(const Json &before, const Json &now, const char *listKey)
{
    const std::vector<Json> was = itemsOf(before, listKey);
    const std::vector<Json> is = itemsOf(now, listKey);
    std::set<QString> ids;
    // Ids are used just when all items in both lists carry one. Then {1, 2} becoming {2, 3} still
    // finds 3, although the count is unchanged.
    bool byId = !is.empty();
    for (const Json &item : was) {
        const QString itemId = jsonTextOf(item, "id");
        byId = byId && !itemId.isEmpty();
        ids.insert(itemId);
    }
    for (const Json &item : is) {
        byId = byId && !jsonTextOf(item, "id").isEmpty();
    }
    std::vector<Json> found;
    if (byId) {
        for (const Json &item : is) {
            if (!ids.contains(jsonTextOf(item, "id"))) {
                found.push_back(item);
            }
        }
    } else if (is.size() > was.size()) {
        // Without ids new items are taken to stand at the end: two before and three now gives the
        // third. A list that did not grow gives none.
        found.assign(is.begin() + static_cast<std::ptrdiff_t>(was.size()), is.end());
    }
    return found;
}

} // namespace

namespace {

// Whether two plain values the cloud and the till wrote are one value: numbers by value (a money
// amount, "17.00" and 17), a truth by its truth (true and 1), texts trimmed and case-folded, a
// date and a date-time of that day.
bool sameScalar(const Json &a, const Json &b)
{
    if (a.is_boolean() || b.is_boolean()) {
        const auto truth = [](const Json &value) -> std::optional<bool> {
            if (value.is_boolean()) {
                return value.get<bool>();
            }
            if (const std::optional<double> number = jsonNumber(value)) {
                return *number != 0;
            }
            const QString text = jsonText(value).trimmed().toCaseFolded();
            if (text == QLatin1String("true") || text == QLatin1String("false")) {
                return text == QLatin1String("true");
            }
            return std::nullopt;
        };
        const std::optional<bool> x = truth(a);
        const std::optional<bool> y = truth(b);
        // A value that cannot be read as a truth is not held against the other, so a doubtful pair
        // counts as the same.
        return !x || !y || *x == *y;
    }
    const std::optional<double> x = jsonNumber(a);
    const std::optional<double> y = jsonNumber(b);
    if (x && y) {
        return sameMoney(*x, *y);
    }
    const QString p = jsonText(a).trimmed().toCaseFolded();
    const QString q = jsonText(b).trimmed().toCaseFolded();
    // Both texts are case-folded already, hence the small "t": "2030-01-05t10:00" begins with
    // "2030-01-05" followed by a separator and counts as that day.
    const auto dayOf = [](const QString &longer, const QString &shorter) {
        return longer.size() > shorter.size() && longer.startsWith(shorter)
               && (longer.at(shorter.size()) == QLatin1Char(' ') || longer.at(shorter.size()) == QLatin1Char('t'));
    };
    return p == q || dayOf(p, q) || dayOf(q, p);
}

// Whether `record` holds a value contrary to `sent` under a key it gives back (an id sent as
// "x_id" given back as the related record "x": {id}; a money map by its amount; names compared
// as text, trimmed and case-folded; a language map by every language given back).
bool contradicts(const Json &record, const Json &sent)
{
    if (!record.is_object() || !sent.is_object()) {
        return false;
    }
    // Reduces a related record to its id, or a money map to its amount. Lists and other maps have
    // no plain form and are left uncompared.
    const auto plainOf = [](const Json &value) -> std::optional<Json> {
        if (value.is_object()) {
            for (const char *key : {"id", "amount"}) {
                if (const Json *inner = jsonFind(value, key); inner && !inner->is_object() && !inner->is_array()) {
                    return *inner;
                }
            }
            return std::nullopt;
        }
        if (value.is_array()) {
            return std::nullopt;
        }
        return value;
    };
    for (const auto &[key, value] : sent.items()) {
        const Json *held = jsonFind(record, key.c_str());
        // A sent "table_id": 7 is compared with a returned "table": {"id": 7}. A plain value under
        // the shortened key is ignored, since it need not be the id.
        if (!held && key.size() > 3 && key.ends_with("_id")) {
            held = jsonFind(record, key.substr(0, key.size() - 3).c_str());
            if (held && !held->is_object()) {
                held = nullptr;
            }
        }
        // A key that is missing or null on either side says nothing against the match.
        if (!held || held->is_null() || value.is_null()) {
            continue;
        }
        if (value.is_object() && held->is_object() && !jsonFind(*held, "id") && !jsonFind(*held, "amount")) {
            if (contradicts(*held, value)) {
                return true;
            }
            continue;
        }
        const std::optional<Json> a = plainOf(*held);
        const std::optional<Json> b = plainOf(value);
        if (a && b && !sameScalar(*a, *b)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Finds the record a create made, or nothing while the new records could all be other writes'
// doing. With one other write beside it, one new record proves nothing; two mean that this write
// may have made one.
std::optional<Json> recordMadeSince(const WriteReading &reading)
{
    std::vector<Json> made = newItems(reading.before, reading.now, "");
    if (static_cast<int>(made.size()) <= reading.othersOpen) {
        return std::nullopt;
    }
    std::set<QString> taken;
    for (const Json &shown : reading.othersShown) {
        if (const QString id = jsonTextOf(shown, "id"); !id.isEmpty()) {
            taken.insert(id);
        }
    }
    // Done after the count above, because othersOpen can include the very writes whose records are
    // removed here.
    std::erase_if(made, [&taken](const Json &record) { return taken.contains(jsonTextOf(record, "id")); });
    // A single candidate with no other writes is taken even when its values differ from what was
    // sent.
    if (made.size() == 1 && reading.othersOpen == 0) {
        return made.front(); // nothing to choose from
    }
    for (const Json &record : made) {
        if (!contradicts(record, reading.sent)) {
            return record;
        }
    }
    return std::nullopt;
}

// Needs more new items than other writes could have added, and one of them with this amount. With
// one other write, a single new item of the right amount is not enough.
bool listShowsNewItem(const WriteReading &reading, const char *listKey, const char *amountKey, double amount)
{
    const std::vector<Json> added = newItems(reading.before, reading.now, listKey);
    if (static_cast<int>(added.size()) <= reading.othersOpen) {
        return false;
    }
    return std::any_of(added.begin(), added.end(), [amountKey, amount](const Json &item) {
        const Json *value = jsonValue(item, amountKey);
        std::optional<double> number = value ? jsonNumber(*value) : std::nullopt;
        // The amount may be given as a map, so its inner "amount" is tried when the value is no
        // number itself.
        if (!number && value && value->is_object()) {
            if (const Json *inner = jsonValue(*value, "amount")) {
                number = jsonNumber(*inner);
            }
        }
        return number && sameMoney(*number, amount);
    });
}

// Tells whether the growth can be explained with this write and not without it. Grown by 2 items
// and 30, with mine 1 and 10 and another 1 and 20, just both together fit: true. If the other were
// also 1 and 10 and the growth 1 and 10, either could have made it: false.
bool tallyShowsThisWrite(const WriteTally &grown, const WriteTally &mine, const std::vector<WriteTally> &others)
{
    // Past this many the oldest are left out: each choice of them is tried.
    constexpr std::size_t kMostOthers = 16;
    const std::size_t n = std::min(others.size(), kMostOthers);
    const auto makes = [&grown](const WriteTally &part) {
        // An unknown count on either side leaves the sum to decide alone.
        const bool counted = !grown.count || !part.count || *grown.count == *part.count;
        return counted && sameMoney(grown.sum, part.sum);
    };
    bool withMine = false;
    bool withoutMine = false;
    // Each bit of `choice` takes one other write in or out; with 16 of them that is 65,536 rounds
    // at most. Choice 0 takes none, so no growth at all counts as explained without this write.
    for (quint64 choice = 0; choice < (quint64(1) << n); ++choice) {
        WriteTally part{0, 0};
        for (std::size_t i = 0; i < n; ++i) {
            if (choice & (quint64(1) << i)) {
                // Reads from the end of the list: with 20 others and n 16, the first index is 4.
                const WriteTally &other = others[others.size() - n + i];
                part.count = part.count && other.count ? std::optional<int>(*part.count + *other.count) : std::nullopt;
                part.sum += other.sum;
            }
        }
        withoutMine = withoutMine || makes(part);
        WriteTally together{part.count && mine.count ? std::optional<int>(*part.count + *mine.count) : std::nullopt, part.sum + mine.sum};
        withMine = withMine || makes(together);
    }
    return withMine && !withoutMine;
}

std::optional<Json> settleSeenWrites(ProviderContainer &container, const std::vector<QString> &paths, const Json &now,
                                     std::optional<quint64> wanted)
{
    // Settles whatever this read shows on the paths, even without `wanted`; that id just picks
    // which value is given back.
    return settleSeenWhere(container, paths, now, 0, [wanted](const OpenWrite &earlier) { return wanted && earlier.id == *wanted; });
}

// Runs `read` when the page is shown while a write is left open on `which`. The filter is the
// page's child and goes with it; it keeps a reference to the container, which has to outlive the
// page.
void readAgainWhenShownWhileLeftOpen(ProviderContainer &container, QObject *page, QString which, std::function<void()> read)
{
    class ShownAgain : public QObject {
    public:
        ShownAgain(ProviderContainer &container, QObject *page, QString which, std::function<void()> read)
            : QObject(page), container_(container), which_(std::move(which)), read_(std::move(read))
        {
            page->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && watched == parent() && container_.read(openWritesProvider).leftOpenOn(which_)) {
                read_();
            }
            // The event is passed on, so the page still handles its own showing.
            return false;
        }

    private:
        ProviderContainer &container_;
        const QString which_;
        std::function<void()> read_;
    };
    new ShownAgain(container, page, std::move(which), std::move(read));
}

} // namespace corvane
