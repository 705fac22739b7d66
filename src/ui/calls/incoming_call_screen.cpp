/*
 * Shows a pending call as a card over the window and turns it into an order on the register. The
 * overlay listens to the lock state and the pending call, and creates, updates or removes the card
 * accordingly. The card keeps its state in a few members (call, chosen type, busy flag, error),
 * and a change to them must be followed by refresh(), which redraws both the call view and the
 * new-customer form. Pressing an order type either starts the order or opens the form first; the
 * work runs in detached coroutines that report back through failed() or succeeded(). Success
 * clears the pending call, and that in turn makes the overlay take the card away.
 */
#include "ui/calls/incoming_call_screen.h"

#include "core/async_value.h"
#include "core/task.h"
#include "data/customers/customers.h"
#include "data/lock/app_lock.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/remote/write_outcome.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/register/customer_editor.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kTypeButtonWidth = 132;
constexpr int kPhonePixelSize = 26;
constexpr int kHeaderIconSize = 26;
constexpr int kCustomerIconSize = 30;
constexpr int kSmallIconSize = 16;
constexpr int kBoxRadius = 12;
constexpr int kIncomingCallScreenSpinnerSize = 18;
constexpr int kBackIconSize = 22;

// Keeps a phone number left to right inside right-to-left text.
QString leftToRight(const QString &text)
{
    // U+2066 opens a left-to-right isolate and U+2069 closes it. The result is never empty, even
    // for empty text, so test the raw number when deciding whether there is something to show.
    return QChar(0x2066) + text + QChar(0x2069);
}

QString failureText(const std::exception_ptr &error)
{
    return cloudFailureText(error);
}

// Returns a pointer into the static table, which stays valid for the whole run, or null for a type
// the table does not have. Callers rely on the null, either to ignore a press or to fall back to
// "Delivery".
const IncomingCallScreen::OrderType *typeRow(const QString &type)
{
    for (const IncomingCallScreen::OrderType &row : IncomingCallScreen::orderTypes()) {
        if (type == QLatin1String(row.type)) {
            return &row;
        }
    }
    return nullptr;
}

// Takes over a label made without a parent and returns the whole row, so that the caller can hide
// the icon together with its text.
QWidget *iconRow(const QString &icon, const QColor &colour, QLabel *text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(appIcon(icon, colour), kSmallIconSize, row));
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

// The name serves as both object name and selector, which limits the background to this frame; a
// bare QFrame rule would also reach the labels inside, since QLabel is a QFrame.
QFrame *tintedBox(const QString &name, const QColor &tint, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }")
                           .arg(name, tint.name())
                           .arg(kBoxRadius));
    return box;
}

} // namespace

// The order of the rows is the order of the buttons, and retranslate() pairs button i with row i.
// The label is a translation key. The last value is needsCustomer: true sends an unknown caller to
// the form, false lets the order start without a customer.
const std::vector<IncomingCallScreen::OrderType> &IncomingCallScreen::orderTypes()
{
    static const std::vector<OrderType> rows{
        {"delivery", "Delivery", "delivery_dining", true},
        {"pick_up", "Pickup", "shopping_bag", true},
        {"dine_in", "Dine-in", "restaurant", false},
    };
    return rows;
}

