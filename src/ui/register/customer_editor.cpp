/*
 * Shows the form for a new customer, creates that customer in the cloud or on the till, and
 * attaches the result to the open order. save() checks the fields and hands them to
 * createAndAttachCustomer, which goes through madeCustomer and attachMadeCustomer unless the till
 * is offline. sent_ is shared with that chain and remembers a create whose outcome is open, so the
 * next save looks for it before sending another. The flags saving_, checking_, duplicate_ and
 * lookingUp_ drive the widgets through refresh(). Code that resumes after a co_await checks that
 * the dialog or the provider container still exists before using it again.
 */
#include "ui/register/customer_editor.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/remote/record_landings.h"
#include "data/customers/customers.h"
#include "data/pos/pos_controller.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "ui/format/display.h"
#include "ui/format/money.h"
#include "ui/admin/resource_pages.h"
#include "ui/format/phone.h"
#include "ui/l10n/failure_text.h"
#include "ui/register/country_picker.h"
#include "ui/register/customer_entries.h"
#include "ui/register/customer_picker.h"
#include "ui/register/submit_flow.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace corvane {

namespace {
constexpr int kContentWidth = 380;
// Both bounds are inclusive and count digits: 3 digits are refused, 4 and 15 pass. kPhoneLimit
// counts typed characters instead, which leaves room for spaces and signs.
constexpr int kMinPhoneDigits = 4;
constexpr int kMaxPhoneDigits = 15;
constexpr int kNameLimit = 120;
constexpr int kPhoneLimit = 32;
constexpr int kAddressLimit = 500;
constexpr int kEditorSideMargin = 22;
// Above the error box, under the fields.
constexpr int kErrorRowTop = 6;

// Searched for as parts of a lower-cased message, so a word added here must be in lower case too.
const char *const kDuplicateWords[] = {"taken", "unique", "already", "مستخدم", "مسجل"};

QLabel *fieldLabel(const QString &text, bool required, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 13, QFont::DemiBold, palette::onSurface, false);
    label->setText(required ? text + QStringLiteral(" *") : text);
    return label;
}

// The customer as the engine lists it: the cloud's record, with what was typed where it gives none.
Json customerEntry(const Json &made, const NewCustomer &typed)
{
    Json entry = made.is_object() ? made : Json::object();
    // Fills a key that is absent, null or an empty string and leaves other values from the cloud
    // alone. A record with the name "Corner shop" and the phone "" keeps its name and gets the
    // typed phone.
    const auto keep = [&entry](const char *key, Json value) {
        const Json *given = jsonFind(entry, key);
        if (!given || given->is_null() || (given->is_string() && given->get<std::string>().empty())) {
            entry[key] = std::move(value);
        }
    };
    keep("name", typed.name.toStdString());
    keep("phone", typed.phone.toStdString());
    keep("address", typed.address.trimmed().toStdString());
    // Without a chosen zone no key is written, so a zone the cloud gave stays and none is made up.
    if (typed.deliveryZoneId) {
        keep("delivery_zone_id", *typed.deliveryZoneId);
    }
    return entry;
}

// Attaches the customer the cloud made to the open order.
QCoro::Task<> attachMadeCustomer(ProviderContainer *container, Json entry, CartRefusal refusal)
{
    // The container is a raw pointer, so this guard tells after the wait whether it may still be
    // used.
    const QPointer<QObject> containerAlive = container->guard();
    auto attaching = container->notifier(posControllerProvider).attachExistingCustomer(entry);
    co_await std::move(attaching);
    if (refusal != CartRefusal::AlsoThrown || !containerAlive) {
        co_return;
    }
    // A refused attach is told by the engine's state: it reaches the caller too.
    const std::optional<PosState> state = container->notifier(posControllerProvider).current();
    // The attach counts as done when the order's customer has the id of the entry. Otherwise the
    // stored cause is rethrown with its own type, so a caller can still catch it by type; without
    // a cause the state's message is thrown, and without that a general one.
    const std::optional<Json> customer = state ? state->customer() : std::nullopt;
    if (customer && jsonTextOf(*customer, "id") == jsonTextOf(entry, "id")) {
        co_return;
    }
    if (state && state->errorCause) {
        std::rethrow_exception(state->errorCause);
    }
    throw Error(state && state->error ? *state->error : QString::fromUtf8(kCloudFailedMessage));
}
} // namespace

// The order matters. An unknown outcome or a failure that is not HTTP gets the general text first,
// since the server's answer then does not settle the matter. After that comes 403, then the first
// message of the first field that has one: a body of {"errors": {"address": ["Too long"]}} gives
// "Too long". A body without such a list ends at the general text.
QString CustomerEditorDialog::saveErrorText(const ApiException &error, const AppLocalizations &l10n)
{
    if (error.outcomeUnknown() || error.kind() != ApiErrorKind::http) {
        return cloudFailureText(std::make_exception_ptr(error));
    }
    if (error.statusCode() == 403) {
        return l10n.t(QStringLiteral("You are not allowed to add customers — ask a manager"));
    }
    if (error.body() && error.body()->is_object()) {
        const Json *errors = jsonFind(*error.body(), "errors");
        if (errors && errors->is_object()) {
            for (const auto &[field, messages] : errors->items()) {
                if (messages.is_array() && !messages.empty()) {
                    return jsonText(messages.front());
                }
            }
        }
    }
    return cloudFailureText(std::make_exception_ptr(error));
}

