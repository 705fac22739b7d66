/*
 * Answers the back office's printer and kitchen routes from records kept in memory. The
 * constructor installs three routes, each passed through the guard when there is one, and each
 * holds the shared state rather than the object. An upload is checked as a whole, then merged
 * printer by printer into the list that the printers route returns, so an upload shows in the next
 * listing.
 */
#include "support/fake_printer_cloud.h"

namespace corvane::test {

struct FakePrinterCloud::State {
    std::vector<Json> printers;
    std::vector<Json> kitchens;
    qint64 nextId = 1;

    // Keeps nextId above every whole id seen: a record added with id 7 makes the next assigned id
    // 8. An id that is not whole counts as 0 and leaves nextId as it was.
    void add(Json record)
    {
        if (!record.contains("id")) {
            record["id"] = nextId;
        }
        nextId = std::max(nextId, jsonWhole(record["id"]).value_or(0) + 1);
        printers.push_back(std::move(record));
    }
};

namespace {

constexpr int kNarrowRollDots = 384;

// Runs before anything is stored, so one printer without a text device_id refuses the whole upload
// and changes no record. An empty printers array passes.
bool isPrinterUpload(const Json &body)
{
    if (!body.is_object() || !body.contains("branch_id") || !body["branch_id"].is_number_integer() || !body.contains("printers")
        || !body["printers"].is_array()) {
        return false;
    }
    for (const Json &printer : body["printers"]) {
        if (!printer.is_object() || !printer.contains("device_id") || !printer["device_id"].is_string()) {
            return false;
        }
    }
    return true;
}

} // namespace

FakePrinterCloud::FakePrinterCloud(FakeCloud &cloud, Guard guard) : state_(std::make_shared<State>())
{
    const std::shared_ptr<State> state = state_;
    const auto guarded = [&guard](FakeCloud::Responder responder) { return guard ? guard(std::move(responder)) : responder; };

    cloud.on("GET", QStringLiteral("printers"), guarded([state](const RecordedRequest &) {
                 const Json data(state->printers);
                 return FakeAnswer::wrapped(Json{{"data", data},
                                                 {"pagination", {{"current_page", 1}, {"last_page", 1}, {"total", data.size()}}}});
             }));
    cloud.on("POST", QStringLiteral("printers/sync"), guarded([state](const RecordedRequest &request) {
                 const Json body = request.json();
                 if (!isPrinterUpload(body)) {
                     return FakeAnswer::refused(422, "The given data was invalid.");
                 }
                 const qint64 branchId = body["branch_id"].get<qint64>();
                 for (const Json &printer : body["printers"]) {
                     Json *record = nullptr;
                     for (Json &existing : state->printers) {
                         // A stored record without a whole branch_id matches the uploading branch,
                         // which then claims it through the branch_id written below. If several
                         // records match, the last one is updated.
                         if (existing.value("device_id", Json()) == printer["device_id"]
                             && jsonWhole(existing.value("branch_id", Json())).value_or(branchId) == branchId) {
                             record = &existing;
                         }
                     }
                     Json fields = Json::object();
                     fields["name"] = printer.value("name", Json());
                     fields["role"] = printer.value("role", Json());
                     fields["connection"] = printer.value("connection", Json());
                     fields["host"] = printer.value("host", Json());
                     fields["port"] = printer.value("port", Json());
                     fields["paper_size"] = printer.value("width_dots", Json()) == Json(kNarrowRollDots) ? "58mm" : "80mm";
                     fields["is_active"] = printer.value("active", Json(true));
                     fields["device_id"] = printer["device_id"];
                     fields["branch_id"] = branchId;
                     if (record) {
                         // Overwrites only the keys built above, so the record keeps its id and
                         // other keys. A field the upload left out, such as host, becomes null
                         // here.
                         for (auto &[key, value] : fields.items()) {
                             (*record)[key] = value;
                         }
                     } else {
                         state->add(std::move(fields));
                     }
                 }
                 // Counts the printers uploaded, whether they were added or updated.
                 return FakeAnswer::json(200, Json{{"message", "Printers synced"}, {"count", body["printers"].size()}});
             }));
    cloud.on("GET", QStringLiteral("pos/kitchens"), guarded([state](const RecordedRequest &) {
                 return FakeAnswer::json(200, Json(state->kitchens));
             }));
}

void FakePrinterCloud::addPrinter(Json record)
{
    state_->add(std::move(record));
}

void FakePrinterCloud::addKitchen(Json station)
{
    state_->kitchens.push_back(std::move(station));
}

std::vector<Json> FakePrinterCloud::printers() const
{
    return state_->printers;
}

} // namespace corvane::test
