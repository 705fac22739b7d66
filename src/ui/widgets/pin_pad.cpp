/*
 * Turns taps and hardware keys into PIN entry and draws how far that entry has come. PinPad and
 * PinKeyboardListener both report a digit or a deletion through callbacks and store no PIN
 * themselves; the owner keeps the digits and passes their number to PinDots::setCount. Keypad keys
 * refuse the keyboard focus, so it stays with the listener, which matters because Enter submits
 * only from there. The listener also looks for a PinDots among its descendants, to draw the focus
 * ring around it. PinDots passes the count and the error flag to its four dots and shakes by
 * shifting its layout margins.
 */
#include "ui/widgets/pin_pad.h"

#include "ui/format/digits.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace corvane {

namespace {
constexpr int kShakeMs = 260;
constexpr qreal kShakeAmplitude = 7.0;
constexpr qreal kShakeSwings = 3.0; // sin(3πt): one and a half swings

} // namespace

std::optional<QChar> pinDigitOf(const QString &text)
{
    // Text of no characters (a bare Shift) or of several is no digit; the size test also keeps
    // at(0) within range.
    if (text.size() != 1) {
        return std::nullopt;
    }
    return asciiDigit(text.at(0));
}

// --- PinKey -----------------------------------------------------------------------------------

PinKey::PinKey(const QString &label, bool dark, QWidget *parent) : QAbstractButton(parent), dark_(dark)
{
    setText(label);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // PinPad::key() finds keys by these names, so the prefix must match there. The delete key gets
    // its accessible name later, from PinPad::retranslate.
    setObjectName(label.isEmpty() ? QStringLiteral("pin_key_delete") : QStringLiteral("pin_key_") + label);
    if (!label.isEmpty()) {
        setAccessibleName(label);
    }
}

void PinKey::setMetrics(int width, int height, int labelSize)
{
    width_ = width;
    height_ = height;
    labelSize_ = labelSize;
    setFixedSize(width, height);
    update();
}

QSize PinKey::sizeHint() const
{
    return QSize(width_, height_);
}

void PinKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle takes the shorter side and is centred on the longer: a 74 by 64 key gets a 64
    // pixel circle starting 5 pixels from the left.
    const qreal diameter = qMin(width(), height());
    const QRectF circle((width() - diameter) / 2.0, (height() - diameter) / 2.0, diameter, diameter);
    const QColor ink = dark_ ? QColor(Qt::white) : palette::onSurface;
    const bool isDelete = text().isEmpty();
    const bool pressed = isDown();

    QColor fill;
    if (isDelete) {
        fill = pressed ? withAlpha(ink, dark_ ? 0.22 : 0.14) : QColor(Qt::transparent);
    } else {
        fill = withAlpha(ink, pressed ? (dark_ ? 0.26 : 0.16) : (dark_ ? 0.10 : 0.05));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);

    if (isDelete) {
        const int size = labelSize_;
        const QPixmap icon = appIcon(QStringLiteral("backspace"), ink).pixmap(size, size);
        // Mirrored in right-to-left layouts, where the key stands at the left.
        const QImage image = layoutDirection() == Qt::RightToLeft ? icon.toImage().mirrored(true, false) : icon.toImage();
        painter.drawImage(QRectF(circle.center().x() - size / 2.0, circle.center().y() - size / 2.0, size, size), image);
        return;
    }
    // The pixel size comes from the metrics, so labels scale with the keys and not with the
    // application's font size.
    QFont font = this->font();
    font.setPixelSize(labelSize_);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(circle, Qt::AlignCenter, text());
}

// --- PinPad -----------------------------------------------------------------------------------

