#include "edge/edge_server.h"

#include "core/clock.h"
#include "core/diagnostics.h"

#include <QStringDecoder>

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

bool isFamily(const QByteArray &path, const QByteArray &family)
{
    const QByteArray base = kPrefix + family;
    return path == base || path.startsWith(base + '/');
}
} // namespace

HttpServerLimits EdgeServer::edgeLimits()
{
    HttpServerLimits limits;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.headersTimeoutMs = kHeadersTimeoutMs;
    limits.bodyTimeoutMs = kBodyTimeoutMs;
    limits.idleTimeoutMs = kIdleTimeoutMs;
    return limits;
}

EdgeServer::EdgeServer(const EdgeIdentity &identity, EdgeDeviceStore &devices, EdgePairing &pairing,
                       const EdgeTls &tls, qint64 port, std::optional<EdgeBranchConfig> branch, QObject *parent)
    : HttpServerBase(edgeLimits(), parent), identity_(identity), devices_(devices), pairing_(pairing), tls_(tls),
      port_(port), branch_(std::move(branch))
{
}

void EdgeServer::start()
{
    if (bound_) {
        return;
    }
    if (port_ < 0 || port_ > 65535) {
        throw std::runtime_error("edge: port " + std::to_string(port_) + " is out of range");
    }
    if (!listenOn(QHostAddress::AnyIPv4, quint16(port_), tls_.securityContext())) {
        throw std::runtime_error("edge: cannot listen on 0.0.0.0:" + std::to_string(port_) + " (https)");
    }
    bound_ = true;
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

QCoro::Task<> EdgeServer::handle(HttpJob job)
{
    const QByteArray &method = job.method;
    const QByteArray &path = job.rawPath;
    if (method == "GET" && path == kPrefix + "/health") {
        write(job, 200, health());
        co_return;
    }
    if (method == "POST" && path == kPrefix + "/pair/claim") {
        handleClaim(job);
        co_return;
    }
    const auto device = authenticate(job);
    if (!device) {
        write(job, 401, error("unauthorized"));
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
    // The route families served by later parts of the edge (snapshots, refresh, active order,
    // staff, orders, queue) need a branch; until they are served they are unknown routes.
    const bool needsBranch = (method == "GET" && path.startsWith(kPrefix + "/snapshot/"))
        || (method == "POST" && path == kPrefix + "/refresh")
        || (method == "GET" && path.startsWith(kPrefix + "/tables/") && path.endsWith("/active-order"))
        || isFamily(path, "/staff") || isFamily(path, "/orders") || isFamily(path, "/queue");
    if (needsBranch && !branch_) {
        write(job, 409, error("not_configured"));
        co_return;
    }
    write(job, 404, error("not_found"));
}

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
    write(job, 200,
          Json{{"device_id", added.device.deviceId.toStdString()},
               {"name", added.device.name.toStdString()},
               {"token", added.token.toStdString()},
               {"edge_id", identity_.edgeId.toStdString()}});
}

void EdgeServer::write(const HttpJob &job, int status, const Json &body) const
{
    job.answer->send(status, dumpJson(body), kJsonType, answerHeaders());
}

std::optional<Json> EdgeServer::readJson(const HttpJob &job)
{
    if (job.body.isEmpty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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
