/*
 * Builds the sign-in page and runs it through three stages: password form, saved-account tiles and
 * PIN keypad. The stage is not stored but worked out from the saved users, the selected identifier
 * and the adding flag, so handlers change those fields and then call refresh(), which brings the
 * widgets in line. A password sign-in asks the server for a token and can save it under a quick
 * PIN; a PIN sign-in decrypts that saved token. Both end by setting the identifier, then the
 * token, then requesting a sync run. The coroutines check after a suspension that what they use
 * next still exists.
 */
#include "ui/signin/login_screen.h"

#include "data/settings/settings_api.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/lock/app_lock.h"
#include "data/lock/lock_pin.h"
#include "data/remote/api_client.h"
#include "data/sync/sync_trigger.h"
#include "data/sync/till_offline.h"
#include "data/tenant/tenant_store.h"
#include "ui/signin/account_card.h"
#include "ui/signin/pos_keypad.h"
#include "ui/signin/quick_pin_dialog.h"
#include "ui/signin/restaurant_chip.h"
#include "ui/signin/tenant_logo.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/language_toggle.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/pin_pad.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace corvane {

namespace {
// The digit that brings the entry to this length starts the test at once, and a password sign-in
// saves a quick PIN only if it has exactly this length.
constexpr int kLoginPinLength = 4;
// Also stands in for the real width while the column or the panel is not yet visible.
constexpr int kColumnMaxWidth = 480;
// Compared with the height of the whole window: 819 is compact, 820 is not.
constexpr int kCompactWindowHeight = 820;
constexpr int kPanelPadding = 20;  // left and right
constexpr int kPanelPaddingV = 12; // top and bottom
// Gaps between the column's parts, and between the logo, the product name and the chip.
constexpr int kLoginScreenGap = 20;
constexpr int kCompactGap = 10;
constexpr int kBrandGap = 0;
// Measured inside the panel's padding: the panel must be at least 380 + 2 * 20 = 420 wide for
// upright tiles.
constexpr int kUprightMinInnerWidth = 380;
constexpr int kLoginScreenTileGap = 12;
constexpr int kSideBySideMinWidth = 340;
constexpr int kActionGap = 12;
constexpr int kSignInHeight = 54;
constexpr int kSecondaryHeight = 48;
constexpr int kLoginDotSize = 16;
constexpr int kLoginDotSpacing = 14;
// Fixed, so that the keypad below does not jump when a status text comes or goes.
constexpr int kStatusLineHeight = 24;
constexpr int kLoginIconSize = 20;
const QString kLogTag = QStringLiteral("sign-in");

// Gives the three stages the same heading; the text is filled in by retranslate().
QLabel *titleLabel(QWidget *parent)
{
    auto *label = plainLabel(parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    return label;
}

// Why a password sign-in failed, worked out inside the handler and put into words afterwards.
struct SignInFailure {
    // When true, the translated "Invalid credentials" is shown and the message is ignored.
    bool invalidCredentials = false;
    QString message;
};
} // namespace

// Takes the current provider values first, because build() and the listeners work with the
// members. build() leaves the translated labels empty; retranslate() fills them and then refreshes
// the page.
LoginScreen::LoginScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("login_screen"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#login_screen { background: %1; }").arg(palette::pageBackground.name()));

    tenant_ = container_.read(tenantSlugProvider);
    users_ = container_.read(savedUsersProvider);
    offline_ = container_.read(tillOfflineProvider);
    build();

    // The listeners store the new value before they call refresh(), which reads these members and
    // not the container.
    container_.listen(tenantSlugProvider, this, [this](const std::optional<QString> &tenant) {
        tenant_ = tenant;
        refresh();
    });
    container_.listen(savedUsersProvider, this, [this](const std::vector<SavedUser> &users) {
        // When the last saved user disappears, choosing() turns false and the refresh falls back
        // to the password stage.
        users_ = users;
        refresh();
    });
    container_.listen(tillOfflineProvider, this, [this](const bool &offline) {
        offline_ = offline;
        refresh();
    });
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
}

// --- layout ------------------------------------------------------------------------------------

void LoginScreen::build()
{
    // The widgets of the page are created once here; a change of stage only shows and hides them.
    // The account tiles and the PIN stage's tile are the exception and are made during refreshes.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area out of the tab order, so a click beside the fields does not take the
    // focus from them.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The second selector reaches the page inside the viewport, so that the screen's own
    // background shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);

    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 4, 16, 4);
    // The stretches have factor 0 against the column's 100, so the column takes the width first,
    // up to its maximum of 480, and what is left is shared between the two sides.
    centre->addStretch();
    column_ = new QWidget(page);
    column_->setObjectName(QStringLiteral("login_column"));
    column_->setMaximumWidth(kColumnMaxWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column's width decides whether the secondary buttons stand side by side; eventFilter()
    // works that out again on a resize.
    column_->installEventFilter(this);
    // Centred vertically as a whole, so that no gap is spent above or below it.
    centre->addWidget(column_, 100, Qt::AlignVCenter);
    centre->addStretch();

    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    auto *brand = new QVBoxLayout;
    brand->setSpacing(kBrandGap);
    columnLayout_->addLayout(brand);

    // 1. Brand header.
    logo_ = new TenantLogo(column_);
    // The restaurant's own logo comes from the application settings once they are fetched;
    // while they load, fail or lack it, the product logo shows.
    container_.listen(
        appSettingsProvider, this,
        [this](const AsyncValue<Json> &settings) {
            const Json *map = settings.isData() ? settings.valueOrNull() : nullptr;
            logo_->setLogoData(map ? jsonString(*map, "logo_data_base64") : QString());
        },
        true);
    brand->addWidget(logo_, 0, Qt::AlignHCenter);
    auto *headline = plainLabel(column_);
    headline->setText(QStringLiteral("Corvane")); // the product name is not translated
    headline->setAlignment(Qt::AlignHCenter);
    headline->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 800; color: %1;").arg(palette::secondary.name()));
    brand->addWidget(headline);
    chip_ = new RestaurantChip(column_);
    connect(chip_, &QAbstractButton::clicked, this, &LoginScreen::changeRestaurant);
    brand->addWidget(chip_, 0, Qt::AlignHCenter);

    // 2. Offline notice.
    offlineNotice_ = new QFrame(column_);
    offlineNotice_->setObjectName(QStringLiteral("login_offline_notice"));
    offlineNotice_->setStyleSheet(QStringLiteral("QFrame#login_offline_notice { background: #FFF8E1; border: 1px solid %1;"
                                                 " border-radius: 8px; }")
                                      .arg(palette::amber.name()));
    auto *noticeRow = new QHBoxLayout(offlineNotice_);
    noticeRow->addWidget(iconLabel(appIcon(QStringLiteral("cloud_off")), kLoginIconSize + 2, offlineNotice_), 0, Qt::AlignTop);
    auto *noticeText = new QVBoxLayout;
    offlineTitle_ = plainLabel(offlineNotice_);
    offlineTitle_->setStyleSheet(QStringLiteral("font-weight: 700; color: #5D4200;"));
    offlineText_ = plainLabel(offlineNotice_);
    offlineText_->setStyleSheet(QStringLiteral("color: #5D4200;"));
    noticeText->addWidget(offlineTitle_);
    noticeText->addWidget(offlineText_);
    noticeRow->addLayout(noticeText, 1);
    columnLayout_->addWidget(offlineNotice_);

    // 3. The panel with the current stage.
    panel_ = new QFrame(column_);
    panel_->setObjectName(QStringLiteral("login_panel"));
    panel_->setStyleSheet(QStringLiteral("QFrame#login_panel { background: white; border-radius: 16px; }"));
    // The panel's width decides between upright and flat tiles, so its resizes are watched too.
    panel_->installEventFilter(this);
    auto *panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(kPanelPadding, kPanelPaddingV, kPanelPadding, kPanelPaddingV);
    // One stage shows at a time; hidden ones take no room.
    stages_ = {buildPasswordStage(), buildAccountStage(), buildPinStage()};
    // The order password, accounts, PIN matters: refresh() addresses the stages as 0, 1 and 2, and
    // refreshTiles() uses stages_[1] as the parent of the cards. The stages were created without a
    // parent, so the panel takes them over here.
    for (QWidget *stage : stages_) {
        stage->setParent(panel_);
        stage->hide();
        panelLayout->addWidget(stage);
    }
    columnLayout_->addWidget(panel_);

    // 4. Secondary actions.
    secondary_ = new QWidget(column_);
    secondaryLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, secondary_);
    secondaryLayout_->setContentsMargins(0, 0, 0, 0);
    secondaryLayout_->setSpacing(kActionGap);
    accountSwitch_ = new QPushButton(secondary_);
    accountSwitch_->setObjectName(QStringLiteral("login_account_switch"));
    changeRestaurant_ = new QPushButton(secondary_);
    changeRestaurant_->setObjectName(QStringLiteral("login_change_restaurant"));
    changeRestaurant_->setIcon(appIcon(QStringLiteral("swap_horiz"), palette::primary));
    for (QPushButton *button : {accountSwitch_, changeRestaurant_}) {
        button->setProperty("outlined", true);
        button->setMinimumHeight(kSecondaryHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        secondaryLayout_->addWidget(button, 1);
    }
    // One button serves the three stages. The stage is looked up at the click: from the accounts
    // it opens the password form, from the password form or the PIN it leads back to the accounts.
    connect(accountSwitch_, &QPushButton::clicked, this, [this] {
        if (stage() == Stage::accounts) {
            addAccount();
        } else {
            backToAccounts();
        }
    });
    connect(changeRestaurant_, &QPushButton::clicked, this, &LoginScreen::changeRestaurant);
    columnLayout_->addWidget(secondary_);

    // 5. Language bar.
    auto *languageBar = new QFrame(column_);
    languageBar->setObjectName(QStringLiteral("login_language_bar"));
    languageBar->setStyleSheet(QStringLiteral("QFrame#login_language_bar { background: white; border-radius: 14px; }"));
    auto *languageRow = new QHBoxLayout(languageBar);
    languageRow->setContentsMargins(12, 1, 12, 1);
    languageRow->addWidget(new LanguageToggle(container_, languageBar));
    columnLayout_->addWidget(languageBar, 0, Qt::AlignHCenter);
}

// Builds the form without its translated texts. The error row and the busy row are always present;
// refresh() decides which of them is visible.
QWidget *LoginScreen::buildPasswordStage()
{
    auto *stage = new QWidget;
    stage->setObjectName(QStringLiteral("login_stage_password"));
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    passwordTitle_ = titleLabel(stage);
    layout->addWidget(passwordTitle_);

    identifierField_ = new QLineEdit(stage);
    identifierField_->setObjectName(QStringLiteral("login_identifier"));
    identifierField_->addAction(appIcon(QStringLiteral("person"), palette::secondaryText), QLineEdit::LeadingPosition);
    identifierField_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    layout->addWidget(identifierField_);

    passwordField_ = new QLineEdit(stage);
    passwordField_->setObjectName(QStringLiteral("login_password"));
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    passwordField_->addAction(appIcon(QStringLiteral("lock"), palette::secondaryText), QLineEdit::LeadingPosition);
    // Enter submits from the password field only; the identifier field has no such connection.
    connect(passwordField_, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    layout->addWidget(passwordField_);

    formErrorRow_ = new QWidget(stage);
    formErrorRow_->setObjectName(QStringLiteral("login_form_error"));
    auto *errorRow = new QHBoxLayout(formErrorRow_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(iconLabel(appIcon(QStringLiteral("error_outline")), kLoginIconSize, formErrorRow_), 0, Qt::AlignTop);
    formErrorText_ = plainLabel(formErrorRow_);
    formErrorText_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::error.name()));
    errorRow->addWidget(formErrorText_, 1);
    layout->addWidget(formErrorRow_);

    signIn_ = new QPushButton(stage);
    signIn_->setObjectName(QStringLiteral("login_submit"));
    signIn_->setProperty("filled", true);
    signIn_->setFixedHeight(kSignInHeight);
    signIn_->setCursor(Qt::PointingHandCursor);
    connect(signIn_, &QPushButton::clicked, this, &LoginScreen::submit);
    // A layout on the button itself lays the spinner and its text over the button's face.
    // refresh() empties the button's own text meanwhile, so that the two do not overlap.
    auto *busyRow = new QHBoxLayout(signIn_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    signInBusy_ = new QWidget(signIn_);
    signInBusy_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *busyContent = new QHBoxLayout(signInBusy_);
    busyContent->addStretch();
    busyContent->addWidget(new BusySpinner(16, Qt::white, signInBusy_));
    signInBusyText_ = plainLabel(signInBusy_, false);
    signInBusyText_->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: 600;"));
    busyContent->addWidget(signInBusyText_);
    busyContent->addStretch();
    busyRow->addWidget(signInBusy_);
    layout->addWidget(signIn_);
    return stage;
}

// Leaves the grid empty; refreshTiles() fills it from the saved users.
QWidget *LoginScreen::buildAccountStage()
{
    auto *stage = new QWidget;
    stage->setObjectName(QStringLiteral("login_stage_accounts"));
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    accountsTitle_ = titleLabel(stage);
    layout->addWidget(accountsTitle_);
    tiles_ = new QGridLayout;
    tiles_->setSpacing(kLoginScreenTileGap);
    // Equal stretch gives two upright cards in a row the same width; a flat card spans both
    // columns.
    tiles_->setColumnStretch(0, 1);
    tiles_->setColumnStretch(1, 1);
    layout->addLayout(tiles_);
    return stage;
}

// The stage widget is the keyboard listener wrapped around the content, so physical keys and
// keypad taps end in the same handlers. The slot for the account's tile stays empty until
// refresh() knows the active account.
QWidget *LoginScreen::buildPinStage()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    pinTileSlot_ = new QVBoxLayout;
    layout->addLayout(pinTileSlot_);
    pinTitle_ = titleLabel(content);
    layout->addWidget(pinTitle_);
    pinDots_ = new PinDots(PinDots::Style{kLoginDotSize, kLoginDotSpacing, palette::primary, palette::outline, palette::outline},
                           content);
    layout->addWidget(pinDots_, 0, Qt::AlignHCenter);

    pinStatusRow_ = new QWidget(content);
    pinStatusRow_->setObjectName(QStringLiteral("login_pin_status"));
    pinStatusRow_->setFixedHeight(kStatusLineHeight);
    auto *statusRow = new QHBoxLayout(pinStatusRow_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->addStretch();
    pinSpinner_ = new BusySpinner(16, palette::primary, pinStatusRow_);
    statusRow->addWidget(pinSpinner_);
    pinErrorIcon_ = iconLabel(appIcon(QStringLiteral("error_outline")), 18, pinStatusRow_);
    statusRow->addWidget(pinErrorIcon_);
    pinStatusText_ = plainLabel(pinStatusRow_, false);
    statusRow->addWidget(pinStatusText_);
    statusRow->addStretch();
    layout->addWidget(pinStatusRow_);

    // Enter on the keypad goes straight to verifyPin(), which itself deals with an entry that is
    // too short.
    keypad_ = new PosKeypad([this](QString d) { onPinDigit(d); }, [this] { onPinBackspace(); }, [this] { verifyPin(); },
                            content);
    layout->addWidget(keypad_);

    // The third argument is left empty because the event filter installed below handles Enter.
    pinListener_ = new PinKeyboardListener([this](QString d) { onPinDigit(d); }, [this] { onPinBackspace(); }, {},
                                           content);
    pinListener_->setObjectName(QStringLiteral("login_stage_pin"));
    // Enter (key presses only, not their repeat) tests the PIN, also with fewer than 4 digits.
    pinListener_->installEventFilter(this);
    return pinListener_;
}

// --- state -------------------------------------------------------------------------------------

bool LoginScreen::choosing() const
{
    // Adding an account overrides the saved list without changing it.
    return !users_.empty() && !addingAccount_;
}

// Looks the selection up in the current list, so a selected account that has since been removed
// gives nothing and the page returns to the accounts by itself, without selected_ being reset.
std::optional<SavedUser> LoginScreen::activePinUser() const
{
    if (!choosing() || !selected_) {
        return std::nullopt;
    }
    for (const SavedUser &user : users_) {
        if (user.identifier == *selected_) {
            return user;
        }
    }
    return std::nullopt;
}

// With one saved user "ana": nothing selected gives accounts, "ana" selected gives pin, and
// addingAccount_ set gives password, even while "ana" is still selected.
LoginScreen::Stage LoginScreen::stage() const
{
    if (activePinUser()) {
        return Stage::pin;
    }
    return choosing() ? Stage::accounts : Stage::password;
}

// Keys are translated when shown, not when stored, so an error that is on screen follows a change
// of language. Messages that are not keys are shown as they came.
QString LoginScreen::wordsOf(const ShownText &shown) const
{
    return shown.isKey ? l10n_.t(shown.text) : shown.text;
}

std::optional<QString> LoginScreen::formError() const
{
    if (!formError_) {
        return std::nullopt;
    }
    return wordsOf(*formError_);
}

std::optional<QString> LoginScreen::pinStatus() const
{
    if (!pinStatusKey_) {
        return std::nullopt;
    }
    return l10n_.t(*pinStatusKey_);
}

// Asks the window and not this widget, whose own height may be smaller than the window's.
bool LoginScreen::compact() const
{
    const QWidget *win = window();
    return (win ? win->height() : height()) < kCompactWindowHeight;
}

// Stores the new localizations first, because refresh() and the tiles translate through l10n_.
void LoginScreen::retranslate(const AppLocalizations &l10n)
{
    l10n_ = l10n;
    chip_->setToolTip(l10n.t(QStringLiteral("Change restaurant")));
    offlineTitle_->setText(l10n.t(QStringLiteral("You are offline")));
    offlineText_->setText(l10n.t(QStringLiteral("You can still sign in with your PIN.")));
    passwordTitle_->setText(l10n.t(QStringLiteral("Sign in with a password")));
    identifierField_->setPlaceholderText(l10n.t(QStringLiteral("Email or username")));
    passwordField_->setPlaceholderText(l10n.t(QStringLiteral("Password")));
    signInBusyText_->setText(l10n.t(QStringLiteral("Signing in…")));
    accountsTitle_->setText(l10n.t(QStringLiteral("Choose your account")));
    pinTitle_->setText(l10n.t(QStringLiteral("Enter your PIN")));
    keypad_->retranslate(l10n);
    changeRestaurant_->setText(l10n.t(QStringLiteral("Change restaurant")));
    // The key holds only the shape and the identifiers, so a new language alone would not rebuild
    // the tiles. A built key starts with "upright" or "flat" and is never empty, hence clearing it
    // forces the rebuild.
    tilesKey_.clear(); // the tiles' hints and tooltips
    refresh();
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus given before the screen is in a shown window does not reach a real desktop's
    // window, so the password stage takes it here: typing right after the restaurant code
    // goes into the identifier.
    if (stage() == Stage::password) {
        focusPasswordStage();
        // Tells the next refresh() that the stage has had its focus, so that it does not move the
        // cursor again.
        passwordStageShown_ = true;
    }
}

// Puts the cursor where typing is needed next: in the identifier while it is blank or only spaces,
// otherwise in the password. While a request runs the fields are disabled and could not take the
// focus, so nothing happens.
void LoginScreen::focusPasswordStage()
{
    if (!identifierField_->isEnabled()) {
        return;
    }
    QLineEdit *field = identifierField_->text().trimmed().isEmpty() ? identifierField_ : passwordField_;
    field->setFocus(Qt::OtherFocusReason);
}

// Derives the widgets' state from the members and can be called at any time. Handlers must call it
// after they change a member that it reads, or the page keeps showing the old state.
void LoginScreen::refresh()
{
    const Stage current = stage();
    const bool busy = isBusy();
    const int index = current == Stage::password ? 0 : current == Stage::accounts ? 1 : 2;
    // The other stages are hidden before the current one is shown, so the panel never has to make
    // room for two.
    for (int i = 0; i < int(stages_.size()); ++i) {
        if (i != index) {
            stages_[i]->hide();
        }
    }
    stages_[index]->show();
    const bool passwordStage = current == Stage::password;
    // The focus moves only on entering the stage. Without the flag, a refresh caused by something
    // else, such as going offline, would pull the cursor out of the field being typed in.
    if (passwordStage && !passwordStageShown_ && isVisible()) {
        focusPasswordStage();
    }
    // Stays false while the screen is hidden, so that a stage entered unseen does not count as
    // having had its focus.
    passwordStageShown_ = passwordStage && isVisible();

    chip_->setText(tenant_ ? *tenant_ : QStringLiteral("—"));
    chip_->setEnabled(!busy);
    // Makes the layout ask for the chip's size again after the change of text.
    chip_->updateGeometry();
    offlineNotice_->setVisible(offline_);
    const bool tight = compact();
    columnLayout_->setSpacing(tight ? kCompactGap : kLoginScreenGap);

    // Password stage.
    identifierField_->setEnabled(!submitting_);
    passwordField_->setEnabled(!submitting_);
    formErrorRow_->setVisible(formError_.has_value());
    formErrorText_->setText(formError().value_or(QString()));
    signIn_->setEnabled(!submitting_);
    signIn_->setText(submitting_ ? QString() : l10n_.t(QStringLiteral("Sign in")));
    signInBusy_->setVisible(submitting_);

    // Account stage.
    refreshTiles();

    // PIN stage.
    const auto active = activePinUser();
    // The tile is replaced only when the account changes. After leaving the PIN stage the old tile
    // stays in its slot, hidden with the stage, and is used again if the same account is chosen.
    if (active && (!pinTile_ || pinTile_->identifier() != active->identifier)) {
        delete pinTile_;
        pinTile_ = new AccountCard(active->identifier, AccountCard::Shape::flat, true, pinListener_);
        pinTileSlot_->addWidget(pinTile_);
        // A new widget joins the tab chain at its end, so the order is set up again.
        orderTabStops();
    }
    pinDots_->setCount(int(pinEntry_.size()));
    pinSpinner_->setVisible(verifying_);
    // The spinner and the error icon exclude each other; with neither, the row is empty but keeps
    // its height.
    pinErrorIcon_->setVisible(!verifying_ && pinStatusKey_.has_value());
    if (verifying_) {
        pinStatusText_->setText(l10n_.t(QStringLiteral("Signing in…")));
        pinStatusText_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    } else {
        pinStatusText_->setText(pinStatus().value_or(QString()));
        pinStatusText_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::error.name()));
    }
    // Enabled from the first digit, not the fourth: with one to three digits verifyPin() answers
    // with a hint.
    keypad_->setEnterEnabled(!pinEntry_.isEmpty());
    keypad_->setDimmed(verifying_);
    keypad_->setCompact(tight);

