#pragma once

// Creating and deleting a back-office record through a link that may lose the answer (the
// generic form and detail, categories, suppliers, the product editor): the cloud holds the
// user's intent once, and the screen shows what it holds. Both go through sendWrite
// (data/remote/write_outcome.h): sent once, read back through the settling window after an
// unknown outcome.
//
// Creating: a new record has no id until the cloud answers, so the till knows it by its natural
// key, the texts that name it (its code, slug, SKU, user name, e-mail, name). Before the first
// send it notes the records that already hold that key; a record holding the key that was not
// among them is the one this form made. A later save of the same form looks for it first and
// sends nothing when it is there, so a retry after a lost answer makes no second "Soups".
//
// Deleting: the record read back is gone (404) once the delete is done, and a delete answered
// 404 is done too, on its first send as on a retry: whoever deleted it, the record is gone.
//
// While a save or delete of a record is out and unsettled, the record is held in
// recordWritesInFlightProvider (by its path, "taxes/7"): every screen that shows it says it is
// checking, and no new write on it goes out until it settles, also from a page opened anew. A
// delete that settles done leaves its path among the deleted ones, so a page opened on the
// record meanwhile closes too. A write that may still reach the cloud when its settling window
// ends (the answer lost, the time-out, a page in place of the answer, and no read-back showing
// it done) leaves its record marked with the time it was sent, for the rest of the run: the next
// write on that record reads it first and asks the user before sending again.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// How many list pages a search for a record by its natural key reads at most, and their size.
inline constexpr int kNaturalKeyPages = 5;
inline constexpr int kNaturalKeyPageSize = 100;

struct NaturalKey {
    struct Part {
        std::vector<std::string> recordKeys; // where a record holds it (the first present counts)
        QStringList texts;                   // what it is: one text, or a name's languages (English first)
        bool operator==(const Part &) const = default;
    };
    std::vector<Part> parts;
    QString search; // the text a list search is given ("" for none)

    bool empty() const { return parts.empty(); }
    bool operator==(const NaturalKey &) const = default;
};

// The natural key of a create body: its non-empty "code", "slug", "sku", "username", "email",
// "name" and "display_name" (a translatable one by its languages; a record's name given as a map
// is compared by English, as text with any language, case and surrounding blanks ignored).
NaturalKey naturalKeyOf(const Json &body);
// Whether the record holds every part of the key.
bool recordHasKey(const Json &record, const NaturalKey &key);

// The records that may hold a key, read from the cloud.
using FindByKey = std::function<QCoro::Task<std::vector<Json>>(NaturalKey key)>;

// The records of GET <endpoint>?search=<key's search>&page=&per_page=100 (at most
// kNaturalKeyPages pages, `extraQuery` added) that hold the key.
QCoro::Task<std::vector<Json>> findRecordsByKey(ApiClient client, QString endpoint, NaturalKey key,
                                                Json extraQuery = Json::object());

// One form's creates. A copy shares its state; a running create keeps the state alive.
class CreateOnce {
public:
    CreateOnce();
    // The same, and a create of this form whose window ended unseen is remembered for the run
    // by `resource` ("categories") and its key (createsLeftOpenProvider): another form creating
    // the same key there looks for it first and asks before sending, as this one would.
    CreateOnce(ProviderContainer &container, QString resource);

    // Creates the record of `body` with `send`, once: yields the cloud's answer, or the record
    // found by its key after an unknown outcome or an earlier attempt of this form. Fails as
    // sendWrite does (outcomeUnknown(): it may have been made and could not be learnt); a
    // failure to look for an earlier attempt's record also fails so, without sending. When an
    // earlier attempt's window ended with it unseen (it may still land) and it is still not
    // found, nothing is sent unless `again`: RecordWriteLeftOpen with the time it was sent.
    QCoro::Task<Json> create(Json body, std::function<QCoro::Task<Json>()> send, FindByKey find,
                             std::function<void()> checking = {}, bool again = false) const;
    // The same for a record named by a key of the caller's own (an expense by its reference, or
    // by its category, amount, date and note): `find` gives the records that match it.
    QCoro::Task<Json> createByKey(NaturalKey key, std::function<QCoro::Task<Json>()> send, FindByKey find,
                                  std::function<void()> checking = {}, bool again = false) const;
    // The user chose to send again: the next create still looks for the earlier attempt's
    // record first and sends when it is not there, as with `again`.
    void sendAgain() const;

    struct State;
    struct Book;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Book> book_;
    QString resource_;
};

// The creates left open this run, by resource and key.
extern Provider<std::shared_ptr<CreateOnce::Book>> createsLeftOpenProvider;

// DELETE <endpoint>/<id> once; read back with GET <endpoint>/<id>, gone (404) meaning done. A
// delete answered 404 is done.
QCoro::Task<> deleteRecordOnce(std::function<QCoro::Task<>()> destroy, ApiClient client, QString recordPath,
                               std::function<void()> checking = {});

// The back office's records ("taxes/7") with a write out, and those this run deleted.
struct RecordWrites {
    std::set<QString> held;    // a save or delete out whose outcome is not settled yet
    std::set<QString> deleted; // a delete settled done (the cloud no longer holds them)
    // A write whose window ended while it may still reach the cloud, by record, with the time
    // it was sent (the latest when several).
    std::map<QString, QDateTime> leftOpen;
    bool operator==(const RecordWrites &) const = default;
};

