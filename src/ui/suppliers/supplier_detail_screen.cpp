/*
 * Shows one supplier with its summary figures and its purchases, and records payments on those
 * purchases. Changes in the watched providers lead to render(), which builds a new body from the
 * providers' present values and swaps it into the scroll area. Editing, deleting and paying run as
 * detached coroutines that hold the screen through a QPointer and look at it again after waiting,
 * since the page can close meanwhile. Once a write has ended the affected providers are
 * invalidated, and the watches bring the fresh data back to render(). The payment dialog checks
 * the typed amount against what is due, then hands its base class both the send and a way to read
 * the purchase back.
 */
#include "ui/suppliers/supplier_detail_screen.h"

#include "core/localized_text.h"
#include "core/task.h"
#include "data/remote/record_landings.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/admin/rest_providers.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_field_error.h"
#include "data/remote/write_outcome.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/admin/resource_pages.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/format/number_text.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/suppliers/suppliers_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/pager.h"
#include "ui/widgets/pull_to_refresh.h"
#include "ui/theme/focus_ring.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/status_chip.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

// The purchase a card's checking line is about ("purchases/7").
const char *const kPurchasePathProperty = "purchasePath";

// Width of the caption column in the identity card: one fixed width for all rows makes their
// values start at the same place whatever the language.
constexpr int kSupplierIdentityLabelWidth = 110;
constexpr int kSupplierTileGap = 10;
constexpr int kSupplierPurchasesErrorHeight = 260;
constexpr int kPurchasePaymentDialogWidth = 380;
// Upper limit on the pages readPurchase() goes through, so that checking one payment ends even for
// a supplier with a very long list of purchases.
constexpr int kPurchaseReadBackPages = 20;

// Takes the status id, not its translated label. An id not listed here, an empty one included,
// falls through to the neutral secondary colour, so its chip still draws.
QColor purchaseStatusColour(const QString &status)
{
    if (status == QLatin1String("received")) {
        return palette::success;
    }
    if (status == QLatin1String("partially_received")) {
        return palette::info;
    }
    if (status == QLatin1String("cancelled")) {
        return palette::error;
    }
    if (status == QLatin1String("draft")) {
        return palette::blueGrey;
    }
    return palette::secondary;
}

// Unlike the purchase status above, the fall-through here is the error colour: unpaid, an empty id
// and an unknown id all look like money still owed.
QColor purchasePayStatusColour(const QString &status)
{
    if (status == QLatin1String("paid")) {
        return palette::success;
    }
    if (status == QLatin1String("partially_paid")) {
        return palette::warningAccent;
    }
    return palette::error;
}

