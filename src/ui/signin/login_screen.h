#pragma once

#include "data/auth/saved_users.h"
#include "ui/l10n/app_localizations.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <vector>

class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AccountCard;
class BusySpinner;
class LanguageToggle;
class PinDots;
class PinKeyboardListener;
class PosKeypad;
class ProviderContainer;
class RestaurantChip;
class TenantLogo;

// The sign-in screen, shown by the root gate while a tenant code is set and no sign-in token is
// held. Two ways in: the password form (ApiClient::login; afterwards the cashier may choose a
// quick PIN, which saves the account on this till and becomes its unlock PIN), or a saved
// account of this restaurant and its quick PIN, which needs no request and so works offline.
// On success it sets the signed-in identifier, then the token, then asks for a sync run; it
// never navigates by itself.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    enum class Stage { password, accounts, pin };

    explicit LoginScreen(ProviderContainer &container, QWidget *parent = nullptr);

    Stage stage() const;
    bool isBusy() const { return submitting_ || verifying_; }
    bool isSubmitting() const { return submitting_; }
    bool isVerifying() const { return verifying_; }
    bool isOffline() const { return offline_; }
    // The texts under the form and under the PIN dots, in the current language.
    std::optional<QString> formError() const;
    const QString &pinEntry() const { return pinEntry_; }
    std::optional<QString> pinStatus() const;
    // The saved account whose PIN is being entered.
    std::optional<SavedUser> activePinUser() const;

    // Actions of the controls (also reachable from tests).
    void submit();
    void selectAccount(const QString &identifier);
    void onPinDigit(const QString &digit);
    void onPinBackspace();
    void verifyPin();
    void backToAccounts();
    void addAccount();
    void changeRestaurant();
    void forget(const QString &identifier);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> passwordSignIn();
    QCoro::Task<> testPin();
    QCoro::Task<> forgetAccount(QString identifier);
    void startSession(const QString &identifier, const QString &token);

    void build();
    QWidget *buildPasswordStage();
    QWidget *buildAccountStage();
    QWidget *buildPinStage();
    void retranslate(const AppLocalizations &l10n);
    void refresh();
    void refreshTiles();
    // Tab follows the page as it reads, controls made later (the saved accounts, the PIN's
    // account) in their place: the language button stays the page's last stop.
    void orderTabStops();
    void refreshSecondaryActions();
    bool choosing() const;
    bool compact() const;

    ProviderContainer &container_;
    AppLocalizations l10n_;

    // A text to show: a text-table key, put into words on every render so that a language
    // switch reaches it, or a text shown as it came (a server's message).
    struct ShownText {
        QString text;
        bool isKey = false;
    };
    QString wordsOf(const ShownText &shown) const;

    // State.
    bool submitting_ = false;
    bool addingAccount_ = false;
    std::optional<ShownText> formError_;
    std::optional<QString> selected_; // identifier of the selected account
    QString pinEntry_;
    std::optional<QString> pinStatusKey_;
    bool verifying_ = false;
    // Derived from providers.
    std::vector<SavedUser> users_;
    std::optional<QString> tenant_;
    bool offline_ = false;

    // Widgets.
    QWidget *column_ = nullptr;
    QVBoxLayout *columnLayout_ = nullptr;
    TenantLogo *logo_ = nullptr;
    RestaurantChip *chip_ = nullptr;
    QFrame *offlineNotice_ = nullptr;
    QLabel *offlineTitle_ = nullptr;
    QLabel *offlineText_ = nullptr;
    QFrame *panel_ = nullptr;
    std::array<QWidget *, 3> stages_{}; // password, accounts, PIN

    QLabel *passwordTitle_ = nullptr;
    QLineEdit *identifierField_ = nullptr;
    // The password stage's fields take the keyboard focus when it comes into view.
    void focusPasswordStage();
    bool passwordStageShown_ = false;
    QLineEdit *passwordField_ = nullptr;
    QWidget *formErrorRow_ = nullptr;
    QLabel *formErrorText_ = nullptr;
    QPushButton *signIn_ = nullptr;
    QWidget *signInBusy_ = nullptr;
    QLabel *signInBusyText_ = nullptr;

    QLabel *accountsTitle_ = nullptr;
    QGridLayout *tiles_ = nullptr;
    QString tilesKey_;

    PinKeyboardListener *pinListener_ = nullptr;
    QVBoxLayout *pinTileSlot_ = nullptr;
    AccountCard *pinTile_ = nullptr;
    QLabel *pinTitle_ = nullptr;
    PinDots *pinDots_ = nullptr;
    QWidget *pinStatusRow_ = nullptr;
    BusySpinner *pinSpinner_ = nullptr;
    QLabel *pinErrorIcon_ = nullptr;
    QLabel *pinStatusText_ = nullptr;
    PosKeypad *keypad_ = nullptr;

    QWidget *secondary_ = nullptr;
    QBoxLayout *secondaryLayout_ = nullptr;
    QPushButton *accountSwitch_ = nullptr;
    QPushButton *changeRestaurant_ = nullptr;
};

} // namespace corvane
