#include "data/branch/available_branches.h"

#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"

#include <QUuid>

namespace corvane {

namespace {
std::vector<Json> branchesOf(const Json &configuration)
{
    const Json *branches = jsonValue(configuration, "branches");
    if (!branches) {
        return {};
    }
    if (!branches->is_array()) {
        throw Error(QStringLiteral("The register configuration's branches is not a list"));
    }
    return std::vector<Json>(branches->begin(), branches->end());
}

QCoro::Task<std::vector<Json>> fetchBranches(ApiClient client, std::optional<QString> tenant)
{
    std::optional<ApiException> unreachable;
    try {
        const Json configuration =
            co_await PosApi(std::move(client)).configuration(QUuid::createUuid().toString(QUuid::WithoutBraces));
        co_return branchesOf(configuration);
    } catch (const ApiException &e) {
        if (e.kind() != ApiErrorKind::network) {
            throw;
        }
        unreachable = e;
    }
    // Out of reach of the cloud the till offers the branches it last heard of, so a sign-in
    // after a sign-out (which forgets the selected branch) still reaches a branch whose data
    // this till holds.
    if (tenant && !tenant->isEmpty()) {
        if (const std::optional<Json> cached = PosCacheStore::newestConfig(*tenant)) {
            co_return branchesOf(*cached);
        }
    }
    throw *unreachable;
}

QCoro::Task<std::vector<Json>> signedOut()
{
    throw ApiException(ApiErrorKind::unauthorized, QStringLiteral("Not signed in"));
    co_return std::vector<Json>{};
}
} // namespace

FutureProvider<std::vector<Json>> availableBranchesProvider(
    [](Ref &ref) {
        // Signed out, the list belongs to nobody: it is not asked for without a token (the
        // cloud would refuse it anyway).
        if (!ref.watch(authTokenProvider)) {
            return signedOut();
        }
        return fetchBranches(ref.read(apiClientProvider), ref.read(tenantSlugProvider));
    },
    QStringLiteral("availableBranches"), /*autoDispose=*/true);

} // namespace corvane