    refreshSecondaryActions();
}

// Rebuilds the cards only when their shape or the list of identifiers has changed. It runs on
// every refresh and on resizes, so without the comparison the cards would be recreated at each
// digit typed.
void LoginScreen::refreshTiles()
{
    // Before the panel is visible its width says nothing yet, so the widest column is assumed: 480
    // - 40 = 440, enough for upright tiles.
    const int inner = (panel_->isVisible() ? panel_->width() : kColumnMaxWidth) - 2 * kPanelPadding;
    // A single account gets a flat tile however wide the panel is.
    const bool upright = users_.size() >= 2 && inner >= kUprightMinInnerWidth;
    QString key = upright ? QStringLiteral("upright") : QStringLiteral("flat");
    for (const SavedUser &user : users_) {
        key += QLatin1Char('\n') + user.identifier;
    }
    // Users "ana" and "ben" in a wide panel give "upright", "ana" and "ben" joined by line breaks.
    // The order counts, so a reordered list is rebuilt too.
    if (key == tilesKey_) {
        return;
    }
    tilesKey_ = key;
    while (QLayoutItem *item = tiles_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A rebuild can be set off by a click on one of these cards, whose signal is still
            // being delivered. deleteLater() keeps the card alive until then, and hide() takes it
            // off the screen at once. takeAt() hands over the layout item, which is deleted
            // separately.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    int index = 0;
    for (const SavedUser &user : users_) {
        // Created unselected, because a selected card has no remove button and the lines below use
        // it.
        auto *card = new AccountCard(user.identifier, upright ? AccountCard::Shape::upright : AccountCard::Shape::flat,
                                     false, stages_[1]);
        card->setHint(l10n_.t(QStringLiteral("Tap to enter PIN")));
        card->removeButton()->setToolTip(l10n_.t(QStringLiteral("Remove this account")));
        card->removeButton()->setAccessibleName(l10n_.t(QStringLiteral("Remove this account")));
        // The handlers keep their own copy, since users_ can be replaced while the card exists.
        const QString identifier = user.identifier;
        connect(card, &QAbstractButton::clicked, this, [this, identifier] { selectAccount(identifier); });
        connect(card->removeButton(), &QToolButton::clicked, this, [this, identifier] { forget(identifier); });
        if (upright) {
            // Two cards to a row: index 3 lands in row 1, column 1.
            tiles_->addWidget(card, index / 2, index % 2);
        } else {
            tiles_->addWidget(card, index, 0, 1, 2);
        }
        ++index;
    }
    orderTabStops();
}

// Must run after cards are created, as new widgets would otherwise be reached last. Each card is
// followed by its own remove button.
void LoginScreen::orderTabStops()
{
    std::vector<QWidget *> stops;
    for (QWidget *stop : layoutTabStops(column_)) {
        stops.push_back(stop);
        // A saved account's remove button stands over its card, outside its layout.
        if (auto *card = qobject_cast<AccountCard *>(stop); card && card->removeButton()) {
            stops.push_back(card->removeButton());
        }
    }
    if (!stops.empty()) {
        // The first stop is the anchor and the rest are chained after it; an empty list has no
        // anchor and is skipped.
        chainTabOrder(stops.front(), std::vector<QWidget *>(stops.begin() + 1, stops.end()));
    }
}

void LoginScreen::refreshSecondaryActions()
{
    const Stage current = stage();
    // Hidden only in the password stage without saved accounts, where there is nothing to go back
    // to.
    const bool showSwitch = current != Stage::password || !users_.empty();
    accountSwitch_->setVisible(showSwitch);
    if (current == Stage::pin) {
        accountSwitch_->setText(l10n_.t(QStringLiteral("Use another account")));
        accountSwitch_->setIcon(appIcon(QStringLiteral("person"), palette::primary));
    } else if (current == Stage::accounts) {
        accountSwitch_->setText(l10n_.t(QStringLiteral("Use another account")));
        accountSwitch_->setIcon(appIcon(QStringLiteral("person_add"), palette::primary));
    } else {
        accountSwitch_->setText(l10n_.t(QStringLiteral("Back to saved accounts")));
        accountSwitch_->setIcon(appIcon(QStringLiteral("arrow_back"), palette::primary));
    }
    const bool busy = isBusy();
    accountSwitch_->setEnabled(!busy);
    changeRestaurant_->setEnabled(!busy);
    // Before the column is visible its maximum width is assumed. With both buttons shown, 340 puts
    // them side by side and 339 stacks them.
    const int width = column_->isVisible() ? column_->width() : kColumnMaxWidth;
    secondaryLayout_->setDirection(showSwitch && width >= kSideBySideMinWidth ? QBoxLayout::LeftToRight
                                                                              : QBoxLayout::TopToBottom);
}

// --- events ------------------------------------------------------------------------------------

bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the key before the listener does, and returning true keeps Enter from
    // reaching it.
    if (watched == pinListener_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held key is swallowed without another test, so one long press counts once.
            if (!key->isAutoRepeat()) {
                verifyPin();
            }
            return true;
        }
    }
    // Width changes arrive here rather than in resizeEvent(), because the layout resizes the
    // column and the panel after the screen itself.
    if ((watched == panel_ || watched == column_) && event->type() == QEvent::Resize) {
        refreshTiles();
        refreshSecondaryActions();
    }
    return QWidget::eventFilter(watched, event);
}

