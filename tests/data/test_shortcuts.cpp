/*
 * Checks the till's keyboard shortcuts from key name to register action. Text is read into rows,
 * adopt() turns enabled rows with readable keys into bindings, and the register map built from
 * those bindings picks an action for a key press. Rows come from a local file first and then from
 * the cloud; a list that cannot be used leaves the bindings in force as they were. The tests share
 * a Till, which joins a temporary folder, a fake cloud and a provider container, and which has to
 * be given its cloud answer before start() or refresh() runs.
 */
#include "core/diagnostics.h"
#include "data/remote/api_client.h"
#include "data/shortcuts/shortcuts.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

QString logText()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::vector<ShortcutBinding> rowsOf(const QByteArray &json)
{
    std::vector<ShortcutBinding> rows;
    const Json list = parseJson(json).value();
    for (const Json &value : list) {
        // value() insists on a valid row, so a mistake in the test data stops the test rather than
        // shortening the list unnoticed.
        rows.push_back(ShortcutBinding::fromJson(value).value());
    }
    return rows;
}

// "payment.open=F12,kitchen.send=^K" (^ control, + shift) for comparisons.
QString describe(const ShortcutBindings &bindings)
{
    QStringList parts;
    // Parts follow the order of the bindings, so comparing the text checks the order as well.
    for (const auto &[action, a] : bindings) {
        // Function keys are numbered from Key_F1: Key_F12 is 11 above it, and 11 + 1 gives F12.
        // Other keys are printed from their code, which for letters and digits is the character
        // itself, so k shows as K.
        QString key = a.key >= Qt::Key_F1 && a.key <= Qt::Key_F35 ? QStringLiteral("F%1").arg(a.key - Qt::Key_F1 + 1)
                                                                  : QString(QChar(a.key));
        parts << action + '=' + (a.control ? "^" : "") + (a.shift ? "+" : "") + (a.alt ? "~" : "") +
                     (a.meta ? "#" : "") + key;
    }
    return parts.join(',');
}

// The bindings of a repository that has taken no list yet. Tests for refused lists and failed
// requests compare with them to show that nothing was replaced.
const QString kDefaults = QStringLiteral(
    "payment.open=F12,drawer.open=F10,receipt.print=F9,tables.open=F4,customer.add=F3,kitchen.send=^K");

// A till signed in (or not) to the fake cloud, with the application-support folder in a
// temporary folder.
struct Till {
    test::TempAppData data;
    FakeCloud cloud;
    std::unique_ptr<ProviderContainer> c;

    explicit Till(bool signedIn = true)
    {
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            tenantBaseUrlRule(),
        });
        if (signedIn) {
            c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        }
    }
    ~Till()
    {
        // The container goes first, while the address template is still set and the cloud is still
        // running; as a member, the cloud is destroyed after this body ends.
        c.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // Builds a repository apart from the one the container provides, so a test decides when it
    // starts. The flag is separate from the constructor's, so a signed-out test passes false to
    // both. A QObject cannot be copied or moved; returning the temporary builds it straight in the
    // caller's variable.
    RemoteShortcutRepository repository(bool signedIn = true)
    {
        // The lambda keeps a plain pointer and reads the client when it is called, so the Till
        // must outlive the repository. The tests ensure this by declaring the Till first.
        ProviderContainer *container = c.get();
        return RemoteShortcutRepository([container]() { return container->read(apiClientProvider); }, signedIn);
    }
    void serve(const QByteArray &body) { cloud.on("GET", "pos/shortcuts", FakeAnswer::text(200, body, "application/json")); }
};

} // namespace

