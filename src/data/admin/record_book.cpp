/*
 * Turns a save, delete or create of a record into a BookedWrite for writeOnce, which says how to
 * read the record, how to tell that the write landed and how to send it. Saves and deletes read
 * one record, or a marker map when it is gone; creates read the list of records holding an
 * identity. The send step is given what was read just before it and can refuse by throwing before
 * anything goes out. A create left open is followed by its entry number in the shared book of open
 * writes. The remaining functions compare records with bodies and build the keys that find them.
 */
#include "data/admin/record_book.h"

#include "core/phone_number.h"
#include "core/same_money.h"

#include <QPointer>

#include <algorithm>
#include <optional>
#include <set>

namespace corvane {

namespace {

constexpr int kStatusNotFound = 404;
// goneRecord writes this key and isGoneRecord looks for it. The marker travels as Json through the
// same reads as a real record, so code that takes a read's result has to test for it before using
// the fields.
constexpr const char *kGoneKey = "__gone";

bool plain(const Json &value)
{
    return !value.is_object() && !value.is_array();
}

// `sent` is a plain value here, while `held` may be of any kind. The tests run from strict to
// loose: equality, null, boolean, number, then text, and the first one that applies decides.
bool plainShows(const Json &held, const Json &sent)
{
    if (held.is_object()) {
        // A related record by its id, an amount of money by its amount.
        for (const char *key : {"id", "amount"}) {
            // "id" is tried before "amount" and the first plain one decides alone: held {"id": 5,
            // "amount": 9} shows 5 but not 9. A map with neither shows nothing.
            if (const auto found = held.find(key); found != held.end() && plain(*found)) {
                return plainShows(*found, sent);
            }
        }
        return false;
    }
    if (held == sent) {
        return true;
    }
    // Two nulls were already equal above, so a null on one side alone is a difference. Without
    // this stop it would go on to be compared as a number or a text.
    if (sent.is_null() || held.is_null() || held.is_array()) {
        return false;
    }
    // With a boolean on either side both are reduced to true or false, so held 1 shows sent true
    // and held 0 shows sent false. A value that is neither a boolean nor readable as a number has
    // no truth and never matches.
    if (sent.is_boolean() || held.is_boolean()) {
        const auto truth = [](const Json &value) -> std::optional<bool> {
            if (value.is_boolean()) {
                return value.get<bool>();
            }
            if (const auto number = jsonNumber(value)) {
                return *number != 0;
            }
            return std::nullopt;
        };
        const auto a = truth(held);
        const auto b = truth(sent);
        return a && b && *a == *b;
    }
    const auto a = jsonNumber(held);
    const auto b = jsonNumber(sent);
    if (a && b) {
        return sameMoney(*a, *b);
    }
    // Reached when at least one side is not a number: surrounding blanks are ignored but case
    // counts, so "Tea " shows "Tea" and "tea" does not.
    return jsonText(held).trimmed() == jsonText(sent).trimmed();
}

// Whether `held` shows `sent`; `compared` counts the plain values compared. Every key sent must
// be given back, at every depth.
bool shows(const Json &held, const Json &sent, int &compared)
{
    if (sent.is_object()) {
        if (held.is_string()) {
            // A name in the language the cloud answered in: it shows the languages sent only
            // when they all read so (the Arabic filled from the English).
            ++compared;
            return std::all_of(sent.begin(), sent.end(), [&held](const Json &text) {
                return text.is_string() && jsonText(text).trimmed() == jsonText(held).trimmed();
            });
        }
        if (!held.is_object()) {
            return false;
        }
        for (const auto &[key, value] : sent.items()) {
            auto found = held.find(key);
            // The record's own "x_id" is preferred; the related record is a fallback. Sent
            // {"ingredient_id": 12} against {"ingredient": {"id": 12}} cuts the last three
            // characters, finds the map, and plainShows then compares its id with 12. The length
            // test keeps a bare "_id" from looking up an empty key, and a related value that is
            // not a map is refused.
            if (found == held.end() && key.size() > 3 && key.ends_with("_id")) {
                // An id sent as "ingredient_id" comes back as the related record "ingredient".
                found = held.find(key.substr(0, key.size() - 3));
                if (found != held.end() && !found->is_object()) {
                    found = held.end();
                }
            }
            if (found == held.end()) {
                return false; // the record does not give it back: it cannot tell
            }
            if (!shows(*found, value, compared)) {
                return false;
            }
        }
        return true;
    }
    if (sent.is_array()) {
        // The sizes must agree, so an item the record holds beyond those sent is a difference too.
        // The index loop further down also relies on this to stay inside `held`.
        if (!held.is_array() || held.size() != sent.size()) {
            return false;
        }
        if (std::all_of(sent.begin(), sent.end(), plain)) {
            // Ids and the like: the cloud may give them in another order, or as maps.
            std::vector<bool> used(held.size(), false);
            for (const Json &value : sent) {
                bool found = false;
                // An item of `held` can answer for one sent value only. Sent [2, 2] against held
                // [2, 3]: the first 2 takes index 0, the second finds nothing unused and the list
                // is not shown. Against [3, 2], sent [2, 3] matches in spite of the order.
                for (std::size_t i = 0; i < held.size() && !found; ++i) {
                    if (!used[i] && plainShows(held[i], value)) {
                        used[i] = found = true;
                    }
                }
                if (!found) {
                    return false;
                }
                ++compared;
            }
            return true;
        }
        // A list with a map or a list among its items is compared position by position, so here
        // the order counts.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (!shows(held[i], sent[i], compared)) {
                return false;
            }
        }
        return true;
    }
    ++compared;
    return plainShows(held, sent);
}

} // namespace

