/*
 * Lets the cashier take the payment for one order and hands the choice back to the caller.
 * showPayDialog() creates a PayDialog, which loads the details, then moves from Loading to Loaded
 * or Failed and builds its controls once the data is there. Keypad, chips, tiles and the keyboard
 * change a few members such as typed_, entered_ and method_; refresh() redraws everything from
 * them, and the sums are derived anew by enteredAmount(), balance() and payAmount(). submit() sets
 * busy_, stores the choice and either closes the dialog or awaits an attempt that may keep it
 * open.
 */
#include "ui/payment/pay_dialog.h"

#include "core/async_value.h"
#include "core/task.h"
#include "ui/l10n/failure_text.h"
#include "ui/l10n/language_icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/amount_entry.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/switch_button.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The money map of the order's due in its details: its `grand_total`, else its `sub_total`.
const Json *dueMoneyOf(const Json &order)
{
    // A grand_total that is missing or is not an object, such as a bare number, makes way for
    // sub_total; if that is no object either, the result is null. The pointer leads into the given
    // Json and is valid no longer than it.
    const Json *money = jsonFind(order, "grand_total");
    if (!money || !money->is_object()) {
        money = jsonFind(order, "sub_total");
    }
    return money && money->is_object() ? money : nullptr;
}

} // namespace

