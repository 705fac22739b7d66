#include "data/admin/record_writes.h"

#include "core/clock.h"
#include "core/task.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"

#include <optional>
#include <set>

namespace corvane {

// --- CreateOnce ------------------------------------------------------------------------------

struct CreateOnce::State {
    NaturalKey key;
    // The ids of the records that held the key before the first send; none when they could not
    // be read (any record holding the key then counts).
    std::optional<std::set<QString>> before;
    // A create of this key went out: its record may be in the cloud.
    bool sent = false;
    // When the last create whose window ended unseen was sent: it may still land.
    std::optional<QDateTime> leftOpenSince;
};

namespace {

// The record holding the key that was not there before the first send, or none.
QCoro::Task<std::optional<Json>> findMade(std::shared_ptr<CreateOnce::State> state, FindByKey find, NaturalKey key)
{
    auto finding = find(key);
    const std::vector<Json> records = co_await std::move(finding);
    for (const Json &record : records) {
        if (!state->before || !state->before->contains(jsonTextOf(record, "id"))) {
            co_return record;
        }
    }
    co_return std::nullopt;
}

// The read after "… again": whether the open create's record is there now.
QCoro::Task<bool> openCreateShows(std::shared_ptr<CreateOnce::State> state, FindByKey find, NaturalKey key)
{
    auto finding = findMade(state, find, key);
    const std::optional<Json> made = co_await std::move(finding);
    if (!made) {
        co_return false;
    }
    state->leftOpenSince.reset();
    co_return true;
}

QCoro::Task<Json> createOnce(std::shared_ptr<CreateOnce::State> state, NaturalKey key, std::function<QCoro::Task<Json>()> send,
                             FindByKey find, std::function<void()> checking, bool again)
{
    if (key.empty()) {
        // Nothing names the record: it cannot be looked for, only sent.
        auto sending = send();
        co_return co_await std::move(sending);
    }
    if (!(state->key == key)) {
        state->key = key;
        state->before.reset();
        state->sent = false;
        state->leftOpenSince.reset();
    }
    if (state->sent && !(again && state->leftOpenSince)) {
        // An earlier attempt may have made it: look first, send only when it is not there.
        std::optional<Json> made;
        std::optional<ApiException> unknown;
        try {
            auto finding = findMade(state, find, key);
            made = co_await std::move(finding);
        } catch (const ApiException &error) {
            unknown = error;
        } catch (const std::exception &error) {
            unknown = ApiException(ApiErrorKind::network, QString::fromUtf8(error.what()));
        }
        if (unknown) {
            unknown->setOutcomeUnknown();
            throw *unknown;
        }
        if (made) {
            state->leftOpenSince.reset();
            co_return *made;
        }
        if (state->leftOpenSince && !again) {
            std::function<QCoro::Task<bool>()> shows = [state, find, key]() { return openCreateShows(state, find, key); };
            throw RecordWriteLeftOpen(*state->leftOpenSince, std::move(shows));
        }
    }
    if (!state->before) {
        try {
            std::set<QString> ids;
            auto finding = find(key);
            const std::vector<Json> holding = co_await std::move(finding);
            for (const Json &record : holding) {
                ids.insert(jsonTextOf(record, "id"));
            }
            state->before = std::move(ids);
        } catch (const ApiException &error) {
            if (error.kind() == ApiErrorKind::network) {
                throw;
            }
        }
    }
    state->sent = true;
    const QDateTime sentAt = Clock::now();
    WriteReadBack readBack = [state, find, key]() { return findMade(state, find, key); };
    try {
        auto sending = sendWrite(std::move(send), std::move(readBack), std::move(checking));
        Json made = co_await std::move(sending);
        state->leftOpenSince.reset();
        co_return made;
    } catch (const ApiException &error) {
        if (error.outcomeUnknown()) {
            state->leftOpenSince = sentAt;
        }
        throw;
    }
}

} // namespace

CreateOnce::CreateOnce() : state_(std::make_shared<State>()) {}

QCoro::Task<Json> CreateOnce::create(Json body, std::function<QCoro::Task<Json>()> send, FindByKey find,
                                     std::function<void()> checking, bool again) const
{
    return createOnce(state_, naturalKeyOf(body), std::move(send), std::move(find), std::move(checking), again);
}

void CreateOnce::sendAgain() const
{
    state_->leftOpenSince.reset();
}

// --- payments in flight ----------------------------------------------------------------------

namespace {

QCoro::Task<std::optional<Json>> notShownYet()
{
    co_return std::nullopt;
}

} // namespace

void RecordWritesInFlight::hold(const QString &path)
{
    RecordWrites next = state();
    next.held.insert(path);
    setState(std::move(next));
}

void RecordWritesInFlight::release(const QString &path, std::optional<QDateTime> leftOpenSince)
{
    RecordWrites next = state();
    next.held.erase(path);
    if (leftOpenSince) {
        next.leftOpen[path] = *leftOpenSince;
    }
    setState(std::move(next));
}

void RecordWritesInFlight::clearLeftOpen(const QString &path, bool tell)
{
    if (!state().leftOpen.contains(path)) {
        return;
    }
    RecordWrites next = state();
    next.leftOpen.erase(path);
    setState(std::move(next));
    if (tell) {
        ref().notifier(recordLandedProvider).landed(path);
    }
}

NotifierProvider<RecordWritesInFlight> recordWritesInFlightProvider(QStringLiteral("recordWritesInFlight"));

bool recordWriteInFlight(ProviderContainer &container, const QString &path)
{
    return recordHeld(container.read(recordWritesInFlightProvider), path);
}

bool recordHeld(const RecordWrites &writes, const QString &path)
{
    return !path.isEmpty() && writes.held.contains(path);
}

std::optional<QDateTime> recordLeftOpen(const RecordWrites &writes, const QString &path)
{
    const auto found = writes.leftOpen.find(path);
    if (path.isEmpty() || found == writes.leftOpen.end()) {
        return std::nullopt;
    }
    return found->second;
}

RecordWriteLeftOpen::RecordWriteLeftOpen(QDateTime sentAt, std::function<QCoro::Task<bool>()> shows)
    : Error(QString::fromLatin1(kSaveLeftOpenQuestion)), sentAt_(std::move(sentAt)), shows_(std::move(shows))
{
}

RecordWriteHold::RecordWriteHold(ProviderContainer &container, QString path)
    : container_(&container), containerAlive_(container.guard()), path_(std::move(path)), sentAt_(Clock::now())
{
    container_->notifier(recordWritesInFlightProvider).hold(path_);
}

RecordWriteHold::~RecordWriteHold()
{
    if (!containerAlive_ || container_->isDestroying()) {
        return;
    }
    auto &book = container_->notifier(recordWritesInFlightProvider);
    const bool hadMark = recordLeftOpen(container_->read(recordWritesInFlightProvider), path_).has_value();
    const bool leftOpen = (mayArrive_ || *heard_) && !done_;
    book.release(path_, leftOpen ? std::optional<QDateTime>(sentAt_) : std::nullopt);
    if (done_) {
        book.clearLeftOpen(path_, false);
    }
    if (done_ && (hadMark || mayArrive_ || *heard_)) {
        // Its outcome was open, and it is seen landed: the screens showing the record read it.
        container_->notifier(recordLandedProvider).landed(path_);
    }
    if (leftOpen && lateReadBack_) {
        ProviderContainer *container = container_;
        const QString path = path_;
        const QDateTime sentAt = sentAt_;
        // Looked at only while this payment's mark stands and no other payment holds the record.
        std::function<bool()> stillOpen = [container, path, sentAt]() {
            const auto mark = recordLeftOpen(container->read(recordWritesInFlightProvider), path);
            return mark && *mark == sentAt;
        };
        auto readBack = lateReadBack_;
        WriteReadBack whenFree = [container, path, readBack]() -> QCoro::Task<std::optional<Json>> {
            if (recordWriteInFlight(*container, path)) {
                return notShownYet(); // another payment on it is out: looked at next time
            }
            return readBack();
        };
        std::function<void(Json)> landed = [container, path](Json) {
            container->notifier(recordWritesInFlightProvider).clearLeftOpen(path);
        };
        runDetached(watchLateLanding(container, std::move(whenFree), std::move(stillOpen), std::move(landed)),
                    QStringLiteral("record-late-landing"));
    }
}

std::function<void()> RecordWriteHold::checking(std::function<void()> tell)
{
    // The callback may run after the hold is gone only if the payment outlives it, which a
    // running payment does not (it keeps the hold in its frame); the flag is shared all the same.
    return [heard = heard_, tell = std::move(tell)] {
        *heard = true;
        if (tell) {
            tell();
        }
    };
}

} // namespace corvane
