/*
 * Supplies the pieces a sign-in window is put together from: a logo, a restaurant button, account
 * tiles, a keypad and two dialogs. The chip, tiles and keys paint themselves; text and state come
 * in through constructors and setters, and actions go out as clicks or callbacks, so none of them
 * signs anyone in. Positions are worked out for left-to-right and mirrored where the reading
 * direction asks for it. The dialogs are run by coroutines, which open them, wait without blocking
 * the event loop, copy the answer out and then delete the dialog; an empty result means no PIN or
 * no answer.
 */
#include "ui/signin/login_parts.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/pin_pad.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kLogoHeight = 72;
constexpr int kProductLogoWidth = kLogoHeight * 240 / 64;
constexpr int kMaxLogoWidth = 320;

constexpr int kChipHeight = 36;
constexpr int kChipPadding = 14;
constexpr int kChipIcon = 18;
constexpr int kChipGap = 8;
constexpr int kChipMaxWidth = 320;

constexpr int kFlatAvatar = 48;
constexpr int kUprightAvatar = 54;
constexpr int kFlatMinHeight = 76;
constexpr int kUprightMinHeight = 150;
constexpr int kTilePadding = 14;
constexpr int kTileRadius = 12;
constexpr int kRemoveSize = 32;

constexpr int kKeyHeight = 60;
constexpr int kCompactKeyHeight = 56;
constexpr int kKeyGap = 10;
constexpr int kCompactKeyGap = 8;
constexpr int kKeyRadius = 12;
constexpr qreal kDimmedOpacity = 0.45;
constexpr int kDimMs = 140;

constexpr int kPinLength = 4;
constexpr int kDialogDot = 14;
constexpr int kDialogDotSpacing = 12;
constexpr int kDialogWidth = 360;
constexpr int kErrorLineHeight = 22;

// Works on a copy, so the shared palette colour passed in stays as it is. `alpha` runs from 0.0,
// invisible, to 1.0, opaque.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}
} // namespace

// --- tenant logo -------------------------------------------------------------------------------

TenantLogoSource tenantLogoSource(const QString &logoData)
{
    // The kind comes only from the prefix, before any decoding; text without it, bare base64
    // included, counts as a bitmap. Whether the bytes really are an image is settled later, in
    // TenantLogo::setLogoData().
    const bool svg = logoData.startsWith(QLatin1String("data:image/svg"));
    QString text = logoData;
    if (text.startsWith(QLatin1String("data:")) && text.contains(QLatin1Char(','))) {
        // A data URL keeps its payload after the comma, and base64 has no comma of its own, so the
        // last one is the right one: "data:image/png;base64,QUJD" leaves "QUJD", the bytes ABC. A
        // data URL without a comma goes on whole and fails to decode at its colon.
        text = text.mid(text.lastIndexOf(QLatin1Char(',')) + 1);
    }
    if (text.isEmpty()) {
        return {};
    }
    // With the abort flag a foreign character makes decoding fail; without it Qt skips such
    // characters and returns wrong bytes. An SVG stored as percent-encoded text therefore gives
    // the default source, not a broken picture.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    return TenantLogoSource{svg ? TenantLogoSource::Kind::svg : TenantLogoSource::Kind::bitmap, *decoded};
}

TenantLogo::TenantLogo(QWidget *parent) : QWidget(parent), stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("tenant_logo"));
    setFixedHeight(kLogoHeight);
    auto *product = new QSvgWidget(assetPath(QStringLiteral("assets/logo.svg")), this);
    product->setFixedSize(kProductLogoWidth, kLogoHeight);
    // The product logo must be the first page: showProductLogo() finds it by index 0. It is never
    // removed, so the index holds while tenant pages come and go.
    stack_->addWidget(product);
    showProductLogo();
}

void TenantLogo::showProductLogo()
{
    stack_->setCurrentIndex(0);
    setFixedWidth(kProductLogoWidth);
    productLogo_ = true;
}

