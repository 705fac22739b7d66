#include "core/provider.h"
#include "data/admin/record_book.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/patience.h"
#include "support/test_main.h"

#include <QScopeGuard>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

// A short settling window; the late look keeps going as long as a test needs it.
constexpr WriteSettling kQuickSettling{400, 50, 600000, 50};
// A write is given up on quickly; reads wait as long as it takes.
constexpr int kImpatientMs = 150;

// One record of the fake cloud, "things/1", taking payments: what a purchase or an order is to
// the book.
struct Things {
    Json payments = Json::array();
    bool readsFail = false;
    int posts = 0;
};

} // namespace

class TestOpenWrites : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<Things> things;

    ApiClient impatient() const { return ApiClient(cloud->baseUrl(), "en", std::nullopt, {}, kImpatientMs); }
    ApiClient patient() const { return ApiClient(cloud->baseUrl(), "en", std::nullopt, {}); }

    // A payment of `amount` on things/1 through the door.
    BookedWrite payment(double amount)
    {
        BookedWrite write;
        write.paths = {QStringLiteral("things/1")};
        write.kind = QStringLiteral("payment");
        write.sent = Json{{"amount", amount}};
        const ApiClient reader = patient();
        write.read = [reader]() { return ApiClient(reader).get(QStringLiteral("things/1")); };
        write.shows = [amount](const WriteReading &reading) -> std::optional<Json> {
            if (corvane::listShowsNewItem(reading, "payments", "amount", amount)) {
                return reading.now;
            }
            return std::nullopt;
        };
        const ApiClient writer = impatient();
        const Json body = write.sent;
        write.send = [writer, body](Json) { return ApiClient(writer).post(QStringLiteral("things/1/payments"), body); };
        return write;
    }

    // The same payment named as a caller may know the record: by another name of it ("things/R-1"),
    // its own path learnt from the read.
    BookedWrite paymentByAlias(double amount)
    {
        BookedWrite write = payment(amount);
        write.paths = {QStringLiteral("things/R-1")};
        write.ownPathOf = [](const Json &now) { return QStringLiteral("things/") + jsonTextOf(now, "id"); };
        return write;
    }

    WriteDone pay(double amount, bool again = false)
    {
        return test::await(writeOnce(container.get(), payment(amount), {}, again));
    }

    // A payment of `amount` whose request is held on the way until the test lets it through:
    // its window ends with it unseen and it stays in the book, left open.
    void payHeld(double amount)
    {
        cloud->spoil("POST", QRegularExpression("^things/1/payments$"), test::LinkFault::held, 1, FakeCloud::kUntilReleased);
        try {
            pay(amount, true);
            QFAIL("a held payment was told done");
        } catch (const ApiException &error) {
            QVERIFY(error.outcomeUnknown());
        }
    }

    OpenWrites book() const { return container->read(openWritesProvider); }
    quint64 landingsOf(const QString &path) const
    {
        const RecordLandings landings = container->read(recordLandedProvider);
        const auto found = landings.seen.find(path);
        return found == landings.seen.end() ? 0 : found->second;
    }

