/*
 * Takes the cart from a pressed button to a finished order: it asks for a missing customer or a
 * delivery zone, submits, prints the kitchen tickets and ends with the payment or a message.
 * SubmitFlow::run keeps a second run out, and flow does the work on copies and guarded pointers,
 * because screen and container can go away during an await. A submit stopped over a changed cart
 * leads to a question, and the answer decides whether the loop submits again. Questions and
 * payment are reached through SubmitHooks. The free functions put differences, open changes, zone
 * fees and order types into words.
 */
#include "ui/register/submit_flow.h"

#include "core/provider.h"
#include "data/pos/cart_differences.h"
#include "data/pos/open_cart_changes.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/pos/register_cache_store.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/sessions/register_sessions.h"
#include "ui/l10n/app_localizations.h"
#include "ui/receipt/bill_print.h"
#include "ui/receipt/kitchen_print.h"
#include "ui/format/money.h"
#include "ui/register/menu_panel.h"
#include "ui/register/option_lines.h"
#include "ui/register/pos_actions.h"
#include "ui/theme/theme.h"
#include "data/remote/write_outcome.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// --- default hooks ---------------------------------------------------------------------------

// The customer picker of the register actions (it attaches the customer itself).
QCoro::Task<> pickCustomer(ProviderContainer *container, QWidget *context)
{
    // PosActions lives in this coroutine's frame until the picker has ended; handing its task back
    // without awaiting it would destroy the object too early. Nothing is returned, so flow reads
    // the register state again to see whether a customer is there.
    PosActions actions(*container, context);
    auto picking = actions.selectCustomer(true);
    co_await std::move(picking);
}

// The payment of the register actions: dialog, payment and bill.
QCoro::Task<> collectWithActions(ProviderContainer *container, QWidget *context, QString reference)
{
    // As above, the object has to outlive the awaited task. How the payment ended is not passed
    // on, so flow finishes the same way whatever came of it.
    PosActions actions(*container, context);
    auto paying = actions.collectPayment(reference);
    co_await std::move(paying);
}

// The question asked when the order the cloud made was not the cart shown.
QCoro::Task<bool> askGoOnWithChangedCart(ProviderContainer *container, QWidget *context, QString goOn, QString text)
{
    const AppLocalizations l10n = AppLocalizations::of(*container);
    // The context comes out of a guarded pointer and can be null by now; the question then opens
    // without a parent window.
    auto asking = askConfirmation(context ? context->window() : nullptr,
                                  Confirmation{l10n.t(QStringLiteral("The cart changed")), text, nullptr,
                                               l10n.t(QStringLiteral("Cancel")), goOn, palette::success});
    co_return co_await std::move(asking);
}

