#include "data/customers/customers.h"

#include "data/branch/branch_store.h"
#include "data/pos/pos_controller.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/repositories/customer_repository.h"
#include "data/tenant/tenant_store.h"

namespace corvane {

Watch<std::vector<CustomerRow>> LocalCustomersNotifier::start()
{
    return ref().watch(customerRepositoryProvider)->watchAll();
}

NotifierProvider<LocalCustomersNotifier> localCustomersProvider(QStringLiteral("localCustomers"), /*autoDispose=*/true);

namespace {

} // namespace

FutureProvider<std::vector<Json>> cachedCustomersProvider(
    [](Ref &ref) -> QCoro::Task<std::vector<Json>> {
        const std::optional<QString> tenant = ref.watch(tenantSlugProvider);
        const std::optional<qint64> branch = ref.watch(selectedBranchProvider);
        const std::optional<Json> config = PosCacheStore(tenant.value_or(QString()), branch).loadConfig();
        const Json *list = config ? jsonFind(*config, "customers") : nullptr;
        co_return jsonMaps(list);
    },
    QStringLiteral("cachedCustomers"), /*autoDispose=*/true);

std::vector<Json> knownCustomerRecords(ProviderContainer &container, bool alsoCached)
{
    std::vector<Json> customers;
    const AsyncValue<PosState> state = container.read(posControllerProvider);
    if (const PosState *current = state.valueOrNull()) {
        if (const Json *list = jsonFind(current->configMap(), "customers")) {
            customers = jsonMaps(list);
        }
    }
    const AsyncValue<std::vector<Json>> cached = container.read(cachedCustomersProvider);
    if (alsoCached || customers.empty()) {
        if (const auto *list = cached.valueOrNull()) {
            customers.insert(customers.end(), list->begin(), list->end());
        }
    }
    return customers;
}

std::vector<CustomerRow> localCustomerRows(ProviderContainer &container)
{
    const AsyncValue<std::vector<CustomerRow>> local = container.read(localCustomersProvider);
    if (const auto *list = local.valueOrNull()) {
        return *list;
    }
    return {};
}

QCoro::Task<std::vector<Json>> searchCloudCustomers(ApiClient client, QString text)
{
    auto search = PosApi(client).searchCustomers(std::move(text));
    const std::vector<Json> rows = co_await std::move(search);
    std::vector<Json> customers;
    for (const Json &row : rows) {
        QString phone;
        if (const Json *national = jsonValue(row, "national_phone")) {
            phone = jsonText(*national);
        } else if (const Json *plain = jsonValue(row, "phone")) {
            phone = jsonText(*plain);
        }
        const Json *idValue = jsonValue(row, "id");
        const auto id = idValue ? jsonWhole(*idValue) : std::nullopt;
        if (id && *id >= 1) {
            customers.push_back(Json{{"id", *id},
                                     {"name", jsonTextOf(row, "name").toStdString()},
                                     {"phone", phone.toStdString()},
                                     {"address", jsonTextOf(row, "address").toStdString()}});
        }
    }
    co_return customers;
}

} // namespace corvane
