/*
 * Sells from the product list held on the device and writes each sale locally, to be synced later.
 * A tapped tile in the menu column adds its product to offlineCartProvider; the order column
 * listens to that provider and redraws its rows and footer. The two columns hold no reference to
 * each other and meet only in the container's providers. Charging copies the cart, writes the
 * sale, takes the sold quantities out of the cart, prints the receipt and then starts a sync run.
 * The container may go away during each wait in that chain, and so may the panel, so both are
 * checked before they are used again.
 */
#include "ui/register/offline_register.h"

#include "core/diagnostics.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/providers/data_providers.h"
#include "data/repositories/order_repository.h"
#include "data/sync/sync_controller.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/receipt/bill_print.h"
#include "ui/register/offline_mode_banner.h"
#include "ui/register/product_tile.h"
#include "ui/register/register_search_field.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/empty_picture.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/responsive_panels.h"
#include "ui/widgets/tile_grid_layout.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {


// `label` is the key handed to the translator, while `value` is kept as a property on the button
// and goes into the sale, so a changed label does not alter what is stored.
struct Choice {
    const char *label;
    const char *value;
};
// The chips are created in this order and retranslate() labels them by position, so chips and
// table must stay in step. The chip whose value equals the initial orderType_ starts out checked.
const Choice kOrderTypes[] = {
    {"Takeaway", "takeaway"},
    {"Dine-In", "dine_in"},
    {"Delivery", "delivery"},
    {"Pick-up", "pick_up"},
};
// choiceButton() looks through the order types and the tenders by value alone, so a value used
// here must not also appear in kOrderTypes.
const Choice kTenders[] = {{"Cash", "cash"}, {"Card", "card"}};
// Parallel to kTenders by index: entry 0 is the icon for cash, entry 1 for card. A tender added
// there needs an icon here, or the loop that builds the tiles reads past the end.
const char *kTenderIcons[] = {"payments", "credit_card"};

// Colour %4 fills two places, the border and the text of a checked chip, so both change together.
QString offlineChipStyle()
{
    return QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 20px; padding: 4px 14px;"
                          " color: %2; font-weight: 600; }"
                          "QPushButton:checked { background: %3; border: 1.5px solid %4; color: %4; }")
        .arg(palette::outline.name(), palette::onSurface.name(), palette::chosenTint.name(), palette::primary.name());
}

QString tenderStyle()
{
    return QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 10px; color: %2;"
                          " font-weight: 600; padding: 6px; }"
                          "QPushButton:checked { background: %3; border: 1.5px solid %4; color: %4; }")
        .arg(palette::outline.name(), palette::secondaryText.name(), palette::chosenTint.name(), palette::primary.name());
}

// The local product list value, read without watching.
AsyncValue<std::vector<Product>> productsOf(ProviderContainer &container)
{
    return container.read(productListProvider);
}

} // namespace

// --- product grid ---------------------------------------------------------------------------

OfflineMenu::OfflineMenu(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    search_ = registerSearchField(this);
    column->addWidget(search_);
    area_ = new QStackedWidget(this);
    column->addWidget(area_, 1);

    scroll_ = verticalScrollArea(area_);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    area_->addWidget(scroll_);

    // The query is trimmed and lowercased once here, and rebuild() lowercases the names, so the
    // match ignores case: " Tea " becomes "tea" and finds "Green Tea".
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        query_ = text.trimmed().toLower();
        rebuild();
    });
    container.listen(productListProvider, this, [this](const AsyncValue<std::vector<Product>> &) { rebuild(); });
    // The price text on each tile is formatted with the currency and precision from these
    // settings, so a change there means new tiles even when the products stay the same.
    container.listen(offlineRegisterSettingsProvider, this, [this](const AsyncValue<OfflineRegisterSettings> &) { rebuild(); });
    watchLocalizations(container, this, [this](const AppLocalizations &l10n) {
        search_->setPlaceholderText(l10n.t(QStringLiteral("Search Products…")));
        rebuild();
    });
}

// While a message page is showing, the scroll area can still hold the grid of an earlier rebuild.
// Testing the current page keeps those hidden tiles out of the answer.
QList<ProductTile *> OfflineMenu::tiles() const
{
    if (area_->currentWidget() != scroll_ || !scroll_->widget()) {
        return {};
    }
    return scroll_->widget()->findChildren<ProductTile *>(QString(), Qt::FindDirectChildrenOnly);
}

