// Every text key the sources hand to the text table as a literal has its Arabic (the reading of
// the sources is in untranslated_texts.h). Keys kept in tables or built at run time are out of
// its reach.

#include "ui/l10n/app_localizations.h"
#include "untranslated_texts.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTest>

using namespace corvane;

class TestUntranslatedTexts : public QObject {
    Q_OBJECT

private slots:
    // The reading of sources itself, on small pieces of code.
    void readsKeysAsTheCodeWritesThem_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("keys");
        for (const test::TextKeyCase &row : test::textKeyReadingCases()) {
            QTest::newRow(row.name) << row.code << row.keys;
        }
    }
    void readsKeysAsTheCodeWritesThem()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, keys);
        QStringList found;
        for (const test::FoundKey &key : test::literalKeysOf(code)) {
            found << key.key;
        }
        QCOMPARE(found, keys);
    }

    // A key with no Arabic shows its English text in the Arabic till.
    void everyLiteralKeyHasItsArabic()
    {
        const QString root = QStringLiteral(CORVANE_SOURCE_DIR "/src");
        QVERIFY2(QFile::exists(root), qPrintable(root));
        QHash<QString, QString> sources;
        for (QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            sources.insert(it.filePath().mid(root.size() - 3), QString::fromUtf8(file.readAll()));
        }
        const std::vector<test::FoundKey> keys = test::literalKeysOfTree(sources);
        QVERIFY(keys.size() > 1000); // the reading found the till's texts at all
        const QStringList arabicKeys = textTableKeys(QStringLiteral("ar"));
        const QSet<QString> arabic(arabicKeys.begin(), arabicKeys.end());
        QStringList missing;
        for (const test::FoundKey &found : keys) {
            if (!arabic.contains(found.key)) {
                missing << QStringLiteral("%1:%2: %3").arg(found.file).arg(found.line).arg(found.key);
            }
        }
        missing.sort();
        for (const QString &line : std::as_const(missing)) {
            qWarning().noquote() << "no Arabic for" << line; // the whole list (a failure's message is cut short)
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 keys without Arabic, listed above").arg(missing.size())));
    }
};

QTEST_MAIN(TestUntranslatedTexts)
#include "test_untranslated_texts.moc"
