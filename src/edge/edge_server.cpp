/*
 * Serves the tablet routes under /edge/v1 by taking each request through a fixed sequence in
 * handle(). It first brings the trusted token set up to date and looks up the sender's device,
 * then answers the two open routes, turns away requests without a device, and passes the rest to a
 * handler for their route family. The handlers here answer through write(), which puts the same
 * headers on each reply. The set of token hashes is shared with the base's polling thread, so it
 * is touched only under its mutex. No socket is bound until start() succeeds.
 */
#include "edge/edge_server.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_cloud_source.h"
#include "edge/edge_queue.h"
#include "edge/edge_raster_probe.h"
#include "edge/edge_staff_api.h"

#include <QPointer>
#include <QTcpServer>
#include <QStringDecoder>

#include <QSet>

#include <mutex>
#include <stdexcept>

namespace corvane {

namespace {
const QByteArray kPrefix = "/edge/v1";
constexpr auto kJsonType = "application/json; charset=utf-8";

HttpHeaders answerHeaders()
{
    return HttpHeaders{{"cache-control", "no-store"}};
}

Json error(const char *code)
{
    return Json{{"error", code}};
}

// Matches the family root itself or anything below it. For "/staff", both /edge/v1/staff and
// /edge/v1/staff/x match, but /edge/v1/staffing does not, because the base must be followed by a
// slash or by nothing.
bool isFamily(const QByteArray &path, const QByteArray &family)
{
    const QByteArray base = kPrefix + family;
    return path == base || path.startsWith(base + '/');
}
} // namespace

// The token hashes of the paired, unrevoked devices, read by the queue's trust test on the
// server base's polling thread.
struct EdgeServer::TrustedTokens {
    std::mutex mutex;
    QSet<QString> hashes;
};

// Runs while the base class is being constructed, before any member of the server exists, so it
// has to stay static and use constants only.
HttpServerLimits EdgeServer::edgeLimits()
{
    HttpServerLimits limits;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.headersTimeoutMs = kHeadersTimeoutMs;
    limits.bodyTimeoutMs = kBodyTimeoutMs;
    limits.idleTimeoutMs = kIdleTimeoutMs;
    // A stranger learns nothing of the routes: a path with dot or empty segments is answered 401
    // like any other without a token, and looked at only after the credential check.
    limits.dotAndEmptySegmentsToHandler = true;
    // These places mean something only together with the trust test installed in the constructor,
    // which tells a tablet's request from a stranger's.
    limits.reservedQueuedRequests = kTabletQueuePlaces;
    return limits;
}

EdgeServer::EdgeServer(const EdgeIdentity &identity, EdgeDeviceStore &devices, EdgePairing &pairing,
                       const EdgeTls &tls, qint64 port, std::optional<EdgeBranchConfig> branch, Stores stores,
                       EdgeKnownTablets knownTablets, QObject *parent)
    : HttpServerBase(edgeLimits(), parent), identity_(identity), devices_(devices), pairing_(pairing), tls_(tls),
      port_(port), branch_(std::move(branch)), stores_(std::move(stores)),
      trusted_(std::make_shared<TrustedTokens>()), knownTablets_(std::move(knownTablets))
{
    refreshTrustedTokens();
    // refreshTrustedTokens() publishes addresses only when keepOnly() returns true, so the
    // starting list is handed over here in either case. It comes second so that addresses of
    // revoked devices are already gone.
    setKnownAddresses(knownTablets_.addresses());
    // The test captures the shared set and not the server, so it holds its own reference to what
    // it reads and never reaches into server members from the polling thread.
    setRequestTrust([trusted = trusted_](const HttpHeaders &headers) {
        static const QByteArray scheme = "Bearer ";
        const auto value = findHttpHeader(headers, "authorization");
        // "Bearer " with nothing after it is turned down here, before any hashing.
        if (!value || !value->startsWith(scheme) || value->size() == scheme.size()) {
            return false;
        }
        // Hashing is done before the lock is taken, so the mutex is held for the lookup alone.
        const QString hash = EdgeDeviceStore::hashToken(QString::fromUtf8(value->mid(scheme.size())));
        std::lock_guard lock(trusted->mutex);
        return trusted->hashes.contains(hash);
    });
}

void EdgeServer::refreshTrustedTokens()
{
    // Both sets are filled from the same pass over unrevoked devices: hashes feed the trust test,
    // device ids decide which known addresses stay. They are built outside the lock, which then
    // covers only the replacement, so the polling thread sees either the old set or the new one,
    // never a half-filled one.
    QSet<QString> hashes;
    QSet<QString> paired;
    for (const EdgeDevice &device : devices_.devices()) {
        if (!device.isRevoked()) {
            hashes.insert(device.tokenHash);
            paired.insert(device.deviceId);
        }
    }
    {
        std::lock_guard lock(trusted_->mutex);
        trusted_->hashes = std::move(hashes);
    }
    if (knownTablets_.keepOnly(paired)) {
        setKnownAddresses(knownTablets_.addresses());
    }
}

void EdgeServer::knowTablet(const QHostAddress &address, const QString &deviceId)
{
    if (knownTablets_.know(address, deviceId)) {
        setKnownAddresses(knownTablets_.addresses());
    }
}

// A failed attempt leaves bound_ false, so start() may be called again. Each failure path sets
// startFailure_ before throwing, which lets a caller that catches the exception still read the
// reason.
void EdgeServer::start()
{
    if (bound_) {
        return;
    }
    // The check must come before the casts to quint16: 65536 would wrap to 0, which asks the
    // system for any free port instead of failing.
    if (port_ < 0 || port_ > 65535) {
        startFailure_ = StartFailure::other;
        throw std::runtime_error("edge: port " + std::to_string(port_) + " is out of range");
    }
    if (!listenOn(QHostAddress::AnyIPv4, quint16(port_), tls_.securityContext())) {
        // The server library does not say why; a plain socket on the same port tells whether
        // another program holds it.
        QTcpServer probe;
        // If the plain socket can bind, the port was free and the cause lies elsewhere, for
        // example in the TLS material, so the failure is reported as other. The probe releases the
        // port when it goes out of scope.
        const bool taken = !probe.listen(QHostAddress::AnyIPv4, quint16(port_))
                        && probe.serverError() == QAbstractSocket::AddressInUseError;
        startFailure_ = taken ? StartFailure::portInUse : StartFailure::other;
        throw std::runtime_error("edge: cannot listen on 0.0.0.0:" + std::to_string(port_) + " (https)"
                                 + (taken ? ": the port is in use" : ""));
    }
    bound_ = true;
    startFailure_ = StartFailure::none;
    Diagnostics::note(QStringLiteral("edge: listening on 0.0.0.0:%1 (https)").arg(port()));
}

std::optional<quint16> EdgeServer::boundPort() const
{
    return bound_ ? std::optional<quint16>(port()) : std::nullopt;
}

Json EdgeServer::health()
{
    return Json{{"service", "corvane-edge"}, {"status", "ok"}, {"api", "edge/v1"},
                {"protocol", 1},             {"version", "1.0.0"}, {"build", 8}};
}

QDateTime EdgeServer::now()
{
    return Clock::now().toUTC();
}

// The order of the checks decides what a caller learns: open routes first, then 401 without a
// device, and only then answers that depend on the path or the configuration. A new route that
// needs a paired tablet belongs below the 401 check.
QCoro::Task<> EdgeServer::handle(HttpJob job)
{
    const QByteArray &method = job.method;
    const QByteArray &path = job.rawPath;
    // Devices paired or revoked since the last request count from here on.
    refreshTrustedTokens();
    // A staff session is bound to its device, so the device's token is what every request of a
    // paired tablet proves, whatever its route (a tablet may poll only the open health route);
    // a token merely sent (unknown or revoked) proves nothing.
    const auto device = authenticate(job);
    if (device) {
        knowTablet(job.remoteAddress, device->deviceId);
    }
    if (method == "GET" && path == kPrefix + "/health") {
        write(job, 200, health());
        co_return;
    }
    if (method == "POST" && path == kPrefix + "/pair/claim") {
        handleClaim(job);
        co_return;
    }
    if (!device) {
        write(job, 401, error("unauthorized"));
        co_return;
    }
    if (hasDotHttpSegment(path)) {
        // No route is named with "." or ".."; a path holding one is refused rather than read
        // in another way than a proxy in front might read it.
        write(job, 400, error("invalid_path"));
        co_return;
    }
    const Json edgeId = identity_.edgeId.toStdString();
    if (method == "GET" && path == kPrefix + "/device/me") {
        write(job, 200, Json{{"device", device->toPublicJson()}, {"edge_id", edgeId}});
        co_return;
    }
    if (method == "GET" && path == kPrefix + "/branch") {
        if (!branch_) {
            write(job, 409, error("not_configured"));
        } else {
            write(job, 200, Json{{"branch", branch_->toPublicJson()}, {"edge_id", edgeId}});
        }
        co_return;
    }
    if (method == "POST" && path == kPrefix + "/diagnostics/raster") {
        const QPointer<EdgeServer> self(this);
        EdgeRasterProbe probe;
        const EdgeRasterProbeResult result = co_await probe.run();
        if (!self) {
            co_return;
        }
        // A failed probe still sends its full result, with the error text inside, and only the
        // status changes to 500.
        write(job, result.ok ? 200 : 500, result.toJson());
        co_return;
    }
    // The method is part of these flags, so a POST to /edge/v1/snapshot/menu sets none of them and
    // ends in the final 404.
    const bool snapshot = method == "GET" && path.startsWith(kPrefix + "/snapshot/");
    const bool refresh = method == "POST" && path == kPrefix + "/refresh";
    const bool activeOrder = method == "GET" && path.startsWith(kPrefix + "/tables/") && path.endsWith("/active-order");
    // The family checks ignore the method, so without a branch even an unsupported call under
    // /orders gets 409 and not 404. The snapshot, refresh, active-order and staff handlers
    // dereference branch_ without testing it and rely on this gate; a new route that uses the
    // branch must be added here.
    const bool needsBranch = snapshot || refresh || activeOrder || isFamily(path, "/staff") || isFamily(path, "/orders")
        || isFamily(path, "/queue");
    if (needsBranch && !branch_) {
        write(job, 409, error("not_configured"));
        co_return;
    }
    // The handlers below check the server after each of their awaits; nothing follows them here.
    if (snapshot) {
        handleSnapshot(job, path);
    } else if (refresh) {
        co_await handleRefresh(job);
    } else if (activeOrder) {
        co_await handleActiveOrder(job, path);
    } else if (isFamily(path, "/orders")) {
        co_await handleOrders(job, *device);
    } else if (isFamily(path, "/queue")) {
        co_await handleQueue(job);
    } else if (isFamily(path, "/staff")) {
        co_await handleStaff(job, device->deviceId);
    } else {
        write(job, 404, error("not_found"));
    }
}

void EdgeServer::handleSnapshot(const HttpJob &job, const QByteArray &path)
{
    // The prefix has 8 characters and "/snapshot/" has 10, so /edge/v1/snapshot/menu is cut at 18
    // and leaves "menu".
    const QString resource = QString::fromUtf8(path.mid(kPrefix.size() + qsizetype(qstrlen("/snapshot/"))));
    // The name goes on to form a file path in load(), so it must be one of the listed resources
    // first. Whatever follows the prefix is compared whole, so "menu/x" is unknown.
    if (!EdgeSnapshotStore::isKnown(resource)) {
        write(job, 404, error("unknown_resource"));
        return;
    }
    const auto snapshot = stores_.snapshots->load(resource, branch_->branchId);
    // A missing file, an unreadable one and one from another branch all arrive here as none and
    // get the same answer.
    if (!snapshot) {
        write(job, 404, Json{{"error", "no_snapshot"}, {"resource", resource.toStdString()}});
        return;
    }
    write(job, 200, snapshot->toWireJson(now()));
}

// Fetches the resources one after another and saves each as soon as it arrives, so the result may
// be partial. If only products cannot be fetched, the other five are listed as refreshed, products
// as unavailable, its old file stays in place, and the status is still 200. A save that throws
// ends the loop, but files saved before it remain.
QCoro::Task<> EdgeServer::handleRefresh(HttpJob job)
{
    const QPointer<EdgeServer> self(this);
    EdgeCloudSource source(*branch_, stores_.clients);
    Json refreshed = Json::array();
    Json unavailable = Json::array();
    // The source is closed by its destruction on every way out, a failed save included.
    for (const QString &resource : EdgeSnapshotStore::resources()) {
        const auto snapshot = co_await source.fetch(resource);
        if (!self) {
            co_return;
        }
        if (snapshot) {
            stores_.snapshots->save(*snapshot);
            refreshed.push_back(resource.toStdString());
        } else {
            unavailable.push_back(resource.toStdString());
        }
    }
    source.close();
    write(job, 200, Json{{"refreshed", std::move(refreshed)}, {"unavailable", std::move(unavailable)}});
}

QCoro::Task<> EdgeServer::handleActiveOrder(HttpJob job, QByteArray path)
{
    const QByteArray rest = path.mid(kPrefix.size() + qsizetype(qstrlen("/tables/")));
    // For /edge/v1/tables/7/active-order the rest is "7/active-order" and the segment "7".
    const QByteArray segment = rest.left(rest.indexOf('/'));
    bool isNumber = false;
    const qint64 tableId = segment.toLongLong(&isNumber);
    // Text, an empty segment and a number too large for 64 bits all clear isNumber; zero and
    // negative ids are refused by the second test. None of them reaches the cloud.
    if (!isNumber || tableId < 1) {
        write(job, 404, error("not_found"));
        co_return;
    }
    const QPointer<EdgeServer> self(this);
    EdgeCloudSource source(*branch_, stores_.clients);
    const auto reply = co_await source.fetchActiveOrder(tableId);
    if (!self) {
        co_return;
    }
    source.close();
    if (!reply) {
        write(job, 503, error("cloud_unavailable"));
        co_return;
    }
    // The cloud's own status and body are relayed as they came, errors included; 503 is kept for
    // the case of no reply at all.
    write(job, reply->status, reply->body);
}

QCoro::Task<> EdgeServer::handleQueue(HttpJob job)
{
    // The order store may be null, so this test has to come before orderQueue() builds a queue
    // over it.
    if (!stores_.orders) {
        write(job, 409, error("not_configured"));
        co_return;
    }
    EdgeQueue queue = orderQueue();
    if (job.method == "GET" && job.rawPath == kPrefix + "/queue") {
        write(job, 200, queue.status());
    } else if (job.method == "POST" && job.rawPath == kPrefix + "/queue/drain") {
        const QPointer<EdgeServer> self(this);
        const EdgeDrainReport report = co_await queue.drain();
        if (!self) {
            co_return;
        }
        // A drain that reports itself skipped is answered 409, with the same report as body.
        write(job, report.skipped ? 409 : 200, report.toJson());
    } else if (job.method == "POST" && job.rawPath == kPrefix + "/queue/retry-blocked") {
        write(job, 200, Json{{"released", queue.retryBlocked()}});
    } else {
        write(job, 404, error("not_found"));
    }
}

QCoro::Task<> EdgeServer::handleStaff(HttpJob job, QString deviceId)
{
    // The segments after /edge/v1/staff, decoded, empty ones dropped.
    QStringList segments = job.pathSegments().mid(3);
    // The prefix match in handle() fixes the first three segments, so empty ones can only follow
    // them: /edge/v1/staff/ gives an empty list.
    segments.removeAll(QString());
    // A missing body and a malformed one both become none, so the staff routes cannot tell them
    // apart.
    std::optional<Json> body = job.method == "POST" ? readJson(job) : std::nullopt;
    std::optional<QString> token;
    if (const auto value = job.header("x-staff-session")) {
        token = QString::fromUtf8(*value);
    }
    const QPointer<EdgeServer> self(this);
    EdgeStaffApi api(*branch_, *stores_.staff, QPointer<QObject>(this), stores_.clients);
    const EdgeStaffAnswer answer =
        co_await api.handle(std::move(body), std::move(deviceId), job.method, std::move(segments), std::move(token));
    if (!self) {
        co_return;
    }
    write(job, answer.status, answer.body);
}

// The body is checked before the code is redeemed, and the device is added only after redeem()
// returns true, so a refused claim leaves no device behind.
void EdgeServer::handleClaim(const HttpJob &job)
{
    const auto body = readJson(job);
    if (!body) {
        write(job, 400, error("invalid_body"));
        return;
    }
    if (!pairing_.redeem(jsonTextOf(*body, "code"))) {
        write(job, 403, error("invalid_code"));
        return;
    }
    const EdgeNewDevice added = devices_.add(jsonTextOf(*body, "device_name"));
    // The trust test runs while a request is still queued, before handle() could refresh the set.
    // Refreshing now lets the new tablet's very next request count as trusted.
    refreshTrustedTokens();
    write(job, 200,
          Json{{"device_id", added.device.deviceId.toStdString()},
               {"name", added.device.name.toStdString()},
               {"token", added.token.toStdString()},
               {"edge_id", identity_.edgeId.toStdString()}});
}

// Adds the no-store header to every answer it sends, so handlers should not call the answer object
// directly.
void EdgeServer::write(const HttpJob &job, int status, const Json &body)
{
    if (status == 204 || status == 304) {
        // These answers never carry a body (a relayed cloud answer may be one of them).
        job.answer->sendEmpty(status, answerHeaders());
        return;
    }
    job.answer->send(status, dumpJson(body), kJsonType, answerHeaders());
}

// Gives none for an empty body, invalid UTF-8, invalid JSON and JSON that is not an object, such
// as [1]. Callers may therefore look up keys without checking the type.
std::optional<Json> EdgeServer::readJson(const HttpJob &job)
{
    if (job.body.isEmpty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is turned into a QString, so the explicit type
    // matters: hasError() is meaningful only afterwards. Being stateless, it also counts a
    // character cut off at the end of the body as an error.
    const QString text = decoder.decode(job.body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    auto value = parseJson(text.toUtf8());
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

// The scheme must match exactly, including case and the single space, so "bearer x" yields no
// device.
std::optional<EdgeDevice> EdgeServer::authenticate(const HttpJob &job) const
{
    const auto value = job.header("authorization");
    static const QByteArray scheme = "Bearer ";
    if (!value || !value->startsWith(scheme)) {
        return std::nullopt;
    }
    return devices_.authenticate(QString::fromUtf8(value->mid(scheme.size())));
}

void EdgeServer::handlerFailed(std::exception_ptr error)
{
    Diagnostics::record(error, QStringLiteral("edge-request"));
}

// Refusals do not pass through write(), so the JSON type and the no-store header are set again
// here. The base's answer is the starting point, and only two cases get another status and body;
// an oversized body thus looks like the unreadable one in handleClaim().
HttpRefusalAnswer EdgeServer::refusalAnswer(HttpRefusal refusal) const
{
    HttpRefusalAnswer answer = HttpServerBase::refusalAnswer(refusal);
    if (refusal == HttpRefusal::bodyTooLarge) {
        answer.status = 400;
        answer.body = dumpJson(error("invalid_body"));
    } else if (refusal == HttpRefusal::badPathEncoding) {
        // A path that is not valid percent-encoding fails the handler's decoding: the edge's
        // tablets know it as an internal failure.
        answer.status = 500;
        answer.body = dumpJson(error("internal"));
    }
    answer.contentType = kJsonType;
    answer.headers.append(qMakePair(QByteArray("cache-control"), QByteArray("no-store")));
    return answer;
}

} // namespace corvane
