#include "ui/orders/orders_view.h"

#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/remote/api_client.h"
#include "data/sync/sync_controller.h"
#include "ui/format/display.h"
#include "ui/orders/order_card.h"
#include "ui/orders/order_pieces.h"
#include "ui/orders/queued_orders.h"
#include "ui/register/pos_actions.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/register_style.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <coroutine>

#include <algorithm>
#include <map>

namespace corvane {

namespace {

constexpr int kOrdersCardGap = 8;
// A wheel pulled this far (in eighths of a degree) past the top of a list reloads it.
constexpr int kPullToRefresh = 360;
const QColor kChipNavy{0x04, 0x3A, 0x63};

int typeRank(const QString &id)
{
    static const std::map<QString, int> ranks = {{QStringLiteral("dine_in"), 0},
                                                 {QStringLiteral("takeaway"), 1},
                                                 {QStringLiteral("delivery"), 2},
                                                 {QStringLiteral("pick_up"), 3}};
    const auto found = ranks.find(id);
    return found == ranks.end() ? 4 : found->second;
}

QString typeIdOf(const Json &type)
{
    return type.is_object() ? jsonTextOf(type, "id") : QString();
}

bool isNetworkFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.kind() == ApiErrorKind::network;
    } catch (...) {
        return false;
    }
}

} // namespace

std::vector<Json> orderTypesInData(const PosOrders *orders, const std::optional<Json> &selected)
{
    std::vector<std::pair<QString, Json>> types;
    const auto seen = [&types](const QString &id) {
        return std::any_of(types.begin(), types.end(), [&id](const auto &t) { return t.first == id; });
    };
    if (orders) {
        for (const std::vector<Json> *list : {&orders->active, &orders->upcoming}) {
            for (const Json &row : *list) {
                const Json *type = orderMap(row, "type");
                const Json map = type ? *type : Json::object();
                const QString id = typeIdOf(map);
                if (!id.isEmpty() && !seen(id)) {
                    types.emplace_back(id, map);
                }
            }
        }
    }
    if (selected) {
        const QString id = typeIdOf(*selected);
        if (!id.isEmpty() && !seen(id)) {
            types.emplace_back(id, *selected);
        }
    }
    std::stable_sort(types.begin(), types.end(), [](const auto &a, const auto &b) {
        const int ra = typeRank(a.first);
        const int rb = typeRank(b.first);
        return ra != rb ? ra < rb : a.first < b.first;
    });
    std::vector<Json> result;
    for (auto &[id, map] : types) {
        result.push_back(std::move(map));
    }
    return result;
}

std::vector<Json> filterOrdersByType(const std::vector<Json> &rows, const QString &typeId)
{
    if (typeId.isEmpty()) {
        return rows;
    }
    std::vector<Json> kept;
    for (const Json &row : rows) {
        if (orderMap(row, "type") && !orderMapId(row, "type").isEmpty() && orderMapId(row, "type") == typeId) {
            kept.push_back(row);
        }
    }
    return kept;
}

// --- OrderListPage ----------------------------------------------------------------------------

