/*
 * Builds one row of an order list and runs the actions its controls start, along with the dialog
 * that asks for the reason of a cancel or refund. A tap, button or menu entry goes through launch,
 * which drops it while the row is busy and otherwise starts a detached coroutine. The writes then
 * pass through wrap, which locks the row, awaits the write, has the lists read again and tells the
 * outcome. A row can be destroyed or replaced while a dialog or request is pending, so the
 * coroutines copy what they need before suspending and check guarded pointers afterwards.
 */
#include "ui/orders/order_card.h"

#include "core/task.h"
#include "data/orders/order_writes.h"
#include "data/remote/open_writes.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/remote/write_outcome.h"
#include "ui/orders/order_detail_dialog.h"
#include "ui/orders/order_pieces.h"
#include "ui/payment/pay_dialog.h"
#include "ui/receipt/bill_print.h"
#include "ui/register/pos_actions.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/press_guard.h"
#include "ui/widgets/register_style.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kReasonSpinnerHeight = 80;
constexpr int kReasonDialogWidth = 440;
constexpr int kButtonGap = 4;

// Adapts a write that answers with Json to the Task<> that the asking-again closures must return.
// Only the answer is dropped: an exception still passes through the co_await to the caller.
QCoro::Task<> discardAnswer(QCoro::Task<Json> task)
{
    co_await std::move(task);
}

// The book's names of an order row: its id and reference, and the table it sits on.
std::vector<QString> rowPaths(const Json &row)
{
    std::vector<QString> paths = orders::orderPaths(row);
    // With the table's path in the list, a write that is open on the table also marks this row as
    // checking. An order without a table is matched by its own paths alone.
    if (const std::optional<qint64> table = tables::tableOfOrder(row)) {
        paths.push_back(tables::tablePath(*table));
    }
    return paths;
}

} // namespace

// --- ReasonDialog -----------------------------------------------------------------------------

ReasonDialog::ReasonDialog(bool refund, ReasonsLoader load, AppLocalizations l10n, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), refund_(refund), l10n_(std::move(l10n)), load_(std::move(load))
{
    // Only the frame and the spinner are built here. The reason, method and note fields come with
    // showReasons, so until then reason_ has to be tested before it is used.
    setObjectName(QStringLiteral("reasonDialog"));
    // The maximum and minimum width are both 440, which fixes the card's width, while
    // QWIDGETSIZE_MAX leaves its height free to follow the form that replaces the spinner.
    setCardMaximumSize(kReasonDialogWidth, QWIDGETSIZE_MAX);
    card()->setMinimumWidth(kReasonDialogWidth);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    QLabel *title = styledLabel(card(), 18, QFont::Bold, palette::onSurface);
    title->setText(l10n_.t(refund ? QStringLiteral("Refund order") : QStringLiteral("Cancel order")));
    layout->addWidget(title);
    // A placeholder that holds the spinner: showReasons swaps it for the form and points content_
    // at that.
    content_ = new QWidget(card());
    content_->setMinimumHeight(kReasonSpinnerHeight);
    auto *spinnerBox = new QVBoxLayout(content_);
    spinnerBox->addWidget(new BusySpinner(28, palette::primary, content_), 0, Qt::AlignCenter);
    layout->addWidget(content_);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    QPushButton *close = textButton(palette::secondary, card());
    close->setObjectName(QStringLiteral("reasonClose"));
    close->setText(l10n_.t(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(close);
    confirm_ = filledButton(orderColours::failure, card());
    confirm_->setObjectName(QStringLiteral("reasonConfirm"));
    confirm_->setText(l10n_.t(refund ? QStringLiteral("Refund") : QStringLiteral("Cancel order")));
    // Stays off until the index of the reason drop-down is 0 or higher, so neither a click nor
    // Enter can confirm while the reasons are loading.
    confirm_->setEnabled(false);
    // Enter in the note confirms (once a reason is chosen); the drop-downs keep Enter to
    // themselves.
    confirm_->setDefault(true);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (!reason_ || reason_->currentIndex() < 0) {
            return;
        }
        ReasonDialogResult result;
        // The drop-down keeps each id as text. It is taken as text first and replaced by a number
        // when it parses as a whole one: "7" becomes the number 7, while an id such as "late"
        // stays text.
        result.reasonId = toJson(reason_->currentData().toString());
        const std::optional<qint64> whole = parseWholeNumber(reason_->currentData().toString());
        if (whole) {
            result.reasonId = *whole;
        }
        result.note = note_->text();
        // method_ is created for a refund only, so it must not be read for a cancellation, whose
        // result keeps the default method.
        if (refund_) {
            result.method = method_->currentData().toString();
        }
        // Stored before accept(), because accepting ends the dialog and the waiting reasonFlow
        // then reads the answer.
        answer_ = std::move(result);
        accept();
    });
    actions->addWidget(confirm_);
    layout->addLayout(actions);
    // Has to stay the last step: a QCoro task runs at once up to its first suspension, so a loader
    // that answers immediately reaches showReasons inside this constructor and needs confirm_,
    // content_ and the layout in place.
    runDetached(fetch(), QStringLiteral("order-reasons"));
}