bool recordShowsValues(const Json &record, const Json &sent)
{
    if (sent.is_object() && sent.empty()) {
        return record.is_object(); // nothing changed: any record read shows it
    }
    // The count is shared by the whole walk. A walk that met no difference but compared no plain
    // value either proves nothing about the save, so it answers false.
    int compared = 0;
    return shows(record, sent, compared) && compared > 0;
}

Json changedValues(const Json &before, const Json &sent)
{
    // Without two maps there is nothing to compare key by key, so the whole of `sent` counts as
    // changed.
    if (!before.is_object() || !sent.is_object()) {
        return sent;
    }
    Json changed = Json::object();
    // Walks the keys of `sent`, so a key that `before` alone holds is never reported. Before
    // {"rate": 5, "name": {"en": "Tea", "ar": "T"}} and sent {"rate": 5, "name": {"en": "Chai",
    // "ar": "T"}} give {"name": {"en": "Chai"}}.
    for (const auto &[key, value] : sent.items()) {
        const auto found = before.find(key);
        if (found == before.end()) {
            changed[key] = value;
        } else if (*found == value) {
            continue;
        } else if (found->is_object() && value.is_object()) {
            Json inner = changedValues(*found, value);
            // Two maps can differ merely because `before` has a key that was not sent. The inner
            // result is then empty, and adding it would report a change that the body does not
            // make.
            if (!inner.empty()) {
                changed[key] = std::move(inner);
            }
        } else {
            changed[key] = value;
        }
    }
    return changed;
}

Json goneRecord()
{
    return Json{{kGoneKey, true}};
}

bool isGoneRecord(const Json &read)
{
    const Json *gone = read.is_object() ? jsonFind(read, kGoneKey) : nullptr;
    return gone && gone->is_boolean() && gone->get<bool>();
}

QCoro::Task<Json> readRecordOrGone(std::function<QCoro::Task<Json>()> read)
{
    // Stays empty when the read answered 404. That keeps "gone" apart from an answer that arrived,
    // and only the latter has its shape checked below.
    std::optional<Json> record;
    try {
        auto reading = read();
        record = co_await std::move(reading);
    } catch (const ApiException &error) {
        if (error.statusCode() != kStatusNotFound) {
            throw;
        }
    }
    if (record && !AnswerShape::record().fits(*record)) {
        throw CloudNotRead(std::move(*record));
    }
    co_return record ? std::move(*record) : goneRecord();
}

QCoro::Task<Json> readRecordOrGone(ApiClient client, QString path, Json query)
{
    // Not a coroutine itself: the lambda holds its own copies of client, path and query and moves
    // into the frame of the other overload, where they last until the read is over.
    return readRecordOrGone([client, path, query]() { return client.read(path, AnswerShape::record(), query); });
}

// --- saves ---------------------------------------------------------------------------------------

