#pragma once

// The edge role's one window, "Corvane Edge": whether the edge runs and at which address the
// tablets reach it, a pairing code with its QR code, the paired tablets, the branch status and,
// folded away, the technical details; in English or Arabic (right to left), chosen in the window
// and kept in the preferences. It rebuilds only when its own state changes (an address read, a
// new code, a language, a copy): tablets that pair and orders that arrive show at the next one.

#include "edge/edge_branch_config.h"
#include "edge/edge_devices.h"
#include "edge/edge_identity.h"
#include "edge/edge_orders.h"
#include "edge/edge_pairing.h"
#include "edge/edge_preferences.h"
#include "edge/edge_server.h"
#include "edge/edge_tls.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace corvane {

class AppLocalizations;

class EdgeApp : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPageMaxWidth = 560;
    static constexpr int kDefaultPort = 8788;
    static constexpr auto kVersionText = "1.0.0+8";

    // The machine's network addresses (lanIpAddresses unless a test gives others).
    using AddressReader = std::function<QStringList()>;

    // Everything is shared with the server and outlives the window.
    EdgeApp(const EdgeServer &server, const EdgeIdentity &identity, const EdgeTls &tls, EdgePairing &pairing,
            std::optional<EdgeBranchConfig> branch, const EdgeDeviceStore &devices, const EdgeOrderStore *orders,
            EdgePreferences preferences, AddressReader addressReader = {}, QWidget *parent = nullptr);

    // "…" and the last 6 characters of an id longer than 8; a shorter one whole.
    static QString shortId(const QString &id);
    // The time in local time as year-month-day hour:minute.
    static QString stamp(const QDateTime &time);

    const QString &language() const { return language_; }

private:
    void rebuild();
    QWidget *buildPage(const AppLocalizations &l10n);
    QWidget *buildAddressCard(const AppLocalizations &l10n);
    QWidget *buildPairingCard(const AppLocalizations &l10n);
    QWidget *buildDevicesCard(const AppLocalizations &l10n);
    QWidget *buildHealthCard(const AppLocalizations &l10n);
    QWidget *buildAdvancedCard(const AppLocalizations &l10n);
    QWidget *buildHeader(const AppLocalizations &l10n);

    // Reads the addresses; a later read shows "checking" first and runs `then` after.
    void readAddresses(bool first, std::function<void()> then = {});
    void issueCode();
    void setLanguage(const QString &code);
    void copyPayload();
    bool running() const;
    int port() const;
    std::optional<QString> primaryAddress() const;
    bool addressChanged() const;
    EdgePairingPayload payloadFor(const EdgePairingCode &code) const;

    const EdgeServer &server_;
    EdgeIdentity identity_;
    EdgeTls tls_;
    EdgePairing &pairing_;
    std::optional<EdgeBranchConfig> branch_;
    const EdgeDeviceStore &devices_;
    const EdgeOrderStore *orders_;
    EdgePreferences preferences_;
    AddressReader addressReader_;

    std::optional<EdgePairingCode> codeShown_;
    QStringList currentAddresses_;
    bool checking_ = false;
    QString language_;
    QStringList startAddresses_;
    bool copied_ = false;
    bool advancedOpen_ = false;

    QScrollArea *scroll_ = nullptr;
    QWidget *header_ = nullptr;
};

} // namespace corvane
