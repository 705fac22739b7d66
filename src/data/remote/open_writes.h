#pragma once

// The one book of writes the till sent and has not settled, and the one door every write to the
// cloud goes through (money, orders, tables, sessions, cash, records, creates, the cart).
//
// A write may reach the cloud without the till hearing it (the answer lost, the time-out, a
// portal's page in place of the answer). sendWrite (write_outcome.h) settles such a write by
// reading the record back through its window; one still unseen when the window ends is "left
// open": it may yet land. The book keeps every such write, each as an entry of its own, with
// what was sent, when, the record as read just before the send and the write's own read-back.
//
// The door (writeOnce):
// - A write on a record with an entry still settling sends nothing (WriteUnderway).
// - Every write reads its record first. A failed read sends nothing (WriteNotChecked): without
//   it an earlier write cannot be checked, nor this one measured.
// - The entries left open on the record are each read against that read, by their own
//   read-back: one seen landed goes (and the screens showing the record hear it). When the one
//   seen is this same write sent before (a retry), nothing is sent: it was recorded.
// - Entries still unseen refuse the write (WriteLeftOpen) unless the user said to send again;
//   the caller asks ("… again?") and, on yes, reads once more (WriteLeftOpen::recheck) before
//   coming back with `again`.
// - The write is sent once; its read-back sees this write and nothing else: it is measured
//   against the record as read just before the send.
// - An entry goes only with its own write: seen landed (by its settling read, the read before
//   a later write, or its late look after the window), or failed for certain. Another write's
//   success, or a resend that failed, leaves it as it is.
// - One end of life for a write left open, whatever it is (a cart change too): it stays in the
//   book while its late look runs (the late window after its settling window, record_landings.h)
//   and goes when that look ends without seeing it (OpenWritesBook::lookEnded). From then on no
//   write on its record asks about it.
// - A write's mark holds a screen only while it settles (OpenWrites::settling): once its window
//   has ended the record is free again; the next write on it reads first and asks.
// - A question is answered once: a write sent again over the entries it asked about, once done,
//   settles them for every later question (OpenWritesBook::answered); they are still looked at.
//
// Entries are named by paths: the record's own path first ("orders/12", "purchases/5",
// "tables/3", "taxes/7", "sessions/register/2", "carts/<id>"), then the other names the till
// knows it by (an order's reference, the other tables a table action touches). A create has no path
// yet: it is named by its resource and what a user would call the same record
// ("taxes/new/code=VAT", createPath()). Landings are told by every path of the entry
// (recordLandedProvider), so a screen following "taxes/" hears a tax created late too.
//
// The book is kept for the run (in memory): a till started again reads the cloud afresh.

#include "core/async_value.h"
#include "core/json.h"
#include "core/provider.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace corvane {

// What a write's read-back is given.
struct WriteReading {
    const Json &before; // the record as read just before the send
    const Json &now;    // the record as read now
    const Json &sent;   // what went
    // How many other writes on the record may show in `now` beside this one: those open (out or
    // left open) when it went and those that went after it, done or not. A payment found by
    // count and amount leaves that many new ones to them.
    int othersOpen = 0;
    // What those other writes sent (as many as othersOpen): a movement found by the growth of a
    // total tells its own part from theirs by their amounts.
    std::vector<Json> othersSent = {};
    // What the write's read-back keeps beside it (OpenWrite::kept), when it keeps anything.
    const Json *kept = nullptr;
    // What the other writes on the record seen landed this run showed (the records other creates
    // made): a create never takes one of them for its own.
    std::vector<Json> othersShown = {};
};

// How a write tells whether a read of its record shows it done: the value that shows it (for a
// create, the record made; else usually `now`), none while it does not show.
using WriteShows = std::function<std::optional<Json>(const WriteReading &reading)>;