// Awaits the loader and then builds the form. The dialog can be closed and destroyed during the
// wait, so the loader is copied into the coroutine and the dialog is reached again only through
// the guarded pointer.
QCoro::Task<> ReasonDialog::fetch()
{
    QPointer<ReasonDialog> self(this);
    ReasonsLoader load = load_;
    std::optional<std::vector<Json>> reasons;
    try {
        auto loading = load();
        reasons = co_await std::move(loading);
    } catch (...) {
        // Without reasons the dialog keeps its spinner: it can only be closed.
    }
    // An empty optional means the load failed. A loaded but empty list still gets its form: there
    // is nothing to choose then, and the confirm button stays disabled.
    if (self && reasons) {
        showReasons(*reasons);
    }
}

void ReasonDialog::showReasons(const std::vector<Json> &reasons)
{
    auto *form = new QWidget(card());
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(plainLabel(form));
    static_cast<QLabel *>(v->itemAt(0)->widget())->setText(l10n_.t(QStringLiteral("Reason")));
    reason_ = new QComboBox(form);
    reason_->setObjectName(QStringLiteral("reasonChoice"));
    reason_->setMinimumHeight(kTouchTarget);
    reason_->setStyleSheet(dropDownStyle());
    // The name is shown and the id travels as the item's data, in text form; the confirm handler
    // turns it back into a number where it can.
    for (const Json &reason : reasons) {
        reason_->addItem(jsonTextOf(reason, "name"), jsonTextOf(reason, "id"));
    }
    reason_->setPlaceholderText(l10n_.t(QStringLiteral("Reason")));
    // Qt makes the first item added to an empty drop-down the current one. Going back to -1 shows
    // the placeholder and forces a deliberate choice. The signal is connected only after this, so
    // filling the list never enables the confirm button.
    reason_->setCurrentIndex(-1);
    connect(reason_, &QComboBox::currentIndexChanged, this, [this](int index) { confirm_->setEnabled(index >= 0); });
    v->addWidget(reason_);
    if (refund_) {
        QLabel *methodLabel = plainLabel(form);
        methodLabel->setText(l10n_.t(QStringLiteral("Refund method")));
        v->addWidget(methodLabel);
        method_ = new QComboBox(form);
        method_->setObjectName(QStringLiteral("refundMethod"));
        method_->setMinimumHeight(kTouchTarget);
        method_->setStyleSheet(dropDownStyle());
        // Unlike the reason, the method keeps Qt's preselected first entry, so a refund goes out
        // as "cash" unless another method is picked. The second argument is the value put into the
        // result; only the label is translated.
        method_->addItem(l10n_.t(QStringLiteral("Cash")), QStringLiteral("cash"));
        method_->addItem(l10n_.t(QStringLiteral("Card")), QStringLiteral("card"));
        method_->addItem(l10n_.t(QStringLiteral("Bank transfer")), QStringLiteral("bank_transfer"));
        v->addWidget(method_);
    }
    note_ = new QLineEdit(form);
    note_->setObjectName(QStringLiteral("reasonNote"));
    note_->setMinimumHeight(kTouchTarget);
    note_->setPlaceholderText(l10n_.t(QStringLiteral("Note (optional)")));
    v->addWidget(note_);
    // replaceWidget takes the old widget out of the layout without deleting it, hence the
    // deleteLater. The form is shown explicitly because a child created under a visible parent
    // stays hidden until it is.
    cardLayout()->replaceWidget(content_, form);
    content_->deleteLater();
    content_ = form;
    form->show();
    // The keyboard starts on the reason, the one choice the dialog needs (here or once shown).
    reason_->setFocus(Qt::OtherFocusReason);
}

// Covers reasons that arrived before the dialog was shown. When they arrive later, reason_ is
// still null here and showReasons sets the focus itself.
void ReasonDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    if (reason_) {
        reason_->setFocus(Qt::OtherFocusReason);
    }
}

// --- OrderCard --------------------------------------------------------------------------------

