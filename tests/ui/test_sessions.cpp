// The register sessions against the register engine and the fake cloud's register and session
// routes: the gate and the chip, the open-session form, the session sheet, the close dialog with
// its summary, and the session report on a fake ESC/POS printer.

#include "data/remote/write_outcome.h"
#include "core/task.h"
#include "data/permissions/permissions.h"
#include "data/pos/pos_controller.h"
#include "data/pos/session_providers.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "data/register/pos_api.h"
#include "data/sessions/register_sessions.h"
#include "data/remote/api_client.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "support/fake_sessions_cloud.h"
#include "support/json_text.h"
#include "support/register_window_fixture.h"
#include "support/reply_watch.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/l10n/failure_text.h"
#include "ui/payment/pay_dialog.h"
#include "ui/sessions/close_session_dialog.h"
#include "ui/sessions/open_session_form.h"
#include "ui/sessions/session_gate.h"
#include "ui/sessions/session_pieces.h"
#include "ui/sessions/session_sheet.h"
#include "ui/register/pos_actions.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::json;

namespace {

enum class Setup { noState, offline, sessionOpen, noSession, lookupFailed, noRegisterId, noBranchId };

// The print dialog of the operating system: the user cancels it, or it fails.
struct DialogPrinting : SystemPrinting {
    bool fail = false;
    int dialogs = 0;
    QCoro::Task<bool> printWithDialog(QByteArray, QString) override
    {
        ++dialogs;
        if (fail) {
            throw PrintError("the print dialog failed");
        }
        co_return false;
    }
    QCoro::Task<> printDirect(QByteArray, QString, QString) override { co_return; }
};

QCoro::Task<> recorded(QCoro::Task<CashMovementOutcome> recording)
{
    co_await std::move(recording);
}

QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

} // namespace

