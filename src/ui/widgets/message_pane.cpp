/*
 * Builds one column of icon, title, text and button, which set() then refills in place, so the
 * same pane can show different messages in turn. The constructor gives the widgets no content, so
 * set() comes before the pane is of use; clicks are left to whoever connects to button().
 */
#include "ui/widgets/message_pane.h"

#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/register_style.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

MessagePane::MessagePane(const QString &prefix, QWidget *parent) : QWidget(parent)
{
    setObjectName(prefix);
    auto *column = new QVBoxLayout(this);
    // Spare height is split 1 to 2 with the stretch at the end, so the message sits above the
    // middle: of 300 spare pixels, 100 go above it and 200 below.
    column->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    title_ = styledLabel(this, 17, QFont::Bold, palette::onSurface);
    title_->setObjectName(prefix + QStringLiteral("_title"));
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    text_ = styledLabel(this, 13, QFont::Normal, palette::secondaryText);
    text_->setObjectName(prefix + QStringLiteral("_text"));
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
    button_ = new QPushButton(this);
    button_->setObjectName(prefix + QStringLiteral("_button"));
    button_->setMinimumHeight(44);
    button_->setCursor(Qt::PointingHandCursor);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(2);
}

void MessagePane::set(const QString &icon, const QColor &iconColour, const QString &title, const QString &body,
                      const QString &buttonText, bool filledButton)
{
    icon_->setPixmap(appIcon(icon, iconColour).pixmap(56, 56));
    title_->setText(title);
    text_->setText(body);
    button_->setText(buttonText);
    button_->setVisible(!buttonText.isEmpty());
    // Exactly one of the two properties is true after each call.
    button_->setProperty("filled", filledButton);
    button_->setProperty("textButton", !filledButton);
    // A style sheet does not re-evaluate property selectors when a property changes; without this
    // the button could keep its previous look.
    button_->style()->unpolish(button_);
    button_->style()->polish(button_);
}

} // namespace corvane
