/*
 * Builds the strip shown above the register in offline mode and carries out its reconnect action.
 * The constructor lays out the widgets, then subscribes to the count of pending pushes and to the
 * language. Both subscriptions end in refresh(), which reads the count again from the container,
 * so the badge does not depend on which of them fired. The button only calls reconnectRegister(),
 * which needs nothing but the container.
 */
#include "ui/register/offline_mode_banner.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>

namespace corvane {

void reconnectRegister(ProviderContainer &container)
{
    // toggle() flips the flag, so it may run only while manual offline is on; without the test,
    // reconnecting after an ordinary outage would switch manual offline on. It comes before the
    // sync call, so the run starts with the flag already changed.
    if (container.read(manualOfflineProvider)) {
        container.notifier(manualOfflineProvider).toggle();
    }
    runDetached(container.notifier(syncControllerProvider).syncNow(), QStringLiteral("register-reconnect-sync"));
    container.invalidate(posControllerProvider);
}

OfflineModeBanner::OfflineModeBanner(ProviderContainer &container, QWidget *parent) : QFrame(parent), container_(container)
{
    setObjectName(QStringLiteral("offlineModeBanner"));
    setStyleSheet(QStringLiteral("#offlineModeBanner { background: %1; border: none; }").arg(palette::warningBackground.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 8, 4);
    row->setSpacing(10);
    row->addWidget(iconLabel(appIcon(QStringLiteral("cloud_off"), palette::warningAccent), 20, this));
    text_ = plainLabel(this);
    text_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(palette::warningText.name()));
    row->addWidget(text_, 1);
    badge_ = plainLabel(this, false);
    badge_->setObjectName(QStringLiteral("offlineQueuedBadge"));
    badge_->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 8px; font-weight: 700;").arg(palette::warningAccent.name()));
    row->addWidget(badge_);
    reconnect_ = new QPushButton(this);
    reconnect_->setObjectName(QStringLiteral("offlineReconnect"));
    reconnect_->setProperty("textButton", true);
    reconnect_->setIcon(appIcon(QStringLiteral("refresh"), palette::primary));
    reconnect_->setMinimumHeight(kTouchTarget);
    reconnect_->setCursor(Qt::PointingHandCursor);
    row->addWidget(reconnect_);
    connect(reconnect_, &QPushButton::clicked, this, [this] { reconnectRegister(container_); });

    container.listen(pendingPushCountProvider, this, [this](const AsyncValue<int> &) { refresh(); });
    // The badge holds a translated word too, so a language change has to refresh it along with the
    // two fixed texts.
    watchLocalizations(container, this, [this](const AppLocalizations &l10n) {
        text_->setText(l10n.t(QStringLiteral("Offline mode — sales are saved on this device and sync automatically when back online.")));
        reconnect_->setText(l10n.t(QStringLiteral("Reconnect")));
        refresh();
    });
}

void OfflineModeBanner::refresh()
{
    const AsyncValue<int> pending = container_.read(pendingPushCountProvider);
    // A count that is not known yet is treated as 0, which hides the badge; a count of 3 reads "3
    // queued" in English.
    const int count = pending.hasValue() ? pending.value() : 0;
    if (count > 0) {
        badge_->setText(QString::number(count) + QLatin1Char(' ') + AppLocalizations::of(container_).t(QStringLiteral("queued")));
        badge_->show();
    } else {
        badge_->clear();
        badge_->hide();
    }
}

} // namespace corvane