// A button shows its label as written: a single "&" would mark the next letter as a shortcut.
QString asWritten(const QString &label)
{
    // Works on a copy: "Pay & Fire" becomes "Pay && Fire", which a button paints with one
    // ampersand.
    return QString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

constexpr int kChangedCartDialogWidth = 560;

// The question asked when the cloud's cart was not the one shown.
QCoro::Task<ChangedCartAnswer> changedCartDialog(ProviderContainer *container, QWidget *context, ChangedCartQuestion question)
{
    // This is a plain function that returns the dialog's task, not a coroutine, so its parameters
    // end with the return. That is why the listener below copies `stands` instead of referring to
    // `question`.
    const AppLocalizations l10n = AppLocalizations::of(*container);
    auto *dialog = new ChangedCartDialog(l10n, question, context ? context->window() : nullptr);
    if (question.stands) {
        // What it asks about landed (or the cart moved) while it is open: it goes, and is asked
        // anew in the new terms before any answer acts.
        const auto follow = [dialog, stands = question.stands]() {
            // A hidden dialog is left alone: once it has been answered and closed, a late change
            // must not turn that answer into a withdrawal.
            if (dialog->isVisible() && !stands()) {
                dialog->withdraw();
            }
        };
        // Both sources are followed because the `stands` that flow supplies reads both: the open
        // writes for the stage of the named changes, the register state for the content of the
        // cart.
        container->listen(openWritesProvider, dialog, [follow](const OpenWrites &) { follow(); });
        container->listen(posControllerProvider, dialog, [follow](const AsyncValue<PosState> &) { follow(); });
    }
    return dialogAnswer(dialog, [](ChangedCartDialog &d) { return d.answer(); });
}

// The delivery zone dialog: one card per zone (the customer's zone marked), each with its fee,
// and Cancel.
QCoro::Task<std::optional<Json>> zoneDialog(ProviderContainer *container, QWidget *context, std::vector<Json> zones,
                                            std::optional<qint64> customerZone)
{
    const AppLocalizations l10n = AppLocalizations::current();
    // Worked out before the cards, in the order of `zones`, so that fees[i] belongs to zones[i].
    std::vector<QString> fees;
    for (const Json &zone : zones) {
        fees.push_back(deliveryZoneFee(zone, *container));
    }
    auto *dialog = new DialogFrame(context ? context->window() : nullptr, DialogFrame::Placement::centre, true);
    dialog->setWindowTitle(l10n.t(QStringLiteral("Which area is it going to?")));
    dialog->setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    auto *column = dialog->cardLayout();
    auto *title = new QHBoxLayout;
    title->addWidget(iconLabel(appIcon(QStringLiteral("store"), palette::primary), 24, dialog));
    auto *heading = plainLabel(dialog);
    heading->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    heading->setText(l10n.t(QStringLiteral("Which area is it going to?")));
    title->addWidget(heading, 1);
    column->addLayout(title);
    auto *hint = plainLabel(dialog);
    hint->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
    hint->setText(l10n.t(QStringLiteral("The zone sets the delivery fee added to this order.")));
    hint->setFixedWidth(380);
    column->addWidget(hint);
    auto *scroll = new QScrollArea(dialog);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *cards = new QWidget(scroll);
    auto *list = new QVBoxLayout(cards);
    list->setContentsMargins(0, 0, 0, 0);
    // Shared by the click handlers of the cards and the reader of the answer, so it lives as long
    // as either of them holds it.
    auto chosen = std::make_shared<std::optional<Json>>();
    QPushButton *marked = nullptr;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const Json &zone = zones[i];
        // The first test matters: two empty optionals compare equal, so without it a customer with
        // no zone would mark every zone that has no readable id.
        const bool mine = customerZone && jsonWhole(zone.value("id", Json())) == customerZone;
        const QString &feeText = fees[i];
        auto *card = new QPushButton(cards);
        card->setObjectName(QStringLiteral("deliveryZoneCard"));
        card->setMinimumHeight(kTouchTarget + 4);
        // One arg() call with three values fills the places in a single pass, so a "%3" inside a
        // zone's name is not taken for a place.
        card->setText(QStringLiteral("%1  %2    %3").arg(mine ? QStringLiteral("◉") : QStringLiteral("○"), jsonTextOf(zone, "name"), feeText));
        card->setStyleSheet(mine ? QStringLiteral("QPushButton { text-align: left; background: rgba(245,124,0,0.08); border: 1px solid %1; border-radius: 10px; }")
                                       .arg(palette::primary.name())
                                 : QStringLiteral("QPushButton { text-align: left; background: white; border: 1px solid %1; border-radius: 10px; }")
                                       .arg(palette::outline.name()));
        QObject::connect(card, &QPushButton::clicked, dialog, [dialog, chosen, zone] {
            *chosen = zone;
            dialog->accept();
        });
        list->addWidget(card);
        // Should two zones carry the customer's id, both are marked but the first one gets the
        // keyboard.
        if (mine && !marked) {
            marked = card;
        }
    }
    list->addStretch(1);
    scroll->setWidget(cards);
    column->addWidget(scroll, 1);
    auto *cancel = new QPushButton(l10n.t(QStringLiteral("Cancel")), dialog);
    cancel->setProperty("textButton", true);
    cancel->setMinimumHeight(kTouchTarget);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignTrailing);
    auto answer = dialogAnswer(dialog, [chosen](DialogFrame &shown) -> std::optional<Json> {
        // Only an accepted dialog hands back a zone. Cancel and other ways of closing it give
        // none, which flow takes as the end of the submit.
        return shown.result() == QDialog::Accepted ? *chosen : std::nullopt;
    });
    // The keyboard starts on the customer's zone; nothing is chosen until Enter presses it.
    if (marked) {
        marked->setFocus(Qt::OtherFocusReason);
    }
    co_return co_await std::move(answer);
}

} // namespace

// Stacks title, message, the list of changes, the question and the buttons. Cancel only rejects
// and leaves answer_ as it started; the other buttons write answer_ themselves. The texts arrive
// finished in `question`, apart from the title and the button wording added here.
ChangedCartDialog::ChangedCartDialog(const AppLocalizations &l10n, const ChangedCartQuestion &question, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true)
{
    setObjectName(QStringLiteral("changedCartDialog"));
    setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    setCardMaximumSize(kChangedCartDialogWidth, QWIDGETSIZE_MAX);
    QVBoxLayout *column = cardLayout();
    column->setContentsMargins(24, 20, 16, 14);
    column->setSpacing(10);
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(l10n.t(QStringLiteral("The cart changed")));
    column->addWidget(title);
    QLabel *message = styledLabel(card(), 14, QFont::Normal, palette::secondaryText);
    message->setText(question.message);
    column->addWidget(message);
    if (!question.lines.isEmpty()) {
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("changedCartLines"));
        auto *lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        for (const QString &text : question.lines) {
            QLabel *line = styledLabel(list, 14, QFont::DemiBold, palette::onSurface);
            line->setText(QStringLiteral("• ") + text);
            lines->addWidget(line);
        }
        // The list is the one part of the column with a stretch, so spare height goes to it and a
        // long list scrolls instead of pushing the buttons away.
        column->addWidget(contentHighScrollArea(list, card()), 1);
    }
    QLabel *ask = styledLabel(card(), 14, QFont::Normal, palette::onSurface);
    ask->setText(question.question);
    column->addWidget(ask);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton *cancel = textButton(palette::primary, card());
    cancel->setObjectName(QStringLiteral("noButton"));
    cancel->setText(asWritten(l10n.t(QStringLiteral("Cancel"))));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    // The filled button is the suggested way on. For "Pay & Fire" with a put-back on offer the row
    // reads "Cancel", "Pay & Fire as it stands", "Put back and Pay & Fire", the last one filled;
    // without it, "Cancel" and a filled "Pay & Fire".
    QPushButton *asItStands = question.putBack ? textButton(palette::primary, card()) : filledButton(palette::success, card());
    asItStands->setObjectName(QStringLiteral("asItStandsButton"));
    asItStands->setText(asWritten(question.putBack ? l10n.t(QStringLiteral("%1 as it stands")).arg(question.goOn) : question.goOn));
    connect(asItStands, &QPushButton::clicked, this, [this] {
        // Written before accept(), because closing the dialog is what lets the waiting side read
        // the answer.
        answer_ = ChangedCartAnswer::asItStands;
        accept();
    });
    actions->addWidget(asItStands);
    // The keyboard starts on Cancel, or on the put-back button where there is one, and not on "as
    // it stands": an Enter pressed by reflex must not submit a cart the cashier has not looked at.
    keyboard_ = cancel;
    if (question.putBack) {
        QPushButton *putBack = filledButton(palette::success, card());
        putBack->setObjectName(QStringLiteral("putBackButton"));
        putBack->setText(asWritten(l10n.t(QStringLiteral("Put back and %1")).arg(question.goOn)));
        connect(putBack, &QPushButton::clicked, this, [this] {
            answer_ = ChangedCartAnswer::putBack;
            accept();
        });
        actions->addWidget(putBack);
        keyboard_ = putBack;
    }
    column->addLayout(actions);
}

