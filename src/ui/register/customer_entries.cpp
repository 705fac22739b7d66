/*
 * Turns two customer lists, the configuration's JSON records and the local database rows, into one
 * list of entries, and filters that list by typed text. The merge gathers candidates in order of
 * preference and then keeps the first entry of each identity, so the order in which candidates are
 * added decides which copy survives. Each entry carries its lower-cased name and phone digits from
 * construction, and a query is normalised the same way, so matching only compares prepared
 * strings. The functions keep no state between calls.
 */
#include "ui/register/customer_entries.h"

#include "data/pos/pos_controller.h"
#include "ui/format/phone.h"

#include <set>

namespace corvane {

namespace {
constexpr int kMinTailForIdentity = 6; // a shorter tail says too little to call two numbers one
constexpr int kMinQueryTail = 7;

QString textOf(const Json &record, const char *key)
{
    return jsonTextOf(record, key);
}
} // namespace

// The name and phone parameters are moved from first, so the derived fields read the members
// instead. That works because the struct declares lowerName, digits and tail after name and phone,
// and members are initialised in declaration order.
CustomerEntry::CustomerEntry(std::optional<qint64> id_, QString uuid_, QString name_, QString phone_, QString address_,
                             bool pendingSync_, Json raw_)
    : id(id_), uuid(std::move(uuid_)), name(std::move(name_)), phone(std::move(phone_)), address(std::move(address_)),
      pendingSync(pendingSync_), raw(std::move(raw_)), lowerName(name.toLower()), digits(phoneDigits(phone)),
      tail(phoneTail(phone))
{
}

// The three phone forms read the member text, which must therefore stay declared first in the
// struct.
CustomerQuery::CustomerQuery(const QString &search)
    : text(search.trimmed().toLower()), digits(phoneDigits(text)), significant(phoneSignificantDigits(text)),
      tail(phoneTail(text))
{
}

std::vector<CustomerEntry> mergeCustomerEntries(const std::vector<Json> &customers, const std::vector<CustomerRow> &rows)
{
    // These sets hold the identities of configuration records with a whole id of 1 or more. Only
    // such records can push a local row out in the next loop.
    std::set<qint64> configIds;
    std::set<QString> configUuids;
    std::set<QString> configTails;
    for (const Json &record : customers) {
        const Json *idValue = jsonFind(record, "id");
        const auto id = idValue ? jsonWhole(*idValue) : std::nullopt;
        if (!idValue || !idValue->is_number() || !id || *id < 1) {
            continue;
        }
        configIds.insert(*id);
        const QString uuid = textOf(record, "uuid");
        if (!uuid.isEmpty()) {
            configUuids.insert(uuid);
        }
        const QString tail = phoneTail(textOf(record, "phone"));
        if (tail.size() >= kMinTailForIdentity) {
            configTails.insert(tail);
        }
    }

    std::vector<CustomerEntry> candidates;
    for (const CustomerRow &row : rows) {
        // A row with a cloud id is compared by that id alone. An unsynced row has none, so it is
        // matched by uuid or phone tail; without this it would come first in the merge and hide
        // the configuration's record behind a "not synced" entry.
        if (row.serverId) {
            if (configIds.count(*row.serverId)) {
                continue;
            }
        } else {
            const QString tail = phoneTail(row.phone.value_or(QString()));
            if (configUuids.count(row.uuid) || (tail.size() >= kMinTailForIdentity && configTails.count(tail))) {
                continue;
            }
        }
        const qint64 id = row.serverId.value_or(localCustomerId(row.uuid));
        const QString phone = row.phone.value_or(QString());
        const QString address = row.address.value_or(QString());
        Json raw = {{"id", id}, {"name", row.name.toStdString()}, {"phone", phone.toStdString()},
                    {"address", address.toStdString()}};
        // Only a record under a negative local id carries the uuid; a row with a cloud id is named
        // by that id.
        if (!row.uuid.isEmpty() && id < 0) {
            raw["uuid"] = row.uuid.toStdString();
        }
        candidates.emplace_back(id, row.uuid, row.name, phone, address, !row.serverId.has_value(), std::move(raw));
    }
    // Records without a usable id are kept as candidates too, with no id set; the picker lists
    // them but refuses to attach them.
    for (const Json &record : customers) {
        const Json *idValue = jsonValue(record, "id");
        const auto id = idValue && idValue->is_number() ? jsonWhole(*idValue) : std::nullopt;
        candidates.emplace_back(id, textOf(record, "uuid"), textOf(record, "name"), textOf(record, "phone"),
                                textOf(record, "address"), false, record);
    }

    std::vector<CustomerEntry> merged;
    std::set<qint64> seenIds;
    std::set<QString> seenUuids;
    std::set<QString> seenTails;
    // An entry's id and uuid are noted even when a later check drops it. If id 7 is dropped for
    // sharing a phone tail with id 5, a further entry with id 7 is dropped as well. Missing ids,
    // empty uuids and tails under 6 digits are not compared, so customers without a phone stay
    // separate.
    for (CustomerEntry &entry : candidates) {
        if (entry.id && !seenIds.insert(*entry.id).second) {
            continue;
        }
        if (!entry.uuid.isEmpty() && !seenUuids.insert(entry.uuid).second) {
            continue;
        }
        if (entry.tail.size() >= kMinTailForIdentity && !seenTails.insert(entry.tail).second) {
            continue;
        }
        merged.push_back(std::move(entry));
    }
    return merged;
}

bool customerMatches(const CustomerEntry &entry, const CustomerQuery &query)
{
    if (entry.lowerName.contains(query.text)) {
        return true;
    }
    // Every string contains the empty string, so a search without digits must stop here or it
    // would match every customer.
    if (query.digits.isEmpty()) {
        return false;
    }
    if (entry.digits.contains(query.digits)) {
        return true;
    }
    if (query.significant != query.digits && !query.significant.isEmpty() && entry.digits.contains(query.significant)) {
        return true;
    }
    // The stored tail must not be empty, because the reverse test below would then hold for it.
    // Both directions are tried so that a stored tail 1234567 is found by a typed tail 501234567,
    // and the other way round.
    if (query.tail.size() < kMinQueryTail || entry.tail.isEmpty()) {
        return false;
    }
    return entry.tail.contains(query.tail) || query.tail.contains(entry.tail);
}

std::vector<CustomerEntry> searchCustomerEntries(const std::vector<CustomerEntry> &entries, const QString &text)
{
    const CustomerQuery query(text);
    // Tests the trimmed text, so a search of blanks alone also keeps all entries.
    if (query.text.isEmpty()) {
        return entries;
    }
    std::vector<CustomerEntry> found;
    for (const CustomerEntry &entry : entries) {
        if (customerMatches(entry, query)) {
            found.push_back(entry);
        }
    }
    return found;
}

bool isAttachedCustomer(const CustomerEntry &entry, const std::optional<Json> &cartCustomer)
{
    if (!cartCustomer || !cartCustomer->is_object()) {
        return false;
    }
    // Ids are compared only when both sides have one. The uuid then still recognises a customer
    // whose two ids differ, for instance a local id on one side and a cloud id on the other.
    const Json *idValue = jsonValue(*cartCustomer, "id");
    const auto id = idValue && idValue->is_number() ? jsonWhole(*idValue) : std::nullopt;
    if (id && entry.id && *id == *entry.id) {
        return true;
    }
    const QString uuid = jsonTextOf(*cartCustomer, "uuid");
    return !uuid.isEmpty() && uuid == entry.uuid;
}

} // namespace corvane
