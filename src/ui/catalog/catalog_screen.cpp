/*
 * Turns the product list into painted rows and runs the edits and deletes started from them.
 * render() copies the provider's value into the model, refilter() narrows it to row positions and
 * picks the page, and the delegate paints straight from the model's Product. Open writes reach the
 * model by a second path, setChecking(), which changes how a row looks but not which rows there
 * are. While loaded_ is false the skeleton or the error stays up and refilter() does nothing.
 * Editing and deleting are detached coroutines, so they carry guards for the screen and the
 * container across their waits.
 */
#include "ui/catalog/catalog_screen.h"

#include "core/async_value.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/admin/record_book.h"
#include "ui/admin/resource_pages.h"
#include "data/remote/open_writes.h"
#include "data/catalog/product_api.h"
#include "data/pos/pos_controller.h"
#include "data/providers/data_providers.h"
#include "data/remote/write_outcome.h"
#include "data/sync/sync_controller.h"
#include "ui/catalog/catalog_photos.h"
#include "ui/catalog/product_form_dialog.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/message_pane.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/sync_badge.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kCatalogSkeletonRows = 8;
constexpr int kCatalogFilterHeight = 48;
const QColor kCatalogActiveGreen(0x2E, 0xCC, 0x71);
const QColor kCatalogDeleteRed(0xE7, 0x4C, 0x3C);

// The server's id once the product has one, else its uuid. The model's checking marks and
// deleteCatalogProduct() both build their path from this id, so a delete and the mark on its row
// meet on the same string.
Json catalogProductId(const Product &product)
{
    return product.serverId ? Json(*product.serverId) : toJson(product.uuid);
}

// The list's placeholder while the products load: eight grey rows.
class CatalogSkeleton : public QWidget {
public:
    explicit CatalogSkeleton(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("catalog_skeleton")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::skeleton);
        // One row plus its gap, from the delegate's own constants, so the placeholder follows a
        // change of the row's height.
        const int step = CatalogRowDelegate::kRowHeight + CatalogRowDelegate::kRowGap;
        for (int i = 0; i < kCatalogSkeletonRows; ++i) {
            const int top = i * step + 12;
            painter.drawRoundedRect(QRectF(12, top, CatalogRowDelegate::kThumb, CatalogRowDelegate::kThumb), 8, 8);
            painter.drawRoundedRect(QRectF(12 + CatalogRowDelegate::kThumb + 14, top + 16, width() * 0.4, 16), 6, 6);
        }
    }
};

// A pill of an icon and a label in `colour`, painted at `right` edge (or the left in RTL);
// returns its width.
int paintCatalogPill(QPainter *painter, const QRect &row, int end, bool rtl, const QColor &colour, const QString &icon,
                     const QString &text)
{
    // Just the size is set here and the rest comes from the painter: in a row's paint the pill
    // text is bold because the dots drawn before it left a bold font.
    QFont font = painter->font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // Padding 8, icon 14, gap 4, the text, padding 8: a text 40 wide makes a pill of 74. The
    // caller moves its edge on by this width, so the text has to be measured in the font it is
    // drawn with.
    const int width = 8 + 14 + 4 + metrics.horizontalAdvance(text) + 8;
    const int height = 22;
    const int top = row.center().y() - height / 2;
    // `end` stays fixed and the pill grows away from it. With end 544 and width 74 it covers 470
    // to 543 in LTR, and 544 to 617 in RTL.
    const QRect pill = rtl ? QRect(end, top, width, height) : QRect(end - width, top, width, height);
    painter->save();
    painter->setPen(QPen(withAlpha(colour, 0.40), 1));
    painter->setBrush(withAlpha(colour, 0.12));
    // A 1 px line is drawn centred on its path, so the half-pixel inset puts it on whole pixels
    // and inside the pill.
    painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The icon stands where reading starts: at the left in LTR, at the right in RTL. The text
    // rectangle below takes what the paddings, the icon and the gap leave.
    const QRect iconRect(rtl ? pill.right() - 8 - 14 : pill.left() + 8, pill.center().y() - 7, 14, 14);
    appIcon(icon, colour).paint(painter, iconRect);
    painter->setFont(font);
    painter->setPen(colour);
    const QRect textRect = rtl ? QRect(pill.left() + 8, pill.top(), pill.width() - 8 - 14 - 4 - 8, height)
                               : QRect(iconRect.right() + 5, pill.top(), pill.width() - 8 - 14 - 4 - 8, height);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignHCenter, text);
    painter->restore();
    return width;
}

} // namespace

// --- filtering -------------------------------------------------------------------------------

