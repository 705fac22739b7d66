// Every screen of the till fits the small screens it runs on, 1024×768 and 1366×768 less a
// window manager's title bar, in English and in Arabic: nothing needs scrolling and the key
// controls lie wholly inside the window.

#include "core/diagnostics.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/admin/resource_registry.h"
#include "data/auth/saved_users.h"
#include "data/branch/branch_store.h"
#include "data/calls/incoming_call.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/ink_columns.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/app/corvane_app.h"
#include "ui/calls/call_relay_settings_dialog.h"
#include "ui/calls/incoming_call_screen.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/language.h"
#include "ui/register/cash_movement_dialog.h"
#include "ui/register/price_keypad.h"
#include "ui/shell/about_screen.h"
#include "ui/shell/connection_status.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/quick_pin_dialog.h"
#include "ui/signin/set_pin_dialog.h"
#include "ui/orders/order_detail_dialog.h"
#include "ui/sessions/session_pieces.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/pin_pad.h"
#include "ui/widgets/selectable_tile.h"

#include <QAbstractScrollArea>
#include <qcoro/qcorosignal.h>
#include <QLabel>
#include <QLayout>
#include <QApplication>
#include <QDialog>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

using namespace corvane;

namespace {

// Room an ordinary title bar takes from the screen's height.
constexpr int kTitleBar = 28;

QRect rectInWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The visible widgets named `name` under `root`, each wholly inside its window.
// Whether a visible widget of `root` is named `name`.
bool shownChild(QWidget *root, const QString &name)
{
    const QList<QWidget *> named = root->findChildren<QWidget *>(name);
    return std::any_of(named.begin(), named.end(), [](QWidget *w) { return w->isVisible(); });
}

void expectInside(QWidget *root, const char *name)
{
    bool found = false;
    for (QWidget *w : root->findChildren<QWidget *>(QString::fromLatin1(name))) {
        if (!w->isVisible()) {
            continue;
        }
        found = true;
        const QRect r = rectInWindow(w);
        QVERIFY2(w->window()->rect().contains(r),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 is outside the window of %6x%7")
                                .arg(QLatin1String(name))
                                .arg(r.x())
                                .arg(r.y())
                                .arg(r.width())
                                .arg(r.height())
                                .arg(w->window()->width())
                                .arg(w->window()->height())));
    }
    QVERIFY2(found, name);
}

// How far the furthest-scrolling visible scroll area under `root` scrolls (0: none needs to).
int scrollNeeded(QWidget *root)
{
    int most = 0;
    for (auto *area : root->findChildren<QAbstractScrollArea *>()) {
        if (area->isVisible()) {
            most = qMax(most, area->verticalScrollBar()->maximum());
        }
    }
    return most;
}

// Where `w` stands in `root` once the layouts have settled: the same place over a few turns of
// the event loop (a dialog takes its new height a few layout passes after a line shows).
QPoint settledPlace(QWidget *w, QWidget *root)
{
    QPoint last(-1, -1);
    int same = 0;
    (void)QTest::qWaitFor([&] {
        const QPoint now = w->mapTo(root, QPoint(0, 0));
        same = std::exchange(last, now) == now ? same + 1 : 0;
        return same >= 5;
    });
    return last;
}

// Whether the text of `label` shows whole in it, wrapped as the label wraps it.
// A cash movement whose answer is looked for (checking told) until `release` goes.
QCoro::Task<CashMovementOutcome> recordWhenReleased(QPointer<QObject> release, std::function<void()> checking)
{
    checking();
    if (release) {
        co_await qCoro(release.data(), &QObject::destroyed);
    }
    co_return CashMovementOutcome::recorded;
}

bool showsWhole(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                           int(label->alignment()) | Qt::TextWordWrap, label->text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// A scroll area of 40 rows of text under `holder`: a page's scrolled body.
QScrollArea *scrolledRows(QWidget *holder)
{
    auto *scroll = new QScrollArea(holder);
    scroll->setWidgetResizable(true);
    auto *rows = new QWidget();
    auto *rowsColumn = new QVBoxLayout(rows);
    for (int i = 0; i < 40; ++i) {
        rowsColumn->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), rows));
    }
    scroll->setWidget(rows);
    return scroll;
}

// The dialog of `name` over `window`, shown.
QWidget *openDialog(const QString &name, ProviderContainer &c, QWidget *window)
{
    QWidget *dialog = nullptr;
    if (name == "connection") {
        dialog = new ConnectionStatusPanel(c, window);
    } else if (name == "cash") {
        // The sample restaurant's directions and reasons.
        const Json config{{"currency", "SAR"},
                          {"directions",
                           {{{"id", "out"}, {"name", "Cash Out"}, {"color", "#E74C3C"}},
                            {{"id", "in"}, {"name", "Cash In"}, {"color", "#2ECC71"}}}},
                          {"reasons",
                           {{"out", {{{"id", 1}, {"name", "Supplier payment"}}, {{"id", 2}, {"name", "Petty cash"}}}},
                            {"in", {{{"id", 3}, {"name", "Float top-up"}}}}}}};
        dialog = new CashMovementDialog(config, AppLocalizations::of(c), window);
    } else if (name == "keypad") {
        const auto text = [](double v) { return QString::number(v, 'f', 2); };
        dialog = new PriceKeypadSheet(12.5, 2, text, text, AppLocalizations::of(c), window);
    } else if (name == "relay") {
        dialog = new CallRelaySettingsDialog(c, window);
    } else if (name == "call") {
        // A known caller with a long address: the tallest card.
        const Json customer{{"id", 4}, {"name", "Layla Hassan Al-Qahtani"}, {"phone", "+966500000001"},
                            {"address", "Building 8, Olaya Street, near the King Fahd Road exit, Riyadh 12211"}};
        c.notifier(incomingCallProvider).set(IncomingCall{QStringLiteral("+966 50 000 0001"), QStringLiteral("whatsapp"), customer});
        new IncomingCallOverlay(c, window);
        dialog = window->findChild<DialogFrame *>(QStringLiteral("incoming_call_dialog"));
    }
    dialog->show();
    return dialog;
}