// Shows the tenant's logo, or the product logo if the text is empty, does not decode or is no
// readable image. Each path also sets this widget's own width to that of the picture, because the
// surrounding layout sees the widget and not the page inside it.
void TenantLogo::setLogoData(const QString &logoData)
{
    const TenantLogoSource source = tenantLogoSource(logoData);
    if (source.kind == TenantLogoSource::Kind::svg) {
        auto *svg = new QSvgWidget(this);
        svg->load(source.bytes);
        // The new picture is tested while it is still outside the stack, so a broken one can
        // simply be deleted and the page of the last good one is not touched.
        if (svg->renderer()->isValid()) {
            const QSizeF natural = svg->renderer()->defaultSize();
            // Width follows the picture's proportions at a height of 72: 200 x 100 gives 144,
            // while 1000 x 100 would give 720 and is held at 320. A picture without a height would
            // lead to a division by zero, so it gets a square.
            const int width = natural.height() > 0 ? qMin(kMaxLogoWidth, qRound(natural.width() * kLogoHeight / natural.height()))
                                                   : kLogoHeight;
            svg->setFixedSize(width, kLogoHeight);
            delete svg_;
            svg_ = svg;
            stack_->addWidget(svg);
            stack_->setCurrentWidget(svg);
            setFixedWidth(width);
            productLogo_ = false;
            return;
        }
        delete svg;
    } else if (source.kind == TenantLogoSource::Kind::bitmap) {
        QImage image;
        if (image.loadFromData(source.bytes)) {
            const QPixmap pixmap = QPixmap::fromImage(image.scaledToHeight(kLogoHeight, Qt::SmoothTransformation));
            if (!bitmap_) {
                bitmap_ = new QLabel(this);
                stack_->addWidget(bitmap_);
            }
            bitmap_->setPixmap(pixmap);
            const int width = qMin(kMaxLogoWidth, pixmap.width());
            bitmap_->setFixedSize(width, kLogoHeight);
            stack_->setCurrentWidget(bitmap_);
            setFixedWidth(width);
            productLogo_ = false;
            return;
        }
    }
    // Reached with no usable picture, so the logo of a tenant shown before does not stay up.
    showProductLogo();
}

// --- restaurant chip ---------------------------------------------------------------------------

RestaurantChip::RestaurantChip(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("restaurant_chip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint when the pointer enters or leaves, which the underMouse() test in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kChipHeight);
}

QSize RestaurantChip::sizeHint() const
{
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text()) + 2;
    // Padding, two icons and two gaps take 80 px: 2 * 14 + 2 * 18 + 2 * 8. A text 100 px wide gets
    // 2 px of slack and gives 182; a text wider than 240 px meets the cap of 320 and is shortened
    // when painted.
    const int width = 2 * kChipPadding + 2 * kChipIcon + 2 * kChipGap + textWidth;
    return QSize(qMin(width, kChipMaxWidth), kChipHeight);
}

void RestaurantChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bounds = rect();
    // Rectangles are written for left-to-right and mirrored here: in a chip 200 px wide the store
    // icon at x = 14 moves to x = 168 for Arabic.
    const auto visual = [&](const QRect &r) { return QStyle::visualRect(layoutDirection(), bounds, r); };
    QColor background = palette::surface;
    if (isEnabled() && (underMouse() || isDown())) {
        background = withAlpha(palette::primary, isDown() ? 0.14 : 0.07);
    }
    painter.setPen(QPen(palette::outline, 1));
    painter.setBrush(background);
    // Half a pixel inwards on each side puts the 1 px pen on whole pixels; half the height as
    // radius makes both ends round.
    painter.drawRoundedRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5), kChipHeight / 2.0, kChipHeight / 2.0);

    const int iconTop = (height() - kChipIcon) / 2;
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    appIcon(QStringLiteral("store")).paint(&painter, visual(QRect(kChipPadding, iconTop, kChipIcon, kChipIcon)),
                                           Qt::AlignCenter, mode);
    appIcon(QStringLiteral("unfold_more"), palette::secondaryText)
        .paint(&painter, visual(QRect(width() - kChipPadding - kChipIcon, iconTop, kChipIcon, kChipIcon)),
               Qt::AlignCenter, mode);
    const int textLeft = kChipPadding + kChipIcon + kChipGap;
    const int textWidth = qMax(0, width() - 2 * textLeft);
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(isEnabled() ? palette::secondary : palette::secondaryText);
    painter.drawText(visual(QRect(textLeft, 0, textWidth, height())),
                     QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter),
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textWidth));
}

// --- account tile ------------------------------------------------------------------------------

