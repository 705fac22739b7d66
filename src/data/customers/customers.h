#pragma once

// The customers the till knows without asking the cloud (the register configuration's list,
// the cached configuration's list and the rows saved on the till) and the one search of the
// cloud the customer editor makes for a taken phone number. The register's customer picker
// and editor (src/ui/register) list, merge and match them.

#include "core/json.h"
#include "core/provider.h"
#include "data/local/rows.h"
#include "data/providers/data_providers.h"

#include <qcoro/qcorotask.h>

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

} // namespace corvane
