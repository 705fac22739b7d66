/*
 * Builds the page that shows a restaurant menu's categories as a grid of cards, with search, add,
 * edit and delete. Raw records from categoryTreeProvider pass through categoryCards, which works
 * out names, parents and child counts, then through filterCategoryCards, and placeCards turns what
 * remains into widgets. render is the single place that picks between skeleton, message and grid,
 * and listeners on data, permissions and language lead back to it. Editing and deleting run as
 * coroutines that may outlive the page, so they hold guarded pointers and finish by invalidating
 * the provider, which brings the new list back through render.
 */
#include "ui/catalog/categories_screen.h"

#include "core/async_value.h"
#include "core/localized_text.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/remote/record_landings.h"
#include "data/admin/rest_providers.h"
#include "data/admin/record_book.h"
#include "data/catalog/categories.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "ui/admin/resource_detail_screen.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/admin/resource_pages.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/message_pane.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/tappable_frame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyleOptionMenuItem>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

namespace corvane {

namespace {

// Name of the dynamic property that placeCards sets on the Delete action and DangerAwareMenu reads
// back. An action without it yields an invalid QVariant, which toBool turns into false, so Edit
// keeps the normal colour.
constexpr const char *kDangerAction = "dangerAction";

// A menu whose actions marked as dangerous (Delete) show their text in the error colour, like
// their icon.
class DangerAwareMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override
    {
        // The base class has to run first because it fills the option, palette included; colours
        // set before it would be overwritten. Three roles are changed since styles differ in the
        // role they read for menu text. The change stays in this one item's option and does not
        // touch the menu's own palette.
        QMenu::initStyleOption(option, action);
        if (action && action->property(kDangerAction).toBool()) {
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
                option->palette.setColor(role, palette::error);
            }
        }
    }
};

// Both the grid and its skeleton calculate with these sizes, so a change here moves the
// placeholders and the real cards together. The height is fixed, which lets the grid work out its
// rows without asking the cards for a size hint.
constexpr int kCategoryCardMaxWidth = 260;
constexpr int kCategoryCardGap = 10;
constexpr int kCategoryCardHeight = 132;
constexpr int kCategorySkeletonCards = 12;

// Columns of cards at most kCategoryCardMaxWidth wide across `width`, and the card width.
std::pair<int, int> categoryColumns(int width)
{
    // Rounds up, so cards shrink below the maximum rather than leave a wide empty strip. For a
    // width of 1000 this is 1269 / 270 = 4 columns, and the next line gives (1000 - 30) / 4 = 242
    // per card. The lower bound of 1 covers a widget that has no width yet, and spares callers a
    // division by zero.
    const int columns = std::max(1, (width + kCategoryCardGap + kCategoryCardMaxWidth - 1) / (kCategoryCardMaxWidth + kCategoryCardGap));
    const int cardWidth = std::max(1, (width - (columns - 1) * kCategoryCardGap) / columns);
    // The cap matters at a few widths just before another column fits: 1080 gives 1349 / 270 = 4
    // columns and (1080 - 30) / 4 = 262, which is cut to 260.
    return {columns, std::min(cardWidth, kCategoryCardMaxWidth)};
}