namespace {

using Shows = std::function<bool(const Json &record, const Json &changed)>;

// `before` is the record writeOnce read just ahead of this call. The gone test has to come first,
// since asSent expects a record and not the marker. Either refusal throws before `send` is called.
QCoro::Task<Json> sendSave(std::function<QCoro::Task<Json>(Json)> send, std::function<Json(const Json &)> asSent, Json loaded,
                           Json body, Json before)
{
    if (isGoneRecord(before)) {
        // Deleted meanwhile: there is nothing left to save.
        throw ApiException(ApiErrorKind::http, QStringLiteral("Not found"), kStatusNotFound);
    }
    if (loaded.is_object() && asSent && !changedUnderKeys(loaded, asSent(before), body).empty()) {
        // Values this save would send back as they were read changed in the cloud since.
        throw RecordChangedUnder(std::move(before));
    }
    auto sending = send(std::move(body));
    co_return co_await std::move(sending);
}

// The read after "Save again": true only when the earlier saves show now and the record holds
// this save's values too (nothing is left to send).
QCoro::Task<bool> saveRecheck(std::function<QCoro::Task<bool>()> recheck, std::function<QCoro::Task<Json>()> read,
                              std::function<Json(const Json &)> asSent, Json body)
{
    auto rechecking = recheck();
    // The earlier saves are asked about first; while they do not show, the record is not read
    // again.
    if (!co_await std::move(rechecking)) {
        co_return false;
    }
    auto reading = read();
    const Json now = co_await std::move(reading);
    // Measures what this save would still change. If the earlier save left the rate at 6 and this
    // body says 7, {"rate": 7} remains and the answer is false; if the record already says 7 and
    // nothing else differs, it is true. A record read gone answers false.
    co_return !isGoneRecord(now) && changedValues(asSent(now), body).empty();
}

} // namespace

RecordChangedUnder::RecordChangedUnder(Json record)
    : Error(QStringLiteral("The record changed in the cloud since it was read")), record_(std::move(record))
{
}

std::vector<std::string> changedUnderKeys(const Json &loaded, const Json &now, const Json &body)
{
    std::vector<std::string> keys;
    // An empty result means "no conflict" to sendSave, so a save without a `loaded` map goes out
    // unchecked against the form's reading.
    if (!loaded.is_object() || !now.is_object() || !body.is_object()) {
        return keys;
    }
    for (const auto &[key, value] : body.items()) {
        const auto was = loaded.find(key);
        const auto is = now.find(key);
        // Loaded {"name": "Tea", "rate": 5}, now {"name": "Tea", "rate": 6} and body {"name":
        // "Chai", "rate": 5} give "rate": the form left it at 5 while the cloud moved to 6. "name"
        // is not listed, because the form changed it. Equality is exact and a key missing from
        // `loaded` or `now` is passed over, so all three must have the same shape.
        if (was != loaded.end() && is != now.end() && *was == value && *is != *was) {
            keys.push_back(key);
        }
    }
    return keys;
}