// Walks from the order through its money map to the amount, each step passing a null on to the
// next. A missing part, an amount that does not read as a number, and an infinite or NaN amount
// therefore all come out as nullopt.
std::optional<double> paymentDetailsDue(const Json &details)
{
    const Json *order = jsonFind(details, "order");
    const Json *money = order && order->is_object() ? dueMoneyOf(*order) : nullptr;
    const Json *amount = money ? jsonFind(*money, "amount") : nullptr;
    const std::optional<double> value = amount ? jsonNumber(*amount) : std::nullopt;
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// An unknown due does not count as nothing due: an amount of 0 or less gives true, but missing or
// unreadable details give false. applyDetails() relies on the difference before it calls an order
// paid.
bool paymentDetailsShowNothingDue(const Json &details)
{
    const std::optional<double> due = paymentDetailsDue(details);
    return due && *due <= 0;
}

namespace {

// Layout: at this window width and above the body has two columns.
constexpr int kWideWindowWidth = 860;
constexpr int kWideMaxWidth = 800;
constexpr int kNarrowMaxWidth = 460;
constexpr int kNarrowMinWidth = 300;
constexpr int kLoadingHeight = 260;
// The stretch shares of the two columns in the wide layout. At the full width of 800, margins and
// gap leave 800 - 32 - 16 = 752, split about 418 to 334 unless a minimum width gets in the way.
constexpr int kMoneyPaneStretch = 5;
constexpr int kKeypadStretch = 4;

// Sizes (logical pixels); every touch target is at least 48 high.
constexpr int kBodyPadding = 16;
constexpr int kPayDialogSectionGap = 10;
constexpr int kPayTileHeight = 54;
constexpr int kPayTileGap = 10;
constexpr int kPayDialogTileRadius = 10;
constexpr int kTileIconSize = 22;
constexpr int kPayTilePadding = 10;
constexpr int kCheckSize = 18;
constexpr int kPayDialogChipHeight = 48;
constexpr int kPayDialogChipGap = 8;
constexpr int kKeyHeightWide = 62;
constexpr int kKeyHeightNarrow = 54;
constexpr int kPayDialogKeyGap = 8;
constexpr int kFooterButtonHeight = 56;
constexpr int kHeaderCloseSize = 48;
constexpr int kStatusIconSize = 20;
constexpr int kPrintIconSize = 28;

// Type sizes (pixels).
constexpr int kTitlePx = 17;
constexpr int kCaptionPx = 12;
constexpr int kDuePx = 30;
constexpr int kAmountPx = 32;
constexpr int kKeyPx = 22;
constexpr int kStatusPx = 15;
constexpr int kStatusValuePx = 20;
constexpr int kPayPx = 17;

const QString kCash = QStringLiteral("cash");

// The key a keypad key or a typed character stands for.
const QString kPoint = QStringLiteral(".");
const QString kDoubleZero = QStringLiteral("00");

// Quick cash steps, scanned in this order until three amounts are found.
constexpr double kQuickSteps[] = {1000, 5000, 10000, 25000, 50000};
constexpr int kQuickAmountCount = 3;

QFont payPixelFont(const QFont &base, int px, bool bold)
{
    QFont font = base;
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

// The transparent background lets the label take on whatever it lies on, such as the navy header
// or the pay button in its changing colours.
QLabel *styledLabel(QWidget *parent, int px, bool bold, const QColor &colour, bool wrap = false)
{
    QLabel *label = plainLabel(parent, wrap);
    label->setFont(payPixelFont(label->font(), px, bold));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return label;
}

// A label for an amount: money is always laid out left to right, also in Arabic.
QLabel *payAmountLabel(QWidget *parent, int px, const QColor &colour, Qt::Alignment alignment)
{
    QLabel *label = styledLabel(parent, px, true, colour);
    // With a fixed direction Qt no longer mirrors left and right for this label, so a caller that
    // wants the leading or trailing side has to work it out from isRtl(), as buildHeader() and
    // buildLoaded() do.
    label->setLayoutDirection(Qt::LeftToRight);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Replaces the label's whole style sheet with the one styledLabel() gives. A label with further
// rules of its own, such as the print title with its added border rule, would lose them here.
void setLabelColour(QLabel *label, const QColor &colour)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
}

// An id outside this list, or an empty one, gets the wallet icon, so a tile has a picture whatever
// methods the details bring.
QString methodIconName(const QString &id)
{
    if (id == QLatin1String("cash")) {
        return QStringLiteral("payments");
    }
    if (id == QLatin1String("card")) {
        return QStringLiteral("credit_card");
    }
    if (id == QLatin1String("bank_transfer")) {
        return QStringLiteral("account_balance");
    }
    if (id == QLatin1String("mobile_wallet")) {
        return QStringLiteral("smartphone");
    }
    if (id == QLatin1String("gift_card")) {
        return QStringLiteral("card_giftcard");
    }
    return QStringLiteral("wallet");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// One payment method: icon and name on one line; the selected one filled orange with a check.

class PayMethodTile : public QAbstractButton {
public:
    PayMethodTile(QString id, QString name, QWidget *parent)
        : QAbstractButton(parent), id_(std::move(id)), name_(std::move(name))
    {
        setObjectName(QStringLiteral("payMethod_") + id_);
        setCheckable(true);
        // Tab reaches the tile but a click does not move the focus to it, so after a tap the
        // digits typed still go to the dialog. The other controls of the loaded page use the same
        // policy.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(kPayTileHeight);
        setText(name_);
        setAccessibleName(name_);
    }

    const QString &id() const { return id_; }
    QSize sizeHint() const override { return QSize(120, kPayTileHeight); }
    // Room for the icon and its padding, 10 + 22 + 10 = 42 wide. The name adds nothing to the
    // minimum, because paintEvent() shortens it to the space that remains.
    QSize minimumSizeHint() const override { return QSize(kPayTilePadding * 2 + kTileIconSize, kPayTileHeight); }

protected:
    // Selection is the dialog's: a click asks for it and the dialog marks the tile.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        if (!isEnabled()) {
            painter.setOpacity(0.6);
        }
        // A pen is centred on the outline it draws, so without the inset half of the border would
        // fall outside the tile and be cut off.
        const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor border = selected ? palette::primary : palette::outline;
        qreal borderWidth = 1.2;
        if (hasFocus()) {
            // The selected tile is already filled with the primary colour, so its focus ring needs
            // another one to be seen.
            border = selected ? palette::secondary : palette::primary;
            borderWidth = 2.4;
        }
        painter.setPen(QPen(border, borderWidth));
        painter.setBrush(selected ? palette::primary : (isDown() ? palette::pressedTintDeep : QColor(Qt::white)));
        painter.drawRoundedRect(frame, kPayDialogTileRadius, kPayDialogTileRadius);

        const QColor content = selected ? QColor(Qt::white) : palette::secondary;
        const Qt::LayoutDirection direction = layoutDirection();
        const QRect bounds = rect();
        // Positions below are worked out for left to right and mirrored here. In a tile 200 wide
        // the icon at x 10 moves to 200 - 10 - 22 = 168 when the window runs from right to left.
        auto visual = [&](const QRect &r) { return QStyle::visualRect(direction, bounds, r); };

        const QRect icon = visual(QRect(kPayTilePadding, (height() - kTileIconSize) / 2, kTileIconSize, kTileIconSize));
        appIcon(methodIconName(id_), content).paint(&painter, icon);

        // The right limit of the name. In a tile 200 wide it is 190, and 166 when selected, after
        // 18 for the check mark and 6 for the gap.
        int right = width() - kPayTilePadding;
        if (selected) {
            const QRect check = visual(QRect(right - kCheckSize, (height() - kCheckSize) / 2, kCheckSize, kCheckSize));
            paintCheckMark(painter, check, Qt::white);
            right -= kCheckSize + 6;
        }
        const int left = kPayTilePadding + kTileIconSize + 8;
        // The name starts at 40, so a tile 200 wide leaves it 150, or 126 with the check mark. At
        // the minimum width of 42 the difference is 32 - 40 = -8, which qMax() turns into 0.
        const int textWidth = qMax(0, right - left);
        QFont font = payPixelFont(this->font(), 14, true);
        painter.setFont(font);
        painter.setPen(content);
        const QFontMetrics metrics(font);
        painter.drawText(visual(QRect(left, 0, textWidth, height())),
                         QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter),
                         metrics.elidedText(name_, Qt::ElideRight, textWidth));
    }

private:
    QString id_;
    QString name_;
};

// ---------------------------------------------------------------------------------------------
// PayDialog

PayDialog::PayDialog(QString orderKey, bool initialPrint, PaymentDetailsLoader loadDetails, const AppLocalizations &l10n,
                     QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), orderKey_(std::move(orderKey)), l10n_(l10n),
      loader_(std::move(loadDetails)), withPrint_(initialPrint)
{
    // Sets up the loading and failure blocks, of which the loading one shows first. The page with
    // the controls is not built here, since its tiles, chips and keypad depend on the methods, the
    // due and the precision that applyDetails() reads.
    setObjectName(QStringLiteral("payDialog"));
    setWindowTitle(l10n_.t(QStringLiteral("Take payment")));
    setLayoutDirection(l10n_.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    // Takes the keys typed while none of its controls has them, but is no stop of its own on
    // the way round by Tab.
    setFocusPolicy(Qt::ClickFocus);
    setCardColour(palette::pageBackground);

    // The layout is chosen here from the width of the parent's window, or of the screen when there
    // is no parent. buildLoaded() places the keypad by it, and fitToWindow() picks the width
    // limits by it.
    const QWidget *window = parent ? parent->window() : nullptr;
    const int windowWidth = window                 ? window->width()
                            : screen() != nullptr ? screen()->availableGeometry().width()
                                                  : kWideWindowWidth;
    wide_ = windowWidth >= kWideWindowWidth;

    auto *root = cardLayout();
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Loading: a spinner and its line in a fixed block.
    auto *loading = new QWidget(this);
    // buildLoaded() and showFailure() find this block by its name, and the failure block below is
    // looked up by name as well. A changed name must be changed there too, as the result of the
    // search is used without a test.
    loading->setObjectName(QStringLiteral("payLoading"));
    loading->setFixedHeight(kLoadingHeight);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    auto *spinner = new BusySpinner(36, palette::primary, loading);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingLayout->addSpacing(14);
    QLabel *loadingText = styledLabel(loading, kStatusPx, false, palette::secondary, true);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setText(l10n_.t(QStringLiteral("Loading payment details")));
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch(1);
    root->addWidget(loading);

    // Failure: icon, title, the failure's text and a Close button.
    auto *failure = new QWidget(this);
    failure->setObjectName(QStringLiteral("payFailure"));
    failure->hide();
    auto *failureLayout = new QVBoxLayout(failure);
    failureLayout->setContentsMargins(kBodyPadding + 6, kBodyPadding + 10, kBodyPadding + 6, kBodyPadding);
    failureLayout->setSpacing(kPayDialogSectionGap);
    failureLayout->addWidget(iconLabel(appIcon(QStringLiteral("error_outline"), palette::error), 44, failure), 0, Qt::AlignHCenter);
    QLabel *failureTitle = styledLabel(failure, kTitlePx, true, palette::secondary, true);
    failureTitle->setAlignment(Qt::AlignCenter);
    failureTitle->setText(l10n_.t(QStringLiteral("Could not load the payment details")));
    failureLayout->addWidget(failureTitle);
    failureText_ = styledLabel(failure, 14, false, palette::greyDark, true);
    failureText_->setObjectName(QStringLiteral("payFailureText"));
    failureText_->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(failureText_);
    auto *failureClose = new QPushButton(l10n_.t(QStringLiteral("Close")), failure);
    failureClose->setObjectName(QStringLiteral("payFailureClose"));
    failureClose->setProperty("outlined", true);
    failureClose->setAutoDefault(false);
    failureClose->setFixedHeight(kFooterButtonHeight - 8);
    failureClose->setMinimumWidth(160);
    connect(failureClose, &QPushButton::clicked, this, &PayDialog::reject);
    failureLayout->addSpacing(4);
    failureLayout->addWidget(failureClose, 0, Qt::AlignHCenter);
    root->addWidget(failure);

    // Gives the card its size for the loading block; applyDetails() and showFailure() fit it
    // again. It has to come before the load, which may already finish inside the next call and set
    // a size of its own.
    fitToWindow();
    // Asked once; a loader that answers at once applies its details before this returns.
    runDetached(load(QPointer<PayDialog>(this), loader_), QStringLiteral("pay-dialog-details"));
}

PayDialog::~PayDialog() = default;

// The dialog comes in as a QPointer and the loader as a copy, both kept in the coroutine's own
// frame. The cashier may close the dialog while the details are on their way, and the task then
// ends without touching a member.
QCoro::Task<> PayDialog::load(QPointer<PayDialog> self, PaymentDetailsLoader loader)
{
    std::optional<Json> details;
    QString failure;
    try {
        // The call stands inside the try together with the wait, so a loader that throws before it
        // returns a task ends in the same failure text as one that fails later.
        auto task = loader();
        details = co_await std::move(task);
    } catch (...) {
        failure = cloudFailureText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    // Set when the wait delivered, still empty after an exception; that alone decides between the
    // two outcomes.
    if (details) {
        self->applyDetails(*details);
    } else {
        self->showFailure(failure);
    }
}

// Switches from the loading block to the failure block. Details or a failure that came earlier
// have moved phase_ on, and the call then does nothing.
void PayDialog::showFailure(const QString &text)
{
    if (phase_ != Phase::Loading) {
        return;
    }
    phase_ = Phase::Failed;
    QString shown = text;
    // Puts a word for the cashier in the place of the technical one: "ApiException: timeout" is
    // shown as "Payment: timeout". The first occurrence is replaced; a text without it stays as it
    // is.
    const qsizetype at = shown.indexOf(QLatin1String("ApiException"));
    if (at >= 0) {
        shown.replace(at, qsizetype(QLatin1String("ApiException").size()), QStringLiteral("Payment"));
    }
    failureText_->setText(shown);
    findChild<QWidget *>(QStringLiteral("payLoading"))->hide();
    findChild<QWidget *>(QStringLiteral("payFailure"))->show();
    fitToWindow();
}

// Turns the loaded details into the members that the page is built from, then builds and shows it.
// Missing or wrongly typed parts do not stop it: they count as an empty object or leave a member
// at its starting value.
void PayDialog::applyDetails(const Json &details)
{
    if (phase_ != Phase::Loading) {
        return; // applied once
    }
    // Static because references and pointers below may lead to it for the rest of the function; it
    // stands in for details, an order or a money map that is not an object.
    static const Json kEmpty = Json::object();
    const Json &meta = details.is_object() ? details : kEmpty;

    if (const Json *list = jsonFind(meta, "payment_methods"); list && list->is_array()) {
        for (const Json &entry : *list) {
            // Entries that are no objects are passed over. An object without an id or a text name
            // is still added, in its place in the list, and gets a tile.
            if (!entry.is_object()) {
                continue;
            }
            Method method;
            if (const Json *id = jsonFind(entry, "id")) {
                method.id = jsonText(*id);
            }
            if (const Json *name = jsonFind(entry, "name"); name && name->is_string()) {
                method.name = l10n_.name(toQString(name->get<std::string>()));
            }
            methods_.push_back(method);
        }
    }

    const Json *orderValue = jsonFind(meta, "order");
    const Json &order = orderValue && orderValue->is_object() ? *orderValue : kEmpty;
    const Json *money = dueMoneyOf(order);
    if (!money) {
        money = &kEmpty;
    }
    // An amount of 0 sets the due to 0 and marks the order as paid. An amount that is present but
    // unreadable also gives a due of 0, yet without the mark, so the dialog asks for an amount
    // instead of saying that the order is paid.
    if (jsonFind(*money, "amount")) {
        const std::optional<double> value = paymentDetailsDue(meta);
        due_ = value.value_or(0);
        paidAlready_ = paymentDetailsShowNothingDue(meta);
    }
    // The money map's own currency wins over the one given for the order as a whole.
    currency_ = jsonOptString(*money, "currency").value_or(jsonString(order, "currency"));
    styleSample_ = jsonOptString(*money, "formatted");
    if (const Json *precision = jsonFind(*money, "precision")) {
        // Accepts numbers alone, so a precision sent as text leaves the starting value in place.
        const std::optional<double> value = precision->is_number() ? jsonNumber(*precision) : std::nullopt;
        if (value && std::isfinite(*value)) {
            // Truncated and limited before the conversion, since turning a double that is out of
            // int's range into an int is undefined. 2.9 becomes 2, -1 becomes 0, and anything
            // above kMaxPrecision becomes that bound.
            precision_ = int(std::clamp(std::trunc(*value), 0.0, double(kMaxPrecision)));
        }
    }

    // The order counts: refresh() returns at once unless the phase is Loaded, and it writes to
    // widgets that buildLoaded() must have made. fitToWindow() comes last, when the labels have
    // the texts it measures.
    phase_ = Phase::Loaded;
    buildLoaded();
    refresh();
    fitToWindow();
    // Some style sheets reach the new widgets' sizes only on the next turn of the event loop.
    QMetaObject::invokeMethod(this, &PayDialog::fitToWindow, Qt::QueuedConnection);
    // The spinner stage may have left the focus elsewhere. If the dialog is not on screen yet,
    // showEvent() gives it the focus later.
    if (isVisible()) {
        setFocus(Qt::OtherFocusReason);
    }
}

// ---------------------------------------------------------------------------------------------
// Building

void PayDialog::buildLoaded()
{
    // Builds the page once, from methods_, due_, currency_ and precision_, which must be set by
    // now. Texts, colours and enabled states that depend on the input are left to refresh().
    findChild<QWidget *>(QStringLiteral("payLoading"))->hide();

    loadedPage_ = new QWidget(this);
    loadedPage_->setObjectName(QStringLiteral("payLoaded"));
    auto *page = new QVBoxLayout(loadedPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    header_ = buildHeader();
    page->addWidget(header_);

    // The body between header and footer scrolls.
    scroll_ = new QScrollArea(loadedPage_);
    scroll_->setObjectName(QStringLiteral("payBody"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto *body = new QWidget(scroll_);
    body->setObjectName(QStringLiteral("payBodyContent"));
    body->setAutoFillBackground(true);
    auto *bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(kBodyPadding, kBodyPadding, kBodyPadding, kBodyPadding);
    bodyLayout->setSpacing(kBodyPadding);

    auto *moneyPane = new QWidget(body);
    auto *money = new QVBoxLayout(moneyPane);
    money->setContentsMargins(0, 0, 0, 0);
    money->setSpacing(kPayDialogSectionGap);

    // Payment methods.
    methodBox_ = new QWidget(moneyPane);
    auto *methodLayout = new QVBoxLayout(methodBox_);
    methodLayout->setContentsMargins(0, 0, 0, 0);
    methodLayout->setSpacing(8);
    QLabel *methodLabel = styledLabel(methodBox_, kCaptionPx, true, palette::greyDark);
    methodLabel->setText(l10n_.t(QStringLiteral("Payment method")).toUpper());
    methodLayout->addWidget(methodLabel);
    methodGrid_ = new QGridLayout();
    methodGrid_->setSpacing(kPayTileGap);
    methodLayout->addLayout(methodGrid_);
    money->addWidget(methodBox_);
    rebuildMethodTiles();
    // Without methods the whole block is hidden, caption included, so that no heading stands above
    // an empty grid.
    methodBox_->setVisible(!methods_.isEmpty());

    // The amount field.
    auto *field = new QFrame(moneyPane);
    field->setObjectName(QStringLiteral("payAmountField"));
    field->setStyleSheet(QStringLiteral("QFrame#payAmountField { background: white; border: 2px solid %1; border-radius: 12px; }")
                             .arg(palette::primary.name()));
    auto *fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(16, 10, 16, 10);
    fieldLayout->setSpacing(2);
    amountCaption_ = styledLabel(field, kCaptionPx, true, palette::primary);
    amountCaption_->setObjectName(QStringLiteral("pay-amount-caption"));
    fieldLayout->addWidget(amountCaption_);
    // The amount label is fixed to left to right, so the side on which the text begins has to be
    // chosen by hand.
    const Qt::Alignment leading = l10n_.isRtl() ? Qt::AlignRight : Qt::AlignLeft;
    amountLabel_ = payAmountLabel(field, kAmountPx, palette::secondary, leading);
    amountLabel_->setObjectName(QStringLiteral("pay-amount"));
    fieldLayout->addWidget(amountLabel_);
    money->addWidget(field);

    // Quick cash amounts.
    chipRow_ = new QWidget(moneyPane);
    chipRow_->setObjectName(QStringLiteral("payChips"));
    chipLayout_ = new QHBoxLayout(chipRow_);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(kPayDialogChipGap);
    money->addWidget(chipRow_);
    // Needs chipRow_ and chipLayout_ from just above, and the due and currency for the texts on
    // the chips.
    rebuildChips();

    // One keypad for both layouts. A narrow window has it between the chips and the status band; a
    // wide one gets it further down, in a column of its own beside the money pane.
    QWidget *keypad = buildKeypad();
    if (!wide_) {
        money->addWidget(keypad);
    }

    // Status band.
    statusBand_ = new QFrame(moneyPane);
    statusBand_->setObjectName(QStringLiteral("payStatusBand"));
    auto *band = new QHBoxLayout(statusBand_);
    band->setContentsMargins(14, 10, 14, 10);
    band->setSpacing(8);
    statusIcon_ = new QLabel(statusBand_);
    statusIcon_->setFixedSize(kStatusIconSize, kStatusIconSize);
    statusIcon_->setStyleSheet(QStringLiteral("background: transparent;"));
    band->addWidget(statusIcon_);
    statusText_ = styledLabel(statusBand_, kStatusPx, true, palette::greyDark, true);
    statusText_->setObjectName(QStringLiteral("pay-status"));
    band->addWidget(statusText_, 1);
    statusValue_ = payAmountLabel(statusBand_, kStatusValuePx, palette::greyDark, Qt::AlignRight);
    statusValue_->setObjectName(QStringLiteral("pay-status-value"));
    band->addWidget(statusValue_);
    statusBand_->setMinimumHeight(52);
    money->addWidget(statusBand_);

    // Print switch.
    auto *printRow = new QFrame(moneyPane);
    printRow->setObjectName(QStringLiteral("payPrintRow"));
    printRow->setStyleSheet(QStringLiteral("QFrame#payPrintRow { background: white; border: 1px solid %1; border-radius: 12px; }")
                                .arg(palette::outline.name()));
    auto *print = new QHBoxLayout(printRow);
    print->setContentsMargins(14, 4, 6, 4);
    print->setSpacing(12);
    printIcon_ = new QLabel(printRow);
    printIcon_->setFixedSize(kPrintIconSize, kPrintIconSize);
    printIcon_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    print->addWidget(printIcon_);
    auto *printTexts = new QVBoxLayout();
    printTexts->setSpacing(0);
    QLabel *printTitle = styledLabel(printRow, 15, true, palette::secondary);
    printTitle->setText(l10n_.t(QStringLiteral("Print receipt")));
    printTitle->setStyleSheet(printTitle->styleSheet() + QStringLiteral(" border: none;"));
    printTexts->addWidget(printTitle);
    printSubtitle_ = styledLabel(printRow, 13, false, palette::greyDark);
    printSubtitle_->setObjectName(QStringLiteral("payPrintState"));
    printTexts->addWidget(printSubtitle_);
    print->addLayout(printTexts, 1);
    printSwitch_ = new SwitchButton(printRow);
    printSwitch_->setObjectName(QStringLiteral("payPrintSwitch"));
    printSwitch_->setAccessibleName(l10n_.t(QStringLiteral("Print receipt")));
    // Set before the connection is made. With withPrint_ true the change would otherwise call
    // refresh() in the middle of building, when phase_ is Loaded already but the footer's widgets
    // do not exist.
    printSwitch_->setChecked(withPrint_);
    connect(printSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        // A change during a payment is not taken over; the next refresh() puts the switch back to
        // withPrint_.
        if (busy_) {
            return;
        }
        withPrint_ = on;
        refresh();
    });
    print->addWidget(printSwitch_);
    money->addWidget(printRow);
    money->addStretch(1);

    bodyLayout->addWidget(moneyPane, kMoneyPaneStretch);
    if (wide_) {
        auto *keypadColumn = new QVBoxLayout();
        keypadColumn->setSpacing(0);
        keypadColumn->addWidget(keypad);
        keypadColumn->addStretch(1);
        bodyLayout->addLayout(keypadColumn, kKeypadStretch);
    }
    scroll_->setWidget(body);
    // The filter sees the body's layout requests, for example when a status text wraps onto
    // another line, and has the card fitted again.
    body->installEventFilter(this);
    page->addWidget(scroll_, 1);

    // Header and footer lie outside the scroll area, so the due and the Pay button stay in view
    // when the body has to scroll.
    footer_ = buildFooter();
    page->addWidget(footer_);

    cardLayout()->addWidget(loadedPage_);
    loadedPage_->show(); // built after the dialog may already be shown
}

QWidget *PayDialog::buildHeader()
{
    auto *header = new QFrame(loadedPage_);
    header->setObjectName(QStringLiteral("payHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#payHeader { background: %1; }").arg(palette::secondary.name()));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(kBodyPadding + 4, 12, 10, 12);
    layout->setSpacing(8);

    // The title with the "Amount due" caption below it; the due in large type at the end.
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel *title = styledLabel(header, kTitlePx, true, Qt::white);
    title->setText(l10n_.t(QStringLiteral("Take payment")));
    texts->addWidget(title);
    QLabel *caption = styledLabel(header, kCaptionPx, true, palette::captionOnNavy);
    caption->setText(l10n_.t(QStringLiteral("Amount due")).toUpper());
    texts->addWidget(caption);
    layout->addLayout(texts, 1);
    // Money labels are not mirrored, so the far end of the header is the left side in a
    // right-to-left window.
    dueLabel_ = payAmountLabel(header, kDuePx, Qt::white, l10n_.isRtl() ? Qt::AlignLeft : Qt::AlignRight);
    dueLabel_->setObjectName(QStringLiteral("pay-due"));
    layout->addWidget(dueLabel_);
    layout->addSpacing(6);

    headerClose_ = new QToolButton(header);
    headerClose_->setObjectName(QStringLiteral("payHeaderClose"));
    headerClose_->setAutoRaise(true);
    headerClose_->setFocusPolicy(Qt::TabFocus);
    headerClose_->setFixedSize(kHeaderCloseSize, kHeaderCloseSize);
    headerClose_->setIcon(closeIcon(Qt::white));
    headerClose_->setIconSize(QSize(24, 24));
    headerClose_->setToolTip(l10n_.t(QStringLiteral("Close")));
    headerClose_->setAccessibleName(l10n_.t(QStringLiteral("Close")));
    headerClose_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                                               " QToolButton:hover { background: rgba(255, 255, 255, 0.15); }"
                                               " QToolButton:focus { border: 2px solid white; }"));
    // On the navy header the ring is white.
    headerClose_->setProperty("focusRingColour", QColor(Qt::white));
    headerClose_->setProperty("focusRingRadius", kHeaderCloseSize / 2);
    connect(headerClose_, &QToolButton::clicked, this, &PayDialog::reject);
    layout->addWidget(headerClose_);
    return header;
}

QWidget *PayDialog::buildKeypad()
{
    auto *keypad = new QWidget(loadedPage_);
    keypad->setObjectName(QStringLiteral("payKeypad"));
    // Digits keep their places in every language.
    keypad->setLayoutDirection(Qt::LeftToRight);
    auto *grid = new QGridLayout(keypad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kPayDialogKeyGap);
    // The narrow layout stacks the keypad with everything else, so its keys are 8 lower than those
    // in the wide one.
    const int keyHeight = wide_ ? kKeyHeightWide : kKeyHeightNarrow;
    const QString keyStyle =
        QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 12px; padding: 0; }"
                       " QPushButton:pressed { background: #FDE7CF; }"
                       " QPushButton:focus { border: 2px solid %3; }"
                       " QPushButton:disabled { color: #A9B2BD; }")
            .arg(palette::secondary.name(), palette::outline.name(), palette::primary.name());

    auto addKey = [&](const QString &text, int row, int column) {
        auto *key = new QPushButton(text, keypad);
        key->setObjectName(QStringLiteral("payKey_") + text);
        key->setFocusPolicy(Qt::TabFocus);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of them. Enter belongs to keyPressEvent(), which submits the payment.
        key->setAutoDefault(false);
        key->setFixedHeight(keyHeight);
        key->setMinimumWidth(56);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        key->setFont(payPixelFont(key->font(), kKeyPx, true));
        key->setStyleSheet(keyStyle);
        // The text is captured by value, since the reference given to addKey() is gone long before
        // the first click.
        connect(key, &QPushButton::clicked, this, [this, text] {
            if (!busy_) {
                append(text);
            }
        });
        grid->addWidget(key, row, column);
        keys_.push_back(key);
    };
    for (int i = 0; i < 9; ++i) {
        // Fills three rows with 1 at the top left: i = 5 makes the key 6 in row 1, column 2.
        addKey(QString::number(i + 1), i / 3, i % 3);
    }
    // A currency without decimals has no use for a point, so the key gives two zeros instead. The
    // choice is made while building, so precision_ must be known before this runs.
    addKey(precision_ > 0 ? kPoint : kDoubleZero, 3, 0);
    addKey(QStringLiteral("0"), 3, 1);

    auto *back = new QPushButton(keypad);
    back->setObjectName(QStringLiteral("payKey_backspace"));
    back->setFocusPolicy(Qt::TabFocus);
    back->setAutoDefault(false);
    back->setFixedHeight(keyHeight);
    back->setMinimumWidth(56);
    back->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    back->setIcon(appIcon(QStringLiteral("backspace"), palette::error));
    back->setIconSize(QSize(28, 28));
    back->setToolTip(l10n_.t(QStringLiteral("Backspace")));
    back->setAccessibleName(l10n_.t(QStringLiteral("Backspace")));
    back->setStyleSheet(keyStyle);
    connect(back, &QPushButton::clicked, this, [this] {
        if (!busy_) {
            backspace();
        }
    });
    grid->addWidget(back, 3, 2);
    // Listed with the digit keys so that refresh() switches all of them off together during a
    // payment.
    keys_.push_back(back);
    return keypad;
}

QWidget *PayDialog::buildFooter()
{
    auto *footer = new QFrame(loadedPage_);
    footer->setObjectName(QStringLiteral("payFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#payFooter { background: white; border-top: 1px solid %1; }").arg(palette::outline.name()));
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(kBodyPadding, 10, kBodyPadding, 10);
    layout->setSpacing(12);

    closeButton_ = new QPushButton(l10n_.t(QStringLiteral("Close")), footer);
    closeButton_->setObjectName(QStringLiteral("payClose"));
    closeButton_->setFocusPolicy(Qt::TabFocus);
    closeButton_->setAutoDefault(false);
    closeButton_->setFixedHeight(kFooterButtonHeight);
    closeButton_->setMinimumWidth(80);
    closeButton_->setFont(payPixelFont(closeButton_->font(), 16, true));
    closeButton_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1.5px solid %2; border-radius: 12px; }"
                                               " QPushButton:focus { border: 2px solid %3; }"
                                               " QPushButton:disabled { color: #A9B2BD; }")
                                    .arg(palette::secondary.name(), palette::outline.name(), palette::primary.name()));
    connect(closeButton_, &QPushButton::clicked, this, &PayDialog::reject);
    layout->addWidget(closeButton_, 1);

    payButton_ = new QPushButton(footer);
    payButton_->setObjectName(QStringLiteral("payButton"));
    payButton_->setFocusPolicy(Qt::TabFocus);
    payButton_->setAutoDefault(false);
    payButton_->setFixedHeight(kFooterButtonHeight);
    payButton_->setMinimumWidth(160);
    // The button has no text of its own: icon, spinner, text and amount are children in a layout,
    // with a stretch at both ends to centre them. The icon and the labels let the mouse through,
    // so that a click on them reaches the button, and refresh() supplies the accessible name that
    // the missing text would have given.
    auto *content = new QHBoxLayout(payButton_);
    content->setContentsMargins(12, 0, 12, 0);
    content->setSpacing(8);
    content->addStretch(1);
    payIcon_ = new QLabel(payButton_);
    payIcon_->setFixedSize(22, 22);
    payIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(payIcon_);
    paySpinner_ = new BusySpinner(20, palette::secondary, payButton_);
    paySpinner_->hide();
    content->addWidget(paySpinner_);
    payText_ = styledLabel(payButton_, kPayPx, true, Qt::white);
    payText_->setObjectName(QStringLiteral("payButtonText"));
    payText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(payText_);
    payAmount_ = payAmountLabel(payButton_, kPayPx, Qt::white, Qt::AlignLeft);
    payAmount_->setObjectName(QStringLiteral("payButtonAmount"));
    payAmount_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(payAmount_);
    content->addStretch(1);
    connect(payButton_, &QPushButton::clicked, this, &PayDialog::submit);
    layout->addWidget(payButton_, 2);
    return footer;
}

