/*
 * Answers the notification routes from a list of JSON records held in a shared state. The
 * constructor registers one lambda per route, and each holds that state, so records added or
 * settings changed later show up in the next request. Whether a record is read follows from its
 * read_at text alone: the two PATCH routes write it, and the list, the summary and the test-side
 * getters work it out afresh.
 */
#include "support/fake_notification_cloud.h"

#include <QRegularExpression>
#include <QUrl>

#include <vector>

namespace corvane::test {

// Records stay in the order they were added, which the first page and the recent rows rely on. Ids
// are not checked for duplicates.
struct FakeNotificationCloud::State {
    std::vector<Json> records;
    std::optional<qint64> summaryCount;
    int summaryDelayMs = 0;
    std::optional<int> failure;

    // The first record with the id wins. The pointer goes into the vector, so it must not be kept
    // across an add(), which can move the records.
    Json *find(const QString &id)
    {
        for (Json &record : records) {
            if (jsonTextOf(record, "id") == id) {
                return &record;
            }
        }
        return nullptr;
    }
    // Text of spaces alone counts as unread; anything else counts as read, as the value is not
    // parsed as a date.
    static bool unread(const Json &record) { return jsonTextOf(record, "read_at").trimmed().isEmpty(); }
};

namespace {

constexpr int kRecentCount = 5;
// A fixed time, so a record marked read looks the same in each run.
constexpr const char *kReadAt = "2026-12-14T10:00:00Z";

} // namespace

FakeNotificationCloud::FakeNotificationCloud(FakeCloud &cloud, Guard guard) : state_(std::make_shared<State>())
{
    const std::shared_ptr<State> state = state_;
    // The failure is looked up at request time, so setFailure() also works after the routes are
    // installed. The guard wraps the responder holding that check, so it can answer before the
    // failure does.
    const auto guarded = [&guard, state](auto route) -> FakeCloud::Responder {
        FakeCloud::Responder responder = [state, route](const RecordedRequest &request) {
            if (state->failure) {
                return FakeAnswer::refused(*state->failure, "Notifications failed");
            }
            return route(request);
        };
        return guard ? guard(std::move(responder)) : responder;
    };

    cloud.on("GET", QStringLiteral("notifications"), guarded([state](const RecordedRequest &request) {
                 // Any status other than "unread", or none, lists all records.
                 const bool unreadOnly = request.queryValue(QStringLiteral("status")) == QLatin1String("unread");
                 const qint64 perPage = parseWholeNumber(request.queryValue(QStringLiteral("per_page"))).value_or(15);
                 Json data = Json::array();
                 qint64 total = 0;
                 for (const Json &record : state->records) {
                     if (unreadOnly && !State::unread(record)) {
                         continue;
                     }
                     // Counted before the page limit is applied, so the total covers the matches
                     // left off the page.
                     ++total;
                     if (qint64(data.size()) < perPage) {
                         data.push_back(record);
                     }
                 }
                 // Rounds up: 7 matches at 3 per page give (7 + 2) / 3 = 3 pages. No match still
                 // gives 1, and a per_page of 0 or less skips the division.
                 const qint64 lastPage = perPage > 0 ? std::max<qint64>(1, (total + perPage - 1) / perPage) : 1;
                 return FakeAnswer::wrapped(Json{{"data", std::move(data)},
                                     {"pagination", {{"current_page", 1}, {"last_page", lastPage}, {"total", total}}}});
             }));
    cloud.on("GET", QStringLiteral("notifications/summary"), guarded([state](const RecordedRequest &) {
                 qint64 unread = 0;
                 Json recent = Json::array();
                 for (const Json &record : state->records) {
                     unread += State::unread(record) ? 1 : 0;
                     if (recent.size() < kRecentCount) {
                         recent.push_back(record);
                     }
                 }
                 return FakeAnswer::wrapped(Json{{"unread_count", state->summaryCount.value_or(unread)}, {"recent", std::move(recent)}})
                     .after(state->summaryDelayMs);
             }));
    cloud.on("PATCH", QStringLiteral("notifications/read-all"), guarded([state](const RecordedRequest &) {
                 qint64 updated = 0;
                 for (Json &record : state->records) {
                     // Records already read keep their earlier time and are left out of the count.
                     if (State::unread(record)) {
                         record["read_at"] = kReadAt;
                         ++updated;
                     }
                 }
                 return FakeAnswer::wrapped(Json{{"updated", updated}});
             }));
    cloud.onRegex("PATCH", QRegularExpression(QStringLiteral("^notifications/([^/]+)/read$")),
                  guarded([state](const RecordedRequest &request) {
                      static const QRegularExpression pattern(QStringLiteral("^notifications/([^/]+)/read$"));
                      // Decoded after the match, so an escaped slash inside an id does not split
                      // the path segment.
                      const QString id = QUrl::fromPercentEncoding(
                          pattern.match(QString::fromUtf8(request.apiPath)).captured(1).toUtf8());
                      Json *record = state->find(id);
                      if (!record) {
                          return FakeAnswer::refused(404, "Notification not found");
                      }
                      // Marking a record read twice succeeds and keeps the first time.
                      if (State::unread(*record)) {
                          (*record)["read_at"] = kReadAt;
                      }
                      return FakeAnswer::wrapped(*record);
                  }));
}

void FakeNotificationCloud::add(Json record)
{
    state_->records.push_back(std::move(record));
}

Json FakeNotificationCloud::record(const QString &id) const
{
    const Json *found = state_->find(id);
    return found ? *found : Json();
}

bool FakeNotificationCloud::isRead(const QString &id) const
{
    // False both for an unread record and for an unknown id.
    const Json *found = state_->find(id);
    return found && !State::unread(*found);
}

int FakeNotificationCloud::unreadCount() const
{
    // Counts the records themselves, whatever setSummaryCount() has put in the summary.
    int count = 0;
    for (const Json &record : state_->records) {
        count += State::unread(record) ? 1 : 0;
    }
    return count;
}

void FakeNotificationCloud::setSummaryCount(std::optional<qint64> count)
{
    state_->summaryCount = count;
}

void FakeNotificationCloud::setSummaryDelay(int milliseconds)
{
    state_->summaryDelayMs = milliseconds;
}

void FakeNotificationCloud::setFailure(std::optional<int> status)
{
    state_->failure = status;
}

} // namespace corvane::test
