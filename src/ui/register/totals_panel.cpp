/*
 * Builds the register's side column, from quick actions and notes down to the total and the Pay,
 * Kitchen, Hold and Clear buttons, and the dialog that lists held carts. A cart state comes in
 * through setState and is kept as a shared pointer; refresh derives the choices, amounts, labels
 * and enabled buttons from it, the submit flow's busy flag, the panel's own holding flag and the
 * open writes in the container. Clicks start detached coroutines on the controller, PosActions or
 * SubmitFlow, and their effects return as a new state or a provider notification that leads to
 * another refresh. These coroutines can outlive the widget that started them, so widgets and
 * container are held through guards and tested after a wait.
 */
#include "ui/register/totals_panel.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/open_cart_changes.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/shortcuts/shortcuts.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/receipt/receipt_warmup.h"
#include "ui/register/cash_movement_dialog.h"
#include "ui/register/pos_actions.h"
#include "ui/widgets/messenger.h"
#include "ui/register/submit_flow.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The column's gaps and margins, and the tighter ones it takes when its parts would not fit the
// panel's height otherwise.
constexpr int kColumnSpacing = 8;
const QMargins kColumnMargins(12, 10, 12, 16);
constexpr int kTightColumnSpacing = 4;
const QMargins kTightColumnMargins(12, 6, 12, 10);

// Whether a discount change of the cart is sent or read back.
bool discountChangeUnderway(const OpenWrites &book, const QString &cartId)
{
    return cartChangeUnderway(book, cartId, {CartChangeSent::Kind::discount, CartChangeSent::Kind::removeDiscount});
}

// True when the cart has a line (a map among its items), read in place.
bool totalsCartHasLines(const PosState &state)
{
    // The lines are looked at where they stand, so no copy of the cart is made for a test that
    // runs on each refresh. A missing list, one that is not an array and one without a single
    // object in it all count as an empty cart.
    const Json *items = jsonFind(state.cart, "items");
    return items && items->is_array() && std::any_of(items->begin(), items->end(), [](const Json &line) { return line.is_object(); });
}


// The first of `keys` present in `object`.
const Json *firstOf(const Json &object, std::initializer_list<const char *> keys)
{
    // A key that holds null counts as missing and the search goes on: with amount null and total
    // 5, the keys amount, total, value yield the 5. The pointer leads into the object passed in,
    // so it must not be kept longer than that object; it is null when no key has a value.
    for (const char *key : keys) {
        if (const Json *found = jsonFind(object, key); found && !found->is_null()) {
            return found;
        }
    }
    return nullptr;
}

// One label and value pair of the money summary. The object names given here are what
// refreshSummary and summaryRows look the row and its two labels up by, so a renamed one must
// change there too. Without a colour the label takes the secondary text colour and the value the
// main one; with a colour both take it.
QWidget *invoiceRow(const QString &label, const QString &value, std::optional<QColor> colour, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("invoiceRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    const QColor text = colour.value_or(palette::onSurface);
    QLabel *left = styledLabel(row, 14, QFont::Normal, colour.value_or(palette::secondaryText), false);
    left->setObjectName(QStringLiteral("invoiceLabel"));
    left->setText(label);
    layout->addWidget(left, 1);
    QLabel *right = styledLabel(row, 14, QFont::DemiBold, text, false);
    right->setObjectName(QStringLiteral("invoiceValue"));
    right->setText(value);
    right->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    layout->addWidget(right);
    return row;
}

// A quick action tile: its icon over its label, on two lines when one is too narrow, cut with an
// ellipsis only when that does not fit either (the whole label is in the tooltip).
class QuickTile : public QToolButton {
public:
    QuickTile(const QString &icon, const QColor &colour, QWidget *parent) : QToolButton(parent)
    {
        setIcon(appIcon(icon, colour));
        setIconSize(QSize(24, 24));
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(64);
        setMinimumWidth(0);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The sheet is kept in a member because fit() sets it again with a font size added; a
        // sheet set without this base would lose the tile's colours and border.
        sheet_ = QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 12px; color: %3;"
                                " font-weight: 600; padding: 4px 2px; }"
                                " QToolButton:focus { border: 2px solid %4; }")
                     .arg(cssRgba(withAlpha(colour, 0.08)), cssRgba(withAlpha(colour, 0.25)), colour.name(), palette::secondary.name());
        setStyleSheet(sheet_);
    }
    // The tooltip and the accessible name take the whole label, since the text on the tile may be
    // broken in two or cut. The text itself is set by fit(), which must run again because the new
    // label may need another size.
    void setLabel(const QString &label)
    {
        label_ = label;
        setToolTip(label);
        setAccessibleName(label);
        fit();
    }
    // Both hints are fixed numbers and do not follow the label. The four tiles so share the row
    // evenly whatever the language, and a text changed by fit() does not ask the layout for
    // another width.
    QSize sizeHint() const override { return {60, 64}; }
    QSize minimumSizeHint() const override { return {40, 64}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QToolButton::resizeEvent(event);
        fit();
    }

private:
    // The label at 11 px on one line; a label of several words that does not fit goes on two
    // lines (broken at the space nearest its middle); then smaller, down to 9 px; then cut.
    void fit()
    {
        // The 10 px stand for the sheet's 2 px padding and its border on the left and right, 6 px
        // in all or 8 px with the focus border, and a little air. The floor of 16 keeps the room
        // positive while the tile has no real width yet.
        const int room = std::max(16, width() - 10);
        QFont face = font();
        face.setWeight(QFont::DemiBold);
        // Measures the widest line of a text at one pixel size. It changes the shared font as it
        // goes, so the font's size after a call is the last one tried; the cut further down sets
        // its size again before it measures.
        const auto widthAt = [&face](int size, const QString &text) {
            face.setPixelSize(size);
            int widest = 0;
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                widest = std::max(widest, QFontMetrics(face).horizontalAdvance(line));
            }
            return widest;
        };
        // Looks at each space and keeps the one closest to the middle, the first of two equally
        // close. "Pay In Out" has 10 characters and spaces at 3 and 6: from the middle, 5, they
        // are 2 and 1 away, so it breaks into "Pay In" and "Out". A label of one word leaves
        // twoLines empty, and the loop below passes over it.
        QString twoLines;
        int bestSplit = -1;
        for (qsizetype i = label_.indexOf(QLatin1Char(' ')); i >= 0; i = label_.indexOf(QLatin1Char(' '), i + 1)) {
            if (bestSplit < 0 || std::abs(label_.size() / 2 - i) < std::abs(label_.size() / 2 - bestSplit)) {
                bestSplit = int(i);
            }
        }
        if (bestSplit >= 0) {
            twoLines = label_.left(bestSplit) + QLatin1Char('\n') + label_.mid(bestSplit + 1);
        }
        QString shown;
        int size = 11;
        // At each size the single line is tried before the broken one, so the order is 11 px on
        // one line, 11 px on two, then 10 px on one, and so on. A label with two lines at 11 px is
        // thus preferred to a smaller one on a single line.
        for (int tried = 11; tried >= 9 && shown.isEmpty(); --tried) {
            for (const QString &text : {label_, twoLines}) {
                if (!text.isEmpty() && widthAt(tried, text) <= room) {
                    shown = text;
                    size = tried;
                    break;
                }
            }
        }
        if (shown.isEmpty()) {
            size = 9;
            face.setPixelSize(size);
            shown = QFontMetrics(face).elidedText(label_, Qt::ElideRight, room);
        }
        // The sheet is set only when the size differs from the one shown, so dragging the window
        // does not restyle the tile at every step. The remembered size starts at 0, which no fit
        // yields, so the first fit sets it.
        if (size != shownSize_) {
            shownSize_ = size;
            setStyleSheet(sheet_ + QStringLiteral(" QToolButton { font-size: %1px; }").arg(size));
        }
        // Qt takes a single & in a button's text as the mark of a keyboard mnemonic and would not
        // draw it. Doubled, it is drawn once: "Bar & Grill" is set as "Bar && Grill" and reads as
        // it should.
        setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }

    QString sheet_;
    QString label_;
    int shownSize_ = 0;
};

