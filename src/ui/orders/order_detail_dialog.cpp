/*
 * Shows one order in a dialog: a header taken from the list's row, a scrolling body read from the
 * order's record, and a footer of action buttons. The dialog runs no order action itself: a press
 * stores the chosen action and accepts, and showOrderDetail() hands that answer to its caller.
 * Opening starts reload(), whose fetch() awaits the loader and then puts a record, a "not found"
 * note or a failure with Retry in place of the spinner. With followWrites() the write buttons also
 * go off while a write on the order or its table is unsettled. A write that lands late has the
 * record read again, then waits for the lists, and renewFooter() rebuilds the buttons from the
 * renewed row_. That row and the flags offersWrites_ and awaitingLists_ decide between them what
 * the footer offers.
 */
#include "ui/orders/order_detail_dialog.h"

#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/orders/order_writes.h"
#include "data/remote/open_writes.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "ui/format/display.h"
#include "ui/orders/order_pieces.h"
#include "ui/register/pos_actions.h"
#include "ui/theme/theme.h"
#include "ui/widgets/press_guard.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kWaitingHeight = 220;
// Least height of the scroll area. The frame still bounds the whole card by the window, so a
// longer record scrolls inside it.
constexpr int kBodyMinHeight = 420;
constexpr int kSectionGap = 12;
const QColor kPartialAmber{0xB7, 0x79, 0x1F};
const QColor kPaleGreen{0xEA, 0xFA, 0xF1};
const QColor kPaleAmber{0xFE, 0xF7, 0xDA};
const QColor kMoneyPanel{0xF4, 0xF5, 0xF7};

// Picks the icon by the type's id, not its shown name, so the language does not matter. An empty
// or unknown id falls through to the plain receipt.
QString typeIcon(const QString &type)
{
    if (type == QLatin1String("dine_in")) {
        return QStringLiteral("restaurant_menu");
    }
    if (type == QLatin1String("takeaway")) {
        return QStringLiteral("shopping_cart");
    }
    if (type == QLatin1String("delivery")) {
        return QStringLiteral("delivery_dining");
    }
    if (type == QLatin1String("pick_up")) {
        return QStringLiteral("storefront");
    }
    return QStringLiteral("receipt_long");
}

// Money by one rule: a map's formatted text, a plain value's text, nothing for none.
QString moneyOf(const Json *value)
{
    // A missing key and an explicit JSON null both come out as empty text. Callers use that to
    // leave a piece out, as with an item's total or the amount due.
    if (!value || value->is_null()) {
        return {};
    }
    // A map gives its `formatted` text as it stands: {"formatted": "12.50"} shows 12.50. No amount
    // is computed or rounded here.
    if (value->is_object()) {
        return jsonTextOf(*value, "formatted");
    }
    return jsonText(*value);
}

// For the lines of the totals panel, which keep their place without a value: empty money becomes a
// dash there instead of a blank.
QString shownMoney(const Json *value)
{
    const QString text = moneyOf(value);
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// The record's map under `key`, else the row's.
const Json *mapOr(const Json &record, const Json &row, const char *key)
{
    // The choice is between whole maps, not key by key: a record's `status` without a name is
    // still taken over the row's. The result can be null, and it points into `record` or `row`, so
    // it must not outlive them or a change to them.
    const Json *map = orderMap(record, key);
    return map ? map : orderMap(row, key);
}

QWidget *panel(const QColor &fill, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("detailPanel"));
    frame->setStyleSheet(QStringLiteral("QFrame#detailPanel { background: %1; border-radius: 10px; }").arg(fill.name()));
    return frame;
}

QLabel *text(QWidget *parent, const QString &value, int pixels = 14, int weight = QFont::Normal,
             const QColor &colour = palette::onSurface)
{
    QLabel *label = styledLabel(parent, pixels, weight, colour);
    label->setText(value);
    return label;
}

} // namespace

// Builds the caption of one chosen option. A name "Size" with values labelled "Large" and "Hot"
// gives "Size: Large, Hot". Without usable labels the option's single `value` is used; with no
// value either, the name stands alone, and with no name the values do. If both are missing the
// line is empty and showRecord() skips it.
QString orderOptionLine(const Json &option, const AppLocalizations &l10n)
{
    const QString name = displayNameOf(option, "name", l10n);
    QStringList labels;
    if (const Json *values = jsonValue(option, "values"); values && values->is_array()) {
        for (const Json &value : *values) {
            const Json *label = jsonValue(value, "label");
            const QString shown = label ? displayName(*label, l10n) : QString();
            if (!shown.isEmpty()) {
                labels << shown;
            }
        }
    }
    QString values = labels.join(QStringLiteral(", "));
    if (values.isEmpty()) {
        values = jsonTextOf(option, "value");
    }
    if (values.isEmpty()) {
        return name;
    }
    return name.isEmpty() ? values : name + QStringLiteral(": ") + values;
}

namespace {
// The keys of an order's row that decide what its detail offers.
constexpr const char *kDetailActionKeys[] = {"status", "payment_status", "next_status", "allow_edit", "allow_cancel", "allow_refund",
                                             "allow_update_status"};
} // namespace