void LoginScreen::resizeEvent(QResizeEvent *event)
{
    // Only what depends on the window's height is adjusted here.
    QWidget::resizeEvent(event);
    const bool tight = compact();
    columnLayout_->setSpacing(tight ? kCompactGap : kLoginScreenGap);
    keypad_->setCompact(tight);
}

// --- password sign-in --------------------------------------------------------------------------

void LoginScreen::submit()
{
    // Enter and the button both lead here; a second submit during a running request is dropped.
    if (submitting_) {
        return;
    }
    runDetached(passwordSignIn(), kLogTag);
}

// Runs login, PIN dialog, saving and session start in that order. Skipping the PIN does not stop
// the sign-in, and a failure in any of these steps ends in the form's error line.
QCoro::Task<> LoginScreen::passwordSignIn()
{
    submitting_ = true;
    formError_.reset();
    refresh();

    QPointer<LoginScreen> self(this);
    // Taken out of the member now, because container_ must not be read through a screen that was
    // destroyed during an await. The guard tells whether the container itself still exists.
    ProviderContainer *c = &container_;
    const QPointer<QObject> containerAlive = c->guard();
    // Both texts are copied before the first await. The identifier loses its outer spaces; the
    // password is used exactly as typed.
    const QString identifier = identifierField_->text().trimmed();
    const QString password = passwordField_->text();
    std::optional<SignInFailure> failure;
    try {
        const ApiClient client = c->read(apiClientProvider);
        const QString token = co_await client.login(identifier, password);
        // Either object may have gone while the request ran, so both are checked before anything
        // is stored.
        if (!self || !containerAlive) {
            co_return;
        }
        // Before the PIN dialog, so that the unlock PIN set below belongs to this account.
        c->notifier(authIdentifierProvider).set(identifier);
        const std::optional<QString> tenant = c->read(tenantSlugProvider);
        std::optional<QString> pin;
        // A saved account is filed under its tenant, so without one the PIN question is left out.
        if (tenant && !tenant->isEmpty()) {
            pin = co_await askQuickPin(*c, self);
        }
        // If the screen went away during the dialog, the PIN is not saved, even if one was
        // entered.
        if (pin && pin->size() == kLoginPinLength && self && containerAlive) {
            co_await c->notifier(savedUsersProvider).save(*tenant, identifier, token, *pin);
            // The next step uses only the container, so the screen is not checked until after it.
            if (!containerAlive) {
                co_return;
            }
            co_await c->notifier(lockPinProvider).setPin(*pin);
        }
        if (!self || !containerAlive) {
            co_return;
        }
        // The token comes last, so that the saved account and the unlock PIN are in place before
        // the session starts. The sync is requested only once the token is set.
        c->notifier(authTokenProvider).set(token);
        requestSyncRun(*c);
    } catch (const ApiException &e) {
        // Only the unauthorized kind counts as wrong credentials; other failures keep the text of
        // their exception.
        failure = SignInFailure{e.kind() == ApiErrorKind::unauthorized, e.message()};
    } catch (...) {
        failure = SignInFailure{false, describeException(std::current_exception())};
    }
    // Also needed on success, as setting the token can make the screen go away.
    if (!self) {
        co_return;
    }
    submitting_ = false;
    if (failure) {
        formError_ = failure->invalidCredentials ? ShownText{QStringLiteral("Invalid credentials"), true}
                                                 : ShownText{failure->message, false};
    }
    // Must come before the focus call below: it enables the fields again, and a disabled field
    // cannot take the focus.
    refresh();
    if (failure) {
        // The fields were disabled while the request ran, which took the focus away; the
        // cashier corrects the password and presses Enter again without a tap.
        passwordField_->setFocus(Qt::OtherFocusReason);
    }
}