// Makes one tile for each method, in the order of methods_. The tiles are deleted at once and not
// later, so a click on a tile must not lead here.
void PayDialog::rebuildMethodTiles()
{
    qDeleteAll(tiles_);
    tiles_.clear();
    // Up to four methods stand in two columns, more in three. With five, the last has index 4 and
    // lands in row 1, column 1.
    const int columns = methods_.size() <= 4 ? 2 : 3;
    // Sets all three columns, because a grid keeps the stretch of a column even after its widgets
    // are gone; a third column left over from before would go on taking width.
    for (int c = 0; c < 3; ++c) {
        methodGrid_->setColumnStretch(c, c < columns ? 1 : 0);
    }
    for (int i = 0; i < methods_.size(); ++i) {
        auto *tile = new PayMethodTile(methods_[i].id, methods_[i].name, methodBox_);
        // A copy of the id, so the connection does not depend on methods_ staying as it is.
        const QString id = methods_[i].id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { selectMethod(id); });
        methodGrid_->addWidget(tile, i / columns, i % columns);
        tiles_.push_back(tile);
    }
}

void PayDialog::rebuildChips()
{
    qDeleteAll(chips_);
    chips_.clear();
    const QString chipStyle =
        QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 24px; padding: 0 10px; }"
                       " QPushButton:pressed { background: #FDE7CF; }"
                       " QPushButton:focus { border: 2px solid %3; }"
                       " QPushButton:disabled { color: #A9B2BD; }")
            .arg(palette::secondary.name(), palette::outline.name(), palette::primary.name());
    const QString exactStyle =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 24px; padding: 0 12px; }"
                       " QPushButton:pressed { background: #FBD3A6; }"
                       " QPushButton:focus { border: 2px solid %3; }"
                       " QPushButton:disabled { color: #A9B2BD; }")
            .arg(cssRgba(withAlpha(palette::primary, 0.12)), palette::primary.name(), palette::secondary.name());

    // The chip captures the plain number, not the text on it, so its effect does not depend on how
    // fmt() writes a sum.
    auto addChip = [&](const QString &text, double amount, bool exact) {
        auto *chip = new QPushButton(exact ? text : QString(), chipRow_);
        chip->setObjectName(exact ? QStringLiteral("payChipExact") : QStringLiteral("payChip"));
        chip->setFocusPolicy(Qt::TabFocus);
        chip->setAutoDefault(false);
        chip->setFixedHeight(kPayDialogChipHeight);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        chip->setFont(payPixelFont(chip->font(), 14, true));
        chip->setStyleSheet(exact ? exactStyle : chipStyle);
        chip->setAccessibleName(text);
        if (!exact) {
            // The amount in a label of its own: a button's text takes the window's direction,
            // which would put the currency on the wrong side in Arabic.
            auto *content = new QHBoxLayout(chip);
            content->setContentsMargins(6, 0, 6, 0);
            QLabel *label = payAmountLabel(chip, 14, palette::secondary, Qt::AlignHCenter);
            label->setObjectName(QStringLiteral("payChipAmount"));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setText(text);
            content->addWidget(label);
            // A button sizes itself by its own text, which is empty here. The minimum is taken
            // from the label instead, plus 12 for the two margins of 6.
            chip->setMinimumWidth(label->sizeHint().width() + 12);
        }
        connect(chip, &QPushButton::clicked, this, [this, amount] {
            if (!busy_) {
                setAmount(amount);
            }
        });
        chipLayout_->addWidget(chip, 1);
        chips_.push_back(chip);
    };
    // Goes through setAmount() like the others, so a due of 30.000000000000004 is entered as 30 at
    // a precision of 2.
    addChip(l10n_.t(QStringLiteral("Exact")), due_, true);
    for (double amount : quickAmounts()) {
        addChip(fmt(amount), amount, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Showing the state

void PayDialog::refresh()
{
    // Redraws the whole page from the members and changes none of the amounts, so it can be called
    // after any change. Before the page exists it does nothing.
    if (phase_ != Phase::Loaded) {
        return;
    }
    const bool cash = isCash();
    const double entered = enteredAmount();
    const double pay = payAmount();
    const double rest = balance();
    const bool enabled = !busy_;

    dueLabel_->setText(fmt(due_));
    headerClose_->setEnabled(enabled);
    closeButton_->setEnabled(enabled);

    for (QAbstractButton *tile : tiles_) {
        // The cast holds because rebuildMethodTiles() puts nothing but PayMethodTile into tiles_.
        auto *methodTile = static_cast<PayMethodTile *>(tile);
        methodTile->setChecked(methodTile->id() == method_);
        methodTile->setEnabled(enabled);
    }

    amountCaption_->setText(l10n_.t(cash ? QStringLiteral("Amount received") : QStringLiteral("Amount to charge")).toUpper());
    amountLabel_->setText(fmt(entered));
    // Once every digit has been deleted, the 0 on show is a placeholder and not something the
    // cashier typed, so it is greyed.
    setLabelColour(amountLabel_, typed_ && entered_.isEmpty() ? palette::greyDark : palette::secondary);

    // The chips stand for notes handed over, which has a meaning with cash alone.
    chipRow_->setVisible(cash);
    for (QPushButton *chip : chips_) {
        chip->setEnabled(enabled);
    }
    for (QPushButton *key : keys_) {
        key->setEnabled(enabled);
    }

    // Status band, first match winning. An amount above the due on a method other than cash is
    // charged as entered, so it is flagged before Pay is pressed.
    QString statusKey;
    QColor colour;
    // The sum at the end of the band; empty where the band has just a text. With a due of 30, cash
    // of 50 shows "Change due" 20 and a card amount of 50 "Overpayment" 20, while 30 shows the
    // exact line with 0 and 20 shows "Short" with 10.
    std::optional<double> shown;
    bool overpay = false;
    if (!attemptFailure_.isEmpty() && !busy_) {
        statusKey = attemptFailure_; // already in the window's language
        colour = palette::error;
    } else if (!(pay > 0) && paidAlready_) {
        statusKey = QStringLiteral("This order is already paid: nothing is due.");
        colour = palette::success;
    } else if (!(pay > 0)) {
        statusKey = cash ? QStringLiteral("Enter the amount received") : QStringLiteral("Enter an amount");
        colour = palette::greyDark;
    } else if (rest > 0) {
        overpay = !cash;
        statusKey = cash ? QStringLiteral("Change due") : QStringLiteral("Overpayment");
        colour = cash ? palette::success : palette::warningAccent;
        shown = rest;
    } else if (rest == 0) {
        statusKey = QStringLiteral("Exact — no change");
        colour = palette::secondary;
        shown = 0.0;
    } else {
        statusKey = QStringLiteral("Short — remaining");
        colour = palette::error;
        shown = -rest;
    }
    // A failure from the attempt comes ready to show, so it skips the text table that the other
    // keys go through.
    statusText_->setText(statusKey == attemptFailure_ ? statusKey : l10n_.t(statusKey));
    setLabelColour(statusText_, colour);
    setLabelColour(statusValue_, colour);
    statusValue_->setVisible(shown.has_value());
    statusValue_->setText(shown ? fmt(*shown) : QString());
    statusIcon_->setVisible(overpay);
    if (overpay) {
        statusIcon_->setPixmap(appIcon(QStringLiteral("warning_amber"), palette::warningAccent).pixmap(kStatusIconSize, kStatusIconSize));
    }
    statusBand_->setProperty("overpayment", overpay);
    statusBand_->setStyleSheet(
        QStringLiteral("QFrame#payStatusBand { background: %1; border: %2; border-radius: 12px; }")
            .arg(overpay ? palette::warningPale.name() : cssRgba(withAlpha(colour, 0.10)),
                 overpay ? QStringLiteral("2px solid %1").arg(palette::warning.name()) : QStringLiteral("none")));

    // setChecked() signals a real change alone, so refresh() and the switch's handler, which calls
    // refresh(), do not chase each other.
    printSwitch_->setChecked(withPrint_);
    printSwitch_->setEnabled(enabled);
    printIcon_->setPixmap(appIcon(QStringLiteral("receipt_long"), withPrint_ ? palette::primary : palette::greyDark).pixmap(kPrintIconSize, kPrintIconSize));
    printSubtitle_->setText(l10n_.t(withPrint_ ? QStringLiteral("On — receipt prints") : QStringLiteral("Off — no receipt")));

    // Pay button.
    payButton_->setEnabled(enabled && pay > 0);
    paySpinner_->setVisible(busy_);
    QString background;
    QString border = QStringLiteral("none");
    QColor text = Qt::white;
    QString icon;
    QString label;
    // The first matching branch decides the button's look. With a due of 30, cash of 20 reads
    // "Partial payment" 20, cash of 50 reads "Pay" 30 in green, and a card amount of 50 reads
    // "Pay" 50 in the warning colours, because it is charged as entered.
    bool showAmount = true;
    if (busy_) {
        background = palette::disabledFill.name();
        text = palette::secondary;
        label = l10n_.t(QStringLiteral("Processing"));
        showAmount = false;
    } else if (!(pay > 0)) {
        background = palette::disabledFill.name();
        text = palette::greyDark;
        label = l10n_.t(paidAlready_ ? QStringLiteral("Already paid") : QStringLiteral("Enter an amount"));
        showAmount = false;
    } else if (!isFull()) {
        background = palette::warningPale.name();
        border = QStringLiteral("2px solid %1").arg(palette::warning.name());
        text = palette::secondary;
        icon = QStringLiteral("warning_amber");
        label = l10n_.t(QStringLiteral("Partial payment"));
    } else if (overpay) {
        background = palette::warningPale.name();
        border = QStringLiteral("2px solid %1").arg(palette::warning.name());
        text = palette::secondary;
        icon = QStringLiteral("warning_amber");
        label = l10n_.t(QStringLiteral("Pay"));
    } else {
        background = palette::success.name();
        label = l10n_.t(QStringLiteral("Pay"));
    }
    payButton_->setStyleSheet(QStringLiteral("QPushButton#payButton { background: %1; border: %2; border-radius: 12px; padding: 0; }"
                                             " QPushButton#payButton:focus { border: 2px solid %3; }")
                                  .arg(background, border, palette::primary.name()));
    payIcon_->setVisible(!icon.isEmpty() && !busy_);
    if (!icon.isEmpty()) {
        payIcon_->setPixmap(appIcon(icon, text).pixmap(22, 22));
    }
    payText_->setText(label);
    setLabelColour(payText_, text);
    setLabelColour(payAmount_, text);
    payAmount_->setVisible(showAmount);
    payAmount_->setText(showAmount ? fmt(pay) : QString());
    // Says in words what the children of the button show, and adds the overpayment, which a screen
    // reader would not learn from the colours.
    QString accessible = label;
    if (showAmount) {
        accessible += QLatin1Char(' ') + fmt(pay);
    }
    if (overpay) {
        accessible += QStringLiteral(", ") + l10n_.t(QStringLiteral("Overpayment")) + QLatin1Char(' ') + fmt(rest);
    }
    payButton_->setAccessibleName(accessible);
}

// Works out the card's size from the phase and the window, and fixes it. It may run any number of
// times, and it has to run whenever the content or the phase changes, since a fixed card does not
// grow by itself.
void PayDialog::fitToWindow()
{
    const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    // The size of the parent's window is preferred, then that of the screen; 1366 by 768 is what
    // remains when there is neither.
    QSize area = window ? window->size() : QSize(1366, 768);
    if (!window && screen()) {
        area = screen()->availableGeometry().size();
    }
    // The margin comes off both sides first. The wide layout is then capped at 800, the narrow one
    // kept between 300 and 460.
    const int width = wide_ ? std::min(kWideMaxWidth, area.width() - 2 * kCardMargin)
                            : std::clamp(area.width() - 2 * kCardMargin, kNarrowMinWidth, kNarrowMaxWidth);
    // Never less than the 260 of the loading block, even in a window lower than that.
    const int maxHeight = std::max(kLoadingHeight, area.height() - 2 * kCardMargin);

    int height = kLoadingHeight;
    if (phase_ == Phase::Failed) {
        QWidget *failure = findChild<QWidget *>(QStringLiteral("payFailure"));
        failure->ensurePolished();
        // The failure text wraps, so its height depends on the width of the card and not just on
        // the size hint.
        height = failure->layout()->hasHeightForWidth() ? failure->layout()->totalHeightForWidth(width)
                                                        : failure->sizeHint().height();
        height = std::max(height, kLoadingHeight);
    } else if (phase_ == Phase::Loaded) {
        // Sizes hold only once the style sheets reached the new widgets.
        loadedPage_->ensurePolished();
        QWidget *body = scroll_->widget();
        int bodyHeight = body->sizeHint().height();
        if (body->layout()->hasHeightForWidth()) {
            // Takes the larger of the two measures, so that wrapped lines in the band are counted
            // and the body gets no less than its hint.
            bodyHeight = std::max(bodyHeight, body->layout()->totalHeightForWidth(width));
        }
        height = header_->sizeHint().height() + bodyHeight + footer_->sizeHint().height();
    }
    // A page higher than the limit is cut to it. The scroll area holds the stretch of the page
    // layout, so it is the body that gives way while header and footer keep their height.
    card()->setFixedSize(width, std::min(height, maxHeight));
}

bool PayDialog::eventFilter(QObject *watched, QEvent *event)
{
    // One change to the content can send several layout requests. The flag gathers them into a
    // single refit, done on a later turn of the event loop when the layout has settled.
    if (event->type() == QEvent::LayoutRequest && scroll_ && watched == scroll_->widget() && !refitQueued_) {
        refitQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the refit, so that a layout request caused by the new size can
                // queue another one.
                refitQueued_ = false;
                fitToWindow();
            },
            Qt::QueuedConnection);
    }
    // The event is watched and not consumed; the body still has to get it to lay itself out.
    return DialogFrame::eventFilter(watched, event);
}

void PayDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // The dialog itself takes the physical keys from the start (focus given on show, since a
    // window not yet shown keeps none).
    setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Amounts

bool PayDialog::isCash() const
{
    return method_ == kCash;
}

double PayDialog::enteredAmount() const
{
    // Until the first key the amount counts as the full due, so an exact payment takes no typing.
    // After that entered_ alone counts, and an empty one means 0, not the due again.
    return typed_ ? parseAmount(entered_).value_or(0) : due_;
}

// Differences are compared at the money precision: a due that the cloud summed in binary
// fractions (30.000000000000004) is met exactly by typing 30.
double PayDialog::balance() const
{
    const double difference = enteredAmount() - due_;
    const double scale = std::pow(10.0, precision_);
    // With a due of 30, a precision of 2 and 29.99 entered, the difference times 100 rounds to -1
    // and gives -0.01. In the case above the tiny rest rounds to zero, so a plain comparison with
    // 0 works for the callers.
    const double scaled = std::round(difference * scale);
    // A very large amount can overflow when multiplied; the unrounded difference is then used.
    if (!std::isfinite(scaled)) {
        return difference;
    }
    return scaled / scale + 0.0; // + 0.0 turns -0 into 0
}

// What is charged, as opposed to what is handed over. With a due of 30, cash of 50 pays 30 and the
// rest is change, while cash of 20 pays 20. Cash that meets the due after rounding pays due_
// itself. Other methods pay the entered amount, even above the due.
double PayDialog::payAmount() const
{
    if (isCash()) {
        return balance() >= 0 ? due_ : enteredAmount();
    }
    return enteredAmount();
}

