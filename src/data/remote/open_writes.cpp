#include "data/remote/open_writes.h"

#include "core/clock.h"
#include "core/task.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane {

bool OpenWrite::names(const QString &path) const
{
    return !path.isEmpty() && std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool OpenWrite::namesAny(const std::vector<QString> &others) const
{
    return std::any_of(others.begin(), others.end(), [this](const QString &path) { return names(path); });
}

bool OpenWrite::under(const QString &prefix) const
{
    return std::any_of(paths.begin(), paths.end(), [&prefix](const QString &path) { return path.startsWith(prefix); });
}

bool OpenWrites::settling(const std::vector<QString> &paths) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [&paths](const OpenWrite &write) { return write.settling && write.namesAny(paths); });
}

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

bool OpenWrites::settlingUnder(const QString &prefix) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [&prefix](const OpenWrite &write) { return write.settling && write.under(prefix); });
}

int OpenWrites::othersBeside(const OpenWrite &write) const
{
    const auto found = went.find(write.paths.empty() ? QString() : write.paths.front());
    if (found == went.end()) {
        return write.openAtSend;
    }
    const auto later = std::distance(found->second.upper_bound(write.id), found->second.end());
    return write.openAtSend + static_cast<int>(later);
}

const OpenWrite *OpenWrites::find(quint64 id) const
{
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const OpenWrite &write) { return write.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

namespace {
// What went on a record matters only while one of its writes is open.
void forgetWentWithoutEntries(OpenWrites &book)
{
    for (auto it = book.went.begin(); it != book.went.end();) {
        const QString &path = it->first;
        const bool named = std::any_of(book.entries.begin(), book.entries.end(),
                                       [&path](const OpenWrite &write) { return !write.paths.empty() && write.paths.front() == path; });
        it = named ? std::next(it) : book.went.erase(it);
    }
}
} // namespace

quint64 OpenWritesBook::add(OpenWrite write)
{
    OpenWrites next = state();
    write.id = ++next_;
    write.settling = true;
    if (!write.sentAt.isValid()) {
        write.sentAt = Clock::now();
    }
    next.entries.push_back(std::move(write));
    setState(std::move(next));
    return next_;
}

void OpenWritesBook::readBefore(quint64 id, Json before, std::vector<QString> morePaths, QDateTime sentAt)
{
    OpenWrites next = state();
    for (OpenWrite &write : next.entries) {
        if (write.id != id) {
            continue;
        }
        write.before = std::move(before);
        for (QString &path : morePaths) {
            if (!path.isEmpty() && !write.names(path)) {
                write.paths.push_back(std::move(path));
            }
        }
        write.sentAt = std::move(sentAt);
        int others = 0;
        for (const OpenWrite &other : next.entries) {
            if (other.id != id && other.namesAny(write.paths)) {
                ++others;
            }
        }
        write.openAtSend = others;
        next.went[write.paths.front()].insert(id);
    }
    setState(std::move(next));
}

void OpenWritesBook::leaveOpen(quint64 id)
{
    OpenWrites next = state();
    for (OpenWrite &write : next.entries) {
        if (write.id == id) {
            write.settling = false;
        }
    }
    setState(std::move(next));
}

void OpenWritesBook::settle(quint64 id, bool landed)
{
    OpenWrites next = state();
    const auto found = std::find_if(next.entries.begin(), next.entries.end(), [id](const OpenWrite &write) { return write.id == id; });
    if (found == next.entries.end()) {
        return;
    }
    const std::vector<QString> paths = found->paths;
    next.entries.erase(found);
    forgetWentWithoutEntries(next);
    setState(std::move(next));
    if (landed) {
        auto &landings = ref().container().notifier(recordLandedProvider);
        for (const QString &path : paths) {
            landings.landed(path);
        }
    }
}

void OpenWritesBook::failed(quint64 id)
{
    OpenWrites next = state();
    for (auto &[path, ids] : next.went) {
        ids.erase(id);
    }
    setState(std::move(next));
    settle(id);
}

NotifierProvider<OpenWritesBook> openWritesProvider(QStringLiteral("openWrites"));

WriteUnderway::WriteUnderway() : Error(QString::fromUtf8(kWriteCheckingMessage)) {}

WriteNotChecked::WriteNotChecked() : Error(QString::fromUtf8(kWriteNotCheckedMessage)) {}

WriteLeftOpen::WriteLeftOpen(QString kind, QDateTime sentAt, std::function<QCoro::Task<bool>()> recheck)
    : Error(QStringLiteral("An earlier write may still reach the cloud")), kind_(std::move(kind)), sentAt_(std::move(sentAt)),
      recheck_(std::move(recheck))
{
}

namespace {

// The container is going: whatever was under way ends without a word.
class BookGone : public Error {
public:
    BookGone() : Error(QStringLiteral("The till is closing")) {}
};

bool sameWrite(const BookedWrite &write, const OpenWrite &earlier)
{
    if (write.sameAs) {
        return write.sameAs(earlier);
    }
    return earlier.kind == write.kind && earlier.sent == write.sent;
}

// Reads the earlier writes left open on `paths` against `now`: those seen go (landed). Gives
// whether one of them was `write` itself, sent before, with the value that shows it.
std::optional<Json> settleSeen(ProviderContainer &container, const BookedWrite &write, const Json &now, quint64 own)
{
    std::optional<Json> sameShown;
    const OpenWrites book = container.read(openWritesProvider);
    const std::vector<OpenWrite> open = book.leftOpen(write.paths);
    for (const OpenWrite &earlier : open) {
        if (earlier.id == own || !earlier.shows) {
            continue;
        }
        const WriteReading reading{earlier.before, now, earlier.sent, book.othersBeside(earlier)};
        if (std::optional<Json> shown = (*earlier.shows)(reading)) {
            if (!sameShown && sameWrite(write, earlier)) {
                sameShown = std::move(*shown);
            }
            container.notifier(openWritesProvider).settle(earlier.id, true);
        }
    }
    return sameShown;
}

std::vector<OpenWrite> stillOpen(ProviderContainer &container, const std::vector<QString> &paths, quint64 own)
{
    std::vector<OpenWrite> open = container.read(openWritesProvider).leftOpen(paths);
    open.erase(std::remove_if(open.begin(), open.end(), [own](const OpenWrite &write) { return write.id == own; }), open.end());
    return open;
}

// The read after "… again": true when every earlier write shows now (or this same write did).
QCoro::Task<bool> recheckOpen(ProviderContainer *container, BookedWrite write)
{
    const QPointer<QObject> alive = container->guard();
    auto reading = write.read();
    const Json now = co_await std::move(reading);
    if (!alive || container->isDestroying()) {
        throw BookGone();
    }
    if (settleSeen(*container, write, now, 0)) {
        co_return true;
    }
    if (write.nothingToDo && write.nothingToDo(now)) {
        co_return true;
    }
    co_return stillOpen(*container, write.paths, 0).empty();
}

// After the window: looks at the write now and then; once it shows, its entry goes (landed).
QCoro::Task<> lookLate(ProviderContainer *container, quint64 id, WriteReadBack readBack)
{
    const QPointer<QObject> alive = container->guard();
    auto open = [container, alive, id]() {
        if (!alive || container->isDestroying()) {
            return false;
        }
        const OpenWrites book = container->read(openWritesProvider);
        const OpenWrite *write = book.find(id);
        return write && !write->settling;
    };
    auto landed = [container, alive, id](Json) {
        if (alive && !container->isDestroying()) {
            container->notifier(openWritesProvider).settle(id, true);
        }
    };
    co_await watchLateLanding(container, std::move(readBack), std::move(open), std::move(landed));
}

// The read-back of entry `id`: reads the record and asks the entry's own rule.
QCoro::Task<std::optional<Json>> readBackOf(ProviderContainer *container, quint64 id, std::function<QCoro::Task<Json>()> read)
{
    const QPointer<QObject> alive = container->guard();
    auto reading = read();
    const Json now = co_await std::move(reading);
    if (!alive || container->isDestroying()) {
        co_return std::nullopt;
    }
    const OpenWrites book = container->read(openWritesProvider);
    const OpenWrite *write = book.find(id);
    if (!write || !write->shows) {
        co_return std::nullopt;
    }
    const WriteReading seen{write->before, now, write->sent, book.othersBeside(*write)};
    co_return (*write->shows)(seen);
}

} // namespace

QCoro::Task<WriteDone> writeOnce(ProviderContainer *container, BookedWrite write, std::function<void()> checking, bool again)
{
    const QPointer<QObject> alive = container->guard();
    if (!alive || container->isDestroying()) {
        throw BookGone();
    }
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
    {
        // A write out on a name learnt only now holds the record too.
        const OpenWrites &book = container->read(openWritesProvider);
        for (const OpenWrite &other : book.entries) {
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
    write.paths = paths;

    if (std::optional<Json> same = settleSeen(*container, write, now, id)) {
        dropUnsent();
        co_return WriteDone{std::move(*same), WriteDone::How::recordedEarlier};
    }
    if (write.nothingToDo) {
        if (std::optional<Json> answer = write.nothingToDo(now)) {
            dropUnsent();
            co_return WriteDone{std::move(*answer), WriteDone::How::nothingToDo};
        }
    }
    if (const std::vector<OpenWrite> open = stillOpen(*container, paths, id); !open.empty() && !again) {
        dropUnsent();
        const OpenWrite &latest = open.back();
        BookedWrite asked = write;
        std::function<QCoro::Task<bool>()> recheck = [container, asked]() { return recheckOpen(container, asked); };
        throw WriteLeftOpen(latest.kind, latest.sentAt, std::move(recheck));
    }

    container->notifier(openWritesProvider).readBefore(id, now, more, Clock::now());
    sent = true;
    bool heard = false;
    auto send = write.send;
    std::function<QCoro::Task<Json>()> sendOnce = [send, now]() { return send(now); };
    WriteReadBack readBack = [container, id, read = write.read]() { return readBackOf(container, id, read); };
    std::function<void()> heardChecking = [&heard, checking]() {
        heard = true;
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
    if (!alive || container->isDestroying()) {
        if (failure) {
            throw *failure;
        }
        co_return WriteDone{std::move(answer), WriteDone::How::sent};
    }
    if (!failure) {
        container->notifier(openWritesProvider).settle(id, heard);
        co_return WriteDone{std::move(answer), WriteDone::How::sent};
    }
    if (failure->outcomeUnknown()) {
        container->notifier(openWritesProvider).leaveOpen(id);
        runDetached(lookLate(container, id, std::move(readBack)), QStringLiteral("open write late look"));
    } else {
        container->notifier(openWritesProvider).failed(id);
    }
    throw *failure;
}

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
        found.assign(is.begin() + static_cast<std::ptrdiff_t>(was.size()), is.end());
    }
    return found;
}

} // namespace

std::optional<Json> recordMadeSince(const Json &before, const Json &now)
{
    std::vector<Json> made = newItems(before, now, "");
    if (made.empty()) {
        return std::nullopt;
    }
    return made.front();
}

bool listShowsNewItem(const WriteReading &reading, const char *listKey, const char *amountKey, double amount)
{
    const std::vector<Json> added = newItems(reading.before, reading.now, listKey);
    if (static_cast<int>(added.size()) <= reading.othersOpen) {
        return false;
    }
    return std::any_of(added.begin(), added.end(), [amountKey, amount](const Json &item) {
        const Json *value = jsonValue(item, amountKey);
        std::optional<double> number = value ? jsonNumber(*value) : std::nullopt;
        if (!number && value && value->is_object()) {
            if (const Json *inner = jsonValue(*value, "amount")) {
                number = jsonNumber(*inner);
            }
        }
        return number && std::abs(*number - amount) < 1e-9;
    });
}

} // namespace corvane
