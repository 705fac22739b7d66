#include "data/customers/customers.h"

#include "core/phone_number.h"
#include "data/admin/record_book.h"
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

Json newCustomerBody(const NewCustomer &customer)
{
    Json body{{"name", customer.name.toStdString()},
              {"phone", customer.phone.toStdString()},
              {"phone_country_iso_code", customer.countryIsoCode.toStdString()}};
    if (!customer.address.trimmed().isEmpty()) {
        body["address"] = customer.address.trimmed().toStdString();
    }
    if (customer.deliveryZoneId) {
        body["delivery_zone_id"] = *customer.deliveryZoneId;
    }
    body["customer_type"] = "regular";
    body["is_active"] = true;
    return body;
}

namespace {

// The cloud's customers with the number among those a search for `text` finds, as a list.
QCoro::Task<Json> customersWithNumber(PosApi api, QString text, QString phone)
{
    auto searching = api.searchCustomers(std::move(text));
    const std::vector<Json> rows = co_await std::move(searching);
    Json found = Json::array();
    for (const Json &row : rows) {
        if (customerHasNumber(row, phone)) {
            found.push_back(row);
        }
    }
    co_return found;
}

} // namespace

bool customerHasNumber(const Json &record, const QString &phone)
{
    for (const char *key : {"phone", "national_phone"}) {
        if (samePhoneNumber(jsonTextOf(record, key), phone)) {
            return true;
        }
    }
    return false;
}

QCoro::Task<std::optional<Json>> cloudCustomerWithNumber(ProviderContainer *container, NewCustomer customer)
{
    auto finding = customersWithNumber(PosApi(container->read(apiClientProvider)), customer.name, customer.phone);
    const Json found = co_await std::move(finding);
    if (found.empty()) {
        co_return std::nullopt;
    }
    co_return found.front();
}

QCoro::Task<WriteDone> createCustomerOnce(ProviderContainer *container, NewCustomer customer, std::function<void()> checking, bool again)
{
    const PosApi api(container->read(apiClientProvider));
    RecordCreate create;
    create.resource = QStringLiteral("customers");
    create.body = newCustomerBody(customer);
    // Named and kept by its number (as the back office's form names it), searched by the name it
    // went with: the forms keep the customer as they sent it while its create may stand.
    create.identity = createIdentityOf(create.body, create.resource).pairs;
    create.find = [api, name = customer.name, phone = customer.phone]() { return customersWithNumber(api, name, phone); };
    create.send = [api](Json body) { return api.createCustomer(std::move(body)); };
    return createRecordOnce(container, std::move(create), std::move(checking), again);
}

QString customerCreatePath(const NewCustomer &customer)
{
    return createPath(QStringLiteral("customers"), createIdentityOf(newCustomerBody(customer), QStringLiteral("customers")).pairs);
}

bool customerCreateMayStand(ProviderContainer &container, const NewCustomer &customer)
{
    return createMayStand(container, customerCreatePath(customer));
}

} // namespace corvane
