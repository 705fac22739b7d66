#pragma once

// The customers the till knows, as the customer picker lists them: the register configuration's
// customers (or the cached configuration's) merged with the customers saved in the local
// database, each customer once, and the search over them by name or phone number.

#include "core/json.h"
#include "data/local/rows.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

struct CustomerEntry {
    std::optional<qint64> id; // the cloud id, the local id of an unsynced row, or the record's id
    QString uuid;
    QString name;
    QString phone;
    QString address;
    bool pendingSync = false; // a local row the cloud does not know yet
    Json raw;                 // the customer record handed to the engine
    QString lowerName;
    QString digits;
    QString tail;

    CustomerEntry(std::optional<qint64> id, QString uuid, QString name, QString phone, QString address,
                  bool pendingSync, Json raw);
};

// The phone forms of a search text (trimmed and lower-cased first).
struct CustomerQuery {
    explicit CustomerQuery(const QString &text);
    QString text;
    QString digits;
    QString significant;
    QString tail;
};

// Local rows first (those the configuration already lists left out), then the configuration's
// records; an entry whose id, uuid or phone tail (6 digits or more) was seen before is dropped.
std::vector<CustomerEntry> mergeCustomerEntries(const std::vector<Json> &customers, const std::vector<CustomerRow> &rows);

// The search: a name containing the text, or a phone whose digits contain the typed digits (or
// their significant digits), or whose 9-digit tail meets the typed tail (7 digits or more).
bool customerMatches(const CustomerEntry &entry, const CustomerQuery &query);

// The entries the search text keeps, in order; all of them for an empty text.
std::vector<CustomerEntry> searchCustomerEntries(const std::vector<CustomerEntry> &entries, const QString &text);

// Whether the cart's customer is this entry (same id, or same non-empty uuid).
bool isAttachedCustomer(const CustomerEntry &entry, const std::optional<Json> &cartCustomer);

} // namespace corvane
