#include "ui/widgets/labels.h"

#include "ui/theme/theme.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QTextDocument>

#include <algorithm>
#include <iterator>

namespace corvane {

int TextLabel::heightForWidth(int width) const
{
    // Only plain text is kept: not a picture, a movie, a layout of its own, or rich text (laid out
    // by a document of its own).
    if (text().isEmpty() || !pixmap().isNull() || movie() || layout() || textFormat() == Qt::RichText
        || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()))) {
        return QLabel::heightForWidth(width);
    }
    const Shape now{text(),   font(),   textFormat(), alignment(),   layoutDirection(), wordWrap(),
                    margin(), indent(), frameWidth(), minimumWidth(), maximumWidth(),     contentsMargins()};
    if (!(now == shape_)) {
        shape_ = now;
        std::fill(std::begin(widths_), std::end(widths_), -1);
    }
    for (int i = 0; i < kRemembered; ++i) {
        if (widths_[i] == width) {
            return heights_[i];
        }
    }
    const int height = QLabel::heightForWidth(width);
    widths_[next_] = width;
    heights_[next_] = height;
    next_ = (next_ + 1) % kRemembered;
    return height;
}

QLabel *plainLabel(QWidget *parent, bool wrap)
{
    auto *label = new TextLabel(parent);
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
