#include "core/app_info.h"
#include "core/clock.h"
#include "core/diagnostics.h"
#include "core/provider.h"
#include "data/updates/update_manager.h"
#include "data/updates/update_repository.h"
#include "data/updates/update_service.h"
#include "data/updates/update_stores.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QTest>

#include <limits>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

const QDateTime kT0 = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0), Qt::UTC);
const QString kCheckPath = QStringLiteral("app/version/check");
constexpr qint64 kNone = std::numeric_limits<qint64>::min();

QString utc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// An answer of the central cloud offering `build`, checked at `checkedAt`.
FakeAnswer offer(qint64 build, bool mandatory, std::optional<QDateTime> checkedAt)
{
    Json body = Json::object();
    body["update_available"] = true;
    body["current_build"] = kAppBuild;
    body["mandatory"] = mandatory;
    body["latest"] = Json{{"version", "1.0." + std::to_string(build - 8)}, {"build_number", build},
                          {"release_notes", Json{{"en", "Faster"}}}};
    if (checkedAt) {
        body["checked_at"] = utc(*checkedAt).toStdString();
    }
    return FakeAnswer::json(200, Json{{"body", body}});
}

FakeAnswer upToDate()
{
    return FakeAnswer::json(200, Json{{"body", Json{{"update_available", false}, {"current_build", kAppBuild}}}});
}

QString logText()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A run of the till: a container whose update repository asks the fake cloud, and the clock
// at `now`.
struct Run {
    std::unique_ptr<ProviderContainer> c;

    explicit Run(const FakeCloud &cloud)
    {
        const QString root = cloud.baseUrl();
        c = std::make_unique<ProviderContainer>(std::vector<Override>{updateRepositoryProvider.overrideWith(
            [root](Ref &) -> std::shared_ptr<UpdateRepository> { return std::make_shared<HttpUpdateRepository>(root); })});
    }
    void check() { test::await(c->notifier(updateManagerProvider).checkIfDue()); }
    UpdateGateDecision decision() { return c->read(updateDecisionProvider); }
    bool canSell() { return c->read(canStartNewSaleProvider); }
};

// A test's clock, set with `at`.
struct TestClock {
    QDateTime now = kT0;
    TestClock()
    {
        Clock::setForTesting([this]() { return now; });
    }
    ~TestClock() { Clock::setForTesting({}); }
    void advance(qint64 secs) { now = now.addSecs(secs); }
};

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT

private slots:
    void init() { Diagnostics::init(); }
    void cleanup() { Diagnostics::resetForTesting(); }

    // Every answer shape the central cloud may give, as the repository reads it.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<UpdateCheckOutcome>("outcome");
        QTest::addColumn<qint64>("currentBuild");
        QTest::addColumn<QString>("release"); // full text, or empty for none
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<QString>("note");

        const QByteArray jsonType = "application/json";
        QTest::newRow("mandatory update") << 200
            << QByteArray(R"({"body":{"update_available":true,"current_build":8,"mandatory":true,)"
                          R"("checked_at":"2026-12-14T09:00:00Z","minimum_supported_build":9,)"
                          R"("latest":{"version":" 1.0.1 ","build_number":9,"release_notes":{"en":"Faster","ar":null},)"
                          R"("download_url":"https:\/\/x\/y","size_bytes":"12","published_at":"2026-12-01"}}})")
            << jsonType << UpdateCheckOutcome::updateAvailable << qint64(8) << "1.0.1+9" << true
            << "update-check: build 9 available (running 8)";
        QTest::newRow("build number as text") << 200
            << QByteArray(R"({"body":{"update_available":true,"latest":{"version":"2.0","build_number":" 12 "}}})")
            << jsonType << UpdateCheckOutcome::updateAvailable << qint64(8) << "2.0+12" << false << "";
        QTest::newRow("not wrapped in body") << 200
            << QByteArray(R"({"update_available":true,"latest":{"version":"2.0","build_number":12}})") << jsonType
            << UpdateCheckOutcome::invalidResponse << qint64(8) << "" << false
            << "update-check: unrecognised response shape";
        QTest::newRow("html page with 200") << 200 << QByteArray("<html>{\"body\":{}} SECRET-PAGE</html>")
            << QByteArray("text/html") << UpdateCheckOutcome::invalidResponse << qint64(8) << "" << false
            << "update-check: unrecognised response shape";
        QTest::newRow("body is a list") << 200 << QByteArray(R"({"body":[1]})") << jsonType
            << UpdateCheckOutcome::invalidResponse << qint64(8) << "" << false
            << "update-check: unrecognised response shape";
        QTest::newRow("same build offered") << 200
            << QByteArray(R"({"body":{"update_available":true,"current_build":8,"latest":{"version":"1.0.0","build_number":8}}})")
            << jsonType << UpdateCheckOutcome::upToDate << qint64(8) << "" << false
            << "update-check: server offered build 8 to a build 8 till \u2014 ignored";
        QTest::newRow("current build as text") << 200
            << QByteArray(R"({"body":{"update_available":true,"current_build":"3","latest":{"version":"1.0.0","build_number":8}}})")
            << jsonType << UpdateCheckOutcome::upToDate << qint64(8) << "" << false << "ignored";
        QTest::newRow("available without usable release") << 200
            << QByteArray(R"({"body":{"update_available":true,"current_build":7,"latest":{"version":"  ","build_number":9}}})")
            << jsonType << UpdateCheckOutcome::invalidResponse << qint64(7) << "" << false
            << "update-check: update_available with no usable release";
        QTest::newRow("available only when exactly true") << 200
            << QByteArray(R"({"body":{"update_available":"true","mandatory":1,"latest":{"version":"2","build_number":9}}})")
            << jsonType << UpdateCheckOutcome::upToDate << qint64(8) << "" << false << "";
        QTest::newRow("no release for the platform") << 204 << QByteArray() << QByteArray()
            << UpdateCheckOutcome::unsupportedPlatform << qint64(8) << "" << false
            << "update-check: no releases published for this platform";
        QTest::newRow("server failure") << 503 << QByteArray(R"({"body":{"update_available":false}})") << jsonType
            << UpdateCheckOutcome::invalidResponse << qint64(8) << "" << false << "update-check: server returned 503";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(UpdateCheckOutcome, outcome);
        QFETCH(qint64, currentBuild);
        QFETCH(QString, release);
        QFETCH(bool, mandatory);
        QFETCH(QString, note);

        test::TempAppData data;
        Diagnostics::init();
        FakeCloud cloud;
        cloud.on("GET", kCheckPath,
                 status == 204 ? FakeAnswer::empty(204) : FakeAnswer::text(status, body, contentType));
        HttpUpdateRepository repository(cloud.baseUrl());
        const UpdateCheckResult result = test::await(repository.check(8, QStringLiteral("windows")));

        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.currentBuild, currentBuild);
        QCOMPARE(result.latest ? result.latest->full() : QString(), release);
        QCOMPARE(result.mandatory, mandatory);
        if (outcome == UpdateCheckOutcome::updateAvailable && mandatory) {
            QCOMPARE(result.checkedAt, std::optional<QDateTime>(QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC)));
            QCOMPARE(result.latest->releaseNotes, (QMap<QString, QString>{{"en", "Faster"}}));
        }
        QVERIFY2(logText().contains(note), qPrintable(logText()));
        QVERIFY(!logText().contains("SECRET-PAGE"));

        const test::RecordedRequest &request = cloud.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.apiPath, QByteArray("app/version/check"));
        QCOMPARE(request.queryValue("platform"), QStringLiteral("windows"));
        QCOMPARE(request.queryValue("build"), QStringLiteral("8"));
        QCOMPARE(request.header("Accept"), std::optional<QByteArray>("application/json"));
        QCOMPARE(request.header("X-Corvane-Client"), std::optional<QByteArray>("tessel"));
        QVERIFY(!request.hasHeader("Authorization"));
    }

    // Answers that must not be taken: a redirect (not followed), a body without bound, a server
    // that does not answer in time, no server at all. The log holds neither the address's
    // credentials nor the body.
    void hostileExchanges()
    {
        test::TempAppData data;
        Diagnostics::init();
        FakeCloud cloud;
        const QByteArray valid = R"({"body":{"update_available":true,"latest":{"version":"9","build_number":99}}})";
        cloud.on("GET", "elsewhere/app/version/check", FakeAnswer::text(200, valid, "application/json"));
        cloud.on("GET", kCheckPath,
                 FakeAnswer::empty(302)
                     .withHeader("Location", (cloud.baseUrl() + "/elsewhere/app/version/check").toUtf8())
                     .withHeader("Set-Cookie", "session=abc; Path=/"));
        HttpUpdateRepository repository(cloud.baseUrl());
        UpdateCheckResult result = test::await(repository.check(8, QStringLiteral("windows")));
        QCOMPARE(result.outcome, UpdateCheckOutcome::invalidResponse);
        QVERIFY(logText().contains("update-check: server returned 302"));
        QCOMPARE(cloud.requestsTo("GET", "elsewhere/app/version/check").size(), std::size_t(0));

        // A body beyond the bound is abandoned; the cookie of the answer before is not sent back.
        cloud.on("GET", kCheckPath, FakeAnswer::text(200, QByteArray(2 * 1024 * 1024, ' '), "application/json"));
        result = test::await(repository.check(8, QStringLiteral("windows")));
        QVERIFY(!cloud.lastRequest().hasHeader("Cookie"));
        QCOMPARE(result.outcome, UpdateCheckOutcome::invalidResponse);
        QVERIFY(logText().contains("update-check"));

        // Too slow: the receive time-out, and the time-out of the whole exchange.
        cloud.on("GET", kCheckPath, FakeAnswer::text(200, valid, "application/json").after(1500));
        HttpUpdateRepository impatient(cloud.baseUrl(), UpdateRequestLimits{8000, 200, 30000, 1024 * 1024});
        result = test::await(impatient.check(8, QStringLiteral("windows")));
        QCOMPARE(result.outcome, UpdateCheckOutcome::networkUnavailable);
        QVERIFY(logText().contains("update-check: network unavailable (receiveTimeout)"));
        HttpUpdateRepository bounded(cloud.baseUrl(), UpdateRequestLimits{8000, 8000, 200, 1024 * 1024});
        result = test::await(bounded.check(8, QStringLiteral("windows")));
        QCOMPARE(result.outcome, UpdateCheckOutcome::networkUnavailable);

        const QString closed = QStringLiteral("http://user:s3cret@127.0.0.1:%1/api/v1").arg(test::closedPort());
        HttpUpdateRepository unreachable(closed);
        result = test::await(unreachable.check(8, QStringLiteral("windows")));
        QCOMPARE(result.outcome, UpdateCheckOutcome::networkUnavailable);
        QVERIFY(logText().contains("update-check: network unavailable (connectionError)"));
        QVERIFY(!logText().contains("s3cret"));
        QVERIFY(!logText().contains("<html"));
    }

    // The decision for a check result, the stored grace start before and after.
    void decisions_data()
    {
        QTest::addColumn<UpdateCheckOutcome>("outcome");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<qint64>("offered");   // release build; 0: no release
        QTest::addColumn<qint64>("checkedAgo"); // seconds before now (negative: after); kNone: none
        QTest::addColumn<QByteArray>("graceFile"); // content before; empty: none
        QTest::addColumn<UpdateStatus>("status");
        QTest::addColumn<qint64>("graceEndIn"); // seconds after now; kNone: none
        QTest::addColumn<QString>("graceAfter"); // stored start afterwards ("" none, "now", or the start)

        using O = UpdateCheckOutcome;
        using S = UpdateStatus;
        const qint64 none = kNone;
        const auto startedAgo = [](qint64 secs) {
            return "{\"started_at\":\"" + utc(kT0.addSecs(-secs)).toUtf8() + "\",\"for_build\":8}";
        };
        const QString start10h = utc(kT0.addSecs(-36000));
        const QByteArray grace10h = startedAgo(36000);

        QTest::newRow("failed check") << O::networkUnavailable << true << qint64(9) << qint64(60) << QByteArray()
            << S::unknown << none << "";
        QTest::newRow("failed check removes the grace") << O::invalidResponse << false << qint64(0) << none << grace10h
            << S::unknown << none << "";
        QTest::newRow("misconfigured") << O::misconfigured << false << qint64(0) << none << QByteArray() << S::unknown
            << none << "";
        QTest::newRow("up to date") << O::upToDate << false << qint64(0) << none << grace10h << S::upToDate << none << "";
        QTest::newRow("no release for the platform") << O::unsupportedPlatform << false << qint64(0) << none
            << QByteArray() << S::upToDate << none << "";
        QTest::newRow("offered build not newer") << O::updateAvailable << true << qint64(8) << qint64(60) << QByteArray()
            << S::upToDate << none << "";
        QTest::newRow("optional") << O::updateAvailable << false << qint64(9) << none << grace10h << S::optional << none
            << "";
        QTest::newRow("mandatory, first notice") << O::updateAvailable << true << qint64(9) << qint64(60) << QByteArray()
            << S::mandatoryWithinGrace << qint64(259200) << "now";
        QTest::newRow("mandatory, checked exactly 24 h ago") << O::updateAvailable << true << qint64(9)
            << qint64(86400) << grace10h << S::mandatoryWithinGrace << qint64(259200 - 36000) << start10h;
        QTest::newRow("mandatory, checked 24 h and 1 s ago") << O::updateAvailable << true << qint64(9)
            << qint64(86401) << grace10h << S::mandatoryUnverified << none << start10h;
        QTest::newRow("mandatory, checked 1 s in the future") << O::updateAvailable << true << qint64(9) << qint64(-1)
            << QByteArray() << S::mandatoryUnverified << none << "";
        QTest::newRow("mandatory, no check time") << O::updateAvailable << true << qint64(9) << none << QByteArray()
            << S::mandatoryUnverified << none << "";
        QTest::newRow("mandatory, 1 s before the grace end") << O::updateAvailable << true << qint64(9) << qint64(0)
            << startedAgo(259199) << S::mandatoryWithinGrace << qint64(1) << utc(kT0.addSecs(-259199));
        QTest::newRow("mandatory, grace over") << O::updateAvailable << true << qint64(9) << qint64(0)
            << startedAgo(259200) << S::mandatoryGraceExpired << qint64(0) << utc(kT0.addSecs(-259200));
        QTest::newRow("grace file of another build") << O::updateAvailable << true << qint64(9) << qint64(0)
            << QByteArray(R"({"started_at":"2026-01-01T00:00:00Z","for_build":9})") << S::mandatoryWithinGrace
            << qint64(259200) << "now";
        QTest::newRow("grace file without build") << O::updateAvailable << false << qint64(9) << none
            << QByteArray(R"({"started_at":"2026-01-01T00:00:00Z"})") << S::optional << none << "";
        QTest::newRow("grace file not JSON") << O::updateAvailable << true << qint64(9) << qint64(0)
            << QByteArray("{\"started_at\":") << S::mandatoryWithinGrace << qint64(259200) << "now";
        QTest::newRow("grace start unreadable") << O::updateAvailable << true << qint64(9) << qint64(0)
            << QByteArray(R"({"started_at":"soon","for_build":8})") << S::mandatoryWithinGrace << qint64(259200) << "now";
        QTest::newRow("grace start in the future") << O::updateAvailable << true << qint64(9) << qint64(0)
            << startedAgo(-3600) << S::mandatoryWithinGrace << qint64(259200) << "now";
    }
    void decisions()
    {
        QFETCH(UpdateCheckOutcome, outcome);
        QFETCH(bool, mandatory);
        QFETCH(qint64, offered);
        QFETCH(qint64, checkedAgo);
        QFETCH(QByteArray, graceFile);
        QFETCH(UpdateStatus, status);
        QFETCH(qint64, graceEndIn);
        QFETCH(QString, graceAfter);

        test::TempAppData data;
        Diagnostics::init();
        if (!graceFile.isEmpty()) {
            data.write("corvane_update_grace", graceFile);
        }
        UpdateCheckResult result = UpdateCheckResult::none(outcome, 8);
        result.mandatory = mandatory;
        if (offered > 0) {
            result.latest = ReleaseInfo{QStringLiteral("1.0.1"), offered, {}};
        }
        if (checkedAgo != kNone) {
            result.checkedAt = kT0.addSecs(-checkedAgo);
        }
        const QDateTime now = kT0.toLocalTime();
        const UpdateService service(nullptr, false);
        const UpdateGateDecision decision = service.evaluate(result, now);

        QCOMPARE(decision.status, status);
        QCOMPARE(decision.evaluatedAt, now);
        QCOMPARE(decision.allows(), status != UpdateStatus::mandatoryGraceExpired);
        const bool carriesRelease = status == UpdateStatus::optional || status == UpdateStatus::mandatoryUnverified
            || status == UpdateStatus::mandatoryWithinGrace || status == UpdateStatus::mandatoryGraceExpired;
        QCOMPARE(decision.latest.has_value(), carriesRelease);
        if (graceEndIn == kNone) {
            QVERIFY(!decision.graceEndsAt);
            QVERIFY(!decision.remainingGraceMs());
        } else {
            QCOMPARE(decision.graceEndsAt, std::optional<QDateTime>(kT0.addSecs(graceEndIn)));
            QCOMPARE(decision.remainingGraceMs(), std::optional<qint64>(graceEndIn * 1000));
        }
        const std::optional<QDateTime> stored = UpdateGraceStore::loadStart(now);
        const QString storedText = stored ? utc(*stored) : QString();
        QCOMPARE(storedText, graceAfter == "now" ? utc(kT0) : graceAfter);
        if (graceAfter.isEmpty() && !graceFile.isEmpty() && !carriesRelease) {
            QVERIFY(!data.exists("corvane_update_grace"));
        }
        if (graceAfter == "now") {
            QCOMPARE(data.read("corvane_update_grace"), QByteArray(R"({"started_at":"2026-12-14T10:00:00.000Z","for_build":8})"));
        }
    }

    // When a shell's request for a check makes a request: 60 s spacing, back-off after failed
    // attempts (5, 15, 60 minutes; a restart forgets them), 6 hours after a success.
    void dueRules_data()
    {
        QTest::addColumn<QByteArray>("checkFile"); // corvane_update_check before the run
        QTest::addColumn<int>("failures");         // failed attempts before, an hour apart
        QTest::addColumn<bool>("restart");         // a new run after them
        QTest::addColumn<qint64>("wait");          // seconds after the last attempt
        QTest::addColumn<bool>("asks");

        const auto checkedAgo = [](qint64 secs, int build = 8) {
            return "{\"at\":\"" + utc(kT0.addSecs(-secs)).toUtf8() + "\",\"for_build\":" + QByteArray::number(build)
                + "}";
        };
        QTest::newRow("first start") << QByteArray() << 0 << false << qint64(0) << true;
        QTest::newRow("success 5 h 59 min ago") << checkedAgo(21540) << 0 << false << qint64(0) << false;
        QTest::newRow("success 6 h ago") << checkedAgo(21600) << 0 << false << qint64(0) << true;
        QTest::newRow("success of another build") << checkedAgo(60, 7) << 0 << false << qint64(0) << true;
        QTest::newRow("success recorded in the future") << checkedAgo(-7200) << 0 << false << qint64(0) << true;
        QTest::newRow("1 failure, 2 min later") << QByteArray() << 1 << false << qint64(120) << false;
        QTest::newRow("1 failure, 5 min later") << QByteArray() << 1 << false << qint64(300) << true;
        QTest::newRow("2 failures, 14 min 59 s later") << QByteArray() << 2 << false << qint64(899) << false;
        QTest::newRow("2 failures, 15 min later") << QByteArray() << 2 << false << qint64(900) << true;
        QTest::newRow("3 failures, 59 min later") << QByteArray() << 3 << false << qint64(3540) << false;
        QTest::newRow("4 failures, 60 min later") << QByteArray() << 4 << false << qint64(3600) << true;
        QTest::newRow("3 failures, then a restart") << QByteArray() << 3 << true << qint64(10) << true;
    }
    void dueRules()
    {
        QFETCH(QByteArray, checkFile);
        QFETCH(int, failures);
        QFETCH(bool, restart);
        QFETCH(qint64, wait);
        QFETCH(bool, asks);

        test::TempAppData data;
        Diagnostics::init();
        TestClock clock;
        FakeCloud cloud;
        if (!checkFile.isEmpty()) {
            data.write("corvane_update_check", checkFile);
        }
        cloud.on("GET", kCheckPath, FakeAnswer::json(500, Json::object()));
        auto run = std::make_unique<Run>(cloud);
        for (int i = 0; i < failures; ++i) {
            if (i > 0) {
                clock.advance(3600);
            }
            run->check();
        }
        QCOMPARE(int(cloud.requests().size()), failures);
        QCOMPARE(run->c->notifier(updateManagerProvider).failures(), failures);
        if (restart) {
            run = std::make_unique<Run>(cloud);
        }
        clock.advance(wait);
        cloud.on("GET", kCheckPath, upToDate());
        run->check();
        QCOMPARE(int(cloud.requests().size()) - failures, asks ? 1 : 0);
        if (asks) {
            QCOMPARE(run->c->read(updateManagerProvider).lastCheckedAt, std::optional<QDateTime>(clock.now));
            QCOMPARE(UpdateCacheStore::lastCheckedAt(), std::optional<QDateTime>(clock.now.toUTC()));
            QCOMPARE(run->c->notifier(updateManagerProvider).failures(), 0);
        }
    }

    // Two shells shortly after one another start one check; the second waits for its end.
    void oneCheckAtATime()
    {
        test::TempAppData data;
        Diagnostics::init();
        TestClock clock;
        FakeCloud cloud;
        cloud.on("GET", kCheckPath, offer(9, false, std::nullopt).after(300));
        Run run(cloud);
        UpdateManager &manager = run.c->notifier(updateManagerProvider);
        bool firstDone = false;
        auto first = [](UpdateManager *m, bool *done) -> QCoro::Task<> {
            co_await m->checkIfDue();
            *done = true;
        };
        auto firstTask = first(&manager, &firstDone);
        clock.advance(30);
        test::await(manager.checkIfDue());
        // The second request for a check returned only once the first check was over.
        QCOMPARE(run.decision().status, UpdateStatus::optional);
        test::await(std::move(firstTask));
        QVERIFY(firstDone);
        QCOMPARE(int(cloud.requests().size()), 1);
    }

    // A mandatory update's grace counts across restarts; once over, new sales are refused,
    // also after a restart; a check that fails opens them again and forgets the grace.
    void newSaleGate()
    {
        test::TempAppData data;
        Diagnostics::init();
        TestClock clock;
        FakeCloud cloud;
        cloud.on("GET", kCheckPath, [&clock](const test::RecordedRequest &) { return offer(9, true, clock.now); });

        auto run = std::make_unique<Run>(cloud);
        QVERIFY(run->canSell());
        QCOMPARE(run->decision().status, UpdateStatus::unknown);
        run->check();
        QCOMPARE(run->decision().status, UpdateStatus::mandatoryWithinGrace);
        QCOMPARE(run->decision().graceEndsAt, std::optional<QDateTime>(kT0.addSecs(72 * 3600)));
        QCOMPARE(run->decision().latest->full(), QStringLiteral("1.0.1+9"));
        QVERIFY(run->canSell());
        QVERIFY(logText().contains("update-gate: mandatory update noticed, grace period started"));

        // A restart 71 hours later (last check more than 6 hours ago): the grace is not renewed.
        clock.advance(71 * 3600);
        run = std::make_unique<Run>(cloud);
        run->check();
        QCOMPARE(run->decision().status, UpdateStatus::mandatoryWithinGrace);
        QCOMPARE(run->decision().remainingGraceMs(), std::optional<qint64>(3600 * 1000));

        // Another restart 72 hours after the start, 1 hour after the last check.
        clock.advance(3600);
        run = std::make_unique<Run>(cloud);
        QList<bool> heard;
        auto subscription = run->c->subscribe(canStartNewSaleProvider, [&heard](bool next) { heard << next; });
        run->check();
        QCOMPARE(run->decision().status, UpdateStatus::mandatoryGraceExpired);
        QVERIFY(!run->canSell());
        QCOMPARE(heard, QList<bool>{false});

        // The same run within 6 hours makes no request; a restart then checks again at once and
        // closes the gate again.
        const std::size_t asked = cloud.requests().size();
        clock.advance(120);
        run->check();
        QCOMPARE(cloud.requests().size(), asked);
        subscription.cancel();
        run = std::make_unique<Run>(cloud);
        QVERIFY(run->canSell());
        run->check();
        QCOMPARE(cloud.requests().size(), asked + 1);
        QVERIFY(!run->canSell());

        // Without network, 6 hours later: unknown, sales open, the grace is forgotten.
        clock.advance(6 * 3600);
        cloud.on("GET", kCheckPath, FakeAnswer::text(502, "<html>Bad gateway</html>", "text/html"));
        run->check();
        QCOMPARE(run->decision().status, UpdateStatus::unknown);
        QVERIFY(run->canSell());
        QVERIFY(!data.exists("corvane_update_grace"));

        // The next verified mandatory answer starts a fresh 72 hours.
        clock.advance(3600);
        cloud.on("GET", kCheckPath, [&clock](const test::RecordedRequest &) { return offer(10, true, clock.now); });
        run->check();
        QCOMPARE(run->decision().status, UpdateStatus::mandatoryWithinGrace);
        QCOMPARE(run->decision().graceEndsAt, std::optional<QDateTime>(clock.now.addSecs(72 * 3600)));
    }

    // A build without a real central root asks nothing; a failure inside a run keeps the
    // decision and counts as a failed attempt.
    void misconfiguredBuild()
    {
        QVERIFY(isCentralUrlMisconfigured(QStringLiteral("http://localhost:8000/api/v1")));
        QVERIFY(isCentralUrlMisconfigured(QStringLiteral("http://127.0.0.1:8000/api/v1")));
        QVERIFY(!isCentralUrlMisconfigured(QStringLiteral("https://api.corvane.app/api/v1")));
        QVERIFY(!isCentralUrlMisconfigured());

        test::TempAppData data;
        Diagnostics::init();
        TestClock clock;
        FakeCloud cloud;
        cloud.on("GET", kCheckPath, upToDate());
        ProviderContainer c({updateServiceProvider.overrideWith([root = cloud.baseUrl()](Ref &) {
            return UpdateService(std::make_shared<HttpUpdateRepository>(root), true);
        })});
        test::await(c.notifier(updateManagerProvider).checkIfDue());
        QVERIFY(cloud.requests().empty());
        QCOMPARE(c.read(updateDecisionProvider).status, UpdateStatus::unknown);
        QCOMPARE(c.notifier(updateManagerProvider).failures(), 1);
        QVERIFY(logText().contains("update-check: skipped \u2014 release build has no CORVANE_CENTRAL_URL"));
        QVERIFY(!data.exists("corvane_update_check"));
    }
};

CORVANE_TEST_MAIN(TestUpdates, QCoreApplication)
#include "test_updates.moc"
