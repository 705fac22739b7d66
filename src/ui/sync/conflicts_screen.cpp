/*
 * Lists the products whose local and cloud versions disagree and lets the user settle each one.
 * The provider's list drives the screen: a change to it, or to the language, runs render(), which
 * throws the old tiles away and shows one of three pages: a spinner, a message or a scrolled list.
 * A tile works on its own copy of a product, and a click on either button starts a detached
 * repository write. The click itself does not remove the row; it goes when
 * productConflictsProvider reports a list without it.
 */
#include "ui/sync/conflicts_screen.h"

#include "core/json.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/providers/data_providers.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/labels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kConflictsScreenButtonHeight = 48;
const QString kNoPrice = QStringLiteral("—");

// Takes its arguments by value because it runs detached: the coroutine frame then keeps the
// repository and the uuid alive even when a new render() has deleted the tile that started it.
QCoro::Task<> resolveConflict(std::shared_ptr<ProductRepository> repository, QString uuid, bool keepServer)
{
    auto writing = keepServer ? repository->resolveKeepServer(uuid) : repository->resolveKeepLocal(uuid);
    co_await std::move(writing);
}

// One version of the product: a label over a large price.
QWidget *side(const QString &label, const QString &value, const QColor &colour, QLabel **valueLabel, bool rtl,
             QWidget *parent)
{
    // Prices read left to right but stand on the leading side, like their caption.
    const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    // Qt mirrors left and right by itself in a right-to-left layout; AlignAbsolute turns that off,
    // so the side already chosen from rtl is not flipped a second time.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *caption = plainLabel(box, false);
    caption->setText(label);
    caption->setAlignment(leading);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(palette::secondaryText.name()));
    column->addWidget(caption);
    *valueLabel = plainLabel(box, false);
    (*valueLabel)->setText(value);
    (*valueLabel)->setAlignment(leading);
    (*valueLabel)->setStyleSheet(QStringLiteral("color: %1; font-size: 22px; font-weight: 700;").arg(colour.name()));
    column->addWidget(*valueLabel);
    return box;
}

} // namespace

// A step that finds nothing usable ends in the dash and not in a zero, so an unknown price cannot
// be taken for a free product. A real 0 is still shown as money, because the last test is on the
// optional and not on the number. With {"price": "12.5"} the text is read as 12.5 and shown with
// two decimals; the record [12.5] parses but is no object, so it gives the dash.
QString conflictServerPriceText(const std::optional<QString> &conflictData)
{
    if (!conflictData) {
        return kNoPrice;
    }
    const std::optional<Json> record = parseJson(conflictData->toUtf8());
    if (!record || !record->is_object()) {
        return kNoPrice;
    }
    const Json *price = jsonFind(*record, "price");
    const std::optional<double> value = price ? jsonNumber(*price) : std::nullopt;
    return value ? money(*value) : kNoPrice;
}

// --- ConflictTile -----------------------------------------------------------------------------

