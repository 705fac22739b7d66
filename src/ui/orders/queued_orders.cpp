/*
 * Lists the sales that wait for the sync, with a detail view and a reprint of the bill. QueuedTab
 * listens to the order list, the register settings and the sync state; a change in one of them
 * runs render(), which boils the state down to a text key and rebuilds the page when that key
 * differs, or else refreshes the sync button. A card holds its own copy of the order and reads the
 * order's lines in a coroutine, as does the detail dialog. Because a rebuild can delete a waiting
 * card, they test a QPointer before touching members again.
 */
#include "ui/orders/queued_orders.h"

#include "core/task.h"
#include "data/pos/offline_cart.h"
#include "data/providers/data_providers.h"
#include "data/repositories/order_repository.h"
#include "data/sync/sync_controller.h"
#include "ui/format/display.h"
#include "ui/format/money.h"
#include "ui/orders/order_pieces.h"
#include "ui/receipt/bill_print.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include <cmath>

namespace corvane {

namespace {

constexpr int kQueuedLoadingHeight = 200;
constexpr int kQueuedCardGap = 8;
constexpr int kSmallSpinner = 16;

// The currency comes from the order and the number of decimals from the register settings, so two
// orders in one list can differ in currency but share one precision.
QString queuedMoneyOf(double amount, const OrderRow &order, const OfflineRegisterSettings &settings)
{
    return money(amount, order.currency, settings.precision);
}

QString itemName(const OrderItemRow &item, const AppLocalizations &l10n)
{
    return l10n.name(item.name.value_or(QString()));
}

// Reads what the provider holds now, without waiting. Until it has a value the cards are built
// with default-constructed settings; QueuedTab listens to the same provider, and a precision that
// differs then rebuilds the page.
OfflineRegisterSettings settingsOf(ProviderContainer &container)
{
    const AsyncValue<OfflineRegisterSettings> cached = container.read(offlineRegisterSettingsProvider);
    return cached.hasValue() ? cached.value() : OfflineRegisterSettings{};
}

} // namespace

// The stored type is compared exactly, case included: "delivery" gets its label, while "Delivery"
// falls through to the last return and is shown untranslated.
QString queuedTypeLabel(const QString &type, const AppLocalizations &l10n)
{
    if (type == QLatin1String("dine_in")) {
        return l10n.t(QStringLiteral("Dine-In"));
    }
    if (type == QLatin1String("takeaway")) {
        return l10n.t(QStringLiteral("Takeaway"));
    }
    if (type == QLatin1String("delivery")) {
        return l10n.t(QStringLiteral("Delivery"));
    }
    if (type == QLatin1String("pick_up")) {
        return l10n.t(QStringLiteral("Pick-up"));
    }
    return type;
}

QString queuedQuantity(double quantity)
{
    // The bound keeps the cast to qint64 in range and stays below 2^53, up to which a double holds
    // whole numbers exactly. 2.0 equals its floor and gives "2"; 1.5 does not and goes on to the
    // last line. Infinity equals its own floor but fails the bound, and NaN fails the comparison,
    // so neither is cast.
    if (quantity == std::floor(quantity) && std::abs(quantity) < 1e15) {
        return QString::number(static_cast<qint64>(quantity));
    }
    // QString::number() writes a double with six significant digits by default: 0.125 stays 0.125,
    // and 1.2345678 becomes 1.23457.
    return QString::number(quantity);
}

QString queuedSaleTime(const QDateTime &orderDate)
{
    // Converted before the date is taken apart, because the day can change with the zone: 23:30
    // UTC is 01:30 of the next day at UTC+2.
    const QDateTime local = orderDate.toLocalTime();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(local.date().year())
        .arg(local.date().month(), 2, 10, QLatin1Char('0'))
        .arg(local.date().day(), 2, 10, QLatin1Char('0'))
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

// --- QueuedOrderCard --------------------------------------------------------------------------

QueuedOrderCard::QueuedOrderCard(ProviderContainer &container, OrderRow order, OfflineRegisterSettings settings, QWidget *parent)
    : QWidget(parent), container_(&container), order_(std::move(order)), settings_(std::move(settings)),
      l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("queuedCard"));
    auto *info = new QWidget;
    auto *v = new QVBoxLayout(info);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    auto *first = new QHBoxLayout;
    QLabel *ref = styledLabel(info, 15, QFont::Bold, palette::onSurface, false);
    ref->setObjectName(QStringLiteral("queuedReference"));
    ref->setText(offlineOrderReference(order_));
    first->addWidget(ref);
    first->addWidget(orderBadge(l10n_.t(QStringLiteral("Queued")), orderColours::queued, info));
    first->addStretch();
    v->addLayout(first);
    QStringList parts{queuedTypeLabel(order_.type, l10n_)};
    // The name may be absent or stored as an empty string; both are left out, so that no empty
    // part stands between two separators.
    if (order_.customerName && !order_.customerName->isEmpty()) {
        parts << *order_.customerName;
    }
    parts << leftToRightText(queuedSaleTime(order_.orderDate));
    QLabel *second = styledLabel(info, 12, QFont::Normal, palette::caption, false);
    second->setObjectName(QStringLiteral("queuedInfo"));
    second->setText(parts.join(QStringLiteral(" · ")));
    // With the Ignored policy the text's own width no longer counts as a minimum, so a long
    // customer name cannot push the card wider than the list. The items label below gets the same
    // treatment.
    second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(second);
    items_ = styledLabel(info, 11, QFont::Normal, palette::mutedText, false);
    items_->setObjectName(QStringLiteral("queuedItems"));
    items_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Stays hidden, and so takes no row in the layout, until loadItems() has text for it.
    items_->hide();
    v->addWidget(items_);