struct OpenWrite {
    quint64 id = 0;
    std::vector<QString> paths; // the record's own path first
    QString kind;               // what it does: "payment", "save", "delete", "create", "status", ...
    QDateTime sentAt;           // when it went (when it was made, until it goes)
    Json sent;                  // what went
    // The record as read just before the send (shared: the book is copied at every change of it,
    // and a cart is copied at every tap).
    std::shared_ptr<const Json> before;
    int openAtSend = 0;         // other writes on the record open when it went
    std::vector<Json> sentBeside; // what those sent
    bool settling = true;       // out, within its window; false once left open
    // Left open, then answered: the user sent the write again over it (or another write anyway)
    // and that one is done. No later write asks about it; it is still looked at, and counted
    // as one that may show.
    bool answered = false;
    bool answerLost = false;    // its answer was lost: it is read back (or, once left open, looked at)
    // What its read-back keeps and moves while it is open, beside `before` (a cart change: its
    // sale, what the cart showed of its subject without it, whether the cashier was told).
    Json kept;
    // Its own read-back (compared by identity: an entry's state is a value).
    std::shared_ptr<const WriteShows> shows;

    // The record as read just before the send; null until then.
    const Json &recordBefore() const;
    bool names(const QString &path) const;
    bool namesAny(const std::vector<QString> &paths) const;
    // Whether one of its paths begins with `prefix` ("taxes/").
    bool under(const QString &prefix) const;
    bool operator==(const OpenWrite &) const = default;
};

// An entry settled as landed: the write as it stood (without the record read before it) and
// what the read that saw it showed.
struct LandedWrite {
    OpenWrite write;
    Json shown;
    bool operator==(const LandedWrite &) const = default;
};

// An older write left open that landed after a later write on its record was done: the record
// now holds the older write's values over the later one's.
struct OvertakenWrite {
    QDateTime olderSentAt; // when the older write went
    QString kind;          // its kind ("save")
    Json laterSent;        // what the later write sent: what the user saved last
    bool operator==(const OvertakenWrite &) const = default;
};

struct OpenWrites {
    std::vector<OpenWrite> entries; // in the order they were made
    // The writes that went on each record (by its own path) and did not fail for certain, by
    // id, while the record has an entry.
    std::map<QString, std::set<quint64>> went;
    // What each write in `went` sent.
    std::map<quint64, Json> wentSent;
    // The entries settled as landed this run, by id: a question asked about one of them may be
    // answered after a read (its late look, the read before another write) has seen it land.
    std::map<quint64, LandedWrite> landed;
    // By the record's own path: the latest older write that landed over a later one, until a
    // screen showing the record tells it (OpenWritesBook::takeOvertaken).
    std::map<QString, OvertakenWrite> overtaken;

    // Whether a write naming any of `paths` is out and its outcome not settled yet.
    bool settling(const std::vector<QString> &paths) const;
    bool settling(const QString &path) const { return settling(std::vector<QString>{path}); }
    // The writes naming any of `paths` left open past their window, oldest first; only those of
    // `kind` when given.
    std::vector<OpenWrite> leftOpen(const std::vector<QString> &paths, const QString &kind = {}) const;
    std::vector<OpenWrite> leftOpen(const QString &path, const QString &kind = {}) const
    {
        return leftOpen(std::vector<QString>{path}, kind);
    }
    // When the latest write left open on `path` (of `kind`, when given) was sent.
    std::optional<QDateTime> leftOpenSince(const QString &path, const QString &kind = {}) const;
    // Whether any write (settling or left open) names a path under `prefix` ("taxes/").
    bool anyUnder(const QString &prefix) const;
    bool settlingUnder(const QString &prefix) const;
    // Whether a write left open past its window names `which`: a record's path ("taxes/5") or a
    // prefix ending with "/" ("purchases/": every record and create under it).
    bool leftOpenOn(const QString &which) const;
    const OpenWrite *find(quint64 id) const;
    // The entry `id` if it was settled as landed this run.
    const LandedWrite *seenLanded(quint64 id) const;
    // How `write`'s read-back is to read `now` (see WriteReading::othersOpen, othersSent,
    // othersShown).
    int othersBeside(const OpenWrite &write) const;
    std::vector<Json> othersSentBeside(const OpenWrite &write) const;
    std::vector<Json> othersShownBeside(const OpenWrite &write) const;
    // The reading `write`'s read-back is given for `now`.
    WriteReading readingOf(const OpenWrite &write, const Json &now) const;