OrderCard::OrderCard(ProviderContainer &container, Json row, OrderCardHost host, QWidget *parent)
    : QWidget(parent), container_(&container), row_(std::move(row)), host_(std::move(host)),
      l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("orderCard"));
    // The id is kept as the Json the row holds, number or text, and is handed to the controller in
    // that form.
    if (const Json *id = jsonValue(row_, "id")) {
        id_ = *id;
    }
    // The colour of the order's type tints both the type badge and the shell; a type without a
    // colour falls back to the general accent.
    const QColor accent = orderMapColour(row_, "type").value_or(orderColours::accent);
    auto *info = new QWidget;
    auto *v = new QVBoxLayout(info);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto *first = new FlowLayout(nullptr, 6);
    QLabel *title = styledLabel(info, 15, QFont::Bold, palette::onSurface, false);
    title->setObjectName(QStringLiteral("orderTitle"));
    title->setText(orderTitle(row_));
    first->addWidget(title);
    QLabel *typeBadge = orderBadge(orderMapText(row_, "type", "name"), accent, info);
    typeBadge->setObjectName(QStringLiteral("typeBadge"));
    first->addWidget(typeBadge);
    v->addLayout(first);
    auto *second = new FlowLayout(nullptr, 6);
    QLabel *status = orderBadge(orderMapText(row_, "status", "name"), orderMapColour(row_, "status"), info);
    status->setObjectName(QStringLiteral("statusBadge"));
    second->addWidget(status);
    QLabel *payment = orderBadge(orderMapText(row_, "payment_status", "name"), orderMapColour(row_, "payment_status"), info);
    payment->setObjectName(QStringLiteral("paymentBadge"));
    second->addWidget(payment);
    const QString infoLine = orderInfoLine(row_, l10n_);
    if (!infoLine.isEmpty()) {
        QLabel *line = elidedLabel(12, palette::caption, info);
        line->setObjectName(QStringLiteral("orderInfo"));
        line->setText(infoLine);
        second->addWidget(line); // goes under the labels when the row is short of room, cut when still too long
    }
    v->addLayout(second);
    checking_ = styledLabel(info, 12, QFont::DemiBold, orderColours::navy);
    checking_->setObjectName(QStringLiteral("orderChecking"));
    checking_->setText(l10n_.t(QString::fromUtf8(kWriteCheckingMessage)));
    // Its line is kept while it is hidden: the row keeps its height when a write starts or
    // ends checking, so the rows below never move under the pointer.
    QSizePolicy keep = checking_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    checking_->setSizePolicy(keep);
    checking_->hide();
    v->addWidget(checking_);
    const Json *total = orderMap(row_, "total");
    // actionsStrip() also fills controls_, writeControls_ and slots_, so followWrites and
    // enableControls work on the real buttons only after this line. A row without a total gets an
    // empty amount text.
    shell_ = new OrderShell(accent, info, total ? jsonTextOf(*total, "formatted") : QString(), actionsStrip(), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell_);
    connect(shell_, &OrderShell::tapped, this, [this] { launch([](OrderCard *c) { return c->viewDetails(); }, "order-view"); });
    // The paths are worked out from row_ at each change, and the card is passed along as the
    // listener's context.
    container.listen(openWritesProvider, this, [this](const OpenWrites &writes) { followWrites(writes.settling(rowPaths(row_))); });
    // The state is also read once by hand, so that a row built while one of its writes is still
    // settling starts with its write controls disabled and the checking line visible.
    followWrites(container.read(openWritesProvider).settling(rowPaths(row_)));
}

// Describes each slot as object name and label, so that two states of a row can be compared by
// position. With English texts, index 4 gives "orderPay|Pay" for an order that can be paid and an
// empty string for one that cannot.
std::vector<QString> OrderCard::slotMeanings() const
{
    std::vector<QString> meanings;
    for (const QWidget *control : slots_) {
        const auto *button = qobject_cast<const QAbstractButton *>(control);
        meanings.push_back(button ? button->objectName() + QLatin1Char('|') + button->text() : QString());
    }
    return meanings;
}

// Makes buttons ask first when their place meant something else before. Without an earlier state
// the place has gone to another order: the buttons then count as changed and the question names
// the new order. With one, only differing slots ask: if index 4 was empty and is now
// "orderPay|Pay", Pay asks, while an unchanged Print does not.
void OrderCard::askBeforeChangedPresses(const std::optional<std::vector<QString>> &before)
{
    const std::vector<QString> now = slotMeanings();
    const QString other = before ? QString() : l10n_.t(QStringLiteral("This row now shows %1.")).arg(orderTitle(row_));
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        auto *button = qobject_cast<QAbstractButton *>(slots_[i]);
        // The size test comes before the lookup, so an earlier list that is shorter than this one
        // is not read past its end; the extra slots count as changed.
        const bool changed = !before || i >= before->size() || (*before)[i] != now[i];
        // The status button is left out because updateStatus asks for a confirmation at every
        // press anyway.
        if (!button || !changed || button->objectName() == QLatin1String("orderStatus")) {
            continue;
        }
        // A button without text, such as one that shows only an icon, is named in the question by
        // its accessible name.
        const QString label = button->text().isEmpty() ? button->accessibleName() : button->text();
        askBeforePressesFor(button, changedActionQuestion(l10n_, label, other));
    }
}

// Asked after a dialog has answered: may the action still run for this row? A destroyed or
// replaced row says no. The user is told so only while the list is still there; if the whole list
// went, the answer is dropped silently. The container is touched only after its guard has been
// tested.
bool OrderCard::stillAsked(const QPointer<OrderCard> &self, const QPointer<QWidget> &list, ProviderContainer *container,
                           const QPointer<QObject> &containerAlive)
{
    if (self && !self->replaced_) {
        return true;
    }
    if (list && containerAlive) {
        showFloatingMessage(*container, AppLocalizations::of(*container).t(QString::fromUtf8(orders::kOrderMovedOnMessage)),
                            orderColours::failure);
    }
    return false;
}

