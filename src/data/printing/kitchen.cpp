/*
 * Fetches the kitchens and turns the JSON answer into Kitchen values. list() and read() ask the
 * same endpoint in two ways and share kitchensFromAnswer(), which hands each record to
 * Kitchen::fromJson(). Conversion is strict: an exception for one record ends the whole fetch and
 * surfaces through kitchensProvider.
 */
#include "data/printing/kitchen.h"

#include "data/printing/record_reading.h"

#include <stdexcept>

namespace corvane {

namespace {

constexpr const char *kRecord = "kitchen";

// Holds the api by value, so it stays alive in the coroutine frame until the answer arrives.
QCoro::Task<std::vector<Kitchen>> fetchKitchens(KitchenApi api)
{
    co_return co_await api.list();
}

} // namespace

// The id and name go through jsonText without a type check here, and a missing one keeps the
// field's default. The category list is checked entry by entry.
Kitchen Kitchen::fromJson(const Json &record)
{
    if (!record.is_object()) {
        throw std::invalid_argument("kitchen: the record is not an object");
    }
    Kitchen kitchen;
    if (const Json *id = jsonValue(record, "id")) {
        kitchen.id = jsonText(*id);
    }
    if (const Json *name = jsonValue(record, "name")) {
        kitchen.name = jsonText(*name);
    }
    if (const Json *categories = jsonValue(record, "category_ids")) {
        if (!categories->is_array()) {
            records::wrongType(kRecord, "category_ids", "a list");
        }
        for (const Json &category : *categories) {
            const std::optional<qint64> number = records::truncatedNumber(category);
            // A bad entry is not skipped: it fails the kitchen. The push below dereferences
            // number, so it relies on wrongType not returning.
            if (!number) {
                records::wrongType(kRecord, "category_ids", "a list of numbers");
            }
            kitchen.categoryIds.push_back(*number);
        }
    }
    kitchen.printerDeviceId = records::optTrimmedText(record, "printer_device_id", kRecord);
    kitchen.printerId = records::optWhole(record, "printer_id", kRecord);
    return kitchen;
}

// A null answer means no kitchens, but an object or a text throws. Nothing partial is returned: a
// list of one good record and one that is not an object throws instead of giving one kitchen.
std::vector<Kitchen> kitchensFromAnswer(const Json &answer)
{
    std::vector<Kitchen> kitchens;
    if (answer.is_null()) {
        return kitchens;
    }
    if (!answer.is_array()) {
        throw std::invalid_argument("kitchens: the answer is not a list");
    }
    for (const Json &record : answer) {
        kitchens.push_back(Kitchen::fromJson(record));
    }
    return kitchens;
}

QCoro::Task<std::vector<Kitchen>> KitchenApi::list() const
{
    auto request = client_.get(QStringLiteral("pos/kitchens"));
    const Json answer = co_await std::move(request);
    co_return kitchensFromAnswer(answer);
}

// Differs from list() in going through the client's read() and stating that a list is expected;
// the conversion rules are the same.
QCoro::Task<std::vector<Kitchen>> KitchenApi::read() const
{
    auto request = client_.read(QStringLiteral("pos/kitchens"), AnswerShape::list());
    const Json answer = co_await std::move(request);
    co_return kitchensFromAnswer(answer);
}

Provider<KitchenApi> kitchenApiProvider([](Ref &ref) { return KitchenApi(ref.watch(apiClientProvider)); },
                                        QStringLiteral("kitchenApi"));

// Both providers watch what they depend on, so a replaced API client yields a new KitchenApi and
// the list is loaded again through it.
FutureProvider<std::vector<Kitchen>> kitchensProvider([](Ref &ref) { return fetchKitchens(ref.watch(kitchenApiProvider)); },
                                                      QStringLiteral("kitchens"));

} // namespace corvane
