#pragma once

// The one paged reader of the generic back-office resources: one entry per (endpoint, page,
// search), each a Page of 30 records read with GET /<endpoint>?page=&per_page=30[&search=].
// Entries are kept until invalidated (going back to a page already seen shows it at once); a
// failed page stays an error until then. The list's refresh invalidates its own key; every
// successful create, edit or delete of a generic record invalidates the whole family, so every
// list page, relation choice and count is read again when next shown.

#include "core/provider.h"
#include "data/remote/api_client.h"

#include <QString>

#include <tuple>

namespace corvane {

inline constexpr int kResourcePageSize = 30;

struct ResourcePageKey {
    QString endpoint;
    qint64 page = 1;
    QString search; // "" for none

    bool operator==(const ResourcePageKey &) const = default;
    bool operator<(const ResourcePageKey &other) const
    {
        return std::tie(endpoint, page, search) < std::tie(other.endpoint, other.page, other.search);
    }
};

// The query of a key: page, per_page and, only when not empty, search.
Json resourcePageQuery(const ResourcePageKey &key);

extern Family<ResourcePageKey, FutureProvider<Page>> resourcePageProvider;

// After a successful write of a generic record: every cached page of every resource.
void invalidateResourcePages(ProviderContainer &container);

} // namespace corvane