    bool operator==(const OpenWrites &) const = default;
};

class OpenWritesBook : public Notifier<OpenWrites> {
public:
    OpenWrites build() override { return {}; }

    // A write about to go: it settles from now on. Gives its id.
    quint64 add(OpenWrite write);
    // What the read before the send learnt: the record as it stood and more names of it;
    // `ownPath`, when given, is the record's own path (it goes first).
    void readBefore(quint64 id, Json before, std::vector<QString> morePaths, QDateTime sentAt, QString ownPath = {});
    // Its answer was lost: its read-back begins.
    void answerLost(quint64 id);
    // Its window ended with it unseen: it may still land, and its late look begins.
    void leaveOpen(quint64 id);
    // Its late look ended with it unseen: its life in the book is over, and it goes (not
    // landed). No write on its record asks about it any more.
    void lookEnded(quint64 id);
    // The record as held just before the send, and what the read-back keeps measured against it
    // (a write that goes out without a read of its own: a cart change).
    void measuredAgainst(quint64 id, Json before, Json kept);
    // What the read-backs of these entries keep, moved (by another write on the record that was
    // answered, say); one change of the book.
    void keep(const std::map<quint64, Json> &kept);
    // It is settled and goes: done, or never sent. `landed`: its outcome had been open and a
    // read now shows it (`shown`, what that read showed), so every screen showing its record
    // hears of it (recordLandedProvider, by each of its paths), and the book remembers it
    // (seenLanded).
    void settle(quint64 id, bool landed = false, Json shown = {});
    // It went and failed for certain: it goes, and never counts as one that may show.
    void failed(quint64 id);
    // A write sent again (or anyway) over these entries left open is done: the user's answer
    // settles them for every later question (OpenWrite::answered).
    void answered(const std::vector<quint64> &ids);
    // The latest "… again?" on the record named by `paths` asked about `ids`: a write sent again
    // over them that does not name them itself (BookedWrite::sentOver) is measured against them.
    void noteAsked(const std::vector<QString> &paths, std::vector<quint64> ids);
    // What the latest question on one of `paths` asked about; forgotten once given.
    std::vector<quint64> takeAsked(const std::vector<QString> &paths);
    // The older write that landed over a later one on the record at `path`, if one; it goes from
    // the book (one screen tells it).
    std::optional<OvertakenWrite> takeOvertaken(const QString &path);

private:
    // Applies `change` to the entry `id` (if it is still in the book) and publishes.
    void changeEntry(quint64 id, const std::function<void(OpenWrite &)> &change);

    quint64 next_ = 0;
    // Not part of the published state: no screen shows a question asked.
    std::map<QString, std::vector<quint64>> asked_;
};

extern NotifierProvider<OpenWritesBook> openWritesProvider;

// Whether `a` and `b` hold the same entries but for those naming a path under `prefix`: a screen
// that shows none of those records need not follow them ("carts/": every tap of the register).
bool sameBesides(const OpenWrites &a, const OpenWrites &b, const QString &prefix);

