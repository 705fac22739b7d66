#include "ui/orders/orders_view.h"
#include "core/clock.h"

#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/sync/sync_controller.h"
#include "ui/format/display.h"
#include "ui/l10n/failure_text.h"
#include "ui/orders/order_card.h"
#include "ui/orders/order_pieces.h"
#include "ui/orders/queued_orders.h"
#include "ui/register/pos_actions.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/navigator.h"
#include "ui/theme/focus_ring.h"
#include "ui/widgets/register_style.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>


#include <algorithm>
#include <limits>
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

// --- OrderRowList -----------------------------------------------------------------------------

namespace {

constexpr int kListMargin = 12;
constexpr int kEstimatedRowHeight = 72;
// A tap that lands this soon after a reading of the list moved its rows was aimed at the row
// that was there before: it acts on nothing.
constexpr qint64 kMovedRowsSettleMs = 600;

bool takesTab(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The controls of `owner` that Tab reaches, in the order they were made.
std::vector<QWidget *> tabStopsIn(const QWidget *owner)
{
    std::vector<QWidget *> stops;
    for (QWidget *w : owner->findChildren<QWidget *>()) {
        if (takesTab(w)) {
            stops.push_back(w);
        }
    }
    return stops;
}

// Focuses `target` and scrolls every scroll area around it (the list, a row's actions strip)
// so that it shows.
void focusShown(QWidget *target, bool next)
{
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget *p = target->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(target, 0, 0);
        }
    }
}

} // namespace

// The cards of a list, laid out by hand: a card is built when its row comes near the view and
// kept while its row stays the same.
class OrderRowList : public QWidget {
public:
    OrderRowList(ProviderContainer &container, QScrollArea *scroll, QWidget *parent)
        : QWidget(parent), container_(container), scroll_(scroll)
    {
        setObjectName(QStringLiteral("orderList"));
        qApp->installEventFilter(this);
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
        ahead_.setSingleShot(true);
        ahead_.setInterval(0);
        connect(&ahead_, &QTimer::timeout, this, [this] {
            prebuild_ = true;
            place();
            prebuild_ = false;
        });
    }

    const std::vector<Json> &rows() const { return rows_; }

