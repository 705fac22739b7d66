/*
 * Asks for the four-digit PIN that opens the locked till. Digits from the on-screen keypad and
 * from the keyboard listener go into one shared entry; the fourth digit starts the check by
 * itself, and the lock PIN notifier gives the answer. A match unlocks the app; a mismatch empties
 * the entry and shows an error until the next digit. After a change of entry or error, refresh()
 * brings the dots and the error line into step. Sizes follow the window height through one scale
 * factor, worked out again on each resize.
 */
#include "ui/signin/lock_screen.h"

#include "core/provider.h"
#include "data/branch/branch_store.h"
#include "data/lock/app_lock.h"
#include "data/lock/lock_pin.h"
#include "data/remote/api_client.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/pin_pad.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kPinLength = 4;
constexpr int kLockScreenDotSize = 18;
constexpr int kDotSpacing = 16;
constexpr int kDotFadeMs = 80;
// The dark keypad at full size.
constexpr PinPad::Metrics kLockPad{86, 86, 9, 9, 28};
constexpr int kLockScreenLogoHeight = 48;
constexpr int kNameSize = 26;
constexpr int kHeadingSize = 20;
constexpr int kLineSize = 14;
constexpr int kErrorLineHeight = 24;
constexpr int kLockScreenIconSize = 22;
constexpr int kMargin = 24;
constexpr int kSignOutArea = 56;
// The block's height at full size; smaller windows scale it down as a whole.
constexpr int kBlockHeight = kLockScreenLogoHeight + 12 + 34 + 16 + 28 + 6 + 20 + 20 + kLockScreenDotSize + 8 + kErrorLineHeight + 8 +
                             4 * (kLockPad.keyHeight + 2 * kLockPad.verticalGap);
constexpr qreal kMinScale = 0.5;

QLabel *centredLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

PinPad::Metrics scaled(PinPad::Metrics m, qreal s)
{
    return PinPad::Metrics{qRound(m.keyWidth * s), qRound(m.keyHeight * s), qRound(m.horizontalGap * s),
                           qRound(m.verticalGap * s), qRound(m.labelSize * s)};
}
} // namespace

LockScreen::LockScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("lock_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#lock_screen { background: %1; }").arg(palette::secondary.name()));

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin / 2);
    column->addStretch(1);

    block_ = new QWidget(content);
    blockLayout_ = new QVBoxLayout(block_);
    blockLayout_->setContentsMargins(0, 0, 0, 0);
    // The layout adds no spacing of its own: the gaps are the addSpacing() calls below. Their
    // values are written out again in kBlockHeight, so a gap changed here must be changed there
    // too, or the scale is worked out from a wrong height.
    blockLayout_->setSpacing(0);
    column->addWidget(block_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    logo_ = new QSvgWidget(assetPath(QStringLiteral("assets/logo-dark.svg")), block_);
    blockLayout_->addWidget(logo_, 0, Qt::AlignHCenter);
    blockLayout_->addSpacing(12);

    name_ = centredLabel(block_);
    name_->setText(QStringLiteral("Corvane")); // the product name is not translated
    blockLayout_->addWidget(name_);
    blockLayout_->addSpacing(16);

    auto *headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addStretch();
    lockIcon_ = new QLabel(block_);
    headingRow->addWidget(lockIcon_);
    heading_ = centredLabel(block_);
    heading_->setObjectName(QStringLiteral("lock_heading"));
    headingRow->addWidget(heading_);
    headingRow->addStretch();
    blockLayout_->addLayout(headingRow);
    blockLayout_->addSpacing(6);

    line_ = centredLabel(block_);
    blockLayout_->addWidget(line_);
    blockLayout_->addSpacing(20);

    dots_ = new PinDots(PinDots::Style{kLockScreenDotSize, kDotSpacing, palette::primary, QColor(255, 255, 255, 90), palette::error,
                                       kDotFadeMs},
                        block_);
    blockLayout_->addWidget(dots_, 0, Qt::AlignHCenter);
    blockLayout_->addSpacing(8);

    // One line of fixed height, so that the keypad does not move when an error shows.
    errorLine_ = centredLabel(block_);
    errorLine_->setObjectName(QStringLiteral("lock_error"));
    errorLine_->setFixedHeight(kErrorLineHeight);
    blockLayout_->addWidget(errorLine_);
    blockLayout_->addSpacing(8);

    pad_ = new PinPad([this](QString d) { onDigit(d); }, [this] { onBackspace(); }, true, kLockPad, block_);
    blockLayout_->addWidget(pad_, 0, Qt::AlignHCenter);

    signOut_ = new QPushButton(content);
    signOut_->setObjectName(QStringLiteral("lock_sign_out"));
    signOut_->setFocusPolicy(Qt::NoFocus);
    signOut_->setCursor(Qt::PointingHandCursor);
    signOut_->setIcon(appIcon(QStringLiteral("logout"), QColor(255, 255, 255, 220)));
    signOut_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 8px 16px;"
                                           " color: rgba(255,255,255,220); font-weight: 600; }"
                                           " QPushButton:pressed { background: rgba(255,255,255,30); }"));
    connect(signOut_, &QPushButton::clicked, this, &LockScreen::signOut);
    column->addWidget(signOut_, 0, Qt::AlignHCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The block is scaled down in small windows instead of making the window larger.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(new PinKeyboardListener([this](QString d) { onDigit(d); }, [this] { onBackspace(); },
                                              [this] { onSubmit(); }, content, this));

    // Keeps the PIN of the signed-in account loaded while the screen is shown.
    container_.listen(lockPinProvider, this, [](const std::optional<QString> &) {});
    container_.read(lockPinProvider);

    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    applyScale();
}