    auto *actions = new QWidget;
    auto *h = new QHBoxLayout(actions);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    QPushButton *viewButton = orderIconButton(QStringLiteral("visibility_outlined"), l10n_.t(QStringLiteral("View")), actions);
    viewButton->setObjectName(QStringLiteral("queuedView"));
    connect(viewButton, &QPushButton::clicked, this, [this] { runDetached(view(), QStringLiteral("queued-view")); });
    h->addWidget(viewButton);
    print_ = new OrderFilledButton(orderColours::navy, l10n_.t(QStringLiteral("Print")), actions);
    print_->setObjectName(QStringLiteral("queuedPrint"));
    print_->setIcon(appIcon(QStringLiteral("print"), Qt::white));
    connect(print_, &QPushButton::clicked, this, [this] {
        // print() sets busy_ before it first waits but does not test it, so the test belongs to
        // the caller: a second click during a running print ends here, and other code that calls
        // print() directly has to look at isBusy() first.
        if (!busy_) {
            runDetached(print(), QStringLiteral("queued-print"));
        }
    });
    h->addWidget(print_);

    auto *shell = new OrderShell(orderColours::queued, info, queuedMoneyOf(order_.total, order_, settings_), actions, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);
    connect(shell, &OrderShell::tapped, this, [this] { runDetached(view(), QStringLiteral("queued-view")); });
    // Started last, since a read that completes at once runs loadItems() to its end before the
    // constructor returns; items_ must exist by then.
    runDetached(loadItems(), QStringLiteral("queued-items"));
}

// Fills the small line of items below the order. The order's uuid is the key for the read, and the
// card shows without the line while the read is running.
QCoro::Task<> QueuedOrderCard::loadItems()
{
    QPointer<QueuedOrderCard> self(this);
    auto reading = container_->read(orderRepositoryProvider)->itemsOf(order_.uuid);
    const std::vector<OrderItemRow> items = co_await std::move(reading);
    // The pointer is tested first because the tab may have rebuilt its page during the wait. An
    // order without lines leaves the label hidden.
    if (!self || items.empty()) {
        co_return;
    }
    QStringList lines;
    for (const OrderItemRow &item : items) {
        // Two lines with quantities 2 and 1.5 end up as "2× Tea, 1.5× Rice" in a single label.
        lines << queuedQuantity(item.quantity) + QStringLiteral("× ") + itemName(item, l10n_);
    }
    items_->setText(lines.join(QStringLiteral(", ")));
    items_->show();
}

