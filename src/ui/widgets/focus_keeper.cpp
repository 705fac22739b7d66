#include "ui/widgets/focus_keeper.h"

#include <QTimer>

namespace corvane {

namespace {

// Shown, or about to be: a control just put into a shown layout is shown by a queued call.
bool shownOrShowing(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isVisible()) {
            return true;
        }
        if (w->isWindow() || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
            return false;
        }
    }
    return false;
}

// The controls of that name under `holder` that are not hidden on purpose (a row on its way
// out is hidden before its deletion), in the order of the widget tree.
QList<QWidget *> namedControls(QWidget *holder, const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *w : holder->findChildren<QWidget *>(name)) {
        if (!(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
            found.append(w);
        }
    }
    return found;
}

} // namespace

bool FocusKeeper::canTakeFocus(const QWidget *widget)
{
    return widget && shownOrShowing(widget) && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

bool FocusKeeper::parked() const
{
    return holder_ && holder_->window()->focusWidget() == holder_;
}

void FocusKeeper::park(QWidget *holder, const QList<QWidget *> &going)
{
    if (!holder || parked()) {
        return;
    }
    QWidget *focus = holder->window()->focusWidget();
    if (!focus || focus == holder) {
        return;
    }
    bool leaving = false;
    for (const QWidget *control : going) {
        leaving = leaving || (control && (control == focus || control->isAncestorOf(focus)));
    }
    if (!leaving) {
        return;
    }
    holder_ = holder;
    left_ = focus;
    name_ = focus->objectName();
    index_ = name_.isEmpty() || !holder->isAncestorOf(focus) ? -1 : namedControls(holder, name_).indexOf(focus);
    holder->setFocus(Qt::OtherFocusReason);
}

bool FocusKeeper::restore(const QList<QWidget *> &fallbacks)
{
    if (!holder_) {
        return true;
    }
    if (!parked()) {
        holder_.clear();
        return true;
    }
    QWidget *target = nullptr;
    if (canTakeFocus(left_)) {
        target = left_;
    } else if (index_ >= 0) {
        // Made anew: the control of the same name at that place, else the last one of them.
        const QList<QWidget *> named = namedControls(holder_, name_);
        for (qsizetype at = std::min(index_, named.size() - 1); at >= 0 && !target; --at) {
            target = canTakeFocus(named.at(at)) ? named.at(at) : nullptr;
        }
    }
    for (QWidget *fallback : fallbacks) {
        if (!target && canTakeFocus(fallback)) {
            target = fallback;
        }
    }
    if (!target) {
        return false;
    }
    const QPointer<QWidget> holder = holder_;
    holder_.clear();
    if (target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
    } else {
        // Once the queued call has shown it, unless the user has moved the keyboard meanwhile.
        QTimer::singleShot(0, target, [target, holder] {
            if (holder && holder->window()->focusWidget() == holder && target->isVisible()) {
                target->setFocus(Qt::OtherFocusReason);
            }
        });
    }
    return true;
}

} // namespace corvane
