/*
 * Checks how the till's printer list and receipt design are read, saved and published. Rows come
 * from the _data slot that Qt Test runs before the test of the same name. Tests that touch the
 * disk create a TempAppData first, then write raw text into it or go through the stores, and
 * compare what the store reads back. Provider tests change state through a notifier and look at
 * both the container and the file, including which of the two changes first. Tests of parsing and
 * lookup rules alone need no TempAppData.
 */
#include "data/printing/printer_config.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

using namespace corvane;

namespace {

// The raw-text tests depend on this being the very file that PrinterStore loads. With another
// name, the bad-content rows would pass merely because no file was found.
const QString kFile = QStringLiteral("corvane_printers.json");

// Text that is not JSON makes value() throw, so a typo in a test row ends the test instead of
// quietly giving a printer full of defaults.
ReceiptPrinter readPrinter(const QByteArray &json)
{
    return ReceiptPrinter::fromJson(parseJson(json).value());
}

// Only these three fields are set. The rest keep the struct's defaults, which
// fileTextIsCompactInKeyOrder spells out: cashier, network, port 9100, 576 dots, active.
ReceiptPrinter networkPrinter(const QString &id, const QString &name, const QString &host = QStringLiteral("10.0.0.9"))
{
    ReceiptPrinter p;
    p.id = id;
    p.name = name;
    p.host = host;
    return p;
}

// Keeps the list's order and its duplicates, so one comparison of names checks content and
// position together.
QStringList namesOf(const std::vector<ReceiptPrinter> &printers)
{
    QStringList names;
    for (const auto &p : printers) {
        names << p.name;
    }
    return names;
}

} // namespace