QCoro::Task<WriteDone> saveRecordOnce(ProviderContainer *container, RecordSave save, std::function<void()> checking, bool again)
{
    const Shows holds = save.shows ? save.shows : Shows([](const Json &record, const Json &changed) {
        return recordShowsValues(record, changed);
    });
    const auto asSent = save.asSent;
    BookedWrite write;
    write.paths = {save.path};
    write.kind = QString::fromLatin1(kRecordSaveKind);
    write.sent = save.body;
    write.read = save.read;
    // Both readings can be the gone marker, which asSent cannot put in the shape of a body, so
    // that case is settled first. A save that changes nothing yields an empty map, which the
    // default comparison accepts for any record.
    write.shows = [asSent, holds](const WriteReading &reading) -> std::optional<Json> {
        if (isGoneRecord(reading.now) || isGoneRecord(reading.before)) {
            return std::nullopt;
        }
        // Only what this save changes from the record as read just before it went.
        if (holds(reading.now, changedValues(asSent(reading.before), reading.sent))) {
            return reading.now;
        }
        return std::nullopt;
    };
    // A delete left open asks nothing: if it lands, the record is gone whatever this save does.
    write.asksAbout = [](const OpenWrite &earlier) { return earlier.kind == QLatin1String(kRecordSaveKind); };
    // A working copy, as keys are taken out of it below. Left as no map, it switches off the check
    // for changes made under the form.
    Json loaded = save.loaded;
    if (loaded.is_object()) {
        // Values this till's own saves of the record still in the book sent (out, or left open
        // and possibly landed since the form read the record) are not the cloud's changes: they
        // are left out of what is compared. (A form hears a save seen landed and reads the
        // record again.)
        const OpenWrites &book = container->read(openWritesProvider);
        const auto ours = [&loaded](const OpenWrite &write) {
            if (write.kind != QLatin1String(kRecordSaveKind) || !write.sent.is_object()) {
                return;
            }
            for (const auto &[key, value] : write.sent.items()) {
                // Erasing a key makes changedUnderKeys pass over it. Loaded rate 5, an own open
                // save that sent 6, and a body still saying 5: if that save landed, the record
                // reads 6, and without the erasure the till would report its own value as somebody
                // else's change. A key sent with the loaded value stays and is still checked. The
                // loop walks `write.sent`, so erasing from `loaded` does not disturb it.
                if (const auto was = loaded.find(key); was != loaded.end() && *was != value) {
                    loaded.erase(was);
                }
            }
        };
        for (const OpenWrite &write : book.entries) {
            if (write.names(save.path)) {
                ours(write);
            }
        }
    }
    // A plain lambda that passes copies to sendSave, whose frame then owns them. The running send
    // does not depend on the lambda's captures staying alive.
    write.send = [send = save.send, asSent, loaded = std::move(loaded), body = save.body](Json before) {
        return sendSave(send, asSent, loaded, body, std::move(before));
    };
    std::optional<WriteLeftOpen> leftOpen;
    try {
        auto writing = writeOnce(container, std::move(write), std::move(checking), again);
        co_return co_await std::move(writing);
    } catch (const WriteLeftOpen &open) {
        leftOpen = open;
    }
    // Wraps the recheck that came with the exception, which speaks for the earlier saves alone, so
    // that this save's own values are looked at too. The other fields are passed on as they came,
    // and failures other than WriteLeftOpen are not caught here.
    std::function<QCoro::Task<bool>()> recheck = [recheck = leftOpen->recheck(), read = save.read, asSent, body = save.body]() {
        return saveRecheck(recheck, read, asSent, body);
    };
    throw WriteLeftOpen(leftOpen->kind(), leftOpen->sentAt(), std::move(recheck), leftOpen->asked(), leftOpen->askingKind(),
                        leftOpen->landing());
}

// --- deletes -------------------------------------------------------------------------------------

namespace {

QCoro::Task<Json> sendDelete(std::function<QCoro::Task<>()> destroy)
{
    try {
        auto deleting = destroy();
        co_await std::move(deleting);
    } catch (const ApiException &error) {
        // Gone already: an earlier attempt of this till or somebody else deleted it.
        if (error.statusCode() != kStatusNotFound) {
            throw;
        }
    }
    // The same marker that a read of a deleted record gives, so the caller gets one kind of result
    // whether the delete was answered, met a 404 or was seen by its read-back.
    co_return goneRecord();
}

} // namespace

QCoro::Task<WriteDone> deleteRecordOnce(ProviderContainer *container, QString path, std::function<QCoro::Task<>()> destroy,
                                        std::function<QCoro::Task<Json>()> read, std::function<void()> checking)
{
    BookedWrite write;
    write.paths = {path};
    write.kind = QString::fromLatin1(kRecordDeleteKind);
    write.sent = Json::object();
    write.read = std::move(read);
    // Looks at `now` alone: unlike a save, a delete need not know what the record held before.
    write.shows = [](const WriteReading &reading) -> std::optional<Json> {
        return isGoneRecord(reading.now) ? std::optional<Json>(reading.now) : std::nullopt;
    };
    write.nothingToDo = [](const Json &now) -> std::optional<Json> {
        return isGoneRecord(now) ? std::optional<Json>(now) : std::nullopt;
    };
    // Sent again, a delete leaves the record as gone as once.
    write.asksAbout = [](const OpenWrite &) { return false; };
    write.send = [destroy = std::move(destroy)](Json) { return sendDelete(destroy); };
    // `again` is false because this write asks about no earlier one, so there is no question whose
    // yes could be passed on.
    return writeOnce(container, std::move(write), std::move(checking), false);
}

// --- creates -------------------------------------------------------------------------------------

