// Sign-in screen, quick PIN, lock screen and the road through the root gate, against the fake
// cloud and a real application-support folder.

#include "core/provider.h"
#include "data/auth/saved_users.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/lock/lock_pin.h"
#include "data/remote/api_client.h"
#include "data/sync/sync_trigger.h"
#include "data/sync/till_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/tab_walk.h"
#include "support/test_main.h"
#include "ui/app/corvane_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/language.h"
#include "ui/signin/account_card.h"
#include "ui/signin/lock_screen.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/pos_keypad.h"
#include "ui/signin/quick_pin_dialog.h"
#include "ui/signin/restaurant_chip.h"
#include "ui/signin/set_pin_dialog.h"
#include "ui/signin/tenant_logo.h"
#include "ui/signin/tenant_picker_screen.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/language_toggle.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/pin_pad.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

// The bearer tokens of the product pulls that sync runs sent to the cloud, in order.
std::vector<QByteArray> syncRunTokens(const FakeCloud &cloud)
{
    // A pull sent without an Authorization header still adds an entry, an empty one, so the length
    // of the result is the number of pulls and a run without a token cannot pass unnoticed.
    std::vector<QByteArray> tokens;
    for (const auto &request : cloud.requestsTo("GET", "sync/products")) {
        tokens.push_back(request.header("Authorization").value_or(QByteArray()));
    }
    return tokens;
}


// Builds the state one start of the till would have. A tenant of nullopt stands for no restaurant
// chosen yet. The selected branch is read from disk during this call, so a test creates its
// TempAppData, and saves any branch it wants, before calling this.
std::unique_ptr<ProviderContainer> makeContainer(std::optional<QString> tenant, std::vector<Override> more = {})
{
    std::vector<Override> overrides{initialTenantSlugProvider.overrideWithValue(std::move(tenant)),
                                    initialSelectedBranchProvider.overrideWithValue(BranchStore::load()),
                                    tenantBaseUrlRule()};
    // The caller's overrides go after the three common ones. They are copied, since the elements
    // of an initializer list are const.
    overrides.insert(overrides.end(), more.begin(), more.end());
    return std::make_unique<ProviderContainer>(std::move(overrides));
}

// Sends each character as a key press with that text, as a hardware keyboard does.
void typeText(QWidget *target, const QString &text)
{
    // The key code is Key_unknown on purpose: a receiver can take the digit only from the event's
    // text, which is how Arabic-Indic digits arrive. One event pair goes out per QChar, enough for
    // the characters typed here. sendEvent returns after the widget has handled the event, so the
    // caller can check the screen right away.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

// Sends the press alone, with a key code and no text, for keys such as Return and Backspace that
// are told apart by their code. With autoRepeat the event looks like one from a key held down.
void pressKey(QWidget *target, Qt::Key key, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
}

// The search covers all descendants and gives the first match, or null. The screens are driven
// through this listener directly, so typing does not depend on which widget has the focus or
// whether the window is active.
PinKeyboardListener *listenerIn(QWidget *w)
{
    return w->findChild<PinKeyboardListener *>();
}

// Finds the tile by the identifier as it was saved, capitals included: "Cashier1" matches,
// "cashier1" does not. Cards without a remove button are passed over. The result is null until the
// saved accounts are on the screen, and callers use it unchecked, so they wait for the accounts
// stage first.
AccountCard *tileFor(QWidget *screen, const QString &identifier)
{
    for (auto *card : screen->findChildren<AccountCard *>()) {
        if (card->identifier() == identifier && card->removeButton()) {
            return card;
        }
    }
    return nullptr;
}

// Stores saved accounts for a tenant through the notifier, as a password sign-in would.
void saveAccount(ProviderContainer &c, const QString &tenant, const QString &identifier, const QString &token,
                 const QString &pin)
{
    // Waiting here means the save has finished when the helper returns, so a screen built on the
    // next line finds the account.
    test::await(c.notifier(savedUsersProvider).save(tenant, identifier, token, pin));
}

} // namespace

// Each test builds its own data folder, container and screen as locals, in that order, so that
// they go in the reverse order: the screen before the container it refers to, the container before
// the folder. Shared between the slots are only the fake cloud and the environment variable that
// leads the till to it, and both are renewed around every test.
class TestSignIn : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> cloud;

