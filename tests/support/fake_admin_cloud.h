#pragma once

// The back office's generic resources on top of the fake cloud: one in-memory store of records
// per endpoint (menus, options, units, taxes, ingredients, stock-movements, customers, the
// loyalty records, gift cards and batches, vouchers, discounts, users, roles, branches, floors,
// zones, tables, currency-rates, printers, print-agents) and for the menu's categories. Every
// answer is wrapped as {"body": ...}.
//
// Routes it answers for each <endpoint> (paths after the API root):
//   GET    <endpoint>?page&per_page[&search]   {"data": [records], "pagination": {current_page,
//                                               last_page, per_page, total}}, oldest first;
//                                               search keeps records whose name (any language),
//                                               code, username or phone holds the text, ignoring case; without
//                                               per_page every record
//   GET    <endpoint>/<id>                      the record; 404 when unknown
// A category's `name` is the map of its translations only with return_all_translations=true,
// else the text of the request's X-Corvane-Locale (English without one); so is an ingredient's
// `unit_name`, the name of its unit.
//   POST   <endpoint>                           the new record (201) with the next id
//   PUT    <endpoint>/<id>                      the body's keys over the record
//   DELETE <endpoint>/<id>                      204; 404 when unknown
// A write missing a required field (empty text, a language map without "en", null) is answered
// 422 {"message", "errors": {field: ["The <field> field is required."]}}; a tax or voucher
// code already taken by another record is answered 422 with "The code has already been taken.".
// The read-only resources (stock-movements, gift-cards, currency-rates) refuse writes with 405.
// A write of a relation id (branch_id, unit_id, role, ...) also stores the related record as a
// nested map {id, name} (under the key without "_id"), as the cloud's records carry them: the
// name as the related record holds it (both languages of a translated name); so do the sample's.
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::test {

class FakeAdminCloud {
public:
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // Installs the routes of every endpoint on `cloud`.
    explicit FakeAdminCloud(FakeCloud &cloud, Guard guard = {});

    static const QStringList &endpoints();

    // Adds a record (its "id" assigned when absent) and gives its id.
    qint64 add(const QString &endpoint, Json record);
    std::vector<Json> records(const QString &endpoint) const;
    // Puts `values`' keys over the record of `id` (as another till's save would).
    void change(const QString &endpoint, qint64 id, const Json &values);
    // The record of `id`, or null.
    Json record(const QString &endpoint, qint64 id) const;

    // A restaurant's worth of records: two branches, their floors, zones and tables, 33 units
    // (more than a page), ingredients (one measured in the last unit), taxes, menus, options,
    // customers, loyalty records, vouchers, discounts, users and roles, printers, print agents,
    // stock movements, gift cards and currency rates.
    void seedSample();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