// Updates the lock that comes from writes still settling. It is separate from busy_, which covers
// the action this row is running itself, and either one can end first.
void OrderCard::followWrites(bool underway)
{
    underway_ = underway;
    checking_->setVisible(underway);
    enableControls();
}

// Combines the two locks: busy_ disables every control, while underway_ disables only the write
// controls, so View and Print stay usable while an earlier write is being checked. Call it after
// either flag changes.
void OrderCard::enableControls()
{
    for (QWidget *control : controls_) {
        const bool write = std::find(writeControls_.begin(), writeControls_.end(), control) != writeControls_.end();
        control->setEnabled(!busy_ && !(write && underway_));
    }
}

// Builds the six slots in a fixed order and registers each button made. A new action must go into
// controls_, into writeControls_ if it can change the order, and into slots_ at its own index, or
// locking and the comparison of slot meanings will miss it.
QWidget *OrderCard::actionsStrip()
{
    // Every action has a slot of its own that keeps its place whatever the order's state: an
    // action the order does not offer leaves its slot empty, so that no other moves into it.
    const auto emptySlot = [](int width, QWidget *parent) {
        auto *slot = new QWidget(parent);
        slot->setFixedSize(width, kTouchTarget);
        return slot;
    };
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("orderActions"));
    auto *h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kButtonGap);
    QPushButton *view = orderIconButton(QStringLiteral("visibility_outlined"), l10n_.t(QStringLiteral("View")), strip);
    view->setObjectName(QStringLiteral("orderView"));
    connect(view, &QPushButton::clicked, this, [this] { launch([](OrderCard *c) { return c->viewDetails(); }, "order-view"); });
    h->addWidget(view);
    QPushButton *print = orderIconButton(QStringLiteral("print"), l10n_.t(QStringLiteral("Print")), strip);
    print->setObjectName(QStringLiteral("orderPrint"));
    connect(print, &QPushButton::clicked, this, [this] { launch([](OrderCard *c) { return c->print(); }, "order-print"); });
    h->addWidget(print);
    controls_ = {view, print};
    // A null entry stands for an empty slot and is overwritten below when the order offers the
    // action. The indexes must stay the same for every row, because slotMeanings are compared by
    // position.
    slots_ = {view, print, nullptr, nullptr, nullptr, nullptr};
    if (offersMore(row_)) {
        QPushButton *more = orderIconButton(QStringLiteral("menu"), l10n_.t(QStringLiteral("More actions")), strip);
        more->setObjectName(QStringLiteral("orderMore"));
        // The menu is made when it opens; its entries live with the row.
        std::vector<QAction *> entries;
        // The card owns the entries, so they outlast each menu that shows them. The tag is
        // captured as a bare pointer and read at each trigger, so it has to be a string literal or
        // something that lives as long.
        const auto entry = [this, &entries](const char *name, const QString &icon, const QColor &colour, const QString &label,
                                            std::function<QCoro::Task<>(OrderCard *)> run, const char *tag) {
            auto *a = new QAction(orderIcon(icon, colour), label, this);
            a->setObjectName(QString::fromLatin1(name));
            connect(a, &QAction::triggered, this, [this, run = std::move(run), tag] { launch(run, tag); });
            entries.push_back(a);
        };
        if (orderFlag(row_, "allow_edit")) {
            entry("orderEdit", QStringLiteral("tune"), palette::secondary, l10n_.t(QStringLiteral("Edit")),
                  [](OrderCard *c) { return c->edit(); }, "order-edit");
        }
        if (orderFlag(row_, "allow_cancel")) {
            entry("orderCancel", QStringLiteral("close"), orderColours::failure, l10n_.t(QStringLiteral("Cancel")),
                  [](OrderCard *c) { return c->reasonFlow(false); }, "order-cancel");
        }
        if (orderFlag(row_, "allow_refund")) {
            entry("orderRefund", QStringLiteral("swap_horiz"), orderColours::failure, l10n_.t(QStringLiteral("Refund")),
                  [](OrderCard *c) { return c->reasonFlow(true); }, "order-refund");
        }
        connect(more, &QPushButton::clicked, this, [more, entries] {
            // A fresh menu is made at each press and deletes itself on closing. Adding an action
            // to a menu does not hand over its ownership, so the entries survive for the next
            // opening.
            auto *menu = new QMenu(more);
            menu->setObjectName(QStringLiteral("orderMoreMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            for (QAction *a : entries) {
                menu->addAction(a);
            }
            // Under the button, from its start edge (its right one in a right-to-left page).
            const bool rtl = more->layoutDirection() == Qt::RightToLeft;
            // In a right-to-left page the offset is negative: with a button 48 wide and a menu 180
            // wide it is 48 - 180 = -132, which lines up the two right edges.
            menu->popup(more->mapToGlobal(QPoint(rtl ? more->width() - menu->sizeHint().width() : 0, more->height())));
        });
        h->addWidget(more);
        controls_.push_back(more);
        // The button counts as one write control for all its entries, so edit, cancel and refund
        // are out of reach together while a write is settling.
        writeControls_.push_back(more);
        slots_[2] = more;
    } else {
        h->addWidget(emptySlot(kTouchTarget, strip));
    }
    if (offersMarkServed(row_)) {
        QPushButton *served = compactFilled(orderColours::served, l10n_.t(QStringLiteral("Mark Served")), strip);
        served->setObjectName(QStringLiteral("orderServed"));
        served->setIcon(orderIcon(QStringLiteral("restaurant_menu"), Qt::white));
        connect(served, &QPushButton::clicked, this, [this] { launch([](OrderCard *c) { return c->markServed(); }, "order-served"); });
        h->addWidget(served);
        controls_.push_back(served);
        writeControls_.push_back(served);
        slots_[3] = served;
    } else {
        h->addWidget(compactFilledRoom(l10n_.t(QStringLiteral("Mark Served")), strip));
    }
    if (offersPay(row_)) {
        QPushButton *payButton = compactFilled(orderColours::pay, l10n_.t(QStringLiteral("Pay")), strip);
        payButton->setObjectName(QStringLiteral("orderPay"));
        payButton->setIcon(orderIcon(QStringLiteral("payments"), Qt::white));
        connect(payButton, &QPushButton::clicked, this, [this] { launch([](OrderCard *c) { return c->pay(); }, "order-pay"); });
        h->addWidget(payButton);
        controls_.push_back(payButton);
        writeControls_.push_back(payButton);
        slots_[4] = payButton;
    } else {
        h->addWidget(compactFilledRoom(l10n_.t(QStringLiteral("Pay")), strip));
    }
    if (offersStatusMove(row_)) {
        const QColor colour = orderMapColour(row_, "next_status").value_or(orderColours::navy);
        QPushButton *move = compactFilled(colour, statusMoveLabel(row_, l10n_), strip);
        move->setObjectName(QStringLiteral("orderStatus"));
        const Json *next = orderMap(row_, "next_status");
        // Only the presence of an icon in the next status counts, not its value: with one the
        // button shows an arrow, without one a check mark.
        move->setIcon(orderIcon(next && jsonValue(*next, "icon") ? QStringLiteral("arrow_forward") : QStringLiteral("check"), Qt::white));
        connect(move, &QPushButton::clicked, this, [this] { launch([](OrderCard *c) { return c->updateStatus(); }, "order-status"); });
        // The last slot keeps one width whatever the next status is called.
        move->setFixedWidth(kStatusSlotWidth);
        // The fixed width can cut a long status name, so the tooltip carries the full label.
        move->setToolTip(plainToolTip(move->text()));
        h->addWidget(move);
        controls_.push_back(move);
        writeControls_.push_back(move);
        slots_[5] = move;
    } else {
        h->addWidget(emptySlot(kStatusSlotWidth, strip));
    }
    return strip;
}