QCoro::Task<> QueuedOrderCard::print()
{
    QPointer<QueuedOrderCard> self(this);
    // Copied to a local so that the code after the wait does not have to reach through a card that
    // may be gone. The guard taken from the container tells in the same way whether the container
    // itself still exists.
    ProviderContainer *container = container_;
    const QPointer<QObject> containerAlive = container->guard();
    busy_ = true;
    print_->setBusy(true);
    auto printing = printOfflineReceipt(container, order_, OfflineReceiptSettings{settings_.precision, settings_.branchName});
    const bool sent = co_await std::move(printing);
    // Both must still be there: the card for its button, the container for the message. If either
    // went during printing, nothing is left to update.
    if (!self || !containerAlive) {
        co_return;
    }
    // Reset whether or not the bill was taken, so that a cancelled print can be started again.
    busy_ = false;
    print_->setBusy(false);
    // A bill that nobody took has its red notice from the print flow already; a print dialog
    // the user cancelled needs none.
    if (sent) {
        showFloatingMessage(*container, l10n_.t(QStringLiteral("Receipt sent to printer")), orderColours::pay);
    }
}

// Opens the detail and waits until it closes. The dialog is a child of the window, not of the
// card, and has its own copy of the order, so it stays open when the sync pushes the order and the
// tab deletes the card. No member is used after the wait for the same reason.
QCoro::Task<> QueuedOrderCard::view()
{
    auto *dialog = new QueuedOrderDetailDialog(*container_, order_, settings_, window());
    // The dialog gives no answer to use; the 0 merely satisfies dialogAnswer(), which needs a
    // value to return.
    auto waiting = dialogAnswer(dialog, [](QueuedOrderDetailDialog &) { return 0; });
    co_await std::move(waiting);
}

// --- QueuedOrderDetailDialog ------------------------------------------------------------------

QueuedOrderDetailDialog::QueuedOrderDetailDialog(ProviderContainer &container, OrderRow order, OfflineRegisterSettings settings,
                                                 QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), order_(std::move(order)), settings_(std::move(settings)),
      l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("queuedDetail"));
    setCardMaximumSize(kMaxWidth, kMaxHeight);
    cardLayout()->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(card());
    // Keeps the card at a usable height while it holds nothing but the spinner; show() later
    // replaces this widget with the real page.
    content_->setMinimumHeight(kQueuedLoadingHeight);
    auto *v = new QVBoxLayout(content_);
    v->addWidget(new BusySpinner(28, palette::primary, content_), 0, Qt::AlignCenter);
    cardLayout()->addWidget(content_);
    // Comes after content_ is in the layout, because a read that completes at once calls show()
    // from here, and show() swaps content_ out. The container is passed on as an argument since
    // load() uses it just before its first wait and the dialog keeps no pointer to it.
    runDetached(load(&container), QStringLiteral("queued-detail"));
}

QCoro::Task<> QueuedOrderDetailDialog::load(ProviderContainer *container)
{
    QPointer<QueuedOrderDetailDialog> self(this);
    auto reading = container->read(orderRepositoryProvider)->itemsOf(order_.uuid);
    std::vector<OrderItemRow> items;
    try {
        items = co_await std::move(reading);
    } catch (...) {
        // The detail shows the order without lines.
    }
    // Reached after a failed read too, with an empty vector, so the spinner gives way to the
    // order's own data in either case.
    if (self) {
        show(items);
    }
}

