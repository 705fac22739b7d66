#pragma once

// The notification routes of the tenant's cloud on top of the fake cloud: a feed of records kept
// in memory, in the order they were added, that the till can list, count and mark read, as the
// back office does. Every answer is wrapped as {"body": ...}.
//
// Routes it answers (paths after the API root):
//   GET   notifications?status=all|unread&per_page=N   the first page: {"data": [...], "pagination"}
//   GET   notifications/summary                        {"unread_count": n, "recent": the first 5}
//   PATCH notifications/<id>/read                      sets read_at (404 for an unknown id)
//   PATCH notifications/read-all                       sets read_at on every unread record
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {

class FakeNotificationCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // Installs its routes on `cloud`.
    explicit FakeNotificationCloud(FakeCloud &cloud, Guard guard = {});

    // Appends a record as the list gives it; it should carry an "id".
    void add(Json record);
    // A record by id (null when unknown).
    Json record(const QString &id) const;
    bool isRead(const QString &id) const;
    int unreadCount() const;

    // The summary's unread count instead of the number of unread records (none: counted).
    void setSummaryCount(std::optional<qint64> count);
    // Answers of the summary come this much later (a slow cloud).
    void setSummaryDelay(int milliseconds);
    // Every notification route answers this status with {"message"} (none: served normally).
    void setFailure(std::optional<int> status);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