// The card's awaited steps, each holding the card by a guard: it may go while they wait.
struct IncomingCallActions {
    // Runs the steps in a fixed order: attach the customer, set the order type, and only then
    // clear the call, go to the register and announce the order. An exception in an earlier step
    // skips the rest, so the call stays pending and the card is still there for another try.
    static QCoro::Task<> startOrder(QPointer<IncomingCallScreen> screen, ProviderContainer *container, quint64 serial,
                                    QString type, std::optional<qint64> customerId, QString message)
    {
        // The container is a raw pointer and may be destroyed during a wait, so this guard is
        // tested after each co_await before the pointer is used again.
        const QPointer<QObject> containerAlive = container->guard();
        std::exception_ptr failure;
        try {
            if (customerId) {
                // A refusal comes back here too (and stays on the register's state as well).
                auto attaching =
                    container->notifier(posControllerProvider).addCustomer(*customerId, CartRefusal::AlsoThrown);
                co_await std::move(attaching);
                if (!containerAlive) {
                    co_return;
                }
            }
            container->notifier(posOrderTypeProvider).set(type);
            auto setting = container->notifier(posControllerProvider).setOrderType(type, CartRefusal::AlsoThrown);
            co_await std::move(setting);
            if (!containerAlive) {
                co_return;
            }
            // The serial is the one taken at the press, so a newer call that arrived during the
            // waits is not cleared along with the one just handled. Clearing can lead the overlay
            // to drop the card, hence the check of the screen below.
            container->notifier(incomingCallProvider).clearIf(serial);
            container->notifier(goToPosProvider).bump();
            showFloatingMessage(*container, message, palette::success);
            if (screen) {
                screen->succeeded(serial);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // failed() uses the container through the card, so both must still be alive. The error is
        // also shown as a floating message, because the call view has no error line of its own.
        if (failure && screen && containerAlive) {
            screen->failed(failure, true);
        }
    }

    // Makes the customer and attaches them to the cart in one awaited call, then hands over to the
    // card's startOrder(). The busy flag set at the press stays on between the two, so there is no
    // moment at which a second press could slip in.
    static QCoro::Task<> createAndStart(QPointer<IncomingCallScreen> screen, ProviderContainer *container, QString type,
                                        QString name, QString address, QString phone)
    {
        const QPointer<QObject> containerAlive = container->guard();
        std::exception_ptr failure;
        try {
            Json config = Json::object();
            // The country code comes from the register's settings. While the register has no state
            // yet, config stays an empty object.
            if (const std::optional<PosState> state = container->notifier(posControllerProvider).current()) {
                config = state->configMap();
            }
            const NewCustomer customer{name, phone, jsonTextOf(config, "country_code"), address, std::nullopt};
            // The same door and question as the customer editor's; a refused attach fails the
            // press: the order must not be told started without the customer.
            CustomerMemory memory = screen ? screen->createSent_ : std::make_shared<std::optional<SentCustomer>>();
            auto creating = createAndAttachCustomer(container, QPointer<QWidget>(screen.data()), customer, CartRefusal::AlsoThrown,
                                                    std::move(memory),
                                                    [screen]() {
                                                        // Runs while the creation is still under way, so it
                                                        // sets only the message and leaves busy_ on. The
                                                        // text is stored as a key and follows a change of
                                                        // language.
                                                        if (screen) {
                                                            screen->error_ = QString::fromUtf8(kWriteCheckingMessage);
                                                            screen->errorIsKey_ = true;
                                                            screen->refresh();
                                                        }
                                                    },
                                                    true);
            co_await std::move(creating);
        } catch (...) {
            failure = std::current_exception();
        }
        // If the card went during the wait, for instance because the till was locked, no order is
        // started, even when the customer has been made.
        if (!screen || !containerAlive) {
            co_return;
        }
        if (failure) {
            // No floating message here: the form is the view in use and shows the error in its own
            // line.
            screen->failed(failure, false);
            co_return;
        }
        screen->error_.reset();
        // The customer is already attached, so no id is passed and the attach step is skipped. The
        // name is still needed for the "order started" message.
        screen->startOrder(type, std::nullopt, name);
    }
};

IncomingCallScreen::IncomingCallScreen(ProviderContainer &container, IncomingCall call, QWidget *parent)
    : QWidget(parent), container_(container), call_(std::move(call))
{
    setObjectName(QStringLiteral("incoming_call"));
    // The order of these two views fixes their index: 0 is the call, 1 the form, as retranslate()
    // selects them. Both are built before the watchers below are set up, because a redraw writes
    // to the widgets of both.
    views_ = new QStackedLayout(this);
    views_->setContentsMargins(0, 0, 0, 0);
    views_->addWidget(buildCallView());
    views_->addWidget(buildForm());
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    // The card starts the register engine when nothing has yet (its order types need it), and
    // the match by phone follows its customers once it has loaded.
    container_.listen(posControllerProvider, this, [this](const AsyncValue<PosState> &) { refresh(); });
}

// Builds the widgets without their texts; retranslate() fills them in. The boxes for a known and
// an unknown caller both exist from the start, and each redraw shows one and hides the other.
QWidget *IncomingCallScreen::buildCallView()
{
    auto *view = new QWidget(this);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    headerIcon_ = new QLabel(view);
    headerIcon_->setFixedSize(kHeaderIconSize, kHeaderIconSize);
    headerTitle_ = styledLabel(view, 17, QFont::DemiBold, palette::primary, false);
    headerTitle_->setObjectName(QStringLiteral("incoming_call_title"));
    header->addStretch();
    header->addWidget(headerIcon_);
    header->addWidget(headerTitle_);
    header->addStretch();
    layout->addLayout(header);

    phone_ = styledLabel(view, kPhonePixelSize, QFont::Bold, palette::onSurface);
    phone_->setObjectName(QStringLiteral("incoming_call_phone"));
    phone_->setAlignment(Qt::AlignCenter);
    layout->addWidget(phone_);

    knownBox_ = tintedBox(QStringLiteral("incoming_call_known"), palette::knownCallerTint, view);
    auto *known = new QHBoxLayout(knownBox_);
    known->setContentsMargins(14, 12, 14, 12);
    known->setSpacing(12);
    known->addWidget(iconLabel(appIcon(QStringLiteral("person"), palette::success), kCustomerIconSize, knownBox_), 0,
                     Qt::AlignTop);
    auto *details = new QVBoxLayout;
    details->setSpacing(4);
    customerName_ = styledLabel(knownBox_, 16, QFont::Bold, palette::onSurface);
    customerName_->setObjectName(QStringLiteral("incoming_call_customer_name"));
    details->addWidget(customerName_);
    // Made without a parent on purpose: iconRow() puts the label into its row, which then owns it.
    customerPhone_ = styledLabel(nullptr, 14, QFont::Normal, palette::greyText, false);
    customerPhoneRow_ = iconRow(QStringLiteral("phone"), palette::greyText, customerPhone_, knownBox_);
    details->addWidget(customerPhoneRow_);
    customerAddress_ = styledLabel(nullptr, 14, QFont::Normal, palette::greyText);
    customerAddress_->setObjectName(QStringLiteral("incoming_call_customer_address"));
    customerAddressRow_ = iconRow(QStringLiteral("place"), palette::greyText, customerAddress_, knownBox_);
    details->addWidget(customerAddressRow_);
    // Each text beside its icon, at the start of the line in Arabic too (a Latin name, a phone
    // number or an address would otherwise stand at the far side of the card).
    for (QLabel *text : {customerName_, customerPhone_, customerAddress_}) {
        alignToLineStart(text);
    }
    known->addLayout(details, 1);
    layout->addWidget(knownBox_);

    unknownBox_ = tintedBox(QStringLiteral("incoming_call_unknown"), palette::unknownCallerTint, view);
    auto *unknown = new QHBoxLayout(unknownBox_);
    unknown->setContentsMargins(14, 12, 14, 12);
    unknown->setSpacing(12);
    unknown->addWidget(iconLabel(appIcon(QStringLiteral("person_add"), palette::primary), kCustomerIconSize, unknownBox_));
    unknownText_ = styledLabel(unknownBox_, 14, QFont::Medium, palette::onSurface);
    unknown->addWidget(unknownText_, 1);
    layout->addWidget(unknownBox_);

    startOrder_ = styledLabel(view, 14, QFont::DemiBold, palette::secondaryText, false);
    startOrder_->setAlignment(Qt::AlignCenter);
    layout->addWidget(startOrder_);

    auto *types = new QHBoxLayout;
    types->setSpacing(8);
    types->addStretch();
    for (const OrderType &row : orderTypes()) {
        QPushButton *button = filledButton(palette::primary, view);
        button->setObjectName(QStringLiteral("incoming_call_type_") + QLatin1String(row.type));
        button->setIcon(appIcon(QString::fromLatin1(row.icon), Qt::white));
        button->setFixedWidth(kTypeButtonWidth);
        // The lambda keeps its own QString, so the press does not depend on the loop variable.
        const QString type = QString::fromLatin1(row.type);
        connect(button, &QPushButton::clicked, this, [this, type]() { chooseType(type); });
        types->addWidget(button);
        typeButtons_.push_back(button);
    }
    types->addStretch();
    layout->addLayout(types);

    dismiss_ = filledButton(palette::error, view);
    dismiss_->setObjectName(QStringLiteral("incoming_call_dismiss"));
    dismiss_->setIcon(appIcon(QStringLiteral("call_end"), Qt::white));
    // Only clears the pending call; the overlay sees the change and removes the card. While an
    // order is being started this does nothing, so the card cannot be dismissed from under it.
    connect(dismiss_, &QPushButton::clicked, this, [this]() {
        if (!busy_) {
            container_.notifier(incomingCallProvider).clear();
        }
    });
    layout->addWidget(dismiss_);
    return view;
}

QWidget *IncomingCallScreen::buildForm()
{
    auto *form = new QWidget(this);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 14, 20, 16);
    layout->setSpacing(6);

    auto *top = new QHBoxLayout;
    back_ = new QToolButton(form);
    back_->setObjectName(QStringLiteral("incoming_call_back"));
    back_->setAutoRaise(true);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setIconSize(QSize(kBackIconSize, kBackIconSize));
    back_->setFixedSize(kTouchTarget, kTouchTarget);
    // Only the view changes. The typed name and address stay in their fields, so choosing a type
    // again brings the form back with them.
    connect(back_, &QToolButton::clicked, this, [this]() {
        formShown_ = false;
        refresh();
    });
    formTitle_ = styledLabel(form, 18, QFont::Bold, palette::onSurface, false);
    top->addWidget(back_);
    top->addWidget(formTitle_, 1);
    layout->addLayout(top);

    // Takes the member pointers by reference and fills them in, so one call creates both the label
    // and its edit and stores them in the card.
    const auto field = [&](QLabel *&label, QLineEdit *&edit, const char *name) {
        label = styledLabel(form, 13, QFont::Medium, palette::secondaryText, false);
        edit = new QLineEdit(form);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumHeight(40);
        layout->addWidget(label);
        layout->addWidget(edit);
    };
    field(nameLabel_, name_, "incoming_call_name");
    field(phoneLabel_, formPhone_, "incoming_call_form_phone");
    // The number is for reading only: retranslate() rewrites it from the call, and the new
    // customer gets call_.phone rather than this field's text.
    formPhone_->setEnabled(false);
    formPhone_->setLayoutDirection(Qt::LeftToRight);
    formPhone_->setAlignment(Qt::AlignLeft);
    field(addressLabel_, address_, "incoming_call_address");

    errorLabel_ = styledLabel(form, 13, QFont::Medium, palette::error);
    errorLabel_->setObjectName(QStringLiteral("incoming_call_error"));
    // Its line's room is kept: Create stays where it is when a message shows or goes.
    keepLineRoom(errorLabel_, AppLocalizations::of(container_).t(QString::fromUtf8(kWriteCheckingMessage)));
    layout->addWidget(errorLabel_);
    layout->addSpacing(6);

    create_ = filledButton(palette::primary, form);
    create_->setObjectName(QStringLiteral("incoming_call_create"));
    // The button gets a layout of its own so that the spinner sits inside it at the start, where
    // the check icon is removed while busy.
    auto *spinnerRow = new QHBoxLayout(create_);
    spinnerRow->setContentsMargins(14, 0, 14, 0);
    createSpinner_ = new BusySpinner(kIncomingCallScreenSpinnerSize, Qt::white, create_);
    spinnerRow->addWidget(createSpinner_);
    spinnerRow->addStretch();
    connect(create_, &QPushButton::clicked, this, &IncomingCallScreen::createAndStart);
    // Enter goes through the button's click() rather than straight to createAndStart(). click()
    // does nothing on a disabled button, so Enter is ignored while the card is busy.
    connect(name_, &QLineEdit::returnPressed, create_, &QPushButton::click);
    connect(address_, &QLineEdit::returnPressed, create_, &QPushButton::click);
    layout->addWidget(create_);
    layout->addStretch();
    return form;
}

void IncomingCallScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (formShown_) {
        name_->setFocus();
    } else if (!typeButtons_.empty()) {
        typeButtons_.front()->setFocus();
    }
}