AccountCard::AccountCard(const QString &identifier, Shape shape, bool selected, QWidget *parent)
    : QAbstractButton(parent), identifier_(identifier), shape_(shape), selected_(selected)
{
    setObjectName(QStringLiteral("account_card"));
    setAccessibleName(identifier);
    // The selected tile is only a display: it takes neither focus nor mouse and has no remove
    // button. The resize and paint code test remove_ for this.
    setFocusPolicy(selected ? Qt::NoFocus : Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    if (!selected) {
        setCursor(Qt::PointingHandCursor);
        remove_ = new QToolButton(this);
        remove_->setObjectName(QStringLiteral("account_remove"));
        remove_->setAutoRaise(true);
        remove_->setCursor(Qt::PointingHandCursor);
        remove_->setFocusPolicy(Qt::TabFocus);
        remove_->setIcon(appIcon(QStringLiteral("person_remove"), palette::secondaryText));
        remove_->setIconSize(QSize(20, 20));
        remove_->setFixedSize(kRemoveSize, kRemoveSize);
    } else {
        setEnabled(true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(shape == Shape::upright ? kUprightMinHeight : kFlatMinHeight);
}

QString AccountCard::avatarLetter(const QString &identifier)
{
    if (identifier.isEmpty()) {
        return QStringLiteral("?");
    }
    // A character outside the basic plane takes two QChars, and cutting between them would leave
    // half a character. "anna" gives "A".
    const int length = identifier.at(0).isHighSurrogate() && identifier.size() > 1 ? 2 : 1;
    return identifier.left(length).toUpper();
}

void AccountCard::setHint(const QString &hint)
{
    hint_ = hint;
    update();
}

QSize AccountCard::sizeHint() const
{
    return QSize(shape_ == Shape::upright ? 160 : 320, shape_ == Shape::upright ? kUprightMinHeight : kFlatMinHeight);
}

QSize AccountCard::minimumSizeHint() const
{
    return QSize(120, minimumHeight());
}

void AccountCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (!remove_) {
        return;
    }
    // Flat tiles centre the button at the end of the row: at a width of 320 it starts at 278 and
    // ends 10 px before the edge. In Arabic the mirrored rectangle starts at 10. Upright tiles
    // have it in the top corner.
    const QRect logical = shape_ == Shape::upright
                              ? QRect(width() - kRemoveSize - 6, 6, kRemoveSize, kRemoveSize)
                              : QRect(width() - kRemoveSize - kTilePadding + 4, (height() - kRemoveSize) / 2, kRemoveSize,
                                      kRemoveSize);
    remove_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
}

void AccountCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bounds = rect();
    const Qt::LayoutDirection direction = layoutDirection();
    const auto visual = [&](const QRect &r) { return QStyle::visualRect(direction, bounds, r); };

    QColor background = palette::surface;
    QColor border = palette::outline;
    qreal borderWidth = 1.0;
    if (selected_) {
        background = withAlpha(palette::primary, 0.08);
        border = palette::primary;
        borderWidth = 2.0;
    } else if (isDown()) {
        background = withAlpha(palette::primary, 0.12);
    } else if (underMouse()) {
        background = withAlpha(palette::primary, 0.05);
        border = withAlpha(palette::primary, 0.6);
    }
    const QRectF frame = QRectF(bounds).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    painter.setPen(QPen(border, borderWidth));
    // The background can be a translucent tint, so the opaque surface goes down first; otherwise
    // whatever lies behind the tile would show through.
    painter.setBrush(palette::surface);
    painter.drawRoundedRect(frame, kTileRadius, kTileRadius);
    painter.setBrush(background);
    painter.drawRoundedRect(frame, kTileRadius, kTileRadius);

    const bool upright = shape_ == Shape::upright;
    const int avatar = upright ? kUprightAvatar : kFlatAvatar;
    QFont nameFont = font();
    nameFont.setWeight(QFont::Bold);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics hintMetrics(font());
    // Height of the text block, which is centred as a whole: a hint adds its own line and a 4 px
    // gap, so the name moves up to make room for it.
    const int lines = nameMetrics.height() + (hint_.isEmpty() ? 0 : 4 + hintMetrics.height());

    QRect avatarRect;
    QRect nameRect;
    int align = Qt::AlignHCenter | Qt::AlignVCenter;
    if (upright) {
        // At a height of 150 with 40 px of text, (150 - 54 - 12 - 40) / 2 puts the avatar at 22
        // and the name at 88. These rectangles are symmetric and need no mirroring.
        const int top = (height() - avatar - 12 - lines) / 2;
        avatarRect = QRect((width() - avatar) / 2, top, avatar, avatar);
        nameRect = QRect(kTilePadding, top + avatar + 12, width() - 2 * kTilePadding, nameMetrics.height());
    } else {
        avatarRect = visual(QRect(kTilePadding, (height() - avatar) / 2, avatar, avatar));
        const int left = kTilePadding + avatar + 14;
        // Keeps the name clear of the remove button: at a width of 320 the text starts at 76 and
        // gets 320 - 76 - 46 = 198 px, so it ends 4 px before the button at 278.
        const int right = remove_ ? kRemoveSize + kTilePadding : kTilePadding;
        nameRect = visual(QRect(left, (height() - lines) / 2, qMax(0, width() - left - right), nameMetrics.height()));
        align = QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(selected_ ? palette::primary : palette::secondary);
    painter.drawEllipse(avatarRect);
    QFont letterFont = font();
    letterFont.setPixelSize(avatar * 2 / 5);
    letterFont.setWeight(QFont::Bold);
    painter.setFont(letterFont);
    painter.setPen(Qt::white);
    painter.drawText(avatarRect, Qt::AlignCenter, avatarLetter(identifier_));

    painter.setFont(nameFont);
    painter.setPen(palette::onSurface);
    painter.drawText(nameRect, align, nameMetrics.elidedText(identifier_, Qt::ElideRight, nameRect.width()));
    if (!hint_.isEmpty()) {
        // Taken from the name's rectangle, which is already mirrored, so it must not be mirrored
        // again.
        QRect hintRect = nameRect.translated(0, nameMetrics.height() + 4);
        hintRect.setHeight(hintMetrics.height());
        painter.setFont(font());
        painter.setPen(palette::secondaryText);
        painter.drawText(hintRect, align, hintMetrics.elidedText(hint_, Qt::ElideRight, hintRect.width()));
    }
}

// --- PIN stage keypad --------------------------------------------------------------------------

namespace {

class PosKey : public QAbstractButton {
public:
    enum class Kind { digit, backspace, enter };
    PosKey(Kind kind, const QString &label, QWidget *parent) : QAbstractButton(parent), kind_(kind)
    {
        setText(label);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (kind == Kind::digit) {
            setAccessibleName(label);
        }
    }
    // The height is the one set by PosKeypad::setCompact(); only the width is a wish, since the
    // columns share the room equally.
    QSize sizeHint() const override { return QSize(72, height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool enabled = isEnabled();
        QColor fill = kind_ == Kind::enter ? palette::primary : palette::surface;
        if (isDown()) {
            fill = kind_ == Kind::enter ? palette::primary.darker(115) : withAlpha(palette::primary, 0.12);
        }
        if (!enabled) {
            fill = kind_ == Kind::enter ? withAlpha(palette::primary, 0.35) : QColor(0xF0, 0xF1, 0xF4);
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

// Members are built in the order of their declaration, so opacity_ has to stay declared ahead of
// fade_, which takes it as its target. The callbacks are copied into the connections of the keys
// and not kept as members.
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
        // Index 7, the digit 8, lands at 7 / 3 = row 2 and 7 % 3 = column 1. The bottom row, 3, is
        // filled by hand below.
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
    // These two look up the keys as children, so they can run only after the keys exist. Enter
    // starts disabled.
    setCompact(false);
    setEnterEnabled(false);
}

QAbstractButton *PosKeypad::key(const QString &name) const
{
    // Finds a key by the object name given in the constructor: a digit, "backspace" or "enter".
    // Another name gives null.
    return findChild<QAbstractButton *>(QStringLiteral("pos_key_") + name);
}

void PosKeypad::setCompact(bool compact)
{
    // Four rows and three gaps make 4 * 60 + 3 * 10 = 270 px, or 4 * 56 + 3 * 8 = 248 px when
    // compact.
    compact_ = compact;
    const int gap = compact ? kCompactKeyGap : kKeyGap;
    grid_->setSpacing(gap);
    for (auto *key : findChildren<QAbstractButton *>()) {
        key->setFixedHeight(compact ? kCompactKeyHeight : kKeyHeight);
    }
}

void PosKeypad::setEnterEnabled(bool enabled)
{
    key(QStringLiteral("enter"))->setEnabled(enabled);
}

void PosKeypad::setDimmed(bool dimmed)
{
    if (dimmed == dimmed_) {
        return;
    }
    dimmed_ = dimmed;
    // Dimmed keys stop answering the mouse but stay enabled, so they keep their normal colours and
    // the state set by setEnterEnabled(). They take no keyboard focus, so there is nothing to
    // block there.
    setAttribute(Qt::WA_TransparentForMouseEvents, dimmed);
    for (auto *key : findChildren<QAbstractButton *>()) {
        key->setAttribute(Qt::WA_TransparentForMouseEvents, dimmed);
    }
    fade_->stop();
    // Starts from the opacity on screen, so a change halfway does not jump: dimming interrupted at
    // 0.7 goes back from 0.7 to 1.0.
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

// --- quick-PIN dialog --------------------------------------------------------------------------

namespace {
// A dialog of fixed width whose texts wrap takes the height its layout needs at that width. A
// window is otherwise sized from its plain size hint, which can leave less than the keypad
// needs (Arabic lines are taller) and cut off its bottom row.
void fitHeightToWidth(QDialog *dialog)
{
    QLayout *layout = dialog->layout();
    // The width must be fixed and the texts set before this call, because the height is worked out
    // from both. It is only a minimum, and a layout without wrapping texts is left alone.
    if (layout && layout->hasHeightForWidth()) {
        dialog->setMinimumHeight(layout->totalHeightForWidth(dialog->width()));
    }
}
} // namespace


// The dialog takes its language once, here; it does not follow a change while it is open.
QuickPinDialog::QuickPinDialog(ProviderContainer &container, QWidget *parent)
    : QDialog(parent), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("quick_pin_dialog"));
    setModal(true);
    setFixedWidth(kDialogWidth);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 8);
    column->setSpacing(12);

    title_ = plainLabel(content);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    column->addWidget(title_);

    auto *text = plainLabel(content);
    text->setAlignment(Qt::AlignHCenter);
    text->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
    text->setText(l10n_.t(QStringLiteral(
        "Next time, just tap your name and enter this PIN. This also lets you sign in when the internet is down.")));
    column->addWidget(text);

    dots_ = new PinDots(PinDots::Style{kDialogDot, kDialogDotSpacing, palette::primary, palette::outline, palette::outline},
                        content);
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    errorLine_ = plainLabel(content);
    errorLine_->setObjectName(QStringLiteral("quick_pin_error"));
    errorLine_->setAlignment(Qt::AlignCenter);
    errorLine_->setFixedHeight(kErrorLineHeight);
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::error.name()));
    column->addWidget(errorLine_);

    auto *pad = new PinPad([this](QString d) { onDigit(d); }, [this] { onBackspace(); }, false, kDialogPinPad, content);
    pad->retranslate(l10n_);
    column->addWidget(pad, 0, Qt::AlignHCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new PinKeyboardListener([this](QString d) { onDigit(d); }, [this] { onBackspace(); }, {}, content, this));
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    actions->addStretch();
    auto *skip = new QPushButton(l10n_.t(QStringLiteral("Skip")), this);
    skip->setObjectName(QStringLiteral("quick_pin_skip"));
    skip->setStyleSheet(textButtonStyle());
    // Keeps QDialog from making Skip the default button, which Enter would press.
    skip->setAutoDefault(false);
    skip->setFocusPolicy(Qt::NoFocus);
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(skip);
    layout->addLayout(actions);
    refresh();
    fitHeightToWidth(this);
}

// Takes the PIN twice. 1234 goes into first_ and empties the entry; a second 1234 sets pin_ and
// closes the dialog; 1235 instead drops both, and the user starts again from the first round. Once
// pin_ is set, further digits are ignored while the dialog closes.
void QuickPinDialog::onDigit(const QString &digit)
{
    if (entry_.size() >= kPinLength || pin_) {
        return;
    }
    entry_ += digit;
    error_.reset();
    if (entry_.size() == kPinLength) {
        if (!first_) {
            first_ = entry_;
            entry_.clear();
        } else if (*first_ == entry_) {
            // Set before accept(), which can wake the coroutine that reads it.
            pin_ = entry_;
            refresh();
            accept();
            return;
        } else {
            error_ = l10n_.t(QStringLiteral("PINs don’t match — try again"));
            first_.reset();
            entry_.clear();
        }
    }
    refresh();
}

void QuickPinDialog::onBackspace()
{
    // Works only within the current round; it cannot go back from confirming to the first entry.
    if (!entry_.isEmpty()) {
        entry_.chop(1); // the error stays
        refresh();
    }
}

void QuickPinDialog::refresh()
{
    const QString title =
        l10n_.t(first_ ? QStringLiteral("Confirm your PIN") : QStringLiteral("Set a PIN for quick sign-in"));
    title_->setText(title);
    setWindowTitle(title);
    dots_->setCount(int(entry_.size()));
    errorLine_->setText(error_.value_or(QString()));
}

QCoro::Task<std::optional<QString>> askQuickPin(ProviderContainer &container, QWidget *parent)
{
    // A parent owns the dialog and can be destroyed while the coroutine waits; QPointer then turns
    // null, where a plain pointer would dangle. The container is a reference that the coroutine
    // does not keep alive, so it is used only before the wait.
    QPointer<QuickPinDialog> dialog = new QuickPinDialog(container, parent);
    dialog->open();
    auto finished = dialogResult(dialog);
    const std::optional<int> result = co_await std::move(finished);
    if (!result || !dialog) {
        co_return std::nullopt;
    }
    // Copied out before the dialog goes. It is unset after Skip or Escape, so the caller gets an
    // empty result.
    const std::optional<QString> pin = dialog->pin();
    // deleteLater() instead of delete, because the coroutine may have been resumed from inside one
    // of the dialog's own signals.
    dialog->deleteLater();
    co_return pin;
}

// --- remove-account question -------------------------------------------------------------------

namespace {

class RemoveAccountDialog : public QDialog {
public:
    RemoveAccountDialog(const AppLocalizations &l10n, QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("remove_account_dialog"));
        setModal(true);
        setFixedWidth(kDialogWidth);
        setWindowTitle(l10n.t(QStringLiteral("Remove this account?")));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(12);
        auto *title = plainLabel(this);
        title->setText(l10n.t(QStringLiteral("Remove this account?")));
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
        layout->addWidget(title);
        auto *text = plainLabel(this);
        text->setText(l10n.t(QStringLiteral("You will need the internet and a password to add it back.")));
        layout->addWidget(text);
        auto *actions = new QHBoxLayout;
        actions->addStretch();
        auto *cancel = new QPushButton(l10n.t(QStringLiteral("Cancel")), this);
        cancel->setObjectName(QStringLiteral("remove_account_cancel"));
        cancel->setStyleSheet(textButtonStyle());
        cancel->setAutoDefault(false);
        auto *remove = new QPushButton(l10n.t(QStringLiteral("Remove")), this);
        remove->setObjectName(QStringLiteral("remove_account_confirm"));
        remove->setProperty("filled", true);
        remove->setAutoDefault(false);
        actions->addWidget(cancel);
        actions->addWidget(remove);
        layout->addLayout(actions);
        connect(cancel, &QPushButton::clicked, this, [this] {
            answer = false;
            reject();
        });
        connect(remove, &QPushButton::clicked, this, [this] {
            // Stored before accept(), because closing the dialog can resume the waiting coroutine,
            // which reads it.
            answer = true;
            accept();
        });
        fitHeightToWidth(this);
    }
    // Three states: true after Remove, false after Cancel, unset when the dialog is closed another
    // way, such as with Escape.
    std::optional<bool> answer;
};

} // namespace

// Runs the question as askQuickPin() runs its dialog. The caller must tell an empty result, no
// answer, from false, an explicit Cancel; testing only whether the optional has a value would take
// Cancel for a yes.
QCoro::Task<std::optional<bool>> confirmRemoveAccount(ProviderContainer &container, QWidget *parent)
{
    QPointer<RemoveAccountDialog> dialog = new RemoveAccountDialog(AppLocalizations::of(container), parent);
    dialog->open();
    auto finished = dialogResult(dialog);
    const std::optional<int> result = co_await std::move(finished);
    if (!result || !dialog) {
        co_return std::nullopt;
    }
    const std::optional<bool> answer = dialog->answer;
    dialog->deleteLater();
    co_return answer;
}

} // namespace corvane
