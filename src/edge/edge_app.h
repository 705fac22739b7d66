#pragma once

// The edge role's one window, "Corvane Edge": whether the edge runs and at which address the
// tablets reach it, a pairing code with its QR code, the paired tablets, the branch status and,
// folded away, the technical details; in English or Arabic (right to left), chosen in the window
// and kept in the preferences. Its widgets are made once and updated in place only when its own
// state changes (an address read, a new code, a language, a copy), so the keyboard focus stays
// where it was: tablets that pair and orders that arrive show at the next update.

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

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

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
    // Makes the widgets, once, in the order of the keyboard walk.
    void build();
    QWidget *buildHeader();
    QWidget *buildPage();
    // Sets every widget from the state and the language.
    void refreshView();
    void refreshHeader(const AppLocalizations &l10n);
    void refreshAddressCard(const AppLocalizations &l10n);
    void refreshPairingCard(const AppLocalizations &l10n);
    void refreshDevicesCard(const AppLocalizations &l10n);
    void refreshHealthCard(const AppLocalizations &l10n);
    void refreshAdvancedCard(const AppLocalizations &l10n);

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
    // Header.
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QFrame *chip_ = nullptr;
    QLabel *chipIcon_ = nullptr;
    QLabel *chipText_ = nullptr;
    QToolButton *languageButton_ = nullptr;
    QAction *englishAction_ = nullptr;
    QAction *arabicAction_ = nullptr;
    // Address card.
    QLabel *addressTitle_ = nullptr;
    QToolButton *refreshButton_ = nullptr;
    QWidget *spinner_ = nullptr;
    QLabel *address_ = nullptr;
    QLabel *addressHint_ = nullptr;
    QLabel *startFailure_ = nullptr;
    QWidget *addressNotice_ = nullptr;
    // Pairing card.
    QLabel *pairTitle_ = nullptr;
    QPushButton *pairButton_ = nullptr;
    QLabel *pairUnavailable_ = nullptr;
    QWidget *noNetwork_ = nullptr;
    QWidget *invitation_ = nullptr;
    QLabel *pairHint_ = nullptr;
    QFrame *qrFrame_ = nullptr;
    QWidget *qr_ = nullptr;
    QString qrText_;
    QLabel *orCode_ = nullptr;
    QLabel *code_ = nullptr;
    QLabel *expiry_ = nullptr;
    QPushButton *copyButton_ = nullptr;
    QPushButton *newCodeButton_ = nullptr;
    // Devices, status and technical details.
    QLabel *devicesTitle_ = nullptr;
    QLabel *deviceCount_ = nullptr;
    QWidget *devicesBody_ = nullptr;
    QLabel *healthTitle_ = nullptr;
    QWidget *healthBody_ = nullptr;
    QToolButton *advancedToggle_ = nullptr;
    QWidget *advancedBody_ = nullptr;
};

} // namespace corvane