// Needs status 422 and a non-empty list under errors.phone; the wording then decides. "The phone
// has already been taken" counts as a duplicate, "The phone is too short" does not. Messages are
// joined first, so the word may stand in a later one.
bool CustomerEditorDialog::isDuplicatePhone(const ApiException &error)
{
    if (error.statusCode() != 422 || !error.body() || !error.body()->is_object()) {
        return false;
    }
    const Json *errors = jsonFind(*error.body(), "errors");
    const Json *phone = errors && errors->is_object() ? jsonFind(*errors, "phone") : nullptr;
    if (!phone || !phone->is_array() || phone->empty()) {
        return false;
    }
    QStringList parts;
    for (const Json &message : *phone) {
        parts << jsonText(message);
    }
    const QString joined = parts.join(QLatin1Char(' ')).toLower();
    for (const char *word : kDuplicateWords) {
        if (joined.contains(QString::fromUtf8(word))) {
            return true;
        }
    }
    return false;
}

CustomerEditorDialog::CustomerEditorDialog(ProviderContainer &container, QString countryCode, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), container_(container), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("customerEditor"));
    // This form's create left open that lands: the customer is made, and "may have been
    // recorded" no longer holds (the next Save takes it, with what was typed since).
    readAgainWhenLanded(container_, this, QStringLiteral("customers/new/"), [this]() {
        // Clears the message only at rest: a running save sets its own, and a duplicate number
        // stays a duplicate whatever became of the open create. sent_ is kept, because save()
        // needs it to find the customer that was made.
        if (!saving_ && *sent_ && !duplicate_ && errorBox_->isVisible()
            && createFate(container_, (*sent_)->create).is == CreateFate::Is::made) {
            showError(std::nullopt, std::nullopt);
        }
    });
    // " iq" becomes "IQ", and a blank code falls back to IQ, so the button shows a country from
    // the start.
    const QString code = countryCode.trimmed().toUpper();
    iso_ = code.isEmpty() ? QStringLiteral("IQ") : code;

    QVBoxLayout *outer = cardLayout();
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(22, 18, 22, 8);
    titleRow->setSpacing(10);
    titleRow->addWidget(iconLabel(appIcon(QStringLiteral("person_add"), palette::primary), 26, card()));
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(l10n_.t(QStringLiteral("New customer")));
    titleRow->addWidget(title, 1);
    // Beside the title rather than over the fields: the form keeps the room its error box needs
    // on a 768-high screen in Arabic, without a scroll.
    QLabel *requiredNote = styledLabel(card(), 12, QFont::Normal, palette::secondaryText, false);
    requiredNote->setText(l10n_.t(QStringLiteral("* required")));
    titleRow->addWidget(requiredNote, 0, Qt::AlignBottom);
    outer->addLayout(titleRow);

    auto *content = new QWidget();
    // As tall as the fields while the window has room for them: it scrolls only after.
    QScrollArea *scroll = contentHighScrollArea(content, card());
    content->setObjectName(QStringLiteral("editorContent"));
    content->setStyleSheet(QStringLiteral("QWidget#editorContent { background: white; }"));
    content->setMinimumWidth(kContentWidth);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 4, 22, 8);
    layout->setSpacing(4);

    layout->addWidget(fieldLabel(l10n_.t(QStringLiteral("Name")), true, content));
    name_ = new QLineEdit(content);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setAccessibleName(l10n_.t(QStringLiteral("Name")));
    name_->setMinimumHeight(kTouchTarget);
    name_->setMaxLength(kNameLimit);
    // The handler reads phone_ when Enter is pressed, not here, so the field may be created
    // further down.
    connect(name_, &QLineEdit::returnPressed, this, [this] { phone_->setFocus(Qt::TabFocusReason); });
    layout->addWidget(name_);

    layout->addSpacing(2);
    layout->addWidget(fieldLabel(l10n_.t(QStringLiteral("Phone")), true, content));
    auto *phoneRow = new QWidget(content);
    phoneRow->setLayoutDirection(Qt::LeftToRight); // dial code, then the number, in every language
    auto *phoneLayout = new QHBoxLayout(phoneRow);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    phoneLayout->setSpacing(6);
    country_ = new QPushButton(phoneRow);
    country_->setObjectName(QStringLiteral("countryCodeButton"));
    country_->setMinimumHeight(kTouchTarget);
    country_->setCursor(Qt::PointingHandCursor);
    country_->setToolTip(l10n_.t(QStringLiteral("Country code")));
    country_->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 8px; padding: 0 10px;"
                                           " font-weight: 600; } QPushButton:focus { border: 2px solid %2; }")
                                .arg(palette::outline.name(), palette::primary.name()));
    connect(country_, &QPushButton::clicked, this, [this] { runDetached(pickCountry(), QStringLiteral("customer-editor")); });
    phoneLayout->addWidget(country_);
    phone_ = new QLineEdit(phoneRow);
    phone_->setObjectName(QStringLiteral("phoneField"));
    phone_->setAccessibleName(l10n_.t(QStringLiteral("Phone")));
    phone_->setPlaceholderText(QStringLiteral("7XX XXX XXXX"));
    phone_->setMinimumHeight(kTouchTarget);
    phone_->setMaxLength(kPhoneLimit);
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    phone_->setLayoutDirection(Qt::LeftToRight);
    connect(phone_, &QLineEdit::returnPressed, this, [this] { address_->setFocus(Qt::TabFocusReason); });
    phoneLayout->addWidget(phone_, 1);
    layout->addWidget(phoneRow);

    layout->addSpacing(2);
    layout->addWidget(fieldLabel(l10n_.t(QStringLiteral("Address")), false, content));
    address_ = new QPlainTextEdit(content);
    address_->setObjectName(QStringLiteral("addressField"));
    address_->setAccessibleName(l10n_.t(QStringLiteral("Address")));
    address_->setPlaceholderText(l10n_.t(QStringLiteral("Delivery address (optional)")));
    address_->setTabChangesFocus(true);
    // Three text lines in the field's font plus 20 pixels: a line spacing of 17 gives a height of
    // 71.
    address_->setFixedHeight(QFontMetrics(address_->font()).lineSpacing() * 3 + 20);
    address_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 4px; background: white; }"
                                           " QPlainTextEdit:focus { border: 2px solid %2; }")
                                .arg(palette::outline.name(), palette::primary.name()));
    // QPlainTextEdit has no length limit of its own, so longer text is cut here. setPlainText()
    // emits textChanged again, but the text then has 500 characters and the nested call does
    // nothing. It also moves the cursor to the start, so the cursor is put back at the end.
    connect(address_, &QPlainTextEdit::textChanged, this, [this] {
        if (address_->toPlainText().size() > kAddressLimit) {
            address_->setPlainText(address_->toPlainText().left(kAddressLimit));
            address_->moveCursor(QTextCursor::End);
        }
    });
    layout->addWidget(address_);
    QLabel *optional = styledLabel(content, 11, QFont::Normal, palette::secondaryText);
    optional->setText(l10n_.t(QStringLiteral("Optional")));
    layout->addWidget(optional);

    // Read once, as the form is built. Without zones the field is not created, so code that uses
    // zone_ checks the pointer first.
    const std::vector<Json> offered = zones();
    if (!offered.empty()) {
        layout->addSpacing(2);
        layout->addWidget(fieldLabel(l10n_.t(QStringLiteral("Delivery zone")), false, content));
        zone_ = new QComboBox(content);
        zone_->setObjectName(QStringLiteral("zoneField"));
        zone_->setAccessibleName(l10n_.t(QStringLiteral("Delivery zone")));
        zone_->setMinimumHeight(kTouchTarget);
        // "None" carries an invalid QVariant, which save() reads as no zone. A zone whose id is
        // not a whole number carries the same.
        zone_->addItem(l10n_.t(QStringLiteral("None")), QVariant());
        for (const Json &zone : offered) {
            QString label = jsonTextOf(zone, "name");
            const QString fee = deliveryZoneFee(zone, container_);
            if (!fee.isEmpty()) {
                label += QStringLiteral("  ·  ") + fee;
            }
            const Json *id = jsonValue(zone, "id");
            const auto zoneId = id ? jsonWhole(*id) : std::nullopt;
            zone_->addItem(label, zoneId ? QVariant::fromValue(*zoneId) : QVariant());
        }
        layout->addWidget(zone_);
        QLabel *zoneNote = styledLabel(content, 11, QFont::Normal, palette::secondaryText);
        zoneNote->setText(l10n_.t(QStringLiteral("Optional")) + QStringLiteral(" · ") +
                          l10n_.t(QStringLiteral("Sets this customer's delivery fee")));
        layout->addWidget(zoneNote);
    }

    errorBox_ = new QWidget(card());
    errorBox_->setObjectName(QStringLiteral("customerErrorBox"));
    errorBox_->setStyleSheet(QStringLiteral("QWidget#customerErrorBox { background: rgba(231,76,60,0.08); border-radius: 10px; }"));
    auto *errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(12, 8, 12, 8);
    error_ = styledLabel(errorBox_, 13, QFont::DemiBold, palette::error);
    error_->setObjectName(QStringLiteral("errorLabel"));
    errorLayout->addWidget(error_);
    hint_ = styledLabel(errorBox_, 12, QFont::Normal, palette::secondaryText);
    hint_->setObjectName(QStringLiteral("hintLabel"));
    errorLayout->addWidget(hint_);
    useExisting_ = filledButton(palette::primary, errorBox_);
    useExisting_->setObjectName(QStringLiteral("useExistingButton"));
    useExisting_->setText(l10n_.t(QStringLiteral("Use existing customer")));
    useExisting_->setIcon(appIcon(QStringLiteral("person"), Qt::white));
    connect(useExisting_, &QPushButton::clicked, this, [this] { runDetached(useExisting(), QStringLiteral("customer-editor")); });
    errorLayout->addWidget(useExisting_, 0, Qt::AlignLeading);
    layout->addStretch(1);
    outer->addWidget(scroll, 1);
    // The error and the busy line stand outside the scrolled fields, right above the actions:
    // in view however short the window.
    auto *errorRow = new QHBoxLayout();
    errorRow->setContentsMargins(kEditorSideMargin, kErrorRowTop, kEditorSideMargin, 0);
    errorRow->addWidget(errorBox_);
    outer->addLayout(errorRow);
    status_ = styledLabel(card(), 13, QFont::DemiBold, palette::secondaryText);
    status_->setObjectName(QStringLiteral("customerStatus"));
    status_->setContentsMargins(22, 6, 22, 0);
    status_->hide();
    outer->addWidget(status_);

    auto *actions = new QHBoxLayout();
    actions->setContentsMargins(22, 8, 22, 16);
    actions->addStretch(1);
    cancel_ = textButton(palette::primary, card());
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setText(l10n_.t(QStringLiteral("Cancel")));
    connect(cancel_, &QPushButton::clicked, this, [this] { runDetached(cancel(), QStringLiteral("customer-editor")); });
    actions->addWidget(cancel_);
    save_ = filledButton(palette::primary, card());
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setText(l10n_.t(QStringLiteral("save")));
    connect(save_, &QPushButton::clicked, this, [this] { runDetached(save(), QStringLiteral("customer-editor")); });
    actions->addWidget(save_);
    outer->addLayout(actions);
    // Push buttons in a QDialog are auto-default, so Enter in a field would press one of them.
    // With that off, keyPressEvent() decides what Enter does. This has to follow the creation of
    // the last button, since findChildren() finds just those that exist.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
    }

    card()->setMinimumWidth(kContentWidth + 60);
    // These two come last: showError() ends in refresh(), which touches the fields, the buttons
    // and the status line, so they must exist by now.
    setIso(iso_);
    showError(std::nullopt, std::nullopt);
}

