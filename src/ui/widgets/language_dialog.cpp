/*
 * Lets the user pick the application's language from a column of cards, one per entry of
 * languageOptions(). The dialog reads the current language once, when it is built, and marks that
 * card. A click on a card goes to choose(), which records the answer, queues the locale change if
 * the language differs, and accepts the dialog; Close and Cancel reject it and leave the choice
 * unset. The cards draw themselves entirely in paintEvent(), from texts and a current flag fixed
 * at construction.
 */
#include "ui/widgets/language_dialog.h"

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "ui/l10n/language_icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

namespace {

// Dialog width: the window's less this margin, within these bounds.
constexpr int kWidthMargin = 48;
// Also the base of LanguageCard::sizeHint(), so a change here alters the width the cards ask for.
constexpr int kMinWidth = 272;
constexpr int kLanguageDialogMaxWidth = 400;

// Card geometry (logical pixels).
constexpr int kCardPadding = 14;
constexpr int kLanguageDialogCardRadius = 14;
constexpr int kBadgeSize = 40;
constexpr int kBadgeRadius = 10;
// Shared by the cards (badge to names, names to trailing mark), their size hint and the dialog's
// header row.
constexpr int kGap = 12;
constexpr int kPillHeight = 28;
constexpr int kPillPadding = 10;
constexpr int kCheckSize = 16;
constexpr int kPillGap = 4;  // between the check mark and its label
constexpr int kLineGap = 2;  // between the native and the translated name
constexpr int kCircleSize = 22;
constexpr qreal kPressedScale = 0.985;

// Dialog frame.
constexpr int kMarginX = 20;
constexpr int kMarginTop = 16;
constexpr int kMarginBottom = 12;
constexpr int kCardSpacing = 10;
constexpr int kHeaderIconSize = 24;
constexpr int kCloseIconSize = 20;
constexpr qreal kTitleScale = 1.25;


} // namespace

// ---------------------------------------------------------------------------------------------
// LanguageCard

LanguageCard::LanguageCard(const LanguageOption &option, const AppLocalizations &l10n, bool current, QWidget *parent)
    : QAbstractButton(parent), option_(option), selectedText_(l10n.t(QStringLiteral("Selected"))), current_(current)
{
    const QString translated = l10n.t(option.nameKey);
    // Left empty when both names are the same, as for English in an English interface. The size
    // hint, the accessible name and the painting all test for empty to leave the second line out.
    if (translated != option.nativeName) {
        translatedName_ = translated;
    }
    // LanguageDialog::card() finds the card by this name, so the prefix must stay the same in both
    // places.
    setObjectName(QStringLiteral("languageCard_") + option.code);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The checked state is separate from the look: paintEvent() goes by current_, so the toggle a
    // click causes does not move the "Selected" mark.
    setCheckable(true);
    setChecked(current);
    setText(option.nativeName);

    QStringList label{option.nativeName};
    if (!translatedName_.isEmpty()) {
        label << translatedName_;
    }
    if (current) {
        label << selectedText_;
    }
    setAccessibleName(label.join(QStringLiteral(", ")));
}

QSize LanguageCard::sizeHint() const
{
    QFont bold = font();
    // The native name is painted bold, so its line is measured in bold too.
    bold.setBold(true);
    int textHeight = QFontMetrics(bold).height();
    if (!translatedName_.isEmpty()) {
        textHeight += kLineGap + fontMetrics().height();
    }
    // The taller of badge and text decides. Two 17-pixel lines make 17 + 2 + 17 = 36, below the
    // badge's 40, so the card is 40 + 28 = 68 high; two 24-pixel lines make 50, so it is 78.
    const int height = qMax(kBadgeSize, textHeight) + 2 * kCardPadding;
    return QSize(kMinWidth - 2 * kGap, height);
}

QSize LanguageCard::minimumSizeHint() const
{
    return sizeHint();
}

