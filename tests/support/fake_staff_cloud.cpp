/*
 * Registers a set of canned HTTP routes on a fake cloud, so that staff actions on orders get
 * plausible answers. The constructor does the whole job: it adds two fixed routes, then the order
 * routes through one helper that takes the order number from the path and finds the order in the
 * register cloud. No state is kept here. Most handlers only read the order or echo the request;
 * the payment void is the one that changes an order, and the register cloud then shows that change
 * too.
 */
#include "support/fake_staff_cloud.h"

#include <QRegularExpression>

namespace corvane::test {

namespace {
// The parentheses make each id a capture group, so groups are counted from the left of the path:
// the order is group 1 and a payment or line id that follows it is group 2.
const QString kStaffId = QStringLiteral("([0-9]+)");

// Matches the path again with the route's own pattern and reads one group as a number. Digits too
// long for 64 bits give 0, because toLongLong returns 0 on overflow, so callers see 0 instead of
// an error.
qint64 staffCaptured(const QRegularExpression &pattern, const RecordedRequest &request, int index)
{
    return pattern.match(QString::fromUtf8(request.apiPath)).captured(index).toLongLong();
}

// A 1-pixel PNG: what a print preview's image looks like on the wire.
const char *const kStaffPreviewPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
} // namespace

FakeStaffCloud::FakeStaffCloud(FakeCloud &cloud, FakeRegisterCloud &registers, Guard guard)
{
    // Holds the guard by reference, which is enough because it runs only while the constructor is
    // registering routes. With an empty guard the responder is installed unchanged.
    const auto guarded = [&guard](FakeCloud::Responder responder) { return guard ? guard(std::move(responder)) : responder; };
    FakeRegisterCloud *orders = &registers;
    // An order route: the order of the first number in the path, or 404.
    const auto onOrder = [&cloud, guarded, orders](const QByteArray &method, const QString &rest,
                                                   std::function<FakeAnswer(const RecordedRequest &, FakeRegisterCloud::Order &,
                                                                            const QRegularExpression &)> route) {
        const QRegularExpression pattern = wholePath(QStringLiteral("orders/") + kStaffId + rest);
        // The stored responder outlives this constructor, so it copies the pattern, the handler
        // and the register cloud's pointer. The order is looked up again on each request, so
        // orders added after the routes are found as well.
        cloud.onRegex(method, pattern, guarded([orders, pattern, route](const RecordedRequest &request) {
                          FakeRegisterCloud::Order *order = orders->order(staffCaptured(pattern, request, 1));
                          return order ? route(request, *order, pattern) : FakeAnswer::refused(404, "No such order");
                      }));
    };

    cloud.on("POST", QStringLiteral("auth/logout"),
             guarded([](const RecordedRequest &) { return FakeAnswer::json(200, Json{{"message", "Logged out."}}); }));
    cloud.on("GET", QStringLiteral("orders/complimentary/meta"), guarded([](const RecordedRequest &) {
                 return FakeAnswer::wrapped(Json{{"reasons", {{{"id", 1}, {"name", "Birthday"}}, {{"id", 2}, {"name", "Kitchen mistake"}}}}});
             }));
    // The four statuses are offered whatever state the order is in, and current repeats the
    // order's own status even when it is not one of them.
    onOrder("GET", QStringLiteral("/update-status/meta"), [](const RecordedRequest &, FakeRegisterCloud::Order &order, const auto &) {
        Json statuses = Json::array();
        for (const char *status : {"confirmed", "preparing", "ready", "completed"}) {
            statuses.push_back(Json{{"id", status}, {"name", status}});
        }
        return FakeAnswer::wrapped(Json{{"statuses", std::move(statuses)}, {"current", order.status.toStdString()}});
    });
    onOrder("GET", QStringLiteral("/print"), [](const RecordedRequest &, FakeRegisterCloud::Order &order, const auto &) {
        return FakeAnswer::wrapped(Json{{"order_id", order.id},
                                        {"kinds", {"receipt", "kitchen", "invoice"}},
                                        {"agent", {{"id", 1}, {"token", "print-agent-secret"}}},
                                        {"registers", {{{"id", 1}, {"name", "Register"}}}},
                                        {"branches", {{{"id", 1}, {"name", "Downtown"}}}}});
    });
    onOrder("GET", QStringLiteral("/print/([a-z_]+)/preview"), [](const RecordedRequest &request, FakeRegisterCloud::Order &,
                                                                   const QRegularExpression &pattern) {
        // Group 1 is the order id, so the kind is group 2: orders/12/print/kitchen/preview gives
        // kitchen. The kind is echoed without being compared with the kinds that the print route
        // lists.
        const QString kind = pattern.match(QString::fromUtf8(request.apiPath)).captured(2);
        return FakeAnswer::wrapped(Json{{"kind", kind.toStdString()},
                                        {"content_type", request.queryValue(QStringLiteral("content_type")).toStdString()},
                                        {"image", kStaffPreviewPng}});
    });
    onOrder("PATCH", QStringLiteral("/payments/") + kStaffId + QStringLiteral("/void"),
            [](const RecordedRequest &request, FakeRegisterCloud::Order &order, const QRegularExpression &pattern) {
                // The payment number is a position counted from 1, not a stored id. With payments
                // A, B and C, voiding 2 erases index 1, and C then answers to number 2. The range
                // check must come before the erase; it also catches the 0 that an overflowing
                // number gives.
                const qint64 payment = staffCaptured(pattern, request, 2);
                if (payment < 1 || payment > qint64(order.payments.size())) {
                    return FakeAnswer::refused(404, "No such payment");
                }
                order.payments.erase(order.payments.begin() + (payment - 1));
                return FakeAnswer::wrapped(Json{{"order_id", order.id}, {"voided", payment}});
            });
    // The order is only needed for the 404 and its id. The line id comes straight from the path,
    // and nothing is recorded on the order, so repeating the request gives the same answer.
    onOrder("PATCH", QStringLiteral("/lines/") + kStaffId + QStringLiteral("/serve"),
            [](const RecordedRequest &request, FakeRegisterCloud::Order &order, const QRegularExpression &pattern) {
                return FakeAnswer::wrapped(Json{{"order_id", order.id}, {"line_id", staffCaptured(pattern, request, 2)}, {"served", true}});
            });
    onOrder("POST", QStringLiteral("/lines/") + kStaffId + QStringLiteral("/action"),
            [](const RecordedRequest &request, FakeRegisterCloud::Order &order, const QRegularExpression &pattern) {
                const Json body = request.json();
                // A field that the body lacks is answered as null rather than refused, so a caller
                // can see from the answer exactly what it sent.
                const Json *operation = jsonFind(body, "operation");
                const Json *quantity = jsonFind(body, "quantity");
                return FakeAnswer::wrapped(Json{{"order_id", order.id},
                                                {"line_id", staffCaptured(pattern, request, 2)},
                                                {"operation", operation ? *operation : Json()},
                                                {"quantity", quantity ? *quantity : Json()}});
            });
    onOrder("POST", QStringLiteral("/lines/") + kStaffId + QStringLiteral("/complimentary"),
            [](const RecordedRequest &request, FakeRegisterCloud::Order &order, const QRegularExpression &pattern) {
                return FakeAnswer::wrapped(
                    Json{{"order_id", order.id}, {"line_id", staffCaptured(pattern, request, 2)}, {"complimentary", true}});
            });
}

} // namespace corvane::test