// Places its child cards in rows, in the reading direction, and takes the height they need.
class CategoryGrid : public QWidget {
public:
    explicit CategoryGrid(QWidget *parent) : QWidget(parent) {}
    // The cards must already be children of this grid, because place sets their geometry in its
    // coordinates. The vector holds plain pointers and does not own them.
    void setCards(std::vector<QWidget *> cards)
    {
        cards_ = std::move(cards);
        place();
    }

protected:
    // The column count depends on the width, so each resize lays the cards out again. The minimum
    // height set there may cause a further resize, but with an unchanged width it computes the
    // same height and settles.
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    void place()
    {
        const auto [columns, cardWidth] = categoryColumns(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const int column = int(i) % columns;
            const int row = int(i) / columns;
            const int x = column * (cardWidth + kCategoryCardGap);
            // For right-to-left the x position is mirrored, so the first card sits at the right
            // edge. In a grid 1000 wide with cards of 242, column 1 has x = 252 and lands at 1000
            // - 252 - 242 = 506.
            cards_[i]->setGeometry(rtl ? width() - x - cardWidth : x, row * (kCategoryCardHeight + kCategoryCardGap), cardWidth,
                                   kCategoryCardHeight);
        }
        // Rounds up so a part-filled last row counts: 13 cards in 4 columns make 16 / 4 = 4 rows,
        // which is 4 * 142 - 10 = 558 high, as no gap follows the last row. With no cards the sum
        // is -10, and the max turns it into 0.
        const int rows = (int(cards_.size()) + columns - 1) / columns;
        setMinimumHeight(std::max(0, rows * (kCategoryCardHeight + kCategoryCardGap) - kCategoryCardGap));
    }

    std::vector<QWidget *> cards_;
};

// The grid's placeholder while the list loads: twelve grey cards.
class CategorySkeleton : public QWidget {
public:
    explicit CategorySkeleton(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("categories_skeleton")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::skeleton);
        // Uses the same column arithmetic as the real grid, so the placeholders have the size and
        // spacing of the cards that replace them.
        const auto [columns, cardWidth] = categoryColumns(width());
        for (int i = 0; i < kCategorySkeletonCards; ++i) {
            const int x = (i % columns) * (cardWidth + kCategoryCardGap);
            const int y = (i / columns) * (kCategoryCardHeight + kCategoryCardGap);
            painter.drawRoundedRect(QRectF(x, y, cardWidth, kCategoryCardHeight), 12, 12);
        }
    }
};

// A one-line label that cuts its text with an ellipsis at its width.
class CategoryElidedLabel : public QLabel {
public:
    CategoryElidedLabel(QString text, QWidget *parent) : QLabel(parent), full_(std::move(text))
    {
        // Plain text keeps a name that contains markup from being rendered as rich text.
        setTextFormat(Qt::PlainText);
        // Together with the Ignored policy this stops a long name from widening its card: the
        // layout disregards the text's size hint and the label takes whatever width is left.
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(plainToolTip(full_));
        // The visible text may be cut, so the accessible name carries the whole name for screen
        // readers.
        setAccessibleName(full_);
        QLabel::setText(full_);
    }
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from full_ and not from the current text, which may already be shortened; otherwise
        // a label that grows again could not regain its lost letters.
        QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// The id as text, used as the key that matches parents with children. A record without an id gives
// an empty string.
QString categoryIdText(const Json &record)
{
    const Json *id = jsonValue(record, "id");
    return id ? jsonText(*id) : QString();
}

} // namespace

// --- definition and cards --------------------------------------------------------------------

ResourceDef categoriesResource()
{
    // Describes a category to the shared resource form that openCategoryEditor opens: its
    // endpoint, its row title and the fields in the order they are added here. The keys are the
    // names used in the cloud's records, so they must not be translated or renamed.
    ResourceDef def;
    def.endpoint = QStringLiteral("categories");
    def.title = QStringLiteral("Categories");
    def.icon = QStringLiteral("category");
    def.deletable = true;
    def.rowTitle = [](const Json &record, const QString &lang) {
        const Json *name = jsonValue(record, "name");
        // A record without a name is titled by its id, for example "#7".
        return name ? localizedText(*name, lang) : QStringLiteral("#") + categoryIdText(record);
    };
    def.fields.push_back(FieldDef::translatable(QStringLiteral("name"), QStringLiteral("Name")));
    def.fields.push_back(FieldDef::relation(QStringLiteral("menu_id"), QStringLiteral("Menu"), QStringLiteral("menus"),
                                            [](const Json &record) -> std::optional<Json> {
                                                // The menu's id can come nested or flat, and the
                                                // nested object wins: {"menu": {"id": 3}, "menu_id":
                                                // 5} yields 3. A menu object without an id falls
                                                // through to menu_id, and with neither the relation
                                                // has no value.
                                                const Json *menu = jsonFind(record, "menu");
                                                if (menu && menu->is_object()) {
                                                    if (const Json *id = jsonFind(*menu, "id")) {
                                                        return *id;
                                                    }
                                                }
                                                if (const Json *id = jsonValue(record, "menu_id")) {
                                                    return *id;
                                                }
                                                return std::nullopt;
                                            }));
    FieldDef slug;
    slug.key = QStringLiteral("slug");
    slug.label = QStringLiteral("Slug");
    def.fields.push_back(std::move(slug));
    FieldDef active;
    active.key = QStringLiteral("is_active");
    active.label = QStringLiteral("Active");
    active.type = FieldType::boolean;
    active.defaultValue = Json(true);
    def.fields.push_back(std::move(active));
    return def;
}