// Builds the whole page from the order and the given lines, then puts it in the place of the
// spinner. Inside this class the name hides QWidget::show(), so a call without arguments has to go
// through a base class.
void QueuedOrderDetailDialog::show(const std::vector<OrderItemRow> &items)
{
    auto *page = new QWidget(card());
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QWidget(page);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 8, 8);
    // The reference and the amounts are Latin text: without an absolute side they would start
    // at the left in Arabic too, the reference away from its place and the amounts off their column.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment leading = Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment trailing = Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight);
    QLabel *title = styledLabel(bar, 17, QFont::Bold, palette::onSurface, false);
    title->setObjectName(QStringLiteral("queuedDetailTitle"));
    title->setText(offlineOrderReference(order_));
    title->setAlignment(leading);
    barLayout->addWidget(title, 1);
    QPushButton *close = closeButton(bar);
    close->setObjectName(QStringLiteral("queuedDetailClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    barLayout->addWidget(close);
    v->addWidget(bar);
    QScrollArea *scroll = verticalScrollArea(page);
    auto *body = new QWidget(scroll);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(16, 8, 16, 16);
    // The next free grid row, shared by the helpers below and the item loop. Column 0 holds
    // quantities, column 1 names, column 2 amounts.
    int line = 0;
    // Puts a label across the first two columns and its value in the amount column. The row number
    // goes up with the second widget, so that both land on the same row.
    const auto kv = [&](const QString &label, const QString &value, bool total = false) {
        QLabel *l = styledLabel(body, 14, QFont::Normal, palette::caption, false);
        l->setText(label);
        grid->addWidget(l, line, 0, 1, 2);
        QLabel *r = styledLabel(body, total ? 16 : 14, total ? QFont::ExtraBold : QFont::DemiBold,
                                total ? orderColours::accent : palette::onSurface, false);
        // The name is built from the translated label: "kv:Total" in English, something else in
        // another language.
        r->setObjectName(QStringLiteral("kv:") + label);
        r->setText(value);
        r->setAlignment(trailing);
        grid->addWidget(r, line++, 2);
    };
    const auto rule = [&] {
        auto *f = new QFrame(body);
        f->setFrameShape(QFrame::HLine);
        f->setStyleSheet(QStringLiteral("color: %1;").arg(palette::divider.name()));
        grid->addWidget(f, line++, 0, 1, 3);
    };
    kv(l10n_.t(QStringLiteral("Type")), queuedTypeLabel(order_.type, l10n_));
    if (order_.customerName && !order_.customerName->isEmpty()) {
        kv(l10n_.t(QStringLiteral("Customer")), *order_.customerName);
    }
    kv(l10n_.t(QStringLiteral("Status")), l10n_.t(QStringLiteral("Queued · will sync")));
    rule();
    QLabel *itemsTitle = styledLabel(body, 15, QFont::Bold, palette::onSurface, false);
    itemsTitle->setText(l10n_.t(QStringLiteral("Items")));
    grid->addWidget(itemsTitle, line++, 0, 1, 3);
    for (const OrderItemRow &item : items) {
        QLabel *qty = styledLabel(body, 14, QFont::DemiBold, palette::onSurface, false);
        qty->setObjectName(QStringLiteral("queuedDetailQty"));
        qty->setText(queuedQuantity(item.quantity) + QStringLiteral("×  "));
        grid->addWidget(qty, line, 0);
        QLabel *name = styledLabel(body, 14, QFont::Normal, palette::onSurface);
        name->setText(itemName(item, l10n_));
        grid->addWidget(name, line, 1);
        QLabel *total = styledLabel(body, 14, QFont::DemiBold, palette::onSurface, false);
        total->setText(queuedMoneyOf(item.total, order_, settings_));
        total->setAlignment(trailing);
        grid->addWidget(total, line++, 2);
    }
    rule();
    kv(l10n_.t(QStringLiteral("Subtotal")), queuedMoneyOf(order_.subtotal, order_, settings_));
    // An order without tax gets no row for it; the subtotal is then followed directly by the
    // total.
    if (order_.taxTotal > 0) {
        kv(l10n_.t(QStringLiteral("Tax")), queuedMoneyOf(order_.taxTotal, order_, settings_));
    }
    kv(l10n_.t(QStringLiteral("Total")), queuedMoneyOf(order_.total, order_, settings_), true);
    // Spare width goes to the names. After the last row, line is the first unused row, and its
    // stretch takes the spare height, which keeps the rows together at the top.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(line, 1);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);
    // As wide as the dialog may be, so that names keep to their line, and as high as the lines
    // need (within the dialog's height), so that the total shows without scrolling.
    card()->setMinimumWidth(kMaxWidth);
    // The body may contain wrapped text, whose height depends on the width, so it is measured at
    // the full 460. With a bar 56 high the limit is 640 - 56 = 584: a body of 300 gets 300, one of
    // 900 gets 584 and scrolls.
    const int bodyHeight = body->hasHeightForWidth() ? body->heightForWidth(kMaxWidth) : body->sizeHint().height();
    scroll->setMinimumHeight(std::min(bodyHeight, kMaxHeight - bar->sizeHint().height()));
    cardLayout()->replaceWidget(content_, page);
    content_->deleteLater();
    content_ = page;
}

// --- QueuedTab --------------------------------------------------------------------------------

QueuedTab::QueuedTab(ProviderContainer &container, std::function<void()> clearFilter, QWidget *parent)
    : QWidget(parent), container_(container), clearFilter_(std::move(clearFilter)), l10n_(AppLocalizations::of(container)),
      layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("queuedTab"));
    layout_->setContentsMargins(0, 0, 0, 0);
    container.listen(queuedOrdersProvider, this, [this](const AsyncValue<std::vector<OrderRow>> &) { render(); });
    container.listen(offlineRegisterSettingsProvider, this, [this](const AsyncValue<OfflineRegisterSettings> &) { render(); });
    container.listen(syncControllerProvider, this, [this](const SyncEngineState &) { render(); });
    // Shows the present state at once instead of waiting for the first change from a provider.
    render();
}