// The common entry of the row's actions: a press that arrives while another action holds the row
// is dropped, not queued. The function object may go when this returns, because the lambdas passed
// in merely hand back the task of a member function and are not coroutines themselves.
void OrderCard::launch(std::function<QCoro::Task<>(OrderCard *)> action, const char *tag)
{
    if (busy_) {
        return;
    }
    runDetached(action(this), QString::fromLatin1(tag));
}

void OrderCard::setBusy(bool busy)
{
    busy_ = busy;
    // A focused control that is disabled would send the focus away to another row (or, in a
    // window not yet active again after a dialog, to the first control of the window): the
    // row's frame holds it while the row is busy, and gives it back after. The window's own
    // focus is read, so that this holds also while a closing dialog still has the keyboard.
    QWidget *focused = window()->focusWidget();
    // The focus is moved only if it lies inside this row and not already on the shell. This
    // happens before enableControls below, since disabling the focused control first would let Qt
    // send the focus elsewhere.
    if (busy && focused && isAncestorOf(focused) && focused != shell_) {
        focusBeforeBusy_ = focused;
        shell_->setFocus(Qt::OtherFocusReason);
    }
    shell_->setTapEnabled(!busy);
    enableControls();
    // The focus goes back only if the shell still holds it; if the user moved on meanwhile, it
    // stays where it is. The controls are enabled before this because Qt ignores setFocus on a
    // disabled widget.
    if (!busy && focusBeforeBusy_ && window()->focusWidget() == shell_) {
        focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
    }
    if (!busy) {
        focusBeforeBusy_ = nullptr;
    }
}

// Gives nothing when the focus is outside the row. While the row is busy the shell is only
// standing in for a control, so the name of the remembered control is given instead.
std::optional<QString> OrderCard::focusedControlName() const
{
    QWidget *focused = window()->focusWidget();
    if (!focused || (focused != this && !isAncestorOf(focused))) {
        return std::nullopt;
    }
    if (focused == shell_ && focusBeforeBusy_) {
        return focusBeforeBusy_->objectName();
    }
    return focused->objectName();
}

void OrderCard::snack(const QString &text, const QColor &colour)
{
    showFloatingMessage(*container_, text, colour);
}

