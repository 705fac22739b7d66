/*
 * Builds a numeric keypad of self-painted keys and passes each click on through one of three
 * callbacks; it keeps no typed digits itself. The keys are found again by object name, which is
 * how the enter key is switched on and the icon keys get their words. A new keypad starts at full
 * size with enter disabled, and its icon keys have no tooltip or accessible name until retranslate
 * is called.
 */
#include "ui/signin/pos_keypad.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/pin_pad.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>

namespace corvane {

namespace {
constexpr int kPosKeypadKeyHeight = 60;
constexpr int kCompactKeyHeight = 56;
constexpr int kPosKeypadKeyGap = 10;
constexpr int kCompactKeyGap = 8;
constexpr int kKeyRadius = 12;
constexpr qreal kDimmedOpacity = 0.45;
constexpr int kDimMs = 140;
} // namespace

namespace {

// Has no Q_OBJECT, so the lookups below search for QAbstractButton rather than for this type.
class PosKey : public QAbstractButton {
public:
    enum class Kind { digit, backspace, enter };
    PosKey(Kind kind, const QString &label, QWidget *parent) : QAbstractButton(parent), kind_(kind)
    {
        setText(label);
        // Clicking a key leaves the keyboard focus where it was, and Tab skips the keypad.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A digit is its own name in every language; the icon keys get a translated one in
        // retranslate.
        if (kind == Kind::digit) {
            setAccessibleName(label);
        }
    }
    // The height is the one fixed by setCompact. The width is just a starting point, since the
    // columns stretch.
    QSize sizeHint() const override { return QSize(72, height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards on each side, so the 1 px outline, centred on the path, is not cut
        // off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool enabled = isEnabled();
        QColor fill = kind_ == Kind::enter ? palette::primary : palette::surface;
        if (isDown()) {
            fill = kind_ == Kind::enter ? palette::primary.darker(115) : withAlpha(palette::primary, 0.12);
        }
        // Checked after the pressed state so that the disabled fill wins over it.
        if (!enabled) {
            fill = kind_ == Kind::enter ? withAlpha(palette::primary, 0.35) : palette::idleKey;
        }
        painter.setPen(kind_ == Kind::enter ? Qt::NoPen : QPen(palette::outline, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, kKeyRadius, kKeyRadius);

        const int icon = 24;
        const QRect iconRect((width() - icon) / 2, (height() - icon) / 2, icon, icon);
        if (kind_ == Kind::digit) {
            QFont font = this->font();
            font.setPixelSize(26);
            font.setWeight(QFont::Bold);
            painter.setFont(font);
            painter.setPen(enabled ? palette::onSurface : palette::secondaryText);
            painter.drawText(rect(), Qt::AlignCenter, text());
        } else if (kind_ == Kind::backspace) {
            QImage image = appIcon(QStringLiteral("backspace"), enabled ? palette::onSurface : palette::secondaryText)
                               .pixmap(icon, icon)
                               .toImage();
            // Flipped sideways for right-to-left, where the grid puts this key at the other end of
            // its row.
            if (layoutDirection() == Qt::RightToLeft) {
                image = image.mirrored(true, false);
            }
            painter.drawImage(iconRect, image);
        } else {
            QImage image = appIcon(QStringLiteral("login"), Qt::white).pixmap(icon, icon).toImage();
            if (layoutDirection() == Qt::RightToLeft) {
                image = image.mirrored(true, false);
            }
            painter.drawImage(iconRect, image);
        }
    }

private:
    Kind kind_;
};

} // namespace

// `fade_` animates the "opacity" property of `opacity_`, so the effect must be initialised first,
// and members initialise in the order they are declared. Each key's connection holds its own copy
// of the callback it runs.
PosKeypad::PosKeypad(std::function<void(QString)> onDigit, std::function<void()> onBackspace,
                     std::function<void()> onEnter, QWidget *parent)
    : QWidget(parent), opacity_(new QGraphicsOpacityEffect(this)), fade_(new QPropertyAnimation(opacity_, "opacity", this)),
      grid_(new QGridLayout(this))
{
    setObjectName(QStringLiteral("pos_keypad"));
    // Rows follow the reading direction like every row of the window: in Arabic the 1 stands at
    // the right and the last key of the bottom row at the left.
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
    fade_->setDuration(kDimMs);
    grid_->setContentsMargins(0, 0, 0, 0);
    const QString digits = QStringLiteral("123456789");
    for (int i = 0; i < digits.size(); ++i) {
        const QString digit(digits.at(i));
        auto *key = new PosKey(PosKey::Kind::digit, digit, this);
        key->setObjectName(QStringLiteral("pos_key_") + digit);
        connect(key, &QAbstractButton::clicked, this, [onDigit, digit] { onDigit(digit); });
        // Three to a row: the 6 is at index 5, so it lands in row 1, column 2.
        grid_->addWidget(key, i / 3, i % 3);
    }
    auto *backspace = new PosKey(PosKey::Kind::backspace, QString(), this);
    backspace->setObjectName(QStringLiteral("pos_key_backspace"));
    connect(backspace, &QAbstractButton::clicked, this, [onBackspace] { onBackspace(); });
    grid_->addWidget(backspace, 3, 0);
    auto *zero = new PosKey(PosKey::Kind::digit, QStringLiteral("0"), this);
    zero->setObjectName(QStringLiteral("pos_key_0"));
    connect(zero, &QAbstractButton::clicked, this, [onDigit] { onDigit(QStringLiteral("0")); });
    grid_->addWidget(zero, 3, 1);
    auto *enter = new PosKey(PosKey::Kind::enter, QString(), this);
    enter->setObjectName(QStringLiteral("pos_key_enter"));
    connect(enter, &QAbstractButton::clicked, this, [onEnter] { onEnter(); });
    grid_->addWidget(enter, 3, 2);
    for (int column = 0; column < 3; ++column) {
        grid_->setColumnStretch(column, 1);
    }
    // Both calls work on existing child keys, so they must come after the whole grid is filled.
    setCompact(false);
    setEnterEnabled(false);
}

// Takes the part of the object name after the prefix, such as "7" or "enter", and gives null when
// no key matches. The callers here use the result unchecked, so renaming a key in the constructor
// means changing them too.
QAbstractButton *PosKeypad::key(const QString &name) const
{
    return findChild<QAbstractButton *>(QStringLiteral("pos_key_") + name);
}

// With no margins, the four rows and three gaps need 4 × 60 + 3 × 10 = 270 px at full size and 4 ×
// 56 + 3 × 8 = 248 px when compact.
void PosKeypad::setCompact(bool compact)
{
    compact_ = compact;
    const int gap = compact ? kCompactKeyGap : kPosKeypadKeyGap;
    grid_->setSpacing(gap);
    for (auto *key : findChildren<QAbstractButton *>()) {
        key->setFixedHeight(compact ? kCompactKeyHeight : kPosKeypadKeyHeight);
    }
}

void PosKeypad::setEnterEnabled(bool enabled)
{
    key(QStringLiteral("enter"))->setEnabled(enabled);
}

// Blocks the mouse without disabling the keys, so they keep their enabled colours under the fade
// and a click() made from code still runs its callback. Repeating the current state returns early
// and does not restart a running fade.
void PosKeypad::setDimmed(bool dimmed)
{
    if (dimmed == dimmed_) {
        return;
    }
    dimmed_ = dimmed;
    setAttribute(Qt::WA_TransparentForMouseEvents, dimmed);
    for (auto *key : findChildren<QAbstractButton *>()) {
        key->setAttribute(Qt::WA_TransparentForMouseEvents, dimmed);
    }
    fade_->stop();
    // Starts from the opacity reached so far, so a change of mind halfway does not jump: undimming
    // at 0.7 runs from 0.7 to 1.0.
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(dimmed ? kDimmedOpacity : 1.0);
    fade_->start();
}

void PosKeypad::retranslate(const AppLocalizations &l10n)
{
    key(QStringLiteral("enter"))->setToolTip(l10n.t(QStringLiteral("Enter Corvane")));
    key(QStringLiteral("enter"))->setAccessibleName(l10n.t(QStringLiteral("Enter Corvane")));
    key(QStringLiteral("backspace"))->setToolTip(l10n.t(QStringLiteral("Backspace")));
    key(QStringLiteral("backspace"))->setAccessibleName(l10n.t(QStringLiteral("Backspace")));
}

} // namespace corvane
