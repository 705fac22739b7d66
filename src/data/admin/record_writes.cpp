#include "data/admin/record_writes.h"

#include "core/clock.h"

#include "core/task.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"

#include <QStringList>

#include <optional>
#include <set>

namespace corvane {

namespace {

constexpr int kStatusNotFound = 404;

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

} // namespace

NaturalKey naturalKeyOf(const Json &body)
{
    NaturalKey key;
    QString code;
    for (const char *name : {"code", "slug", "sku", "username", "email"}) {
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
            const Json *en = value->is_object() ? jsonValue(*value, "en") : value;
            name = en ? jsonText(*en).trimmed() : QString();
        }
    }
    key.search = name.isEmpty() ? code : name;
    return key;
}

bool recordHasKey(const Json &record, const NaturalKey &key)
{
    if (key.empty() || !record.is_object()) {
        return false;
    }
    for (const NaturalKey::Part &part : key.parts) {
        if (!recordHasPart(record, part)) {
            return false;
        }
    }
    return true;
}

QCoro::Task<std::vector<Json>> findRecordsByKey(ApiClient client, QString endpoint, NaturalKey key, Json extraQuery)
{
    std::vector<Json> found;
    Json query = extraQuery.is_object() ? extraQuery : Json::object();
    if (!key.search.isEmpty()) {
        query["search"] = key.search.toStdString();
    }
    query["per_page"] = kNaturalKeyPageSize;
    for (qint64 page = 1; page <= kNaturalKeyPages; ++page) {
        query["page"] = page;
        auto reading = client.list(endpoint, query);
        const Page answer = co_await std::move(reading);
        for (const Json &record : answer.items) {
            if (recordHasKey(record, key)) {
                found.push_back(record);
            }
        }
        if (answer.page >= answer.lastPage || answer.items.empty()) {
            break;
        }
    }
    co_return found;
}

// --- CreateOnce ------------------------------------------------------------------------------

struct CreateOnce::State {
    NaturalKey key;
    // The ids of the records that held the key before this form's first send; none when they
    // could not be read (any record holding the key then counts).
    std::optional<std::set<QString>> before;
    // A create of this key went out: its record may be in the cloud.
    bool sent = false;
    // When the last create whose window ended unseen was sent: it may still land.
    std::optional<QDateTime> leftOpenSince;
};

// The creates left open, by resource and key (bookKeyOf).
struct CreateOnce::Book {
    std::map<QString, std::shared_ptr<CreateOnce::State>> open;
};

