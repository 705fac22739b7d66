/*
 * Runs a till against an in-memory cloud for a test. setUpRegister builds the clock, app data and
 * fake clouds and must come first; startTill then creates the provider container that the engine,
 * state and cart accessors read through. cloudCart looks up the till's current cart id on the
 * cloud's side, so a test can compare both ends.
 */
#include "support/register_fixture.h"

#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"

namespace corvane::test {

void RegisterFixture::setUpRegister()
{
    clock = std::make_unique<TestClock>();
    data = std::make_unique<TempAppData>();
    cloud = std::make_unique<FakeCloud>();
    reg = std::make_unique<FakeRegisterCloud>(*cloud);
    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud->tenantUrlTemplate().toUtf8());
    reg->addBranch(kBranch, QStringLiteral("Olaya"));
    registerId = reg->addRegister(kBranch);
}

void RegisterFixture::tearDownRegister()
{
    // A test that never called startTill has no container to close.
    if (c) {
        closeDatabase(c);
    }
    // The register cloud was built on a reference to the fake cloud, so it goes first.
    reg.reset();
    cloud.reset();
    data.reset();
    clock.reset();
}


void RegisterFixture::startTill(std::vector<Override> more, const QString &language)
{
    std::vector<Override> overrides{
        initialTenantSlugProvider.overrideWithValue(QString::fromLatin1(kTenant)),
        initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(kBranch)),
        initialLocaleProvider.overrideWithValue(std::optional<QString>(language)),
        tenantBaseUrlRule(),
    };
    for (Override &extra : more) {
        overrides.push_back(std::move(extra));
    }
    c = std::make_unique<ProviderContainer>(std::move(overrides));
}

Override RegisterFixture::clientGivingUpAfter(int timeoutMs)
{
    // The timeout is captured by value because the lambda runs after this function has returned.
    return apiClientProvider.overrideWith([timeoutMs](Ref &ref) {
        // Held weakly, so the client's getter does not keep the notifier alive; once it is gone or
        // unmounted, the getter yields no token.
        std::weak_ptr<Notifier<std::optional<QString>>> token = ref.notifier(authTokenProvider).weak_from_this();
        TokenGetter getter = [token]() -> std::optional<QString> {
            auto notifier = token.lock();
            return notifier && notifier->isMounted() ? notifier->state() : std::nullopt;
        };
        return ApiClient(ref.watch(tenantBaseUrlProvider), ref.watch(localeProvider), ref.watch(tenantSlugProvider), getter,
                         timeoutMs);
    });
}

PosController &RegisterFixture::engine() const
{
    return c->notifier(posControllerProvider);
}

PosState RegisterFixture::state() const
{
    return engine().current().value();
}

QString RegisterFixture::cartId() const
{
    return engine().cartId();
}

Json RegisterFixture::cloudCart() const
{
    return reg->cart(cartId());
}

// Waits for a request that is expected to fail with ApiException, and discards that failure.
void RegisterFixture::roundTrip()
{
    (void)awaitFailure<ApiException>(c->read(apiClientProvider).get(QString::fromLatin1(kRoundTripPath)));
}

} // namespace corvane::test