// --- saved accounts ----------------------------------------------------------------------------

void LoginScreen::selectAccount(const QString &identifier)
{
    // Digits and status of a previously chosen account are dropped, so the new one starts with an
    // empty entry.
    selected_ = identifier;
    pinEntry_.clear();
    pinStatusKey_.reset();
    verifying_ = false;
    refresh();
}

void LoginScreen::backToAccounts()
{
    // Both the selection and the adding flag are reset, since either one alone would keep the page
    // away from the accounts.
    selected_.reset();
    pinEntry_.clear();
    pinStatusKey_.reset();
    addingAccount_ = false;
    refresh();
}

void LoginScreen::addAccount()
{
    addingAccount_ = true;
    refresh();
}

void LoginScreen::changeRestaurant()
{
    // The chip and the secondary button both lead here, and neither may switch the tenant during a
    // sign-in.
    if (isBusy()) {
        return;
    }
    // The saved accounts and the unlock PINs stay on the till.
    container_.notifier(selectedBranchProvider).clear();
    // Comes after the branch was cleared, so that what reacts to the new tenant does not find the
    // old selection.
    container_.notifier(tenantSlugProvider).changeRestaurant();
}

void LoginScreen::forget(const QString &identifier)
{
    runDetached(forgetAccount(identifier), kLogTag);
}