OrderListPage::OrderListPage(ProviderContainer &container, std::function<void()> reload, QWidget *parent)
    : QWidget(parent), container_(container), reload_(std::move(reload)), layout_(new QVBoxLayout(this)),
      scroll_(verticalScrollArea(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    scroll_->setObjectName(QStringLiteral("orderListScroll"));
    scroll_->viewport()->installEventFilter(this);
    layout_->addWidget(scroll_);
    showSkeleton();
}

void OrderListPage::setContent(QWidget *content, bool scrolling)
{
    if (fixed_) {
        layout_->removeWidget(fixed_);
        fixed_->deleteLater();
        fixed_ = nullptr;
    }
    if (scrolling) {
        const int at = scroll_->verticalScrollBar()->value();
        QWidget *old = scroll_->takeWidget();
        scroll_->setWidget(content);
        if (old) {
            old->deleteLater();
        }
        scroll_->show();
        // The list stays where the cashier left it.
        content->adjustSize();
        scroll_->verticalScrollBar()->setValue(at);
    } else {
        shownRows_.reset();
        scroll_->hide();
        fixed_ = content;
        content->setParent(this);
        layout_->addWidget(content);
        content->show();
    }
}

void OrderListPage::showSkeleton()
{
    shownRows_.reset();
    list_ = nullptr;
    listLayout_ = nullptr;
    setContent(ordersSkeleton(nullptr), true);
}

void OrderListPage::showPane(QWidget *pane)
{
    list_ = nullptr;
    listLayout_ = nullptr;
    setContent(pane, false);
}

void OrderListPage::showRows(const std::vector<Json> &rows, const QString &emptyText, bool noMatch, std::function<void()> clearFilter)
{
    const bool listShown = list_ && scroll_->widget() == list_ && scroll_->isVisibleTo(this);
    if (listShown && shownRows_ && *shownRows_ == rows && !rows.empty()) {
        return; // the same answer again: nothing to redraw
    }
    shownRows_ = rows;
    if (rows.empty()) {
        list_ = nullptr;
        listLayout_ = nullptr;
        const AppLocalizations l10n = AppLocalizations::of(container_);
        setContent(noMatch ? noMatchPane(std::move(clearFilter), l10n, nullptr)
                           : ordersEmptyPane(QStringLiteral("receipt_long"), emptyText, nullptr),
                   true);
        shownRows_ = rows;
        return;
    }
    // Rows the list already shows keep their cards (a card busy with an action goes on); only
    // new or changed rows get new cards.
    std::multimap<QByteArray, OrderCard *> reusable;
    if (listShown) {
        for (OrderCard *card : cards()) {
            reusable.emplace(dumpJson(card->row()), card);
        }
        while (QLayoutItem *item = listLayout_->takeAt(0)) {
            delete item;
        }
    } else {
        list_ = new QWidget;
        list_->setObjectName(QStringLiteral("orderList"));
        listLayout_ = new QVBoxLayout(list_);
        listLayout_->setContentsMargins(12, 12, 12, 12);
        listLayout_->setSpacing(kOrdersCardGap);
    }
    const OrderCardHost host = host_ ? host_() : OrderCardHost{};
    for (const Json &row : rows) {
        const auto kept = reusable.find(dumpJson(row));
        if (kept != reusable.end()) {
            listLayout_->addWidget(kept->second);
            reusable.erase(kept);
        } else {
            listLayout_->addWidget(new OrderCard(container_, row, host, list_));
        }
    }
    listLayout_->addStretch();
    for (auto &[key, card] : reusable) {
        card->hide();
        card->deleteLater();
    }
    if (!listShown) {
        setContent(list_, true);
    }
    shownRows_ = rows;
}

std::vector<OrderCard *> OrderListPage::cards() const
{
    std::vector<OrderCard *> found;
    if (list_ && scroll_->widget() == list_ && scroll_->isVisibleTo(this)) {
        for (int i = 0; i < listLayout_->count(); ++i) {
            if (auto *card = qobject_cast<OrderCard *>(listLayout_->itemAt(i)->widget())) {
                found.push_back(card);
            }
        }
    }
    return found;
}

bool OrderListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel && reload_) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (scroll_->verticalScrollBar()->value() == 0 && wheel->angleDelta().y() > 0) {
            pull_ += wheel->angleDelta().y();
            if (pull_ >= kPullToRefresh) {
                pull_ = 0;
                reload_();
            }
        } else {
            pull_ = 0;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- OrdersView -------------------------------------------------------------------------------

OrdersView::OrdersView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), l10n_(AppLocalizations::of(container)), tabs_(new QTabBar(this)),
      stack_(new QStackedWidget(this)), chipStrip_(new QFrame(this))
{
    setObjectName(QStringLiteral("ordersView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("background: white;"));
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(8, 0, 8, 0);
    tabs_->setObjectName(QStringLiteral("ordersTabs"));
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setDrawBase(false);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { min-height: 48px; padding: 0 16px; font-weight: 600; color: %1;"
                                        " border: none; border-bottom: 3px solid transparent; }"
                                        " QTabBar::tab:selected { color: %2; border-bottom-color: %2; }")
                             .arg(palette::caption.name(), palette::primary.name()));
    for (const char *title : {"Active", "Upcoming", "Completed", "Queued"}) {
        tabs_->addTab(l10n_.t(QString::fromLatin1(title)));
    }
    hh->addWidget(tabs_, 1);
    QPushButton *refreshButton = orderIconButton(QStringLiteral("refresh"), l10n_.t(QStringLiteral("Refresh")), header);
    refreshButton->setObjectName(QStringLiteral("ordersRefresh"));
    connect(refreshButton, &QPushButton::clicked, this, &OrdersView::refresh);
    hh->addWidget(refreshButton);
    layout->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(palette::divider.name()));
    layout->addWidget(divider);

    chipStrip_->setObjectName(QStringLiteral("typeChips"));
    chipStrip_->setStyleSheet(QStringLiteral("QFrame#typeChips { background: white; border-bottom: 1px solid %1; }").arg(palette::divider.name()));
    auto *stripLayout = new QHBoxLayout(chipStrip_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    auto *chipScroll = new QScrollArea(chipStrip_);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    auto *chips = new QWidget(chipScroll);
    chipLayout_ = new QHBoxLayout(chips);
    chipLayout_->setContentsMargins(12, 8, 12, 8);
    chipLayout_->setSpacing(8);
    chipScroll->setWidget(chips);
    chipScroll->setFixedHeight(kTouchTarget + 16 + 4);
    stripLayout->addWidget(chipScroll);
    chipStrip_->hide();
    layout->addWidget(chipStrip_);

    ProviderContainer *c = &container_;
    const auto reloadServer = [c] { c->invalidate(posOrdersProvider); };
    const auto reloadCompleted = [c] { c->invalidate(posCompletedOrdersProvider); };
    pages_[active] = new OrderListPage(container_, reloadServer, stack_);
    pages_[upcoming] = new OrderListPage(container_, reloadServer, stack_);
    pages_[completed] = new OrderListPage(container_, reloadCompleted, stack_);
    for (OrderListPage *page : pages_) {
        page->setHost([this] { return OrderCardHost{leave_}; });
        stack_->addWidget(page);
    }
    pages_[active]->setObjectName(QStringLiteral("activePage"));
    pages_[upcoming]->setObjectName(QStringLiteral("upcomingPage"));
    pages_[completed]->setObjectName(QStringLiteral("completedPage"));
    queued_ = new QueuedTab(container_, [this] { setTypeFilter(std::nullopt); }, stack_);
    stack_->addWidget(queued_);
    layout->addWidget(stack_, 1);
    connect(tabs_, &QTabBar::currentChanged, stack_, &QStackedWidget::setCurrentIndex);

    container_.listen(posOrdersProvider, this, [this](const AsyncValue<PosOrders> &) {
        renderServer();
        renderChips();
    });
    container_.listen(posCompletedOrdersProvider, this, [this](const AsyncValue<std::vector<Json>> &) { renderCompleted(); });
    container_.listen(pendingPushCountProvider, this, [this](const AsyncValue<int> &) { renderQueuedLabel(); });
    renderServer();
    renderCompleted();
    renderChips();
    renderQueuedLabel();
}

QString OrdersView::selectedTypeId() const
{
    return typeFilter_ ? typeIdOf(*typeFilter_) : QString();
}

void OrdersView::setTypeFilter(std::optional<Json> type)
{
    typeFilter_ = std::move(type);
    renderServer();
    renderCompleted();
    renderChips();
    queued_->setTypeFilter(selectedTypeId());
}

void OrdersView::refresh()
{
    container_.invalidate(posOrdersProvider);
    container_.invalidate(posCompletedOrdersProvider);
}

QWidget *OrdersView::forbiddenPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("ordersForbidden"));
    auto *v = new QVBoxLayout(pane);
    v->addStretch();
    v->addWidget(iconLabel(appIcon(QStringLiteral("lock_outline"), palette::emptyIcon), 64, pane), 0, Qt::AlignHCenter);
    QLabel *text = styledLabel(pane, 15, QFont::DemiBold, palette::mutedText);
    text->setText(l10n_.t(QStringLiteral("You are not allowed to see these orders — ask a manager")));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    v->addStretch();
    return pane;
}

