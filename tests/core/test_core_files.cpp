/*
 * Checks the device file helpers and the diagnostics log on temporary app data. The file test
 * writes, replaces and removes one path; the log tests cover the silence before init, the layout
 * of an entry for each role, and the move of a full log to ".1". Diagnostics and the clock are
 * process-wide state, so cleanup resets both after each test.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "core/paths.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace corvane;

class TestCoreFiles : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        Diagnostics::resetForTesting();
        Clock::setForTesting({});
    }

    void deviceFileWriteIsWholeAndPrivateWhenAsked()
    {
        test::TempAppData data;
        // The test does not create "sub" itself; the first write has to succeed without it.
        const QString path = appFilePath(QStringLiteral("sub/corvane_x"));
        // Longer than the second text on purpose: if the old content were not fully replaced, its
        // tail would show in the comparison below.
        QVERIFY(writeDeviceFile(path, "first version, longer"));
        QVERIFY(writeDeviceFile(path, "second", FileMode::Private));
        QCOMPARE(*readDeviceFile(path), QByteArray("second"));
        // The file already existed without the private mode, so replacing it must also leave it
        // unreadable for group and others.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QVERIFY(removeDeviceFile(path));
        QVERIFY(!readDeviceFile(path));
        QVERIFY(removeDeviceFile(path)); // already gone
    }

    void logBeforeInitWritesNothing()
    {
        test::TempAppData data;
        Diagnostics::record(QStringLiteral("boom"), QString(), QStringLiteral("t"));
        QVERIFY(!Diagnostics::logPath());
        QVERIFY(!data.exists(QStringLiteral("corvane-diagnostics.log")));
    }

    void entryFormat_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("roleName");
        QTest::newRow("till") << int(DiagnosticsRole::pos) << "corvane-diagnostics.log" << "pos";
        QTest::newRow("display") << int(DiagnosticsRole::customerDisplay) << "corvane-display-diagnostics.log"
                                 << "customerDisplay";
        QTest::newRow("edge") << int(DiagnosticsRole::edge) << "corvane-edge-diagnostics.log" << "edge";
    }
    void entryFormat()
    {
        QFETCH(int, role);
        QFETCH(QString, file);
        QFETCH(QString, roleName);
        test::TempAppData data;
        // A fixed time with milliseconds lets the header lines be compared as whole strings.
        Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 123)); });
        Diagnostics::init(DiagnosticsRole(role));
        QCOMPARE(*Diagnostics::logPath(), data.dir() + "/" + file);
        QStringList stack;
        // More frames than an entry keeps: of these 40 only the first 12 are expected in the log.
        for (int i = 1; i <= 40; ++i) {
            stack << QStringLiteral("#%1 frame").arg(i);
        }
        Diagnostics::record(QStringLiteral("Bad state"), stack.join('\n'), QStringLiteral("uncaught"));
        Diagnostics::note(QStringLiteral("hello"));
        const QStringList lines = QString::fromUtf8(data.read(file)).split('\n');
        QCOMPARE(lines[0], QStringLiteral("--- 2026-03-01T14:05:09.123 v1.0.0+8 %1 uncaught").arg(roleName));
        QCOMPARE(lines[1], QStringLiteral("Bad state"));
        QCOMPARE(lines[2], QStringLiteral("#1 frame"));
        QCOMPARE(lines[13], QStringLiteral("#12 frame"));
        QCOMPARE(lines[14], QStringLiteral("--- 2026-03-01T14:05:09.123 v1.0.0+8 %1 note").arg(roleName));
        QCOMPARE(lines[15], QStringLiteral("hello"));
        // Header, message and 12 frames make 14 lines, the note adds 2, and split() yields an
        // empty string after the final line feed.
        QCOMPARE(lines.size(), 17); // the last line ends with a line feed
    }

    void rotation()
    {
        test::TempAppData data;
        Diagnostics::init();
        const QString log = QStringLiteral("corvane-diagnostics.log");
        // Exactly at the limit, which does not rotate yet. The size is checked before writing, so
        // this note takes the file past the limit and the next one triggers the move.
        data.write(log, QByteArray(Diagnostics::kRotateBytes, 'a'));
        Diagnostics::note(QStringLiteral("at the limit"));
        QVERIFY(!data.exists(log + ".1"));
        QVERIFY(data.read(log).size() > Diagnostics::kRotateBytes);

        Diagnostics::note(QStringLiteral("over the limit"));
        QVERIFY(data.exists(log + ".1"));
        // The entry that crossed the limit stays with the old log; only the one after it opens the
        // new file.
        QVERIFY(data.read(log + ".1").endsWith("at the limit\n"));
        QVERIFY(data.read(log).startsWith("--- "));
        QVERIFY(data.read(log).endsWith("over the limit\n"));

        // A second rotation replaces the previous generation, even a read-only one.
        data.write(log, QByteArray(Diagnostics::kRotateBytes + 1, 'b'));
        QFile::setPermissions(data.file(log + ".1"), QFile::ReadOwner);
        Diagnostics::note(QStringLiteral("third"));
        // The old log now sits in ".1", which therefore no longer holds the entry from the first
        // rotation.
        QVERIFY(data.read(log + ".1").startsWith("bbbb"));
        QVERIFY(data.read(log).endsWith("third\n"));
        // Small enough to show that the long run of "b" was moved away and not copied.
        QVERIFY(data.read(log).size() < 200);
    }
};

CORVANE_TEST_MAIN(TestCoreFiles, QCoreApplication)
#include "test_core_files.moc"