std::vector<Json> CustomerEditorDialog::zones() const
{
    std::vector<Json> offered;
    const auto state = currentPosState(container_);
    if (!state) {
        return offered;
    }
    // A zone without a branch is offered everywhere, one with a branch only at that branch. On a
    // till of branch 3, zones of branch 3 and zones without a branch are listed, and a zone of
    // branch 5 is left out. Without a POS state the list is empty.
    const Json *branch = jsonFind(state->configMap(), "branch_id");
    const auto branchId = branch ? jsonWhole(*branch) : std::nullopt;
    for (const Json &zone : state->configList("delivery_zones")) {
        const Json *zoneBranch = jsonValue(zone, "branch_id");
        if (!zoneBranch || jsonWhole(*zoneBranch) == branchId) {
            offered.push_back(zone);
        }
    }
    return offered;
}

// Keeps iso_ and the button's text in step, so a change of country should come through here. A
// country without a known dial code shows its ISO code alone.
void CustomerEditorDialog::setIso(const QString &iso)
{
    iso_ = iso;
    const auto dial = dialCodeFor(iso_);
    // The dial code keeps its "+" in front in an Arabic window too (a left-to-right isolate).
    country_->setText(dial ? leftToRightText(*dial) + QStringLiteral("  ") + iso_ + QStringLiteral(" \u25BE")
                           : iso_ + QStringLiteral(" \u25BE"));
}