std::vector<QString> catalogSearchTexts(const std::vector<Product> &products)
{
    // Built once for a product list, so a keystroke searches ready lower-case strings. Entry i
    // belongs to products[i]; applyCatalogFilter() relies on that.
    std::vector<QString> texts;
    texts.reserve(products.size());
    for (const Product &product : products) {
        // A query cannot hold a line break, so it never matches across the two.
        texts.push_back(product.name.toLower() + QLatin1Char('\n') + product.sku.value_or(QString()).toLower());
    }
    return texts;
}

// Returns positions in `products`, in their order, of those that pass all the tests; nothing is
// copied. With an active, an inactive and an active product, the status filter `active` gives {0,
// 2}. searchTexts must be the catalogSearchTexts() of the same list, or names would be matched
// against other products.
std::vector<int> applyCatalogFilter(const std::vector<Product> &products, const std::vector<QString> &searchTexts,
                                    const CatalogFilter &filter)
{
    // Lowered like the search texts, so case does not matter: " COLA " looks for "cola". A query
    // of spaces alone becomes empty and filters nothing. Spaces inside the query stay and must
    // match.
    const QString needle = filter.query.trimmed().toLower();
    std::vector<int> kept;
    kept.reserve(products.size());
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        const Product &product = products[static_cast<size_t>(i)];
        if (filter.status == CatalogStatusFilter::active && !product.isActive) {
            continue;
        }
        if (filter.status == CatalogStatusFilter::inactive && product.isActive) {
            continue;
        }
        // An empty optional means any sync state.
        if (filter.sync && *filter.sync != product.syncStatus) {
            continue;
        }
        if (!needle.isEmpty() && !searchTexts[static_cast<size_t>(i)].contains(needle)) {
            continue;
        }
        kept.push_back(i);
    }
    return kept;
}

// --- model -----------------------------------------------------------------------------------

void CatalogModel::setProducts(std::shared_ptr<const std::vector<Product>> products)
{
    // rows_ holds positions in this list, so the old ones mean nothing once it is swapped. The
    // search texts and then the rows have to be rebuilt before productAt() is asked again.
    products_ = std::move(products);
    searchTexts_ = catalogSearchTexts(*products_);
    refilter();
}

void CatalogModel::setFilter(const CatalogFilter &filter)
{
    filter_ = filter;
    refilter();
}

void CatalogModel::refilter()
{
    // A reset makes the view forget its current row. CatalogScreen::refilter() notes the product
    // before this and sets it again after, so a caller that goes round the screen loses the
    // keyboard's place.
    beginResetModel();
    rows_ = applyCatalogFilter(*products_, searchTexts_, filter_);
    endResetModel();
}

// Marks the products with a write out. Paths of other records are dropped first: {"products/7",
// "orders/3"} becomes {"products/7"}. What is left is compared with the marks already held.
void CatalogModel::setChecking(const std::set<QString> &paths, const std::set<QString> &deleting)
{
    const auto productsOf = [](const std::set<QString> &all) {
        std::set<QString> products;
        for (const QString &path : all) {
            if (path.startsWith(QLatin1String("products/"))) {
                products.insert(path);
            }
        }
        return products;
    };
    std::set<QString> products = productsOf(paths);
    std::set<QString> deletes = productsOf(deleting);
    // Writes on other records change the book as well; with the product marks unchanged there is
    // no reason to repaint the list.
    if (products == checking_ && deletes == deleting_) {
        return;
    }
    checking_ = std::move(products);
    deleting_ = std::move(deletes);
    if (!rows_.empty()) {
        // The rows stay the same and just their marks differ, so a change signal is enough and,
        // unlike a reset, keeps the current row. The test above is needed because an empty model
        // has no first or last index to name.
        emit dataChanged(index(0), index(rowCount() - 1), {checkingRole, deletingRole});
    }
}

// Goes from the shown row to the product through rows_: with rows_ {0, 3, 5}, row 1 is
// products_[3]. Null for a row out of range, which includes the -1 of an invalid index. The
// pointer is into products_ and lasts until the next setProducts(), so a caller that waits must
// copy the product.
const Product *CatalogModel::productAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return nullptr;
    }
    return &(*products_)[static_cast<size_t>(rows_[static_cast<size_t>(row)])];
}

int CatalogModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a row has no children, which Qt asks about by passing it as the parent.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CatalogModel::data(const QModelIndex &index, int role) const
{
    const Product *product = productAt(index.row());
    if (!product) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        // The delegate draws the name itself; this text serves what Qt asks of a model, such as
        // typing a letter to jump to a row.
        return AppLocalizations::current().name(product->name);
    case Qt::AccessibleTextRole:
        return AppLocalizations::current().name(product->name);
    case productRole:
        // Identifies the product across a reset, when its row number may have changed; the
        // screen's refilter() looks for it.
        return product->uuid;
    case checkingRole:
        return checking_.contains(productPath(catalogProductId(*product)));
    case deletingRole:
        return deleting_.contains(productPath(catalogProductId(*product)));
    default:
        return {};
    }
}

