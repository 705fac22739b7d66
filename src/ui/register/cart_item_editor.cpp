/*
 * Lets the cashier edit one cart line in a dialog: quantity, takeaway, note, price, options or
 * removal. The constructor reads the line into pairs of initial and current values; the controls
 * change the current ones and call refresh(), which updates the widgets and enables Save only when
 * isDirty(). save() turns the differences into an Edits value that applyEdits() sends to the POS
 * controller independently of the dialog's life. busy_ keeps save, close and remove from running
 * twice or together, and code that resumes after a wait checks its guard first, since the dialog
 * or container may be gone.
 */
#include "ui/register/cart_item_editor.h"

#include "core/async_value.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/permissions/permissions.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/register/photo_cache.h"
#include "ui/register/option_lines.h"
#include "ui/register/options_dialog.h"
#include "ui/register/price_keypad.h"
#include "ui/theme/theme.h"
#include "ui/widgets/amount_entry.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {
constexpr int kCartItemEditorMaxWidth = 440;
constexpr int kPictureSize = 56;
// The 26px corner radius in qtyButton() is half of this, which makes the button round; change the
// two together.
constexpr int kQtyButton = 52;
constexpr int kPriceFieldWidth = 116;

// Wraps the text in the Unicode left-to-right isolate (U+2066) and its end mark (U+2069), so that
// "3 × 5.00 = 15.00" keeps its order in a right-to-left dialog without affecting the text around
// it.
QString ltr(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

// The glyph alone says little to a screen reader, so `label` serves as both accessible name and
// tooltip.
QPushButton *qtyButton(const QString &glyph, const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setFixedSize(kQtyButton, kQtyButton);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #FFF0E0; color: %1; border: none; border-radius: 26px;"
                                         " font-size: 24px; font-weight: 700; }"
                                         " QPushButton:focus { border: 2px solid %2; }"
                                         " QPushButton:disabled { background: #EEEEEE; color: #B0B0B0; }")
                              .arg(palette::deepOrange.name(), palette::secondary.name()));
    return button;
}

// One half of a two-way switch. The buttons share no exclusive group: a click toggles its own
// button, and refresh() then sets both from takeaway_, so clicking the chosen half leaves it
// chosen.
QPushButton *segment(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setMinimumHeight(kTouchTarget);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; padding: 6px 14px; font-weight: 600; }"
                                         " QPushButton:checked { background: rgba(245,124,0,0.14); border: 1.5px solid %2; color: %2; }"
                                         " QPushButton:focus { border: 2px solid %3; }")
                              .arg(palette::outline.name(), palette::primary.name(), palette::secondary.name()));
    return button;
}

// The edits of one save, sent one after the other; a refusal shows on the engine's state and
// does not stop the ones after it.
struct Edits {
    QString lineId;
    // An unset value here means unchanged and is not sent. Note and price need a separate flag
    // because for them unset is itself an edit.
    std::optional<qint64> qty;
    std::optional<bool> takeaway;
    bool noteChanged = false;
    // Read only with noteChanged; unset then means the note was emptied.
    std::optional<QString> note;
    bool priceChanged = false;
    // Read only with priceChanged; unset then means the line goes back to its original price.
    std::optional<double> price;
};

// Takes the edits by value and uses nothing of the dialog, because it may still be waiting on the
// controller after the dialog has been deleted.
QCoro::Task<> applyEdits(ProviderContainer *container, Edits edits)
{
    // One step after the other; a till closed meanwhile ends the run.
    const QPointer<QObject> containerAlive = container->guard();
    // Looks the controller up anew for each step instead of holding a reference across a wait.
    auto engine = [container]() -> PosController & { return container->notifier(posControllerProvider); };
    if (edits.qty) {
        auto step = engine().setQty(edits.lineId, *edits.qty);
        co_await std::move(step);
    }
    // The container may have been destroyed during the wait above, so the guard is tested before
    // engine() touches it again. The same test stands before each later step.
    if (!containerAlive) {
        co_return;
    }
    if (edits.takeaway) {
        auto step = engine().setItemTakeaway(edits.lineId, *edits.takeaway);
        co_await std::move(step);
    }
    if (!containerAlive) {
        co_return;
    }
    if (edits.noteChanged) {
        auto step = engine().setItemNote(edits.lineId, edits.note);
        co_await std::move(step);
    }
    if (!containerAlive) {
        co_return;
    }
    if (edits.priceChanged) {
        auto step = engine().setItemPrice(edits.lineId, edits.price);
        co_await std::move(step);
    }
}

} // namespace