// An amount's label: written left to right in every language.
QLabel *supplierAmountLabel(QWidget *parent, int pixelSize, int weight, const QColor &colour, const QString &text)
{
    QLabel *label = styledLabel(parent, pixelSize, weight, colour, false);
    // The text direction is fixed for the label alone, so the side it stands on has to come from
    // the application's direction. AlignAbsolute keeps Qt from mirroring that side a second time.
    label->setLayoutDirection(Qt::LeftToRight);
    // Written left to right, standing where the reading direction starts.
    label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
                        | (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    label->setText(text);
    return label;
}

// The key is itself looked up in the text table, and so is the word "optional"; the key "Notes"
// gives the translated word, a space and the translated "optional" in brackets.
QString optionalLabel(const AppLocalizations &l10n, const char *key)
{
    return l10n.t(QString::fromLatin1(key)) + QStringLiteral(" (") + l10n.t(QStringLiteral("optional")) + QLatin1Char(')');
}

// One figure of a supplier's summary as its tile shows it.
struct SummaryFigure {
    // Becomes the tile's object name, the id in its style sheet selector and the stem of the names
    // of its value and hint labels, so it has to be unique in the summary and valid as a style
    // sheet id.
    QString name;
    QString label;
    QString value;
    QString icon;
    QColor colour = palette::secondary;
    // Empty means that no hint line is added to the tile.
    QString hint;
    bool emphasised = false;
    // False pins the value to left-to-right, as amounts and counts need; true leaves the direction
    // to the text itself.
    bool naturalDirection = false;
};

QWidget *summaryTile(const SummaryFigure &figure, QWidget *parent)
{
    auto *tile = new QFrame(parent);
    tile->setObjectName(figure.name);
    tile->setProperty("emphasised", figure.emphasised);
    // The selector names this one tile because QLabel derives from QFrame: a plain QFrame rule
    // would draw the border and background round the labels inside too.
    tile->setStyleSheet(figure.emphasised ? QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                                              .arg(figure.name, cssRgba(withAlpha(figure.colour, 0.06)),
                                                   cssRgba(withAlpha(figure.colour, 0.40)))
                                        : QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                                              .arg(figure.name, palette::divider.name()));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto *head = new QHBoxLayout();
    head->setSpacing(6);
    QLabel *icon = iconLabel(appIcon(figure.icon, figure.colour), 18, tile);
    icon->setObjectName(QStringLiteral("summaryIcon_") + figure.icon);
    head->addWidget(icon);
    QLabel *label = styledLabel(tile, 12, QFont::Normal, palette::mutedText);
    label->setText(figure.label);
    head->addWidget(label, 1);
    column->addLayout(head);
    QLabel *value = styledLabel(tile, 16, QFont::Bold, figure.colour, false);
    value->setObjectName(figure.name + QStringLiteral("Value"));
    if (!figure.naturalDirection) {
        value->setLayoutDirection(Qt::LeftToRight);
        value->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
                            | (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    }
    value->setText(figure.value);
    column->addWidget(value);
    if (!figure.hint.isEmpty()) {
        QLabel *hint = styledLabel(tile, 11, QFont::Normal, palette::error);
        hint->setObjectName(figure.name + QStringLiteral("Hint"));
        hint->setText(figure.hint);
        column->addWidget(hint);
    }
    // Takes up the spare height, so that in a grid row where a neighbour is taller because of its
    // hint the icon, label and value stay at the top.
    column->addStretch(1);
    return tile;
}

QWidget *supplierSpinner(QWidget *parent, const QString &name)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(name);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->addWidget(new BusySpinner(28, palette::primary, holder), 0, Qt::AlignCenter);
    return holder;
}

// One purchase: reference and total, the two status chips, the dates and branch, and what is
// due with the "Record payment" button.
QWidget *purchaseCard(const Json &purchase, bool canPay, const AppLocalizations &l10n, std::function<void()> onRecordPayment,
                      QWidget *parent)
{
    auto *card = new QFrame(parent);
    // The name carries the purchase's id so that the card can be recognised after a rebuild:
    // render() looks for this prefix to remember which card had the keyboard, and matches the full
    // name in the new body.
    const QString name = QStringLiteral("purchaseCard_") + jsonTextOf(purchase, "id");
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                            .arg(name, palette::divider.name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(8);

    auto *top = new QHBoxLayout();
    QString reference = jsonTextOf(purchase, "reference_number");
    // A purchase without a reference number is known by its id instead; id 7 reads "#7".
    if (reference.isEmpty()) {
        reference = QLatin1Char('#') + jsonTextOf(purchase, "id");
    }
    QLabel *referenceLabel = supplierAmountLabel(card, 15, QFont::Bold, palette::onSurface, reference);
    referenceLabel->setObjectName(QStringLiteral("purchaseReference"));
    top->addWidget(referenceLabel, 0, Qt::AlignTop);
    top->addStretch(1);
    auto *amounts = new QVBoxLayout();
    amounts->setSpacing(2);
    const Json *total = jsonFind(purchase, "total");
    QLabel *totalLabel = supplierAmountLabel(card, 15, QFont::Bold, palette::onSurface, supplierMoneyText(total));
    totalLabel->setObjectName(QStringLiteral("purchaseTotal"));
    amounts->addWidget(totalLabel, 0, Qt::AlignRight);
    const QString converted = supplierConvertedText(total);
    if (!converted.isEmpty()) {
        QLabel *convertedLabel = supplierAmountLabel(card, 11, QFont::Normal, palette::mutedText, converted);
        convertedLabel->setObjectName(QStringLiteral("purchaseConverted"));
        amounts->addWidget(convertedLabel, 0, Qt::AlignRight);
    }
    top->addLayout(amounts);
    column->addLayout(top);

    auto *chips = new QHBoxLayout();
    chips->setSpacing(8);
    const Json *status = jsonFind(purchase, "status");
    const Json *payStatus = jsonFind(purchase, "payment_status");
    // The chip's words come from the label and its colour from the id, so the colour does not
    // depend on how the label is worded. The payment chip below does the same.
    auto *statusChip = new StatusChip(supplierEnumLabel(status), purchaseStatusColour(supplierEnumId(status)), card);
    statusChip->setObjectName(QStringLiteral("purchaseStatus"));
    auto *payChip = new StatusChip(supplierEnumLabel(payStatus), purchasePayStatusColour(supplierEnumId(payStatus)), card);
    payChip->setObjectName(QStringLiteral("purchasePaymentStatus"));
    chips->addWidget(statusChip);
    chips->addWidget(payChip);
    chips->addStretch(1);
    column->addLayout(chips);

    QStringList facts;
    const QString expected = jsonTextOf(purchase, "expected_at");
    if (!expected.isEmpty()) {
        // The date in a left-to-right isolate, so that Arabic around it does not turn it round.
        facts << l10n.t(QStringLiteral("Expected")) + QStringLiteral(": ") + QChar(0x2066) + expected + QChar(0x2069);
    }
    // Empty parts are left out before joining, so that a purchase without a branch or a date does
    // not show a separator with nothing beside it.
    for (const QString &part : {isolatedText(jsonTextOf(purchase, "created_at")), supplierBranchName(purchase)}) {
        if (!part.isEmpty()) {
            facts << part;
        }
    }
    if (!facts.isEmpty()) {
        QLabel *line = styledLabel(card, 12, QFont::Normal, palette::mutedText);
        line->setObjectName(QStringLiteral("purchaseFacts"));
        line->setText(supplierJoinedLine(facts));
        column->addWidget(line);
    }

    const Json *due = jsonFind(purchase, "due");
    // What is due is shown to a user without the payment permission too. With the permission the
    // button is there even when the purchase takes no payment, only turned off; with nothing due
    // and no permission the whole row is left out.
    const bool owing = supplierAmountOf(due) > 0;
    if (owing || canPay) {
        auto *last = new QHBoxLayout();
        last->setSpacing(4);
        if (owing) {
            QLabel *caption = styledLabel(card, 13, QFont::Normal, palette::error, false);
            caption->setText(l10n.t(QStringLiteral("Due")) + QStringLiteral(": "));
            last->addWidget(caption);
            QLabel *dueLabel = supplierAmountLabel(card, 13, QFont::DemiBold, palette::error, supplierMoneyText(due));
            dueLabel->setObjectName(QStringLiteral("purchaseDue"));
            last->addWidget(dueLabel);
        }
        last->addStretch(1);
        if (canPay) {
            // One answer decides the icon's colour, whether the button works and its tooltip. A
            // payable purchase gets the action's name; one that is not payable gets the
            // draft-or-cancelled reason if an amount is still due, and "Nothing due" otherwise.
            const bool payable = purchasePayable(purchase);
            QPushButton *pay = textButton(palette::primary, card);
            pay->setObjectName(QStringLiteral("purchasePay"));
            pay->setIcon(appIcon(QStringLiteral("payments"), payable ? palette::primary : palette::mutedText));
            pay->setText(l10n.t(QStringLiteral("Record payment")));
            pay->setEnabled(payable);
            pay->setToolTip(plainToolTip(l10n.t(payable ? QStringLiteral("Record payment")
                                                : owing ? QStringLiteral("Draft and cancelled purchases take no payments")
                                                        : QStringLiteral("Nothing due"))));
            // A disabled button shows its tooltip all the same.
            pay->setAttribute(Qt::WA_AlwaysShowToolTips);
            // The card is the context object of the connection, so the callback goes away together
            // with the card when a new body takes the place of this one.
            QObject::connect(pay, &QPushButton::clicked, card, [onRecordPayment]() { onRecordPayment(); });
            last->addWidget(pay);
        }
        column->addLayout(last);
    }
    return card;
}

// Reads the supplier's purchases, page by page, until the purchase is found; not found, the
// outcome stays unknown.
QCoro::Task<Json> readPurchase(SuppliersApi api, qint64 supplierId, QString wanted)
{
    // Starts at page 1 and sets no payment status: a payment may have moved the purchase from
    // unpaid to paid, and a filtered list would then no longer contain it.
    PurchaseQuery query{1, std::nullopt, supplierId};
    for (int read = 0; read < kPurchaseReadBackPages; ++read) {
        auto reading = api.readTransactions(query);
        const Page page = co_await std::move(reading);
        // Ids are compared as text, the form in which submit() passes the wanted one, so it does
        // not matter whether the cloud writes them as numbers or strings.
        for (const Json &purchase : page.items) {
            if (jsonTextOf(purchase, "id") == wanted) {
                co_return purchase;
            }
        }
        // The position is taken from the answer, not from the loop counter. With 3 pages the loop
        // reads 1, 2 and 3 and stops here; with 25 it ends at the page limit after page 20, and a
        // purchase on page 21 counts as not found.
        if (page.page >= page.lastPage) {
            break;
        }
        query.page = page.page + 1;
    }
    // Thrown rather than returned as an empty purchase, so that the caller working out what is due
    // cannot take "not found" for a purchase that was read.
    throw std::runtime_error("purchase not found among the supplier's purchases");
}

} // namespace

// In a left-to-right layout this is a plain join. In a right-to-left one each part is isolated, so
// that a Latin name or a number keeps its own order without pulling its neighbours along, and the
// leading mark makes the whole line run from the right even if the first part is Latin. An empty
// list then still yields the mark, so callers test the list and not the result for emptiness.
QString supplierJoinedLine(const QStringList &parts)
{
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    if (!rtl) {
        return parts.join(QStringLiteral(" · "));
    }
    QStringList isolated;
    for (const QString &part : parts) {
        isolated << QChar(0x2068) + part + QChar(0x2069); // first-strong isolate ... pop
    }
    return QChar(0x200F) + isolated.join(QStringLiteral(" · ")); // right-to-left mark
}

// --- SupplierDetailScreen ----------------------------------------------------------------------

SupplierDetailScreen::SupplierDetailScreen(ProviderContainer &container, qint64 id, Json initial, QWidget *parent)
    : QWidget(parent), container_(container), id_(id), initial_(initial.is_object() ? std::move(initial) : Json::object()),
      txQuery_{1, std::nullopt, id}
{
    // The title is left empty in the frame and the tooltips are not set here, because render()
    // fills them in and does so again after a change of language.
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const ResourcePageFrame frame =
        resourcePageFrame(this, QStringLiteral("supplierDetail"), QString(), l10n.isRtl(), l10n.t(QStringLiteral("Back")));
    title_ = frame.title;
    back_ = frame.back;
    // leaving_ is set before the page is closed: render(), renderInFlight() and the late reads
    // look at it, and so neither rebuild a page on its way out nor close it twice.
    connect(back_, &QToolButton::clicked, this, [this]() {
        leaving_ = true;
        closeResourcePage(container_, this);
    });
    edit_ = new QToolButton(this);
    edit_->setObjectName(QStringLiteral("supplierEdit"));
    edit_->setIcon(appIcon(QStringLiteral("edit"), palette::onSurface));
    edit_->setIconSize(QSize(22, 22));
    edit_->setMinimumSize(44, 44);
    edit_->setAutoRaise(true);
    connect(edit_, &QToolButton::clicked, this,
            [this]() { runDetached(edit(QPointer<SupplierDetailScreen>(this)), QStringLiteral("supplier-edit")); });
    frame.bar->addWidget(edit_);
    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("supplierDelete"));
    delete_->setIcon(appIcon(QStringLiteral("delete"), palette::error));
    delete_->setIconSize(QSize(22, 22));
    delete_->setMinimumSize(44, 44);
    delete_->setAutoRaise(true);
    connect(delete_, &QToolButton::clicked, this,
            [this]() { runDetached(confirmDelete(QPointer<SupplierDetailScreen>(this)), QStringLiteral("supplier-delete")); });
    frame.bar->addWidget(delete_);

    checking_ = styledLabel(this, 13, QFont::Normal, palette::secondaryText);
    checking_->setObjectName(QStringLiteral("supplierDetailChecking"));
    checking_->setText(l10n.t(QString::fromUtf8(kWriteCheckingMessage)));
    checking_->setContentsMargins(16, 8, 16, 0);
    alignToLineStart(checking_);
    // Starts hidden; renderInFlight() shows it while a write to this supplier is being checked.
    checking_->hide();
    frame.column->addWidget(checking_);

    scroll_ = verticalScrollArea(this);
    scroll_->setObjectName(QStringLiteral("supplierDetailBody"));
    scroll_->setStyleSheet(QStringLiteral("QScrollArea#supplierDetailBody { background: %1; }").arg(palette::pageBackground.name()));
    installPullToRefresh(scroll_, [this]() { refresh(); });
    frame.column->addWidget(scroll_, 1);

    // The watches pass on no value, they only ask for a new render(), which reads the providers
    // itself. They come after the scroll area is made because render() uses it. The watch on the
    // purchases is set apart, since it has to change with the filter and the page.
    detailWatch_ = container_.listen(supplierDetailProvider(id_), this, [this](const AsyncValue<Json> &) { render(); });
    container_.listen(userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
    // The query is the one already held; the call is made to start the watch on the purchases and
    // to draw the body at once, without waiting for an answer.
    setPurchaseQuery(txQuery_);
    // A payment that may still land shows once it has, when the page is back in front.
    readAgainWhenShownWhileLeftOpen(container_, this, QStringLiteral("purchases/"), [this]() { refreshAfterPayment(); });
    // One seen landed later (after its window, or by the read before the next payment) shows at once.
    readAgainWhenLanded(container_, this, QStringLiteral("purchases/"), [this]() { refreshAfterPayment(); });
    // An edit of the supplier itself seen landed late: its header reads again.
    readAgainWhenLanded(container_, this, QStringLiteral("suppliers/%1").arg(id_), [this]() {
        container_.invalidate(supplierDetailProvider(id_));
    });
    // A delete of the supplier sent from a page left meanwhile ended: gone, this page goes.
    readAgainWhenWriteEnds(container_, this, QStringLiteral("suppliers/%1").arg(id_), [this]() {
        if (!leaving_) {
            runDetached(closeWhenGone(QPointer<SupplierDetailScreen>(this)), QStringLiteral("supplier-detail:gone"));
        }
    });
    followRecordWrites(container_, this, [this]() { renderInFlight(); });
    // Called once directly as well, because a write to this supplier may already be under way when
    // the page opens.
    renderInFlight();
}

// Turns Edit and Delete off while a write to this supplier is still being checked, so that this
// page does not start a second change on top of one whose outcome is open. It does not go through
// render(), so a write starting or ending does not by itself rebuild the body.
void SupplierDetailScreen::renderInFlight()
{
    if (leaving_) {
        return;
    }
    const QString path = QStringLiteral("suppliers/%1").arg(id_);
    const bool inFlight = recordWriteChecking(container_, path);
    if (inFlight) {
        checking_->setText(recordCheckingText(container_, path));
    }
    checking_->setVisible(inFlight);
    edit_->setEnabled(!inFlight);
    delete_->setEnabled(!inFlight);
    showRecordsChecking(scroll_, container_);
}

// Finds out whether the supplier still exists after a delete sent from elsewhere has ended, and
// closes the page if not. The screen is used before the first check, so it has to be started with
// a live one.
QCoro::Task<> SupplierDetailScreen::closeWhenGone(QPointer<SupplierDetailScreen> self)
{
    // The container is held by its own pointer, apart from the screen, because the code after a
    // wait may run when the screen is gone. The guard object tells whether the container itself is
    // still there; the other coroutines of this screen use the same pair.
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    const ApiClient client = container->read(apiClientProvider);
    std::optional<Json> read;
    // A failed read says nothing about whether the supplier exists, so the exception is dropped
    // and the result stays empty. The page then stays open and goes on to the invalidate at the
    // end.
    try {
        auto reading = readRecordOrGone(client, QStringLiteral("suppliers/%1").arg(self->id_));
        read = co_await std::move(reading);
    } catch (...) {
    }
    // Looked at again after the wait: the page or the whole container may have gone, or the user
    // may have pressed Back and closed the page already.
    if (!self || !containerAlive || self->leaving_) {
        co_return;
    }
    if (read && isGoneRecord(*read)) {
        self->leaving_ = true;
        closeResourcePage(*container, self);
        co_return;
    }
    container->invalidate(supplierDetailProvider(self->id_));
}

// Gives the loaded record if it is an object with something in it, else the one the page was
// opened with. The name and the identity card can so be drawn before the first answer and after a
// failed read. The constructor turns anything but an object into an empty object, so the result is
// an object in both cases.
Json SupplierDetailScreen::record() const
{
    // Held in a local because the pointer below looks into it; the record is copied out before it
    // goes.
    const AsyncValue<Json> value = container_.read(supplierDetailProvider(id_));
    const Json *loaded = value.valueOrNull();
    return loaded && loaded->is_object() && !loaded->empty() ? *loaded : initial_;
}

// Moves the list to another filter or page. The query is taken by value because the constructor
// passes txQuery_ itself, which would otherwise be moved onto itself.
void SupplierDetailScreen::setPurchaseQuery(PurchaseQuery query)
{
    txQuery_ = std::move(query);
    // The old watch is dropped first, so that an answer still on its way for the former filter or
    // page no longer causes a redraw.
    purchasesWatch_.cancel();
    purchasesWatch_ = container_.listen(supplierTransactionsProvider(txQuery_), this, [this](const AsyncValue<Page> &) { render(); });
    // Drawn at once, so that the selected chip changes with the click and the list shows what the
    // provider has for the new query, or the spinner.
    render();
}

// Reads again only what is on screen: the supplier and the one list being shown.
void SupplierDetailScreen::refresh()
{
    container_.invalidate(supplierDetailProvider(id_));
    container_.invalidate(supplierTransactionsProvider(txQuery_));
}

// The provider is named without a query here, unlike in refresh(), because a payment touches more
// than the shown list: a purchase paid in full leaves the unpaid list and joins the paid one. The
// supplier is read again for its totals.
void SupplierDetailScreen::refreshAfterPayment()
{
    container_.invalidate(supplierDetailProvider(id_));
    container_.invalidate(supplierTransactionsProvider);
}

void SupplierDetailScreen::keyPressEvent(QKeyEvent *event)
{
    // Goes through the Back button rather than closing directly, so that leaving_ is set in the
    // one handler that does it.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        back_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The 32 is the body's left and right margin of 16 each. A viewport 932 wide leaves 900 and gets
// five columns, 931 gets three, 592 still gets three, and 591 gets two.
int SupplierDetailScreen::summaryColumns() const
{
    const int width = scroll_->viewport()->width() - 32;
    return width >= 900 ? 5 : width >= 560 ? 3 : 2;
}

void SupplierDetailScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilding on each pixel of a resize would be wasteful; only a change in the number of
    // columns needs a new grid. buildSummary() notes the number it last laid out.
    if (summaryColumns() != shownColumns_) {
        render();
    }
}

// Builds the whole body anew from the providers. Scroll position and keyboard focus belong to the
// old widgets, so both are saved before the swap and put back after it.
void SupplierDetailScreen::render()
{
    if (leaving_) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const PermissionSet permissions = currentPermissions(container_.read(userPermissionsProvider));
    const Json shown = record();
    const QString name = jsonTextOf(shown, "name");
    title_->setText(name.isEmpty() ? l10n.t(QStringLiteral("Supplier")) : name);
    edit_->setToolTip(plainToolTip(l10n.t(QStringLiteral("Edit"))));
    delete_->setToolTip(plainToolTip(l10n.t(QStringLiteral("Delete"))));
    // A missing permission hides the button, while a running write turns it off in
    // renderInFlight(). The two are kept apart, so neither undoes the other.
    edit_->setVisible(allowed(permissions, QStringLiteral("suppliers"), QStringLiteral("edit")));
    delete_->setVisible(allowed(permissions, QStringLiteral("suppliers"), QStringLiteral("destroy")));

    const AsyncValue<Json> detail = container_.read(supplierDetailProvider(id_));
    // An error that is already being read again does not count as failed: after Retry the summary
    // shows its spinner instead of the old error.
    const bool detailFailed = detail.hasError() && !detail.isLoading();

    // Taken while the old body is still in place; without a body yet the page starts at the top.
    const int scrolled = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
    // Left to Qt, the keyboard of a control that goes with the old body would land on Back.
    if (QWidget *focused = window()->focusWidget(); !bodyFocus_.parked() && focused && scroll_->widget()
                                                    && scroll_->widget()->isAncestorOf(focused)) {
        // Walks up from the focused control to the body and remembers the name of the purchase
        // card on the way, if there is one. A name is kept and not a pointer, because the card
        // goes with the old body while its successor has the same name. While the focus is still
        // parked from an earlier render this is skipped, so the remembered card lives through the
        // spinner between two lists.
        bodyFocusCard_.clear();
        for (QWidget *up = focused; up && up != scroll_->widget(); up = up->parentWidget()) {
            bodyFocusCard_ = up->objectName().startsWith(QLatin1String("purchaseCard_")) ? up->objectName() : bodyFocusCard_;
        }
    }
    // Has to come before the old body is replaced, while the focused control still exists.
    bodyFocus_.park(this, {scroll_->widget()});
    auto *content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("supplierDetailContent"));
    content->setStyleSheet(QStringLiteral("QWidget#supplierDetailContent { background: %1; }").arg(palette::pageBackground.name()));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildIdentity(shown, l10n, content));
    column->addWidget(buildSummary(shown, detailFailed, l10n, content));
    QLabel *heading = styledLabel(content, 17, QFont::Bold, palette::onSurface);
    heading->setText(l10n.t(QStringLiteral("Transactions")));
    column->addWidget(heading);
    column->addWidget(buildFilters(l10n, content));
    column->addWidget(buildTransactions(l10n, content));
    column->addStretch(1);
    replaceScrollContent(scroll_, content);
    scroll_->verticalScrollBar()->setValue(scrolled);
    // Only a body with the purchases section takes the keyboard back. With the spinner or the
    // error pane in its place the focus stays parked for a later render().
    if (QWidget *purchases = content->findChild<QWidget *>(QStringLiteral("purchases")); purchases && bodyFocus_.parked()) {
        // The same control of the same purchase; else (a purchase paid in full has its Record
        // payment off) the next stop after it, else the body's first.
        std::vector<QWidget *> after;
        if (auto *lines = qobject_cast<QBoxLayout *>(purchases->layout())) {
            bool past = false;
            for (int i = 0; i < lines->count(); ++i) {
                QWidget *part = lines->itemAt(i)->widget();
                if (!part) {
                    continue;
                }
                // The test comes before the flag is set below, so the remembered card's own stops
                // are not collected. With cards 5, 7 and 9 and the keyboard last on 7, the list
                // begins with the stops of card 9, then those of the pager.
                if (past) {
                    const std::vector<QWidget *> stops = layoutTabStops(part);
                    after.insert(after.end(), stops.begin(), stops.end());
                }
                past = past || part->objectName() == bodyFocusCard_;
            }
        }
        // The stops of the whole body follow as a fallback, for a card that was last, one no
        // longer in the list, or a focus that was on no card at all.
        const std::vector<QWidget *> all = layoutTabStops(content);
        after.insert(after.end(), all.begin(), all.end());
        bodyFocus_.restore(QList<QWidget *>(after.begin(), after.end()));
    }
}