QWidget *OrdersView::errorPane(const std::exception_ptr &error, std::function<void()> retry)
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("ordersError"));
    auto *v = new QVBoxLayout(pane);
    v->addStretch();
    const bool offline = isNetworkFailure(error);
    v->addWidget(iconLabel(appIcon(offline ? QStringLiteral("cloud_off") : QStringLiteral("error_outline"), palette::emptyIcon), 64, pane),
                 0, Qt::AlignHCenter);
    QLabel *text = styledLabel(pane, 15, QFont::DemiBold, palette::mutedText);
    text->setObjectName(QStringLiteral("ordersErrorText"));
    text->setText(offline ? l10n_.t(QStringLiteral("You're offline. Server orders will appear when you reconnect — queued tickets are in "
                                                   "the Queued tab."))
                          : describeException(error));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    QPushButton *retryButton = textButton(palette::secondary, pane);
    retryButton->setObjectName(QStringLiteral("ordersRetry"));
    retryButton->setIcon(appIcon(QStringLiteral("refresh"), palette::secondary));
    retryButton->setText(l10n_.t(QStringLiteral("Retry")));
    retryButton->setStyleSheet(retryButton->styleSheet() + QStringLiteral(" QPushButton { border: 1px solid %1; }").arg(palette::outline.name()));
    connect(retryButton, &QPushButton::clicked, pane, [retry = std::move(retry)] { retry(); });
    v->addWidget(retryButton, 0, Qt::AlignHCenter);
    v->addStretch();
    return pane;
}