// Reads the text back from the labels inside the message page, one per line, and leaves out labels
// without text. It is empty while the grid is showing.
QString OfflineMenu::emptyText() const
{
    if (!message_ || area_->currentWidget() != message_) {
        return {};
    }
    QStringList parts;
    for (QLabel *label : message_->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            parts << label->text();
        }
    }
    return parts.join(QLatin1Char('\n'));
}

// Picks one page from the current provider values, in this order: error or spinner when there is
// no product list, "no catalog" when no product is active, "no match" when the search leaves
// nothing, else the grid. It reads everything afresh, so each listener can call it without passing
// its value on.
void OfflineMenu::rebuild()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const AsyncValue<std::vector<Product>> products = productsOf(container_);
    const AsyncValue<OfflineRegisterSettings> settingsValue = container_.read(offlineRegisterSettingsProvider);
    // Until the settings have arrived, or when they failed, default settings format the prices, so
    // the menu does not have to wait for them.
    const OfflineRegisterSettings settings = settingsValue.isData() ? settingsValue.value() : OfflineRegisterSettings{};

    // Replaces the message page. The stack owns the widget, and message_ points to the one message
    // page in it, so the former page has to be taken out and deleted first or the pages would pile
    // up with each rebuild.
    auto showMessage = [this](QWidget *widget) {
        if (message_) {
            area_->removeWidget(message_);
            message_->deleteLater();
        }
        message_ = widget;
        area_->addWidget(widget);
        area_->setCurrentWidget(widget);
    };

    // The value is tested before the error: an error is shown only when there is no list to show,
    // so a list that is at hand stays usable.
    if (!products.hasValue()) {
        if (products.hasError()) {
            auto *label = plainLabel(nullptr);
            label->setAlignment(Qt::AlignCenter);
            label->setText(products.errorText());
            showMessage(label);
        } else {
            auto *box = new QWidget;
            auto *layout = new QVBoxLayout(box);
            layout->addWidget(new BusySpinner(32, palette::primary, box), 0, Qt::AlignCenter);
            showMessage(box);
        }
        return;
    }
    // Only pointers are collected, which spares copying the products while filtering. They are
    // meant for this call alone and must not be stored or captured.
    std::vector<const Product *> active;
    for (const Product &row : products.value()) {
        if (row.isActive) {
            active.push_back(&row);
        }
    }
    // Judged before the search is applied, so a device without active products gets the hint to
    // connect and sync, even with text in the search field, and not the "no match" text.
    if (active.empty()) {
        showMessage(emptyPicture(QStringLiteral("inventory_2"), 56, l10n.t(QStringLiteral("No catalog on this device yet")),
                                 l10n.t(QStringLiteral("Connect once to sync your products, then they'll be available offline.")),
                                 nullptr));
        return;
    }
    std::vector<const Product *> shown;
    for (const Product *row : active) {
        // The search looks for the query anywhere in the name as shown in the current language, so
        // the same query can give other tiles after a language change.
        if (query_.isEmpty() || l10n.name(row->name).toLower().contains(query_)) {
            shown.push_back(row);
        }
    }
    if (shown.empty()) {
        showMessage(emptyPicture(QStringLiteral("search_off"), 56, l10n.t(QStringLiteral("No products match your search.")),
                                 QString(), nullptr));
        return;
    }

    auto *grid = new QWidget;
    auto *layout = new TileGridLayout(0, 200, 0.82, 12, grid);
    layout->setContentsMargins(0, 4, 0, 12);
    for (const Product *row : shown) {
        auto *tile = new ProductTile(ProductTile::Look::Offline, l10n.name(row->name),
                                     money(row->price, settings.currency, settings.precision),
                                     row->thumbnailUrl.value_or(QString()), false, grid);
        // The click handler outlives this call, so it captures its own copy and not the pointer. A
        // tap therefore adds the product with the name and price it had when the grid was built; a
        // new product list replaces the tiles and their copies.
        const Product product = *row;
        connect(tile, &QAbstractButton::clicked, this,
                [this, product] { container_.notifier(offlineCartProvider).addProduct(product); });
        layout->addWidget(tile);
    }
    scroll_->setWidget(grid); // deletes the previous grid
    area_->setCurrentWidget(scroll_);
    // Tab goes from the search field to the tiles.
    QList<QWidget *> tiles;
    // findChildren() gives the tiles in the order they were created, which is the order of the
    // product list, so Tab follows the grid. The old tiles went with the previous grid, so the
    // chain has to be set again on each rebuild.
    for (ProductTile *tile : grid->findChildren<ProductTile *>()) {
        tiles << tile;
    }
    tabAfter(search_, tiles);
    // The message page goes only after the grid has become the current page, so the stack need not
    // choose another page by itself. The pointer is cleared because emptyText() and the next
    // showMessage() would otherwise use a deleted widget.
    if (message_) {
        area_->removeWidget(message_);
        message_->deleteLater();
        message_ = nullptr;
    }
}