namespace {

// The record holding the key that was not there before this form's first send, or none.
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

// Where the book keeps a create of `key` under `resource`.
QString bookKeyOf(const QString &resource, const NaturalKey &key)
{
    QStringList parts{resource};
    for (const NaturalKey::Part &part : key.parts) {
        QStringList names;
        for (const std::string &name : part.recordKeys) {
            names << QString::fromStdString(name);
        }
        parts << names.join(QLatin1Char('|')) + QLatin1Char('=') + part.texts.join(QLatin1Char('|'));
    }
    return parts.join(QLatin1Char('\n'));
}

// The create is settled (made, or found made): no form need ask about it any more.
void settledInBook(const std::shared_ptr<CreateOnce::Book> &book, const QString &where)
{
    if (book) {
        book->open.erase(where);
    }
}

// The read after "… again": whether the open create's record is there now.
QCoro::Task<bool> openCreateShows(std::shared_ptr<CreateOnce::State> state, std::shared_ptr<CreateOnce::Book> book, QString where,
                                  FindByKey find, NaturalKey key)
{
    auto finding = findMade(state, find, key);
    const std::optional<Json> made = co_await std::move(finding);
    if (!made) {
        co_return false;
    }
    state->leftOpenSince.reset();
    settledInBook(book, where);
    co_return true;
}

QCoro::Task<Json> createOnce(std::shared_ptr<CreateOnce::State> state, std::shared_ptr<CreateOnce::Book> book, QString resource,
                             NaturalKey key, std::function<QCoro::Task<Json>()> send, FindByKey find,
                             std::function<void()> checking, bool again)
{
    if (key.empty()) {
        // Nothing names the record: it cannot be looked for, only sent.
        auto sending = send();
        co_return co_await std::move(sending);
    }
    const QString where = book ? bookKeyOf(resource, key) : QString();
    if (book) {
        // Another form's create of the same record left open: this form carries it on.
        if (const auto found = book->open.find(where); found != book->open.end() && found->second != state) {
            *state = *found->second;
            found->second = state;
        }
    }
    if (!(state->key == key)) {
        state->key = key;
        state->before.reset();
        state->sent = false;
        state->leftOpenSince.reset();
    }
    // After "… again" the record was just looked for (openCreateShows) and was not there.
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
            settledInBook(book, where);
            co_return *made;
        }
        if (state->leftOpenSince && !again) {
            // Not there yet, but it may still land: a second send could make a second record.
            std::function<QCoro::Task<bool>()> shows = [state, book, where, find, key]() {
                return openCreateShows(state, book, where, find, key);
            };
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
            // Without the cloud nothing is sent: the failure is certain.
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
        settledInBook(book, where);
        co_return made;
    } catch (const ApiException &error) {
        if (error.outcomeUnknown()) {
            state->leftOpenSince = sentAt;
            if (book) {
                book->open[where] = state;
            }
        }
        throw;
    }
}

} // namespace

Provider<std::shared_ptr<CreateOnce::Book>> createsLeftOpenProvider([](Ref &) { return std::make_shared<CreateOnce::Book>(); },
                                                                    QStringLiteral("createsLeftOpen"));

CreateOnce::CreateOnce() : state_(std::make_shared<State>()) {}

CreateOnce::CreateOnce(ProviderContainer &container, QString resource)
    : state_(std::make_shared<State>()), book_(container.read(createsLeftOpenProvider)), resource_(std::move(resource))
{
}

QCoro::Task<Json> CreateOnce::create(Json body, std::function<QCoro::Task<Json>()> send, FindByKey find,
                                     std::function<void()> checking, bool again) const
{
    return createOnce(state_, book_, resource_, naturalKeyOf(body), std::move(send), std::move(find), std::move(checking), again);
}

QCoro::Task<Json> CreateOnce::createByKey(NaturalKey key, std::function<QCoro::Task<Json>()> send, FindByKey find,
                                          std::function<void()> checking, bool again) const
{
    return createOnce(state_, book_, resource_, std::move(key), std::move(send), std::move(find), std::move(checking), again);
}

void CreateOnce::sendAgain() const
{
    state_->leftOpenSince.reset();
}

// --- deleting --------------------------------------------------------------------------------

