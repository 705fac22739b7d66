/*
 * A label drawn as a coloured pill through a style sheet. The constructor fixes the text format
 * and size policy, then hands over to set(), which replaces text, colour and style together.
 */
#include "ui/widgets/status_chip.h"

#include "ui/theme/theme.h"
#include "ui/widgets/register_style.h"

namespace corvane {

StatusChip::StatusChip(const QString &label, const QColor &colour, QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("statusChip"));
    // Plain text keeps a label that contains markup characters from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    set(label, colour);
}

void StatusChip::set(const QString &label, const QColor &colour)
{
    colour_ = colour;
    setText(label);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 10px;"
                                 " padding: 2px 8px; font-size: 11px; font-weight: 600; }")
                      .arg(colour.name(), cssRgba(withAlpha(colour, 0.12)), cssRgba(withAlpha(colour, 0.4))));
}

} // namespace corvane
