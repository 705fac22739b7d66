/*
 * Draws a list row as a push button whose content is labels in a layout, not the button's own text
 * and icon. The constructor creates all five labels once; the setters then fill them and hide the
 * optional ones while they are empty. Since the button has no text of its own, the size comes from
 * the layout and the name for screen readers from the title. setSelected() stores the state and
 * restyle() turns it into style sheets, so the look follows from selected_ alone.
 */
#include "ui/widgets/selectable_tile.h"

#include "ui/theme/theme.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

SelectableTile::SelectableTile(QWidget *parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The vertical policy is Fixed, so a list layout gives each row exactly the height of
    // sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    leading_ = plainLabel(this, false);
    leading_->setFixedWidth(26);
    leading_->setAlignment(Qt::AlignCenter);
    QFont glyph = leading_->font();
    glyph.setPixelSize(18);
    leading_->setFont(glyph);
    row->addWidget(leading_);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    title_ = plainLabel(this, false);
    title_->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    texts->addWidget(title_);
    subtitle_ = plainLabel(this, false);
    subtitle_->setObjectName(QStringLiteral("subtitleLabel"));
    texts->addWidget(subtitle_);
    detail_ = plainLabel(this, false);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    trailing_ = plainLabel(this, false);
    trailing_->setObjectName(QStringLiteral("trailingLabel"));
    row->addWidget(trailing_);
    // The mouse passes through the labels, so hovering and pressing anywhere on the row acts on
    // the button itself.
    for (QLabel *label : {leading_, title_, subtitle_, detail_, trailing_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A Latin name or a phone number on an Arabic page still starts beside the icon.
    for (QLabel *label : {title_, subtitle_, detail_}) {
        alignToLineStart(label);
    }
    // The optional labels start hidden, and a hidden label takes no room in the layout. The
    // setters show one once it has text.
    for (QLabel *label : {subtitle_, detail_, trailing_}) {
        label->hide();
    }
    for (QLabel *label : {subtitle_, detail_}) {
        QFont small = label->font();
        small.setPixelSize(12);
        label->setFont(small);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::secondaryText.name()));
    }
    // Has to come last, since restyle() writes to the leading and title labels.
    restyle();
}

void SelectableTile::setLeading(const QString &glyph)
{
    leading_->setText(glyph);
}

void SelectableTile::setTitle(const QString &title)
{
    title_->setText(title);
    setAccessibleName(title);
}

void SelectableTile::setSubtitle(const QString &text, bool leftToRight)
{
    subtitle_->setText(text);
    // Visibility follows the text as it was passed in. The direction marks added below would make
    // even an empty text look filled.
    subtitle_->setVisible(!text.isEmpty());
    if (leftToRight) {
        // An isolated left-to-right run: the number keeps its order, the line its side.
        subtitle_->setText(QChar(0x2066) + text + QChar(0x2069));
    }
}

void SelectableTile::setDetail(const QString &text)
{
    detail_->setText(text);
    detail_->setVisible(!text.isEmpty());
}

void SelectableTile::setTrailing(const QString &text, const QColor &colour, bool bold, bool leftToRight)
{
    trailing_->setText(leftToRight && !text.isEmpty() ? QChar(0x2066) + text + QChar(0x2069) : text);
    trailing_->setVisible(!text.isEmpty());
    // Weight and size are set on each call, so a row that is reused does not keep the bold of its
    // previous text.
    QFont font = trailing_->font();
    font.setBold(bold);
    font.setPixelSize(12);
    trailing_->setFont(font);
    trailing_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
}

void SelectableTile::setSelected(bool selected)
{
    selected_ = selected;
    restyle();
}

QSize SelectableTile::sizeHint() const
{
    const QSize size = layout()->sizeHint();
    // The floor is 48 + 8 = 56 pixels: a layout of 40 gives 56, one of 70 stays 70.
    return QSize(size.width(), qMax(size.height(), kTouchTarget + 8));
}

QSize SelectableTile::minimumSizeHint() const
{
    // The width may shrink to the layout's minimum, but the height stays at the full hint so that
    // no line of text is squeezed.
    return QSize(layout()->minimumSize().width(), sizeHint().height());
}

void SelectableTile::keyPressEvent(QKeyEvent *event)
{
    // Space is already handled by QPushButton. Return and Enter are taken here, so they press this
    // row and do not travel on to a dialog's default button. animateClick() shows the press and
    // emits clicked like a mouse click does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// Each call replaces the whole sheet, so nothing of the other state is left over. The border
// width, 2 when selected and 1 otherwise, is also passed to focusRing() and has to stay equal to
// the one in the sheet. The leading mark takes its colour from the state, while the title's is the
// same in both.
void SelectableTile::restyle()
{
    if (selected_) {
        // One ring: the theme's focus border, never the style's own focus box inside it.
        setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 2px solid %2; border-radius: 12px; text-align: left; }")
                          .arg(cssRgba(withAlpha(palette::primary, 0.08)), palette::primary.name()) +
                      focusRing(QStringLiteral("QPushButton"), 2, 0, 0, palette::secondary, 3));
        leading_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::primary.name()));
    } else {
        setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 12px; }"
                                     " QPushButton:disabled { background: #FAFAFA; }")
                          .arg(palette::outline.name()) +
                      focusRing(QStringLiteral("QPushButton"), 1, 0, 0, palette::secondary));
        leading_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::secondaryText.name()));
    }
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::onSurface.name()));
}

} // namespace corvane
