/*
 * Keeps the installation's identity across starts by reading it from disk, or by minting and
 * writing a fresh one. loadOrCreate sends the file's JSON through tryParse, and toJson writes the
 * same keys, so the two must change together. A file whose content fails a check is overwritten
 * with a new id.
 */
#include "edge/edge_identity.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace corvane {

namespace {
constexpr int kIdBytes = 16;
}

EdgeIdentity EdgeIdentity::loadOrCreate()
{
    const QString path = EdgePaths::identityFile();
    if (QFileInfo::exists(path)) {
        const auto bytes = readDeviceFile(path);
        const auto value = bytes ? parseJson(*bytes) : std::nullopt;
        if (auto identity = value ? tryParse(*value) : std::nullopt) {
            return *identity;
        }
        Diagnostics::note(QStringLiteral("edge: identity file unreadable — minting a new identity"));
    }
    EdgeIdentity identity;
    identity.edgeId = mintId();
    identity.createdAt = Clock::now().toUTC();
    // Written before it is returned: if the write throws, no caller has seen an id that the next
    // start would not find.
    writeEdgeFile(path, dumpJson(identity.toJson()));
    Diagnostics::note(QStringLiteral("edge: identity created ") + identity.edgeId);
    return identity;
}

std::optional<EdgeIdentity> EdgeIdentity::tryParse(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json *id = jsonFind(value, "edge_id");
    if (!id || !id->is_string() || id->get<std::string>().empty()) {
        return std::nullopt;
    }
    const QDateTime created = parseEdgeTime(jsonTextOf(value, "created_at"));
    if (!created.isValid()) {
        return std::nullopt;
    }
    EdgeIdentity identity;
    identity.edgeId = toQString(id->get<std::string>());
    identity.createdAt = created;
    // Unlike the two fields above, a missing or non-integer branch_id does not reject the
    // identity; it just stays unset.
    if (const Json *branch = jsonFind(value, "branch_id"); branch && branch->is_number_integer()) {
        identity.branchId = branch->get<qint64>();
    }
    return identity;
}

QString EdgeIdentity::mintId()
{
    QByteArray bytes(kIdBytes, Qt::Uninitialized);
    // fillRange counts 32-bit words, so 16 bytes are 4 words. A kIdBytes that is no multiple of 4
    // would leave the buffer's tail uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), kIdBytes / 4);
    return QStringLiteral("edge_") + QString::fromLatin1(bytes.toHex());
}

Json EdgeIdentity::toJson() const
{
    Json json{{"edge_id", edgeId.toStdString()}, {"created_at", edgeTimeText(createdAt).toStdString()}};
    if (branchId) {
        json["branch_id"] = *branchId;
    }
    return json;
}

} // namespace corvane
