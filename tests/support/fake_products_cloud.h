#pragma once

// The product catalogue of the tenant cloud as the back office and the product pull see it: one
// set of product records in memory, read and written by the product editor's routes and listed
// by the till's product pull, so a product changed in the editor comes back in the next pull
// (with a later `updated_at`), and a deleted one comes back with its `deleted_at`. Every answer
// is wrapped as {"body": ...}, as the cloud does.
//
// Routes it answers (paths after the API root):
//   GET    products/<id>[?return_all_translations]   the product record: name and description as
//                                                      {en, ar}, price, special price with its type
//                                                      and dates, is_active, sku, categories and
//                                                      taxes ({id, name}), options (with ids),
//                                                      thumbnail {id, url}, ingredients, new_from
//                                                      and new_to; 404 for an unknown or deleted id
//   POST   products                                   a new product from the body (422 with
//   PUT    products/<id>                              `errors` without an English name or a price
//                                                      of 0 or more); the record is the body's keys
//                                                      over the stored ones, category, tax and
//                                                      photo ids turned into their records
//   DELETE products/<id>                              the product is marked deleted
//   GET    products[?page&per_page]                  {"data": the products not deleted, "pagination"},
//                                                      15 a page unless per_page says
//   GET    products/form/meta?menu_id=<menu>          the editor's metadata (404 for another menu)
//   GET    menus[?per_page]                           {"data": the menus, "pagination"}
//   POST   media                                      a multipart upload of "file": {id, url}; the
//                                                      file is served at media-files/<id>
//   GET    media-files/<id>                           the uploaded bytes
//   GET    sync/products[?page&per_page&updated_since] the pull: records changed strictly after
//                                                      updated_since, 100 a page, each {id, uuid,
//                                                      name (the JSON text of {en, ar}), sku,
//                                                      price, is_active, thumbnail (the photo's
//                                                      address), created_at, updated_at,
//                                                      deleted_at when deleted}
// <id> is the product's id (or its uuid).

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace corvane::test {

class FakeProductsCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // Installs its routes on `cloud`. The routes use this object: it must outlive them.
    explicit FakeProductsCloud(FakeCloud &cloud, Guard guard = {});

    qint64 menuId = 1;
    // The menus GET menus lists (the first is the default); [{id: menuId}] unless replaced.
    std::optional<std::vector<Json>> menus;
    // The metadata of products/form/meta (currency, price_types, option_types, categories,
    // taxes, ingredients).
    Json meta = Json::object();
    // Called with the stored record after every create, update or delete (the sample restaurant
    // puts the change on the register's menu).
    std::function<void(const Json &record)> changed;

    // A product record as the show route gives it (at least `id` and `name`); its `uuid`,
    // `created_at` and `updated_at` are made when missing.
    void addProduct(Json record);
    // The stored record of a product, or none.
    std::optional<Json> product(qint64 id) const;
    // The bodies of the writes, in arrival order ({method, id or null, body}).
    const std::vector<Json> &writes() const { return writes_; }

private:
    void install(FakeCloud &cloud, const Guard &guard);
    Json *find(const QByteArray &key);
    FakeAnswer write(const RecordedRequest &request, std::optional<qint64> id);
    FakeAnswer pull(const RecordedRequest &request) const;
    Json pullRecord(const Json &record) const;
    QString stamp();

    QString origin_;
    std::map<qint64, Json> products_;
    std::map<qint64, QByteArray> media_;
    std::vector<Json> writes_;
    QDateTime latest_;
    qint64 nextId_ = 1;
    qint64 nextMediaId_ = 1;
    qint64 nextOptionId_ = 1000;
};

} // namespace corvane::test
