#include "data/branch/available_branches.h"

#include "data/pos/pos_api.h"
#include "data/remote/api_client.h"

#include <QUuid>

namespace corvane {

namespace {
QCoro::Task<std::vector<Json>> fetchBranches(ApiClient client)
{
    const Json configuration =
        co_await PosApi(std::move(client)).configuration(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const Json *branches = jsonValue(configuration, "branches");
    if (!branches) {
        co_return std::vector<Json>{};
    }
    if (!branches->is_array()) {
        throw Error(QStringLiteral("The register configuration's branches is not a list"));
    }
    co_return std::vector<Json>(branches->begin(), branches->end());
}
} // namespace

FutureProvider<std::vector<Json>> availableBranchesProvider(
    [](Ref &ref) {
        ref.watch(authTokenProvider);
        return fetchBranches(ref.read(apiClientProvider));
    },
    QStringLiteral("availableBranches"), /*autoDispose=*/true);

} // namespace corvane
