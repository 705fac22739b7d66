#include "ui/widgets/centred_scroll_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

QWidget *addCentredScrollPage(QWidget *screen, QWidget *content, const QString &pageName)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page's own controls take the keyboard, never the scroll area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);

    auto *page = new QWidget(scroll);
    page->setObjectName(pageName);
    page->setAttribute(Qt::WA_StyledBackground);
    scroll->setWidget(page);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 8, 16, 8);
    centre->addStretch();
    // Content that may grow takes the row's width up to its own maximum; the rest stays even
    // on both sides.
    centre->addWidget(content, 1, Qt::AlignVCenter);
    centre->addStretch();
    return page;
}

} // namespace corvane
