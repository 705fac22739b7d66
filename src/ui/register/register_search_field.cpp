/*
 * Builds the register's search box, owned by `parent`, with its icon, clear button, touch height
 * and style set in one place.
 */
#include "ui/register/register_search_field.h"

#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QLineEdit>

namespace corvane {

QLineEdit *registerSearchField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->addAction(appIcon(QStringLiteral("search"), palette::secondaryText), QLineEdit::LeadingPosition);
    field->setClearButtonEnabled(true);
    field->setMinimumHeight(kTouchTarget);
    // The empty field's cursor on its placeholder's side in Arabic too.
    typeFromLineStart(field);
    // The idle rule removes the border, so the focus rule has to bring one back for the field to
    // stand out while typing.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: none; border-radius: 10px; padding: 6px 10px; }"
                                        "QLineEdit:focus { border: 2px solid %1; }")
                             .arg(palette::primary.name()));
    return field;
}

} // namespace corvane
