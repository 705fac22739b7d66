#pragma once

// The tables routes of the tenant's cloud on top of the fake cloud and its register cloud: the
// branch's floor plan kept in memory, whose tables follow the register cloud's orders. A dine-in
// order occupies the table its submit named; paid in full, its table waits for cleaning; "make
// available" clears the table (and lets go of its order). Tables can be reserved, given a waiter,
// have their order moved to a free table, and be merged into groups and split again. Every
// answer is wrapped as {"body": ...}; a refused write answers 422 (404 for an unknown table or
// merge) with {"message"}.
//
// Routes it answers (paths after the API root):
//   GET   tables/viewer[?branch_id]              {tables: [records], filters: {statuses}}
//   GET   tables/viewer/<id>                      {table: record with waiter, order summary,
//                                                 current_merge, allow_split; meta: {waiters}}
//   GET   tables/viewer/<id>/merge/meta           {types, tables: the others that may join}
//   POST  tables/viewer/<id>/merge                {table_ids, type, ...}: a merge group led by <id>
//   POST  tables/viewer/<merge id>/split          the group dissolved
//   POST  tables/viewer/<id>/transfer             {target_table_id}: the order moved there
//   PATCH tables/viewer/<id>/make-available       reservation or cleaning ended, order let go
//   PATCH tables/viewer/<id>/reserve              an available table reserved
//   PATCH tables/viewer/<id>/assign-waiter        {waiter_id} (null removes the waiter)
//
// The state lives behind a shared pointer; the register cloud must outlive the routes.

#include "core/json.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {

class FakeTablesCloud {
public:
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    struct Table {
        qint64 id = 0;
        qint64 branchId = 0;
        QString name;
        QString floor; // empty: no floor object
        QString zone;  // empty: no zone object
        int capacity = 0;
        QString shape = QStringLiteral("rectangle");
        // "available", "reserved" or "cleaning"; an order on the table or a merge decides
        // beyond that.
        QString status = QStringLiteral("available");
        std::optional<qint64> waiterId;
    };

    FakeTablesCloud(FakeCloud &cloud, FakeRegisterCloud &orders, Guard guard = {});

    // A table of the branch; an empty floor or zone gives no such object.
    void addTable(qint64 id, qint64 branchId, const QString &name, const QString &floor, const QString &zone, int capacity,
                  const QString &shape);
    void addWaiter(qint64 id, const QString &name);
    void setStatus(qint64 tableId, const QString &status);
    // The next `count` table writes are refused with `status` and {"message": "Server Error"},
    // changing nothing.
    void failWrites(int count, int status = 500);

    // The status id the viewer shows for a table.
    QString statusOf(qint64 tableId) const;
    QString nameOf(qint64 tableId) const;
    std::optional<qint64> waiterOf(qint64 tableId) const;
    // The order sitting on a table.
    std::optional<qint64> orderOn(qint64 tableId) const;
    // The merge group a table belongs to, and the group's tables (the leading one first).
    std::optional<qint64> mergeOf(qint64 tableId) const;
    std::vector<qint64> membersOf(qint64 mergeId) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
