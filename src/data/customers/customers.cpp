/*
 * Gathers customers from the local table, the cached configuration, the running register and the
 * cloud, and creates or corrects one in the cloud through the shared record helpers. A create is
 * described by a body, an identity and a way to look for it, then handed to createRecordOnce; the
 * went callback lets the caller keep what was sent and look for it again later. If the form
 * changed after the customer was made, saveTypedOverMadeCustomer sends the difference. Cloud
 * lookups search by name and then filter by number, so both must be the ones that were sent.
 */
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
        // The cached configuration belongs to one tenant and branch; both are watched above, so
        // changing either loads it again for the new pair.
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
    // A cached list that is still loading adds nothing; this call does not wait for it.
    const AsyncValue<std::vector<Json>> cached = container.read(cachedCustomersProvider);
    if (alsoCached || customers.empty()) {
        if (const auto *list = cached.valueOrNull()) {
            // Register records come first and duplicates are kept: with alsoCached, a customer in
            // both lists appears twice.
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
    // Empty also while the local rows have not arrived, so it does not mean there are no
    // customers.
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
        // Rows without a usable id are dropped: an id of 0, a negative one or one that is no whole
        // number. Those kept are cut down to four fields.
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
    // A blank address is left out, not sent as empty text; saveTypedOverMadeCustomer relies on the
    // missing key to notice a cleared address.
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
        // The callers search by name, which can bring back namesakes too; the number decides which
        // of them counts.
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

namespace {

// The cloud's customers with `customer`'s number, as the create's read.
std::function<QCoro::Task<Json>()> customersHolding(const PosApi &api, const NewCustomer &customer)
{
    // Copies are captured because the create calls this after customersHolding has returned. The
    // lambda is no coroutine itself: it passes the copies by value into customersWithNumber's
    // frame, so the task does not depend on the lambda staying alive.
    return [api, name = customer.name, phone = customer.phone]() { return customersWithNumber(api, name, phone); };
}

} // namespace

QCoro::Task<WriteDone> createCustomerOnce(ProviderContainer *container, NewCustomer customer, std::function<void()> checking, bool again,
                                          std::function<void(SentCustomer)> went)
{
    const PosApi api(container->read(apiClientProvider));
    RecordCreate create;
    create.resource = QStringLiteral("customers");
    create.body = newCustomerBody(customer);
    // Named by its number (as the back office's form names it), searched by the name it went
    // with; the cloud keeps one customer of a number.
    const CreateIdentity identity = createIdentityOf(create.body, create.resource);
    create.identity = identity.pairs;
    create.unique = identity.unique;
    create.find = customersHolding(api, customer);
    create.send = [api](Json body) { return api.createCustomer(std::move(body)); };
    // Left unset when the caller gave none, since a wrapper around an empty function would throw
    // when called. The wrapper adds the typed customer to what was sent, which lookForSentCustomer
    // needs to search by the same name and number.
    if (went) {
        create.went = [went, customer](SentCreate sent) { went(SentCustomer{std::move(sent), customer}); };
    }
    return createRecordOnce(container, std::move(create), std::move(checking), again);
}

QCoro::Task<std::optional<Json>> lookForSentCustomer(ProviderContainer *container, SentCustomer sent)
{
    const PosApi api(container->read(apiClientProvider));
    return lookForCreate(container, sent.create, customersHolding(api, sent.customer));
}

namespace {

// A customer's record in the shape of what the till sends for it.
Json customerAsSent(const Json &record)
{
    // customer_type and is_active are left out: newCustomerBody gives them the same values each
    // time, so they never differ between two forms.
    Json body = Json::object();
    body["name"] = jsonTextOf(record, "name").toStdString();
    body["phone"] = jsonTextOf(record, "phone").toStdString();
    body["phone_country_iso_code"] = jsonTextOf(record, "phone_country_iso_code").toStdString();
    body["address"] = jsonTextOf(record, "address").toStdString();
    if (const Json *zone = jsonValue(record, "delivery_zone_id")) {
        body["delivery_zone_id"] = *zone;
    }
    return body;
}

// Whether the customer as read shows the values saved: the number as one number, the rest as
// the record gives them back.
bool customerShows(const Json &record, const Json &changed)
{
    if (!changed.is_object() || changed.empty()) {
        return record.is_object();
    }
    for (const auto &[key, value] : changed.items()) {
        if (key == "phone") {
            // The cloud may give the number back in another form, so it is compared as a phone
            // number, in either field, and not as text.
            if (!customerHasNumber(record, jsonText(value))) {
                return false;
            }
        } else if (key == "address" && jsonText(value).isEmpty()) {
            if (!jsonTextOf(record, "address").trimmed().isEmpty()) {
                return false;
            }
        } else if (!recordShowsValues(record, Json{{key, value}})) {
            return false;
        }
    }
    return true;
}

} // namespace

QCoro::Task<Json> saveTypedOverMadeCustomer(ProviderContainer *container, Json made, NewCustomer sent, NewCustomer now,
                                            std::function<void()> checking, bool again)
{
    const Json was = newCustomerBody(sent);
    const Json is = newCustomerBody(now);
    // For a name changed from Ann to Anna with all else equal, the body holds just the name.
    Json body = changedValues(was, is);
    // A cleared address has no key in the new body, so it is added to the changes as an empty
    // text.
    if (jsonValue(was, "address") && !jsonValue(is, "address")) {
        body["address"] = ""; // cleared since
    }
    // made must be a JSON object: value throws on other kinds.
    const Json id = made.value("id", Json());
    // Nothing changed, or no id to save under: no request is sent and the made record is the
    // result.
    if (body.empty() || id.is_null()) {
        co_return made;
    }
    const ApiClient client = container->read(apiClientProvider);
    const QString path = QStringLiteral("customers/") + pathSegment(jsonText(id));
    RecordSave save;
    save.path = path;
    save.body = body;
    save.read = [client, path]() { return readRecordOrGone(client, path); };
    save.asSent = [](const Json &record) { return customerAsSent(record); };
    save.send = [client, id](Json sending) { return client.update(QStringLiteral("customers"), id, std::move(sending)); };
    save.shows = [](const Json &record, const Json &changed) { return customerShows(record, changed); };
    auto saving = saveRecordOnce(container, std::move(save), std::move(checking), again);
    const WriteDone done = co_await std::move(saving);
    // An answer that is no record with an id is not passed on; the made record is returned
    // instead, so the caller does not lose the id.
    co_return done.value.is_object() && jsonValue(done.value, "id") ? done.value : made;
}

} // namespace corvane