    void setRows(const std::vector<Json> &rows, const OrderCardHost &host)
    {
        host_ = host;
        const std::vector<std::pair<QString, int>> placesBefore = places();
        // A card that goes with the keyboard focus hands it to the new card of the same order
        // (the same control, else its first), else, the order having left the list, to the
        // view's tabs: never to another order's row, where the next Enter would act on an order
        // the cashier did not choose. The window's own focus is read: after a dialog that
        // confirmed the action the window may not be active yet.
        std::optional<QString> focusedName;
        QString focusedId;
        std::multimap<QByteArray, OrderCard *> reusable;
        // What stood where, for the rows built: a press aimed there may meet another action.
        std::vector<Shown> shownBefore;
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            if (cards_[i]) {
                shownBefore.push_back(Shown{cards_[i]->geometry(), jsonTextOf(rows_[i], "id"), cards_[i], cards_[i]->slotMeanings()});
                reusable.emplace(keys_[i], cards_[i]);
                if (!focusedName) {
                    focusedName = cards_[i]->focusedControlName();
                }
            }
        }
        rows_ = rows;
        keys_.clear();
        std::vector<OrderCard *> cards(rows_.size(), nullptr);
        std::vector<int> heights(rows_.size(), estimate_);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            keys_.push_back(dumpJson(rows_[i]));
            const auto kept = reusable.find(keys_.back());
            if (kept != reusable.end()) {
                cards[i] = kept->second;
                heights[i] = kept->second->height() > 0 ? kept->second->height() : estimate_;
                reusable.erase(kept);
            }
        }
        bool focusGoes = false;
        for (auto &[key, card] : reusable) {
            if (focusedName && card->focusedControlName()) {
                focusedId = jsonTextOf(card->row(), "id");
                focusGoes = true;
                // Held by the list while the card goes, so that hiding it moves the focus nowhere.
                setFocus(Qt::OtherFocusReason);
            }
            card->markReplaced();
            card->hide();
            card->deleteLater();
        }
        cards_ = std::move(cards);
        heights_ = std::move(heights);
        place();
        if (!placesBefore.empty() && !rows_.empty() && places() != placesBefore) {
            movedAtMs_ = Clock::nowMs();
        }
        askWhereMeaningsChanged(shownBefore);
        if (!focusGoes) {
            return;
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (jsonTextOf(rows_[i], "id") == focusedId) {
                OrderCard *card = cardAt(i);
                auto *same = focusedName->isEmpty() ? nullptr : card->findChild<QWidget *>(*focusedName);
                const std::vector<QWidget *> stops = tabStopsIn(card);
                if (QWidget *target = takesTab(same) ? same : (stops.empty() ? nullptr : stops.front())) {
                    focusShown(target, true);
                    return;
                }
                break;
            }
        }
        // The order left this list: the keyboard goes to the tabs of the list it left; Tab goes
        // on into the rows.
        for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
            if (auto *view = qobject_cast<OrdersView *>(p)) {
                view->tabs()->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }

    std::vector<OrderCard *> builtCards() const
    {
        std::vector<OrderCard *> built;
        for (OrderCard *card : cards_) {
            if (card) {
                built.push_back(card);
            }
        }
        return built;
    }

    OrderCard *cardAt(std::size_t index)
    {
        if (index >= rows_.size()) {
            return nullptr;
        }
        OrderCard *card = build(index);
        place();
        // The list's new height (the card measured) reaches the scroll area first, so that the
        // card can be scrolled into view whole.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll_->ensureWidgetVisible(card, 0, 0);
        return cards_[index];
    }

    // Focuses the first control of the first row that has one (or the last of the last).
    bool focusEdge(bool first)
    {
        for (std::size_t n = 0; n < rows_.size(); ++n) {
            const std::size_t i = first ? n : rows_.size() - 1 - n;
            OrderCard *card = cardAt(i);
            const std::vector<QWidget *> stops = card ? tabStopsIn(card) : std::vector<QWidget *>{};
            if (!stops.empty()) {
                focusShown(first ? stops.front() : stops.back(), first);
                return true;
            }
        }
        return false;
    }

    QSize sizeHint() const override { return QSize(0, total_); }
    QSize minimumSizeHint() const override { return QSize(0, total_); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

    // A press on a row within a moment of a reading that moved the rows is swallowed: the row
    // under the pointer is not the one the cashier aimed at. Its release then meets no pressed
    // control.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::TouchBegin) {
            return false;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !isAncestorOf(widget) || Clock::nowMs() - movedAtMs_ >= kMovedRowsSettleMs) {
            return false;
        }
        event->accept();
        return true;
    }

    // A card asks for another height when what it holds changes (its checking line shows or
    // goes): the built cards are measured again and the rows below move.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            remeasure_ = true;
            place();
            remeasure_ = false;
        }
        return QWidget::event(event);
    }

    // Tab walks the controls of a row, then those of the next row (built when it is not yet).
    bool focusNextPrevChild(bool next) override
    {
        QWidget *focused = QApplication::focusWidget();
        std::size_t row = rows_.size();
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            if (cards_[i] && cards_[i]->isAncestorOf(focused)) {
                row = i;
            }
        }
        if (row < rows_.size()) {
            const std::vector<QWidget *> stops = tabStopsIn(cards_[row]);
            const auto at = std::find(stops.begin(), stops.end(), focused);
            // From the row's frame (it has the keyboard after the row before it left), Tab goes
            // into the row's own actions.
            if (next && focused == cards_[row]->shell() && !stops.empty()) {
                focusShown(stops.front(), true);
                return true;
            }
            if (at != stops.end()) {
                const std::ptrdiff_t k = at - stops.begin();
                if (next ? k + 1 < std::ptrdiff_t(stops.size()) : k > 0) {
                    focusShown(stops[std::size_t(next ? k + 1 : k - 1)], next);
                    return true;
                }
            }
            for (std::size_t r = row; next ? r + 1 < rows_.size() : r > 0;) {
                r = next ? r + 1 : r - 1;
                OrderCard *card = cardAt(r);
                const std::vector<QWidget *> others = tabStopsIn(card);
                if (!others.empty()) {
                    focusShown(next ? others.front() : others.back(), next);
                    return true;
                }
            }
        }
        for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
            if (auto *view = qobject_cast<OrdersView *>(p)) {
                return view->moveFocus(next);
            }
        }
        return QWidget::focusNextPrevChild(next);
    }