// Makes only the frame of a toggle. Its icon name travels in a property because refreshToggles
// draws the icon again in another colour for each state; the text and the sheet come from there as
// well.
QPushButton *modeToggle(const QString &icon, QWidget *parent)
{
    auto *toggle = new QPushButton(parent);
    toggle->setProperty("modeIcon", icon);
    toggle->setCheckable(true);
    toggle->setMinimumHeight(kTouchTarget);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return toggle;
}

} // namespace

// --- action button --------------------------------------------------------------------------

TotalsActionButton::TotalsActionButton(const QString &icon, const QColor &colour, bool large, QWidget *parent)
    : QPushButton(parent), colour_(colour), large_(large)
{
    // The icon, spinner and text are child widgets in a row, not the button's own icon and text,
    // so the spinner can take the icon's place. The stretches at both ends keep the group centred.
    setFixedHeight(large ? 62 : 50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addStretch(1);
    const int iconSize = large ? 22 : 16;
    icon_ = iconLabel(appIcon(icon, Qt::white), iconSize, this);
    // The child widgets let the mouse through; otherwise a press on the icon or the text would
    // land on the child and not on the button.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_);
    // As large as the icon. Only one of the two is shown at a time and a hidden one takes no room
    // in the row, so the text does not move when the button turns busy.
    spinner_ = new BusySpinner(iconSize, Qt::white, this);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    row->addWidget(spinner_);
    text_ = styledLabel(this, large ? 17 : 13, large ? QFont::Black : QFont::Bold, Qt::white, false);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text_);
    row->addStretch(1);
    restyle();
}

void TotalsActionButton::setLabel(const QString &label)
{
    // The text lives in the child label and the button's own text stays empty, so a screen reader
    // would find nothing to read without the accessible name.
    text_->setText(label);
    setAccessibleName(label);
    setToolTip(label);
}

QString TotalsActionButton::label() const
{
    return text_->text();
}

void TotalsActionButton::setBusy(bool busy)
{
    spinner_->setVisible(busy);
    icon_->setVisible(!busy);
}

bool TotalsActionButton::isBusy() const
{
    // Asks whether the spinner is shown within the button, not on the screen. A plain isVisible
    // would answer false while the panel itself is hidden, even in the middle of a payment.
    return spinner_->isVisibleTo(this);
}

void TotalsActionButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // Qt also sends this change when a parent is enabled or disabled, so the look follows in that
    // case too. The sheet set by restyle brings a style change, which this test lets pass, so the
    // two do not call each other without end.
    if (event->type() == QEvent::EnabledChange) {
        restyle();
    }
}

void TotalsActionButton::restyle()
{
    const int radius = large_ ? 12 : 10;
    // A disabled button keeps its colour at 45 % and loses its raised edge.
    const QColor fill = isEnabled() ? colour_ : withAlpha(colour_, 0.45);
    const QString edge = isEnabled() && large_ ? QStringLiteral("border-bottom: 2px solid %1;").arg(cssRgba(withAlpha(Qt::black, 0.18)))
                                               : QStringLiteral("border: none;");
    // The button's own sheet: "QPushButton" here styles this button (its children are labels).
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: %2px; %3 }"
                                 " QPushButton:focus { border: 3px solid %4; }")
                      .arg(cssRgba(fill))
                      .arg(radius)
                      .arg(edge, palette::secondary.name()));
    // The text is a child label with a sheet of its own, so its colour has to be changed apart
    // from the button's fill.
    text_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(isEnabled() ? QStringLiteral("white")
                                                                                                 : QStringLiteral("rgba(255,255,255,0.85)")));
}

// --- fitted amount --------------------------------------------------------------------------

FitLabel::FitLabel(int pixelSize, const QColor &colour, QWidget *parent) : QWidget(parent), pixelSize_(pixelSize), colour_(colour)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont FitLabel::fontAt(int pixelSize) const
{
    // The one place the amount's font is made. Measuring, the size hints and painting all go
    // through it; a weight changed in only one of them would make the fitted size wrong.
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::ExtraBold);
    return f;
}

void FitLabel::setText(const QString &text)
{
    // The same amount set again, as most refreshes do, costs no repaint. A new amount needs only a
    // repaint because its size is worked out while painting.
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    update();
}

int FitLabel::drawnPixelSize() const
{
    int size = pixelSize_;
    // Goes down a pixel at a time until the text fits the present width. An amount 150 px wide at
    // 27 px, in a label 100 px wide, ends at about 18 px. At 8 px it stops, whether the text fits
    // or not, so the loop ends even when the width is 0.
    while (size > 8 && QFontMetrics(fontAt(size)).horizontalAdvance(text_) > width()) {
        --size;
    }
    return size;
}

QSize FitLabel::sizeHint() const
{
    return {QFontMetrics(fontAt(pixelSize_)).horizontalAdvance(text_), QFontMetrics(fontAt(pixelSize_)).height()};
}

QSize FitLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout squeeze the label, since painting shrinks the text to
    // match. The height stays that of the full size, so the total box keeps its height while the
    // amount grows longer.
    return {0, QFontMetrics(fontAt(pixelSize_)).height()};
}

void FitLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(fontAt(drawnPixelSize()));
    painter.setPen(colour_);
    painter.drawText(rect(), int(Qt::AlignTrailing | Qt::AlignVCenter), text_);
}

// --- the panel ------------------------------------------------------------------------------