private slots:
    void init()
    {
        setWriteSettlingForTesting(kQuickSettling);
        cloud = std::make_unique<FakeCloud>();
        container = std::make_unique<ProviderContainer>();
        things = std::make_shared<Things>();
        auto state = things;
        cloud->on("GET", "things/1", [state](const test::RecordedRequest &) {
            if (state->readsFail) {
                return FakeAnswer::refused(500, "down");
            }
            return FakeAnswer::wrapped(Json{{"id", 1}, {"payments", state->payments}});
        });
        cloud->on("POST", "things/1/payments", [state](const test::RecordedRequest &request) {
            ++state->posts;
            const Json body = parseJson(request.body).value_or(Json::object());
            state->payments.push_back(Json{{"id", 100 + state->posts}, {"amount", body.value("amount", 0.0)}});
            return FakeAnswer::wrapped(201, Json{{"id", 100 + state->posts}});
        });
    }

    void cleanup()
    {
        container.reset();
        cloud.reset();
        setWriteSettlingForTesting(std::nullopt);
    }

    // What the door does with a second payment while the first is left open, by what the
    // record shows when it is read first.
    void aSecondWriteReadsFirst_data()
    {
        QTest::addColumn<bool>("firstLands");   // the held first payment reaches the cloud before the second
        QTest::addColumn<bool>("readsFail");    // the read before the second fails
        QTest::addColumn<double>("second");     // the second payment's amount
        QTest::addColumn<QString>("expected");  // recordedEarlier | notChecked | leftOpen | sent
        QTest::addColumn<int>("posts");         // payments the cloud holds in the end
        QTest::newRow("read fails: nothing sent") << false << true << 17.0 << "notChecked" << 0;
        QTest::newRow("landed, the same payment again: nothing sent") << true << false << 17.0 << "recordedEarlier" << 1;
        QTest::newRow("landed, another payment: sent") << true << false << 5.0 << "sent" << 2;
        QTest::newRow("not seen: asked") << false << false << 17.0 << "leftOpen" << 0;
        QTest::newRow("landed, read fails: nothing sent") << true << true << 17.0 << "notChecked" << 1;
    }
    void aSecondWriteReadsFirst()
    {
        QFETCH(bool, firstLands);
        QFETCH(bool, readsFail);
        QFETCH(double, second);
        QFETCH(QString, expected);
        QFETCH(int, posts);
        payHeld(17);
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        if (firstLands) {
            cloud->releaseHeld(true);
            QTRY_COMPARE(cloud->requestsOnHold(), 0);
        }
        things->readsFail = readsFail;
        QString outcome;
        try {
            const WriteDone done = pay(second);
            outcome = done.how == WriteDone::How::recordedEarlier ? "recordedEarlier" : done.how == WriteDone::How::sent ? "sent" : "nothingToDo";
        } catch (const WriteNotChecked &) {
            outcome = "notChecked";
        } catch (const WriteLeftOpen &) {
            outcome = "leftOpen";
        }
        QCOMPARE(outcome, expected);
        QCOMPARE(things->posts, posts);
        // The first payment's mark goes only once a read showed it.
        const bool seen = firstLands && !readsFail;
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(seen ? 0 : 1));
        QCOMPARE(landingsOf(QStringLiteral("things/1")), quint64(seen ? 1 : 0));
    }

    // "… again?": the question's read is the one that decides; a yes sends only when it still
    // does not show the open one, and a failed read sends nothing.
    void theRecheckDecides()
    {
        payHeld(23);
        WriteLeftOpen asked(QString(), QDateTime(), {});
        try {
            pay(23);
            QFAIL("sent over a payment left open");
        } catch (const WriteLeftOpen &error) {
            asked = error;
        }
        things->readsFail = true;
        QVERIFY(test::awaitFailure<ApiException>(asked.recheck()()));
        things->readsFail = false;
        QVERIFY(!test::await(asked.recheck()()));
        // The cashier says again: it goes, and the first stays open beside it.
        pay(23, true);
        QCOMPARE(things->posts, 1);
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        // The held one lands: the late look sees it (the second payment's new item is not it,
        // but a second new item of its amount is).
        cloud->releaseHeld(true);
        QTRY_VERIFY(book().leftOpen(QStringLiteral("things/1")).empty());
        QCOMPARE(things->posts, 2);
        QCOMPARE(landingsOf(QStringLiteral("things/1")), quint64(1));
    }

    // "… again?" answered after the entry asked about was seen landed by its late look: the
    // recheck (or, after it, the resend) finds no open entry left, and still tells this same
    // payment from another one: the same is recorded and nothing more goes; another one goes.
    void anAskedWriteLandingMeanwhile_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<bool>("beforeRecheck"); // seen landed before the recheck, else after it
        QTest::addColumn<bool>("landed");        // what the recheck answers
        QTest::addColumn<int>("posts");          // payments the cloud holds in the end
        QTest::addColumn<bool>("namesAsked");    // the resend names what was asked about
        QTest::newRow("the same payment, seen before the recheck") << 23.0 << 23.0 << true << true << 1 << true;
        QTest::newRow("another payment, seen before the recheck") << 50.0 << 30.0 << true << false << 2 << true;
        QTest::newRow("the same payment, seen after the recheck") << 23.0 << 23.0 << false << false << 1 << true;
        QTest::newRow("the same, seen after the recheck, resent unnamed") << 23.0 << 23.0 << false << false << 1 << false;
        QTest::newRow("another, seen after the recheck, resent unnamed") << 50.0 << 30.0 << false << false << 2 << false;
    }
    void anAskedWriteLandingMeanwhile()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(bool, beforeRecheck);
        QFETCH(bool, landed);
        QFETCH(int, posts);
        QFETCH(bool, namesAsked);
        payHeld(first);
        std::optional<WriteLeftOpen> asked;
        try {
            pay(second);
            QFAIL("sent over a payment left open");
        } catch (const WriteLeftOpen &error) {
            asked = error;
        }
        const auto landLate = [this]() {
            cloud->releaseHeld(true);
            QTRY_VERIFY(book().leftOpen(QStringLiteral("things/1")).empty());
            QCOMPARE(landingsOf(QStringLiteral("things/1")), quint64(1));
        };
        if (beforeRecheck) {
            landLate();
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QCOMPARE(test::await(asked->recheck()()), landed);
        if (!beforeRecheck) {
            landLate();
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        if (!landed) {
            BookedWrite again = payment(second);
            if (namesAsked) {
                again.sentOver = asked->asked();
            }
            const WriteDone done = test::await(writeOnce(container.get(), again, {}, true));
            QCOMPARE(done.how, first == second ? WriteDone::How::recordedEarlier : WriteDone::How::sent);
        }
        QCOMPARE(things->posts, posts);
        QVERIFY(book().entries.empty());
    }

    // An entry goes only with its own write: not with a later write's success, nor with a
    // resend that failed at once.
    void aMarkGoesOnlyWithItsOwnWrite()
    {
        payHeld(50);
        pay(30, true); // answered
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        cloud->spoil("POST", QRegularExpression("^things/1/payments$"), test::LinkFault::refuse);
        QVERIFY(test::awaitFailure<ApiException>(writeOnce(container.get(), payment(50), {}, true)));
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        // A third payment still reads first and asks.
        QVERIFY(test::awaitFailure<WriteLeftOpen>(writeOnce(container.get(), payment(50), {}, false)));
        QCOMPARE(things->posts, 1);
        cloud->releaseHeld(true);
        QTRY_VERIFY(book().leftOpen(QStringLiteral("things/1")).empty());
        QCOMPARE(things->posts, 2);
    }

    // Writes on one record named either way (its own path, another name learnt from the read)
    // are counted together: the held first one's late look leaves the second's payment of the
    // same amount to it, and the second's read-back is given what the first sent.
    void aRecordNamedEitherWayIsOneRecord()
    {
        cloud->spoil("POST", QRegularExpression("^things/1/payments$"), test::LinkFault::held, 1, FakeCloud::kUntilReleased);
        QVERIFY(test::awaitFailure<ApiException>(writeOnce(container.get(), paymentByAlias(20), {}, true)));
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).front().paths.front(), QStringLiteral("things/1"));
        test::await(writeOnce(container.get(), payment(20), {}, true));
        QCOMPARE(things->posts, 1);
        // Looked at late, the first does not take the second's payment for its own.
        const size_t looks = cloud->requestsTo("GET", QStringLiteral("things/1")).size();
        QTRY_VERIFY(cloud->requestsTo("GET", QStringLiteral("things/1")).size() > looks + 2);
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        cloud->releaseHeld(true);
        QTRY_VERIFY(book().leftOpen(QStringLiteral("things/1")).empty());
        QCOMPARE(things->posts, 2);
    }

    // A write's read-back is given what the other writes that may show sent: those open when it
    // went and those that went after it.
    void aReadBackKnowsWhatTheOthersSent()
    {
        payHeld(50);
        auto givenBeside = std::make_shared<std::vector<Json>>();
        BookedWrite second = payment(30);
        const WriteShows shows = second.shows;
        second.shows = [shows, givenBeside](const WriteReading &reading) {
            *givenBeside = reading.othersSent;
            return shows(reading);
        };
        // Its answer lost, it is read back (and, as the first may yet land, not told done).
        cloud->spoil("POST", QRegularExpression("^things/1/payments$"), test::LinkFault::dropAnswer);
        QVERIFY(test::awaitFailure<ApiException>(writeOnce(container.get(), second, {}, true)));
        QCOMPARE(givenBeside->size(), size_t(1));
        QVERIFY(givenBeside->front() == (Json{{"amount", 50.0}}));
        cloud->releaseHeld(true);
        QTRY_VERIFY(book().entries.empty());
        QVERIFY(book().wentSent.empty());
    }

    // A write left open stays in the book while its late look runs and goes when that look ends
    // without seeing it: the next write on the record then neither asks about it nor waits.
    void aWriteLeftOpenGoesWhenItsLateLookEnds()
    {
        setWriteSettlingForTesting(WriteSettling{400, 50, 300, 50});
        payHeld(17);
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        QVERIFY(!book().settling(QStringLiteral("things/1")));
        QTRY_VERIFY(book().entries.empty());
        QCOMPARE(landingsOf(QStringLiteral("things/1")), quint64(0));
        const WriteDone done = pay(5);
        QCOMPARE(done.how, WriteDone::How::sent);
        QCOMPARE(things->posts, 1);
        QVERIFY(book().entries.empty());
        cloud->releaseHeld(true);
        QTRY_COMPARE(things->posts, 2);
    }

    // An earlier write left open that the write does not ask about (asksAbout) holds nothing
    // back, neither the write nor the question's read; it stays open beside it.
    void onlyTheWritesAskedAboutHoldBack()
    {
        payHeld(17);
        BookedWrite other = payment(5);
        other.kind = QStringLiteral("other");
        other.asksAbout = [](const OpenWrite &earlier) { return earlier.kind == QStringLiteral("other"); };
        test::await(writeOnce(container.get(), other, {}, false));
        QCOMPARE(things->posts, 1);
        QCOMPARE(book().leftOpen(QStringLiteral("things/1")).size(), size_t(1));
        QVERIFY(test::awaitFailure<WriteLeftOpen>(writeOnce(container.get(), payment(5), {}, false)));
        QCOMPARE(things->posts, 1);
        cloud->releaseHeld(true);
        QTRY_VERIFY(book().entries.empty());
    }

    // While a write is out and unsettled, a second one on the same record sends nothing.
    void aWriteOutHoldsItsRecord()
    {
        cloud->holdAnswers("POST", QRegularExpression("^things/1/payments$"));
        auto first = writeOnce(container.get(), payment(10), {}, false);
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QVERIFY(book().settling(QStringLiteral("things/1")));
        QVERIFY(test::awaitFailure<WriteUnderway>(writeOnce(container.get(), payment(10), {}, false)));
        cloud->releaseAnswers();
        test::await(std::move(first));
        QCOMPARE(things->posts, 1);
        QVERIFY(book().entries.empty());
    }

    // A payment found by count and amount never takes another write's payment for its own.
    void listShowsNewItem_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<int>("othersOpen");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("shows");
        QTest::newRow("a new one of its amount") << QByteArray(R"([{"id":1,"amount":5}])")
                                                 << QByteArray(R"([{"id":1,"amount":5},{"id":2,"amount":"17.00"}])") << 0 << 17.0
                                                 << true;
        QTest::newRow("an old one of its amount") << QByteArray(R"([{"id":1,"amount":17}])") << QByteArray(R"([{"id":1,"amount":17}])")
                                                  << 0 << 17.0 << false;
        QTest::newRow("a new one of another amount") << QByteArray("[]") << QByteArray(R"([{"id":2,"amount":30}])") << 0 << 50.0
                                                     << false;
        QTest::newRow("the earlier open one's") << QByteArray("[]") << QByteArray(R"([{"id":2,"amount":20}])") << 1 << 20.0 << false;
        QTest::newRow("both landed") << QByteArray("[]") << QByteArray(R"([{"id":2,"amount":20},{"id":3,"amount":20}])") << 1 << 20.0
                                     << true;
        QTest::newRow("money maps, no ids") << QByteArray(R"([{"amount":{"amount":5}}])")
                                            << QByteArray(R"([{"amount":{"amount":5}},{"amount":{"amount":12.5}}])") << 0 << 12.5
                                            << true;
        QTest::newRow("a removed one and a new one, no ids") << QByteArray(R"([{"amount":5}])") << QByteArray(R"([{"amount":12.5}])")
                                                             << 0 << 12.5 << false;
    }
    void listShowsNewItem()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, now);
        QFETCH(int, othersOpen);
        QFETCH(double, amount);
        QFETCH(bool, shows);
        const Json was{{"payments", parseJson(before).value()}};
        const Json is{{"payments", parseJson(now).value()}};
        const Json sent = Json::object();
        QCOMPARE(corvane::listShowsNewItem(WriteReading{was, is, sent, othersOpen}, "payments", "amount", amount), shows);
    }

    // A create's read-back: a record made since its read, beyond those the other creates of the
    // identity may account for, never one another create was seen to make; where there is a
    // choice, the one that holds what went.
    void recordMadeSince_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<int>("othersOpen");
        QTest::addColumn<QByteArray>("othersShown");
        QTest::addColumn<QString>("made"); // the id found, "" for none (what went: reference B)
        QTest::newRow("one new") << QByteArray("[]") << QByteArray(R"([{"id":7,"reference":"A"}])") << 0 << QByteArray("[]") << "7";
        QTest::newRow("only an old one") << QByteArray(R"([{"id":7}])") << QByteArray(R"([{"id":7}])") << 0 << QByteArray("[]") << "";
        QTest::newRow("one new, another create open: either's") << QByteArray("[]") << QByteArray(R"([{"id":7,"reference":"B"}])") << 1
                                                              << QByteArray("[]") << "";
        QTest::newRow("two new, another open: the one holding what went")
            << QByteArray("[]") << QByteArray(R"([{"id":7,"reference":"A"},{"id":8,"reference":"B"}])") << 1 << QByteArray("[]") << "8";
        QTest::newRow("two new of one body, the other's taken")
            << QByteArray("[]") << QByteArray(R"([{"id":7,"reference":"B"},{"id":8,"reference":"B"}])") << 1
            << QByteArray(R"([{"id":7}])") << "8";
        QTest::newRow("the one new was another's") << QByteArray("[]") << QByteArray(R"([{"id":7,"reference":"B"}])") << 0
                                                  << QByteArray(R"([{"id":7}])") << "";
        QTest::newRow("two new, another open, none holds what went")
            << QByteArray("[]") << QByteArray(R"([{"id":7,"reference":"A"},{"id":8,"reference":"C"}])") << 1 << QByteArray("[]") << "";
    }
    void recordMadeSince()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, now);
        QFETCH(int, othersOpen);
        QFETCH(QByteArray, othersShown);
        QFETCH(QString, made);
        const Json was = parseJson(before).value();
        const Json is = parseJson(now).value();
        const Json sent = parseJson(QByteArray(R"({"reference":"B"})")).value();
        const Json takenList = parseJson(othersShown).value();
        const std::vector<Json> shown(takenList.begin(), takenList.end());
        const std::optional<Json> found = corvane::recordMadeSince(WriteReading{was, is, sent, othersOpen, {}, nullptr, shown});
        QCOMPARE(found ? jsonTextOf(*found, "id") : QString(), made);
    }

    // Two creates of one name left open (the second sent on the cashier's "Create another") are
    // two records: the first to land is either's, so neither takes it alone; once the second has
    // landed each takes the one holding what it sent, and both leave the book.
    void twoCreatesOfOneNameLeftOpenAreTwoRecords()
    {
        auto notes = std::make_shared<Json>(Json::array());
        cloud->on("GET", "notes", [notes](const test::RecordedRequest &) { return FakeAnswer::wrapped(*notes); });
        cloud->on("POST", "notes", [notes](const test::RecordedRequest &request) {
            Json made = parseJson(request.body).value_or(Json::object());
            made["id"] = qint64(notes->size() + 1);
            notes->push_back(made);
            return FakeAnswer::wrapped(201, made);
        });
        cloud->spoil("POST", QRegularExpression("^notes$"), test::LinkFault::held, 2, FakeCloud::kUntilReleased);
        std::vector<SentCreate> sent;
        const auto create = [this, &sent](const char *text, bool again) {
            RecordCreate create;
            create.resource = QStringLiteral("notes");
            create.identity = {{QStringLiteral("name"), QStringLiteral("Rent")}};
            create.body = Json{{"name", "Rent"}, {"text", text}};
            const ApiClient reader = patient();
            create.find = [reader]() { return ApiClient(reader).get(QStringLiteral("notes")); };
            const ApiClient writer = impatient();
            create.send = [writer](Json body) { return ApiClient(writer).post(QStringLiteral("notes"), body); };
            create.went = [&sent](SentCreate went) { sent.push_back(std::move(went)); };
            const auto unknown = test::awaitFailure<ApiException>(createRecordOnce(container.get(), std::move(create), {}, again));
            QVERIFY(unknown && unknown->outcomeUnknown());
        };
        create("first", false);
        create("second", true);
        QCOMPARE(sent.size(), std::size_t(2));
        QCOMPARE(book().entries.size(), std::size_t(2));

        cloud->releaseFirstHeld();
        QTRY_COMPARE(notes->size(), std::size_t(1));
        const std::size_t readsBefore = cloud->requestsTo("GET", "notes").size();
        QTRY_VERIFY(cloud->requestsTo("GET", "notes").size() >= readsBefore + 2); // both looked again
        QCOMPARE(book().entries.size(), std::size_t(2));

        cloud->releaseFirstHeld();
        QTRY_VERIFY(book().entries.empty());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const CreateFate fate = createFate(*container, sent[i]);
            QCOMPARE(int(fate.is), int(CreateFate::Is::made));
            QCOMPARE(jsonTextOf(fate.record, "text"), QString::fromLatin1(i == 0 ? "first" : "second"));
        }
    }

    // A total's growth (and, where the record gives it, the count) shows this write only when
    // no choice of the other writes' parts alone makes it.
    void tallyShowsThisWrite_data()
    {
        QTest::addColumn<int>("grownCount"); // -1: the record gives no count
        QTest::addColumn<double>("grownSum");
        QTest::addColumn<double>("mine");
        QTest::addColumn<QList<double>>("others");
        QTest::addColumn<bool>("shows");
        QTest::newRow("grown by its amount") << -1 << 17.0 << 17.0 << QList<double>{} << true;
        QTest::newRow("not grown") << -1 << 0.0 << 17.0 << QList<double>{} << false;
        QTest::newRow("grown by more: another till's") << -1 << 40.0 << 17.0 << QList<double>{} << false;
        QTest::newRow("grown by less") << -1 << 10.0 << 17.0 << QList<double>{} << false;
        QTest::newRow("another of its amount: either") << -1 << 23.0 << 23.0 << QList<double>{23} << false;
        QTest::newRow("both of its amount") << -1 << 46.0 << 23.0 << QList<double>{23} << true;
        QTest::newRow("another's amount only") << -1 << 30.0 << 50.0 << QList<double>{30} << false;
        QTest::newRow("its amount beside another's") << -1 << 80.0 << 50.0 << QList<double>{30} << true;
        QTest::newRow("counted: one of two tenders") << 1 << 9.0 << 9.0 << QList<double>{} << true;
        QTest::newRow("counted: two where one was sent") << 2 << 9.0 << 9.0 << QList<double>{} << false;
    }
    void tallyShowsThisWrite()
    {
        QFETCH(int, grownCount);
        QFETCH(double, grownSum);
        QFETCH(double, mine);
        QFETCH(QList<double>, others);
        QFETCH(bool, shows);
        const std::optional<int> counted = grownCount < 0 ? std::nullopt : std::optional<int>(grownCount);
        std::vector<WriteTally> parts;
        for (const double other : others) {
            parts.push_back(WriteTally{counted ? std::optional<int>(1) : std::nullopt, other});
        }
        const WriteTally own{counted ? std::optional<int>(1) : std::nullopt, mine};
        QCOMPARE(corvane::tallyShowsThisWrite(WriteTally{counted, grownSum}, own, parts), shows);
    }
};

CORVANE_TEST_MAIN(TestOpenWrites, QCoreApplication)
#include "test_open_writes.moc"