// style_ is worked out from line_ through unitPrice(), and members are initialised in the order of
// their declaration, so line_ has to be declared before style_.
CartItemEditorDialog::CartItemEditorDialog(ProviderContainer &container, Json line, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), container_(container), line_(std::move(line)),
      l10n_(AppLocalizations::of(container)),
      style_(MoneyStyle::of(
          [this]() -> std::optional<QString> {
              // The sample for the money style is the formatted unit price, or the formatted line
              // total when there is none, or an empty text as the last resort.
              const Json unit = unitPrice();
              if (const Json *formatted = jsonValue(unit, "formatted")) {
                  return jsonText(*formatted);
              }
              if (const Json *total = jsonFind(line_, "total")) {
                  if (const Json *formatted = jsonValue(*total, "formatted")) {
                      return jsonText(*formatted);
                  }
              }
              return QString();
          }(),
          jsonTextOf(unitPrice(), "currency")))
{
    setObjectName(QStringLiteral("cartItemEditor"));
    setCardMaximumSize(kCartItemEditorMaxWidth, QWIDGETSIZE_MAX);
    card()->setMinimumWidth(qMin(kCartItemEditorMaxWidth, 380));

    const Json *qtyValue = jsonValue(line_, "qty");
    // A quantity that is missing or not a whole number counts as 1. Initial and current values
    // start equal, so the dialog opens with nothing to save.
    initialQty_ = qty_ = qtyValue ? jsonWhole(*qtyValue).value_or(1) : 1;
    initialTakeaway_ = takeaway_ = jsonBool(line_, "is_takeaway", false);
    priceOverridden_ = jsonBool(line_, "is_price_overridden", false);
    const QString storedNote = jsonValue(line_, "note") ? jsonTextOf(line_, "note") : QString();
    // The field shows the note as stored, but comparison uses the trimmed text, so spaces at
    // either end do not count as an edit.
    initialNote_ = storedNote.trimmed();
    initialPrice_ = priceValue_ = currentAmount();

    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(20, 16, 16, 16);
    layout->setSpacing(10);

    // Header.
    auto *header = new QHBoxLayout();
    header->setSpacing(12);
    QWidget *picture = nullptr;
    const QString thumb = productThumb();
    const auto photo = thumb.isEmpty() ? std::nullopt : PhotoCache::localPathFor(thumb);
    QPixmap pixmap;
    // Without a thumbnail, a local path for it or a file that loads, the placeholder takes the
    // picture's place.
    if (photo && pixmap.load(*photo)) {
        auto *image = new QLabel(card());
        // Scaled until the shorter side fills the square: a 112 by 84 photo becomes about 75 by
        // 56, and the label's fixed size cuts off the rest.
        image->setPixmap(pixmap.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        picture = image;
    } else {
        picture = new ProductImagePlaceholder(22, 8, card());
    }
    picture->setFixedSize(kPictureSize, kPictureSize);
    header->addWidget(picture, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel *name = styledLabel(card(), 16, QFont::Bold, palette::onSurface);
    name->setObjectName(QStringLiteral("itemName"));
    const Json *item = jsonFind(line_, "item");
    name->setText(item ? displayNameOf(*item, "name", l10n_) : QString());
    // Room for two lines of text and a few pixels; a longer name is cut so that it cannot push the
    // controls down.
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 4);
    titles->addWidget(name);
    QLabel *unit = styledLabel(card(), 13, QFont::Normal, palette::secondaryText, false);
    unit->setObjectName(QStringLiteral("unitPrice"));
    unit->setText(ltr(jsonTextOf(unitPrice(), "formatted")));
    titles->addWidget(unit);
    // A Latin name or an amount in an Arabic dialog starts where the line starts, the price
    // under the name.
    alignToLineStart(name);
    alignToLineStart(unit);
    const QStringList optionLines = itemOptionLines(jsonFind(line_, "options") ? line_["options"] : Json(), l10n_);
    if (!optionLines.isEmpty()) {
        QLabel *options = styledLabel(card(), 12, QFont::Normal, palette::primary);
        options->setText(optionLines.join(QStringLiteral("  ·  ")));
        options->setMaximumHeight(QFontMetrics(options->font()).lineSpacing() * 2 + 4);
        alignToLineStart(options);
        titles->addWidget(options);
    }
    changeOptions_ = textButton(palette::primary, card());
    changeOptions_->setText(QStringLiteral("\u2699 ") + l10n_.t(QStringLiteral("Change options")));
    // Decided once, from the menu as it stands when the dialog is built; refresh() does not
    // revisit it.
    changeOptions_->setVisible(!productOptions().empty());
    connect(changeOptions_, &QPushButton::clicked, this, [this] { runDetached(changeOptions(), QStringLiteral("cart-item-editor")); });
    titles->addWidget(changeOptions_, 0, Qt::AlignLeading);
    header->addLayout(titles, 1);
    close_ = closeButton(card());
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setToolTip(l10n_.t(QStringLiteral("Close")));
    close_->setAccessibleName(l10n_.t(QStringLiteral("Close")));
    connect(close_, &QPushButton::clicked, this, &CartItemEditorDialog::close);
    header->addWidget(close_, 0, Qt::AlignTop);
    layout->addLayout(header);
    auto *rule = new QFrame(card());
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: #ECECEC;"));
    layout->addWidget(rule);

    // Quantity.
    auto *qtyRow = new QHBoxLayout();
    qtyRow->addStretch(1);
    minus_ = qtyButton(QStringLiteral("\u2212"), l10n_.t(QStringLiteral("Decrease quantity")), card());
    minus_->setObjectName(QStringLiteral("minusButton"));
    // setQty() ignores values below 1, so this cannot empty the line; removal has its own button
    // and question.
    connect(minus_, &QPushButton::clicked, this, [this] { setQty(qty_ - 1); });
    qtyRow->addWidget(minus_);
    qtyLabel_ = styledLabel(card(), 28, QFont::Bold, palette::onSurface, false);
    qtyLabel_->setObjectName(QStringLiteral("qtyLabel"));
    qtyLabel_->setMinimumWidth(64);
    qtyLabel_->setAlignment(Qt::AlignCenter);
    qtyRow->addWidget(qtyLabel_);
    plus_ = qtyButton(QStringLiteral("+"), l10n_.t(QStringLiteral("Increase quantity")), card());
    plus_->setObjectName(QStringLiteral("plusButton"));
    connect(plus_, &QPushButton::clicked, this, [this] { setQty(qty_ + 1); });
    qtyRow->addWidget(plus_);
    qtyRow->addStretch(1);
    layout->addLayout(qtyRow);
    qtyLine_ = styledLabel(card(), 13, QFont::Normal, palette::secondaryText, false);
    qtyLine_->setAlignment(Qt::AlignCenter);
    layout->addWidget(qtyLine_);

    // Takeaway within a dine-in order.
    typeRow_ = new QWidget(card());
    auto *typeLayout = new QVBoxLayout(typeRow_);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *typeCaption = styledLabel(typeRow_, 13, QFont::DemiBold, palette::onSurface);
    typeCaption->setText(l10n_.t(QStringLiteral("Order type")));
    typeLayout->addWidget(typeCaption);
    auto *segments = new QHBoxLayout();
    segments->setSpacing(0);
    dineIn_ = segment(l10n_.t(QStringLiteral("Dine-in (this item)")), typeRow_);
    takeawaySeg_ = segment(l10n_.t(QStringLiteral("Takeaway")), typeRow_);
    connect(dineIn_, &QPushButton::clicked, this, [this] { setTakeaway(false); });
    connect(takeawaySeg_, &QPushButton::clicked, this, [this] { setTakeaway(true); });
    segments->addWidget(dineIn_, 1);
    segments->addWidget(takeawaySeg_, 1);
    typeLayout->addLayout(segments);
    layout->addWidget(typeRow_);
    // The choice is shown only for a dine-in order. Hiding the row leaves takeaway_ as it is.
    container_.listen(
        posOrderTypeProvider, this, [this](const QString &type) { typeRow_->setVisible(type == QLatin1String("dine_in")); },
        true);

    // Note.
    note_ = new QPlainTextEdit(card());
    note_->setObjectName(QStringLiteral("editItemNote"));
    note_->setPlaceholderText(l10n_.t(QStringLiteral("Example: No sugar, no ice...")));
    note_->setAccessibleName(l10n_.t(QStringLiteral("Order note")));
    note_->setToolTip(l10n_.t(QStringLiteral("Order note")));
    note_->setPlainText(storedNote);
    // Tab moves on to the next control instead of being typed into the note.
    note_->setTabChangesFocus(true);
    note_->setFixedHeight(QFontMetrics(note_->font()).lineSpacing() * 3 + 20);
    note_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 4px; background: white; }"
                                        " QPlainTextEdit:focus { border: 2px solid %2; }")
                             .arg(palette::outline.name(), palette::primary.name()));
    // Connected after the stored note was set, because refresh() uses widgets that are created
    // further down. Cutting an overlong note emits textChanged again; that nested call finds the
    // length within the limit and just refreshes. setPlainText() puts the cursor at the start,
    // hence the move to the end.
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        if (note_->toPlainText().size() > kNoteLimit) {
            note_->setPlainText(note_->toPlainText().left(kNoteLimit));
            note_->moveCursor(QTextCursor::End);
        }
        refresh();
    });
    layout->addWidget(note_);

    // Custom price.
    auto *priceRow = new QHBoxLayout();
    priceRow->setSpacing(8);
    QLabel *priceCaption = new QLabel(card());
    priceCaption->setTextFormat(Qt::PlainText);
    priceCaption->setText(QStringLiteral("\U0001F3F7 ") + l10n_.t(QStringLiteral("Custom price")) + QStringLiteral(" (") +
                          l10n_.t(QStringLiteral("optional")) + QStringLiteral(")"));
    priceRow->addWidget(priceCaption, 1);
    original_ = styledLabel(card(), 12, QFont::Normal, palette::secondaryText, false);
    QFont struck = original_->font();
    struck.setStrikeOut(true);
    original_->setFont(struck);
    priceRow->addWidget(original_);
    reset_ = closeButton(card());
    reset_->setObjectName(QStringLiteral("resetButton"));
    reset_->setText(QStringLiteral("\u21BA"));
    reset_->setToolTip(l10n_.t(QStringLiteral("Reset price")));
    reset_->setAccessibleName(l10n_.t(QStringLiteral("Reset price")));
    connect(reset_, &QPushButton::clicked, this, &CartItemEditorDialog::resetPrice);
    priceRow->addWidget(reset_);
    price_ = new QLineEdit(card());
    price_->setObjectName(QStringLiteral("editItemPrice"));
    price_->setAccessibleName(l10n_.t(QStringLiteral("Custom price")));
    price_->setFixedWidth(kPriceFieldWidth);
    price_->setMinimumHeight(kTouchTarget);
    price_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    price_->setLayoutDirection(Qt::LeftToRight);
    price_->setMaxLength(2 * kMaxAmountDigits + 16);
    price_->setText(fmt(priceValue_));
    // eventFilter() switches the field between plain digits and formatted money, and opens the
    // keypad on a tap.
    price_->installEventFilter(this);
    // textEdited reports typing but not setText(), so the dialog's own rewrites do not come back
    // here. Text that does not parse, such as a half-typed amount, leaves the last good price in
    // force, and the field is not reformatted until it loses focus.
    connect(price_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (const auto typed = parseAmount(text, precision())) {
            priceValue_ = *typed;
            priceOverridden_ = std::abs(priceValue_ - originalAmount()) >= kPriceTolerance;
            refresh();
        }
    });
    priceRow->addWidget(price_);
    layout->addLayout(priceRow);
    // Without the permission the field is not offered, and says why.
    priceLocked_ = styledLabel(card(), 12, QFont::Normal, palette::secondaryText);
    priceLocked_->setObjectName(QStringLiteral("priceLocked"));
    priceLocked_->setText(l10n_.t(QStringLiteral("You are not allowed to change prices — ask a manager")));
    alignToLineStart(priceLocked_);
    layout->addWidget(priceLocked_);

    // Footer.
    auto *footerRule = new QFrame(card());
    footerRule->setFixedHeight(1);
    footerRule->setStyleSheet(QStringLiteral("background: #ECECEC;"));
    layout->addWidget(footerRule);
    auto *totalRow = new QHBoxLayout();
    QLabel *totalCaption = styledLabel(card(), 16, QFont::DemiBold, palette::onSurface, false);
    totalCaption->setText(l10n_.t(QStringLiteral("Total")));
    totalRow->addWidget(totalCaption);
    totalRow->addStretch(1);
    total_ = styledLabel(card(), 22, QFont::Bold, palette::secondary, false);
    total_->setObjectName(QStringLiteral("totalLabel"));
    totalRow->addWidget(total_);
    layout->addLayout(totalRow);
    save_ = filledButton(palette::primary, card());
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setText(l10n_.t(QStringLiteral("Save changes")));
    connect(save_, &QPushButton::clicked, this, &CartItemEditorDialog::save);
    layout->addWidget(save_);
    remove_ = textButton(palette::error, card());
    remove_->setText(QStringLiteral("\U0001F5D1 ") + l10n_.t(QStringLiteral("Remove from cart")));
    connect(remove_, &QPushButton::clicked, this, [this] { runDetached(confirmRemove(), QStringLiteral("cart-item-editor")); });
    layout->addWidget(remove_);
    // An auto-default button would take Enter for itself when focused. With this off, the key
    // reaches keyPressEvent(), where it means save. It runs after the last button is created so
    // that none is missed.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
    }
    // First fill of the labels and button states; it needs all the widgets above to exist.
    refresh();
}

