#pragma once

// The database connection as a job on the worker thread sees it: statements with bound
// values (never values built into the SQL text), reads mapped to row types, the checked
// writes of companions, transactions, and the record of which tables a job changed.
// Only the worker thread of the database touches a session.

#include "data/local/tables.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

class SqlSession {
public:
    explicit SqlSession(QSqlDatabase database);
    ~SqlSession();
    SqlSession(const SqlSession &) = delete;
    SqlSession &operator=(const SqlSession &) = delete;

    QSqlDatabase &database() { return database_; }

    // Runs one statement with positional values (?); the number of rows it changed.
    int execute(const QString &sql, const QVariantList &binds = {});
    // The values of the first result row by position (SQL NULL as an invalid variant), or none.
    std::optional<QVariantList> firstRow(const QString &sql, const QVariantList &binds = {});
    // The first column of the first row, or an invalid variant when there is none.
    QVariant scalar(const QString &sql, const QVariantList &binds = {});
    // Calls `perRow` for each result row.
    void forEachRow(const QString &sql, const QVariantList &binds, const std::function<void(const QSqlQuery &)> &perRow);

    // Rows of type Row (read by column name, under "prefix." when given).
    template <class Row>
    std::vector<Row> select(const QString &sql, const QVariantList &binds = {}, const QString &prefix = {})
    {
        std::vector<Row> rows;
        std::vector<int> index;
        forEachRow(sql, binds, [&](const QSqlQuery &query) {
            if (index.empty()) {
                index = SqlRow::columnIndex(query, Row::table(), prefix);
            }
            rows.push_back(Row::read(SqlRow(query, index, Row::table())));
        });
        return rows;
    }
    template <class Row>
    std::optional<Row> selectOne(const QString &sql, const QVariantList &binds = {}, const QString &prefix = {})
    {
        auto rows = select<Row>(sql, binds, prefix);
        if (rows.empty()) {
            return std::nullopt;
        }
        return std::move(rows.front());
    }

    // Checked writes of a companion's present columns. update() and insertOrUpdate() change
    // only the given columns; `where` is SQL with ? placeholders for `binds`.
    template <class C>
    void insert(const C &companion)
    {
        insertValues(C::table(), companion.columns(), [&companion] { return companion.toString(); });
    }
    template <class C>
    int update(const C &companion, const QString &where, const QVariantList &binds)
    {
        return updateValues(C::table(), companion.columns(), [&companion] { return companion.toString(); }, where,
                            binds);
    }
    template <class C>
    void insertOrUpdate(const C &companion)
    {
        upsertValues(C::table(), companion.columns(), [&companion] { return companion.toString(); });
    }

    // The text form of the written values, for a failure message only.
    using Describe = std::function<QString()>;
    void insertValues(const TableInfo &table, const ColumnValues &values, const Describe &describe);
    int updateValues(const TableInfo &table, const ColumnValues &values, const Describe &describe,
                     const QString &where, const QVariantList &binds);
    void upsertValues(const TableInfo &table, const ColumnValues &values, const Describe &describe);

    // Runs `body` in one transaction (BEGIN IMMEDIATE ... COMMIT); any exception rolls it back
    // and is passed on. A transaction inside a transaction joins the outer one.
    template <class F>
    auto transaction(F &&body) -> decltype(body())
    {
        if (transactionDepth_ > 0) {
            return body();
        }
        begin();
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                commit();
            } else {
                auto result = body();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Tables written since the last takeChanges(); writes of a rolled-back transaction do not count.
    void markChanged(TableId table);
    TableMask takeChanges();

private:
    enum class WriteKind { insert, update, upsert };
    // A write's statement, prepared once per table, kind, set of columns and condition.
    struct WriteKey {
        TableId table;
        WriteKind kind;
        quint64 columns;
        QString where;
        bool operator<(const WriteKey &other) const
        {
            return std::tie(table, kind, columns, where) < std::tie(other.table, other.kind, other.columns, other.where);
        }
    };

    QSqlQuery &prepared(const QString &sql);
    QSqlQuery &run(const QString &sql, const QVariantList &binds);
    // Statements that return no rows to read, and the first-row reads, go to SQLite directly,
    // prepared once per connection (QSqlQuery rebuilds its result description at every run).
    sqlite3_stmt *statement(const QString &sql);
    void bind(sqlite3_stmt *statement, int position, const QVariant &value);
    // Steps `statement` once and resets it; throws DatabaseError on failure.
    int step(sqlite3_stmt *statement);
    [[noreturn]] void fail();
    sqlite3_stmt *writeStatement(const WriteKey &key, const std::function<QString()> &sql);
    // Runs a write's statement with the values, then `binds`; the number of rows it changed.
    int runWrite(sqlite3_stmt *statement, const ColumnValues &values, const QVariantList &binds = {});
    void begin();
    void commit();
    void rollback();

    QSqlDatabase database_;
    // Prepared statements by SQL text; the objects stay put while the map grows.
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements_;
    sqlite3 *handle_ = nullptr;
    std::unordered_map<QString, sqlite3_stmt *> directStatements_;
    std::map<WriteKey, sqlite3_stmt *> writes_;
    TableMask changes_ = 0;
    TableMask changesBeforeTransaction_ = 0;
    int transactionDepth_ = 0;
};

} // namespace corvane