void ChangedCartDialog::showEvent(QShowEvent *event)
{
    // The base class has its turn first, so that the focus chosen here is the one that stays.
    DialogFrame::showEvent(event);
    keyboard_->setFocus(Qt::PopupFocusReason);
}

QStringList cartDifferenceLines(const AppLocalizations &l10n, const std::vector<CartDifference> &differences, bool ofOrder)
{
    using What = CartDifference::What;
    // The whole sentence is one translation key, so a language can reorder its parts. A quantity
    // of 2 for "Tea" that the other side lacks reads "Tea: 2 shown, none in the cloud".
    const QString format = l10n.t(ofOrder ? QStringLiteral("%1: %2 shown, %3 in the order") : QStringLiteral("%1: %2 shown, %3 in the cloud"));
    const QString none = l10n.t(QStringLiteral("none"));
    QStringList lines;
    for (const CartDifference &difference : differences) {
        QString label;
        switch (difference.what) {
        case What::quantity:
        case What::charge:
            label = l10n.name(difference.name);
            break;
        case What::price:
            label = l10n.t(QStringLiteral("Price of %1")).arg(l10n.name(difference.name));
            break;
        case What::discount:
            label = l10n.t(QStringLiteral("Discount"));
            break;
        case What::voucher:
            label = l10n.t(QStringLiteral("Voucher"));
            break;
        case What::customer:
            label = l10n.t(QStringLiteral("Customer"));
            break;
        case What::orderType:
            label = l10n.t(QStringLiteral("Order type"));
            break;
        case What::subTotal:
            label = l10n.t(QStringLiteral("Subtotal"));
            break;
        case What::total:
            label = l10n.t(QStringLiteral("Total"));
            break;
        }
        // An empty text stands for a side that has no such value. Order types arrive as codes such
        // as "dine_in" and go through their label; the other kinds are already fit to show.
        const auto value = [&](const QString &text) {
            if (text.isEmpty()) {
                return none;
            }
            return difference.what == What::orderType ? l10n.t(orderTypeLabel(text)) : text;
        };
        lines << format.arg(label, value(difference.shown), value(difference.cloud));
    }
    return lines;
}

// Turns one recorded cart change into a phrase for the question's list, choosing by its "change"
// code. A product "Tea" added twice with the option line "Large" reads "Tea (Large) ×2". A missing
// name leaves its place empty, and a missing quantity counts as 1.
QString cartChangeWords(const AppLocalizations &l10n, const Json &described)
{
    const QString change = jsonTextOf(described, "change");
    const Json *nameValue = jsonValue(described, "name");
    const QString name = nameValue ? l10n.name(jsonText(*nameValue)) : QString();
    const Json value = described.value("value", Json());
    if (change == QLatin1String("addLine")) {
        const QStringList options = itemOptionLines(described.value("options", Json()), l10n);
        const QString product = options.isEmpty() ? name : name + QStringLiteral(" (") + options.join(QStringLiteral(", ")) + QLatin1Char(')');
        return l10n.t(QStringLiteral("%1 ×%2")).arg(product, jsonText(described.value("qty", Json(1))));
    }
    if (change == QLatin1String("lineQty")) {
        return l10n.t(QStringLiteral("Quantity %1 of %2")).arg(jsonText(value), name);
    }
    if (change == QLatin1String("removeLine")) {
        return l10n.t(QStringLiteral("Removal of %1")).arg(name);
    }
    if (change == QLatin1String("lineNote")) {
        return l10n.t(QStringLiteral("Note of %1")).arg(name);
    }
    if (change == QLatin1String("lineTakeaway")) {
        return l10n.t(QStringLiteral("Takeaway mark of %1")).arg(name);
    }
    if (change == QLatin1String("linePrice")) {
        // A value that is not a number gets words in place of the amount. The precision falls back
        // to 2 in two steps: value() covers a missing key, value_or() one that is not a whole
        // number.
        const std::optional<double> price = jsonNumber(value);
        const QString text = price ? money(*price, jsonTextOf(described, "currency"),
                                           int(jsonWhole(described.value("precision", Json(2))).value_or(2)))
                                   : l10n.t(QStringLiteral("Own price"));
        return l10n.t(QStringLiteral("Price %1 of %2")).arg(text, name);
    }
    if (change == QLatin1String("discount")) {
        return l10n.t(QStringLiteral("Discount %1")).arg(name);
    }
    if (change == QLatin1String("removeDiscount")) {
        return l10n.t(QStringLiteral("Discount removal"));
    }
    if (change == QLatin1String("customer")) {
        return l10n.t(QStringLiteral("Customer %1")).arg(name);
    }
    if (change == QLatin1String("removeCustomer")) {
        return l10n.t(QStringLiteral("Customer removal"));
    }
    if (change == QLatin1String("orderType")) {
        // Two steps: orderTypeLabel turns the code into the English label, and that label is the
        // key for the translation.
        return l10n.t(QStringLiteral("Order type %1")).arg(l10n.t(orderTypeLabel(jsonText(value))));
    }
    if (change == QLatin1String("deliveryZone")) {
        return l10n.t(QStringLiteral("Delivery zone %1")).arg(name);
    }
    if (change == QLatin1String("voucher")) {
        return l10n.t(QStringLiteral("Voucher %1")).arg(name);
    }
    if (change == QLatin1String("clear")) {
        return l10n.t(QStringLiteral("Clear of the whole cart"));
    }
    // A code not listed above gives an empty text, not an error.
    return QString();
}

