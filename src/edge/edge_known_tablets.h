#pragma once

// The client addresses of the paired tablets: the most recent ones from which a request carried
// a paired, unrevoked device's token, newest first, each with the devices whose tokens came from
// it. The server names them to its base, so a tablet's connection keeps its place under a flood
// of strangers from its accept on. They are kept in known_tablets.json (owner-only), so a
// restarted edge knows its tablets before their first request. A device revoked or no longer
// paired is taken off its addresses, and an address left with no device is forgotten.
//
// The file is written when an address becomes known or is forgotten, or a device is added to or
// taken off an address; an address that only moves up the list is written with the next such
// change, so the file's order is the list's as of its last write.

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane {

struct EdgeKnownTablet {
    QHostAddress address;
    QStringList deviceIds; // in the order they were first seen from the address

    bool operator==(const EdgeKnownTablet &other) const
    {
        return address.isEqual(other.address) && deviceIds == other.deviceIds;
    }
};

class EdgeKnownTablets {
public:
    // Addresses kept; the oldest goes beyond.
    static constexpr int kMaxAddresses = 64;

    // The list of known_tablets.json: a missing file gives none; an unreadable one none with a
    // note. Entries that do not read as an address with at least one device id, and repeated
    // addresses, are dropped; the first kMaxAddresses are kept.
    static EdgeKnownTablets load();

    const QList<EdgeKnownTablet> &entries() const { return entries_; }
    QList<QHostAddress> addresses() const;

    // Puts the address first, with the device among its devices. True when the addresses or
    // their devices changed (the file is then written); false when the address only moved up or
    // was first already.
    bool know(const QHostAddress &address, const QString &deviceId);
    // Takes every device that is not among `deviceIds` (the paired, unrevoked devices) off its
    // addresses and forgets the addresses left with none. True when anything changed (the file
    // is then written).
    bool keepOnly(const QSet<QString> &deviceIds);

private:
    // A failed write is noted and leaves the list as it is in memory.
    void save() const;

    QList<EdgeKnownTablet> entries_;
};

} // namespace corvane