// --- order column ---------------------------------------------------------------------------

OfflineOrder::OfflineOrder(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("offlineOrder"));
    // A subclass of QWidget paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#offlineOrder { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Order type chips in a horizontally scrolling row.
    auto *chipScroll = new QScrollArea(this);
    chipScroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The 16 pixels are the row's top and bottom margins of 8 each, which leaves the chips their
    // full touch height.
    chipScroll->setFixedHeight(kTouchTarget + 16);
    auto *chips = new QWidget(chipScroll);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(12, 8, 12, 8);
    chipRow->setSpacing(8);
    for (const Choice &choice : kOrderTypes) {
        auto *chip = new QPushButton(chips);
        chip->setCheckable(true);
        chip->setAutoExclusive(false);
        chip->setMinimumHeight(kTouchTarget);
        chip->setStyleSheet(offlineChipStyle());
        chip->setProperty("value", QString::fromLatin1(choice.value));
        chip->setChecked(orderType_ == QLatin1String(choice.value));
        const QString value = QString::fromLatin1(choice.value);
        // A click on a checkable button flips it, so tapping the chosen chip would leave none
        // checked. Setting each chip from orderType_ keeps exactly one checked. setChecked() does
        // not emit clicked, so the handler does not call itself.
        connect(chip, &QPushButton::clicked, this, [this, value] {
            orderType_ = value;
            for (QAbstractButton *c : typeChips_) {
                c->setChecked(c->property("value").toString() == orderType_);
            }
        });
        chipRow->addWidget(chip);
        typeChips_.push_back(chip);
    }
    chipRow->addStretch(1);
    chipScroll->setWidget(chips);
    column->addWidget(chipScroll);

    // Lines: the empty-cart picture or the rows.
    lines_ = new QStackedWidget(this);
    auto *empty = new QWidget(lines_);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(iconLabel(appIcon(QStringLiteral("shopping_cart"), palette::emptyIcon), 64, empty), 0,
                           Qt::AlignHCenter);
    emptyTitle_ = plainLabel(empty);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    emptyColumn->addWidget(emptyTitle_);
    emptyBody_ = plainLabel(empty);
    emptyBody_->setAlignment(Qt::AlignCenter);
    emptyBody_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    emptyColumn->addWidget(emptyBody_);
    emptyColumn->addStretch(1);
    lines_->addWidget(empty);
    auto *rowsScroll = verticalScrollArea(lines_);
    rowsHost_ = new QWidget(rowsScroll);
    rows_ = new QVBoxLayout(rowsHost_);
    rows_->setContentsMargins(12, 12, 12, 12);
    rows_->setSpacing(8);
    // This stretch stays the last item of the layout and pushes the rows to the top. rebuildRows()
    // counts on it: it removes all items but one and inserts the rows in front.
    rows_->addStretch(1);
    rowsScroll->setWidget(rowsHost_);
    lines_->addWidget(rowsScroll);
    column->addWidget(lines_, 1);

    // Raised footer.
    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("offlineFooter"));
    footer->setStyleSheet(QStringLiteral("#offlineFooter { background: white; border-top: 1px solid %1; }").arg(palette::outline.name()));
    auto *shadow = new QGraphicsDropShadowEffect(footer);
    shadow->setBlurRadius(16);
    // The negative offset throws the shadow upwards, over the lines, so the footer looks raised
    // above them.
    shadow->setOffset(0, -2);
    shadow->setColor(QColor(0, 0, 0, 40));
    footer->setGraphicsEffect(shadow);
    auto *foot = new QVBoxLayout(footer);
    foot->setContentsMargins(12, 12, 12, 12);
    foot->setSpacing(12);
    auto *totalRow = new QHBoxLayout;
    totalCaption_ = plainLabel(footer, false);
    totalCaption_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800;"));
    total_ = plainLabel(footer, false);
    total_->setObjectName(QStringLiteral("totalLabel"));
    total_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 900; color: %1;").arg(palette::primary.name()));
    totalRow->addWidget(totalCaption_);
    totalRow->addStretch(1);
    totalRow->addWidget(total_);
    foot->addLayout(totalRow);
    auto *tenderRow = new QHBoxLayout;
    tenderRow->setSpacing(10);
    for (std::size_t i = 0; i < std::size(kTenders); ++i) {
        auto *tile = new QPushButton(footer);
        tile->setCheckable(true);
        tile->setMinimumHeight(kTouchTarget + 4);
        tile->setStyleSheet(tenderStyle());
        const QString value = QString::fromLatin1(kTenders[i].value);
        tile->setProperty("value", value);
        tile->setProperty("iconName", QString::fromLatin1(kTenderIcons[i]));
        // The click has already flipped the tile's check mark; refreshFooter() sets both tiles
        // from tender_ again, so a second tap on the chosen tender leaves it chosen.
        connect(tile, &QPushButton::clicked, this, [this, value] {
            tender_ = value;
            refreshFooter();
        });
        tenderRow->addWidget(tile, 1);
        tenderTiles_.push_back(tile);
    }
    foot->addLayout(tenderRow);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    clear_ = new QToolButton(footer);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setIcon(appIcon(QStringLiteral("delete"), palette::error));
    clear_->setIconSize(QSize(24, 24));
    clear_->setFixedSize(kTouchTarget, kTouchTarget);
    clear_->setAutoRaise(true);
    // The cart must not be emptied while a sale is being written from it. refreshFooter() disables
    // the button for that time as well, and this test holds the rule on its own.
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (!busy_) {
            container_.notifier(offlineCartProvider).clear();
        }
    });
    actions->addWidget(clear_);
    charge_ = new QPushButton(footer);
    charge_->setObjectName(QStringLiteral("chargeButton"));
    charge_->setMinimumHeight(kTouchTarget + 4);
    charge_->setIcon(appIcon(QStringLiteral("check_circle"), Qt::white));
    charge_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                          " font-size: 16px; font-weight: 700; }"
                                          "QPushButton:disabled { background: #A9E8C3; }")
                               .arg(palette::success.name()));
    // The spinner is a child of the charge button and sits in no layout, so refreshFooter() has to
    // place it by hand whenever it shows.
    spinner_ = new BusySpinner(18, Qt::white, charge_);
    spinner_->hide();
    connect(charge_, &QPushButton::clicked, this, [this] { runDetached(charge(), QStringLiteral("offline-register-charge")); });
    actions->addWidget(charge_, 1);
    foot->addLayout(actions);
    column->addWidget(footer);

    // The cart is the single source for rows and footer: the buttons only change the provider, and
    // the widgets follow from this listener. Both parts are redrawn because a changed quantity
    // alters the line as well as the total.
    container.listen(offlineCartProvider, this, [this](const std::vector<OfflineCartLine> &) {
        rebuildRows();
        refreshFooter();
    });
    container.listen(offlineRegisterSettingsProvider, this, [this](const AsyncValue<OfflineRegisterSettings> &) {
        rebuildRows();
        refreshFooter();
    });
    watchLocalizations(container, this, [this](const AppLocalizations &) { retranslate(); });
    // Fills the rows from the cart as it stands now, since it may already hold lines when this
    // panel is built, and so also picks the empty page or the rows.
    rebuildRows();
}