void OrdersView::renderServer()
{
    const AsyncValue<PosOrders> state = container_.read(posOrdersProvider);
    ProviderContainer *c = &container_;
    const auto retry = [c] { c->invalidate(posOrdersProvider); };
    const QString typeId = selectedTypeId();
    for (Tab tab : {active, upcoming}) {
        OrderListPage *page = pages_[tab];
        if (state.hasError()) {
            page->showPane(errorPane(state.errorPtr(), retry));
        } else if (!state.hasValue()) {
            page->showSkeleton();
        } else {
            const PosOrders &orders = state.value();
            if (tab == active ? orders.activeForbidden : orders.upcomingForbidden) {
                page->showPane(forbiddenPane());
                continue;
            }
            const std::vector<Json> &all = tab == active ? orders.active : orders.upcoming;
            const std::vector<Json> rows = filterOrdersByType(all, typeId);
            page->showRows(rows, l10n_.t(tab == active ? QStringLiteral("No active orders") : QStringLiteral("No upcoming orders")),
                           !all.empty() && rows.empty(), [this] { setTypeFilter(std::nullopt); });
        }
    }
}

void OrdersView::renderCompleted()
{
    const AsyncValue<std::vector<Json>> state = container_.read(posCompletedOrdersProvider);
    OrderListPage *page = pages_[completed];
    ProviderContainer *c = &container_;
    if (state.hasError()) {
        page->showPane(errorPane(state.errorPtr(), [c] { c->invalidate(posCompletedOrdersProvider); }));
    } else if (!state.hasValue()) {
        page->showSkeleton();
    } else {
        const std::vector<Json> rows = filterOrdersByType(state.value(), selectedTypeId());
        page->showRows(rows, l10n_.t(QStringLiteral("No completed orders")), !state.value().empty() && rows.empty(),
                       [this] { setTypeFilter(std::nullopt); });
    }
}

void OrdersView::renderChips()
{
    const AsyncValue<PosOrders> state = container_.read(posOrdersProvider);
    const std::vector<Json> types = orderTypesInData(state.valueOrNull(), typeFilter_);
    while (QLayoutItem *item = chipLayout_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    chipStrip_->setVisible(!types.empty());
    if (types.empty()) {
        return;
    }
    const QString selected = selectedTypeId();
    QWidget *owner = chipLayout_->parentWidget();
    const auto chip = [this, owner, &selected](const QString &label, const QColor &colour, bool isSelected, std::optional<Json> type) {
        auto *button = new QPushButton(owner);
        button->setObjectName(QStringLiteral("typeChip"));
        button->setProperty("typeId", type ? typeIdOf(*type) : QString());
        button->setText(label);
        button->setCheckable(true);
        button->setChecked(isSelected);
        button->setMinimumHeight(kTouchTarget);
        button->setCursor(Qt::PointingHandCursor);
        if (isSelected) {
            button->setIcon(appIcon(QStringLiteral("check"), colour));
        }
        button->setStyleSheet(isSelected ? QStringLiteral("QPushButton { background: %1; border: 2px solid %2; border-radius: 24px;"
                                                          " color: %2; font-weight: 700; padding: 0 16px; }")
                                               .arg(cssRgba(withAlpha(colour, 0.12)), colour.name())
                                         : QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 24px;"
                                                          " color: %2; font-weight: 700; padding: 0 16px; }"
                                                          " QPushButton:focus { border-color: %3; }")
                                               .arg(palette::chipBorder.name(), palette::greyText.name(), palette::secondary.name()));
        connect(button, &QPushButton::clicked, this, [this, isSelected, type] {
            // Tapping the selected chip (or "All") clears the filter.
            setTypeFilter(isSelected || !type ? std::nullopt : type);
        });
        chipLayout_->addWidget(button);
        (void)selected;
    };
    chip(l10n_.t(QStringLiteral("All")), kChipNavy, selected.isEmpty(), std::nullopt);
    for (const Json &type : types) {
        QString label = jsonTextOf(type, "name");
        if (label.isEmpty()) {
            label = jsonTextOf(type, "id");
        }
        const Json *colour = jsonValue(type, "color");
        chip(label, (colour ? hexColor(*colour) : std::nullopt).value_or(kChipNavy), typeIdOf(type) == selected && !selected.isEmpty(), type);
    }
    chipLayout_->addStretch();
}

