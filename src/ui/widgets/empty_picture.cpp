/*
 * Stacks an icon, a title and, when given, a body text in one box, whose layout makes them its
 * children, so deleting the box deletes them all.
 */
#include "ui/widgets/empty_picture.h"

#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace corvane {

QWidget *emptyPicture(const QString &icon, int iconSize, const QString &title, const QString &body, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // Shares the spare height equally with the stretch added last, which keeps the content in the
    // middle; with only one of them it would sit at an edge.
    column->addStretch(1);
    auto *picture = iconLabel(appIcon(icon, palette::emptyIcon), iconSize, box);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto *heading = plainLabel(box);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    heading->setText(title);
    column->addWidget(heading);
    // An empty body adds neither a label nor the gap above it, so the title ends the column.
    if (!body.isEmpty()) {
        column->addSpacing(6);
        auto *text = plainLabel(box);
        text->setObjectName(QStringLiteral("emptyBody"));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(palette::secondaryText.name()));
        text->setText(body);
        column->addWidget(text);
    }
    column->addStretch(1);
    return box;
}

} // namespace corvane
