#include "ui/widgets/pull_to_refresh.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace corvane {

namespace {

constexpr int kPullDistance = 360; // wheel units (three notches of 120)

class PullWatcher : public QObject {
public:
    PullWatcher(QScrollArea *area, std::function<void()> refresh) : QObject(area), area_(area), refresh_(std::move(refresh))
    {
        area->viewport()->installEventFilter(this);
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The area is not asked for its viewport while it is being torn down (its children are
        // destroyed after it stopped being a scroll area).
        if (event->type() == QEvent::Wheel && watched == area_->viewport()) {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            if (area_->verticalScrollBar()->value() == 0 && wheel->angleDelta().y() > 0) {
                pulled_ += wheel->angleDelta().y();
                if (pulled_ >= kPullDistance) {
                    pulled_ = 0;
                    refresh_();
                }
            } else {
                pulled_ = 0;
            }
        } else if (watched == area_ && event->type() == QEvent::KeyPress
                   && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
            refresh_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea *area_;
    std::function<void()> refresh_;
    int pulled_ = 0;
};

} // namespace

void installPullToRefresh(QScrollArea *area, std::function<void()> refresh)
{
    new PullWatcher(area, std::move(refresh));
}

} // namespace corvane
