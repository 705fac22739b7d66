/*
 * Runs database jobs on one worker thread and reports changed tables on the thread that owns the
 * database. AppDatabase puts jobs into a queue guarded by a mutex; the worker takes them from the
 * front, opens the file before the first and hands each job the session or the error from opening.
 * Closing refuses new jobs, lets the queue drain and then has the worker close its connection. A
 * process-wide list of live databases lets closeAll do this for each of them.
 */
#include "data/local/app_database.h"

#include "data/local/companions.h"
#include "data/local/rows.h"
#include "data/tenant/tenant_store.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <deque>

namespace corvane {

namespace detail {

// The thread that owns the connection. It opens the file at its first job (the opening steps
// of connection.h) and runs the queued jobs one after another; once stopped it finishes the
// jobs already queued, then closes the connection and ends.
class DatabaseWorker : public QThread {
public:
    // Qt registers connections by name for the whole process, so each worker takes its own number.
    explicit DatabaseWorker(AppDatabase::TenantSource tenant)
        : tenant_(std::move(tenant)), connectionName_(QStringLiteral("corvane-db-%1").arg(nextId_++))
    {
        setObjectName(QStringLiteral("corvane-database"));
    }

    // A QThread must not be destroyed while it runs, and run() ends only after stop(), so the
    // order matters.
    ~DatabaseWorker() override
    {
        stop();
        wait();
    }

    void enqueue(DatabaseJob job)
    {
        QMutexLocker lock(&mutex_);
        queue_.push_back(std::move(job));
        wake_.wakeOne();
    }

    void stop()
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        wake_.wakeOne();
    }

    QString filePath() const
    {
        QMutexLocker lock(&mutex_);
        return filePath_;
    }

protected:
    void run() override
    {
        for (;;) {
            DatabaseJob job;
            {
                QMutexLocker lock(&mutex_);
                // The condition is checked again after each wake-up, since a wait can end without
                // a job.
                while (queue_.empty() && !stopping_) {
                    wake_.wait(&mutex_);
                }
                // An empty queue here means stopping; with jobs left, the loop goes on until they
                // are done.
                if (queue_.empty()) {
                    break;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // The queue lock is released by now, so enqueue() never waits for a running job. A
            // failed opening goes to the job, whose caller learns of it; session_ stays empty, so
            // the next job tries to open again.
            std::exception_ptr openError;
            try {
                ensureOpen();
            } catch (...) {
                openError = std::current_exception();
            }
            job(session_.get(), openError);
        }
        closeConnection();
    }

private:
    void ensureOpen()
    {
        if (session_) {
            return;
        }
        // The tenant is asked for on the worker thread, and not again once the session is open.
        const QString path = prepareDatabasePath(tenant_());
        session_ = openSession(connectionName_, path);
        // Other threads read filePath_ through filePath(), so it is set under the lock.
        QMutexLocker lock(&mutex_);
        filePath_ = path;
    }

    void closeConnection()
    {
        if (!session_) {
            return;
        }
        // removeDatabase() needs every handle to the connection gone: the session is dropped
        // first, then this copy is cleared. It runs on the worker because a Qt SQL connection
        // belongs to the thread that opened it.
        QSqlDatabase database = session_->database();
        session_.reset();
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }

    static inline std::atomic<int> nextId_{1};

    AppDatabase::TenantSource tenant_;
    const QString connectionName_;
    std::unique_ptr<SqlSession> session_;

    mutable QMutex mutex_;
    QWaitCondition wake_;
    std::deque<DatabaseJob> queue_;
    bool stopping_ = false;
    QString filePath_;
};

} // namespace detail

namespace {

// Every AppDatabase alive in the process, for closeAll(). Touched on the UI thread only, but
// guarded all the same.
QMutex registryMutex;
std::vector<AppDatabase *> &liveDatabases()
{
    static std::vector<AppDatabase *> databases;
    return databases;
}
// The clean-up routine is dropped by each QCoreApplication that runs it: added again for the
// next one.
bool closeAllAtExitAdded = false;

void closeAllAtExit()
{
    closeAllAtExitAdded = false;
    AppDatabase::closeAll();
}

} // namespace

AppDatabase::TenantSource AppDatabase::tenantFile()
{
    return [] { return TenantStore::load(); };
}

AppDatabase::TenantSource AppDatabase::fixedTenant(std::optional<QString> code)
{
    return [code] { return code; };
}

AppDatabase::AppDatabase(TenantSource tenant, QObject *parent)
    : QObject(parent), worker_(std::make_unique<detail::DatabaseWorker>(std::move(tenant)))
{
    worker_->start();
    QMutexLocker lock(&registryMutex);
    liveDatabases().push_back(this);
    if (!closeAllAtExitAdded) {
        qAddPostRoutine(closeAllAtExit);
        closeAllAtExitAdded = true;
    }
}

AppDatabase::~AppDatabase()
{
    {
        // Taken off the list first, so closeAll() cannot reach an object that is being destroyed.
        QMutexLocker lock(&registryMutex);
        auto &all = liveDatabases();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    close();
    // Joins the thread while the other members still exist, as queued jobs use this object to
    // publish their changes.
    worker_.reset();
}

void AppDatabase::closeAll()
{
    QMutexLocker lock(&registryMutex);
    for (AppDatabase *database : liveDatabases()) {
        database->closeAndJoin();
    }
}

void AppDatabase::closeAndJoin()
{
    close();
    worker_->wait();
}

void AppDatabase::close()
{
    closed_ = true;
    worker_->stop();
}

QString AppDatabase::filePath() const
{
    return worker_->filePath();
}

void AppDatabase::enqueue(detail::DatabaseJob job)
{
    // AppDatabase::run calls this inside its coroutine, so the exception reaches whoever awaits
    // the task.
    if (closed_) {
        throw DatabaseError(QStringLiteral("The database is closed"));
    }
    worker_->enqueue(std::move(job));
}

void AppDatabase::publishChanges(TableMask changes)
{
    if (changes == 0) {
        return;
    }
    // Jobs call this on the worker thread; the queued call moves the signal to the owner's thread
    // and is dropped if the object goes first.
    QMetaObject::invokeMethod(
        this, [this, changes]() { emit tablesChanged(changes); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> AppDatabase::cursorFor(QString resource)
{
    return run([resource](SqlSession &s) -> std::optional<QString> {
        const auto row = s.selectOne<SyncCursor>(
            QStringLiteral("SELECT * FROM \"sync_cursors\" WHERE \"resource\" = ?"), {resource});
        return row ? row->cursor : std::nullopt;
    });
}

QCoro::Task<> AppDatabase::setCursor(QString resource, std::optional<QString> cursor, QDateTime lastSyncedAt)
{
    auto companion = SyncCursorsCompanion::insert(resource);
    companion.cursor = cursor;
    companion.lastSyncedAt = std::optional<QDateTime>(lastSyncedAt);
    // The lambda holds its own copy of the companion, because the job runs later on another
    // thread.
    return run([companion](SqlSession &s) { s.insertOrUpdate(companion); });
}

} // namespace corvane