private:
    struct Shown {
        QRect at;
        QString id;
        OrderCard *card;
        std::vector<QString> actions;
    };

    // A built row placed where something else stood (another order's row, or the same order's
    // row with other actions) asks before its changed actions run for a few seconds: a press
    // aimed at what stood there does not run something else unasked.
    void askWhereMeaningsChanged(const std::vector<Shown> &before)
    {
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            OrderCard *card = cards_[i];
            if (!card) {
                continue;
            }
            const int middle = card->geometry().center().y();
            const auto there = std::find_if(before.begin(), before.end(), [middle](const Shown &shown) {
                return middle >= shown.at.top() && middle <= shown.at.bottom();
            });
            if (there == before.end()) {
                continue;
            }
            if (there->id != jsonTextOf(rows_[i], "id")) {
                card->askBeforeChangedPresses(std::nullopt);
            } else if (there->card != card) {
                card->askBeforeChangedPresses(there->actions);
            }
        }
    }

    OrderCard *build(std::size_t index)
    {
        if (!cards_[index]) {
            auto *card = new OrderCard(container_, rows_[index], host_, this);
            cards_[index] = card;
            const int w = std::max(0, width() - 2 * kListMargin);
            card->setGeometry(kListMargin, 0, w, heights_[index]); // the card picks its arrangement for the width
            card->show();
        }
        return cards_[index];
    }

    // Each row's order id and top, as the rows are placed now.
    std::vector<std::pair<QString, int>> places() const
    {
        std::vector<std::pair<QString, int>> at;
        int y = kListMargin;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            at.emplace_back(jsonTextOf(rows_[i], "id"), y);
            y += heights_[i] + kOrdersCardGap;
        }
        return at;
    }

    int measure(OrderCard *card, int w) const
    {
        const int h = card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
        return h > 0 ? h : card->sizeHint().height();
    }

    // Builds the cards near the view, measures them, and sets every built card at its place.
    void place()
    {
        if (placing_) {
            return;
        }
        placing_ = true;
        const int w = std::max(0, width() - 2 * kListMargin);
        const int viewTop = scroll_->verticalScrollBar()->value();
        const int viewHeight = scroll_->viewport()->height();
        // The rows in view are built at once; those within half a screen of it a card at a
        // time while the till is idle, so that a scroll finds them ready.
        const int from = viewTop - viewHeight / 2;
        const int to = viewTop + viewHeight + viewHeight / 2;
        int y = kListMargin;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const bool inView = y + heights_[i] >= viewTop && y <= viewTop + viewHeight;
            const bool near = inView || (prebuild_ && !cards_[i] && y + heights_[i] >= from && y <= to);
            if (near && !inView) {
                prebuild_ = false; // one card ahead per turn
            }
            const bool fresh = near && !cards_[i];
            if (near) {
                build(i);
            }
            if (OrderCard *card = cards_[i]; card && (fresh || remeasure_ || card->width() != w)) {
                // A card's height changes with its width and with what it shows.
                card->resize(w, heights_[i]);
                heights_[i] = measure(card, w);
                estimate_ = heights_[i];
            }
            if (OrderCard *card = cards_[i]) {
                const QRect at(kListMargin, y, w, heights_[i]);
                if (card->geometry() != at) {
                    card->setGeometry(at);
                }
            }
            y += heights_[i] + kOrdersCardGap;
        }
        // More rows near the view without a card: build the next one when the till is idle.
        bool more = false;
        int at = kListMargin;
        for (std::size_t i = 0; i < rows_.size() && !more; ++i) {
            more = !cards_[i] && at + heights_[i] >= from && at <= to;
            at += heights_[i] + kOrdersCardGap;
        }
        if (more && !ahead_.isActive()) {
            ahead_.start();
        }
        const int total = rows_.empty() ? 0 : y - kOrdersCardGap + kListMargin;
        if (total != total_) {
            total_ = total;
            updateGeometry();
            setMinimumHeight(total_);
        }
        placing_ = false;
    }

    ProviderContainer &container_;
    QScrollArea *scroll_;
    OrderCardHost host_;
    std::vector<Json> rows_;
    std::vector<QByteArray> keys_;
    std::vector<OrderCard *> cards_;
    std::vector<int> heights_;
    int estimate_ = kEstimatedRowHeight;
    int total_ = 0;
    bool remeasure_ = false;
    bool placing_ = false;
    bool prebuild_ = false; // this pass may build one card near the view
    QTimer ahead_;
    qint64 movedAtMs_ = std::numeric_limits<qint64>::min() / 2; // when a reading last moved the rows
};

