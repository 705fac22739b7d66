/*
 * Checks what reaches the diagnostics log when an event handler throws and when Qt reports a
 * message. One test posts an event to an object that throws and reads the log after delivery; the
 * other sends messages of several kinds through the installed hooks and expects either one tagged
 * entry or an empty log.
 */
#include "app/error_hooks.h"
#include "core/diagnostics.h"
#include "support/temp_app_data.h"

#include <QLoggingCategory>
#include <QTest>

using namespace corvane;

namespace {
// Throws only on QEvent::User, so other events sent to the object are handled as usual.
class Throwing : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("handler failed");
        }
        return QObject::event(e);
    }
};

Q_LOGGING_CATEGORY(qpaCategory, "qt.qpa.xcb")
} // namespace

class TestErrorHooks : public QObject {
    Q_OBJECT

private slots:
    void init() { Diagnostics::init(); }
    void cleanup() { Diagnostics::resetForTesting(); }

    void exceptionFromHandlerIsLoggedAndProcessGoesOn()
    {
        test::TempAppData data;
        // Started again now that the temporary data is in place, since init() ran before it
        // existed.
        Diagnostics::init();
        Throwing target;
        // The event queue takes ownership of the event and deletes it, hence the plain `new`.
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        const QString log = QString::fromUtf8(data.read("corvane-diagnostics.log"));
        QVERIFY(log.contains(QStringLiteral(" pos uncaught\nhandler failed\n")));
    }

    void toolkitReports_data()
    {
        QTest::addColumn<int>("kind"); // 0 critical, 1 platform warning, 2 plain warning
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expectedTag"); // empty: nothing logged
        QTest::newRow("critical") << 0 << "layout broke" << "tessel";
        // Critical like the row above, yet this message is expected to be dropped.
        QTest::newRow("keyboard out of step") << 0 << "key already pressed" << "";
        QTest::newRow("platform") << 1 << "display gone" << "platform";
        QTest::newRow("ordinary warning") << 2 << "just a warning" << "";
    }
    void toolkitReports()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, expectedTag);
        test::TempAppData data;
        Diagnostics::init();
        installToolkitErrorHooks();
        const QByteArray text = message.toUtf8();
        if (kind == 0) {
            qCritical("%s", text.constData());
        } else if (kind == 1) {
            qCWarning(qpaCategory, "%s", text.constData());
        } else {
            qWarning("%s", text.constData());
        }
        const QString log = QString::fromUtf8(data.read("corvane-diagnostics.log"));
        if (expectedTag.isEmpty()) {
            // The whole log must be empty, so starting diagnostics may not write an entry of its
            // own either.
            QVERIFY(log.isEmpty());
        } else {
            QVERIFY(log.contains(QStringLiteral(" pos %1\n%2\n").arg(expectedTag, message)));
        }
    }
};

// Written out because the tests run under CorvaneApplication: events are delivered through the
// application object, and the exception test depends on that.
int main(int argc, char **argv)
{
    CorvaneApplication app(argc, argv);
    TestErrorHooks test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_error_hooks.moc"
