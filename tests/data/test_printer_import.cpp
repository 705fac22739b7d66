/*
 * Checks how printers kept in the back office reach the till. JSON records become
 * BackOfficePrinter values, mergeBackOfficePrinters joins them with the local list, and the import
 * notifier does both after fetching from a fake cloud. The first tests run without a server and
 * compare one-line summaries, while the later ones go through a ProviderContainer and look at
 * requests, stored files and the log. Those set the tenant URL variable of the whole process
 * before building the container and unset it at their end.
 */
#include "core/diagnostics.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/printing/printer_directory.h"
#include "data/remote/api_client.h"
#include "data/sync/sync_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::RecordedRequest;

namespace {

Json parsed(const QString &text)
{
    const std::optional<Json> json = parseJson(text.toUtf8());
    // Throws instead of returning an empty value, so a typo in test data is not mistaken for a
    // result of the code under test.
    if (!json) {
        throw std::runtime_error("bad test JSON: " + text.toStdString());
    }
    return *json;
}

std::vector<ReceiptPrinter> printersOf(const QString &text)
{
    std::vector<ReceiptPrinter> list;
    for (const Json &object : parsed(text)) {
        list.push_back(ReceiptPrinter::fromJson(object));
    }
    return list;
}

// The language only matters for records whose name is translated, so most callers leave the
// default.
std::vector<BackOfficePrinter> recordsOf(const QString &text, const QString &language = QStringLiteral("en"))
{
    std::vector<BackOfficePrinter> list;
    for (const Json &object : parsed(text)) {
        list.push_back(BackOfficePrinter::fromJson(object, language));
    }
    return list;
}

// One printer in a line: id, name, role, host:port, width, kitchen, active, categories, link.
QString summary(const ReceiptPrinter &p)
{
    QStringList cats;
    for (qint64 c : p.categoryIds) {
        cats << QString::number(c);
    }
    // Each arg call fills the lowest-numbered places still open: the first takes %1 to %4, the
    // port %5, the width %6 and the last call %7 to %10. Test names and hosts must therefore not
    // contain such marks themselves.
    return QStringLiteral("%1 %2 %3 %4:%5 %6 k=%7 %8 [%9] bo=%10")
        .arg(p.id, p.name, printerRoleName(p.role), p.host.value_or("-"))
        .arg(p.port)
        .arg(p.widthDots)
        .arg(p.kitchenId.value_or("-"), p.active ? "on" : "off", cats.join(','),
             p.backOffice ? QString::number(p.backOffice->id) : QStringLiteral("-"));
}

QStringList summaries(const std::vector<ReceiptPrinter> &list)
{
    QStringList out;
    for (const ReceiptPrinter &p : list) {
        out << summary(p);
    }
    return out;
}

// fetched/added/updated/unchanged/noRole/kept/otherBranch/localOnly
QString importCounts(const PrinterImportReport &r)
{
    // For example, "2/2/0/0/0/0/1/0" means two printers fetched, both added, and one record left
    // out because it belongs to another branch.
    return QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8")
        .arg(r.fetched)
        .arg(r.added)
        .arg(r.updated)
        .arg(r.unchanged)
        .arg(r.noRole)
        .arg(r.kept)
        .arg(r.otherBranch)
        .arg(r.localOnly);
}

// A linked kitchen printer as the last import left it: name "Grill", host 10.0.0.5:9100, width
// 576, station "k1", active, with the categories 3 and 4.
const QString kLinkedGrill = QStringLiteral(
    R"([{"id":"dev-1","name":"%1","role":"kitchen","host":"%2","port":9100,"kitchenId":"%3","categoryIds":[3,4],)"
    R"("widthDots":576,"active":true,"backOffice":{"id":7,"name":"Grill","role":"kitchen","host":"10.0.0.5",)"
    R"("port":9100,"widthDots":576,"kitchenId":"k1","active":true}}])");
// The back office's present values for the same printer: id 7 matches the backOffice id in
// kLinkedGrill. There the three places set only the till's own values while the link keeps the
// last import, so the two texts together can stage a change on either side or on both.
const QString kGrillRecord = QStringLiteral(
    R"([{"id":7,"name":"%1","role":"kitchen","host":"%2","port":9100,"kitchen_id":"%3","device_id":"dev-1"}])");

} // namespace

