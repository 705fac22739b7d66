/*
 * Turns the tenant's shortcut list into key bindings and tells which register action a key press
 * runs. Rows come first from a device file and then from the API; both pass through
 * ShortcutBinding::fromJson and RemoteShortcutRepository::adopt, which replaces the bindings as a
 * whole and emits changed. That signal invalidates shortcutBindingsProvider, from which
 * posShortcutMapProvider builds the map that posShortcutIntentFor searches. The defaults hold
 * until a list is adopted. PosRegisterHandlers stands apart and keeps the callbacks its current
 * owner has lent.
 */
#include "data/shortcuts/shortcuts.h"

#include "core/diagnostics.h"
#include "core/paths.h"
#include "core/task.h"
#include "data/remote/api_client.h"

#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

const char *const kShortcutFile = "corvane_shortcuts.json";

KeyActivator activator(int key, bool control = false)
{
    KeyActivator a;
    a.key = key;
    a.control = control;
    return a;
}

// Rows that cannot be read are dropped one by one, so a bad row does not cost the others. A value
// that is no array gives no rows, which load and refresh treat as having no list.
std::vector<ShortcutBinding> bindingRows(const Json &list)
{
    std::vector<ShortcutBinding> rows;
    if (!list.is_array()) {
        return rows;
    }
    for (const Json &value : list) {
        if (auto row = ShortcutBinding::fromJson(value)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::optional<QString> shortcutText(const Json &object, const char *key)
{
    if (const Json *value = jsonValue(object, key)) {
        return jsonText(*value);
    }
    return std::nullopt;
}

// An action without an intent here, such as receipt.print, may have a binding but never reaches
// the register's map.
std::optional<PosIntent> intentOf(const QString &actionId)
{
    if (actionId == QLatin1String("payment.open")) return PosIntent::payment;
    if (actionId == QLatin1String("drawer.open")) return PosIntent::drawer;
    if (actionId == QLatin1String("tables.open")) return PosIntent::tables;
    if (actionId == QLatin1String("customer.add")) return PosIntent::customer;
    if (actionId == QLatin1String("kitchen.send")) return PosIntent::kitchen;
    return std::nullopt;
}

// The shared pointer lives in this coroutine's frame and keeps the repository alive while start is
// suspended; start itself holds only `this`.
QCoro::Task<> startRepository(std::shared_ptr<RemoteShortcutRepository> repository)
{
    co_await repository->start();
}

} // namespace

std::optional<ShortcutBinding> ShortcutBinding::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    ShortcutBinding row;
    row.actionId = jsonTextOf(value, "action_id").trimmed();
    row.key = jsonTextOf(value, "key").trimmed();
    if (row.actionId.isEmpty() || row.key.isEmpty()) {
        return std::nullopt;
    }
    // Only a JSON true sets a modifier; a missing flag, 1 or the text "true" leaves it off.
    const auto isTrue = [&value](const char *key) {
        const Json *flag = jsonFind(value, key);
        return flag && flag->is_boolean() && flag->get<bool>();
    };
    row.ctrl = isTrue("ctrl");
    row.alt = isTrue("alt");
    row.shift = isTrue("shift");
    row.meta = isTrue("meta");
    // The default is the other way round from the modifiers: only an explicit false switches a row
    // off.
    const Json *enabled = jsonFind(value, "enabled");
    row.enabled = !(enabled && enabled->is_boolean() && !enabled->get<bool>());
    row.updatedAt = shortcutText(value, "updated_at");
    return row;
}

Json ShortcutBinding::toJson() const
{
    Json json = Json::object();
    // Qualified because the member toJson hides the namespace's function of that name.
    json["action_id"] = corvane::toJson(actionId);
    json["key"] = corvane::toJson(key);
    json["ctrl"] = ctrl;
    json["alt"] = alt;
    json["shift"] = shift;
    json["meta"] = meta;
    json["enabled"] = enabled;
    if (updatedAt) {
        json["updated_at"] = corvane::toJson(*updatedAt);
    }
    return json;
}

bool KeyActivator::matches(int pressedKey, Qt::KeyboardModifiers modifiers) const
{
    // Qt gives a keypad digit the same key code as the main-row digit and marks it with
    // KeypadModifier, so this flag is what tells them apart.
    if (pressedKey != key || modifiers.testFlag(Qt::KeypadModifier)) {
        return false;
    }
    // Each modifier must equal its flag, held or not: a plain F12 binding does not answer to
    // Shift+F12.
    return modifiers.testFlag(Qt::ControlModifier) == control && modifiers.testFlag(Qt::ShiftModifier) == shift &&
           modifiers.testFlag(Qt::AltModifier) == alt && modifiers.testFlag(Qt::MetaModifier) == meta;
}

ShortcutBindings defaultShortcutBindings()
{
    return {
        {QStringLiteral("payment.open"), activator(Qt::Key_F12)},
        {QStringLiteral("drawer.open"), activator(Qt::Key_F10)},
        {QStringLiteral("receipt.print"), activator(Qt::Key_F9)},
        {QStringLiteral("tables.open"), activator(Qt::Key_F4)},
        {QStringLiteral("customer.add"), activator(Qt::Key_F3)},
        {QStringLiteral("kitchen.send"), activator(Qt::Key_K, true)},
    };
}

std::optional<int> logicalKey(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString upper = trimmed.toUpper();
    // A lone "F" is too short for this branch and is read as a letter further down.
    if (upper.size() >= 2 && upper.size() <= 3 && upper.startsWith(QLatin1Char('F'))) {
        bool ok = false;
        const int n = upper.mid(1).toInt(&ok);
        // The test for a leading zero refuses "F05", which toInt would read as 5.
        if (ok && n >= 1 && n <= 12 && upper.at(1) != QLatin1Char('0')) {
            return Qt::Key_F1 + (n - 1);
        }
    }
    // Both names mean the main Enter key; Qt reports the keypad's as Key_Enter, which is not in
    // this table.
    static const std::pair<const char *, int> named[] = {
        {"ESCAPE", Qt::Key_Escape}, {"ESC", Qt::Key_Escape},       {"ENTER", Qt::Key_Return},
        {"RETURN", Qt::Key_Return}, {"SPACE", Qt::Key_Space},      {"TAB", Qt::Key_Tab},
        {"DELETE", Qt::Key_Delete}, {"BACKSPACE", Qt::Key_Backspace}, {"INSERT", Qt::Key_Insert},
        {"HOME", Qt::Key_Home},     {"END", Qt::Key_End},
    };
    for (const auto &[name, key] : named) {
        if (upper == QLatin1String(name)) {
            return key;
        }
    }
    // Qt numbers its letter and digit keys in sequence, so "k" is 10 past 'a' and gives Key_A +
    // 10, Key_K. "K" gives the same key: Shift comes only from the row's own flag.
    if (trimmed.size() == 1) {
        const QChar c = trimmed.at(0).toLower();
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            return Qt::Key_A + (c.unicode() - 'a');
        }
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            return Qt::Key_0 + (c.unicode() - '0');
        }
    }
    return std::nullopt;
}

