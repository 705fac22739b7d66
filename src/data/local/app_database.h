#pragma once

// The till's local database. Every statement runs on one worker thread of its own, strictly
// in the order submitted; callers await the result (QCoro), and the UI thread never waits on
// SQLite. The file is chosen and opened at the first statement: the tenant's file in the
// application-support folder (see connection.h). After each job that changed tables, the
// database emits tablesChanged on the thread that owns it; watches (watch.h) re-run their
// queries on it.
//
//   auto db = std::make_shared<AppDatabase>();
//   auto count = db->run([](SqlSession &s) { return s.scalar("SELECT COUNT(*) FROM orders").toInt(); });
//   int n = co_await std::move(count);
//
// A job that throws hands its exception to the awaiting coroutine. Keep the task in a named
// variable as above when the lambda captures anything: GCC 12 destroys a capturing lambda
// temporary of a co_await expression twice when the awaited task throws.

#include "core/async_mutex.h"
#include "data/local/connection.h"
#include "data/local/sql_session.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

namespace detail {
class DatabaseWorker;
// One job of the worker: the open session, or none and the failure to open the file.
using DatabaseJob = std::function<void(SqlSession *session, std::exception_ptr openError)>;
} // namespace detail

class AppDatabase : public QObject {
    Q_OBJECT

public:
    static constexpr int kSchemaVersion = kDatabaseSchemaVersion;

    // Gives the tenant code whose file is opened; asked once, at the first statement.
    using TenantSource = std::function<std::optional<QString>()>;
    // The code in the tenant file at that moment (TenantStore::load).
    static TenantSource tenantFile();
    // A code fixed in advance.
    static TenantSource fixedTenant(std::optional<QString> code);

    explicit AppDatabase(TenantSource tenant = tenantFile(), QObject *parent = nullptr);
    // Closes the database and waits for the jobs already submitted.
    ~AppDatabase() override;
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    // Runs `job(SqlSession &)` on the worker and gives its result (or rethrows its failure).
    // Jobs run one at a time in the order of the calls. Fails at once after close().
    template <class F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F &, SqlSession &>>;

    // The cursor text of the resource's sync_cursors row; none without a row or with NULL.
    QCoro::Task<std::optional<QString>> cursorFor(QString resource);
    // Inserts or updates the resource's cursor row (an absent cursor is stored as NULL).
    QCoro::Task<> setCursor(QString resource, std::optional<QString> cursor, QDateTime lastSyncedAt);

    // The file in use, once the first statement opened it (empty before).
    QString filePath() const;
    // Held for the whole of a product pull, so that two pulls (a sync run and the first
    // download) never apply records to this database at the same time.
    AsyncMutex &productPullMutex() { return productPullMutex_; }

    // Refuses new jobs; those already submitted still run. Does not wait.
    void close();
    bool isClosed() const { return closed_; }
    // Closes every database of the process, lets the jobs already submitted finish, closes
    // their connections and joins their worker threads, whoever still holds them (a sync run
    // or first download in flight). Later jobs fail with "The database is closed". Called on
    // the UI thread before the application object goes: by the exit order of the executable,
    // and as a clean-up routine of QCoreApplication's destructor for every other program.
    static void closeAll();

signals:
    // Tables (a TableMask of TableId bits) changed by a job that has committed.
    void tablesChanged(quint32 tables);

private:
    void closeAndJoin();
    void enqueue(detail::DatabaseJob job);
    void publishChanges(TableMask changes);

    std::unique_ptr<detail::DatabaseWorker> worker_;
    bool closed_ = false;
    AsyncMutex productPullMutex_;
};

template <class F>
auto AppDatabase::run(F job) -> QCoro::Task<std::invoke_result_t<F &, SqlSession &>>
{
    using R = std::invoke_result_t<F &, SqlSession &>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    enqueue([this, promise, job = std::move(job)](SqlSession *session, std::exception_ptr openError) mutable {
        if (!session) {
            promise->setException(openError);
            promise->finish();
            return;
        }
        try {
            if constexpr (std::is_void_v<R>) {
                job(*session);
                publishChanges(session->takeChanges());
            } else {
                R result = job(*session);
                publishChanges(session->takeChanges());
                promise->addResult(std::move(result));
            }
        } catch (...) {
            publishChanges(session->takeChanges());
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<R>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

} // namespace corvane