OfflineRegisterSettings OfflineOrder::settings() const
{
    const AsyncValue<OfflineRegisterSettings> value = container_.read(offlineRegisterSettingsProvider);
    return value.isData() ? value.value() : OfflineRegisterSettings{};
}

// Searches the order type chips first, then the tenders, by the value stored on the button and not
// by its translated text, so it works in each language. An unknown value gives null.
QAbstractButton *OfflineOrder::choiceButton(const QString &value) const
{
    for (QAbstractButton *button : typeChips_) {
        if (button->property("value").toString() == value) {
            return button;
        }
    }
    for (QAbstractButton *button : tenderTiles_) {
        if (button->property("value").toString() == value) {
            return button;
        }
    }
    return nullptr;
}

// Each row has one button named "plus" and one named "minus", and rows are created in cart order,
// so the position in the search result is the line number, counted from 0. A line outside the cart
// gives null.
QAbstractButton *OfflineOrder::qtyButton(int line, bool plus) const
{
    const QList<QToolButton *> buttons =
        rowsHost_->findChildren<QToolButton *>(plus ? QStringLiteral("plus") : QStringLiteral("minus"));
    return line >= 0 && line < buttons.size() ? buttons[line] : nullptr;
}

void OfflineOrder::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    std::size_t i = 0;
    // Walks the chips and kOrderTypes side by side, which holds because the constructor made one
    // chip per entry in table order.
    for (QAbstractButton *chip : typeChips_) {
        chip->setText(l10n.t(QString::fromLatin1(kOrderTypes[i++].label)));
    }
    emptyTitle_->setText(l10n.t(QStringLiteral("No Items in the Order")));
    emptyBody_->setText(l10n.t(QStringLiteral("Tap products to add them")));
    totalCaption_->setText(l10n.t(QStringLiteral("Total")));
    clear_->setToolTip(l10n.t(QStringLiteral("Clear")));
    clear_->setAccessibleName(l10n.t(QStringLiteral("Clear")));
    // Product names, unit prices and the footer's button texts are built in these two methods, so
    // they have to run again for a new language.
    rebuildRows();
    refreshFooter();
}

