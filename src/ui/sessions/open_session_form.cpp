/*
 * Draws the opening form for a register session and the closed-register page around it, and
 * carries one opening from the typed entry to its result. The form's render() rereads the
 * providers on every change and decides which register counts, whether cash carried forward
 * replaces the typed float, and whether the form is held. open() relies on that decision, sends
 * through the register engine, and after each wait checks that the form and its container still
 * exist. The page creates or deletes the form as the permission to open sessions comes and goes.
 */
#include "ui/sessions/open_session_form.h"

#include "core/task.h"
#include "data/permissions/permissions.h"
#include "data/pos/pos_controller.h"
#include "data/pos/session_providers.h"
#include "data/register/pos_api.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "data/sessions/register_sessions.h"
#include "ui/sessions/session_pieces.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/centred_scroll_page.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Whether an opening of a register's session is out, or left open, in the book.
bool openingOut(ProviderContainer &container)
{
    return container.read(openWritesProvider).settlingUnder(QStringLiteral("sessions/register/"));
}

// Counts just the entries that have stopped settling and are of the session-opening kind. An
// opening still settling does not count here, though openingOut() may hold the form for it.
bool openingLeftOpen(ProviderContainer &container)
{
    const OpenWrites book = container.read(openWritesProvider);
    return std::any_of(book.entries.begin(), book.entries.end(), [](const OpenWrite &write) {
        return !write.settling && write.kind == QLatin1String(kSessionOpeningWrite);
    });
}

constexpr int kNotesLimit = 1000;
constexpr int kPageMaxWidth = 460;
constexpr int kOpenSessionFormSpinnerSize = 18;

// A null pointer or a value that is not an array gives an empty list, and entries that are not
// objects are dropped: [{"id": 1}, null, 5] gives one map. The maps are copies, so they do not
// depend on the source staying alive.
std::vector<Json> mapsIn(const Json *list)
{
    std::vector<Json> maps;
    if (list && list->is_array()) {
        for (const Json &item : *list) {
            if (item.is_object()) {
                maps.push_back(item);
            }
        }
    }
    return maps;
}

// A register's label: its name (plain text, or translations as a map or its JSON text), else
// its code, else its id, in the window's language.
QString registerLabel(const Json &record, const AppLocalizations &l10n)
{
    // A map of translations is turned back into JSON text, because the localizations pick the
    // language from text. Read as plain text further down, it would not take this route.
    if (const Json *name = jsonValue(record, "name"); name && name->is_object()) {
        return l10n.name(QString::fromUtf8(dumpJson(*name)));
    }
    // The first key with text wins: a record with an empty name and the code "T1" is labelled
    // "T1". With none of the three the label is empty.
    for (const char *key : {"name", "code", "id"}) {
        const QString text = jsonTextOf(record, key);
        if (!text.isEmpty()) {
            return l10n.name(text);
        }
    }
    return {};
}