// The identifier is taken by value: a reference could dangle once the coroutine is suspended in
// the dialog.
QCoro::Task<> LoginScreen::forgetAccount(QString identifier)
{
    QPointer<LoginScreen> self(this);
    ProviderContainer *c = &container_;
    const QPointer<QObject> containerAlive = c->guard();
    const std::optional<bool> answer = co_await confirmRemoveAccount(*c, self);
    // Cancel gives false and dismissing gives no value; both differ from true and leave the
    // account as it is.
    if (answer != std::optional<bool>(true) || !self || !containerAlive) {
        co_return;
    }
    // Looked up after the answer, as the selection may have changed meanwhile. If the account's
    // PIN stage is open, it is left before the account is removed.
    const auto active = activePinUser();
    if (active && active->identifier == identifier) {
        backToAccounts();
    }
    // The account's unlock PIN is not touched.
    if (const auto tenant = c->read(tenantSlugProvider)) {
        // The tiles are not touched here; they follow through the savedUsersProvider listener.
        co_await c->notifier(savedUsersProvider).remove(*tenant, identifier);
    }
}

// --- quick-PIN sign-in -------------------------------------------------------------------------

void LoginScreen::onPinDigit(const QString &digit)
{
    // Digits are ignored during a test, without a selected account, and beyond the fourth.
    if (verifying_ || !selected_ || pinEntry_.size() >= kLoginPinLength) {
        return;
    }
    pinEntry_ += digit;
    pinStatusKey_.reset();
    // Shows the new dot and removes the old status before a test may start.
    refresh();
    // The fourth digit starts the test without Enter: after "1", "2", "3", typing "4" calls
    // verifyPin().
    if (pinEntry_.size() == kLoginPinLength) {
        verifyPin();
    }
}

