/*
 * Drives the edge's status window by the object names of its widgets, over an edge that really
 * starts in a temporary data folder, and checks the texts, focus, layout, clipboard and files that
 * result. A test that needs the window makes its TempAppData first and its EdgeWindowFixture after
 * it, because starting the edge already uses that folder. The fixture then starts the edge and
 * builds the window over its server, or over a second one that is not running. The window gets its
 * addresses from a callback into the fixture, so a test assigns a new list and then presses a
 * button that makes the window read it. Files a test prepares, such as devices and orders, must be
 * written before the fixture is built.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_app.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_pairing_qr.h"
#include "edge/edge_paths.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTextLayout>
#include <QTest>

using namespace corvane;

namespace {

// The status window over a started edge, its addresses given by the test.
struct EdgeWindowFixture {
    // `notRunningOn`: the window watches a second server on that port, started (and failing)
    // when `tryStart` says so, else never started.
    explicit EdgeWindowFixture(const QByteArray &branchJson = {}, std::optional<quint16> notRunningOn = std::nullopt,
                               bool tryStart = false)
    {
        // The branch file has to be there before startEdge(), as the window is given the branch
        // the runtime holds after its start. With an empty branchJson no file is written, and the
        // window shows the edge as not set up.
        if (!branchJson.isEmpty()) {
            writeEdgeFile(EdgePaths::branchConfigFile(), branchJson);
        }
        // Two fixtures can be alive at once, as in serverNotRunning(), so a test reads the port
        // from boundPort() and assumes no number.
        runtime = startEdge(EdgeRequest{0});
        const EdgeServer *server = runtime->server.get();
        if (notRunningOn) {
            // The second server shares the identity, devices, pairing and TLS data of the runtime,
            // whose own server goes on running. The window is simply shown the other one.
            idle = std::make_unique<EdgeServer>(runtime->identity, runtime->devices, runtime->pairing, runtime->tls,
                                                *notRunningOn, runtime->branch, EdgeServer::Stores{});
            // The exception is swallowed because a failed start is the state wanted here: the
            // window must then show the reason. Without tryStart the server stays untouched, which
            // the window words differently.
            if (tryStart) {
                try {
                    idle->start();
                } catch (const std::exception &) {
                }
            }
            server = idle.get();
        }
        // The window gets a null pointer when the runtime has no orders. The callback captures
        // this fixture and reads its list at the time of the call, so a later change of the list
        // is seen, and the fixture must stay where it was built: moving it would leave the
        // callback pointing at the old object.
        window = std::make_unique<EdgeApp>(*server, runtime->identity, runtime->tls, runtime->pairing, runtime->branch,
                                           runtime->devices, runtime->orders ? &*runtime->orders : nullptr,
                                           runtime->preferences, [this] { return addresses; });
        window->resize(600, 900);
    }
    // Searches the whole widget tree by object name and type, and gives null when nothing matches
    // both. Tests use null to mean that the window has no such part at the moment; a part that
    // exists but is hidden is still found, and needs isVisibleTo().
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    // Strips the marks U+202A and U+202C, which keep a value left to right inside right-to-left
    // text, so that tests compare plain values. The label itself is unchanged, as text() returns a
    // copy. It finds labels only, so a button's text has to be read through find().
    QString text(const QString &name) const
    {
        const QLabel *label = find<QLabel>(name);
        return label ? label->text().remove(QChar(0x202A)).remove(QChar(0x202C)) : QStringLiteral("(missing)");
    }
    // Presses the button without mouse or focus, so it works on a window that was not shown; a
    // disabled button ignores it. The event queue is run twice so that events posted during the
    // first pass are handled too. When the button is missing, QVERIFY2 records the failure and
    // returns from this helper, not from the calling test.
    void click(const QString &name)
    {
        QAbstractButton *button = find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        button->click();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Collects the values of the rows with this name, in the order of the widget tree; several
    // rows may share a name, as the addresses do. A row must hold a label named edgeFactValue. The
    // list is empty when no such row exists, as while the details are folded.
    QStringList factValues(const QString &name) const
    {
        QStringList values;
        for (const QWidget *row : window->findChildren<QWidget *>(name)) {
            values << row->findChild<QLabel *>(QStringLiteral("edgeFactValue"))->text().remove(QChar(0x202A)).remove(QChar(0x202C));
        }
        return values;
    }

    // Members are destroyed from last to first: the window goes before the servers and the runtime
    // it was given parts of, and before the list its callback reads. Keep this order when adding
    // members.
    QStringList addresses{QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.20")};
    std::unique_ptr<EdgeRuntime> runtime;
    std::unique_ptr<EdgeServer> idle;
    std::unique_ptr<EdgeApp> window;
};

// A branch that is set up: health() expects its branch 3 and register 2 in the status card.
const QByteArray kWindowBranch = R"({"tenant_slug":"crv","branch_id":3,"cloud_token":"ct","edge_token":"et","register_id":2})";

} // namespace

// The tests share no folder or window, but the clipboard and the application's style sheet outlive
// a test. A test that depends on either must therefore set it to a known state or restore it.
class TestEdgeApp : public QObject {
    Q_OBJECT
    // The diagnostics log is pointed at the application-support folder of the moment: a
    // temporary one for the whole program, so no run writes into the user's own folder.
    test::TempAppData diagnosticsFolder;

private slots:
    // QtTest runs this before each test, and before each row of a test with data.
    void init() { Diagnostics::init(DiagnosticsRole::edge); }
    // Runs after a failed test as well, so a clock set for testing or the diagnostics state does
    // not reach the next one.
    void cleanup()
    {
        Clock::setForTesting({});
        Diagnostics::resetForTesting();
    }

    // The first address and the port; every address in the details; a changed first address
    // brings the notice, which goes when the first start address is back.
    void addresses()
    {
        test::TempAppData data;
        EdgeWindowFixture edge;
        // boundPort() is an optional; reading it directly relies on the fixture's server having
        // started.
        const QString port = QString::number(*edge.runtime->server->boundPort());
        QCOMPARE(edge.text(QStringLiteral("edgeAddress")), QStringLiteral("10.0.0.5:") + port);
        QCOMPARE(edge.text(QStringLiteral("edgeStatusText")), QStringLiteral("Running"));
        QCOMPARE(edge.text(QStringLiteral("edgeAddressHint")), QStringLiteral("Tablets on this Wi-Fi can reach this computer."));
        QVERIFY(!edge.find(QStringLiteral("edgeAddressChanged")));
        QVERIFY(edge.factValues(QStringLiteral("edgeFactAddress")).isEmpty()); // folded away
        edge.click(QStringLiteral("edgeAdvancedToggle"));
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactAddress")), edge.addresses);
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactPort")), QStringList{port});
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactVersion")), QStringList{QStringLiteral("1.0.0+8")});
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactEdgeId")), QStringList{edge.runtime->identity.edgeId});
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactFingerprint")), QStringList{edge.runtime->tls.pin});

        edge.addresses = {QStringLiteral("10.0.0.9")};
        // Clicked directly and not through the fixture's click(), which would run the event queue
        // and pass over the moment in which the button is disabled.
        QAbstractButton *refresh = edge.find<QAbstractButton>(QStringLiteral("edgeRefreshAddress"));
        refresh->click();
        QVERIFY(!edge.find<QAbstractButton>(QStringLiteral("edgeRefreshAddress"))->isEnabled()); // checking
        QCoreApplication::processEvents();
        QVERIFY(edge.find<QAbstractButton>(QStringLiteral("edgeRefreshAddress"))->isEnabled());
        QCOMPARE(edge.text(QStringLiteral("edgeAddress")), QStringLiteral("10.0.0.9:") + port);
        QVERIFY(edge.find(QStringLiteral("edgeAddressChanged")));
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactAddress")), edge.addresses); // still open

        edge.addresses = {QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.5")};
        edge.click(QStringLiteral("edgeRefreshAddress"));
        QVERIFY(!edge.find(QStringLiteral("edgeAddressChanged")));
    }

    // A code with its QR; the copy puts the QR's text on the clipboard; a code issued without a
    // network shows only the notice, and still pairs.
    void pairing()
    {
        test::TempAppData data;
        EdgeWindowFixture edge;
        // No code is issued by opening the window; it takes the button.
        QVERIFY(!edge.find(QStringLiteral("edgePairingQr")));
        edge.click(QStringLiteral("edgePairButton"));
        const QString code = edge.text(QStringLiteral("edgePairingCode"));
        QCOMPARE(code, edge.runtime->pairing.current()->code);
        QCOMPARE(code.size(), 8);
        auto *qr = edge.find<EdgePairingQr>(QStringLiteral("edgePairingQr"));
        QVERIFY(qr && qr->modules());
        QCOMPARE(qr->size(), QSize(240, 240));
        QAbstractButton *copy = edge.find<QAbstractButton>(QStringLiteral("edgeCopyButton"));
        QCOMPARE(copy->text(), QStringLiteral("Copy connection details"));
        QVERIFY(edge.find(QStringLiteral("edgeNewCodeButton")));

        edge.click(QStringLiteral("edgeCopyButton"));
        const QString copied = QGuiApplication::clipboard()->text();
        // Compared as text, so the order of the fields and the absence of spaces count. The port
        // takes %1 first, and the one call with three values then fills %2, %3 and %4 in a single
        // pass, so nothing inside a value is taken for a placeholder.
        QCOMPARE(copied, QStringLiteral("{\"v\":1,\"host\":\"10.0.0.5\",\"port\":%1,\"pin\":\"%2\",\"code\":\"%3\",\"edge_id\":\"%4\"}")
                             .arg(*edge.runtime->server->boundPort())
                             .arg(edge.runtime->tls.pin, code, edge.runtime->identity.edgeId));
        // Encoding the copied text again and comparing the modules proves that the QR holds
        // exactly that text, with no need to read the picture.
        QCOMPARE(edge.find<EdgePairingQr>(QStringLiteral("edgePairingQr"))->modules(), EdgePairingQr::encode(copied));
        QCOMPARE(edge.find<QAbstractButton>(QStringLiteral("edgeCopyButton"))->text(), QStringLiteral("Copied"));

        // A new code replaces the old one; "Copied" stays.
        edge.click(QStringLiteral("edgeNewCodeButton"));
        QVERIFY(edge.text(QStringLiteral("edgePairingCode")) != code);
        QCOMPARE(edge.find<QAbstractButton>(QStringLiteral("edgeCopyButton"))->text(), QStringLiteral("Copied"));

        // The window learns of the empty list through the next press, which still issues a code.
        edge.addresses = {};
        edge.click(QStringLiteral("edgeNewCodeButton"));
        QVERIFY(edge.find(QStringLiteral("edgeNoNetworkNotice")));
        QVERIFY(!edge.find(QStringLiteral("edgePairingQr")));
        // The QR is gone from the widget tree, while the copy button stays in it and is hidden. As
        // the window was not shown, isVisible() would be false for whatever it holds;
        // isVisibleTo() tells whether the widget would appear if the window did.
        QVERIFY(!edge.find(QStringLiteral("edgeCopyButton"))->isVisibleTo(edge.window.get()));
        QCOMPARE(edge.text(QStringLiteral("edgeAddress")), QStringLiteral("—"));
        // Redeems the code directly at the pairing object, which shows that a code without an
        // address to display is still a valid one.
        QVERIFY(edge.runtime->pairing.redeem(edge.runtime->pairing.current()->code));
    }

    // The window keeps its widgets across updates, so the keyboard focus stays where it was:
    // Space on "Show pairing code" hands the focus to the code, Tab goes on to the copy and the
    // new-code buttons, and neither of them loses the focus when pressed.
    void keyboardWalkKeepsItsPlace()
    {
        test::TempAppData data;
        EdgeWindowFixture edge;
        edge.window->show();
        // The focus checks below need an active window: without one the application reports no
        // focus widget.
        QApplication::setActiveWindow(edge.window.get());
        QVERIFY(QTest::qWaitForWindowActive(edge.window.get()));
        // Sends the key and runs the event queue twice, as click() does, so that updates and focus
        // changes are done before the next check.
        const auto press = [](QWidget *widget, Qt::Key key) {
            QTest::keyClick(widget, key);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        // A known place to begin: the walk then goes from here through refresh, pair, code, copy
        // and new code.
        auto *language = edge.find(QStringLiteral("edgeLanguageButton"));
        language->setFocus();
        press(language, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edge.find(QStringLiteral("edgeRefreshAddress")));
        press(QApplication::focusWidget(), Qt::Key_Space); // a re-read of the addresses
        QCOMPARE(QApplication::focusWidget(), edge.find(QStringLiteral("edgeRefreshAddress")));
        press(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edge.find(QStringLiteral("edgePairButton")));
        press(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), edge.find(QStringLiteral("edgePairingCode")));
        press(QApplication::focusWidget(), Qt::Key_Tab);
        // This pointer is kept to the end of the test, where it is compared with a fresh search.
        QWidget *copy = edge.find(QStringLiteral("edgeCopyButton"));
        QCOMPARE(QApplication::focusWidget(), copy);
        press(copy, Qt::Key_Space);
        QCOMPARE(edge.find<QAbstractButton>(QStringLiteral("edgeCopyButton"))->text(), QStringLiteral("Copied"));
        QCOMPARE(QApplication::focusWidget(), copy);
        press(copy, Qt::Key_Tab);
        QWidget *again = edge.find(QStringLiteral("edgeNewCodeButton"));
        QCOMPARE(QApplication::focusWidget(), again);
        const QString code = edge.text(QStringLiteral("edgePairingCode"));
        // Replacing the code must change the label's text and leave the pressed button with the
        // focus.
        press(again, Qt::Key_Space);
        QVERIFY(edge.text(QStringLiteral("edgePairingCode")) != code);
        QCOMPARE(QApplication::focusWidget(), again);
        // The same address means that the copy button was updated in place; a rebuilt one would
        // have dropped the focus on the way.
        QCOMPARE(edge.find(QStringLiteral("edgeCopyButton")), copy);
    }

    // Enter and Return press the focused button as Space does: the copy, the new code and
    // "Show pairing code".
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::newRow("copy, Return") << "edgeCopyButton" << int(Qt::Key_Return);
        QTest::newRow("copy, keypad Enter") << "edgeCopyButton" << int(Qt::Key_Enter);
        QTest::newRow("new code, Return") << "edgeNewCodeButton" << int(Qt::Key_Return);
        QTest::newRow("show pairing code, Return") << "edgePairButton" << int(Qt::Key_Return);
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        test::TempAppData data;
        EdgeWindowFixture edge;
        edge.window->show();
        QApplication::setActiveWindow(edge.window.get());
        QVERIFY(QTest::qWaitForWindowActive(edge.window.get()));
        // The copy and new-code buttons need a code that is already shown. In the row for the
        // pairing button nothing is issued beforehand, as the key press has to do that.
        if (button != QLatin1String("edgePairButton")) {
            edge.click(QStringLiteral("edgePairButton"));
        }
        // Empty in the pairing button's row, so that there "before" is an empty string and the
        // first code issued counts as a change.
        const std::optional<EdgePairingCode> shown = edge.runtime->pairing.current();
        const QString before = shown ? shown->code : QString();
        // Clears what an earlier row or test copied, so that a copy that did not happen cannot
        // pass.
        QGuiApplication::clipboard()->clear();
        QWidget *pressed = edge.find(button);
        pressed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pressed->hasFocus());
        // Enter on the number pad arrives with the keypad modifier, unlike Return, and a handler
        // that compares modifiers exactly would miss it.
        QTest::keyClick(pressed, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (button == QLatin1String("edgeCopyButton")) {
            QTRY_COMPARE(edge.find<QAbstractButton>(button)->text(), QStringLiteral("Copied"));
            QVERIFY(QGuiApplication::clipboard()->text().contains(before));
        } else {
            // Waits for the pairing object first and for the label after it, since the label may
            // follow in a later event.
            QTRY_VERIFY(edge.runtime->pairing.current() && edge.runtime->pairing.current()->code != before);
            QTRY_COMPARE(edge.text(QStringLiteral("edgePairingCode")), edge.runtime->pairing.current()->code);
        }
    }

    // "Show pairing code" by keyboard in a window shorter than the page: the code that takes the
    // focus is scrolled wholly into view, in both languages.
    void pairingCodeScrollsIntoView_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("english, 620 high") << "en" << QSize(720, 620);
        QTest::newRow("arabic, 1024x768 screen") << "ar" << QSize(720, 700);
        QTest::newRow("arabic, short") << "ar" << QSize(720, 560);
    }
    void pairingCodeScrollsIntoView()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        test::TempAppData data;
        EdgeWindowFixture edge;
        // The window starts in English, so only another language needs its menu action, found by
        // its code: "ar" gives edgeLanguage_ar.
        if (language != QLatin1String("en")) {
            edge.window->findChild<QAction *>(QStringLiteral("edgeLanguage_") + language)->trigger();
        }
        edge.window->resize(size);
        edge.window->show();
        QApplication::setActiveWindow(edge.window.get());
        QVERIFY(QTest::qWaitForWindowActive(edge.window.get()));
        QWidget *pair = edge.find(QStringLiteral("edgePairButton"));
        pair->setFocus(Qt::TabFocusReason);
        // A real key press and not click(), because the code takes the focus, and with it the
        // scrolling, on the keyboard's way through the page.
        QTest::keyClick(pair, Qt::Key_Space);
        QWidget *code = edge.find(QStringLiteral("edgePairingCode"));
        QTRY_COMPARE(QApplication::focusWidget(), code);
        auto *scroll = edge.window->findChild<QScrollArea *>();
        QWidget *viewport = scroll->viewport();
        // Maps the code's top left corner into the viewport and asks whether its full rectangle
        // fits. For example, a code 60 high at y 500 covers rows 500 to 559 and is not wholly
        // inside a viewport 540 high. It is computed anew at each call, so the waiting check below
        // follows the scrolling.
        const auto shown = [&] { return viewport->rect().contains(QRect(code->mapTo(viewport, QPoint(0, 0)), code->size())); };
        QTRY_VERIFY2(shown(), qPrintable(QStringLiteral("code at %1 in a viewport %2 high")
                                             .arg(code->mapTo(viewport, QPoint(0, 0)).y())
                                             .arg(viewport->height())));
    }

    // A focused button of the window draws the ring alone: no second focus box of the style
    // inside it, and the ring takes its room from the padding, not from the label.
    void focusIsTheRingAlone()
    {
        test::TempAppData data;
        EdgeWindowFixture edge;
        edge.click(QStringLiteral("edgePairButton"));
        // The rule may stand in the window's style sheet or in the button's own, so both are
        // searched together.
        for (const char *name : {"edgeNewCodeButton", "edgePairButton", "edgeAdvancedToggle"}) {
            QVERIFY2((edge.window->styleSheet() + edge.find(QString::fromLatin1(name))->styleSheet()).contains(QStringLiteral("outline: none")),
                     name);
        }
        auto *again = edge.find<QPushButton>(QStringLiteral("edgeNewCodeButton"));
        // The ring's 2 pixels and the padding of 4 and 10 add up to 6 above and below the label
        // and 12 at its sides. Both rules are matched as text, so writing them with other spacing
        // fails the test even if the look stays the same.
        QVERIFY(again->styleSheet().contains(QStringLiteral(":focus { border: 2px solid")));
        QVERIFY(again->styleSheet().contains(QStringLiteral("padding: 4px 10px")));
    }

    // The copy and new-code buttons sit side by side, and one under the other when the window
    // is too narrow for both.
    void pairingButtonsWrapWhenNarrow()
    {
        test::TempAppData data;
        EdgeWindowFixture edge;
        edge.click(QStringLiteral("edgePairButton"));
        edge.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(edge.window.get()));
        QWidget *copy = edge.find(QStringLiteral("edgeCopyButton"));
        QWidget *again = edge.find(QStringLiteral("edgeNewCodeButton"));
        // Positions are taken in the window's coordinates, so they can be compared whatever the
        // buttons' parents are.
        const auto at = [&](QWidget *button) { return button->mapTo(edge.window.get(), QPoint(0, 0)); };
        edge.window->resize(600, 900);
        // In one row the second button's top lies above the first one's bottom; the next check
        // makes sure that they do not lie on top of each other. The layout may settle after the
        // resize, hence the waiting form.
        QTRY_VERIFY(at(again).y() < at(copy).y() + copy->height()); // side by side
        QVERIFY(at(again).x() != at(copy).x());
        // Measured while the buttons are side by side, before the window shrinks. With widths of
        // 200 and 150, for example, the window becomes 350 wide, and its paddings take part of
        // that.
        const int together = copy->width() + again->width();
        edge.window->resize(together, 900); // the card's paddings leave less than both
        QTRY_VERIFY(at(again).y() >= at(copy).y() + copy->height()); // one under the other
    }

    // Needs no window and no folder. A QR code holds at most 2953 bytes even at its lowest
    // correction level, so 3000 characters cannot be encoded: encode() gives an empty result, and
    // a widget made from such a text has no modules.
    void qrOfTextTooLong()
    {
        QVERIFY(!EdgePairingQr::encode(QString(3000, QLatin1Char('x'))));
        EdgePairingQr qr(QString(3000, QLatin1Char('x')));
        QVERIFY(!qr.modules());
        // The text is 7 bytes long, which is exactly what version 1 takes at level H, and version
        // 1 is 21 modules wide. One more character would need a larger version.
        const auto modules = EdgePairingQr::encode(QStringLiteral("{\"v\":1}"));
        QVERIFY(modules && modules->size == 21); // version 1 holds it at level H
        qr.grab(); // paints the fallback text without failing
    }

    // Arabic turns the window right to left at once; values stay left to right; the choice is
    // kept in the preferences.
    void language()
    {
        test::TempAppData data;
        EdgeWindowFixture edge(kWindowBranch);
        QCOMPARE(edge.window->layoutDirection(), Qt::LeftToRight);
        QAction *arabic = edge.window->findChild<QAction *>(QStringLiteral("edgeLanguage_ar"));
        QVERIFY(arabic && !arabic->isChecked());
        arabic->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(edge.window->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(edge.window->language(), QStringLiteral("ar"));
        QCOMPARE(edge.text(QStringLiteral("edgeStatusText")), QStringLiteral("يعمل"));
        // The address is laid out left to right on its own, although the window around it has
        // turned.
        QCOMPARE(edge.find(QStringLiteral("edgeAddress"))->layoutDirection(), Qt::LeftToRight);
        QVERIFY(edge.window->findChild<QAction *>(QStringLiteral("edgeLanguage_ar"))->isChecked());
        // The whole file is compared, so a further preference written at the same time would fail
        // here.
        QCOMPARE(*readDeviceFile(EdgePaths::preferencesFile()), QByteArray("{\"language\":\"ar\"}"));
    }

    // Devices newest first, a revoked one marked and not counted.
    void devices()
    {
        test::TempAppData data;
        // Builds one entry of the devices file. For a device that is not revoked the key
        // revoked_at is left out, not written as null.
        const auto device = [](const char *id, const char *name, const char *paired, const char *revoked = nullptr) {
            Json json{{"device_id", id}, {"name", name}, {"token_hash", std::string(64, 'a')}, {"paired_at", paired}};
            if (revoked) {
                json["revoked_at"] = revoked;
            }
            return json;
        };
        // Written before the fixture so that the edge finds it at its start. The entries are out
        // of order on purpose of the check: paired on the 3rd, 5th and 4th, they must appear as
        // 5th, 4th, 3rd.
        writeEdgeFile(EdgePaths::devicesFile(),
                      dumpJson(Json::array({device("dev_0123456789abcdef", "Terrace", "2026-03-03T07:04:00Z"),
                                            device("dev_1111111111111111", "", "2026-03-05T07:04:00Z"),
                                            device("dev_2222222222222222", "Bar", "2026-03-04T07:04:00Z",
                                                   "2026-03-06T07:04:00Z")})));
        EdgeWindowFixture edge;
        // Three devices are listed, and the revoked one is not counted.
        QCOMPARE(edge.text(QStringLiteral("edgeDeviceCount")), QStringLiteral("2"));
        QStringList names;
        QStringList states;
        // The labels come in the order of the widget tree, which stands here for the order of the
        // rows.
        for (const QLabel *label : edge.window->findChildren<QLabel *>(QStringLiteral("edgeDeviceName"))) {
            names << label->text();
        }
        for (const QLabel *label : edge.window->findChildren<QLabel *>(QStringLiteral("edgeDeviceState"))) {
            states << label->text();
        }
        // The newest device has an empty name and is listed under a general text in its place.
        QCOMPARE(names, (QStringList{QStringLiteral("Connected tablets"), QStringLiteral("Bar"), QStringLiteral("Terrace")}));
        QCOMPARE(states, (QStringList{QStringLiteral("Connected"), QStringLiteral("Removed"), QStringLiteral("Connected")}));
        // A long id is cut to an ellipsis and its last six characters; one of eight characters
        // stays whole.
        QCOMPARE(EdgeApp::shortId(QStringLiteral("dev_0123456789abcdef")), QStringLiteral("…abcdef"));
        QCOMPARE(EdgeApp::shortId(QStringLiteral("dev_1234")), QStringLiteral("dev_1234"));
        // The time is built as local time, so the expected text is the same in whatever time zone
        // the test runs.
        QCOMPARE(EdgeApp::stamp(QDateTime(QDate(2026, 3, 5), QTime(7, 4), Qt::LocalTime)), QStringLiteral("2026-03-05 07:04"));
    }

    // With no devices file the list is empty: a count of 0, no rows, and the hint on how to
    // connect the first tablet.
    void noDevices()
    {
        test::TempAppData data;
        EdgeWindowFixture edge;
        QCOMPARE(edge.text(QStringLiteral("edgeDeviceCount")), QStringLiteral("0"));
        QVERIFY(edge.window->findChildren<QLabel *>(QStringLiteral("edgeDeviceName")).isEmpty());
        // A running server offers the code the hint points to.
        QVERIFY(edge.runtime->server->boundPort());
        QCOMPARE(edge.text(QStringLiteral("edgeDevicesHint")), QStringLiteral("Use the pairing code above to connect the first one."));
    }

    // The status card: not set up, or the branch, till, waiting and held orders.
    void health()
    {
        // One folder serves both fixtures. The inner block ends the first edge before the order
        // files are written, and the second edge then starts with them in place.
        test::TempAppData data;
        {
            EdgeWindowFixture edge;
            QVERIFY(edge.find(QStringLiteral("edgeNotConfigured")));
            QVERIFY(!edge.find(QStringLiteral("edgeFactBranch")));
        }
        // The two orders differ in their id and state alone. The queued one is waiting and held,
        // the confirmed one is held but no longer waiting, which gives 1 pending and 2 in the
        // store.
        EdgeOrder order;
        order.uuid = QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e");
        order.branchId = 3;
        order.type = QStringLiteral("takeaway");
        order.placedAt = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        order.items = {EdgeOrderItem{1, 1, std::nullopt, false, Json::object()}};
        order.state = EdgeOrderSyncState::queued;
        writeEdgeFile(EdgePaths::orderFile(order.uuid), dumpJson(order.toJson()));
        order.uuid = QStringLiteral("7a1b2c3d-4e5f-4a6b-9c7d-8e9f0a1b2c3d");
        order.state = EdgeOrderSyncState::confirmed;
        writeEdgeFile(EdgePaths::orderFile(order.uuid), dumpJson(order.toJson()));
        EdgeWindowFixture edge(kWindowBranch);
        QVERIFY(!edge.find(QStringLiteral("edgeNotConfigured")));
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactBranch")), QStringList{QStringLiteral("3")});
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactRegister")), QStringList{QStringLiteral("2")});
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactPending")), QStringList{QStringLiteral("1")});
        QCOMPARE(edge.factValues(QStringLiteral("edgeFactStore")), QStringList{QStringLiteral("2")});
    }

    // A server that did not start: "Not running" and the default port, and no pairing code (a
    // code from an edge that does not serve can never pair), nor a hint that sends the user to
    // one; the offline hint when it never tried; when it tried and another program holds its
    // port, that reason alone, in the window's language, saying that the address is not this
    // one's, and no address shown as its own.
    void serverNotRunning_data()
    {
        // The reason is spelled out in full, with %1 for the port, which is known only once the
        // holding server runs.
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        QTest::newRow("never started") << false << "en" << QString();
        QTest::newRow("port in use") << true << "en"
                                     << "The connection point did not start: port %1 is in use by another program. The address of this "
                                        "computer at that port reaches that program, not this connection point: tablets cannot connect "
                                        "here, and no pairing code can be given until the port is free.";
        QTest::newRow("port in use, arabic")
            << true << "ar"
            << "لم تبدأ نقطة الاتصال: المنفذ %1 يستخدمه برنامج آخر. عنوان هذا الحاسوب على ذلك المنفذ يوصل إلى ذلك البرنامج لا إلى نقطة "
               "الاتصال هذه: لا يمكن للأجهزة اللوحية الاتصال هنا، ولا يمكن إعطاء رمز ربط حتى يتحرر المنفذ.";
    }
    void serverNotRunning()
    {
        QFETCH(bool, portTaken);
        QFETCH(QString, language);
        QFETCH(QString, reason);
        test::TempAppData data;
        // The port of a server that runs: a second one cannot have it.
        EdgeWindowFixture holder;
        QVERIFY(holder.runtime->server->boundPort());
        const quint16 busy = *holder.runtime->server->boundPort();
        // This fixture's own edge starts normally on another port; the window watches the second
        // server. One flag both picks the busy port and asks for the start that must fail.
        EdgeWindowFixture edge({}, portTaken ? busy : quint16(9999), portTaken);
        if (language != QLatin1String("en")) {
            edge.window->findChild<QAction *>(QStringLiteral("edgeLanguage_") + language)->trigger();
            QCoreApplication::processEvents();
        }
        // Short texts are looked up by key, so rewording them does not break the test; the failure
        // text is compared word for word.
        QCOMPARE(edge.text(QStringLiteral("edgeStatusText")), AppLocalizations(language).t(QStringLiteral("edge.offline")));
        // The server that was not started was given port 9999, yet the window shows the default
        // port 8788: it does not present the given port as one in use.
        QCOMPARE(edge.text(QStringLiteral("edgeAddress")), portTaken ? QStringLiteral("—") : QStringLiteral("10.0.0.5:8788"));
        auto *hint = edge.find<QLabel>(QStringLiteral("edgeAddressHint"));
        // The hint and the failure exclude each other: one is visible exactly when the other is
        // not. Both labels exist in either case, so their visibility is what has to be checked.
        QCOMPARE(hint->isVisibleTo(edge.window.get()), !portTaken);
        if (!portTaken) {
            QCOMPARE(edge.text(QStringLiteral("edgeAddressHint")), AppLocalizations(language).t(QStringLiteral("edge.offline_hint")));
        }
        auto *failure = edge.find<QLabel>(QStringLiteral("edgeStartFailure"));
        QCOMPARE(failure->isVisibleTo(edge.window.get()), portTaken);
        if (portTaken) {
            QCOMPARE(failure->text(), reason.arg(busy));
        }
        QVERIFY(!edge.find(QStringLiteral("edgePairButton"))->isVisibleTo(edge.window.get()));
        QCOMPARE(edge.text(QStringLiteral("edgePairUnavailable")), AppLocalizations(language).t(QStringLiteral("edge.pair_unavailable")));
        // The device list is empty here too, but the hint would send the user to a pairing code
        // that cannot be given.
        QVERIFY(!edge.find(QStringLiteral("edgeDevicesHint")));
    }

    // The pairing code takes the keyboard without a text caret (nothing can be typed into it),
    // and Ctrl+A, Ctrl+C still copy it.
    void pairingCodeCopiesWithoutCaret()
    {
        test::TempAppData data;
        EdgeWindowFixture edge;
        edge.window->show();
        QApplication::setActiveWindow(edge.window.get());
        QVERIFY(QTest::qWaitForWindowActive(edge.window.get()));
        edge.click(QStringLiteral("edgePairButton"));
        auto *code = edge.find<QLabel>(QStringLiteral("edgePairingCode"));
        code->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(code->hasFocus());
        // Selecting by keyboard through Qt's text flags would bring the caret with it, so the
        // label must answer Ctrl+A and Ctrl+C without those flags.
        QVERIFY(!(code->textInteractionFlags() & (Qt::TextSelectableByKeyboard | Qt::TextEditable)));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(code, Qt::Key_C, Qt::ControlModifier);
        // The direction marks are taken off both sides, as text() has already removed them from
        // the label's value.
        QCOMPARE(QGuiApplication::clipboard()->text().remove(QChar(0x202A)).remove(QChar(0x202C)),
                 edge.text(QStringLiteral("edgePairingCode")));
    }

    // "Copy connection details" is outlined as a button while another control has the focus,
    // under the application's theme.
    void copyButtonIsOutlined()
    {
        test::TempAppData data;
        qApp->setStyleSheet(corvaneStyleSheet());
        // The style sheet belongs to the whole application, so the guard resets it even when a
        // check returns early. As it is declared before the fixture, it runs after the window is
        // gone.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        EdgeWindowFixture edge;
        edge.click(QStringLiteral("edgePairButton"));
        edge.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(edge.window.get()));
        auto *copy = edge.find<QPushButton>(QStringLiteral("edgeCopyButton"));
        QTRY_VERIFY(copy->isVisible());
        // With the focus the button would show its ring, and the outline could not be told from
        // it.
        QVERIFY(!copy->hasFocus());
        const QImage image = copy->grab().toImage();
        // Compares the outermost column with column 4, a little further in. Half the height keeps
        // the samples away from the corners. Equal colours would mean that no outline can be seen.
        const QColor edgeColour = image.pixelColor(0, image.height() / 2);
        const QColor inside = image.pixelColor(4, image.height() / 2);
        QVERIFY2(edgeColour != inside, qPrintable(edgeColour.name() + QLatin1Char(' ') + inside.name()));
    }

    // A fact's value stands on its caption's baseline, though an Arabic caption's font is taller.
    void factsShareTheirBaseline_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << "en";
        QTest::newRow("arabic") << "ar";
    }
    void factsShareTheirBaseline()
    {
        QFETCH(QString, language);
        test::TempAppData data;
        EdgeWindowFixture edge(kWindowBranch);
        edge.window->findChild<QAction *>(QStringLiteral("edgeLanguage_") + language)->trigger();
        QCoreApplication::processEvents();
        edge.click(QStringLiteral("edgeAdvancedToggle"));
        edge.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(edge.window.get()));
        // Lays out the text as one line in the label's font and adds its ascent to the top of the
        // label's contents, in window coordinates: a top at 100 and an ascent of 11.6 give 112. It
        // counts from the top, so it holds for labels that draw their text from there.
        const auto baseline = [&](QLabel *label) {
            QTextLayout layout(label->text(), label->font());
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            return label->mapTo(edge.window.get(), QPoint(0, 0)).y() + label->contentsRect().top() + qRound(line.ascent());
        };
        // Takes the rows and leaves out the value labels inside them: edgeFactPort matches,
        // edgeFactValue does not.
        const QList<QWidget *> rows = edge.window->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^edgeFact(?!Value)")));
        // Without a lower bound the loop below would pass on an empty list, for example when the
        // details had not opened.
        QVERIFY(rows.size() >= 6);
        for (QWidget *row : rows) {
            const QList<QLabel *> labels = row->findChildren<QLabel *>();
            // A caption and a value; a further label in a row would make the comparison of the
            // first two unsound.
            QCOMPARE(labels.size(), 2);
            // One pixel of difference is allowed, as ascents are rounded and the two fonts may
            // differ.
            QVERIFY2(std::abs(baseline(labels[0]) - baseline(labels[1])) <= 1, qPrintable(row->objectName()));
        }
    }
};

// The tests make widgets, which need a QApplication. The .moc file has to be included after the
// class, because a class with Q_OBJECT that is declared in a .cpp file gets its meta-object code
// that way.
CORVANE_TEST_MAIN(TestEdgeApp, QApplication)
#include "test_edge_app.moc"
