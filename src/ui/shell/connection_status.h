#pragma once

// Whether the till is online and whether its local writes reached the cloud: the chip of the
// shell's top bar with its dialog, the one-line sync strip under the top bar, and the badge of
// one local row's sync status. They change nothing but the manual-offline flag and the start
// of a sync run.

#include "core/async_value.h"
#include "data/local/sync_status.h"
#include "data/sync/sync_state.h"
#include "ui/widgets/dialog_frame.h"

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class BusySpinner;
class ProviderContainer;
class AppLocalizations;

enum class Link { manualOffline, signedOut, connecting, syncing, unstable, online, offline };

struct LinkStatus {
    Link link;
    QString icon;
    QColor colour;
    QString label;  // text-table key
    QString detail; // text-table key

    // The first matching state: manual offline, signed out (unauthorized), connecting (link
    // unknown), syncing, unstable (last run offline), online, offline.
    static LinkStatus of(bool manualOffline, std::optional<bool> connected, SyncPhase phase);
};

// The link as the views see it: unknown until the connectivity stream has a value; a failed
// watcher counts as not connected.
std::optional<bool> connectedOf(const AsyncValue<bool> &value);

// The chip in the shell's top bar: link icon (a spinner while syncing), label, and the count
// of orders waiting for the push. A tap opens ConnectionStatusPanel.
class ConnectivityChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConnectivityChip(ProviderContainer &container, QWidget *parent = nullptr);

    Link link() const { return status_.link; }
    QString labelText() const;
    // The count badge's text; empty when hidden.
    QString badgeText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ProviderContainer &container_;
    LinkStatus status_;
    QLabel *icon_;
    BusySpinner *spinner_;
    QLabel *label_;
    QLabel *badge_;
};

// The connection dialog: the link in words, the state of synchronisation, "Sync now" and the
// switch between working offline and online.
class ConnectionStatusPanel : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 400;

    explicit ConnectionStatusPanel(ProviderContainer &container, QWidget *parent = nullptr);

    bool busy() const { return busy_; }
    bool syncedSuccessfully() const { return synced_; }
    QString syncLine() const;
    bool noteShown() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void fitToContent();
    QCoro::Task<> runSync();
    void toggleOffline();

    // The least height, and the room kept free above and below it in the window (the dialog
    // frame's margins).
    static constexpr int kMinHeight = 200;
    static constexpr int kWindowRoom = 48;

    ProviderContainer &container_;
    QWidget *content_ = nullptr;
    QWidget *footer_ = nullptr;
    bool busy_ = false;
    bool synced_ = false;
    QLabel *title_;
    QWidget *header_;
    QLabel *dot_;
    QLabel *headerIcon_;
    QLabel *headerLabel_;
    QLabel *headerDetail_;
    QLabel *syncHeading_;
    QLabel *syncIcon_;
    QLabel *syncText_;
    QLabel *lastSync_;
    QPushButton *syncNow_;
    QPushButton *workOffline_;
    QLabel *note_;
    QPushButton *close_;
};

// Opens the connection dialog over `parent` (modal; a click outside does not close it).
QCoro::Task<> showConnectionStatusPanel(ProviderContainer &container, QWidget *parent);

// The one-line strip under the shell's top bar: the sync controller's state in fixed English.
class SyncStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    struct Description {
        QColor colour;
        QString icon; // empty: a spinner
        QString text;
    };
    static Description describe(const SyncEngineState &state, const AppLocalizations &l10n);

    explicit SyncStatusBar(ProviderContainer &container, QWidget *parent = nullptr);
    QString text() const;

private:
    void show(const SyncEngineState &state);

    ProviderContainer &container_;
    QLabel *icon_;
    BusySpinner *spinner_;
    QLabel *text_;
};

// The sync status of one local row: synced, pending or conflict.
class SyncBadge : public QWidget {
    Q_OBJECT
public:
    explicit SyncBadge(SyncStatus status, QWidget *parent = nullptr);
    QString text() const;

private:
    QLabel *label_;
};

} // namespace corvane