// Returns the name as a map from language to text, or nothing when the name is a plain string or
// missing. An object is returned as it is, even when empty, so callers must check for that before
// taking an entry.
std::optional<Json> categoryTranslations(const Json &record)
{
    const Json *name = jsonValue(record, "name");
    if (!name) {
        return std::nullopt;
    }
    if (name->is_object()) {
        return *name;
    }
    if (name->is_string()) {
        // The name may be an object encoded as a string, such as "{\"en\":\"Tea\"}". Parsing with
        // exceptions off gives a discarded value for ordinary text like Tea, which is not an
        // object, so such a name falls through to the plain-string case instead of throwing.
        const Json decoded = Json::parse(name->get<std::string>(), nullptr, false);
        if (decoded.is_object() && !decoded.empty()) {
            return decoded;
        }
    }
    return std::nullopt;
}

// Picks the name to show: the requested language, then English, then the first entry of the map.
// With {"en": "Drinks", "fr": "Boissons"}, "fr" gives Boissons and "de" gives Drinks. A name
// without translations is shown as its own text.
QString categoryDisplayName(const Json &record, const QString &lang)
{
    const std::optional<Json> translations = categoryTranslations(record);
    if (!translations) {
        const Json *name = jsonValue(record, "name");
        return name ? jsonText(*name) : QString();
    }
    // This check protects the last line, where begin() on an empty object would have no value to
    // read.
    if (translations->empty()) {
        return {};
    }
    if (const Json *own = jsonValue(*translations, lang.toStdString().c_str())) {
        return jsonText(*own);
    }
    if (const Json *english = jsonValue(*translations, "en")) {
        return jsonText(*english);
    }
    return jsonText(translations->begin().value());
}

// Returns the parent's id as text, or an empty string for a top-level category. "parent" is
// preferred over "parent_id", which is read when the first has no value.
QString categoryParentId(const Json &record)
{
    const Json *parent = jsonValue(record, "parent");
    if (!parent) {
        parent = jsonValue(record, "parent_id");
    }
    const QString id = parent ? jsonText(*parent) : QString();
    // These three texts stand for having no parent. Without this check they would be counted as a
    // real parent's id in categoryCards.
    if (id == QLatin1String("#") || id == QLatin1String("null") || id == QLatin1String("0")) {
        return {};
    }
    return id;
}

