#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QPointer>

#include <utility>
#include <vector>

namespace corvane {

namespace {

// What had the keyboard when each page was pushed: when the page goes (popped, or taken out by
// the code that awaited it), the keyboard goes back there, not to the first control of the
// window (the top bar's menu button, where Enter opened the drawer).
class PageOpeners : public QObject {
public:
    explicit PageOpeners(Navigator *navigator) : QObject(navigator), navigator_(navigator)
    {
        setObjectName(QStringLiteral("navigatorPageOpeners"));
        connect(navigator, &QStackedWidget::widgetRemoved, this, [this] { pageGone(); });
    }

    void pushed(QWidget *page)
    {
        QWidget *focused = QApplication::focusWidget();
        const bool inWindow = focused && focused->window() == navigator_->window() && !page->isAncestorOf(focused);
        entries_.emplace_back(page, inWindow ? focused : nullptr);
    }

private:
    void pageGone()
    {
        QPointer<QWidget> back;
        std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> kept;
        for (auto &[page, opener] : entries_) {
            if (page && navigator_->indexOf(page) >= 0) {
                kept.emplace_back(page, opener);
            } else {
                back = opener;
            }
        }
        entries_ = std::move(kept);
        QWidget *current = navigator_->currentWidget();
        if (!back || !current || !(back == current || current->isAncestorOf(back))) {
            return;
        }
        // The stack has already moved the focus off the page it took out.
        if (back->isVisible() && back->isEnabled() && back->focusPolicy() != Qt::NoFocus) {
            back->setFocus(Qt::OtherFocusReason);
        }
    }

    Navigator *navigator_;
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> entries_;
};

PageOpeners *openersOf(Navigator *navigator)
{
    QObject *openers = navigator->findChild<QObject *>(QStringLiteral("navigatorPageOpeners"), Qt::FindDirectChildrenOnly);
    return openers ? static_cast<PageOpeners *>(openers) : new PageOpeners(navigator);
}

} // namespace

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
    openersOf(this)->pushed(page);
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
