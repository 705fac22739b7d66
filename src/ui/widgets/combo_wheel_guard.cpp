#include "ui/widgets/combo_wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace corvane {

namespace {

class ComboWheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            // Qt's default (Qt::WheelFocus) hands the focus to a drop-down that the wheel merely
            // passes over; Tab and a click still focus it.
            if (auto *combo = qobject_cast<QComboBox *>(watched); combo && combo->focusPolicy() == Qt::WheelFocus) {
                combo->setFocusPolicy(Qt::StrongFocus);
            }
            return false;
        }
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        auto *combo = qobject_cast<QComboBox *>(watched);
        if (!combo) {
            return false;
        }
        const QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == combo || combo->isAncestorOf(focus))) {
            return false;
        }
        // Not for this drop-down: ignored, the event travels on to its parents (the scroll area).
        event->ignore();
        return true;
    }
};

} // namespace

void installComboWheelGuard()
{
    static ComboWheelGuard *guard = nullptr;
    if (guard || !qApp) {
        return;
    }
    guard = new ComboWheelGuard(qApp);
    qApp->installEventFilter(guard);
}

} // namespace corvane
