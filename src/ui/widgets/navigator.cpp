#include "ui/widgets/navigator.h"

namespace corvane {

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent) {}

void Navigator::setHome(QWidget *screen)
{
    if (home_ == screen) {
        return;
    }
    const bool homeOnTop = !home_ || currentWidget() == home_;
    QWidget *old = home_;
    insertWidget(0, screen);
    home_ = screen;
    if (old) {
        removeWidget(old);
        old->deleteLater();
    }
    if (homeOnTop) {
        setCurrentWidget(screen);
    }
}

void Navigator::push(QWidget *page)
{
    addWidget(page);
    setCurrentWidget(page);
}

bool Navigator::pop()
{
    if (count() <= 1) {
        return false;
    }
    QWidget *top = widget(count() - 1);
    if (top == home_) {
        return false;
    }
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
    return true;
}

void Navigator::clearPages()
{
    while (pop()) {
    }
}

NotifierProvider<WidgetSlot<Navigator>> navigatorProvider(QStringLiteral("navigator"));

Navigator *navigatorOf(ProviderContainer &container)
{
    return container.read(navigatorProvider);
}

} // namespace corvane