// Makes one card per record in the given order. It takes two passes because a child may come
// before its parent in the list: the first collects names and child counts, the second reads them.
// With Drinks as 1, and Tea and Coffee both under parent 1, Drinks gets a count of 2 and the other
// two get Drinks as parentName.
std::vector<CategoryCard> categoryCards(const std::vector<Json> &records, const QString &lang)
{
    std::map<QString, QString> names;
    std::map<QString, int> children;
    for (const Json &record : records) {
        names[categoryIdText(record)] = categoryDisplayName(record, lang);
        const QString parent = categoryParentId(record);
        if (!parent.isEmpty()) {
            // Counts direct children and not deeper levels. This runs on the full list before the
            // search filter, so a card's count stays the same while the user types.
            ++children[parent];
        }
    }
    std::vector<CategoryCard> cards;
    cards.reserve(records.size());
    for (const Json &record : records) {
        CategoryCard card;
        card.data = record;
        card.displayName = categoryDisplayName(record, lang);
        const std::optional<Json> translations = categoryTranslations(record);
        if (translations) {
            const Json *english = jsonValue(*translations, "en");
            const QString text = english ? jsonText(*english).trimmed() : QString();
            // The English name becomes a second line on the card, so it is left out when it is
            // blank or equals the name already shown.
            if (!text.isEmpty() && text != card.displayName) {
                card.englishName = text;
            }
        }
        const QString parent = categoryParentId(record);
        if (!parent.isEmpty()) {
            const auto found = names.find(parent);
            // A parent whose id is not among the records leaves parentName unset, and the card
            // then shows no parent.
            if (found != names.end()) {
                card.parentName = found->second;
            }
        }
        const auto count = children.find(categoryIdText(record));
        card.subcategoryCount = count == children.end() ? 0 : count->second;
        QStringList parts{card.displayName, card.englishName.value_or(QString())};
        if (translations) {
            // Every translation goes into the search text, so a category can be found by its name
            // in a language other than the one on screen. The text is lower-cased once here, and
            // filterCategoryCards lower-cases the query to match.
            for (const auto &[key, value] : translations->items()) {
                parts << jsonText(value);
            }
        }
        card.searchText = parts.join(QLatin1Char(' ')).toLower();
        cards.push_back(std::move(card));
    }
    return cards;
}

// Keeps the cards whose search text contains the trimmed, lower-cased query, in their original
// order. " TEA " becomes "tea" and matches both Tea and Steak. A blank query keeps the whole list.
std::vector<CategoryCard> filterCategoryCards(const std::vector<CategoryCard> &cards, const QString &query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) {
        return cards;
    }
    std::vector<CategoryCard> kept;
    for (const CategoryCard &card : cards) {
        if (card.searchText.contains(needle)) {
            kept.push_back(card);
        }
    }
    return kept;
}

// --- screen ----------------------------------------------------------------------------------

CategoriesScreen::CategoriesScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("categories_screen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(10);

    // Toolbar: title with the count, the line under it and "Add category"; then the search.
    const PageHeading heading = addPageHeading(column, QStringLiteral("categories"), this);
    title_ = heading.title;
    count_ = heading.count;
    subtitle_ = heading.subtitle;
    add_ = heading.add;
    // The editor is given no record, which is how it tells an addition from an edit.
    connect(add_, &QPushButton::clicked, this, [this]() {
        runDetached(openCategoryEditor(&container_, QPointer<QWidget>(this), std::nullopt), QStringLiteral("categories-add"));
    });

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("categories_search"));
    search_->setMinimumHeight(kTouchTarget);
    search_->addAction(appIcon(QStringLiteral("search"), palette::secondaryText), QLineEdit::LeadingPosition);
    clear_ = search_->addAction(appIcon(QStringLiteral("close"), palette::secondaryText), QLineEdit::TrailingPosition);
    clear_->setObjectName(QStringLiteral("categories_search_clear"));
    clear_->setVisible(false);
    connect(clear_, &QAction::triggered, this, &CategoriesScreen::clearQuery);
    connect(search_, &QLineEdit::textChanged, this, &CategoriesScreen::onQueryChanged);
    column->addWidget(search_);
    // A new category still on its way to the cloud (its form may have been left) says so here.
    column->addWidget(createsCheckingLabel(container_, QStringLiteral("categories"), this));

    body_ = new QStackedWidget(this);
    // The first page added to a QStackedWidget becomes the current one, so the skeleton shows
    // until render chooses another.
    skeleton_ = new CategorySkeleton(body_);
    body_->addWidget(skeleton_);

    message_ = new MessagePane(QStringLiteral("categories_message"), body_);
    connect(message_->button(), &QPushButton::clicked, this, [this]() {
        // One connection serves every kind of message: the action is looked up at the moment of
        // the click, so it follows whatever render stored last.
        switch (messageAction_) {
        case MessageAction::retry:
            container_.invalidate(categoryTreeProvider);
            break;
        case MessageAction::clear:
            clearQuery();
            break;
        case MessageAction::add:
            runDetached(openCategoryEditor(&container_, QPointer<QWidget>(this), std::nullopt), QStringLiteral("categories-add"));
            break;
        case MessageAction::none:
            break;
        }
    });
    body_->addWidget(message_);

    scroll_ = verticalScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("categories_grid"));
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);

    // The listeners are registered after the widgets are built because render and retranslate use
    // them, scroll_ and message_ among them. Moving one further up could let a callback reach a
    // pointer that is not set yet.
    container_.listen(categoryTreeProvider, this, [this](const AsyncValue<std::vector<Json>> &) { render(); });
    // A category with a write out says so on its card, from whichever page the write was sent.
    followRecordWrites(container_, this, [this]() { showRecordsChecking(scroll_, container_); });
    // A write on a category seen landed late (a create too: "categories/new/..."): the cards read again.
    readAgainWhenLanded(container_, this, QStringLiteral("categories/"), [this]() { container_.invalidate(categoryTreeProvider); });
    container_.listen(userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { retranslate(); });
}

void CategoriesScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored. They cause no new read; showing the page from within the program does, provided a
    // category write was left open.
    if (!event->spontaneous() && container_.read(openWritesProvider).leftOpenOn(QStringLiteral("categories") + QLatin1Char('/'))) {
        // A delete or save that may still land since the cards were read: what the cloud holds now.
        container_.invalidate(categoryTreeProvider);
    }
    search_->setFocus();
}

void CategoriesScreen::onQueryChanged(const QString &text)
{
    searchText_ = text;
    clear_->setVisible(!text.isEmpty());
    render();
}

void CategoriesScreen::clearQuery()
{
    // clear() emits textChanged when there was text, and onQueryChanged then does the same work.
    // The lines after it bring the state in order also when the field was already empty and no
    // signal came.
    search_->clear();
    searchText_.clear();
    clear_->setVisible(false);
    render();
}

void CategoriesScreen::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    title_->setText(l10n.t(QStringLiteral("Categories")));
    subtitle_->setText(l10n.t(QStringLiteral("Manage the categories on your menu")));
    add_->setText(l10n.t(QStringLiteral("Add category")));
    search_->setPlaceholderText(l10n.t(QStringLiteral("Search categories...")));
    clear_->setToolTip(l10n.t(QStringLiteral("Clear")));
    // Cards, count and messages get their texts inside render, so it has to run again for them to
    // change language.
    render();
}

void CategoriesScreen::showMessage(const QString &icon, const QString &title, const QString &body, const QString &button)
{
    // Callers must set messageAction_ before calling this, since it is read here as well as on the
    // button's click.
    message_->set(icon, palette::emptyIcon, title, body, button, messageAction_ != MessageAction::clear);
    body_->setCurrentWidget(message_);
}