// Builds the fixed parts first and starts the load last: reload() puts a spinner into bodyLayout_
// at once, and the answer may rebuild the footer, so both must exist by then.
OrderDetailDialog::OrderDetailDialog(Json row, OrderRecordLoader load, AppLocalizations l10n, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), row_(std::move(row)), load_(std::move(load)), l10n_(std::move(l10n))
{
    setObjectName(QStringLiteral("order-detail"));
    setCardColour(palette::pageBackground);
    setCardMaximumSize(kMaxWidth, kMaxHeight);
    // The minimum width equals the maximum, so the card keeps one width while spinner, failure and
    // record follow one another in it.
    card()->setMinimumWidth(kMaxWidth);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    auto *line = new QFrame(card());
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(palette::divider.name()));
    layout->addWidget(line);
    QScrollArea *scroll = verticalScrollArea(card());
    auto *holder = new QWidget(scroll);
    bodyLayout_ = new QVBoxLayout(holder);
    bodyLayout_->setContentsMargins(16, 12, 16, 12);
    scroll->setWidget(holder);
    // The body takes the room it is given (the frame bounds the card by the window).
    scroll->setMinimumHeight(kBodyMinHeight);
    // The stretch gives spare height to the scroll area, so the header and footer keep their own.
    layout->addWidget(scroll, 1);
    footer_ = footer();
    layout->addWidget(footer_);
    reload();
}

// Needs nothing but the row the list already had, so reference, status and time stand there while
// the record is still loading, and also when loading fails.
QWidget *OrderDetailDialog::header()
{
    auto *box = new QWidget(card());
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(16, 12, 8, 12);
    const QColor typeColour = orderMapColour(row_, "type").value_or(orderColours::accent);
    QLabel *icon = iconLabel(appIcon(typeIcon(orderMapId(row_, "type")), typeColour), 40, box);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssRgba(withAlpha(typeColour, 0.12))));
    h->addWidget(icon);
    auto *texts = new QVBoxLayout;
    const QString reference = jsonTextOf(row_, "reference_no");
    // An order without a reference gets the plain word as its title; its number, if it has one,
    // still follows in a label of its own.
    QString title = reference.isEmpty() ? l10n_.t(QStringLiteral("Order")) : reference;
    const QString number = jsonTextOf(row_, "order_number");
    QLabel *ref = text(box, title, 17, QFont::Bold);
    ref->setObjectName(QStringLiteral("order-detail-ref"));
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(ref);
    if (!number.isEmpty()) {
        titleRow->addWidget(text(box, QLatin1Char('#') + number, 14, QFont::DemiBold, palette::caption));
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    QStringList when;
    // Missing parts are skipped before the join, so the bullet appears just when both date and
    // time are known.
    for (const char *key : {"date", "time"}) {
        if (const QString part = jsonTextOf(row_, key); !part.isEmpty()) {
            when << isolatedText(part); // in its own order after the Arabic status
        }
    }
    const QColor statusColour = orderMapColour(row_, "status").value_or(orderColours::blueGrey);
    QString status = orderMapText(row_, "status", "name");
    const QString whenText = when.join(QStringLiteral(" • "));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    // The dot is a label of its own so that it can carry the status colour while the words beside
    // it keep the caption colour.
    QLabel *dot = text(box, QStringLiteral("●"), 13, QFont::Normal, statusColour);
    dot->setObjectName(QStringLiteral("order-detail-status-dot"));
    statusRow->addWidget(dot);
    QLabel *sub = text(box, status + (whenText.isEmpty() ? QString() : QStringLiteral("   ") + whenText), 13, QFont::Normal,
                       palette::caption);
    sub->setObjectName(QStringLiteral("order-detail-status"));
    alignToLineStart(sub); // beside its dot, also in a right-to-left page
    statusRow->addWidget(sub, 1);
    texts->addLayout(statusRow);
    h->addLayout(texts, 1);
    QPushButton *close = closeButton(box);
    close->setToolTip(l10n_.t(QStringLiteral("Close")));
    // Closing goes through reject() and not finish(), so no action is recorded.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    h->addWidget(close, 0, Qt::AlignTop);
    return box;
}