TotalsPanel::TotalsPanel(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("totalsPanel"));
    // The till sells from here: the receipt road gets ready before the first Pay.
    warmUpReceiptPrinting(container_, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = verticalScrollArea(this);
    scroll->setObjectName(QStringLiteral("totalsScroll"));
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("totalsBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#totalsScroll { background: white; border-left: 1px solid %1; }"
                                         " QWidget#totalsBody { background: white; }")
                              .arg(palette::outline.name()));
    scroll->setWidget(body);
    scroll_ = scroll;
    // A part shown or hidden changes the height the stacked register gives the panel.
    body->installEventFilter(this);
    auto *column = new QVBoxLayout(body);
    // Tight enough that the whole column, Hold and Clear included, fits a 768-high window under
    // the offline banner without a scroll bar; the deeper bottom margin keeps the last row off
    // the edge when the column does scroll. Tighter still when that is not enough (fitColumn).
    column->setContentsMargins(kColumnMargins);
    column->setSpacing(kColumnSpacing);

    // 1. Quick actions.
    auto *tiles = new QHBoxLayout();
    tiles->setSpacing(6);
    // The order matters in three places: the clicks connected below and the keys in retranslate
    // use the same indexes. A tile moved here alone would carry the label and the action of
    // another.
    const std::pair<const char *, QColor> tileLooks[4] = {
        {"grid_view", palette::purple}, {"receipt_long", palette::blue}, {"payments", palette::teal}, {"point_of_sale", palette::darkOrange}};
    for (int i = 0; i < 4; ++i) {
        quick_[i] = new QuickTile(QString::fromLatin1(tileLooks[i].first), tileLooks[i].second, body);
        tiles->addWidget(quick_[i], 1);
    }
    column->addLayout(tiles);
    ProviderContainer *c = &container_;
    // The coroutine a click starts may still be running when the panel is gone, so the actions get
    // a guarded pointer and not a bare one. The container is captured as a pointer, which keeps
    // the lambdas from reaching through the panel for it.
    QPointer<QWidget> self(this);
    connect(quick_[0], &QToolButton::clicked, this, [c, self] { runDetached(PosActions(*c, self).openTables(), QStringLiteral("totals-tables")); });
    connect(quick_[1], &QToolButton::clicked, this, [c, self] { runDetached(PosActions(*c, self).openOrders(), QStringLiteral("totals-orders")); });
    connect(quick_[2], &QToolButton::clicked, this, [this] { runDetached(cashDialog(), QStringLiteral("totals-cash")); });
    connect(quick_[3], &QToolButton::clicked, this, [c, self] { runDetached(PosActions(*c, self).openDrawer(), QStringLiteral("totals-drawer")); });

    // 2. Notes.
    notesCaption_ = styledLabel(body, 13, QFont::DemiBold, palette::secondaryText, false);
    column->addWidget(notesCaption_);
    notes_ = new QPlainTextEdit(body);
    notes_->setObjectName(QStringLiteral("orderNotes"));
    // Tab moves on to the next control; by default the editor would write a tab into the notes and
    // hold the keyboard there.
    notes_->setTabChangesFocus(true);
    notes_->setStyleSheet(QStringLiteral("QPlainTextEdit#orderNotes { border: 1px solid %1; border-radius: 10px; padding: 4px; background: white; }"
                                         " QPlainTextEdit#orderNotes:focus { border: 2px solid %2; }")
                              .arg(palette::outline.name(), palette::primary.name()));
    connect(notes_, &QPlainTextEdit::textChanged, this, &TotalsPanel::adjustNotesHeight);
    column->addWidget(notes_);
    // The empty document has sent no change yet, so the starting height is set by hand.
    adjustNotesHeight();

    // 3. Discount and voucher toggles.
    auto *toggles = new QHBoxLayout();
    toggles->setSpacing(8);
    discountToggle_ = modeToggle(QStringLiteral("local_offer"), body);
    voucherToggle_ = modeToggle(QStringLiteral("confirmation_num"), body);
    voucherToggle_->setObjectName(QStringLiteral("voucherToggle"));
    toggles->addWidget(discountToggle_, 1);
    toggles->addWidget(voucherToggle_, 1);
    column->addLayout(toggles);
    // A checkable button flips itself when clicked, so a click on the mode already chosen would
    // switch it off. refreshToggles sets both checks from discountMode_ again, which leaves
    // exactly one of them on.
    connect(discountToggle_, &QPushButton::clicked, this, [this] {
        discountMode_ = true;
        refreshToggles();
    });
    connect(voucherToggle_, &QPushButton::clicked, this, [this] {
        discountMode_ = false;
        refreshToggles();
    });

    // 4. Discount or voucher entry.
    discountRow_ = new QWidget(body);
    auto *discountLayout = new QHBoxLayout(discountRow_);
    discountLayout->setContentsMargins(0, 0, 0, 0);
    discountLayout->setSpacing(6);
    discountBox_ = new QComboBox(discountRow_);
    discountBox_->setObjectName(QStringLiteral("discountBox"));
    discountBox_->setMinimumHeight(kTouchTarget);
    discountBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    discountBox_->setMinimumContentsLength(8);
    discountBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    discountLayout->addWidget(discountBox_, 1);
    removeDiscount_ = closeButton(discountRow_, palette::error);
    removeDiscount_->setObjectName(QStringLiteral("removeDiscountButton"));
    discountLayout->addWidget(removeDiscount_);
    column->addWidget(discountRow_);
    // activated comes only from the user's choice and not from setCurrentIndex. That matters
    // because refresh sets the index on every new state; with currentIndexChanged it would send
    // the cart's own discount back as a new one.
    connect(discountBox_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !state_ || !totalsCartHasLines(*state_)) {
            return;
        }
        // The id travels as the item's data, put there by refresh, so two discounts of the same
        // name are still told apart.
        const qint64 id = discountBox_->itemData(index).toLongLong();
        runDetached(container_.notifier(posControllerProvider).applyDiscount(id), QStringLiteral("totals-discount"));
        // Until the cloud answers, the choice shows the cart's discount (the one the totals
        // count) and waits.
        refresh();
    });
    connect(removeDiscount_, &QPushButton::clicked, this,
            [this] { runDetached(container_.notifier(posControllerProvider).removeDiscount(), QStringLiteral("totals-discount")); });

    voucherRow_ = new QWidget(body);
    auto *voucherLayout = new QHBoxLayout(voucherRow_);
    voucherLayout->setContentsMargins(0, 0, 0, 0);
    voucherLayout->setSpacing(6);
    voucher_ = new QLineEdit(voucherRow_);
    voucher_->setObjectName(QStringLiteral("voucherCode"));
    voucher_->setMinimumHeight(kTouchTarget);
    voucher_->setMaxLength(64);
    voucherLayout->addWidget(voucher_, 1);
    apply_ = filledButton(palette::primary, voucherRow_);
    apply_->setObjectName(QStringLiteral("applyButton"));
    voucherLayout->addWidget(apply_);
    column->addWidget(voucherRow_);
    connect(apply_, &QPushButton::clicked, this, &TotalsPanel::applyVoucher);
    // A code to send: Apply waits for one (an empty code is no voucher).
    connect(voucher_, &QLineEdit::textChanged, this, [this] { apply_->setEnabled(voucherCanApply()); });
    connect(voucher_, &QLineEdit::returnPressed, this, [this] {
        // Enter does no more than the button would: the button's state already says whether there
        // is a code and a cart with lines.
        if (apply_->isEnabled()) {
            applyVoucher();
        }
    });

    // 5. Money summary and the total box.
    summary_ = new QWidget(body);
    summaryLayout_ = new QVBoxLayout(summary_);
    summaryLayout_->setContentsMargins(0, 4, 0, 0);
    summaryLayout_->setSpacing(2);
    column->addWidget(summary_);
    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(palette::outline.name()));
    column->addWidget(divider);
    totalBox_ = new QFrame(body);
    totalBox_->setObjectName(QStringLiteral("totalBox"));
    totalBox_->setStyleSheet(QStringLiteral("QFrame#totalBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                 .arg(cssRgba(withAlpha(palette::primary, 0.08)), cssRgba(withAlpha(palette::primary, 0.28))));
    auto *totalLayout = new QHBoxLayout(totalBox_);
    totalLayout->setContentsMargins(14, 8, 14, 8);
    totalCaption_ = styledLabel(totalBox_, 16, QFont::Bold, palette::deepOrange, false);
    // Setting a sheet replaces the former one, so the label's own sheet, which styledLabel may
    // have given it, is put in front of the addition.
    totalCaption_->setStyleSheet(totalCaption_->styleSheet() + QStringLiteral(" background: transparent; border: none;"));
    totalLayout->addWidget(totalCaption_);
    totalAmount_ = new FitLabel(27, palette::deepOrange, totalBox_);
    totalLayout->addWidget(totalAmount_, 1);
    column->addWidget(totalBox_);

    // 6. Held orders entry.
    held_ = new QPushButton(body);
    held_->setObjectName(QStringLiteral("heldOrders"));
    held_->setIcon(appIcon(QStringLiteral("inventory_2"), palette::heldText));
    held_->setMinimumHeight(kTouchTarget);
    held_->setCursor(Qt::PointingHandCursor);
    held_->setStyleSheet(QStringLiteral("QPushButton#heldOrders { background: white; color: %1; border: 1.5px solid %2; border-radius: 10px;"
                                        " font-weight: 700; } QPushButton#heldOrders:focus { border: 3px solid %3; }")
                             .arg(palette::heldText.name(), palette::amber.name(), palette::secondary.name()));
    column->addWidget(held_);
    connect(held_, &QPushButton::clicked, this, [this] { runDetached(showHeld(), QStringLiteral("totals-held")); });

    // 7. Action buttons.
    pay_ = new TotalsActionButton(QStringLiteral("payments"), palette::success, true, body);
    pay_->setObjectName(QStringLiteral("payButton"));
    column->addWidget(pay_);
    kitchen_ = new TotalsActionButton(QStringLiteral("restaurant_menu"), palette::kitchen, false, body);
    kitchen_->setObjectName(QStringLiteral("kitchenButton"));
    column->addWidget(kitchen_);
    auto *pair = new QGridLayout();
    pair->setSpacing(8);
    hold_ = new TotalsActionButton(QStringLiteral("schedule"), palette::amber, false, body);
    hold_->setObjectName(QStringLiteral("holdButton"));
    clear_ = new TotalsActionButton(QStringLiteral("delete"), palette::clearCart, false, body);
    clear_->setObjectName(QStringLiteral("clearButton"));
    pair->addWidget(hold_, 0, 0);
    pair->addWidget(clear_, 0, 1);
    column->addLayout(pair);
    // Takes the height left over in a tall panel, so the parts stay together at the top instead of
    // spreading out. fitColumn counts it as no part.
    column->addStretch(1);

    flow_ = new SubmitFlow(container, this);
    // The sale ended with its order (or held): the next cart starts with empty notes and no
    // voucher code of the last one in its field.
    flow_->setNotesAccess([this] { return notes_->toPlainText(); }, [this] { clearSaleFields(); });
    // Both the start and the end of a submit come through here, so the flag's value is not needed:
    // refresh asks the flow itself.
    connect(flow_, &SubmitFlow::busyChanged, this, [this](bool) { refresh(); });
    connect(pay_, &QPushButton::clicked, this, [this] { submit(kPayAndFire); });
    connect(kitchen_, &QPushButton::clicked, this, [this] { submit(kSendToKitchen); });
    connect(hold_, &QPushButton::clicked, this, &TotalsPanel::holdOrder);
    connect(clear_, &QPushButton::clicked, this, [c, self] { runDetached(PosActions(*c, self).clearCart(), QStringLiteral("totals-clear")); });

    container_.listen(heldCartsProvider, this, [this](const std::vector<HeldCart> &) { refreshHeld(); });
    // The edited order's writes hold the actions, and a discount change on its way keeps the
    // discount choice still (see refresh); the cart's other changes, every tap, are not followed.
    container_.listen(openWritesProvider, this, [this](const OpenWrites &before, const OpenWrites &after) {
        // The cart's id is read once and used for both books, so the comparison tells whether the
        // change of this one cart began or ended, not whether the register moved to another cart.
        const QString cart = posCartId(container_);
        if (!sameBesides(before, after, QStringLiteral("carts/")) ||
            discountChangeUnderway(before, cart) != discountChangeUnderway(after, cart)) {
            refresh();
        }
    });
    watchLocalizations(container, this, [this](const AppLocalizations &) {
        // Both calls are needed. retranslate sets the texts that do not depend on the cart; the
        // labels of Pay and Kitchen and the summary's lines do depend on it and are written by
        // refresh.
        retranslate();
        refresh();
    });
}

TotalsPanel::~TotalsPanel()
{
    // refresh published the shortcut callbacks under this panel as their owner; they are withdrawn
    // here under the same owner.
    if (auto handlers = container_.read(posRegisterHandlersProvider)) {
        handlers->release(this);
    }
}

int TotalsPanel::stackedHeight() const
{
    QLayout *column = scroll_->widget()->layout();
    // The height is worked out for the viewport's width because a part whose text wraps grows as
    // the column narrows. The scroll area's frame is added above and below: a column of 640 px
    // with a 1 px frame makes 642.
    const int width = scroll_->viewport()->width();
    const int content = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    return content + 2 * scroll_->frameWidth();
}

bool TotalsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The stacked register (which fixes the panel's height) measures the panel again; beside
    // the menu, the column is fitted to the panel's height again.
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest) {
        // A fixed height shows as a maximum below Qt's default, and that is how the panel knows it
        // is stacked. Only then is there a parent waiting to measure it again.
        if (maximumHeight() != QWIDGETSIZE_MAX) {
            updateGeometry();
        }
        fitColumn();
    }
    // The event is only watched, not consumed: the column's layout still has to receive the
    // request to lay itself out.
    return QWidget::eventFilter(watched, event);
}

void TotalsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitColumn();
}

void TotalsPanel::fitColumn()
{
    // The cast holds because the constructor gives the body a vertical box layout; another kind of
    // layout there would break it.
    auto *column = static_cast<QBoxLayout *>(scroll_->widget()->layout());
    // What the column needs with its usual gaps and margins: the gaps stand between the parts
    // shown (a stretch is none).
    int gaps = -1;
    // Starts from -1 because n parts have n - 1 gaps between them. A hidden part and the stretch
    // are empty items and add nothing, so ten shown parts give 9. With no part shown the count
    // stays -1, which the sum below raises to 0.
    for (int i = 0; i < column->count(); ++i) {
        gaps += column->itemAt(i)->isEmpty() ? 0 : 1;
    }
    const QMargins now = column->contentsMargins();
    const int width = scroll_->viewport()->width();
    const int content = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    // Calculates back to the usual look whatever the column has now, so the answer does not depend
    // on the last one. A tight column of 600 px with 9 gaps would need 600 + 9 × 4 + 4 + 6 = 646
    // px. In a viewport of 640 px it stays tight although 600 fits; judged by the 600 it would
    // loosen, overflow and tighten again in turns.
    const int usual = content + std::max(0, gaps) * (kColumnSpacing - column->spacing()) + (kColumnMargins.top() - now.top())
                      + (kColumnMargins.bottom() - now.bottom());
    // Stacked under the menu the panel is as tall as its column: it keeps the usual look.
    const bool stacked = maximumHeight() != QWIDGETSIZE_MAX;
    const bool tight = !stacked && usual > scroll_->viewport()->height();
    const int spacing = tight ? kTightColumnSpacing : kColumnSpacing;
    const QMargins margins = tight ? kTightColumnMargins : kColumnMargins;
    // A changed gap or margin makes the layout ask for another pass, which comes back here through
    // eventFilter. That pass finds nothing to change and the exchange ends.
    if (column->spacing() != spacing || now != margins) {
        column->setSpacing(spacing);
        column->setContentsMargins(margins);
    }
}

