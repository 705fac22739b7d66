#pragma once

// The writes on orders and tables live in the one book of writes left open
// (data/remote/open_writes.h): every screen that shows an order or a table reads that book
// (openWritesProvider) to say "Checking with the cloud…" while a write on it settles, and
// follows its landings (readAgainWhenLanded). Here are the names by which the book knows an
// order and a table, the kinds of their writes, and the questions asked before one is sent
// again while an earlier one may still reach the cloud.

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

namespace orders {

// What each order write is in the book (OpenWrite::kind).
inline constexpr const char *kPaymentWrite = "payment";
inline constexpr const char *kStatusWrite = "status";
inline constexpr const char *kServedWrite = "served";
inline constexpr const char *kCancelWrite = "cancel";
inline constexpr const char *kRefundWrite = "refund";

// The book's path of an order known by `key` (its id, reference or number): "orders/<key>".
QString orderPath(const QString &key);
// The paths of an order record or row: its id's first, then its reference's.
std::vector<QString> orderPaths(const Json &order);

} // namespace orders

namespace tables {

// What a table action is in the book.
inline constexpr const char *kTableWrite = "table";
// The book's path of a table: "tables/<id>".
QString tablePath(qint64 tableId);
// The table an order record or row sits on ("table": {id}, else "table_id"), when it says.
std::optional<qint64> tableOfOrder(const Json &order);

} // namespace tables

// Text-table keys of the question asked before a write is sent again; %1 is the time the
// earlier one was sent ("HH:mm").
inline constexpr const char *kPaymentLeftOpenQuestion = "A payment sent at %1 may still reach the cloud. Pay again?";
inline constexpr const char *kStatusMoveLeftOpenQuestion = "A status move sent at %1 may still reach the cloud. Move it again?";
inline constexpr const char *kCancelLeftOpenQuestion = "A cancellation sent at %1 may still reach the cloud. Cancel it again?";
inline constexpr const char *kRefundLeftOpenQuestion = "A refund sent at %1 may still reach the cloud. Refund it again?";
inline constexpr const char *kTableWriteLeftOpenQuestion = "A table change sent at %1 may still reach the cloud. Send it again?";

} // namespace corvane
