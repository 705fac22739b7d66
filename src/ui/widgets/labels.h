#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <optional>

class QFrame;
class QIcon;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace corvane {

// A label that remembers its height for the last few widths while its text, font and layout
// settings stay the same. Layouts ask a wrapped label for its height at a width many times while
// a screen is laid out (each box and the scroll area around it ask again), and each answer lays
// the whole text out anew.
class TextLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;

private:
    // What the height depends on besides the width.
    struct Shape {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool wrap = false;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        int minimumWidth = 0;
        int maximumWidth = 0;
        QMargins contents;
        bool operator==(const Shape &) const = default;
    };
    static constexpr int kRemembered = 4;
    mutable Shape shape_;
    mutable int widths_[kRemembered] = {-1, -1, -1, -1};
    mutable int heights_[kRemembered] = {};
    mutable int next_ = 0;
};

// A label of one line of plain text, never wrapped, that measures its text once. QLabel lays a
// text out three times for its size hints (its natural width, its one-line height, its width at
// no width at all), which for an unwrapped plain text are one measure; a page of list rows spent
// a third of its time there. The hints are those QLabel would give.
class OneLineLabel : public TextLabel {
public:
    using TextLabel::TextLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    struct Measured {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        int margin = 0;
        QMargins contents;
        QSize minimum;
        bool operator==(const Measured &) const = default;
    };
    mutable std::optional<Measured> measured_;
    mutable QSize hint_;
};

// A label that shows its text as given (never as rich text), wrapped unless `wrap` is false.
QLabel *plainLabel(QWidget *parent, bool wrap = true);

// A tooltip that shows `text` as given: text that Qt would take for rich text (a name such as
// "<b>x</b>") is escaped inside a rich-text frame, so its characters show as typed.
QString plainToolTip(const QString &text);

// A label of exactly `size` x `size` showing `icon`.
QLabel *iconLabel(const QIcon &icon, int size, QWidget *parent);

// A message line under a field (an amount's error) that keeps the room of `sample` (one of its
// messages, in the page's language: an Arabic line stands taller than a Latin one) while it is
// hidden: what stands under it, a dialog's buttons, does not move when it shows.
void keepLineRoom(QLabel *label, const QString &sample);

// The start of the line in `widget`'s reading direction, whatever the text's own direction: Qt
// aligns a label by its text, so a Latin name in an Arabic page would stand at the left.
// The label keeps this alignment when its direction changes later (a label made before its page
// turned right to left, or moved into another page).
void alignToLineStart(QLabel *label);

// The end of the line in `widget`'s reading direction, whatever the text's own direction (an
// amount at the trailing edge of its row: the right in English, the left in Arabic).
void alignToLineEnd(QLabel *label);

// A field whose text starts at the start of the line in its reading direction, whatever the
// direction of what is typed: in Arabic the cursor of the empty field stands on the side of its
// placeholder, and a Latin word is typed from the right. Kept when the direction changes.
void typeFromLineStart(QLineEdit *field);
void typeFromLineStart(QPlainTextEdit *field);
// The same for every text field of the application that keeps Qt's own alignment and its
// window's direction, once it is polished: Qt sets an empty field's cursor and a field's text by
// the direction of what is typed (a search field's cursor at the left beside a right-hand Arabic
// placeholder; an amount at the far left, away from its currency at the right). Fields aligned
// on purpose, or turned left to right for their own text (a phone number), are left alone.
// Installs the application-wide rule once; later calls do nothing.
void installReadingDirectionFields();

// Every text label under `root` aligned at the start or the end of its line (as its alignment
// says: leading or trailing) by the reading direction rather than by its text's own direction:
// a Latin name, an amount or a date in an Arabic page stands beside its caption. Centred labels,
// pictures and labels already absolutely aligned are left as they are.
void alignLabelsToReadingDirection(QWidget *root);

// The reading direction of `text` itself: that of most of its letters, so that an Arabic
// sentence opening on a Latin word ("JPG أو PNG …") reads right to left; on a tie, that of its
// first letter. None when it has no letter.
std::optional<Qt::LayoutDirection> textDirectionOf(const QString &text);
// `label` shows `text` laid out in the text's own direction (textDirectionOf), whatever its first
// letter, at the start of the page's line. Qt lays a plain label's text out in the direction of
// its first strong letter alone: an Arabic help line that opens on "JPG" would read left to right
// with its Arabic words in the wrong order.
void setTextInItsDirection(QLabel *label, const QString &text);
// `text` as one unit of its own direction inside a text of the other (first-strong isolate ...
// pop directional isolate): a date or an amount after Arabic words keeps its own order.
QString isolatedText(const QString &text);

// A one-pixel line across its parent, in the palette's outline colour.
QFrame *divider(QWidget *parent);

} // namespace corvane
