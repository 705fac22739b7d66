// The engine's shared pieces: reading and publishing its state, refusals and error texts, the
// merged cart and one cloud cart change.

#include "data/pos/pos_engine.h"

#include "data/display/register_cart.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart_engine.h"
#include "data/register/pos_api.h"

#include <QUuid>

#include <algorithm>

namespace corvane {

using namespace pos_internal;

namespace pos_internal {

QCoro::Task<> nothing()
{
    co_return;
}

const char *const kNoRegisterEn = "No register configured for this branch";
const char *const kNoRegisterAr = "لا يوجد صندوق مُعرّف لهذا الفرع";
const char *const kNoSessionEn = "No open session — you cannot sell until a session is opened";
const char *const kNoSessionAr = "لا توجد جلسة مفتوحة — لا يمكن البيع حتى يتم فتح جلسة";
// How many validation messages an error text shows.
constexpr int kErrorLines = 3;

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<Json> present(const Json *value)
{
    return value && !value->is_null() ? std::optional<Json>(*value) : std::nullopt;
}

std::optional<qint64> wholeOf(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    return value ? jsonWhole(*value) : std::nullopt;
}

double amountOf(const Json *money)
{
    if (!money || !money->is_object()) {
        return 0;
    }
    const Json *amount = jsonValue(*money, "amount");
    return amount ? jsonNumber(*amount).value_or(0) : 0;
}

// The value of `key` inside the map under `outer`, when both are there.
const Json *nested(const Json &object, const char *outer, const char *key)
{
    const Json *inner = jsonFind(object, outer);
    return inner ? jsonValue(*inner, key) : nullptr;
}

// The key under which pending lines of one product and one choice of options are sent
// together: the option ids in ascending text order, each "id=value", joined by ",". A value
// that is a list of ids is written as its ids joined by "+".
QString optionsKeyOf(const Json &options)
{
    if (!options.is_object() || options.empty()) {
        return QString();
    }
    std::vector<std::pair<QString, QString>> entries;
    for (const auto &[optionId, value] : options.items()) {
        QString text;
        if (value.is_array()) {
            QStringList ids;
            for (const Json &id : value) {
                ids << jsonText(id);
            }
            text = ids.join(QLatin1Char('+'));
        } else {
            text = jsonText(value);
        }
        entries.emplace_back(toQString(optionId), text);
    }
    std::sort(entries.begin(), entries.end());
    QStringList parts;
    for (const auto &[id, value] : entries) {
        parts << id + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char(','));
}

// The options key of a cloud cart line: its `options` entries (option id -> {id, values: [{id}]})
// read as option id -> chosen value ids. None when an entry names no value id, so that such a
// line never passes for a choice it may not be.
std::optional<QString> cloudOptionsKey(const Json &line)
{
    const Json *options = jsonFind(line, "options");
    if (!options || options->is_null()) {
        return QString();
    }
    if (!options->is_object()) {
        return options->is_array() && options->empty() ? std::optional<QString>(QString()) : std::nullopt;
    }
    Json chosen = Json::object();
    for (const auto &[key, entry] : options->items()) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
        const Json *optionId = jsonValue(entry, "id");
        const std::string id = optionId ? jsonText(*optionId).toStdString() : key;
        const Json *values = jsonFind(entry, "values");
        if (!values || !values->is_array() || values->empty()) {
            return std::nullopt;
        }
        Json ids = Json::array();
        for (const Json &value : *values) {
            const Json *valueId = jsonValue(value, "id");
            if (!valueId) {
                return std::nullopt;
            }
            ids.push_back(*valueId);
        }
        chosen[id] = ids.size() == 1 ? ids[0] : ids;
    }
    return optionsKeyOf(chosen);
}

Provider<std::shared_ptr<PosEngine>> posEngineProvider(
    [](Ref &ref) {
        auto engine = std::make_shared<PosEngine>();
        engine->container = &ref.container();
        engine->cartId = ref.read(registerCartIdProvider);
        std::weak_ptr<PosEngine> weak = engine;
        ref.onDispose([weak]() {
            if (auto e = weak.lock()) {
                e->disposed = true;
                e->flushTimer.reset();
            }
        });
        return engine;
    },
    QStringLiteral("posEngine"));

// --- state --------------------------------------------------------------------------------

const PosState *liveState(const Engine &e)
{
    if (e->disposed) {
        return nullptr;
    }
    const auto controller = e->current.lock();
    return controller ? controller->liveValue() : nullptr;
}

std::optional<PosState> stateOf(const Engine &e)
{
    const PosState *state = liveState(e);
    return state ? std::optional<PosState>(*state) : std::nullopt;
}

void publish(const Engine &e, PosState state)
{
    if (e->disposed) {
        return;
    }
    if (const auto controller = e->current.lock()) {
        ++e->publishes;
        controller->setState(AsyncValue<PosState>::data(std::move(state)));
    }
}

bool isOffline(const Engine &e)
{
    const PosState *state = liveState(e);
    return state && state->offline;
}

PosApi posApi(const Engine &e)
{
    // The container is gone with the engine: work that resumes afterwards ends here.
    if (e->disposed) {
        throw Error(QStringLiteral("The register engine is gone"));
    }
    return PosApi(e->container->read(apiClientProvider));
}

bool arabic(const Engine &e)
{
    return !e->disposed && e->container->read(localeProvider) == QLatin1String("ar");
}

ApiException refusal(const Engine &e, const char *english, const char *arabicText)
{
    return ApiException(ApiErrorKind::http, QString::fromUtf8(arabic(e) ? arabicText : english));
}

ApiException noRegister(const Engine &e)
{
    return refusal(e, kNoRegisterEn, kNoRegisterAr);
}

ApiException noSession(const Engine &e)
{
    return refusal(e, kNoSessionEn, kNoSessionAr);
}

QString humanError(const ApiException &exception)
{
    const auto &body = exception.body();
    const Json *errors = body ? jsonFind(*body, "errors") : nullptr;
    if (errors && errors->is_object()) {
        QStringList lines;
        for (const auto &[field, value] : errors->items()) {
            if (lines.size() == kErrorLines) {
                break;
            }
            if (value.is_array()) {
                lines << (value.empty() ? QString() : jsonText(value.front()));
            } else {
                lines << jsonText(value);
            }
        }
        return lines.join(QLatin1Char('\n'));
    }
    return exception.message();
}

// --- the merged cart -------------------------------------------------------------------------

Json mergedCart(const Engine &e, const Json &config)
{
    // The cloud cart is read in place and copied once, into the merged cart.
    static const Json noCart = Json::object();
    const Json &server = e->serverCart ? *e->serverCart : noCart;
    if (!e->overlay || e->overlay->lines.empty()) {
        return server;
    }
    QString currency;
    if (const Json *c = nested(server, "total", "currency")) {
        currency = jsonText(*c);
    } else if (const Json *c2 = nested(server, "subTotal", "currency")) {
        currency = jsonText(*c2);
    } else if (const Json *c3 = jsonValue(config, "currency")) {
        currency = jsonText(*c3);
    }
    int precision = 2;
    if (const Json *p = nested(server, "total", "precision"); p && jsonWhole(*p)) {
        precision = static_cast<int>(*jsonWhole(*p));
    } else if (const auto p2 = wholeOf(config, "currency_precision")) {
        precision = static_cast<int>(*p2);
    }
    OfflineCartEngine &overlay = *e->overlay;
    const QString keptCurrency = overlay.currency;
    const int keptPrecision = overlay.precision;
    overlay.currency = currency;
    overlay.precision = precision;
    const Json pending = overlay.build();
    const auto mk = [&](double amount) { return overlay.money(amount); };
    Json merged = server.is_object() ? server : Json::object();
    Json &items = merged["items"];
    if (!items.is_array()) {
        items = Json::array();
    }
    for (Json item : pending.at("items")) {
        item["optimistic"] = true;
        items.push_back(std::move(item));
    }
    merged["subTotal"] = mk(amountOf(jsonFind(server, "subTotal")) + amountOf(jsonFind(pending, "subTotal")));
    merged["total"] = mk(amountOf(jsonFind(server, "total")) + amountOf(jsonFind(pending, "total")));
    overlay.currency = keptCurrency;
    overlay.precision = keptPrecision;
    return merged;
}

// Publishes the current state with the merged cart, error cleared.
void publishMerged(const Engine &e)
{
    const PosState *state = liveState(e);
    if (!state) {
        return;
    }
    Json cart = mergedCart(e, state->configMap());
    publish(e, state->copyWith(std::move(cart)));
}

// Publishes the current state with the merged cart and an error text.
void publishFailure(const Engine &e, const ApiException &failure)
{
    const PosState *state = liveState(e);
    if (!state) {
        return;
    }
    Json cart = mergedCart(e, state->configMap());
    publish(e, state->copyWith(std::move(cart), humanError(failure)));
}

// --- cart requests ----------------------------------------------------------------------------

// One cloud cart change: its answer becomes the cloud cart and is published; a refusal
// publishes the state as it is now with the error text (a change published by another
// operation meanwhile stays). Other failures reach the caller. An answer that comes after the
// engine moved to another cart, or went offline, changes nothing.
QCoro::Task<> runCart(Engine e, CartRequest request, CartRefusal refusal)
{
    if (!liveState(e)) {
        co_return;
    }
    const QString cartId = e->cartId;
    std::optional<ApiException> refused;
    Json answer;
    try {
        auto sending = request(posApi(e), cartId);
        answer = co_await std::move(sending);
    } catch (const ApiException &failure) {
        refused = failure;
    }
    const bool current = !e->disposed && e->cartId == cartId && !isOffline(e);
    if (refused) {
        if (current) {
            if (const auto state = stateOf(e)) {
                publish(e, state->copyWith(std::nullopt, humanError(*refused)));
            }
        }
        if (refusal == CartRefusal::AlsoThrown) {
            throw *refused;
        }
        co_return;
    }
    if (!current) {
        co_return;
    }
    e->serverCart = std::move(answer);
    publishMerged(e);
}

} // namespace pos_internal

} // namespace corvane