ConflictTile::ConflictTile(ProviderContainer &container, const Product &product, const AppLocalizations &l10n,
                           QWidget *parent)
    : QWidget(parent), container_(container), product_(product)
{
    // product_ is a copy, so the tile does not depend on the list it was built from. The container
    // is held by reference and must outlive the tile.
    setObjectName(QStringLiteral("conflict_tile"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);
    name_ = plainLabel(this);
    name_->setObjectName(QStringLiteral("conflict_name"));
    name_->setText(l10n.name(product_.name));
    name_->setAlignment((l10n.isRtl() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    name_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    column->addWidget(name_);

    auto *sides = new QHBoxLayout;
    sides->setSpacing(16);
    // side() fills localPrice_ and serverPrice_ through the pointer. They have no value before
    // these two calls, and the text getters rely on them. The equal stretch factors share the row
    // evenly between both versions.
    sides->addWidget(side(l10n.t(QStringLiteral("This device")), money(product_.price), palette::deepAmber, &localPrice_, l10n.isRtl(), this), 1);
    sides->addWidget(
        side(l10n.t(QStringLiteral("Server")), conflictServerPriceText(product_.conflictData), palette::link, &serverPrice_, l10n.isRtl(), this), 1);
    column->addLayout(sides);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    keepMine_ = new QPushButton(l10n.t(QStringLiteral("Keep mine")), this);
    keepMine_->setObjectName(QStringLiteral("conflict_keep_mine"));
    keepMine_->setProperty("outlined", true);
    useServer_ = new QPushButton(l10n.t(QStringLiteral("Use server")), this);
    useServer_->setObjectName(QStringLiteral("conflict_use_server"));
    useServer_->setProperty("filled", true);
    for (QPushButton *button : {keepMine_, useServer_}) {
        button->setMinimumHeight(kConflictsScreenButtonHeight);
        button->setMinimumWidth(120);
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    // Nothing is asked first; a failed write is logged and the row stays in the list.
    connect(keepMine_, &QPushButton::clicked, this, [this]() {
        // The repository is read at the click and not when the tile is built, so the write goes to
        // the instance the provider holds at that moment.
        runDetached(resolveConflict(container_.read(productRepositoryProvider), product_.uuid, false),
                    QStringLiteral("conflict-keep-mine"));
    });
    connect(useServer_, &QPushButton::clicked, this, [this]() {
        runDetached(resolveConflict(container_.read(productRepositoryProvider), product_.uuid, true),
                    QStringLiteral("conflict-use-server"));
    });
}

QString ConflictTile::nameText() const
{
    return name_->text();
}

QString ConflictTile::localPriceText() const
{
    return localPrice_->text();
}

QString ConflictTile::serverPriceText() const
{
    return serverPrice_->text();
}

// --- ConflictsScreen --------------------------------------------------------------------------

ConflictsScreen::ConflictsScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("conflicts_screen"));
    // A QWidget subclass does not paint a stylesheet background without this attribute. The rule
    // below names two object ids, so the colour is not applied to the tiles and labels inside.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#conflicts_screen, QWidget#conflicts_list { background: %1; }")
                      .arg(palette::surface.name()));
    pages_ = new QStackedWidget(this);

    loading_ = new QWidget(pages_);
    auto *loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new BusySpinner(32, palette::primary, loading_), 0, Qt::AlignCenter);

    message_ = plainLabel(pages_);
    message_->setObjectName(QStringLiteral("conflicts_message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setContentsMargins(24, 24, 24, 24);
    message_->setStyleSheet(QStringLiteral("font-size: 16px; color: %1;").arg(palette::onSurface.name()));

    auto *scroll = new QScrollArea(pages_);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    // Lets list_ follow the width of the viewport. With the horizontal bar switched off, content
    // wider than the viewport would have no bar to reach it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll);
    list_->setObjectName(QStringLiteral("conflicts_list"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll->setWidget(list_);

    // The order matters: render() picks the list page by its index, 2, because the scroll area is
    // not kept in a member. The spinner goes in first and is therefore the page on show until
    // render() picks another.
    pages_->addWidget(loading_);
    pages_->addWidget(message_);
    pages_->addWidget(scroll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    // Subscribed last, since render() needs the pages, the message and the list layout. Both
    // callbacks ignore their argument: render() reads the list and the language afresh, so either
    // change leads to the same full rebuild.
    container_.listen(productConflictsProvider, this, [this](const AsyncValue<std::vector<Product>> &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
}

// Derived from the page on show, so it cannot drift from what the user sees. Error and empty share
// one label and differ by its "failure" property, which render() sets before it switches to that
// page.
QString ConflictsScreen::state() const
{
    if (pages_->currentWidget() == loading_) {
        return QStringLiteral("loading");
    }
    if (pages_->currentWidget() == message_) {
        return message_->property("failure").toBool() ? QStringLiteral("error") : QStringLiteral("empty");
    }
    return QStringLiteral("list");
}

// The label keeps its last text when another page is shown, so the text is given out only while
// the message page is current.
QString ConflictsScreen::messageText() const
{
    return pages_->currentWidget() == message_ ? message_->text() : QString();
}

QList<ConflictTile *> ConflictsScreen::tiles() const
{
    return tiles_;
}

// Clears the old rows first, then tests in a fixed order: a settled error, no value yet, an empty
// list, and at last the tiles. An early return therefore leaves no stale rows behind the message
// or the spinner.
void ConflictsScreen::render()
{
    const AsyncValue<std::vector<Product>> value = container_.read(productConflictsProvider);
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // deleteLater() keeps a tile alive until control is back in the event loop, so a render
    // reached from the tile's own button click does not destroy the button during its signal.
    // Hiding takes the tile off the screen at once.
    for (ConflictTile *tile : tiles_) {
        tile->hide();
        tile->deleteLater();
    }
    tiles_.clear();
    // takeAt() hands the item to the caller, so it is deleted here; the widget in it is a separate
    // object. Tiles are skipped because the loop above has already scheduled them, dividers are
    // scheduled here, and the closing stretch has no widget.
    while (listLayout_->count() > 0) {
        QLayoutItem *item = listLayout_->takeAt(0);
        if (QWidget *w = item->widget(); w && !qobject_cast<ConflictTile *>(w)) {
            w->deleteLater();
        }
        delete item;
    }

    // A finished error wins over any value still held. While a reload is running the error is
    // passed over, and the screen shows the held value or, without one, the spinner.
    if (value.hasError() && !value.isLoading()) {
        message_->setProperty("failure", true);
        message_->setText(value.errorText());
        pages_->setCurrentWidget(message_);
        return;
    }
    // Points into the local value above, which has to stay in scope until the tiles have copied
    // their products.
    const std::vector<Product> *products = value.valueOrNull();
    if (!products) {
        pages_->setCurrentWidget(loading_);
        return;
    }
    if (products->empty()) {
        message_->setProperty("failure", false);
        message_->setText(l10n.t(QStringLiteral("No conflicts 🎉")));
        pages_->setCurrentWidget(message_);
        return;
    }
    // A divider goes before each tile but the first: three products give three tiles and two
    // dividers.
    for (std::size_t i = 0; i < products->size(); ++i) {
        if (i > 0) {
            listLayout_->addWidget(divider(list_));
        }
        auto *tile = new ConflictTile(container_, (*products)[i], l10n, list_);
        listLayout_->addWidget(tile);
        tiles_.append(tile);
    }
    // Takes up the spare height, so a short list stays at the top and its rows are not spread over
    // the page.
    listLayout_->addStretch(1);
    pages_->setCurrentWidget(pages_->widget(2));
}

} // namespace corvane