class RecordWritesInFlight : public Notifier<RecordWrites> {
public:
    RecordWrites build() override { return {}; }
    void hold(const QString &path);
    // Ends the hold; `deleted` when it was a delete that is done. `leftOpenSince` marks the
    // record as written at that time and maybe still arriving; none leaves the mark as it is.
    void release(const QString &path, bool deleted = false, std::optional<QDateTime> leftOpenSince = std::nullopt);
    // The record no longer has a write that may still arrive: a later write on it was sent and
    // settled, or a read showed what the open one carried. With `tell`, a mark it clears tells
    // recordLandedProvider that the open write was seen landed.
    void clearLeftOpen(const QString &path, bool tell = true);
    // A delete left open on the record was seen done after its window: the record is among the
    // deleted, its mark goes and recordLandedProvider hears of it.
    void deletedLate(const QString &path);
};

extern NotifierProvider<RecordWritesInFlight> recordWritesInFlightProvider;

// The path of `record` under `endpoint` ("taxes/7"), empty when it has no id.
QString recordPathOf(const QString &endpoint, const Json &record);
// Whether a write on the record at `path` is out and unsettled.
bool recordWriteInFlight(ProviderContainer &container, const QString &path);
// Whether `writes` holds a write on the record at `path` (false for an empty path).
bool recordHeld(const RecordWrites &writes, const QString &path);
// Whether a delete of the record at `path` was done this run (false for an empty path).
bool recordDeleted(const RecordWrites &writes, const QString &path);
// When the write left open on the record at `path` was sent, if one is.
std::optional<QDateTime> recordLeftOpen(const RecordWrites &writes, const QString &path);

// Text-table key of the question asked before saving a record whose last save may still land;
// %1 is the time it was sent ("HH:mm").
inline constexpr const char *kSaveLeftOpenQuestion = "A save sent at %1 may still reach the cloud. Save again?";
// Nothing was sent: an earlier write on the record may still reach the cloud and the user has
// not said to send again. The caller asks (with the time of the open write, askToWriteAgain),
// which on yes reads the record once more with shows(): true when the open write shows now
// (nothing is to be sent: it was recorded; a save's own values showing too), false when this
// write is to go with `again`, a throw when it could not be read.
class RecordWriteLeftOpen : public Error {
public:
    RecordWriteLeftOpen(QDateTime sentAt, std::function<QCoro::Task<bool>()> shows);
    QDateTime sentAt() const { return sentAt_; }
    const std::function<QCoro::Task<bool>()> &shows() const { return shows_; }

private:
    QDateTime sentAt_;
    std::function<QCoro::Task<bool>()> shows_;
};

// Holds `path` in flight from its making to its end (a running write keeps it in its frame);
// touches the container only while it lives. The time of its making is the time the write was
// sent. A hold whose write heard `checking` (it may have reached the cloud) and ends without
// done() or deleted() leaves the record marked left open; one that ends done clears the mark.
// One that ends done after its outcome was open (it heard `checking`, or the record was marked)
// tells recordLandedProvider. One left open with a read-back to watch (watchLanding) has it
// looked at after the window (watchLateLanding, record_landings.h) until it shows, the mark
// goes or another write leaves its own.
class RecordWriteHold {
public:
    RecordWriteHold(ProviderContainer &container, QString path);
    ~RecordWriteHold();
    RecordWriteHold(const RecordWriteHold &) = delete;
    RecordWriteHold &operator=(const RecordWriteHold &) = delete;

    // The write was a delete and it is done: the hold ends with the record among the deleted.
    void deleted() { done_ = true; deleted_ = true; }
    // The write is done (answered, or read back done).
    void done() { done_ = true; }
    // The write may have reached the cloud (wrap the screen's checking callback with checking()).
    void mayHaveArrived() { mayArrive_ = true; }
    std::function<void()> checking(std::function<void()> tell);
    QDateTime sentAt() const { return sentAt_; }
    // Left open, the write is looked at after its window with `readBack` (the value it gives
    // when the write shows).
    void watchLanding(std::function<QCoro::Task<std::optional<Json>>()> readBack) { lateReadBack_ = std::move(readBack); }
    // Left open, the delete is looked at after its window: gone (404) is done.
    void watchDeleteLanding(ApiClient client);

private:
    ProviderContainer *container_;
    QPointer<QObject> containerAlive_;
    QString path_;
    QDateTime sentAt_;
    bool deleted_ = false;
    bool done_ = false;
    bool mayArrive_ = false;
    bool lateDelete_ = false;
    std::function<QCoro::Task<std::optional<Json>>()> lateReadBack_;
    std::shared_ptr<bool> heard_ = std::make_shared<bool>(false);
};

// Unless `again`, refuses a write on `path` while an earlier one may still arrive
// (RecordWriteLeftOpen, read again with `shows`); the caller has read the record first and found
// the earlier write not shown done. Does nothing for an empty path or a container being destroyed.
void refuseWhileLeftOpen(ProviderContainer &container, const QString &path, bool again,
                         std::function<QCoro::Task<bool>()> shows);

} // namespace corvane