namespace {

QCoro::Task<Json> listOf(std::function<QCoro::Task<Json>()> find)
{
    auto finding = find();
    Json found = co_await std::move(finding);
    // An answer that is not a list becomes an empty one, so the code comparing the readings before
    // and after a create is given an array in both places.
    co_return found.is_array() ? std::move(found) : Json::array();
}

QCoro::Task<Json> sendCreate(std::function<QCoro::Task<Json>(Json)> send, Json body, bool unique, Json before)
{
    // `before` holds the records found for the identity ahead of the send. For an identity that is
    // not unique they do not matter here, and the create goes out beside them.
    if (unique && before.is_array() && !before.empty()) {
        // The cloud keeps one record of the identity, and it has it.
        throw RecordExists(before.front());
    }
    auto sending = send(std::move(body));
    co_return co_await std::move(sending);
}

// The read after "Create another?" over a form's own create: true once that create was made.
QCoro::Task<bool> lookedForAgain(ProviderContainer *container, SentCreate sent, std::function<QCoro::Task<Json>()> find)
{
    auto looking = lookForCreate(container, std::move(sent), std::move(find));
    std::optional<Json> made;
    try {
        // Only "still unknown" is turned into false. A failed read, a write still settling or a
        // closing till is thrown on to whoever asked. A create found to be gone gives no record
        // and so answers false as well.
        made = co_await std::move(looking);
    } catch (const WriteLeftOpen &) {
        co_return false;
    }
    co_return made.has_value();
}

} // namespace

RecordExists::RecordExists(Json record) : Error(QStringLiteral("The record exists already")), record_(std::move(record)) {}

QCoro::Task<WriteDone> createRecordOnce(ProviderContainer *container, RecordCreate create, std::function<void()> checking, bool again)
{
    // The path is worked out while `create` is whole; the lines below move `find`, `send` and
    // `went` out of it. The body is copied each time, because the book, the send and the form's
    // memory all need it.
    const QString path = createPath(create.resource, create.identity);
    BookedWrite write;
    write.paths = {path};
    write.kind = QString::fromLatin1(kRecordCreateKind);
    write.sent = create.body;
    write.read = [find = std::move(create.find)]() { return listOf(find); };
    write.shows = [](const WriteReading &reading) { return recordMadeSince(reading); };
    // A create is never another one sent before: each makes a record of its own.
    write.sameAs = [](const OpenWrite &) { return false; };
    write.send = [send = std::move(create.send), body = create.body, unique = create.unique](Json before) {
        return sendCreate(send, body, unique, std::move(before));
    };
    if (create.went) {
        // The book supplies just the entry number; path and body are added here so that the form
        // can later look for this very create with lookForCreate.
        write.went = [went = std::move(create.went), path, body = create.body](quint64 entry) { went(SentCreate{entry, path, body}); };
    }
    return writeOnce(container, std::move(write), std::move(checking), again);
}

CreateFate createFate(ProviderContainer &container, const SentCreate &sent)
{
    const OpenWrites &book = container.read(openWritesProvider);
    // Landed is asked before open: a write seen landed leaves the open entries, and its absence
    // there would otherwise read as gone. The record shown is copied into the result, so the
    // caller holds no pointer into the book.
    if (const LandedWrite *landed = book.seenLanded(sent.entry)) {
        return CreateFate{CreateFate::Is::made, landed->shown};
    }
    return CreateFate{book.find(sent.entry) ? CreateFate::Is::unknown : CreateFate::Is::gone, Json()};
}

