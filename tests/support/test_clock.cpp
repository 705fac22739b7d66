#include "support/test_clock.h"

#include "data/remote/api_client.h"
#include "data/remote/network_access.h"
#include "data/remote/write_outcome.h"
#include "support/fake_cloud.h"
#include "support/patience.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtGlobal>

#include <memory>

namespace corvane::test {

namespace {
// Which clock of the program marked an exchange: a request a till of an earlier clock left out
// (its fake cloud gone) is none of this one's business.
quint64 nextClockNumber()
{
    static quint64 clocks = 0;
    return ++clocks;
}

// The clock of the program held now (one at a time).
TestClock *&heldClock()
{
    static TestClock *held = nullptr;
    return held;
}
} // namespace

TestClock::TestClock() : marks_(QByteArray::number(nextClockNumber()) + '.')
{
    if (heldClock()) {
        qFatal("Two test clocks at once: the fixture's already holds the till's clock");
    }
    heldClock() = this;
    Clock::setDriverForTesting(this);
    auto exchanges = std::make_shared<quint64>(0);
    ApiClient::setRequestMarkForTesting([exchanges, marks = marks_](QNetworkRequest &request) {
        request.setRawHeader(kExchangeHeader, marks + QByteArray::number(++*exchanges));
    });
}

std::shared_ptr<TestClock> TestClock::shared()
{
    static std::weak_ptr<TestClock> held;
    std::shared_ptr<TestClock> clock = held.lock();
    if (!clock) {
        clock = std::make_shared<TestClock>();
        held = clock;
    }
    return clock;
}

TestClock::~TestClock()
{
    heldClock() = nullptr;
    ApiClient::setRequestMarkForTesting({});
    Clock::setDriverForTesting(nullptr);
}

quint64 TestClock::schedule(std::chrono::milliseconds at, std::function<void()> due)
{
    const quint64 id = ++lastId_;
    due_.emplace(std::make_pair(qint64(at.count()), id), std::move(due));
    dueAt_.emplace(id, at.count());
    return id;
}

void TestClock::cancel(quint64 id)
{
    const auto found = dueAt_.find(id);
    if (found == dueAt_.end()) {
        return;
    }
    due_.erase(std::make_pair(found->second, id));
    dueAt_.erase(found);
}

void TestClock::runNext()
{
    auto next = due_.extract(due_.begin());
    dueAt_.erase(next.key().second);
    moveTo(std::chrono::milliseconds(next.key().first));
    next.mapped()();
}

bool TestClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = moved().count() + std::max<qint64>(by.count(), 0);
    if (!settle()) {
        return false;
    }
    while (!due_.empty() && due_.begin()->first.first <= target) {
        runNext();
        if (!settle()) {
            return false;
        }
    }
    moveTo(std::chrono::milliseconds(target));
    return true;
}

bool TestClock::passTimeOut()
{
    return advance(ApiClient::kTransferTimeoutMs);
}

bool TestClock::passWindow()
{
    return advance(writeSettling().windowMs);
}

bool TestClock::passInterval()
{
    return advance(writeSettling().intervalMs);
}

bool TestClock::passLateInterval()
{
    return advance(writeSettling().lateIntervalMs);
}

bool TestClock::runUntil(const std::function<bool()> &condition)
{
    while (true) {
        if (!settle()) {
            return false;
        }
        if (condition()) {
            return true;
        }
        if (due_.empty()) {
            // Nothing waits on the clock: what is left is the till's own (another thread, a
            // timer of real time) or nothing at all.
            if (!waitFor([&] { return condition() || !due_.empty(); })) {
                qWarning("Nothing waits on the clock, and what was waited for did not come");
                return false;
            }
            continue;
        }
        runNext();
    }
}

bool TestClock::settle()
{
    const QDeadlineTimer patience(kPatienceMs);
    QAbstractEventDispatcher *events = QAbstractEventDispatcher::instance();
    // At rest when nothing of the cloud client is under way and, twice in a row, nothing was left
    // to handle (no event posted, no timer due, no socket ready): what one batch of events starts
    // (an answer resuming a coroutine that sends the next request) shows in the next. A screen
    // that keeps laying itself out never leaves nothing to handle: there, many batches in a row
    // with nothing under way are rest too.
    constexpr int kBusyBatchesAtRest = 50;
    int idle = 0;
    int quiet = 0;
    while (idle < 2 && quiet < kBusyBatchesAtRest) {
        const bool handled = events ? events->processEvents(QEventLoop::AllEvents) : false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList underWay = requestsUnderWay();
        if (underWay.isEmpty()) {
            ++quiet;
            idle = handled ? 0 : idle + 1;
            continue;
        }
        idle = 0;
        quiet = 0;
        if (patience.hasExpired()) {
            qWarning("The till did not come to rest; still under way: %s", qPrintable(underWay.join(QStringLiteral(", "))));
            return false;
        }
        if (!handled) {
            handleEvents(); // waits for the next event: an answer, a timer
        }
    }
    return true;
}

QStringList TestClock::requestsUnderWay() const
{
    QStringList underWay;
    const auto replies =
        threadNetworkManager(NetworkUse::api).findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
    for (const QNetworkReply *reply : replies) {
        const QByteArray exchange = reply->request().rawHeader(kExchangeHeader);
        if (reply->isFinished() || !exchange.startsWith(marks_)) {
            continue;
        }
        // Kept waiting by a fake cloud, the request has gone out: the client is at rest with it
        // once it has heard so too (the signs of its sending arrive from the network's thread),
        // so that its time-out counts from where it would.
        if (!FakeCloud::keepsWaiting(exchange) || !requestWentOut(reply)) {
            underWay << reply->url().path();
        }
    }
    return underWay;
}

} // namespace corvane::test