void OrdersView::renderQueuedLabel()
{
    const AsyncValue<int> pending = container_.read(pendingPushCountProvider);
    const int count = pending.hasValue() ? pending.value() : 0;
    QWidget *old = tabs_->tabButton(queued, QTabBar::RightSide);
    if (count <= 0) {
        if (old) {
            tabs_->setTabButton(queued, QTabBar::RightSide, nullptr);
            old->deleteLater();
        }
        return;
    }
    auto *badge = qobject_cast<QLabel *>(old);
    if (!badge) {
        badge = plainLabel(tabs_, false);
        badge->setObjectName(QStringLiteral("queuedBadge"));
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-weight: 700; border-radius: 9px;"
                                            " padding: 1px 7px; font-size: 11px; }")
                                 .arg(orderColours::queued.name()));
        tabs_->setTabButton(queued, QTabBar::RightSide, badge);
    }
    badge->setText(QString::number(count));
}

// --- PosOrdersScreen --------------------------------------------------------------------------

PosOrdersScreen::PosOrdersScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), view_(nullptr)
{
    setObjectName(QStringLiteral("posOrdersScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#posOrdersScreen { background: %1; }").arg(palette::pageBackground.name()));
    const AppLocalizations l10n = AppLocalizations::of(container);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ordersAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#ordersAppBar { background: white; border-bottom: 1px solid %1; }").arg(palette::divider.name()));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(4, 4, 12, 4);
    QPushButton *back = orderIconButton(layoutDirection() == Qt::RightToLeft ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"),
                                        l10n.t(QStringLiteral("Back")), bar);
    back->setObjectName(QStringLiteral("ordersBack"));
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    h->addWidget(back);
    QLabel *title = styledLabel(bar, 20, QFont::Bold, palette::onSurface, false);
    title->setText(l10n.t(QStringLiteral("Orders")));
    h->addWidget(title, 1);
    layout->addWidget(bar);
    view_ = new OrdersView(container, this);
    layout->addWidget(view_, 1);
    ProviderContainer *c = &container;
    QPointer<PosOrdersScreen> self(this);
    const auto leave = [c, self] {
        if (!self) {
            return;
        }
        Navigator *navigator = navigatorOf(*c);
        if (navigator && navigator->currentWidget() == self) {
            navigator->pop();
        } else {
            self->deleteLater();
        }
        emit self->closed();
    };
    view_->setLeaveForRegister(leave);
    connect(back, &QPushButton::clicked, this, leave);
}

namespace {

// Resumes its coroutine when the widget is destroyed.
struct WidgetGone {
    QWidget *widget;

    bool await_ready() const noexcept { return widget == nullptr; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject::connect(widget, &QObject::destroyed, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

QCoro::Task<> openOrdersScreen(ProviderContainer *container, QWidget *context)
{
    (void)context;
    Navigator *navigator = navigatorOf(*container);
    if (!navigator) {
        co_return;
    }
    QPointer<PosOrdersScreen> screen = new PosOrdersScreen(*container);
    navigator->push(screen);
    // Ends when the page goes.
    WidgetGone gone{screen.data()};
    co_await gone;
}

} // namespace

void installOrdersScreen(ProviderContainer &container)
{
    registerScreenHooks(container).openOrders = openOrdersScreen;
}

} // namespace corvane
