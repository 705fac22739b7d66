#include "ui/widgets/labels.h"

#include "ui/theme/theme.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QTextDocument>

namespace corvane {

QLabel *plainLabel(QWidget *parent, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

void alignToLineStart(QLabel *label)
{
    const Qt::Alignment start = label->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(start | Qt::AlignAbsolute | (label->alignment() & Qt::AlignVertical_Mask));
}

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QLabel *iconLabel(const QIcon &icon, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::outline.name()));
    return line;
}

} // namespace corvane
