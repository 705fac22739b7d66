/*
 * Builds the query for one page of a resource, reads that page through the API client and drops
 * the cached pages together after a write.
 */
#include "data/admin/rest_providers.h"

namespace corvane {

Json resourcePageQuery(const ResourcePageKey &key)
{
    Json query = Json::object();
    query["page"] = key.page;
    query["per_page"] = kResourcePageSize;
    if (!key.search.isEmpty()) {
        query["search"] = toJson(key.search);
    }
    return query;
}

Family<ResourcePageKey, FutureProvider<Page>> resourcePageProvider(
    [](const ResourcePageKey &key) {
        // The inner function captures the key by value because it runs after this factory has
        // returned.
        return std::make_unique<FutureProvider<Page>>(
            [key](Ref &ref) { return ref.watch(apiClientProvider).list(key.endpoint, resourcePageQuery(key)); },
            QStringLiteral("resourcePage"));
    },
    QStringLiteral("resourcePage"));

void invalidateResourcePages(ProviderContainer &container)
{
    container.invalidate(resourcePageProvider);
}

} // namespace corvane
