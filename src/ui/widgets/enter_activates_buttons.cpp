#include "ui/widgets/enter_activates_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace corvane {

namespace {

class EnterActivatesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->isEnabled() || !button->isVisible()) {
            return false;
        }
        // A form's switch leaves Enter to its form, which saves (Space still toggles it).
        if (button->property(kEnterGoesToForm).toBool()) {
            return false;
        }
        // A dialog's push buttons already take Enter themselves.
        if (auto *push = qobject_cast<QPushButton *>(button); push && (push->autoDefault() || push->isDefault())) {
            return false;
        }
        if (!key->isAutoRepeat()) {
            button->animateClick();
        }
        return true;
    }
};

} // namespace

void installEnterActivatesButtons()
{
    static EnterActivatesButtons *filter = nullptr;
    if (filter || !qApp) {
        return;
    }
    filter = new EnterActivatesButtons(qApp);
    qApp->installEventFilter(filter);
}

} // namespace corvane