bool PayDialog::isFull() const
{
    // With cash the pay amount reaches the due exactly when the entered amount does; with any
    // other method the pay amount is the entered amount.
    return balance() >= 0;
}

QString PayDialog::fmt(double amount) const
{
    return formatTillSum(amount, precision_, styleSample_, currency_);
}

// Rounds the due up to the next multiple of each step and keeps up to three distinct sums above
// it. 12300 gives 13000, 15000 and 20000. 4500 gives 5000, skips the second 5000, then takes 10000
// and 25000. 10000 is itself a multiple of the first three steps, so just 25000 and 50000 remain.
QVector<double> PayDialog::quickAmounts() const
{
    QVector<double> amounts;
    // Written this way round so that NaN ends here too; the chip row then holds the Exact chip
    // alone.
    if (!(due_ > 0)) {
        return amounts;
    }
    for (double step : kQuickSteps) {
        const double candidate = std::ceil(due_ / step) * step;
        if (std::isfinite(candidate) && candidate > due_ && !amounts.contains(candidate)) {
            amounts.push_back(candidate);
            if (amounts.size() == kQuickAmountCount) {
                break;
            }
        }
    }
    return amounts;
}

// Decimals and integer part share one limit on digits, so a higher precision can leave fewer
// places before the point.
int PayDialog::maxIntegerDigits() const
{
    return std::min(kMaxIntegerDigits, kMaxAmountDigits - precision_);
}

