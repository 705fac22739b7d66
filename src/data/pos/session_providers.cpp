/*
 * Picks narrow values out of the register engine's state and hangs the session requests on them.
 * The form meta follows the branch and the detail follows the session id, so neither watches the
 * whole state, which changes for many other reasons. The closing preview depends on the id it is
 * keyed by instead. Form meta and detail turn a failure into an empty result, while a failed
 * preview reaches its provider as an error.
 */
#include "data/pos/session_providers.h"

#include "data/pos/pos_controller.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"

#include <exception>

namespace corvane {

namespace {

// The configuration's branch_id when it is a whole number.
Provider<std::optional<qint64>> posSessionBranchProvider(
    [](Ref &ref) -> std::optional<qint64> {
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        const Json *branch = state ? jsonValue(state->configMap(), "branch_id") : nullptr;
        // The test is on the JSON type: 3 passes, but 3.0 and "3" count as no branch.
        if (!branch || !branch->is_number_integer()) {
            return std::nullopt;
        }
        return branch->get<qint64>();
    },
    QStringLiteral("posSessionBranch"));

// Narrows the view once more, so that a change of the offline or resolved flag alone does not
// fetch the session's record again.
Provider<std::optional<Json>> posSessionIdProvider(
    [](Ref &ref) { return ref.watch(posSessionViewProvider).sessionId; }, QStringLiteral("posSessionId"));

QCoro::Task<Json> loadFormMeta(PosApi api, std::optional<qint64> branch)
{
    try {
        auto loading = api.sessionFormMeta(branch);
        Json meta = co_await std::move(loading);
        co_return meta.is_object() ? meta : Json::object();
    } catch (const std::exception &) {
        co_return Json::object();
    }
}

// Awaits a reading that was already started. The catch has to surround the co_await, and
// loadDetail, a plain function, has returned by the time a late failure surfaces.
QCoro::Task<std::optional<Json>> detailOrNone(QCoro::Task<std::optional<Json>> reading)
{
    try {
        co_return co_await std::move(reading);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Json>> noPosSessionDetail()
{
    co_return std::nullopt;
}

// The engine's reading of the session is started here, so the task holds nothing of the
// container while it waits.
QCoro::Task<std::optional<Json>> loadDetail(ProviderContainer &container, const std::optional<Json> &sessionId)
{
    if (!sessionId) {
        return noPosSessionDetail();
    }
    // Covers only a throw while the reading is being started; one that comes during the wait is
    // caught in detailOrNone.
    try {
        return detailOrNone(container.notifier(posControllerProvider).sessionDetail());
    } catch (const std::exception &) {
        return noPosSessionDetail();
    }
}

// Has no catch, unlike loadFormMeta, so that a failed request stays distinct from an empty
// preview. The id is sent as a JSON string even when it looks like a number.
QCoro::Task<Json> loadPreview(PosApi api, QString sessionId)
{
    auto loading = api.closingPreview(Json(sessionId.toStdString()));
    Json preview = co_await std::move(loading);
    co_return preview.is_object() ? preview : Json::object();
}

} // namespace

Provider<PosSessionView> posSessionViewProvider(
    [](Ref &ref) {
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        if (!state) {
            return PosSessionView{};
        }
        // The values are matched by position to the fields of PosSessionView; swapping two of the
        // flags would still compile.
        return PosSessionView{true, state->offline, state->sessionResolved, state->sessionId};
    },
    QStringLiteral("posSessionView"));

FutureProvider<Json> posSessionFormMetaProvider(
    [](Ref &ref) {
        const std::optional<qint64> branch = ref.watch(posSessionBranchProvider);
        // The client is read, not watched, so only a change of branch triggers a new request from
        // here.
        return loadFormMeta(PosApi(ref.read(apiClientProvider)), branch);
    },
    QStringLiteral("posSessionFormMeta"), /*autoDispose=*/true);

FutureProvider<std::optional<Json>> posSessionDetailProvider(
    [](Ref &ref) {
        const std::optional<Json> sessionId = ref.watch(posSessionIdProvider);
        return loadDetail(ref.container(), sessionId);
    },
    QStringLiteral("posSessionDetail"), /*autoDispose=*/true);

Family<QString, FutureProvider<Json>> posClosingPreviewProvider(
    [](const QString &sessionId) {
        // The inner function runs after this callback has returned, so it captures its own copy of
        // the id rather than the reference.
        return std::make_unique<FutureProvider<Json>>(
            [sessionId](Ref &ref) { return loadPreview(PosApi(ref.read(apiClientProvider)), sessionId); },
            QStringLiteral("posClosingPreview"), /*autoDispose=*/true);
    },
    QStringLiteral("posClosingPreview"));

} // namespace corvane