QCoro::Task<std::optional<Json>> lookForCreate(ProviderContainer *container, SentCreate sent, std::function<QCoro::Task<Json>()> find)
{
    // Taken before the first await, because `container` is a raw pointer and may be destroyed
    // while the read is out.
    const QPointer<QObject> alive = container->guard();
    CreateFate fate = createFate(*container, sent);
    if (fate.is != CreateFate::Is::unknown) {
        co_return fate.is == CreateFate::Is::made ? std::optional<Json>(fate.record) : std::nullopt;
    }
    // Checked before reading: while a write on this path is still settling, a list read now could
    // not decide what became of it.
    if (container->read(openWritesProvider).settling(sent.path)) {
        throw WriteUnderway();
    }
    std::optional<Json> now;
    try {
        auto reading = listOf(find);
        now = co_await std::move(reading);
    } catch (...) {
    }
    // Comes ahead of the test for a failed read, since everything below touches the container. The
    // catch above swallows the reason of a failure; an empty `now` is all that is left of it and
    // becomes WriteNotChecked.
    if (!alive || container->isDestroying()) {
        throw Error(QStringLiteral("The till is closing"));
    }
    if (!now) {
        throw WriteNotChecked();
    }
    // Settling may take this create, and others of the same identity, out of the book, so the fate
    // read before the await is stale and is asked for again.
    settleSeenWrites(*container, {sent.path}, *now, sent.entry);
    fate = createFate(*container, sent);
    if (fate.is != CreateFate::Is::unknown) {
        co_return fate.is == CreateFate::Is::made ? std::optional<Json>(fate.record) : std::nullopt;
    }
    const OpenWrite *entry = container->read(openWritesProvider).find(sent.entry);
    const QDateTime sentAt = entry ? entry->sentAt : QDateTime();
    std::function<QCoro::Task<bool>()> recheck = [container, alive, sent, find]() {
        // The recheck runs later, when the user has answered, so it tests the container anew each
        // time. The landing check below does the same but answers `none` instead of throwing.
        if (!alive || container->isDestroying()) {
            throw Error(QStringLiteral("The till is closing"));
        }
        return lookedForAgain(container, sent, find);
    };
    // Its question goes once the create is seen to have made its record (its late look).
    std::function<WriteLeftOpen::Landing()> landing = [container, alive, sent]() {
        if (!alive || container->isDestroying()) {
            return WriteLeftOpen::Landing::none;
        }
        return createFate(*container, sent).is == CreateFate::Is::made ? WriteLeftOpen::Landing::thisWrite
                                                                        : WriteLeftOpen::Landing::none;
    };
    throw WriteLeftOpen(QString::fromLatin1(kRecordCreateKind), sentAt, std::move(recheck), {sent.entry},
                        QString::fromLatin1(kRecordCreateKind), std::move(landing));
}

QCoro::Task<std::optional<OwnCreateFound>> findOwnCreate(ProviderContainer *container, QPointer<QObject> owner,
                                                         std::optional<SentCreate> *slot,
                                                         std::function<QCoro::Task<Json>(Json sentBody)> find)
{
    // `slot` points into `owner`, so the owner has to be tested first; the order of the two
    // conditions keeps a dead form's memory from being read.
    if (!owner || !*slot) {
        co_return std::nullopt;
    }
    // A copy, since the form may go or refill its slot during the await. If the look throws, the
    // slot is left as it was and the form can look again.
    const SentCreate sent = **slot;
    auto looking = lookForCreate(container, sent, [find, body = sent.body]() { return find(body); });
    const std::optional<Json> made = co_await std::move(looking);
    if (!owner) {
        co_return std::nullopt;
    }
    if (!made) {
        slot->reset(); // it never made its record
        co_return std::nullopt;
    }
    co_return OwnCreateFound{*made, sent.body};
}

// --- natural keys --------------------------------------------------------------------------------

namespace {

// Names and codes are compared in this form on both sides, so " Tea " and "TEA" both become "tea".
// The texts used for searching and for paths keep their case.
QString keyText(const QString &text)
{
    return text.trimmed().toCaseFolded();
}

// The texts of a name: a language map's non-empty values, English first; a plain value's text.
QStringList nameTexts(const Json &value)
{
    QStringList texts;
    const auto add = [&texts](const Json &text) {
        if (text.is_null()) {
            return;
        }
        const QString t = keyText(jsonText(text));
        if (!t.isEmpty() && !texts.contains(t)) {
            texts << t;
        }
    };
    // English is added first and met again in the loop, where the duplicate test drops it. {"ar":
    // "Shai", "en": "Tea"} gives "tea", "shai".
    if (value.is_object()) {
        if (const Json *en = jsonFind(value, "en")) {
            add(*en);
        }
        for (const auto &[lang, text] : value.items()) {
            add(text);
        }
    } else {
        add(value);
    }
    return texts;
}

// A record's value as a language map when it is one (also written as the JSON text of one).
std::optional<Json> languageMap(const Json &value)
{
    if (value.is_object()) {
        return value;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        // Text that starts with a brace but does not parse to a map falls through and is treated
        // as a plain name.
        if (text.startsWith(QLatin1Char('{'))) {
            if (std::optional<Json> parsed = parseJson(text.toUtf8()); parsed && parsed->is_object()) {
                return parsed;
            }
        }
    }
    return std::nullopt;
}

bool recordHasPart(const Json &record, const NaturalKey::Part &part)
{
    // For a phone any of the keys may match, so a record whose "phone" differs still counts when
    // its "national_phone" is the same number. For other parts the first key found decides alone.
    if (part.phone) {
        return std::any_of(part.recordKeys.begin(), part.recordKeys.end(), [&](const std::string &key) {
            const Json *held = jsonValue(record, key.c_str());
            return held && !part.texts.isEmpty() && samePhoneNumber(jsonText(*held), part.texts.front());
        });
    }
    const Json *value = nullptr;
    for (const std::string &key : part.recordKeys) {
        if ((value = jsonValue(record, key.c_str()))) {
            break;
        }
    }
    if (!value) {
        return false;
    }
    if (const std::optional<Json> map = languageMap(*value)) {
        // A name with its translations: compared by English (the key's first text), else by any.
        if (const Json *en = jsonValue(*map, "en")) {
            // With an English text in the record no other language is tried: an equal Arabic name
            // does not make up for a different English one.
            return !part.texts.isEmpty() && keyText(jsonText(*en)) == part.texts.front();
        }
        for (const QString &text : nameTexts(*map)) {
            if (part.texts.contains(text)) {
                return true;
            }
        }
        return false;
    }
    // A name in the language of the request, or a plain text.
    return part.texts.contains(keyText(jsonText(*value)));
}

// The order matters: createIdentityOf stops at the first of these with a text, while naturalKeyOf
// takes all of them and uses the first as the search text when there is no name.
constexpr const char *kCodeKeys[] = {"code", "slug", "sku", "username", "email"};

// The English text of a name (a language map's "en", or a plain text).
QString englishOf(const Json &value)
{
    const Json *en = value.is_object() ? jsonValue(value, "en") : &value;
    return en && !en->is_object() && !en->is_array() ? jsonText(*en).trimmed() : QString();
}

} // namespace