// Swaps only the call. An open form, its typed text and a running order stay as they are; the
// running task carries the old serial, and succeeded() uses it to tell that the card has moved on.
void IncomingCallScreen::setCall(IncomingCall call)
{
    call_ = std::move(call);
    refresh();
}

// The customer that came with the call wins; otherwise the number is matched against the
// register's customers. It is worked out anew on each use, so a caller can turn from unknown to
// known once the customers have loaded. An exception in the match counts as no match, and the card
// still works.
std::optional<Json> IncomingCallScreen::customer() const
{
    if (call_.customer) {
        return call_.customer;
    }
    try {
        return matchCallCustomer(registerCustomers(container_), call_.phone);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Three ways on. A known caller starts the order at once, with their id. An unknown one is sent to
// the form for "delivery" or "pick_up", and the chosen type is remembered for the Create button.
// For "dine_in" the order starts straight away without a customer.
void IncomingCallScreen::chooseType(const QString &type)
{
    if (busy_ || !typeRow(type)) {
        return;
    }
    if (const std::optional<Json> found = customer()) {
        const Json *id = jsonFind(*found, "id");
        startOrder(type, id ? jsonWhole(*id) : std::nullopt, jsonTextOf(*found, "name"));
    } else if (typeRow(type)->needsCustomer) {
        formShown_ = true;
        pendingType_ = type;
        error_.reset();
        refresh();
        name_->setFocus();
    } else {
        startOrder(type, std::nullopt, QString());
    }
}

// Expects busy_ to have been checked by the caller, since createAndStart()'s task comes here with
// it already on. The message is put together before the work starts, in the language of the press:
// "pick_up" with a name N reads "Pickup order started · N", and without a name the part from the
// dot on is left out.
void IncomingCallScreen::startOrder(QString type, std::optional<qint64> customerId, QString name)
{
    if (name.isEmpty()) {
        if (const std::optional<Json> found = customer()) {
            name = jsonTextOf(*found, "name");
        }
    }
    const AppLocalizations &l10n = AppLocalizations::of(container_);
    const OrderType *row = typeRow(type);
    QString message = l10n.t(QLatin1String(row ? row->label : "Delivery")) + QLatin1Char(' ') + l10n.t(QStringLiteral("order started"));
    if (!name.isEmpty()) {
        message += QStringLiteral(" · ") + name;
    }
    // Busy must be set before the task is created. A QCoro task runs at once up to its first wait,
    // so a step that fails immediately calls failed() before the next line; setting the flag
    // afterwards would leave the card locked.
    busy_ = true;
    refresh();
    runDetached(IncomingCallActions::startOrder(this, &container_, call_.serial, type, customerId, message),
                QStringLiteral("incoming-call"));
}

// Checks in order: not busy, a name that is more than spaces, then whether the caller has become
// known. Only after these is a new customer sent.
void IncomingCallScreen::createAndStart()
{
    if (busy_) {
        return;
    }
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        error_ = QStringLiteral("Name is required");
        errorIsKey_ = true;
        refresh();
        return;
    }
    // Falls back to "delivery", the same default the Create button's label uses, so the label and
    // the order agree.
    const QString type = pendingType_.value_or(QStringLiteral("delivery"));
    if (const std::optional<Json> found = customer()) {
        // The caller is known by now (an earlier press made them and a later step failed):
        // attach them rather than make a second customer with their number.
        error_.reset();
        const Json *id = jsonFind(*found, "id");
        startOrder(type, id ? jsonWhole(*id) : std::nullopt, jsonTextOf(*found, "name"));
        return;
    }
    busy_ = true;
    error_.reset();
    refresh();
    runDetached(IncomingCallActions::createAndStart(this, &container_, type, name, address_->text().trimmed(), call_.phone),
                QStringLiteral("incoming-call"));
}

// Unlocks the card and keeps the error for the form's line; with message set it is also shown as a
// floating message. errorIsKey_ records whether the text is a translation key or already finished
// text, and must be set together with error_.
void IncomingCallScreen::failed(const std::exception_ptr &error, bool message)
{
    busy_ = false;
    error_ = failureText(error);
    errorIsKey_ = false;
    try {
        // Rethrown only to look at its type. An ApiException whose outcome is unknown gets its own
        // message in place of the general text, because the write may have gone through; other
        // exceptions fall into the empty handler and keep the text set above.
        std::rethrow_exception(error);
    } catch (const ApiException &failure) {
        if (failure.outcomeUnknown()) {
            error_ = QString::fromUtf8(kWriteOutcomeUnknownMessage);
            errorIsKey_ = true;
        }
    } catch (...) {
    }
    if (message) {
        showFloatingMessage(container_, errorIsKey_ ? AppLocalizations::of(container_).t(*error_) : *error_,
                            palette::error);
    }
    refresh();
}

// Compares the order's serial with the one now on the card. If the order was started for call 7
// and the card still shows 7, nothing is reset; if it shows 8 by now, the form and the flags left
// over from call 7 are emptied.
void IncomingCallScreen::succeeded(quint64 serial)
{
    if (call_.serial == serial) {
        return; // the card goes with its call; it stays busy until then
    }
    // A newer call came in meanwhile and is still pending: the card starts afresh for it.
    busy_ = false;
    formShown_ = false;
    pendingType_.reset();
    error_.reset();
    name_->clear();
    address_->clear();
    refresh();
}

void IncomingCallScreen::refresh()
{
    retranslate(AppLocalizations::of(container_));
}

// The one place where the card's state reaches its widgets. It runs for a change of language, for
// register updates and for each refresh(), so it must be repeatable and set both sides of each
// choice: show as well as hide, enable as well as disable.
void IncomingCallScreen::retranslate(const AppLocalizations &l10n)
{
    const bool whatsApp = call_.source == QLatin1String("whatsapp");
    headerIcon_->setPixmap(appIcon(whatsApp ? QStringLiteral("chat") : QStringLiteral("phone"), palette::primary)
                               .pixmap(kHeaderIconSize, kHeaderIconSize));
    headerTitle_->setText(l10n.t(whatsApp ? QStringLiteral("WhatsApp call") : QStringLiteral("Incoming call")));
    phone_->setText(call_.phone.isEmpty() ? l10n.t(QStringLiteral("Unknown number")) : leftToRight(call_.phone));

    // Looked up once for the whole pass, so that the two boxes and the details agree with each
    // other.
    const std::optional<Json> found = customer();
    knownBox_->setVisible(found.has_value());
    unknownBox_->setVisible(!found);
    if (found) {
        customerName_->setText(jsonTextOf(*found, "name"));
        const QString phone = jsonTextOf(*found, "phone");
        customerPhone_->setText(leftToRight(phone));
        customerPhoneRow_->setVisible(!phone.isEmpty());
        const QString address = jsonTextOf(*found, "address");
        customerAddress_->setText(address);
        customerAddressRow_->setVisible(!address.isEmpty());
    }
    unknownText_->setText(l10n.t(QStringLiteral("Unknown caller — a new customer will be created")));
    startOrder_->setText(l10n.t(QStringLiteral("Start order")));
    // Relies on typeButtons_ having been filled in the order of orderTypes(); the same index is
    // used for both.
    for (std::size_t i = 0; i < typeButtons_.size(); ++i) {
        typeButtons_[i]->setText(l10n.t(QLatin1String(orderTypes()[i].label)));
        typeButtons_[i]->setEnabled(!busy_);
    }
    dismiss_->setText(l10n.t(QStringLiteral("Dismiss")));
    dismiss_->setEnabled(!busy_);

    formTitle_->setText(l10n.t(QStringLiteral("New customer")));
    // "Back" points against the reading direction, so in a right-to-left language the arrow is the
    // one pointing right.
    back_->setIcon(appIcon(l10n.isRtl() ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), palette::onSurface));
    back_->setEnabled(!busy_);
    nameLabel_->setText(l10n.t(QStringLiteral("Name")));
    phoneLabel_->setText(l10n.t(QStringLiteral("Phone")));
    addressLabel_->setText(l10n.t(QStringLiteral("Address")));
    formPhone_->setText(call_.phone);
    errorLabel_->setVisible(error_.has_value());
    if (error_) {
        // A key is translated on each pass and so follows a change of language; finished text,
        // such as a failure's, is shown as it was stored.
        errorLabel_->setText(errorIsKey_ ? l10n.t(*error_) : *error_);
        // Checking is no failure: said in the colour the till's checking notices take.
        const bool checking = errorIsKey_ && *error_ == QString::fromUtf8(kWriteCheckingMessage);
        QPalette colour = errorLabel_->palette();
        colour.setColor(QPalette::WindowText, checking ? palette::warningText : palette::error);
        errorLabel_->setPalette(colour);
    }
    // The button names the type chosen before the form opened: a pending "pick_up" shows as
    // "Create & Pickup".
    const OrderType *pending = pendingType_ ? typeRow(*pendingType_) : nullptr;
    // "&&": a single "&" would mark the next letter as a shortcut.
    create_->setText(l10n.t(QStringLiteral("Create")) + QStringLiteral(" && ")
                     + l10n.t(QLatin1String(pending ? pending->label : "Delivery")));
    create_->setIcon(busy_ ? QIcon() : appIcon(QStringLiteral("check"), Qt::white));
    create_->setEnabled(!busy_);
    createSpinner_->setVisible(busy_);
    views_->setCurrentIndex(formShown_ ? 1 : 0);
}

