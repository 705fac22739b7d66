/*
 * Moves one set of panel widgets between two throwaway holders, a row and a scrolling column, as
 * the width crosses a threshold. resizeEvent() decides, arrange() builds the new holder and moves
 * the panels into it, and fitHeights() then sets their heights in the column. Events from the
 * panels and the column come back through eventFilter() and lead to a new measurement while the
 * column is in use.
 */
#include "ui/widgets/responsive_panels.h"

#include "ui/theme/theme.h"
#include "ui/widgets/register_style.h"

#include <QFrame>
#include <QScrollArea>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <algorithm>

namespace corvane {

ResponsivePanels::ResponsivePanels(int wideFrom, std::vector<Panel> panels, QWidget *parent)
    : QWidget(parent), wideFrom_(wideFrom), panels_(std::move(panels))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const Panel &panel : panels_) {
        panel.widget->installEventFilter(this);
    }
    // arrange() adds to layout(), so the layout must exist by now. Starting wide matches the
    // initial wide_, and a narrow first resize switches over.
    arrange(true);
}

bool ResponsivePanels::eventFilter(QObject *watched, QEvent *event)
{
    // A panel's width changes its wrapped texts' height.
    if (!wide_ && (event->type() == QEvent::LayoutRequest ||
                   (event->type() == QEvent::Resize &&
                    static_cast<QResizeEvent *>(event)->oldSize().width() != static_cast<QResizeEvent *>(event)->size().width()))) {
        // Resizes that change only the height are left out, because fitHeights() causes those
        // itself.
        fitHeights();
    }
    return QWidget::eventFilter(watched, event);
}

void ResponsivePanels::fitHeights()
{
    for (const Panel &panel : panels_) {
        // With a narrow height of 400, a need of 520 gives 520 and a need of 350 stays at 400.
        const int height = std::max(panel.narrowHeight, panel.narrowNeeds ? panel.narrowNeeds() : 0);
        // Setting a height asks for a new layout, which leads back here; skipping heights already
        // in place ends that circle.
        if (panel.widget->minimumHeight() != height || panel.widget->maximumHeight() != height) {
            panel.widget->setFixedHeight(height);
        }
    }
}

void ResponsivePanels::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= wideFrom_;
    if (wide != wide_) {
        arrange(wide);
    }
}

void ResponsivePanels::arrange(bool wide)
{
    wide_ = wide;
    QWidget *old = holder_;
    QWidget *holder = nullptr;
    if (wide) {
        holder = new QWidget(this);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (const Panel &panel : panels_) {
            // Lifts the fixed height the column gave the panel, or the row could not stretch it.
            panel.widget->setMinimumHeight(0);
            panel.widget->setMaximumHeight(QWIDGETSIZE_MAX);
            if (panel.fixedWidth > 0) {
                panel.widget->setFixedWidth(panel.fixedWidth);
            } else {
                panel.widget->setMinimumWidth(0);
                panel.widget->setMaximumWidth(QWIDGETSIZE_MAX);
            }
            row->addWidget(panel.widget, panel.fixedWidth > 0 ? 0 : panel.stretch);
        }
    } else {
        auto *scroll = verticalScrollArea(this);
        auto *column = new QWidget(scroll);
        auto *list = new QVBoxLayout(column);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (std::size_t i = 0; i < panels_.size(); ++i) {
            const Panel &panel = panels_[i];
            panel.widget->setMinimumWidth(0);
            panel.widget->setMaximumWidth(QWIDGETSIZE_MAX);
            list->addWidget(panel.widget);
            if (i == 0) {
                auto *divider = new QFrame(column);
                divider->setFixedHeight(1);
                divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::outline.name()));
                list->addWidget(divider);
            }
        }
        scroll->setWidget(column);
        holder = scroll;
        column->installEventFilter(this);
    }
    layout()->addWidget(holder);
    holder_ = holder;
    // Changing a widget's parent hides it, so each panel is shown again, including one a caller
    // had hidden.
    for (const Panel &panel : panels_) {
        panel.widget->show();
    }
    // The old holder goes only after its panels have moved to the new one. Deleted earlier, it
    // would take them along as its children.
    delete old;
    if (!wide) {
        fitHeights();
    }
}

} // namespace corvane