QString ShortcutStore::file()
{
    return appFilePath(QString::fromLatin1(kShortcutFile));
}

std::optional<StoredShortcuts> ShortcutStore::load()
{
    const auto content = readDeviceFile(file());
    if (!content) {
        return std::nullopt;
    }
    const auto json = parseJson(*content);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const Json *list = jsonFind(*json, "shortcuts");
    if (list && !list->is_array()) {
        return std::nullopt;
    }
    StoredShortcuts stored;
    stored.rows = list ? bindingRows(*list) : std::vector<ShortcutBinding>{};
    // A file without a single readable row counts as no file, so it cannot replace the defaults
    // with an empty list.
    if (stored.rows.empty()) {
        return std::nullopt;
    }
    stored.updatedAt = shortcutText(*json, "updated_at");
    return stored;
}

void ShortcutStore::save(const std::vector<ShortcutBinding> &rows, const std::optional<QString> &updatedAt)
{
    Json json = Json::object();
    if (updatedAt) {
        json["updated_at"] = toJson(*updatedAt);
    }
    Json list = Json::array();
    for (const ShortcutBinding &row : rows) {
        list.push_back(row.toJson());
    }
    json["shortcuts"] = std::move(list);
    // A failed write is only noted; the bindings in memory stay in force.
    if (!writeDeviceFile(file(), dumpJson(json))) {
        Diagnostics::note(QStringLiteral("shortcuts file not written"));
    }
}