QString CartItemEditorDialog::lineId() const
{
    return jsonTextOf(line_, "id");
}

// None when the line has no item, or the item's id is missing or not a whole number; the menu
// lookups then find nothing.
std::optional<qint64> CartItemEditorDialog::productId() const
{
    const Json *item = jsonFind(line_, "item");
    const Json *id = item ? jsonValue(*item, "id") : nullptr;
    return id ? jsonWhole(*id) : std::nullopt;
}

// Gives an empty object when the line has no usable unit price, so callers can look up keys
// without a null check. That object is static, which keeps the returned reference valid.
const Json &CartItemEditorDialog::unitPrice() const
{
    static const Json empty = Json::object();
    const Json *unit = jsonFind(line_, "unitPrice");
    return unit && unit->is_object() ? *unit : empty;
}

int CartItemEditorDialog::precision() const
{
    const Json *value = jsonValue(unitPrice(), "precision");
    const auto whole = value ? jsonWhole(*value) : std::nullopt;
    // Decimal places are held between 0 and 6, so 9 becomes 6 and -1 becomes 0; a missing or
    // fractional value gives 2.
    return whole ? static_cast<int>(std::clamp<qint64>(*whole, 0, 6)) : 2;
}

// The price an override is measured against: `original_price` when the line has a numeric one,
// otherwise the unit price, otherwise 0. A line sold at 8 instead of 10 gives 10 here, while
// currentAmount() gives 8.
double CartItemEditorDialog::originalAmount() const
{
    if (const Json *original = jsonFind(line_, "original_price")) {
        if (const Json *amount = jsonValue(*original, "amount")) {
            if (const auto number = jsonNumber(*amount)) {
                return *number;
            }
        }
    }
    if (const Json *amount = jsonValue(unitPrice(), "amount")) {
        return jsonNumber(*amount).value_or(0);
    }
    return 0;
}