// ---------------------------------------------------------------------------------------------
// Typing

void PayDialog::append(const QString &key)
{
    // The first key starts a new amount instead of adding to the due on show: with 30 displayed, a
    // 5 gives 5, not 305.
    typed_ = true;
    // A second point, or any point in a currency without decimals, is dropped. The display is
    // still refreshed, since typed_ may just have changed what enteredAmount() returns.
    if (key == kPoint && (entered_.contains(QLatin1Char('.')) || precision_ == 0)) {
        refresh();
        return;
    }
    QString next = entered_;
    // Replaces a lone zero, so that 0 and then 5 reads 5, while 0 and then the point goes on as
    // "0.".
    if (next == QLatin1String("0") && key != kPoint && key != kDoubleZero) {
        next.clear();
    }
    next += key;
    // No digit beyond the precision and no integer part beyond the bound; a key that would make
    // either longer than allowed is not taken.
    const AmountShape before = amountShape(entered_).value_or(AmountShape{});
    const AmountShape after = amountShape(next).value_or(AmountShape{});
    // At a precision of 2, "1.25" and another 3 would make three decimals, so the key is refused.
    // The comparison with the state before matters for an amount already over a limit, which
    // setAmount() can enter: keys that do not lengthen the part in question are still taken.
    const bool tooManyDecimals = after.fractionDigits > precision_ && after.fractionDigits > before.fractionDigits;
    const bool tooLong = after.integerDigits > maxIntegerDigits() && after.integerDigits > before.integerDigits;
    if (!tooManyDecimals && !tooLong) {
        entered_ = next;
    }
    refresh();
}