void CategoriesScreen::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const PermissionSet permissions = currentPermissions(container_.read(userPermissionsProvider));
    const QString endpoint = QStringLiteral("categories");
    const bool canCreate = allowed(permissions, endpoint, QStringLiteral("create"));
    add_->setVisible(canCreate);

    const AsyncValue<std::vector<Json>> value = container_.read(categoryTreeProvider);
    // An error is shown once no load is running. During a retry the code goes on below, to the
    // records if the value still has them and to the skeleton if not.
    if (value.hasError() && !value.isLoading()) {
        count_->hide();
        messageAction_ = MessageAction::retry;
        showMessage(QStringLiteral("cloud_off"), l10n.t(QStringLiteral("Could not load categories")), value.errorText(),
                    l10n.t(QStringLiteral("Retry")));
        return;
    }
    const std::vector<Json> *records = value.valueOrNull();
    if (!records) {
        count_->hide();
        body_->setCurrentWidget(skeleton_);
        return;
    }
    // Cards are derived from the records on each render, so a change of language or query needs no
    // cached state to be updated. The count shown is that of the cards left after the search.
    const std::vector<CategoryCard> cards = filterCategoryCards(categoryCards(*records, l10n.lang()), searchText_);
    count_->setText(l10n.counted(qint64(cards.size()), QStringLiteral("{n} category"), QStringLiteral("{n} categories")));
    count_->show();
    if (!cards.empty()) {
        placeCards(cards);
        body_->setCurrentWidget(scroll_);
    } else if (!searchText_.trimmed().isEmpty()) {
        messageAction_ = MessageAction::clear;
        showMessage(QStringLiteral("search_off"), l10n.t(QStringLiteral("No categories found")), l10n.t(QStringLiteral("Try a different name")),
                    l10n.t(QStringLiteral("Clear")));
    } else {
        messageAction_ = canCreate ? MessageAction::add : MessageAction::none;
        showMessage(QStringLiteral("category"), l10n.t(QStringLiteral("No categories yet")),
                    l10n.t(QStringLiteral("Start by adding your first category")), canCreate ? l10n.t(QStringLiteral("Add category")) : QString());
    }
}