void LanguageCard::keyPressEvent(QKeyEvent *event)
{
    // Whether a plain button reacts to Return and Enter depends on the platform; handled here,
    // they choose the focused card instead of going on to the dialog. animateClick() shows the
    // press and then emits clicked, the same signal a mouse click gives.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void LanguageCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In a right-to-left card 360 wide, the badge's x of 14 becomes 360 - 14 - 40 = 306. Each
    // rectangle has to go through the helper below exactly once, or it lands on the wrong side.
    const Qt::LayoutDirection direction = layoutDirection();
    const QRect bounds = rect();
    // Positions are worked out left to right and mirrored for right-to-left layouts.
    auto visual = [&](const QRect &r) { return QStyle::visualRect(direction, bounds, r); };

    // Moving the origin to the centre and back makes the card shrink evenly towards its middle
    // rather than its top left corner. This must come before any drawing, since it applies only to
    // what is painted after it.
    if (isDown()) {
        const QPointF centre = QRectF(bounds).center();
        painter.translate(centre);
        painter.scale(kPressedScale, kPressedScale);
        painter.translate(-centre);
    }

    const bool hovered = underMouse();
    const bool focused = hasFocus();
    // The states are applied in rising order: current, hovered, focused, pressed. Each later one
    // overwrites only what it sets, so a pressed card with the focus keeps the focus border and
    // takes the pressed background.
    QColor background = palette().color(QPalette::Base);
    if (current_) {
        background = withAlpha(palette::primary, 0.08);
    }
    QColor border = current_ ? palette::primary : palette::cardOutline;
    qreal borderWidth = current_ ? 2.0 : 1.0;
    if (hovered) {
        border = current_ ? palette::primary : withAlpha(palette::primary, 0.6);
        background = withAlpha(palette::primary, current_ ? 0.12 : 0.04);
    }
    if (focused) {
        border = palette::primary;
        borderWidth = 2.0;
    }
    if (isDown()) {
        background = withAlpha(palette::primary, 0.16);
    }
    // A pen is centred on its path, so the frame is inset by half the border; otherwise the outer
    // half would be clipped at the widget's edge.
    const QRectF frame = QRectF(bounds).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    painter.setPen(QPen(border, borderWidth));
    // The tints are translucent, so an opaque base goes down first and whatever lies behind the
    // card does not show through.
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(frame, kLanguageDialogCardRadius, kLanguageDialogCardRadius);
    painter.setBrush(background);
    painter.drawRoundedRect(frame, kLanguageDialogCardRadius, kLanguageDialogCardRadius);

    // Badge.
    const QRect badge = visual(QRect(kCardPadding, (height() - kBadgeSize) / 2, kBadgeSize, kBadgeSize));
    painter.setPen(Qt::NoPen);
    painter.setBrush(current_ ? palette::primary : withAlpha(palette::primary, 0.12));
    painter.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    QFont badgeFont = font();
    badgeFont.setBold(true);
    painter.setFont(badgeFont);
    painter.setPen(current_ ? QColor(Qt::white) : palette::primary);
    painter.drawText(badge, Qt::AlignCenter, option_.badge);

    // Trailing mark: the "Selected" pill or an empty circle.
    QFont pillFont = font();
    pillFont.setBold(true);
    pillFont.setPointSizeF(pillFont.pointSizeF() * 0.9);
    const QFontMetrics pillMetrics(pillFont);
    int trailingWidth = kCircleSize;
    if (current_) {
        // With a label 50 wide this is 10 + 16 + 4 + 50 + 10 = 90. The label is measured in the
        // pill's own smaller bold font, the one it is drawn with.
        trailingWidth = kPillPadding + kCheckSize + kPillGap + pillMetrics.horizontalAdvance(selectedText_) + kPillPadding;
    }
    const int trailingLeft = width() - kCardPadding - trailingWidth;
    if (current_) {
        const QRect pill = visual(QRect(trailingLeft, (height() - kPillHeight) / 2, trailingWidth, kPillHeight));
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::primary);
        painter.drawRoundedRect(pill, kPillHeight / 2.0, kPillHeight / 2.0);
        const QRect check = visual(QRect(trailingLeft + kPillPadding, (height() - kCheckSize) / 2, kCheckSize, kCheckSize));
        paintCheckMark(painter, check, Qt::white);
        // Mirrored on its own against the whole card, like the check mark, so in right-to-left
        // layouts the check stands to the right of the label.
        const QRect label = visual(QRect(trailingLeft + kPillPadding + kCheckSize + kPillGap, pill.top(),
                                         pillMetrics.horizontalAdvance(selectedText_), kPillHeight));
        painter.setFont(pillFont);
        painter.setPen(Qt::white);
        painter.drawText(label, Qt::AlignCenter, selectedText_);
    } else {
        const QRect circle = visual(QRect(trailingLeft, (height() - kCircleSize) / 2, kCircleSize, kCircleSize));
        painter.setPen(QPen(palette::cardOutline, 2.0));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 2-pixel pen, so the ring's outer edge stays within its square.
        painter.drawEllipse(QRectF(circle).adjusted(1, 1, -1, -1));
    }

    // Names.
    const int textLeft = kCardPadding + kBadgeSize + kGap;
    // The names get what the trailing mark leaves. In a card 360 wide they start at 66; a pill 90
    // wide begins at 256 and leaves 256 - 12 - 66 = 178, the empty circle begins at 324 and leaves
    // 246. A long label in a narrow card could make this negative, hence the floor of 0.
    const int textWidth = qMax(0, trailingLeft - kGap - textLeft);
    QFont nameFont = font();
    nameFont.setBold(true);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics subMetrics(font());
    const int blockHeight = nameMetrics.height() + (translatedName_.isEmpty() ? 0 : kLineGap + subMetrics.height());
    const int top = (height() - blockHeight) / 2;
    // Mirroring the rectangle moves only the box; the alignment has to be flipped as well for the
    // text to start at the box's right edge in right-to-left layouts.
    const int align = QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter);
    painter.setFont(nameFont);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(visual(QRect(textLeft, top, textWidth, nameMetrics.height())), align,
                     nameMetrics.elidedText(option_.nativeName, Qt::ElideRight, textWidth));
    if (!translatedName_.isEmpty()) {
        painter.setFont(font());
        painter.setPen(palette::caption);
        painter.drawText(visual(QRect(textLeft, top + nameMetrics.height() + kLineGap, textWidth, subMetrics.height())),
                         align, subMetrics.elidedText(translatedName_, Qt::ElideRight, textWidth));
    }
}

