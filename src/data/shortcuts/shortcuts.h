#pragma once

// The register's keyboard shortcuts: which key runs which register action. The tenant's cloud
// serves the list per platform; the till starts from the built-in defaults, takes the list last
// saved on this machine ("corvane_shortcuts.json"), then asks the cloud once per repository and
// saves the list when it changed.

#include "core/json.h"
#include "core/provider.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

class ApiClient;

// One row of the list as the cloud serves it and the file keeps it.
struct ShortcutBinding {
    QString actionId;
    QString key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    bool enabled = true;
    std::optional<QString> updatedAt;

    // None when `value` is not an object or its action id or key name is empty after trimming.
    static std::optional<ShortcutBinding> fromJson(const Json &value);
    Json toJson() const;
    bool operator==(const ShortcutBinding &) const = default;
};

// One trigger key (a Qt::Key) with the modifiers that must be held, exactly.
struct KeyActivator {
    int key = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;

    // True for a press of `key` with exactly these modifiers held. A key of the numeric pad
    // never matches (the activators name main-row keys); auto-repeats match again.
    bool matches(int pressedKey, Qt::KeyboardModifiers modifiers) const;
    bool operator==(const KeyActivator &) const = default;
};

// Action id -> activator, in order: an action keeps the place where it was first named.
using ShortcutBindings = std::vector<std::pair<QString, KeyActivator>>;

// The built-in list: payment.open F12, drawer.open F10, receipt.print F9, tables.open F4,
// customer.add F3, kitchen.send Ctrl+K.
ShortcutBindings defaultShortcutBindings();

// The key a key name stands for: F1..F12, Escape/Esc, Enter/Return, Space, Tab, Delete,
// Backspace, Insert, Home, End in any case, or one letter or main-row digit; else none.
std::optional<int> logicalKey(const QString &text);

struct StoredShortcuts {
    std::vector<ShortcutBinding> rows;
    std::optional<QString> updatedAt;
};

// The shortcut file in the application-support folder. Neither call ever fails.
class ShortcutStore {
public:
    static std::optional<StoredShortcuts> load();
    static void save(const std::vector<ShortcutBinding> &rows, const std::optional<QString> &updatedAt);
    static QString file();
};

// What the register reads: the bindings in force, and a signal whenever they change.
class ShortcutRepository : public QObject {
    Q_OBJECT
public:
    virtual const ShortcutBindings &bindings() const = 0;

signals:
    void changed();
};

class RemoteShortcutRepository : public ShortcutRepository {
    Q_OBJECT
public:
    using ApiClientGetter = std::function<ApiClient()>;

    RemoteShortcutRepository(ApiClientGetter apiClient, bool signedIn);

    const ShortcutBindings &bindings() const override { return bindings_; }
    const std::vector<ShortcutBinding> &rows() const { return rows_; }
    const std::optional<QString> &updatedAt() const { return updatedAt_; }

    // Takes the saved list, then asks the cloud.
    QCoro::Task<> start();
    // Asks the cloud for the current list (only when signed in); failures are logged and
    // change nothing.
    QCoro::Task<> refresh();
    // Puts `rows` in force; false (and no change) when enabled rows exist but none of their
    // keys can be read.
    bool adopt(std::vector<ShortcutBinding> rows, std::optional<QString> updatedAt);
    void cache() const;
    static QString platform() { return QStringLiteral("windows"); }

private:
    void loadCache();

    ApiClientGetter apiClient_;
    bool signedIn_;
    ShortcutBindings bindings_;
    std::vector<ShortcutBinding> rows_;
    std::optional<QString> updatedAt_;
};

// A new repository per sign-in token; it starts right after it is made.
extern Provider<std::shared_ptr<ShortcutRepository>> shortcutRepositoryProvider;
// The repository's bindings, rebuilt on each of its changes.
extern Provider<ShortcutBindings> shortcutBindingsProvider;

// The register actions a shortcut can run.
enum class PosIntent { payment, drawer, tables, customer, kitchen };

// Activator -> intent, in the bindings' order; only the five register actions are mapped.
using PosShortcutMap = std::vector<std::pair<KeyActivator, PosIntent>>;
extern Provider<PosShortcutMap> posShortcutMapProvider;

// The intent of the first entry of `map` that `pressedKey` with `modifiers` triggers.
std::optional<PosIntent> posShortcutIntentFor(const PosShortcutMap &map, int pressedKey,
                                              Qt::KeyboardModifiers modifiers);

// Where the register's totals panel lends its "Pay & Fire" and "Send To Kitchen" actions to the
// shortcuts. One per state container.
class PosRegisterHandlers {
public:
    using Callback = std::function<void()>;

    void publish(const void *owner, Callback onPay, Callback onKitchen);
    // Clears everything, but only when `owner` is the one that published.
    void release(const void *owner);

    const void *owner() const { return owner_; }
    const Callback &onPay() const { return onPay_; }
    const Callback &onKitchen() const { return onKitchen_; }

private:
    const void *owner_ = nullptr;
    Callback onPay_;
    Callback onKitchen_;
};

extern Provider<std::shared_ptr<PosRegisterHandlers>> posRegisterHandlersProvider;

} // namespace corvane