QLabel *formFieldLabel(QWidget *parent)
{
    return styledLabel(parent, 13, QFont::DemiBold, palette::onSurface);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// OpenSessionForm

OpenSessionForm::OpenSessionForm(ProviderContainer &container, std::function<void()> onOpened, QWidget *parent)
    : QWidget(parent), container_(container), onOpened_(std::move(onOpened)), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("openSessionForm"));
    // Currency and precision are read once, while the form is built, and render() does not change
    // them. Without an engine state the currency stays empty and the precision keeps its default
    // of 2.
    const AsyncValue<PosState> engine = container_.read(posControllerProvider);
    const PosState *state = engine.valueOrNull();
    QString currency;
    if (state) {
        currency = jsonTextOf(state->configMap(), "currency");
        precision_ = sessionPrecisionOf(jsonValue(state->configMap(), "currency_precision"));
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    registerLabel_ = formFieldLabel(this);
    layout->addWidget(registerLabel_);
    register_ = new QComboBox(this);
    register_->setObjectName(QStringLiteral("sessionRegister"));
    register_->setMinimumHeight(kTouchTarget);
    connect(register_, &QComboBox::activated, this, [this](int index) {
        const QString id = register_->itemData(index).toString();
        // The box holds ids as text. An id that reads as a whole number becomes a JSON number
        // again and any other stays a string, so "7" is picked as 7 and "till-a" as "till-a".
        picked_ = parseWholeNumber(id) ? Json(*parseWholeNumber(id)) : Json(id.toStdString());
        // Another register may have cash carried forward, so the choice between the float field
        // and the locked amount is made again at once.
        render();
    });
    layout->addWidget(register_);

    floatLabel_ = formFieldLabel(this);
    layout->addWidget(floatLabel_);
    float_ = sessionAmountField(currency, precision_, this);
    float_->setObjectName(QStringLiteral("openingFloat"));
    float_->installEventFilter(this);
    layout->addWidget(float_);
    floatCaption_ = styledLabel(this, 12, QFont::Normal, palette::secondaryText);
    layout->addWidget(floatCaption_);

    locked_ = new QWidget(this);
    locked_->setObjectName(QStringLiteral("carriedFloat"));
    locked_->setAttribute(Qt::WA_StyledBackground);
    locked_->setStyleSheet(QStringLiteral("QWidget#carriedFloat { background: %1; border: 1px solid %2; border-radius: 10px; }")
                               .arg(palette::successPale.name(), palette::successBorder.name()));
    auto *lockedLayout = new QVBoxLayout(locked_);
    lockedLayout->setContentsMargins(14, 10, 14, 10);
    lockedLayout->setSpacing(2);
    lockedTitle_ = styledLabel(locked_, 12, QFont::DemiBold, palette::greyText);
    lockedLayout->addWidget(lockedTitle_);
    auto *amountRow = new QHBoxLayout();
    lockedAmount_ = styledLabel(locked_, 20, QFont::Bold, palette::onSurface, false);
    lockedAmount_->setObjectName(QStringLiteral("carriedAmount"));
    // Amounts read left to right in Arabic too.
    lockedAmount_->setLayoutDirection(Qt::LeftToRight);
    amountRow->addWidget(lockedAmount_, 1);
    amountRow->addWidget(iconLabel(appIcon(QStringLiteral("lock"), palette::greyText), 18, locked_));
    lockedLayout->addLayout(amountRow);
    auto *sourceRow = new QHBoxLayout();
    sourceRow->setSpacing(6);
    sourceRow->addWidget(iconLabel(appIcon(QStringLiteral("link"), palette::greyText), 14, locked_));
    lockedSource_ = styledLabel(locked_, 12, QFont::Normal, palette::greyText);
    lockedSource_->setObjectName(QStringLiteral("carriedSource"));
    sourceRow->addWidget(lockedSource_, 1);
    lockedLayout->addLayout(sourceRow);
    layout->addWidget(locked_);

    notes_ = new QLineEdit(this);
    notes_->setObjectName(QStringLiteral("sessionNotes"));
    notes_->setMaxLength(kNotesLimit);
    notes_->setMinimumHeight(kTouchTarget);
    layout->addWidget(notes_);

    error_ = new SessionErrorLine(this);
    layout->addWidget(error_);

    openButton_ = filledButton(palette::primary, this);
    openButton_->setObjectName(QStringLiteral("openSessionButton"));
    // The spinner sits in a layout inside the button. render() blanks the button's text and icon
    // while busy, so the spinner takes their place.
    auto *buttonLayout = new QHBoxLayout(openButton_);
    buttonLayout->setContentsMargins(12, 0, 12, 0);
    spinner_ = new BusySpinner(kOpenSessionFormSpinnerSize, Qt::white, openButton_);
    spinner_->hide();
    buttonLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    connect(openButton_, &QPushButton::clicked, this, [this] { runDetached(open(), QStringLiteral("open-session")); });
    layout->addWidget(openButton_);
    status_ = styledLabel(this, 12, QFont::Normal, palette::secondaryText);
    status_->setObjectName(QStringLiteral("openSessionStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->hide();
    layout->addWidget(status_);

    // The listeners ignore the value they are handed: render() reads the providers afresh, so the
    // order in which they fire does not matter.
    container_.listen(posSessionFormMetaProvider, this, [this](const AsyncValue<Json> &) { render(); });
    container_.listen(posSessionViewProvider, this, [this](const PosSessionView &) { render(); });
    container_.listen(openWritesProvider, this, [this](const OpenWrites &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) {
        l10n_ = l10n;
        render();
    });
}

// Enter on the number pad carries the keypad modifier, which is masked out, so both Enter keys
// open the session. With Shift, Ctrl or Alt held the key goes on to the field as usual. Returning
// true keeps the field from handling the same press too.
bool OpenSessionForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == float_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)) {
            runDetached(open(), QStringLiteral("open-session"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The float takes the keyboard once in the form's life. While carried cash hides the field,
// focused_ stays false, so a later showing with the field present can still focus it.
// isVisibleTo() asks about the field within this form, whatever the state of the windows around
// it.
void OpenSessionForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!focused_ && float_->isVisibleTo(this)) {
        focused_ = true;
        float_->setFocus(Qt::OtherFocusReason);
    }
}

// Safe to repeat at any time, as it derives the display from the providers and the members and
// leaves the typed float and notes alone. It also sets carry_, which open() reads to decide
// whether a float is sent.
void OpenSessionForm::render()
{
    const AsyncValue<Json> metaValue = container_.read(posSessionFormMetaProvider);
    // While the form data loads or after it failed without a value, an empty object stands in, so
    // there are no registers to list and no carried cash is found.
    const Json meta = metaValue.valueOrNull() ? *metaValue.valueOrNull() : Json::object();
    const std::vector<Json> registers = mapsIn(jsonFind(meta, "pos_registers"));
    const AsyncValue<PosState> engine = container_.read(posControllerProvider);
    const PosState *state = engine.valueOrNull();
    const std::optional<Json> stateRegister = state ? state->registerId : std::nullopt;

    // The user's pick comes before the engine's register, and a sole register in the list is used
    // when neither is known. With several registers and no pick, nothing is chosen and the float
    // stays open for typing.
    std::optional<Json> chosen = picked_ ? picked_ : stateRegister;
    if (!chosen && registers.size() == 1) {
        if (const Json *id = jsonValue(registers.front(), "id")) {
            chosen = *id;
        }
    }
    // Cleared before the search, so the carried cash of a register chosen earlier cannot stay on
    // show for the new one. The first entry for the register wins.
    carry_.reset();
    if (chosen) {
        for (const Json &entry : PosApi::pendingCarryForward(meta)) {
            // Ids are compared as text, so an id held as a number matches the same id held as a
            // string.
            if (jsonTextOf(entry, "pos_register_id") == jsonText(*chosen)) {
                carry_ = entry;
                break;
            }
        }
    }

    registerLabel_->setText(l10n_.t(QStringLiteral("Register")));
    // With one register or none there is nothing to choose, so the box and its label stay hidden
    // and are not filled.
    const bool dropdown = registers.size() >= 2;
    registerLabel_->setVisible(dropdown);
    register_->setVisible(dropdown);
    if (dropdown) {
        // Clearing and refilling moves the current index several times, and the box's signals are
        // held back until the block ends.
        const QSignalBlocker block(register_);
        register_->clear();
        const std::optional<Json> current = picked_ ? picked_ : stateRegister;
        for (const Json &record : registers) {
            const QString id = jsonTextOf(record, "id");
            register_->addItem(registerLabel(record, l10n_), id);
            if (current && jsonText(*current) == id) {
                register_->setCurrentIndex(register_->count() - 1);
            }
        }
        // Adding the first item to an empty box selects it by itself. Without this reset the first
        // register would look chosen although no pick was made.
        if (!current) {
            register_->setCurrentIndex(-1);
        }
    }

    floatLabel_->setText(l10n_.t(QStringLiteral("Opening float")));
    floatCaption_->setText(l10n_.t(QStringLiteral("Manual opening float")));
    float_->setAccessibleName(floatLabel_->text());
    // The typed float and the locked carried amount exclude each other: exactly one of them shows,
    // depending on carry_.
    floatLabel_->setVisible(!carry_);
    float_->setVisible(!carry_);
    floatCaption_->setVisible(!carry_);
    locked_->setVisible(carry_.has_value());
    if (carry_) {
        lockedTitle_->setText(l10n_.t(QStringLiteral("Opening float")));
        lockedAmount_->setText(posMoneyText(jsonValue(*carry_, "amount")).value_or(QString()));
        // The number keeps its "#" in front in a right-to-left line too (a left-to-right isolate).
        lockedSource_->setText(l10n_.t(QStringLiteral("Carried forward from session")) + QStringLiteral(" \u2066#") +
                               jsonTextOf(*carry_, "session_id") + QStringLiteral("\u2069"));
    }
    notes_->setPlaceholderText(l10n_.t(QStringLiteral("Notes (optional)")));
    notes_->setAccessibleName(notes_->placeholderText());
    // The invalid-amount message is stored in its untranslated form and translated here, so it
    // follows a change of language.
    error_->setText(l10n_.t(errorText_));
    error_->setVisible(!errorText_.isEmpty());
    // An opening out for a register (from this form or one built before it) holds the form.
    const bool busy = busy_ || openingOut(container_);
    openButton_->setText(busy ? QString() : l10n_.t(QStringLiteral("Open session")));
    openButton_->setIcon(busy ? QIcon() : appIcon(QStringLiteral("lock_open"), Qt::white));
    spinner_->setVisible(busy);
    status_->setText(l10n_.t(checking_ ? QString::fromUtf8(kWriteCheckingMessage) : QStringLiteral("Opening the session…")));
    status_->setVisible(busy);

    register_->setEnabled(!busy);
    float_->setEnabled(!busy);
    notes_->setEnabled(!busy);
    // The button also waits for the form data, because until it is there the form cannot tell
    // whether cash was carried forward.
    openButton_->setEnabled(!busy && !metaValue.isLoading());
}

void OpenSessionForm::setBusy(bool busy)
{
    busy_ = busy;
    render();
}

QCoro::Task<> OpenSessionForm::open()
{
    // Repeats the button's conditions, since Enter in the float gets here without the button, for
    // instance while the form data is still loading.
    if (busy_ || openingOut(container_) || container_.read(posSessionFormMetaProvider).isLoading()) {
        co_return;
    }
    // Stays empty when cash was carried forward or nothing was typed, which is not the same as a
    // float of 0: a blank field sends no amount, while "0" sends zero. Text that gives no valid
    // amount stops here, before anything is sent.
    std::optional<double> openingFloat;
    if (!carry_) {
        const QString typed = float_->text().trimmed();
        if (!typed.isEmpty()) {
            openingFloat = sessionAmountOf(float_, precision_);
            if (!openingFloat) {
                errorText_ = QStringLiteral("Enter a valid amount");
                render();
                co_return;
            }
        }
    }
    errorText_.clear();
    // Set before the first wait, so a second tap or Enter meets the check at the top and returns.
    setBusy(true);
    // The form can be deleted while the answer is awaited, so what is needed afterwards is copied
    // into locals first. The same notes, float and register then also go into a second sending.
    QPointer<OpenSessionForm> self(this);
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    const QString notes = notes_->text();
    const std::optional<Json> picked = picked_;
    std::exception_ptr failure;
    SessionOpening opening;
    // While an answer that never came is looked for, the form says it is checking.
    std::function<void()> checking = [self]() {
        if (self) {
            self->checking_ = true;
            self->render();
        }
    };
    std::optional<WriteLeftOpen> leftOpen;
    try {
        auto opened = container->notifier(posControllerProvider).openSession(notes, openingFloat, picked, checking);
        opening = co_await std::move(opened);
    } catch (const WriteLeftOpen &open) {
        // A coroutine cannot wait inside a catch handler, so the exception is copied out and the
        // question is asked after the try block. The failure is kept as well: if the answer
        // matches none of the branches below, its message is what the form shows.
        leftOpen = open;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // After every wait this comes first: with the form or the container gone, no member may be
    // touched, so the result is dropped without a message.
    if (!self || !containerAlive) {
        co_return;
    }
    // An earlier opening may still reach the cloud and the register still shows none: opened
    // again only when the user says so, the register looked up once more first (found: taken,
    // nothing sent).
    if (leftOpen) {
        auto asking = askToWriteAgain(container, this, *leftOpen,
                                      againWords(l10n_, QStringLiteral("Open again?"), kSessionOpeningLeftOpenQuestion,
                                                 leftOpen->sentAt(), QStringLiteral("Open again")));
        const WriteAgain answer = co_await std::move(asking);
        if (!self || !containerAlive) {
            co_return;
        }
        // These two answers send nothing and are turned into failures, so they reach the user
        // through the same error line as a refused opening.
        if (answer == WriteAgain::changed) {
            failure = std::make_exception_ptr(EarlierWriteLanded());
        } else if (answer == WriteAgain::unread) {
            failure = std::make_exception_ptr(WriteNotChecked());
        } else if (answer == WriteAgain::landed) {
            // The lookup found the session the earlier opening made (the engine has it now).
            failure = nullptr;
            // With the failure cleared, the flow goes on to the success message and the callback
            // without a second sending.
            opening = SessionOpening{};
        } else if (answer == WriteAgain::send) {
            failure = nullptr;
            try {
                // The last argument marks a sending the user agreed to after an earlier one was
                // left open. If this one is left open too, the general handler below takes it and
                // it shows as an error, with no second question.
                auto opened = container->notifier(posControllerProvider).openSession(notes, openingFloat, picked, checking, true);
                opening = co_await std::move(opened);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self || !containerAlive) {
                co_return;
            }
        }
    }
    // Reset before setBusy(false) renders, on failure and success alike, so the next opening
    // starts with the opening text and not the checking one.
    checking_ = false;
    if (failure) {
        errorText_ = sessionErrorText(l10n_, failure, false);
        setBusy(false);
        co_return;
    }
    sessionSnack(*container, l10n_.t(opening.adopted ? QStringLiteral("This register already has an open session")
                                                      : QStringLiteral("Session opened successfully")),
                 palette::success);
    // The form is released before the callback runs, and the callback comes last because it may
    // close whatever holds the form. No member is used after it.
    setBusy(false);
    if (onOpened_) {
        onOpened_();
    }
}

// ---------------------------------------------------------------------------------------------
// PosSessionScreen

PosSessionScreen::PosSessionScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("posSessionScreen"));
    // A QWidget subclass does not paint the background from its style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#posSessionScreen, QWidget#posSessionPage { background: %1; }")
                      .arg(palette::pageBackground.name()));
    auto *content = new QWidget();
    content->setMaximumWidth(kPageMaxWidth);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 24, 20, 24);
    layout->setSpacing(12);
    QLabel *padlock = plainLabel(content, false);
    padlock->setPixmap(appIcon(QStringLiteral("lock"), palette::error).pixmap(40, 40));
    padlock->setAlignment(Qt::AlignCenter);
    // A radius of 42 is half of the 84 pixel side, which makes the tinted square a full circle.
    padlock->setFixedSize(84, 84);
    padlock->setStyleSheet(QStringLiteral("background: %1; border-radius: 42px; color: %2;")
                               .arg(cssRgba(withAlpha(palette::error, 0.12)), palette::error.name()));
    layout->addWidget(padlock, 0, Qt::AlignHCenter);
    title_ = styledLabel(content, 26, QFont::ExtraBold, palette::secondary);
    title_->setObjectName(QStringLiteral("registerClosedTitle"));
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    line_ = styledLabel(content, 14, QFont::Normal, palette::secondaryText);
    line_->setObjectName(QStringLiteral("registerClosedLine"));
    line_->setAlignment(Qt::AlignCenter);
    layout->addWidget(line_);
    card_ = new QWidget(content);
    card_->setObjectName(QStringLiteral("openSessionCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("QWidget#openSessionCard { background: white; border-radius: 16px; }"));
    // The card's layout starts empty; render() puts the form in once the user may open a session.
    auto *cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(card_);
    addCentredScrollPage(this, content, QStringLiteral("posSessionPage"));

    container_.listen(userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
}

void PosSessionScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asks the engine to look only when an opening was left open, so an ordinary showing of the
    // page starts no lookup from here.
    if (openingLeftOpen(container_)) {
        runDetached(container_.notifier(posControllerProvider).refreshSession(), QStringLiteral("session-refresh"));
    }
}

void PosSessionScreen::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const bool mayOpen = allowed(currentPermissions(container_.read(userPermissionsProvider)), QStringLiteral("pos_sessions"),
                                 QStringLiteral("open"));
    title_->setText(l10n.t(QStringLiteral("Register closed")));
    line_->setText(l10n.t(mayOpen ? QStringLiteral("Open a session to start selling")
                                  : QStringLiteral("You are not allowed to open a session — ask a manager")));
    // An existing form is kept from one render to the next, so a language change or a permission
    // update does not lose what was typed.
    if (mayOpen && !form_) {
        // No callback is passed: PosSessionGate follows the session view and takes this page away
        // once selling is no longer blocked.
        form_ = new OpenSessionForm(container_, {}, card_);
        card_->layout()->addWidget(form_);
    } else if (!mayOpen && form_) {
        // Deleting the form also takes it out of the card's layout. An opening still waiting finds
        // its guarded pointer null and ends quietly, and clearing form_ lets a later render build
        // a new form if the permission returns.
        delete form_;
        form_ = nullptr;
    }
    card_->setVisible(mayOpen);
}

} // namespace corvane