// The defaults are in force from construction, so bindings() has an answer before start has run.
RemoteShortcutRepository::RemoteShortcutRepository(ApiClientGetter apiClient, bool signedIn)
    : apiClient_(std::move(apiClient)), signedIn_(signedIn), bindings_(defaultShortcutBindings())
{
}

QCoro::Task<> RemoteShortcutRepository::start()
{
    // The file goes first: its bindings work while the cloud is still being asked, and its
    // timestamp lets refresh skip a list that has not changed.
    loadCache();
    co_await refresh();
}

void RemoteShortcutRepository::loadCache()
{
    if (auto stored = ShortcutStore::load()) {
        adopt(std::move(stored->rows), std::move(stored->updatedAt));
    }
}

QCoro::Task<> RemoteShortcutRepository::refresh()
{
    if (!signedIn_) {
        co_return;
    }
    QString failure;
    try {
        // The client is obtained anew for each refresh and stays in the coroutine frame until the
        // answer is in.
        const ApiClient client = apiClient_();
        auto request = client.get(QStringLiteral("pos/shortcuts"), Json{{"platform", platform().toStdString()}});
        const Json answer = co_await std::move(request);
        if (!answer.is_object()) {
            co_return;
        }
        const Json *list = jsonFind(answer, "shortcuts");
        std::vector<ShortcutBinding> rows = list ? bindingRows(*list) : std::vector<ShortcutBinding>{};
        // An answer without readable rows leaves the current bindings and the file as they are.
        if (rows.empty()) {
            co_return;
        }
        std::optional<QString> updatedAt = shortcutText(answer, "updated_at");
        // Both timestamps must be present and equal to skip the list; one served without a
        // timestamp is adopted and saved each time.
        if (updatedAt && updatedAt == updatedAt_) {
            co_return;
        }
        // A refused list is not cached, so the file keeps the last one that could be used.
        if (!adopt(std::move(rows), std::move(updatedAt))) {
            co_return;
        }
        cache();
    } catch (const Error &error) {
        failure = error.text();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Null means nothing was caught; testing for null rather than empty still notes an error whose
    // message is empty.
    if (!failure.isNull()) {
        Diagnostics::note(QStringLiteral("shortcuts refresh skipped: ") + failure);
    }
}

bool RemoteShortcutRepository::adopt(std::vector<ShortcutBinding> rows, std::optional<QString> updatedAt)
{
    bool anyEnabled = false;
    ShortcutBindings next;
    for (const ShortcutBinding &row : rows) {
        if (!row.enabled) {
            continue;
        }
        // Set before the key is read, to tell two cases apart: a list with every row switched off
        // is adopted and leaves no bindings, while enabled rows with no readable key are refused.
        anyEnabled = true;
        const auto key = logicalKey(row.key);
        if (!key) {
            continue;
        }
        // Filled by position in KeyActivator's order, where shift comes before alt;
        // ShortcutBinding declares them the other way round.
        KeyActivator a{*key, row.ctrl, row.shift, row.alt, row.meta};
        // A repeated action takes the later key but keeps its first place: A on F1, B on F2, A on
        // F3 becomes A on F3, B on F2.
        auto same = std::find_if(next.begin(), next.end(), [&row](const auto &entry) { return entry.first == row.actionId; });
        if (same != next.end()) {
            same->second = a;
        } else {
            next.emplace_back(row.actionId, a);
        }
    }
    if (anyEnabled && next.empty()) {
        return false;
    }
    // All three members are replaced before the signal, so whoever reads the repository on changed
    // sees the bindings, rows and timestamp of one list.
    bindings_ = std::move(next);
    rows_ = std::move(rows);
    updatedAt_ = std::move(updatedAt);
    emit changed();
    return true;
}

void RemoteShortcutRepository::cache() const
{
    // Saves the rows as adopted, including disabled ones and those whose key could not be read,
    // not just the bindings in force.
    ShortcutStore::save(rows_, updatedAt_);
}

Provider<std::shared_ptr<ShortcutRepository>> shortcutRepositoryProvider(
    [](Ref &ref) -> std::shared_ptr<ShortcutRepository> {
        const bool signedIn = ref.watch(authTokenProvider).has_value();
        ProviderContainer *container = &ref.container();
        // The getter reads the client when a refresh needs it. deleteLater puts the deletion off
        // to the event loop, so dropping the last reference during one of the repository's own
        // signals does not destroy it in the middle of the emission.
        auto repository = std::shared_ptr<RemoteShortcutRepository>(
            new RemoteShortcutRepository([container]() { return container->read(apiClientProvider); }, signedIn),
            [](RemoteShortcutRepository *r) { r->deleteLater(); });
        // Started once the build is over; a repository dropped before then starts nothing. A
        // start under way keeps its repository alive until it ends.
        std::weak_ptr<RemoteShortcutRepository> weak = repository;
        QTimer::singleShot(0, [weak]() {
            if (auto live = weak.lock()) {
                runDetached(startRepository(std::move(live)), QStringLiteral("shortcuts"));
            }
        });
        return repository;
    },
    QStringLiteral("shortcutRepositoryProvider"));

Provider<ShortcutBindings> shortcutBindingsProvider(
    [](Ref &ref) {
        const auto repository = ref.watch(shortcutRepositoryProvider);
        ProviderContainer *container = &ref.container();
        auto connection = QObject::connect(repository.get(), &ShortcutRepository::changed, repository.get(),
                                           [container]() { container->invalidate(shortcutBindingsProvider); });
        // The repository can outlive this build, so without the disconnect each rebuild would add
        // another connection and one change would invalidate several times.
        ref.onDispose([connection]() { QObject::disconnect(connection); });
        return repository->bindings();
    },
    QStringLiteral("shortcutBindingsProvider"));

Provider<PosShortcutMap> posShortcutMapProvider(
    [](Ref &ref) {
        PosShortcutMap map;
        for (const auto &[actionId, activator] : ref.watch(shortcutBindingsProvider)) {
            if (const auto intent = intentOf(actionId)) {
                map.emplace_back(activator, *intent);
            }
        }
        return map;
    },
    QStringLiteral("posShortcutMapProvider"));

std::optional<PosIntent> posShortcutIntentFor(const PosShortcutMap &map, int pressedKey, Qt::KeyboardModifiers modifiers)
{
    // Order decides when two actions share a key: with payment.open and drawer.open both on F12,
    // the one listed first runs.
    for (const auto &[activator, intent] : map) {
        if (activator.matches(pressedKey, modifiers)) {
            return intent;
        }
    }
    return std::nullopt;
}

// The latest publisher takes over whatever was there, with no check of the previous owner. The
// owner pointer is only ever compared, not dereferenced.
void PosRegisterHandlers::publish(const void *owner, Callback onPay, Callback onKitchen)
{
    owner_ = owner;
    onPay_ = std::move(onPay);
    onKitchen_ = std::move(onKitchen);
}

void PosRegisterHandlers::release(const void *owner)
{
    // When a new panel publishes before the old one releases, the old one's late release must not
    // clear the new callbacks.
    if (owner_ != owner) {
        return;
    }
    owner_ = nullptr;
    onPay_ = nullptr;
    onKitchen_ = nullptr;
}

// The build watches nothing, so changes in other providers do not replace the object and lose the
// published callbacks.
Provider<std::shared_ptr<PosRegisterHandlers>> posRegisterHandlersProvider(
    [](Ref &) { return std::make_shared<PosRegisterHandlers>(); }, QStringLiteral("posRegisterHandlersProvider"));

} // namespace corvane
