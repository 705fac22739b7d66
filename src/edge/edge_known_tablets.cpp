/*
 * Holds tablet addresses in a list with the latest at the front and mirrors it to a JSON file.
 * load fills the list, know puts an address first, and keepOnly strips unwanted devices. The last
 * two call save only when an address or device was added or removed, not for a mere move. All
 * three keep each address single and with at least one device.
 */
#include "edge/edge_known_tablets.h"

#include "core/diagnostics.h"
#include "core/json.h"
#include "edge/edge_paths.h"

#include <algorithm>

namespace corvane {

EdgeKnownTablets EdgeKnownTablets::load()
{
    EdgeKnownTablets known;
    try {
        const auto value = readEdgeJson(EdgePaths::knownTabletsFile());
        if (!value || !value->is_array()) {
            return known;
        }
        for (const Json &entry : *value) {
            // Counts the entries kept, not those read, so dropped entries do not use up the limit.
            if (known.entries_.size() >= kMaxAddresses) {
                break;
            }
            if (!entry.is_object()) {
                continue;
            }
            const QHostAddress address(jsonTextOf(entry, "address"));
            QStringList deviceIds;
            if (const Json *ids = jsonFind(entry, "device_ids"); ids && ids->is_array()) {
                for (const Json &id : *ids) {
                    const QString text = id.is_string() ? toQString(id.get<std::string>()) : QString();
                    if (!text.isEmpty() && !deviceIds.contains(text)) {
                        deviceIds.append(text);
                    }
                }
            }
            // isEqual is tolerant by default: an IPv4 address and its IPv4-mapped IPv6 form count
            // as one.
            const bool repeated = std::any_of(known.entries_.cbegin(), known.entries_.cend(),
                                              [&](const EdgeKnownTablet &seen) { return seen.address.isEqual(address); });
            if (address.isNull() || deviceIds.isEmpty() || repeated) {
                continue;
            }
            known.entries_.append(EdgeKnownTablet{address, deviceIds});
        }
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: known tablets file unreadable — no tablet address known"));
        // Entries read before the failure go too, so the result is an empty list and not part of
        // one.
        known.entries_.clear();
    }
    return known;
}

QList<QHostAddress> EdgeKnownTablets::addresses() const
{
    QList<QHostAddress> list;
    list.reserve(entries_.size());
    for (const EdgeKnownTablet &entry : entries_) {
        list.append(entry.address);
    }
    return list;
}

bool EdgeKnownTablets::know(const QHostAddress &address, const QString &deviceId)
{
    if (address.isNull() || deviceId.isEmpty()) {
        return false;
    }
    // A further request from the tablet already in front ends here, with no change to the list and
    // no write.
    if (!entries_.isEmpty() && entries_.front().address.isEqual(address)
        && entries_.front().deviceIds.contains(deviceId)) {
        return false;
    }
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const EdgeKnownTablet &entry) { return entry.address.isEqual(address); });
    EdgeKnownTablet entry{address, {}};
    if (found != entries_.end()) {
        // The known entry keeps its device ids and its first stored form of the address; the
        // moved-from element is erased at once.
        entry = std::move(*found);
        entries_.erase(found);
    }
    const bool changed = !entry.deviceIds.contains(deviceId);
    if (changed) {
        entry.deviceIds.append(deviceId);
    }
    entries_.prepend(std::move(entry));
    // Only a new address can lengthen the list, from 64 to 65, and then changed is true, so
    // dropping the last one is saved too.
    while (entries_.size() > kMaxAddresses) {
        entries_.removeLast();
    }
    if (changed) {
        save();
    }
    return changed;
}

bool EdgeKnownTablets::keepOnly(const QSet<QString> &deviceIds)
{
    qsizetype removed = 0;
    for (EdgeKnownTablet &entry : entries_) {
        removed += entry.deviceIds.removeIf([&](const QString &id) { return !deviceIds.contains(id); });
    }
    entries_.removeIf([](const EdgeKnownTablet &entry) { return entry.deviceIds.isEmpty(); });
    // Entries never start out empty, so one can only be forgotten after an id was removed;
    // counting ids is enough.
    if (removed == 0) {
        return false;
    }
    save();
    return true;
}

void EdgeKnownTablets::save() const
{
    Json list = Json::array();
    for (const EdgeKnownTablet &entry : entries_) {
        Json ids = Json::array();
        for (const QString &id : entry.deviceIds) {
            ids.push_back(id.toStdString());
        }
        list.push_back(Json{{"address", entry.address.toString().toStdString()}, {"device_ids", std::move(ids)}});
    }
    // The failure stops here, so know and keepOnly still return true for a change that is only in
    // memory.
    try {
        writeEdgeFile(EdgePaths::knownTabletsFile(), dumpJson(list), FileMode::Private);
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: could not save the known tablets' addresses"));
    }
}

} // namespace corvane
