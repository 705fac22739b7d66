#include "ui/widgets/enter_activates_buttons.h"

#include "ui/widgets/press_guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace corvane {

namespace {

class EnterActivatesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        // Enter in a drop-down's open list chooses the entry (the list does that as it first
        // hears the key) and goes no further: the same key press then reaches the drop-down,
        // which leaves it to its dialog's default button, and the dialog closed.
        if (event->type() == QEvent::ShortcutOverride) {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                if (auto *combo = qobject_cast<QComboBox *>(popup->parentWidget())) {
                    chosenIn_ = combo;
                }
            }
            return false;
        }
        if (auto *combo = qobject_cast<QComboBox *>(watched)) {
            const bool chosen = chosenIn_ == combo;
            chosenIn_ = nullptr;
            if (chosen) {
                return true;
            }
            // On a closed drop-down Enter opens its list, as Space does: left to the drop-down,
            // it went on to the dialog, whose Close took it and dropped what was chosen.
            if (combo->isEditable() || !combo->isEnabled()) {
                return false;
            }
            if (!key->isAutoRepeat()) {
                combo->showPopup();
            }
            return true;
        }
        chosenIn_ = nullptr;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->isEnabled() || !button->isVisible()) {
            return false;
        }
        // A button whose meaning just changed takes no press yet (press_guard.h).
        if (!takesPressNow(button)) {
            return true;
        }
        // One that took another's place asks first: the button's own guard takes the key.
        if (asksBeforePress(button)) {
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

private:
    QPointer<QComboBox> chosenIn_; // the drop-down whose open list took the Enter under way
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