// --- delegate --------------------------------------------------------------------------------

CatalogRowDelegate::CatalogRowDelegate(int precision, QObject *parent) : QStyledItemDelegate(parent), precision_(precision)
{
}

// The square of the three dots. Both paint() and the screen's click test take it from here, so the
// place drawn and the place that opens the menu stay the same.
QRect CatalogRowDelegate::moreRect(const QRect &row, bool rtl)
{
    const int side = 40;
    const int top = row.center().y() - side / 2;
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 599 the square
    // covers 552 to 591, which leaves 8 pixels after it; in RTL it covers 8 to 47.
    return rtl ? QRect(row.left() + 8, top, side, side) : QRect(row.right() - 8 - side + 1, top, side, side);
}

QSize CatalogRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // As wide as the list, less the gap around a row.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The list is set to uniform item sizes, so one answer may stand for all rows and must not
    // depend on the index. Without a view the option's own width is used.
    return {view ? std::max(0, view->viewport()->width() - kRowGap) : option.rect.width(), kRowHeight};
}

void CatalogRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Needs the CatalogModel itself as the index's model. With a proxy model in between the cast
    // gives null and the row stays blank.
    const auto *model = qobject_cast<const CatalogModel *>(index.model());
    const Product *product = model ? model->productAt(index.row()) : nullptr;
    if (!product) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::current();
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(QPen(focused ? palette::primary : palette::tileBorder, focused ? 1.5 : 1));
    painter->setBrush(hovered ? palette::rowTint : palette::surface);
    painter->drawRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    // Photo.
    const int pad = 12;
    const QRect thumb(rtl ? row.right() - pad - kThumb + 1 : row.left() + pad, row.center().y() - kThumb / 2, kThumb, kThumb);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(thumb), 8, 8);
    const QString url = product->thumbnailUrl.value_or(QString());
    // May start a download and return null for now. The fetched signal then repaints the viewport,
    // and this call finds the photo.
    const QPixmap photo = url.isEmpty() ? QPixmap() : CatalogPhotos::instance().photo(url, kThumb);
    // A save of its own, so the rounded clip ends with the photo and does not cut the pills and
    // texts that follow.
    painter->save();
    painter->setClipPath(clip);
    if (!photo.isNull()) {
        painter->drawPixmap(thumb, photo);
    } else {
        painter->fillRect(thumb, withAlpha(palette::primary, 0.08));
        appIcon(QStringLiteral("inventory_2"), withAlpha(palette::primary, 0.6)).paint(painter, thumb.adjusted(13, 13, -13, -13));
    }
    painter->restore();

    // From the end: more, sync, availability, price.
    const QRect more = moreRect(row, rtl);
    QFont dots = painter->font();
    dots.setPixelSize(20);
    dots.setBold(true);
    painter->setFont(dots);
    painter->setPen(palette::secondaryText);
    painter->drawText(more, Qt::AlignCenter, QStringLiteral("\u22EE"));
    // `edge` is where the next piece ends (starts, in RTL). It moves inwards past each piece by
    // the width just painted and a gap, so the order of these blocks is their order on screen.
    int edge = rtl ? more.right() + 8 : more.left() - 8;
    // While a write on the product is out, what the till holds of it is not yet what the cloud
    // holds: its state is pending, never "Synced" beside "Checking with the cloud…".
    const bool checking = index.data(CatalogModel::checkingRole).toBool();
    const SyncBadgeLook look = syncBadgeLook(checking ? SyncStatus(SyncStatus::pendingPush) : product->syncStatus);
    int width = paintCatalogPill(painter, row, edge, rtl, look.colour, look.icon, l10n.t(look.key));
    // With edge 544 and a pill 74 wide the next edge is 462, which leaves 8 pixels between the
    // pills.
    edge = rtl ? edge + width + 8 : edge - width - 8;
    width = product->isActive
                ? paintCatalogPill(painter, row, edge, rtl, kCatalogActiveGreen, QStringLiteral("check"), l10n.t(QStringLiteral("active")))
                : paintCatalogPill(painter, row, edge, rtl, palette::blueGrey, QStringLiteral("schedule"), l10n.t(QStringLiteral("Inactive")));
    edge = rtl ? edge + width + 12 : edge - width - 12;
    QFont priceFont = painter->font();
    priceFont.setPixelSize(15);
    priceFont.setBold(true);
    painter->setFont(priceFont);
    painter->setPen(palette::deepOrange);
    const QString price = money(product->price, QString(), precision_);
    // Measured in the bold price font set above; the rectangle is exactly this wide, so another
    // font here would cut the digits or leave a gap.
    const int priceWidth = QFontMetrics(priceFont).horizontalAdvance(price);
    const QRect priceRect = rtl ? QRect(edge, row.top(), priceWidth, row.height()) : QRect(edge - priceWidth, row.top(), priceWidth, row.height());
    painter->drawText(priceRect, Qt::AlignVCenter | Qt::AlignHCenter, price);

    // Name and SKU between the photo and the price.
    const int textStart = rtl ? priceRect.right() + 16 : thumb.right() + 14;
    const int textEnd = rtl ? thumb.left() - 14 : priceRect.left() - 16;
    // The name gets what is left. On a narrow row the pills and the price can pass the photo: a
    // start of 86 and an end of 60 give width 0, not -26.
    const QRect textRect(textStart, row.top(), std::max(0, textEnd - textStart), row.height());
    QFont nameFont = painter->font();
    nameFont.setPixelSize(15);
    nameFont.setBold(true);
    // While a write on the product is out, its second line says so in place of the SKU.
    const bool deleting = checking && index.data(CatalogModel::deletingRole).toBool();
    const QString sku = checking ? l10n.t(QString::fromUtf8(deleting ? kDeleteCheckingMessage : kWriteCheckingMessage))
                                 : product->sku.value_or(QString());
    const QFontMetrics nameMetrics(nameFont);
    const QString name = nameMetrics.elidedText(l10n.name(product->name), Qt::ElideRight, textRect.width());
    // The side is already chosen by direction. Without AlignAbsolute Qt would mirror left and
    // right once more in an RTL layout.
    const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    painter->setFont(nameFont);
    painter->setPen(palette::onSurface);
    // Without a second line the name is centred in the row's height, not set in its upper half.
    if (sku.isEmpty()) {
        painter->drawText(textRect, leading | Qt::AlignVCenter, name);
    } else {
        // The two lines meet just below the middle. In a row 72 high the name sits on the bottom
        // of 0 to 37, and the second line starts at 38.
        painter->drawText(textRect.adjusted(0, 0, 0, -textRect.height() / 2 + 2), leading | Qt::AlignBottom, name);
        QFont skuFont = painter->font();
        skuFont.setPixelSize(12);
        skuFont.setBold(false);
        painter->setFont(skuFont);
        painter->setPen(palette::secondaryText);
        // Shortened before the isolate marks go round it, so the cut cannot drop the closing mark.
        // The checking message is a sentence in the interface's language and goes without them.
        const QString shown = QFontMetrics(skuFont).elidedText(sku, Qt::ElideRight, textRect.width());
        // An SKU reads left to right whatever the language.
        painter->drawText(textRect.adjusted(0, textRect.height() / 2 + 2, 0, 0), leading | Qt::AlignTop,
                          checking ? shown : QChar(0x2066) + shown + QChar(0x2069));
    }
    painter->restore();
}