// Body {"code": "VAT5", "name": {"en": "Tax"}} gives the parts code "vat5" and name "tax", both
// required by recordHasKey, and the search text "Tax".
NaturalKey naturalKeyOf(const Json &body)
{
    NaturalKey key;
    QString code;
    for (const char *name : kCodeKeys) {
        const Json *value = jsonValue(body, name);
        if (!value || value->is_object() || value->is_array()) {
            continue;
        }
        const QString text = keyText(jsonText(*value));
        if (!text.isEmpty()) {
            key.parts.push_back({{name}, {text}});
            if (code.isEmpty()) {
                code = jsonText(*value).trimmed();
            }
        }
    }
    QString name;
    for (const auto &[bodyKey, recordKeys] : std::vector<std::pair<const char *, std::vector<std::string>>>{
             {"name", {"name"}}, {"display_name", {"display_name", "name"}}}) {
        const Json *value = jsonValue(body, bodyKey);
        if (!value) {
            continue;
        }
        const QStringList texts = nameTexts(*value);
        if (texts.isEmpty()) {
            continue;
        }
        key.parts.push_back({recordKeys, texts});
        if (name.isEmpty()) {
            name = englishOf(*value);
        }
    }
    key.search = name.isEmpty() ? code : name;
    return key;
}

bool recordHasKey(const Json &record, const NaturalKey &key)
{
    // An empty key matches no record here; without this test all_of over no parts would accept
    // any.
    if (key.empty() || !record.is_object()) {
        return false;
    }
    return std::all_of(key.parts.begin(), key.parts.end(), [&record](const NaturalKey::Part &part) { return recordHasPart(record, part); });
}

RecordCreate keyedRecordCreate(const ApiClient &client, const QString &endpoint, Json body,
                               std::function<QCoro::Task<Json>(Json body)> send)
{
    // Has to run before the body is moved into `create` below.
    const CreateIdentity identity = createIdentityOf(body, endpoint);
    RecordCreate create;
    create.resource = endpoint;
    create.identity = identity.pairs;
    create.unique = identity.unique;
    create.body = std::move(body);
    create.find = [client, endpoint, key = identity.key]() { return findRecordListByKey(client, endpoint, key); };
    create.send = std::move(send);
    return create;
}

std::function<void(SentCreate)> keepSentCreateIn(QPointer<QObject> owner, std::optional<SentCreate> *slot)
{
    return [owner, slot](SentCreate sent) {
        if (owner) {
            *slot = std::move(sent);
        }
    };
}

