#pragma once

// Orders and rounds that waiter tablets hand to the edge, and the store that keeps those of the
// configured branch: one file per order in the orders folder (orders/<uuid>.json), written whole
// into the process's spare file ("orders/spare-<pid>.tmp"), synced and swapped with the order
// file in one step (a rename where the file system cannot swap), loaded back at start. An order
// changes by a copy that is saved again; the file is written before the store shows the new
// version, so what a tablet was told is stored is on disk.

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane {

// Where an order stands with the cloud; the order of the values is the order of the counts.
enum class EdgeOrderSyncState { local, queued, pushing, confirmed, rejected, blocked };

inline constexpr std::array<EdgeOrderSyncState, 6> kEdgeOrderSyncStates = {
    EdgeOrderSyncState::local,     EdgeOrderSyncState::queued,   EdgeOrderSyncState::pushing,
    EdgeOrderSyncState::confirmed, EdgeOrderSyncState::rejected, EdgeOrderSyncState::blocked};

QString edgeOrderSyncStateName(EdgeOrderSyncState state);
// The state of that name; local for none or an unknown name.
EdgeOrderSyncState parseEdgeOrderSyncState(const std::optional<QString> &name);

// How far a save goes before it returns. `durable`: the new file and its name in the orders
// folder are on the device, so what a tablet was told is stored survives a power cut.
// `atomicOnly`: the new file's content is on the device but its name may not be yet, so a power
// cut may bring back the previous version whole (never a torn or empty file). The push queue's
// own steps use it: losing one only means the same uuid is pushed again, which the cloud answers
// as the order it already has.
enum class EdgeSaveMode { durable, atomicOnly };

// A value of an order that breaks a rule: the JSON path of the value and what is wrong with it.
class EdgeOrderInvalid : public std::runtime_error {
public:
    EdgeOrderInvalid(QString field, QString problem);
    const QString &field() const { return field_; }
    const QString &problem() const { return problem_; }
    // field, a blank, problem
    QString text() const;
    // {"error":"invalid","field":...,"problem":...}
    Json toJson() const;

private:
    QString field_;
    QString problem_;
};

class EdgeOrderItem {
public:
    static constexpr qint64 kMaxQty = 9999;
    static constexpr qsizetype kMaxNoteLength = 1000; // UTF-16 code units

    qint64 productId = 0;
    qint64 qty = 0;
    std::optional<QString> note;
    bool isTakeaway = false;
    // Option id (as text) to the chosen values, as the tablet sent them.
    Json options = Json::object();

    // The line at `index` (from 0); throws EdgeOrderInvalid naming items.<index>[.<key>].
    static EdgeOrderItem parse(const Json &value, int index);
    Json toJson() const;
    bool operator==(const EdgeOrderItem &) const = default;
};

// An order or a round (a round has a parent uuid). A change is a copy with new values, saved
// again; the uuid, branch, type, placed time, parent and acting user never change.
class EdgeOrder {
public:
    QString uuid;
    qint64 branchId = 0;
    QString type;
    QString submitAction = QStringLiteral("send_to_kitchen");
    QDateTime placedAt;
    QList<EdgeOrderItem> items;
    std::optional<QString> parentUuid;
    std::optional<qint64> tableId;
    std::optional<qint64> waiterId;
    std::optional<qint64> actingUserId;
    std::optional<qint64> guestCount;
    std::optional<QString> notes;
    EdgeOrderSyncState state = EdgeOrderSyncState::local;
    qint64 revision = 1;
    qint64 attempts = 0;
    std::optional<QDateTime> queuedAt;
    std::optional<qint64> cloudOrderId;
    std::optional<QString> referenceNo;
    std::optional<Json> serverTotal;
    std::optional<QDateTime> confirmedAt;
    std::optional<QString> lastError;
    std::optional<qint64> lastErrorStatus;

    // The stored form (the order file).
    Json toJson() const;
    // The stored form and the flags tablets read: priced, server_confirmed, editable, outstanding.
    Json toWireJson() const;
    // An order read back from its stored form, or none.
    static std::optional<EdgeOrder> tryParse(const Json &value);
    // A version 1-5 UUID with the standard variant, either letter case, the whole text.
    static bool isValidUuid(const QString &text);

    // What a tablet may send: at most 200 lines, notes of at most 2000 characters (UTF-16 code
    // units), a placed time at most 300 s ahead of the edge's clock.
    static constexpr int kMaxLines = 200;
    static constexpr qsizetype kMaxNotesLength = 2000;
    static constexpr qint64 kMaxPlacedAheadSeconds = 300;
    // The order types and submit actions, in the order the refusals list them.
    static const QStringList &orderTypes();
    static const QStringList &submitActions();

    // A new local order from a tablet's body; throws EdgeOrderInvalid at the first rule it
    // breaks. Keys the rules do not name are ignored.
    static EdgeOrder fromRequest(const Json &body, qint64 branchId, const QDateTime &now, const QString &uuid,
                                 std::optional<qint64> actingUserId);
    // A new local round (dine-in, sent to the kitchen, placed now) of the order `parentUuid`;
    // throws EdgeOrderInvalid. Its type, action, placed time, guests and notes are not read.
    static EdgeOrder roundFromRequest(const Json &body, std::optional<qint64> actingUserId, qint64 branchId,
                                      const QDateTime &now, const QString &parentUuid, const QString &uuid);

    bool operator==(const EdgeOrder &) const = default;
};

class EdgeOrderStore {
public:
    // The orders of the branch from the orders folder. Unreadable files (and files whose uuid is
    // no uuid or not their file's name) are skipped with a note, other branches' files counted
    // and left alone, and orders that were being pushed when the edge stopped go back to the
    // queue. Throws only when such an order cannot be written back.
    static EdgeOrderStore load(qint64 branchId);

    qint64 branchId() const { return branchId_; }
    // Order files of other branches found at load.
    int foreignHeldBack() const { return foreignHeldBack_; }

    // Every order, oldest first (a replaced order keeps its place).
    const QList<EdgeOrder> &orders() const { return orders_; }
    // The order of that uuid, letter case ignored.
    std::optional<EdgeOrder> find(const QString &uuid) const;
    // Writes the order's file, then puts it into the store (replacing the one of the same uuid,
    // letter case ignored). Throws when the file cannot be written: the store and the previous
    // file are unchanged. When the folder cannot be synced after the new file took its name,
    // the previous file is put back before throwing; should even that fail, the store shows
    // the new version the folder holds (it still throws: the save is not durable).
    EdgeOrder save(const EdgeOrder &order, EdgeSaveMode mode = EdgeSaveMode::durable);
    // A local order becomes queued (its first queued time kept, else now; error cleared) and is
    // saved; an order in any other state is given back unchanged and nothing is written.
    EdgeOrder enqueue(const EdgeOrder &order, const QDateTime &now);
    // Removes the order and deletes its file; never fails.
    void retire(const EdgeOrder &order);
    // The first order that holds the table: not rejected and not a round.
    std::optional<EdgeOrder> activeOrderForTable(qint64 tableId) const;
    // The queued orders in push order: queued time (else placed time), then uuid.
    QList<EdgeOrder> drainable() const;
    // How many orders are in each state, in state order.
    std::array<int, 6> countsByState() const;

    // Replaces the sync of the orders folder (false: it failed); an empty function restores it.
    static void setFolderSyncForTesting(std::function<bool()> sync);

private:
    qsizetype indexOf(const QString &uuid) const;
    // Throws as save() says; an EdgeOrderFileUnsynced when the new version stays in the folder.
    static void writeOrderFile(const EdgeOrder &order, EdgeSaveMode mode);

    QList<EdgeOrder> orders_;
    qint64 branchId_ = 0;
    int foreignHeldBack_ = 0;
};

} // namespace corvane