// An order as the cloud shows it: Latin names and amounts, which Arabic pages used to place by
// the text's own direction.
constexpr const char *kReadingSideOrder =
    R"({"id":7,"reference_no":"ORD-7","type":{"id":"dine_in","name":"Dine-In"},"table":{"id":4,"name":"T4"},)"
    R"("status":{"id":"confirmed","name":"Confirmed"},"payment_status":{"id":"unpaid","name":"Unpaid"},)"
    R"("customer":{"name":"Walk-in"},"subtotal":{"formatted":"SAR 40.00"},"total":{"formatted":"SAR 46.00"},)"
    R"("due_amount":{"formatted":"SAR 46.00"},"products":[{"name":"Tea","quantity":2,"total":{"formatted":"SAR 40.00"}}]})";

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeCloud> cloud;

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }
    void init()
    {
        cloud = std::make_unique<test::FakeCloud>();
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud->tenantUrlTemplate().toUtf8());
    }
    void cleanup()
    {
        cloud.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    void screensFit_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *screen : {"picker", "sign-in", "pin", "lock", "branches", "download"}) {
            for (const char *language : {"en", "ar"}) {
                for (const QSize size : {QSize(1024, 768 - kTitleBar), QSize(1366, 768 - kTitleBar)}) {
                    QTest::addRow("%s %s %dx%d", screen, language, size.width(), size.height() + kTitleBar)
                        << screen << language << size;
                }
            }
        }
    }
    void screensFit()
    {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        QFETCH(QSize, size);
        test::TempAppData data;
        cloud->onPrefix("GET", "pos/viewer/", [](const test::RecordedRequest &) {
            Json branches = Json::array();
            for (int id = 1; id <= 5; ++id) {
                branches.push_back(Json{{"id", id}, {"name", "Branch number " + std::to_string(id)}, {"currency", "SAR"}});
            }
            return test::FakeAnswer::json(200, Json{{"branches", branches}});
        });
        auto [connectivity, watcher] = test::manualConnectivity();
        const bool signedIn = screen == "lock" || screen == "branches" || screen == "download";
        std::optional<QString> tenant;
        if (screen != "picker") {
            tenant = QStringLiteral("north-side-kitchen");
        }
        std::optional<qint64> branch;
        if (screen == "download") {
            branch = 2;
        }
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(tenant),
                             initialSelectedBranchProvider.overrideWithValue(branch),
                             initialLocaleProvider.overrideWithValue(std::optional<QString>(language)),
                             tenantBaseUrlRule(), connectivity});
        // Offline: the sign-in screen shows its notice as well.
        watcher->set(screen != "sign-in");
        if (screen == "pin") {
            test::await(c.notifier(savedUsersProvider).save(*tenant, "cashier.one@example.com", "t0k", "1234"));
            test::await(c.notifier(savedUsersProvider).save(*tenant, "cashier.two@example.com", "t0k", "1234"));
        }
        if (signedIn) {
            c.notifier(authTokenProvider).set(QStringLiteral("t0k"));
        }
        if (screen == "lock") {
            c.notifier(appLockedProvider).lock();
        }

        CorvaneApp app(c);
        app.setWindowState(Qt::WindowNoState);
        app.resize(size);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));

        QStringList inside; // controls that must show whole
        if (screen == "picker") {
            // With the error block, the tallest the picker gets.
            QTest::keyClick(app.findChild<QLineEdit *>("tenant_code_field"), Qt::Key_Return);
            QTest::qWait(50);
            inside << "tenant_error" << "tenant_continue" << "tenant_notice";
        } else if (screen == "sign-in") {
            QTRY_VERIFY(app.findChild<QWidget *>("login_offline_notice")->isVisible());
            inside << "login_submit" << "login_change_restaurant" << "login_language_bar";
        } else if (screen == "pin") {
            auto *login = app.findChild<LoginScreen *>();
            login->selectAccount(QStringLiteral("cashier.one@example.com"));
            QTest::qWait(50);
            inside << "pos_key_0" << "pos_key_enter" << "login_account_switch" << "login_language_bar";
        } else if (screen == "lock") {
            inside << "pin_key_0" << "lock_sign_out";
        } else if (screen == "branches") {
            QTRY_VERIFY(app.findChild<QWidget *>("branch_column"));
            QTRY_COMPARE(app.findChildren<QPushButton *>("branch_card").size(), 5);
            inside << "branch_card";
            // At most 420 wide: here the whole of it.
            QTRY_COMPARE(app.findChild<QWidget *>("branch_column")->width(), 420);
        } else if (screen == "download") {
            QTRY_VERIFY(app.findChild<QWidget *>("download_error") &&
                        app.findChild<QWidget *>("download_error")->isVisible());
            inside << "download_error";
        }
        // Each control the screen must show whole is there (some come after an answer or a
        // queued step); word-wrapped labels settle their height over a few layout passes.
        for (const QString &name : inside) {
            QTRY_VERIFY2(shownChild(&app, name), qPrintable(name));
        }
        QTRY_COMPARE(scrollNeeded(&app), 0);
        for (const QString &name : inside) {
            expectInside(&app, qPrintable(name));
        }
    }

    // Dialogs and pages that scrolled or cut their content: each shows whole, its actions
    // included, without a scroll.
    void dialogsFit_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *dialog : {"connection", "cash", "keypad", "about", "relay", "call"}) {
            for (const char *language : {"en", "ar"}) {
                for (const QSize size : {QSize(1024, 768 - kTitleBar), QSize(1366, 768 - kTitleBar)}) {
                    QTest::addRow("%s %s %dx%d", dialog, language, size.width(), size.height() + kTitleBar)
                        << dialog << language << size;
                }
            }
        }
    }
    void dialogsFit()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, language);
        QFETCH(QSize, size);
        test::TempAppData data;
        Diagnostics::init();
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(std::optional<QString>("north-side-kitchen")),
                             initialLocaleProvider.overrideWithValue(std::optional<QString>(language)),
                             tenantBaseUrlRule(), test::manualConnectivity().first});
        c.notifier(authTokenProvider).set(QStringLiteral("t0k"));
        QWidget window;
        window.setLayoutDirection(language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        if (dialog == "about") {
            // A page of the shell: the window less the rail and the top bar.
            AboutScreen about(c);
            about.setLayoutDirection(window.layoutDirection());
            about.resize(size.width() - 60, size.height() - 56);
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            QTRY_COMPARE(scrollNeeded(&about), 0);
            QLabel *path = about.findChildren<QLabel *>("about_value").last();
            QCOMPARE(about.rows().last().second, *Diagnostics::logPath());
            QVERIFY2(showsWhole(path), qPrintable(path->text() + QStringLiteral(" in %1x%2").arg(path->width()).arg(path->height())));
            Diagnostics::resetForTesting();
            return;
        }
        Diagnostics::resetForTesting();

        std::unique_ptr<QWidget> shown(openDialog(dialog, c, &window));
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        QTest::qWait(50);
        // A dialog with its own title bar stays within the screen's height.
        if (dialog == "connection") {
            QVERIFY2(shown->height() + kTitleBar <= 768, qPrintable(QString::number(shown->height())));
        }
        QTRY_COMPARE(scrollNeeded(shown.get()), 0);
        for (auto *area : shown->findChildren<QAbstractScrollArea *>()) {
            QTRY_VERIFY2(!area->verticalScrollBar()->isVisible(),
                         qPrintable(QStringLiteral("a scroll bar shows, range %1, viewport %2x%3")
                                        .arg(area->verticalScrollBar()->maximum())
                                        .arg(area->viewport()->width())
                                        .arg(area->viewport()->height())));
        }
        QWidget *action = nullptr;
        if (auto *panel = qobject_cast<ConnectionStatusPanel *>(shown.get())) {
            action = panel->findChild<QPushButton *>("connection_close");
        } else if (auto *cash = qobject_cast<CashMovementDialog *>(shown.get())) {
            action = cash->findChild<QPushButton *>(QStringLiteral("submitButton"));
            // Nothing typed yet: the amount field has the focus and no error look (no red edge).
            QTRY_VERIFY(cash->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->hasFocus());
            QVERIFY(!cash->findChild<QLabel *>(QStringLiteral("cashAmountError"))->isVisible());
            const auto edge = [cash] {
                const QImage field = cash->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->grab().toImage();
                return field.pixelColor(1, field.height() / 2);
            };
            const auto red = [](const QColor &c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; };
            QVERIFY2(!red(edge()), qPrintable(edge().name()));
            // An amount below 1 is an error: then the edge is red, and the line saying so takes
            // the room kept for it (Submit stays where it was).
            const QPoint submitAt = settledPlace(action, shown.get());
            cash->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("0.5"));
            QVERIFY(cash->findChild<QLabel *>(QStringLiteral("cashAmountError"))->isVisible());
            QVERIFY2(red(edge()), qPrintable(edge().name()));
            QTRY_COMPARE(scrollNeeded(shown.get()), 0); // the error line has room too
            QCOMPARE(settledPlace(action, shown.get()), submitAt);
            cash->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->clear();
        } else if (dialog == "relay") {
            action = shown->findChild<QPushButton *>(QStringLiteral("call_relay_close"));
        } else if (dialog == "call") {
            action = shown->findChild<QPushButton *>(QStringLiteral("incoming_call_dismiss"));
        } else {
            action = static_cast<PriceKeypadSheet *>(shown.get())->findChild<QPushButton *>(QStringLiteral("doneButton"));
        }
        QVERIFY(action);
        const QRect r(action->mapTo(shown.get(), QPoint(0, 0)), action->size());
        QVERIFY2(action->isVisible() && shown->rect().contains(r),
                 qPrintable(QStringLiteral("action at %1,%2 %3x%4 in %5x%6")
                                .arg(r.x())
                                .arg(r.y())
                                .arg(r.width())
                                .arg(r.height())
                                .arg(shown->width())
                                .arg(shown->height())));
    }

    // A back-office form as tall as a tax's, on a page of the shell (the window less the rail
    // and the top bar): its fields scroll, its action stays whole in view under them, and stays
    // where it is when the line about a save being checked shows beside it.
    void formActionsStayInView_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *language : {"en", "ar"}) {
            for (const QSize size : {QSize(1024, 768 - kTitleBar), QSize(1366, 768 - kTitleBar)}) {
                QTest::addRow("%s %dx%d", language, size.width(), size.height() + kTitleBar) << language << size;
            }
        }
    }
    void formActionsStayInView()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        test::TempAppData data;
        ProviderContainer c({initialLocaleProvider.overrideWithValue(std::optional<QString>(language)),
                             apiClientProvider.overrideWithValue(ApiClient(cloud->baseUrl(), language, std::nullopt,
                                                                           [] { return std::optional<QString>(); }))});
        QWidget window;
        window.resize(size.width() - 60, size.height() - 56);
        auto *navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->setHome(new QWidget);
        c.notifier(navigatorProvider).install(navigator);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const ResourceDef taxes = *adminResource(QStringLiteral("taxes"));
        const Json tax{{"id", 1}, {"name", {{"en", "VAT"}, {"ar", "ضريبة القيمة المضافة"}}}, {"code", "VAT15"}, {"type", "exclusive"},
                       {"rate", 15}, {"compound", false}, {"is_global", true}, {"is_active", true}};
        const auto whole = [&window](QWidget *w) {
            const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
            return w->isVisible() && window.rect().contains(r) && w->visibleRegion().boundingRect() == w->rect();
        };
        // A save of `record` refused with `message`: the line shows whole above Save, in the room
        // kept for it, and Save stays where it was.
        const auto refusedSaveKeepsSave = [this, &window, &whole](QWidget *form, const QString &path, const Json &record,
                                                                  const char *message) {
            auto *save = form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"));
            cloud->on("GET", path, test::FakeAnswer::wrapped(record));
            cloud->on("PUT", path, test::FakeAnswer::refused(500, message));
            QTRY_VERIFY(save->isEnabled());
            const QPoint at = settledPlace(save, &window);
            QTest::mouseClick(save, Qt::LeftButton);
            auto *error = form->findChild<QLabel *>(QStringLiteral("resourceFormError"));
            QTRY_VERIFY(error->isVisible());
            QCOMPARE(settledPlace(save, &window), at);
            QVERIFY(whole(error));
        };
        for (const bool edit : {false, true}) {
            auto *form = new ResourceFormScreen(c, taxes, edit ? std::optional<Json>(tax) : std::nullopt);
            navigator->push(form);
            auto *save = form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"));
            QTRY_VERIFY2(whole(save), qPrintable(QStringLiteral("%1 at %2 in %3 high")
                                                     .arg(save->text())
                                                     .arg(save->mapTo(&window, QPoint(0, 0)).y())
                                                     .arg(window.height())));
            if (edit) {
                const QPoint at = settledPlace(save, &window);
                OpenWrite write;
                write.paths = {QStringLiteral("taxes/1")};
                write.kind = QStringLiteral("save");
                const quint64 held = c.notifier(openWritesProvider).add(write);
                auto *checking = form->findChild<QLabel *>(QStringLiteral("resourceFormChecking"));
                QTRY_VERIFY(checking->isVisible());
                QCOMPARE(settledPlace(save, &window), at);
                QVERIFY(whole(checking));
                c.notifier(openWritesProvider).settle(held);
                refusedSaveKeepsSave(form, QStringLiteral("taxes/1"), tax,
                                     "The cloud could not store this record right now; try again in a moment");
            }
            navigator->pop();
        }
        // A form shorter than the page: its actions stand right under its fields, and Save stays
        // there when the unknown outcome's two lines show above it.
        const Json unit{{"id", 2}, {"name", {{"en", "Kilogram"}, {"ar", "كيلوغرام"}}}, {"symbol", {{"en", "kg"}, {"ar", "كغ"}}},
                        {"type", "mass"}};
        auto *form = new ResourceFormScreen(c, *adminResource(QStringLiteral("units")), unit);
        navigator->push(form);
        QTRY_VERIFY(whole(form->findChild<QPushButton *>(QStringLiteral("resourceFormSave"))));
        refusedSaveKeepsSave(form, QStringLiteral("units/2"), unit,
                             "The cloud has not said whether it went through. It may have been recorded: check before trying again.");
        navigator->pop();
    }

    // The cash movement dialog after a movement whose outcome stayed unknown: the entry is kept
    // with the "may have been recorded" message above the actions, and every field (the notes
    // with what was typed), the whole message and both buttons stay in view without a scroll.
    void cashDialogKeepsItsEntryInViewAfterAnUnknownOutcome_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *language : {"en", "ar"}) {
            for (const QSize size : {QSize(1024, 768 - kTitleBar), QSize(1366, 768 - kTitleBar)}) {
                QTest::addRow("%s %dx%d", language, size.width(), size.height() + kTitleBar) << language << size;
            }
        }
    }
    void cashDialogKeepsItsEntryInViewAfterAnUnknownOutcome()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        ProviderContainer c({initialLocaleProvider.overrideWithValue(std::optional<QString>(language))});
        applyLanguage(language); // the failure's wording follows the application's language
        const auto english = qScopeGuard([] { applyLanguage(QStringLiteral("en")); });
        QWidget window;
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Json config{{"currency", "SAR"},
                          {"directions",
                           {{{"id", "out"}, {"name", "Cash Out"}, {"color", "#E74C3C"}},
                            {{"id", "in"}, {"name", "Cash In"}, {"color", "#2ECC71"}}}},
                          {"reasons", {{"in", {{{"id", 3}, {"name", "Float top-up"}}, {{"id", 4}, {"name", "Change from bank"}}}}}}};
        // The answer never came and the read-back did not show the movement.
        const CashMovementDialog::Recorder unknown = [](CashMovementRecord, std::function<void()>, bool) -> QCoro::Task<CashMovementOutcome> {
            ApiException lost(ApiErrorKind::network, QStringLiteral("The connection closed before the cloud answered"));
            lost.setOutcomeUnknown();
            throw lost;
            co_return CashMovementOutcome::recorded;
        };
        auto *dialog = new CashMovementDialog(config, AppLocalizations::of(c), &window, unknown);
        const std::unique_ptr<CashMovementDialog> owner(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->selectDirection(QStringLiteral("in"));
        dialog->selectReason(QStringLiteral("3"));
        dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("23"));
        dialog->findChild<QLineEdit *>(QStringLiteral("referenceField"))->setText(QStringLiteral("Bank slip 4411"));
        auto *notes = dialog->findChild<QPlainTextEdit *>(QStringLiteral("notesField"));
        notes->setPlainText(QStringLiteral("Float for the evening shift"));
        test::await(dialog->submit());
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("cashStatus"));
        QTRY_VERIFY(status->isVisible());
        QCOMPARE(status->text(), AppLocalizations::of(c).t(QString::fromUtf8(kWriteOutcomeUnknownMessage)));
        QVERIFY(dialog->isVisible());
        QCOMPARE(notes->toPlainText(), QStringLiteral("Float for the evening shift"));
        QTRY_COMPARE(scrollNeeded(dialog), 0);
        QTRY_VERIFY2(showsWhole(status), qPrintable(QStringLiteral("%1x%2").arg(status->width()).arg(status->height())));
        const QRect card = QRect(dialog->card()->mapTo(dialog, QPoint(0, 0)), dialog->card()->size());
        QVERIFY(dialog->rect().contains(card));
        for (const char *name : {"cashAmount", "referenceField", "notesField", "cashStatus", "cancelButton", "submitButton"}) {
            QWidget *field = dialog->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(field && field->isVisible(), name);
            // Whole, and not clipped by the scrolled part of the card.
            const QRect r(field->mapTo(dialog, QPoint(0, 0)), field->size());
            QRect shown = card;
            for (QWidget *up = field->parentWidget(); up && up != dialog; up = up->parentWidget()) {
                shown &= QRect(up->mapTo(dialog, QPoint(0, 0)), up->size());
            }
            QVERIFY2(shown.contains(r), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, shown %6,%7 %8x%9")
                                                       .arg(QLatin1String(name)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                                       .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
            const int least = field->minimumHeight() > 0 ? field->minimumHeight() : field->minimumSizeHint().height();
            QVERIFY2(r.height() >= least, name);
        }
    }

    // While a cash movement is checked with the cloud, Submit stays where it was (its place and
    // its size: the line that says so takes the room the line under the title and the amount's
    // error line gave up), at 1024 in both languages.
    void cashSubmitStaysPutWhileChecking_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void cashSubmitStaysPutWhileChecking()
    {
        QFETCH(QString, language);
        ProviderContainer c({initialLocaleProvider.overrideWithValue(std::optional<QString>(language))});
        applyLanguage(language);
        const auto english = qScopeGuard([] { applyLanguage(QStringLiteral("en")); });
        QWidget window;
        window.resize(1024, 768 - kTitleBar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Json config{{"currency", "SAR"},
                          {"directions", {{{"id", "out"}, {"name", "Cash Out"}}, {{"id", "in"}, {"name", "Cash In"}}}},
                          {"reasons", {{"in", {{{"id", 3}, {"name", "Float top-up"}}}}}}};
        auto release = std::make_unique<QObject>();
        QPointer<QObject> released(release.get());
        const CashMovementDialog::Recorder held = [released](CashMovementRecord, std::function<void()> checking, bool) {
            return recordWhenReleased(released, std::move(checking));
        };
        auto *dialog = new CashMovementDialog(config, AppLocalizations::of(c), &window, held);
        const std::unique_ptr<CashMovementDialog> owner(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->selectDirection(QStringLiteral("in"));
        dialog->selectReason(QStringLiteral("3"));
        dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(QStringLiteral("7"));
        auto *submit = dialog->findChild<QPushButton *>(QStringLiteral("submitButton"));
        QTRY_VERIFY(submit->isEnabled());
        QCoreApplication::processEvents();
        const QRect before(submit->mapTo(dialog, QPoint(0, 0)), submit->size());
        runDetached(dialog->submit(), QStringLiteral("test-cash-checking"));
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("cashStatus"));
        QTRY_VERIFY(status->isVisible());
        QCOMPARE(status->text(), AppLocalizations::of(c).t(QString::fromUtf8(kWriteCheckingMessage)));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        const QRect during(submit->mapTo(dialog, QPoint(0, 0)), submit->size());
        QCOMPARE(during, before);
        release.reset();
    }

    // Values stand beside their captions, on the side the page reads from: in Arabic a Latin
    // amount at a row's end is at the left, a Latin name after its caption at the right, and the
    // order detail's amounts, type, table and payment band, the session rows' values (an Arabic
    // reason among them) follow the page, not their text's own direction.
    void textsStandOnTheirReadingSide_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("atEnd");
        for (const char *language : {"en", "ar"}) {
            for (const auto &[label, atEnd] : std::initializer_list<std::pair<const char *, bool>>{
                     {"order-detail-total", true},
                     {"detailTable", false},
                     {"detailType", false},
                     {"detailPaymentBand", false},
                     {"session amount", true},
                     {"session reason", true},
                     {"tile name", false},
                     {"tile phone", false}}) {
                QTest::addRow("%s %s", language, label) << QString::fromLatin1(language) << QString::fromLatin1(label) << atEnd;
            }
        }
    }
    void textsStandOnTheirReadingSide()
    {
        QFETCH(QString, language);
        QFETCH(QString, label);
        QFETCH(bool, atEnd);
        const bool rtl = language == QLatin1String("ar");
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        QWidget window;
        window.resize(1024, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel *shown = nullptr;
        std::unique_ptr<QWidget> owner;
        if (label.startsWith(QLatin1String("tile"))) {
            // A customer's row of the picker: a Latin name and a phone beside the row's icon.
            auto *tile = new SelectableTile(&window);
            tile->setLeading(QStringLiteral("\u263A"));
            tile->setTitle(QStringLiteral("Layla"));
            tile->setSubtitle(QStringLiteral("+966500000001"), true);
            tile->setGeometry(0, 0, 400, 64);
            tile->show();
            shown = tile->findChild<QLabel *>(label == QLatin1String("tile name") ? QStringLiteral("titleLabel")
                                                                                   : QStringLiteral("subtitleLabel"));
        } else if (label.startsWith(QLatin1String("session"))) {
            auto *rows = new QWidget(&window);
            auto *column = new QVBoxLayout(rows);
            const AppLocalizations l10n(language);
            column->addWidget(sessionInfoRow(l10n.t(QStringLiteral("Counted cash")), QStringLiteral("SAR 120.00"), rows));
            column->addWidget(sessionInfoRow(l10n.t(QStringLiteral("Reason for difference")),
                                             QStringLiteral("\u0646\u0642\u0635 \u0641\u064A \u0627\u0644\u0635\u0646\u062F\u0648\u0642"), rows));
            rows->setGeometry(0, 0, 400, 120);
            rows->show();
            const auto values = rows->findChildren<QLabel *>(QStringLiteral("sessionInfoValue"));
            shown = label == QLatin1String("session amount") ? values.value(0) : values.value(1);
        } else {
            auto *dialog = new OrderDetailDialog(
                Json::parse(kReadingSideOrder), []() -> QCoro::Task<Json> { co_return Json::parse(kReadingSideOrder); },
                AppLocalizations(language), &window);
            owner.reset(dialog);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            if (label == QLatin1String("detailType")) {
                // The type's value: the text under the "Type" caption.
                QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("detailTable")));
                for (QLabel *candidate : dialog->findChildren<QLabel *>()) {
                    if (candidate->text() == AppLocalizations(language).t(QStringLiteral("Dine-In")) ||
                        candidate->text() == QStringLiteral("Dine-In")) {
                        shown = candidate;
                    }
                }
            } else {
                QTRY_VERIFY((shown = dialog->findChild<QLabel *>(label)));
            }
        }
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible() && shown->width() > 0);
        QTest::qWait(20); // the dialog's layout settles
        const auto [first, last] = test::inkColumns(shown);
        const int width = shown->width();
        QVERIFY2(last - first < width - 40, qPrintable(QStringLiteral("%1 fills its label").arg(shown->text())));
        const bool right = rtl != atEnd;
        const QString where = QStringLiteral("%1 drawn from %2 to %3 of %4").arg(shown->text()).arg(first).arg(last).arg(width);
        QVERIFY2(right ? width - 1 - last <= 8 : first <= 8, qPrintable(where));
    }

    // A message over a dialog stands clear of the dialog's buttons (a sheet's Close at its
    // bottom stays within reach while the message shows).
    void messageLeavesTheDialogsButtons()
    {
        QWidget window;
        window.resize(1024, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *messenger = new Messenger(&window);
        QDialog sheet(&window);
        sheet.setWindowModality(Qt::ApplicationModal);
        sheet.setGeometry(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
        auto *close = new QPushButton(QStringLiteral("Close"), &sheet);
        close->setGeometry(312, 740 - 64, 400, 48);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTRY_COMPARE(QApplication::activeModalWidget(), &sheet);
        messenger->show(QStringLiteral("Session closed"), QColor(Qt::black));
        QTRY_COMPARE(messenger->parentWidget(), &sheet);
        const QRect message = messenger->geometry();
        QVERIFY2(!message.intersects(close->geometry()),
                 qPrintable(QStringLiteral("message at %1..%2, Close at %3").arg(message.top()).arg(message.bottom()).arg(close->y())));
        QVERIFY(sheet.rect().contains(message));
        sheet.hide();
    }

    // A message over a dialog keeps clear of what its card ends with (a table's Total and
    // "Unpaid" near its bottom): beside the card when the window has readable room there, in
    // both directions, else over the card's top; never squeezed into a narrow band (a check that
    // ended unknown beside a table's detail at 1024 took four lines), and always whole.
    void messageLeavesTheDialogsCard_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("cardHeight");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<QString>("text");
        const QString moved = QStringLiteral("Table moved: the order is now at T4");
        const QString unknown = QString::fromUtf8(kWriteOutcomeUnknownMessage);
        QTest::newRow("window's height, beside it") << 1366 << 2000 << false << 560 << moved;
        QTest::newRow("window's height, beside it, Arabic") << 1024 << 2000 << true << 560 << moved;
        QTest::newRow("short card") << 1024 << 420 << true << 560 << moved;
        QTest::newRow("a table's detail, Arabic") << 1024 << 2000 << true << 600 << moved;
        QTest::newRow("a check's end beside a table's detail") << 1024 << 2000 << false << 600 << unknown;
        QTest::newRow("a check's end beside a table's detail, Arabic")
            << 1024 << 2000 << true << 600 << AppLocalizations(QStringLiteral("ar")).t(unknown);
        QTest::newRow("a check's end beside a table's detail at 1366") << 1366 << 2000 << false << 600 << unknown;
    }
    void messageLeavesTheDialogsCard()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, cardHeight);
        QFETCH(bool, rtl);
        QFETCH(int, cardWidth);
        QFETCH(QString, text);
        QWidget window;
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(windowWidth, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *messenger = new Messenger(&window);
        DialogFrame dialog(&window, DialogFrame::Placement::centre, true);
        dialog.setCardMaximumSize(cardWidth, QWIDGETSIZE_MAX);
        dialog.card()->setMinimumWidth(cardWidth);
        auto *body = new QWidget(dialog.card());
        body->setMinimumHeight(std::min(cardHeight, 740 - 2 * DialogFrame::kCardMargin - 40));
        dialog.cardLayout()->addWidget(body);
        dialog.cardLayout()->addWidget(new QLabel(QStringLiteral("Total SAR 12.00 Unpaid"), dialog.card()));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        messenger->show(text, QColor(Qt::black));
        QTRY_COMPARE(messenger->parentWidget(), &dialog);
        QTRY_VERIFY(messenger->isVisible());
        const QRect message = messenger->geometry();
        const QRect card = dialog.card()->geometry();
        QLabel *total = dialog.card()->findChildren<QLabel *>().last();
        const QRect ending(total->mapTo(&dialog, QPoint(0, 0)), total->size());
        const QString where = QStringLiteral("message %1,%2 %3x%4, card %5,%6 %7x%8")
                                  .arg(message.x()).arg(message.y()).arg(message.width()).arg(message.height())
                                  .arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height());
        QVERIFY2(!message.intersects(ending), qPrintable(where));
        QVERIFY2(message.width() >= 300, qPrintable(where));
        QVERIFY(dialog.rect().contains(message));
        auto *label = messenger->findChild<QLabel *>();
        QVERIFY2(showsWhole(label), qPrintable(QStringLiteral("%1 in %2x%3").arg(label->text()).arg(label->width()).arg(label->height())));
        dialog.hide();
    }

    // Over a dialog 400 wide whose rows of text fill the window's height (a session's summary at
    // 1024 in Arabic), a short message ("Session closed successfully") goes beside the card,
    // where it reads on one line, rather than over the rows; a long one is never squeezed there
    // (it keeps at least 300 pixels). In both directions.
    void aShortMessageGoesBesideANarrowCardOfRows_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("beside");
        const QString closed = QStringLiteral("Session closed successfully");
        const QString unknown = QString::fromUtf8(kWriteOutcomeUnknownMessage);
        QTest::newRow("short") << false << closed << true;
        QTest::newRow("short, Arabic") << true << AppLocalizations(QStringLiteral("ar")).t(closed) << true;
        QTest::newRow("long") << false << unknown << false;
        QTest::newRow("long, Arabic") << true << AppLocalizations(QStringLiteral("ar")).t(unknown) << false;
    }
    void aShortMessageGoesBesideANarrowCardOfRows()
    {
        QFETCH(bool, rtl);
        QFETCH(QString, text);
        QFETCH(bool, beside);
        QWidget window;
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(1024, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *messenger = new Messenger(&window);
        DialogFrame dialog(&window, DialogFrame::Placement::centre, true);
        dialog.setCardMaximumSize(400, QWIDGETSIZE_MAX);
        dialog.card()->setMinimumWidth(400);
        std::vector<QLabel *> rows;
        for (int i = 0; i < 60; ++i) {
            rows.push_back(new QLabel(QStringLiteral("Cash sales %1    SAR 0.00").arg(i), dialog.card()));
            dialog.cardLayout()->addWidget(rows.back());
        }
        dialog.card()->setMinimumHeight(740 - 2 * DialogFrame::kCardMargin);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        messenger->show(text, QColor(Qt::black));
        QTRY_COMPARE(messenger->parentWidget(), &dialog);
        QTRY_VERIFY(messenger->isVisible());
        const QRect message = messenger->geometry();
        const QRect card = dialog.card()->geometry();
        const QString where = QStringLiteral("message %1,%2 %3x%4, card %5,%6 %7x%8")
                                  .arg(message.x()).arg(message.y()).arg(message.width()).arg(message.height())
                                  .arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height());
        QCOMPARE(!message.intersects(card), beside);
        if (beside) {
            for (QLabel *row : rows) {
                QVERIFY2(!message.intersects(QRect(row->mapTo(&dialog, QPoint(0, 0)), row->size())), qPrintable(where));
            }
        } else {
            QVERIFY2(message.width() >= 300, qPrintable(where));
        }
        QVERIFY(dialog.rect().contains(message));
        QVERIFY(showsWhole(messenger->findChild<QLabel *>()));
        dialog.hide();
    }

    // A message keeps clear of what stands still in its window, not only of its buttons: on a
    // page, of the bottom bar's buttons and marker and the status line above them; over a dialog
    // whose card fills the window, of the card's title, subtitle and buttons (it lies over the
    // scrolled body); over a card that turns into a shorter one while it shows (a close form into
    // its summary), of the new card's title. In both directions, at 1024.
    void messageKeepsClearOfTitlesAndTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("rtl");
        for (const bool rtl : {false, true}) {
            const char *side = rtl ? ", Arabic" : "";
            QTest::newRow(qPrintable(QStringLiteral("a page's bottom bar%1").arg(side))) << "page" << rtl;
            QTest::newRow(qPrintable(QStringLiteral("a card of the window's size%1").arg(side))) << "card" << rtl;
            QTest::newRow(qPrintable(QStringLiteral("a card turning into a summary%1").arg(side))) << "summary" << rtl;
        }
    }
    void messageKeepsClearOfTitlesAndTexts()
    {
        QFETCH(QString, kind);
        QFETCH(bool, rtl);
        QWidget window;
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(1024, 740);
        // A scrolled body of rows of text, under a title and a subtitle, over a status line and a
        // bar of buttons.
        std::vector<QWidget *> still;
        const auto fill = [&still](QWidget *holder, QVBoxLayout *column, bool status) {
            for (const char *text : {"Edit product", "Update this catalogue item"}) {
                still.push_back(new QLabel(QString::fromLatin1(text), holder));
                column->addWidget(still.back());
            }
            column->addWidget(scrolledRows(holder), 1);
            if (status) {
                still.push_back(new QLabel(QStringLiteral("Checking with the cloud whether it went through…"), holder));
                column->addWidget(still.back());
            }
            auto *bar = new QHBoxLayout();
            for (const char *text : {"Save", "Discard changes"}) {
                still.push_back(new QPushButton(QString::fromLatin1(text), holder));
                bar->addWidget(still.back());
            }
            bar->addStretch(1);
            still.push_back(new QLabel(QStringLiteral("Unsaved changes"), holder));
            bar->addWidget(still.back());
            column->addLayout(bar);
        };
        std::unique_ptr<DialogFrame> dialog;
        QWidget *host = &window;
        if (kind == QLatin1String("page")) {
            fill(&window, new QVBoxLayout(&window), true);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *messenger = new Messenger(&window);
        QWidget *summary = nullptr;
        if (kind != QLatin1String("page")) {
            dialog = std::make_unique<DialogFrame>(&window, DialogFrame::Placement::centre, true);
            dialog->setCardMaximumSize(940, QWIDGETSIZE_MAX);
            dialog->card()->setMinimumSize(940, 740 - 2 * DialogFrame::kCardMargin);
            auto *form = new QWidget(dialog->card());
            fill(form, new QVBoxLayout(form), false);
            dialog->cardLayout()->addWidget(form);
            if (kind == QLatin1String("summary")) {
                summary = new QWidget(dialog->card());
                auto *rows = new QVBoxLayout(summary);
                rows->addWidget(new QLabel(QStringLiteral("Session closed successfully"), summary));
                rows->addWidget(new QLabel(QStringLiteral("Counted cash SAR 0.00"), summary));
                rows->addStretch(1);
                rows->addWidget(new QPushButton(QStringLiteral("Close"), summary));
                summary->hide();
                dialog->cardLayout()->addWidget(summary);
            }
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            host = dialog.get();
        }
        messenger->show(QStringLiteral("Session closed successfully"), QColor(Qt::black));
        QTRY_COMPARE(messenger->parentWidget(), host);
        QTRY_VERIFY(messenger->isVisible());
        if (summary) {
            // The close form gives way to its summary, a narrower card a little shorter.
            for (QWidget *w : still) {
                w->hide();
            }
            dialog->card()->findChild<QScrollArea *>()->parentWidget()->hide();
            dialog->card()->setMinimumSize(400, 620);
            dialog->setCardMaximumSize(400, 620);
            summary->show();
            still = {summary->findChildren<QLabel *>().front(), summary->findChild<QPushButton *>()};
            QTRY_COMPARE(dialog->card()->height(), 620);
        }
        for (QWidget *w : still) {
            const QRect message = messenger->geometry();
            const QRect covered(w->mapTo(host, QPoint(0, 0)), w->size());
            QTRY_VERIFY2(!messenger->geometry().intersects(covered),
                         qPrintable(QStringLiteral("message %1,%2 %3x%4 over \"%5\" at %6,%7 %8x%9")
                                        .arg(message.x()).arg(message.y()).arg(message.width()).arg(message.height())
                                        .arg(w->property("text").toString())
                                        .arg(covered.x()).arg(covered.y()).arg(covered.width()).arg(covered.height())));
        }
        QVERIFY(host->rect().contains(messenger->geometry()));
        if (dialog) {
            dialog->hide();
        }
    }

    // A message follows what stands still under it while it shows: a page's status line over its
    // bar that shows, grows to a second line or goes (a save out, then checked, then done) finds
    // the message clear of it, and once it has gone the message is back down by the bar, off the
    // page's body it had risen over.
    void messageFollowsAStatusLineUnderIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("shown") << "shown" << false;
        QTest::newRow("grown to two lines") << "grown" << false;
        QTest::newRow("grown to two lines, Arabic") << "grown" << true;
        QTest::newRow("gone") << "gone" << false;
    }
    void messageFollowsAStatusLineUnderIt()
    {
        QFETCH(QString, change);
        QFETCH(bool, rtl);
        QWidget window;
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(1024, 740);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(scrolledRows(&window), 1);
        const QString saving = QStringLiteral("Saving… You can leave this page once the cloud answers, within 20 seconds.");
        auto *status = new QLabel(change == QLatin1String("gone") ? saving : QString(), &window);
        status->setWordWrap(true);
        status->setVisible(change != QLatin1String("shown"));
        column->addWidget(status);
        auto *save = new QPushButton(QStringLiteral("Save"), &window);
        column->addWidget(save);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (change == QLatin1String("grown")) {
            status->setText(saving);
        }
        auto *messenger = new Messenger(&window);
        messenger->show(QStringLiteral("Settings saved"), QColor(Qt::black));
        QTRY_VERIFY(messenger->isVisible());
        const auto where = [&]() {
            const QRect m = messenger->geometry();
            return QStringLiteral("message %1..%2, status %3..%4 (%5), Save from %6")
                .arg(m.top()).arg(m.bottom()).arg(status->y()).arg(status->geometry().bottom())
                .arg(status->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")).arg(save->y());
        };
        const int statusTop = status->y();
        const int statusHeight = status->isVisible() ? status->height() : 0;
        if (change == QLatin1String("shown")) {
            status->setText(saving);
            status->show();
        } else if (change == QLatin1String("grown")) {
            status->setText(QStringLiteral("Checking with the cloud…\nThe page can be left: the check goes on."));
        } else {
            status->hide();
        }
        if (change == QLatin1String("gone")) {
            QTRY_VERIFY2(messenger->geometry().bottom() > statusTop, qPrintable(where()));
        } else {
            // The line takes its new room first; then the message stands clear of it.
            QTRY_VERIFY(status->isVisible() && status->height() > statusHeight);
            QTRY_VERIFY2(!messenger->geometry().intersects(status->geometry()), qPrintable(where()));
        }
        QVERIFY2(!messenger->geometry().intersects(save->geometry()), qPrintable(where()));
    }

    // A message's text reads on its background: white on the dark and saturated colours, the
    // screens' dark text on amber and the other light ones.
    void messageTextReadsOnItsBackground_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("dark");
        QTest::newRow("amber") << palette::amber << true;
        QTest::newRow("success") << palette::success << true;
        QTest::newRow("error") << palette::error << false;
        QTest::newRow("plain") << palette::onSurface << false;
    }
    void messageTextReadsOnItsBackground()
    {
        QFETCH(QColor, background);
        QFETCH(bool, dark);
        QWidget window;
        window.resize(1024, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *messenger = new Messenger(&window);
        messenger->show(QStringLiteral("Order ORD-7 held (pending)"), background);
        QTRY_VERIFY(messenger->isVisible());
        const QImage face = messenger->grab().toImage();
        const qreal ratio = face.devicePixelRatio();
        const auto luminance = [](const QColor &c) {
            const auto linear = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const qreal ground = luminance(face.pixelColor(int(8 * ratio), face.height() / 2));
        // The ink that stands out most from the background: its contrast and its side.
        qreal best = 1;
        bool inkDark = false;
        const QRect text = messenger->findChild<QLabel *>()->geometry();
        for (int y = int(text.top() * ratio); y < int(text.bottom() * ratio); ++y) {
            for (int x = int(text.left() * ratio); x < int(text.right() * ratio); ++x) {
                const qreal ink = luminance(face.pixelColor(x, y));
                const qreal contrast = (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05);
                if (contrast > best) {
                    best = contrast;
                    inkDark = ink < ground;
                }
            }
        }
        QCOMPARE(inkDark, dark);
        QVERIFY2(best >= 3, qPrintable(QString::number(best)));
    }

    // A notice of a lasting state (a write being checked) has no time limit: it stays until it is
    // withdrawn or replaced, where an ordinary message goes after its few seconds.
    void aNoticeStaysUntilWithdrawn()
    {
        QWidget window;
        window.resize(1024, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *messenger = new Messenger(&window);
        auto *timer = messenger->findChild<QTimer *>();
        QVERIFY(timer);
        const QString checking = QStringLiteral("Checking with the cloud whether it went through…");
        messenger->showUntilWithdrawn(checking, QColor(Qt::black));
        QCOMPARE(messenger->currentText(), checking);
        QVERIFY(!timer->isActive());
        messenger->withdraw(checking);
        QCOMPARE(messenger->currentText(), QString());
        messenger->show(QStringLiteral("Order paid"), QColor(Qt::black));
        QVERIFY(timer->isActive());
    }

    // The PIN dialogs over the window: the whole keypad shows, the "0" key included.
    void pinDialogsFit_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QString>("language");
        QTest::newRow("quick PIN en") << true << "en";
        QTest::newRow("quick PIN ar") << true << "ar";
        QTest::newRow("unlock PIN en") << false << "en";
        QTest::newRow("unlock PIN ar") << false << "ar";
    }
    void pinDialogsFit()
    {
        QFETCH(bool, quick);
        QFETCH(QString, language);
        test::TempAppData data;
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(std::optional<QString>("crv")),
                             initialLocaleProvider.overrideWithValue(std::optional<QString>(language)),
                             tenantBaseUrlRule()});
        CorvaneApp app(c);
        app.setWindowState(Qt::WindowNoState);
        app.resize(1024, 768 - kTitleBar);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QDialog *dialog = quick ? static_cast<QDialog *>(new QuickPinDialog(c, &app))
                                : static_cast<QDialog *>(new SetPinDialog(c, &app));
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The dialog with its own title bar stays within the screen's height.
        QVERIFY2(dialog->height() + kTitleBar <= 768, qPrintable(QString::number(dialog->height())));
        PinKey *zero = dialog->findChild<PinPad *>()->key(QStringLiteral("0"));
        const QRect r = rectInWindow(zero);
        QVERIFY2(dialog->rect().contains(r),
                 qPrintable(QStringLiteral("0 key bottom %1 of %2").arg(r.bottom()).arg(dialog->height())));
        // Wrapped texts take their height for the dialog's width; the keypad keeps its own.
        QLayout *layout = dialog->layout();
        const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                       : layout->totalMinimumSize().height();
        QVERIFY2(dialog->height() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(dialog->height()).arg(needed)));
        auto *pad = dialog->findChild<PinPad *>();
        QVERIFY(pad->height() >= pad->minimumSizeHint().height());
        dialog->reject();
        delete dialog;
    }

    // A wrapped label keeps its height for a width only while nothing it depends on changes:
    // after each change it answers as a label that never kept anything.
    void wrappedLabelHeightFollowsItsChanges_data()
    {
        using Change = std::function<void(QLabel *)>;
        QTest::addColumn<Change>("change");
        QTest::newRow("text") << Change([](QLabel *l) { l->setText(l->text() + l->text()); });
        QTest::newRow("font") << Change([](QLabel *l) {
            QFont font = l->font();
            font.setPixelSize(22);
            l->setFont(font);
        });
        QTest::newRow("margin") << Change([](QLabel *l) { l->setMargin(30); });
        QTest::newRow("indent") << Change([](QLabel *l) { l->setIndent(90); });
        QTest::newRow("padding") << Change([](QLabel *l) { l->setContentsMargins(60, 10, 60, 10); });
        QTest::newRow("minimum width") << Change([](QLabel *l) { l->setMinimumWidth(300); });
        QTest::newRow("frame") << Change([](QLabel *l) { l->setFrameStyle(QFrame::Box | QFrame::Plain), l->setLineWidth(25); });
        QTest::newRow("unwrapped") << Change([](QLabel *l) { l->setWordWrap(false); });
        QTest::newRow("rich text") << Change([](QLabel *l) {
            l->setTextFormat(Qt::RichText);
            l->setText(QStringLiteral("<h1>") + l->text() + QStringLiteral("</h1>"));
        });
    }
    void wrappedLabelHeightFollowsItsChanges()
    {
        QFETCH(std::function<void(QLabel *)>, change);
        QWidget page;
        QLabel *kept = plainLabel(&page);
        auto *plain = new QLabel(&page);
        plain->setTextFormat(Qt::PlainText);
        plain->setWordWrap(true);
        for (QLabel *label : {kept, plain}) {
            label->setText(QStringLiteral("Enter your restaurant code to continue and link this device"));
        }
        const QList<int> widths{120, 200, 370};
        for (int width : widths) {
            QCOMPARE(kept->heightForWidth(width), plain->heightForWidth(width));
        }
        change(kept);
        change(plain);
        for (int width : widths) {
            QCOMPARE(kept->heightForWidth(width), plain->heightForWidth(width));
        }
        QVERIFY(kept->heightForWidth(widths.first()) != -1);
    }
};

CORVANE_TEST_MAIN(TestScreenFit, QApplication)
#include "test_screen_fit.moc"
