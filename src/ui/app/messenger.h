#pragma once

#include <QColor>
#include <QPointer>
#include <QQueue>
#include <QWidget>

class QLabel;
class QTimer;

namespace corvane {

// The window's floating messages: one at a time at the bottom of the window, queued, each
// shown for a few seconds. Text is always shown as plain text.
class Messenger : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 4000;

    explicit Messenger(QWidget *window);
    void show(const QString &text, const QColor &background);
    // The message on screen, or empty (tests).
    QString currentText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNext();
    void place();

    struct Item {
        QString text;
        QColor background;
    };
    QQueue<Item> queue_;
    QLabel *label_;
    QTimer *timer_;
};

// The till's messenger, or null when no window exists (then messages are dropped).
Messenger *corvaneMessenger();
void setCorvaneMessenger(Messenger *messenger);
// Shows a floating message when the messenger exists.
void showFloatingMessage(const QString &text, const QColor &background);

} // namespace corvane
