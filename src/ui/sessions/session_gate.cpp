#include "ui/sessions/session_gate.h"

#include "core/clock.h"
#include "core/same_money.h"
#include "core/task.h"
#include "data/orders/order_operations.h"
#include "data/pos/pos_controller.h"
#include "data/pos/session_providers.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "data/sessions/register_sessions.h"
#include "ui/register/pos_actions.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/l10n/app_localizations.h"
#include "ui/sessions/open_session_form.h"
#include "ui/sessions/session_sheet.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kPillRadius = 20;
constexpr int kSessionGateIconSize = 15;
constexpr double kLabelPixels = 12.5;
constexpr int kPillHeight = 34;
constexpr double kTint = 0.14;
} // namespace

PosSessionGate::PosSessionGate(ProviderContainer &container, QWidget *child, QWidget *parent)
    : QWidget(parent), container_(container), child_(child)
{
    setObjectName(QStringLiteral("pos_session_gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    container_.listen(posSessionViewProvider, this, [this](const PosSessionView &view) { follow(view); });
    container_.listen(ordersLeftUnpaidProvider, this, [this](const OrdersLeftUnpaid &) { offerUnpaid(); });
    follow(container_.read(posSessionViewProvider));
}

void PosSessionGate::offerUnpaid()
{
    const PosSessionView view = container_.read(posSessionViewProvider);
    const OrdersLeftUnpaid unpaid = container_.read(ordersLeftUnpaidProvider);
    if (offering_ || closed_ || !view.hasSession() || view.offline || unpaid.references.empty() || !isVisible()) {
        return;
    }
    offering_ = true;
    runDetached(offerPayment(this, &container_, unpaid.references.front()), QStringLiteral("session-unpaid-offer"));
}

namespace {

// How a read of an order left unpaid went: read (its record), not readable for now, or unknown
// to the cloud (404), the only answer that lets it go.
struct UnpaidRead {
    std::optional<Json> order;
    bool unknown = false;
};

QCoro::Task<UnpaidRead> readUnpaid(ProviderContainer *container, QString reference)
{
    constexpr int kNotFound = 404;
    UnpaidRead read;
    try {
        // Through the client's reader: a page that is not the order (a captive portal's, an
        // empty body, `{}`) is no read.
        auto reading = PosApi(container->read(apiClientProvider)).showOrder(Json(reference.toStdString()));
        read.order = co_await std::move(reading);
    } catch (const ApiException &e) {
        // Any other refusal (a sign-in gone, a permission, a check of the cloud's) says nothing
        // of the order: it stays offered.
        read.unknown = e.statusCode() == kNotFound;
    } catch (...) {
    }
    co_return read;
}

} // namespace

QCoro::Task<> PosSessionGate::offerPayment(QPointer<PosSessionGate> self, ProviderContainer *container, QString reference)
{
    const QPointer<QObject> containerAlive = container->guard();
    // Offered only once the cloud can take it: the order is read first.
    auto reading = readUnpaid(container, reference);
    const UnpaidRead read = co_await std::move(reading);
    if (!containerAlive) {
        co_return;
    }
    if (!read.order && !read.unknown) {
        if (self && ++self->unpaidReads_ >= kUnpaidOfferReads) {
            // Read in vain too many times: the offer says so and gives the order to the orders
            // list, where its payment waits.
            self->unpaidReads_ = 0;
            container->notifier(ordersLeftUnpaidProvider).remove(reference);
            const AppLocalizations l10n = AppLocalizations::of(*container);
            showFloatingMessage(*container, l10n.t(QString::fromUtf8(kUnpaidOfferGaveUpMessage)).arg(reference), registerColours::pending);
            self->offering_ = false;
            self->offerUnpaid();
        } else if (self) {
            self->offering_ = false;
            ClockTimer::singleShot(std::chrono::milliseconds(writeSettling().intervalMs), self, [self] {
                if (self) {
                    self->offerUnpaid();
                }
            });
        }
        co_return;
    }
    if (self) {
        self->unpaidReads_ = 0;
    }
    const std::optional<double> due = read.order ? orders::amountDue(*read.order) : std::nullopt;
    if (read.unknown || (due && *due < kSameMoneySlack)) {
        // Not the cloud's (any more), or paid after all: nothing to offer.
        container->notifier(ordersLeftUnpaidProvider).remove(reference);
        if (self) {
            self->offering_ = false;
            self->offerUnpaid();
        }
        co_return;
    }
    const AppLocalizations l10n = AppLocalizations::of(*container);
    auto asking = askConfirmation(self, Confirmation{l10n.t(QString::fromUtf8(kTakeUnpaidTitle)).arg(reference),
                                                     l10n.t(QString::fromUtf8(kTakeUnpaidText)), nullptr,
                                                     l10n.t(QStringLiteral("Later")), l10n.t(QStringLiteral("Take payment")),
                                                     registerColours::success});
    const bool take = co_await std::move(asking);
    if (!containerAlive) {
        co_return;
    }
    // Asked once: after "Later" the order waits in the orders list with its payment pending.
    container->notifier(ordersLeftUnpaidProvider).remove(reference);
    if (take && self) {
        auto paying = PosActions(*container, self->child()).collectPayment(reference);
        co_await std::move(paying);
    }
    if (self) {
        self->offering_ = false;
        self->offerUnpaid();
    }
}

void PosSessionGate::follow(const PosSessionView &view)
{
    const bool blocked = view.blocksSelling();
    if (blocked && !closed_) {
        closed_ = new PosSessionScreen(container_, this);
        layout()->addWidget(closed_);
        child_->hide();
        closed_->show();
    } else if (!blocked && closed_) {
        // Later: the page's form may still be finishing the open that brought the session.
        closed_->hide();
        closed_->deleteLater();
        closed_ = nullptr;
        child_->show();
    }
    offerUnpaid();
}

void PosSessionGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    offerUnpaid();
}

PosSessionIndicator::PosSessionIndicator(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("pos_session_indicator"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pill_ = new QPushButton(this);
    pill_->setObjectName(QStringLiteral("sessionChip"));
    pill_->setCursor(Qt::PointingHandCursor);
    pill_->setFocusPolicy(Qt::TabFocus);
    pill_->setFixedHeight(kPillHeight);
    auto *pillLayout = new QHBoxLayout(pill_);
    pillLayout->setContentsMargins(12, 4, 12, 4);
    pillLayout->setSpacing(6);
    icon_ = plainLabel(pill_, false);
    icon_->setObjectName(QStringLiteral("sessionChipIcon"));
    icon_->setFixedSize(kSessionGateIconSize + 2, kSessionGateIconSize + 2);
    icon_->setAlignment(Qt::AlignCenter);
    label_ = plainLabel(pill_, false);
    label_->setObjectName(QStringLiteral("sessionChipLabel"));
    QFont labelFont = label_->font();
    // 12.5 logical pixels: between whole pixel sizes, so given in points at the screen's density.
    labelFont.setPointSizeF(kLabelPixels * 72.0 / logicalDpiY());
    labelFont.setBold(true);
    label_->setFont(labelFont);
    for (QLabel *part : {icon_, label_}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        pillLayout->addWidget(part);
    }
    layout->addWidget(pill_);
    connect(pill_, &QPushButton::clicked, this,
            [this] { runDetached(showPosSessionSheet(this, &container_), QStringLiteral("session-sheet")); });
    pill_->hide();
}

void PosSessionIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The chip follows the register engine from its first showing on (the shell shows it with the
    // register only), so a till that never opens the register never builds the engine for it.
    if (!following_) {
        following_ = true;
        container_.listen(posSessionViewProvider, this, [this](const PosSessionView &) { render(); });
        watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
    }
}

void PosSessionIndicator::render()
{
    const PosSessionView view = container_.read(posSessionViewProvider);
    pill_->setVisible(view.loaded);
    if (!view.loaded) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    QString label = QStringLiteral("Session");
    QString icon; // an icon of the assets; none: a question mark in a circle
    QColor colour = palette::greyDark;
    QString tip;
    if (view.offline) {
        icon = QStringLiteral("cloud_off");
        tip = QStringLiteral("Session status unavailable offline");
    } else if (view.hasSession()) {
        label = tip = QStringLiteral("Session open");
        icon = QStringLiteral("lock_open");
        colour = palette::success;
    } else if (view.resolved) {
        label = tip = QStringLiteral("Register closed");
        icon = QStringLiteral("lock_outline");
        colour = palette::error;
    } else {
        tip = QStringLiteral("Could not reach the server — session status unknown");
    }
    label_->setText(l10n.t(label));
    if (icon.isEmpty()) {
        icon_->setPixmap(QPixmap());
        icon_->setText(QStringLiteral("?"));
    } else {
        icon_->setText(QString());
        icon_->setPixmap(appIcon(icon, colour).pixmap(kSessionGateIconSize, kSessionGateIconSize));
    }
    icon_->setStyleSheet(icon.isEmpty() ? QStringLiteral("border: 1px solid %1; border-radius: 8px; font-weight: bold; font-size: 11px;")
                                              .arg(colour.name())
                                        : QString());
    pill_->setToolTip(plainToolTip(l10n.t(tip)));
    pill_->setAccessibleName(label_->text());
    pill_->setProperty("sessionColour", colour.name());
    pill_->setStyleSheet(QStringLiteral("QPushButton#sessionChip { background: %1; border: none; border-radius: %2px; padding: 0; }"
                                        " QPushButton#sessionChip:focus { border: 2px solid %3; }"
                                        " QLabel { color: %3; background: transparent; }")
                             .arg(cssRgba(withAlpha(colour, kTint)))
                             .arg(qMin(kPillRadius, kPillHeight / 2))
                             .arg(colour.name()));
    pill_->setMinimumWidth(pill_->layout()->sizeHint().width());
}

} // namespace corvane