// Before anything was typed entered_ is empty, so the first Backspace removes the preset due and
// leaves 0.
void PayDialog::backspace()
{
    typed_ = true;
    if (!entered_.isEmpty()) {
        entered_.chop(1);
    }
    refresh();
}

// Enters a sum as if it had been typed, so that the cashier can go on editing it. With precision
// 2, 12.5 is first "12.50" and then "12.5", and one more 5 makes "12.55".
void PayDialog::setAmount(double amount)
{
    typed_ = true;
    QString text = QString::number(amount, 'f', precision_);
    // Zeros are cut behind a point alone; without the test, 1000 in a currency without decimals
    // would shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    entered_ = text;
    refresh();
}

// The entered amount stays, but its meaning changes with the method: 50 on a due of 30 is a
// payment of 30 with change in cash, and a charge of 50 by card.
void PayDialog::selectMethod(const QString &id)
{
    if (busy_) {
        return;
    }
    method_ = id;
    refresh();
}

void PayDialog::submit()
{
    // Busy comes first: a second tap or a repeated Enter that arrives before the dialog is gone
    // finds it set and gives no second result.
    if (busy_ || phase_ != Phase::Loaded || !(payAmount() > 0)) {
        return;
    }
    busy_ = true;

    const bool cash = isCash();
    const double entered = enteredAmount();
    const double pay = payAmount();
    PayDialogResult result;
    if (cash) {
        result.cashGiven = entered;
        // Short cash has a negative balance, and the change is then 0 instead of a negative sum.
        result.change = std::max(0.0, balance());
    }
    result.mode = isFull() ? QStringLiteral("full") : QStringLiteral("partial");
    Json payment = Json::object();
    payment["method"] = toJson(method_);
    // The amount charged, not the cash given: 50 handed over for a due of 30 is recorded as 30,
    // with the 50 and the change of 20 beside it.
    payment["amount"] = pay;
    payment["transaction_id"] = nullptr;
    payment["gift_card_code"] = nullptr;
    result.payments = Json::array({payment});
    result.withPrint = withPrint_;
    // Stored before the dialog can close, because showPayDialog() reads it once the dialog is
    // accepted.
    choice_ = std::move(result);

    if (attempt_) {
        // Takes the old failure away before a new try, which would otherwise be shown again if
        // this one left the text alone.
        attemptFailure_.clear();
        refresh();
        runDetached(runAttempt(QPointer<PayDialog>(this), attempt_, *choice_), QStringLiteral("pay-dialog-attempt"));
        return;
    }
    refresh();
    // Without an attempt the choice is all that the caller needs, so the dialog closes at once.
    // busy_ stays set.
    done(QDialog::Accepted);
}