// Whether a value is given, not whether its text is empty, decides what shows. Without an error
// the whole box is hidden, and the hint and the "use existing" button inside it go too. Set the
// flags before the call, because refresh() reads them.
void CustomerEditorDialog::showError(std::optional<QString> error, std::optional<QString> hint)
{
    error_->setText(error.value_or(QString()));
    hint_->setText(hint.value_or(QString()));
    hint_->setVisible(hint.has_value());
    errorBox_->setVisible(error.has_value());
    refresh();
}

// Works out the widgets' state from the flags alone, so code that changes a flag must call this,
// or showError(), afterwards. useExisting_ sits in the error box, so duplicate_ brings it into
// view only while a message shows.
void CustomerEditorDialog::refresh()
{
    useExisting_->setVisible(duplicate_);
    useExisting_->setEnabled(!lookingUp_);
    save_->setEnabled(!saving_);
    save_->setText(saving_ ? QStringLiteral("\u2026") : l10n_.t(QStringLiteral("save")));
    cancel_->setEnabled(!saving_);
    country_->setEnabled(!saving_);
    // What is sent is what stays on screen.
    name_->setReadOnly(saving_);
    phone_->setReadOnly(saving_);
    address_->setReadOnly(saving_);
    if (zone_) {
        zone_->setEnabled(!saving_);
    }
    status_->setText(l10n_.t(checking_ ? QString::fromUtf8(kWriteCheckingMessage) : QStringLiteral("Saving the customer…")));
    status_->setVisible(saving_);
}