class TestShortcuts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every test function and every data row, so
    // diagnostics start afresh for each.
    void init() { Diagnostics::init(); }
    void cleanup() { Diagnostics::resetForTesting(); }

    void keyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<int>>("key");
        const std::optional<int> none;
        QTest::newRow("f12") << "f12" << std::optional<int>(Qt::Key_F12);
        QTest::newRow("F1 with blanks") << "  F1 " << std::optional<int>(Qt::Key_F1);
        QTest::newRow("Esc") << "Esc" << std::optional<int>(Qt::Key_Escape);
        QTest::newRow("escape") << "escape" << std::optional<int>(Qt::Key_Escape);
        QTest::newRow("return") << "return" << std::optional<int>(Qt::Key_Return);
        // Both names give Key_Return; Key_Enter is the code Qt uses for the Enter key on the
        // numeric pad.
        QTest::newRow("Enter") << "Enter" << std::optional<int>(Qt::Key_Return);
        QTest::newRow("backspace") << "BackSpace" << std::optional<int>(Qt::Key_Backspace);
        QTest::newRow("k") << "k" << std::optional<int>(Qt::Key_K);
        QTest::newRow("K") << "K" << std::optional<int>(Qt::Key_K);
        QTest::newRow("7") << "7" << std::optional<int>(Qt::Key_7);
        // Qt has codes beyond F12, but the accepted names end there. The number must also be
        // written plainly, so F0 and F01 are refused.
        QTest::newRow("F13") << "F13" << none;
        QTest::newRow("F0") << "F0" << none;
        QTest::newRow("F01") << "F01" << none;
        QTest::newRow("numpad") << "Numpad7" << none;
        QTest::newRow("letter outside a-z") << QString::fromUtf8("é") << none;
        QTest::newRow("two letters") << "ab" << none;
        QTest::newRow("empty") << "   " << none;
    }
    void keyNames()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<int>, key);
        QCOMPARE(logicalKey(name), key);
    }

    void rowsFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("written"); // "none" when the row is refused
        QTest::newRow("full row") << QByteArray(R"({"action_id":"payment.open","key":"F12","ctrl":true,"alt":false,"shift":true,"meta":false,"enabled":false,"updated_at":"v2"})")
                                  << QByteArray(R"({"action_id":"payment.open","key":"F12","ctrl":true,"alt":false,"shift":true,"meta":false,"enabled":false,"updated_at":"v2"})");
        // Action and key are trimmed, enabled is the one flag that defaults to true, and
        // updated_at is left out when the row has none.
        QTest::newRow("absent flags: enabled, no modifiers") << QByteArray(R"({"action_id":" drawer.open ","key":" F10 "})")
                                  << QByteArray(R"({"action_id":"drawer.open","key":"F10","ctrl":false,"alt":false,"shift":false,"meta":false,"enabled":true})");
        // A flag of the wrong type counts as absent, so the text "false" leaves the row enabled. A
        // numeric updated_at is kept as text.
        QTest::newRow("texts are not booleans") << QByteArray(R"({"action_id":"kitchen.send","key":"k","ctrl":"true","enabled":"false","updated_at":7})")
                                  << QByteArray(R"({"action_id":"kitchen.send","key":"k","ctrl":false,"alt":false,"shift":false,"meta":false,"enabled":true,"updated_at":"7"})");
        QTest::newRow("blank action") << QByteArray(R"({"action_id":"  ","key":"F1"})") << QByteArray("none");
        QTest::newRow("no key") << QByteArray(R"({"action_id":"a"})") << QByteArray("none");
        QTest::newRow("not an object") << QByteArray(R"(["a","F1"])") << QByteArray("none");
    }
    void rowsFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, written);
        const auto row = ShortcutBinding::fromJson(parseJson(json).value());
        QCOMPARE(row ? dumpJson(row->toJson()) : QByteArray("none"), written);
    }

    // Which rows a list puts in force, and when the whole list is refused.
    void adoptingRows_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("bindings");
        QTest::newRow("only payment: nothing else keeps a key")
            << QByteArray(R"([{"action_id":"payment.open","key":"F2"}])") << true << "payment.open=F2";
        QTest::newRow("all disabled: no shortcuts at all")
            << QByteArray(R"([{"action_id":"payment.open","key":"F12","enabled":false}])") << true << "";
        // The second payment.open row changes the value but not the position: F12 becomes ^+P and
        // still comes before tables.open.
        QTest::newRow("a later row replaces the key, the first place stays")
            << QByteArray(R"([{"action_id":"payment.open","key":"F12"},{"action_id":"tables.open","key":"F4"},{"action_id":"payment.open","key":"p","ctrl":true,"shift":true}])")
            << true << "payment.open=^+P,tables.open=F4";
        QTest::newRow("unreadable keys are skipped")
            << QByteArray(R"([{"action_id":"payment.open","key":"F13"},{"action_id":"drawer.open","key":"F10","alt":true,"meta":true}])")
            << true << "drawer.open=~#F10";
        // The one enabled row has an unreadable key, so taking the list would leave the till with
        // no keys by mistake. A list whose rows are all disabled is a different case and is
        // accepted.
        QTest::newRow("no enabled key readable: refused")
            << QByteArray(R"([{"action_id":"payment.open","key":"F13"},{"action_id":"drawer.open","key":"F10","enabled":false}])")
            << false << kDefaults;
    }
    void adoptingRows()
    {
        QFETCH(QByteArray, rows);
        QFETCH(bool, taken);
        QFETCH(QString, bindings);
        Till till;
        auto repository = till.repository();
        QSignalSpy changed(&repository, &ShortcutRepository::changed);
        const auto given = rowsOf(rows);
        QCOMPARE(repository.adopt(given, QStringLiteral("v1")), taken);
        QCOMPARE(describe(repository.bindings()), bindings);
        QCOMPARE(changed.count(), taken ? 1 : 0);
        if (taken) {
            QCOMPARE(repository.rows(), given); // disabled rows are kept for the file
            QCOMPARE(repository.updatedAt(), std::optional<QString>(QStringLiteral("v1")));
        }
    }

    void fileRoundTripAndBadFiles()
    {
        Till till;
        QVERIFY(!ShortcutStore::load());
        const auto rows = rowsOf(R"([{"action_id":"payment.open","key":"F2","enabled":false},{"action_id":"x","key":"k","ctrl":true}])");
        ShortcutStore::save(rows, QStringLiteral("v9"));
        QCOMPARE(till.data.read("corvane_shortcuts.json"),
                 QByteArray(R"({"updated_at":"v9","shortcuts":[{"action_id":"payment.open","key":"F2","ctrl":false,"alt":false,"shift":false,"meta":false,"enabled":false},{"action_id":"x","key":"k","ctrl":true,"alt":false,"shift":false,"meta":false,"enabled":true}]})"));
        const auto loaded = ShortcutStore::load();
        QVERIFY(loaded);
        QCOMPARE(loaded->rows, rows);
        QCOMPARE(loaded->updatedAt, std::optional<QString>(QStringLiteral("v9")));

        // In turn: broken JSON, a list at the top, shortcuts as a map, a list with no valid row,
        // and no shortcuts member. Each has to load as nothing.
        for (const QByteArray &bad : {QByteArray("{not json"), QByteArray("[]"), QByteArray(R"({"shortcuts":{}})"),
                                     QByteArray(R"({"shortcuts":[{"key":"F1"}]})"), QByteArray("{}")}) {
            till.data.write("corvane_shortcuts.json", bad);
            QVERIFY2(!ShortcutStore::load(), bad.constData());
        }
    }

    void startTakesTheFileThenTheCloud()
    {
        Till till;
        ShortcutStore::save(rowsOf(R"([{"action_id":"payment.open","key":"F2"}])"), QStringLiteral("v1"));
        till.serve(R"({"body":{"updated_at":"v2","shortcuts":[{"action_id":"tables.open","key":"t","ctrl":true}]}})");
        auto repository = till.repository();
        QSignalSpy changed(&repository, &ShortcutRepository::changed);
        test::await(repository.start());
        // One signal for the file's F2 and one for the cloud's ^T, so the till has its saved keys
        // before the answer arrives.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(describe(repository.bindings()), QStringLiteral("tables.open=^T"));
        const auto request = till.cloud.requestsTo("GET", "pos/shortcuts");
        QCOMPARE(request.size(), size_t(1));
        QCOMPARE(request[0].queryValue("platform"), QStringLiteral("windows"));
        QCOMPARE(ShortcutStore::load()->updatedAt, std::optional<QString>(QStringLiteral("v2")));
    }

    // When the cloud's list is taken and written, and when nothing changes.
    void refreshOutcomes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("bindings");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("logged");
        const QString stored = QStringLiteral("payment.open=F2");
        // The answer has F5 under the version already in force, so F2 staying shows that the
        // versions are compared and not the rows.
        QTest::newRow("same version: no change, file untouched")
            << QByteArray(R"({"updated_at":"v1","shortcuts":[{"action_id":"payment.open","key":"F5"}]})") << stored << false << "";
        QTest::newRow("no version: taken and written")
            << QByteArray(R"({"shortcuts":[{"action_id":"payment.open","key":"F5"}]})") << "payment.open=F5" << true << "";
        QTest::newRow("no valid row: kept")
            << QByteArray(R"({"updated_at":"v3","shortcuts":[{"key":"F5"}]})") << stored << false << "";
        // F99 makes a valid row with an unreadable key. adopt() refuses the list, and the file is
        // not written either, or the next start would find a list without usable keys.
        QTest::newRow("no readable key: kept, not written")
            << QByteArray(R"({"updated_at":"v3","shortcuts":[{"action_id":"payment.open","key":"F99"}]})") << stored << false << "";
        QTest::newRow("a list, not a map")
            << QByteArray(R"([{"action_id":"payment.open","key":"F5"}])") << stored << false << "";
        QTest::newRow("shortcuts not a list")
            << QByteArray(R"({"updated_at":"v3","shortcuts":"F5"})") << stored << false << "";
    }
    void refreshOutcomes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, bindings);
        QFETCH(bool, written);
        Till till;
        auto repository = till.repository();
        // adopt() puts the list in force but writes no file, so a file found at the end must have
        // been written by refresh().
        QVERIFY(repository.adopt(rowsOf(R"([{"action_id":"payment.open","key":"F2"}])"), QStringLiteral("v1")));
        till.serve(answer);
        test::await(repository.refresh());
        QCOMPARE(describe(repository.bindings()), bindings);
        QCOMPARE(till.data.exists("corvane_shortcuts.json"), written);
    }

    void cloudFailuresAreLoggedAndChangeNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"message":"boom"})");
        // A network's sign-in page comes with status 200, so the status alone cannot tell that the
        // answer is not from the cloud.
        QTest::newRow("portal page") << 200 << QByteArray("<html>sign in to the wifi</html>");
    }
    void cloudFailuresAreLoggedAndChangeNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Till till;
        till.cloud.on("GET", "pos/shortcuts", FakeAnswer::text(status, body, body.startsWith('<') ? "text/html" : "application/json"));
        auto repository = till.repository();
        test::await(repository.refresh());
        QCOMPARE(describe(repository.bindings()), kDefaults);
        QVERIFY(!till.data.exists("corvane_shortcuts.json"));
        if (status != 200) {
            QVERIFY2(logText().contains("shortcuts refresh skipped: "), qPrintable(logText()));
        }
    }

    void signedOutAsksNothing()
    {
        // The cloud has a list ready, so a request made by mistake would show both in the request
        // count and as F5 in the bindings.
        Till till(false);
        till.serve(R"({"shortcuts":[{"action_id":"payment.open","key":"F5"}]})");
        auto repository = till.repository(false);
        test::await(repository.start());
        QVERIFY(till.cloud.requests().empty());
        QCOMPARE(describe(repository.bindings()), kDefaults);
    }

    // The providers: a repository per sign-in token that starts by itself; the map keeps the
    // five register actions in the bindings' order.
    void providersFollowTheRepository()
    {
        Till till;
        till.serve(R"({"updated_at":"v1","shortcuts":[{"action_id":"receipt.print","key":"F9"},{"action_id":"kitchen.send","key":"F9"},{"action_id":"payment.open","key":"F9"}]})");
        // This first read creates the repository and returns before the cloud has answered, so the
        // defaults are still in force.
        QCOMPARE(describe(till.c->read(shortcutBindingsProvider)), kDefaults);
        // Six defaults give five entries, since receipt.print is not a register action.
        QCOMPARE(till.c->read(posShortcutMapProvider).size(), size_t(5));
        QTRY_COMPARE(describe(till.c->read(shortcutBindingsProvider)),
                     QStringLiteral("receipt.print=F9,kitchen.send=F9,payment.open=F9"));
        const auto map = till.c->read(posShortcutMapProvider);
        QCOMPARE(map.size(), size_t(2));
        // All three rows use F9. receipt.print is not in the map, so the first match is
        // kitchen.send, ahead of payment.open.
        QCOMPARE(posShortcutIntentFor(map, Qt::Key_F9, Qt::NoModifier), std::optional<PosIntent>(PosIntent::kitchen));
        QCOMPARE(posShortcutIntentFor(map, Qt::Key_F9, Qt::ShiftModifier), std::nullopt);

        const auto first = till.c->read(shortcutRepositoryProvider);
        till.c->notifier(authTokenProvider).set(QStringLiteral("other"));
        QVERIFY(till.c->read(shortcutRepositoryProvider) != first);
        QTRY_COMPARE(till.cloud.requestsTo("GET", "pos/shortcuts").size(), size_t(2));
    }

    void activatorsMatchExactModifiers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("matches");
        QTest::newRow("Ctrl+K") << int(Qt::Key_K) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+K") << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("K") << int(Qt::Key_K) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+L") << int(Qt::Key_L) << int(Qt::ControlModifier) << false;
    }
    void activatorsMatchExactModifiers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, matches);
        // Just the control flag is set; a press with an added shift or without control must not
        // match.
        const KeyActivator ctrlK{Qt::Key_K, true, false, false, false};
        QCOMPARE(ctrlK.matches(key, Qt::KeyboardModifiers(modifiers)), matches);
    }

    void mainRowDigitIsNotTheNumericPad()
    {
        const KeyActivator seven{logicalKey("7").value()};
        QVERIFY(seven.matches(Qt::Key_7, Qt::NoModifier));
        // Qt gives both sevens the same key code and marks the pad's with KeypadModifier, so the
        // modifier is all that tells them apart.
        QVERIFY(!seven.matches(Qt::Key_7, Qt::KeypadModifier));
    }

    void handlersAreReleasedOnlyByTheirOwner()
    {
        PosRegisterHandlers handlers;
        // Owners are compared by address, so the values of a and b do not matter.
        int a = 0, b = 0;
        int pays = 0;
        handlers.publish(&a, [&pays]() { ++pays; }, nullptr);
        handlers.release(&b);
        QVERIFY(handlers.onPay());
        handlers.onPay()();
        QCOMPARE(pays, 1);
        handlers.release(&a);
        QVERIFY(!handlers.onPay());
        QCOMPARE(handlers.owner(), nullptr);
    }
};

CORVANE_TEST_MAIN(TestShortcuts, QCoreApplication)
#include "test_shortcuts.moc"
