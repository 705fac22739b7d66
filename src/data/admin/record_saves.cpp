#include "data/admin/record_saves.h"

#include "data/admin/record_writes.h"
#include "data/remote/write_outcome.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

bool plain(const Json &value)
{
    return !value.is_object() && !value.is_array();
}

// Whether `held` shows `sent`; `compared` counts the plain values compared. `whole`: every
// value of a map must be given back (a key the record does not give, a name given in one
// language when another was sent, cannot tell, so it does not show); inside a list, the items'
// keys the record does not give back are not compared.
bool shows(const Json &held, const Json &sent, int &compared, bool whole)
{
    if (sent.is_object()) {
        if (held.is_string()) {
            // A name in the language the cloud answered in: it shows the languages sent only
            // when they all read so (the Arabic filled from the English).
            ++compared;
            const auto same = [&held](const Json &text) {
                return text.is_string() && jsonText(text).trimmed() == jsonText(held).trimmed();
            };
            return whole ? std::all_of(sent.begin(), sent.end(), same) : std::any_of(sent.begin(), sent.end(), same);
        }
        if (!held.is_object()) {
            return false;
        }
        for (const auto &[key, value] : sent.items()) {
            const auto found = held.find(key);
            if (found == held.end()) {
                if (whole) {
                    return false; // the record does not give it back: it cannot tell
                }
                continue;
            }
            if (!shows(*found, value, compared, whole)) {
                return false;
            }
        }
        return true;
    }
    if (sent.is_array()) {
        if (!held.is_array() || held.size() != sent.size()) {
            return false;
        }
        if (std::all_of(sent.begin(), sent.end(), plain)) {
            // Ids and the like: the cloud may give them in another order, or as maps.
            std::vector<bool> used(held.size(), false);
            for (const Json &value : sent) {
                bool found = false;
                for (std::size_t i = 0; i < held.size() && !found; ++i) {
                    int inner = 0;
                    if (!used[i] && shows(held[i], value, inner, false)) {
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
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (!shows(held[i], sent[i], compared, false)) {
                return false;
            }
        }
        return true;
    }
    ++compared;
    if (held.is_object()) {
        // A related record by its id, an amount of money by its amount.
        for (const char *key : {"id", "amount"}) {
            if (const auto found = held.find(key); found != held.end() && plain(*found)) {
                int inner = 0;
                return shows(*found, sent, inner, false);
            }
        }
        return false;
    }
    if (held == sent) {
        return true;
    }
    if (sent.is_null() || held.is_null()) {
        return false;
    }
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
        return std::abs(*a - *b) < 1e-9;
    }
    return jsonText(held).trimmed() == jsonText(sent).trimmed();
}

} // namespace

bool recordShowsValues(const Json &record, const Json &sent)
{
    if (sent.is_object() && sent.empty()) {
        return record.is_object(); // nothing changed: any record read shows it
    }
    int compared = 0;
    return shows(record, sent, compared, true) && compared > 0;
}

Json changedValues(const Json &before, const Json &sent)
{
    if (!before.is_object() || !sent.is_object()) {
        return sent;
    }
    Json changed = Json::object();
    for (const auto &[key, value] : sent.items()) {
        const auto found = before.find(key);
        if (found == before.end()) {
            changed[key] = value;
        } else if (*found == value) {
            continue;
        } else if (found->is_object() && value.is_object()) {
            Json inner = changedValues(*found, value);
            if (!inner.empty()) {
                changed[key] = std::move(inner);
            }
        } else {
            changed[key] = value;
        }
    }
    return changed;
}

void RecordSavesLeftOpen::note(const QString &path, const Json &values)
{
    std::map<QString, Json> next = state();
    next[path] = values;
    setState(std::move(next));
}

bool writeLeftOpenUnder(ProviderContainer &container, const QString &endpoint)
{
    const QString prefix = endpoint + QLatin1Char('/');
    for (const auto &[path, sentAt] : container.read(recordWritesInFlightProvider).leftOpen) {
        if (path.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

QCoro::Task<std::optional<Json>> readRecordShowing(ApiClient client, QString path, Json values, Json query)
{
    auto reading = client.get(path, std::move(query));
    Json record = co_await std::move(reading);
    if (recordShowsValues(record, values)) {
        co_return record;
    }
    co_return std::nullopt;
}

NotifierProvider<RecordSavesLeftOpen> recordSavesLeftOpenProvider(QStringLiteral("recordSavesLeftOpen"));

namespace {

// The read after "Save again": whether the save left open shows now (its mark then goes) and
// this save's values with it (nothing is left to send).
QCoro::Task<bool> openSaveShows(ProviderContainer *container, QPointer<QObject> alive, QString path,
                                std::function<QCoro::Task<std::optional<Json>>(Json values)> readBack, Json open, Json values)
{
    auto reading = readBack(open);
    const std::optional<Json> shown = co_await std::move(reading);
    if (!shown) {
        co_return false;
    }
    if (alive && !container->isDestroying()) {
        container->notifier(recordWritesInFlightProvider).clearLeftOpen(path);
    }
    co_return recordShowsValues(*shown, values);
}

} // namespace

QCoro::Task<Json> saveRecordOnce(ProviderContainer *container, RecordSave save, std::function<void()> checking, bool again)
{
    const QPointer<QObject> alive = container->guard();
    const QString path = save.path;
    // Read back (and, left open, looked for before the next save) by what it changes only.
    const Json values = save.before.is_null() ? save.values : changedValues(save.before, save.values);
    if (!again && recordLeftOpen(container->read(recordWritesInFlightProvider), path)) {
        // An earlier save may still land: sent again only when the record shows it landed, or
        // when the user says so.
        // An open write that noted no values was a delete: a save after it has nothing to ask
        // (if the delete lands, the record is gone whatever this save does).
        const std::map<QString, Json> open = container->read(recordSavesLeftOpenProvider);
        if (const auto found = open.find(path); found != open.end()) {
            std::optional<Json> landed;
            try {
                auto reading = save.readBack(found->second);
                landed = co_await std::move(reading);
            } catch (...) {
                landed.reset(); // not read: it may still land
            }
            if (!alive || container->isDestroying()) {
                throw Error(QStringLiteral("The till is closing"));
            }
            if (landed) {
                container->notifier(recordWritesInFlightProvider).clearLeftOpen(path);
                // The earlier save landed with what this one changes: the same intent, done.
                if (recordShowsValues(*landed, values)) {
                    co_return *landed;
                }
            }
            std::function<QCoro::Task<bool>()> shows = [container, alive, path, readBack = save.readBack, open = found->second,
                                                        values = save.values]() {
                return openSaveShows(container, alive, path, readBack, open, values);
            };
            refuseWhileLeftOpen(*container, path, false, std::move(shows));
        }
    }
    if (recordWriteInFlight(*container, path)) {
        // Another save of the record went out meanwhile.
        throw Error(QString::fromUtf8(kWriteCheckingMessage));
    }
    RecordWriteHold held(*container, path);
    container->notifier(recordSavesLeftOpenProvider).note(path, values);
    auto readBack = save.readBack;
    held.watchLanding([readBack, values]() { return readBack(values); });
    auto sending = sendWrite(std::move(save.send), [readBack, values]() { return readBack(values); },
                             held.checking(std::move(checking)));
    Json answer = co_await std::move(sending);
    held.done();
    co_return answer;
}

} // namespace corvane