// Runs the payment while the dialog stays open and busy. The attempt answers with a text to keep
// the dialog open and show it, or with nothing to close it as accepted. Dialog, attempt and choice
// are all passed by value, so the task does not depend on the dialog living on.
QCoro::Task<> PayDialog::runAttempt(QPointer<PayDialog> self, PaymentAttempt attempt, PayDialogResult choice)
{
    std::optional<QString> kept;
    try {
        auto paying = attempt(std::move(choice));
        kept = co_await std::move(paying);
    } catch (...) {
        // An exception thus closes the dialog like an attempt without a text; the choice counts as
        // accepted and the caller reports the rest.
        kept.reset(); // the caller tells its own failures
    }
    if (!self) {
        co_return;
    }
    if (!kept) {
        self->done(QDialog::Accepted);
        co_return;
    }
    // Not paid: the dialog stays, with what happened, for the cashier to try again or close.
    self->busy_ = false;
    // Works together with the cleared busy_: refresh() shows the failure in the band once the
    // dialog is no longer busy, and turns the controls back on. Method and amount are as they
    // were.
    self->attemptFailure_ = *kept;
    self->refresh();
    self->fitToWindow(); // the failure may take more lines than the band had
}

void PayDialog::reject()
{
    if (busy_) {
        return; // the choice is made; nothing may turn it into a dismissal
    }
    // Leaves the result at Rejected, from which showPayDialog() makes an empty answer. The Close
    // buttons end up here.
    QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// Physical keyboard

void PayDialog::keyPressEvent(QKeyEvent *event)
{
    // Key presses and their repeats; releases never reach here.
    if (busy_) {
        // Keys are swallowed during a payment, Escape among them, and none is kept for later.
        event->accept();
        return;
    }
    if (phase_ != Phase::Loaded) {
        QDialog::keyPressEvent(event); // Escape still dismisses
        return;
    }
    const int key = event->key();
    // Shift, the number pad and the group switch take part in typing ordinary characters, so they
    // are masked out. What is left, such as Ctrl or Alt, marks a shortcut and goes to the base
    // class.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier | Qt::GroupSwitchModifier);
    if (modifiers != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        event->accept();
        backspace();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        if (payAmount() > 0) {
            submit();
        }
        return;
    }

    QString text;
    if (event->modifiers() & Qt::KeypadModifier) {
        // Number pad keys are read by key code and not by their text, so that either decimal key,
        // point or comma, becomes the point that append() expects.
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            text = QString(QChar('0' + (key - Qt::Key_0)));
        } else if (key == Qt::Key_Period || key == Qt::Key_Comma) {
            text = kPoint;
        }
    }
    if (text.isEmpty()) {
        QString typed = event->text();
        if (typed.size() != 1) {
            // When the event carries no single character, the key's portable name is tried
            // instead: Key_5 is named "5", while a longer name is left for amountKeyOf() to judge.
            typed = QKeySequence(key).toString(QKeySequence::PortableText);
        }
        if (const auto c = amountKeyOf(typed)) {
            text = QString(*c);
        }
    }
    if (text.isEmpty()) {
        // Keys that mean nothing to an amount go on to QDialog, which closes the dialog on Escape.
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    // Stopped here and not in append(), which would mark the amount as typed and so turn the
    // preset due into 0.
    if (text == kPoint && precision_ == 0) {
        return;
    }
    append(text);
}

// ---------------------------------------------------------------------------------------------
// Opening

QCoro::Task<std::optional<PayDialogResult>> showPayDialog(QWidget *parent, QString orderKey, bool initialPrint,
                                                          PaymentDetailsLoader loadDetails, AppLocalizations l10n,
                                                          PaymentAttempt attempt)
{
    auto *dialog = new PayDialog(std::move(orderKey), initialPrint, std::move(loadDetails), l10n, parent);
    // Early enough after the constructor, although the details may be applied by then: attempt_ is
    // first looked at in submit(), which needs a press of Pay or Enter.
    dialog->setAttempt(std::move(attempt));
    return dialogAnswer(dialog,
                        [](PayDialog &dialog) -> std::optional<PayDialogResult> {
                            // The dialog is accepted from submit() or runAttempt(), in both cases
                            // after choice_ was set, so an accepted dialog has a choice to give. A
                            // dismissed one, or one whose details failed to load, gives nullopt.
                            return dialog.result() == QDialog::Accepted ? dialog.choice() : std::nullopt;
                        });
}

} // namespace corvane
