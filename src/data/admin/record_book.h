#pragma once

// Saving, deleting and creating a back-office record (a tax, a category, a supplier, a product,
// a settings section, an expense, a customer) through the one book of writes left open and its
// door (data/remote/open_writes.h, writeOnce): the cloud holds the user's intent once, and the
// screens show what it holds.
//
// Every such write reads its record first; a failed read sends nothing (WriteNotChecked). An
// earlier write left open on the record is read against that read by its own read-back: seen,
// it goes (the screens showing the record hear of it); the same write sent before and seen
// sends nothing (WriteDone::How::recordedEarlier). One still unseen holds this one back
// (WriteLeftOpen) until the user answers the "… again?" question, whose yes reads once more.
//
// A save's read-back sees this save and nothing else: what it changes is measured against the
// record as read just before the send (not against the form as it was loaded), and every value
// it changes must be given back, inside lists too, in every language sent; one the record does
// not give back keeps the save open rather than count as shown. A save is asked about only by a
// later save: a delete after it reads the record against it (so it may be seen landed) and goes.
//
// A delete is done once the record reads gone (404), also when its own answer is a 404. It asks
// about nothing: sent again it leaves the record as gone as once.
//
// A create has no path yet: it is named by its resource and what a user would call the same
// record (createPath: a tax's code, else its English name; a customer's whole phone number; an
// expense's category, amount and date; a product's SKU, else its English name), and its read is
// the list of records holding that identity. The one made is a record holding it that was not
// there before the send, beyond those the other creates of the identity open beside it may have
// made (recordMadeSince): two creates left open are settled by two records.
//
// A create's memory belongs to the form that sent it (SentCreate): a form whose create was left
// open, and only that form, looks for what it made (lookForCreate, by its identity as sent) and,
// once found, holds that record. Another create is never taken for it, nor is a record that
// merely holds the same identity: a fresh form always creates, asked first ("A create sent at
// … may still reach the cloud. Create another?") only while an earlier create of the identity is
// still unknown. Where the cloud itself keeps one record of an identity (a code, a slug, a
// customer's phone: CreateIdentity::unique), a create that finds a record holding it sends
// nothing and says so (RecordExists), so the form may offer that record.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// The kinds of the back office's record writes in the book.
inline constexpr const char *kRecordSaveKind = "save";
inline constexpr const char *kRecordDeleteKind = "delete";
inline constexpr const char *kRecordCreateKind = "create";

// Text-table key of the question asked before saving (or creating) a record whose last save (or
// create) may still reach the cloud; %1 is the time it was sent ("HH:mm").
inline constexpr const char *kSaveLeftOpenQuestion = "A save sent at %1 may still reach the cloud. Save again?";

// What a record's read gives when the cloud no longer holds it (404).
Json goneRecord();
bool isGoneRecord(const Json &read);
// Runs `read`: the record, or goneRecord() when the cloud answered 404; any other failure is
// thrown, and an answer that holds no record (no map with an id: a captive portal's page, an
// empty map) fails as CloudNotRead.
QCoro::Task<Json> readRecordOrGone(std::function<QCoro::Task<Json>()> read);
// GET `path` (with `query`) so, through the client's reader (ApiClient::read, a record).
QCoro::Task<Json> readRecordOrGone(ApiClient client, QString path, Json query = Json());

// Whether `record` as the cloud gives it shows every value of `sent` (what a save changed):
// maps key by key and lists item by item, every key sent given back (an id sent as "x_id" may
// come back as the related record "x": {id}); a key the record does not give back shows
// nothing (it cannot tell); a name sent in several languages and given as one text shows only
// when every language sent reads so; lists of plain values in any order; numbers by value
// ("17.00" shows 17), an id by a map with that id, a number by a money map with that amount.
// False when nothing could be compared; an empty map (nothing changed) is shown by any record.
bool recordShowsValues(const Json &record, const Json &sent);

// What `sent` changes from `before` (both a save's bodies): its keys whose values differ, maps
// (a name's languages) reduced to the keys that differ, lists whole. `sent` itself when either
// is no map.
Json changedValues(const Json &before, const Json &sent);