// --- screen ----------------------------------------------------------------------------------

CatalogScreen::CatalogScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("catalog_screen"));
    // A plain QWidget subclass paints no style sheet background without this attribute. The
    // selector below names the screen's id, so the children do not take the background over.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#catalog_screen { background: %1; }").arg(palette::pageBackground.name()));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(12);

    // Toolbar: title with the count, subtitle, the add button; then search and the filters.
    const PageHeading heading = addPageHeading(column, QStringLiteral("catalog"), this);
    title_ = heading.title;
    count_ = heading.count;
    subtitle_ = heading.subtitle;
    add_ = heading.add;
    connect(add_, &QPushButton::clicked, this, [this]() {
        runDetached(openCatalogEditor(&container_, QPointer<QWidget>(this), std::nullopt), QStringLiteral("catalog-add"));
    });

    auto *filters = new QHBoxLayout;
    filters->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("catalog_search"));
    search_->addAction(appIcon(QStringLiteral("search"), palette::secondaryText), QLineEdit::LeadingPosition);
    search_->setMinimumHeight(kCatalogFilterHeight);
    // A child of the search field, outside any layout, so its place has to be worked out by hand;
    // eventFilter() does that when the field is resized.
    clearSearch_ = new QPushButton(appIcon(QStringLiteral("close"), palette::secondaryText), QString(), search_);
    clearSearch_->setObjectName(QStringLiteral("catalog_search_clear"));
    clearSearch_->setFlat(true);
    clearSearch_->setCursor(Qt::PointingHandCursor);
    clearSearch_->setFixedSize(32, 32);
    clearSearch_->hide();
    search_->installEventFilter(this);
    // Clearing the text emits textChanged, and the handler below updates the filter and hides this
    // button.
    connect(clearSearch_, &QPushButton::clicked, this, [this]() { search_->clear(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        filter_.query = text;
        clearSearch_->setVisible(!text.isEmpty());
        refilter();
    });
    filters->addWidget(search_, 1);

    const auto filterBox = [this](const QString &name) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(name);
        combo->setMinimumHeight(kCatalogFilterHeight);
        combo->setMinimumWidth(160);
        combo->setFocusPolicy(Qt::StrongFocus);
        return combo;
    };
    status_ = filterBox(QStringLiteral("catalog_status"));
    // The meaning is kept as item data and the text stays empty until retranslate() fills it in by
    // position. A new entry has to go at the same place in both lists.
    for (const CatalogStatusFilter value : {CatalogStatusFilter::all, CatalogStatusFilter::active, CatalogStatusFilter::inactive}) {
        status_->addItem(QString(), int(value));
    }
    // Connected after the items are in, as the first addItem moves the index from -1 to 0 and
    // would signal it.
    connect(status_, &QComboBox::currentIndexChanged, this, [this](int index) {
        filter_.status = index < 0 ? CatalogStatusFilter::all : static_cast<CatalogStatusFilter>(status_->itemData(index).toInt());
        refilter();
    });
    sync_ = filterBox(QStringLiteral("catalog_sync"));
    // -1 stands for any state. The order is that of the texts in retranslate().
    for (const int value : {-1, int(SyncStatus::synced), int(SyncStatus::pendingPush), int(SyncStatus::conflict)}) {
        sync_->addItem(QString(), value);
    }
    connect(sync_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int value = index < 0 ? -1 : sync_->itemData(index).toInt();
        // A negative value becomes an empty optional, so a SyncStatus kind must not be negative or
        // it would read as no filter.
        filter_.sync = value < 0 ? std::nullopt : std::optional<SyncStatus>(static_cast<SyncStatus::Kind>(value));
        refilter();
    });
    filters->addWidget(status_);
    filters->addWidget(sync_);
    column->addLayout(filters);

    // The list, its placeholder and its messages.
    pages_ = new QStackedWidget(this);
    skeleton_ = new CatalogSkeleton(pages_);
    pages_->addWidget(skeleton_);

    message_ = new MessagePane(QStringLiteral("catalog_message"), pages_);
    connect(message_->button(), &QPushButton::clicked, this, [this]() {
        // Decided at the click by the same test that chose the message, so what the button says
        // and what it does agree.
        if (filter_.filtered()) {
            clearFilters();
        } else {
            runDetached(openCatalogEditor(&container_, QPointer<QWidget>(this), std::nullopt), QStringLiteral("catalog-add"));
        }
    });
    pages_->addWidget(message_);

    model_ = new CatalogModel(this);
    // The 2 lasts until render() sets the currency's own precision, at the end of this constructor
    // at the latest.
    delegate_ = new CatalogRowDelegate(2, this);
    list_ = new QListView(pages_);
    list_->setObjectName(QStringLiteral("catalog_list"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setUniformItemSizes(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(CatalogRowDelegate::kRowGap / 2);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // Rows are opened, not selected. The current row still moves with the keys, and the focus
    // border and the key handling go by it.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Both are needed: mouse events arrive at the viewport, key presses at the list itself.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    pages_->addWidget(list_);
    column->addWidget(pages_, 1);

    // The address in the signal is ignored and the whole viewport repaints; rows whose photo is
    // cached take it from there at little cost.
    connect(&CatalogPhotos::instance(), &CatalogPhotos::fetched, list_->viewport(), qOverload<>(&QWidget::update));
    container_.listen(productListProvider, this, [this](const AsyncValue<std::vector<Product>> &) { render(); });
    // A product with a write out says so on its row, from whichever editor the write was sent.
    const auto follow = [this](const OpenWrites &book) {
        std::set<QString> paths;
        std::set<QString> deleting;
        for (const OpenWrite &write : book.entries) {
            // A write in the book that is not settling leaves its product unmarked.
            if (write.settling) {
                paths.insert(write.paths.begin(), write.paths.end());
                // A delete goes into both sets. paint() looks at the deleting mark just when the
                // checking mark is there, so a path in `deleting` alone would not show.
                if (write.kind == QLatin1String(kRecordDeleteKind)) {
                    deleting.insert(write.paths.begin(), write.paths.end());
                }
            }
        }
        model_->setChecking(paths, deleting);
    };
    // Marks the writes already open when the screen is built; the listener below follows the later
    // changes.
    follow(container_.read(openWritesProvider));
    container_.listen(openWritesProvider, this, [follow](const OpenWrites &book) { follow(book); });
    // An older save of a product that landed over a later one: asked, the later values go again.
    offerToSaveLaterProductValuesAgain(container_, this, QStringLiteral("products/"));
    watchLocalizations(container_, this, [this](const AppLocalizations &) { retranslate(); });
    render();
}

void CatalogScreen::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    title_->setText(l10n.t(QStringLiteral("Products")));
    subtitle_->setText(l10n.t(QStringLiteral("Manage products and prices")));
    add_->setText(l10n.t(QStringLiteral("add_product")));
    search_->setPlaceholderText(l10n.t(QStringLiteral("Search for a product...")));
    clearSearch_->setToolTip(l10n.t(QStringLiteral("Clear")));
    const QStringList statuses{l10n.t(QStringLiteral("All statuses")), l10n.t(QStringLiteral("active")), l10n.t(QStringLiteral("Inactive"))};
    // Changing an item's text leaves the chosen index and its data alone, so a change of language
    // does not touch the filter.
    for (int i = 0; i < statuses.size(); ++i) {
        status_->setItemText(i, statuses[i]);
    }
    const QStringList states{l10n.t(QStringLiteral("All sync states")), l10n.t(QStringLiteral("synced")),
                             l10n.t(QStringLiteral("pending")), l10n.t(QStringLiteral("conflict"))};
    for (int i = 0; i < states.size(); ++i) {
        sync_->setItemText(i, states[i]);
    }
    // The count and the empty message are put together in refilter(), so running it again
    // translates them. The rows take their texts while painting and need just the repaint below.
    refilter();
    list_->viewport()->update();
}

bool CatalogScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == search_ && event->type() == QEvent::Resize) {
        const bool rtl = search_->layoutDirection() == Qt::RightToLeft;
        // In a field 400 wide and 48 high the 32 pixel button goes to x 360, y 8; in RTL to x 8.
        clearSearch_->move(rtl ? 8 : search_->width() - clearSearch_->width() - 8, (search_->height() - clearSearch_->height()) / 2);
    }
    // Acts on the release. The press is left to the list, which makes the row current, so the
    // keyboard goes on from the row that was clicked.
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (index.isValid() && mouse->button() == Qt::LeftButton) {
            const QRect more = CatalogRowDelegate::moreRect(list_->visualRect(index), list_->layoutDirection() == Qt::RightToLeft);
            if (more.contains(mouse->position().toPoint())) {
                openMenu(index, list_->viewport()->mapToGlobal(more.bottomLeft()));
            } else {
                openRow(index);
            }
            // Consumed, so the list does not act on the same release as well. A release beside the
            // rows or of another button goes on to the list.
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = list_->currentIndex();
        // Key_Return is the main key, Key_Enter the one on the keypad.
        if (current.isValid() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            openRow(current);
            return true;
        }
        if (current.isValid() && key->key() == Qt::Key_Menu) {
            // There is no pointer position to go by, so the menu opens at the middle of the
            // current row.
            openMenu(current, list_->viewport()->mapToGlobal(list_->visualRect(current).center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CatalogScreen::openRow(const QModelIndex &index)
{
    const Product *product = model_->productAt(index.row());
    if (product) {
        // The editor gets a copy of the product, since a reload while it waits would replace the
        // list the pointer is into.
        runDetached(openCatalogEditor(&container_, QPointer<QWidget>(this), *product), QStringLiteral("catalog-edit"));
    }
}

void CatalogScreen::openMenu(const QModelIndex &index, const QPoint &at)
{
    const Product *found = model_->productAt(index.row());
    if (!found) {
        return;
    }
    // Copied, because the menu stays open after this method returns and the list may be replaced
    // before an entry is chosen.
    const Product product = *found;
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("catalog_row_menu"));
    // popup() returns at once, so the menu has to free itself when it closes; otherwise one would
    // stay with the screen for each opening.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTip(l10n.t(QStringLiteral("More")));
    QAction *edit = menu->addAction(appIcon(QStringLiteral("edit"), palette::onSurface), l10n.t(QStringLiteral("edit")));
    edit->setObjectName(QStringLiteral("catalog_edit"));
    QAction *remove = menu->addAction(appIcon(QStringLiteral("delete"), kCatalogDeleteRed), l10n.t(QStringLiteral("delete")));
    remove->setObjectName(QStringLiteral("catalog_delete"));
    // The tasks started from the menu can outlive the screen. They get a guarded pointer, which
    // turns null, in place of `this`.
    QPointer<QWidget> self(this);
    ProviderContainer *container = &container_;
    connect(edit, &QAction::triggered, this, [container, self, product]() {
        runDetached(openCatalogEditor(container, self, product), QStringLiteral("catalog-edit"));
    });
    connect(remove, &QAction::triggered, this, [container, self, product]() {
        runDetached(deleteCatalogProduct(container, self, product), QStringLiteral("catalog-delete"));
    });
    menu->popup(at);
}

void CatalogScreen::clearFilters()
{
    // Each of these three refilters by its own signal if it changes something, with the other
    // filters still set. The reset and refilter at the end settle the final state, even when no
    // widget had anything to change.
    search_->clear();
    status_->setCurrentIndex(0);
    sync_->setCurrentIndex(0);
    filter_ = CatalogFilter{};
    refilter();
}

void CatalogScreen::render()
{
    const AsyncValue<std::vector<Product>> value = container_.read(productListProvider);
    delegate_->setPrecision(container_.read(currencyPrecisionProvider));
    // An error counts once loading has ended. While a new attempt runs, the products held so far
    // stay on screen, or the skeleton if there are none.
    if (value.hasError() && !value.isLoading()) {
        const AppLocalizations l10n = AppLocalizations::of(container_);
        // Keeps refilter() from running, so typing in the search field cannot put the list or an
        // empty message over the error.
        loaded_ = false;
        count_->hide();
        message_->set(QStringLiteral("error_outline"), palette::error, l10n.t(QStringLiteral("Could not load products")),
                      value.errorText(), QString(), false);
        keeper_.park(this, {list_});
        pages_->setCurrentWidget(message_);
        return;
    }
    const std::vector<Product> *products = value.valueOrNull();
    if (!products) {
        loaded_ = false;
        count_->hide();
        keeper_.park(this, {list_});
        pages_->setCurrentWidget(skeleton_);
        return;
    }
    loaded_ = true;
    // Has to come before setProducts(), whose reset drops the current row. refilter() notes it
    // again, finds none, and so works with what was noted here.
    noteCurrent();
    model_->setProducts(std::make_shared<const std::vector<Product>>(*products));
    // setProducts() has filtered already, but the current row, the count and the page are settled
    // here.
    refilter();
}

void CatalogScreen::noteCurrent()
{
    const QModelIndex current = list_->currentIndex();
    // Without a current row the earlier note is kept on purpose: render() notes first and
    // refilter() comes here again after the reset.
    if (current.isValid()) {
        currentProduct_ = current.data(CatalogModel::productRole);
        currentRow_ = current.row();
    }
}

void CatalogScreen::refilter()
{
    if (!loaded_) {
        return;
    }
    // The product the keyboard was on stays current through the model's reset (else the row at
    // its place).
    noteCurrent();
    model_->setFilter(filter_);
    // -1 means that no row was noted, and then none is made current.
    if (currentRow_ >= 0 && model_->rowCount() > 0) {
        // The fallback when the product is no longer shown: the same place, or the last row if the
        // list got shorter. From row 7 with 5 rows left it is row 4.
        int row = std::min(currentRow_, model_->rowCount() - 1);
        for (int index = 0; index < model_->rowCount(); ++index) {
            if (model_->index(index, 0).data(CatalogModel::productRole) == currentProduct_) {
                row = index;
                break;
            }
        }
        list_->setCurrentIndex(model_->index(row, 0));
    }
    // The note serves one refilter. It is dropped even when nothing matched, so a list that was
    // empty in between comes back without a current row.
    currentRow_ = -1;
    currentProduct_.clear();
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // Counts the rows shown, not all products: with a filter on, the number falls with the
    // matches.
    count_->setText(l10n.counted(model_->rowCount(), QStringLiteral("{n} Product"), QStringLiteral("{n} Products")));
    count_->show();
    if (model_->rowCount() == 0) {
        // The list is parked before another page covers it and restored after its page is back;
        // render() keeps to the same order.
        keeper_.park(this, {list_});
        showMessage(filter_.filtered());
    } else {
        pages_->setCurrentWidget(list_);
        keeper_.restore({list_});
    }
}

// The two reasons for an empty list: filters that match nothing, where the button clears them, and
// a catalogue without products, where it adds the first.
void CatalogScreen::showMessage(bool filtered)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    message_->set(filtered ? QStringLiteral("search_off") : QStringLiteral("inventory_2"), palette::emptyIcon,
                  l10n.t(filtered ? QStringLiteral("No products found") : QStringLiteral("no_products")),
                  l10n.t(filtered ? QStringLiteral("Try a different name, or change the filters")
                                  : QStringLiteral("Start by adding your first product")),
                  l10n.t(filtered ? QStringLiteral("Clear filters") : QStringLiteral("add_product")), !filtered);
    message_->button()->setIcon(filtered ? appIcon(QStringLiteral("close"), palette::secondary) : appIcon(QStringLiteral("add"), Qt::white));
    pages_->setCurrentWidget(message_);
}

// --- opening and deleting --------------------------------------------------------------------

QCoro::Task<> openCatalogEditor(ProviderContainer *container, QPointer<QWidget> screen, std::optional<Product> product)
{
    // Both stay empty for a new product, and the form then opens without a request.
    std::optional<Json> id;
    std::optional<Json> record;
    if (product) {
        id = catalogProductId(*product);
        const QPointer<QObject> containerAlive = container->guard();
        const ProductApi api = container->read(productApiProvider);
        // Kept for later instead of handled in the catch, so that the screen and the container are
        // tested before the messenger is looked up in the container.
        std::exception_ptr failure;
        try {
            auto fetching = api.show(*id);
            record = co_await std::move(fetching);
        } catch (...) {
            failure = std::current_exception();
        }
        // Either may have gone while the record was on its way; then there is nowhere to show the
        // form or the failure.
        if (!screen || !containerAlive) {
            co_return;
        }
        if (failure) {
            // Without its record the editor would save empty sections over the product.
            if (Messenger *messenger = messengerOf(*container)) {
                messenger->show(catalogFailureText(failure), kCatalogDeleteRed,
                                Messenger::Action{tr_(QStringLiteral("Retry")), [container, screen, product]() {
                                                      runDetached(openCatalogEditor(container, screen, product),
                                                                  QStringLiteral("catalog-edit"));
                                                  }});
            }
            co_return;
        }
    }
    // Reached without a wait for a new product, so the caller's pointer is tested here for that
    // path too.
    if (!screen) {
        co_return;
    }
    auto editing = showProductForm(*container, screen, id, record);
    co_await std::move(editing);
}

namespace {

// A coroutine with its parameters by value: they live in its own frame until the request ends. The
// lambda that calls it may be gone by then, so the request must not lean on the lambda's captures.
QCoro::Task<> destroyCatalogProduct(ProductApi api, Json id)
{
    auto destroying = api.destroy(std::move(id));
    co_await std::move(destroying);
}

} // namespace

QCoro::Task<> deleteCatalogProduct(ProviderContainer *container, QPointer<QWidget> screen, Product product)
{
    if (!screen) {
        co_return;
    }
    // A copy taken before the first wait, so the later messages can be translated even when the
    // container has gone.
    const AppLocalizations l10n = AppLocalizations::of(*container);
    const QPointer<QObject> containerAlive = container->guard();
    auto asking = askConfirmation(screen, Confirmation{l10n.t(QStringLiteral("delete_product")),
                                                       l10n.t(QStringLiteral("delete_product_confirm")), {},
                                                       l10n.t(QStringLiteral("cancel")), l10n.t(QStringLiteral("delete")),
                                                       kCatalogDeleteRed});
    const bool yes = co_await std::move(asking);
    // A yes counts just while the screen that asked and the container still exist; otherwise
    // nothing is sent.
    if (!yes || !screen || !containerAlive) {
        co_return;
    }
    // The outcome shows even when the screen has gone meanwhile.
    QPointer<Messenger> messenger = messengerOf(*container);
    QPointer<const QObject> containerGuard = container->guard();
    // The api and the client are read out of the container here and captured by value, so sending
    // and reading back do not go through the container pointer.
    const ProductApi api = container->read(productApiProvider);
    const Json id = catalogProductId(product);
    const QString path = productPath(id);
    const QString checking = l10n.t(QString::fromUtf8(kDeleteCheckingMessage));
    const ApiClient client = container->read(apiClientProvider);
    // Empty means that the delete is done. The catches below fill it in or return, so the sync and
    // the message of success run just when it stayed empty.
    std::optional<QString> failure;
    try {
        // Read first; read back gone (404) after a lost answer, and a 404 on the send, is done.
        auto deleting = deleteRecordOnce(
            container, path, [api, id]() { return destroyCatalogProduct(api, id); },
            [client, path]() { return readRecordOrGone(client, path); },
            [messenger, checking]() {
                if (messenger) {
                    messenger->show(checking, palette::onSurface);
                }
            });
        co_await std::move(deleting);
    } catch (const WriteUnderway &) {
        // Its last write has not settled: nothing new goes out until it has.
        if (messenger) {
            messenger->show(checking, palette::onSurface);
        }
        co_return;
    } catch (const ApiException &e) {
        // With an unknown outcome the product may be deleted already, so the message says so
        // instead of reporting a failure.
        failure = e.outcomeUnknown() ? l10n.t(QString::fromUtf8(kWriteOutcomeUnknownMessage))
                                     : catalogFailureText(std::current_exception());
    } catch (...) {
        failure = catalogFailureText(std::current_exception());
    }
    // The container may have gone during the delete, and the sync below needs it. A failure is
    // then not shown either.
    if (!containerGuard) {
        co_return;
    }
    if (failure) {
        if (messenger) {
            messenger->show(*failure, kCatalogDeleteRed);
        }
        co_return;
    }
    if (!containerAlive) {
        co_return;
    }
    // The message of success waits for the sync to end. It uses just the local texts and the
    // guarded messenger, so the container is not tested again after this wait.
    auto syncing
 = container->notifier(syncControllerProvider).syncNow();
    co_await std::move(syncing);
    if (messenger) {
        messenger->show(l10n.t(QStringLiteral("deleted")), kCatalogActiveGreen);
    }
}

} // namespace corvane