void CategoriesScreen::placeCards(const std::vector<CategoryCard> &cards)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const PermissionSet permissions = currentPermissions(container_.read(userPermissionsProvider));
    const QString endpoint = QStringLiteral("categories");
    const bool canEdit = allowed(permissions, endpoint, QStringLiteral("edit"));
    const bool canDelete = allowed(permissions, endpoint, QStringLiteral("destroy"));
    // The card callbacks capture this pointer, a guarded pointer to the screen and their own copy
    // of the record. The cards vector belongs to render and is gone by the time someone clicks, so
    // capturing a reference to it would dangle.
    ProviderContainer *container = &container_;
    QPointer<QWidget> self(this);

    auto *grid = new CategoryGrid(scroll_);
    grid->setObjectName(QStringLiteral("categories_cards"));
    std::vector<QWidget *> frames;
    for (const CategoryCard &card : cards) {
        // Stays empty without the edit permission, so the frame gets no action to run when tapped.
        std::function<void()> open;
        if (canEdit) {
            open = [container, self, record = card.data]() {
                runDetached(openCategoryEditor(container, self, record), QStringLiteral("categories-edit"));
            };
        }
        auto *frame = new TappableFrame(open, grid);
        frame->setObjectName(QStringLiteral("category_card_") + categoryIdText(card.data));
        // The rule selects the frame by its object name, so the border does not spread to the
        // labels inside it, which are QFrames too. The id in the name keeps the cards apart.
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }"
                                            " QFrame#%1:focus { border: 2px solid %3; }")
                                 .arg(frame->objectName(), palette::tileBorder.name(), palette::primary.name()));
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(12, 10, 10, 10);
        layout->setSpacing(2);

        auto *top = new QHBoxLayout;
        auto *badge = new QLabel(frame);
        badge->setFixedSize(34, 34);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(appIcon(QStringLiteral("category"), palette::primary).pixmap(18, 18));
        badge->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 17px;").arg(cssRgba(withAlpha(palette::primary, 0.12))));
        top->addWidget(badge);
        top->addStretch(1);
        if (canEdit || canDelete) {
            auto *more = new QToolButton(frame);
            more->setObjectName(QStringLiteral("category_more"));
            more->setText(QStringLiteral("\u22EE"));
            more->setToolTip(l10n.t(QStringLiteral("More")));
            more->setAutoRaise(true);
            more->setFixedSize(32, 32);
            more->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 18px; font-weight: bold; color: %1; }"
                                               " QToolButton::menu-indicator { image: none; width: 0; }")
                                    .arg(palette::secondaryText.name()));
            // setMenu does not take ownership, so the button is made the menu's parent and the
            // menu is destroyed along with it.
            auto *menu = new DangerAwareMenu(more);
            menu->setObjectName(QStringLiteral("category_menu"));
            if (canEdit) {
                QAction *edit = menu->addAction(appIcon(QStringLiteral("edit"), palette::onSurface), l10n.t(QStringLiteral("Edit")));
                edit->setObjectName(QStringLiteral("edit"));
                connect(edit, &QAction::triggered, this, [container, self, record = card.data]() {
                    runDetached(openCategoryEditor(container, self, record), QStringLiteral("categories-edit"));
                });
            }
            if (canDelete) {
                QAction *remove = menu->addAction(appIcon(QStringLiteral("delete"), palette::error), l10n.t(QStringLiteral("Delete")));
                remove->setObjectName(QStringLiteral("delete"));
                remove->setProperty(kDangerAction, true);
                connect(remove, &QAction::triggered, this, [container, self, card]() {
                    runDetached(deleteCategory(container, self, card), QStringLiteral("categories-delete"));
                });
            }
            more->setMenu(menu);
            more->setPopupMode(QToolButton::InstantPopup);
            top->addWidget(more, 0, Qt::AlignTop);
        }
        layout->addLayout(top);

        auto *name = new CategoryElidedLabel(card.displayName, frame);
        name->setObjectName(QStringLiteral("category_name"));
        name->setStyleSheet(QStringLiteral("border: none; font-size: 15px; font-weight: bold; color: %1;").arg(palette::onSurface.name()));
        layout->addWidget(name);
        if (card.englishName) {
            auto *english = new CategoryElidedLabel(*card.englishName, frame);
            english->setObjectName(QStringLiteral("category_english"));
            english->setLayoutDirection(Qt::LeftToRight);
            // The English text reads left to right even in a right-to-left interface, but it
            // should line up with the name above it. AlignAbsolute keeps Qt from mirroring the
            // side chosen here.
            english->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
            english->setStyleSheet(QStringLiteral("border: none; font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
            layout->addWidget(english);
        }
        layout->addStretch(1);

        auto *facts = new QHBoxLayout;
        facts->setSpacing(6);
        if (card.parentName) {
            auto *folder = iconLabel(appIcon(QStringLiteral("folder"), palette::secondaryText), 14, frame);
            folder->setStyleSheet(QStringLiteral("border: none;"));
            facts->addWidget(folder);
            auto *parentName = new CategoryElidedLabel(*card.parentName, frame);
            parentName->setObjectName(QStringLiteral("category_parent"));
            // Replaces the full-name tooltip set by the label's constructor; the uncut name
            // remains available as the accessible name.
            parentName->setToolTip(l10n.t(QStringLiteral("Parent category")));
            parentName->setStyleSheet(QStringLiteral("border: none; font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
            facts->addWidget(parentName, 1);
        } else {
            // Takes the space the parent's name would have filled, so the count chip stays at the
            // end of the row either way.
            facts->addStretch(1);
        }
        if (card.subcategoryCount > 0) {
            QLabel *chip = styledLabel(frame, 11, QFont::DemiBold, palette::secondary, false);
            chip->setObjectName(QStringLiteral("category_children"));
            chip->setText(QString::number(card.subcategoryCount));
            chip->setToolTip(l10n.t(QStringLiteral("Subcategories")));
            chip->setStyleSheet(chip->styleSheet() + QStringLiteral(" border: none; background: %1; border-radius: 9px; padding: 1px 8px;")
                                                         .arg(cssRgba(withAlpha(palette::secondary, 0.10))));
            facts->addWidget(chip);
        }
        layout->addLayout(facts);
        layout->addWidget(recordCheckingLabel(container_, recordPathOf(endpoint, card.data), frame));
        frames.push_back(frame);
    }
    // Tab goes from the search through the cards in reading order, each card before its menu.
    std::vector<QWidget *> stops;
    for (QWidget *frame : frames) {
        stops.push_back(frame);
        // findChild returns null for a card without a menu button, so the list can contain null
        // entries.
        stops.push_back(frame->findChild<QToolButton *>(QStringLiteral("category_more")));
    }
    // Must come before setCards, which moves the frames away, and needs the cards to exist
    // already, since tab order links actual widgets.
    chainTabOrder(search_, stops);
    grid->setCards(std::move(frames));
    replaceScrollContent(scroll_, grid);
}

// --- opening and deleting --------------------------------------------------------------------

QCoro::Task<> openCategoryEditor(ProviderContainer *container, QPointer<QWidget> screen, std::optional<Json> record)
{
    // Taken before the first co_await. The container may be destroyed while the coroutine is
    // suspended, and the raw pointer cannot show that, so it is used after a wait only once this
    // guard has been checked.
    QPointer<const QObject> containerGuard = container->guard();
    if (record) {
        if (const Json *id = jsonValue(*record, "id")) {
            // A fresh read with every translation; the card's record serves when it fails.
            std::optional<Json> fresh;
            try {
                const ApiClient client = container->read(apiClientProvider);
                const Json query{{"return_all_translations", "true"}};
                // Encoding keeps the id within one path segment: an id such as a/b is sent as
                // a%2Fb. A numeric id is unchanged.
                auto reading = client.read(QStringLiteral("categories/") + QString::fromUtf8(QUrl::toPercentEncoding(jsonText(*id))),
                                           AnswerShape::record(), query);
                fresh = co_await std::move(reading);
            } catch (...) {
                fresh.reset();
            }
            if (!containerGuard) {
                co_return;
            }
            if (fresh && fresh->is_object()) {
                // Fresh values overwrite those of the card, and keys missing from the answer are
                // kept. A card with name "Tea" and parent 2, merged with a name of {"en": "Tea",
                // "fr": "Thé"}, ends up with both translations and still has parent 2.
                for (const auto &[key, value] : fresh->items()) {
                    (*record)[key] = value;
                }
            }
        }
    }
    // The user may have left the page during the read, and the form needs a screen to open on.
    if (!screen) {
        co_return;
    }
    auto editing = openResourceForm(*container, screen, categoriesResource(), record);
    co_await std::move(editing);
    // The list is read again when the form's task ends, whatever its outcome, as this coroutine
    // does not look at whether something was saved.
    if (containerGuard) {
        container->invalidate(categoryTreeProvider);
    }
}

QCoro::Task<> deleteCategory(ProviderContainer *container, QPointer<QWidget> screen, CategoryCard category)
{
    if (!screen) {
        co_return;
    }
    // The confirmation and the deletion both suspend this coroutine, so the guard is tested after
    // each of them before the container is used again. The category is held by value for the same
    // reason: its card may be rebuilt in the meantime.
    QPointer<const QObject> containerGuard = container->guard();
    const AppLocalizations l10n = AppLocalizations::of(*container);
    Confirmation question;
    question.title = l10n.t(QStringLiteral("Delete category?"));
    // A translation of this sentence must keep %1, or the name of the category would be missing
    // from the question.
    question.text = l10n.t(QStringLiteral("“%1” will be permanently removed.")).arg(category.displayName);
    question.noLabel = l10n.t(QStringLiteral("Cancel"));
    question.yesLabel = l10n.t(QStringLiteral("Delete"));
    question.yesColour = palette::error;
    auto asking = askConfirmation(screen, std::move(question));
    const bool yes = co_await std::move(asking);
    if (!yes || !containerGuard) {
        co_return;
    }
    auto deleting = deleteRecordOrTell(container, QStringLiteral("categories"), category.data);
    const bool deleted = co_await std::move(deleting);
    // A deletion that did not succeed ends here, so neither the refresh nor the success message
    // follows.
    if (!deleted || !containerGuard) {
        co_return;
    }
    container->invalidate(categoryTreeProvider);
    invalidateResourcePages(*container);
    // Goes through the container and not the screen, so the message does not depend on the page
    // still being there. Its language is the one read before the question was asked.
    showFloatingMessage(*container, l10n.t(QStringLiteral("Category deleted")), palette::success);
}

} // namespace corvane