// Asks for visibility relative to the dialog, so the answer does not depend on the dialog itself
// being on screen. Empty while no save runs.
QString CustomerEditorDialog::statusText() const
{
    return status_->isVisibleTo(this) ? status_->text() : QString();
}

QCoro::Task<> CustomerEditorDialog::save()
{
    // Stops a second run while the first waits. saving_ is set below before the first co_await, so
    // no other click can get in between the check and the flag.
    if (saving_) {
        co_return;
    }
    const QString name = name_->text().trimmed();
    // The digits are counted apart for the length check; what goes out is the normalised text, not
    // the bare digits.
    const QString phone = normalizePhoneInput(phone_->text()).trimmed();
    const int digits = static_cast<int>(phoneDigits(phone).size());
    std::optional<QString> invalid;
    // The checks follow the order of the form and the first failure wins, so an empty form asks
    // for the name. This path sends nothing and leaves saving_ false.
    if (name.isEmpty()) {
        invalid = QStringLiteral("Name is required.");
    } else if (iso_.isEmpty()) {
        invalid = QStringLiteral("Country is required.");
    } else if (digits == 0) {
        invalid = QStringLiteral("Phone is required.");
    } else if (digits < kMinPhoneDigits || digits > kMaxPhoneDigits) {
        invalid = QStringLiteral("Enter a valid phone number.");
    }
    if (invalid) {
        error_->setText(l10n_.t(*invalid));
        errorBox_->setVisible(true);
        refresh();
        co_return;
    }
    // Set before showError(), whose refresh() then locks the fields and shows the status line.
    // Clearing duplicate_ takes back the offer of an earlier attempt.
    saving_ = true;
    checking_ = false;
    duplicate_ = false;
    showError(std::nullopt, std::nullopt);

    std::optional<qint64> zoneId;
    if (zone_ && zone_->currentData().isValid()) {
        zoneId = zone_->currentData().toLongLong();
    }
    // The dialog can be deleted while this coroutine waits, and its members go with it. After the
    // wait `self` is tested before a member is read.
    QPointer<CustomerEditorDialog> self(this);
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    // What the form holds now: a create of this form left open is looked for by what it sent,
    // and this goes as a save of the customer it made.
    const NewCustomer customer{name, phone, iso_, address_->toPlainText(), zoneId};
    std::optional<Json> created;
    std::optional<ApiException> refused;
    bool exists = false;
    std::exception_ptr failed;
    try {
        // Switches the status line from saving to checking. It is called from tasks that may
        // outlast the dialog, so it holds the guarded pointer instead of `this`, and it does
        // nothing once the save has ended.
        std::function<void()> checking = [self]() {
            if (self && self->saving_) {
                self->checking_ = true;
                self->refresh();
            }
        };
        // sent_ is shared, not copied: the create writes into it, and what it holds survives a
        // failure for the next press. With OnState, attachMadeCustomer does not turn a refused
        // attach into an exception, so the form still closes with the customer that was made.
        auto task = createAndAttachCustomer(container, QPointer<QWidget>(this), customer, CartRefusal::OnState, sent_,
                                            std::move(checking));
        created = co_await std::move(task);
    } catch (const ApiException &error) {
        refused = error;
    } catch (const RecordExists &) {
        exists = true;
    } catch (...) {
        failed = std::current_exception();
    }
    // The handlers above store failures in locals, so this test comes before the first use of a
    // member on each path.
    if (!self || !containerAlive) {
        co_return;
    }
    if (created) {
        // Set before accept(), so the answer is there when the dialog ends.
        result_ = created;
        accept();
        co_return;
    }
    // Reset before showError(), so that its refresh() unlocks the fields. What was typed is still
    // in them for the next attempt.
    saving_ = false;
    checking_ = false;
    if (exists) {
        // The cloud holds a customer with this number: the editor offers that one.
        duplicate_ = true;
        showError(l10n_.t(QStringLiteral("This phone number is already registered to another customer.")), std::nullopt);
    } else if (refused) {
        // A refusal that names the number as taken gets the same message and button as a
        // RecordExists; other refusals are worded by saveErrorText().
        duplicate_ = isDuplicatePhone(*refused);
        showError(duplicate_ ? l10n_.t(QStringLiteral("This phone number is already registered to another customer."))
                             : saveErrorText(*refused, l10n_),
                  std::nullopt);
    } else if (failed) {
        showError(cloudFailureText(failed), std::nullopt);
    }
}