void TotalsPanel::setState(const PosState &state)
{
    // Copies the state into a shared one, for a caller that holds it by value; the other overload
    // shares the caller's without a copy.
    setState(std::make_shared<const PosState>(state));
}

void TotalsPanel::setState(std::shared_ptr<const PosState> state)
{
    state_ = std::move(state);
    refresh();
}

void TotalsPanel::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // In the order in which the constructor made the tiles and connected their clicks.
    const char *tileKeys[4] = {"Table Viewer", "Orders", "Cash Movement", "Open Drawer"};
    for (int i = 0; i < 4; ++i) {
        static_cast<QuickTile *>(quick_[i])->setLabel(l10n.t(QString::fromLatin1(tileKeys[i])));
    }
    notesCaption_->setText(l10n.t(QStringLiteral("Notes")));
    notes_->setAccessibleName(l10n.t(QStringLiteral("Notes")));
    // The bare label is kept in a property because refreshToggles puts the text together from it
    // and the mark. That is why the toggles are refreshed at the end of this method, after both
    // properties are set.
    discountToggle_->setProperty("label", l10n.t(QStringLiteral("Discount")));
    voucherToggle_->setProperty("label", l10n.t(QStringLiteral("Voucher")));
    // The placeholder is what the box shows while no entry is chosen, which is the case when
    // refresh finds no discount on the cart.
    discountBox_->setPlaceholderText(l10n.t(QStringLiteral("Discount")));
    discountBox_->setAccessibleName(l10n.t(QStringLiteral("Discount")));
    removeDiscount_->setToolTip(l10n.t(QStringLiteral("Remove discount")));
    removeDiscount_->setAccessibleName(l10n.t(QStringLiteral("Remove discount")));
    voucher_->setPlaceholderText(l10n.t(QStringLiteral("Voucher code")));
    voucher_->setAccessibleName(l10n.t(QStringLiteral("Voucher code")));
    apply_->setText(l10n.t(QStringLiteral("Apply")));
    totalCaption_->setText(l10n.t(QStringLiteral("Total")));
    hold_->setLabel(l10n.t(QStringLiteral("Hold Order")));
    clear_->setLabel(l10n.t(QStringLiteral("Clear")));
    refreshToggles();
    refreshHeld();
}

void TotalsPanel::refreshToggles()
{
    // Both states come from discountMode_ alone, so one toggle is always on and the other off, and
    // the row shown below always matches the toggle that is on.
    const std::pair<QPushButton *, bool> toggles[2] = {{discountToggle_, discountMode_}, {voucherToggle_, !discountMode_}};
    for (const auto &[toggle, selected] : toggles) {
        toggle->setChecked(selected);
        const QColor accent = selected ? palette::primary : palette::secondaryText;
        toggle->setIcon(appIcon(toggle->property("modeIcon").toString(), accent));
        toggle->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2 solid %3; border-radius: 10px; color: %4; font-weight: %5;"
                                             " padding: 0 10px; } QPushButton:focus { border: 2px solid %6; }")
                                  .arg(selected ? cssRgba(withAlpha(palette::primary, 0.06)) : QStringLiteral("white"),
                                       selected ? QStringLiteral("1.5px") : QStringLiteral("1px"),
                                       selected ? palette::primary.name() : palette::divider.name(), accent.name(),
                                       selected ? QStringLiteral("700") : QStringLiteral("500"), palette::secondary.name()));
        // The mark at the far end: a filled check for the chosen mode, an empty circle else.
        const QString mark = selected ? QStringLiteral("\u2714") : QStringLiteral("\u25CB");
        const QString label = toggle->property("label").toString();
        toggle->setText(label + QStringLiteral("   ") + mark);
        // The accessible name leaves the mark out, so a screen reader reads the label alone; the
        // check state tells which mode is chosen.
        toggle->setAccessibleName(label);
    }
    discountRow_->setVisible(discountMode_);
    voucherRow_->setVisible(!discountMode_);
}

void TotalsPanel::refreshHeld()
{
    const std::size_t count = container_.read(heldCartsProvider).size();
    const AppLocalizations l10n = AppLocalizations::of(container_);
    held_->setText(l10n.t(QStringLiteral("Held Orders")) + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")"));
    // With nothing held the button goes away and gives its height back; the body's layout request
    // then lets fitColumn judge the column anew.
    held_->setVisible(count > 0);
}

void TotalsPanel::adjustNotesHeight()
{
    // Two lines high, growing to three.
    const int lines = std::clamp(notes_->document()->lineCount(), 2, 3);
    const int line = QFontMetrics(notes_->font()).lineSpacing();
    // Besides the lines and the document's own margin, the 14 px cover the sheet's padding of 4 px
    // and a border of up to 2 px, above and below: 12 px, with 2 to spare. The focus border
    // therefore does not cut the last line.
    notes_->setFixedHeight(lines * line + 2 * int(notes_->document()->documentMargin()) + 14);
}

std::vector<std::pair<QString, QString>> TotalsPanel::summaryRows() const
{
    std::vector<std::pair<QString, QString>> rows;
    // Reads the rows back from the widgets, so it tells what is really shown. The hidden row that
    // only keeps room for a discount bears another object name and is left out.
    for (QWidget *row : summary_->findChildren<QWidget *>(QStringLiteral("invoiceRow"), Qt::FindDirectChildrenOnly)) {
        rows.emplace_back(row->findChild<QLabel *>(QStringLiteral("invoiceLabel"))->text(),
                          row->findChild<QLabel *>(QStringLiteral("invoiceValue"))->text());
    }
    return rows;
}