// The returned function is kept by the running write and may be called after the row has gone; it
// then does nothing. The message it shows is the one wrap withdraws at the end.
std::function<void()> OrderCard::checkingNotice()
{
    QPointer<OrderCard> self(this);
    return [self] {
        if (self) {
            self->snack(self->l10n_.t(QString::fromUtf8(kWriteCheckingMessage)), orderColours::navy);
        }
    };
}

// Runs one write for the row and turns its result into a message. Any exception is kept until the
// lists are invalidated and the checking notice is gone, so success and failure take the same
// path. Callers prepare the translated success text beforehand, since the row may not exist at the
// end.
QCoro::Task<> OrderCard::wrap(std::function<QCoro::Task<>()> action, QString success)
{
    QPointer<OrderCard> self(this);
    ProviderContainer *container = container_;
    const QPointer<QObject> containerAlive = container->guard();
    // Reached before the first suspension, so the row is locked by the time the caller gets the
    // task, and a second press finds busy_ set.
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerAlive) {
        co_return; // the till closed meanwhile: nothing is left to tell
    }
    // The lists show what the cloud holds now, also after a failure (an order that moved on,
    // a write whose outcome stayed unknown).
    container->invalidate(posOrdersProvider);
    // The notice is found by its text, so this must use the same message and translation as
    // checkingNotice.
    withdrawFloatingMessage(*container, AppLocalizations::of(*container).t(QString::fromUtf8(kWriteCheckingMessage)));
    // The outcome is told also when the row went meanwhile (the list read again).
    if (failure) {
        showFloatingMessage(*container, failureText(failure), orderColours::failure);
    } else {
        showFloatingMessage(*container, success, orderColours::pay);
    }
    // Having the lists read again can replace this row, so it is unlocked only if it still exists.
    if (self) {
        self->setBusy(false);
    }
}

// Shows the detail dialog and then runs the action chosen in it. The row is not locked while the
// dialog is open and may be rebuilt meanwhile; stillAsked then stops the action, so it does not
// run on an outdated row.
QCoro::Task<> OrderCard::viewDetails()
{
    if (busy_) {
        co_return;
    }
    QPointer<OrderCard> self(this);
    const QPointer<QWidget> list(parentWidget());
    ProviderContainer *container = container_;
    const Json id = id_;
    // The detail shows the record: an answer of another shape shows as an order not found.
    OrderRecordLoader load = [container, id]() { return container->notifier(posControllerProvider).showOrder(id, PosApi::Answers::showOnly); };
    auto dialog = showOrderDetail(window(), row_, std::move(load), l10n_, container);
    const QPointer<QObject> containerAlive = container->guard();
    const std::optional<OrderDetailAction> action = co_await std::move(dialog);
    if (!action || !containerAlive || !stillAsked(self, list, container, containerAlive)) {
        co_return;
    }
    auto running = runAction(*action);
    co_await std::move(running);
}

// Not a coroutine itself: it hands on the task of the chosen method, which has already started
// when this returns. The methods that need a confirmation or a reason still ask for it, also when
// they are chosen in the detail dialog.
QCoro::Task<> OrderCard::runAction(OrderDetailAction action)
{
    switch (action) {
    case OrderDetailAction::pay:
        return pay();
    case OrderDetailAction::print:
        return print();
    case OrderDetailAction::markServed:
        return markServed();
    case OrderDetailAction::updateStatus:
        return updateStatus();
    case OrderDetailAction::edit:
        return edit();
    case OrderDetailAction::cancel:
        return reasonFlow(false);
    case OrderDetailAction::refund:
        return reasonFlow(true);
    }
    return reasonFlow(false);
}

