/*
 * Turns each value of posControllerProvider into one visible page of a stack: a spinner, the
 * load-error pane, the offline register or the selling page with its three panels. A new value
 * goes through render, which picks the mode, then show, which swaps the page only when the mode or
 * the offline flag has changed, and then back to render, which hands the state to the order and
 * totals panels. Two listeners set up in the constructor also report engine errors and the fate of
 * open cart changes as floating messages. Retry and the shortcuts run the other way: they
 * invalidate the provider or start register actions, and what changes comes back through the
 * listeners.
 */
#include "ui/register/pos_screen.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/open_cart_changes.h"
#include "data/pos/pos_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/register/menu_panel.h"
#include "ui/register/offline_mode_banner.h"
#include "ui/register/offline_register.h"
#include "ui/register/pos_actions.h"
#include "ui/register/submit_flow.h"
#include "ui/shortcuts/pos_shortcut_host.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/responsive_panels.h"

#include "data/shortcuts/shortcuts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The engine's error of a state: its text and cause (a new failure has a new cause, also when
// its text is the last one's).
std::pair<std::optional<QString>, std::exception_ptr> errorOf(const AsyncValue<PosState> &value)
{
    // Without a value the pair is empty, so the listener's comparison needs no special case for a
    // first load.
    if (!value.hasValue()) {
        return {};
    }
    // Exception pointers compare by the exception object they refer to. The same text with cause A
    // and then cause B therefore counts as two errors, while a state sent again with the same text
    // and cause counts as one.
    return {value.value().error, value.value().errorCause};
}
} // namespace

// Awaits a task of the register actions whose answer nobody needs.
QCoro::Task<> ignoreAnswer(QCoro::Task<std::optional<Json>> task)
{
    // The task is taken by value, so it lives in this coroutine's frame until it finishes. The
    // wrapper turns a task with an answer into the plain task handed to runDetached.
    co_await std::move(task);
}

// --- load-error pane ------------------------------------------------------------------------