// The slots share no members. Each one that needs stored files or a container builds its own, so a
// slot can be run alone or moved without changing the others.
class TestPrinterConfig : public QObject {
    Q_OBJECT

private slots:
    void unreadableFileGivesNoPrinters_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("port as text") << QByteArray(R"([{"id":"a","name":"Bar","port":"9100"}])");
        // The first printer would be valid by itself. Text in the second one's active field
        // rejects the whole file, so the result is no printers and not a list with just Bar.
        QTest::newRow("bad second printer keeps nothing")
            << QByteArray(R"([{"id":"a","name":"Bar"},{"id":"b","active":"yes"}])");
        QTest::newRow("host a number") << QByteArray(R"([{"host":10}])");
        // One text item among numbers is enough to reject the file; the "2" is not converted.
        QTest::newRow("category id as text") << QByteArray(R"([{"categoryIds":[1,"2"]}])");
        QTest::newRow("categoryIds not a list") << QByteArray(R"([{"categoryIds":3}])");
        QTest::newRow("backOffice not an object") << QByteArray(R"([{"backOffice":"x"}])");
        // The nested link is checked as strictly as the printer around it, and a wrong type in it
        // also costs the whole list.
        QTest::newRow("backOffice port as text") << QByteArray(R"([{"backOffice":{"id":1,"port":"9100"}}])");
        QTest::newRow("backOffice id as text") << QByteArray(R"([{"backOffice":{"id":"1"}}])");
        QTest::newRow("element not an object") << QByteArray(R"([{"id":"a"},3])");
        // A lone printer object is not taken as a list of one.
        QTest::newRow("top level an object") << QByteArray(R"({"id":"a"})");
        QTest::newRow("not JSON") << QByteArray(R"([{"id":)");
    }
    void unreadableFileGivesNoPrinters()
    {
        QFETCH(QByteArray, content);
        test::TempAppData data;
        // A default-constructed QByteArray is null, while QByteArray("") is empty but not null.
        // That difference lets the "no file" row leave the file out altogether.
        if (!content.isNull()) {
            data.write(kFile, content);
        }
        // The load neither throws nor returns part of the list. A missing file and a broken one
        // look alike here, which is why isUnreadable() exists as a separate question.
        QVERIFY(PrinterStore::load().empty());
    }

    // The first change after a failed read keeps the unreadable file aside, byte for byte,
    // before writing the list; a readable file is simply replaced.
    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("wrong type") << QByteArray(R"([{"id":"a","name":"Bar","port":"9100"}])") << true;
        QTest::newRow("not JSON") << QByteArray("[{") << true;
        // A file of zero bytes exists but holds no JSON value, so it counts as unreadable and is
        // kept aside like a damaged one.
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("readable") << QByteArray(R"([{"id":"a","name":"Bar"}])") << false;
    }
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, keptAside);
        test::TempAppData data;
        data.write(kFile, content);
        // Must be asked before the upsert, because that change writes a good file and the answer
        // turns to false.
        QCOMPARE(PrinterStore::isUnreadable(), keptAside);
        // The container starts from what the load really gave: an empty list for the unreadable
        // rows, and Bar for the readable one.
        ProviderContainer c({initialPrintersProvider.overrideWithValue(std::optional(PrinterStore::load()))});
        c.notifier(printersProvider).upsert(networkPrinter("b", "B"));
        QVERIFY(!PrinterStore::isUnreadable());
        // In the "wrong type" row the file does name Bar, yet the saved list holds only B: nothing
        // from a rejected file is carried over into the new one.
        QCOMPARE(namesOf(PrinterStore::load()), keptAside ? QStringList({"B"}) : QStringList({"Bar", "B"}));
        // The copy lies in the same directory as the list. The star stands for the part of its
        // name that the test does not fix.
        const QStringList aside = QDir(QFileInfo(PrinterStore::filePath()).path())
                                      .entryList({QStringLiteral("corvane_printers.unreadable-*.json")}, QDir::Files);
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        if (keptAside) {
            // entryList gives bare file names, so the path is put together again from the
            // directory. The size check above guarantees that front() has an element.
            QFile kept(QFileInfo(PrinterStore::filePath()).dir().filePath(aside.front()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), content);
        }
    }

    void missingValuesAreFilledIn()
    {
        // A number where the name should be is turned into its text, unlike a port given as text,
        // which is an error.
        const ReceiptPrinter p = readPrinter(R"({"name":12})");
        QCOMPARE(p.name, QStringLiteral("12"));
        const QUuid id(p.id);
        QVERIFY(!id.isNull());
        // The missing id is filled with a random (version 4) UUID.
        QCOMPARE(id.version(), QUuid::Random);
        QCOMPARE(p.role, PrinterRole::cashier);
        QCOMPARE(p.connection, PrinterConnection::network);
        QCOMPARE(p.port, 9100);
        QCOMPARE(p.widthDots, 576);
        QVERIFY(p.active);
        QVERIFY(p.categoryIds.empty());
        QVERIFY(!p.host && !p.printerUrl && !p.printerName && !p.kitchenId && !p.backOffice);
        // Reading the same text again gives another id, so a printer stored without an id cannot
        // be recognised from one read to the next.
        QVERIFY(readPrinter(R"({"name":12})").id != p.id);

        // The id 7 becomes the text "7", a null name counts as absent and gives "Printer", and
        // 384.9 is cut to 384 rather than rounded to 385.
        const ReceiptPrinter numbered = readPrinter(R"({"id":7,"name":null,"widthDots":384.9})");
        QCOMPARE(numbered.id, QStringLiteral("7"));
        QCOMPARE(numbered.name, QStringLiteral("Printer"));
        QCOMPARE(numbered.widthDots, 384);

        // No key is required, not even id: an empty object reads as a default link instead of
        // throwing.
        const BackOfficeLink link = BackOfficeLink::fromJson(Json::object());
        QCOMPARE(link, BackOfficeLink{});
        QVERIFY(link.active);
    }

    void roleAndConnectionNames_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<PrinterRole>("role");
        QTest::addColumn<PrinterConnection>("connection");
        QTest::newRow("kitchen") << QByteArray(R"({"role":"kitchen"})") << PrinterRole::kitchen
                                 << PrinterConnection::network;
        // Names are matched with their case, so "Kitchen" is an unknown role and falls back to
        // cashier.
        QTest::newRow("Kitchen with a capital") << QByteArray(R"({"role":"Kitchen"})") << PrinterRole::cashier
                                                << PrinterConnection::network;
        // A role of the wrong type falls back like an unknown name. It does not make the printer
        // unreadable, as a wrong type does for port or active.
        QTest::newRow("role a number") << QByteArray(R"({"role":1})") << PrinterRole::cashier
                                       << PrinterConnection::network;
        QTest::newRow("system") << QByteArray(R"({"connection":"system"})") << PrinterRole::cashier
                                << PrinterConnection::system;
        QTest::newRow("dialog") << QByteArray(R"({"connection":"dialog"})") << PrinterRole::cashier
                                << PrinterConnection::dialog;
        QTest::newRow("unknown connection") << QByteArray(R"({"connection":"usb"})") << PrinterRole::cashier
                                            << PrinterConnection::network;
    }
    void roleAndConnectionNames()
    {
        QFETCH(QByteArray, json);
        QFETCH(PrinterRole, role);
        QFETCH(PrinterConnection, connection);
        const ReceiptPrinter p = readPrinter(json);
        QCOMPARE(p.role, role);
        QCOMPARE(p.connection, connection);
    }

    // The back-office link treats an unknown role differently from the printer itself: the role
    // stays empty, where ReceiptPrinter would become a cashier printer.
    void backOfficeRole()
    {
        QCOMPARE(tryParsePrinterRole("kitchen"), std::optional(PrinterRole::kitchen));
        QVERIFY(!tryParsePrinterRole("Kitchen"));
        QVERIFY(!BackOfficeLink::fromJson(parseJson(R"({"role":"bar"})").value()).role);
        QVERIFY(!BackOfficeLink::fromJson(parseJson(R"({"role":3})").value()).role);
    }

    // A stored port outside 1..65535 is not a port: the printer falls back to 9100 and the
    // back-office link to none.
    void portRange_data()
    {
        QTest::addColumn<QByteArray>("port"); // null: key absent
        QTest::addColumn<int>("printerPort");
        // The marker cannot clash with a real port, since those start at 1. In the row "negative"
        // the expected -1 still means that the link has no port, not that -1 was stored.
        QTest::addColumn<int>("linkPort"); // -1: none
        QTest::newRow("absent") << QByteArray() << 9100 << -1;
        QTest::newRow("null") << QByteArray("null") << 9100 << -1;
        QTest::newRow("515") << QByteArray("515") << 515 << 515;
        QTest::newRow("1") << QByteArray("1") << 1 << 1;
        QTest::newRow("65535") << QByteArray("65535") << 65535 << 65535;
        QTest::newRow("fraction truncated") << QByteArray("9101.9") << 9101 << 9101;
        QTest::newRow("0") << QByteArray("0") << 9100 << -1;
        // The fraction is cut before the range is judged: 0.5 becomes 0, which is below 1.
        QTest::newRow("below 1 after truncation") << QByteArray("0.5") << 9100 << -1;
        QTest::newRow("65536 wraps to 0 in 16 bits") << QByteArray("65536") << 9100 << -1;
        // 74636 - 65536 = 9100, so narrowing before the range check would yield a port that looks
        // valid. The printer column cannot reveal this, because 9100 is also its default; the link
        // column can, as it expects none.
        QTest::newRow("74636 wraps to 9100 in 16 bits") << QByteArray("74636") << 9100 << -1;
        QTest::newRow("negative") << QByteArray("-1") << 9100 << -1;
        // No integer type holds this number, and converting an out-of-range floating-point value
        // to an integer is undefined in C++. The range has to be judged before the conversion.
        QTest::newRow("huge") << QByteArray("1e300") << 9100 << -1;
        // This is 2^64 - 1. It fits an unsigned 64-bit number but not a signed one, where it would
        // turn into -1.
        QTest::newRow("beyond 64 bits") << QByteArray("18446744073709551615") << 9100 << -1;
    }
    void portRange()
    {
        QFETCH(QByteArray, port);
        QFETCH(int, printerPort);
        QFETCH(int, linkPort);
        // The same piece of text goes into the printer and into its link, so one row tests both
        // rules. For 515 the result is {"port":515,"backOffice":{"port":515,"id":1}}; with a null
        // port it is {"backOffice":{"id":1}}. The trailing comma is valid because another key
        // always follows.
        const QByteArray field = port.isNull() ? QByteArray() : "\"port\":" + port + ",";
        const ReceiptPrinter p = readPrinter("{" + field + "\"backOffice\":{" + field + "\"id\":1}}");
        QCOMPARE(p.port, printerPort);
        QVERIFY(p.backOffice);
        QCOMPARE(p.backOffice->port.value_or(-1), linkPort);
    }

    void upsertAndRemove()
    {
        test::TempAppData data;
        {
            // No override here: with nothing stored, the provider must come up empty by itself.
            // The scope ends this container before the next one is built.
            ProviderContainer fresh;
            QVERIFY(fresh.read(printersProvider).empty());
        }
        const ReceiptPrinter a = networkPrinter("a", "A");
        const ReceiptPrinter x1 = networkPrinter("x", "X1");
        const ReceiptPrinter x2 = networkPrinter("x", "X2");
        // The id "x" occurs twice on purpose, to tell replacing the first match from replacing all
        // matches, and to show what removal does with duplicates.
        ProviderContainer c({initialPrintersProvider.overrideWithValue(std::vector{a, x1, x2})});
        QCOMPARE(namesOf(c.read(printersProvider)), QStringList({"A", "X1", "X2"}));

        // The new list is published before the file is written.
        QObject owner;
        QList<bool> fileHeldPublishedList;
        // Loads the file at the very moment of publication. False means that the file still held
        // the earlier list, or did not exist yet, as on the first change.
        c.listen(printersProvider, &owner, [&](const std::vector<ReceiptPrinter> &printers) {
            fileHeldPublishedList << (PrinterStore::load() == printers);
        });

        auto &notifier = c.notifier(printersProvider);
        notifier.upsert(networkPrinter("b", "B"));
        QCOMPARE(namesOf(c.read(printersProvider)), QStringList({"A", "X1", "X2", "B"}));
        // Only the first "x" is replaced, and in its own place: X1 becomes X3 at index 1 while X2
        // stays. An id not in the list, like "b" above, goes to the end.
        notifier.upsert(networkPrinter("x", "X3"));
        QCOMPARE(namesOf(c.read(printersProvider)), QStringList({"A", "X3", "X2", "B"}));
        notifier.upsert(networkPrinter("a", "A2"));
        QCOMPARE(namesOf(c.read(printersProvider)), QStringList({"A2", "X3", "X2", "B"}));
        // Removal takes every printer with the id, so X3 and X2 both go.
        notifier.remove("x");
        QCOMPARE(namesOf(c.read(printersProvider)), QStringList({"A2", "B"}));

        // Four changes give exactly four entries, so registering the listener did not call it with
        // the current list.
        QCOMPARE(fileHeldPublishedList, QList<bool>({false, false, false, false}));
        // By the time a notifier call has returned, the file has caught up with the published
        // list.
        QCOMPARE(PrinterStore::load(), c.read(printersProvider));
    }

    void printersForRole_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("kept");
        QTest::newRow("network with host") << QByteArray(R"({"host":"10.0.0.5"})") << true;
        QTest::newRow("inactive") << QByteArray(R"({"host":"10.0.0.5","active":false})") << false;
        QTest::newRow("other role") << QByteArray(R"({"host":"10.0.0.5","role":"kitchen"})") << false;
        QTest::newRow("empty host") << QByteArray(R"({"host":""})") << false;
        QTest::newRow("no host") << QByteArray(R"({"host":null})") << false;
        // Only a truly empty host rules a network printer out; a single space is not trimmed here
        // and counts as a host.
        QTest::newRow("blank host") << QByteArray(R"({"host":" "})") << true;
        // A system printer is judged by its printerUrl. The host it carries does not help.
        QTest::newRow("system without URL") << QByteArray(R"({"connection":"system","host":"h"})") << false;
        QTest::newRow("system with empty URL") << QByteArray(R"({"connection":"system","printerUrl":""})") << false;
        QTest::newRow("system with URL") << QByteArray("{\"connection\":\"system\",\"printerUrl\":\"ipp://x\"}") << true;
        // A dialog printer needs neither host nor URL, so the role and the active flag alone
        // decide.
        QTest::newRow("dialog, nothing else") << QByteArray(R"({"connection":"dialog"})") << true;
        QTest::newRow("dialog, empty host and URL")
            << QByteArray(R"({"connection":"dialog","host":"","printerUrl":""})") << true;
    }
    void printersForRole()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, kept);
        ReceiptPrinter candidate = readPrinter(json);
        // The candidate is named "z" and stands before the anchor "a". The expected order z, a
        // therefore shows that the input order is kept and the result is not sorted by name.
        candidate.name = "z";
        const ReceiptPrinter anchor = networkPrinter("anchor", "a");
        // The namespace is needed: inside this class the plain name finds the test slot, which
        // hides the function under test.
        const auto chosen = corvane::printersForRole({candidate, anchor}, PrinterRole::cashier);
        QCOMPARE(namesOf(chosen), kept ? QStringList({"z", "a"}) : QStringList({"a"}));
    }

    void saveAndLoadGiveTheSameList()
    {
        test::TempAppData data;
        ReceiptPrinter kitchen = networkPrinter("bo-12", "مطبخ", "printer.local");
        kitchen.role = PrinterRole::kitchen;
        kitchen.port = 9101;
        kitchen.kitchenId = "k-3";
        // 9000000000 does not fit in 32 bits, so it would come back changed if category ids were
        // narrowed on the way to the file or back.
        kitchen.categoryIds = {4, 9000000000};
        kitchen.widthDots = 384;
        BackOfficeLink link;
        link.id = 12;
        link.name = "Grill";
        link.host = "printer.local";
        link.widthDots = 384;
        link.active = false;
        kitchen.backOffice = link; // role and port none
        ReceiptPrinter system;
        system.id = "s";
        system.name = "Office";
        system.connection = PrinterConnection::system;
        system.printerUrl = "ipp://localhost/printers/office";
        system.printerName = "Office laser";
        system.active = false;
        const std::vector<ReceiptPrinter> list{kitchen, system};

        PrinterStore::save(list);
        QCOMPARE(PrinterStore::load(), list);
        // Saving an empty list writes "[]" and does not delete the file.
        PrinterStore::save({});
        QVERIFY(PrinterStore::load().empty());
        QCOMPARE(data.read(kFile), QByteArray("[]"));
    }

    // Compares the exact bytes, so a new field, another key order or added spaces will fail here.
    // Empty optionals are written as null instead of being left out, and a dialog printer still
    // gets its port and width.
    void fileTextIsCompactInKeyOrder()
    {
        test::TempAppData data;
        ReceiptPrinter p = networkPrinter("p1", "Bar");
        p.categoryIds = {3};
        BackOfficeLink link;
        link.id = 7;
        link.role = PrinterRole::kitchen;
        link.port = 9100;
        p.backOffice = link;
        ReceiptPrinter d;
        d.id = "d";
        d.name = "Front";
        d.connection = PrinterConnection::dialog;
        PrinterStore::save({p, d});
        QCOMPARE(data.read(kFile),
                 QByteArray(R"([{"id":"p1","name":"Bar","role":"cashier","connection":"network",)"
                            R"("host":"10.0.0.9","port":9100,"printerUrl":null,"printerName":null,"kitchenId":null,)"
                            R"("categoryIds":[3],"widthDots":576,"active":true,"backOffice":{"id":7,"name":null,)"
                            R"("role":"kitchen","host":null,"port":9100,"widthDots":null,"kitchenId":null,"active":true}},)"
                            R"({"id":"d","name":"Front","role":"cashier","connection":"dialog","host":null,"port":9100,)"
                            R"("printerUrl":null,"printerName":null,"kitchenId":null,"categoryIds":[],"widthDots":576,)"
                            R"("active":true,"backOffice":null}])"));
    }
    // The design file: each row is the file's text and the fields that differ from the
    // defaults once it is read.
    void designFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QByteArray>("changes");
        QTest::newRow("no file") << QByteArray() << QByteArray("{}");
        QTest::newRow("only the language") << QByteArray(R"({"language":"ar"})") << QByteArray(R"({"language":"ar"})");
        // A text scale of 1 equals the default and so is missing from the changes. The kitchen
        // scale 2 is written back as 2.0.
        QTest::newRow("whole-number scale") << QByteArray(R"({"text_scale":1,"kitchen_text_scale":2})")
                                            << QByteArray(R"({"kitchen_text_scale":2.0})");
        QTest::newRow("no range enforced") << QByteArray(R"({"text_scale":5,"logo_size":"HUGE"})")
                                           << QByteArray(R"({"text_scale":5.0,"logo_size":"HUGE"})");
        QTest::newRow("kitchen font null is none") << QByteArray(R"({"kitchen_font":null,"font":"amiri"})")
                                                   << QByteArray(R"({"font":"amiri"})");
        // Both unknown fonts become plex, but plex is already the default for the main font, so
        // only kitchen_font shows up as a change. An unknown id is not the same as null, which
        // means no kitchen font.
        QTest::newRow("unknown kitchen font is plex") << QByteArray(R"({"kitchen_font":"comic","font":"comic"})")
                                                      << QByteArray(R"({"kitchen_font":"plex"})");
        QTest::newRow("notes take any value's text") << QByteArray(R"({"header_note":12,"footer_note":"شكرا"})")
                                                     << QByteArray(R"({"header_note":"12","footer_note":"شكرا"})");
        QTest::newRow("nulls are absent") << QByteArray(R"({"bold":null,"language":null,"text_scale":null})")
                                          << QByteArray("{}");
        // In this row and the next ones the valid language is there to be lost: one field of a
        // wrong type brings back the defaults for the whole file.
        QTest::newRow("scale as text") << QByteArray(R"({"language":"ar","text_scale":"1.2"})") << QByteArray("{}");
        QTest::newRow("bold as text") << QByteArray(R"({"language":"ar","bold":"yes"})") << QByteArray("{}");
        QTest::newRow("font a number") << QByteArray(R"({"language":"ar","font":2})") << QByteArray("{}");
        QTest::newRow("kitchen font a number") << QByteArray(R"({"language":"ar","kitchen_font":2})")
                                               << QByteArray("{}");
        QTest::newRow("top level a list") << QByteArray(R"([{"language":"ar"}])") << QByteArray("{}");
        QTest::newRow("not JSON") << QByteArray(R"({"language":)") << QByteArray("{}");
    }
    void designFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, changes);
        test::TempAppData data;
        if (!content.isNull()) {
            data.write("corvane_receipt_settings.json", content);
        }
        // The default design's JSON already has every key, kitchen_font included as null, so the
        // overlay replaces values without adding keys or moving them.
        Json expected = ReceiptDesign{}.toJson();
        const Json changed = parseJson(changes).value();
        for (const auto &[key, value] : changed.items()) {
            expected[key] = value;
        }
        // Comparing the dumped text tells 2 from 2.0.
        QCOMPARE(QString::fromUtf8(dumpJson(ReceiptSettingsStore::load().toJson())),
                 QString::fromUtf8(dumpJson(expected)));
    }

    void designRules()
    {
        ReceiptDesign design;
        // With the default language setting, "auto", the language passed in is returned. Once a
        // language is set, as below, it wins over the argument.
        QCOMPARE(design.resolveLang("ar"), QStringLiteral("ar"));
        QCOMPARE(design.resolveLang("en"), QStringLiteral("en"));
        design.language = "ar";
        QCOMPARE(design.resolveLang("en"), QStringLiteral("ar"));
        // Sizes are matched with their case: "Large" is unknown and gets the medium height of 56,
        // as does an empty size.
        const QList<std::pair<QString, double>> heights{
            {"small", 40}, {"medium", 56}, {"large", 76}, {"Large", 56}, {"", 56}};
        for (const auto &[size, height] : heights) {
            design.logoSize = size;
            QCOMPARE(design.logoHeight(), height);
        }
    }

    void receiptFonts()
    {
        QCOMPARE(ReceiptFont::byId(std::nullopt), ReceiptFont(ReceiptFont::plex));
        // "Amiri" differs from the known id "amiri" only in case and still falls back to plex, the
        // same answer as for no id.
        QCOMPARE(ReceiptFont::byId(QStringLiteral("Amiri")), ReceiptFont(ReceiptFont::plex));
        QStringList ids;
        for (ReceiptFont font : ReceiptFont::all()) {
            ids << font.id();
            QCOMPARE(ReceiptFont::byId(font.id()), font);
            // A font has either files of its own or machine candidates, never both.
            QCOMPARE(font.isBundled(), font.systemCandidates(false).isEmpty());
            QCOMPARE(font.isBundled(), font.systemCandidates(true).isEmpty());
            QCOMPARE(font.isBundled(), !font.assetPath(true).isEmpty());
        }
        QCOMPARE(ids, QStringList({"system", "arial", "tajawal", "plex", "amiri"}));
        // The font with the id "plex" is backed by Noto Sans Arabic files, so its id does not tell
        // which face is printed.
        QVERIFY(ReceiptFont(ReceiptFont::plex).assetPath(true).endsWith("/NotoSansArabic-Bold.ttf"));
        QVERIFY(ReceiptFont(ReceiptFont::plex).assetPath(false).endsWith("/NotoSansArabic-Regular.ttf"));
        // The font set is installed with the till: every face file is there.
        for (ReceiptFont font : {ReceiptFont::tajawal, ReceiptFont::plex, ReceiptFont::amiri}) {
            for (bool bold : {false, true}) {
                QVERIFY2(QFile::exists(font.assetPath(bold)), qPrintable(font.assetPath(bold)));
            }
        }
        // Depends on the machine running the test: the first bold candidate of the system font
        // must be installed there.
        QVERIFY(QFile::exists(ReceiptFont(ReceiptFont::system).systemCandidates(true).first()));
    }

    void designSavedAndPublished()
    {
        test::TempAppData data;
        ProviderContainer c;
        QCOMPARE(c.read(receiptDesignProvider), ReceiptDesign{});
        ReceiptDesign design;
        design.taxInvoice = true;
        design.font = ReceiptFont::amiri;
        // 1.25 has an exact binary form, so the design can be compared for equality after the trip
        // through text.
        design.textScale = 1.25;
        design.kitchenFont = ReceiptFont::tajawal;
        // The line break has to be escaped in JSON and the Arabic text kept as UTF-8 for this note
        // to come back unchanged.
        design.headerNote = "Welcome\nأهلا";
        QObject owner;
        QList<bool> fileHeldPublished;
        c.listen(receiptDesignProvider, &owner, [&](const ReceiptDesign &published) {
            fileHeldPublished << (ReceiptSettingsStore::load() == published);
        });
        c.notifier(receiptDesignProvider).update(design);
        QCOMPARE(fileHeldPublished, QList<bool>({false}));
        QCOMPARE(ReceiptSettingsStore::load(), design);
        // A new container takes nothing from the first one, so the design it gives must have come
        // from the file.
        ProviderContainer next;
        QCOMPARE(next.read(receiptDesignProvider), design);

        ReceiptSettingsStore::save(ReceiptDesign{});
        QCOMPARE(data.read("corvane_receipt_settings.json"),
                 QByteArray(R"({"tax_invoice":false,"language":"auto","font":"plex","bold":true,"italic":false,)"
                            R"("text_scale":1.0,"logo_size":"medium","show_logo":true,"show_qr":true,)"
                            R"("header_note":"","footer_note":"","kitchen_font":null,"kitchen_bold":true,)"
                            R"("kitchen_text_scale":1.0})"));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its generated .moc file has to be
// included here; without it the meta-object code would be missing at link time.
CORVANE_TEST_MAIN(TestPrinterConfig, QCoreApplication)
#include "test_printer_config.moc"
