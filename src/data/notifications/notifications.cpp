/*
 * Reads notification records from the API, sorts them into categories by type prefix and keeps an
 * unread count up to date by polling. The feed and the count share one billing filter, driven by
 * the user's permissions. Each build of the poll creates a Run with its own timer and memo; the
 * timer starts a pass, and the pass publishes a count and starts the timer again. Runs of one
 * container share a mutex, so their passes do not overlap. Since a run can be stopped during any
 * wait, a pass checks its running flag after each one.
 */
#include "data/notifications/notifications.h"

#include "core/task.h"
#include "data/permissions/permissions.h"
#include "data/sync/connectivity.h"
#include "data/sync/manual_offline.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <utility>

namespace corvane {

namespace {

// Serves both lookups: categoryOf() goes from prefix to category, notificationCategoryIcon() from
// category to icon.
struct CategoryRule {
    NotificationCategory category;
    std::vector<const char *> prefixes;
    const char *icon;
};

// In matching order; the first rule with a prefix that begins the type wins.
const std::array<CategoryRule, 7> &categoryRules()
{
    // Order decides between overlapping types, so a new prefix must not be shadowed by an earlier,
    // shorter one. The last rule has no prefixes and never matches a type; it is there to give
    // `other` its icon.
    static const std::array<CategoryRule, 7> rules{{
        {NotificationCategory::billing,
         {"subscription", "billing", "invoice", "plan_", "trial", "renewal"},
         "workspace_premium_outlined"},
        {NotificationCategory::orders, {"order"}, "receipt_long"},
        {NotificationCategory::pos,
         {"pos_", "kitchen", "table_", "stock_", "inventory", "gift_card", "loyalty"},
         "point_of_sale"},
        {NotificationCategory::delivery, {"delivery", "driver", "external_courier"}, "delivery_dining"},
        {NotificationCategory::staff,
         {"employee", "employment", "payroll", "payslip", "leave_", "overtime", "attendance"},
         "badge_outlined"},
        {NotificationCategory::account,
         {"account_", "profile_", "password_", "new_device", "suspicious", "export_"},
         "person_outline"},
        {NotificationCategory::other, {}, "notifications_none"},
    }};
    return rules;
}

QCoro::Task<std::vector<AppNotification>> fetchFeed(NotificationsApi api, bool canSeeBilling)
{
    auto listing = api.list();
    std::vector<AppNotification> list = co_await std::move(listing);
    co_return visibleNotifications(std::move(list), canSeeBilling);
}

// One container's single pass slot: a pass holds it from before its first request until its
// answer is in, so a restarted poll waits for the pass still under way.
Provider<std::shared_ptr<AsyncMutex>> notificationPollSlotProvider([](Ref &) { return std::make_shared<AsyncMutex>(); },
                                                                   QStringLiteral("notificationPollSlot"));

} // namespace

// --- records ----------------------------------------------------------------------------------

NotificationCategory categoryOf(const QString &type)
{
    // Only the start of the type counts: "Order_Ready" is lower-cased and matches "order", while
    // "pre_order" matches no rule and ends as `other`.
    const QString lower = type.toLower();
    for (const CategoryRule &rule : categoryRules()) {
        for (const char *prefix : rule.prefixes) {
            if (lower.startsWith(QLatin1String(prefix))) {
                return rule.category;
            }
        }
    }
    return NotificationCategory::other;
}

QString notificationCategoryIcon(NotificationCategory category)
{
    for (const CategoryRule &rule : categoryRules()) {
        if (rule.category == category) {
            return QString::fromLatin1(rule.icon);
        }
    }
    return QStringLiteral("notifications_none");
}

AppNotification AppNotification::fromJson(const Json &record)
{
    if (!record.is_object()) {
        throw Error(QStringLiteral("a notification record is not an object"));
    }
    // Checked before any field is read, because the lookup below searches this object for whatever
    // the top level lacks.
    const Json *data = jsonValue(record, "data");
    if (data && !data->is_object()) {
        throw Error(QStringLiteral("the data of a notification record is not an object"));
    }
    // The top level wins: with "title" in both places the one in "data" is ignored. A key found in
    // neither gives an empty string.
    const auto text = [&record, data](const char *key) {
        const Json *value = jsonValue(record, key);
        if (!value && data) {
            value = jsonValue(*data, key);
        }
        return value ? jsonText(*value) : QString();
    };
    AppNotification n;
    // A record without an id is still accepted and shown with an empty one, which markRead() later
    // refuses to send.
    if (const Json *id = jsonValue(record, "id")) {
        n.id = jsonText(*id);
    }
    n.type = text("type").trimmed();
    n.title = text("title").trimmed();
    n.content = text("content").trimmed();
    // Read state is derived from the timestamp's presence alone; a missing or blank "read_at"
    // means unread.
    n.isRead = !text("read_at").trimmed().isEmpty();
    // The ready-made wording is preferred, and the plain timestamp stands in when it is missing or
    // blank.
    const QString human = text("created_at_human").trimmed();
    n.when = human.isEmpty() ? text("created_at").trimmed() : human;
    return n;
}

std::vector<AppNotification> visibleNotifications(std::vector<AppNotification> list, bool canSeeBilling)
{
    if (canSeeBilling) {
        return list;
    }
    // The category is worked out from the type on each call, so a change to the prefix table also
    // changes what is hidden here.
    std::erase_if(list, [](const AppNotification &n) { return n.category() == NotificationCategory::billing; });
    return list;
}

// --- requests ---------------------------------------------------------------------------------

// The requests take the client by value, so an API object may be dropped while they run.
namespace {

QCoro::Task<std::vector<AppNotification>> listRequest(ApiClient client, QString status, int perPage)
{
    Json query = Json::object();
    query["status"] = status.toStdString();
    query["per_page"] = perPage;
    auto listing = client.list(QStringLiteral("notifications"), std::move(query));
    const Page page = co_await std::move(listing);
    std::vector<AppNotification> result;
    result.reserve(page.items.size());
    for (const Json &item : page.items) {
        // One malformed record throws and fails the whole listing; no partial list is returned.
        result.push_back(AppNotification::fromJson(item));
    }
    co_return result;
}

QCoro::Task<NotificationSummary> summaryRequest(ApiClient client)
{
    auto asking = client.get(QStringLiteral("notifications/summary"));
    const Json answer = co_await std::move(asking);
    // An answer that is not an object is read as an empty one, which yields a count of 0 rather
    // than an error.
    const Json body = answer.is_object() ? answer : Json::object();
    NotificationSummary summary;
    if (const Json *count = jsonValue(body, "unread_count")) {
        if (!count->is_number()) {
            throw ApiException(ApiErrorKind::http, QStringLiteral("unread_count is not a number"));
        }
        // A number that jsonWhole() cannot give as a whole number counts as 0, unlike a
        // non-number, which throws above.
        summary.unreadCount = jsonWhole(*count).value_or(0);
    }
    // The parsed records are discarded; the loop matters only because a malformed one throws and
    // fails the summary.
    if (const Json *recent = jsonValue(body, "recent"); recent && recent->is_array()) {
        for (const Json &record : *recent) {
            (void)AppNotification::fromJson(record);
        }
    }
    co_return summary;
}

QCoro::Task<> patchRequest(ApiClient client, QString path)
{
    auto marking = client.patch(std::move(path), Json::object());
    co_await std::move(marking);
}

// Carries a refusal inside the task, so the caller meets it when awaiting, just like a failed
// request. The co_return is never reached, but it makes this function a coroutine; without it the
// throw would leave markRead() directly.
QCoro::Task<> refusedRequest(QString message)
{
    throw Error(std::move(message));
    co_return;
}

} // namespace

QCoro::Task<std::vector<AppNotification>> NotificationsApi::list(QString status, int perPage) const
{
    return listRequest(client_, std::move(status), perPage);
}

QCoro::Task<NotificationSummary> NotificationsApi::summary() const
{
    return summaryRequest(client_);
}

QCoro::Task<> NotificationsApi::markRead(QString id) const
{
    // An empty id would name another address ("notifications//read" goes out as
    // "notifications/read"): nothing is sent for it.
    if (id.isEmpty()) {
        return refusedRequest(QStringLiteral("a notification without an id cannot be marked read"));
    }
    return patchRequest(client_, QStringLiteral("notifications/") + pathSegment(id) + QStringLiteral("/read"));
}

QCoro::Task<> NotificationsApi::markAllRead() const
{
    return patchRequest(client_, QStringLiteral("notifications/read-all"));
}

// Example without billing rights: the summary says 5 and the unread list holds 2 billing records,
// so 3 is returned and the memo keeps 5 and 3. While the summary goes on saying 5, later calls
// return 3 without fetching the list.
QCoro::Task<qint64> visibleUnreadCount(NotificationsApi api, bool canSeeBilling, std::shared_ptr<UnreadMemo> memo)
{
    auto asking = api.summary();
    const NotificationSummary summary = co_await std::move(asking);
    if (canSeeBilling) {
        co_return summary.unreadCount;
    }
    // With nothing unread there is nothing to filter, so neither the list nor the memo is touched.
    if (summary.unreadCount == 0) {
        co_return 0;
    }
    if (memo->raw == summary.unreadCount) {
        co_return memo->visible;
    }
    auto listing = api.list(QStringLiteral("unread"), kUnreadCountPageSize);
    const std::vector<AppNotification> unread = visibleNotifications(co_await std::move(listing), false);
    const auto visible = static_cast<qint64>(unread.size());
    // Reached only after the list arrived: a failed fetch leaves the memo as it was, and the next
    // call tries again.
    memo->remember(summary.unreadCount, visible);
    co_return visible;
}

// --- providers --------------------------------------------------------------------------------

Provider<NotificationsApi> notificationsApiProvider([](Ref &ref) { return NotificationsApi(ref.watch(apiClientProvider)); },
                                                    QStringLiteral("notificationsApi"));

Provider<bool> canSeeBillingNotificationsProvider(
    [](Ref &ref) {
        // Watching the permissions makes this value follow them; a changed result then refetches
        // the feed and restarts the poll.
        return allowed(currentPermissions(ref.watch(userPermissionsProvider)), QStringLiteral("settings"),
                       QStringLiteral("edit"));
    },
    QStringLiteral("canSeeBillingNotifications"));

FutureProvider<std::vector<AppNotification>> notificationFeedProvider(
    [](Ref &ref) {
        return fetchFeed(ref.watch(notificationsApiProvider), ref.watch(canSeeBillingNotificationsProvider));
    },
    QStringLiteral("notificationFeed"), true);

Provider<int> notificationPollIntervalProvider([](Ref &) { return kNotificationPollIntervalMs; },
                                               QStringLiteral("notificationPollInterval"));

// --- the poll ---------------------------------------------------------------------------------

// One start of the poll: what it asks with, its memo and its timer. A rebuild or the disposal of
// the provider stops it; a pass of a stopped run publishes nothing and schedules nothing.
struct UnreadNotificationsPoll::Run {
    Run(NotificationsApi a, bool billing, int interval, ProviderContainer *c, std::shared_ptr<AsyncMutex> s,
        std::weak_ptr<Notifier<AsyncValue<qint64>>> o)
        : api(std::move(a)), canSeeBilling(billing), intervalMs(interval), container(c), slot(std::move(s)),
          owner(std::move(o))
    {
    }