void TotalsPanel::refreshSummary(const PosState &state)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    struct SummaryLine {
        QString label;
        QString value;
        std::optional<QColor> colour;
        bool room = false; // the discount's line held hidden: Pay & Fire stays put when one applies
    };
    std::vector<SummaryLine> lines;
    lines.push_back({l10n.t(QStringLiteral("Subtotal")), state.fmt("subTotal"), std::nullopt});
    for (const Json &tax : state.taxes()) {
        const QString name = jsonTextOf(tax, "name");
        // A tax without a name gets the general word, and its sum is taken from the first of the
        // three keys that has a value.
        lines.push_back({name.isEmpty() ? l10n.t(QStringLiteral("Tax")) : name,
                         moneyText(firstOf(tax, {"amount", "total", "value"})), std::nullopt});
    }
    if (const std::optional<Json> discount = state.discount()) {
        const QString name = jsonTextOf(*discount, "name");
        QString label = l10n.t(QStringLiteral("Discount"));
        if (!name.isEmpty()) {
            label += QStringLiteral(" (") + name + QStringLiteral(")");
        }
        lines.push_back({label, QStringLiteral("- ") + moneyText(jsonFind(*discount, "value")), palette::success});
    } else if (!state.configList("discounts").empty()) {
        // This line is drawn in the same colour as a real discount and differs from it only by
        // being hidden. When a discount is applied or removed, the comparison below sees that
        // difference and makes the rows again.
        lines.push_back({l10n.t(QStringLiteral("Discount")), QStringLiteral("-"), palette::success, true}); // as tall as one
    }
    // Most changes only change amounts: the rows stay and take their new texts. A row is made
    // again only when the lines differ in number or colour.
    const auto colourOf = [](const QWidget *row) { return row->property("lineColour").value<QColor>(); };
    // The layout is compared with the wanted lines by position. A subtotal, one tax and a discount
    // make 3; if the next state has two taxes, 4 lines meet 3 rows and all are made again.
    bool sameShape = summaryLayout_->count() == int(lines.size());
    for (int i = 0; sameShape && i < int(lines.size()); ++i) {
        QWidget *row = summaryLayout_->itemAt(i)->widget();
        // An uncoloured line is stored as an invalid QColor, so it equals only another uncoloured
        // one. isHidden tells whether the row itself was hidden, not whether the panel is on the
        // screen, so a summary not yet shown still compares rightly.
        sameShape = row && colourOf(row) == lines[i].colour.value_or(QColor()) && row->isHidden() == lines[i].room;
    }
    if (sameShape) {
        for (int i = 0; i < int(lines.size()); ++i) {
            QWidget *row = summaryLayout_->itemAt(i)->widget();
            row->findChild<QLabel *>(QStringLiteral("invoiceLabel"))->setText(lines[i].label);
            row->findChild<QLabel *>(QStringLiteral("invoiceValue"))->setText(lines[i].value);
        }
    } else {
        // An item taken from a layout belongs to the caller, and deleting it does not delete its
        // widget; both have to go. The widget goes at once and not later, so that a search by
        // object name finds no row of the former state.
        while (QLayoutItem *item = summaryLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const SummaryLine &line : lines) {
            QWidget *row = invoiceRow(line.label, line.value, line.colour, summary_);
            row->setProperty("lineColour", line.colour.value_or(QColor()));
            if (line.room) {
                // Under the usual name this row would turn up in summaryRows as a discount nobody
                // gave.
                row->setObjectName(QStringLiteral("invoiceRoom"));
                // sizePolicy returns a copy, so the changed one has to be set back. With the size
                // retained, the layout keeps the row's height although it is hidden.
                QSizePolicy keep = row->sizePolicy();
                keep.setRetainSizeWhenHidden(true);
                row->setSizePolicy(keep);
                row->hide();
            }
            summaryLayout_->addWidget(row);
        }
    }
    totalAmount_->setText(state.fmt("total"));
}