// --- OrderListPage ----------------------------------------------------------------------------

OrderListPage::OrderListPage(ProviderContainer &container, std::function<void()> reload, QWidget *parent)
    : QWidget(parent), container_(container), reload_(std::move(reload)), layout_(new QVBoxLayout(this)),
      scroll_(verticalScrollArea(this)), list_(nullptr)
{
    layout_->setContentsMargins(0, 0, 0, 0);
    scroll_->setObjectName(QStringLiteral("orderListScroll"));
    // The scroll bar keeps its room when the rows come to fit (an order gone): the rows do not
    // move sideways under the pointer.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->installEventFilter(this);
    layout_->addWidget(scroll_);
    list_ = new OrderRowList(container_, scroll_, this);
    list_->hide();
    showSkeleton();
}

void OrderListPage::setContent(QWidget *content, bool scrolling)
{
    if (fixed_) {
        layout_->removeWidget(fixed_);
        fixed_->deleteLater();
        fixed_ = nullptr;
    }
    const auto release = [this](QWidget *old) {
        if (old == list_) {
            list_->hide();
            list_->setParent(this); // kept (with its cards) for the next rows
            list_->hide();
        } else if (old) {
            old->deleteLater();
        }
    };
    if (scrolling) {
        if (scroll_->widget() != content) {
            const int at = scroll_->verticalScrollBar()->value();
            QWidget *old = scroll_->takeWidget();
            scroll_->setWidget(content);
            release(old);
            content->show();
            // The list stays where the cashier left it.
            content->adjustSize();
            scroll_->verticalScrollBar()->setValue(at);
        }
        scroll_->show();
    } else {
        shownRows_.reset();
        release(scroll_->takeWidget());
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
    list_->setRows({}, {});
    setContent(ordersSkeleton(nullptr), true);
}

void OrderListPage::showPane(QWidget *pane)
{
    list_->setRows({}, {});
    setContent(pane, false);
}

void OrderListPage::showRows(const std::vector<Json> &rows, const QString &emptyText, bool noMatch, std::function<void()> clearFilter)
{
    const bool listShown = scroll_->widget() == list_ && scroll_->isVisibleTo(this);
    if (listShown && shownRows_ && *shownRows_ == rows && !rows.empty()) {
        return; // the same answer again: nothing to redraw
    }
    shownRows_ = rows;
    if (rows.empty()) {
        list_->setRows({}, {});
        const AppLocalizations l10n = AppLocalizations::of(container_);
        setContent(noMatch ? noMatchPane(std::move(clearFilter), l10n, nullptr)
                           : ordersEmptyPane(QStringLiteral("receipt_long"), emptyText, nullptr),
                   true);
        return;
    }
    // Rows the list already shows keep their cards (a card busy with an action goes on); only
    // new or changed rows get new cards, when they come into view.
    setContent(list_, true);
    if (list_->width() != scroll_->viewport()->width()) {
        list_->resize(scroll_->viewport()->width(), list_->height()); // its cards are built for the width they will have
    }
    list_->setRows(rows, host_ ? host_() : OrderCardHost{});
}

OrderRowList *OrderListPage::rowList() const
{
    return scroll_->widget() == list_ && scroll_->isVisibleTo(this) ? list_ : nullptr;
}

std::size_t OrderListPage::rowCount() const
{
    return rowList() ? list_->rows().size() : 0;
}

std::vector<OrderCard *> OrderListPage::cards() const
{
    return rowList() ? list_->builtCards() : std::vector<OrderCard *>{};
}

OrderCard *OrderListPage::cardAt(std::size_t index)
{
    return rowList() ? list_->cardAt(index) : nullptr;
}

OrderCard *OrderListPage::cardOf(const QString &id)
{
    if (!rowList()) {
        return nullptr;
    }
    const std::vector<Json> &rows = list_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (jsonTextOf(rows[i], "id") == id) {
            return list_->cardAt(i);
        }
    }
    return nullptr;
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
                                        " QTabBar::tab:selected { color: %2; border-bottom-color: %2; }"
                                        " QTabBar::tab:selected:focus { background: %3; border-bottom-color: %4; }")
                             .arg(palette::caption.name(), palette::primary.name(), cssRgba(withAlpha(palette::secondary, 0.10)),
                                  palette::secondary.name()));
    for (const char *title : {"Active", "Upcoming", "Completed", "Queued"}) {
        tabs_->addTab(l10n_.t(QString::fromLatin1(title)));
    }
    hh->addWidget(tabs_, 1);
    // The tabs take the focus: the arrows change tabs there, and Ctrl+Tab anywhere in the window.
    tabs_->setFocusPolicy(Qt::StrongFocus);
    QPushButton *refreshButton = orderIconButton(QStringLiteral("refresh"), l10n_.t(QStringLiteral("Refresh")), header);
    refreshButton->setObjectName(QStringLiteral("ordersRefresh"));
    connect(refreshButton, &QPushButton::clicked, this, &OrdersView::refresh);
    hh->addWidget(refreshButton);
    refresh_ = refreshButton;
    // Ctrl+Tab and Ctrl+Shift+Tab change tabs wherever the window's focus is while the view
    // shows (the rail that opened it included). One sequence each: under X, Ctrl+Shift+Tab
    // comes as Backtab and also matches Ctrl+Backtab, and two shortcuts that match one key
    // press are ambiguous, so neither runs; a Shift+Backtab that matches nothing is tried as
    // Shift+Tab by Qt itself.
    for (const auto &[keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1}, std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            const int count = tabs_->count();
            tabs_->setCurrentIndex((tabs_->currentIndex() + step + count) % count);
        });
    }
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
    chipScroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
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
    // Its room is kept while no type is offered: the pages below stay where they are when the
    // chips come (the cloud's lists answer after the till was offline) or go.
    QSizePolicy keepRoom = chipStrip_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    chipStrip_->setSizePolicy(keepRoom);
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
    // The window's Tab order takes the view's widgets in the order of its children: the header
    // (tabs and Refresh) and the type chips come before the pages, as they show.
    chipStrip_->lower();
    header->lower();

    container_.listen(posOrdersProvider, this, [this](const AsyncValue<PosOrders> &) {
        renderServer();
        renderChips();
    });
    container_.listen(posCompletedOrdersProvider, this, [this](const AsyncValue<std::vector<Json>> &) { renderCompleted(); });
    container_.listen(pendingPushCountProvider, this, [this](const AsyncValue<int> &) { renderQueuedLabel(); });
    // A payment, status move, cancel or refund seen landing after its window, or a table action
    // (an order moved to another table): what the cloud holds.
    readAgainWhenLanded(container_, this, QStringLiteral("orders/"), [this]() { refresh(); });
    readAgainWhenLanded(container_, this, QStringLiteral("tables/"), [this]() { refresh(); });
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