    NotificationsApi api;
    bool canSeeBilling;
    int intervalMs;
    // Read only while running: a running run belongs to a live value of this container.
    ProviderContainer *container;
    // Shared with the earlier and later runs of the same container, unlike the memo and the timer.
    std::shared_ptr<AsyncMutex> slot;
    // Weak, so a pass waiting for the network does not keep the notifier alive.
    std::weak_ptr<Notifier<AsyncValue<qint64>>> owner;
    // New for each run, so a count remembered under another client or other permissions is not
    // reused.
    std::shared_ptr<UnreadMemo> memo = std::make_shared<UnreadMemo>();
    QPointer<QTimer> timer;
    bool running = true;

    // Clearing the flag is what ends a pass under way, since the request itself is not cancelled.
    // The timer goes through deleteLater() because stop() may be reached while its timeout is
    // being handled.
    void stop()
    {
        running = false;
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }

    // Online and signed in: connectivity not known to be down, manual offline off, a token.
    bool mayAsk() const
    {
        const AsyncValue<bool> link = container->read(connectivityStreamProvider);
        // A link state still loading counts as unknown and does not block asking; only a known
        // state that is not connected does.
        const bool known = link.hasValue() || link.hasError();
        if (known && !isConnected(link)) {
            return false;
        }
        if (container->read(manualOfflineProvider)) {
            return false;
        }
        const std::optional<QString> token = container->read(authTokenProvider);
        return token && !token->isEmpty();
    }

