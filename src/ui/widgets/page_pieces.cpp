/*
 * Layout and focus helpers that hold no state of their own: each works on the widgets it is handed
 * and leaves their ownership to Qt. The tab-stop functions form a pair, layoutTabStops collecting
 * controls by walking nested layouts and chainTabOrder linking a list of controls one after the
 * other. The others swap a scroll area's content, place a button over a page and build a page's
 * heading row.
 */
#include "ui/widgets/page_pieces.h"

#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/register_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

namespace corvane {

namespace {
constexpr int kFloatingButtonMargin = 16;
} // namespace

void replaceScrollContent(QScrollArea *scroll, QWidget *content)
{
    // takeWidget hands the old content back alive; setWidget alone would delete it on the spot.
    QWidget *old = scroll->takeWidget();
    scroll->setWidget(content);
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

void chainTabOrder(QWidget *previous, const std::vector<QWidget *> &stops)
{
    for (QWidget *stop : stops) {
        // `previous` moves on only past an accepted stop, so a skipped one leaves no gap: for A, a
        // null and C the links are previous to A, then A to C.
        if (stop && stop->focusPolicy() != Qt::NoFocus) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}

namespace {

// Declared ahead because the two overloads call each other, widget to layout and back, down the
// whole tree.
void collectTabStops(QLayout *layout, std::vector<QWidget *> &stops);

void collectTabStops(QWidget *widget, std::vector<QWidget *> &stops)
{
    // Tested as a bit, so StrongFocus counts and ClickFocus doesn't. A widget comes before the
    // stops inside it, and hidden or disabled ones are listed too.
    if (widget->focusPolicy() & Qt::TabFocus) {
        stops.push_back(widget);
    }
    if (QLayout *layout = widget->layout()) {
        collectTabStops(layout, stops);
    }
}

void collectTabStops(QLayout *layout, std::vector<QWidget *> &stops)
{
    // Spacers are neither widget nor layout and are passed over. A child that no layout holds
    // isn't reached.
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem *item = layout->itemAt(index);
        if (QWidget *widget = item->widget()) {
            collectTabStops(widget, stops);
        } else if (QLayout *inner = item->layout()) {
            collectTabStops(inner, stops);
        }
    }
}

} // namespace

std::vector<QWidget *> layoutTabStops(QWidget *root)
{
    std::vector<QWidget *> stops;
    if (QLayout *layout = root->layout()) {
        collectTabStops(layout, stops);
    }
    return stops;
}

void placeFloatingButton(QWidget *button, int bottom)
{
    QWidget *parent = button->parentWidget();
    // Sized first, since both coordinates depend on it. With a parent 800 wide, `bottom` 600 and a
    // button of 120 by 40, it lands at x 664 (16 from right to left) and y 544. Nothing follows a
    // later resize, so the caller has to place it again.
    button->adjustSize();
    const int x = parent->layoutDirection() == Qt::RightToLeft ? kFloatingButtonMargin
                                                               : parent->width() - button->width() - kFloatingButtonMargin;
    button->move(x, bottom - button->height() - kFloatingButtonMargin);
    button->raise();
}

PageHeading addPageHeading(QBoxLayout *column, const QString &prefix, QWidget *parent)
{
    PageHeading heading{};
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    heading.title = styledLabel(parent, 22, QFont::Bold, palette::onSurface, false);
    heading.title->setObjectName(prefix + QStringLiteral("_title"));
    titleRow->addWidget(heading.title);
    heading.count = styledLabel(parent, 12, QFont::DemiBold, palette::primary, false);
    heading.count->setObjectName(prefix + QStringLiteral("_count"));
    // Added to the sheet the label already has, because setStyleSheet replaces the whole of it.
    heading.count->setStyleSheet(heading.count->styleSheet()
                                 + QStringLiteral(" background: %1; border-radius: 10px; padding: 2px 10px;")
                                       .arg(cssRgba(withAlpha(palette::primary, 0.12))));
    heading.count->hide();
    titleRow->addWidget(heading.count);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    heading.subtitle = styledLabel(parent, 13, QFont::Normal, palette::secondaryText, false);
    titles->addWidget(heading.subtitle);
    // The stretch gives the titles all the spare width, which pushes the Add button to the far
    // end.
    head->addLayout(titles, 1);
    heading.add = filledButton(palette::primary, parent);
    heading.add->setObjectName(prefix + QStringLiteral("_add"));
    heading.add->setIcon(appIcon(QStringLiteral("add"), Qt::white));
    head->addWidget(heading.add, 0, Qt::AlignTop);
    column->addLayout(head);
    return heading;
}

} // namespace corvane