QString deliveryZoneFee(const Json &zone, ProviderContainer &container)
{
    const Json *fee = jsonValue(zone, "fee");
    // Only a plain fee is formatted here with the register's currency and precision. An object, a
    // missing fee or one that is not a number goes to moneyText as it came, which therefore has to
    // cope with a null pointer.
    const std::optional<double> amount = fee && !fee->is_object() ? jsonNumber(*fee) : std::nullopt;
    if (!amount) {
        return moneyText(fee);
    }
    const auto state = currentPosState(container);
    // Without a register state the amount is still formatted, just with no currency.
    const QString currency = state ? jsonTextOf(state->configMap(), "currency").toUpper() : QString();
    return money(*amount, currency, container.read(currencyPrecisionProvider));
}

// Gives the English label, which is also the translation key, so callers pass it through l10n.t.
// "dine_in" gives "Dine-In"; an unknown or empty type falls back to "Takeaway".
QString orderTypeLabel(const QString &type)
{
    static const std::vector<std::pair<QString, QString>> labels{
        {QStringLiteral("takeaway"), QStringLiteral("Takeaway")},   {QStringLiteral("dine_in"), QStringLiteral("Dine-In")},
        {QStringLiteral("pick_up"), QStringLiteral("Pick-up")},     {QStringLiteral("delivery"), QStringLiteral("Delivery")},
        {QStringLiteral("drive_thru"), QStringLiteral("Drive-Thru")}, {QStringLiteral("pre_order"), QStringLiteral("Pre-Order")},
        {QStringLiteral("catering"), QStringLiteral("Catering")},
    };
    for (const auto &[value, label] : labels) {
        if (value == type) {
            return label;
        }
    }
    return QStringLiteral("Takeaway");
}

// The context is also the QObject parent, so this object goes when the widget goes; flow therefore
// refers to it through a QPointer. The hooks are filled by position and have to keep the order of
// the fields in SubmitHooks. The empty second place is set in the body.
SubmitFlow::SubmitFlow(ProviderContainer &container, QWidget *context)
    : QObject(context), container_(container), context_(context),
      hooks_{pickCustomer, nullptr, collectWithActions, changedCartDialog, askGoOnWithChangedCart}
{
    // This hook's signature carries no container, yet zoneDialog needs one for the fees, so the
    // lambda brings its address along.
    hooks_.chooseZone = [container = &container_](QWidget *context, std::vector<Json> zones, std::optional<qint64> customerZone) {
        return zoneDialog(container, context, std::move(zones), customerZone);
    };
}

// Either function may be left empty; both are tested before use. `read` is called once as a run
// starts, `clear` only after an order came back with a reference while the register is still on
// screen.
void SubmitFlow::setNotesAccess(std::function<QString()> read, std::function<void()> clear)
{
    readNotes_ = std::move(read);
    clearNotes_ = std::move(clear);
}

void SubmitFlow::setBusy(bool busy)
{
    // The signal goes out on a real change only, so listeners do not hear the same state twice.
    if (busy_ != busy) {
        busy_ = busy;
        emit busyChanged(busy);
    }
}

// A call while another run is going returns at once and is not queued. Nothing of `this` is
// touched after the await, because the object may have been destroyed meanwhile; flow resets the
// busy state through its guarded pointer.
QCoro::Task<> SubmitFlow::run(QString action)
{
    if (busy_) {
        co_return;
    }
    // Busy before the first await: a double tap or a shortcut meanwhile finds it set.
    setBusy(true);
    // The notes are read here, once: what is typed later is not part of this order, and a repeated
    // submit sends the same text.
    auto running = flow(QPointer<SubmitFlow>(this), &container_, context_, hooks_, std::move(action),
                        readNotes_ ? readNotes_() : QString());
    co_await std::move(running);
}

