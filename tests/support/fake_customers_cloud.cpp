/*
 * Scripts four customer routes on a FakeCloud: search, create, read one and change one. The
 * customers live in the FakeRegisterCloud, so one added by a POST is found by the next search.
 * State adds the bodies received and the id counter; the lambdas share it with this object, so the
 * routes work even after the object is gone. The register cloud is held by plain pointer and has
 * to outlive the routes.
 */
#include "support/fake_customers_cloud.h"

#include <QRegularExpression>

namespace corvane::test {

struct FakeCustomersCloud::State {
    FakeRegisterCloud *registerCloud = nullptr;
    std::vector<Json> created;
    std::vector<Json> updated;
    // The first customer created gets id 900, the next 901. Customers put in by a test need other
    // ids, because a lookup returns the first match.
    qint64 nextId = 900;
};

namespace {

constexpr qint64 kDefaultPerPage = 20;

} // namespace

FakeCustomersCloud::FakeCustomersCloud(FakeCloud &cloud, FakeRegisterCloud &registerCloud, Guard guard)
    : state_(std::make_shared<State>())
{
    state_->registerCloud = &registerCloud;
    const std::shared_ptr<State> state = state_;
    // `guard` is captured by reference because it is called only while this constructor runs; the
    // cloud keeps the responder it returns. Without a guard the responder goes in unchanged.
    const auto guarded = [&guard](FakeCloud::Responder responder) {
        return guard ? guard(std::move(responder)) : responder;
    };

    cloud.on("GET", QStringLiteral("customers"), guarded([state](const RecordedRequest &request) {
                 const QString text = request.queryValue(QStringLiteral("filters[search]")).trimmed().toLower();
                 const qint64 perPage =
                     parseWholeNumber(request.queryValue(QStringLiteral("per_page"))).value_or(kDefaultPerPage);
                 Json data = Json::array();
                 for (const Json &customer : state->registerCloud->customers()) {
                     // The search text was lowered above, so names are lowered too. An empty text
                     // is contained in every name and so lists everybody.
                     const bool holds = jsonTextOf(customer, "name").toLower().contains(text)
                                        || jsonTextOf(customer, "phone").contains(text);
                     // Matches beyond per_page are left out, not moved to a second page: with
                     // per_page 2 and five matches the first two are sent, as page 1 of 1.
                     if (holds && qint64(data.size()) < perPage) {
                         data.push_back(customer);
                     }
                 }
                 return FakeAnswer::wrapped(200, Json{{"data", std::move(data)}, {"pagination", {{"current_page", 1}, {"last_page", 1}}}});
             }));
    cloud.on("POST", QStringLiteral("customers"), guarded([state](const RecordedRequest &request) {
                 const Json body = request.json();
                 const QString name = jsonTextOf(body, "name").trimmed();
                 // Tested after trimming, so a name of blanks is refused too. Nothing has been
                 // stored yet, so a refused body does not appear in created().
                 if (name.isEmpty()) {
                     return FakeAnswer::json(422, Json{{"message", "The name field is required."},
                                                       {"errors", {{"name", {"The name field is required."}}}}});
                 }
                 // Kept just as the client sent it, while the customer made below has the trimmed
                 // name and an id.
                 state->created.push_back(body);
                 const std::string phone = jsonTextOf(body, "phone").toStdString();
                 Json customer{{"id", state->nextId++},
                               {"name", name.toStdString()},
                               {"phone", phone},
                               {"national_phone", phone},
                               {"address", jsonTextOf(body, "address").toStdString()}};
                 state->registerCloud->addCustomer(customer);
                 return FakeAnswer::wrapped(201, customer);
             }));
    const QRegularExpression customerRoute = wholePath(QStringLiteral("customers/([0-9]+)"));
    // Searches the register cloud's present list for the id in the path and returns a copy, so a
    // later call sees changes an earlier result does not. An id that cannot be parsed matches
    // nobody.
    const auto customerOf = [state](const QRegularExpression &route, const RecordedRequest &request) -> std::optional<Json> {
        const QRegularExpressionMatch match = route.match(QString::fromUtf8(request.apiPath));
        const std::optional<qint64> id = match.hasMatch() ? parseWholeNumber(match.captured(1)) : std::nullopt;
        for (const Json &customer : state->registerCloud->customers()) {
            if (id && jsonWhole(customer.value("id", Json())) == *id) {
                return customer;
            }
        }
        return std::nullopt;
    };
    cloud.onRegex("GET", customerRoute, guarded([customerRoute, customerOf](const RecordedRequest &request) {
                      const std::optional<Json> customer = customerOf(customerRoute, request);
                      return customer ? FakeAnswer::wrapped(200, *customer) : FakeAnswer::refused(404, "No such customer");
                  }));
    cloud.onRegex("PUT", customerRoute, guarded([state, customerRoute, customerOf](const RecordedRequest &request) {
                      const std::optional<Json> customer = customerOf(customerRoute, request);
                      if (!customer) {
                          return FakeAnswer::refused(404, "No such customer");
                      }
                      const Json body = request.json();
                      Json changes = Json::object();
                      // Only these keys are passed on, and only when the body has them, so an id
                      // in the body never reaches the stored customer.
                      for (const char *key : {"name", "phone", "address", "delivery_zone_id"}) {
                          if (const Json *value = jsonValue(body, key)) {
                              changes[key] = *value;
                          }
                      }
                      // Keeps both numbers equal, as they are when a customer is created.
                      if (const Json *phone = jsonValue(body, "phone")) {
                          changes["national_phone"] = *phone;
                      }
                      const qint64 id = jsonWhole(customer->value("id", Json())).value_or(0);
                      state->registerCloud->changeCustomer(id, changes);
                      // The whole body is kept, including keys that were not passed on, so a test
                      // can check what the client really sent.
                      state->updated.push_back(body);
                      // Looked up again because `customer` is a copy from before the change. The
                      // result is used without a test, which relies on the id staying the same;
                      // `changes` never contains one.
                      return FakeAnswer::wrapped(200, *customerOf(customerRoute, request));
                  }));
}

const std::vector<Json> &FakeCustomersCloud::updated() const
{
    return state_->updated;
}

const std::vector<Json> &FakeCustomersCloud::created() const
{
    return state_->created;
}

} // namespace corvane::test