// Builds a whole new footer from row_ and offersWrites_. As side effects it appends to
// writeButtons_, points checking_ at the new notice and sets footerWrites_, so writeButtons_ must
// be emptied before a second call, as renewFooter() does. The first line holds Print, Edit, Cancel
// and Refund and wraps when narrow; the second holds the filled buttons.
QWidget *OrderDetailDialog::footer()
{
    auto *box = new QWidget(card());
    box->setObjectName(QStringLiteral("order-detail-actions"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("QWidget#order-detail-actions { background: white; }"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(16, 10, 16, 12);
    auto *first = new FlowLayout(nullptr, 8);
    // A null `layout` means that the caller places the returned button itself, which the second
    // line does to give a stretch factor.
    const auto add = [this, box](QLayout *layout, const QString &name, const QString &label, const QColor &colour, bool filled,
                                 OrderDetailAction action) {
        QPushButton *button = filled ? filledButton(colour, box) : textButton(colour, box);
        button->setObjectName(name);
        button->setText(label);
        if (!filled) {
            // Appended to the button's own style sheet, since setStyleSheet() replaces what was
            // there.
            button->setStyleSheet(button->styleSheet() + QStringLiteral(" QPushButton { border: 1px solid %1; }").arg(palette::outline.name()));
        }
        connect(button, &QPushButton::clicked, this, [this, action] { finish(action); });
        // Print changes nothing on the order, so it stays out of writeButtons_ and can be pressed
        // while a write is unsettled. Edit counts as a write here.
        if (action != OrderDetailAction::print) {
            writeButtons_.push_back(button);
        }
        if (layout) {
            layout->addWidget(button);
        }
        return button;
    };
    add(first, QStringLiteral("detailPrint"), l10n_.t(QStringLiteral("Print")), palette::secondary, false, OrderDetailAction::print);
    // Remembers which value this footer was built for. renewFooter() compares it, because
    // offersWrites_ can change while the row stays the same.
    footerWrites_ = offersWrites_;
    if (!offersWrites_) {
        v->addLayout(first);
        // The notice is created in this short form too: showWritesHeld() uses checking_ without
        // testing it for null.
        QLabel *held = text(box, l10n_.t(QString::fromUtf8(kWriteCheckingMessage)), 12, QFont::DemiBold, orderColours::navy);
        held->setObjectName(QStringLiteral("detailChecking"));
        held->hide();
        checking_ = held;
        v->addWidget(held);
        return box;
    }
    if (orderFlag(row_, "allow_edit")) {
        add(first, QStringLiteral("detailEdit"), l10n_.t(QStringLiteral("Edit")), palette::secondary, false, OrderDetailAction::edit);
    }
    if (orderFlag(row_, "allow_cancel")) {
        add(first, QStringLiteral("detailCancel"), l10n_.t(QStringLiteral("Cancel")), orderColours::failure, false,
            OrderDetailAction::cancel);
    }
    if (orderFlag(row_, "allow_refund")) {
        add(first, QStringLiteral("detailRefund"), l10n_.t(QStringLiteral("Refund")), orderColours::failure, false,
            OrderDetailAction::refund);
    }
    v->addLayout(first);
    QLabel *checking = text(box, l10n_.t(QString::fromUtf8(kWriteCheckingMessage)), 12, QFont::DemiBold, orderColours::navy);
    checking->setObjectName(QStringLiteral("detailChecking"));
    checking->hide();
    checking_ = checking;
    v->addWidget(checking);
    // The second line is added just when it has a button to hold, so an order with none of these
    // moves gets no empty strip.
    if (offersMarkServed(row_) || offersStatusMove(row_) || offersPay(row_)) {
        auto *second = new QHBoxLayout;
        if (offersMarkServed(row_)) {
            second->addWidget(add(nullptr, QStringLiteral("detailServed"), l10n_.t(QStringLiteral("Mark Served")),
                                  orderColours::served, true, OrderDetailAction::markServed),
                              1);
        }
        if (offersStatusMove(row_)) {
            const QColor colour = orderMapColour(row_, "next_status").value_or(orderColours::navy);
            QPushButton *move = add(nullptr, QStringLiteral("detailStatus"), statusMoveLabel(row_, l10n_), colour, true,
                                    OrderDetailAction::updateStatus);
            const Json *next = orderMap(row_, "next_status");
            // Whether the next status has an `icon` key picks between arrow and check mark; the
            // key's value is not used.
            move->setIcon(appIcon(next && jsonValue(*next, "icon") ? QStringLiteral("arrow_forward") : QStringLiteral("check"), Qt::white));
            second->addWidget(move, 1);
        }
        if (offersPay(row_)) {
            // Pay has stretch 2 against 1 for the others: beside both it gets about half the line
            // (2 of 4), beside one about two thirds (2 of 3).
            second->addWidget(add(nullptr, QStringLiteral("detailPay"), l10n_.t(QStringLiteral("Pay")), orderColours::pay, true,
                                  OrderDetailAction::pay),
                              2);
        }
        v->addLayout(second);
    }
    return box;
}

// The paths whose unsettled writes turn the buttons off. The table's path is added because a write
// on the table can concern this order as well; an order without a table gives just its own paths.
// They are worked out from row_ at each call, so they follow a replaced row.
std::vector<QString> OrderDetailDialog::heldPaths() const
{
    std::vector<QString> paths = orders::orderPaths(row_);
    if (const std::optional<qint64> table = tables::tableOfOrder(row_)) {
        paths.push_back(tables::tablePath(*table));
    }
    return paths;
}

// Ties the dialog to the writes in flight and to the lists. Call it once, after construction: each
// call adds its listeners again.
void OrderDetailDialog::followWrites(ProviderContainer &container)
{
    writes_ = &container;
    // The container is kept as a bare pointer, so the later uses of writes_ test this guard first;
    // the dialog may still be open when the container has gone.
    writesAlive_ = container.guard();
    container.listen(openWritesProvider, this, [this](const OpenWrites &writes) { showWritesHeld(writes.settling(heldPaths())); });
    // Applies the present state as well as listening for changes, so a write already out when the
    // dialog opens turns the buttons off from the start.
    showWritesHeld(container.read(openWritesProvider).settling(heldPaths()));
    // A write on the order seen landing after its window (a payment that came through late):
    // the record is read again and the actions follow it (no Pay once it shows paid).
    const std::vector<QString> paths = orders::orderPaths(row_);
    if (!paths.empty()) {
        // Here the path is fixed when following starts, unlike heldPaths(). Without a path for the
        // order there is nothing to watch, and both this and the lists' listener are left out.
        readAgainWhenLanded(container, this, paths.front(), [this]() {
            // Set before reload() so that the coming fetch() also takes the action keys from the
            // record. It stays set, so a Retry after a failed read does the same. The first load
            // leaves it unset: the row from the list is then the better word on what is offered.
            followRecord_ = true;
            reload();
            // What it offers is the row's to say (its flags and next status are the list's, not
            // the record's): its write actions wait for the lists read again after the landing.
            awaitingLists_ = true;
            // A read of the lists already under way is not started over; the listener below takes
            // its result.
            if (writes_ && writesAlive_ && !writes_->read(posOrdersProvider).isLoading()) {
                writes_->invalidate(posOrdersProvider);
            }
            showWritesHeld(true);
        });
        container.listen(posOrdersProvider, this, [this](const AsyncValue<PosOrders> &lists) {
            // Ordinary refreshes of the lists pass by unless a landing is being waited for.
            // Loading and error states do not end the wait, so the write buttons stay off until
            // the lists bring data.
            if (awaitingLists_ && lists.isData()) {
                followLists(lists.value());
            }
        });
    }
}

void OrderDetailDialog::showWritesHeld(bool held)
{
    // The wait for the lists outranks the caller: with `held` false but awaitingLists_ true, the
    // buttons stay off and the notice stays up. Callers can therefore pass on just what the open
    // writes say.
    held = held || awaitingLists_;
    checking_->setVisible(held);
    for (QWidget *button : writeButtons_) {
        button->setEnabled(!held);
    }
}

// Ends the wait after a landing: finds this order among the fresh rows by the text of its id,
// takes over its action keys and rebuilds the footer.
void OrderDetailDialog::followLists(const PosOrders &lists)
{
    // Cleared before renewFooter() runs, which calls showWritesHeld(); with the flag still set,
    // the buttons would stay off.
    awaitingLists_ = false;
    const QString id = jsonTextOf(row_, "id");
    const Json *listed = nullptr;
    for (const std::vector<Json> *rows : {&lists.active, &lists.upcoming}) {
        for (const Json &row : *rows) {
            // The first match wins, active rows before upcoming ones. A row without an id matches
            // nothing, so two missing ids do not count as the same order.
            if (!listed && !id.isEmpty() && jsonTextOf(row, "id") == id) {
                listed = &row;
            }
        }
    }
    Json next = row_;
    if (listed) {
        for (const char *key : kDetailActionKeys) {
            if (const Json *value = jsonValue(*listed, key)) {
                next[key] = *value;
            } else {
                // A key the listed row no longer has is removed, not kept. Otherwise an
                // `allow_refund` from before the landing would go on offering Refund.
                next.erase(key);
            }
        }
    } else {
        // Gone from the lists that offer actions (cancelled, refunded, completed): what the row
        // offered no longer holds.
        offersWrites_ = false;
    }
    renewFooter(std::move(next));
}

void OrderDetailDialog::followRecord(const Json &record)
{
    // The keys of the row that decide its actions, as the record now gives them.
    Json next = row_;
    for (const char *key : kDetailActionKeys) {
        const Json *value = jsonValue(record, key);
        // More careful than followLists(): the record may lack these keys or give them in another
        // shape. A map or a boolean replaces the row's value; anything else, such as a plain text
        // status, leaves the row's in place.
        if (value && (value->is_object() || value->is_boolean())) {
            next[key] = *value;
        }
    }
    renewFooter(std::move(next));
}

// Takes over a renewed row and rebuilds the footer if what it was built from has changed. An
// unchanged footer is kept, so its buttons do not start asking for confirmation for no reason.
void OrderDetailDialog::renewFooter(Json row)
{
    if (row == row_ && footerWrites_ == offersWrites_) {
        // Even with nothing to rebuild, the buttons must be set again: followLists() has just
        // ended its wait, and no change in the open writes need come to turn them back on.
        if (writes_ && writesAlive_) {
            showWritesHeld(writes_->read(openWritesProvider).settling(heldPaths()));
        }
        return;
    }
    row_ = std::move(row);
    QStringList before;
    for (const QAbstractButton *button : footer_->findChildren<QAbstractButton *>()) {
        // Taken before the old footer goes, as name and label together. If it held
        // "detailPrint|Print" and "detailPay|Pay" and the new one has Print and Refund, just
        // Refund will ask first.
        before << button->objectName() + QLatin1Char('|') + button->text();
    }
    // Emptied before footer() fills it again; the old pointers would otherwise dangle once the old
    // footer is deleted, and showWritesHeld() goes through the whole list.
    writeButtons_.clear();
    QWidget *next = footer();
    // An action that was not there asks before it runs for a few seconds (the move to the next
    // status asks its own question anyway).
    for (QAbstractButton *button : next->findChildren<QAbstractButton *>()) {
        if (!before.contains(button->objectName() + QLatin1Char('|') + button->text())
            && button->objectName() != QLatin1String("detailStatus")) {
            askBeforePressesFor(button, changedActionQuestion(l10n_, button->text()));
        }
    }
    cardLayout()->replaceWidget(footer_, next);
    // Hidden right away because deleteLater() waits for the event loop, and until then the old
    // strip would still be a visible child of the card.
    footer_->hide();
    footer_->deleteLater();
    footer_ = next;
    // Fresh buttons start enabled, so the held state has to be put on them again.
    if (writes_ && writesAlive_) {
        showWritesHeld(writes_->read(openWritesProvider).settling(heldPaths()));
    }
}

// The answer is stored before accept(), which ends the dialog, so it is there when the waiting
// caller reads it.
void OrderDetailDialog::finish(OrderDetailAction action)
{
    answer_ = action;
    accept();
}

// Swaps what the scroll area shows; the layout gives the new body its parent. The old one is
// deleted later, not at once, because Retry sits inside it: its click runs reload() and arrives
// here while the button is still emitting its signal.
void OrderDetailDialog::setBody(QWidget *body)
{
    if (body_) {
        body_->deleteLater();
    }
    body_ = body;
    bodyLayout_->addWidget(body_);
}

// Starts a new read and makes earlier ones stale. If a landing calls this while the opening read
// (generation 1) is out, generation 2 begins, and the answer of 1 is dropped in fetch() whichever
// comes back first.
void OrderDetailDialog::reload()
{
    const int generation = ++generation_;
    showLoading();
    runDetached(fetch(generation), QStringLiteral("order-detail"));
}

// Awaits the record and shows the outcome. The dialog may be closed or reloaded during the wait,
// so no member is touched after the await until both have been ruled out.
QCoro::Task<> OrderDetailDialog::fetch(int generation)
{
    QPointer<OrderDetailDialog> self(this);
    // Copied into the coroutine so that the loader, with whatever it captured, lives until the
    // read ends even if the dialog and its load_ are destroyed meanwhile.
    OrderRecordLoader load = load_;
    std::optional<Json> record;
    std::exception_ptr failure;
    try {
        // The call itself is inside the try, so a loader that throws before its first wait is
        // handled like a read that fails later.
        auto loading = load();
        record = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // `self` is tested first: generation_ belongs to the dialog and may not be read once that is
    // gone.
    if (!self || generation != generation_) {
        co_return;
    }
    if (failure) {
        showFailure(failureText(failure));
    } else {
        showRecord(*record);
        if (followRecord_) {
            followRecord(*record);
        }
        // The order as the cloud holds it now: a write on it left open that this read shows
        // has landed, and every view of the order hears it (this one follows the lists then).
        if (writes_ && writesAlive_) {
            // Comes last on purpose. It can report a landing, and the callback from followWrites()
            // then calls reload(); if the record were shown after that, it would cover the spinner
            // of the newer read.
            settleSeenWrites(*writes_, orders::orderPaths(row_), *record);
        }
    }
}

void OrderDetailDialog::showLoading()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("detailLoading"));
    box->setMinimumHeight(kWaitingHeight);
    auto *v = new QVBoxLayout(box);
    v->addStretch();
    v->addWidget(new BusySpinner(32, palette::primary, box), 0, Qt::AlignHCenter);
    QLabel *label = text(box, l10n_.t(QStringLiteral("Loading order details")), 14, QFont::Normal, palette::caption);
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(label);
    v->addStretch();
    setBody(box);
}

// Puts the reason and a Retry in the body. The footer is not touched, since its actions come from
// the row and not from the record that failed to load.
void OrderDetailDialog::showFailure(const QString &failure)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("detailFailure"));
    auto *v = new QVBoxLayout(box);
    v->addWidget(iconLabel(appIcon(QStringLiteral("error_outline"), orderColours::failure), 48, box), 0, Qt::AlignHCenter);
    QLabel *title = text(box, l10n_.t(QStringLiteral("Could not load the order")), 15, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    QLabel *detail = text(box, failure, 13, QFont::Normal, palette::caption);
    detail->setObjectName(QStringLiteral("detailFailureText"));
    detail->setAlignment(Qt::AlignCenter);
    v->addWidget(detail);
    QPushButton *retry = textButton(palette::secondary, box);
    retry->setObjectName(QStringLiteral("detailRetry"));
    retry->setIcon(appIcon(QStringLiteral("refresh"), palette::secondary));
    retry->setText(l10n_.t(QStringLiteral("Retry")));
    connect(retry, &QPushButton::clicked, this, &OrderDetailDialog::reload);
    v->addWidget(retry, 0, Qt::AlignHCenter);
    setBody(box);
}

// Lays out the record from top to bottom: info tiles, items, money, payment band, payments, notes.
// Pieces without data are left out or show a dash, and the row fills in for a few values the
// record lacks. The view is built apart and swapped in by setBody() at the end.
void OrderDetailDialog::showRecord(const Json &record)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(kSectionGap);
    // An answer that is no map, or an empty one, counts as an order that was not found; a read
    // that failed goes to showFailure() instead.
    if (!record.is_object() || record.empty()) {
        box->setObjectName(QStringLiteral("detailNotFound"));
        v->addWidget(iconLabel(appIcon(QStringLiteral("receipt_long"), palette::placeholderIcon), 48, box), 0, Qt::AlignHCenter);
        QLabel *none = text(box, l10n_.t(QStringLiteral("Order not found")), 15, QFont::DemiBold, palette::mutedText);
        none->setAlignment(Qt::AlignCenter);
        v->addWidget(none);
        setBody(box);
        return;
    }
    box->setObjectName(QStringLiteral("detailRecord"));

    // Info grid.
    auto *grid = new QGridLayout;
    const auto tile = [this, box](const QString &icon, const QString &label, QWidget *value) {
        auto *frame = panel(Qt::white, box);
        auto *h = new QHBoxLayout(frame);
        h->addWidget(iconLabel(appIcon(icon, palette::caption), 20, frame));
        auto *texts = new QVBoxLayout;
        texts->addWidget(text(frame, label.toUpper(), 11, QFont::DemiBold, palette::caption));
        // The value widgets are made without a parent, so the tile's frame takes ownership of them
        // here.
        value->setParent(frame);
        texts->addWidget(value);
        h->addLayout(texts, 1);
        return frame;
    };
    QString customer;
    if (const Json *c = orderMap(record, "customer")) {
        customer = jsonTextOf(*c, "name");
    }
    // The record's customer comes first, then the name the list's row carried, then a dash.
    if (customer.isEmpty()) {
        customer = jsonTextOf(row_, "customer_name");
    }
    QLabel *customerValue = text(nullptr, customer.isEmpty() ? QStringLiteral("—") : customer, 14, QFont::DemiBold);
    customerValue->setObjectName(QStringLiteral("detailCustomer"));
    grid->addWidget(tile(QStringLiteral("person_outline"), l10n_.t(QStringLiteral("Customer")), customerValue), 0, 0);
    const Json *type = mapOr(record, row_, "type");
    const QString typeName = type ? displayNameOf(*type, "name", l10n_) : QString();
    // The accent colour covers three cases: no type, a type without a colour, and a colour that
    // hexColor() cannot read.
    const QColor typeColour = (type && jsonValue(*type, "color") ? hexColor(*jsonValue(*type, "color")) : std::nullopt)
                                  .value_or(orderColours::accent);
    grid->addWidget(tile(typeIcon(type ? jsonTextOf(*type, "id") : QString()), l10n_.t(QStringLiteral("Type")),
                         text(nullptr, typeName.isEmpty() ? QStringLiteral("—") : typeName, 14, QFont::DemiBold, typeColour)),
                    0, 1);
    const auto badgeOf = [](const Json *map) {
        const Json *colour = map ? jsonValue(*map, "color") : nullptr;
        return orderBadge(map ? jsonTextOf(*map, "name") : QString(), colour ? hexColor(*colour) : std::nullopt, nullptr);
    };
    const Json *status = mapOr(record, row_, "status");
    // Kept for the payment band further down as well, so badge and band speak of the same status.
    const Json *payment = mapOr(record, row_, "payment_status");
    grid->addWidget(tile(QStringLiteral("schedule"), l10n_.t(QStringLiteral("Status")), badgeOf(status)), 1, 0);
    grid->addWidget(tile(QStringLiteral("payments"), l10n_.t(QStringLiteral("Payment")), badgeOf(payment)), 1, 1);
    const Json *table = mapOr(record, row_, "table");
    // The table tile spans both columns of the third line and appears just when the table has a
    // name.
    if (const QString tableName = table ? displayNameOf(*table, "name", l10n_) : QString(); !tableName.isEmpty()) {
        QLabel *tableValue = text(nullptr, tableName, 14, QFont::DemiBold);
        tableValue->setObjectName(QStringLiteral("detailTable"));
        grid->addWidget(tile(QStringLiteral("table_restaurant"), l10n_.t(QStringLiteral("Table")), tableValue), 2, 0, 1, 2);
    }
    v->addLayout(grid);

    // Items.
    const Json *products = jsonValue(record, "products");
    // Zero for a missing list, one that is no array, and an empty one. `products` is dereferenced
    // in the loop alone, which a count of zero skips.
    const std::size_t count = products && products->is_array() ? products->size() : 0;
    auto *itemsTitle = new QHBoxLayout;
    itemsTitle->addWidget(text(box, l10n_.t(QStringLiteral("Items")), 15, QFont::Bold));
    itemsTitle->addWidget(orderBadge(QString::number(count), palette::secondary, box));
    itemsTitle->addStretch();
    v->addLayout(itemsTitle);
    auto *items = panel(Qt::white, box);
    items->setObjectName(QStringLiteral("detailItems"));
    auto *itemsLayout = new QVBoxLayout(items);
    if (count == 0) {
        itemsLayout->addWidget(text(items, QStringLiteral("—")));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Json &item = (*products)[i];
        if (i > 0) {
            auto *line = new QFrame(items);
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(palette::divider.name()));
            itemsLayout->addWidget(line);
        }
        auto *h = new QHBoxLayout;
        // The quantity is looked up under either of two keys, `quantity` first; a 2 shows as "2×".
        const Json *quantity = jsonValue(item, "quantity");
        if (!quantity) {
            quantity = jsonValue(item, "qty");
        }
        QLabel *qty = orderBadge((quantity ? jsonText(*quantity) : QString()) + QStringLiteral("×"), palette::secondary, items);
        qty->setObjectName(QStringLiteral("detailQty"));
        h->addWidget(qty, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        QString name = displayNameOf(item, "name", l10n_);
        if (name.isEmpty()) {
            // An item without a name of its own takes the one of its nested product.
            if (const Json *product = orderMap(item, "product")) {
                name = displayNameOf(*product, "name", l10n_);
            }
        }
        QLabel *nameLabel = text(items, name, 14, QFont::DemiBold);
        nameLabel->setObjectName(QStringLiteral("detailItemName"));
        texts->addWidget(nameLabel);
        QStringList optionLines;
        if (const Json *options = jsonValue(item, "options"); options && options->is_array()) {
            for (const Json &option : *options) {
                if (const QString line = orderOptionLine(option, l10n_); !line.isEmpty()) {
                    optionLines << line;
                }
            }
        }
        if (!optionLines.isEmpty()) {
            // The option lines share one label: "Size: Large" and "Milk: Oat" become "Size: Large
            // · Milk: Oat".
            QLabel *options = text(items, optionLines.join(QStringLiteral(" · ")), 12, QFont::Normal, palette::caption);
            options->setObjectName(QStringLiteral("detailOptions"));
            texts->addWidget(options);
        }
        if (const QString note = jsonTextOf(item, "note"); !note.isEmpty()) {
            QLabel *noteLabel = text(items, QStringLiteral("✎ ") + note, 12, QFont::Normal, palette::caption);
            noteLabel->setObjectName(QStringLiteral("detailNote"));
            QFont italic = noteLabel->font();
            italic.setItalic(true);
            noteLabel->setFont(italic);
            texts->addWidget(noteLabel);
        }
        h->addLayout(texts, 1);
        if (const QString total = moneyOf(jsonValue(item, "total")); !total.isEmpty()) {
            h->addWidget(text(items, total, 14, QFont::DemiBold), 0, Qt::AlignTop);
        }
        itemsLayout->addLayout(h);
    }
    v->addWidget(items);

    // Money.
    auto *money = panel(kMoneyPanel, box);
    auto *moneyLayout = new QGridLayout(money);
    int line = 0;
    const auto moneyRow = [&](const QString &label, const QString &value, const QColor &colour = palette::onSurface) {
        moneyLayout->addWidget(text(money, label, 14, QFont::Normal, colour), line, 0);
        QLabel *amount = text(money, value, 14, QFont::DemiBold, colour);
        amount->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        moneyLayout->addWidget(amount, line++, 1);
        return amount;
    };
    moneyRow(l10n_.t(QStringLiteral("Subtotal")), shownMoney(jsonValue(record, "subtotal")));
    if (const Json *discount = orderMap(record, "discount"); discount && !discount->empty()) {
        const QString name = displayNameOf(*discount, "name", l10n_);
        // The sum is read from `amount`, else from `value`; for a tax below, from `amount`, else
        // from `total`.
        const Json *amount = jsonValue(*discount, "amount");
        moneyRow(name.isEmpty() ? l10n_.t(QStringLiteral("Discount")) : name, shownMoney(amount ? amount : jsonValue(*discount, "value")),
                 orderColours::failure);
    }
    if (const Json *taxes = jsonValue(record, "taxes"); taxes && taxes->is_array()) {
        for (const Json &tax : *taxes) {
            const QString name = displayNameOf(tax, "name", l10n_);
            const Json *amount = jsonValue(tax, "amount");
            moneyRow(name.isEmpty() ? l10n_.t(QStringLiteral("Tax")) : name, shownMoney(amount ? amount : jsonValue(tax, "total")));
        }
    }
    auto *rule = new QFrame(money);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(palette::divider.name()));
    moneyLayout->addWidget(rule, line++, 0, 1, 2);
    moneyLayout->addWidget(text(money, l10n_.t(QStringLiteral("Total")), 16, QFont::Bold), line, 0);
    QLabel *total = text(money, shownMoney(jsonValue(record, "total")), 20, QFont::ExtraBold, orderColours::accent);
    total->setObjectName(QStringLiteral("order-detail-total"));
    total->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    moneyLayout->addWidget(total, line++, 1);
    v->addWidget(money);

    // Payment band.
    const QString paymentId = payment ? jsonTextOf(*payment, "id") : QString();
    // Any id but exactly "paid" brings up the band, a missing one included. An id containing
    // "partial", such as "partially_paid", makes it amber with a clock; the others get the failure
    // colour.
    if (paymentId != QLatin1String("paid")) {
        const bool partial = paymentId.contains(QLatin1String("partial"));
        const QColor colour = partial ? kPartialAmber : orderColours::failure;
        auto *band = panel(withAlpha(colour, 0.12), box);
        band->setObjectName(QStringLiteral("order-detail-unpaid"));
        // The band needs its own rule, keyed on its new object name: panel() writes its fill with
        // QColor::name(), which carries no alpha, while this one is see-through and has a border.
        band->setStyleSheet(QStringLiteral("QFrame#order-detail-unpaid { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                .arg(cssRgba(withAlpha(colour, 0.12)), colour.name()));
        auto *h = new QHBoxLayout(band);
        h->addWidget(iconLabel(appIcon(partial ? QStringLiteral("schedule") : QStringLiteral("error_outline"), colour), 22, band));
        const QString name = payment ? jsonTextOf(*payment, "name") : QString();
        QLabel *bandText = text(band, name.isEmpty() ? l10n_.t(QStringLiteral("Payment")) : name, 14, QFont::Bold, colour);
        bandText->setObjectName(QStringLiteral("detailPaymentBand"));
        h->addWidget(bandText, 1);
        // The row's amount due stands in when the record has none; with neither, the band shows
        // the status alone.
        const Json *due = jsonValue(record, "due_amount");
        if (!due) {
            due = jsonValue(row_, "due_amount");
        }
        if (const QString dueText = moneyOf(due); !dueText.isEmpty()) {
            auto *dueBox = new QVBoxLayout;
            dueBox->addWidget(text(band, l10n_.t(QStringLiteral("Amount due")).toUpper(), 11, QFont::DemiBold, colour));
            QLabel *dueLabel = text(band, dueText, 15, QFont::ExtraBold, colour);
            dueLabel->setObjectName(QStringLiteral("detailDue"));
            dueBox->addWidget(dueLabel);
            h->addLayout(dueBox);
        }
        v->addWidget(band);
    }

    // Payments.
    if (const Json *payments = jsonValue(record, "payments"); payments && payments->is_array() && !payments->empty()) {
        auto *block = panel(kPaleGreen, box);
        block->setObjectName(QStringLiteral("detailPayments"));
        auto *pv = new QVBoxLayout(block);
        auto *title = new QHBoxLayout;
        title->addWidget(iconLabel(appIcon(QStringLiteral("check_circle"), orderColours::pay), 18, block));
        title->addWidget(text(block, l10n_.t(QStringLiteral("Payments")), 14, QFont::Bold));
        title->addStretch();
        pv->addLayout(title);
        for (const Json &paid : *payments) {
            const Json *method = jsonValue(paid, "method");
            // A method may be a map with a translated name or a plain value; without either the
            // line reads "Payment".
            QString label = method ? (method->is_object() ? displayNameOf(*method, "name", l10n_) : jsonText(*method)) : QString();
            if (label.isEmpty()) {
                label = l10n_.t(QStringLiteral("Payment"));
            }
            const bool voided = jsonBool(paid, "is_voided", false);
            auto *h = new QHBoxLayout;
            QLabel *methodLabel = text(block, label);
            QLabel *amount = text(block, moneyOf(jsonValue(paid, "amount")), 14, QFont::DemiBold, voided ? palette::mutedText : palette::onSurface);
            // A voided payment stays in the list, struck through and its amount greyed, so that
            // the history remains complete without it looking like money received.
            if (voided) {
                for (QLabel *l : {methodLabel, amount}) {
                    QFont f = l->font();
                    f.setStrikeOut(true);
                    l->setFont(f);
                    l->setObjectName(QStringLiteral("detailVoided"));
                }
            }
            h->addWidget(methodLabel, 1);
            h->addWidget(amount);
            pv->addLayout(h);
        }
        v->addWidget(block);
    }

    // Notes.
    if (const QString notes = jsonTextOf(record, "notes"); !notes.isEmpty()) {
        auto *strip = panel(kPaleAmber, box);
        strip->setObjectName(QStringLiteral("detailNotes"));
        auto *h = new QHBoxLayout(strip);
        h->addWidget(iconLabel(appIcon(QStringLiteral("description"), kPartialAmber), 20, strip), 0, Qt::AlignTop);
        auto *nv = new QVBoxLayout;
        nv->addWidget(text(strip, l10n_.t(QStringLiteral("Notes")).toUpper(), 11, QFont::DemiBold, kPartialAmber));
        nv->addWidget(text(strip, notes));
        h->addLayout(nv, 1);
        v->addWidget(strip);
    }
    // Takes up spare height below a short record, so the sections stay together at the top.
    v->addStretch();
    // Names, amounts and the payment's name from the cloud are often Latin: each stands beside
    // its caption in either language.
    alignLabelsToReadingDirection(box);
    setBody(box);
}

// Opens the detail and gives back the action chosen there, which the caller has to run. With
// `writes` null the dialog follows neither writes nor lists: its buttons stay enabled and the
// footer stays as it was built.
QCoro::Task<std::optional<OrderDetailAction>> showOrderDetail(QWidget *parent, Json row, OrderRecordLoader load,
                                                             AppLocalizations l10n, ProviderContainer *writes)
{
    auto *dialog = new OrderDetailDialog(std::move(row), std::move(load), std::move(l10n), parent);
    if (writes) {
        dialog->followWrites(*writes);
    }
    return dialogAnswer(dialog, [](OrderDetailDialog &d) { return d.answer(); });
}

} // namespace corvane