// The price the line carries now, with the original as the fallback; this is what the dialog opens
// with.
double CartItemEditorDialog::currentAmount() const
{
    if (const Json *amount = jsonValue(unitPrice(), "amount")) {
        if (const auto number = jsonNumber(*amount)) {
            return *number;
        }
    }
    return originalAmount();
}

// Reads the permissions on each call, so a change made while the dialog is open counts from the
// next check.
bool CartItemEditorDialog::canChangePrice() const
{
    const AsyncValue<PermissionSet> permissions = container_.read(userPermissionsProvider);
    return allowed(currentPermissions(permissions), QStringLiteral("orders"), QStringLiteral("change_price"));
}

// Compares with the price at opening, not with the original one. Without the permission no price
// counts as edited, whatever priceValue_ holds, and differences below kPriceTolerance are ignored.
bool CartItemEditorDialog::priceEdited() const
{
    return canChangePrice() && std::abs(priceValue_ - initialPrice_) >= kPriceTolerance;
}

// Without the permission the totals rest on the line's own price, in step with priceEdited(), so
// nothing is shown that save() would not send.
double CartItemEditorDialog::effectiveUnit() const
{
    return canChangePrice() ? priceValue_ : currentAmount();
}

bool CartItemEditorDialog::isDirty() const
{
    return qty_ != initialQty_ || takeaway_ != initialTakeaway_ || note_->toPlainText().trimmed() != initialNote_ ||
           priceEdited();
}