// A write through the door.
struct BookedWrite {
    std::vector<QString> paths; // the record's own path first (a create: createPath())
    QString kind;
    Json sent; // what goes: kept for the read-backs and to know a retry of the same write
    // Reads the record as it stands; throws when it cannot.
    std::function<QCoro::Task<Json>()> read;
    // This write's read-back (see WriteShows): it sees this write and nothing else.
    WriteShows shows;
    // Sends it, given the record as read just before.
    std::function<QCoro::Task<Json>(Json before)> send;
    // Optional: the value to answer without sending when the record as read shows there is
    // nothing to do (nothing due to pay, the order already cancelled); none to send.
    std::function<std::optional<Json>(const Json &now)> nothingToDo;
    // Optional: more names of the record learnt from the read (an order's id and reference).
    std::function<std::vector<QString>(const Json &now)> namesOf;
    // Optional: the record's own path learnt from the read, when the write named it otherwise
    // (an order called by its reference: "orders/<id>"); it goes first among the entry's paths,
    // so writes on the record named either way are counted together.
    std::function<QString(const Json &now)> ownPathOf;
    // Optional: whether an earlier write left open on the record, not seen in the read, holds
    // this one back (WriteLeftOpen, the question) until the user says to send again. Default:
    // every one. (A save need not wait on a delete left open, nor a delete on anything.)
    std::function<bool(const OpenWrite &earlier)> asksAbout;
    // Optional: whether an earlier write `earlier` seen landed was this same write sent before
    // (then nothing is sent). Default: the same kind and the same body.
    std::function<bool(const OpenWrite &earlier)> sameAs;
    // With `again`: the earlier writes the user was asked about (WriteLeftOpen::asked()). One of
    // them seen landed since the question's read that was this same write means nothing is
    // sent: it was recorded. Left empty, those of the latest question on the record count.
    // Without `again`: the form's own earlier sends of this write (told by `went`), so that one
    // its late look saw land before the form sent again is found, not sent a second time.
    std::vector<quint64> sentOver;
    // Optional: told the id of the write's entry in the book once it is sent (a form that keeps
    // its own write to look for it later).
    std::function<void(quint64 entry)> went;
};

struct WriteDone {
    enum class How {
        sent,          // this write went and is done
        recordedEarlier, // the same write, sent before, was seen landed: nothing sent
        nothingToDo,   // the record as read needed nothing: nothing sent
    };
    Json value; // the cloud's answer, or the record read back / found
    How how = How::sent;
};

// Another write on the record is out and unsettled: nothing was sent. Its message is the
// text-table key of the checking notice.
class WriteUnderway : public Error {
public:
    WriteUnderway();
};

// The record could not be read before the write: nothing was sent (an earlier write could not
// be checked, nor this one measured). Its message is a text-table key.
class WriteNotChecked : public Error {
public:
    WriteNotChecked();
};
inline constexpr const char *kWriteNotCheckedMessage =
    "The cloud could not be read to check this first, so nothing was sent. Try again in a moment.";

// Thrown by a write's read when what it learnt refuses the write outright (the session the
// write is to be made in is closed): writeOnce throws `refusal` as it is, nothing sent, in place
// of WriteNotChecked.
struct RefusedOnRead {
    std::exception_ptr refusal;
};

// An earlier write on the record may still reach the cloud and the read did not show it:
// nothing was sent. The caller asks ("… again?", with the time it was sent) and, on yes, reads
// once more with recheck(): true when this same write, sent before, has landed (seen by this
// read, or one of those asked about seen landed meanwhile by another read, such as its late
// look) or the record needs nothing, so nothing is to be sent; false when this write is to go
// with `again` (and sentOver = asked()); a throw when the record could not be read (nothing is
// sent).
class WriteLeftOpen : public Error {
public:
    // What became of the entries asked about since the question (a question whose cause has
    // landed is not answered on its old terms).
    enum class Landing {
        none,      // none of them was seen landed: the question stands
        thisWrite, // this same write, sent before, landed (or the record now needs nothing)
        another,   // another of them landed: the record is not what the question was asked over
    };

