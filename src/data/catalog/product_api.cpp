/*
 * Turns each product operation into one request on the API client. Reads for the editor go through
 * the client's reader with the expected answer shape, while writes await its create, update,
 * delete and upload calls. Arguments are taken by value because a task can outlive the call that
 * started it, and a reference could dangle.
 */
#include "data/catalog/product_api.h"

namespace corvane {

QString productPath(const Json &id)
{
    // The id is encoded as one segment, so a slash in a text id cannot split the path.
    return QStringLiteral("products/") + pathSegment(jsonText(id));
}

QCoro::Task<Json> ProductApi::show(Json id) const
{
    // What the editor is filled with and a save is measured against: through the reader.
    Json query = Json::object();
    query["return_all_translations"] = "true";
    return client_.read(productPath(id), AnswerShape::record(), std::move(query));
}

QCoro::Task<Json> ProductApi::create(Json body) const
{
    co_return co_await client_.create(QStringLiteral("products"), std::move(body));
}

QCoro::Task<Json> ProductApi::update(Json id, Json body) const
{
    co_return co_await client_.update(QStringLiteral("products"), std::move(id), std::move(body));
}

QCoro::Task<Json> ProductApi::destroy(Json id) const
{
    co_return co_await client_.deleteReturning(productPath(id));
}

QCoro::Task<Json> ProductApi::uploadMedia(QString filePath) const
{
    co_return mapOrEmpty(co_await client_.upload(std::move(filePath)));
}

QCoro::Task<Json> ProductApi::formMeta(qint64 menuId) const
{
    Json query = Json::object();
    query["menu_id"] = menuId;
    return client_.read(QStringLiteral("products/form/meta"), AnswerShape::map(), std::move(query));
}

QCoro::Task<std::optional<qint64>> ProductApi::defaultMenuId() const
{
    Json query = Json::object();
    query["per_page"] = kMenusPerPage;
    const Page page = co_await client_.readPage(QStringLiteral("menus"), std::move(query));
    // front() on an empty list is undefined, so an empty page ends here.
    if (page.items.empty()) {
        co_return std::nullopt;
    }
    const Json *id = jsonValue(page.items.front(), "id");
    // An id that is no whole number gives none as well.
    co_return id ? jsonWhole(*id) : std::nullopt;
}

Provider<ProductApi> productApiProvider([](Ref &ref) { return ProductApi(ref.watch(apiClientProvider)); },
                                        QStringLiteral("productApi"));

} // namespace corvane
