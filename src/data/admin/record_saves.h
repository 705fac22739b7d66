#pragma once

// Saving changes to a back-office record that exists (a tax, a category, a product, a settings
// section) through a link that may lose the answer: the cloud holds the user's intent once and
// a later save never overwrites it unseen.
//
// A save goes out once through sendWrite (data/remote/write_outcome.h) and holds its record in
// recordWritesInFlightProvider (record_writes.h) through the whole settling window: after a
// lost answer the record is read back until it shows the values sent (done) or the window
// ends. A save whose window ended unseen leaves the record marked left open with what it sent:
// the next save on it reads the record first; when the record shows the open save's values it
// has landed and the mark goes; otherwise nothing is sent (RecordWriteLeftOpen) until the user
// says to save again.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace corvane {

// Whether `record` as the cloud gives it shows every value of `sent` (what a save changed):
// maps key by key, a key the record does not give back showing nothing (it cannot tell), a
// translatable name given as one text only when every language sent reads so; lists item by
// item (lists of plain values in any order, the items' keys not given back not compared),
// numbers by value ("17.00" shows 17), an id by a map with that id, a number by a money map
// with that amount. False when nothing could be compared; an empty map (nothing changed) is
// shown by any record.
bool recordShowsValues(const Json &record, const Json &sent);

// What `sent` changes from `before` (both a save's bodies): its keys whose values differ, maps
// (a name's languages) reduced to the keys that differ. `sent` itself when either is no map.
Json changedValues(const Json &before, const Json &sent);

// Whether a write left open may still change a record of `endpoint` ("categories"): a screen
// listing them reads them again when it is shown again.
bool writeLeftOpenUnder(ProviderContainer &container, const QString &endpoint);

// GET <path> (with `query`): the record when it shows `values`, none when it does not.
QCoro::Task<std::optional<Json>> readRecordShowing(ApiClient client, QString path, Json values, Json query = Json());

// What the saves left open sent, by record path.
class RecordSavesLeftOpen : public Notifier<std::map<QString, Json>> {
public:
    std::map<QString, Json> build() override { return {}; }
    void note(const QString &path, const Json &values);
};
extern NotifierProvider<RecordSavesLeftOpen> recordSavesLeftOpenProvider;

struct RecordSave {
    QString path; // the record's path ("taxes/7"), its key in the book of writes
    Json values;  // what the save sends
    std::function<QCoro::Task<Json>()> send;
    // Reads the record; yields it when it shows `values`, none when it does not.
    std::function<QCoro::Task<std::optional<Json>>(Json values)> readBack;
    // The body the form would have sent unchanged; when given, only what `values` changes from
    // it is read back (and noted for the next save), so an unchanged value the record shows
    // never counts for a change it does not give back.
    Json before = Json();
};

// Sends `save` once, holding its record until it settles: the cloud's answer, or the record
// read back showing the values it changes (all of them: one it does not give back leaves the
// outcome unknown). Fails as sendWrite does (outcomeUnknown(): it may still land;
// the record stays marked). While the record holds a save left open, it is read first: when it
// shows that save landed with this save's values too, nothing is sent (the record read is the
// answer); unless it shows that save's values or `again`, nothing is sent (RecordWriteLeftOpen); a
// delete left open asks nothing. A container gone during that first read ends it with a
// failure, nothing sent.
QCoro::Task<Json> saveRecordOnce(ProviderContainer *container, RecordSave save, std::function<void()> checking, bool again);

} // namespace corvane