// Money text for display: the sum at the line's precision, wrapped in the style taken from the
// line in the constructor.
QString CartItemEditorDialog::fmt(double value) const
{
    return style_.wrap(formatTillSum(value, precision(), std::nullopt, QString()));
}

// The form for typing, without currency or trailing zeros: at two decimals 12.50 becomes "12.5"
// and 12.00 becomes "12". The test for a point matters at precision 0, where 100 would otherwise
// shrink to "1".
QString CartItemEditorDialog::plainNumber(double value) const
{
    QString text = QString::number(value, 'f', precision());
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

QString CartItemEditorDialog::lineTotalText() const
{
    const Json *total = jsonFind(line_, "total");
    const QString own = total ? jsonTextOf(*total, "formatted") : QString();
    // While quantity and price are untouched, the line keeps the total text it came with. After an
    // edit the total is worked out here, for example 4.50 × 3 = 13.50.
    if (qty_ == initialQty_ && !priceEdited() && !own.isEmpty()) {
        return own;
    }
    return fmt(effectiveUnit() * static_cast<double>(qty_));
}

// Finds the product in the loaded menu by id. No id, no menu yet, an unknown product and a product
// without options all give an empty array, so callers need just one test.
Json CartItemEditorDialog::productOptions() const
{
    const auto id = productId();
    if (!id) {
        return Json::array();
    }
    // This local value may own the menu that the pointers below lead into, so the options are
    // returned as a copy rather than as a pointer.
    const AsyncValue<Json> menu = container_.read(posMenuProvider);
    const Json *value = menu.valueOrNull();
    const Json *products = value ? jsonFind(*value, "products") : nullptr;
    if (!products || !products->is_array()) {
        return Json::array();
    }
    for (const Json &product : *products) {
        const Json *productIdValue = jsonValue(product, "id");
        // A menu id that is not a whole number gives no value and so cannot equal `id`, which is
        // known to be set here.
        if (productIdValue && jsonWhole(*productIdValue) == id) {
            const Json *options = jsonFind(product, "options");
            return options && options->is_array() ? *options : Json::array();
        }
    }
    return Json::array();
}

// Same search as productOptions(); an empty result makes the constructor use the placeholder.
QString CartItemEditorDialog::productThumb() const
{
    const auto id = productId();
    const AsyncValue<Json> menu = container_.read(posMenuProvider);
    const Json *value = menu.valueOrNull();
    const Json *products = value ? jsonFind(*value, "products") : nullptr;
    if (!id || !products || !products->is_array()) {
        return {};
    }
    for (const Json &product : *products) {
        const Json *productIdValue = jsonValue(product, "id");
        if (productIdValue && jsonWhole(*productIdValue) == id) {
            const Json *thumb = jsonFind(product, "thumbnail");
            return thumb && thumb->is_string() ? jsonText(*thumb) : QString();
        }
    }
    return {};
}

// Brings the widgets in line with the current values and is called after each change to them. It
// leaves the text of price_ alone, since rewriting it would disturb someone typing there; whoever
// sets the price updates that text.
void CartItemEditorDialog::refresh()
{
    const bool canChange = canChangePrice();
    qtyLabel_->setText(QString::number(qty_));
    minus_->setEnabled(qty_ > 1);
    const Json *unitFormatted = jsonValue(unitPrice(), "formatted");
    // An unedited price is shown in the text the line came with; the dialog formats it only after
    // an edit or when that text is missing or empty.
    const QString unitDisplay = !priceEdited() && unitFormatted && !jsonText(*unitFormatted).isEmpty()
                                    ? jsonText(*unitFormatted)
                                    : fmt(effectiveUnit());
    const QString total = lineTotalText();
    qtyLine_->setText(ltr(QString::number(qty_) + QStringLiteral(" \u00D7 ") + unitDisplay + QStringLiteral(" = ") + total));
    total_->setText(ltr(total));
    // Both halves are set on each refresh, which undoes the toggle a click made on its own button.
    dineIn_->setChecked(!takeaway_);
    takeawaySeg_->setChecked(takeaway_);
    original_->setText(fmt(originalAmount()));
    original_->setVisible(priceOverridden_);
    // The struck-through original and the reset button appear only when the price differs from the
    // original. Without the permission the button stays visible but cannot be pressed.
    reset_->setVisible(priceOverridden_);
    reset_->setEnabled(canChange);
    price_->setReadOnly(!canChange);
    price_->setEnabled(canChange);
    priceLocked_->setVisible(!canChange);
    // busy_ blocks a second press once saving, closing or removing has begun.
    save_->setEnabled(!busy_ && isDirty());
    remove_->setEnabled(!busy_);
}

void CartItemEditorDialog::setQty(qint64 qty)
{
    // One is the least quantity; a smaller value is ignored rather than raised to 1.
    if (qty >= 1) {
        qty_ = qty;
        refresh();
    }
}

void CartItemEditorDialog::setTakeaway(bool takeaway)
{
    takeaway_ = takeaway;
    refresh();
}

void CartItemEditorDialog::setPrice(double price)
{
    // The permission is checked again because it may have changed while the keypad was open.
    // Infinities and NaN are refused before they can reach the comparisons below.
    if (!canChangePrice() || !std::isfinite(price)) {
        return;
    }
    priceValue_ = price;
    priceOverridden_ = std::abs(priceValue_ - originalAmount()) >= kPriceTolerance;
    // A focused field shows plain digits for editing, an unfocused one formatted money;
    // eventFilter() follows the same rule.
    price_->setText(price_->hasFocus() ? plainNumber(priceValue_) : fmt(priceValue_));
    refresh();
}

// Goes back to the original price, not to the price at opening. For a line opened at 8 with an
// original of 10 the value becomes 10, which priceEdited() counts as a change to save.
void CartItemEditorDialog::resetPrice()
{
    priceValue_ = originalAmount();
    priceOverridden_ = false;
    price_->setText(price_->hasFocus() ? plainNumber(priceValue_) : fmt(priceValue_));
    refresh();
}

void CartItemEditorDialog::save()
{
    if (busy_) {
        return;
    }
    // Reachable through Enter, since the Save button is disabled when nothing has changed; the
    // dialog then simply closes.
    if (!isDirty()) {
        close();
        return;
    }
    // Set before anything is sent, so a second Enter or click cannot send the same edits again.
    busy_ = true;
    Edits edits;
    edits.lineId = lineId();
    if (qty_ != initialQty_) {
        edits.qty = qty_;
    }
    if (takeaway_ != initialTakeaway_) {
        edits.takeaway = takeaway_;
    }
    // Trimmed as in isDirty(), so the two agree on what a changed note is. A note of spaces alone
    // counts as emptied and is sent as unset.
    const QString note = note_->toPlainText().trimmed();
    if (note != initialNote_) {
        edits.noteChanged = true;
        if (!note.isEmpty()) {
            edits.note = note;
        }
    }
    if (canChangePrice() && std::abs(priceValue_ - initialPrice_) >= kPriceTolerance) {
        edits.priceChanged = true;
        // Two comparisons decide what is sent. With an original of 10 and an opening price of 8,
        // typing 9 sends 9, while typing 10 marks the price as changed but leaves it unset, which
        // removes the override.
        if (std::abs(priceValue_ - originalAmount()) >= kPriceTolerance) {
            edits.price = priceValue_;
        }
    }
    // Detached, so the dialog closes without waiting for the controller. The container goes along
    // by pointer and the edits by value; the dialog itself is not used.
    runDetached(applyEdits(&container_, std::move(edits)), QStringLiteral("cart-item-editor"));
    refresh();
    accept();
}

// Shared by the close button, Escape and a save with no changes. It ends in reject(), dropping
// unsaved edits without a question, and does nothing once another way out has begun.
void CartItemEditorDialog::close()
{
    if (busy_) {
        return;
    }
    busy_ = true;
    refresh();
    reject();
}

QCoro::Task<> CartItemEditorDialog::confirmRemove()
{
    if (busy_) {
        co_return;
    }
    // Watches for the dialog being deleted while the question is open; a plain `this` could not
    // tell.
    QPointer<CartItemEditorDialog> self(this);
    auto asked = askConfirmation(this, Confirmation{l10n_.t(QStringLiteral("Remove item from cart?")),
                                                    l10n_.t(QStringLiteral("The item will be removed from the current order.")),
                                                    nullptr,
                                                    l10n_.t(QStringLiteral("Cancel")),
                                                    l10n_.t(QStringLiteral("Remove")),
                                                    palette::error});
    const bool yes = co_await std::move(asked);
    // The order matters: `self` is tested before busy_ and isVisible() read the object. The last
    // two stop a removal when the dialog was saved or closed while the question stood.
    if (!yes || !self || busy_ || !isVisible()) {
        co_return;
    }
    busy_ = true;
    // The line id is read before accept(), and the removal then runs on without the dialog.
    runDetached(container_.notifier(posControllerProvider).removeItem(lineId()), QStringLiteral("cart-item-editor"));
    refresh();
    accept();
}

// Options are not edited in place: the old line is removed and the product is added again with the
// new choice. Product id, quantity and options are what the new line is given.
QCoro::Task<> CartItemEditorDialog::changeOptions()
{
    const auto id = productId();
    const Json options = productOptions();
    if (!id || options.empty()) {
        co_return;
    }
    Json product = Json::object();
    const Json *item = jsonFind(line_, "item");
    if (item) {
        product = *item;
    }
    QPointer<CartItemEditorDialog> self(this);
    auto choosing = chooseProductOptions(this, product, options);
    const std::optional<Json> chosen = co_await std::move(choosing);
    // No choice means the options dialog was cancelled, and the line stays as it was.
    if (!chosen || !self || !isVisible()) {
        co_return;
    }
    // Whatever the rest needs is copied out of the dialog first, since the dialog may be deleted
    // during the next waits. The quantity is the one on screen, saved or not.
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    const QString line = lineId();
    const qint64 qty = qty_;
    auto removing = container->notifier(posControllerProvider).removeItem(line);
    co_await std::move(removing);
    // The removal was a wait, so the container is checked before its controller is asked for
    // again.
    if (!containerAlive) {
        co_return;
    }
    auto adding
 = container->notifier(posControllerProvider).addItem(*id, qty, *chosen);
    co_await std::move(adding);
    // The line this dialog edited is gone from here on, so it closes by reject() without sending
    // edits for it.
    if (self && self->isVisible()) {
        self->reject();
    }
}

QCoro::Task<> CartItemEditorDialog::openPriceKeypad()
{
    // keypadOpen_ keeps further taps on the field from stacking a second keypad over the first.
    if (!canChangePrice() || keypadOpen_) {
        co_return;
    }
    keypadOpen_ = true;
    if (price_->hasFocus()) {
        save_->setFocus(); // the price field's focus-out applies what was typed
    }
    QPointer<CartItemEditorDialog> self(this);
    // Comes after the focus move, so priceValue_ already holds what was typed. The two formatters
    // go through `self` because the keypad may call them after the dialog is deleted; they then
    // give an empty text.
    auto keypad = showPriceKeypad(
        this, priceValue_, precision(), [self](double v) { return self ? self->fmt(v) : QString(); },
        [self](double v) { return self ? self->plainNumber(v) : QString(); });
    const std::optional<double> value = co_await std::move(keypad);
    if (!self) {
        co_return;
    }
    // Cleared on a cancelled keypad too, so the field can be tapped again. It follows the check of
    // `self` because the flag belongs to the dialog.
    keypadOpen_ = false;
    // Without a value the price stays as it was, and a dialog hidden meanwhile is left alone.
    if (value && isVisible()) {
        setPrice(*value);
    }
}

bool CartItemEditorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == price_) {
        if (event->type() == QEvent::FocusIn && canChangePrice()) {
            // Entering the field swaps formatted money for plain digits and selects them, so the
            // first key typed replaces the old amount.
            price_->setText(plainNumber(priceValue_));
            price_->selectAll();
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the field takes over what was typed. Text that does not parse is dropped,
            // and the last good price is written back.
            if (const auto typed = parseAmount(price_->text(), precision())) {
                priceValue_ = *typed;
            }
            price_->setText(fmt(priceValue_));
            // Works out the override mark again from the final value, before refresh() shows or
            // hides the reset button by it.
            priceOverridden_ = std::abs(priceValue_ - originalAmount()) >= kPriceTolerance;
            refresh();
        } else if (event->type() == QEvent::MouseButtonRelease && canChangePrice()) {
            // The release is consumed here, so the line edit does not handle it as well; the
            // keypad runs detached because an event filter cannot wait.
            runDetached(openPriceKeypad(), QStringLiteral("cart-item-editor"));
            return true;
        }
    }
    return DialogFrame::eventFilter(watched, event);
}

void CartItemEditorDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through the dialog's own close(), so the busy_ check applies to it as well.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter saves from anywhere but the note, which takes its own new lines (and never
        // lets the key reach here); Space presses a focused button.
        event->accept();
        save();
        return;
    }
    DialogFrame::keyPressEvent(event);
}

void CartItemEditorDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // Focus goes to the dialog itself, so opening it does not leave the cursor in the note or
    // switch the price field to plain digits. Enter and Escape arrive here directly.
    setFocus(Qt::PopupFocusReason);
}

// Returns at once with the dialog open and reports no result; changes reach the cart through the
// controller. The dialog deletes itself when closed and keeps a reference to `container`, which
// therefore has to outlive it.
void openCartItemEditor(ProviderContainer &container, QWidget *parent, Json line)
{
    auto *dialog = new CartItemEditorDialog(container, std::move(line), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace corvane
