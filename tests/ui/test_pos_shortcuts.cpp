#include "data/shortcuts/shortcuts.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/shortcuts/pos_shortcut_host.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;

namespace {

// A window with the register layout (a button and a note field) inside the shortcut host and
// one button outside it; the default bindings (nobody signed in).
struct Register {
    test::TempAppData data;
    ProviderContainer c;
    QWidget window;
    QPushButton *outside = nullptr;
    QPushButton *product = nullptr;
    QLineEdit *note = nullptr;
    std::vector<PosIntent> registerActions;
    int pays = 0;
    int kitchens = 0;

    Register()
    {
        auto *layout = new QVBoxLayout(&window);
        outside = new QPushButton(QStringLiteral("Home"));
        layout->addWidget(outside);
        auto *registerLayout = new QWidget;
        auto *inner = new QVBoxLayout(registerLayout);
        product = new QPushButton(QStringLiteral("Tea"));
        note = new QLineEdit;
        inner->addWidget(product);
        inner->addWidget(note);
        auto actions = posShortcutActions(c, [this](PosIntent intent) { registerActions.push_back(intent); });
        layout->addWidget(new PosShortcutHost(c, std::move(actions), registerLayout));
        window.show();
        QApplicationPrivateActivate();
    }
    void QApplicationPrivateActivate()
    {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    void publish(const void *owner)
    {
        c.read(posRegisterHandlersProvider)->publish(owner, [this]() { ++pays; }, [this]() { ++kitchens; });
    }
};

} // namespace

class TestPosShortcuts : public QObject {
    Q_OBJECT

private slots:
    // The control with the keyboard goes (hidden by what it did: a chip after a table was
    // picked), with or without a dialog open meanwhile: the keyboard stays in the register, not
    // on the first control before it (the top bar's menu button). A control outside that the
    // user moved to keeps it.
    void keyboardStaysWhenItsControlGoes_data()
    {
        QTest::addColumn<bool>("underDialog");
        QTest::newRow("in the window") << false;
        QTest::newRow("under a dialog") << true;
    }
    void keyboardStaysWhenItsControlGoes()
    {
        QFETCH(bool, underDialog);
        Register r;
        r.note->setFocus(Qt::TabFocusReason); // the last control: next comes the one outside
        QTRY_COMPARE(QApplication::focusWidget(), r.note);
        const auto inRegister = [&r] {
            QWidget *focus = QApplication::focusWidget();
            return focus && focus != r.outside && focus->window() == &r.window;
        };
        if (underDialog) {
            QDialog dialog(&r.window);
            dialog.setModal(true);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            r.note->hide();
            dialog.accept();
            r.QApplicationPrivateActivate(); // as the window manager does once the dialog goes
        } else {
            r.note->hide();
        }
        QTRY_VERIFY2(inRegister(), QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "no focus");
        QTest::qWait(0);
        QVERIFY(inRegister());
        r.outside->setFocus(Qt::TabFocusReason);
        QTest::qWait(0);
        QCOMPARE(QApplication::focusWidget(), r.outside);
    }

    // What a key press does in the register, by where the focus is and what the totals panel
    // lent.
    void keyPresses_data()
    {
        QTest::addColumn<QString>("focus");     // product, note or outside
        QTest::addColumn<bool>("published");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("outcome");   // pay, kitchen, drawer, tables, customer or none
        QTest::newRow("F12 pays") << "product" << true << int(Qt::Key_F12) << 0 << "pay";
        QTest::newRow("Ctrl+K sends to the kitchen") << "product" << true << int(Qt::Key_K) << int(Qt::ControlModifier) << "kitchen";
        QTest::newRow("Ctrl+Shift+K does not") << "product" << true << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::ShiftModifier) << "none";
        QTest::newRow("F10 opens the drawer") << "product" << false << int(Qt::Key_F10) << 0 << "drawer";
        QTest::newRow("F4 opens the tables") << "product" << false << int(Qt::Key_F4) << 0 << "tables";
        QTest::newRow("F3 picks a customer") << "product" << false << int(Qt::Key_F3) << 0 << "customer";
        QTest::newRow("F9 is bound to nothing") << "product" << true << int(Qt::Key_F9) << 0 << "none";
        QTest::newRow("F12 with an empty cart") << "product" << false << int(Qt::Key_F12) << 0 << "none";
        QTest::newRow("F12 in the note field") << "note" << true << int(Qt::Key_F12) << 0 << "none";
        QTest::newRow("F10 in the note field") << "note" << true << int(Qt::Key_F10) << 0 << "none";
        QTest::newRow("F12 outside the register") << "outside" << true << int(Qt::Key_F12) << 0 << "none";
    }
    void keyPresses()
    {
        QFETCH(QString, focus);
        QFETCH(bool, published);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, outcome);
        Register r;
        int owner = 0;
        if (published) {
            r.publish(&owner);
        }
        QWidget *target = focus == "note" ? static_cast<QWidget *>(r.note) : focus == "outside" ? r.outside : r.product;
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QString happened = QStringLiteral("none");
        if (r.pays) happened = "pay";
        if (r.kitchens) happened = "kitchen";
        if (!r.registerActions.empty()) {
            const PosIntent intent = r.registerActions.front();
            happened = intent == PosIntent::drawer ? "drawer" : intent == PosIntent::tables ? "tables" : "customer";
        }
        QCOMPARE(happened, outcome);
        QVERIFY(r.pays + r.kitchens + int(r.registerActions.size()) <= 1);
    }

    void autoRepeatRunsAgainAndReleaseEndsIt()
    {
        Register r;
        int panel = 0, otherPanel = 0;
        r.publish(&panel);
        r.product->setFocus();
        QTest::keyPress(r.product, Qt::Key_F12);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(r.product, &repeat);
        QCOMPARE(r.pays, 2);

        r.c.read(posRegisterHandlersProvider)->release(&otherPanel);
        QTest::keyClick(r.product, Qt::Key_F12);
        QCOMPARE(r.pays, 3);
        r.c.read(posRegisterHandlersProvider)->release(&panel);
        QTest::keyClick(r.product, Qt::Key_F12);
        QCOMPARE(r.pays, 3);
    }

    // Text typed while the register itself has the keyboard (as it takes it when shown, after
    // a session was opened) goes to its first stop, the search field, not nowhere.
    void typingOnTheRegisterGoesToItsSearch()
    {
        Register r;
        auto *host = r.window.findChild<PosShortcutHost *>();
        QWidget::setTabOrder(host, r.note); // the register's first stop: the menu's search field
        host->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(host));
        QTest::keyClicks(host, QStringLiteral("Te"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a"));
        QCOMPARE(r.note->text(), QStringLiteral("Tea"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(r.note));
        int panel = 0;
        r.publish(&panel);
        host->setFocus();
        QTest::keyClick(host, Qt::Key_F12); // the shortcuts still act
        QCOMPARE(r.pays, 1);
        QCOMPARE(r.note->text(), QStringLiteral("Tea"));
    }

    void theHostTakesTheFocusWhenShown()
    {
        Register r;
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), QStringLiteral("POS shortcuts"));
        int panel = 0;
        r.publish(&panel);
        QTest::keyClick(focus, Qt::Key_F12);
        QCOMPARE(r.pays, 1);
    }
};

CORVANE_TEST_MAIN(TestPosShortcuts, QApplication)
#include "test_pos_shortcuts.moc"
