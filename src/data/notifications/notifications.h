#pragma once

// The signed-in user's notifications from the tenant's cloud back office: the records and their
// categories, the four requests (list, summary, mark one read, mark all read), the billing rule
// (billing notifications only for users who may edit the back-office settings) and the unread
// count that the shell's bell shows, asked again every 45 seconds while the till is online.
//
// The poll asks nothing while the till is offline (no network, or manual offline) or signed out
// (no token), and never has two passes in flight: a restart (the dialog closed, a new API
// client, new permissions, a new shell) waits for the pass still under way and drops its
// answer before it asks again.

#include "core/async_mutex.h"
#include "core/async_value.h"
#include "core/json.h"
#include "core/provider.h"
#include "data/remote/api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The pause between the end of one pass of the unread poll and the start of the next.
inline constexpr int kNotificationPollIntervalMs = 45 * 1000;
// How many unread notifications are fetched to count the visible ones.
inline constexpr int kUnreadCountPageSize = 50;
inline constexpr int kNotificationListPageSize = 30;

enum class NotificationCategory { billing, orders, pos, delivery, staff, account, other };

// The category of a notification type: the first category (in the order of the enumeration)
// one of whose prefixes begins the lower-cased type; `other` when none does.
NotificationCategory categoryOf(const QString &type);
// The icon name of a category's tiles.
QString notificationCategoryIcon(NotificationCategory category);

struct AppNotification {
    QString id;
    QString type;
    QString title;
    QString content;
    bool isRead = false;
    QString when; // as the server wrote it

    // One record of the list. Values are looked up at the top level, then in its "data" object
    // (the id only at the top level). Fails with an Error when "data" is present and not an
    // object.
    static AppNotification fromJson(const Json &record);

    NotificationCategory category() const { return categoryOf(type); }
    QString icon() const { return notificationCategoryIcon(category()); }
    bool operator==(const AppNotification &) const = default;
};

struct NotificationSummary {
    qint64 unreadCount = 0;
};

// The last raw unread count seen and the visible count computed for it.
struct UnreadMemo {
    std::optional<qint64> raw;
    qint64 visible = 0;

    void remember(qint64 rawCount, qint64 visibleCount)
    {
        raw = rawCount;
        visible = visibleCount;
    }
};

class NotificationsApi {
public:
    explicit NotificationsApi(ApiClient client) : client_(std::move(client)) {}

    // GET notifications?status=..&per_page=..: the items of the first page.
    QCoro::Task<std::vector<AppNotification>> list(QString status = QStringLiteral("all"),
                                                   int perPage = kNotificationListPageSize) const;
    // GET notifications/summary: unread_count (a number, 0 when absent).
    QCoro::Task<NotificationSummary> summary() const;
    // PATCH notifications/<id>/read.
    QCoro::Task<> markRead(QString id) const;
    // PATCH notifications/read-all.
    QCoro::Task<> markAllRead() const;

private:
    ApiClient client_;
};

// The list unchanged when billing may be seen, else without the billing notifications.
std::vector<AppNotification> visibleNotifications(std::vector<AppNotification> list, bool canSeeBilling);

// The count the bell shows: the summary's unread count; for a user who may not see billing, the
// unread notifications without the billing ones (at most 50), fetched only when the raw count
// differs from the one in `memo`, and remembered there.
QCoro::Task<qint64> visibleUnreadCount(NotificationsApi api, bool canSeeBilling, std::shared_ptr<UnreadMemo> memo);

// Follows the API client.
extern Provider<NotificationsApi> notificationsApiProvider;
// "admin.settings.edit" in the user's permissions (no set, or one still loading, allows).
extern Provider<bool> canSeeBillingNotificationsProvider;
// The list of the notifications dialog (auto-disposed: each opening fetches it anew).
extern FutureProvider<std::vector<AppNotification>> notificationFeedProvider;
// The poll's pause in milliseconds (tests shorten it).
extern Provider<int> notificationPollIntervalProvider;

// The unread count poll: loading until its first count, then each count. A pass is skipped
// while the connectivity is known to be down, manual offline is on or no one is signed in; a
// failed pass publishes nothing. Restarted whenever it is invalidated or what it watches
// changes; stopped when its last listener goes.
class UnreadNotificationsPoll : public Notifier<AsyncValue<qint64>> {
public:
    struct Run;
    AsyncValue<qint64> build() override;

private:
    std::shared_ptr<Run> run_;
};

// Auto-disposed: lives while the bell shows it.
extern NotifierProvider<UnreadNotificationsPoll> unreadNotificationsProvider;

} // namespace corvane