CreateIdentity createIdentityOf(const Json &body, const QString &resource)
{
    CreateIdentity identity;
    if (resource == QLatin1String("customers")) {
        // A customer is the one with the number (its whole number, as samePhoneNumber reads it),
        // whatever name it was given.
        if (const QString number = phoneSignificantDigits(jsonTextOf(body, "phone")); !number.isEmpty()) {
            identity.key.parts = {{{"phone", "national_phone"}, {number}, true}};
            identity.pairs = {{QStringLiteral("phone"), number}};
            // The search text merely narrows the list; the match itself is made on the whole
            // number by recordHasPart.
            identity.key.search = phoneTail(number);
            identity.unique = true;
            return identity;
        }
    }
    QString name;
    for (const auto &[bodyKey, recordKeys] : std::vector<std::pair<const char *, std::vector<std::string>>>{
             {"name", {"name"}}, {"display_name", {"display_name", "name"}}}) {
        if (const Json *value = jsonValue(body, bodyKey); value && name.isEmpty()) {
            name = englishOf(*value);
            if (!name.isEmpty() && identity.key.parts.empty()) {
                identity.key.parts.push_back({recordKeys, {keyText(name)}});
                identity.pairs = {{QString::fromLatin1(bodyKey), name}};
            }
        }
    }
    for (const char *code : kCodeKeys) {
        const Json *value = jsonValue(body, code);
        const QString text = value && !value->is_object() && !value->is_array() ? jsonText(*value).trimmed() : QString();
        if (!text.isEmpty()) {
            // Assigned, not appended: a code replaces the name as the identity. Body {"name":
            // "Tea", "sku": "T-1"} ends with the single part sku "t-1" and the pair sku=T-1, while
            // the search text stays "Tea".
            identity.key.parts = {{{code}, {keyText(text)}}};
            identity.pairs = {{QString::fromLatin1(code), text}};
            // The cloud keeps one record of a code or a slug.
            identity.unique = QLatin1String(code) == QLatin1String("code") || QLatin1String(code) == QLatin1String("slug");
            break;
        }
    }
    // A list search by the name finds the record (not every list searches by code).
    identity.key.search = name.isEmpty() && !identity.pairs.empty() ? identity.pairs.front().second : name;
    return identity;
}

QCoro::Task<std::vector<Json>> findRecordsByKey(ApiClient client, QString endpoint, NaturalKey key, Json extraQuery)
{
    std::vector<Json> found;
    // The search, page and page size are written over whatever `extraQuery` holds under the same
    // keys; its other keys go along with each page.
    Json query = extraQuery.is_object() ? extraQuery : Json::object();
    if (!key.search.isEmpty()) {
        query["search"] = key.search.toStdString();
    }
    query["per_page"] = kNaturalKeyPageSize;
    // Reads at most 5 pages of 100, so a match beyond the first 500 records of the answer is not
    // found. A page that fails throws, and the matches gathered so far are dropped with it.
    for (qint64 page = 1; page <= kNaturalKeyPages; ++page) {
        query["page"] = page;
        auto reading = client.readPage(endpoint, query);
        const Page answer = co_await std::move(reading);
        for (const Json &record : answer.items) {
            // An empty key accepts all records here, the opposite of recordHasKey, so the test for
            // it must stay in front.
            if (key.empty() || recordHasKey(record, key)) {
                found.push_back(record);
            }
        }
        if (answer.page >= answer.lastPage || answer.items.empty()) {
            break;
        }
    }
    co_return found;
}

QCoro::Task<Json> findRecordListByKey(ApiClient client, QString endpoint, NaturalKey key, Json extraQuery)
{
    auto finding = findRecordsByKey(std::move(client), std::move(endpoint), std::move(key), std::move(extraQuery));
    const std::vector<Json> found = co_await std::move(finding);
    // Starts as an array so that no match gives an empty list and not null.
    Json list = Json::array();
    for (const Json &record : found) {
        list.push_back(record);
    }
    co_return list;
}

QString recordPathOf(const QString &endpoint, const Json &record)
{
    const Json *id = jsonValue(record, "id");
    return id ? endpoint + QLatin1Char('/') + pathSegment(jsonText(*id)) : QString();
}

Json recordIdOfPath(const QString &path)
{
    const QString segment = path.section(QLatin1Char('/'), -1);
    const std::optional<qint64> whole = parseWholeNumber(segment);
    // A number and a text are different Json values, so an id made of digits is given as a number
    // to equal the one in a record. A path without a slash is taken whole.
    return whole ? Json(*whole) : Json(segment.toStdString());
}

} // namespace corvane