void LoginScreen::onPinBackspace()
{
    if (verifying_ || pinEntry_.isEmpty()) {
        return;
    }
    pinEntry_.chop(1); // the status stays
    refresh();
}

void LoginScreen::verifyPin()
{
    if (!selected_ || verifying_) {
        return;
    }
    // Typing "12" and pressing Enter shows the hint but keeps both digits, so the entry can be
    // completed.
    if (pinEntry_.size() < kLoginPinLength) {
        pinStatusKey_ = QStringLiteral("Enter your 4-digit PIN");
        refresh();
        return;
    }
    // Set before the coroutine starts, so that further digits, backspace and Enter are ignored
    // until the result is there.
    verifying_ = true;
    refresh();
    runDetached(testPin(), kLogTag);
}

QCoro::Task<> LoginScreen::testPin()
{
    QPointer<LoginScreen> self(this);
    // One turn of the event loop, so that the dimmed keypad and "Signing in…" are drawn before
    // the key stretching holds the loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) {
        co_return;
    }
    // Looked up after the pause, because the account may have been removed in the meantime; then
    // there is no token and the test counts as failed.
    const auto user = activePinUser();
    // The PIN is not compared with a stored one: it is accepted when it decrypts the saved token
    // to a text that is not empty.
    const std::optional<QString> token = user ? decryptToken(*user, pinEntry_) : std::nullopt;
    if (token && !token->isEmpty()) {
        startSession(user->identifier, *token); // verifying stays set until the gate moves on
        co_return;
    }
    // Unlocks the keypad and empties the entry for a fresh attempt; the message stays until the
    // next digit.
    verifying_ = false;
    pinStatusKey_ = QStringLiteral("Incorrect PIN");
    pinEntry_.clear();
    refresh();
}

// The identifier goes first, so that whatever reacts to the token already finds the right account.
// The local reference avoids reading a member of the screen after the token is set.
void LoginScreen::startSession(const QString &identifier, const QString &token)
{
    ProviderContainer &c = container_;
    c.notifier(authIdentifierProvider).set(identifier);
    c.notifier(authTokenProvider).set(token);
    requestSyncRun(c);
}

} // namespace corvane
