#pragma once

// The "Call relay" dialog: what the cashier types into the phone companion (this machine's
// addresses, the port and the PIN, each with a copy button) and a test call to the till itself.
// It shows the settings the running relay uses (the file's when the relay has not started), says
// so when the relay could not listen at its port, and closes after a test call only when the
// relay took it.

#include "core/provider.h"
#include "data/calls/call_relay_store.h"
#include "ui/widgets/dialog_frame.h"

#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;

class CallRelaySettingsDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 420;
    static constexpr int kLoadingHeight = 120;
    static constexpr int kTestCallTimeoutMs = 5000;
    // The caller of the test call.
    static constexpr const char *kSamplePhone = "0501234567";

    CallRelaySettingsDialog(ProviderContainer &container, QWidget *parent);

    // The settings and addresses shown: the running relay's settings, else the file's.
    struct Loaded {
        CallRelayConfig config;
        QStringList addresses;
        // The relay could not listen at its port when it last started: why, in the dialog's words.
        std::optional<QString> notRunning;
    };
    static Loaded load(ProviderContainer &container);

    // Posts the sample call to the relay on this machine; true when it answered 200.
    static QCoro::Task<bool> sendTestCall(CallRelayConfig config);

private:
    void addRow(QVBoxLayout *layout, const QString &key, const QString &label, const QString &value);

    ProviderContainer &container_;
    Loaded loaded_;
    QPushButton *test_ = nullptr;
};

// Opens the dialog over `parent`'s window; ends when it closes.
QCoro::Task<> showCallRelaySettings(ProviderContainer *container, QWidget *parent);

} // namespace corvane
