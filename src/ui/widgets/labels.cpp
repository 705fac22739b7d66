#include "ui/widgets/labels.h"

#include "ui/theme/theme.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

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

QSize OneLineLabel::sizeHint() const
{
    // As QLabel measures a plain text that is not wrapped, with no frame nor indent of its own.
    if (wordWrap() || textFormat() != Qt::PlainText || !pixmap().isNull() || movie() || frameWidth() > 0 || indent() > 0) {
        return TextLabel::sizeHint();
    }
    ensurePolished();
    const Measured now{text(), font(), alignment(), margin(), contentsMargins(), minimumSize()};
    if (!measured_ || !(*measured_ == now)) {
        measured_ = now;
        const int extra = 2 * now.margin;
        const int flags = int(now.alignment) & ~(Qt::AlignVCenter | Qt::AlignHCenter);
        const QRect bounds = fontMetrics().boundingRect(0, 0, 2000 - extra - now.contents.left() - now.contents.right(), 2000, flags,
                                                        now.text);
        hint_ = (QSize(bounds.width() + extra, bounds.height() + extra)
                 + QSize(now.contents.left() + now.contents.right(), now.contents.top() + now.contents.bottom()))
                    .expandedTo(now.minimum);
    }
    return hint_;
}

QSize OneLineLabel::minimumSizeHint() const
{
    // One line at any width: its least size is its size.
    if (wordWrap() || textFormat() != Qt::PlainText || !pixmap().isNull() || movie() || frameWidth() > 0 || indent() > 0) {
        return TextLabel::minimumSizeHint();
    }
    return sizeHint();
}

void keepLineRoom(QLabel *label, const QString &sample)
{
    QSizePolicy keep = label->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    label->setSizePolicy(keep);
    // The height the sample's line takes in the fonts that draw it (the label's metrics know the
    // first font alone, and a fallback for another script stands taller).
    const QString shown = label->text();
    label->setText(sample);
    const int height = label->sizeHint().height();
    label->setText(shown);
    label->setMinimumHeight(height);
}

QLabel *plainLabel(QWidget *parent, bool wrap)
{
    auto *label = new TextLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

namespace {

// Keeps a label's text (or a field's typing) at one end of its line in the widget's reading
// direction, again after each change of that direction (a widget made before its page turned
// right to left, or moved into another page).
class LineSideKeeper : public QObject {
public:
    LineSideKeeper(QWidget *widget, bool atEnd) : QObject(widget), atEnd_(atEnd)
    {
        setObjectName(QStringLiteral("lineSideKeeper"));
        widget->installEventFilter(this);
    }
    void setAtEnd(bool atEnd) { atEnd_ = atEnd; }
    void apply(QWidget *widget) const
    {
        // The page's direction: a widget turned left to right for its own text (an amount)
        // still stands by the page it is on.
        const QWidget *page = widget;
        while (page->testAttribute(Qt::WA_SetLayoutDirection) && page->parentWidget()) {
            page = page->parentWidget();
        }
        const bool rtl = page->isRightToLeft();
        const Qt::Alignment side = (rtl != atEnd_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            label->setAlignment(side | (label->alignment() & Qt::AlignVertical_Mask));
        } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
            line->setAlignment(side | (line->alignment() & Qt::AlignVertical_Mask));
        } else if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
            QTextOption option = text->document()->defaultTextOption();
            option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
            // The plain text layout aligns each block by its own text's direction: the side is
            // given as well.
            option.setAlignment(side);
            text->document()->setDefaultTextOption(option);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange) {
            apply(static_cast<QWidget *>(watched));
        }
        return false;
    }

private:
    bool atEnd_;
};

void keepOnLineSide(QWidget *widget, bool atEnd)
{
    auto *side = dynamic_cast<LineSideKeeper *>(widget->findChild<QObject *>(QStringLiteral("lineSideKeeper"), Qt::FindDirectChildrenOnly));
    if (side) {
        side->setAtEnd(atEnd);
    } else {
        side = new LineSideKeeper(widget, atEnd);
    }
    side->apply(widget);
}

// Gives every text field that keeps Qt's own alignment the start of the line in its reading
// direction once it is polished (see installReadingDirectionFields).
class FieldSideRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Polish) {
            return false;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        // A field turned left to right for its own text (a phone number) keeps that side.
        if (!widget || widget->testAttribute(Qt::WA_SetLayoutDirection)
            || widget->findChild<QObject *>(QStringLiteral("lineSideKeeper"), Qt::FindDirectChildrenOnly)) {
            return false;
        }
        if (auto *line = qobject_cast<QLineEdit *>(widget)) {
            const Qt::Alignment alignment = line->alignment();
            if (!(alignment & Qt::AlignAbsolute) && (alignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeading) {
                keepOnLineSide(line, false);
            }
        } else if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
            if (text->document()->defaultTextOption().textDirection() == Qt::LayoutDirectionAuto) {
                keepOnLineSide(text, false);
            }
        }
        return false;
    }
};

} // namespace

void installReadingDirectionFields()
{
    static FieldSideRule *rule = nullptr;
    if (rule || !qApp) {
        return;
    }
    rule = new FieldSideRule(qApp);
    qApp->installEventFilter(rule);
}

void alignToLineStart(QLabel *label)
{
    keepOnLineSide(label, false);
}

void alignToLineEnd(QLabel *label)
{
    keepOnLineSide(label, true);
}

void typeFromLineStart(QLineEdit *field)
{
    keepOnLineSide(field, false);
}

void typeFromLineStart(QPlainTextEdit *field)
{
    keepOnLineSide(field, false);
}

void alignLabelsToReadingDirection(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const Qt::Alignment alignment = label->alignment();
        if (label->text().isEmpty() || (alignment & Qt::AlignAbsolute)) {
            continue;
        }
        const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
        if (horizontal == Qt::AlignLeading) {
            alignToLineStart(label);
        } else if (horizontal == Qt::AlignTrailing) {
            alignToLineEnd(label);
        }
    }
}

std::optional<Qt::LayoutDirection> textDirectionOf(const QString &text)
{
    qsizetype leftToRight = 0;
    qsizetype rightToLeft = 0;
    std::optional<Qt::LayoutDirection> first;
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
            ++leftToRight;
            first = first.value_or(Qt::LeftToRight);
            break;
        case QChar::DirR:
        case QChar::DirAL:
            ++rightToLeft;
            first = first.value_or(Qt::RightToLeft);
            break;
        default:
            break;
        }
    }
    if (leftToRight == rightToLeft) {
        return first;
    }
    return leftToRight > rightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
}

void setTextInItsDirection(QLabel *label, const QString &text)
{
    QString shown = text;
    const std::optional<Qt::LayoutDirection> direction = textDirectionOf(text);
    const bool startsRightToLeft = text.isRightToLeft();
    if (direction && (*direction == Qt::RightToLeft) != startsRightToLeft) {
        // A mark of the text's direction before its first letter: Qt takes the paragraph's
        // direction from the first strong character.
        shown.prepend(QChar(*direction == Qt::RightToLeft ? 0x200F : 0x200E));
    }
    label->setText(shown);
    alignToLineStart(label);
}

QString isolatedText(const QString &text)
{
    if (text.isEmpty()) {
        return text;
    }
    return QChar(0x2068) + text + QChar(0x2069);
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
