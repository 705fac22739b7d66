/*
 * Fetches the category list through the API client and hands on the page's records unchanged;
 * watching the client, not just reading it, is what triggers a new fetch when it is replaced.
 */
#include "data/catalog/categories.h"

#include "data/remote/api_client.h"

namespace corvane {

FutureProvider<std::vector<Json>> categoryTreeProvider(
    [](Ref &ref) -> QCoro::Task<std::vector<Json>> {
        const ApiClient client = ref.watch(apiClientProvider);
        const Json query{{"return_all_translations", "true"}};
        auto listing = client.list(QStringLiteral("categories"), query);
        Page page = co_await std::move(listing);
        co_return std::move(page.items);
    },
    QStringLiteral("categoryTree"));

} // namespace corvane
