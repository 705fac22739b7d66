#pragma once

// The payment dialogs' own marks of a record with a payment out (PaymentDialogFrame,
// ui/widgets/payment_dialog_frame.h), kept apart from the one book of writes left open
// (data/remote/open_writes.h) until those payments go through it; and the register engine's
// customer create (CreateOnce, PosController::createCustomer), which no screen hands it any
// more. Every other back-office write goes through the book (data/admin/record_book.h).
//
// While a payment is out and unsettled, its record is held in recordWritesInFlightProvider (by
// its path, "purchases/5"). A payment that may still reach the cloud when its settling window
// ends leaves its record marked with the time it was sent, for the rest of the run: the next
// payment on that record reads it first and asks the user before sending again.

#include "core/json.h"
#include "core/provider.h"
#include "data/admin/record_book.h"
#include "data/remote/api_client.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace corvane {

// The records that may hold a key, read from the cloud.
using FindByKey = std::function<QCoro::Task<std::vector<Json>>(NaturalKey key)>;

// One create, sent once: after an unknown outcome, and before any later create with the same
// object, the record is looked for by its key first (a copy shares its state).
class CreateOnce {
public:
    CreateOnce();

    // Creates the record of `body` with `send`, once: yields the cloud's answer, or the record
    // found by its key after an unknown outcome or an earlier attempt. Fails as sendWrite does;
    // a failure to look for an earlier attempt's record also fails so, without sending. When
    // an earlier attempt's window ended with it unseen and it is still not found, nothing is
    // sent unless `again`: RecordWriteLeftOpen with the time it was sent.
    QCoro::Task<Json> create(Json body, std::function<QCoro::Task<Json>()> send, FindByKey find,
                             std::function<void()> checking = {}, bool again = false) const;
    // The user chose to send again.
    void sendAgain() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The records ("purchases/5") with a payment out, and those whose payment was left open.
struct RecordWrites {
    std::set<QString> held; // a payment out whose outcome is not settled yet
    // A payment whose window ended while it may still reach the cloud, by record, with the time
    // it was sent (the latest when several).
    std::map<QString, QDateTime> leftOpen;
    bool operator==(const RecordWrites &) const = default;
};

class RecordWritesInFlight : public Notifier<RecordWrites> {
public:
    RecordWrites build() override { return {}; }
    void hold(const QString &path);
    // Ends the hold. `leftOpenSince` marks the record as written at that time and maybe still
    // arriving; none leaves the mark as it is.
    void release(const QString &path, std::optional<QDateTime> leftOpenSince = std::nullopt);
    // The record no longer has a payment that may still arrive. With `tell`, a mark it clears
    // tells recordLandedProvider that the open payment was seen landed.
    void clearLeftOpen(const QString &path, bool tell = true);
};

extern NotifierProvider<RecordWritesInFlight> recordWritesInFlightProvider;

// Whether a payment on the record at `path` is out and unsettled.
bool recordWriteInFlight(ProviderContainer &container, const QString &path);
// Whether `writes` holds a payment on the record at `path` (false for an empty path).
bool recordHeld(const RecordWrites &writes, const QString &path);
// When the payment left open on the record at `path` was sent, if one is.
std::optional<QDateTime> recordLeftOpen(const RecordWrites &writes, const QString &path);

// Nothing was sent: an earlier create may still reach the cloud (CreateOnce). shows() reads
// once more: true when it shows now, false when this one is to go with `again`.
class RecordWriteLeftOpen : public Error {
public:
    RecordWriteLeftOpen(QDateTime sentAt, std::function<QCoro::Task<bool>()> shows);
    QDateTime sentAt() const { return sentAt_; }
    const std::function<QCoro::Task<bool>()> &shows() const { return shows_; }

private:
    QDateTime sentAt_;
    std::function<QCoro::Task<bool>()> shows_;
};

// Holds `path` in flight from its making to its end (a running payment keeps it in its frame);
// touches the container only while it lives. The time of its making is the time the payment
// was sent. A hold whose payment heard `checking` (it may have reached the cloud) and ends
// without done() leaves the record marked left open; one that ends done clears the mark, and,
// when its outcome had been open, tells recordLandedProvider. One left open with a read-back to
// watch (watchLanding) has it looked at after the window (watchLateLanding, record_landings.h)
// until it shows, the mark goes or another payment leaves its own.
class RecordWriteHold {
public:
    RecordWriteHold(ProviderContainer &container, QString path);
    ~RecordWriteHold();
    RecordWriteHold(const RecordWriteHold &) = delete;
    RecordWriteHold &operator=(const RecordWriteHold &) = delete;

    // The payment is done (answered, or read back done).
    void done() { done_ = true; }
    // The payment may have reached the cloud (wrap the screen's checking callback with checking()).
    void mayHaveArrived() { mayArrive_ = true; }
    std::function<void()> checking(std::function<void()> tell);
    QDateTime sentAt() const { return sentAt_; }
    // Left open, the payment is looked at after its window with `readBack` (the value it gives
    // when the payment shows).
    void watchLanding(std::function<QCoro::Task<std::optional<Json>>()> readBack) { lateReadBack_ = std::move(readBack); }

private:
    ProviderContainer *container_;
    QPointer<QObject> containerAlive_;
    QString path_;
    QDateTime sentAt_;
    bool done_ = false;
    bool mayArrive_ = false;
    std::function<QCoro::Task<std::optional<Json>>()> lateReadBack_;
    std::shared_ptr<bool> heard_ = std::make_shared<bool>(false);
};

} // namespace corvane
