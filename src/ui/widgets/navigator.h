#pragma once

#include "ui/widgets/widget_slot.h"

#include <QPointer>
#include <QStackedWidget>

namespace corvane {

// The window's page stack: the root gate's current screen at the bottom, pages pushed over it.
// Code outside a screen reaches it through navigatorOf(container).
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);

    // Replaces the bottom screen; pages pushed over it stay.
    void setHome(QWidget *screen);
    QWidget *home() const { return home_; }
    // Shows `page` over everything; the navigator owns it.
    void push(QWidget *page);
    // Removes the top page (never the home screen); false when there is none.
    bool pop();
    // Removes every page over the home screen.
    void clearPages();
    int depth() const { return count(); }

private:
    QPointer<QWidget> home_;
};

// The window's navigator: none in a container without a window.
extern NotifierProvider<WidgetSlot<Navigator>> navigatorProvider;
// The navigator installed in `container`, or null.
Navigator *navigatorOf(ProviderContainer &container);

} // namespace corvane