// Does not go through wrap, because nothing about the order changes: the lists need no new reading
// and there is no write to check. The row is still locked from the fetch until the printing has
// ended.
QCoro::Task<> OrderCard::print()
{
    QPointer<OrderCard> self(this);
    ProviderContainer *container = container_;
    const QPointer<QObject> containerAlive = container->guard();
    const Json id = id_;
    setBusy(true);
    std::exception_ptr failure;
    bool unread = false;
    bool sent = false;
    try {
        // The order as the cloud holds it: an answer of another shape (a captive portal's page,
        // an empty answer) prints nothing.
        auto fetching = container->notifier(posControllerProvider).showOrder(id);
        Json order = co_await std::move(fetching);
        if (!containerAlive) {
            co_return;
        }
        auto printing = printReceiptOnce(container, id, true, std::move(order));
        sent = co_await std::move(printing);
    } catch (const CloudNotRead &) {
        // This handler stands before the general one, so an answer that could not be read gets the
        // bill's own notice in place of the text made by failureText.
        unread = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The messages below are translated with members of the row, so once it has gone the result is
    // not told. wrap differs here, as it reports through the container alone.
    if (!self || !containerAlive) {
        co_return;
    }
    if (unread) {
        snack(l10n_.t(QString::fromUtf8(kBillOrderUnreadNotice)), orderColours::failure);
    } else if (failure) {
        snack(failureText(failure), orderColours::failure);
    } else if (sent) { // not when the user cancelled the print dialog
        snack(l10n_.t(QStringLiteral("Receipt printed")), orderColours::pay);
    }
    setBusy(false);
}

// Loads the order into the register and leaves the page. The message and the order type are taken
// from row_ before the first suspension, because the row may be gone when the load answers.
QCoro::Task<> OrderCard::edit()
{
    QPointer<OrderCard> self(this);
    ProviderContainer *container = container_;
    const QPointer<QObject> containerAlive = container->guard();
    const Json id = id_;
    const QString message = l10n_.t(QStringLiteral("Editing")) + QLatin1Char(' ') + jsonTextOf(row_, "reference_no")
                            + QStringLiteral(" — ") + l10n_.t(QStringLiteral("update it in the register"));
    QString type = orderMapId(row_, "type");
    // An order without a type id is opened in the register as takeaway.
    if (type.isEmpty()) {
        type = QStringLiteral("takeaway");
    }
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto loading = container->notifier(posControllerProvider).beginEdit(id);
        const Json data = co_await std::move(loading);
        if (!containerAlive) {
            co_return;
        }
        // The type and table are set only after the load succeeded; an exception skips both. The
        // row is not checked here, so the register is completed for the loaded order even if the
        // row went meanwhile.
        container->notifier(posOrderTypeProvider).set(type);
        const Json *form = jsonValue(data, "form");
        const Json *table = form ? orderMap(*form, "table") : nullptr;
        // An order without a table clears the selection, so that a table picked earlier in the
        // register does not stick to the loaded order.
        container->notifier(posSelectedTableProvider).set(table ? std::optional<Json>(*table) : std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !containerAlive) {
        co_return;
    }
    if (failure) {
        snack(failureText(failure), orderColours::failure);
        setBusy(false);
        co_return;
    }
    // Unlocking comes before leave(), which can destroy this card. For the same reason the
    // callback is copied out of host_, and only local variables are used after the call.
    setBusy(false);
    const std::function<void()> leave = host_.leaveForRegister;
    if (leave) {
        leave(); // the page goes (and this row with it): the register shows the loaded order
    }
    showFloatingMessage(*container, message, orderColours::navy);
}

// Asks for a reason and then cancels or refunds. The row is not locked while the dialog is open,
// so an answer counts only if stillAsked confirms the row; wrap takes the lock when the write
// starts.
QCoro::Task<> OrderCard::reasonFlow(bool refund)
{
    if (busy_) {
        co_return;
    }
    QPointer<OrderCard> self(this);
    const QPointer<QWidget> list(parentWidget());
    ProviderContainer *container = container_;
    const QString kind = refund ? QStringLiteral("refund") : QStringLiteral("cancellation");
    ReasonsLoader load = [container, kind]() { return container->notifier(posControllerProvider).reasons(kind); };
    auto asking = dialogAnswer(new ReasonDialog(refund, std::move(load), l10n_, window()),
                               [](ReasonDialog &d) { return d.answer(); });
    const QPointer<QObject> containerAlive = container->guard();
    const std::optional<ReasonDialogResult> chosen = co_await std::move(asking);
    if (!chosen || !containerAlive || !stillAsked(self, list, container, containerAlive)) {
        co_return;
    }
    const Json id = id_;
    const ReasonDialogResult result = *chosen;
    const std::function<void()> checking = checkingNotice();
    QPointer<QWidget> parent(window());
    // One sent earlier that may still reach the cloud is asked about first.
    std::function<QCoro::Task<>(bool)> reversing = [container, id, result, refund, checking](bool again) {
        // The closure works on copies and the container, not on the row, so the write can finish
        // after the row has gone. The flag for a repeated attempt is passed on to the controller
        // unchanged.
        PosController &engine = container->notifier(posControllerProvider);
        return refund ? engine.refundOrder(id, result.note, result.reasonId, result.method, checking, again)
                      : engine.cancelOrder(id, result.note, result.reasonId, result.method, checking, again);
    };
    auto running = wrap(
        [container, parent, reversing]() -> QCoro::Task<> { return writeAskingAgain(container, parent, reversing); },
        l10n_.t(refund ? QStringLiteral("Order refunded") : QStringLiteral("Order cancelled")));
    co_await std::move(running);
}

// No dialog comes between the press and the write, so the row cannot change in between and
// stillAsked is not needed. The members are read before wrap is called, and its task is returned
// as it is.
QCoro::Task<> OrderCard::markServed()
{
    ProviderContainer *container = container_;
    const Json id = id_;
    const std::function<void()> checking = checkingNotice();
    QPointer<QWidget> parent(window());
    std::function<QCoro::Task<>(bool)> serving = [container, id, checking](bool again) {
        return discardAnswer(container->notifier(posControllerProvider).markServed(id, checking, again));
    };
    return wrap([container, parent, serving]() -> QCoro::Task<> { return writeAskingAgain(container, parent, serving); },
                l10n_.t(QStringLiteral("Order marked served")));
}

// Asks for a confirmation and then moves the order on by one status. The pointers into row_ are
// used only to build the question, before the wait; the name is copied because the row may go
// while the question is open.
QCoro::Task<> OrderCard::updateStatus()
{
    if (busy_) {
        co_return;
    }
    QPointer<OrderCard> self(this);
    const QPointer<QWidget> list(parentWidget());
    const Json *next = orderMap(row_, "next_status");
    const Json *nextName = next ? jsonValue(*next, "name") : nullptr;
    // A next status without a name falls back to general words, so that the question still reads
    // as a sentence.
    const QString target = nextName ? jsonText(*nextName) : l10n_.t(QStringLiteral("next status"));
    // One sentence of the text table: each language ends it with its own question mark.
    const QString question = l10n_.t(QStringLiteral("Move %1 to “%2”?")).arg(jsonTextOf(row_, "reference_no"), target);
    auto asking = askConfirmation(window(), Confirmation{l10n_.t(QStringLiteral("Update status")), question, nullptr,
                                                         l10n_.t(QStringLiteral("Cancel")), l10n_.t(QStringLiteral("Confirm")),
                                                         palette::secondary});
    ProviderContainer *container = container_;
    const QPointer<QObject> containerAlive = container->guard();
    const bool yes = co_await std::move(asking);
    if (!yes || !containerAlive || !stillAsked(self, list, container, containerAlive)) {
        co_return;
    }
    const Json id = id_;
    // The move is relative: it carries the status the row showed.
    const QString seen = orderMapId(row_, "status");
    // A row without a status id sends no seen status at all, which keeps that case apart from an
    // empty text.
    const std::optional<QString> seenStatus = seen.isEmpty() ? std::nullopt : std::optional<QString>(seen);
    const std::function<void()> checking = checkingNotice();
    QPointer<QWidget> parent(window());
    // A move sent earlier that may still reach the cloud is asked about first.
    std::function<QCoro::Task<>(bool)> moving = [container, id, seenStatus, checking](bool again) {
        return discardAnswer(container->notifier(posControllerProvider).moveStatus(id, seenStatus, checking, again));
    };
    auto running = wrap(
        [container, parent, moving]() -> QCoro::Task<> { return writeAskingAgain(container, parent, moving); },
        l10n_.t(QStringLiteral("Status updated")));
    co_await std::move(running);
}

namespace {

// The order's payment details, read afresh for the payment dialog. When they show nothing due
// (paid meanwhile, from another till or page), the lists are read again, so that the row behind
// the dialog's "already paid" shows it paid too.
QCoro::Task<Json> paymentDetailsForRow(ProviderContainer *container, Json id)
{
    const QPointer<QObject> containerAlive = container->guard();
    auto loading = container->notifier(posControllerProvider).paymentMeta(id);
    Json details = co_await std::move(loading);
    // The container can close during the wait, so its guard is tested before the lists are
    // invalidated. The details are returned in either case and the dialog decides what to show.
    if (containerAlive && paymentDetailsShowNothingDue(details)) {
        container->invalidate(posOrdersProvider);
    }
    co_return details;
}

} // namespace

// Collects the payment in a dialog and then records it through wrap. The dialog comes from a
// screen hook if one is set, otherwise from showPayDialog with freshly read details; both end in
// the same optional result, which stays empty when the user backs out.
QCoro::Task<> OrderCard::pay()
{
    if (busy_) {
        co_return;
    }
    QPointer<OrderCard> self(this);
    const QPointer<QWidget> list(parentWidget());
    ProviderContainer *container = container_;
    const QPointer<QObject> containerAlive = container->guard();
    const Json id = id_;
    const QString key = jsonText(id);
    std::optional<PaymentResult> result;
    if (const auto &hook = registerScreenHooks(*container).payDialog) {
        auto dialog = hook(container, window(), key);
        result = co_await std::move(dialog);
    } else {
        PaymentDetailsLoader load = [container, id]() { return paymentDetailsForRow(container, id); };
        auto dialog = showPayDialog(window(), key, true, std::move(load), l10n_);
        const std::optional<PayDialogResult> choice = co_await std::move(dialog);
        if (choice) {
            // The values are matched by position, so their order must follow that of the
            // PaymentResult members.
            result = PaymentResult{choice->cashGiven, choice->change, choice->mode, choice->payments, choice->withPrint};
        }
    }
    // Nothing has been written up to here, so a payment entered for a row that was replaced
    // meanwhile is dropped, with a message while the list is still there.
    if (!result || !containerAlive || !stillAsked(self, list, container, containerAlive)) {
        co_return;
    }
    const PaymentResult chosen = *result;
    QPointer<QWidget> context(this);
    const std::function<void()> checking = checkingNotice();
    auto running = wrap(
        [container, context, id, chosen, checking]() -> QCoro::Task<> {
            // The row serves as the context widget through a guarded pointer, which gives null
            // rather than a dangling address if the row has gone by then.
            return PosActions(*container, context.data()).payAndPrint(id, chosen, checking);
        },
        l10n_.t(QStringLiteral("Payment recorded")));
    co_await std::move(running);
}

} // namespace corvane
