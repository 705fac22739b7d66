// The register's own writes through a link that loses answers or holds requests: a cash
// movement from the totals panel's dialog and a customer from the customer editor are recorded
// once in the cloud, told once, and a refusal keeps what was typed. Against the register
// engine, the fake register, session and customer clouds.

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_customers_cloud.h"
#include "support/fake_sessions_cloud.h"
#include "support/register_window_fixture.h"
#include "support/save_again.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/register/cash_movement_dialog.h"
#include "ui/register/customer_editor.h"
#include "ui/register/totals_panel.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeAnswer;
using test::LinkFault;
using test::RecordedRequest;

class TestRegisterWrites : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<test::FakeSessionsCloud> sessions;
    std::unique_ptr<test::FakeCustomersCloud> customers;
    // While set, the link refuses (a gateway's 500) every read that would show what the write
    // made: the session's figures once a movement is in the cloud, the customer search once a
    // customer was created. The reads before the send pass.
    bool readsRefused = false;
    bool totalRefused = false; // every read of the session's totals refused
    bool totalPortal = false;  // every read of the session's totals answered by a portal's page
    bool zeroTotalsLeftOut = false; // the closing preview leaves out a cash_in or cash_out of 0
    QStringList previewLeavesOut; // keys the closing preview leaves out
    qint64 sessionId = 0;

    void start()
    {
        startTill();
        test::await(c->future(posControllerProvider));
        createWindow(QSize(1024, 768));
        showWindow();
    }

    // --- cash movements ---

    // The cash movement dialog opened from the totals panel, with the entry typed.
    CashMovementDialog *enterCash(const QString &direction, const QString &amount)
    {
        auto *panel = new TotalsPanel(*c, window.get());
        panel->setGeometry(0, 0, 400, 760);
        panel->setState(state());
        panel->show();
        panel->cashTile()->click();
        auto *dialog = test::visibleDialog<CashMovementDialog>(window.get());
        if (!dialog) {
            return nullptr;
        }
        dialog->selectDirection(direction);
        dialog->selectReason(direction == QLatin1String("in") ? QStringLiteral("float") : QStringLiteral("petty"));
        dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->setText(amount);
        return dialog;
    }

    // Submits the dialog's entry (confirming a cash out).
    bool submit(CashMovementDialog *dialog)
    {
        dialog->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
        if (dialog->direction() != QLatin1String("out")) {
            return true;
        }
        ConfirmDialog *confirm = test::visibleDialog<ConfirmDialog>(window.get());
        if (!confirm) {
            return false;
        }
        confirm->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        return true;
    }

    double cashUp(const char *key) const
    {
        return jsonNumber(sessions->closingPreview(sessionId)[key]["amount"]).value_or(-1);
    }

    std::size_t cashPosts() const { return cloud->requestsTo("POST", QStringLiteral("pos/cash-movements")).size(); }

    // The "Record it again?" question, once it is shown.
    ConfirmDialog *recordAgainQuestion() const
    {
        for (auto *dialog : window->findChildren<ConfirmDialog *>()) {
            if (!dialog->isVisible()) {
                continue;
            }
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text().contains(QStringLiteral("may still reach the cloud. Record it again?"))) {
                    return dialog;
                }
            }
        }
        return nullptr;
    }

    // --- customers ---

    CustomerEditorDialog *enterCustomer(std::optional<QCoro::Task<std::optional<Json>>> &task)
    {
        task.emplace(showCustomerEditor(*c, window.get(), QString()));
        auto *editor = test::visibleDialog<CustomerEditorDialog>(window.get());
        if (editor) {
            editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Huda"));
            editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("0770 555 1234"));
        }
        return editor;
    }

    static QString errorOf(CustomerEditorDialog *editor)
    {
        auto *label = editor->findChild<QLabel *>(QStringLiteral("errorLabel"));
        return label->isVisibleTo(editor) ? label->text() : QString();
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        readsRefused = false;
        totalRefused = false;
        totalPortal = false;
        zeroTotalsLeftOut = false;
        previewLeavesOut.clear();
        setUpRegister();
        reg->patchConfiguration = [](Json &config) {
            config["reasons"] = Json{{"in", {{{"id", "float"}, {"name", "Float"}}}}, {"out", {{{"id", "petty"}, {"name", "Petty cash"}}}}};
        };
        sessionId = reg->openSession(registerId);
        const auto refuseShowing = [this](test::FakeCloud::Responder responder) -> test::FakeCloud::Responder {
            return [this, responder](const RecordedRequest &request) {
                const bool showing = (request.apiPath.endsWith("/closing-preview") && !reg->cashMovements().empty()) ||
                                     (request.apiPath == "customers" && customers && !customers->created().empty());
                if (request.method == "GET" && ((readsRefused && showing) ||
                                                (totalRefused && request.apiPath.endsWith("/closing-preview")))) {
                    return FakeAnswer::refused(500, "Bad gateway");
                }
                if (request.method == "GET" && totalPortal && request.apiPath.endsWith("/closing-preview")) {
                    return FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html");
                }
                FakeAnswer answer = responder(request);
                if ((zeroTotalsLeftOut || !previewLeavesOut.empty()) && request.apiPath.endsWith("/closing-preview")) {
                    Json preview = parseJson(answer.body).value_or(Json::object());
                    for (const char *key : {"cash_in", "cash_out"}) {
                        if (zeroTotalsLeftOut && jsonNumber(preview["body"][key]["amount"]).value_or(0) == 0) {
                            preview["body"].erase(key);
                        }
                    }
                    for (const QString &key : previewLeavesOut) {
                        preview["body"].erase(key.toStdString());
                    }
                    answer.body = dumpJson(preview);
                }
                return answer;
            };
        };
        sessions = std::make_unique<test::FakeSessionsCloud>(*cloud, *reg, refuseShowing);
        customers = std::make_unique<test::FakeCustomersCloud>(*cloud, *reg, refuseShowing);
    }

    void cleanup()
    {
        tearDownRegister();
        customers.reset();
        sessions.reset();
    }

    void cashMovementWithALostAnswer_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("fault");
        QTest::newRow("cash in, answer lost") << "in" << int(LinkFault::dropAnswer);
        QTest::newRow("cash out, answer lost") << "out" << int(LinkFault::dropAnswer);
        QTest::newRow("cash out, portal page") << "out" << int(LinkFault::portal);
    }
    // A movement whose answer never came, and whose read-backs fail through the whole window,
    // leaves the dialog with its entry and "may have been recorded"; the same entry submitted
    // again reads the session first, finds it and sends nothing. The cash-up counts it once.
    void cashMovementWithALostAnswer()
    {
        QFETCH(QString, direction);
        QFETCH(int, fault);
        start();
        QPointer<CashMovementDialog> dialog = enterCash(direction, QStringLiteral("17"));
        QVERIFY(dialog);
        readsRefused = true;
        cloud->spoil("POST", test::wholePath(QStringLiteral("pos/cash-movements")), LinkFault(fault));
        QVERIFY(submit(dialog));
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteCheckingMessage));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->isEnabled());
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QStringLiteral("17"));
        QCOMPARE(reg->cashMovements().size(), std::size_t(1));

        readsRefused = false;
        QVERIFY(submit(dialog));
        QTRY_VERIFY(!dialog || !dialog->isVisible()); // closed, then gone
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Cash movement recorded ✓"));
        roundTrip();
        QCOMPARE(cashPosts(), std::size_t(1));
        QCOMPARE(reg->cashMovements().size(), std::size_t(1));
        QCOMPARE(cashUp(direction == QLatin1String("in") ? "cash_in" : "cash_out"), 17.0);
    }

    void cashMovementHeldPastTheTimeOut_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<bool>("again"); // the cashier's answer to the question
        QTest::newRow("cash in, recorded again") << "in" << true;
        QTest::newRow("cash out, recorded again") << "out" << true;
        QTest::newRow("cash in, not again") << "in" << false;
    }
    // A movement held on the link past the time-out and the window: "may have been recorded";
    // the same entry again finds nothing and asks; the held one lands while the question is
    // open. Either answer leaves one movement: "Record again" reads the session once more and
    // finds it (told recorded); Cancel sends nothing, keeps the entry and says nothing was sent.
    void cashMovementHeldPastTheTimeOut()
    {
        QFETCH(QString, direction);
        QFETCH(bool, again);
        start();
        QPointer<CashMovementDialog> dialog = enterCash(direction, QStringLiteral("23"));
        QVERIFY(dialog);
        cloud->spoil("POST", test::wholePath(QStringLiteral("pos/cash-movements")), LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        QVERIFY(submit(dialog));
        if (direction == QLatin1String("in")) { // a cash out is confirmed first
            QCOMPARE(dialog->statusText(), QStringLiteral("Recording the cash movement…"));
        }
        QVERIFY(clock->passTimeOut());
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteCheckingMessage));
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(dialog->isVisible());

        QVERIFY(submit(dialog));
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = test::visibleDialog<ConfirmDialog>(window.get())));
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.join(QLatin1Char('|')).contains(QStringLiteral("may still reach the cloud. Record it again?")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        cloud->releaseHeld();
        QTRY_COMPARE(reg->cashMovements().size(), std::size_t(1));
        question->findChild<QPushButton *>(again ? QStringLiteral("yesButton") : QStringLiteral("noButton"))->click();
        if (again) {
            QTRY_VERIFY(!dialog || !dialog->isVisible()); // closed, then gone
            QTRY_COMPARE(messenger->currentText(), QStringLiteral("Cash movement recorded ✓"));
        } else {
            // This entry was not sent: it is not told it may have been recorded.
            QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kNothingSentAgainMessage));
            QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QStringLiteral("23"));
        }
        roundTrip();
        QCOMPARE(reg->cashMovements().size(), std::size_t(1));
        QCOMPARE(cashUp(direction == QLatin1String("in") ? "cash_in" : "cash_out"), 23.0);
    }

    // A cash in that never reaches the cloud (held on the link for good) is left open; the same
    // entry again asks, and "Record again" records it once. That settles the first for every
    // question: the session's next movements, a different cash out and cash in, are not asked
    // about it, while its late look goes on.
    void aMovementRecordedAgainIsAskedAboutNoMore()
    {
        start();
        QPointer<CashMovementDialog> dialog = enterCash(QStringLiteral("in"), QStringLiteral("7"));
        QVERIFY(dialog);
        cloud->spoil("POST", test::wholePath(QStringLiteral("pos/cash-movements")), LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        QVERIFY(submit(dialog));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(clock->passTimeOut()); // its answer is taken for lost
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        QVERIFY(submit(dialog));
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = recordAgainQuestion()));
        question->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Cash movement recorded ✓"));
        messenger->hideCurrent();
        QCOMPARE(reg->cashMovements().size(), std::size_t(1));
        QCOMPARE(c->read(openWritesProvider).entries.size(), std::size_t(1)); // the first, still looked at
        QCOMPARE(cloud->heldCount(), 1);

        for (const auto &[direction, amount] : {std::pair{QStringLiteral("out"), QStringLiteral("5")},
                                                std::pair{QStringLiteral("in"), QStringLiteral("1")}}) {
            dialog = enterCash(direction, amount);
            QVERIFY(dialog);
            QVERIFY(submit(dialog));
            QTRY_VERIFY2(!dialog || !dialog->isVisible() || recordAgainQuestion(), qPrintable(direction));
            QVERIFY2(!recordAgainQuestion(), qPrintable(direction));
            QTRY_COMPARE(messenger->currentText(), QStringLiteral("Cash movement recorded ✓"));
            messenger->hideCurrent();
        }
        roundTrip();
        QCOMPARE(reg->cashMovements().size(), std::size_t(3));
        QCOMPARE(cashUp("cash_in"), 8.0);
        QCOMPARE(cashUp("cash_out"), 5.0);
    }

    void cashMovementReadBackWithoutItsTotal_data()
    {
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("the preview without cash_out") << QStringList{"cash_out"};
        QTest::newRow("the preview without totals: the session record")
            << QStringList{"cash_in", "cash_out", "expected_cash", "system_cash_sales"};
    }
    // A cash out whose answer is lost, read where the session gives no total of its direction:
    // by the drawer's expected cash beyond the float and the cash sales, in the preview or, when
    // the preview has none, in the session record. Told recorded, once; the next movement, a
    // different one, is asked about nothing.
    void cashMovementReadBackWithoutItsTotal()
    {
        QFETCH(QStringList, leftOut);
        previewLeavesOut = leftOut;
        start();
        QPointer<CashMovementDialog> dialog = enterCash(QStringLiteral("out"), QStringLiteral("17"));
        QVERIFY(dialog);
        cloud->spoil("POST", test::wholePath(QStringLiteral("pos/cash-movements")), LinkFault::dropAnswer);
        QVERIFY(submit(dialog));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Cash movement recorded ✓"));
        QVERIFY(c->read(openWritesProvider).entries.empty());

        dialog = enterCash(QStringLiteral("in"), QStringLiteral("5"));
        QVERIFY(dialog);
        QVERIFY(submit(dialog));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QVERIFY(!recordAgainQuestion());
        QCOMPARE(cashPosts(), std::size_t(2));
        QCOMPARE(cashUp("cash_out"), 17.0);
        QCOMPARE(cashUp("cash_in"), 5.0);
    }

    void cashMovementRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::newRow("gateway 500") << 500 << QStringLiteral("The cloud could not do this right now. Try again in a moment.");
        QTest::newRow("refused 422") << 422 << QStringLiteral("The amount is above the drawer's limit");
    }
    // A certain refusal keeps the dialog and the entry and says why; nothing is recorded.
    void cashMovementRefused()
    {
        QFETCH(int, status);
        QFETCH(QString, told);
        start();
        cloud->on("POST", QStringLiteral("pos/cash-movements"), FakeAnswer::refused(status, "The amount is above the drawer's limit"));
        CashMovementDialog *dialog = enterCash(QStringLiteral("in"), QStringLiteral("40"));
        QVERIFY(dialog);
        QVERIFY(submit(dialog));
        QTRY_COMPARE(dialog->statusText(), told);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QStringLiteral("40"));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled());
        QCOMPARE(cashPosts(), std::size_t(1));
        QVERIFY(reg->cashMovements().empty());
    }

    void cashMovementNotSentWithoutTheTotalBefore_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("gateway 500") << false;
        QTest::newRow("portal page") << true; // no totals at all: not a session with none
    }
    // The session's total cannot be read before the send: nothing goes out, since a lost answer
    // could then never be checked and the same entry again would be sent unchecked.
    void cashMovementNotSentWithoutTheTotalBefore()
    {
        QFETCH(bool, portal);
        start();
        (portal ? totalPortal : totalRefused) = true;
        CashMovementDialog *dialog = enterCash(QStringLiteral("out"), QStringLiteral("19"));
        QVERIFY(dialog);
        QVERIFY(submit(dialog));
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteNotCheckedMessage));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("cashAmount"))->text(), QStringLiteral("19"));
        QCOMPARE(cashPosts(), std::size_t(0));

        totalRefused = false;
        totalPortal = false;
        QVERIFY(submit(dialog));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Cash movement recorded ✓"));
        QCOMPARE(cashPosts(), std::size_t(1));
        QCOMPARE(cashUp("cash_out"), 19.0);
    }

    void cashMovementLandingLateIsFoundBeforeASecondSend_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("preview without a total of 0") << "preview";
        QTest::newRow("no session in the register state") << "no session";
        QTest::newRow("seen by its late look while waiting, preview without cash_out") << "late look";
        QTest::newRow("seen by its late look while the Submit is confirmed") << "late look, confirming";
    }
    // A cash out held past its window that lands after it, then submitted again: the second
    // Submit reads the session first, finds it and sends nothing (17 stays 17), also when the
    // closing preview leaves out a total of 0 (absent counts as 0) and when the register state
    // knows no session (the register's session is looked up). Seen land by its late look, it is
    // the dialog's own: the waiting dialog completes as recorded, and a Submit already being
    // confirmed sends nothing (its entry gone from the book, the dialog still knows it).
    void cashMovementLandingLateIsFoundBeforeASecondSend()
    {
        QFETCH(QString, how);
        const bool lateLook = how.startsWith(QLatin1String("late look"));
        const bool confirming = how == QLatin1String("late look, confirming");
        if (lateLook) {
            previewLeavesOut = {QStringLiteral("cash_out")};
        }
        zeroTotalsLeftOut = how == QLatin1String("preview");
        auto lookupRefused = std::make_shared<bool>(false);
        if (how == QLatin1String("no session")) {
            const qint64 registerOfConfig = registerId;
            reg->patchConfiguration = [registerOfConfig](Json &config) {
                config["reasons"] = Json{{"in", {{{"id", "float"}, {"name", "Float"}}}}, {"out", {{{"id", "petty"}, {"name", "Petty cash"}}}}};
                config["register_id"] = registerOfConfig;
                config["session_id"] = Json();
            };
            // The engine's own lookup fails: it sells on without a session id.
            *lookupRefused = true;
            test::FakeRegisterCloud *registers = reg.get();
            cloud->on("GET", QStringLiteral("pos/sessions/current"), [lookupRefused, registers, registerOfConfig](const RecordedRequest &) {
                if (*lookupRefused) {
                    return FakeAnswer::refused(500, "Bad gateway");
                }
                const std::optional<qint64> open = registers->openSessionOf(registerOfConfig);
                return FakeAnswer::wrapped(200, Json{{"session", open ? Json{{"id", *open}, {"pos_register_id", registerOfConfig}} : Json()}});
            });
        }
        start();
        *lookupRefused = false;
        QCOMPARE(state().sessionId.has_value(), how != QLatin1String("no session"));
        QPointer<CashMovementDialog> dialog = enterCash(QStringLiteral("out"), QStringLiteral("17"));
        QVERIFY(dialog);
        cloud->spoil("POST", test::wholePath(QStringLiteral("pos/cash-movements")), LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        QVERIFY(submit(dialog));
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        ConfirmDialog *confirm = nullptr;
        if (confirming) {
            dialog->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
            QTRY_VERIFY((confirm = test::visibleDialog<ConfirmDialog>(window.get())));
        }
        cloud->releaseHeld();
        QTRY_COMPARE(reg->cashMovements().size(), std::size_t(1));
        if (lateLook) {
            QVERIFY(clock->passLateInterval());
            QTRY_VERIFY(c->read(openWritesProvider).entries.empty());
        }

        if (confirming) {
            QVERIFY(dialog && dialog->isVisible());
            confirm->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        } else if (!lateLook) {
            QVERIFY(submit(dialog));
            // Should the cashier be asked, the answer is yes.
            QTRY_VERIFY(!dialog || !dialog->isVisible() || recordAgainQuestion());
            if (ConfirmDialog *question = recordAgainQuestion()) {
                question->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
            }
        }
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Cash movement recorded ✓"));
        roundTrip();
        QCOMPARE(cashPosts(), std::size_t(1));
        QCOMPARE(reg->cashMovements().size(), std::size_t(1));
        QCOMPARE(cashUp("cash_out"), 17.0);
    }

    // "Record again" whose resend fails at once (a gateway's 500) leaves the earlier movement
    // open: the third Submit asks again, and when the held first one lands the cloud holds it
    // once (23 stays 23).
    void aResendThatFailsKeepsTheEarlierMovementOpen()
    {
        start();
        QPointer<CashMovementDialog> dialog = enterCash(QStringLiteral("in"), QStringLiteral("23"));
        QVERIFY(dialog);
        const QString path = QStringLiteral("pos/cash-movements");
        cloud->spoil("POST", test::wholePath(path), LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        QVERIFY(submit(dialog));
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));

        QVERIFY(submit(dialog));
        QTRY_VERIFY(recordAgainQuestion());
        cloud->spoil("POST", test::wholePath(path), LinkFault::refuse);
        recordAgainQuestion()->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        QTRY_COMPARE(dialog->statusText(), QStringLiteral("The cloud could not do this right now. Try again in a moment."));

        QVERIFY(submit(dialog));
        QTRY_VERIFY(recordAgainQuestion() || !dialog || !dialog->isVisible());
        QVERIFY(recordAgainQuestion());
        recordAgainQuestion()->findChild<QPushButton *>(QStringLiteral("noButton"))->click();
        QTRY_COMPARE(dialog->statusText(), QString::fromUtf8(kNothingSentAgainMessage));
        cloud->releaseHeld();
        QTRY_COMPARE(reg->cashMovements().size(), std::size_t(1));
        roundTrip();
        QCOMPARE(reg->cashMovements().size(), std::size_t(1));
        QCOMPARE(cashUp("cash_in"), 23.0);
    }

    void customerWithALostAnswer_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("searchFails"); // the read-backs fail through the whole window
        QTest::newRow("answer lost, found by the read-back") << int(LinkFault::dropAnswer) << false;
        QTest::newRow("portal page, found by the read-back") << int(LinkFault::portal) << false;
        QTest::newRow("answer lost, found by Save again") << int(LinkFault::dropAnswer) << true;
    }
    // A create whose answer never came is looked for in the cloud (by name and number) and the
    // customer found is the one attached; when the search fails through the window the editor
    // says it may have been saved, and Save again finds it and sends nothing.
    void customerWithALostAnswer()
    {
        QFETCH(int, fault);
        QFETCH(bool, searchFails);
        start();
        std::optional<QCoro::Task<std::optional<Json>>> task;
        CustomerEditorDialog *editor = enterCustomer(task);
        QVERIFY(editor);
        readsRefused = searchFails;
        cloud->spoil("POST", test::wholePath(QStringLiteral("customers")), LinkFault(fault));
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        if (searchFails) {
            QTRY_COMPARE(editor->statusText(), QString::fromUtf8(kWriteCheckingMessage));
            QVERIFY(!editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
            QVERIFY(clock->passWindow());
            QTRY_COMPARE(errorOf(editor), QString::fromUtf8(kWriteOutcomeUnknownMessage));
            QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->text(), QStringLiteral("Huda"));
            // In view at 768 px, whole, with the buttons.
            for (const char *name : {"customerErrorBox", "saveButton"}) {
                auto *shown = editor->findChild<QWidget *>(QString::fromLatin1(name));
                QTRY_COMPARE(shown->visibleRegion().boundingRect(), shown->rect());
            }
            readsRefused = false;
            editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        }
        const std::optional<Json> made = test::await(std::move(*task));
        QVERIFY(made);
        QCOMPARE(customers->created().size(), std::size_t(1));
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("customers")).size(), std::size_t(1));
        QTRY_VERIFY(state().customer());
        QCOMPARE(jsonTextOf(*state().customer(), "id"), jsonTextOf(*made, "id"));
    }

    // A create held past the time-out and the window: "may have been saved"; Save again finds
    // nothing and asks; the held one lands while the question is open, and "Save again" looks
    // once more, finds it and sends nothing.
    void customerHeldPastTheTimeOut()
    {
        start();
        std::optional<QCoro::Task<std::optional<Json>>> task;
        CustomerEditorDialog *editor = enterCustomer(task);
        QVERIFY(editor);
        cloud->spoil("POST", test::wholePath(QStringLiteral("customers")), LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QCOMPARE(editor->statusText(), QStringLiteral("Saving the customer…"));
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(errorOf(editor), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = test::visibleDialog<ConfirmDialog>(window.get())));
        cloud->releaseHeld();
        QTRY_COMPARE(customers->created().size(), std::size_t(1));
        question->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
        const std::optional<Json> made = test::await(std::move(*task));
        QVERIFY(made);
        roundTrip();
        QCOMPARE(customers->created().size(), std::size_t(1));
    }

    // A create held past its window lands later and its late look finds it: the editor's "may
    // have been saved" goes, and Save finds that customer by the number it went with. What was
    // typed since (a name or a number corrected) goes as a save of that customer, once; nothing
    // goes when nothing was.
    void customerLandingAfterItsWindowIsFoundAsSent_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("saved again as it is") << QString() << QString();
        QTest::newRow("name corrected meanwhile") << "nameField" << "Huda Salem";
        QTest::newRow("number corrected meanwhile") << "phoneField" << "0770 555 4321";
    }
    void customerLandingAfterItsWindowIsFoundAsSent()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        start();
        std::optional<QCoro::Task<std::optional<Json>>> task;
        CustomerEditorDialog *editor = enterCustomer(task);
        QVERIFY(editor);
        cloud->spoil("POST", test::wholePath(QStringLiteral("customers")), LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(errorOf(editor), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        if (!field.isEmpty()) {
            editor->findChild<QLineEdit *>(field)->setText(typed);
        }
        cloud->releaseHeld();
        QTRY_COMPARE(customers->created().size(), std::size_t(1));
        QVERIFY(clock->passLateInterval()); // its late look finds it
        QTRY_COMPARE(errorOf(editor), QString());
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        const std::optional<Json> made = test::await(std::move(*task));
        QVERIFY(made);
        QCOMPARE(customers->created().size(), std::size_t(1));
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("customers")).size(), std::size_t(1));
        QCOMPARE(customers->updated().size(), std::size_t(field.isEmpty() ? 0 : 1));
        const Json held = reg->customers().back();
        QCOMPARE(jsonTextOf(held, "name"), field == QLatin1String("nameField") ? typed : QStringLiteral("Huda"));
        QCOMPARE(jsonTextOf(held, "phone"), field == QLatin1String("phoneField") ? typed : QStringLiteral("0770 555 1234"));
        QTRY_VERIFY(state().customer());
        QCOMPARE(jsonTextOf(*state().customer(), "id"), jsonTextOf(*made, "id"));
    }

    // Two numbers that differ only before their last nine digits are two customers: a create of
    // one left open holds no create of the other back, and each is made.
    void twoNumbersOfOneTailAreTwoCustomers()
    {
        start();
        cloud->spoil("POST", test::wholePath(QStringLiteral("customers")), LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const NewCustomer first{QStringLiteral("Huda"), QStringLiteral("+999 123 456 789"), QStringLiteral("IQ"), {}, {}};
        const auto unknown = clock->awaitFailure<ApiException>(createCustomerOnce(c.get(), first)); // past its window
        QVERIFY(unknown && unknown->outcomeUnknown());
        const NewCustomer second{QStringLiteral("Sara"), QStringLiteral("+998 123 456 789"), QStringLiteral("IQ"), {}, {}};
        const WriteDone done = test::await(createCustomerOnce(c.get(), second));
        QCOMPARE(done.how, WriteDone::How::sent);
        QCOMPARE(customers->created().size(), std::size_t(1));
        cloud->releaseHeld();
        QTRY_COMPARE(customers->created().size(), std::size_t(2));
    }

    // A customer corrected while its create is still unknown: the question's yes sends what the
    // form holds now, and the answer no sends nothing and says so (never "may have been
    // recorded" about the correction).
    void customerCorrectedWhileItsCreateIsUnknown_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Create another: the corrected customer goes") << true;
        QTest::newRow("Cancel: nothing goes") << false;
    }
    void customerCorrectedWhileItsCreateIsUnknown()
    {
        QFETCH(bool, yes);
        start();
        std::optional<QCoro::Task<std::optional<Json>>> task;
        CustomerEditorDialog *editor = enterCustomer(task);
        QVERIFY(editor);
        cloud->spoil("POST", test::wholePath(QStringLiteral("customers")), LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(errorOf(editor), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Huda Salem"));
        editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("0770 555 4321"));
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = test::createAnotherQuestion(window.get())));
        question->findChild<QPushButton *>(yes ? QStringLiteral("yesButton") : QStringLiteral("noButton"))->click();
        if (!yes) {
            QTRY_COMPARE(errorOf(editor), QString::fromUtf8(kNothingSentAgainMessage));
            QCOMPARE(cloud->requestsTo("POST", QStringLiteral("customers")).size(), std::size_t(0));
            cloud->releaseHeld();
            QTRY_COMPARE(customers->created().size(), std::size_t(1));
            return;
        }
        const std::optional<Json> made = test::await(std::move(*task));
        QVERIFY(made);
        QCOMPARE(customers->created().size(), std::size_t(1));
        QCOMPARE(jsonTextOf(customers->created().front(), "name"), QStringLiteral("Huda Salem"));
        QCOMPARE(jsonTextOf(customers->created().front(), "phone"), QStringLiteral("0770 555 4321"));
        cloud->releaseHeld();
        QTRY_COMPARE(customers->created().size(), std::size_t(2));
    }
};

CORVANE_TEST_MAIN(TestRegisterWrites, QApplication)
#include "test_register_writes.moc"