// moc reads raw string literals as plain ones: keep braces inside them balanced.
class TestPrinterImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }

    void readsBackOfficeRecords_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected"); // name|role|host|port|width|kitchen|device|branch|active|localId
        // Without a device_id, the local id is made from the record's number: 3 gives "bo-3".
        QTest::newRow("defaults") << R"({"id":3})" << "en" << "Printer|-|-|9100|576|-|-|-|on|bo-3";
        // Outer spaces are trimmed, the port 9101.7 is cut to 9101, "58mm" gives 384 dots, the
        // numeric kitchen id becomes text, and the number 1 counts as active. The device id, once
        // trimmed, serves as the local id.
        QTest::newRow("full") << R"({"id":4.9,"name":"  Bar  ","role":"kitchen","host":" 10.0.0.9 ","port":9101.7,)"
                                 R"("paper_size":"58mm","kitchen_id":12,"device_id":" d-4 ","branch":{"id":2},"is_active":1})"
                              << "en" << "Bar|kitchen|10.0.0.9|9101|384|12|d-4|2|on|d-4";
        // Here the translations arrive as JSON text inside the string, where the next row has a
        // real object. Both forms are read.
        QTest::newRow("translated name, ar") << "{\"id\":1,\"name\":\"{\\\"en\\\":\\\"Grill\\\",\\\"ar\\\":\\\"مشاوي\\\"}\"}" << "ar"
                                             << "مشاوي|-|-|9100|576|-|-|-|on|bo-1";
        QTest::newRow("translated name, other language") << R"({"id":1,"name":{"en":"Grill","ar":"مشاوي"}})" << "fr"
                                                         << "Grill|-|-|9100|576|-|-|-|on|bo-1";
        // With neither "fr" nor "en" present, the first translation written is used. Sorted by
        // key, "ar" would come first and the name would be "x".
        QTest::newRow("translated name without en") << R"({"id":1,"name":{"de":"Grill","ar":"x"}})" << "fr"
                                                    << "Grill|-|-|9100|576|-|-|-|on|bo-1";
        QTest::newRow("blank name, 80mm, branch_id") << R"({"id":1,"name":"  ","paper_size":"80mm","branch_id":5})" << "en"
                                                     << "Printer|-|-|9100|576|-|-|5|on|bo-1";
        // The name begins like an object but does not parse, so it is kept as it stands. "Kitchen"
        // with a capital is no known role and leaves the role empty.
        QTest::newRow("text that is not JSON") << "{\"id\":1,\"name\":\"{Bar\",\"role\":\"Kitchen\"}" << "en"
                                               << "{Bar|-|-|9100|576|-|-|-|on|bo-1";
        // A present is_active must be true or a number like 1; the text "1" switches the printer
        // off. Leaving the field out means active.
        QTest::newRow("active as text") << R"({"id":1,"is_active":"1"})" << "en" << "Printer|-|-|9100|576|-|-|-|off|bo-1";
        QTest::newRow("active false") << R"({"id":1,"is_active":false})" << "en" << "Printer|-|-|9100|576|-|-|-|off|bo-1";
    }
    void readsBackOfficeRecords()
    {
        QFETCH(QString, record);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const BackOfficePrinter p = BackOfficePrinter::fromJson(parsed(record), language);
        const QString got = QStringList{p.name, p.role ? printerRoleName(*p.role) : "-", p.host.value_or("-"), QString::number(p.port),
                                        QString::number(p.widthDots), p.kitchenId.value_or("-"), p.deviceId.value_or("-"),
                                        p.branchId ? QString::number(*p.branchId) : "-", p.isActive ? "on" : "off", p.localId()}
                                .join('|');
        QCOMPARE(got, expected);
    }

    void unreadableRecords_data()
    {
        QTest::addColumn<QString>("record");
        QTest::newRow("id as text") << R"({"id":"7"})";
        QTest::newRow("port as text") << R"({"id":7,"port":"9100"})";
        QTest::newRow("branch not an object") << R"({"id":7,"branch":3})";
        QTest::newRow("branch id as text") << R"({"id":7,"branch_id":"3"})";
    }
    // Wrong types in these fields throw rather than fall back to a default, and importRun shows
    // that one such record fails the whole run.
    void unreadableRecords()
    {
        QFETCH(QString, record);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BackOfficePrinter::fromJson(parsed(record), "en"));
    }

    // The three-way merge: the till's value, the value last imported and the back office's now.
    void merge_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("counts");

        QTest::newRow("unchanged everywhere, link refreshed")
            << kLinkedGrill.arg("Grill", "10.0.0.5", "k1") << kGrillRecord.arg("Grill", "10.0.0.5", "k1")
            << QStringList{"dev-1 Grill kitchen 10.0.0.5:9100 576 k=k1 on [3,4] bo=7"} << "1/0/0/1/0/0/0/0";
        // The till's name differs from the last import and the back office's does not, so the
        // change was made on the till and stays. The printer counts as unchanged, with one value
        // kept.
        QTest::newRow("changed on the till: kept")
            << kLinkedGrill.arg("Hot line", "10.0.0.5", "k1") << kGrillRecord.arg("Grill", "10.0.0.5", "k1")
            << QStringList{"dev-1 Hot line kitchen 10.0.0.5:9100 576 k=k1 on [3,4] bo=7"} << "1/0/0/1/0/1/0/0";
        // The till still has the values last imported, so name and host are both taken. The
        // updated count is 1 because it counts printers, not fields.
        QTest::newRow("changed in the back office: taken")
            << kLinkedGrill.arg("Grill", "10.0.0.5", "k1") << kGrillRecord.arg("Grill 2", "10.0.0.6", "k1")
            << QStringList{"dev-1 Grill 2 kitchen 10.0.0.6:9100 576 k=k1 on [3,4] bo=7"} << "1/0/1/0/0/0/0/0";
        // The kept count goes by fields: name and host differ on both sides, which gives 2 for
        // this one printer.
        QTest::newRow("changed on both: the till's value stays")
            << kLinkedGrill.arg("Hot line", "10.0.0.8", "k1") << kGrillRecord.arg("Grill 2", "10.0.0.6", "k1")
            << QStringList{"dev-1 Hot line kitchen 10.0.0.8:9100 576 k=k1 on [3,4] bo=7"} << "1/0/0/1/0/2/0/0";
        // The categories 3 and 4 were chosen for station k1 and do not carry over when the station
        // becomes k2.
        QTest::newRow("station changed in the back office: categories emptied")
            << kLinkedGrill.arg("Grill", "10.0.0.5", "k1") << kGrillRecord.arg("Grill", "10.0.0.5", "k2")
            << QStringList{"dev-1 Grill kitchen 10.0.0.5:9100 576 k=k2 on [] bo=7"} << "1/0/1/0/0/0/0/0";
        // The printer is still linked, so it does not count as localOnly either, and all the
        // counts stay at 0.
        QTest::newRow("removed in the back office: kept, not counted")
            << kLinkedGrill.arg("Grill", "10.0.0.5", "k1") << "[]"
            << QStringList{"dev-1 Grill kitchen 10.0.0.5:9100 576 k=k1 on [3,4] bo=7"} << "0/0/0/0/0/0/0/0";
        // A paper size of "58" without a unit also gives 384 dots. The printer without a role
        // becomes an inactive cashier printer, so it prints nothing until someone switches it on.
        // "mine" has no link and is the one localOnly printer.
        QTest::newRow("new printers; one without a role comes switched off")
            << R"([{"id":"mine","name":"Front","host":"10.0.0.1"}])"
            << R"([{"id":8,"name":"Bar","role":"kitchen","host":"10.0.0.2","device_id":"d-8","paper_size":"58"},)"
               R"({"id":9,"name":"Spare","host":"10.0.0.3","port":9200}])"
            << QStringList{"mine Front cashier 10.0.0.1:9100 576 k=- on [] bo=-", "d-8 Bar kitchen 10.0.0.2:9100 384 k=- on [] bo=8",
                           "bo-9 Spare cashier 10.0.0.3:9200 576 k=- off [] bo=9"}
            << "2/2/0/0/1/0/0/1";
        // There is no link yet, so no last imported value can show which side changed. Name and
        // width differ and both stay as on the till, giving a kept count of 2, and the printer is
        // now linked to record 5.
        QTest::newRow("matched by device id: differing till values kept")
            << R"([{"id":"d-5","name":"Pass","role":"kitchen","host":"10.0.0.4","widthDots":384}])"
            << R"([{"id":5,"name":"Expo","role":"kitchen","host":"10.0.0.4","device_id":"d-5"}])"
            << QStringList{"d-5 Pass kitchen 10.0.0.4:9100 384 k=- on [] bo=5"} << "1/0/0/1/0/2/0/0";
        // Record 5 comes first and has the same address but another role, so it must not claim the
        // cashier printer. Record 6 does, and record 5 is added as a new printer at the end.
        QTest::newRow("matched by address only with the same role")
            << R"([{"id":"a","name":"Front","role":"cashier","host":"10.0.0.4"}])"
            << R"([{"id":5,"name":"Hot","role":"kitchen","host":"10.0.0.4"},{"id":6,"name":"Front","role":"cashier","host":"10.0.0.4"}])"
            << QStringList{"a Front cashier 10.0.0.4:9100 576 k=- on [] bo=6", "bo-5 Hot kitchen 10.0.0.4:9100 576 k=- on [] bo=5"}
            << "2/1/0/1/0/0/0/0";
        // "dev-1" already belongs to the printer linked to record 7. Record 11 therefore gets
        // "bo-11", which keeps ids in the list unique.
        QTest::newRow("device id taken by another linked printer")
            << kLinkedGrill.arg("Grill", "10.0.0.5", "k1") << R"([{"id":11,"name":"Dup","role":"kitchen","host":"10.0.0.7","device_id":"dev-1"}])"
            << QStringList{"dev-1 Grill kitchen 10.0.0.5:9100 576 k=k1 on [3,4] bo=7", "bo-11 Dup kitchen 10.0.0.7:9100 576 k=- on [] bo=11"}
            << "1/1/0/0/0/0/0/0";
        // Unlike a new printer without a role, a matched one is not switched off, even though the
        // record itself says inactive. It still adds 1 to noRole.
        QTest::newRow("matched without a role: local role and active flag stay")
            << kLinkedGrill.arg("Grill", "10.0.0.5", "k1")
            << R"([{"id":7,"name":"Grill","host":"10.0.0.5","kitchen_id":"k1","is_active":false}])"
            << QStringList{"dev-1 Grill kitchen 10.0.0.5:9100 576 k=k1 on [3,4] bo=7"} << "1/0/0/1/1/0/0/0";
    }
    void merge()
    {
        QFETCH(QString, local);
        QFETCH(QString, incoming);
        QFETCH(QStringList, expected);
        QFETCH(QString, counts);
        const std::vector<ReceiptPrinter> before = printersOf(local);
        const auto [list, report] = mergeBackOfficePrinters(before, recordsOf(incoming), 0);
        QCOMPARE(summaries(list), expected);
        QCOMPARE(importCounts(report), counts);
        // The list passed in must come out untouched; it is compared with a fresh copy built from
        // the same text.
        QCOMPARE(summaries(before), summaries(printersOf(local)));
    }

    void caveats()
    {
        PrinterImportReport report;
        QVERIFY(report.hasCaveats()); // nothing added or updated
        report.added = 1;
        QVERIFY(!report.hasCaveats());
        // A kept value is a caveat by itself, even though a printer was added.
        report.kept = 1;
        QVERIFY(report.hasCaveats());
    }

    // The run against the fake back office: the branch's printers are merged and stored, records
    // the till cannot print to are skipped and logged, and a run that changes nothing stores
    // nothing.
    void importRun()
    {
        test::TempAppData app;
        FakeCloud cloud;
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        Diagnostics::init();
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule(),
                             initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(2))});
        // Only records 1 and 3 should arrive: the first names the selected branch 2 and the third
        // names no branch. Record 2 belongs to branch 3, and records 4 to 7 each have one fault
        // that stops the till from printing to them.
        Json records = parsed(R"([
          {"id":1,"name":"Front","role":"cashier","host":"10.0.0.1","branch":{"id":2}},
          {"id":2,"name":"Grill","role":"kitchen","host":"10.0.0.2","branch_id":3},
          {"id":3,"name":"Bar","role":"kitchen","host":"10.0.0.3"},
          {"id":4,"name":"Bad port","role":"kitchen","host":"10.0.0.4","port":70000},
          {"id":5,"name":"Zero port","role":"kitchen","host":"10.0.0.5","port":0},
          {"id":6,"name":"No host","role":"kitchen","host":"  "},
          {"id":7,"name":"Odd role","role":"printer","host":"10.0.0.7"}])");
        // The handler holds a reference, so records must outlive the requests that the cloud
        // answers.
        cloud.on("GET", "printers", [&records](const RecordedRequest &) {
            return FakeAnswer::json(200, Json{{"data", records}, {"pagination", {{"current_page", 1}, {"last_page", 3}}}});
        });

        const PrinterImportReport report = test::await(c.notifier(printerImportProvider).run());
        const RecordedRequest &request = cloud.lastRequest();
        QCOMPARE(request.queryValue("per_page"), QStringLiteral("200"));
        QCOMPARE(request.queryValue("branch_id"), QStringLiteral("2"));
        // The answer claims three pages, yet a run makes a single request; the page size of 200
        // has to cover the printers.
        QCOMPARE(cloud.requestsTo("GET", "printers").size(), size_t(1));
        // Of the seven records, one is for another branch and four are skipped, which leaves 2
        // fetched. The skipped ones appear in no count, only in the log.
        QCOMPARE(importCounts(report), QStringLiteral("2/2/0/0/0/0/1/0"));
        QCOMPARE(summaries(c.read(printersProvider)),
                 (QStringList{"bo-1 Front cashier 10.0.0.1:9100 576 k=- on [] bo=1", "bo-3 Bar kitchen 10.0.0.3:9100 576 k=- on [] bo=3"}));
        QCOMPARE(summaries(PrinterStore::load()), summaries(c.read(printersProvider)));
        QCOMPARE(c.read(printerImportProvider), (PrinterImportState{false, report}));
        QFile log(Diagnostics::logPath().value_or(QString()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains("printer 4 (Bad port) skipped: port 70000 is outside 1..65535"), qPrintable(text));
        QVERIFY(text.contains("printer 5 (Zero port) skipped: port 0"));
        QVERIFY(text.contains("printer 6 (No host) skipped: no host"));
        QVERIFY(text.contains("printer 7 (Odd role) skipped: unknown role"));

        // Nothing new: the list and the file are left alone.
        QFile::remove(PrinterStore::filePath());
        const PrinterImportReport again = test::await(c.notifier(printerImportProvider).run());
        QCOMPARE(importCounts(again), QStringLiteral("2/0/0/2/0/0/1/0"));
        QVERIFY(!QFile::exists(PrinterStore::filePath()));

        // A failed fetch changes nothing and reaches the caller; the previous report stays.
        cloud.on("GET", "printers", FakeAnswer::json(500, Json{{"message", "down"}}));
        QVERIFY_THROWS_EXCEPTION(ApiException, test::await(c.notifier(printerImportProvider).run()));
        // The running flag has to be cleared after a failure as well, otherwise the state would go
        // on showing a run that has ended.
        QCOMPARE(c.read(printerImportProvider), (PrinterImportState{false, again}));
        QCOMPARE(c.read(printersProvider).size(), size_t(2));

        // A record of a wrong form fails the run the same way.
        records = parsed(R"([{"id":"9","name":"Text id","role":"kitchen","host":"10.0.0.9"}])");
        cloud.on("GET", "printers", [&records](const RecordedRequest &) { return FakeAnswer::json(200, records); });
        // The id "9" is text, which BackOfficePrinter::fromJson rejects. The exception reaches the
        // caller, and the two printers already in the list stay.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, test::await(c.notifier(printerImportProvider).run()));
        QCOMPARE(c.read(printersProvider).size(), size_t(2));
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
        Diagnostics::resetForTesting();
    }

    void secondRunWhileOneIsGoing()
    {
        test::TempAppData app;
        FakeCloud cloud;
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule()});
        // The delayed answer keeps the first run open while the second is started. Its body is a
        // bare array, which is accepted just like the form with a "data" key used in importRun.
        cloud.on("GET", "printers",
                 FakeAnswer::json(200, Json::array({Json{{"id", 1}, {"role", "cashier"}, {"host", "10.0.0.1"}}})).after(200));
        auto first = c.notifier(printerImportProvider).run();
        // The state already shows running when run() returns, before the first run is awaited.
        QVERIFY(c.read(printerImportProvider).running);
        const PrinterImportReport second = test::await(c.notifier(printerImportProvider).run());
        // The second call neither waits for the first run nor shares its report: it gives an empty
        // one and, as the request count below shows, sends nothing.
        QCOMPARE(second, PrinterImportReport{});
        const PrinterImportReport done = test::await(std::move(first));
        QCOMPARE(done.added, 1);
        QCOMPARE(cloud.requestsTo("GET", "printers").size(), size_t(1));
        // No branch is selected here, so the parameter is left out entirely.
        QVERIFY(!cloud.lastRequest().hasQueryItem("branch_id"));
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // A successful sync run starts the import; the till's printer list follows the back office.
    void runsAfterASuccessfulSync()
    {
        test::TempAppData app;
        FakeCloud cloud;
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule()});
        c.notifier(authTokenProvider).set(QStringLiteral("t0k"));
        // The value is ignored; reading the provider before the sync is what ties the import to
        // it.
        c.read(printerImportAfterSyncProvider);
        // A sync that brings no products still counts as successful and must start the import.
        cloud.on("GET", "sync/products", FakeAnswer::json(200, Json{{"data", Json::array()}}));
        cloud.on("GET", "printers", FakeAnswer::json(200, Json::array({Json{{"id", 4}, {"name", "Pass"}, {"role", "kitchen"}, {"host", "10.0.0.4"}}})));
        test::await(c.notifier(syncControllerProvider).syncNow());
        // The import is started by the sync but not awaited with it, so the list may still be
        // empty when syncNow is done. QTRY_COMPARE keeps the event loop going until the printer
        // arrives or the time runs out.
        QTRY_COMPARE(c.read(printersProvider).size(), size_t(1));
        QCOMPARE(c.read(printersProvider).front().id, QStringLiteral("bo-4"));
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
};

CORVANE_TEST_MAIN(TestPrinterImport, QCoreApplication)
#include "test_printer_import.moc"