LoadErrorPane::LoadErrorPane(ProviderContainer &container, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *icon = iconLabel(appIcon(QStringLiteral("cloud_off"), palette::emptyIcon), 48, this);
    outer->addWidget(icon, 0, Qt::AlignHCenter);
    message_ = plainLabel(this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setContentsMargins(16, 16, 16, 16);
    outer->addWidget(message_);
    retry_ = new QPushButton(this);
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setProperty("filled", true);
    retry_->setIcon(appIcon(QStringLiteral("refresh")));
    retry_->setMinimumHeight(kTouchTarget);
    outer->addWidget(retry_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // The container is captured by reference and must outlive the pane. Invalidating starts a new
    // build, during which render leaves this pane in place.
    connect(retry_, &QPushButton::clicked, this, [&container] { container.invalidate(posControllerProvider); });
    watchLocalizations(container, this, [this](const AppLocalizations &l10n) { retry_->setText(l10n.t(QStringLiteral("Retry"))); });
}

void LoadErrorPane::setMessage(const QString &message)
{
    message_->setText(message);
}

QString LoadErrorPane::message() const
{
    return message_->text();
}

// --- the screen -----------------------------------------------------------------------------

PosScreen::PosScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("posScreen"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // object name must match the selector below, which keeps the background off the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#posScreen { background: %1; }").arg(palette::pageBackground.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    spinner_ = new QWidget(stack_);
    auto *spinLayout = new QVBoxLayout(spinner_);
    spinLayout->addWidget(new BusySpinner(40, palette::primary, spinner_), 0, Qt::AlignCenter);
    // The first widget added to a QStackedWidget becomes the current one, so the spinner is
    // visible before any mode has been shown.
    stack_->addWidget(spinner_);

    container.listen(posControllerProvider, this, [this](const AsyncValue<PosState> &previous, const AsyncValue<PosState> &next) {
        // A new error text of the engine, shown once.
        const auto before = errorOf(previous);
        const auto after = errorOf(next);
        if (after.first && after != before) {
            // An answer lost while the change stays marked on the cart is no failure yet: amber.
            bool answerLost = false;
            // An exception pointer reveals its type only by being rethrown. The null check matters
            // because rethrowing an empty pointer is undefined; with no cause, or one of another
            // type, the message stays in the error colour.
            try {
                if (after.second) {
                    std::rethrow_exception(after.second);
                }
            } catch (const CartAnswerLost &) {
                answerLost = true;
            } catch (...) {
            }
            showFloatingMessage(container_, stateErrorText(next.value()).value_or(QString()), answerLost ? palette::amber : palette::error);
        }
        render(next);
    });
    // What became of a cart change left open, when it concerns the cart on screen.
    container.listen(cartChangeToldProvider, this, [this](const CartChangeTold &previous, const CartChangeTold &next) {
        // A repeated number is news already told. News of another cart is dropped, so the cashier
        // does not read it as being about the cart on screen.
        if (next.number == previous.number || next.cartId != posCartId(container_)) {
            return;
        }
        const AppLocalizations l10n = AppLocalizations::of(container_);
        switch (next.what) {
        case CartChangeTold::What::landed:
            showFloatingMessage(container_, l10n.t(QString::fromUtf8(kCartChangeLandedMessage)), palette::amber);
            break;
        case CartChangeTold::What::takenBack:
            showFloatingMessage(container_, l10n.t(QString::fromUtf8(kCartChangeTakenBackMessage)), palette::amber);
            break;
        case CartChangeTold::What::notTakenBack:
            showFloatingMessage(container_, l10n.t(QString::fromUtf8(kCartChangeNotTakenBackMessage)), palette::error);
            break;
        // One message names all the changes that were not applied, joined with commas.
        case CartChangeTold::What::notApplied: {
            QStringList named;
            for (const Json &change : next.changes) {
                named << cartChangeWords(l10n, change);
            }
            showFloatingMessage(container_, l10n.t(QString::fromUtf8(kCartChangeNotAppliedMessage)).arg(named.join(QStringLiteral(", "))),
                                palette::error);
            break;
        }
        }
    });
    render();
}

void PosScreen::render()
{
    // Used by the constructor to draw the value already there, without waiting for a change.
    render(container_.read(posControllerProvider));
}

void PosScreen::render(const AsyncValue<PosState> &value)
{
    // Loading is tested before error and value, so a rebuild does not flash the spinner over a
    // page in use.
    if (value.isLoading()) {
        // A build started by an invalidation keeps the last content until its result arrives.
        if (!content_) {
            show(Mode::building, false);
        }
        return;
    }
    if (value.hasError()) {
        // The pane must exist before its message is set, and show creates it. On a second failure
        // in a row show returns early, the same pane stays and only its text changes.
        show(Mode::failed, false);
        loadError_->setMessage(value.errorText());
        return;
    }
    if (!value.hasValue()) {
        show(Mode::building, false);
        return;
    }
    const PosState &state = value.value();
    // Offline with an empty configuration opens the offline register; offline with a configuration
    // still sells, with a banner above the panels.
    if (state.offline && state.configMap().empty()) {
        show(Mode::offlinePanel, true);
        return;
    }
    // This comes before the panels get their state, because it may have just built them.
    show(Mode::selling, state.offline);
    // One copy of the state, shared by the panels.
    const auto shared = std::make_shared<const PosState>(state);
    if (orderPanel_) {
        orderPanel_->setState(shared);
    }
    if (totalsPanel_) {
        totalsPanel_->setState(shared);
    }
}

void PosScreen::show(Mode mode, bool offline)
{
    // A state that changes only the cart keeps the page and its widgets. Going from online to
    // offline while selling rebuilds it, since the banner is added only when the page is built.
    // Building has no content of its own, so it counts as shown even with content_ null.
    if (mode == mode_ && offline == sellingOffline_ && (content_ || mode == Mode::building)) {
        return;
    }
    mode_ = mode;
    sellingOffline_ = offline;
    QWidget *next = nullptr;
    switch (mode) {
    case Mode::building:
        break;
    case Mode::failed:
        next = loadError_ = new LoadErrorPane(container_, stack_);
        break;
    case Mode::offlinePanel:
        next = offline_ = new OfflineRegister(container_, stack_);
        break;
    case Mode::selling:
        next = buildSelling(offline);
        break;
    }
    // Removing a page from the stack does not delete it. Deletion is deferred because this can run
    // while one of the old page's own widgets is still handling an event.
    if (content_) {
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = next;
    if (next) {
        stack_->addWidget(next);
        stack_->setCurrentWidget(next);
    } else {
        stack_->setCurrentWidget(spinner_);
    }
}

QWidget *PosScreen::buildSelling(bool offline)
{
    auto *page = new QWidget(stack_);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (offline) {
        banner_ = new OfflineModeBanner(container_, page);
        column->addWidget(banner_);
    }
    menu_ = new MenuPanel(container_, page);
    orderPanel_ = new OrderPanel(container_, page);
    totalsPanel_ = new TotalsPanel(container_, page);
    // The height callbacks hold guarded pointers, so a panel that has already been destroyed
    // counts as height 0.
    QPointer<OrderPanel> orderPanel = orderPanel_;
    QPointer<TotalsPanel> totalsPanel = totalsPanel_;
    panels_ = new ResponsivePanels(kWideFrom,
                                   {ResponsivePanels::Panel{menu_, 9, 0, 420},
                                    ResponsivePanels::Panel{orderPanel_, 11, 0, 360, [orderPanel] { return orderPanel ? orderPanel->stackedHeight() : 0; }},
                                    ResponsivePanels::Panel{totalsPanel_, 0, kTotalsWidth, 560,
                                                            [totalsPanel] { return totalsPanel ? totalsPanel->stackedHeight() : 0; }}},
                                   page);
    // The drawer, tables and customer shortcuts run the register actions.
    QPointer<QWidget> context = page;
    ProviderContainer *container = &container_;
    // The guarded context is this page, not the whole screen: once show has replaced the page and
    // it is deleted, a late shortcut does nothing. Intents other than the three below are ignored
    // here.
    auto registerAction = [container, context](PosIntent intent) {
        if (!context) {
            return;
        }
        PosActions actions(*container, context.data());
        if (intent == PosIntent::drawer) {
            runDetached(actions.openDrawer(), QStringLiteral("register-drawer"));
        } else if (intent == PosIntent::tables) {
            runDetached(actions.openTables(), QStringLiteral("register-tables"));
        } else if (intent == PosIntent::customer) {
            runDetached(ignoreAnswer(actions.selectCustomer(false)), QStringLiteral("register-customer"));
        }
    };
    auto *host = new PosShortcutHost(container_, posShortcutActions(container_, registerAction), panels_, page);
    // The stretch gives the panels all the height the banner leaves.
    column->addWidget(host, 1);
    // The host holds the focus when the screen shows (for the shortcuts); Tab goes on to the
    // menu's search field, then its tiles, then the order and totals panels.
    QWidget::setTabOrder(host, menu_->searchField());
    menu_->chainTiles();
    return page;
}

} // namespace corvane