// A save of a record that exists.
struct RecordSave {
    QString path; // the record's own path ("taxes/7")
    Json body;    // what goes, whole
    // Reads the record: it, or goneRecord() (readRecordOrGone).
    std::function<QCoro::Task<Json>()> read;
    // The record as read put in the shape of a body (what a form opened on it would send): what
    // the save changes is measured against it.
    std::function<Json(const Json &record)> asSent;
    // Sends the body.
    std::function<QCoro::Task<Json>(Json body)> send;
    // Optional: whether `record` shows `changed` (default recordShowsValues).
    std::function<bool(const Json &record, const Json &changed)> shows;
    // Optional: the record as the form holding it read it, in the shape of a body. A value the
    // body leaves as it was read that the record as read just before the send holds otherwise
    // was changed in the cloud since: nothing is sent (RecordChangedUnder) until the user says to
    // replace it (the form then holds the record as read, and saves again).
    Json loaded;
};

// A save whose record changed in the cloud, in values the form did not touch, since the form
// read it: nothing was sent. `record` is the record as read just before.
class RecordChangedUnder : public Error {
public:
    explicit RecordChangedUnder(Json record);
    const Json &record() const { return record_; }

private:
    Json record_;
};

// The keys of `body` that it leaves as `loaded` holds them and that `now` (the record as read,
// in the same shape) holds otherwise.
std::vector<std::string> changedUnderKeys(const Json &loaded, const Json &now, const Json &body);

// Sends `save` through the book (see the top of this file): the cloud's answer, the record read
// back showing it, or (How::recordedEarlier) the record showing the same save sent before.
// Throws as writeOnce does; on a WriteLeftOpen the recheck answers true only when the earlier
// saves show now and the record holds this save's values too (nothing left to send). A record
// read gone fails as a refusal (404) with nothing sent.
QCoro::Task<WriteDone> saveRecordOnce(ProviderContainer *container, RecordSave save, std::function<void()> checking = {},
                                      bool again = false);

// Deletes the record at `path` through the book with `destroy`, `read` reading it (gone when it
// answers 404: readRecordOrGone). Done when the record reads gone, before the send too (nothing
// is then sent).
QCoro::Task<WriteDone> deleteRecordOnce(ProviderContainer *container, QString path, std::function<QCoro::Task<>()> destroy,
                                        std::function<QCoro::Task<Json>()> read, std::function<void()> checking = {});

// A create a form sent, as the form remembers it to look for what it made.
struct SentCreate {
    quint64 entry = 0; // its entry in the book of writes left open
    QString path;      // what the book names it by (createPath of its identity as sent)
    Json body;         // what went
    bool operator==(const SentCreate &) const = default;
};

// A create.
struct RecordCreate {
    QString resource;                                 // "taxes"
    std::vector<std::pair<QString, QString>> identity; // what a user would call the same record
    Json body;
    // The records holding the identity, as a list (a throw when they could not be read).
    std::function<QCoro::Task<Json>()> find;
    std::function<QCoro::Task<Json>(Json body)> send;
    // The cloud keeps one record of the identity (CreateIdentity::unique): a record holding it,
    // found by the read before the send, refuses the create (RecordExists), nothing sent.
    bool unique = false;
    // Optional: told what the form is to remember once the create went (its entry in the book).
    std::function<void(SentCreate)> went;
};

// The read before a create of a unique identity found a record holding it: nothing was sent.
class RecordExists : public Error {
public:
    explicit RecordExists(Json record);
    const Json &record() const { return record_; }

private:
    Json record_;
};

// Text-table key of the question asked before a create of an identity whose earlier create may
// still reach the cloud; %1 is the time that one was sent ("HH:mm").
inline constexpr const char *kCreateLeftOpenQuestion = "A create sent at %1 may still reach the cloud. Create another?";

// Sends `create` through the book, named createPath(resource, identity): the cloud's answer, or
// the record its read-back found made. Throws as writeOnce does (WriteLeftOpen while an earlier
// create of the identity is unknown: ask kCreateLeftOpenQuestion and, on yes, come back with
// `again`), and RecordExists (see RecordCreate::unique).
QCoro::Task<WriteDone> createRecordOnce(ProviderContainer *container, RecordCreate create, std::function<void()> checking = {},
                                        bool again = false);

// What became of a form's create: still `unknown` (in the book), `made` (seen landed: `record`
// the record it made), or `gone` (failed for certain, never sent, or its late look ended unseen).
struct CreateFate {
    enum class Is { unknown, made, gone };
    Is is = Is::gone;
    Json record;
};
CreateFate createFate(ProviderContainer &container, const SentCreate &sent);