void QueuedTab::setTypeFilter(const QString &typeId)
{
    if (typeId != typeId_) {
        typeId_ = typeId;
        render();
    }
}

// Searches below page_ and not below the tab, because a replaced page remains a child of the tab
// until its deferred deletion and its cards would be found as well. The failure, loading and empty
// pages hold no cards and give an empty vector.
std::vector<QueuedOrderCard *> QueuedTab::cards() const
{
    std::vector<QueuedOrderCard *> found;
    if (page_) {
        for (QueuedOrderCard *card : page_->findChildren<QueuedOrderCard *>()) {
            found.push_back(card);
        }
    }
    return found;
}

// Does nothing while the page has no banner, since render() then leaves both pointers null. During
// a sync the spinner stands in for the icon and the button is disabled, so no second sync can be
// started from it.
void QueuedTab::renderSyncButton()
{
    if (!syncButton_) {
        return;
    }
    const bool syncing = container_.read(syncControllerProvider).phase == SyncPhase::syncing;
    syncSpinner_->setVisible(syncing);
    syncButton_->setIcon(syncing ? QIcon() : appIcon(QStringLiteral("sync"), orderColours::queued));
    syncButton_->setEnabled(!syncing);
}

void QueuedTab::render()
{
    const AsyncValue<std::vector<OrderRow>> queued = container_.read(queuedOrdersProvider);
    const OfflineRegisterSettings settings = settingsOf(container_);
    // Whatever an open page has to be rebuilt for must be part of this key. The prefixes keep the
    // failure, loading and list states apart.
    QString key;
    if (queued.hasError()) {
        key = QStringLiteral("failure:") + queued.errorText();
    } else if (!queued.hasValue()) {
        key = QStringLiteral("loading");
    } else {
        QStringList parts{typeId_, QString::number(settings.precision)};
        for (const OrderRow &order : queued.value()) {
            // Without a filter and with precision 2, one order a1 with reference R7 in USD gives
            // "list:,2,a1/R7/USD". A pushed order drops out of the text, which changes the key and
            // so removes its card.
            parts << order.uuid + QLatin1Char('/') + order.referenceNo.value_or(QString()) + QLatin1Char('/') + order.currency;
        }
        key = QStringLiteral("list:") + parts.join(QLatin1Char(','));
    }
    if (page_ && key == shownKey_) {
        renderSyncButton();
        return;
    }
    shownKey_ = key;
    if (page_) {
        layout_->removeWidget(page_);
        // Out of the layout at once but deleted on a later turn of the event loop, so that a
        // handler of one of its own widgets that led here can still return.
        page_->deleteLater();
        page_ = nullptr;
    }
    // Both belonged to the old page; the branches below set them again when they build a banner.
    syncButton_ = nullptr;
    syncSpinner_ = nullptr;
    // The branches follow the same order as those that made the key, so that page and key describe
    // the same state. An error comes first, even if the provider still holds a value as well.
    if (queued.hasError()) {
        QLabel *failure = styledLabel(this, 14, QFont::Normal, palette::caption);
        failure->setObjectName(QStringLiteral("queuedFailure"));
        failure->setText(queued.errorText());
        failure->setAlignment(Qt::AlignCenter);
        page_ = failure;
    } else if (!queued.hasValue()) {
        page_ = ordersSkeleton(this);
    } else if (queued.value().empty()) {
        page_ = ordersEmptyPane(QStringLiteral("cloud_done"), l10n_.t(QStringLiteral("No queued tickets — everything is synced.")), this);
    } else {
        const std::vector<OrderRow> &all = queued.value();
        auto *page = new QWidget(this);
        auto *v = new QVBoxLayout(page);
        v->setContentsMargins(0, 0, 0, 0);
        auto *banner = new QFrame(page);
        banner->setObjectName(QStringLiteral("queuedBanner"));
        banner->setStyleSheet(QStringLiteral("QFrame#queuedBanner { background: %1; }").arg(palette::warningBackground.name()));
        auto *bh = new QHBoxLayout(banner);
        bh->setContentsMargins(16, 4, 8, 4);
        bh->addWidget(iconLabel(appIcon(QStringLiteral("cloud_off"), orderColours::queued), 22, banner));
        QLabel *count = styledLabel(banner, 14, QFont::DemiBold, palette::warningText);
        count->setObjectName(QStringLiteral("queuedCount"));
        // Counts the orders of all types, whatever the filter: with five waiting and two of them
        // takeaway, the banner says 5 above a list of two cards.
        count->setText(QString::number(all.size()) + QLatin1Char(' ') + l10n_.t(QStringLiteral("ticket(s) waiting to sync")));
        bh->addWidget(count, 1);
        syncSpinner_ = new BusySpinner(kSmallSpinner, orderColours::queued, banner);
        bh->addWidget(syncSpinner_);
        syncButton_ = textButton(orderColours::queued, banner);
        syncButton_->setObjectName(QStringLiteral("syncNow"));
        syncButton_->setText(l10n_.t(QStringLiteral("Sync now")));
        ProviderContainer *container = &container_;
        connect(syncButton_, &QPushButton::clicked, this, [container] {
            runDetached(container->notifier(syncControllerProvider).syncNow(), QStringLiteral("queued-sync-now"));
        });
        bh->addWidget(syncButton_);
        v->addWidget(banner);
        // Pointers into the list held by the local variable queued, valid until this function
        // returns; a card gets a copy of its order.
        std::vector<const OrderRow *> shown;
        for (const OrderRow &order : all) {
            if (typeId_.isEmpty() || order.type == typeId_) {
                shown.push_back(&order);
            }
        }
        // Orders are waiting but none has the chosen type, so the pane offers to clear the filter
        // instead of saying that everything is synced.
        if (shown.empty()) {
            v->addWidget(noMatchPane(clearFilter_, l10n_, page), 1);
        } else {
            QScrollArea *scroll = verticalScrollArea(page);
            auto *list = new QWidget(scroll);
            auto *lv = new QVBoxLayout(list);
            lv->setContentsMargins(12, 12, 12, 12);
            lv->setSpacing(kQueuedCardGap);
            for (const OrderRow *order : shown) {
                lv->addWidget(new QueuedOrderCard(container_, *order, settings, list));
            }
            lv->addStretch();
            scroll->setWidget(list);
            v->addWidget(scroll, 1);
        }
        page_ = page;
        // Gives the new button its icon and enabled state from the current sync phase, since a
        // page can be built while a sync is running.
        renderSyncButton();
    }
    layout_->addWidget(page_);
}

} // namespace corvane
