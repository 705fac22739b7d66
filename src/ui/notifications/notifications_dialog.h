#pragma once

// The notification bell of the shell's top bar and the dialog it opens. The bell shows the
// unread count of the poll (unreadNotificationsProvider): an empty bell at 0, a ringing bell
// with a badge ("99+" from 100 on) above. Its dialog lists the latest notifications (the feed is
// fetched anew at each opening), marks them read one by one or all at once, and refreshes; when
// it closes the poll is restarted, so the bell asks for the count at once.

#include "data/notifications/notifications.h"
#include "ui/widgets/dialog_frame.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

// The badge text of a count: empty at 0, the number up to 99, "99+" from 100 on.
QString notificationBadgeText(qint64 count);

class NotificationBell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 48;

    explicit NotificationBell(ProviderContainer &container, QWidget *parent = nullptr);

    qint64 count() const { return count_; }
    QString badgeText() const { return notificationBadgeText(count_); }
    // "notifications_none" or "notifications_active_outlined".
    QString iconName() const;
    // The open dialog, if any.
    QDialog *openDialog() const { return dialog_; }

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void open();

    ProviderContainer &container_;
    qint64 count_ = 0;
    QPointer<QDialog> dialog_;
};

// One notification of the dialog: category icon, title and content in up to two lines each,
// the server's time text; tinted with an orange dot while unread, and a tap marks it read.
class NotificationTile : public QAbstractButton {
    Q_OBJECT
public:
    NotificationTile(const AppNotification &notification, const AppLocalizations &l10n, QWidget *parent = nullptr);

    const AppNotification &notification() const { return notification_; }
    bool isUnread() const { return unread_; }
    void setUnread(bool unread);
    // The title as shown ("Notification" when the record has none).
    QString titleText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Lines {
        QStringList title;
        QStringList content;
        int height = 0;
    };
    Lines layoutFor(int width) const;
    void placeDot();

    AppNotification notification_;
    QString fallbackTitle_;
    QString unreadLabel_;
    bool unread_ = false;
    QWidget *dot_;
};

class NotificationsDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 460;
    static constexpr double kHeightShare = 0.78;

    explicit NotificationsDialog(ProviderContainer &container, QWidget *parent = nullptr);

    // What the body shows: "skeleton", "offline", "empty" or "list".
    QString bodyState() const;
    // The header's "{n} new" text; empty while hidden.
    QString newPillText() const;
    QList<NotificationTile *> tiles() const;
    bool isMarkingAll() const { return markingAll_; }
    bool isRefreshing() const { return refreshing_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void focusFirstUnread();
    void renderTexts(const AppLocalizations &l10n);
    void rebuildList(const std::vector<AppNotification> &list, const AppLocalizations &l10n);
    bool isRead(const AppNotification &notification) const;
    void markRead(NotificationTile *tile);
    QCoro::Task<> markAllRead();
    QCoro::Task<> refresh();

    ProviderContainer &container_;
    AsyncValue<std::vector<AppNotification>> feed_;
    std::vector<AppNotification> shown_;
    QSet<QString> readHere_;
    bool markingAll_ = false;
    bool refreshing_ = false;

    QLabel *title_;
    QLabel *pill_;
    QToolButton *close_;
    QStackedWidget *body_;
    QWidget *skeleton_;
    QWidget *offline_;
    QLabel *offlineTitle_;
    QLabel *offlineDetail_;
    QPushButton *tryAgain_;
    QWidget *empty_;
    QLabel *emptyTitle_;
    QLabel *emptyDetail_;
    QScrollArea *scroll_;
    QWidget *listPage_;
    QVBoxLayout *listLayout_;
    QList<NotificationTile *> tiles_;
    QPushButton *markAll_;
    QPushButton *refresh_;
};

} // namespace corvane
