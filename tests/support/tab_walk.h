#pragma once

// Walks a window by Tab, as a keyboard user does, and names every stop the user could not see:
// one disabled, hidden from view (no size, clipped away, covered), or whose look does not change
// as it takes the keyboard (a scroll area, a bare page, a control that draws no ring). A stop's
// look is compared, with a small margin for a ring drawn around it, while it has the keyboard and
// once the next Tab has taken it on.

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace corvane::test {

inline QString describeStop(const QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        return text + QLatin1Char('#') + widget->objectName();
    }
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty()) {
            return text + QStringLiteral(" in #") + up->objectName();
        }
    }
    return text;
}

// Starts from the control that has the keyboard (else the window's first stop) and goes round
// once, at most `limit` stops; empty when every stop shows.
inline QStringList unseenTabStops(QWidget *window, int limit = 60)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        return {QStringLiteral("the window never became active")};
    }
    // As after a Tab press: the style draws the keyboard's focus marks in this window.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    QApplication::processEvents();
    QWidget *first = QApplication::focusWidget();
    if (!first || first == window) {
        QTest::keyClick(window, Qt::Key_Tab);
        first = QApplication::focusWidget();
    }
    if (!first) {
        return {QStringLiteral("nothing takes the keyboard")};
    }
    QStringList faults;
    QPointer<QWidget> stop = first;
    for (int i = 0; i < limit && stop; ++i) {
        QApplication::processEvents();
        const QRect own(stop->mapTo(window, QPoint(0, 0)), stop->size());
        const QRect area = own.adjusted(-6, -6, 6, 6) & window->rect();
        if (!stop->isEnabled()) {
            faults << describeStop(stop) + QStringLiteral(": disabled");
        } else if (own.isEmpty() || stop->visibleRegion().isEmpty() || (own & window->rect()).isEmpty()) {
            faults << describeStop(stop) + QStringLiteral(": out of sight");
        }
        const QImage focused = window->grab(area).toImage();
        QTest::keyClick(stop, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget *next = QApplication::focusWidget();
        if (stop && next != stop && window->grab(area).toImage() == focused) {
            faults << describeStop(stop) + QStringLiteral(": shows no focus");
        }
        if (!next || next == first || next == stop) {
            break;
        }
        stop = next;
    }
    return faults;
}

// The stops Tab reaches from `from` (else the control that has the keyboard), in order, once
// round and at most `limit`: `from` first. For checks of the order itself (the rows of a list
// before its form's Save, what follows an Add).
inline QList<QPointer<QWidget>> tabOrder(QWidget *window, QWidget *from = nullptr, int limit = 60)
{
    if (from) {
        from->setFocus(Qt::TabFocusReason);
    }
    QApplication::processEvents();
    QList<QPointer<QWidget>> order;
    QWidget *first = QApplication::focusWidget();
    if (!first || first->window() != window->window()) {
        return order;
    }
    for (QWidget *stop = first; stop && order.size() < limit;) {
        order.append(stop);
        QTest::keyClick(stop, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget *next = QApplication::focusWidget();
        if (!next || next == first || next == stop) {
            break;
        }
        stop = next;
    }
    return order;
}

// The object names of `stops` (a stop without one as its class name), for a failure's message.
inline QStringList stopNames(const QList<QPointer<QWidget>> &stops)
{
    QStringList names;
    for (const QPointer<QWidget> &stop : stops) {
        names << (stop ? describeStop(stop) : QStringLiteral("(gone)"));
    }
    return names;
}

} // namespace corvane::test
