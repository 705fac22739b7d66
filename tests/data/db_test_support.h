#pragma once

// Small helpers of the local database tests: a fixed time zone and clock, raw SQLite access
// for fixtures, and one-line queries through a database's worker.

#include "core/clock.h"
#include "data/local/app_database.h"
#include "support/await.h"
#include "support/patience.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>

#include <ctime>
#include <stdexcept>

namespace corvane::test {

// UTC+3 without daylight saving, written as a POSIX rule (no zone database needed).
inline void useFixedTimeZone(const char *rule = "AST-3")
{
    qputenv("TZ", rule);
    tzset();
}

inline QDateTime localTime(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

inline void setClock(const QDateTime &now)
{
    Clock::setForTesting([now] { return now; });
}

// Runs statements on a file through a connection of its own (fixtures), then closes it.
inline void execOnFile(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            throw std::runtime_error("cannot open fixture");
        }
        QSqlQuery q(db);
        for (const auto &statement : statements) {
            if (!q.exec(statement)) {
                throw std::runtime_error(("fixture statement failed: " + statement + " " + q.lastError().text())
                                             .toStdString());
            }
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The first column of the first row.
inline QVariant scalar(AppDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    return await(db.run([sql, binds](SqlSession &s) { return s.scalar(sql, binds); }));
}

// All rows, each as its columns' texts ("NULL" for NULL).
inline QList<QStringList> rows(AppDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    return await(db.run([sql, binds](SqlSession &s) {
        QList<QStringList> result;
        s.forEachRow(sql, binds, [&](const QSqlQuery &q) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) {
                row << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
            }
            result << row;
        });
        return result;
    }));
}

inline int count(AppDatabase &db, const QString &table)
{
    return scalar(db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
}

} // namespace corvane::test

#include "data/local/watch.h"

#include <QTest>

namespace corvane::test {

// The first result of a watch (waits for it; throws when none comes).
template <class T>
T firstValue(Watch<T> watch)
{
    std::optional<T> value;
    std::exception_ptr error;
    watch.listen([&](const T &v) { value = v; }, [&](std::exception_ptr e) { error = e; });
    (void)test::waitFor([&] { return value.has_value() || error; });
    if (error) {
        std::rethrow_exception(error);
    }
    if (!value) {
        throw std::runtime_error("the watch gave no value");
    }
    return *value;
}

} // namespace corvane::test
