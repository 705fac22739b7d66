#pragma once

// The back office's kitchen stations: each names the menu categories it prepares and,
// optionally, the printer its tickets go to (a till printer by its id, or a back-office printer
// record by its id). Ticket routing (ui/receipt/kitchen_print) and the printer editor's station
// picker read them.

#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

struct Kitchen {
    QString id;
    QString name;
    std::vector<qint64> categoryIds;
    // The till printer (ReceiptPrinter::id) that prints this station's tickets.
    std::optional<QString> printerDeviceId;
    // The back-office printer record (BackOfficeLink::id) that prints them.
    std::optional<qint64> printerId;

    // One station record. `id` and `name` take any value's text form ("" when absent);
    // `category_ids` a list of numbers (each truncated); `printer_device_id` a text (trimmed,
    // blank is none); `printer_id` a number (truncated). Throws std::invalid_argument for a
    // record that is not an object or a field of another type.
    static Kitchen fromJson(const Json &record);

    bool operator==(const Kitchen &) const = default;
};

class KitchenApi {
public:
    explicit KitchenApi(ApiClient client) : client_(std::move(client)) {}

    // GET pos/kitchens: the stations in the answer's order. A null answer gives none; an answer
    // that is not a list, or a record that cannot be read, fails with std::invalid_argument;
    // request failures are ApiException.
    QCoro::Task<std::vector<Kitchen>> list() const;
    // The same read for what decides on it (the tickets' routing and its cache): only a list is
    // the cloud's answer; anything else (an empty answer, a captive portal's page, a map) fails
    // as CloudNotRead.
    QCoro::Task<std::vector<Kitchen>> read() const;

private:
    ApiClient client_;
};

// The stations of an answer of GET pos/kitchens (unwrapped). Fails like KitchenApi::list.
std::vector<Kitchen> kitchensFromAnswer(const Json &answer);

// Follows the current API client.
extern Provider<KitchenApi> kitchenApiProvider;
// The station list, fetched on first read and again when invalidated (the printer editor's
// station picker refetches it); kept alive. Ticket routing falls back on its last value.
extern FutureProvider<std::vector<Kitchen>> kitchensProvider;

} // namespace corvane
