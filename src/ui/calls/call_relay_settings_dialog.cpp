/*
 * Gathers the relay's settings once, lays them out as copyable rows and can send a sample call to
 * the relay on this machine. The constructor runs load() in its initialiser list, and the rows,
 * the warning and the test button are then built from that one snapshot, so later changes to the
 * relay do not show in an open dialog. The test button starts a detached coroutine that posts the
 * sample call and accepts the dialog on success. showCallRelaySettings wraps the dialog in a task
 * that ends with it.
 */
#include "ui/calls/call_relay_settings_dialog.h"

#include "core/json.h"
#include "core/task.h"
#include "data/calls/call_relay_server.h"
#include "data/calls/incoming_call.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <qcoro/qcoronetworkreply.h>

namespace corvane {

namespace {

constexpr int kTitleIconSize = 24;
constexpr int kCopyIconSize = 18;
constexpr int kNoteRadius = 10;
constexpr int kHttpOk = 200;

// The task is detached and can outlast the dialog: the user may press Close while the call is
// still waiting. That is why the dialog comes as a QPointer, checked after the wait, and the
// settings come as a copy rather than as a reference into the dialog.
QCoro::Task<> testThenClose(QPointer<CallRelaySettingsDialog> dialog, CallRelayConfig config)
{
    auto sending = CallRelaySettingsDialog::sendTestCall(config);
    const bool taken = co_await std::move(sending);
    // A refused or unanswered call leaves the dialog open.
    if (taken && dialog) {
        dialog->accept();
    }
}

} // namespace

// Picks one source for the settings: the relay's own when it exists and has them, otherwise the
// store's. Only the first source can set notRunning, since only a relay object can tell why a
// start failed.
CallRelaySettingsDialog::Loaded CallRelaySettingsDialog::load(ProviderContainer &container)
{
    Loaded loaded;
    // The provider is read only if it already exists. Otherwise the pointer stays null and the
    // branch below falls back to the stored settings.
    const std::shared_ptr<CallRelayServer> relay =
        container.exists(callRelayProvider) ? container.read(callRelayProvider) : nullptr;
    if (relay && relay->config()) {
        loaded.config = *relay->config();
        // Both conditions matter: a running relay gets no warning even if it still carries a
        // failure, and a relay that is merely stopped, with no failure recorded, gets none either.
        // The text keeps its %1, because it is the translation key; the constructor fills in the
        // port after translating.
        if (!relay->isRunning() && relay->startFailure() != CallRelayServer::StartFailure::none) {
            loaded.notRunning = relay->startFailure() == CallRelayServer::StartFailure::portInUse
                                    ? QStringLiteral("The call relay is not running: port %1 is used by another program.")
                                    : QStringLiteral("The call relay is not running: port %1 could not be opened.");
        }
    } else {
        loaded.config = CallRelayStore::loadOrCreate();
    }
    loaded.addresses = lanIpAddresses();
    return loaded;
}

// The result depends on the HTTP status alone; the reply's body is not read. The settings are
// taken by value, so they live in the coroutine's frame across the wait.
QCoro::Task<bool> CallRelaySettingsDialog::sendTestCall(CallRelayConfig config)
{
    // The manager is a local of the coroutine, so it stays alive while the reply is awaited and
    // goes when the task ends.
    QNetworkAccessManager manager;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(config.port);
    url.setPath(QStringLiteral("/incoming-call"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    // Without a limit, a program that accepts the connection and then stays silent would keep the
    // task waiting. When nothing is transferred for 5000 ms Qt aborts the request, which finishes
    // the reply and resumes the wait below.
    request.setTransferTimeout(kTestCallTimeoutMs);
    const Json body{{"phone", kSamplePhone}, {"source", "sim"}, {"pin", config.pin.toStdString()}};
    QNetworkReply *reply = manager.post(request, dumpJson(body));
    co_await reply;
    // With no HTTP answer (connection refused, or timed out) the attribute is an invalid QVariant
    // and toInt() gives 0, so the comparison yields false without a separate error check.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    co_return status == kHttpOk;
}

CallRelaySettingsDialog::CallRelaySettingsDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), container_(container), loaded_(load(container))
{
    setObjectName(QStringLiteral("call_relay_dialog"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    setWindowTitle(l10n.t(QStringLiteral("Call relay")));
    // The side margins set below are 24 each, so the card is 420 + 2 * 24 = 468 wide and leaves
    // exactly kContentWidth for the rows. Change the margins and this sum together.
    card()->setFixedWidth(kContentWidth + 2 * 24);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);

    auto *title = new QHBoxLayout;
    title->setSpacing(10);
    title->addWidget(iconLabel(appIcon(QStringLiteral("ring_volume"), palette::primary), kTitleIconSize, card()));
    QLabel *titleText = styledLabel(card(), 19, QFont::Bold, palette::onSurface, false);
    titleText->setText(l10n.t(QStringLiteral("Call relay")));
    title->addWidget(titleText, 1);
    layout->addLayout(title);

    QLabel *intro = styledLabel(card(), 14, QFont::Normal, palette::secondaryText);
    intro->setText(l10n.t(QStringLiteral("On the phone companion app, enter this desktop so calls ring here:")));
    layout->addWidget(intro);

    // Several addresses share one row, joined by a spaced dot. The row's copy button takes the
    // same joined text.
    const QString addresses = loaded_.addresses.isEmpty() ? l10n.t(QStringLiteral("No Wi-Fi connection"))
                                                          : loaded_.addresses.join(QStringLiteral("  ·  "));
    addRow(layout, QStringLiteral("ip"), l10n.t(QStringLiteral("Desktop IP")), addresses);
    addRow(layout, QStringLiteral("port"), l10n.t(QStringLiteral("Port")), QString::number(loaded_.config.port));
    addRow(layout, QStringLiteral("pin"), l10n.t(QStringLiteral("PIN")), loaded_.config.pin);

    if (loaded_.notRunning) {
        QLabel *off = styledLabel(card(), 13, QFont::DemiBold, palette::error);
        off->setObjectName(QStringLiteral("call_relay_not_running"));
        // The port goes in after the translation: l10n.t() has to be given the text with its %1
        // still in place to find it, and a translation may put the number elsewhere in the
        // sentence.
        off->setText(l10n.t(*loaded_.notRunning).arg(loaded_.config.port) + QLatin1Char(' ')
                     + l10n.t(QStringLiteral("Close that program, then sign out and sign in again.")));
        // The box is appended to the style sheet that styledLabel left, since setStyleSheet
        // replaces the whole sheet. The selector uses the object name, so that name and the one in
        // the string must stay equal.
        off->setStyleSheet(off->styleSheet()
                           + QStringLiteral("QLabel#call_relay_not_running { background: %1; border-radius: %2px; padding: 10px; }")
                                 .arg(cssRgba(withAlpha(palette::error, 0.10)))
                                 .arg(kNoteRadius));
        layout->addWidget(off);
    }

    QLabel *note = styledLabel(card(), 13, QFont::Normal, palette::warningText);
    note->setObjectName(QStringLiteral("call_relay_note"));
    note->setText(l10n.t(QStringLiteral("The phone and this Mac must be on the same Wi-Fi network.")));
    note->setStyleSheet(note->styleSheet()
                        + QStringLiteral("QLabel#call_relay_note { background: %1; border-radius: %2px; padding: 10px; }")
                              .arg(palette::warningPale.name())
                              .arg(kNoteRadius));
    layout->addWidget(note);

    test_ = new QPushButton(l10n.t(QStringLiteral("Send a test call")), card());
    test_->setObjectName(QStringLiteral("call_relay_test"));
    test_->setMinimumHeight(kTouchTarget);
    // The four colours go in through a single arg() call: %1 is the normal border and text, %2 the
    // disabled border, %3 the focus ring and %4 the disabled text. The numbers, not their order in
    // the string, decide which colour lands where.
    test_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 10px; color: %1; "
                                        "background: transparent; font-weight: 600; padding: 0 16px; }"
                                        " QPushButton:focus { border: 2px solid %3; }"
                                        // Off while the relay is not running: it must not look tappable.
                                        " QPushButton:disabled { border-color: %2; color: %4; }")
                             .arg(palette::primary.name(), palette::disabledFill.name(), palette::secondary.name(),
                                  palette::greyText.name()));
    // The settings are copied into the task at the press. The dialog itself stays usable during
    // the test, so Close still works.
    connect(test_, &QPushButton::clicked, this, [this]() {
        runDetached(testThenClose(this, loaded_.config), QStringLiteral("call-relay-test"));
    });
    // A test call would go to whatever holds the port, with the PIN.
    test_->setEnabled(!loaded_.notRunning);
    layout->addWidget(test_, 0, Qt::AlignLeft);

    QPushButton *close = textButton(palette::primary, card());
    close->setObjectName(QStringLiteral("call_relay_close"));
    close->setText(l10n.t(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
}

// The key only builds the object names: "pin" gives call_relay_pin for the value and
// call_relay_copy_pin for its button. It is not shown, so it stays untranslated.
void CallRelaySettingsDialog::addRow(QVBoxLayout *layout, const QString &key, const QString &label,
                                     const QString &value)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel *name = styledLabel(card(), 14, QFont::Normal, palette::secondaryText, false);
    name->setText(label);
    name->setMinimumWidth(90);
    QLabel *shown = styledLabel(card(), 15, QFont::Bold, palette::onSurface);
    shown->setObjectName(QStringLiteral("call_relay_") + key);
    shown->setText(value);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *copy = new QToolButton(card());
    copy->setObjectName(QStringLiteral("call_relay_copy_") + key);
    copy->setIcon(appIcon(QStringLiteral("content_copy"), palette::greyDark));
    copy->setIconSize(QSize(kCopyIconSize, kCopyIconSize));
    copy->setAutoRaise(true);
    copy->setToolTip(AppLocalizations::of(container_).t(QStringLiteral("Copy")));
    // The lambda holds its own copy of the text, because the parameter is a reference that may be
    // gone by the time the button is pressed.
    connect(copy, &QToolButton::clicked, this, [value]() { QGuiApplication::clipboard()->setText(value); });
    row->addWidget(name);
    row->addWidget(shown, 1);
    row->addWidget(copy);
    layout->addLayout(row);
}

// The container must not be null, as it is dereferenced at once. The answer is a constant 0
// because no result is passed on: a closed dialog and a successful test look the same to the
// caller.
QCoro::Task<> showCallRelaySettings(ProviderContainer *container, QWidget *parent)
{
    auto *dialog = new CallRelaySettingsDialog(*container, parent);
    auto answering = dialogAnswer(dialog, [](CallRelaySettingsDialog &) { return 0; });
    co_await std::move(answering);
}

} // namespace corvane
