#include "ui/widgets/combo_wheel_guard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>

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
        if (event->type() == QEvent::Show) {
            markFirstChoice(watched);
            return false;
        }
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        if (!qobject_cast<QComboBox *>(watched)) {
            return false;
        }
        // A closed drop-down never turns on the wheel, focused or not: the event is ignored and
        // travels on to its parents (the scroll area). An open list is its own widget and
        // scrolls as always.
        event->ignore();
        return true;
    }

private:
    // A list opened on a drop-down with nothing chosen yet marks its first entry: that is what
    // Enter picks and where Down and Up start from, in plain sight of a keyboard user.
    static void markFirstChoice(QObject *watched)
    {
        auto *view = qobject_cast<QAbstractItemView *>(watched);
        if (!view || !view->parentWidget()) {
            return;
        }
        auto *combo = qobject_cast<QComboBox *>(view->parentWidget()->parentWidget());
        if (!combo || combo->view() != view || combo->currentIndex() >= 0 || combo->count() == 0) {
            return;
        }
        const QModelIndex first = combo->model()->index(0, combo->modelColumn(), combo->rootModelIndex());
        view->setCurrentIndex(first);
        if (QItemSelectionModel *selection = view->selectionModel()) {
            selection->select(first, QItemSelectionModel::ClearAndSelect);
        }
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