void OfflineOrder::rebuildRows()
{
    const std::vector<OfflineCartLine> cart = container_.read(offlineCartProvider);
    const OfflineRegisterSettings s = settings();
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // Stops at one item, the stretch at the end. takeAt() only hands over the layout item, so the
    // row widget and the item are deleted one by one; deleting the item alone would leave the
    // widget on screen.
    while (rows_->count() > 1) {
        QLayoutItem *item = rows_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const OfflineCartLine &line : cart) {
        auto *row = new QFrame(rowsHost_);
        row->setObjectName(QStringLiteral("cartRow"));
        row->setStyleSheet(QStringLiteral("#cartRow { background: %1; border-radius: 10px; }").arg(palette::rowTint.name()));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(10, 4, 10, 4);
        h->setSpacing(0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = plainLabel(row, false);
        name->setObjectName(QStringLiteral("lineName"));
        name->setStyleSheet(QStringLiteral("font-weight: 700;"));
        name->setText(l10n.name(line.name));
        name->setMinimumWidth(40);
        // With the Ignored policy a long name does not widen the row; it gets the space left
        // beside the quantity and the total, but at least the 40 pixels set above.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *unit = plainLabel(row, false);
        unit->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
        unit->setText(money(line.price, s.currency, s.precision));
        unit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(name);
        texts->addWidget(unit);
        h->addLayout(texts, 1);

        auto *pill = new QFrame(row);
        pill->setObjectName(QStringLiteral("qtyPill"));
        pill->setStyleSheet(QStringLiteral("#qtyPill { background: white; border-radius: 24px; }"));
        auto *p = new QHBoxLayout(pill);
        p->setContentsMargins(0, 0, 0, 0);
        p->setSpacing(0);
        auto round = [pill](const QString &icon, const QString &objectName) {
            auto *button = new QToolButton(pill);
            button->setObjectName(objectName);
            button->setIcon(appIcon(icon, palette::secondary));
            button->setIconSize(QSize(16, 16));
            button->setFixedSize(kTouchTarget - 4, kTouchTarget - 4);
            button->setAutoRaise(true);
            button->setStyleSheet(QStringLiteral("QToolButton { border-radius: 22px; }"));
            return button;
        };
        auto *minus = round(QStringLiteral("remove"), QStringLiteral("minus"));
        auto *qty = plainLabel(pill, false);
        qty->setObjectName(QStringLiteral("lineQty"));
        qty->setFixedWidth(26);
        qty->setAlignment(Qt::AlignCenter);
        qty->setStyleSheet(QStringLiteral("font-weight: 700;"));
        qty->setText(QString::number(line.qty));
        auto *plus = round(QStringLiteral("add"), QStringLiteral("plus"));
        p->addWidget(minus);
        p->addWidget(qty);
        p->addWidget(plus);
        h->addWidget(pill);
        h->addSpacing(8);
        auto *lineTotal = plainLabel(row, false);
        lineTotal->setObjectName(QStringLiteral("lineTotal"));
        lineTotal->setFixedWidth(70);
        lineTotal->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        lineTotal->setStyleSheet(QStringLiteral("font-weight: 800; color: %1;").arg(palette::primary.name()));
        // Price times quantity, so 3 pieces at 2.50 show 7.50. A text wider than the 70 pixel
        // column is cut with an ellipsis, and the tooltip then carries the full amount.
        const QString totalText = money(line.price * double(line.qty), s.currency, s.precision);
        lineTotal->setText(lineTotal->fontMetrics().elidedText(totalText, Qt::ElideRight, 70));
        lineTotal->setToolTip(totalText);
        h->addWidget(lineTotal);

        const QString uuid = line.productUuid;
        // The buttons send an absolute quantity worked out from the one shown: a row with 2 asks
        // for 1 or 3. That stays right because a cart change rebuilds the rows and captures the
        // new quantity. At 1, minus asks for 0.
        const qint64 q = line.qty;
        connect(minus, &QToolButton::clicked, this, [this, uuid, q] { container_.notifier(offlineCartProvider).setQty(uuid, q - 1); });
        connect(plus, &QToolButton::clicked, this, [this, uuid, q] { container_.notifier(offlineCartProvider).setQty(uuid, q + 1); });
        rows_->insertWidget(index++, row);
    }
    // The page numbers follow the order in which the constructor added them: 0 is the empty-cart
    // picture, 1 the rows.
    lines_->setCurrentIndex(cart.empty() ? 0 : 1);
}

// Sets the whole footer from the cart, tender_ and busy_. Code that changes tender_ or busy_ must
// call it afterwards, as nothing watches these two fields.
void OfflineOrder::refreshFooter()
{
    const std::vector<OfflineCartLine> cart = container_.read(offlineCartProvider);
    const OfflineRegisterSettings s = settings();
    const AppLocalizations l10n = AppLocalizations::of(container_);
    total_->setText(money(offlineCartTotal(cart), s.currency, s.precision));
    std::size_t i = 0;
    for (QAbstractButton *tile : tenderTiles_) {
        const bool marked = tile->property("value").toString() == tender_;
        tile->setChecked(marked);
        tile->setText(l10n.t(QString::fromLatin1(kTenders[i++].label)));
        tile->setIcon(appIcon(tile->property("iconName").toString(), marked ? palette::primary : palette::secondaryText));
    }
    clear_->setVisible(!cart.empty());
    clear_->setEnabled(!busy_);
    charge_->setEnabled(!cart.empty() && !busy_);
    charge_->setText(l10n.t(QStringLiteral("Charge")));
    // While busy the icon gives way to the spinner, so the button's text alone is centred, which
    // the position worked out below relies on.
    charge_->setIcon(busy_ ? QIcon() : appIcon(QStringLiteral("check_circle"), Qt::white));
    spinner_->setVisible(busy_);
    if (busy_) {
        const QFontMetrics fm(charge_->font());
        const int textWidth = fm.horizontalAdvance(charge_->text());
        // Puts the 18 pixel spinner 8 pixels before the centred text. With a button 300 wide and a
        // text of 60, the text starts at 120 and the spinner at 94, ending at 112. On a narrow
        // button it stays at least 4 pixels from the edge.
        const int x = std::max(4, (charge_->width() - textWidth) / 2 - 26);
        spinner_->move(x, (charge_->height() - 18) / 2);
    }
}

QCoro::Task<> OfflineOrder::charge()
{
    // A copy of the cart: this is what gets sold, whatever is tapped while the sale is being
    // written.
    const std::vector<OfflineCartLine> lines = container_.read(offlineCartProvider);
    if (lines.empty() || busy_) {
        co_return;
    }
    // Busy before the first await: a second tap meanwhile finds it set.
    busy_ = true;
    refreshFooter();
    // All that the sale needs is handed over as values, so it can finish after this panel has been
    // deleted. For the same reason no member may be used after the await below.
    auto task = chargeLines(QPointer<OfflineOrder>(this), &container_, lines, settings(), orderType_, tender_);
    co_await std::move(task);
}

// Static, so that no `this` can be used by mistake after a wait. `self` turns null when the panel
// is deleted and is needed only to end the busy state; the sale itself works on the copied lines,
// settings and choices.
QCoro::Task<> OfflineOrder::chargeLines(QPointer<OfflineOrder> self, ProviderContainer *container,
                                        std::vector<OfflineCartLine> lines, OfflineRegisterSettings settings,
                                        QString orderType, QString tender)
{
    // The texts of the messages are taken now, so they show even when the panel has gone.
    const AppLocalizations l10n = AppLocalizations::of(*container);
    // Turns null once the container is gone. It has to be tested after each await before
    // `container` is used, since the raw pointer cannot tell.
    const QPointer<QObject> containerAlive = container->guard();
    // The exception is kept and handled below the try block, so that success and failure share the
    // same ending, which clears busy_.
    std::exception_ptr failure;
    try {
        const double total = offlineCartTotal(lines);
        std::vector<NewSaleLine> saleLines;
        saleLines.reserve(lines.size());
        for (const OfflineCartLine &line : lines) {
            NewSaleLine sale;
            sale.productUuid = line.productUuid;
            sale.name = line.name;
            sale.quantity = double(line.qty);
            sale.unitPrice = line.price;
            sale.tax = 0;
            saleLines.push_back(sale);
        }
        const QString currency = settings.storageCurrency();
        // One tender covers the whole total, in the same currency as the sale. Two lines of 2 x
        // 3.00 and 1 x 4.00 give a single tender of 10.00.
        std::vector<NewSaleTender> tenders{NewSaleTender{tender, total, currency}};
        auto repository = container->read(orderRepositoryProvider);
        auto write = repository->createSale(settings.branchId, currency, saleLines, tenders, orderType);
        const OrderRow order = co_await std::move(write);
        if (!containerAlive) {
            co_return; // the till closed meanwhile: the sale is written, nothing is left to tell
        }

        // What was sold leaves the cart; a product tapped while the sale was written stays.
        OfflineCart &cart = container->notifier(offlineCartProvider);
        // Subtracts the sold quantity and does not clear the cart: if 2 were sold and the line has
        // meanwhile gone up to 3, 1 stays. A line removed in the meantime is not found and is
        // skipped. The break matters because setQty() changes the cart that the inner loop is
        // walking through.
        for (const OfflineCartLine &sold : lines) {
            for (const OfflineCartLine &now : container->read(offlineCartProvider)) {
                if (now.productUuid == sold.productUuid) {
                    cart.setQty(now.productUuid, now.qty - sold.qty);
                    break;
                }
            }
        }

        // The receipt is made from the order row that createSale() returned, not from the cart,
        // which no longer holds the sold lines at this point.
        auto print = printOfflineReceipt(container, order, OfflineReceiptSettings{settings.precision, settings.branchName}, false);
        co_await std::move(print);
        if (!containerAlive) {
            co_return;
        }
        // Started only after the sale is written, so the run can include it. It is not awaited:
        // the message below appears and the button is freed without waiting for the network.
        runDetached(container->notifier(syncControllerProvider).syncNow(), QStringLiteral("offline-register-sync"));
        showFloatingMessage(*container, l10n.t(QStringLiteral("Sale saved offline — it will sync when back online.")), palette::success);
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed again for the failure path: an exception can arrive after the container has gone, and
    // the reporting below reads from it.
    if (!containerAlive) {
        co_return;
    }
    if (failure) {
        const QString text = cloudFailureText(failure);
        Diagnostics::record(failure, QStringLiteral("offline-register-charge"));
        showFloatingMessage(*container, l10n.t(QStringLiteral("Could not save the sale")) + QStringLiteral(": ") + text, palette::error);
    }
    // Reached after success and after failure, so the charge button works again in both cases. If
    // the panel was closed meanwhile there is no state left to reset.
    if (self) {
        self->busy_ = false;
        self->refreshFooter();
    }
}

// --- the panel ------------------------------------------------------------------------------

OfflineRegister::OfflineRegister(ProviderContainer &container, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("offlineRegister"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#offlineRegister { background: %1; }").arg(palette::pageBackground.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    banner_ = new OfflineModeBanner(container, this);
    column->addWidget(banner_);
    menu_ = new OfflineMenu(container, this);
    order_ = new OfflineOrder(container, this);
    panels_ = new ResponsivePanels(kWideFrom,
                                   {ResponsivePanels::Panel{menu_, 1, 0, 420}, ResponsivePanels::Panel{order_, 0, kOrderWidth, 560}},
                                   this);
    // The stretch factor gives the panels all the height that the banner above does not take.
    column->addWidget(panels_, 1);
}

} // namespace corvane
