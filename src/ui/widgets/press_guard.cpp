#include "ui/widgets/press_guard.h"

#include "core/clock.h"

#include <QEvent>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace corvane {

namespace {

constexpr const char *kRefusedUntil = "corvanePressRefusedUntil";

class PressGuard : public QObject {
public:
    explicit PressGuard(QWidget *control) : QObject(control) { control->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = qobject_cast<QWidget *>(watched);
        if (!control || takesPressNow(control)) {
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            event->accept();
            return true; // its release then meets no pressed control
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select) {
                event->accept();
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }
};

} // namespace

void refusePressesFor(QWidget *control, qint64 ms)
{
    if (!control) {
        return;
    }
    if (!control->property(kRefusedUntil).isValid()) {
        new PressGuard(control);
    }
    control->setProperty(kRefusedUntil, Clock::nowMs() + ms);
}

bool takesPressNow(const QWidget *control)
{
    const QVariant until = control ? control->property(kRefusedUntil) : QVariant();
    return !until.isValid() || Clock::nowMs() >= until.toLongLong();
}

} // namespace corvane