    WriteLeftOpen(QString kind, QDateTime sentAt, std::function<QCoro::Task<bool>()> recheck, std::vector<quint64> asked = {},
                  QString askingKind = {}, std::function<Landing()> landing = {});
    // The kind of the earlier write asked about (the latest of them).
    const QString &kind() const { return kind_; }
    QDateTime sentAt() const { return sentAt_; }
    const std::function<QCoro::Task<bool>()> &recheck() const { return recheck_; }
    // The entries left open that the question is about.
    const std::vector<quint64> &asked() const { return asked_; }
    // The kind of the write that was refused (the one to be sent again or anyway).
    const QString &askingKind() const { return askingKind_; }
    // Reads the book (no request): whether one of the entries asked about was seen landed since,
    // and whether that was this same write. None where the refusal does not say.
    const std::function<Landing()> &landing() const { return landing_; }

private:
    QString kind_;
    QDateTime sentAt_;
    std::function<QCoro::Task<bool>()> recheck_;
    std::vector<quint64> asked_;
    QString askingKind_;
    std::function<Landing()> landing_;
};

// Reads the writes left open on `paths` against `now` (their record as just read) by their own
// read-backs: each one seen goes (landed, and the screens showing its record hear of it). Gives
// what showed the entry `wanted`, when it was among them.
std::optional<Json> settleSeenWrites(ProviderContainer &container, const std::vector<QString> &paths, const Json &now,
                                     std::optional<quint64> wanted = std::nullopt);

// Runs `read` each time `page` is shown while a write on `which` (as OpenWrites::leftOpenOn) is
// left open in the book, while the page lives: what it shows may have been read before that
// write landed unheard.
void readAgainWhenShownWhileLeftOpen(ProviderContainer &container, QObject *page, QString which, std::function<void()> read);

// Sends `write` through the book (see the top of this file). `checking` is called when the
// outcome turns unknown and its read-back begins. Throws WriteUnderway, WriteNotChecked or
// WriteLeftOpen with nothing sent; a failure of the send as sendWrite does (outcomeUnknown():
// the write is left open in the book and looked at after its window until it shows). A
// container gone during a read ends it with a failure, nothing more sent.
QCoro::Task<WriteDone> writeOnce(ProviderContainer *container, BookedWrite write, std::function<void()> checking = {},
                                 bool again = false);

// The path a create is known by before it has an id: its resource and what a user would call the
// same record, as name=value parts ("taxes/new/code=VAT"). Texts are trimmed and case-folded.
QString createPath(const QString &resource, const std::vector<std::pair<QString, QString>> &identity);

// A create's read-back: `reading.now` and `reading.before` are lists of the records holding the
// identity (read by the caller). The records of `now` not in `before` are the ones made since;
// the other creates that may show (reading.othersOpen) may account for as many of them, and a
// record another create was seen to make (reading.othersShown) is never this one's. The one left
// is this create's record; where there is a choice (other creates of the identity may show), the
// first that holds no value contrary to what went (`reading.sent`, compared key by key where the
// record gives the key back).
std::optional<Json> recordMadeSince(const WriteReading &reading);

// A payment's or a movement's read-back where the cloud gives it no mark of its own: the list at
// `listKey` of `reading.now` holds more new items than the other writes open when this one went
// (reading.othersOpen) could account for, one of them of `amount` (read from `amountKey`). New
// items are those whose "id" was not in `reading.before`'s list (by count when items have no id).
// So a payment of the same amount another write left open never counts for this one.
bool listShowsNewItem(const WriteReading &reading, const char *listKey, const char *amountKey, double amount);

// What a list of payments or movements gained, or what one write adds to it: how many items
// (none when the record does not say) and their sum.
struct WriteTally {
    std::optional<int> count;
    double sum = 0;
};

// A read-back by count and sum against the read before: `grown` (what the record gained since)
// is this write's part (`mine`) with the parts of some of the other writes that may show
// (`others`, WriteReading::othersSent), and no choice of the others' parts alone makes it. So a
// write of the same amount as another open one never counts for it, nor does growth that
// neither explains.
bool tallyShowsThisWrite(const WriteTally &grown, const WriteTally &mine, const std::vector<WriteTally> &others);

} // namespace corvane