std::vector<QWidget *> OrdersView::focusStops() const
{
    std::vector<QWidget *> stops{tabs_, refresh_};
    if (chipStrip_->isVisible()) {
        for (int i = 0; i < chipLayout_->count(); ++i) {
            QWidget *chip = chipLayout_->itemAt(i)->widget();
            if (chip && takesTab(chip)) {
                stops.push_back(chip);
            }
        }
    }
    QWidget *page = stack_->currentWidget();
    auto *list = qobject_cast<OrderListPage *>(page);
    if (list && list->rowList()) {
        stops.push_back(list->rowList());
    } else if (page) {
        for (QWidget *w : tabStopsIn(page)) {
            stops.push_back(w);
        }
    }
    return stops;
}

bool OrdersView::moveFocus(bool next)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused)) {
        return false;
    }
    const std::vector<QWidget *> stops = focusStops();
    const auto isRows = [](QWidget *w) { return dynamic_cast<OrderRowList *>(w) != nullptr; };
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (stops[i] == focused || (isRows(stops[i]) && stops[i]->isAncestorOf(focused))) {
            at = std::ptrdiff_t(i);
        }
    }
    if (at < 0) {
        return QWidget::focusNextPrevChild(next);
    }
    const auto enter = [next, &isRows](QWidget *stop) {
        if (isRows(stop)) {
            return static_cast<OrderRowList *>(stop)->focusEdge(next);
        }
        focusShown(stop, next);
        return true;
    };
    for (std::ptrdiff_t i = at + (next ? 1 : -1); i >= 0 && i < std::ptrdiff_t(stops.size()); i += next ? 1 : -1) {
        if (enter(stops[std::size_t(i)])) {
            return true;
        }
    }
    // Past the end of the view: what the window has beside it, else round to the other end.
    for (QWidget *w = next ? focused->nextInFocusChain() : focused->previousInFocusChain(); w && w != focused;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w != this && !isAncestorOf(w) && w->window() == window() && takesTab(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    for (std::size_t n = 0; n < stops.size(); ++n) {
        if (enter(stops[next ? n : stops.size() - 1 - n])) {
            return true;
        }
    }
    return false;
}

bool OrdersView::focusNextPrevChild(bool next)
{
    return moveFocus(next) || QWidget::focusNextPrevChild(next);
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
                          : cloudFailureText(error));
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
    // The same types and choice again: the chips stay as they are.
    QByteArray shape = selectedTypeId().toUtf8();
    for (const Json &type : types) {
        shape += '\n' + dumpJson(type);
    }
    if (chipsShown_ && shape == *chipsShown_) {
        return;
    }
    chipsShown_ = shape;
    // A focused chip hands its focus to the new chip of the same type.
    std::optional<QString> focusedType;
    if (QWidget *focused = QApplication::focusWidget(); focused && chipStrip_->isAncestorOf(focused)) {
        focusedType = focused->property("typeId").toString();
    }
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
    const auto chip = [this, owner, &selected, &focusedType](const QString &label, const QColor &colour, bool isSelected, std::optional<Json> type) {
        auto *button = new QPushButton(owner);
        button->setObjectName(QStringLiteral("typeChip"));
        button->setProperty("typeId", type ? typeIdOf(*type) : QString());
        button->setText(label);
        button->setCheckable(true);
        button->setChecked(isSelected);
        button->setMinimumHeight(kTouchTarget + 2 * kFocusRingRoom);
        button->setCursor(Qt::PointingHandCursor);
        if (isSelected) {
            button->setIcon(appIcon(QStringLiteral("check"), colour));
        }
        // The focused chip keeps its body: its ring is drawn around it, apart.
        setRingApartSheet(button, isSelected ? QStringLiteral("background: %1; border: 2px solid %2; border-radius: 24px;"
                                                              " color: %2; font-weight: 700; padding: 0 16px;")
                                                   .arg(cssRgba(withAlpha(colour, 0.12)), colour.name())
                                             : QStringLiteral("background: white; border: 1px solid %1; border-radius: 24px;"
                                                              " color: %2; font-weight: 700; padding: 0 16px;")
                                                   .arg(palette::chipBorder.name(), palette::greyText.name()));
        connect(button, &QPushButton::clicked, this, [this, isSelected, type] {
            // Tapping the selected chip (or "All") clears the filter.
            setTypeFilter(isSelected || !type ? std::nullopt : type);
        });
        chipLayout_->addWidget(button);
        if (focusedType && *focusedType == button->property("typeId").toString()) {
            button->setFocus(Qt::OtherFocusReason);
        }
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
    if (screen) {
        auto gone = objectGone(screen.data());
        co_await std::move(gone);
    }
}

} // namespace

void installOrdersScreen(ProviderContainer &container)
{
    registerScreenHooks(container).openOrders = openOrdersScreen;
}

} // namespace corvane