QCoro::Task<> CustomerEditorDialog::useExisting()
{
    const QString typed = phone_->text();
    // A number without digits could match nothing useful, and lookingUp_ keeps a second lookup
    // from starting while one waits.
    if (phoneDigits(typed).isEmpty() || lookingUp_) {
        co_return;
    }
    lookingUp_ = true;
    // Hides the box, and the button in it, during the lookup. duplicate_ stays set, so a message
    // shown later brings the button back.
    showError(std::nullopt, std::nullopt);
    QPointer<CustomerEditorDialog> self(this);
    const QPointer<QObject> containerAlive = container_.guard();

    // The customers the till knows first: no request when one of them has the number.
    std::optional<Json> found;
    // Awaited so the cached list is there when knownCustomers() is called below; the value itself
    // is not used here. The wait is also why self and the container are tested before the loop.
    try {
        auto cached = container_.future(cachedCustomersProvider);
        co_await std::move(cached);
    } catch (...) {
        // No cached list: the configuration and the local rows still count.
    }
    if (!self || !containerAlive) {
        co_return;
    }
    for (const CustomerEntry &entry : knownCustomers(container_, true)) {
        // Entries without an id, or with one below 1, are passed over even when their number fits.
        if (entry.id && *entry.id >= 1 && samePhoneNumber(entry.phone, typed)) {
            found = entry.raw;
            break;
        }
    }
    if (!found) {
        std::vector<Json> candidates;
        try {
            // The search goes out with phoneTail(typed) rather than the whole number, so it may
            // bring back other customers. The loop below compares against the full typed number
            // and takes the first that fits.
            auto search = searchCloudCustomers(container_.read(apiClientProvider), phoneTail(typed));
            candidates = co_await std::move(search);
        } catch (...) {
            candidates.clear(); // a failed search counts as not found
        }
        if (!self || !containerAlive) {
            co_return;
        }
        for (const Json &candidate : candidates) {
            if (samePhoneNumber(jsonTextOf(candidate, "phone"), typed)) {
                found = candidate;
                break;
            }
        }
    }
    if (!found) {
        // Cleared before showError(), whose refresh() then enables the button again for another
        // try.
        lookingUp_ = false;
        showError(l10n_.t(QStringLiteral("This till could not look up the existing customer. Search for them in the customer list.")),
                  l10n_.t(QStringLiteral("The number may belong to a deleted customer or a staff account. Use another number, or ask a manager.")));
        co_return;
    }
    // This path does not go through createAndAttachCustomer, so it attaches the customer itself.
    // The dialog is accepted only after the attach has come back.
    auto attach = container_.notifier(posControllerProvider).attachExistingCustomer(*found);
    co_await std::move(attach);
    if (!self) {
        co_return;
    }
    result_ = found;
    accept();
}

QCoro::Task<> CustomerEditorDialog::cancel()
{
    // While a save runs, Cancel and Escape do nothing: closing would hide the outcome of a create
    // that is already on its way.
    if (saving_) {
        co_return;
    }
    // The country and the zone do not count as typed: changing just those closes the form without
    // a question. Spaces alone do not count either.
    const bool dirty = !name_->text().trimmed().isEmpty() || !phone_->text().trimmed().isEmpty() ||
                       !address_->toPlainText().trimmed().isEmpty();
    if (!dirty) {
        reject();
        co_return;
    }
    QPointer<CustomerEditorDialog> self(this);
    auto asked = askConfirmation(this, Confirmation{l10n_.t(QStringLiteral("Discard this customer?")),
                                                    l10n_.t(QStringLiteral("What you typed will be lost.")),
                                                    nullptr,
                                                    l10n_.t(QStringLiteral("Keep editing")),
                                                    l10n_.t(QStringLiteral("Discard")),
                                                    palette::error});
    const bool discard = co_await std::move(asked);
    // The form may have gone while the question was open, so self is tested before reject().
    if (self && discard) {
        reject();
    }
}

QCoro::Task<> CustomerEditorDialog::pickCountry()
{
    if (saving_) {
        co_return;
    }
    // Without a POS state the list stays empty, and the picker then shows its built-in table.
    std::vector<Json> countries;
    if (const auto state = currentPosState(container_)) {
        countries = state->configList("countries");
    }
    QPointer<CustomerEditorDialog> self(this);
    // The qualified name is needed: inside the class, the member pickCountry() hides the free
    // function.
    auto picked = corvane::pickCountry(this, Json(countries), iso_);
    const std::optional<QString> iso = co_await std::move(picked);
    // Closing the picker without a choice gives none, and the present country stays.
    if (self && iso) {
        setIso(*iso);
    }
}

// Escape goes through cancel(), so typed data is asked about; QDialog's own handling would reject
// at once. Enter presses the focused button if it is enabled and is swallowed otherwise, so Enter
// in a text field moves on or does nothing, but does not save.
void CustomerEditorDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        runDetached(cancel(), QStringLiteral("customer-editor"));
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && button->isEnabled()) {
            event->accept();
            button->animateClick();
            return;
        }
        event->accept();
        return;
    }
    DialogFrame::keyPressEvent(event);
}

void CustomerEditorDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // The card opens as tall as it is with its tallest message above the actions (a number
    // already taken, with its button) and keeps that height: a message that shows takes room
    // kept for it (under the fields), so Save and Cancel stay where they are under the pointer.
    if (!roomKept_ && errorBox_->isHidden()) {
        roomKept_ = true;
        // The tallest box measured as it would show, the card's layout untouched meanwhile.
        QLayout *column = card()->layout();
        const int width = std::max(card()->width(), card()->minimumWidth());
        // Wrapped text makes a layout's height depend on its width, so the height is asked for the
        // real card width where the layout supports that. The size hint serves for the rest.
        const int natural = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
        const QString shownError = error_->text();
        // isHidden() reads the button's own state. isVisible() would be false here whatever that
        // state is, because the box around the button is hidden.
        const bool buttonShown = !useExisting_->isHidden();
        // The longest case is put in just for measuring and taken out again below; the box stays
        // hidden throughout, so none of it reaches the screen.
        error_->setText(l10n_.t(QStringLiteral("This phone number is already registered to another customer.")));
        useExisting_->setVisible(true);
        QLayout *box = errorBox_->layout();
        // The box stands inside a 22-pixel margin on each side, so a card 440 wide is measured
        // with a box of 396. The text wraps by this width, so it must agree with the margins of
        // errorRow.
        const int boxWidth = width - 2 * kEditorSideMargin;
        const int boxHeight = box->hasHeightForWidth() ? box->totalHeightForWidth(boxWidth) : box->totalSizeHint().height();
        error_->setText(shownError);
        useExisting_->setVisible(buttonShown);
        // With a natural height of 480 and a box of 90, the card gets 480 + 6 + 90 = 576. If its
        // maximum is 560 it stays at 560, and the scrolled fields give up the difference.
        card()->setFixedHeight(std::min(natural + kErrorRowTop + boxHeight, card()->maximumHeight()));
        layout()->activate(); // placed at once, before it shows
    }
    name_->setFocus(Qt::PopupFocusReason);
}

namespace {

// "Save again?" or "Create another?" over the form (no when it is gone).
QCoro::Task<WriteAgain> askOverForm(ProviderContainer *container, QPointer<QWidget> parent, WriteLeftOpen open)
{
    // Nobody is left to ask without the form, and silence must not send a second write, so the
    // answer is no.
    if (!parent) {
        co_return WriteAgain::no;
    }
    auto asking = askToSaveAgain(*container, parent, std::move(open));
    co_return co_await std::move(asking);
}

// The cloud's customer once this form's create (or this press) made it, or the one the cloud
// already holds: nothing is attached yet. See createAndAttachCustomer.
QCoro::Task<Json> madeCustomer(ProviderContainer *container, QPointer<QWidget> parent, NewCustomer customer, CustomerMemory memory,
                               std::function<void()> checking, bool takeExisting)
{
    // Works in two stages. A create remembered in `memory` is looked for first; a new one is sent
    // when that look finds nothing or the cashier agrees to send. `memory` must not be null,
    // though it may be empty.
    const QPointer<QObject> containerAlive = container->guard();
    const auto ask = [container, parent](WriteLeftOpen open) { return askOverForm(container, parent, std::move(open)); };
    // Thrown when the container went during a wait. It needs nothing from the container, which can
    // no longer be asked for anything.
    const auto closing = []() { return Error(QString::fromUtf8(kNothingSentAgainMessage)); };
    const AppLocalizations l10n = AppLocalizations::of(*container);
    std::optional<Json> made;
    bool again = false;
    if (*memory) {
        // This form's create left open: what it made is looked for by its number as it went.
        const SentCustomer sent = **memory;
        // C++ does not allow co_await inside a catch handler, so the handler just keeps the
        // exception and the question is asked after it. The loops below are shaped the same way.
        std::optional<WriteLeftOpen> open;
        try {
            auto looking = lookForSentCustomer(container, sent);
            made = co_await std::move(looking);
        } catch (const WriteLeftOpen &left) {
            open = left;
        }
        if (!containerAlive) {
            throw closing();
        }
        if (open) {
            auto asking = ask(*open);
            const WriteAgain answer = co_await std::move(asking);
            if (!containerAlive) {
                throw closing();
            }
            // The create came through while the question was open, so a second look fetches what
            // it made. This look stands outside the try: if it is left open as well, the exception
            // goes to the caller.
            if (answer == WriteAgain::landed) {
                auto looking = lookForSentCustomer(container, sent);
                made = co_await std::move(looking);
            } else if (answer == WriteAgain::send) {
                again = true; // what the form holds now goes as a new customer
            } else {
                // Nothing more is sent. `memory` is still filled, so the next Save begins with the
                // same look.
                throw Error(nothingSentAgainText(l10n, answer));
            }
        }
        if (made) {
            // Found: what was typed since goes as a save of that customer; the form forgets its
            // create once the cloud holds what it shows.
            bool saveAgain = false;
            // Runs twice at most. The first open outcome may be answered with "send", which sets
            // saveAgain for one more round. If that round is left open too, another "send" ends in
            // the error below, worded as a no.
            for (;;) {
                std::optional<WriteLeftOpen> saveOpen;
                try {
                    auto saving = saveTypedOverMadeCustomer(container, *made, sent.customer, customer, checking, saveAgain);
                    made = co_await std::move(saving);
                } catch (const WriteLeftOpen &left) {
                    saveOpen = left;
                }
                if (!containerAlive) {
                    throw closing();
                }
                if (!saveOpen) {
                    break;
                }
                auto asking = ask(*saveOpen);
                const WriteAgain answer = co_await std::move(asking);
                if (!containerAlive) {
                    throw closing();
                }
                if (answer == WriteAgain::landed) {
                    // The save has arrived by itself, so there is nothing left to send.
                    break;
                }
                if (answer != WriteAgain::send || saveAgain) {
                    throw Error(nothingSentAgainText(l10n, answer == WriteAgain::send ? WriteAgain::no : answer));
                }
                saveAgain = true;
            }
            // Forgotten only now. An exception from the loop above leaves the memory filled, so
            // the next press comes back to this customer instead of creating a second one.
            memory->reset();
            co_return *made;
        }
        // When the cashier chose to send again, the old memory stays until the callback below
        // replaces it with the new create.
        if (!again) {
            memory->reset(); // gone: it never made a customer
        }
    }
    for (;;) {
        std::optional<WriteLeftOpen> open;
        std::optional<Json> exists;
        try {
            // The callback stores what was sent while the create is still under way, so the form
            // remembers it even if the outcome stays open and this coroutine ends with an
            // exception. The lambda copies the shared pointer, so it writes into the caller's
            // memory.
            auto creating = createCustomerOnce(container, customer, checking, again, [memory](SentCustomer sent) { *memory = std::move(sent); });
            made = (co_await std::move(creating)).value;
        } catch (const WriteLeftOpen &left) {
            open = left;
        } catch (const RecordExists &found) {
            // The caller decides what an existing record means: rethrown, it lets save() offer
            // that customer; with takeExisting the record is returned as if it had just been made.
            if (!takeExisting) {
                throw;
            }
            exists = found.record();
        }
        if (exists) {
            co_return *exists;
        }
        if (made) {
            memory->reset();
            co_return *made;
        }
        // Only an open outcome gets this far. A made or existing record has returned and other
        // exceptions have left the coroutine, so `open` holds a value when it is read below.
        if (!containerAlive) {
            throw closing();
        }
        // An earlier create of this number may still land and the cloud does not show it yet:
        // another goes only when the cashier says so.
        auto asking = ask(*open);
        const WriteAgain answer = co_await std::move(asking);
        if (!containerAlive) {
            throw closing();
        }
        // Other answers end here without a new create. The memory is not reset, so the next Save
        // can look for the create that went out.
        if (answer != WriteAgain::send && answer != WriteAgain::landed) {
            throw Error(nothingSentAgainText(l10n, answer));
        }
        again = true;
    }
}

} // namespace

