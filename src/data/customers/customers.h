#pragma once

// The customers the till knows without asking the cloud (the register configuration's list,
// the cached configuration's list and the rows saved on the till) and the one search of the
// cloud the customer editor makes for a taken phone number. The register's customer picker
// and editor (src/ui/register) list, merge and match them.

#include "core/json.h"
#include "core/provider.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/local/rows.h"
#include "data/providers/data_providers.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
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

// A customer create a form sent whose outcome it keeps (SentCreate, record_book.h), with the
// customer as it went.
struct SentCustomer {
    SentCreate create;
    NewCustomer customer;
};
// What a form that creates customers keeps of its own create while its outcome is unknown
// (shared with its save under way, which may outlive the form).
using CustomerMemory = std::shared_ptr<std::optional<SentCustomer>>;

// Makes `customer` in the cloud through the book of writes left open (open_writes.h), named by
// its whole number ("customers/new/phone=<its significant digits>"): the cloud's customers with
// the number (among those a search by its name finds) are read first (nothing is sent when they
// cannot be); one found there refuses the create (RecordExists: the cloud keeps one customer of
// a number), and the one made is the customer with the number that was not there before. Throws
// as createRecordOnce does (WriteLeftOpen while an earlier create of the number is unknown: ask
// "Create another?", kCreateLeftOpenQuestion, and come back with `again` on yes). `went` is told
// what to remember once it went. Attaches nothing.
QCoro::Task<WriteDone> createCustomerOnce(ProviderContainer *container, NewCustomer customer, std::function<void()> checking = {},
                                          bool again = false, std::function<void(SentCustomer)> went = {});

// A form's customer create left open, looked for by its number as it went (lookForCreate): the
// customer it made, none when it is gone; throws as lookForCreate does.
QCoro::Task<std::optional<Json>> lookForSentCustomer(ProviderContainer *container, SentCustomer sent);

// Saves what was typed since a create went (`sent`) over the customer it made (`made`): the
// values that differ from it (`now`) go as a save of "customers/<id>" through the book
// (saveRecordOnce: PUT customers/<id>, read back by GET customers/<id>, the number compared by
// samePhoneNumber). Nothing goes when nothing differs. Gives the customer as the cloud now holds
// it (the answer, the customer read back, else `made`). Throws as saveRecordOnce does.
QCoro::Task<Json> saveTypedOverMadeCustomer(ProviderContainer *container, Json made, NewCustomer sent, NewCustomer now,
                                            std::function<void()> checking = {}, bool again = false);

} // namespace corvane