namespace {

QCoro::Task<Json> destroyAsWrite(std::function<QCoro::Task<>()> destroy)
{
    auto deleting = destroy();
    co_await std::move(deleting);
    co_return Json::object();
}

// Done once the record is gone.
QCoro::Task<std::optional<Json>> recordGone(ApiClient client, QString recordPath)
{
    std::optional<int> status;
    try {
        auto reading = client.get(recordPath);
        co_await std::move(reading);
    } catch (const ApiException &error) {
        if (error.statusCode() != kStatusNotFound) {
            throw;
        }
        status = kStatusNotFound;
    }
    if (status) {
        co_return Json::object();
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<> deleteRecordOnce(std::function<QCoro::Task<>()> destroy, ApiClient client, QString recordPath,
                               std::function<void()> checking)
{
    try {
        std::function<QCoro::Task<Json>()> send = [destroy]() { return destroyAsWrite(destroy); };
        WriteReadBack readBack = [client, recordPath]() { return recordGone(client, recordPath); };
        auto deleting = sendWrite(std::move(send), std::move(readBack), std::move(checking));
        co_await std::move(deleting);
    } catch (const ApiException &error) {
        // Gone already: an earlier attempt of this till or somebody else deleted it.
        if (error.statusCode() != kStatusNotFound) {
            throw;
        }
    }
}

// --- writes in flight ------------------------------------------------------------------------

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
    next.deleted.erase(path);
    setState(std::move(next));
}

void RecordWritesInFlight::release(const QString &path, bool deleted, std::optional<QDateTime> leftOpenSince)
{
    RecordWrites next = state();
    next.held.erase(path);
    if (deleted) {
        next.deleted.insert(path);
        next.leftOpen.erase(path);
    }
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

void RecordWritesInFlight::deletedLate(const QString &path)
{
    RecordWrites next = state();
    next.leftOpen.erase(path);
    next.deleted.insert(path);
    setState(std::move(next));
    ref().notifier(recordLandedProvider).landed(path);
}

NotifierProvider<RecordWritesInFlight> recordWritesInFlightProvider(QStringLiteral("recordWritesInFlight"));

bool recordWriteInFlight(ProviderContainer &container, const QString &path)
{
    return recordHeld(container.read(recordWritesInFlightProvider), path);
}

QString recordPathOf(const QString &endpoint, const Json &record)
{
    const Json *id = jsonValue(record, "id");
    return id ? endpoint + QLatin1Char('/') + pathSegment(jsonText(*id)) : QString();
}

bool recordHeld(const RecordWrites &writes, const QString &path)
{
    return !path.isEmpty() && writes.held.contains(path);
}

bool recordDeleted(const RecordWrites &writes, const QString &path)
{
    return !path.isEmpty() && writes.deleted.contains(path);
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
    : container_(&container), containerAlive_(container.guard()), path_(std::move(path)),
      sentAt_(Clock::now())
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
    book.release(path_, deleted_, leftOpen ? std::optional<QDateTime>(sentAt_) : std::nullopt);
    if (done_ && !deleted_) {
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
        const bool isDelete = lateDelete_;
        // Looked at only while this write's mark stands and no other write holds the record.
        std::function<bool()> stillOpen = [container, path, sentAt]() {
            const auto mark = recordLeftOpen(container->read(recordWritesInFlightProvider), path);
            return mark && *mark == sentAt;
        };
        auto readBack = lateReadBack_;
        WriteReadBack whenFree = [container, path, readBack]() -> QCoro::Task<std::optional<Json>> {
            if (recordWriteInFlight(*container, path)) {
                return notShownYet(); // another write on it is out: looked at next time
            }
            return readBack();
        };
        std::function<void(Json)> landed = [container, path, isDelete](Json) {
            if (isDelete) {
                container->notifier(recordWritesInFlightProvider).deletedLate(path);
            } else {
                container->notifier(recordWritesInFlightProvider).clearLeftOpen(path);
            }
        };
        runDetached(watchLateLanding(container, std::move(whenFree), std::move(stillOpen), std::move(landed)),
                    QStringLiteral("record-late-landing"));
    }
}

void RecordWriteHold::watchDeleteLanding(ApiClient client)
{
    lateDelete_ = true;
    const QString path = path_;
    lateReadBack_ = [client, path]() { return recordGone(client, path); };
}

std::function<void()> RecordWriteHold::checking(std::function<void()> tell)
{
    // The callback may run after the hold is gone only if the write outlives it, which a
    // running write does not (it keeps the hold in its frame); the flag is shared all the same.
    return [heard = heard_, tell = std::move(tell)] {
        *heard = true;
        if (tell) {
            tell();
        }
    };
}

void refuseWhileLeftOpen(ProviderContainer &container, const QString &path, bool again,
                         std::function<QCoro::Task<bool>()> shows)
{
    if (again || path.isEmpty() || container.isDestroying()) {
        return;
    }
    if (const auto sentAt = recordLeftOpen(container.read(recordWritesInFlightProvider), path)) {
        throw RecordWriteLeftOpen(*sentAt, std::move(shows));
    }
}

} // namespace corvane
