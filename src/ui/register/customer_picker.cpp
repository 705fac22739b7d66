/*
 * Shows the known customers in a dialog and attaches the chosen one to the open order through the
 * register engine. Changes in the engine, the cached configuration or the local rows lead to
 * sourcesChanged(), which rebuilds merged_ and redraws header and list; typing only filters
 * merged_ again. Clicks start coroutines through runDetached, and busy_ keeps a second action from
 * starting while an attach or removal is out. The dialog can go away during such a wait, so each
 * coroutine checks a QPointer before it touches members again. A chosen or new customer is stored
 * in result_ before accept(); walk-in and Close end in reject().
 */
#include "ui/register/customer_picker.h"

#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "ui/register/customer_editor.h"
#include "ui/register/pos_actions.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/selectable_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kCustomerPickerMaxWidth = 520;
constexpr int kCustomerPickerMaxHeight = 560;
constexpr int kCustomerPickerEmptyIcon = 56; // as the till's other empty states

} // namespace

std::vector<CustomerEntry> knownCustomers(ProviderContainer &container, bool alsoCached)
{
    return mergeCustomerEntries(knownCustomerRecords(container, alsoCached), localCustomerRows(container));
}

// Builds every widget first and subscribes to the providers last, because the handlers reach
// nearly all of them through renderHeader() and renderList(). The walk-in tile is the exception:
// it exists only when the order may go without a customer, so other methods test walkIn_ before
// use.
CustomerPickerDialog::CustomerPickerDialog(ProviderContainer &container, QString countryCode, bool requireCustomer,
                                           QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), container_(container), l10n_(AppLocalizations::of(container)),
      countryCode_(std::move(countryCode)), requireCustomer_(requireCustomer)
{
    setObjectName(QStringLiteral("customerPicker"));
    setCardMaximumSize(kCustomerPickerMaxWidth, kCustomerPickerMaxHeight);
    card()->setMinimumWidth(qMin(kCustomerPickerMaxWidth, 420));
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(18, 12, 12, 14);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(iconLabel(appIcon(QStringLiteral("people"), palette::secondary), 24, card()));
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(l10n_.t(QStringLiteral("Customers")));
    header->addWidget(title, 1);
    add_ = filledButton(palette::primary, card());
    add_->setObjectName(QStringLiteral("addButton"));
    add_->setText(l10n_.t(QStringLiteral("Add customer")));
    add_->setIcon(appIcon(QStringLiteral("person_add"), Qt::white));
    connect(add_, &QPushButton::clicked, this, [this] { runDetached(addNew(), QStringLiteral("customer-picker")); });
    header->addWidget(add_);
    close_ = closeButton(card());
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setToolTip(l10n_.t(QStringLiteral("Close")));
    close_->setAccessibleName(l10n_.t(QStringLiteral("Close")));
    // Unlike the other buttons, Close is not disabled by busy_, so the dialog can be closed while
    // the engine is still working on an attach or a removal.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    layout->addLayout(header);

    search_ = new QLineEdit(card());
    search_->setPlaceholderText(l10n_.t(QStringLiteral("Search by name or phone")));
    search_->setAccessibleName(search_->placeholderText());
    search_->setMinimumHeight(kTouchTarget);
    search_->setClearButtonEnabled(true);
    search_->setMaxLength(100);
    // Filters the list already merged; the sources are not read again for each typed letter.
    connect(search_, &QLineEdit::textChanged, this, [this] { renderList(); });
    layout->addWidget(search_);

    banner_ = new QWidget(card());
    banner_->setObjectName(QStringLiteral("attachedBanner"));
    // The selector names the banner itself, so its child labels and button do not take over the
    // background and rounded corners.
    banner_->setStyleSheet(QStringLiteral("QWidget#attachedBanner { background: rgba(245,124,0,0.10); border-radius: 12px; }"));
    auto *bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(12, 4, 4, 4);
    QLabel *check = styledLabel(banner_, 18, QFont::Bold, palette::primary, false);
    check->setText(QStringLiteral("\u2713"));
    bannerLayout->addWidget(check);
    auto *bannerTexts = new QVBoxLayout();
    bannerTexts->setSpacing(0);
    QLabel *caption = styledLabel(banner_, 11, QFont::Normal, palette::secondaryText, false);
    caption->setObjectName(QStringLiteral("attachedCaption"));
    caption->setText(l10n_.t(QStringLiteral("Attached to this order")));
    bannerTexts->addWidget(caption);
    attachedName_ = styledLabel(banner_, 15, QFont::Bold, palette::onSurface, false);
    attachedName_->setObjectName(QStringLiteral("attachedName"));
    // A Latin name in an Arabic banner stands under its caption, at the start of the line.
    alignToLineStart(caption);
    alignToLineStart(attachedName_);
    bannerTexts->addWidget(attachedName_);
    bannerLayout->addLayout(bannerTexts, 1);
    remove_ = closeButton(banner_);
    remove_->setToolTip(l10n_.t(QStringLiteral("Remove customer")));
    remove_->setAccessibleName(l10n_.t(QStringLiteral("Remove customer")));
    // Removing the attached customer and choosing walk-in are the same action, so both go through
    // walkIn().
    connect(remove_, &QPushButton::clicked, this, [this] { runDetached(walkIn(), QStringLiteral("customer-picker")); });
    bannerLayout->addWidget(remove_);
    layout->addWidget(banner_);

    requireNote_ = styledLabel(card(), 13, QFont::Bold, palette::primary);
    requireNote_->setText(l10n_.t(QStringLiteral("This order needs a customer. Select one or add a new customer.")));
    layout->addWidget(requireNote_);
    error_ = styledLabel(card(), 13, QFont::Normal, palette::error);
    error_->setObjectName(QStringLiteral("pickerError"));
    error_->hide();
    layout->addWidget(error_);

    if (!requireCustomer_) {
        walkIn_ = new SelectableTile(card());
        walkIn_->setObjectName(QStringLiteral("walkInTile"));
        walkIn_->setTitle(l10n_.t(QStringLiteral("Walk-in customer")));
        walkIn_->setSubtitle(l10n_.t(QStringLiteral("No customer details on this order")));
        connect(walkIn_, &QPushButton::clicked, this, [this] { runDetached(walkIn(), QStringLiteral("customer-picker")); });
        layout->addWidget(walkIn_);
    }

    // The panel and the scroll area below have the same stretch and take turns: renderList() shows
    // one and hides the other.
    emptyPanel_ = new QWidget(card());
    // The texts take the panel's whole width and wrap in it, centred by stretches above and
    // below: an aligned layout would keep its first width and height and clip a wrapped line.
    auto *emptyLayout = new QVBoxLayout(emptyPanel_);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(emptyPanel_);
    emptyIcon_->setObjectName(QStringLiteral("emptyIcon"));
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon_);
    emptyTitle_ = styledLabel(emptyPanel_, 15, QFont::Bold, palette::onSurface);
    emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle_);
    emptyLine_ = styledLabel(emptyPanel_, 13, QFont::Normal, palette::secondaryText);
    emptyLine_->setObjectName(QStringLiteral("emptyLine"));
    emptyLine_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyLine_);
    emptyLayout->addStretch(1);
    layout->addWidget(emptyPanel_, 1);

    auto *scroll = new QScrollArea(card());
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("customerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from the search to the rows themselves
    list_ = new QWidget(scroll);
    list_->setObjectName(QStringLiteral("customerList"));
    list_->setStyleSheet(QStringLiteral("QWidget#customerList { background: white; }"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 4, 0);
    listLayout_->setSpacing(6);
    // This stretch stays last in the layout. Rows are inserted before it, which keeps a short list
    // at the top instead of spread over the height.
    listLayout_->addStretch(1);
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    // The picker follows the engine, the cached configuration and the local customers.
    container_.listen(posControllerProvider, this, [this](const AsyncValue<PosState> &) { sourcesChanged(); });
    // The listeners ignore the value they are handed, since sourcesChanged() reads all sources
    // afresh whichever of them changed.
    container_.listen(cachedCustomersProvider, this, [this](const AsyncValue<std::vector<Json>> &) { sourcesChanged(); });
    container_.listen(localCustomersProvider, this, [this](const AsyncValue<std::vector<CustomerRow>> &) { sourcesChanged(); });
    // Fills the card from what is known now, without waiting for a first change.
    sourcesChanged();
}

void CustomerPickerDialog::sourcesChanged()
{
    // Must come before renderList(), which filters merged_ and also uses its emptiness to choose
    // the message.
    merged_ = knownCustomers(container_, false);
    renderHeader();
    renderList();
}

// Draws everything that depends on the attached customer or on busy_, which is why setBusy() calls
// it too. Without an engine state the order counts as having no customer: the banner is hidden and
// the walk-in tile, if there is one, is selected.
void CustomerPickerDialog::renderHeader()
{
    const auto state = currentPosState(container_);
    const std::optional<Json> customer = state ? state->customer() : std::nullopt;
    banner_->setVisible(customer.has_value());
    attachedName_->setText(customer ? jsonTextOf(*customer, "name") : QString());
    requireNote_->setVisible(requireCustomer_ && !customer);
    if (walkIn_) {
        walkIn_->setSelected(!customer);
        walkIn_->setLeading(customer ? QStringLiteral("\u2298") : QStringLiteral("\u2713"));
    }
    add_->setEnabled(!busy_);
    remove_->setEnabled(!busy_);
    if (walkIn_) {
        walkIn_->setEnabled(!busy_);
    }
}

QString CustomerPickerDialog::emptyTitle() const
{
    // isVisibleTo(this) asks whether the panel would show with the dialog, so the answer is right
    // even before the dialog itself is on screen; isVisible() would be false then.
    return emptyPanel_->isVisibleTo(this) ? emptyTitle_->text() : QString();
}

// Rebuilds the rows from scratch on each call. With nothing to show it picks an icon, title and
// line instead, and an empty title afterwards means that the list is shown.
void CustomerPickerDialog::renderList()
{
    const auto state = currentPosState(container_);
    const std::optional<Json> customer = state ? state->customer() : std::nullopt;
    shown_ = searchCustomerEntries(merged_, search_->text());

    // Deleting a widget also takes it out of its layout at once, so only the final stretch is left
    // and the new rows can be inserted from index 0.
    for (SelectableTile *tile : rowTiles_) {
        delete tile;
    }
    rowTiles_.clear();

    QString icon;
    QString title;
    QString line;
    // With no customers at all, the first reason that holds is shown: still loading, then offline,
    // then no list received, then a list that is really empty. A search without a match is told
    // apart by merged_ having entries while shown_ has none.
    if (merged_.empty()) {
        const AsyncValue<PosState> engine = container_.read(posControllerProvider);
        const AsyncValue<std::vector<Json>> cached = container_.read(cachedCustomersProvider);
        const AsyncValue<std::vector<CustomerRow>> local = container_.read(localCustomersProvider);
        // A "customers" key in the configuration counts as received even when its list is empty,
        // which leads to "No customers yet". The cached list counts only when it has entries, so
        // an empty cache alone gives "Customer list unavailable".
        const bool received = (state && jsonFind(state->configMap(), "customers")) ||
                              (cached.valueOrNull() && !cached.valueOrNull()->empty());
        // The engine counts as loading only until it has a first value, so a later reload of it
        // does not bring this message back. The other two sources count whenever they are loading.
        if ((engine.isLoading() && !engine.hasValue()) || cached.isLoading() || local.isLoading()) {
            icon = QStringLiteral("schedule");
            title = l10n_.t(QStringLiteral("Loading customers…"));
        } else if (state && state->offline) {
            icon = QStringLiteral("wifi_off");
            title = l10n_.t(QStringLiteral("You are offline"));
            line = l10n_.t(QStringLiteral("Only customers saved on this till are shown. You can still add a new one."));
        } else if (!received) {
            icon = QStringLiteral("cloud_off");
            title = l10n_.t(QStringLiteral("Customer list unavailable"));
            line = l10n_.t(QStringLiteral("This register did not receive a customer list. Sync to load it."));
        } else {
            icon = QStringLiteral("people");
            title = l10n_.t(QStringLiteral("No customers yet"));
            line = l10n_.t(QStringLiteral("Add the first customer to see them here."));
        }
    } else if (shown_.empty()) {
        icon = QStringLiteral("search_off");
        title = l10n_.t(QStringLiteral("No customer matches your search"));
        line = l10n_.t(QStringLiteral("Try another name or phone number, or add a new customer."));
    }
    // Drawn at the size of the till's other empty states (a text glyph came out a few pixels).
    emptyIcon_->setPixmap(icon.isEmpty() ? QPixmap() : appIcon(icon, palette::emptyIcon).pixmap(kCustomerPickerEmptyIcon, kCustomerPickerEmptyIcon));
    emptyTitle_->setText(title);
    emptyLine_->setText(line);
    emptyLine_->setVisible(!line.isEmpty());
    emptyPanel_->setVisible(!title.isEmpty());
    scroll_->setVisible(title.isEmpty());

    int position = 0;
    for (const CustomerEntry &entry : shown_) {
        auto *tile = new SelectableTile(list_);
        const bool attached = isAttachedCustomer(entry, customer);
        tile->setSelected(attached);
        tile->setLeading(attached ? QStringLiteral("\u2713") : QStringLiteral("\u263A"));
        tile->setTitle(entry.name.isEmpty() ? l10n_.t(QStringLiteral("Unnamed")) : entry.name);
        tile->setSubtitle(entry.phone, true);
        tile->setDetail(entry.address);
        // An attached customer who is also unsynced shows "Attached"; a row has room for one
        // trailing mark.
        if (attached) {
            tile->setTrailing(l10n_.t(QStringLiteral("Attached")), palette::primary, true);
        } else if (entry.pendingSync) {
            tile->setTrailing(l10n_.t(QStringLiteral("Not synced")), palette::secondaryText, false);
        }
        // The engine's own state changes can redraw the list in the middle of an attach, so new
        // rows have to take on the busy state as well.
        tile->setEnabled(!busy_);
        // The entry is captured by value, because shown_ is replaced at the next redraw and a
        // reference into it would dangle.
        connect(tile, &QPushButton::clicked, this,
                [this, entry] { runDetached(pick(entry), QStringLiteral("customer-picker")); });
        listLayout_->insertWidget(position++, tile);
        rowTiles_.push_back(tile);
    }
}

// Switches the existing rows on or off in place instead of redrawing them, so the list is not
// rebuilt at the start and end of each action. The search field stays usable meanwhile.
void CustomerPickerDialog::setBusy(bool busy)
{
    busy_ = busy;
    renderHeader();
    for (SelectableTile *tile : rowTiles_) {
        tile->setEnabled(!busy_);
    }
}

void CustomerPickerDialog::setError(std::optional<QString> error)
{
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
}

// Attaches the entry and closes on success; otherwise the dialog stays open with a message and can
// be used again. The entry is taken by value so that it lives in the coroutine, since a redraw
// during the wait deletes the clicked tile and the copy held by its handler.
QCoro::Task<> CustomerPickerDialog::pick(CustomerEntry entry)
{
    if (busy_) {
        co_return;
    }
    const auto state = currentPosState(container_);
    // A missing engine state counts as online, the stricter case for the check below.
    const bool online = !state || !state->offline;
    // A negative id is known to this till only. Online, an entry with id -42 is refused until it
    // has synced; offline it goes on to the engine. An entry without an id is refused in both
    // cases.
    if (!entry.id || (*entry.id < 0 && online)) {
        setError(l10n_.t(QStringLiteral("This customer has not synced yet. Sync the till, then attach them.")));
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);
    QPointer<CustomerPickerDialog> self(this);
    // Taken before the wait, because afterwards container_ may be reached only if both the dialog
    // and the container still exist.
    const QPointer<QObject> containerAlive = container_.guard();
    bool failed = false;
    try {
        auto attach = container_.notifier(posControllerProvider).addCustomerFrom(entry.raw);
        co_await std::move(attach);
    } catch (...) {
        failed = true;
    }
    if (!self || !containerAlive) {
        co_return;
    }
    const auto after = currentPosState(container_);
    setBusy(false);
    // A call that returned without throwing is not enough: the engine reports refusals in its
    // state. Success needs a state without an error and with a customer on the order.
    if (!failed && after && !after->error && after->customer()) {
        // Set before accept(), so the record is in place when the dialog finishes.
        result_ = entry.raw;
        accept();
        co_return;
    }
    // The engine's own error is preferred. The general text covers an exception, a missing state,
    // or an order left without a customer and no error given.
    setError(after && after->error ? stateErrorText(*after).value_or(QString())
                                   : l10n_.t(QStringLiteral("Could not attach this customer. Try again.")));
}

// Leaves the order without a customer and closes through reject(), so result_ stays unset. With
// nobody attached it closes at once without calling the engine.
QCoro::Task<> CustomerPickerDialog::walkIn()
{
    if (busy_) {
        co_return;
    }
    // There is no walk-in tile in this case, so this answers the banner's remove button: a
    // required customer can be replaced by picking another but not removed here.
    if (requireCustomer_) {
        setError(l10n_.t(QStringLiteral("This order needs a customer. Select one or add a new customer.")));
        co_return;
    }
    const auto state = currentPosState(container_);
    if (state && state->customer()) {
        setBusy(true);
        QPointer<CustomerPickerDialog> self(this);
        try {
            auto remove = container_.notifier(posControllerProvider).removeCustomer();
            co_await std::move(remove);
        } catch (...) {
            // The engine shows its own error on the register; the dialog closes anyway.
        }
        // Only the dialog needs checking here, as container_ is not used after the wait.
        if (!self) {
            co_return;
        }
    }
    reject();
}

// The editor attaches the new customer to the order itself, so the picker makes no engine call of
// its own and only passes the record on. If the editor ends without a record, the picker stays
// open as it was.
QCoro::Task<> CustomerPickerDialog::addNew()
{
    if (busy_) {
        co_return;
    }
    QPointer<CustomerPickerDialog> self(this);
    auto editor = showCustomerEditor(container_, this, countryCode_);
    const std::optional<Json> created = co_await std::move(editor);
    if (self && created) {
        result_ = created;
        accept();
    }
}

// The focus is set after the base class has handled the event, and on each show, so typing goes
// straight into the search.
void CustomerPickerDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    search_->setFocus(Qt::PopupFocusReason);
}

// Walk-in and Close both end in reject() with no record, so a caller that has to know whether the
// order still has a customer must look at the engine's state. The country code is not used for the
// list; it is only handed on to the editor.
QCoro::Task<std::optional<Json>> showCustomerPicker(ProviderContainer &container, QWidget *parent, QString countryCode,
                                                    bool requireCustomer)
{
    return dialogAnswer(new CustomerPickerDialog(container, countryCode, requireCustomer, parent));
}

} // namespace corvane
