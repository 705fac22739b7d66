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
        return fetchBranches(ref.read(apiClientProvider));
    },
    QStringLiteral("availableBranches"), /*autoDispose=*/true);

} // namespace corvane