// --- IncomingCallOverlay ----------------------------------------------------------------------

IncomingCallOverlay::IncomingCallOverlay(ProviderContainer &container, QWidget *window)
    : QObject(window), container_(container), window_(window)
{
    // Both changes lead to the same update(), which reads the two values afresh instead of using
    // the one it is told about, so it does not matter which changes first.
    container_.listen(appLockedProvider, this, [this](const auto &) { update(); });
    container_.listen(incomingCallProvider, this, [this](const auto &) { update(); });
    // Brings up a call that was already pending before this overlay existed.
    update();
}

// The dialog is also a child of the window and may have been deleted first; the guarded pointer is
// null in that case.
IncomingCallOverlay::~IncomingCallOverlay()
{
    if (dialog_) {
        delete dialog_.data();
    }
}

// Brings the card in line with the current state, in three cases: no call to show, a card that is
// already up, or a card to be made.
void IncomingCallOverlay::update()
{
    // A locked till counts as having no call, but the pending call itself is left alone. Unlocking
    // therefore builds a new card for it, with an empty form.
    const bool locked = container_.read(appLockedProvider);
    const std::optional<IncomingCall> call = locked ? std::nullopt : container_.read(incomingCallProvider);
    if (!call) {
        if (dialog_) {
            // Hidden at once but deleted later: update() can be running because of a press on the
            // card's own Dismiss button, and deleting the dialog here would destroy that button in
            // the middle of its click.
            dialog_->hide();
            dialog_->deleteLater();
        }
        // Cleared now rather than when the deletion happens, so that a call arriving in between
        // gets a new dialog and not the one on its way out.
        dialog_.clear();
        screen_.clear();
        return;
    }
    if (screen_) {
        // The same card is reused for a newer call, which keeps a half-filled form. An unchanged
        // call skips the redraw.
        if (!(screen_->call() == *call)) {
            screen_->setCall(*call);
        }
        return;
    }
    auto *dialog = new DialogFrame(window_, DialogFrame::Placement::centre, false);
    dialog->setObjectName(QStringLiteral("incoming_call_dialog"));
    dialog->setScrimColour(palette::callScrim);
    // Only the width is limited; QWIDGETSIZE_MAX is Qt's value for no maximum, so the height
    // follows the content.
    dialog->setCardMaximumSize(kCardMaxWidth, QWIDGETSIZE_MAX);
    dialog->cardLayout()->setContentsMargins(0, 0, 0, 0);
    auto *screen = new IncomingCallScreen(container_, *call, dialog->card());
    dialog->cardLayout()->addWidget(screen);
    // The filter and both pointers are in place before open(), because the filter recognises the
    // dialog by comparing with dialog_, and an update() during opening must find the card instead
    // of making a second one.
    dialog->installEventFilter(this);
    dialog_ = dialog;
    screen_ = screen;
    dialog->open();
}

// Makes Escape act as the Dismiss button. Going through click() keeps that button's rules: when it
// is disabled because an order is being started, the key has no effect.
bool IncomingCallOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The event's type first: the dialog's own teardown sends hide and activation events while
    // it is no longer a DialogFrame, and its guarded pointer must not be read then.
    if (event->type() == QEvent::KeyPress && watched == dialog_
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (screen_) {
            if (auto *dismiss = screen_->findChild<QPushButton *>(QStringLiteral("incoming_call_dismiss"))) {
                dismiss->click();
            }
        }
        // Escape is swallowed even when nothing was dismissed. Left to QDialog it would reject the
        // dialog and close the card while the call is still pending.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