// ---------------------------------------------------------------------------------------------
// LanguageDialog

LanguageDialog::LanguageDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), container_(container),
      current_(canonicalLanguageCode(container.read(localeProvider)))
{
    // current_ holds the canonical code, so it can be compared directly with the option codes
    // below and in choose().
    const AppLocalizations l10n(current_);
    setWindowTitle(l10n.t(QStringLiteral("Language")));
    setObjectName(QStringLiteral("languageDialog"));

    // Used only with neither a parent nor a screen: widthFor() takes the margin off again and
    // gives the full 400.
    int windowWidth = kLanguageDialogMaxWidth + kWidthMargin;
    if (parent) {
        windowWidth = parent->window()->width();
    } else if (const QScreen *screen = this->screen()) {
        windowWidth = screen->availableGeometry().width();
    }
    // The qualifier is needed because this class's own card(code) hides the frame's card().
    DialogFrame::card()->setFixedWidth(widthFor(windowWidth));

    auto *layout = cardLayout();
    layout->setContentsMargins(kMarginX, kMarginTop, kMarginX, kMarginBottom);
    layout->setSpacing(kCardSpacing);

    // Header: icon, title, close.
    auto *header = new QHBoxLayout();
    header->setSpacing(kGap);
    auto *icon = new QLabel(this);
    icon->setPixmap(translateIcon(palette::primary).pixmap(kHeaderIconSize, kHeaderIconSize));
    auto *title = new QLabel(l10n.t(QStringLiteral("Language")), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleScale);
    title->setFont(titleFont);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(closeIcon(palette().color(QPalette::Text)));
    close->setIconSize(QSize(kCloseIconSize, kCloseIconSize));
    close->setToolTip(l10n.t(QStringLiteral("Close")));
    close->setAccessibleName(l10n.t(QStringLiteral("Close")));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(close);
    layout->addLayout(header);

    // One card per language; the current one takes the focus.
    LanguageCard *focusCard = nullptr;
    for (const LanguageOption &option : languageOptions()) {
        const bool isCurrent = option.code == current_;
        auto *card = new LanguageCard(option, l10n, isCurrent, this);
        // Captured by value, so the handler does not depend on the loop's reference once the
        // constructor has returned.
        const QString code = option.code;
        connect(card, &QAbstractButton::clicked, this, [this, code] { choose(code); });
        layout->addWidget(card);
        if (isCurrent) {
            focusCard = card;
        }
    }

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addSpacing(kCardSpacing / 2);
    layout->addWidget(divider);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *cancel = new QPushButton(l10n.t(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    // Push buttons in a dialog are auto-default, which could let Return press Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Stays null when no option matches the current code; no card is then given the focus here.
    if (focusCard) {
        focusCard->setFocus(Qt::OtherFocusReason);
    }
}

int LanguageDialog::widthFor(int windowWidth)
{
    // A window 360 wide gives 312, one of 300 gives 272 (252 is below the minimum), and one of
    // 1280 gives 400.
    return qBound(kMinWidth, windowWidth - kWidthMargin, kLanguageDialogMaxWidth);
}

LanguageCard *LanguageDialog::card(const QString &code) const
{
    // Null when no card was made for the code; the match is exact, so pass a code as
    // languageOptions() spells it.
    return findChild<LanguageCard *>(QStringLiteral("languageCard_") + code);
}

void LanguageDialog::choose(const QString &code)
{
    // Guards against a second click arriving before the dialog has gone, which would queue another
    // language change and accept twice.
    if (choice_) {
        return; // one choice per dialog
    }
    // Set before accept(), so the answer is there for whoever reads it when the dialog finishes.
    // Picking the current language is recorded too, which tells it apart from a cancel, but
    // publishes nothing.
    choice_ = code;
    if (code != current_) {
        // Published on the next turn of the event loop, after the dialog has closed: the
        // change may rebuild the screen that opened the dialog, and with it this dialog.
        ProviderContainer *container = &container_;
        // The lambda holds the container and a copy of the code, not this dialog, which may be
        // destroyed by the time it runs. The guard is the call's context object: if it is
        // destroyed first, Qt drops the queued call.
        QMetaObject::invokeMethod(
            container_.guard(), [container, code] { container->notifier(localeProvider).setLanguage(code); },
            Qt::QueuedConnection);
    }
    accept();
}

// ---------------------------------------------------------------------------------------------
// showLanguageDialog

QCoro::Task<std::optional<QString>> showLanguageDialog(ProviderContainer &container, QWidget *parent)
{
    return dialogAnswer(new LanguageDialog(container, parent), [](LanguageDialog &dialog) { return dialog.choice(); });
}

} // namespace corvane
