#include "ui/admin/resource_pages.h"

#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/navigator.h"

#include <QToolButton>

namespace corvane {

void showResourcePage(ProviderContainer &container, QWidget *screen, QWidget *page)
{
    if (Navigator *navigator = navigatorOf(container)) {
        navigator->push(page);
    } else {
        page->setParent(screen, Qt::Window);
        page->resize(screen && screen->window() ? screen->window()->size() : QSize(900, 700));
        page->show();
    }
    page->setFocus();
}

void closeResourcePage(ProviderContainer &container, QWidget *page)
{
    Navigator *navigator = navigatorOf(container);
    if (navigator && navigator->indexOf(page) >= 0) {
        navigator->removeWidget(page);
        navigator->setCurrentIndex(navigator->count() - 1);
        if (QWidget *top = navigator->currentWidget()) {
            top->setFocus();
        }
    } else {
        page->hide();
    }
    page->deleteLater();
}

QToolButton *resourceBackButton(QWidget *page, const QString &objectName, bool rtl, const QString &tooltip)
{
    auto *back = new QToolButton(page);
    back->setObjectName(objectName);
    back->setIcon(appIcon(rtl ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), palette::onSurface));
    back->setMinimumSize(44, 44);
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(plainToolTip(tooltip));
    return back;
}

} // namespace corvane
