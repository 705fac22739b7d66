#include "ui/register/pos_screen.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "ui/app/messenger.h"
#include "ui/l10n/app_localizations.h"
#include "ui/register/menu_panel.h"
#include "ui/register/offline_register.h"
#include "ui/register/pos_screen_parts.h"
#include "ui/register/register_actions.h"
#include "ui/shortcuts/pos_shortcut_host.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include "data/shortcuts/shortcuts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {
const QColor kRed(0xE7, 0x4C, 0x3C);

std::optional<QString> errorOf(const AsyncValue<PosState> &value)
{
    return value.hasValue() ? value.value().error : std::nullopt;
}
} // namespace

// Awaits a task of the register actions while keeping the actions object alive.
QCoro::Task<> keepWhile(std::shared_ptr<PosActions> actions, QCoro::Task<std::optional<Json>> task)
{
    co_await std::move(task);
    (void)actions;
}

// --- load-error pane ------------------------------------------------------------------------

LoadErrorPane::LoadErrorPane(ProviderContainer &container, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *icon = iconLabel(appIcon(QStringLiteral("cloud_off"), QColor(0x9E, 0x9E, 0x9E)), 48, this);
    outer->addWidget(icon, 0, Qt::AlignHCenter);
    message_ = plainLabel(this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setContentsMargins(16, 16, 16, 16);
    outer->addWidget(message_);
    retry_ = new QPushButton(this);
    retry_->setProperty("filled", true);
    retry_->setIcon(appIcon(QStringLiteral("refresh")));
    retry_->setMinimumHeight(kTouchTarget);
    outer->addWidget(retry_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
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

// --- stand-in panel -------------------------------------------------------------------------

RegisterPanelStandIn::RegisterPanelStandIn(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background: white; border-left: 1px solid %1;").arg(palette::outline.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    text_ = plainLabel(this);
    text_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    column->addWidget(text_, 1);
}

void RegisterPanelStandIn::setState(const PosState &state)
{
    const AppLocalizations l10n = AppLocalizations::current();
    QStringList lines{objectName()};
    for (const Json &item : state.items()) {
        const Json *product = jsonFind(item, "item");
        const QString name = product ? menuDisplayName(l10n, product->value("name", Json())) : QString();
        lines << QStringLiteral("%1 × %2").arg(jsonTextOf(item, "qty"), name);
    }
    lines << l10n.t(QStringLiteral("Total")) + QStringLiteral(": ") + state.fmt("total");
    text_->setText(lines.join(QLatin1Char('\n')));
}

// --- totals stand-in ------------------------------------------------------------------------

TotalsStandIn::TotalsStandIn(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("totalsStandIn"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#totalsStandIn { background: white; border-left: 1px solid %1; }").arg(palette::outline.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    total_ = plainLabel(this);
    total_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800;"));
    column->addWidget(total_);
    column->addStretch(1);
    notes_ = new QLineEdit(this);
    notes_->setMinimumHeight(kTouchTarget);
    column->addWidget(notes_);
    kitchen_ = new QPushButton(this);
    kitchen_->setProperty("outlined", true);
    kitchen_->setMinimumHeight(kTouchTarget);
    column->addWidget(kitchen_);
    pay_ = new QPushButton(this);
    pay_->setProperty("filled", true);
    pay_->setMinimumHeight(kTouchTarget + 8);
    column->addWidget(pay_);

    flow_ = new SubmitFlow(container, this);
    flow_->setNotesAccess([this] { return notes_->text(); }, [this] { notes_->clear(); });
    connect(flow_, &SubmitFlow::busyChanged, this, [this](bool) { refresh(); });
    connect(pay_, &QPushButton::clicked, this, [this] { runDetached(flow_->run(QString::fromLatin1(kPayAndFire)), QStringLiteral("register-submit")); });
    connect(kitchen_, &QPushButton::clicked, this,
            [this] { runDetached(flow_->run(QString::fromLatin1(kSendToKitchen)), QStringLiteral("register-submit")); });
    watchLocalizations(container, this, [this](const AppLocalizations &l10n) {
        notes_->setPlaceholderText(l10n.t(QStringLiteral("Notes")));
        pay_->setText(l10n.t(QStringLiteral("Pay & Fire")));
        kitchen_->setText(l10n.t(QStringLiteral("Send To Kitchen")));
        refresh();
    });
}

TotalsStandIn::~TotalsStandIn()
{
    if (auto handlers = container_.read(posRegisterHandlersProvider)) {
        handlers->release(this);
    }
}

void TotalsStandIn::setState(const PosState &state)
{
    state_ = state;
    refresh();
}

void TotalsStandIn::refresh()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const bool canSubmit = state_ && !state_->items().empty() && !flow_->isBusy();
    total_->setText(l10n.t(QStringLiteral("Total")) + QStringLiteral(": ") + (state_ ? state_->fmt("total") : QString()));
    pay_->setEnabled(canSubmit);
    kitchen_->setEnabled(canSubmit);
    // The pay and kitchen shortcuts run the same submits, and nothing while one runs.
    auto handlers = container_.read(posRegisterHandlersProvider);
    if (handlers) {
        QPointer<SubmitFlow> flow = flow_;
        handlers->publish(
            this,
            canSubmit ? PosRegisterHandlers::Callback([flow] {
                if (flow) {
                    runDetached(flow->run(QString::fromLatin1(kPayAndFire)), QStringLiteral("register-submit"));
                }
            })
                      : PosRegisterHandlers::Callback(),
            canSubmit ? PosRegisterHandlers::Callback([flow] {
                if (flow) {
                    runDetached(flow->run(QString::fromLatin1(kSendToKitchen)), QStringLiteral("register-submit"));
                }
            })
                      : PosRegisterHandlers::Callback());
    }
}

// --- the screen -----------------------------------------------------------------------------

PosScreen::PosScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("posScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#posScreen { background: %1; }").arg(palette::pageBackground.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    spinner_ = new QWidget(stack_);
    auto *spinLayout = new QVBoxLayout(spinner_);
    spinLayout->addWidget(new BusySpinner(40, palette::primary, spinner_), 0, Qt::AlignCenter);
    stack_->addWidget(spinner_);

    container.listen(posControllerProvider, this, [this](const AsyncValue<PosState> &previous, const AsyncValue<PosState> &next) {
        // A new error text of the engine, shown once.
        const std::optional<QString> before = errorOf(previous);
        const std::optional<QString> after = errorOf(next);
        if (after && after != before) {
            showFloatingMessage(*after, kRed);
        }
        render();
    });
    render();
}

void PosScreen::render()
{
    const AsyncValue<PosState> value = container_.read(posControllerProvider);
    if (value.isLoading()) {
        // A build started by an invalidation keeps the last content until its result arrives.
        if (!content_) {
            show(Mode::building, false);
        }
        return;
    }
    if (value.hasError()) {
        show(Mode::failed, false);
        loadError_->setMessage(value.errorText());
        return;
    }
    if (!value.hasValue()) {
        show(Mode::building, false);
        return;
    }
    const PosState &state = value.value();
    if (state.offline && state.configMap().empty()) {
        show(Mode::offlinePanel, true);
        return;
    }
    show(Mode::selling, state.offline);
    if (orderPanel_) {
        orderPanel_->setState(state);
    }
    if (totalsPanel_) {
        totalsPanel_->setState(state);
    }
}

void PosScreen::show(Mode mode, bool offline)
{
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
    // Stand-in until the totals panel is part of the till.
    totalsPanel_ = new TotalsStandIn(container_, page);
    panels_ = new ResponsivePanels(kWideFrom,
                                   {ResponsivePanels::Panel{menu_, 9, 0, 420}, ResponsivePanels::Panel{orderPanel_, 11, 0, 360},
                                    ResponsivePanels::Panel{totalsPanel_, 0, kTotalsWidth, 560}},
                                   page);
    // The drawer, tables and customer shortcuts run the register actions.
    QPointer<QWidget> context = page;
    ProviderContainer *container = &container_;
    auto registerAction = [container, context](PosIntent intent) {
        if (!context) {
            return;
        }
        auto actions = std::make_shared<PosActions>(*container, context.data());
        if (intent == PosIntent::drawer) {
            runDetached(actions->openDrawer(), QStringLiteral("register-drawer"));
        } else if (intent == PosIntent::tables) {
            runDetached(actions->openTables(), QStringLiteral("register-tables"));
        } else if (intent == PosIntent::customer) {
            runDetached(keepWhile(actions, actions->selectCustomer(false)), QStringLiteral("register-customer"));
        }
    };
    auto *host = new PosShortcutHost(container_, posShortcutActions(container_, registerAction), panels_, page);
    column->addWidget(host, 1);
    return page;
}

} // namespace corvane