PinPad::PinPad(std::function<void(QString)> onDigit, std::function<void()> onDelete, bool dark, Metrics metrics,
               QWidget *parent)
    : QWidget(parent), metrics_(metrics), grid_(new QGridLayout(this)), blank_(new QWidget(this))
{
    setObjectName(QStringLiteral("pin_pad"));
    // Rows follow the reading direction like every row of the window: in Arabic the 1 stands at
    // the right and the last key of the bottom row at the left.
    grid_->setContentsMargins(0, 0, 0, 0);
    const QString labels = QStringLiteral("123456789");
    // Row and column come from the index: "6" has i = 5, so row 5 / 3 = 1 and column 5 % 3 = 2.
    // Each lambda copies its digit and the callback, as the loop variable is gone by the time of a
    // click.
    for (int i = 0; i < labels.size(); ++i) {
        const QString digit(labels.at(i));
        auto *key = new PinKey(digit, dark, this);
        connect(key, &QAbstractButton::clicked, this, [onDigit, digit] { onDigit(digit); });
        grid_->addWidget(key, i / 3, i % 3, Qt::AlignCenter);
    }
    // An empty widget of a key's size holds the first cell of the bottom row, so that 0 stands
    // under the 8.
    grid_->addWidget(blank_, 3, 0, Qt::AlignCenter);
    auto *zero = new PinKey(QStringLiteral("0"), dark, this);
    connect(zero, &QAbstractButton::clicked, this, [onDigit] { onDigit(QStringLiteral("0")); });
    grid_->addWidget(zero, 3, 1, Qt::AlignCenter);
    auto *remove = new PinKey(QString(), dark, this);
    connect(remove, &QAbstractButton::clicked, this, [onDelete] { onDelete(); });
    grid_->addWidget(remove, 3, 2, Qt::AlignCenter);
    // These two calls come after all the keys exist: setMetrics sizes the keys it finds as
    // children, and retranslate uses the delete key without a null check.
    setMetrics(metrics);
    retranslate(AppLocalizations::current());
}

void PinPad::setMetrics(Metrics metrics)
{
    metrics_ = metrics;
    // Each gap counts on both sides of a key, so neighbours stand two gaps apart and the outer
    // edge keeps one. With kDialogPinPad the width is 3 * 74 + 2 * 12 + 2 * 6 = 258 and the height
    // 4 * 64 + 3 * 10 + 2 * 5 = 296.
    grid_->setHorizontalSpacing(2 * metrics.horizontalGap);
    grid_->setVerticalSpacing(2 * metrics.verticalGap);
    grid_->setContentsMargins(metrics.horizontalGap, metrics.verticalGap, metrics.horizontalGap, metrics.verticalGap);
    for (PinKey *key : findChildren<PinKey *>()) {
        key->setMetrics(metrics.keyWidth, metrics.keyHeight, metrics.labelSize);
    }
    blank_->setFixedSize(metrics.keyWidth, metrics.keyHeight);
}

PinKey *PinPad::key(const QString &name) const
{
    // Null when no key has that name, for example for "10".
    return findChild<PinKey *>(QStringLiteral("pin_key_") + name);
}

void PinPad::retranslate(const AppLocalizations &l10n)
{
    const QString label = l10n.t(QStringLiteral("Delete last digit"));
    key(QStringLiteral("delete"))->setAccessibleName(label);
    key(QStringLiteral("delete"))->setToolTip(label);
}

// --- PinKeyboardListener ----------------------------------------------------------------------

PinKeyboardListener::PinKeyboardListener(std::function<void(QString)> onDigit, std::function<void()> onDelete,
                                         std::function<void()> onSubmit, QWidget *child, QWidget *parent)
    : QWidget(parent), onDigit_(std::move(onDigit)), onDelete_(std::move(onDelete)), onSubmit_(std::move(onSubmit))
{
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void PinKeyboardListener::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Taken again at every show, so typing works without a click first.
    setFocus(Qt::OtherFocusReason);
}

void PinKeyboardListener::paintEvent(QPaintEvent *)
{
    const PinDots *dots = findChild<PinDots *>();
    // The ring tells the user that typing lands here, so it is drawn only with the focus and with
    // visible dots. QWidget repaints itself when the focus comes or goes, which makes the ring
    // appear and vanish.
    if (!hasFocus() || !dots || !dots->isVisible()) {
        return;
    }
    const QRect around = QRect(dots->mapTo(this, QPoint(0, 0)), dots->size()).adjusted(-12, -6, 12, 6);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::secondary, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 pixel pen is centred on the outline; the inset of 1 keeps the whole stroke inside the
    // rectangle. A radius of half the height rounds the ends fully.
    painter.drawRoundedRect(QRectF(around).adjusted(1, 1, -1, -1), around.height() / 2.0, around.height() / 2.0);
}

void PinKeyboardListener::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Backspace) {
        event->accept();
        onDelete_();
        return;
    }
    if (onSubmit_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // A key press that a focused child ignores also climbs up to here. Enter then must not
        // submit, so it counts only when the listener itself has the focus; digits and Backspace
        // work in both cases.
        if (window()->focusWidget() == this) {
            event->accept();
            onSubmit_();
            return;
        }
    }
    if (const auto digit = pinDigitOf(event->text())) {
        event->accept();
        onDigit_(QString(*digit));
        return;
    }
    // An ignored event goes on to the parent, which keeps Escape and the like working in a
    // surrounding dialog.
    event->ignore();
}

