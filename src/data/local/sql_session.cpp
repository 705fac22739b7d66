#include "data/local/sql_session.h"

#include <QSqlError>
#include <QStringList>

namespace corvane {

namespace {

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString errorText(const QSqlError &error)
{
    const QString database = error.databaseText();
    return database.isEmpty() ? error.text() : database;
}

} // namespace

SqlSession::SqlSession(QSqlDatabase database) : database_(std::move(database)) {}

SqlSession::~SqlSession()
{
    statements_.clear();
}

QSqlQuery &SqlSession::prepared(const QString &sql)
{
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        return *found->second;
    }
    auto query = std::make_unique<QSqlQuery>(database_);
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        throw DatabaseError(errorText(query->lastError()));
    }
    return *statements_.emplace(sql, std::move(query)).first->second;
}

QSqlQuery &SqlSession::run(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = prepared(sql);
    for (int i = 0; i < binds.size(); ++i) {
        query.bindValue(i, binds[i]);
    }
    if (!query.exec()) {
        const QString message = errorText(query.lastError());
        query.finish();
        throw DatabaseError(message);
    }
    return query;
}

int SqlSession::execute(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = run(sql, binds);
    const int changed = query.numRowsAffected();
    query.finish();
    return changed;
}

QVariant SqlSession::scalar(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = run(sql, binds);
    QVariant value;
    if (query.next()) {
        value = query.value(0);
    }
    query.finish();
    return value;
}

void SqlSession::forEachRow(const QString &sql, const QVariantList &binds,
                            const std::function<void(const QSqlQuery &)> &perRow)
{
    QSqlQuery &query = run(sql, binds);
    try {
        while (query.next()) {
            perRow(query);
        }
    } catch (...) {
        query.finish();
        throw;
    }
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid()) {
        throw DatabaseError(errorText(error));
    }
}

void SqlSession::insertValues(const TableInfo &table, const ColumnValues &values, const QString &valuesText)
{
    checkWrite(table, values, /*inserting=*/true, valuesText);
    QString sql = QStringLiteral("INSERT INTO ") + quoted(QLatin1String(table.name));
    QVariantList binds;
    if (values.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList names;
        QStringList marks;
        for (const auto &[name, value] : values.entries) {
            names << quoted(name);
            marks << QStringLiteral("?");
            binds << value;
        }
        sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (execute(sql, binds) > 0) {
        markChanged(table.id);
    }
}

int SqlSession::updateValues(const TableInfo &table, const ColumnValues &values, const QString &valuesText,
                             const QString &where, const QVariantList &binds)
{
    checkWrite(table, values, /*inserting=*/false, valuesText);
    if (values.isEmpty()) {
        return 0;
    }
    QStringList assignments;
    QVariantList all;
    for (const auto &[name, value] : values.entries) {
        assignments << quoted(name) + QStringLiteral(" = ?");
        all << value;
    }
    all << binds;
    const QString sql = QStringLiteral("UPDATE ") + quoted(QLatin1String(table.name)) + QStringLiteral(" SET ")
        + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + where;
    const int changed = execute(sql, all);
    if (changed > 0) {
        markChanged(table.id);
    }
    return changed;
}

void SqlSession::upsertValues(const TableInfo &table, const ColumnValues &values, const QString &valuesText)
{
    checkWrite(table, values, /*inserting=*/true, valuesText);
    QStringList names;
    QStringList marks;
    QStringList updates;
    QVariantList binds;
    for (const auto &[name, value] : values.entries) {
        names << quoted(name);
        marks << QStringLiteral("?");
        binds << value;
        if (name != QLatin1String(table.primaryKey) && name != QLatin1String("rowid")) {
            updates << quoted(name) + QStringLiteral(" = excluded.") + quoted(name);
        }
    }
    QString sql = QStringLiteral("INSERT INTO ") + quoted(QLatin1String(table.name)) + QStringLiteral(" (")
        + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", "))
        + QStringLiteral(") ON CONFLICT (") + quoted(QLatin1String(table.primaryKey)) + QLatin1Char(')');
    sql += updates.isEmpty() ? QStringLiteral(" DO NOTHING")
                             : QStringLiteral(" DO UPDATE SET ") + updates.join(QStringLiteral(", "));
    if (execute(sql, binds) > 0) {
        markChanged(table.id);
    }
}

void SqlSession::begin()
{
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    changesBeforeTransaction_ = changes_;
    transactionDepth_ = 1;
}

void SqlSession::commit()
{
    execute(QStringLiteral("COMMIT"));
    transactionDepth_ = 0;
}

void SqlSession::rollback()
{
    transactionDepth_ = 0;
    changes_ = changesBeforeTransaction_;
    try {
        execute(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError &) {
        // SQLite may already have rolled the transaction back on its own.
    }
}

void SqlSession::markChanged(TableId table)
{
    changes_ |= tableBit(table);
}

TableMask SqlSession::takeChanges()
{
    return std::exchange(changes_, 0);
}

} // namespace corvane