// A form's create left open, looked for: reads the records holding its identity as sent (`find`)
// and reads the creates left open on it against them (those seen go). Gives the record when it
// was made (also when seen before), none when it is gone; throws WriteUnderway while it still
// settles, WriteNotChecked when the read failed, and WriteLeftOpen (kind "create") while it stays
// unknown: its recheck reads once more and answers true once it was made.
QCoro::Task<std::optional<Json>> lookForCreate(ProviderContainer *container, SentCreate sent, std::function<QCoro::Task<Json>()> find);

// What a form's own create left open came to when looked for again: the record it made and the
// body it went with.
struct OwnCreateFound {
    Json record;
    Json body;
};
// A form's own create left open (`*slot`, a member of `owner`, kept by keepSentCreateIn), looked
// for by lookForCreate with `find` given the body it went with: the record it made (the form
// holds it, and what was typed since goes as an update of it), or none, the create forgotten
// (`*slot` emptied) when it never made its record. None at once when the form has no create
// left open; none, touching nothing, when `owner` went meanwhile. Throws as lookForCreate does.
QCoro::Task<std::optional<OwnCreateFound>> findOwnCreate(ProviderContainer *container, QPointer<QObject> owner,
                                                         std::optional<SentCreate> *slot,
                                                         std::function<QCoro::Task<Json>(Json sentBody)> find);

// --- looking for a record by what names it ----------------------------------------------------

// How many list pages a search for a record by its key reads at most, and their size.
inline constexpr int kNaturalKeyPages = 5;
inline constexpr int kNaturalKeyPageSize = 100;

struct NaturalKey {
    struct Part {
        std::vector<std::string> recordKeys; // where a record holds it (the first present counts)
        QStringList texts;                   // what it is: one text, or a name's languages (English first)
        // A phone number: any of recordKeys holding the same number (samePhoneNumber).
        bool phone = false;
        bool operator==(const Part &) const = default;
    };
    std::vector<Part> parts;
    QString search; // the text a list search is given ("" for none)

    bool empty() const { return parts.empty(); }
    bool operator==(const NaturalKey &) const = default;
};

// The natural key of a body: its non-empty "code", "slug", "sku", "username", "email", "name"
// and "display_name" (a translatable one by its languages; a record's name given as a map is
// compared by English, as text with any language, case and surrounding blanks ignored).
NaturalKey naturalKeyOf(const Json &body);
// Whether the record holds every part of the key.
bool recordHasKey(const Json &record, const NaturalKey &key);

// What a user would call the same record a create body makes: its code, else its slug, else its
// SKU, else its user name, else its e-mail, else its English name (display name). `pairs` name
// it for createPath; `key` finds records holding it; `unique` when the cloud keeps one record of
// it (a code, a slug, a customer's phone). Empty when nothing names it.
struct CreateIdentity {
    std::vector<std::pair<QString, QString>> pairs;
    NaturalKey key;
    bool unique = false;
};
// A customer (`resource` "customers") is named by its whole phone number ("phone=<its
// significant digits>", the records holding the number in "phone" or "national_phone" as
// samePhoneNumber reads it), when it has one.
CreateIdentity createIdentityOf(const Json &body, const QString &resource = {});

// The records of GET <endpoint>?search=<key's search>&page=&per_page=100 (at most
// kNaturalKeyPages pages, `extraQuery` added) that hold the key.
QCoro::Task<std::vector<Json>> findRecordsByKey(ApiClient client, QString endpoint, NaturalKey key,
                                                Json extraQuery = Json::object());
// The same as a list.
QCoro::Task<Json> findRecordListByKey(ApiClient client, QString endpoint, NaturalKey key, Json extraQuery = Json::object());

// A create named by the record's natural key (createIdentityOf): the records of `endpoint`
// holding the key are read first through `client`, and `send` makes it.
RecordCreate keyedRecordCreate(const ApiClient &client, const QString &endpoint, Json body,
                               std::function<QCoro::Task<Json>(Json body)> send);

// RecordCreate::went for a form that keeps its own create: the entry goes into `slot` (a member
// of `owner`) while `owner` lives.
std::function<void(SentCreate)> keepSentCreateIn(QPointer<QObject> owner, std::optional<SentCreate> *slot);

// The path of `record` under `endpoint` ("taxes/7"), empty when it has no id.
QString recordPathOf(const QString &endpoint, const Json &record);
// The id a record's path ends with, as the cloud gives ids: "taxes/7" gives 7, "users/ab" "ab".
Json recordIdOfPath(const QString &path);

} // namespace corvane