// --- PinDots ----------------------------------------------------------------------------------

namespace {

// One dot. level_ is how far it is filled, from 0 (hollow) to 1 (full), and follows filled_ at
// once or through the fade.
class PinDot : public QWidget {
public:
    PinDot(const PinDots::Style &style, QWidget *parent) : QWidget(parent), style_(style)
    {
        setFixedSize(style.size, style.size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(style.fadeMs);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            level_ = v.toReal();
            update();
        });
    }

    void setState(bool filled, bool error)
    {
        error_ = error;
        if (filled != filled_) {
            filled_ = filled;
            const qreal target = filled ? 1.0 : 0.0;
            // A fade starts from the present level, so a digit deleted halfway through filling
            // fades back without a jump. A hidden dot, or a style with no fade time, takes its
            // final level directly.
            if (style_.fadeMs > 0 && isVisible()) {
                fade_->stop();
                fade_->setStartValue(level_);
                fade_->setEndValue(target);
                fade_->start();
            } else {
                level_ = target;
            }
        }
        update();
    }
    bool filled() const { return filled_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the ring's pen, which reaches 0.8 pixels beyond its outline.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (level_ > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(style_.filled, level_));
            painter.drawEllipse(box);
        }
        if (level_ < 1 || style_.ringWhenFilled) {
            QColor ring = error_ ? style_.errorRing : style_.ring;
            // Ring and filling cross-fade: at level 0.25 the filling has a quarter of its opacity
            // and the ring three quarters. With ringWhenFilled the ring stays at full strength.
            ring.setAlphaF(ring.alphaF() * (style_.ringWhenFilled ? 1.0 : 1.0 - level_));
            painter.setPen(QPen(ring, 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box);
        }
    }

private:
    PinDots::Style style_;
    QVariantAnimation *fade_;
    bool filled_ = false;
    bool error_ = false;
    qreal level_ = 0.0;
};

} // namespace

PinDots::PinDots(Style style, QWidget *parent)
    : QWidget(parent), style_(style), row_(new QHBoxLayout(this)), shake_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("pin_dots"));
    row_->setSpacing(style.spacing);
    for (int i = 0; i < kLength; ++i) {
        auto *dot = new PinDot(style, this);
        dot->setObjectName(QStringLiteral("pin-dot-") + QString::number(i));
        row_->addWidget(dot);
    }
    place(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("PIN"));
    setAccessibleDescription(QStringLiteral("0/%1").arg(kLength));

    shake_->setDuration(kShakeMs);
    shake_->setStartValue(0.0);
    shake_->setEndValue(1.0);
    connect(shake_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const qreal t = v.toReal();
        // The factor (1 - t) damps the swing to rest at the centre. At t = 1/6 the sine is 1 and
        // the offset 7 * 5/6, about 5.8 pixels.
        place(std::sin(kShakeSwings * std::numbers::pi * t) * kShakeAmplitude * (1.0 - t));
    });
    connect(shake_, &QVariantAnimation::finished, this, [this] { place(0); });
}

void PinDots::place(qreal offset)
{
    // Moves the dots by taking from one margin what the other gains. The two always add up to 14
    // pixels, so the row keeps its width and nothing around it moves: a shift of 6 gives margins
    // of 13 and 1.
    const int shift = qRound(offset);
    const int margin = qCeil(kShakeAmplitude);
    row_->setContentsMargins(margin + shift, 0, margin - shift, 0);
}

void PinDots::setCount(int count)
{
    // Counts outside the range are clamped: -1 shows no dot filled, 9 shows four.
    count_ = qBound(0, count, kLength);
    for (int i = 0; i < kLength; ++i) {
        // The cast relies on the row holding nothing but the kLength dots added in the
        // constructor.
        static_cast<PinDot *>(row_->itemAt(i)->widget())->setState(i < count_, error_);
    }
    setAccessibleDescription(QStringLiteral("%1/%2").arg(count_).arg(kLength));
}

void PinDots::setError(bool error)
{
    error_ = error;
    // Setting the same count again hands the new error flag to each dot without starting a fade.
    // The flag outlasts later counts until setError(false).
    setCount(count_);
}

void PinDots::shake()
{
    // start() does nothing on a running animation, so a second shake during the first needs the
    // stop.
    shake_->stop();
    shake_->start(); // from its beginning
}

bool PinDots::isShaking() const
{
    return shake_->state() == QAbstractAnimation::Running;
}

} // namespace corvane