void TotalsPanel::keepKeyboardOffTheFields()
{
    // Goes up through the parents, stopping before the window, and gives the keyboard to the
    // nearest one that accepts focus. When none does, the panel takes it itself, which still keeps
    // it out of any text field.
    for (QWidget *w = parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (w->focusPolicy() != Qt::NoFocus) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void TotalsPanel::refresh()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    static const PosState noState;
    // Before the first setState there is no state. An empty one stands in, so the same path runs
    // and ends with no lines and the cart's buttons disabled.
    const PosState &state = state_ ? *state_ : noState;
    const bool hasLines = totalsCartHasLines(state);
    // A submit and the hold of a new cart are tracked apart, the first by the flow and the second
    // by the panel. Either one holds all four buttons, so the same cart cannot be paid while it is
    // being put aside.
    const bool busy = flow_->isBusy() || holding_;
    const bool editing = state.editingOrderId.has_value();
    // No update of an order on which another write is still unsettled.
    const bool canAct = hasLines && !busy && !(editing && editedOrderWriteUnderway(container_, state));
    // An offline cart does not wait: its discount choice stays open whatever the open writes say.
    const bool discountSent = !state.offline && discountUnderway();

    // Discount choices: the configuration's discounts, the cart's own shown as chosen. The list
    // is only rebuilt when it changed, so a new state leaves an open list open.
    std::vector<std::pair<QString, qint64>> choices;
    for (const Json &entry : state.configList("discounts")) {
        // A discount whose id is missing or not a whole number is left out, since choosing it
        // could send nothing the controller knows.
        if (const std::optional<qint64> id = jsonWhole(entry.value("id", Json()))) {
            choices.emplace_back(jsonTextOf(entry, "name"), *id);
        }
    }
    // Names count as well as ids, so a renamed discount also rebuilds the list. The comparison is
    // with the list last put into the box, which is why it is stored only after the box has been
    // filled.
    if (choices != discountChoices_) {
        discountBox_->clear();
        for (const auto &[name, id] : choices) {
            discountBox_->addItem(name, QVariant::fromValue<qlonglong>(id));
        }
        discountChoices_ = std::move(choices);
    }
    const std::optional<Json> discount = state.discount();
    const std::optional<qint64> chosen = discount ? jsonWhole(discount->value("id", Json())) : std::nullopt;
    // Stays -1 when the cart has no discount or has one the configuration does not list; the box
    // then shows its placeholder. In the second case the remove button still shows, because it
    // goes by the cart's discount and not by the choice.
    int selected = -1;
    for (std::size_t i = 0; i < discountChoices_.size(); ++i) {
        if (chosen && *chosen == discountChoices_[i].second) {
            selected = int(i);
        }
    }
    // The choice shows the cart's discount, the one the totals count; while a discount change
    // is on its way the choice waits for it.
    discountBox_->setCurrentIndex(selected);
    discountBox_->setEnabled(hasLines && !discountSent);
    removeDiscount_->setVisible(discount.has_value());
    removeDiscount_->setEnabled(!discountSent);
    apply_->setEnabled(voucherCanApply());

    refreshSummary(state);

    pay_->setLabel(l10n.t(editing ? QStringLiteral("Update & Pay") : QStringLiteral("Pay & Fire")));
    kitchen_->setLabel(l10n.t(editing ? QStringLiteral("Update Order") : QStringLiteral("Send To Kitchen")));
    for (TotalsActionButton *button : {pay_, kitchen_, hold_, clear_}) {
        // The focus has to be looked at before the button is disabled. Afterwards Qt has already
        // moved it on, and the button would no longer say that it had it.
        if (!canAct && button->hasFocus()) {
            // Qt would pass the keyboard on to the next field, the menu's search, where the
            // register's shortcuts give way to typing; it goes to the register's frame instead.
            keepKeyboardOffTheFields();
        }
        button->setEnabled(canAct);
    }
    // The spinner stands on Pay for any run of the submit flow, one started by Kitchen or by
    // holding an edited order included. Hold spins only for a cart that goes to the held list.
    pay_->setBusy(flow_->isBusy());
    hold_->setBusy(holding_);

    // The shortcuts run exactly what the Pay and Kitchen buttons run, and nothing while those
    // are disabled.
    if (auto handlers = container_.read(posRegisterHandlersProvider)) {
        QPointer<TotalsPanel> self(this);
        // Each callback keeps the bare name pointer and a guarded panel. The name must therefore
        // be a constant that lives as long as the program, and a callback called after the panel
        // is gone does nothing.
        auto action = [self](const char *name) {
            return PosRegisterHandlers::Callback([self, name] {
                if (self) {
                    self->submit(name);
                }
            });
        };
        // Published again on every refresh, with empty callbacks while the buttons are disabled,
        // so the shortcuts change at the same moment as the buttons do.
        handlers->publish(this, canAct ? action(kPayAndFire) : PosRegisterHandlers::Callback(),
                          canAct ? action(kSendToKitchen) : PosRegisterHandlers::Callback());
    }
}

void TotalsPanel::submit(const char *action)
{
    runDetached(flow_->run(QString::fromLatin1(action)), QStringLiteral("register-submit"));
}

void TotalsPanel::holdOrder()
{
    // An order opened for editing is held through the submit flow like its other updates. Only a
    // cart without such an order goes on to the code below and into the held list.
    if (state_ && state_->editingOrderId) {
        submit(kHoldOrder);
        return;
    }
    if (holding_) {
        return;
    }
    // Set before the refresh, which reads it to disable the buttons and start the spinner. A
    // second call meanwhile is turned away by the test above.
    holding_ = true;
    refresh();
    // The coroutine gets the panel and the container as parameters and captures nothing.
    // Parameters are copied into its frame, while captures would live in the lambda object, which
    // is gone after this statement although the coroutine still waits.
    runDetached(
        [](QPointer<TotalsPanel> self, ProviderContainer *container) -> QCoro::Task<> {
            // Taken before the first wait, while the container is sure to exist; afterwards it
            // could no longer be asked.
            const QPointer<QObject> containerAlive = container->guard();
            std::exception_ptr failure;
            bool held = false;
            try {
                auto holding = PosActions(*container, self).hold();
                held = co_await std::move(holding);
            } catch (...) {
                // The failure is kept and not thrown on at once, so the flag below is cleared on
                // both outcomes. Otherwise one failed hold would leave the buttons disabled for
                // good.
                failure = std::current_exception();
            }
            // Both have to be alive, because refresh reads the container through the panel. The
            // notes and the voucher are emptied only after a successful hold; a refused or failed
            // one leaves what was typed.
            if (self && containerAlive) {
                self->holding_ = false;
                if (held) {
                    self->clearSaleFields();
                }
                self->refresh();
            }
            // Passed on only now, to whatever runDetached does with failures; swallowed here, a
            // failed hold would go unnoticed.
            if (failure) {
                std::rethrow_exception(failure);
            }
        }(QPointer<TotalsPanel>(this), &container_),
        QStringLiteral("totals-hold"));
}

bool TotalsPanel::discountUnderway() const
{
    return discountChangeUnderway(container_.read(openWritesProvider), posCartId(container_));
}

void TotalsPanel::clearSaleFields()
{
    // Clearing sends textChanged like typing does, so the notes shrink back to two lines and Apply
    // is disabled without further calls.
    notes_->clear();
    voucher_->clear();
}

bool TotalsPanel::voucherCanApply() const
{
    // Spaces alone are no code. applyVoucher sends the same trimmed text that is tested here.
    return state_ && totalsCartHasLines(*state_) && !voucher_->text().trimmed().isEmpty();
}

void TotalsPanel::applyVoucher()
{
    // Tested again at the moment of sending, so the rule does not rest on the button's state
    // alone.
    if (!voucherCanApply()) {
        return;
    }
    runDetached(container_.notifier(posControllerProvider).applyVoucher(voucher_->text().trimmed()), QStringLiteral("totals-voucher"));
}

QCoro::Task<> TotalsPanel::showHeld()
{
    // The answer is of no interest; waiting for it only lets the task last as long as the dialog.
    // Nothing of the panel is used after the wait, so no guard is needed here.
    auto shown = dialogAnswer(new HeldOrdersDialog(container_, this), [](HeldOrdersDialog &) { return true; });
    co_await std::move(shown);
}

QCoro::Task<> TotalsPanel::cashDialog()
{
    // All that is needed after the wait is copied into locals first. Members could only be reached
    // through the panel, which may be gone by then.
    QPointer<TotalsPanel> self(this);
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    // The configuration is read once, as it is when the dialog opens; a state set later does not
    // change the open dialog.
    const Json config = state_ ? state_->configMap() : Json::object();
    // The dialog records through the engine and stays until the cloud holds the movement (or
    // says why not); it completes with the record only once it is recorded.
    CashMovementDialog::Recorder recorder = [container, containerAlive](CashMovementRecord record, std::function<void()> checking,
                                                                        bool again) -> QCoro::Task<CashMovementOutcome> {
        // The recorder holds the container and its guard but not the panel, so a movement can
        // still be recorded when the panel has been replaced under the open dialog. With the
        // container gone it throws, so the dialog gets a failure and not an outcome that looks
        // like one.
        if (!containerAlive) {
            throw Error(QStringLiteral("The register is gone"));
        }
        return container->notifier(posControllerProvider).recordCashMovement(std::move(record), std::move(checking), again);
    };
    auto asking = askCashMovement(this, config, std::move(recorder), container);
    const std::optional<Json> record = co_await std::move(asking);
    // No record means there is nothing to confirm, so the message is left out. Without the panel
    // or the container there is nowhere to show it.
    if (!record || !self || !containerAlive) {
        co_return;
    }
    const AppLocalizations l10n = AppLocalizations::of(*container);
    PosActions(*container, self).snack(l10n.t(QStringLiteral("Cash movement recorded ✓")), registerColours::success);
}

// --- held orders dialog ---------------------------------------------------------------------

HeldOrdersDialog::HeldOrdersDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), container_(container)
{
    const AppLocalizations l10n = AppLocalizations::of(container);
    setCardMaximumSize(460 + 48, QWIDGETSIZE_MAX);
    QVBoxLayout *layout = cardLayout();
    auto *title = new QHBoxLayout();
    title->setSpacing(8);
    title->addWidget(iconLabel(appIcon(QStringLiteral("inventory_2"), palette::heldText), 24, card()));
    QLabel *heading = styledLabel(card(), 18, QFont::Bold, palette::onSurface, false);
    heading->setText(l10n.t(QStringLiteral("Held Orders")));
    title->addWidget(heading, 1);
    layout->addLayout(title);

    empty_ = styledLabel(card(), 14, QFont::Normal, palette::secondaryText);
    empty_->setObjectName(QStringLiteral("emptyLabel"));
    empty_->setText(l10n.t(QStringLiteral("No held orders.")));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(80);
    layout->addWidget(empty_);

    auto *scroll = verticalScrollArea(card());
    scroll->setObjectName(QStringLiteral("heldScroll"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea#heldScroll, QScrollArea#heldScroll > QWidget > QWidget { background: transparent; }"));
    list_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    // The stretch stays the last item, and rebuild inserts the rows in front of it, so a short
    // list keeps to the top.
    listLayout_->addStretch(1);
    scroll->setWidget(list_);
    scroll->setMinimumWidth(460);
    layout->addWidget(scroll, 1);

    failure_ = styledLabel(card(), 13, QFont::DemiBold, palette::error);
    failure_->setObjectName(QStringLiteral("heldFailure"));
    failure_->setWordWrap(true);
    // Its line's room is kept: the rows and their Resume stay where they are when a resume's
    // failure shows or goes.
    keepLineRoom(failure_, l10n.t(QString::fromUtf8(kCloudFailedMessage)));
    failure_->hide();
    layout->addWidget(failure_);

    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    QPushButton *close = textButton(palette::primary, card());
    close->setText(l10n.t(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(close);
    layout->addLayout(actions);

    container_.listen(heldCartsProvider, this, [this](const std::vector<HeldCart> &held) { rebuild(held); });
    // The listener answers to changes; the list as it stands now is filled in here.
    rebuild(container_.read(heldCartsProvider));
}

// Puts the parts together with middle dots. Three items held at 14:05 local time with the total
// 12.50 begin with "3 item(s) · 12.50", then comes the order type, and "14:05" ends the line. The
// total is already a text and is shown as it is.
QString HeldOrdersDialog::subtitleOf(const HeldCart &held, const AppLocalizations &l10n)
{
    // The order type by its label, as the order panel names it.
    return QString::number(held.itemCount) + QLatin1Char(' ') + l10n.t(QStringLiteral("item(s)")) + QStringLiteral(" · ") +
           held.total + QStringLiteral(" · ") + l10n.t(orderTypeLabel(held.orderType)) + QStringLiteral(" · ") +
           held.heldAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

void HeldOrdersDialog::rebuild(const std::vector<HeldCart> &held)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // Makes all rows anew instead of comparing them. Deleting a card deletes its labels and
    // buttons, and with them their connections. rows_ and rowIds_ are cleared together because
    // showResuming matches them by index.
    for (const Row &row : rows_) {
        delete row.card;
    }
    rows_.clear();
    rowIds_.clear();
    empty_->setVisible(held.empty());
    // The list's parent is the scroll area's viewport and the next one up is the scroll area
    // itself. That whole area is hidden, so the empty message does not stand above a blank box.
    list_->parentWidget()->parentWidget()->setVisible(!held.empty());
    int position = 0;
    for (const HeldCart &cart : held) {
        Row row{};
        row.card = new QFrame(list_);
        row.card->setObjectName(QStringLiteral("heldRow"));
        row.card->setStyleSheet(QStringLiteral("QFrame#heldRow { background: %1; border-radius: 10px; }").arg(palette::pageBackground.name()));
        auto *line = new QHBoxLayout(row.card);
        line->setContentsMargins(12, 6, 6, 6);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        row.title = styledLabel(row.card, 15, QFont::Bold, palette::onSurface, false);
        row.title->setText(cart.label);
        texts->addWidget(row.title);
        row.subtitle = styledLabel(row.card, 12, QFont::Normal, palette::secondaryText, false);
        row.subtitle->setText(subtitleOf(cart, l10n));
        texts->addWidget(row.subtitle);
        line->addLayout(texts, 1);
        row.remove = new QPushButton(row.card);
        row.remove->setIcon(appIcon(QStringLiteral("delete"), palette::error));
        row.remove->setIconSize(QSize(22, 22));
        row.remove->setFixedSize(kTouchTarget, kTouchTarget);
        row.remove->setFlat(true);
        row.remove->setCursor(Qt::PointingHandCursor);
        row.remove->setToolTip(l10n.t(QStringLiteral("Delete")));
        // The button shows only an icon and every row has one, so the name says which cart it
        // would delete.
        row.remove->setAccessibleName(l10n.t(QStringLiteral("Delete")) + QStringLiteral(" ") + cart.label);
        line->addWidget(row.remove);
        row.resume = filledButton(palette::primary, row.card);
        // As wide as its longer text, so the row stays as it is while it resumes.
        row.resume->setText(l10n.t(QStringLiteral("Resuming…")));
        // Both texts are measured on the real button, with its font and padding, and the wider one
        // becomes the minimum. That holds in a language where "Resume" is the longer of the two.
        const int resumingWidth = row.resume->sizeHint().width();
        row.resume->setText(l10n.t(QStringLiteral("Resume")));
        row.resume->setMinimumWidth(std::max(resumingWidth, row.resume->sizeHint().width()));
        line->addWidget(row.resume);
        listLayout_->insertWidget(position++, row.card);

        // The lambdas below take the container as a pointer and the cart by value. The vector
        // passed in may be gone by the time a button is pressed.
        ProviderContainer *c = &container_;
        // Delete: at once, without asking or waiting; the row goes when the list changes.
        connect(row.remove, &QPushButton::clicked, this,
                [c, cart] { runDetached(c->notifier(posControllerProvider).discardHeld(cart), QStringLiteral("held-discard")); });
        // Resume: the held cart, then its order type and table; a failure leaves all as it was.
        QPointer<HeldOrdersDialog> self(this);
        connect(row.resume, &QPushButton::clicked, this, [c, cart, self] {
            // The held cart, the container and the dialog are handed over as parameters, so they
            // live in the coroutine's frame. The row and its button, with the lambda that started
            // it, may be deleted by a rebuild during the wait.
            runDetached(
                [](ProviderContainer *container, HeldCart held, QPointer<HeldOrdersDialog> dialog) -> QCoro::Task<> {
                    const QPointer<QObject> containerAlive = container->guard();
                    if (dialog) {
                        // Only one resume runs at a time: there is one open cart for a held one to
                        // come back to, and a second press before the buttons are disabled ends
                        // here.
                        if (dialog->resuming_) {
                            co_return;
                        }
                        dialog->failure_->hide();
                        // The row says it resumes; no row takes a press until the cart is back.
                        dialog->resuming_ = held.id;
                        dialog->showResuming();
                    }
                    std::exception_ptr failure;
                    try {
                        auto resuming = container->notifier(posControllerProvider).resumeHeld(held);
                        co_await std::move(resuming);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    // Without the container there are no providers to set and no translations to
                    // read, so even the buttons are left as they are.
                    if (!containerAlive) {
                        co_return;
                    }
                    if (dialog) {
                        // Cleared on success and on failure alike, before the outcome is looked
                        // at; otherwise a failed resume would leave every row disabled.
                        dialog->resuming_.reset();
                        dialog->showResuming();
                    }
                    if (failure) {
                        // The open cart stays; the held one stays in the list to be tried again.
                        const QString text = failureText(failure);
                        // The dialog may have been closed while the resume went on. The failure
                        // then appears as a floating message, since a label in a closed dialog
                        // would be seen by nobody.
                        if (dialog && dialog->isVisible()) {
                            dialog->failure_->setText(text);
                            dialog->failure_->show();
                        } else {
                            showFloatingMessage(*container, text, palette::error);
                        }
                        co_return;
                    }
                    // The order type and the table live in providers of their own and are set only
                    // after the cart is back. Set earlier, a failed resume would leave the open
                    // cart with the type and table of the held one.
                    container->notifier(posOrderTypeProvider).set(held.orderType);
                    container->notifier(posSelectedTableProvider).set(held.table);
                    // A dialog closed in the meantime has already given its answer and is not
                    // accepted afterwards.
                    if (dialog && dialog->isVisible()) {
                        dialog->accept();
                    }
                }(c, cart, self),
                QStringLiteral("held-resume"));
        });
        rows_.push_back(row);
        // Added in step with rows_, so that the same index leads to the row and to its cart's id.
        rowIds_.push_back(cart.id);
    }
    // New buttons start out enabled. When the list changes in the middle of a resume, this
    // disables them again and gives the resuming cart its text back.
    showResuming();
}

void HeldOrdersDialog::showResuming()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row &row = rows_[i];
        row.remove->setEnabled(!resuming_);
        row.resume->setEnabled(!resuming_);
        // The row is found by its cart's id and not by a remembered position, so it is still the
        // right one after a rebuild has moved the rows. With no resume underway every row reads
        // "Resume".
        row.resume->setText(l10n.t(resuming_ && *resuming_ == rowIds_[i] ? QStringLiteral("Resuming…") : QStringLiteral("Resume")));
    }
}

} // namespace corvane
