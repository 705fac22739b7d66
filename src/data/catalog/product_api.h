#pragma once

// The product endpoints of the tenant's cloud that the back office uses: one product read with
// all its translations, written whole, deleted; a photo uploaded; the default menu and the form
// metadata the product editor offers. A stateless value over the one ApiClient: every call is
// one request, and every failure is the client's ApiException, caught by no one here.
//
// The catalogue's list is not read here: it is the local product table, which the sync pulls.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class ProductApi {
public:
    static constexpr int kMenusPerPage = 50;

    explicit ProductApi(ApiClient client) : client_(std::move(client)) {}

    // A product id is the cloud's whole number or a text id, written into paths in its text
    // form (percent-encoded).

    // GET products/<id>?return_all_translations=true: the record, through the client's reader
    // (an answer that is not one fails as CloudNotRead).
    QCoro::Task<Json> show(Json id) const;
    // POST products with the whole body: the answer map.
    QCoro::Task<Json> create(Json body) const;
    // PUT products/<id> with the whole body: the answer map.
    QCoro::Task<Json> update(Json id, Json body) const;
    // DELETE products/<id>: the answer map.
    QCoro::Task<Json> destroy(Json id) const;
    // Multipart POST media with the file under "file": the answer map (`id`, `url` or
    // `preview_image_url`).
    QCoro::Task<Json> uploadMedia(QString filePath) const;
    // GET products/form/meta?menu_id=<id>: the metadata map, through the client's reader (an
    // empty map or an answer that is not one fails as CloudNotRead).
    QCoro::Task<Json> formMeta(qint64 menuId) const;
    // GET menus?per_page=50, one page only, through the client's reader: the id of its first
    // menu, or none when the page is empty or its first menu has no id (an answer that holds no
    // list fails as CloudNotRead).
    QCoro::Task<std::optional<qint64>> defaultMenuId() const;

private:
    ApiClient client_;
};

// "products/" and the id's text form, percent-encoded.
QString productPath(const Json &id);

// Follows the current API client: rebuilt with it when the restaurant, the language or the API
// root changes.
extern Provider<ProductApi> productApiProvider;

} // namespace corvane