// All it needs comes in as parameters, as the coroutine can outlive the SubmitFlow and its widget.
// Steps 2 and 3 can end it before anything is sent. The loop then submits until an attempt
// succeeds, fails or is given up, and failures are told after it.
QCoro::Task<> SubmitFlow::flow(QPointer<SubmitFlow> self, ProviderContainer *container, QPointer<QWidget> context,
                               SubmitHooks hooks, QString action, QString notes)
{
    const AppLocalizations l10n = AppLocalizations::of(*container);
    // Checked after every await: once the till's container is gone the flow ends untouched.
    const QPointer<QObject> containerAlive = container->guard();
    // Tests more than existence: a register that is still alive but hidden behind another page
    // must not open dialogs or show messages.
    const auto shown = [&self, &context] { return self && context && context->window() && context->isVisible(); };
    const auto snack = [&shown, &containerAlive, container](const QString &text, const QColor &colour) {
        if (containerAlive && shown()) {
            showFloatingMessage(*container, text, colour);
        }
    };
    // The early returns made while the container is still alive call this first, or the register
    // would stay busy.
    const auto done = [&self] {
        if (self) {
            self->setBusy(false);
        }
    };
    // Gives a copy of the state at this moment. It goes stale with the next await, so the steps
    // below call it again instead of keeping one.
    const auto current = [container]() -> std::optional<PosState> {
        const AsyncValue<PosState> value = container->read(posControllerProvider);
        return value.hasValue() ? std::optional<PosState>(value.value()) : std::nullopt;
    };
    // Holding an order skips the customer, the delivery zone and the kitchen tickets.
    const bool hold = action == QLatin1String(kHoldOrder);

    // 1. The order type and its label.
    const QString type = container->read(posOrderTypeProvider);
    const QString typeLabel = l10n.t(orderTypeLabel(type));

    // 2. A customer for delivery and pick-up.
    if (!hold && (type == QLatin1String("delivery") || type == QLatin1String("pick_up"))) {
        std::optional<PosState> state = current();
        if (!state || !state->customer()) {
            auto picking = hooks.selectCustomer(container, context.data());
            co_await std::move(picking);
            if (!containerAlive) {
                co_return;
            }
            // The hook returns nothing, so the state tells whether a customer was attached.
            // Without one the run ends before anything is submitted.
            state = current();
            if (!state || !state->customer()) {
                snack(l10n.t(QStringLiteral("This order needs a customer. Select one or add a new customer.")), palette::error);
                done();
                co_return;
            }
        }
    }

    // 3. The delivery zone.
    if (!hold && type == QLatin1String("delivery")) {
        const std::optional<PosState> state = current();
        std::vector<Json> zones;
        std::optional<qint64> customerZone;
        if (state) {
            const std::optional<qint64> branch = jsonWhole(state->configMap().value("branch_id", Json()));
            for (const Json &zone : state->configList("delivery_zones")) {
                const Json *zoneBranch = jsonValue(zone, "branch_id");
                // A zone without a branch serves every branch. At branch 3, zones with no branch
                // and with branch 3 stay and one of branch 5 drops out; if the register's own
                // branch is unknown, only zones without one stay.
                if (!zoneBranch || (branch && jsonWhole(*zoneBranch) == branch)) {
                    zones.push_back(zone);
                }
            }
            if (const auto customer = state->customer()) {
                customerZone = jsonWhole(customer->value("delivery_zone_id", Json()));
            }
        }
        // Asked only when there is a choice: with no zone or just one, the submit goes on without
        // setting any here.
        if (zones.size() >= 2) {
            if (!shown()) {
                done();
                co_return;
            }
            auto choosing = hooks.chooseZone(context.data(), zones, customerZone);
            const std::optional<Json> zone = co_await std::move(choosing);
            if (!containerAlive) {
                co_return;
            }
            if (!zone) {
                done();
                co_return;
            }
            // The id has to be stored as a JSON number too, not merely be readable as one;
            // otherwise the chosen zone is not set and the submit goes on.
            if (const auto id = jsonWhole(zone->value("id", Json())); id && zone->value("id", Json()).is_number()) {
                auto setting = container->notifier(posControllerProvider).setDeliveryZone(*id);
                co_await std::move(setting);
                if (!containerAlive) {
                    co_return;
                }
            }
        }
    }

    // While the engine waits for a cart change whose answer was lost, a notice says it checks;
    // told again as the wait goes on, it comes back after a message shown meanwhile.
    const QString checkingText = l10n.t(QString::fromUtf8(kWriteCheckingMessage));
    const auto checking = [&shown, &containerAlive, container, checkingText]() {
        if (containerAlive && shown()) {
            // The old notice goes first, so a repeated call replaces it instead of adding a second
            // one.
            withdrawFloatingMessage(*container, checkingText);
            showFloatingNotice(*container, checkingText, palette::amber);
        }
    };
    const auto withdrawChecking = [&containerAlive, container, checkingText]() {
        // Does not ask shown(): the notice has to go even if the register was hidden while the
        // engine was checking.
        if (containerAlive) {
            withdrawFloatingMessage(*container, checkingText);
        }
    };
    std::exception_ptr failure;
    try {
        // Each pass is one attempt to submit. `continue` is reached only after the cashier chose
        // to go on with a changed cart, and everything is read anew then, because the cart may be
        // another one by that time. Every other end of a pass leaves the loop.
        for (;;) {
            // 5. What the submit and the tickets need, taken now.
            PosController &controller = container->notifier(posControllerProvider);
            const std::optional<PosState> state = current();
            const std::optional<Json> table = container->read(posSelectedTableProvider);
            const std::vector<Json> lines = state ? state->items() : std::vector<Json>{};
            std::vector<Json> menuProducts;
            const AsyncValue<Json> menu = container->read(posMenuProvider);
            if (menu.hasValue()) {
                menuProducts = asMaps(jsonFind(menu.value(), "products"));
            }
            const std::optional<QString> tableName =
                table ? std::optional<QString>(jsonTextOf(*table, "name")) : std::nullopt;
            // Taken before the submit and used after it as well: how the order is finished follows
            // the mode it was sent in, even if the connection changes in between.
            const bool offline = state && state->offline;
            const bool editing = state && state->editingOrderId;

            // 6. Kitchen lines: an edited order sends only what grew.
            bool addition = false;
            std::vector<Json> kitchenLines;
            // Needs the baseline as well as the order id; an edited order without one sends all
            // its lines and is not printed as an addition.
            if (state && state->editingOrderId && state->editBaseline) {
                addition = true;
                for (const Json &line : lines) {
                    const qint64 qty = jsonWhole(line.value("qty", Json())).value_or(0);
                    const QString id = jsonTextOf(line, "id");
                    const auto base = state->editBaseline->find(id);
                    // With 2 in the baseline and 5 now, 3 go to the kitchen. A line missing from
                    // the baseline counts from 0, and an unchanged or reduced one gives 0 or less
                    // and is left out.
                    const qint64 added = qty - (base == state->editBaseline->end() ? 0 : base->second);
                    if (added > 0) {
                        Json copy = line;
                        copy["qty"] = added;
                        kitchenLines.push_back(copy);
                    }
                }
            } else {
                kitchenLines = lines;
            }

            // 7. The table goes with dine-in orders only.
            std::optional<qint64> tableId;
            // A table still selected from before is not sent with other order types.
            if (type == QLatin1String("dine_in") && table) {
                tableId = jsonWhole(table->value("id", Json()));
            }

            // 8. The submit.
            const std::optional<QString> offlineBefore = controller.lastOfflineOrderUuid();
            bool changed = false;
            // Why the submit stopped: its message and question, and the changes not seen in the
            // cloud that it is about (none when the cloud's cart is simply not the one shown).
            QString stopMessage;
            QString stopQuestion;
            std::vector<Json> unseen;
            std::optional<QString> reference;
            {
                // The failure is held back instead of handled in the catch, so that success, stop
                // and failure all pass the container check and the withdrawal of the notice before
                // it is thrown on.
                std::exception_ptr submitFailure;
                try {
                    auto submitting = controller.submit(action, type, notes, tableId, checking);
                    reference = co_await std::move(submitting);
                } catch (const CartChangedBeforeSubmit &stop) {
                    // Not a failure but a question to ask. `unseen` decides later which one:
                    // changes still left open, or a cart that differs from the one shown.
                    changed = true;
                    stopMessage = l10n.t(stop.message());
                    stopQuestion = l10n.t(QString::fromUtf8(stop.question()));
                    unseen = stop.unseen();
                } catch (...) {
                    submitFailure = std::current_exception();
                }
                if (!containerAlive) {
                    co_return;
                }
                withdrawChecking();
                if (submitFailure) {
                    std::rethrow_exception(submitFailure);
                }
            }
            if (changed) {
                // The register shows the cloud's cart now: the cashier looks at it before it goes.
                if (!shown()) {
                    // With the register gone nobody can answer, so nothing more is submitted and
                    // no message is shown.
                    break;
                }
                const QString goOn = l10n.t(action == QLatin1String(kPayAndFire)
                                                ? (editing ? QStringLiteral("Update & Pay") : QStringLiteral("Pay & Fire"))
                                                : action == QLatin1String(kSendToKitchen)
                                                      ? (editing ? QStringLiteral("Update Order") : QStringLiteral("Send To Kitchen"))
                                                      : QStringLiteral("Hold Order"));
                // The cart as it was before the submit, which is what the cashier saw. Both the
                // list of differences and the put-back work from it, also when the question is
                // asked again.
                const Json cartShown = state ? state->cart : Json();
                // Asked until an answer acts on what it was asked about: when the cart moved while
                // the question was open (a change it named landed meanwhile), it is asked again
                // with what the cart shows then.
                bool goOnSubmitting = false;
                for (bool asking = true; asking;) {
                    asking = false;
                    const std::optional<PosState> before = current();
                    // The cart this question is about; stands() compares later carts with it. It
                    // is taken anew on each round, so a repeated question is not measured against
                    // an old cart.
                    const Json seen = before ? cartSubstance(before->cart) : Json();
                    ChangedCartQuestion question{goOn, stopMessage, {}, stopQuestion, false, {}};
                    // Shared because stands() is created before the list is filled: a plain copy
                    // captured there would stay empty, and changes that have landed would go
                    // unnoticed.
                    auto numbers = std::make_shared<std::vector<quint64>>();
                    // What it was asked about still stands: the cart as it was, the changes it
                    // names still left open.
                    const auto stands = [container, current, seen, numbers]() {
                        const std::optional<PosState> now = current();
                        bool still = (now ? cartSubstance(now->cart) : Json()) == seen;
                        for (const quint64 number : *numbers) {
                            // A named change that is no longer found, or has left the leftOpen
                            // stage, makes the question out of date.
                            const std::optional<OpenCartChange> open = cartChangeNumbered(container->read(openWritesProvider), number);
                            still = still && open && open->stage == OpenCartChange::Stage::leftOpen;
                        }
                        return still;
                    };
                    // Two kinds of question. With unseen changes it names those, and no put-back
                    // is offered. Without them it lists the differences between the two carts and
                    // offers the put-back if the controller allows it.
                    if (!unseen.empty()) {
                        for (const Json &change : unseen) {
                            question.lines << cartChangeWords(l10n, change);
                            numbers->push_back(static_cast<quint64>(jsonWhole(change.value("number", Json(0))).value_or(0)));
                        }
                    } else {
                        // What differs from the cart the cashier saw, line by line.
                        question.lines = before ? cartDifferenceLines(l10n, cartDifferences(cartShown, before->cart), false) : QStringList();
                        question.putBack = container->notifier(posControllerProvider).canPutBack(cartShown);
                        // stopQuestion is already translated, so it is compared with the
                        // translated key. Only the standard question is reworded; another one
                        // brought by the stop stays as it is.
                        if (question.putBack && stopQuestion == l10n.t(QString::fromUtf8(kCartChangedQuestion))) {
                            question.question = l10n.t(QStringLiteral("Put the cart back as it was shown and charge that, or charge it as it shows now?"));
                        }
                    }
                    question.stands = stands;
                    auto questioning = hooks.askChangedCart(container, context.data(), question);
                    const ChangedCartAnswer answer = co_await std::move(questioning);
                    if (!containerAlive) {
                        co_return;
                    }
                    // Leaves goOnSubmitting false, which ends the outer loop as well. The cart
                    // stays as it shows now.
                    if (answer == ChangedCartAnswer::cancel) {
                        break;
                    }
                    // Read again: what it was asked about still stands? (Withdrawn, it did not.)
                    if (answer == ChangedCartAnswer::withdrawn || !stands()) {
                        stopMessage = l10n.t(QString::fromUtf8(kCartChangedBeforeSubmitMessage));
                        stopQuestion = l10n.t(QString::fromUtf8(kCartChangedQuestion));
                        unseen.clear();
                        asking = shown();
                        continue;
                    }
                    if (answer == ChangedCartAnswer::asItStands) {
                        // The controller gets the numbers of the named changes before the loop
                        // submits again, so the next attempt knows which ones the cashier agreed
                        // to go without.
                        if (!numbers->empty()) {
                            container->notifier(posControllerProvider).chargeWithoutOpenChanges(*numbers);
                        }
                        goOnSubmitting = true;
                        break;
                    }
                    // Put back as shown, through the cart's own door, and read back.
                    auto puttingBack = container->notifier(posControllerProvider).putBackShownCart(cartShown);
                    const bool putBack = co_await std::move(puttingBack);
                    if (!containerAlive) {
                        co_return;
                    }
                    // Only a put-back that is confirmed leads to another submit. Otherwise the
                    // cashier is told and asked again, now about the cart as it shows after the
                    // attempt.
                    if (putBack) {
                        goOnSubmitting = true;
                        break;
                    }
                    snack(l10n.t(QString::fromUtf8(kCartNotPutBackMessage)), palette::error);
                    stopMessage = l10n.t(QString::fromUtf8(kCartNotPutBackMessage));
                    stopQuestion = l10n.t(QString::fromUtf8(kCartChangedQuestion));
                    asking = shown();
                }
                // Covers a cancelled question and a register that went away while asking: the run
                // ends without an order.
                if (!goOnSubmitting) {
                    break;
                }
                continue;
            }
            // Fetched again from the container instead of keeping the reference taken before the
            // await.
            PosController &after = container->notifier(posControllerProvider);
            const std::optional<QString> orderNumber = after.lastOrderNumber();
            // The order as the cloud made it: what is charged is what the kitchen gets, each line
            // of the cart shown as the product it came from. Unread, the lines of the cart read
            // just before the order went (the ones shown) stand.
            const std::optional<Json> orderMade = editing || offline ? std::nullopt : after.lastOrderMade();
            std::vector<CartDifference> orderDiffers;
            // A new online order prints its own items, replacing the lines from step 6. Edited and
            // offline orders have nothing to compare and keep those lines, so an edit still prints
            // only what grew.
            if (orderMade) {
                kitchenLines = asMaps(jsonFind(*orderMade, "items"));
                orderDiffers = cartDifferences(after.lastOrderShown(), *orderMade, CartCompared::linesAndTotal);
            }
            const bool late = !offline && after.lastOrderLate();
            // The cashier knows an order by its reference: messages and its payment name it so.
            const std::optional<QString> named = after.lastOrderReference() ? after.lastOrderReference() : reference;
            const std::optional<QString> offlineUuid = after.lastOfflineOrderUuid();
            // An offline order counts as made only if its uuid differs from the one noted before
            // the submit; the same uuid is left over from an earlier order.
            const bool made = reference || orderNumber || (offline && offlineUuid && offlineUuid != offlineBefore);

            // 11. Kitchen tickets of an order that was made, whatever the screen does meanwhile.
            if (made && !hold && !kitchenLines.empty()) {
                // The ticket falls back from the reference to the order number and then to an
                // empty text, because `made` can be true without a reference.
                const QString subtitle = reference.value_or(orderNumber.value_or(QString()));
                auto printing = printKitchenTickets(container, addition, kitchenLines, menuProducts, orderNumber, typeLabel,
                                                    subtitle, tableName);
                co_await std::move(printing);
                if (!containerAlive) {
                    co_return;
                }
            }

            // 9, 10. The rest needs the screen and a reference.
            if (shown() && reference) {
                if (self && self->clearNotes_) {
                    self->clearNotes_();
                }
                // Released only once the order exists, so that a failed submit keeps the table for
                // the next try.
                container->notifier(posSelectedTableProvider).set(std::nullopt);

                // 12. Finish by mode and action.
                if (offline) {
                    if (action == QLatin1String(kPayAndFire)) {
                        // The message names the sale as its receipt does: a sync run may have given
                        // it the cloud's reference since it was written.
                        QString charged = *reference;
                        if (offlineUuid) {
                            // The stored row is read again for its present reference and for the
                            // receipt. If it is not found, no receipt is printed and the message
                            // names the reference the submit returned.
                            auto looking = container->read(orderRepositoryProvider)->getByUuid(*offlineUuid);
                            const std::optional<OrderRow> order = co_await std::move(looking);
                            if (!containerAlive) {
                                co_return;
                            }
                            if (order) {
                                const AsyncValue<OfflineRegisterSettings> cached = container->read(offlineRegisterSettingsProvider);
                                // Settings that have not loaded do not hold up the receipt; the
                                // defaults are used then.
                                const OfflineRegisterSettings s = cached.isData() ? cached.value() : OfflineRegisterSettings{};
                                charged = offlineOrderReference(*order);
                                auto receipt = printOfflineReceipt(container, *order, OfflineReceiptSettings{s.precision, s.branchName}, false);
                                co_await std::move(receipt);
                                if (!containerAlive) {
                                    co_return;
                                }
                            }
                        }
                        snack(l10n.t(QStringLiteral("Order %1 charged offline — will sync")).arg(charged), palette::success);
                    } else {
                        snack(l10n.t(QStringLiteral("Order %1 saved offline — will sync")).arg(*reference), palette::success);
                    }
                } else if (action == QLatin1String(kPayAndFire)) {
                    if (late) {
                        // `named` can be dereferenced in this whole branch: it falls back to
                        // `reference`, which was tested on the way in.
                        snack(l10n.t(QStringLiteral("Order %1 reached the cloud after its answer was lost.")).arg(*named), palette::amber);
                    }
                    // An order made otherwise than the cart shown is paid only on the cashier's
                    // word, once told what differs.
                    bool pay = true;
                    if (!orderDiffers.empty()) {
                        // Each difference gets its own line between the opening sentence and the
                        // question, in the "in the order" wording.
                        const QString text = l10n.t(QStringLiteral("The order the cloud made is not the cart that was shown:")) +
                                             QLatin1Char('\n') + cartDifferenceLines(l10n, orderDiffers, true).join(QLatin1Char('\n')) +
                                             QLatin1Char('\n') + l10n.t(QStringLiteral("Take its payment now?"));
                        auto asking = hooks.goOnWithChangedCart(container, context.data(), l10n.t(QStringLiteral("Take payment")), text);
                        pay = co_await std::move(asking);
                        if (!containerAlive) {
                            co_return;
                        }
                    }
                    if (pay) {
                        auto paying = hooks.collectPayment(container, context.data(), *named);
                        co_await std::move(paying);
                    } else {
                        // Declining does not undo anything: the order exists and its tickets have
                        // been dealt with, so only the payment is left open.
                        snack(l10n.t(QStringLiteral("Order %1 was made as the cloud holds it. Its payment waits in Orders.")).arg(*named),
                              palette::amber);
                    }
                } else if (!orderDiffers.empty()) {
                    // One message at most for orders that are not paid now: differences come
                    // before a late answer, and that before the plain held or sent text. A held
                    // order that differs is therefore told as different.
                    snack(l10n.t(QStringLiteral("Order %1 was made as the cloud holds it:")).arg(*named) + QLatin1Char('\n') +
                              cartDifferenceLines(l10n, orderDiffers, true).join(QLatin1Char('\n')),
                          palette::amber);
                } else if (late) {
                    snack(l10n.t(QStringLiteral("Order %1 reached the cloud after its answer was lost.")).arg(*named), palette::amber);
                } else if (hold) {
                    snack(l10n.t(QStringLiteral("Order %1 held (pending)")).arg(*named), palette::amber);
                } else {
                    snack(l10n.t(QStringLiteral("Order %1 sent to kitchen ✓")).arg(*named), palette::success);
                }
            }
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerAlive) {
        co_return;
    }
    if (failure) {
        // Looks for one case only: a 422 answer whose "errors" name "table_id" drops the selected
        // table, so the next try does not send the refused one again. Other failures pass through
        // silently here, as the message follows below.
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &api) {
            const std::optional<Json> &body = api.body();
            if (api.statusCode() == 422 && body && body->is_object()) {
                const Json *errors = jsonFind(*body, "errors");
                if (errors && errors->is_object() && errors->contains("table_id")) {
                    container->notifier(posSelectedTableProvider).set(std::nullopt);
                }
            }
        } catch (...) {
        }
        // Refused because the session closed: told although the register gave way to the
        // closed page meanwhile.
        bool sessionClosed = false;
        try {
            // An exception_ptr shows its type only by being thrown again, hence the second round.
            std::rethrow_exception(failure);
        } catch (const SessionWasClosed &) {
            sessionClosed = true;
        } catch (...) {
        }
        if (sessionClosed && !shown()) {
            // Goes past snack(), which says nothing once the register is hidden.
            showFloatingMessage(*container, failureText(failure), palette::error);
        } else {
            snack(failureText(failure), palette::error);
        }
    }
    // 13.
    done();
}

} // namespace corvane