QWidget *SupplierDetailScreen::buildIdentity(const Json &record, const AppLocalizations &l10n, QWidget *parent) const
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("supplierIdentity"));
    card->setStyleSheet(QStringLiteral("QFrame#supplierIdentity { background: white; border: 1px solid %1; border-radius: 12px; }")
                            .arg(palette::divider.name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    auto *avatar = new QLabel(card);
    avatar->setFixedSize(48, 48);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setPixmap(appIcon(QStringLiteral("local_shipping"), palette::primary).pixmap(24, 24));
    // The radius is half of the 48 pixel size, which makes the square label a circle.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px; border: none;").arg(cssRgba(withAlpha(palette::primary, 0.12))));
    head->addWidget(avatar);
    QLabel *name = styledLabel(card, 20, QFont::Bold, palette::onSurface);
    name->setObjectName(QStringLiteral("supplierName"));
    name->setText(jsonTextOf(record, "name"));
    alignToLineStart(name);
    head->addWidget(name, 1);
    column->addLayout(head);
    // The first text of a pair is both the key into the text table and the end of the value's
    // object name, so changing it changes both.
    const std::vector<std::pair<const char *, QString>> rows = {{"Branch", supplierBranchName(record)},
                                                                {"Phone", jsonTextOf(record, "phone")},
                                                                {"Email", jsonTextOf(record, "email")},
                                                                {"Address", jsonTextOf(record, "address")}};
    for (const auto &[label, value] : rows) {
        // A fact the supplier lacks gets no row at all, rather than a caption with nothing beside
        // it.
        if (value.isEmpty()) {
            continue;
        }
        auto *row = new QHBoxLayout();
        QLabel *caption = styledLabel(card, 13, QFont::Normal, palette::mutedText);
        caption->setFixedWidth(kSupplierIdentityLabelWidth);
        caption->setText(l10n.t(QString::fromLatin1(label)));
        QLabel *text = styledLabel(card, 14, QFont::Normal, palette::onSurface);
        text->setObjectName(QStringLiteral("supplierFact_") + QString::fromLatin1(label));
        text->setText(value);
        alignToLineStart(text);
        row->addWidget(caption, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return card;
}

// Has three outcomes: the tiles, a spinner, or an error line with Retry. The figures are looked
// for first, so a failed read shows its error only when the record at hand has no summary to draw.
QWidget *SupplierDetailScreen::buildSummary(const Json &record, bool detailFailed, const AppLocalizations &l10n, QWidget *parent)
{
    const Json *summary = jsonFind(record, "summary");
    if (!summary || !summary->is_object()) {
        if (!detailFailed) {
            return supplierSpinner(parent, QStringLiteral("supplierSummaryLoading"));
        }
        auto *failed = new QWidget(parent);
        failed->setObjectName(QStringLiteral("supplierSummaryFailed"));
        auto *row = new QHBoxLayout(failed);
        row->setContentsMargins(0, 0, 0, 0);
        QLabel *text = styledLabel(failed, 14, QFont::Normal, palette::mutedText);
        text->setObjectName(QStringLiteral("supplierSummaryError"));
        text->setText(l10n.t(QStringLiteral("Could not load the summary")));
        row->addWidget(text, 1);
        QPushButton *retry = textButton(palette::primary, failed);
        retry->setObjectName(QStringLiteral("supplierSummaryRetry"));
        retry->setText(l10n.t(QStringLiteral("Retry")));
        connect(retry, &QPushButton::clicked, this, [this]() { container_.invalidate(supplierDetailProvider(id_)); });
        row->addWidget(retry);
        return failed;
    }
    const Json *outstanding = jsonFind(*summary, "outstanding");
    const bool owes = supplierAmountOf(outstanding) > 0;
    // A count that is missing or not a whole number is shown as 0 and does not stop the other
    // tiles.
    const auto whole = [&](const char *key) {
        const Json *value = jsonValue(*summary, key);
        return value ? jsonWhole(*value).value_or(0) : 0;
    };
    const qint64 unpaid = whole("unpaid_purchases_count");
    const QString last = jsonTextOf(*summary, "last_purchase_at");
    const auto tile = [](const char *name, const QString &label, const QString &value, const char *icon, const QColor &colour) {
        SummaryFigure figure;
        figure.name = QString::fromLatin1(name);
        figure.label = label;
        figure.value = value;
        figure.icon = QString::fromLatin1(icon);
        figure.colour = colour;
        return figure;
    };
    std::vector<SummaryFigure> tiles;
    tiles.push_back(tile("summaryPurchased", l10n.t(QStringLiteral("Total purchased")),
                         supplierMoneyText(jsonFind(*summary, "total_purchased")), "shopping_bag", palette::secondary));
    tiles.push_back(tile("summaryPaid", l10n.t(QStringLiteral("Total paid")), supplierMoneyText(jsonFind(*summary, "total_paid")),
                         "check_circle", palette::success));
    // The icon, the colour and the tinted frame set just below all depend on whether anything is
    // owed, so a settled supplier shows a green tick on a plain tile.
    tiles.push_back(tile("summaryOutstanding", l10n.t(QStringLiteral("Outstanding")), supplierMoneyText(outstanding),
                         owes ? "error" : "verified", owes ? palette::error : palette::success));
    // Changes the tile just added, so it has to stay directly after its push_back; the same goes
    // for the hint and the direction set below.
    tiles.back().emphasised = owes;
    tiles.push_back(tile("summaryPurchases", l10n.t(QStringLiteral("Purchases")), QString::number(whole("purchases_count")),
                         "receipt_long", palette::secondary));
    if (unpaid >= 1) {
        tiles.back().hint = l10n.t(QStringLiteral("Unpaid purchases")) + QStringLiteral(": ") + QString::number(unpaid);
    }
    tiles.push_back(tile("summaryLastPurchase", l10n.t(QStringLiteral("Last purchase")), last.isEmpty() ? QStringLiteral("—") : last,
                         "calendar_today", palette::secondary));
    // The value may be a dash or a text from the cloud rather than an amount, so it is not pinned
    // to left-to-right.
    tiles.back().naturalDirection = true;

    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("supplierSummary"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(kSupplierTileGap);
    layout->setVerticalSpacing(kSupplierTileGap);
    const int columns = summaryColumns();
    // Noted for resizeEvent(), which compares it with what the new width would give.
    shownColumns_ = columns;
    for (int i = 0; i < int(tiles.size()); ++i) {
        // Filled row by row: with three columns the fifth tile, index 4, lands in the second row,
        // second column.
        layout->addWidget(summaryTile(tiles[std::size_t(i)], grid), i / columns, i % columns);
    }
    // Equal stretch keeps the columns the same width even when the texts in them differ in length,
    // and also when the last row is not full.
    for (int c = 0; c < columns; ++c) {
        layout->setColumnStretch(c, 1);
    }
    return grid;
}

QWidget *SupplierDetailScreen::buildFilters(const AppLocalizations &l10n, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("purchaseFilters"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Each row holds the value the query filters by, the end of the chip's object name and the key
    // of its text. No value at all stands for the unfiltered list.
    const std::vector<std::tuple<std::optional<QString>, const char *, const char *>> filters = {
        {std::nullopt, "all", "All"},
        {QStringLiteral("unpaid"), "unpaid", "Unpaid"},
        {QStringLiteral("partially_paid"), "partially_paid", "Partially paid"},
        {QStringLiteral("paid"), "paid", "Paid"}};
    for (const auto &[status, name, label] : filters) {
        auto *chip = new QPushButton(l10n.t(QString::fromLatin1(label)), row);
        chip->setObjectName(QStringLiteral("purchaseFilter_") + QString::fromLatin1(name));
        // The chip itself is 38 high, with room for the focus ring above and below. The 19 pixel
        // radius in the sheet is half of 38, which gives it round ends.
        chip->setMinimumHeight(38 + 2 * kFocusRingRoom);
        const bool selected = status == txQuery_.paymentStatus;
        chip->setProperty("selected", selected);
        setRingApartSheet(chip, QStringLiteral("padding: 0 14px; border-radius: 19px; border: 1px solid %1; background: %2;"
                                               " color: %3; font-weight: 600;")
                                    .arg(selected ? palette::primary.name() : palette::chipBorder.name(),
                                         selected ? cssRgba(withAlpha(palette::primary, 0.14)) : QStringLiteral("white"),
                                         selected ? palette::primary.name() : palette::onSurface.name()));
        // The table above is local to this function, while the click comes after it has returned,
        // so the handler needs a copy of its own.
        const std::optional<QString> value = status;
        // A new filter starts at page 1, since the page being looked at may not exist in the other
        // list.
        connect(chip, &QPushButton::clicked, this, [this, value]() { setPurchaseQuery(PurchaseQuery{1, value, id_}); });
        layout->addWidget(chip);
    }
    layout->addStretch(1);
    return row;
}

// Draws the error pane, the spinner, the empty text or the cards with their pager, tested in that
// order. An error that is not being read again wins even if the value still holds an earlier page.
QWidget *SupplierDetailScreen::buildTransactions(const AppLocalizations &l10n, QWidget *parent)
{
    // Stays in a local for the whole function because the page pointer looks into it.
    const AsyncValue<Page> value = container_.read(supplierTransactionsProvider(txQuery_));
    const Page *page = value.valueOrNull();
    if (value.hasError() && !value.isLoading()) {
        auto *pane = new SupplierErrorView(parent);
        pane->setObjectName(QStringLiteral("purchasesError"));
        pane->setFixedHeight(kSupplierPurchasesErrorHeight);
        pane->setError(value.errorPtr());
        connect(pane, &OnlineErrorPane::retryRequested, this, [this]() { container_.invalidate(supplierTransactionsProvider(txQuery_)); });
        return pane;
    }
    if (!page) {
        return supplierSpinner(parent, QStringLiteral("purchasesLoading"));
    }
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("purchases"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (page->items.empty()) {
        column->addSpacing(24);
        column->addWidget(iconLabel(appIcon(QStringLiteral("receipt_long"), palette::emptyIcon), 40, section), 0, Qt::AlignHCenter);
        QLabel *empty = styledLabel(section, 14, QFont::Normal, palette::mutedText);
        empty->setObjectName(QStringLiteral("purchasesEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        // With a filter set the supplier may well have purchases, just none that match, so the
        // wording differs from that of a supplier without any.
        empty->setText(l10n.t(txQuery_.paymentStatus ? QStringLiteral("No transactions found") : QStringLiteral("No transactions yet")));
        column->addWidget(empty);
        return section;
    }
    const bool canPay = allowed(currentPermissions(container_.read(userPermissionsProvider)), QStringLiteral("purchases"),
                                QStringLiteral("receive_payment"));
    for (const Json &purchase : page->items) {
        // The purchase is captured by copy: the page it comes from is gone by the time the button
        // is pressed.
        QWidget *card = purchaseCard(purchase, canPay, l10n, [this, purchase]() { recordPayment(purchase); }, section);
        if (auto *lines = qobject_cast<QBoxLayout *>(card->layout())) {
            // A payment of this purchase still settling, from a dialog of a page left meanwhile.
            const QString path = QStringLiteral("purchases/") + jsonTextOf(purchase, "id");
            QLabel *checking = recordCheckingLabel(container_, path, card);
            // The line is made for the card even when nothing is settling, just hidden, and marked
            // with its purchase's path, so that it can be found and shown later without building
            // the card again.
            checking->setProperty(kPurchasePathProperty, path);
            checking->setVisible(container_.read(openWritesProvider).settling(path));
            lines->addWidget(checking);
        }
        column->addWidget(card);
    }
    auto *pager = new Pager(section);
    pager->setObjectName(QStringLiteral("purchasesPager"));
    pager->setPage(int(page->page), int(page->lastPage));
    // Keeps the filter and never goes below page 1: from page 1 the maximum of 1 and 0 is 1.
    connect(pager, &Pager::previousRequested, this,
            [this]() { setPurchaseQuery(PurchaseQuery{std::max<qint64>(1, txQuery_.page - 1), txQuery_.paymentStatus, id_}); });
    connect(pager, &Pager::nextRequested, this,
            [this]() { setPurchaseQuery(PurchaseQuery{txQuery_.page + 1, txQuery_.paymentStatus, id_}); });
    column->addWidget(pager);
    return section;
}

void SupplierDetailScreen::recordPayment(const Json &purchase)
{
    // asking_ lets one payment dialog open at a time, so a second press while it is up does
    // nothing.
    if (asking_ || !purchasePayable(purchase)) {
        return;
    }
    runDetached(askPayment(QPointer<SupplierDetailScreen>(this), purchase), QStringLiteral("purchase-payment"));
}

// Opens the payment dialog and waits for it to end. The purchase is a copy taken from the card, so
// the dialog works with the amount due that the user saw, even if the list is read again behind
// it.
QCoro::Task<> SupplierDetailScreen::askPayment(QPointer<SupplierDetailScreen> self, Json purchase)
{
    if (!self) {
        co_return;
    }
    // Set before the first wait, so that recordPayment() already sees it on the next press.
    self->asking_ = true;
    ProviderContainer *container = &self->container_;
    auto *dialog = new RecordPurchasePaymentDialog(*container, self->id_, std::move(purchase), self);
    // The first callback refreshes the page and says that the payment was recorded; the second
    // only refreshes and claims nothing. Each checks the screen itself, because it may run after
    // the page was closed.
    auto asking = runPaymentDialog(
        dialog,
        [self, container, containerAlive = QPointer<QObject>(container->guard())](Json) {
            if (!self || !containerAlive) {
                return;
            }
            self->refreshAfterPayment();
            showFloatingMessage(*container, AppLocalizations::of(*container).t(QStringLiteral("Payment recorded")),
                                palette::success);
        },
        [self]() {
            if (self) {
                self->refreshAfterPayment();
            }
        });
    co_await std::move(asking);
    // The flag lives in the screen, so it can be cleared only if the screen is still there.
    if (self) {
        self->asking_ = false;
    }
}

// Opens the supplier form on the record as shown. How the form ended is not looked at: the
// supplier and the list of suppliers are read again in either case, provided the page is still
// open.
QCoro::Task<> SupplierDetailScreen::edit(QPointer<SupplierDetailScreen> self)
{
    if (!self) {
        co_return;
    }
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    const qint64 id = self->id_;
    auto opening = openResourceForm(*container, self, suppliersResource(), self->record());
    co_await std::move(opening);
    if (!self || !containerAlive) {
        co_return;
    }
    container->invalidate(supplierDetailProvider(id));
    container->invalidate(suppliersPageProvider);
}

// Asks, deletes, then tells the result. Up to the answer the page has to stay open for anything to
// happen; after a yes the delete runs on to its end even if the page closes.
QCoro::Task<> SupplierDetailScreen::confirmDelete(QPointer<SupplierDetailScreen> self)
{
    if (!self) {
        co_return;
    }
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    // Made before any wait and kept as a copy, because the messages at the end may be needed when
    // the screen no longer exists.
    const AppLocalizations l10n = AppLocalizations::of(*container);
    Confirmation question;
    question.title = l10n.t(QStringLiteral("Delete supplier?"));
    question.text = l10n.t(QStringLiteral("“%1” will be permanently removed."))
                        .arg(localizedTextOf(self->record(), "name", l10n.lang()));
    question.noLabel = l10n.t(QStringLiteral("Cancel"));
    question.yesLabel = l10n.t(QStringLiteral("Delete"));
    question.yesColour = palette::error;
    auto asking = askConfirmation(self, question);
    const bool yes = co_await std::move(asking);
    if (!self || !containerAlive || !yes) {
        co_return;
    }
    // From here on the api, the id, the path and the texts are locals, and the two request lambdas
    // capture them by value, so neither needs the screen.
    const SuppliersApi api = container->read(suppliersApiProvider);
    const qint64 id = self->id_;
    const QString checking = l10n.t(QString::fromUtf8(kDeleteCheckingMessage));
    const QString path = QStringLiteral("suppliers/%1").arg(id);
    const ApiClient client = container->read(apiClientProvider);
    // Stays empty as long as the delete counts as done; the steps after the try block choose
    // between success and failure by this alone.
    std::optional<QString> failure;
    try {
        // Read first; after a lost answer the supplier read back gone (404) is the success, and
        // a 404 on the send is too.
        auto deleting = deleteRecordOnce(
            container, path, [api, id]() { return api.destroy(id); }, [client, path]() { return readRecordOrGone(client, path); },
            [self, container, containerAlive, checking]() {
                if (self && containerAlive) {
                    showFloatingMessage(*container, checking, palette::onSurface);
                }
            });
        co_await std::move(deleting);
    } catch (const WriteUnderway &) {
        // Its last write has not settled: nothing new goes out until it has.
        if (containerAlive) {
            showFloatingMessage(*container, checking, palette::onSurface);
        }
        co_return;
    } catch (const ApiException &e) {
        // Told plainly: the cloud's own message for a refusal, never a transport text.
        const QString text = cloudFailureText(std::current_exception());
        // When the outcome is unknown the text stands alone: putting "Delete failed:" before it
        // would claim something that has not been established.
        failure = e.outcomeUnknown() ? text : l10n.t(QStringLiteral("Delete failed:")) + QLatin1Char(' ') + text;
    } catch (...) {
        // Not checked (the read first failed), or the till closing.
        failure = cloudFailureText(std::current_exception());
    }
    if (!failure && containerAlive) {
        // The lists read again, also when this page was left meanwhile.
        container->invalidate(suppliersPageProvider);
        invalidateResourcePages(*container);
    }
    if (!containerAlive) {
        co_return;
    }
    // Told also when the page went meanwhile: its own read may have found the supplier gone
    // and closed it while this delete was still being checked.
    withdrawFloatingMessage(*container, checking);
    // The page stays open after a failure, so the user can try again; only a success goes on to
    // close it.
    if (failure) {
        showFloatingMessage(*container, *failure, palette::error);
        co_return;
    }
    // closeWhenGone() or the Back button may have closed the page while the delete was being
    // checked, so the flag keeps it from being closed twice.
    if (self && !self->leaving_) {
        self->leaving_ = true;
        closeResourcePage(*container, self);
    }
    // Shown through the container and not through the page, which has just been closed.
    showFloatingMessage(*container, l10n.t(QStringLiteral("Supplier deleted")), palette::success);
}

void openSupplierDetail(ProviderContainer &container, QWidget *screen, qint64 id, Json initial)
{
    // The record passed in fills the title and the identity card until the full one has been read.
    showResourcePage(container, screen, new SupplierDetailScreen(container, id, std::move(initial)));
}

// --- RecordPurchasePaymentDialog ---------------------------------------------------------------

RecordPurchasePaymentDialog::RecordPurchasePaymentDialog(ProviderContainer &container, qint64 supplierId, Json purchase,
                                                         QWidget *parent)
    : PaymentDialogFrame(container, parent), container_(container), supplierId_(supplierId), purchase_(std::move(purchase))
{
    setObjectName(QStringLiteral("recordPurchasePaymentDialog"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // A first limit, set again further down once the width of the scroll bar is known.
    setCardMaximumSize(kPurchasePaymentDialogWidth + 48, QWIDGETSIZE_MAX);
    QVBoxLayout *outer = cardLayout();
    outer->setContentsMargins(24, 20, 16, 14);
    outer->setSpacing(12);
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(l10n.t(QStringLiteral("Record payment")));
    outer->addWidget(title);

    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("purchasePaymentForm"));
    form->setStyleSheet(QStringLiteral("QWidget#purchasePaymentForm { background: white; }"));
    form->setFixedWidth(kPurchasePaymentDialogWidth);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(6);

    // The purchase's reference and what is due share one line: the form, an error line
    // included, then fits a 768-high screen without scrolling.
    auto *dueRow = new QHBoxLayout();
    dueRow->setSpacing(4);
    const QString reference = jsonTextOf(purchase_, "reference_number");
    // With a reference the stretch goes between it and the amount due, which moves the amount to
    // the far end of the line; without one the stretch comes last and the amount stays at the
    // start.
    if (!reference.isEmpty()) {
        QLabel *referenceLabel = supplierAmountLabel(form, 15, QFont::Bold, palette::onSurface, reference);
        referenceLabel->setObjectName(QStringLiteral("paymentReferenceNumber"));
        dueRow->addWidget(referenceLabel);
        dueRow->addStretch(1);
    }
    QLabel *dueCaption = styledLabel(form, 14, QFont::Normal, palette::error, false);
    dueCaption->setText(l10n.t(QStringLiteral("Due")) + QStringLiteral(": "));
    QLabel *due = supplierAmountLabel(form, 14, QFont::Bold, palette::error, supplierMoneyText(jsonFind(purchase_, "due")));
    due->setObjectName(QStringLiteral("paymentDue"));
    dueRow->addWidget(dueCaption);
    dueRow->addWidget(due);
    if (reference.isEmpty()) {
        dueRow->addStretch(1);
    }
    column->addLayout(dueRow);

    // Adds the label to the form right away, so each call has to stand directly before the lines
    // that add its field.
    const auto caption = [&](const QString &text) {
        QLabel *label = styledLabel(form, 13, QFont::DemiBold, palette::onSurface);
        label->setText(text);
        column->addWidget(label);
        return label;
    };
    caption(l10n.t(QStringLiteral("Amount")));
    // Filled in with the whole amount due, so that paying in full needs no typing.
    amount_ = new QLineEdit(supplierEditableAmount(jsonFind(purchase_, "due")), form);
    amount_->setObjectName(QStringLiteral("paymentAmount"));
    amount_->setLayoutDirection(Qt::LeftToRight);
    // Its figures read left to right from the start of the line, as the fields under it: at the
    // right in Arabic.
    typeFromLineStart(amount_);
    // Only a hint to an on-screen keyboard; it does not restrict what can be typed, so submit()
    // parses the text itself.
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->setMinimumHeight(kTouchTarget);
    connect(amount_, &QLineEdit::returnPressed, this, &RecordPurchasePaymentDialog::submit);
    column->addWidget(amount_);
    amountErrorLabel_ = styledLabel(form, 12, QFont::Normal, palette::error);
    amountErrorLabel_->setObjectName(QStringLiteral("paymentAmountError"));
    // The actions stay put when it shows.
    keepLineRoom(amountErrorLabel_, l10n.t(QStringLiteral("More than the amount due")));
    column->addWidget(amountErrorLabel_);

    caption(l10n.t(QStringLiteral("Payment method")));
    method_ = new QComboBox(form);
    method_->setObjectName(QStringLiteral("paymentMethod"));
    method_->setMinimumHeight(kTouchTarget);
    // Lets the field take focus by Tab or click but not by the mouse wheel, as a combo box
    // otherwise would.
    method_->setFocusPolicy(Qt::StrongFocus);
    // The value sent is stored as the item's data, apart from its translated text, and submit()
    // reads that data. The first entry, cash, is the one selected at the start.
    for (const auto &[label, value] : std::vector<std::pair<const char *, const char *>>{
             {"Cash", "cash"}, {"Card", "card"}, {"Bank transfer", "bank_transfer"}, {"Cheque", "cheque"}, {"Other", "other"}}) {
        method_->addItem(l10n.t(QString::fromLatin1(label)), QString::fromLatin1(value));
    }
    column->addWidget(method_);

    caption(optionalLabel(l10n, "Reference"));
    reference_ = new QLineEdit(form);
    reference_->setObjectName(QStringLiteral("paymentReference"));
    reference_->setMinimumHeight(kTouchTarget);
    column->addWidget(reference_);
    caption(optionalLabel(l10n, "Notes"));
    notes_ = new QLineEdit(form);
    notes_->setObjectName(QStringLiteral("paymentNotes"));
    notes_->setMinimumHeight(kTouchTarget);
    column->addWidget(notes_);
    caption(optionalLabel(l10n, "Payment date"));
    paidAt_ = new DateField(form);
    paidAt_->setObjectName(QStringLiteral("paymentDate"));
    paidAt_->setMinimumHeight(kTouchTarget);
    column->addWidget(paidAt_);

    errorLabel_ = styledLabel(form, 13, QFont::Normal, palette::error);
    errorLabel_->setObjectName(QStringLiteral("paymentError"));
    column->addWidget(errorLabel_);
    column->addStretch(1);
    // As high as the form, an error line under a field included: the dialog scrolls only in a
    // window too short for it.
    QScrollArea *scroll = contentHighScrollArea(form, card());
    scroll->setObjectName(QStringLiteral("purchasePaymentScroll"));
    // Room for the form and, beside it, the scroll bar of a short window (at the left in
    // Arabic): the bar never covers the inputs.
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    // The form's width, a gap of 8 and the bar. The card's limit below is 40 more, which is the 24
    // and 16 of its side margins: with a bar 12 wide the scroll area gets 400 and the card 440.
    scroll->setMinimumWidth(kPurchasePaymentDialogWidth + 8 + bar);
    setCardMaximumSize(kPurchasePaymentDialogWidth + 48 + bar, QWIDGETSIZE_MAX);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: white;"));
    outer->addWidget(scroll, 1);

    QHBoxLayout *actions = paymentActions(l10n.t(QStringLiteral("Cancel")), l10n.t(QStringLiteral("Record payment")),
                                          [this] { submit(); });
    outer->addLayout(actions);
    // Enter sends from the amount; no button of the dialog takes it as its default.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Run once with no errors set: it hides the two error lines and gives the scroll area its
    // first height.
    renderErrors();
}

void RecordPurchasePaymentDialog::showEvent(QShowEvent *event)
{
    PaymentDialogFrame::showEvent(event);
    amount_->setFocus(Qt::PopupFocusReason);
    // The proposed amount is selected, so that the first figure typed replaces it instead of being
    // added to it.
    amount_->selectAll();
}

// Called by the action button and by Enter in the amount. It checks the amount here, builds the
// request and passes it to sendPayment(); a failure comes back through paymentFailed().
void RecordPurchasePaymentDialog::submit()
{
    // The check matters for a second Enter or press while the first payment is still under way,
    // which would otherwise send it again.
    if (isSaving()) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::optional<double> amount = parseFiniteNumber(amount_->text());
    // With 50 due, 50 passes while 0, a negative number, 50.01 and text that is no number are
    // stopped here. If the amount due reads as 0 there is no upper limit, and the amount goes out
    // as typed.
    const double due = supplierAmountOf(jsonFind(purchase_, "due"));
    amountError_.reset();
    if (!amount || *amount <= 0) {
        amountError_ = l10n.t(QStringLiteral("Enter a valid amount"));
    } else if (due > 0 && *amount > due) {
        amountError_ = l10n.t(QStringLiteral("More than the amount due"));
    }
    if (amountError_) {
        renderErrors();
        return;
    }
    // The message of an earlier attempt is cleared before the new one is sent, so it is not read
    // as the answer to this one.
    error_.reset();
    renderErrors();

    Json body = Json::object();
    body["amount"] = expenseNumberJson(*amount);
    const QString method = method_->currentData().toString();
    body["method"] = toJson(method.isEmpty() ? QStringLiteral("cash") : method);
    const QString reference = reference_->text().trimmed();
    // Reference, notes and date are left out of the request when blank, rather than sent as empty
    // texts. Spaces alone count as blank.
    if (!reference.isEmpty()) {
        body["reference"] = toJson(reference);
    }
    const QString notes = notes_->text().trimmed();
    if (!notes.isEmpty()) {
        body["notes"] = toJson(notes);
    }
    if (paidAt_->date()) {
        body["paid_at"] = toJson(isoDay(*paidAt_->date()));
    }
    // What the write needs is copied out here. The lambdas handed to sendPayment() capture these
    // copies and not the dialog, so they do not depend on it staying open.
    const SuppliersApi api = container_.read(suppliersApiProvider);
    // Kept as the Json value it came as, for the request; the text form below serves the write's
    // path and the search in readPurchase().
    const Json id = purchase_.value("id", Json());
    const qint64 supplierId = supplierId_;
    const QString wanted = jsonTextOf(purchase_, "id");
    // The purchase as the cloud gives it lists no payments: its payment shows in the drop of
    // what is due, made of its amount and of no choice of this till's other payments still open
    // on it.
    sendPayment(Write{QStringLiteral("purchases/") + wanted, body, [api, id, body]() { return api.recordPayment(id, body); },
                      [api, supplierId, wanted]() { return readPurchase(api, supplierId, wanted); }, QString(),
                      [](const Json &purchase) { return supplierAmountOf(jsonFind(purchase, "due")); }});
}

void RecordPurchasePaymentDialog::savingChanged(bool saving)
{
    // With the inputs off, the dialog goes on showing what was sent until the outcome is known.
    for (QWidget *input : std::initializer_list<QWidget *>{amount_, method_, reference_, notes_, paidAt_}) {
        input->setEnabled(!saving);
    }
    showActionsSaving(saving);
}

// Sets one of the two error lines and clears the other. A text already worded for the user wins;
// only without one is the exception looked at, and then it must not be null, because it is
// rethrown.
void RecordPurchasePaymentDialog::paymentFailed(std::exception_ptr failure, std::optional<QString> told)
{
    amountError_.reset();
    error_ = std::move(told);
    if (error_) {
        renderErrors();
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        // A refusal that names the amount goes under that field. One without a message for it goes
        // to the general line at the foot of the form.
        amountError_ = apiFieldError(e, "amount");
        if (!amountError_) {
            error_ = e.message();
        }
    } catch (...) {
        error_ = describeException(failure);
    }
    renderErrors();
}

// The two optional texts are the state and the labels only mirror them, so callers set or clear
// the texts first and then call this.
void RecordPurchasePaymentDialog::renderErrors()
{
    amountErrorLabel_->setText(amountError_.value_or(QString()));
    amountErrorLabel_->setVisible(amountError_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    // The dialog grows with its messages (up to a height where the form scrolls), so that an
    // error line is never hidden below the fold.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("purchasePaymentScroll")); scroll && scroll->widget()) {
        // The form is measured only after the labels were shown or hidden, so that its height
        // counts them. A form 480 high gets a scroll area of at least 480; one of 560 gets 520,
        // beyond which it may scroll.
        scroll->widget()->adjustSize();
        scroll->setMinimumHeight(std::min(scroll->widget()->sizeHint().height(), 520));
    }
}

} // namespace corvane
