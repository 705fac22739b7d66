#include "ui/widgets/focus_keeper.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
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

// Brings `target` into the view of every scroll area around it.
void scrollIntoView(QWidget *target)
{
    for (QWidget *w = target->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(target, 16, 16);
        }
    }
}

void giveFocus(QWidget *target)
{
    target->setFocus(Qt::OtherFocusReason);
    scrollIntoView(target);
    // Rows made anew are placed by their layouts a moment later: once more then.
    QTimer::singleShot(0, target, [target] {
        if (target->hasFocus()) {
            scrollIntoView(target);
        }
    });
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
    path_.clear();
    if (holder->isAncestorOf(focus) && !focus->objectName().isEmpty()) {
        // The named widgets from the holder down to the focus, each placed among its namesakes
        // under the named widget above it.
        QList<QWidget *> chain;
        for (QWidget *w = focus; w && w != holder; w = w->parentWidget()) {
            if (!w->objectName().isEmpty()) {
                chain.prepend(w);
            }
        }
        QWidget *above = holder;
        for (QWidget *w : chain) {
            path_.append({w->objectName(), namedControls(above, w->objectName()).indexOf(w)});
            above = w;
        }
    }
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
    QWidget *list = holder_;
    if (canTakeFocus(left_)) {
        target = left_;
    } else if (!path_.isEmpty() && path_.first().index >= 0) {
        // Made anew: down the same path, each step at the same place among its namesakes (else
        // the last of them), as long as the rows are there.
        QWidget *at = holder_;
        for (qsizetype step = 0; step < path_.size(); ++step) {
            const QList<QWidget *> named = namedControls(at, path_.at(step).name);
            if (named.isEmpty() || path_.at(step).index < 0) {
                break;
            }
            list = at;
            const qsizetype place = std::min(path_.at(step).index, named.size() - 1);
            if (step == path_.size() - 1) {
                // The control itself: the first of its namesakes from that place back that can
                // take the keyboard.
                for (qsizetype back = place; back >= 0 && !target; --back) {
                    target = canTakeFocus(named.at(back)) ? named.at(back) : nullptr;
                }
            }
            at = named.at(place);
        }
    }
    // The list's own fallback first (its Add), then any.
    for (QWidget *fallback : fallbacks) {
        if (!target && canTakeFocus(fallback) && list->isAncestorOf(fallback)) {
            target = fallback;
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
        giveFocus(target);
    } else {
        // Once the queued call has shown it, unless the user has moved the keyboard meanwhile.
        QTimer::singleShot(0, target, [target, holder] {
            if (holder && holder->window()->focusWidget() == holder && target->isVisible()) {
                giveFocus(target);
            }
        });
    }
    return true;
}

} // namespace corvane