void LockScreen::retranslate(const AppLocalizations &l10n)
{
    l10n_ = l10n;
    heading_->setText(l10n.t(QStringLiteral("Locked")));
    line_->setText(l10n.t(QStringLiteral("Enter your PIN to unlock")));
    signOut_->setText(l10n.t(QStringLiteral("Sign out")));
    pad_->retranslate(l10n);
    // The error is kept as translated text, so a change of language has to replace it. There is
    // only one message to choose from, and an unset error must stay unset.
    if (error_) {
        error_ = l10n.t(QStringLiteral("Incorrect PIN"));
    }
    refresh();
}

void LockScreen::onDigit(const QString &digit)
{
    // Digits beyond the fourth are dropped, and so is a digit that arrives while a check runs, so
    // the entry being verified cannot grow.
    if (checking_ || entry_.size() >= kPinLength) {
        return;
    }
    entry_ += digit;
    error_.reset();
    refresh();
    if (entry_.size() == kPinLength) {
        verify();
    }
}

void LockScreen::onBackspace()
{
    if (!entry_.isEmpty()) {
        entry_.chop(1); // the error stays shown
        refresh();
    }
}

// The fourth digit already starts the check, so Enter matters when a full entry is still there,
// for instance after verify() ended with an exception. With fewer digits it does nothing.
void LockScreen::onSubmit()
{
    if (entry_.size() == kPinLength) {
        verify();
    }
}

void LockScreen::verify()
{
    if (checking_) {
        return;
    }
    checking_ = true;
    bool match = false;
    try {
        match = container_.notifier(lockPinProvider).verify(entry_);
    } catch (...) {
        // The flag must be dropped before the exception leaves, or every later digit and check
        // would be turned away. The entry stays as typed.
        checking_ = false;
        throw;
    }
    checking_ = false;
    if (match) {
        container_.notifier(appLockedProvider).unlock(); // the root gate replaces this screen
        return;
    }
    dots_->shake();
    error_ = l10n_.t(QStringLiteral("Incorrect PIN"));
    entry_.clear();
    refresh();
    // Sent after refresh(), which gives the error line its new text and accessible name; sent
    // earlier, a screen reader could read out the old ones.
    QAccessibleEvent announce(errorLine_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

void LockScreen::signOut()
{
    // The token goes first, so the root gate moves straight to sign-in instead of passing
    // through the branch gate on the way. The tenant code, the saved accounts and the PIN files
    // stay.
    ProviderContainer &c = container_;
    // The calls go through the local reference and do not touch a member of this screen, which
    // matters if a provider change makes the root gate take the screen down.
    c.notifier(authTokenProvider).clear();
    c.notifier(appLockedProvider).unlock();
    c.notifier(selectedBranchProvider).clear();
    c.notifier(authIdentifierProvider).clear();
}

void LockScreen::refresh()
{
    dots_->setError(error_.has_value());
    dots_->setCount(int(entry_.size()));
    errorLine_->setText(error_.value_or(QString()));
    errorLine_->setAccessibleName(error_.value_or(QString()));
}

QSize LockScreen::minimumSizeHint() const
{
    // Lets the window become smaller than the content asks for; applyScale() then shrinks the
    // block.
    return QSize(0, 0);
}

void LockScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyScale();
}

void LockScreen::applyScale()
{
    const int available = height() - 2 * kMargin - kSignOutArea;
    // The full block is 658 px high: 242 for the rows and gaps above the keypad and 4 * 104 for
    // the key rows. At a window height of 600, 600 - 48 - 56 leaves 496, so the scale is about
    // 0.75; from 762 px on it is held at 1.0.
    const qreal scale = qBound(kMinScale, qreal(available) / kBlockHeight, 1.0);
    // Style sheets and pixmaps are rebuilt only when the scale changes. scale_ starts at 0 and a
    // scale is at least 0.5, so the first call gets through.
    if (qFuzzyCompare(scale, scale_)) {
        return;
    }
    scale_ = scale;
    const int logoHeight = qRound(kLockScreenLogoHeight * scale);
    logo_->setFixedSize(logoHeight * 240 / 64, logoHeight);
    name_->setStyleSheet(QStringLiteral("color: white; font-size: %1px; font-weight: 800;").arg(qRound(kNameSize * scale)));
    heading_->setStyleSheet(
        QStringLiteral("color: white; font-size: %1px; font-weight: 700;").arg(qRound(kHeadingSize * scale)));
    line_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180); font-size: %1px;").arg(qRound(kLineSize * scale)));
    errorLine_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                                  .arg(palette::error.lighter(130).name())
                                  .arg(qRound(kLineSize * scale)));
    const int iconSize = qRound(kLockScreenIconSize * scale);
    lockIcon_->setPixmap(appIcon(QStringLiteral("lock"), Qt::white).pixmap(iconSize, iconSize));
    pad_->setMetrics(scaled(kLockPad, scale));
}

} // namespace corvane