QCoro::Task<Json> createAndAttachCustomer(ProviderContainer *container, QPointer<QWidget> parent, NewCustomer customer,
                                          CartRefusal refusal, CustomerMemory memory, std::function<void()> checking,
                                          bool takeExisting)
{
    const QPointer<QObject> containerAlive = container->guard();
    const std::optional<PosState> state = container->notifier(posControllerProvider).current();
    // The offline path uses neither the memory nor the questions about open writes. A state that
    // is not there yet counts as online and takes the path below.
    if (state && state->offline) {
        // Saved on the till and attached; the sync takes it to the cloud.
        auto creating = container->notifier(posControllerProvider)
                            .createCustomer(customer.address, customer.countryIsoCode, customer.name, customer.phone,
                                            customer.deliveryZoneId, refusal);
        co_return co_await std::move(creating);
    }
    // A caller without a memory gets one that lasts for this call, since madeCustomer reads
    // through the pointer. `customer` is passed as a copy because customerEntry() needs it
    // afterwards.
    auto making = madeCustomer(container, parent, customer, memory ? memory : std::make_shared<std::optional<SentCustomer>>(),
                               std::move(checking), takeExisting);
    const Json made = co_await std::move(making);
    // The customer exists by now, so it is returned rather than reported as a failure, though
    // there is no order left to attach it to.
    if (!containerAlive) {
        co_return made;
    }
    // The same filled-up entry is attached and returned, so the order and the caller see the same
    // name, phone, address and zone.
    const Json entry = customerEntry(made, customer);
    auto attaching = attachMadeCustomer(container, entry, refusal);
    co_await std::move(attaching);
    co_return entry;
}

// Gives the customer that save() or useExisting() put in the result, or none when the form was
// cancelled.
QCoro::Task<std::optional<Json>> showCustomerEditor(ProviderContainer &container, QWidget *parent, QString countryCode)
{
    return dialogAnswer(new CustomerEditorDialog(container, countryCode, parent));
}

} // namespace corvane
