#pragma once

// The customers the till knows without asking the cloud (the register configuration's list,
// the cached configuration's list and the rows saved on the till) and the one search of the
// cloud the customer editor makes for a taken phone number. The register's customer picker
// and editor (src/ui/register) list, merge and match them.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/open_writes.h"
#include "data/local/rows.h"
#include "data/providers/data_providers.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class ApiClient;

class LocalCustomersNotifier : public WatchNotifier<std::vector<CustomerRow>> {
protected:
    Watch<std::vector<CustomerRow>> start() override;
};

// The customers saved on the till and not deleted, after every change of the table.
extern NotifierProvider<LocalCustomersNotifier> localCustomersProvider;
// The `customers` of the cached register configuration of the tenant and branch; empty without
// one.
extern FutureProvider<std::vector<Json>> cachedCustomersProvider;

// The customer records the till knows, in the picker's order: the register configuration's
// customers when a non-empty list, else the cached list (`alsoCached` appends the cached list
// in any case). Reads what the providers hold now; nothing is awaited.
std::vector<Json> knownCustomerRecords(ProviderContainer &container, bool alsoCached);
// The rows of `localCustomersProvider` as it stands now (none while it loads).
std::vector<CustomerRow> localCustomerRows(ProviderContainer &container);

// The first page of the cloud's customers matching `text`, each as a customer record
// {id, name, phone, address} (the national phone when the cloud gives one); rows without a
// positive id are left out.
QCoro::Task<std::vector<Json>> searchCloudCustomers(ApiClient client, QString text);

// A new customer as the register's customer editor and the incoming-call card make it.
struct NewCustomer {
    QString name;
    QString phone;
    QString countryIsoCode;
    QString address;
    std::optional<qint64> deliveryZoneId;
};

// The body of POST customers for `customer`.
Json newCustomerBody(const NewCustomer &customer);
// Whether the cloud's customer record has the number `phone` in "phone" or "national_phone"
// (samePhoneNumber).
bool customerHasNumber(const Json &record, const QString &phone);

// The cloud's customer with `customer`'s number (among those a search by its name finds), if one.
QCoro::Task<std::optional<Json>> cloudCustomerWithNumber(ProviderContainer *container, NewCustomer customer);

// Makes `customer` in the cloud once, through the book of writes left open (open_writes.h),
// named by its whole number ("customers/new/phone=599…"): the cloud's customers with the number (among
// those a search by its name finds) are read first (nothing is sent when they cannot be), and
// the one made is the one with the number that was not there before; any create of the number seen made is the same customer, and
// nothing more is sent. Throws as writeOnce does (WriteLeftOpen: ask "A save sent at … Save
// again?", kSaveLeftOpenQuestion, and come back with `again` on yes). Attaches nothing.
QCoro::Task<WriteDone> createCustomerOnce(ProviderContainer *container, NewCustomer customer, std::function<void()> checking = {},
                                          bool again = false);

// The path the book knows a create of `customer` by ("customers/new/phone=<significant digits>").
QString customerCreatePath(const NewCustomer &customer);
// Whether a create of `customer`'s number may have made a customer this run: one is in the book
// (out or left open), or one was seen landed. A form that sent it keeps the customer as it sent
// it while this holds, and its next Save looks for that one (never its current values).
bool customerCreateMayStand(ProviderContainer &container, const NewCustomer &customer);

} // namespace corvane