    // Does nothing once the run is stopped, so callers need not check first. Starting a timer that
    // is already active restarts its delay.
    void schedule(int delayMs)
    {
        if (running && timer) {
            timer->start(delayMs);
        }
    }
};

namespace {

QCoro::Task<> pollPass(std::shared_ptr<UnreadNotificationsPoll::Run> run)
{
    // Held until the answer is in: a newer run waits here for this pass to end.
    const std::shared_ptr<AsyncMutex> slot = run->slot;
    auto locking = slot->lock();
    AsyncMutex::Lock held = co_await std::move(locking);
    // The run may have been stopped while it queued for the slot; it then leaves without sending
    // anything.
    if (!run->running) {
        co_return;
    }
    // A skipped pass still sets the timer, otherwise polling would not resume after the till is
    // back online or signed in.
    if (!run->mayAsk()) {
        run->schedule(run->intervalMs);
        co_return;
    }
    std::optional<qint64> count;
    try {
        auto asking = visibleUnreadCount(run->api, run->canSeeBilling, run->memo);
        count = co_await std::move(asking);
    } catch (...) {
        // A failed pass keeps the last count; nothing is shown or logged.
    }
    // The answer is in, so a waiting run may start its own requests before this one publishes.
    held.release();
    if (!run->running) {
        co_return;
    }
    // Tests for presence, not value: a count of 0 is published, and only a failed pass leaves this
    // empty.
    if (count) {
        if (auto owner = run->owner.lock()) {
            owner->setState(AsyncValue<qint64>::data(*count));
        }
    }
    // The pause runs from the end of the pass: with 45 seconds and a pass of 3, starts lie 48
    // seconds apart. If publishing has stopped this run, the call has no effect.
    run->schedule(run->intervalMs);
}

} // namespace

AsyncValue<qint64> UnreadNotificationsPoll::build()
{
    // The old run must stop before its replacement is set up, or two timers would go on polling
    // side by side.
    if (run_) {
        run_->stop();
    }
    Ref &r = ref();
    // The client, permission and interval are watched, so a change in one rebuilds the poll. The
    // slot is only read, as the same mutex has to outlast the rebuilds.
    auto run = std::make_shared<Run>(r.watch(notificationsApiProvider), r.watch(canSeeBillingNotificationsProvider),
                                     r.watch(notificationPollIntervalProvider), &r.container(),
                                     r.read(notificationPollSlotProvider), weak_from_this());
    // It has no parent, so stop() is what gets it deleted.
    run->timer = new QTimer;
    run->timer->setSingleShot(true);
    // The timer's callback holds the run weakly and does not prolong its life; a pass under way
    // holds it strongly until it ends.
    std::weak_ptr<Run> weak = run;
    QObject::connect(run->timer, &QTimer::timeout, run->timer, [weak]() {
        if (auto live = weak.lock(); live && live->running) {
            runDetached(pollPass(live), QStringLiteral("notification-poll"));
        }
    });
    run_ = run;
    // Captures this run itself rather than run_, which a later build points at a newer one.
    r.onDispose([run]() { run->stop(); });
    // The first count is asked at once.
    run->schedule(0);
    return AsyncValue<qint64>::reloading(state());
}

NotifierProvider<UnreadNotificationsPoll> unreadNotificationsProvider(QStringLiteral("unreadNotifications"), true);

} // namespace corvane
