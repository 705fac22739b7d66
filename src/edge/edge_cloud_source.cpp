/*
 * Reads data from the cloud for one branch and turns each answer into a typed value or none. The
 * three fetch methods share one pattern: check the credential, await the request, test reached
 * before looking at the status, then take the "body" entry. Snapshots pick their path and
 * credential by resource name, while sessions and active orders go through getWithEdgeCredential
 * directly. The snapshot and session reads insist on status 200, but the active-order read hands
 * other statuses on to its caller.
 */
#include "edge/edge_cloud_source.h"

#include "core/clock.h"
#include "core/diagnostics.h"

namespace corvane {

namespace {
// Maps a resource name to its path: "products" gives "/sync/products", "menu" gives "/edge/menu",
// and a name outside both groups, such as "tables", gives "/tables".
QString cloudPathOf(const QString &resource)
{
    if (resource == QLatin1String("products") || resource == QLatin1String("categories")) {
        return QStringLiteral("/sync/") + resource;
    }
    if (resource == QLatin1String("menu") || resource == QLatin1String("waiters")) {
        return QStringLiteral("/edge/") + resource;
    }
    return QLatin1Char('/') + resource;
}

// The "body" entry of an answer that is a JSON object, or null.
Json sourceBodyOf(const EdgeCloudAnswer &answer)
{
    if (const Json *body = jsonFind(answer.data, "body")) {
        return *body;
    }
    return Json();
}
} // namespace

EdgeCloudSource::EdgeCloudSource(const EdgeBranchConfig &config, const EdgeCloudClients &clients)
    : config_(config), client_(clients.source(config))
{
}

// These are the same two names that cloudPathOf puts under /edge/. Changing one list alone would
// separate a path from the credential sent with it.
bool EdgeCloudSource::usesEdgeCredential(const QString &resource)
{
    return resource == QLatin1String("menu") || resource == QLatin1String("waiters");
}

void EdgeCloudSource::close()
{
    client_->close();
}

// Callers check that edgeToken is set before coming here, so the empty fallback is not what they
// send. The extra header adds the edge token and the last argument leaves Authorization out, so
// the cloud sees one credential.
QCoro::Task<EdgeCloudAnswer> EdgeCloudSource::getWithEdgeCredential(QString path)
{
    return client_->send("GET", std::move(path), Json(), std::nullopt,
                         HttpHeaders{{"X-Edge-Token", config_.edgeToken.value_or(QString()).toUtf8()}},
                         QByteArrayList{"Authorization"});
}

QCoro::Task<std::optional<EdgeSnapshot>> EdgeCloudSource::fetch(QString resource)
{
    // An unknown name ends here before any request is made, and without a note.
    if (!EdgeSnapshotStore::isKnown(resource)) {
        co_return std::nullopt;
    }
    const bool edgeCredential = usesEdgeCredential(resource);
    if (edgeCredential && !config_.edgeToken) {
        Diagnostics::note(QStringLiteral("edge: ") + resource
                          + QStringLiteral(" needs the Edge credential, which is not configured"));
        co_return std::nullopt;
    }
    EdgeCloudAnswer answer;
    if (edgeCredential) {
        answer = co_await getWithEdgeCredential(cloudPathOf(resource));
    } else {
        Json query = Json::object();
        // The branch id goes out under two keys, a plain one and a filter one, both with the same
        // value.
        query["branch_id"] = config_.branchId;
        query["filters[branch_id]"] = config_.branchId;
        answer = co_await client_->send("GET", cloudPathOf(resource), std::move(query));
    }
    if (!answer.reached) {
        Diagnostics::note(QStringLiteral("edge: %1 fetch unavailable (%2)").arg(resource, answer.failureKind));
        co_return std::nullopt;
    }
    // Other success codes count as failures as well: a 204, for instance, gives none.
    if (answer.status != 200) {
        Diagnostics::note(QStringLiteral("edge: %1 fetch returned %2").arg(resource).arg(answer.status));
        co_return std::nullopt;
    }
    Json payload = sourceBodyOf(answer);
    // Null covers both an answer without a "body" entry and one whose "body" is JSON null. An
    // empty array or object passes and becomes a snapshot.
    if (payload.is_null()) {
        Diagnostics::note(QStringLiteral("edge: ") + resource + QStringLiteral(" fetch had no body"));
        co_return std::nullopt;
    }
    EdgeSnapshot snapshot;
    snapshot.resource = resource;
    snapshot.branchId = config_.branchId;
    // The time is taken after the answer has arrived, in UTC, so it marks the receipt and not the
    // start of the request.
    snapshot.fetchedAt = Clock::now().toUTC();
    snapshot.data = std::move(payload);
    co_return snapshot;
}

QCoro::Task<std::optional<QList<EdgeOpenSession>>> EdgeCloudSource::fetchOpenSessions()
{
    if (!config_.edgeToken) {
        Diagnostics::note(QStringLiteral("edge: session read needs the Edge credential, which is not configured"));
        co_return std::nullopt;
    }
    const EdgeCloudAnswer answer = co_await getWithEdgeCredential(QStringLiteral("/edge/sessions"));
    if (!answer.reached) {
        Diagnostics::note(QStringLiteral("edge: session read unavailable (%1)").arg(answer.failureKind));
        co_return std::nullopt;
    }
    if (answer.status != 200) {
        Diagnostics::note(QStringLiteral("edge: session read returned %1").arg(answer.status));
        co_return std::nullopt;
    }
    // The body is kept in a local: the list is read through a pointer into it.
    const Json body = sourceBodyOf(answer);
    const Json *list = jsonFind(body, "sessions");
    // A missing list gives none, which is different from an empty list: the latter means that the
    // cloud answered and no session is open.
    if (!list || !list->is_array()) {
        co_return std::nullopt;
    }
    QList<EdgeOpenSession> sessions;
    for (const Json &entry : *list) {
        const Json *session = jsonFind(entry, "session_id");
        const Json *registerId = jsonFind(entry, "register_id");
        // An entry without two integer ids is skipped on its own, so one bad entry does not cost
        // the caller the others. The register name may be absent.
        if (!session || !session->is_number_integer() || !registerId || !registerId->is_number_integer()) {
            continue;
        }
        sessions.append(EdgeOpenSession{registerId->get<qint64>(), jsonOptString(entry, "register_name"),
                                        session->get<qint64>()});
    }
    co_return sessions;
}

QCoro::Task<std::optional<EdgeActiveOrderReply>> EdgeCloudSource::fetchActiveOrder(qint64 tableId)
{
    if (!config_.edgeToken) {
        Diagnostics::note(QStringLiteral("edge: active-order read needs the Edge credential, which is not configured"));
        co_return std::nullopt;
    }
    const EdgeCloudAnswer answer =
        co_await getWithEdgeCredential(QStringLiteral("/edge/tables/%1/active-order").arg(tableId));
    if (!answer.reached) {
        Diagnostics::note(QStringLiteral("edge: active-order read unavailable (%1)").arg(answer.failureKind));
        co_return std::nullopt;
    }
    // The status is passed on unjudged, so a 404 gives a reply with status 404 and not none. The
    // body stays an empty object unless the cloud sent an object.
    EdgeActiveOrderReply reply;
    reply.status = answer.status;
    if (const Json body = sourceBodyOf(answer); body.is_object()) {
        reply.body = body;
    }
    co_return reply;
}

} // namespace corvane