class TestSessions : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<test::FakeSessionsCloud> sessions;
    std::unique_ptr<test::FakeEscPosPrinter> printer;
    QPointer<PosSessionGate> gate;
    QWidget *registerBody = nullptr;

    // The till with the fake network printer as its cashier printer, or none when it was reset.
    void start(std::vector<Override> more = {})
    {
        std::vector<ReceiptPrinter> printers;
        if (printer) {
            ReceiptPrinter front;
            front.id = front.name = QStringLiteral("Front");
            front.role = PrinterRole::cashier;
            front.host = printer->host();
            front.port = printer->port();
            printers.push_back(front);
        }
        more.push_back(initialPrintersProvider.overrideWithValue(std::optional<std::vector<ReceiptPrinter>>(printers)));
        startTill(std::move(more));
        createWindow(QSize(1024, 768));
    }

    // The gate around a stand-in register body, in the shown window, once the engine settled.
    void showGate()
    {
        registerBody = new QWidget();
        gate = new PosSessionGate(*c, registerBody, window.get());
        gate->resize(window->size());
        showWindow();
        (void)test::waitFor([this] { return !c->read(posControllerProvider).isLoading(); });
    }

    // Opens a session in the cloud with a float, as another till would.
    qint64 openInCloud(double openingFloat)
    {
        const Json answer = test::await(PosApi(c->read(apiClientProvider))
                                            .openSession(Json{{"pos_register_id", registerId}, {"opening_float", openingFloat}}));
        return answer["session"]["id"].get<qint64>();
    }

    std::vector<test::RecordedRequest> closes() const
    {
        std::vector<test::RecordedRequest> found;
        for (const auto &request : cloud->requests()) {
            if (request.method == "PUT" && request.apiPath.endsWith("/close")) {
                found.push_back(request);
            }
        }
        return found;
    }

    // The close dialog opened from the session sheet, its preview loaded.
    CloseSessionDialog *openCloseDialog()
    {
        runDetached(showCloseSessionFlow(window.get(), c.get()), QStringLiteral("test"));
        auto *dialog = test::visibleDialog<CloseSessionDialog>(window.get());
        if (dialog) {
            (void)test::waitFor([dialog] { return dialog->findChild<QWidget *>(QStringLiteral("countedCash"))->isVisible(); });
        }
        return dialog;
    }

    // Closes the session with 100 counted and gives the summary that follows (null when none).
    CloseSummaryDialog *closeCountingHundred()
    {
        CloseSessionDialog *dialog = openCloseDialog();
        if (!dialog) {
            return nullptr;
        }
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->click();
        return test::visibleDialog<CloseSummaryDialog>(window.get());
    }

    // The till whose client gives up on an answer after 300 ms (a held request is then
    // checked through its window), with the session chip over the gate.
    PosSessionIndicator *startWithChip()
    {
        start();
        auto *chip = new PosSessionIndicator(*c, window.get());
        chip->setGeometry(0, 0, 200, 40);
        return chip;
    }

    static QString chipText(PosSessionIndicator *chip)
    {
        return chip->findChild<QLabel *>(QStringLiteral("sessionChipLabel"))->text();
    }

    // A close of 100 counted whose request is held until the test releases it, left open past
    // its window (the clock moved past it): the dialog says it may have been recorded.
    QPointer<CloseSessionDialog> closeLeftOpen()
    {
        QPointer<CloseSessionDialog> dialog = openCloseDialog();
        if (!dialog) {
            return dialog;
        }
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("/close$")), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->click();
        if (!clock->passWindow() || !test::waitFor([&] {
                return dialog && dialog->findChild<SessionErrorLine *>(QStringLiteral("closeError"))->text() ==
                                     QString::fromUtf8(kWriteOutcomeUnknownMessage);
            })) {
            return nullptr;
        }
        return dialog;
    }

    std::size_t submits() const
    {
        std::size_t found = 0;
        for (const auto &request : cloud->requests()) {
            found += request.method == "POST" && request.apiPath.startsWith("orders/") &&
                     request.apiPath.indexOf('/', 7) < 0;
        }
        return found;
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        setUpRegister();
        sessions = std::make_unique<test::FakeSessionsCloud>(*cloud, *reg);
        printer = std::make_unique<test::FakeEscPosPrinter>();
    }

    void cleanup()
    {
        tearDownRegister();
        sessions.reset();
        printer.reset();
    }

    // The gate shows the closed-register page only online, after a lookup that found no session;
    // the chip tells the five states apart.
    void gateAndChip_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("no state") << Setup::noState << false << QString() << QString();
        QTest::newRow("offline") << Setup::offline << false << "Session" << "Session status unavailable offline";
        QTest::newRow("open") << Setup::sessionOpen << false << "Session open" << "Session open";
        QTest::newRow("none") << Setup::noSession << true << "Register closed" << "Register closed";
        QTest::newRow("no register id") << Setup::noRegisterId << true << "Register closed" << "Register closed";
        QTest::newRow("lookup failed") << Setup::lookupFailed << false << "Session"
                                       << "Could not reach the server — session status unknown";
        QTest::newRow("no branch id") << Setup::noBranchId << false << "Session"
                                      << "Could not reach the server — session status unknown";
    }

    void gateAndChip()
    {
        QFETCH(Setup, setup);
        QFETCH(bool, closed);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        if (setup == Setup::sessionOpen) {
            reg->openSession(registerId);
        }
        if (setup == Setup::noState) {
            cloud->onPrefix("GET", QStringLiteral("pos/viewer/"), [](const test::RecordedRequest &) {
                return FakeAnswer::json(403, Json{{"message", "No"}});
            });
        }
        if (setup == Setup::lookupFailed) {
            cloud->on("GET", QStringLiteral("pos/sessions/current"), FakeAnswer::json(500, Json{{"message", "Down"}}));
        }
        if (setup == Setup::noRegisterId) {
            reg->patchConfiguration = [](Json &config) { config["register_id"] = "main"; };
        }
        if (setup == Setup::noBranchId) {
            reg->patchConfiguration = [](Json &config) { config.erase("branch_id"); };
        }
        start();
        if (setup == Setup::offline) {
            c->notifier(manualOfflineProvider).toggle();
        }
        auto *chip = new PosSessionIndicator(*c, window.get());
        chip->move(0, 0);
        showGate();
        chip->raise();

        QCOMPARE(gate->closedScreen() != nullptr, closed);
        QCOMPARE(registerBody->isVisible(), !closed);
        auto *pill = chip->findChild<QPushButton *>(QStringLiteral("sessionChip"));
        QCOMPARE(pill->isVisible(), !label.isEmpty());
        if (!label.isEmpty()) {
            QCOMPARE(chip->findChild<QLabel *>(QStringLiteral("sessionChipLabel"))->text(), label);
            QCOMPARE(pill->toolTip(), tooltip);
        }
    }

    // Cart changes leave the gate's and the chip's source alone.
    void cartChangesRebuildNothing()
    {
        reg->openSession(registerId);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        start();
        test::await(c->future(posControllerProvider));
        int changes = 0;
        c->listen(posSessionViewProvider, window.get(), [&changes](const PosSessionView &) { ++changes; });
        (void)c->read(posSessionViewProvider);
        test::await(engine().addItem(1, 2));
        QTRY_VERIFY(!state().items().empty());
        QCOMPARE(changes, 0);
    }

    // What the form sends for what was typed; an amount that is no amount sends nothing. Typing
    // takes no digit beyond the currency's precision, and nothing but digits, "." and ",".
    void openBodies_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("body"); // empty: nothing sent
        QTest::newRow("empty") << "" << "" << R"({"branch_id":5,"pos_register_id":1})";
        QTest::newRow("zero") << "0" << " day shift " << R"({"branch_id":5,"pos_register_id":1,"opening_float":0.0,"notes":"day shift"})";
        QTest::newRow("precision") << "12.345" << "" << R"({"branch_id":5,"pos_register_id":1,"opening_float":12.34})";
        QTest::newRow("fifteen digits at most") << "12345678901234567" << ""
                                                << R"({"branch_id":5,"pos_register_id":1,"opening_float":123456789012345.0})";
        QTest::newRow("letters are not taken") << "SAR hummus 12" << ""
                                               << R"({"branch_id":5,"pos_register_id":1,"opening_float":12.0})";
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٫٥") << ""
                                             << R"({"branch_id":5,"pos_register_id":1,"opening_float":12.5})";
        QTest::newRow("not finite: its letters are not taken") << "inf" << "" << R"({"branch_id":5,"pos_register_id":1})";
        QTest::newRow("two points") << "1.2.3" << "" << "";
        QTest::newRow("point only") << "." << "" << "";
        QTest::newRow("comma") << "1,5" << "" << "";
    }

    void openBodies()
    {
        QFETCH(QString, typed);
        QFETCH(QString, notes);
        QFETCH(QString, body);
        start();
        showGate();
        QVERIFY(gate->closedScreen());
        auto *form = gate->closedScreen()->findChild<OpenSessionForm *>();
        auto *field = form->findChild<QLineEdit *>(QStringLiteral("openingFloat"));
        QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("openSessionButton"))->isEnabled());
        // Key by key, as typed (Arabic-Indic digits too).
        for (const QChar c : typed) {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::keyClicks(form->findChild<QLineEdit *>(QStringLiteral("sessionNotes")), notes);
        // Enter in the float opens, whatever it holds: nothing typed, or an amount its checker
        // finds incomplete ("." or "1.2.3"), which the opening then refuses.
        QTest::keyClick(field, Qt::Key_Return);
        if (body.isEmpty()) {
            QTRY_COMPARE(labelText(form, "sessionErrorText"), QStringLiteral("Enter a valid amount"));
            roundTrip();
            QVERIFY(cloud->requestsTo("POST", QStringLiteral("pos/sessions/open")).empty());
            QVERIFY(gate->closedScreen());
            return;
        }
        QTRY_COMPARE(cloud->requestsTo("POST", QStringLiteral("pos/sessions/open")).size(), std::size_t(1));
        const auto opens = cloud->requestsTo("POST", QStringLiteral("pos/sessions/open"));
        QCOMPARE(dumpJson(opens.front().json()), dumpJson(json(body.toUtf8().constData())));
        QTRY_VERIFY(!gate->closedScreen());
        QVERIFY(registerBody->isVisible());
        QCOMPARE(messenger->currentText(), QStringLiteral("Session opened successfully"));
    }

    // Cash carried forward by the last session locks the float, and no float is sent: the cloud
    // opens with the carried cash.
    void carriedForwardLocksTheFloat()
    {
        start();
        const qint64 previous = openInCloud(0);
        test::await(PosApi(c->read(apiClientProvider)).closeSession(Json(previous), 50, 20, QStringLiteral("float kept")));
        showGate();
        auto *form = gate->closedScreen()->findChild<OpenSessionForm *>();
        QTRY_VERIFY(form->findChild<QWidget *>(QStringLiteral("carriedFloat"))->isVisible());
        QVERIFY(!form->findChild<QLineEdit *>(QStringLiteral("openingFloat"))->isVisible());
        QCOMPARE(labelText(form, "carriedSource"), QStringLiteral("Carried forward from session \u2066#%1\u2069").arg(previous));
        QCOMPARE(labelText(form, "carriedAmount"), QStringLiteral("SAR 20.00"));
        test::await(form->open());
        const auto opens = cloud->requestsTo("POST", QStringLiteral("pos/sessions/open"));
        QCOMPARE(opens.size(), std::size_t(2));
        QVERIFY(!opens.back().json().contains("opening_float"));
        QTRY_VERIFY(state().sessionId.has_value());
        QCOMPARE(jsonNumber(sessions->record(jsonWhole(*state().sessionId).value())["opening_float"]["amount"]), std::optional<double>(20));
    }

    // With two registers the form offers a choice; the carried cash follows the register chosen,
    // and the chosen register is the one opened.
    void pickedRegisterBringsItsCarryForward()
    {
        const qint64 second = reg->addRegister(kBranch);
        start();
        const Json opened = test::await(PosApi(c->read(apiClientProvider))
                                            .openSession(Json{{"pos_register_id", second}, {"opening_float", 0}}));
        test::await(PosApi(c->read(apiClientProvider)).closeSession(opened["session"]["id"], 30, 30, QStringLiteral("kept")));
        showGate();
        auto *form = gate->closedScreen()->findChild<OpenSessionForm *>();
        auto *registers = form->findChild<QComboBox *>(QStringLiteral("sessionRegister"));
        QTRY_COMPARE(registers->count(), 2);
        QVERIFY(registers->isVisible());
        QVERIFY(form->findChild<QLineEdit *>(QStringLiteral("openingFloat"))->isVisible());
        QVERIFY(!form->findChild<QWidget *>(QStringLiteral("carriedFloat"))->isVisible());

        registers->setCurrentIndex(1);
        emit registers->activated(1);
        QVERIFY(!form->findChild<QLineEdit *>(QStringLiteral("openingFloat"))->isVisible());
        QCOMPARE(labelText(form, "carriedAmount"), QStringLiteral("SAR 30.00"));
        test::await(form->open());
        const Json body = cloud->requestsTo("POST", QStringLiteral("pos/sessions/open")).back().json();
        QCOMPARE(jsonWhole(body["pos_register_id"]), std::optional<qint64>(second));
        QVERIFY(!body.contains("opening_float"));
    }

    // A register whose session was opened elsewhere meanwhile: the refusal adopts that session.
    void refusedOpenAdoptsTheSession_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("409") << 409;
        QTest::newRow("422") << 422;
    }

    void refusedOpenAdoptsTheSession()
    {
        QFETCH(int, status);
        start();
        showGate();
        QVERIFY(gate->closedScreen());
        const qint64 elsewhere = reg->openSession(registerId);
        cloud->on("POST", QStringLiteral("pos/sessions/open"), FakeAnswer::json(status, Json{{"message", "Already open"}}));
        auto *form = gate->closedScreen()->findChild<OpenSessionForm *>();
        QTRY_VERIFY(form->findChild<QPushButton *>(QStringLiteral("openSessionButton"))->isEnabled());
        test::await(form->open());
        QCOMPARE(messenger->currentText(), QStringLiteral("This register already has an open session"));
        QCOMPARE(jsonWhole(*state().sessionId), std::optional<qint64>(elsewhere));
        QTRY_VERIFY(!gate->closedScreen());
    }

    void openingHeld_data()
    {
        QTest::addColumn<QString>("landed"); // when the held opening reaches the cloud
        QTest::newRow("inside the window") << "inside";
        QTest::newRow("after the window") << "after";
        QTest::newRow("not yet") << "never";
    }
    // An opening held on the link: the form stays busy and says it is checking; one that lands
    // inside the window opens the register; past the window the form says it may have been
    // recorded, and the next tap looks the session up first: found, it is shown and nothing is
    // sent; not found, the user is asked before a second is sent.
    void openingHeld()
    {
        QFETCH(QString, landed);
        start();
        showGate();
        QVERIFY(gate->closedScreen());
        auto *form = gate->closedScreen()->findChild<OpenSessionForm *>();
        auto *button = form->findChild<QPushButton *>(QStringLiteral("openSessionButton"));
        QTRY_VERIFY(button->isEnabled());
        const QString path = QStringLiteral("pos/sessions/open");
        cloud->spoil("POST", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        button->click();
        QCOMPARE(labelText(form, "openSessionStatus"), QStringLiteral("Opening the session…"));
        const QString mayHaveLanded = QString::fromUtf8(kWriteOutcomeUnknownMessage);
        if (landed == QLatin1String("inside")) {
            QVERIFY(clock->passTimeOut());
            QTRY_COMPARE(labelText(form, "openSessionStatus"), QString::fromUtf8(kWriteCheckingMessage));
            QVERIFY(!button->isEnabled());
            cloud->releaseHeld();
            QVERIFY(clock->passInterval()); // the next read-back
            QTRY_VERIFY(!gate->closedScreen());
            QCOMPARE(messenger->currentText(), QStringLiteral("Session opened successfully"));
            QCOMPARE(cloud->requestsTo("POST", path).size(), std::size_t(1));
            return;
        }
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(labelText(form, "sessionErrorText"), mayHaveLanded);
        QVERIFY(gate->closedScreen());
        QVERIFY(button->isEnabled());
        if (landed == QLatin1String("after")) {
            cloud->releaseHeld();
            QTRY_VERIFY(reg->openSessionOf(registerId));
            button->click();
            QTRY_VERIFY(!gate->closedScreen());
            QCOMPARE(jsonWhole(*state().sessionId), reg->openSessionOf(registerId));
            QCOMPARE(cloud->requestsTo("POST", path).size(), std::size_t(1));
            return;
        }
        button->click();
        auto *question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.join(QLatin1Char('|')).contains(QStringLiteral("may still reach the cloud. Open again?")), qPrintable(texts.join(QLatin1Char('|'))));
        question->findChild<QPushButton *>(QStringLiteral("noButton"))->click();
        QTRY_COMPARE(labelText(form, "sessionErrorText"), QString::fromUtf8(kNothingSentAgainMessage));
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", path).size(), std::size_t(0)); // the held one has not arrived, and no other
        QVERIFY(gate->closedScreen());
    }

    // An opening from the session sheet held past its window that reaches the cloud after it:
    // the look after the window finds the register's session, and the sheet, still open, shows
    // it open without Back or Refresh; nothing more is sent.
    void anOpeningLandingAfterItsWindowShowsOnTheSheet()
    {
        start();
        showGate();
        QVERIFY(gate->closedScreen());
        runDetached(showPosSessionSheet(window.get(), c.get()), QStringLiteral("test"));
        auto *sheet = test::visibleDialog<SessionSheet>(window.get());
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->findChild<OpenSessionForm *>());
        auto *form = sheet->findChild<OpenSessionForm *>();
        auto *button = form->findChild<QPushButton *>(QStringLiteral("openSessionButton"));
        QTRY_VERIFY(button->isEnabled());
        const QString path = QStringLiteral("pos/sessions/open");
        cloud->spoil("POST", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        button->click();
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(labelText(form, "sessionErrorText"), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(c->read(openWritesProvider).leftOpenSince(openingPath(Json(registerId))));
        QCOMPARE(labelText(sheet, "sessionNoteText"), QStringLiteral("No open session — you cannot sell until a session is opened"));

        cloud->releaseHeld();
        QTRY_VERIFY(reg->openSessionOf(registerId));
        QVERIFY(clock->passLateInterval());
        QTRY_COMPARE(labelText(sheet, "sessionStatus"), QStringLiteral("Session open"));
        QVERIFY(sheet->isVisible());
        // The session's figures, read for the session found.
        QTRY_VERIFY(sheet->findChild<QWidget *>(QStringLiteral("sessionRows")));
        QVERIFY(labelText(sheet, "sessionNoteText") != QStringLiteral("No open session — you cannot sell until a session is opened"));
        QTRY_VERIFY(!sheet->findChild<OpenSessionForm *>());
        QCOMPARE(jsonWhole(*state().sessionId), reg->openSessionOf(registerId));
        QVERIFY(c->read(openWritesProvider).entries.empty());
        QTRY_VERIFY(!gate->closedScreen());
        QCOMPARE(cloud->requestsTo("POST", path).size(), std::size_t(1));
    }

    void anOpeningThatCannotLookFirstSendsNothing_data()
    {
        QTest::addColumn<QString>("when");  // when the register's session stops being readable
        QTest::addColumn<QString>("fault"); // how its lookup fails
        QTest::newRow("retried, cloud failing") << "retried" << "500";
        QTest::newRow("retried, no answer") << "retried" << "no answer";
        QTest::newRow("while asked, cloud failing") << "asked" << "500";
        QTest::newRow("while asked, no answer") << "asked" << "no answer";
    }
    // An opening left open past its window and not found: the next opening cannot look the
    // register's session up (on the retry, or after "Open again" was answered): nothing is sent,
    // the form says the earlier opening could not be checked, and its mark stays.
    void anOpeningThatCannotLookFirstSendsNothing()
    {
        QFETCH(QString, when);
        QFETCH(QString, fault);
        start();
        showGate();
        QVERIFY(gate->closedScreen());
        // The form goes with the closed-register page should a second opening go out.
        QPointer<OpenSessionForm> form = gate->closedScreen()->findChild<OpenSessionForm *>();
        QPointer<QPushButton> button = form->findChild<QPushButton *>(QStringLiteral("openSessionButton"));
        QTRY_VERIFY(button->isEnabled());
        const QString path = QStringLiteral("pos/sessions/open");
        cloud->spoil("POST", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        button->click();
        const QString mayHaveLanded = QString::fromUtf8(kWriteOutcomeUnknownMessage);
        const QString couldNotCheck = QString::fromUtf8(kWriteNotCheckedMessage);
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(labelText(form, "sessionErrorText"), mayHaveLanded);
        const std::optional<QDateTime> sentAt = c->read(openWritesProvider).leftOpenSince(openingPath(Json(registerId)));
        QVERIFY(sentAt);
        QTRY_VERIFY(button->isEnabled());
        const QString current = QStringLiteral("pos/sessions/current");
        const auto lookups = [&] { return cloud->requestsTo("GET", current).size(); };
        const auto failLookups = [&] {
            if (fault == QLatin1String("500")) {
                cloud->on("GET", current, FakeAnswer::json(500, Json{{"message", "Down"}}));
            } else {
                cloud->spoil("GET", test::wholePath(current), test::LinkFault::dropRequest, 100);
            }
        };
        const auto question = [&]() -> ConfirmDialog * {
            for (auto *dialog : window->findChildren<ConfirmDialog *>()) {
                if (dialog->isVisible()) {
                    return dialog;
                }
            }
            return nullptr;
        };
        if (when == QLatin1String("retried")) {
            failLookups();
        }
        const std::size_t lookupsBefore = lookups();
        button->click();
        if (when == QLatin1String("asked")) {
            QTRY_VERIFY(question());
            failLookups();
            question()->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        } else {
            // Should the cashier be asked although nothing could be read, the answer is yes.
            QTRY_VERIFY(question() || (lookups() > lookupsBefore && button && button->isEnabled()));
            if (question()) {
                question()->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
            }
        }
        QTRY_VERIFY(lookups() > lookupsBefore + (when == QLatin1String("asked") ? 1 : 0));
        QTRY_VERIFY(!button || button->isEnabled());
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", path).size(), std::size_t(0)); // the held one has not arrived, and no other
        QVERIFY(form);
        QCOMPARE(labelText(form, "sessionErrorText"), couldNotCheck);
        QCOMPARE(c->read(openWritesProvider).leftOpenSince(openingPath(Json(registerId))), sentAt);
        QVERIFY(!question());
        QVERIFY(gate->closedScreen());
    }

    // The close sends the count, the carry forward by mode and a trimmed reason only with a
    // difference; a missing reason or a carry above the count sends nothing.
    void closeBodies_data()
    {
        QTest::addColumn<QString>("counted");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("carry");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("body");  // empty: nothing sent
        QTest::addColumn<QString>("error"); // the error under the entry when nothing is sent
        QTest::newRow("exact, reason dropped")
            << "100" << "late" << 0 << "" << "Exact" << R"({"declared_cash":100.0})" << "";
        QTest::newRow("short, reason trimmed")
            << "90" << "  miscount  " << 0 << "" << "Short" << R"({"declared_cash":90.0,"discrepancy_reason":"miscount"})" << "";
        QTest::newRow("short without reason")
            << "90" << "" << 0 << "" << "Short" << "" << "Reason is required when there is a difference";
        QTest::newRow("over, carry all")
            << "100.5" << "tip" << 2 << "" << "Over"
            << R"({"declared_cash":100.5,"carry_forward_amount":100.5,"discrepancy_reason":"tip"})" << "";
        QTest::newRow("carry some") << "100" << "" << 1 << "40" << "Exact"
                                    << R"({"declared_cash":100.0,"carry_forward_amount":40.0})" << "";
        QTest::newRow("carry above count")
            << "100" << "" << 1 << "150" << "Exact" << "" << "Enter an amount between zero and the counted cash";
    }

    void closeBodies()
    {
        QFETCH(QString, counted);
        QFETCH(QString, reason);
        QFETCH(int, mode);
        QFETCH(QString, carry);
        QFETCH(QString, word);
        QFETCH(QString, body);
        QFETCH(QString, error);
        start();
        openInCloud(100);
        showGate();
        QVERIFY(state().sessionId);
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), counted);
        QCOMPARE(labelText(dialog, "differenceWord"), word);
        if (!reason.isEmpty()) {
            auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("differenceReason"));
            field->setPlainText(reason);
        }
        dialog->setCarryMode(static_cast<CarryMode>(mode));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("carryForwardAmount")), carry);
        test::await(dialog->confirm());
        roundTrip();
        if (body.isEmpty()) {
            QVERIFY(closes().empty());
            QVERIFY(labelText(dialog, "reasonError") == error || labelText(dialog, "carryForwardError") == error);
            QVERIFY(dialog->isVisible());
            return;
        }
        QCOMPARE(closes().size(), std::size_t(1));
        QCOMPARE(dumpJson(closes().front().json()), dumpJson(json(body.toUtf8().constData())));
        auto *summary = test::visibleDialog<CloseSummaryDialog>(window.get());
        QVERIFY(summary);
        QTRY_VERIFY(gate->closedScreen());
    }

    // The dialog's figures are those of the session: its sales by method (cash up to what was
    // due), its cash in and out, and the expected cash they make with the float.
    void closeDialogShowsTheSessionsFigures()
    {
        reg->addProduct(1, QStringLiteral("Tea"), 20);
        sessions->setUserName(QStringLiteral("Layla"));
        start();
        openInCloud(50);
        showGate();
        test::await(engine().addItem(1, 2));
        const QString order = test::await(engine().submit(kSendToKitchen, "takeaway", "")).value();
        test::await(engine().payOrder(order.toLongLong(), std::nullopt, std::nullopt, "partial",
                                      json(R"([{"method":"card","amount":15},{"method":"cash","amount":30}])"), false));
        test::await(engine().recordCashMovement(CashMovementRecord{10, "in", "float", std::nullopt, std::nullopt}));
        test::await(engine().recordCashMovement(CashMovementRecord{4, "out", "petty", std::nullopt, std::nullopt}));
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        const auto shownRows = [dialog] {
            QStringList rows;
            for (auto *value : dialog->findChildren<QLabel *>(QStringLiteral("sessionInfoValue"))) {
                if (value->isVisibleTo(dialog)) {
                    rows << value->accessibleName() + QStringLiteral("=") + value->text();
                }
            }
            return rows;
        };
        QTRY_COMPARE(shownRows().size(), 10);
        const QStringList rows = shownRows();
        QCOMPARE(rows.first(), QStringLiteral("Cashier=Layla"));
        QCOMPARE(rows.mid(2), (QStringList{"Opening float=SAR 50.00", "Cash sales=SAR 25.00", "Card sales=SAR 15.00",
                                    "Other sales=SAR 0.00", "Total refunds=SAR 0.00", "Orders count=1",
                                    "Cash in=SAR 10.00", "Cash out=SAR 4.00"}));
        QCOMPARE(labelText(dialog, "expectedCash"), QStringLiteral("SAR 81.00"));
    }

    // A refused close keeps the entry as typed: field errors under their inputs, any other
    // refusal on the general line.
    void refusedClose_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("countedError");
        QTest::addColumn<QString>("reasonError");
        QTest::addColumn<QString>("general");
        QTest::newRow("fields") << 422
                                << R"({"message":"Invalid","errors":{"declared_cash":["Count again"],"discrepancy_reason":"Say why"}})"
                                << "Count again" << "Say why" << "";
        QTest::newRow("no fields") << 422 << R"({"message":"Register busy"})" << "" << "" << "Register busy";
        QTest::newRow("forbidden") << 403 << R"({"message":"No"})" << "" << ""
                                   << "You are not allowed to close this session";
    }

    void refusedClose()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, countedError);
        QFETCH(QString, reasonError);
        QFETCH(QString, general);
        start();
        openInCloud(100);
        showGate();
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        auto *counted = dialog->findChild<QLineEdit *>(QStringLiteral("countedCash"));
        QTest::keyClicks(counted, QStringLiteral("100"));
        sessions->refuseNextClose(status, json(answer.toUtf8().constData()));
        test::await(dialog->confirm());
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isBusy());
        QCOMPARE(counted->text(), QStringLiteral("100"));
        QCOMPARE(labelText(dialog, "countedCashError"), countedError);
        QCOMPARE(labelText(dialog, "reasonError"), reasonError);
        QCOMPARE(dialog->findChild<QPlainTextEdit *>(QStringLiteral("differenceReason"))->isVisible(), !reasonError.isEmpty());
        auto *line = dialog->findChild<SessionErrorLine *>(QStringLiteral("closeError"));
        QCOMPARE(line->isVisible() ? line->text() : QString(), general);
    }

    // A close answered without a record still closes; the summary then has nothing to list.
    void emptyCloseAnswer()
    {
        start();
        openInCloud(100);
        showGate();
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
        sessions->refuseNextClose(200, json(R"({"body":[]})"));
        test::await(dialog->confirm());
        auto *summary = test::visibleDialog<CloseSummaryDialog>(window.get());
        QVERIFY(summary);
        QCOMPARE(labelText(summary, "sessionNoteText"), QStringLiteral("Session details are not available for your account"));
        QVERIFY(summary->findChildren<QLabel *>(QStringLiteral("sessionInfoValue")).isEmpty());
    }

    // A cash movement held past its window that lands after it while the close dialog is open:
    // once the look after the window sees it, the dialog reads the session's figures again and
    // shows the cash out and the expected cash that follow from it.
    void aCashMovementLandingLateShowsOnTheCloseDialog()
    {
        reg->openSession(registerId);
        start();
        showGate();
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        const auto shownCashOut = [dialog] {
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text() == QStringLiteral("Cash out") && label->isVisibleTo(dialog)) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(!shownCashOut());
        const QString expected = labelText(dialog, "expectedCash");
        cloud->spoil("POST", test::wholePath(QStringLiteral("pos/cash-movements")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        auto recording = test::detail::captureVoid(
            recorded(engine().recordCashMovement(CashMovementRecord{17, QStringLiteral("out"), QStringLiteral("petty"), {}, {}})));
        QVERIFY(clock->passWindow());
        QTRY_VERIFY(recording.isReady()); // its window ended with it unseen
        QVERIFY(!shownCashOut());

        cloud->releaseHeld();
        QTRY_COMPARE(reg->cashMovements().size(), std::size_t(1));
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(shownCashOut());
        QVERIFY(labelText(dialog, "expectedCash") != expected);
        QVERIFY(dialog->isVisible());
    }

    // A session closed elsewhere: the preview answers 400, the dialog offers only Cancel and the
    // till learns that the register is closed.
    void previewOfAClosedSession()
    {
        start();
        const qint64 id = openInCloud(100);
        showGate();
        QVERIFY(!gate->closedScreen());
        sessions->closeElsewhere(id);
        runDetached(showCloseSessionFlow(window.get(), c.get()), QStringLiteral("test"));
        auto *dialog = test::visibleDialog<CloseSessionDialog>(window.get());
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->findChild<SessionErrorLine *>(QStringLiteral("previewError"))->text(),
                     QStringLiteral("This session is already closed"));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->isVisible());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("previewRetry"))->isVisible());
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->isEnabled());
        QTRY_VERIFY(gate->closedScreen());
    }

    // A close whose answer was lost, or came back as a portal's page, is read back: the session
    // is closed, so the summary follows as after any close, with one close sent. Tapped again
    // on a session already closed, the close sends nothing and shows the summary too.
    void closeWhoseAnswerWasLost_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("answer lost") << int(test::LinkFault::dropAnswer);
        QTest::newRow("portal page") << int(test::LinkFault::portal);
    }
    void closeWhoseAnswerWasLost()
    {
        QFETCH(int, fault);
        start();
        openInCloud(100);
        showGate();
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("/close$")), test::LinkFault(fault));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->click();
        auto *summary = test::visibleDialog<CloseSummaryDialog>(window.get());
        QVERIFY(summary);
        QCOMPARE(closes().size(), std::size_t(1));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Session closed successfully"));
        QTRY_VERIFY(gate->closedScreen());
    }

    void aCloseWhoseSessionCannotBeReadSendsNothing_data()
    {
        QTest::addColumn<bool>("leftOpen"); // an earlier close of the session was left open first
        QTest::addColumn<QString>("read");  // how the session's read fails
        QTest::newRow("cloud failing") << false << "500";
        QTest::newRow("portal page") << false << "portal";
        QTest::newRow("empty body") << false << "empty";
        QTest::newRow("after a close left open, cloud failing") << true << "500";
        QTest::newRow("after a close left open, portal page") << true << "portal";
    }
    // A close reads its session first. A read that fails, or that gives no session (a portal's
    // page, an empty body), sends nothing: the dialog says the cloud could not be checked and
    // keeps the count, and the register stays open.
    void aCloseWhoseSessionCannotBeReadSendsNothing()
    {
        QFETCH(bool, leftOpen);
        QFETCH(QString, read);
        startWithChip();
        const qint64 session = openInCloud(100);
        showGate();
        QPointer<CloseSessionDialog> dialog = leftOpen ? closeLeftOpen() : QPointer<CloseSessionDialog>(openCloseDialog());
        QVERIFY(dialog);
        auto *counted = dialog->findChild<QLineEdit *>(QStringLiteral("countedCash"));
        if (!leftOpen) {
            QTest::keyClicks(counted, QStringLiteral("100"));
        }
        const QString show = QStringLiteral("pos/sessions/%1").arg(session);
        if (read == QLatin1String("500")) {
            cloud->on("GET", show, FakeAnswer::json(500, Json{{"message", "Down"}}));
        } else if (read == QLatin1String("empty")) {
            cloud->on("GET", show, FakeAnswer::empty(200));
        } else {
            cloud->spoil("GET", test::wholePath(show), test::LinkFault::portal, 1000);
        }
        dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->click();
        const auto said = [&dialog] {
            return dialog ? dialog->findChild<SessionErrorLine *>(QStringLiteral("closeError"))->text() : QStringLiteral("(closed)");
        };
        QTRY_COMPARE(said(), QString::fromUtf8(kWriteNotCheckedMessage));
        QVERIFY(!dialog->isBusy());
        roundTrip();
        QVERIFY(closes().empty()); // a close left open is held and has not arrived either
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(counted->text(), QStringLiteral("100"));
        QVERIFY(!gate->closedScreen());
        QVERIFY(state().sessionId);
    }

    // The till closing while a close whose answer was lost is read back: the window goes with
    // the dialog, then the till's container, and only then does the read-back's answer come.
    // The close ends without touching either (the sanitizer run reports a touch).
    void tillClosesWhileACloseSettles()
    {
        start();
        const qint64 session = openInCloud(100);
        showGate();
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
        const QString show = QStringLiteral("pos/sessions/%1").arg(session);
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("/close$")), test::LinkFault::dropAnswer);
        // The look before the close passes; the read-back after the lost answer waits.
        cloud->holdAnswers("GET", test::wholePath(show), 2);
        dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->click();
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QCOMPARE(closes().size(), std::size_t(1));

        const test::ReplyWatch answered(show);
        closeTill();
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_COMPARE(answered.finished(), 1);
    }

    // The summary opens with Close in the focus: Enter closes it and prints nothing.
    void enterClosesTheSummaryWithoutPrinting()
    {
        start();
        openInCloud(100);
        showGate();
        auto *summary = closeCountingHundred();
        QVERIFY(summary);
        QPointer<CloseSummaryDialog> guard(summary);
        auto *close = summary->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"));
        QTRY_COMPARE(summary->focusWidget(), static_cast<QWidget *>(close));
        // Tab goes between its two buttons, never to a stop that shows nothing.
        auto *print = summary->findChild<QPushButton *>(QStringLiteral("printReportButton"));
        QTest::keyClick(close, Qt::Key_Tab);
        QCOMPARE(summary->focusWidget(), static_cast<QWidget *>(print));
        QTest::keyClick(print, Qt::Key_Tab);
        QCOMPARE(summary->focusWidget(), static_cast<QWidget *>(close));
        QTest::keyClick(summary->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!guard || !guard->isVisible());
        QTest::qWait(100);
        QVERIFY(printer->jobs().empty());
    }

    // One close at a time: a second tap and Escape do nothing while it is sent. The summary
    // prints the report once, however often Print is tapped meanwhile.
    void oneCloseAtATimeThenOneReport()
    {
        start();
        openInCloud(100);
        showGate();
        CloseSessionDialog *dialog = openCloseDialog();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
        cloud->spoil("PUT", QRegularExpression(QStringLiteral("/close$")), test::LinkFault::late, 1, 300);
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"));
        confirm->click();
        QVERIFY(dialog->isBusy());
        confirm->click();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        auto *summary = test::visibleDialog<CloseSummaryDialog>(window.get());
        QVERIFY(summary);
        QCOMPARE(closes().size(), std::size_t(1));
        QCOMPARE(messenger->currentText(), QStringLiteral("Session closed successfully"));
        messenger->hideCurrent();

        auto *print = summary->findChild<QPushButton *>(QStringLiteral("printReportButton"));
        print->click();
        print->click();
        QVERIFY(printer->waitForJobs(1));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Report sent to the printer"));
        QTest::qWait(200);
        QCOMPARE(printer->jobs().size(), 1);
    }

    // Without a cashier printer the summary's report goes to the print dialog: "Print failed" when
    // the dialog fails, nothing at all when the user cancels it (the report was not sent).
    void reportThroughThePrintDialog_data()
    {
        QTest::addColumn<bool>("dialogFails");
        QTest::addColumn<QString>("message");
        QTest::newRow("dialog cancelled") << false << "";
        QTest::newRow("dialog fails") << true << "Print failed";
    }
    void reportThroughThePrintDialog()
    {
        QFETCH(bool, dialogFails);
        QFETCH(QString, message);
        printer.reset();
        auto system = std::make_shared<DialogPrinting>();
        system->fail = dialogFails;
        start({systemPrintingProvider.overrideWithValue(std::shared_ptr<SystemPrinting>(system))});
        openInCloud(100);
        showGate();
        auto *summary = closeCountingHundred();
        QVERIFY(summary);
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Session closed successfully"));
        messenger->hideCurrent();

        auto *print = summary->findChild<QPushButton *>(QStringLiteral("printReportButton"));
        print->click();
        QTRY_COMPARE(system->dialogs, 1);
        QTRY_VERIFY(print->isEnabled());
        QCOMPARE(messenger->currentText(), message);
    }

    // A close from the sheet: the chip behind the sheet turns to "Register closed" at once (the
    // window seen through the sheet follows it), and the messages stand in the dialog on top,
    // then go back to the window when it closes.
    void aCloseShowsThroughTheSheetAndItsMessagesOnTop()
    {
        start();
        openInCloud(100);
        auto *chip = new PosSessionIndicator(*c, window.get());
        chip->setGeometry(0, 0, 200, 40);
        showGate();
        chip->raise();
        auto *pill = chip->findChild<QPushButton *>(QStringLiteral("sessionChip"));
        QTRY_COMPARE(chip->findChild<QLabel *>(QStringLiteral("sessionChipLabel"))->text(), QStringLiteral("Session open"));
        runDetached(showPosSessionSheet(window.get(), c.get()), QStringLiteral("test"));
        auto *sheet = test::visibleDialog<SessionSheet>(window.get());
        QVERIFY(sheet);
        const QPoint spot = pill->mapTo(window.get(), pill->rect().center() - QPoint(pill->width() / 4, 0));
        const auto seen = [&] { return sheet->grab().toImage().pixelColor(spot); };
        QTRY_VERIFY(seen().green() > seen().red());

        auto *summary = closeCountingHundred();
        QVERIFY(summary);
        QTRY_COMPARE(chip->findChild<QLabel *>(QStringLiteral("sessionChipLabel"))->text(), QStringLiteral("Register closed"));
        QTRY_VERIFY(seen().red() > seen().green());
        QTRY_COMPARE(messenger->window(), static_cast<QWidget *>(summary));
        QCOMPARE(messenger->currentText(), QStringLiteral("Session closed successfully"));

        summary->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click();
        QTRY_VERIFY(!summary->isVisible());
        QTRY_VERIFY(messenger->window() != summary);
        QCOMPARE(messenger->currentText(), QStringLiteral("Session closed successfully"));
    }

    void aCloseLandingAfterItsWindowClosesTheRegister_data()
    {
        QTest::addColumn<bool>("lookupFails");
        QTest::addColumn<QString>("again"); // a second close confirmed while the first is open
        QTest::newRow("the register's session looked up") << false << "";
        QTest::newRow("the register's session not readable") << true << "";
        QTest::newRow("closed again, not sent again") << false << "no";
        QTest::newRow("closed again once it landed") << false << "yes";
    }
    // A close held past its window, the dialog cancelled at "may have been recorded", then the
    // close reaches the cloud: the look after the window sees the session closed, and the
    // register shows the closed page and the chip "Register closed" at once (also when the
    // register's session cannot be looked up); no sale goes out on the closed session. A close
    // confirmed again meanwhile, from a new dialog, asks "Close it again?" first: a no sends
    // nothing and the dialog follows the first close when it lands; a yes once it landed reads
    // the session again and sends nothing. Either way the dialog ends with the summary.
    void aCloseLandingAfterItsWindowClosesTheRegister()
    {
        QFETCH(bool, lookupFails);
        QFETCH(QString, again);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        PosSessionIndicator *chip = startWithChip();
        const qint64 session = openInCloud(100);
        showGate();
        chip->raise();
        QVERIFY(!gate->closedScreen());
        QPointer<CloseSessionDialog> dialog = closeLeftOpen();
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QVERIFY(!gate->closedScreen());
        QCOMPARE(chipText(chip), QStringLiteral("Session open"));
        test::await(engine().addItem(1));

        QPointer<CloseSessionDialog> second;
        if (!again.isEmpty()) {
            second = openCloseDialog();
            QVERIFY(second);
            QTest::keyClicks(second->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
            second->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->click();
            auto *question = test::visibleDialog<ConfirmDialog>(window.get());
            QVERIFY(question);
            QStringList texts;
            for (QLabel *label : question->findChildren<QLabel *>()) {
                texts << label->text();
            }
            QVERIFY2(texts.join(QLatin1Char('|')).contains(QStringLiteral("may still reach the cloud. Close it again?")),
                     qPrintable(texts.join(QLatin1Char('|'))));
            if (again == QLatin1String("no")) {
                question->findChild<QPushButton *>(QStringLiteral("noButton"))->click();
                QTRY_COMPARE(second->findChild<SessionErrorLine *>(QStringLiteral("closeError"))->text(),
                             QString::fromUtf8(kNothingSentAgainMessage));
                QVERIFY(!second->isBusy());
            } else {
                cloud->releaseHeld();
                QTRY_COMPARE(jsonTextOf(sessions->record(session)["status"], "id"), QStringLiteral("closed"));
                question->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
            }
            roundTrip();
            QCOMPARE(closes().size(), std::size_t(again == QLatin1String("yes"))); // only the held one, once let through
        }
        if (lookupFails) {
            cloud->on("GET", QStringLiteral("pos/sessions/current"), FakeAnswer::json(500, Json{{"message", "Down"}}));
        }
        cloud->releaseHeld();
        QTRY_COMPARE(jsonTextOf(sessions->record(session)["status"], "id"), QStringLiteral("closed"));
        QVERIFY(clock->passLateInterval());
        if (!again.isEmpty()) {
            auto *summary = test::visibleDialog<CloseSummaryDialog>(window.get());
            QVERIFY(summary);
            QVERIFY(!second || !second->isVisible());
            QVERIFY(!summary->findChildren<QLabel *>(QStringLiteral("sessionInfoValue")).isEmpty());
            summary->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click();
        }
        QTRY_VERIFY(gate->closedScreen());
        QTRY_COMPARE(chipText(chip), QStringLiteral("Register closed"));
        QVERIFY(!state().sessionId);
        QCOMPARE(closes().size(), std::size_t(1));

        const std::size_t before = submits();
        QString refusal;
        try {
            test::await(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString()));
        } catch (const ApiException &e) {
            refusal = e.message();
        }
        QCOMPARE(refusal, QStringLiteral("No open session — you cannot sell until a session is opened"));
        roundTrip();
        QCOMPARE(submits(), before);
        QVERIFY(reg->orders().empty());
    }

    // The close dialog still open when its close, held past the window, reaches the cloud: it
    // shows the closed outcome (the summary of the closed session), not the form it had before.
    void anOpenCloseDialogShowsItsCloseLandingLate()
    {
        startWithChip();
        openInCloud(100);
        showGate();
        QPointer<CloseSessionDialog> dialog = closeLeftOpen();
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->isVisible());
        cloud->releaseHeld();
        QVERIFY(clock->passLateInterval());
        auto *summary = test::visibleDialog<CloseSummaryDialog>(window.get());
        QVERIFY(summary);
        QVERIFY(!dialog || !dialog->isVisible());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Session closed successfully"));
        QVERIFY(!summary->findChildren<QLabel *>(QStringLiteral("sessionInfoValue")).isEmpty());
        QTRY_VERIFY(gate->closedScreen());
        QCOMPARE(closes().size(), std::size_t(1));
    }

    void aPaymentThatMeetsAClosedSessionIsNotDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed elsewhere, the cloud refuses the payment") << "refused";
        QTest::newRow("seen closed while the payment dialog is open") << "seen";
    }
    // An order made for payment whose session closes before its payment: the payment does not
    // go through, the cashier is told although the register gave way to the closed page, the
    // till follows the closed session, and once a session is open again the order is offered
    // for payment, which then goes in the new session.
    void aPaymentThatMeetsAClosedSessionIsNotDropped()
    {
        QFETCH(QString, how);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        reg->refuseClosedSessions = true;
        start();
        const qint64 session = openInCloud(100);
        showGate();
        QVERIFY(!gate->closedScreen());
        test::await(engine().addItem(1));
        const QString reference = test::await(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString())).value();
        QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
        const qint64 order = reg->orders().begin()->first;
        int dialogs = 0;
        registerScreenHooks(*c).payDialog = [&, session](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            ++dialogs;
            if (dialogs == 1) {
                sessions->closeElsewhere(session);
                if (how == QLatin1String("seen")) {
                    // Something else tells the till meanwhile (the sheet, a read of the session).
                    auto looking = c->notifier(posControllerProvider).sessionDetail();
                    co_await std::move(looking);
                }
            }
            co_return PaymentResult{4.5, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":4.5}])"), false};
        };
        runDetached(PosActions(*c, registerBody).collectPayment(reference), QStringLiteral("test"));
        const QString told = QString::fromUtf8(kOrderLeftUnpaidMessage).arg(reference);
        QTRY_COMPARE(messenger->currentText(), told);
        QTRY_VERIFY(gate->closedScreen());
        QVERIFY(reg->orders().at(order).payments.empty());
        QCOMPARE(c->read(ordersLeftUnpaidProvider).references, std::vector<QString>{reference});

        // A session is opened again: the order is offered for payment, paid in that session.
        auto *form = gate->closedScreen()->findChild<OpenSessionForm *>();
        auto *open = form->findChild<QPushButton *>(QStringLiteral("openSessionButton"));
        QTRY_VERIFY(open->isEnabled());
        open->click();
        QTRY_VERIFY(!gate->closedScreen());
        auto *offer = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(offer);
        QStringList texts;
        for (QLabel *label : offer->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("Take the payment of order %1?").arg(reference)), qPrintable(texts.join(u'|')));
        offer->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        QTRY_COMPARE(reg->orders().at(order).payments.size(), std::size_t(1));
        const qint64 reopened = *reg->openSessionOf(registerId);
        std::optional<qint64> paidIn;
        for (const auto &request : cloud->requests()) {
            if (request.method == "POST" && request.apiPath.endsWith("/payments")) {
                paidIn = jsonWhole(request.json().value("session_id", Json()));
            }
        }
        QCOMPARE(paidIn, std::optional<qint64>(reopened));
        // Told after the messages before it (each shown in turn).
        const QString paid = QStringLiteral("Order %1 paid \u2713").arg(reference);
        QTRY_VERIFY([&] {
            if (messenger->currentText() == paid) {
                return true;
            }
            messenger->hideCurrent();
            return false;
        }());
        QVERIFY(c->read(ordersLeftUnpaidProvider).references.empty());
        QCOMPARE(jsonWhole(*state().sessionId), reopened);
    }

    void aWriteWhileACloseIsLeftOpenLooksTheSessionUpFirst_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("a sale") << "sale";
        QTest::newRow("a payment") << "payment";
        QTest::newRow("a cash movement") << "cash";
    }
    // A close held past its window and left, then landing on the cloud before the till's late
    // look: a sale, a payment or a cash movement made meanwhile looks the session up first and
    // sends nothing into the closed session, and the register follows the close at once (the
    // closed page, the chip "Register closed"), not at the next late look.
    void aWriteWhileACloseIsLeftOpenLooksTheSessionUpFirst()
    {
        QFETCH(QString, write);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        PosSessionIndicator *chip = startWithChip();
        const qint64 session = openInCloud(100);
        showGate();
        chip->raise();
        test::await(engine().addItem(1));
        std::optional<QString> order;
        if (write == QLatin1String("payment")) {
            order = test::await(engine().submit(kSendToKitchen, QStringLiteral("takeaway"), QString()));
            QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
            QVERIFY(order);
        }
        QPointer<CloseSessionDialog> dialog = closeLeftOpen();
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        cloud->releaseHeld();
        QTRY_COMPARE(jsonTextOf(sessions->record(session)["status"], "id"), QStringLiteral("closed"));
        roundTrip();
        QCOMPARE(chipText(chip), QStringLiteral("Session open")); // no late look yet
        const std::size_t ordersBefore = reg->orders().size();

        std::exception_ptr failure;
        try {
            if (write == QLatin1String("sale")) {
                test::await(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString()));
            } else if (write == QLatin1String("payment")) {
                test::await(engine().payOrder(Json(order->toStdString()), 4.5, 0.0, QStringLiteral("full"),
                                              json(R"([{"method":"cash","amount":4.5}])"), false));
            } else {
                test::await(recorded(engine().recordCashMovement(
                    CashMovementRecord{5, QStringLiteral("in"), QStringLiteral("float"), std::nullopt, std::nullopt})));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QCOMPARE(cloudFailureText(failure), QString::fromUtf8(kSessionWasClosedMessage));
        QVERIFY(gate->closedScreen());
        QTRY_COMPARE(chipText(chip), QStringLiteral("Register closed"));
        QVERIFY(!state().sessionId);
        roundTrip();
        QCOMPARE(reg->orders().size(), ordersBefore);
        for (const auto &[id, made] : reg->orders()) {
            QVERIFY(made.payments.empty());
        }
        QVERIFY(reg->cashMovements().empty());
    }

    // An answer that says the session is closed (a sale refused) casts a doubt on it: while the
    // register's session cannot be looked up, the next write sends nothing; once it can, the
    // write finds the session closed, sends nothing, and the register shows the closed page.
    void anAnswerSayingTheSessionClosedHoldsTheNextWrite()
    {
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        reg->refuseClosedSessions = true;
        start();
        const qint64 session = openInCloud(100);
        showGate();
        test::await(engine().addItem(1));
        QTRY_VERIFY(!state().items().empty());
        sessions->closeElsewhere(session);
        cloud->on("GET", QStringLiteral("pos/sessions/current"), FakeAnswer::json(500, Json{{"message", "Down"}}));
        const auto failureOf = [](auto task) -> QString {
            try {
                test::await(std::move(task));
            } catch (...) {
                return cloudFailureText(std::current_exception());
            }
            return QStringLiteral("(went through)");
        };
        QCOMPARE(failureOf(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString())),
                 QString::fromUtf8(kSessionWasClosedMessage));
        roundTrip();
        QVERIFY(!gate->closedScreen()); // not looked up yet
        const std::size_t submitted = submits();
        const CashMovementRecord movement{5, QStringLiteral("in"), QStringLiteral("float"), std::nullopt, std::nullopt};
        QCOMPARE(failureOf(recorded(engine().recordCashMovement(movement))), QString::fromUtf8(kWriteNotCheckedMessage));
        QCOMPARE(failureOf(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString())),
                 QString::fromUtf8(kWriteNotCheckedMessage));
        QCOMPARE(submits(), submitted);
        QVERIFY(cloud->requestsTo("POST", QStringLiteral("pos/cash-movements")).empty());

        cloud->on("GET", QStringLiteral("pos/sessions/current"), FakeAnswer::wrapped(Json{{"session", nullptr}}));
        QCOMPARE(failureOf(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString())),
                 QString::fromUtf8(kSessionWasClosedMessage));
        QTRY_VERIFY(gate->closedScreen());
        QCOMPARE(submits(), submitted);
        QVERIFY(reg->orders().empty());
    }

    void aSessionClosedElsewhereIsFollowedOnEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("a payment from the orders screen") << "payment";
        QTest::newRow("a cash movement") << "cash";
        QTest::newRow("the close from the sheet") << "close";
    }
    // The session closed on the cloud (another till, the back office) while the till still
    // shows it open: a payment from the orders screen goes nowhere and says the session was
    // closed, as the register's Pay & Fire does; a cash movement whose preview the cloud refuses
    // as closed says so (not "could not be read"); either way the register shows the closed page.
    // The close says the session was closed elsewhere, with nothing sent.
    void aSessionClosedElsewhereIsFollowedOnEveryPath()
    {
        QFETCH(QString, path);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        start();
        const qint64 session = openInCloud(100);
        showGate();
        std::optional<QString> order;
        if (path == QLatin1String("payment")) {
            test::await(engine().addItem(1));
            order = test::await(engine().submit(kSendToKitchen, QStringLiteral("takeaway"), QString()));
            QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
        }
        QPointer<CloseSessionDialog> dialog;
        if (path == QLatin1String("close")) {
            dialog = openCloseDialog();
            QVERIFY(dialog);
        }
        sessions->closeElsewhere(session);

        if (path == QLatin1String("close")) {
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("countedCash")), QStringLiteral("100"));
            dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"))->click();
            QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kSessionClosedElsewhereMessage));
            auto *summary = test::visibleDialog<CloseSummaryDialog>(window.get());
            QVERIFY(summary);
            QCOMPARE(summary->findChild<QLabel *>(QStringLiteral("closeSummaryTitle"))->text(),
                     QStringLiteral("This session was closed elsewhere"));
            QVERIFY(closes().empty());
            QTRY_VERIFY(gate->closedScreen());
            return;
        }
        QString told;
        try {
            if (path == QLatin1String("payment")) {
                test::await(PosActions(*c, registerBody)
                                .payAndPrint(Json(order->toStdString()),
                                             PaymentResult{4.5, 0.0, QStringLiteral("full"), json(R"([{"method":"cash","amount":4.5}])"), false}));
            } else {
                test::await(recorded(engine().recordCashMovement(
                    CashMovementRecord{5, QStringLiteral("in"), QStringLiteral("float"), std::nullopt, std::nullopt})));
            }
        } catch (...) {
            told = failureText(std::current_exception());
        }
        QCOMPARE(told, QString::fromUtf8(kSessionWasClosedMessage));
        QTRY_VERIFY(gate->closedScreen());
        for (const auto &[id, made] : reg->orders()) {
            QVERIFY(made.payments.empty());
        }
        QVERIFY(reg->cashMovements().empty());
    }

    // Pay & Fire whose payment the cloud cannot take (the session not readable first): the
    // payment dialog stays open with what happened, for another try; left, the order is named
    // by its reference and offered for payment as soon as it can be read again, and is paid then.
    void aPaymentTheCloudCouldNotTakeIsOfferedAgain_data()
    {
        // How the first read of the order left unpaid goes: none of these drops the offer (only
        // the cloud's "not found" does).
        QTest::addColumn<int>("firstRead"); // 0: a portal's page, -1: an empty map, else the status answered
        QTest::newRow("a portal's page") << 0;
        QTest::newRow("an empty map") << -1;
        QTest::newRow("too many requests") << 429;
        QTest::newRow("request time-out") << 408;
        QTest::newRow("sign-in refused") << 401;
        QTest::newRow("forbidden") << 403;
        QTest::newRow("unprocessable") << 422;
    }
    void aPaymentTheCloudCouldNotTakeIsOfferedAgain()
    {
        QFETCH(int, firstRead);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        start();
        openInCloud(100);
        showGate();
        test::await(engine().addItem(1));
        test::await(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString()));
        QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
        const qint64 order = reg->orders().begin()->first;
        const QString reference = QStringLiteral("R-%1").arg(order);
        runDetached(PosActions(*c, registerBody).collectPayment(reference), QStringLiteral("test"));
        const auto payWithDialog = [this]() -> QPointer<PayDialog> {
            QPointer<PayDialog> dialog = test::visibleDialog<PayDialog>(window.get());
            if (!dialog || !test::waitFor([&] { return dialog && dialog->phase() == PayDialog::Phase::Loaded; })) {
                return nullptr;
            }
            QTest::keyClicks(dialog, QStringLiteral("4.5"));
            dialog->findChild<QPushButton *>(QStringLiteral("payButton"))->click();
            return dialog;
        };
        cloud->spoil("GET", QRegularExpression(QStringLiteral("^pos/sessions/current")), test::LinkFault::refuse);
        QPointer<PayDialog> dialog = payWithDialog();
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->attemptFailure(), QString::fromUtf8(kWriteNotCheckedMessage));
        QVERIFY(dialog->isVisible());
        QVERIFY(reg->orders().at(order).payments.empty());

        // Left: told by its reference, and offered once the order reads again.
        const QRegularExpression show(QStringLiteral("^orders/R-%1/show$").arg(order));
        if (firstRead == 0) {
            cloud->spoil("GET", show, test::LinkFault::portal);
        } else {
            auto spoiled = std::make_shared<bool>(false);
            cloud->setAnswerFilter([show, firstRead, spoiled](const test::RecordedRequest &request, FakeAnswer &answer) {
                if (!*spoiled && request.method == "GET" && show.match(QString::fromLatin1(request.apiPath)).hasMatch()) {
                    *spoiled = true;
                    answer = firstRead < 0 ? FakeAnswer::wrapped(200, Json::object())
                                           : FakeAnswer::json(firstRead, Json{{"message", "Try again later"}});
                }
            });
        }
        dialog->findChild<QPushButton *>(QStringLiteral("payClose"))->click();
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kOrderNotPaidUnreadMessage).arg(reference));
        QCOMPARE(c->read(ordersLeftUnpaidProvider).references, std::vector<QString>{reference});
        QVERIFY(clock->passInterval()); // the order is read again
        auto *offer = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(offer);
        QStringList texts;
        for (QLabel *label : offer->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("Take the payment of order %1?").arg(reference)), qPrintable(texts.join(u'|')));
        std::size_t reads = 0;
        for (const auto &request : cloud->requests()) {
            reads += request.method == "GET" && show.match(QString::fromLatin1(request.apiPath)).hasMatch();
        }
        QStringList seen;
        for (const auto &request : cloud->requests()) {
            seen << QString::fromLatin1(request.method + ' ' + request.apiPath);
        }
        QVERIFY2(reads >= 2, qPrintable(seen.join(u'|'))); // the first read was refused: offered only once one went through
        offer->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        QVERIFY(payWithDialog());
        QTRY_COMPARE(reg->orders().at(order).payments.size(), std::size_t(1));
        QTRY_VERIFY(c->read(ordersLeftUnpaidProvider).references.empty());
    }

    // The payment of an order just made, held past its window, lands while "Pay again?" is open
    // over the payment dialog (a floating message standing in the question): the question goes
    // first, the dialog closes with the order paid once, and the till goes on.
    void anOrderPaymentLandingUnderItsQuestionClosesTheDialog()
    {
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        startWithChip();
        openInCloud(100);
        showGate();
        test::await(engine().addItem(1));
        const QString reference = test::await(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString())).value();
        QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
        const qint64 order = reg->orders().begin()->first;
        const QRegularExpression payments(QStringLiteral("^orders/[^/]+/payments$"));
        cloud->spoil("POST", payments, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        runDetached(PosActions(*c, registerBody).collectPayment(reference), QStringLiteral("test"));
        QPointer<PayDialog> dialog = test::visibleDialog<PayDialog>(window.get());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->phase() == PayDialog::Phase::Loaded);
        QTest::keyClicks(dialog, QStringLiteral("4.5"));
        dialog->findChild<QPushButton *>(QStringLiteral("payButton"))->click();
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(dialog->attemptFailure(), QString::fromUtf8(kWriteOutcomeUnknownMessage));

        dialog->findChild<QPushButton *>(QStringLiteral("payButton"))->click();
        QPointer<ConfirmDialog> question = test::visibleDialog<ConfirmDialog>(window.get());
        QVERIFY(question);
        QVERIFY(dialog && dialog->isVisible());
        messenger->show(QStringLiteral("Standing in the question"), palette::secondary);
        QTRY_COMPARE(messenger->parentWidget(), question.data());

        cloud->releaseHeld();
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(!question);
        QTRY_VERIFY(!dialog);
        messenger->hideCurrent();
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Order %1 paid \u2713").arg(reference));
        QCOMPARE(reg->orders().at(order).payments.size(), std::size_t(1));
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("orders/%1/payments").arg(reference)).size(), std::size_t(1));
        QVERIFY(!c->read(openWritesProvider).anyUnder(QStringLiteral("orders/")));
    }

    // The register's session lookup answered by something that is not the cloud's lookup, during
    // a payment: nothing is decided by it. The payment dialog stays with "could not check", the
    // register stays open, and once the cloud answers again the payment goes on and the next
    // sale is sold in the same session, with no restart.
    void aLookupTheCloudDidNotAnswerClosesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType"); // none: no Content-Type
        QTest::addColumn<QByteArray>("body");
        const QByteArray portal = "<html><body>Sign in to the guest Wi-Fi</body></html>";
        const QByteArray js = "application/json";
        QTest::newRow("a portal's page") << 200 << QByteArray("text/html; charset=utf-8") << portal;
        QTest::newRow("a portal's page as json") << 200 << js << portal;
        QTest::newRow("empty, as json") << 200 << js << QByteArray();
        QTest::newRow("empty, no type") << 200 << QByteArray() << QByteArray();
        QTest::newRow("an empty map") << 200 << js << QByteArray("{}");
        QTest::newRow("a session without its id") << 200 << js << QByteArray(R"({"session":{"status":"open"}})");
        QTest::newRow("a redirect to a portal") << 302 << QByteArray() << QByteArray();
    }
    void aLookupTheCloudDidNotAnswerClosesNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        FakeAnswer lookup = FakeAnswer::empty(status);
        lookup.body = body;
        if (!contentType.isEmpty()) {
            lookup.withHeader("Content-Type", contentType);
        }
        if (status == 302) {
            lookup.withHeader("Location", QStringLiteral("http://127.0.0.1:%1/login").arg(test::closedPort()).toUtf8());
        }
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        start();
        const qint64 session = openInCloud(100);
        showGate();
        test::await(engine().addItem(1));
        const QString reference = test::await(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString())).value();
        QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
        const qint64 order = reg->orders().begin()->first;
        runDetached(PosActions(*c, registerBody).collectPayment(reference), QStringLiteral("test"));
        QPointer<PayDialog> dialog = test::visibleDialog<PayDialog>(window.get());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->phase() == PayDialog::Phase::Loaded);

        const QRegularExpression current(QStringLiteral("^pos/sessions/current$"));
        auto spoiled = std::make_shared<bool>(false);
        cloud->setAnswerFilter([current, lookup, spoiled](const test::RecordedRequest &request, FakeAnswer &answer) {
            if (!*spoiled && request.method == "GET" && current.match(QString::fromLatin1(request.apiPath)).hasMatch()) {
                *spoiled = true;
                answer = lookup;
            }
        });
        QTest::keyClicks(dialog, QStringLiteral("4.5"));
        dialog->findChild<QPushButton *>(QStringLiteral("payButton"))->click();
        QTRY_COMPARE(dialog ? dialog->attemptFailure() : QStringLiteral("<the dialog closed>"), QString::fromUtf8(kWriteNotCheckedMessage));
        QVERIFY(*spoiled);
        QVERIFY(dialog->isVisible());
        QVERIFY(reg->orders().at(order).payments.empty());
        QVERIFY(!gate->closedScreen());
        QCOMPARE(state().sessionId.value_or(Json()), Json(session));
        QVERIFY(c->read(sessionClosesProvider).seenClosed.empty());

        // The portal gone: the same dialog takes the payment, in the session it was made in.
        dialog->findChild<QPushButton *>(QStringLiteral("payButton"))->click();
        QTRY_COMPARE(reg->orders().at(order).payments.size(), std::size_t(1));
        // The next sale is sold, in the same session.
        test::await(engine().addItem(1));
        const QString next = test::await(engine().submit(kSendToKitchen, QStringLiteral("takeaway"), QString())).value();
        QVERIFY(next != reference);
        QCOMPARE(reg->orders().size(), std::size_t(2));
        QVERIFY(!gate->closedScreen());
        QCOMPARE(*reg->openSessionOf(registerId), session);
    }

    void aSessionShownOpenAgainSellsAtOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a lookup") << "lookup";
        QTest::newRow("an opening that adopts it") << "opening";
    }
    // A lookup answered "no session" (the cloud's word) closes the register; when the cloud
    // then shows the same session open for this register again, the register sells in it at
    // once, with no restart.
    void aSessionShownOpenAgainSellsAtOnce()
    {
        QFETCH(QString, how);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        start();
        const qint64 session = openInCloud(100);
        showGate();
        test::await(engine().addItem(1));
        const QString reference = test::await(engine().submit(kSendToKitchen, QStringLiteral("takeaway"), QString())).value();
        QTRY_VERIFY(!c->read(posControllerProvider).isLoading());

        // The cloud answers its lookup "no session" until the test lets it show the session.
        const QRegularExpression current(QStringLiteral("^pos/sessions/current$"));
        auto none = std::make_shared<bool>(true);
        cloud->setAnswerFilter([current, none](const test::RecordedRequest &request, FakeAnswer &answer) {
            if (*none && request.method == "GET" && current.match(QString::fromLatin1(request.apiPath)).hasMatch()) {
                answer = FakeAnswer::json(200, json(R"({"session":null})"));
            }
        });
        std::exception_ptr failure;
        try {
            test::await(engine().payOrder(Json(reference.toStdString()), 4.5, 0.0, QStringLiteral("full"),
                                          json(R"([{"method":"cash","amount":4.5}])"), false));
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QCOMPARE(cloudFailureText(failure), QString::fromUtf8(kSessionWasClosedMessage));
        QTRY_VERIFY(gate->closedScreen());
        QVERIFY(c->read(sessionClosesProvider).isClosed(Json(session)));

        // The cloud shows the register's session open again.
        if (how == QLatin1String("lookup")) {
            *none = false;
            test::await(engine().refreshSession());
        } else {
            const auto openButton = [this]() -> QPushButton * {
                auto *form = gate->closedScreen() ? gate->closedScreen()->findChild<OpenSessionForm *>() : nullptr;
                auto *open = form ? form->findChild<QPushButton *>(QStringLiteral("openSessionButton")) : nullptr;
                return open && open->isEnabled() ? open : nullptr;
            };
            QTRY_VERIFY(openButton());
            *none = false;
            openButton()->click();
        }
        QTRY_VERIFY(!gate->closedScreen());
        QCOMPARE(state().sessionId.value_or(Json()), Json(session));
        QVERIFY(!c->read(sessionClosesProvider).isClosed(Json(session)));
        test::await(engine().payOrder(Json(reference.toStdString()), 4.5, 0.0, QStringLiteral("full"),
                                      json(R"([{"method":"cash","amount":4.5}])"), false));
        QCOMPARE(reg->orders().begin()->second.payments.size(), std::size_t(1));
        test::await(engine().addItem(1));
        QVERIFY(test::await(engine().submit(kSendToKitchen, QStringLiteral("takeaway"), QString())));
        QCOMPARE(reg->orders().size(), std::size_t(2));
        QCOMPARE(*reg->openSessionOf(registerId), session);
    }

    // The payment dialog's details answered by something that is not them (an empty map, a
    // portal's page) are no details: the dialog says the cloud could not be read instead of
    // asking for a payment over nothing due.
    void paymentDetailsNotReadAskForNothing_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("an empty map") << false;
        QTest::newRow("a portal's page") << true;
    }
    void paymentDetailsNotReadAskForNothing()
    {
        QFETCH(bool, portal);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        start();
        openInCloud(100);
        showGate();
        test::await(engine().addItem(1));
        const QString reference = test::await(engine().submit(kPayAndFire, QStringLiteral("takeaway"), QString())).value();
        QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
        cloud->on("GET", QStringLiteral("orders/%1/payments/meta").arg(reference),
                  portal ? FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html")
                         : FakeAnswer::wrapped(200, Json::object()));
        runDetached(PosActions(*c, registerBody).collectPayment(reference), QStringLiteral("test"));
        QPointer<PayDialog> dialog = test::visibleDialog<PayDialog>(window.get());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->phase() == PayDialog::Phase::Failed);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("payFailureText"))->text(), QString::fromUtf8(kCloudNotReadMessage));
    }

    // An order left unpaid that the cloud does not know (404) leaves the offer without a word.
    void anOrderTheCloudDoesNotKnowLeavesTheOffer()
    {
        start();
        openInCloud(100);
        cloud->on("GET", QStringLiteral("orders/R-999/show"), FakeAnswer::refused(404, "Not found"));
        c->notifier(ordersLeftUnpaidProvider).add(QStringLiteral("R-999"));
        showGate();
        QTRY_VERIFY(c->read(ordersLeftUnpaidProvider).references.empty());
        QVERIFY(!cloud->requestsTo("GET", QStringLiteral("orders/R-999/show")).empty());
        for (ConfirmDialog *asked : window->findChildren<ConfirmDialog *>()) {
            QVERIFY(!asked->isVisible());
        }
    }

    // An order left unpaid whose read the cloud keeps refusing (or answers with a page that is
    // not the order) is read a bounded number of times, then the offer says so and leaves the
    // order to the orders list, asking nothing.
    void anOrderThatCannotBeReadLeavesTheOfferSaying_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("a refused read") << true;
        QTest::newRow("a portal's page") << false;
    }
    void anOrderThatCannotBeReadLeavesTheOfferSaying()
    {
        QFETCH(bool, refused);
        start();
        openInCloud(100);
        cloud->on("GET", QStringLiteral("orders/R-998/show"),
                  refused ? FakeAnswer::refused(403, "Not allowed") : FakeAnswer::text(200, "<html>Sign in</html>", "text/html"));
        c->notifier(ordersLeftUnpaidProvider).add(QStringLiteral("R-998"));
        showGate();
        // Each read again waits for the settling interval: the clock moves to it.
        QVERIFY(clock->runUntil([this] { return c->read(ordersLeftUnpaidProvider).references.empty(); }));
        QCOMPARE(cloud->requestsTo("GET", QStringLiteral("orders/R-998/show")).size(), std::size_t(kUnpaidOfferReads));
        QCOMPARE(messenger->currentText(), QString::fromUtf8(kUnpaidOfferGaveUpMessage).arg(QStringLiteral("R-998")));
        for (ConfirmDialog *asked : window->findChildren<ConfirmDialog *>()) {
            QVERIFY(!asked->isVisible());
        }
    }

    // Without an open session the sheet says why; the open-session form only where one can be
    // opened.
    void sheetWithoutASession_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("form");
        QTest::newRow("offline") << Setup::offline << "Session status unavailable offline" << false;
        QTest::newRow("lookup failed") << Setup::lookupFailed << "Could not reach the server — session status unknown" << false;
        QTest::newRow("none") << Setup::noSession << "No open session — you cannot sell until a session is opened" << true;
        QTest::newRow("no register state") << Setup::noState << "No open session — you cannot sell until a session is opened"
                                           << true;
    }

    void sheetWithoutASession()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, note);
        QFETCH(bool, form);
        if (setup == Setup::lookupFailed) {
            cloud->on("GET", QStringLiteral("pos/sessions/current"), FakeAnswer::json(500, Json{{"message", "Down"}}));
        }
        if (setup == Setup::noState) {
            cloud->onPrefix("GET", QStringLiteral("pos/viewer/"), [](const test::RecordedRequest &) {
                return FakeAnswer::json(403, Json{{"message", "No"}});
            });
        }
        start();
        if (setup == Setup::offline) {
            c->notifier(manualOfflineProvider).toggle();
        }
        showGate();
        runDetached(showPosSessionSheet(window.get(), c.get()), QStringLiteral("test"));
        auto *sheet = test::visibleDialog<SessionSheet>(window.get());
        QVERIFY(sheet);
        QTRY_COMPARE(labelText(sheet, "sessionNoteText"), note);
        QCOMPARE(sheet->findChild<OpenSessionForm *>() != nullptr, form);
    }

    // The sheet looks the session up again when it opens between sales, never during one.
    void sheetRefreshesBetweenSalesOnly_data()
    {
        QTest::addColumn<bool>("lines");
        QTest::newRow("empty cart") << false;
        QTest::newRow("a sale under way") << true;
    }

    void sheetRefreshesBetweenSalesOnly()
    {
        QFETCH(bool, lines);
        reg->openSession(registerId);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        start();
        showGate();
        if (lines) {
            test::await(engine().addItem(1, 1));
            QTRY_VERIFY(!state().items().empty());
        }
        const auto lookups = [this] { return cloud->requestsTo("GET", QStringLiteral("pos/sessions/current")).size(); };
        const std::size_t before = lookups();
        runDetached(showPosSessionSheet(window.get(), c.get()), QStringLiteral("test"));
        QVERIFY(test::visibleDialog<SessionSheet>(window.get()));
        roundTrip();
        QCOMPARE(lookups(), before + (lines ? 0 : 1));
    }

    // The sheet of an open session lists its figures with the expected cash and offers the close
    // to those allowed; without the close permission neither shows.
    void sheetOfAnOpenSession_data()
    {
        QTest::addColumn<bool>("mayClose");
        QTest::newRow("may close") << true;
        QTest::newRow("may not close") << false;
    }

    void sheetOfAnOpenSession()
    {
        QFETCH(bool, mayClose);
        std::vector<Override> overrides;
        const PermissionSet set = QStringList{QStringLiteral("admin.pos.index"), QStringLiteral("admin.pos_sessions.open")} +
                                  (mayClose ? QStringList{QStringLiteral("admin.pos_sessions.close")} : QStringList{});
        overrides.push_back(userPermissionsProvider.overrideWith([set](Ref &) -> QCoro::Task<PermissionSet> { co_return set; }));
        start(std::move(overrides));
        openInCloud(100);
        showGate();
        test::await(c->future(userPermissionsProvider));
        runDetached(showPosSessionSheet(window.get(), c.get()), QStringLiteral("test"));
        auto *sheet = test::visibleDialog<SessionSheet>(window.get());
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->findChild<QWidget *>(QStringLiteral("sessionRows")));
        const auto values = [sheet] {
            QStringList found;
            for (auto *row : sheet->findChildren<QLabel *>(QStringLiteral("sessionInfoValue"))) {
                found << row->accessibleName() + QStringLiteral("=") + row->text();
            }
            return found;
        };
        const QString expected = QStringLiteral("Expected cash right now=SAR 100.00");
        QTRY_VERIFY2(values().contains(QStringLiteral("Opening float=SAR 100.00")), qPrintable(values().join(u'|')));
        if (mayClose) {
            QTRY_VERIFY2(values().contains(expected), qPrintable(values().join(u'|')));
        } else {
            QTest::qWait(100); // a row that should not come would have come by now
            QVERIFY2(!values().contains(expected), qPrintable(values().join(u'|')));
        }
        // The sheet grows with its rows: all of them show without scrolling while the window has room.
        auto *body = sheet->findChild<QWidget *>(QStringLiteral("sessionSheetBody"));
        QTRY_VERIFY(body->parentWidget()->height() >= body->heightForWidth(body->width()));
        QCOMPARE(sheet->findChild<QPushButton *>(QStringLiteral("closeSessionButton")) != nullptr, mayClose);
    }
};

CORVANE_TEST_MAIN(TestSessions, QApplication)
#include "test_sessions.moc"