private slots:
    // Qt Test runs this before every test function and, in data-driven ones, before every row, so
    // recorded requests and canned answers never carry over from one row to the next.
    void init()
    {
        cloud = std::make_unique<FakeCloud>();
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud->tenantUrlTemplate().toUtf8());
    }
    // Also runs after a failed check, which leaves the test function early. The cloud may already
    // be gone, as in endToEnd; resetting an empty pointer does nothing.
    void cleanup()
    {
        cloud.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // A dialog whose screen goes away while it is open gives no answer and is not touched again.
    void dialogsEndWithTheirScreen_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("quick pin") << 0;
        QTest::newRow("remove account") << 1;
        QTest::newRow("set pin") << 2;
    }
    void dialogsEndWithTheirScreen()
    {
        QFETCH(int, which);
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        auto *screen = new QWidget;
        screen->show();
        // Starts as true so that only an answer that really came back empty can turn it false. A
        // task that ended without reaching its assignment would fail the check below.
        bool answered = true;
        // The lambda is kept in a named variable because a coroutine reaches its captures through
        // the lambda object, which must therefore outlive the task. Calling a temporary lambda
        // would leave them dangling after the first suspension.
        const auto run = [&]() -> QCoro::Task<> {
            if (which == 0) {
                answered = (co_await askQuickPin(*c, screen)).has_value();
            } else if (which == 1) {
                answered = (co_await confirmRemoveAccount(*c, screen)).has_value();
            } else {
                answered = (co_await showSetPinDialog(*c, screen)).has_value();
            }
        };
        auto task = run();
        // The screen is a plain pointer because this timer is what ends its life. The delete runs
        // from the event loop, 20 ms on, when the dialog is already open and the task is suspended
        // in it.
        QTimer::singleShot(20, screen, [screen] { delete screen; });
        test::await(std::move(task));
        QVERIFY(!answered);
    }

    // --- password sign-in ------------------------------------------------------------------

    // The sign-in screen goes while the quick PIN is asked after a good password: nobody is
    // signed in and no sync starts.
    void aScreenGoneWhileTheQuickPinIsAskedSignsNobodyIn()
    {
        test::TempAppData data;
        cloud->on("POST", "auth/login", FakeAnswer::json(200, Json{{"token", "t-1"}}));
        auto c = makeContainer(QStringLiteral("crv"));
        // Made with new, since the test itself deletes the screen halfway through its sign-in.
        auto *screen = new LoginScreen(*c);
        screen->show();
        screen->findChild<QLineEdit *>("login_identifier")->setText("cashier1");
        screen->findChild<QLineEdit *>("login_password")->setText("secret");
        screen->submit();
        // The dialog appears only after the answer to the login request, so at this point the
        // password was accepted and the token is in the hands of the suspended sign-in.
        QTRY_VERIFY(screen->findChild<QuickPinDialog *>());
        delete screen;
        // The dialog's end is delivered from the event loop; the sign-in ends there.
        QCoreApplication::processEvents();
        // The cloud did hand out t-1, but the token is published only after the quick PIN question
        // is answered. Without an answer it is dropped: no token, no product pull, no saved
        // account.
        QCOMPARE(c->read(authTokenProvider), std::nullopt);
        QVERIFY(syncRunTokens(*cloud).empty());
        QVERIFY(!data.exists("corvane_saved_users.json"));
    }

    void passwordSignIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("token");     // empty: refused
        QTest::addColumn<QString>("formError"); // when refused
        QTest::newRow("token") << 200 << QByteArray(R"({"token":"t-1","user":{"id":3}})") << "t-1" << "";
        QTest::newRow("wrapped access token") << 200 << QByteArray(R"({"body":{"access_token":"t-2"}})") << "t-2" << "";
        // A 200 answer is not enough: without a token in the body the sign-in counts as refused
        // and shows its own message.
        QTest::newRow("no token") << 200 << QByteArray(R"({"user":{"id":3}})") << ""
                                  << "Login succeeded but no token in response";
        // For a 401 the server's words are not shown; the till puts its own text in their place.
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Unauthenticated."})") << "" << "Invalid credentials";
        // With field errors the general "Invalid." is left out and the messages of the fields are
        // joined by a middle dot, here the one for identifier before the one for password.
        QTest::newRow("422 field messages")
            << 422 << QByteArray(R"({"message":"Invalid.","errors":{"identifier":["Unknown account."],"password":["Too short."]}})")
            << "" << "Unknown account. · Too short.";
        // For another failing status the server's message is shown as it is.
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"Down for maintenance"})") << ""
                             << "Down for maintenance";
    }
    void passwordSignIn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, token);
        QFETCH(QString, formError);
        test::TempAppData data;
        cloud->on("POST", "auth/login", FakeAnswer::json(status, parseJson(answer).value()));
        auto c = makeContainer(QStringLiteral("crv"));
        // The identifier must already be set when the token arrives.
        std::vector<std::optional<QString>> identifierWhenTokenSet;
        // The callback reads the identifier at the very moment the token changes, so the list
        // records the order of the two writes. One entry holding "cashier1" shows that the
        // identifier came first and that the token was set once.
        auto subscription = c->subscribe(authTokenProvider, [&](const std::optional<QString> &) {
            identifierWhenTokenSet.push_back(c->read(authIdentifierProvider));
        });

        LoginScreen screen(*c);
        screen.show();
        // Qt gives keyboard focus only to widgets of the active window, and the Return key below
        // is meant for the focused password field.
        QApplication::setActiveWindow(&screen);
        QCOMPARE(screen.stage(), LoginScreen::Stage::password);
        // The outer blanks and the capital are there to be followed through: the request carries
        // "Cashier1", trimmed but with its capital, while the till keeps "cashier1". The blanks in
        // the password are part of it and must reach the server untouched.
        screen.findChild<QLineEdit *>("login_identifier")->setText("  Cashier1 ");
        auto *password = screen.findChild<QLineEdit *>("login_password");
        password->setText(" pa ss ");
        password->setFocus();
        QTest::keyClick(password, Qt::Key_Return);
        // Checked without waiting: the screen has to be busy, with its button disabled, as soon as
        // Return is handled, long before the answer can arrive.
        QVERIFY(screen.isSubmitting());
        QVERIFY(!screen.findChild<QPushButton *>("login_submit")->isEnabled());
        screen.submit(); // ignored while one is under way

        if (token.isEmpty()) {
            QTRY_VERIFY(!screen.isSubmitting());
            QCOMPARE(screen.formError(), std::optional<QString>(formError));
            QVERIFY(screen.findChild<QWidget *>("login_form_error")->isVisibleTo(&screen));
            // The password field has the keyboard again: Enter retries without a tap.
            QCOMPARE(screen.focusWidget(), password);
            // Words of the till follow a language switch; a server's message stays as it came.
            c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
            QTRY_COMPARE(c->read(localeProvider), QStringLiteral("ar"));
            // Only the 401 row expects a translated text. The other refused rows, the one without
            // a token included, expect the same text after the switch to Arabic.
            const QString shown = status == 401 ? AppLocalizations(QStringLiteral("ar")).t(formError) : formError;
            QCOMPARE(screen.formError(), std::optional<QString>(shown));
            QCOMPARE(c->read(authTokenProvider), std::nullopt);
            QCOMPARE(c->read(authIdentifierProvider), std::nullopt);
            // That something does not happen can only be seen after giving it time: a wrongly
            // started sync run would reach the cloud within this pause.
            QTest::qWait(50);
            QVERIFY(syncRunTokens(*cloud).empty());
        } else {
            // Skipping the quick PIN signs in without saving anything.
            QuickPinDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = screen.findChild<QuickPinDialog *>()));
            QCOMPARE(c->read(authIdentifierProvider), std::optional<QString>("cashier1"));
            QCOMPARE(c->read(authTokenProvider), std::nullopt); // not while the dialog is open
            dialog->findChild<QPushButton *>("quick_pin_skip")->click();
            // The token is tried for repeatedly because the sign-in resumes from the event loop
            // after the dialog has closed, not inside the click.
            QTRY_COMPARE(c->read(authTokenProvider), std::optional<QString>(token));
            QCOMPARE(identifierWhenTokenSet, (std::vector<std::optional<QString>>{QString("cashier1")}));
            // The sign-in starts a sync run with the new token.
            QTRY_COMPARE(syncRunTokens(*cloud), std::vector<QByteArray>{"Bearer " + token.toUtf8()});
            QVERIFY(!data.exists("corvane_saved_users.json"));
            QVERIFY(!data.exists(LockStore::fileName("crv:cashier1")));
        }

        // Common to both outcomes. A single recorded request also shows that the second submit()
        // above sent nothing.
        const auto requests = cloud->requestsTo("POST", "auth/login");
        QCOMPARE(requests.size(), size_t(1));
        const test::RecordedRequest &request = requests.front();
        QCOMPARE(request.path, QByteArray("/crv/api/v1/auth/login"));
        QCOMPARE(request.header("Accept"), std::optional<QByteArray>("application/json"));
        QCOMPARE(request.header("X-Tenant"), std::optional<QByteArray>("crv"));
        QVERIFY(request.hasHeader("X-Corvane-Client") && request.hasHeader("X-Corvane-Locale"));
        // Nobody is signed in yet, so the login request must not carry a bearer token.
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.body, QByteArray(R"({"identifier":"Cashier1","password":" pa ss "})"));
    }

    // In Arabic the rows of both keypads run right to left: the 1 at the right, the bottom
    // row's last key at the left.
    void keypadsFollowReadingDirection_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void keypadsFollowReadingDirection()
    {
        QFETCH(QString, language);
        ProviderContainer c({initialLocaleProvider.overrideWithValue(std::optional<QString>(language))});
        // The value is not used; the read is made for its effect. The two keypads get no
        // container, so this is the only way the language of the row can reach them. It comes
        // before they are built.
        c.read(applicationLanguageProvider);
        const bool rtl = language == QLatin1String("ar");
        QWidget host;
        auto *pad = new PinPad([](QString) {}, [] {}, false, kDialogPinPad, &host);
        auto *keypad = new PosKeypad([](QString) {}, [] {}, [] {}, &host);
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(pad);
        layout->addWidget(keypad);
        host.show();
        // Positions mean something only after the layout has run for a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const auto x = [](QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)).x(); };
        // Each check compares the truth of an order with rtl, so one line serves both languages.
        // In English the 1 is left of the 3, the comparison is false and rtl is false; in Arabic
        // both are true. A keypad that ignored the direction would pass the first row and fail the
        // second.
        QCOMPARE(x(pad->key("1")) > x(pad->key("3")), rtl);
        QCOMPARE(x(pad->key("delete")) < x(pad->key("0")), rtl);
        QCOMPARE(x(keypad->key("1")) > x(keypad->key("3")), rtl);
        QCOMPARE(x(keypad->key("enter")) < x(keypad->key("0")), rtl);
        // Backspace and Enter stand on opposite sides of the 0, hence the opposite comparison: in
        // English the row reads backspace, 0, enter.
        QCOMPARE(x(keypad->key("backspace")) > x(keypad->key("0")), rtl);
    }

    void quickPinDialogAsksTwice()
    {
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        QuickPinDialog dialog(*c);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Set a PIN for quick sign-in"));
        PinKeyboardListener *keys = listenerIn(&dialog);
        typeText(keys, "1234");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Confirm your PIN"));
        // The confirmation is compared once its fourth digit is in. A difference throws away both
        // entries, so the user is back at choosing a PIN, not at repeating the first one.
        typeText(keys, "1235");
        QCOMPARE(dialog.error(), std::optional<QString>("PINs don’t match — try again"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Set a PIN for quick sign-in"));
        QCOMPARE(dialog.entry(), QString());
        // Keypad and keyboard (Arabic-Indic digits included) enter the same digits.
        dialog.findChild<PinPad *>()->key("4")->click();
        QCOMPARE(dialog.error(), std::nullopt);
        pressKey(keys, Qt::Key_Backspace);
        QCOMPARE(dialog.entry(), QString());
        typeText(keys, "4321");
        // The same four digits in another script confirm the PIN, since digits are turned into
        // ASCII before they are compared. The PIN is "4321" in either case, and the dialog closes
        // by itself on the last digit.
        typeText(keys, "٤٣٢١");
        QCOMPARE(dialog.pin(), std::optional<QString>("4321"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // --- saved account and PIN stage -------------------------------------------------------

    void pinStageKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("entryLeft");
        QTest::newRow("ascii digits") << "2580" << true << "";
        QTest::newRow("arabic-indic digits") << "٢٥٨٠" << true << "";
        QTest::newRow("extended arabic-indic digits") << "۲۵۸۰" << true << "";
        QTest::newRow("letters ignored") << "ab" << false << "";
        // A wrong PIN is cleared so the next attempt starts empty, whereas three digits stay in
        // place, waiting for the fourth.
        QTest::newRow("wrong pin") << "2581" << false << "";
        QTest::newRow("three digits") << "258" << false << "258";
    }
    void pinStageKeys()
    {
        QFETCH(QString, typed);
        QFETCH(bool, signedIn);
        QFETCH(QString, entryLeft);
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        saveAccount(*c, "crv", "Cashier1", "tok-saved", "2580");
        // The second account has a token and a PIN of its own, so finding "tok-saved" later shows
        // that the chosen tile decided which account was signed in.
        saveAccount(*c, "crv", "manager", "tok-m", "1111");

        LoginScreen screen(*c);
        // The saved accounts are not there as soon as the screen is built; the stage changes when
        // they have been loaded.
        QTRY_COMPARE(screen.stage(), LoginScreen::Stage::accounts);
        tileFor(&screen, "Cashier1")->click();
        QCOMPARE(screen.stage(), LoginScreen::Stage::pin);
        auto *keypad = screen.findChild<PosKeypad *>();
        // With nothing entered there is nothing to submit, so Enter starts out disabled.
        QVERIFY(!keypad->key("enter")->isEnabled());

        auto *keys = screen.findChild<PinKeyboardListener *>("login_stage_pin");
        typeText(keys, typed);
        if (signedIn) {
            // Testing the PIN goes on after the key event returns, so this has to be checked
            // before anything runs the event loop. From the next waiting check on, the
            // verification may already be over.
            QVERIFY(screen.isVerifying()); // the fourth digit starts the test without Enter
            QVERIFY(keypad->isDimmed());
            QTRY_COMPARE(c->read(authTokenProvider), std::optional<QString>("tok-saved"));
            QCOMPARE(c->read(authIdentifierProvider), std::optional<QString>("cashier1"));
            QTRY_COMPARE(syncRunTokens(*cloud), std::vector<QByteArray>{"Bearer tok-saved"});
            // No request checks the PIN or the token.
            QVERIFY(cloud->requestsTo("POST", "auth/login").empty());
            return;
        }
        // For the wrong PIN this waits for the test to finish; for too few digits none was started
        // and it passes at once.
        QTRY_VERIFY(!screen.isVerifying());
        QCOMPARE(screen.pinEntry(), entryLeft);
        QCOMPARE(c->read(authTokenProvider), std::nullopt);
        if (typed == "2581") {
            QCOMPARE(screen.pinStatus(), std::optional<QString>("Incorrect PIN"));
            typeText(keys, "2");
            QCOMPARE(screen.pinStatus(), std::nullopt); // the next digit clears it
        } else if (typed == "258") {
            pressKey(keys, Qt::Key_Enter);
            QCOMPARE(screen.pinStatus(), std::optional<QString>("Enter your 4-digit PIN"));
            QCOMPARE(screen.pinEntry(), QStringLiteral("258"));
            pressKey(keys, Qt::Key_Backspace);
            QCOMPARE(screen.pinStatus(), std::optional<QString>("Enter your 4-digit PIN")); // it stays
        } else {
            QCOMPARE(screen.pinEntry(), QString());
            pressKey(keys, Qt::Key_Return); // also with no digits
            QCOMPARE(screen.pinStatus(), std::optional<QString>("Enter your 4-digit PIN"));
        }
    }

    void removingAnAccountAsksFirst()
    {
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        saveAccount(*c, "crv", "Cashier1", "tok", "2580");
        LoginScreen screen(*c);
        QTRY_COMPARE(screen.stage(), LoginScreen::Stage::accounts);

        tileFor(&screen, "Cashier1")->removeButton()->click();
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<QWidget *>("remove_account_dialog")));
        dialog->findChild<QPushButton *>("remove_account_cancel")->click();
        // Gives the cancelled question time to end, so that an account removed by mistake would be
        // missing in the next check.
        QTest::qWait(10);
        QCOMPARE(c->read(savedUsersProvider).size(), size_t(1));

        tileFor(&screen, "Cashier1")->removeButton()->click();
        // The cancelled dialog has the same object name and may still be a child of the screen, so
        // finding one is not enough: it must also be visible.
        QTRY_VERIFY((dialog = screen.findChild<QWidget *>("remove_account_dialog")) && dialog->isVisible());
        dialog->findChild<QPushButton *>("remove_account_confirm")->click();
        // With its last account removed the screen has nothing to choose from and falls back to
        // the password stage.
        QTRY_COMPARE(screen.stage(), LoginScreen::Stage::password);
        // The restaurant keeps its key with an empty list; the file is rewritten, not deleted.
        QCOMPARE(data.read("corvane_saved_users.json"), QByteArray(R"({"crv":[]})"));
    }

    void offlineNoticeAndChip()
    {
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"), {tillOfflineProvider.overrideWithValue(true)});
        LoginScreen screen(*c);
        // isVisibleTo tells whether the notice would be visible if the screen were. The screen is
        // never shown here, so isVisible would be false in any case.
        QVERIFY(screen.findChild<QWidget *>("login_offline_notice")->isVisibleTo(&screen));
        QCOMPARE(screen.findChild<RestaurantChip *>()->text(), QStringLiteral("crv"));
        // Only "Change restaurant" without saved accounts.
        QVERIFY(!screen.findChild<QPushButton *>("login_account_switch")->isVisibleTo(&screen));
        QVERIFY(screen.findChild<TenantLogo *>()->showsProductLogo());
        screen.findChild<QPushButton *>("login_change_restaurant")->click();
        QCOMPARE(c->read(tenantSlugProvider), std::nullopt);
        QVERIFY(!data.exists("corvane_tenant"));
    }

    // Every Tab stop of the sign-in page and of the PIN setup shows it has the keyboard (the
    // restaurant chip its ring, the PIN its dots ringed), and Skip is one of them.
    void everyTabStopShows_data()
    {
        QTest::addColumn<bool>("pinSetup");
        QTest::newRow("sign-in page") << false;
        QTest::newRow("PIN setup") << true;
    }
    void everyTabStopShows()
    {
        QFETCH(bool, pinSetup);
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        std::unique_ptr<QWidget> shown;
        if (pinSetup) {
            shown = std::make_unique<QuickPinDialog>(*c);
        } else {
            shown = std::make_unique<LoginScreen>(*c);
        }
        // The dialog is walked at its natural size, the page at a fixed one, so that the controls
        // are laid out as a user would see them.
        shown->resize(pinSetup ? shown->sizeHint() : QSize(1024, 768));
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        const QStringList unseen = test::unseenTabStops(shown.get());
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
        if (pinSetup) {
            auto *skip = shown->findChild<QPushButton *>(QStringLiteral("quick_pin_skip"));
            // Waits until the keyboard is somewhere other than Skip; only then does the Tab below
            // prove that Skip is reached by it.
            QTRY_VERIFY(shown->focusWidget() != skip);
            QTest::keyClick(shown->focusWidget(), Qt::Key_Tab);
            QCOMPARE(shown->focusWidget(), skip);
            installEnterActivatesButtons(); // as the till does at start
            // Return is sent to the focused Skip button, which must act on it and close the
            // dialog.
            QTest::keyClick(skip, Qt::Key_Return);
            QTRY_VERIFY(!shown->isVisible());
        }
    }

    // The language button stands at one place in the Tab order of every page that has it: the
    // page's last stop, after its own controls (those made later too: the saved accounts, the
    // PIN's account), so Tab from it goes round to the page's first.
    void languageButtonIsTheLastStop_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("restaurant") << "restaurant";
        QTest::newRow("password") << "password";
        QTest::newRow("saved accounts") << "accounts";
        QTest::newRow("PIN") << "pin";
    }
    void languageButtonIsTheLastStop()
    {
        QFETCH(QString, page);
        test::TempAppData data;
        // The restaurant page belongs to a till that has no restaurant yet, so its container gets
        // none; the other pages need one.
        auto c = makeContainer(page == QLatin1String("restaurant") ? std::nullopt : std::optional<QString>(QStringLiteral("crv")));
        if (page == QLatin1String("accounts") || page == QLatin1String("pin")) {
            saveAccount(*c, "crv", "Cashier1", "tok-saved", "2580");
            saveAccount(*c, "crv", "manager", "tok-m", "1111");
        }
        std::unique_ptr<QWidget> shown;
        if (page == QLatin1String("restaurant")) {
            shown = std::make_unique<TenantPickerScreen>(*c);
        } else {
            auto login = std::make_unique<LoginScreen>(*c);
            // Waiting for the tiles matters for the Tab order: these controls are created after
            // the language button and still have to come before it.
            if (page != QLatin1String("password")) {
                QTRY_COMPARE(login->stage(), LoginScreen::Stage::accounts);
            }
            if (page == QLatin1String("pin")) {
                tileFor(login.get(), "Cashier1")->click();
                QCOMPARE(login->stage(), LoginScreen::Stage::pin);
            }
            shown = std::move(login);
        }
        shown->resize(1024, 768);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        // The walk moves the keyboard focus, which Qt does only in an active window.
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown.get()));
        auto *language = shown->findChild<LanguageToggle *>();
        QVERIFY(language && language->isVisible());
        // From the language button round once: Tab goes on to the top of the page's controls,
        // as after the page's last one.
        const QList<QPointer<QWidget>> order = test::tabOrder(shown.get(), language);
        const QString names = test::stopNames(order).join(QStringLiteral(", "));
        // The walk starts with the language button itself at index 0, so at least two stops are
        // needed for the page to have a control of its own.
        QVERIFY2(order.size() >= 2, qPrintable(names));
        const auto top = [&shown](QWidget *w) { return w->mapTo(shown.get(), QPoint(0, 0)).y(); };
        // Looks for the highest stop on the page, starting from the one that follows the language
        // button. The comparison is strict, so a stop at the same height does not replace an
        // earlier one: with heights 40, 40 and 90 the first stays topmost. A deleted stop is a
        // null QPointer and is skipped.
        QWidget *topmost = order.at(1);
        for (const QPointer<QWidget> &stop : order.mid(1)) {
            topmost = stop && top(stop) < top(topmost) ? stop.data() : topmost;
        }
        QVERIFY2(order.at(1) == topmost, qPrintable(test::describeStop(topmost) + QStringLiteral(" first; ") + names));
        // Every shown control of the page is on the way.
        for (QWidget *control : shown->findChildren<QWidget *>()) {
            // The mask picks controls that accept Tab, those with a strong focus policy included,
            // and leaves out those that take focus by click alone. Scroll areas are exempt from
            // the check.
            if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
                && !qobject_cast<QScrollArea *>(control)) {
                QVERIFY2(order.contains(QPointer<QWidget>(control)), qPrintable(test::describeStop(control) + QStringLiteral(": ") + names));
            }
        }
    }

    void tenantLogoSource_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << "" << int(TenantLogoSource::Kind::productLogo) << QByteArray();
        QTest::newRow("svg data address") << "data:image/svg+xml;base64,PHN2Zy8+" << int(TenantLogoSource::Kind::svg)
                                          << QByteArray("<svg/>");
        QTest::newRow("png data address") << "data:image/png;base64,iVBO" << int(TenantLogoSource::Kind::bitmap)
                                          << QByteArray::fromBase64("iVBO");
        // The same text with and without the data address prefix must give the same bytes and
        // kind.
        QTest::newRow("plain base64") << "iVBO" << int(TenantLogoSource::Kind::bitmap) << QByteArray::fromBase64("iVBO");
        QTest::newRow("nothing after the comma") << "data:image/png;base64," << int(TenantLogoSource::Kind::productLogo)
                                                 << QByteArray();
        // QByteArray::fromBase64 by default skips characters that are not base64 and would still
        // return some bytes. The expected product logo means such a value is rejected as a whole.
        QTest::newRow("not base64") << "not base64!" << int(TenantLogoSource::Kind::productLogo) << QByteArray();
    }
    void tenantLogoSource()
    {
        QFETCH(QString, value);
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        // The namespace is spelled out because this slot has the same name and would hide the free
        // function, making the call refer to the slot itself.
        const TenantLogoSource source = corvane::tenantLogoSource(value);
        QCOMPARE(int(source.kind), kind);
        QCOMPARE(source.bytes, bytes);
    }

    // --- lock screen -----------------------------------------------------------------------

    void lockScreenKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("ascii") << "2580" << true;
        QTest::newRow("arabic-indic") << "٢٥٨٠" << true;
        QTest::newRow("extended arabic-indic") << "۲۵۸۰" << true;
        QTest::newRow("wrong") << "0852" << false;
    }
    void lockScreenKeys()
    {
        QFETCH(QString, typed);
        QFETCH(bool, unlocked);
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        // The identifier is set before the PIN because the unlock PIN is stored per restaurant and
        // account, in a file named after "crv:cashier1".
        c->notifier(authIdentifierProvider).set("cashier1");
        c->notifier(authTokenProvider).set("tok");
        test::await(c->notifier(lockPinProvider).setPin("2580"));
        c->notifier(appLockedProvider).lock();

        LockScreen screen(*c);
        auto *keys = listenerIn(&screen);
        typeText(keys, "25");
        // The short entry is neither tested nor cleared by Return, and the two Backspaces that
        // follow remove it digit by digit. The second is an auto-repeat, so holding the key down
        // deletes as well.
        pressKey(keys, Qt::Key_Return); // fewer than four: nothing
        QCOMPARE(screen.entry(), QStringLiteral("25"));
        pressKey(keys, Qt::Key_Backspace);
        pressKey(keys, Qt::Key_Backspace, true);
        QCOMPARE(screen.entry(), QString());

        typeText(keys, typed);
        // Read without waiting: on the lock screen the fourth digit is judged inside the key
        // event, unlike on the sign-in screen, where the test goes on in the background.
        QCOMPARE(c->read(appLockedProvider), !unlocked);
        if (unlocked) {
            return;
        }
        QCOMPARE(screen.entry(), QString());
        if (typed == "0852") {
            QCOMPARE(screen.error(), std::optional<QString>("Incorrect PIN"));
            auto *dots = screen.findChild<PinDots *>();
            QVERIFY(dots->hasError() && dots->isShaking());
            QVERIFY(screen.findChild<QWidget *>("pin-dot-3"));
            pressKey(keys, Qt::Key_Backspace);
            QVERIFY(screen.error()); // Delete keeps it
            screen.findChild<PinPad *>()->key("2")->click();
            QCOMPARE(screen.error(), std::nullopt); // a digit removes it
            // Together with the 2 before it and the 0 after it this makes 2580, entered half on
            // the keypad and half on the keyboard: both feed one entry. The earlier failure does
            // not stand in the way.
            typeText(keys, "58");
            screen.findChild<PinPad *>()->key("0")->click(); // any number of attempts
            QCOMPARE(c->read(appLockedProvider), false);
        }
    }

    void lockAsksForAPinFirst()
    {
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        c->notifier(authIdentifierProvider).set("Cashier1");
        QWidget shell;

        // Cancel leaves the till unlocked.
        auto locking = lockTill(*c, &shell);
        // The lock task is already running and is suspended in its dialog, which is a child of the
        // shell. The event loop turned by the waiting check lets the dialog appear.
        SetPinDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shell.findChild<SetPinDialog *>()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Set an unlock PIN"));
        dialog->findChild<QPushButton *>("set_pin_cancel")->click();
        // The task answers whether the till was locked, so a cancelled dialog gives false.
        QVERIFY(!test::await(std::move(locking)));
        QCOMPARE(c->read(appLockedProvider), false);

        // Different entries start over; equal ones store the PIN and lock at once.
        locking = lockTill(*c, &shell);
        // Visibility is asked for because the cancelled dialog may still be a child of the shell.
        QTRY_VERIFY((dialog = shell.findChild<SetPinDialog *>()) && dialog->isVisible());
        auto *keys = listenerIn(dialog);
        typeText(keys, "1111");
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Confirm your PIN"));
        typeText(keys, "2222");
        QCOMPARE(dialog->error(), std::optional<QString>("PINs don’t match — try again"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Set an unlock PIN"));
        // After the mismatch the entry is empty, and Return must neither submit it nor count as
        // input. The PIN is then accepted from two equal entries of four digits alone.
        pressKey(keys, Qt::Key_Return); // no submit key
        typeText(keys, "3333");
        typeText(keys, "3333");
        QVERIFY(test::await(std::move(locking)));
        QCOMPARE(c->read(appLockedProvider), true);
        // The identifier was set as "Cashier1" but the file name has it in lower case, so the
        // spelling used at sign-in does not matter. The file holds the hash of the PIN, not its
        // digits.
        QCOMPARE(data.read(LockStore::fileName("crv:cashier1")), hashLockPin("3333").toUtf8());

        // With a PIN in place the lock needs no dialog.
        c->notifier(appLockedProvider).unlock();
        // Nobody answers a dialog here, so the wait can end with true only if none was opened.
        QVERIFY(test::await(lockTill(*c, &shell)));
        QCOMPARE(c->read(appLockedProvider), true);
    }

    void unauthorizedSyncReturnsToSignIn()
    {
        test::TempAppData data;
        // Saved before the container is made, because makeContainer reads the stored branch only
        // once, while building its overrides.
        BranchStore::save(7);
        auto c = makeContainer(QStringLiteral("crv"));
        c->notifier(authIdentifierProvider).set("cashier1");
        c->notifier(authTokenProvider).set("tok");
        CorvaneApp app(*c);
        QCOMPARE(app.home(), CorvaneApp::Home::Branch);
        returnToSignInAfterUnauthorizedSync(*c);
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
        // The branch is forgotten both in memory and on disk, or the next start would load it
        // again. The identifier stays.
        QCOMPARE(c->read(selectedBranchProvider), std::nullopt);
        QVERIFY(!data.exists("corvane_branch"));
        QCOMPARE(c->read(authIdentifierProvider), std::optional<QString>("cashier1"));
    }

    // --- the whole road --------------------------------------------------------------------

    void endToEnd()
    {
        test::TempAppData data;
        cloud->on("POST", "auth/login", FakeAnswer::json(200, Json{{"token", "tok-e2e"}}));
        // Any path under this prefix gets an empty list of branches, so the screen that follows
        // the sign-in has an answer whatever it asks for.
        cloud->onPrefix("GET", "pos/viewer/", [](const test::RecordedRequest &) {
            return FakeAnswer::json(200, Json{{"body", {{"branches", Json::array()}}}});
        });

        {
            // First start: restaurant, password, quick PIN.
            auto c = makeContainer(TenantStore::load());
            // Nothing is stored in the new folder, so the app opens with the restaurant picker.
            // App and container live in this block alone; at its end the app goes first, then the
            // container, and only the files remain for the second start.
            CorvaneApp app(*c);
            auto *picker = app.findChild<TenantPickerScreen *>();
            picker->findChild<QLineEdit *>("tenant_code_field")->setText("crv");
            picker->findChild<QPushButton *>("tenant_continue")->click();
            QCOMPARE(app.home(), CorvaneApp::Home::Login);

            LoginScreen *login = nullptr;
            QTRY_VERIFY((login = app.findChild<LoginScreen *>()));
            QCOMPARE(login->objectName(), QStringLiteral("login_screen"));
            login->findChild<QLineEdit *>("login_identifier")->setText(" Cashier1 ");
            login->findChild<QLineEdit *>("login_password")->setText("secret");
            login->findChild<QPushButton *>("login_submit")->click();
            QuickPinDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = login->findChild<QuickPinDialog *>()));
            typeText(listenerIn(dialog), "2580");
            typeText(listenerIn(dialog), "2580");
            QTRY_COMPARE(app.home(), CorvaneApp::Home::Branch);
            QCOMPARE(c->read(authTokenProvider), std::optional<QString>("tok-e2e"));

            // On Unix Qt reports the rights of the owner and those of the current user separately,
            // and both are set when the user running the test owns the file. An exact match rules
            // out any right for group or others, and execution as well.
            const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadUser | QFileDevice::WriteUser;
            QCOMPARE(QFile::permissions(data.file("corvane_saved_users.json")), ownerOnly);
            QCOMPARE(QFile::permissions(data.file(LockStore::fileName("crv:cashier1"))), ownerOnly);
            const QByteArray saved = data.read("corvane_saved_users.json");
            // The typed capital is kept for display on the tile, without the blanks around it, and
            // the token must not appear in the file as readable text.
            QVERIFY(saved.contains("\"identifier\":\"Cashier1\"") && !saved.contains("tok-e2e"));
        }

        // Restart with the cloud gone: saved account and PIN.
        cloud.reset();
        // A second container over the same folder: whatever it knows comes from the files. The
        // restaurant is loaded from disk, so the app skips the picker and opens at sign-in.
        auto c = makeContainer(TenantStore::load());
        CorvaneApp app(*c);
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
        LoginScreen *login = app.findChild<LoginScreen *>();
        QTRY_COMPARE(login->stage(), LoginScreen::Stage::accounts);
        tileFor(login, "Cashier1")->click();
        auto *keypad = login->findChild<PosKeypad *>();
        // The digits come from clicks on the keypad here, and no Enter follows, since the fourth
        // one starts the test.
        for (const char *digit : {"2", "5", "8", "0"}) {
            keypad->key(digit)->click();
        }
        QTRY_COMPARE(app.home(), CorvaneApp::Home::Branch);
        // The token is the one received before the restart. With no cloud to ask, it can only have
        // come out of the saved account.
        QCOMPARE(c->read(authTokenProvider), std::optional<QString>("tok-e2e"));
        QCOMPARE(c->read(authIdentifierProvider), std::optional<QString>("cashier1"));

        // Lock, then unlock with the PIN.
        QVERIFY(test::await(lockTill(*c, &app)));
        // No dialog came up for the lock: the quick PIN chosen at the first sign-in also serves as
        // the unlock PIN, in the file checked above.
        QCOMPARE(app.home(), CorvaneApp::Home::Lock);
        LockScreen *lock = nullptr;
        QTRY_VERIFY((lock = app.findChild<LockScreen *>()));
        QCOMPARE(lock->objectName(), QStringLiteral("lock_screen"));
        typeText(listenerIn(lock), "2580");
        QCOMPARE(app.home(), CorvaneApp::Home::Branch);

        // Lock again and sign out from the lock screen: back to sign-in, restaurant kept.
        QVERIFY(test::await(lockTill(*c, &app)));
        QTRY_VERIFY((lock = app.findChild<LockScreen *>()));
        lock->findChild<QPushButton *>("lock_sign_out")->click();
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
        // The lock is released along with the token and the identifier; otherwise the next person
        // to sign in would meet the lock screen.
        QCOMPARE(c->read(appLockedProvider), false);
        QCOMPARE(c->read(authTokenProvider), std::nullopt);
        QCOMPARE(c->read(authIdentifierProvider), std::nullopt);
        QCOMPARE(c->read(tenantSlugProvider), std::optional<QString>("crv"));
        QCOMPARE(data.read("corvane_tenant"), QByteArray("crv"));
        // Looked up again, because the earlier pointer belongs to the sign-in screen from before
        // the lock. The saved accounts survive signing out, so this one ends at the tiles too.
        QTRY_VERIFY((login = app.findChild<LoginScreen *>()) && login->stage() == LoginScreen::Stage::accounts);
        // The unlock PIN of the account stays.
        QVERIFY(data.exists(LockStore::fileName("crv:cashier1")));
    }
};

// The screens are widgets and need a full QApplication. The moc output is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
CORVANE_TEST_MAIN(TestSignIn, QApplication)
#include "test_sign_in.moc"
