/*
 * Draws the till's product menu and turns a press on a product into a line on the order. The
 * panel's view follows from three things: the menu provider's value, the typed query and the path
 * of opened category records. A change to one of them ends in `rebuild`, which makes the path bar
 * and the tiles anew instead of updating them. Tiles and crumbs only report presses; the panel
 * changes the path or starts a coroutine that adds the product through the register engine. That
 * coroutine works on its own copies, so it can go on after the panel is gone.
 */
#include "ui/register/menu_panel.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/register/photo_cache.h"
#include "data/settings/settings_api.h"
#include "data/updates/update_manager.h"
#include "ui/format/money.h"
#include "ui/register/options_dialog.h"
#include "ui/register/product_tile.h"
#include "ui/register/register_search_field.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/tile_grid_layout.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// `alpha` runs from 0 (clear) to 1 (solid) and replaces whatever alpha the colour had.
QColor tint(const QColor &colour, double alpha)
{
    QColor c = colour;
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

// A name may be plain text or an object. An object is turned back into JSON text so that both
// kinds go through the same `l10n.name`. A null name, which is also what callers pass when the
// record has no "name", gives an empty string.
QString menuDisplayName(const AppLocalizations &l10n, const Json &name)
{
    if (name.is_string()) {
        return l10n.name(toQString(name.get_ref<const std::string &>()));
    }
    if (name.is_object()) {
        return l10n.name(QString::fromUtf8(dumpJson(name)));
    }
    return name.is_null() ? QString() : jsonText(name);
}

// "price" is read only when there is no "selling_price". An object already carries its finished
// text in "formatted", so `currency` plays no part there. A plain number is formatted here, and an
// absent or non-numeric value is shown as an amount of 0.
QString menuPrice(const Json &product, const QString &currency)
{
    const Json *value = jsonFind(product, "selling_price");
    if (!value) {
        value = jsonFind(product, "price");
    }
    if (value && value->is_object()) {
        return jsonString(*value, "formatted");
    }
    const double amount = value ? jsonNumber(*value).value_or(0.0) : 0.0;
    return money(amount, currency, 2);
}

// A null pointer or a value that is no array gives an empty list, and entries that are no objects
// are dropped. Callers depend on this: they call `value(key, default)` on each record, which
// throws on anything but an object. The records are copies, so they outlive the JSON they came
// from.
std::vector<Json> asMaps(const Json *value)
{
    std::vector<Json> maps;
    if (value && value->is_array()) {
        for (const Json &entry : *value) {
            if (entry.is_object()) {
                maps.push_back(entry);
            }
        }
    }
    return maps;
}

// --- category tile --------------------------------------------------------------------------

QStringList categoryCountLines(const QString &text, int count, const QFontMetrics &metrics, int width, int maxLines)
{
    // The space in the mark matters: when the text is split into words below, the chevron becomes
    // a word of its own.
    const QString mark = QStringLiteral("› ");
    if (metrics.horizontalAdvance(mark + text) <= width) {
        return {mark + text};
    }
    // Whole words over the lines it may take, never a word cut short.
    QStringList lines;
    // Greedy filling: a word joins the last line if the result still fits, otherwise it opens a
    // new one. With room for "› 12" but not for the whole of "› 12 subcategories", the lines
    // become "› 12" and "subcategories".
    for (const QString &word : (mark + text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString joined = lines.isEmpty() ? word : lines.last() + QLatin1Char(' ') + word;
        if (!lines.isEmpty() && metrics.horizontalAdvance(joined) <= width) {
            lines.last() = joined;
        } else {
            lines << word;
        }
    }
    // A single word wider than the tile still gets a line of its own above, so the widths are
    // checked again. One such line sends the whole text to the number alone.
    const bool whole = std::all_of(lines.begin(), lines.end(), [&](const QString &line) { return metrics.horizontalAdvance(line) <= width; });
    if (whole && lines.size() <= maxLines) {
        return lines;
    }
    // No room for the words: the number alone (the folder badge says what it counts).
    return {mark + QString::number(count)};
}

// The count text is dropped when there are no subcategories, so painting only has to ask whether
// it is empty. The picture comes from the photo cache's local file; without one `photo_` stays
// null and `paintEvent` writes the name where the picture would be.
CategoryTile::CategoryTile(QString name, QString photoUrl, int subcategories, QString countText, QWidget *parent)
    : QAbstractButton(parent), name_(std::move(name)), countText_(subcategories > 0 ? std::move(countText) : QString()),
      subcategories_(subcategories)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kTouchTarget, kTouchTarget);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // the grid gives the size
    // The member is read from here on, because the parameter `name` was moved from in the
    // initialiser list.
    setAccessibleName(name_);
    setToolTip(plainToolTip(name_));
    if (!photoUrl.isEmpty()) {
        if (const auto path = PhotoCache::localPathFor(photoUrl)) {
            photo_.load(*path);
        }
    }
}

// Settles first how many text lines fit, then places the count, the name and the picture from the
// bottom up, so the picture takes whatever height is left. The painting follows in another order:
// picture, folder badge over it, then the texts.
void CategoryTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette::primary;
    QPainterPath shape;
    // Half a pixel inwards on each side, so the one-pixel outline falls on whole pixels and is not
    // cut off at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The tints are translucent, so white goes under them to keep the tile's colour independent of
    // the background.
    p.fillPath(shape, Qt::white);
    p.fillPath(shape, tint(primary, isDown() ? 0.16 : 0.05));
    p.setPen(QPen(hasFocus() ? primary : tint(primary, 0.35), hasFocus() ? 2 : 1));
    p.drawPath(shape);

    QFont small = font();
    small.setPointSizeF(8.5);
    const QFontMetrics sm(small);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(9.5);
    const QFontMetrics bm(bold);
    const int pad = 6;
    const bool hasPhoto = !photo_.isNull();
    // The picture keeps at least half of a small tile (a narrow register): the name goes to one
    // line, then the count line gives way.
    const int inner = height() - 2 * pad;
    // Without a photo the name is written inside the picture area, so no lines are reserved for it
    // below.
    int nameLines = hasPhoto ? 2 : 0;
    bool countShown = !countText_.isEmpty();
    // The count on two lines when one is too narrow for it, while the picture keeps its half.
    QStringList countLines = countShown ? categoryCountLines(countText_, subcategories_, sm, width() - 2 * pad, 2) : QStringList();
    const auto pictureHeight = [&] {
        return inner - (countShown ? sm.height() * int(countLines.size()) + 2 : 0) - (nameLines > 0 ? bm.height() * nameLines + 2 : 0);
    };
    if (nameLines == 2 && pictureHeight() < inner / 2) {
        nameLines = 1;
    }
    if (countLines.size() > 1 && pictureHeight() < inner / 2) {
        // A limit of one line makes a count that needed wrapping fall back to its number.
        countLines = categoryCountLines(countText_, subcategories_, sm, width() - 2 * pad, 1);
    }
    if (countShown && pictureHeight() < inner / 2) {
        countShown = false;
    }
    // `bottom` is the lowest free pixel row edge; each text block placed moves it up by its height
    // and a gap of 2.
    int bottom = height() - pad;
    QRect countRect;
    if (countShown) {
        const int countHeight = sm.height() * int(countLines.size());
        countRect = QRect(pad, bottom - countHeight, width() - 2 * pad, countHeight);
        bottom = countRect.top() - 2;
    }
    QRect nameRect;
    if (hasPhoto) {
        nameRect = QRect(pad, bottom - bm.height() * nameLines, width() - 2 * pad, bm.height() * nameLines);
        bottom = nameRect.top() - 2;
    }
    // The minimum of 8 keeps the height positive in a very low tile, where the texts could use up
    // all the room.
    const QRect picture(pad, pad, width() - 2 * pad, std::max(8, bottom - pad));
    // The rounded clip must end with the picture: the name and the count lie below it and would
    // vanish if the clip were still set.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(picture), 8, 8);
    p.setClipPath(clip);
    if (hasPhoto) {
        // Scaled to cover the picture area, then the middle is cut out. A square photo of 200 in
        // an area of 100 by 60 becomes 100 by 100 and is drawn from row 20, losing 20 rows at the
        // top and 20 at the bottom.
        const QPixmap scaled = photo_.scaled(picture.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawPixmap(picture.topLeft(), scaled, QRect((scaled.width() - picture.width()) / 2,
                                                      (scaled.height() - picture.height()) / 2, picture.width(), picture.height()));
    } else {
        p.fillRect(picture, tint(primary, 0.10));
        QFont heavy = font();
        heavy.setWeight(QFont::ExtraBold);
        heavy.setPointSizeF(10.5);
        p.setFont(heavy);
        p.setPen(primary);
        const QFontMetrics hm(heavy);
        // As many lines as fit with 8 pixels spare, from one to three: a height of 50 with lines
        // of 16 gives (50 - 8) / 16 = 2.
        const int lines = std::max(1, std::min(3, (picture.height() - 8) / hm.height()));
        const QRect textRect(picture.left() + 6, picture.center().y() - lines * hm.height() / 2, picture.width() - 12,
                             lines * hm.height());
        drawElidedLines(p, textRect, name_, lines, Qt::AlignHCenter);
    }
    p.restore();
    // Folder badge in the picture's leading top corner.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In proportion to a small picture, at most 20 pixels: a corner of it, never the whole.
    const int badgeSize = std::clamp(std::min(picture.width(), picture.height()) / 3, 12, 20);
    // The size is a third of the picture's shorter side within its limits: 45 gives 15, 30 gives
    // the minimum of 12 and 90 gives the maximum of 20.
    const QRect badge(rtl ? picture.right() - 4 - badgeSize : picture.left() + 4, picture.top() + 4, badgeSize, badgeSize);
    QPainterPath square;
    square.addRoundedRect(QRectF(badge), 5, 5);
    p.fillPath(square, primary);
    appIcon(QStringLiteral("folder"), Qt::white).paint(&p, badge.adjusted(3, 3, -3, -3));

    if (hasPhoto) {
        p.setFont(bold);
        p.setPen(palette::onSurface);
        // The rectangle was made exactly `nameLines` lines high, so this division gives that
        // number back.
        drawElidedLines(p, nameRect, name_, nameRect.height() / bm.height(), Qt::AlignHCenter);
    }
    if (countShown) {
        p.setFont(small);
        p.setPen(primary);
        // Set in the tile's own direction: in Arabic the chevron stands at the start of the line,
        // on the right, and points along the reading (leftwards).
        QTextOption centred(Qt::AlignCenter);
        centred.setTextDirection(layoutDirection());
        for (int i = 0; i < int(countLines.size()); ++i) {
            QString shown = countLines[i];
            if (i == 0 && isRightToLeft() && shown.startsWith(QChar(0x203A))) {
                // Pointing along the reading, leftwards; held left to right between two marks so
                // no shaping turns it round.
                shown.replace(0, 1, QStringLiteral("\u200E\u2039\u200E"));
            }
            p.drawText(QRectF(countRect.left(), countRect.top() + i * sm.height(), countRect.width(), sm.height()), shown, centred);
        }
    }
}

// --- breadcrumb -----------------------------------------------------------------------------

MenuBreadcrumb::MenuBreadcrumb(const std::vector<QString> &names, const AppLocalizations &l10n, QWidget *parent)
    : QWidget(parent)
{
    // The back arrow stands outside the scrolling strip, so it stays in reach however long the
    // path is. The bar changes no path itself: it emits `back`, or `keep` with the number of
    // levels to leave open, and its owner then replaces it.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("backButton"));
    // In the screens' dark text, at the size of the register's other icons: the style's pale
    // default left it almost invisible beside the crumbs.
    back_->setIcon(appIcon(l10n.isRtl() ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), palette::onSurface));
    back_->setIconSize(QSize(24, 24));
    back_->setToolTip(l10n.t(QStringLiteral("Back")));
    back_->setAccessibleName(l10n.t(QStringLiteral("Back")));
    back_->setAutoRaise(true);
    back_->setFixedSize(kTouchTarget, kTouchTarget);
    connect(back_, &QToolButton::clicked, this, &MenuBreadcrumb::back);
    row->addWidget(back_);

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both bars hidden the strip shows no handle, but the horizontal bar still holds the
    // position and is set from code below.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(kTouchTarget);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *crumbs = new QWidget(scroll);
    auto *line = new QHBoxLayout(crumbs);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    // `keepCount` is how many path records remain after the press. For the path Drinks, Hot, Tea
    // the crumbs carry All 0, Drinks 1, Hot 2 and Tea 3.
    auto crumb = [&](const QString &text, int keepCount, bool current) {
        auto *button = new QToolButton(crumbs);
        button->setText(text);
        button->setAutoRaise(true);
        button->setMinimumHeight(kTouchTarget);
        // The open category's crumb leads nowhere new, so it is disabled, which also keeps it out
        // of the Tab order.
        button->setEnabled(!current);
        button->setStyleSheet(current ? QStringLiteral("QToolButton { font-size: 13pt; font-weight: 700; color: %1; }")
                                            .arg(palette::primary.name())
                                      : QStringLiteral("QToolButton { font-size: 13pt; color: %1; }").arg(palette::secondaryText.name()));
        connect(button, &QToolButton::clicked, this, [this, keepCount] { emit keep(keepCount); });
        line->addWidget(button);
        crumbs_ << button;
    };
    crumb(l10n.t(QStringLiteral("All")), 0, false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each chevron points along the reading, to the deeper crumb.
        QLabel *chevron = iconLabel(appIcon(l10n.isRtl() ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), palette::secondaryText),
                                    14, crumbs);
        chevron->setObjectName(QStringLiteral("crumbChevron"));
        line->addWidget(chevron);
        crumb(names[i], int(i) + 1, i + 1 == names.size());
    }
    line->addStretch(1);
    scroll->setWidget(crumbs);
    row->addWidget(scroll, 1);
    // Start at the far end so the open category stays in view.
    QTimer::singleShot(0, scroll, [scroll] {
        // Runs from the event loop, once the layout has had a chance to give the bar its range;
        // set directly in the constructor, the value would be held to a range not yet worked out.
        // With `scroll` as context, the call is dropped if the bar has been deleted by then.
        QScrollBar *bar = scroll->horizontalScrollBar();
        bar->setValue(scroll->layoutDirection() == Qt::RightToLeft ? bar->minimum() : bar->maximum());
    });
}

// --- the panel ------------------------------------------------------------------------------

MenuPanel::MenuPanel(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), chooseOptions_(chooseProductOptions)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    search_ = registerSearchField(this);
    column->addWidget(search_);
    crumbHost_ = new QWidget(this);
    auto *crumbLayout = new QVBoxLayout(crumbHost_);
    crumbLayout->setContentsMargins(0, 4, 0, 0);
    column->addWidget(crumbHost_);
    // Stays hidden until `rebuild` has a path to show, so the top of the menu loses no height to
    // it.
    crumbHost_->hide();
    column->addSpacing(8);
    // Three pages share this place: the tiles, a message and a spinner. Which one is current is
    // also state: the tile and message getters answer only for the page that is showing.
    area_ = new QStackedWidget(this);
    column->addWidget(area_, 1);

    scroll_ = verticalScrollArea(area_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // A scroll area's mouse events arrive at its viewport, not at the area itself, so the swipe is
    // followed there.
    scroll_->viewport()->installEventFilter(this);
    area_->addWidget(scroll_);
    message_ = plainLabel(area_);
    message_->setAlignment(Qt::AlignCenter);
    area_->addWidget(message_);
    spinner_ = new QWidget(area_);
    auto *spinLayout = new QVBoxLayout(spinner_);
    spinLayout->addWidget(new BusySpinner(32, palette::primary, spinner_), 0, Qt::AlignCenter);
    area_->addWidget(spinner_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Kept trimmed and in lower case, ready for the comparison in `rebuild`. A query of spaces
        // only counts as no query.
        query_ = text.trimmed().toLower();
        rebuild();
    });
    container.listen(posMenuProvider, this, [this](const AsyncValue<Json> &) { rebuild(); });
    container.listen(posControllerProvider, this, [this](const AsyncValue<PosState> &previous, const AsyncValue<PosState> &next) {
        // Prices follow the configuration's currency.
        const QString before = previous.hasValue() ? jsonString(previous.value().configMap(), "currency") : QString();
        const QString after = next.hasValue() ? jsonString(next.value().configMap(), "currency") : QString();
        if (before != after) {
            rebuild();
        }
    });
    watchLocalizations(container, this, [this](const AppLocalizations &l10n) {
        search_->setPlaceholderText(l10n.t(QStringLiteral("Search Products…")));
        rebuild();
    });

    // Back in the till after it was in the background: menu, settings and cart fetched again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A panel that is hidden at that moment fetches nothing.
        if (state == Qt::ApplicationActive && isVisible()) {
            container_.invalidate(appSettingsProvider);
            container_.invalidate(posMenuProvider);
            runDetached(container_.notifier(posControllerProvider).refetchCart(), QStringLiteral("register-resume"));
        }
    });
}

// Empty until the engine's state has a value; the listener in the constructor redraws the prices
// once the currency arrives.
QString MenuPanel::currency() const
{
    const AsyncValue<PosState> state = container_.read(posControllerProvider);
    return state.hasValue() ? jsonString(state.value().configMap(), "currency") : QString();
}

// The path holds whole category records, so the subfolders of the open one are read straight from
// the last record without searching the menu tree.
std::vector<Json> MenuPanel::folders(const Json &menu) const
{
    if (path_.empty()) {
        return asMaps(jsonFind(menu, "categories"));
    }
    return asMaps(jsonFind(path_.back(), "items"));
}

// At the top of the menu only products without a category are listed; the others are reached
// through their folders. In a category only products naming that category's own id appear, so one
// filed under a subcategory alone is not listed in its parent.
std::vector<Json> MenuPanel::products(const std::vector<Json> &all) const
{
    std::vector<Json> shown;
    // Empty both at the top of the menu and when the open record has no whole-number id; the loop
    // tells the two apart by `path_`.
    const std::optional<qint64> open = path_.empty() ? std::nullopt : jsonWhole(path_.back().value("id", Json()));
    for (const Json &product : all) {
        const Json *ids = jsonFind(product, "category_ids");
        const bool uncategorised = !ids || !ids->is_array() || ids->empty();
        if (path_.empty()) {
            if (uncategorised) {
                shown.push_back(product);
            }
            continue;
        }
        // Without the test on `open`, an empty optional would equal the empty result of an
        // unreadable id below, and unrelated products would be listed.
        if (uncategorised || !open) {
            continue;
        }
        for (const Json &id : *ids) {
            if (jsonWhole(id) == open) {
                shown.push_back(product);
                // Stops at the first match, so a product naming the same category twice is listed
                // once.
                break;
            }
        }
    }
    return shown;
}

// Redraws in a fixed order: path bar, then the page to show, then tiles and keyboard focus. The
// returns for loading, errors and empty results only switch the page and leave the former tiles
// inside `scroll_`, which is why the tile getters check the current page first.
void MenuPanel::rebuild()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const bool searching = !query_.isEmpty();

    // Path bar. A crumb or the back arrow pressed from the keyboard goes with the old bar: the
    // keyboard moves on to the new bar's back arrow, else (at the top of the menu) to the tiles.
    QWidget *focusedBefore = QApplication::focusWidget();
    // Asked before the old bar is hidden, since hiding a widget takes the focus away from it.
    const bool focusInCrumbs = breadcrumb_ && focusedBefore && breadcrumb_->isAncestorOf(focusedBefore);
    if (breadcrumb_) {
        breadcrumb_->hide();
        // Deleted later, because this may be running inside the click signal of one of the bar's
        // own buttons.
        breadcrumb_->deleteLater();
        breadcrumb_ = nullptr;
    }
    if (!searching && !path_.empty()) {
        std::vector<QString> names;
        for (const Json &record : path_) {
            names.push_back(menuDisplayName(l10n, record.value("name", Json())));
        }
        breadcrumb_ = new MenuBreadcrumb(names, l10n, crumbHost_);
        // The length is read when the arrow is pressed: with three levels open, two are kept.
        connect(breadcrumb_, &MenuBreadcrumb::back, this, [this] { keepPath(int(path_.size()) - 1); });
        connect(breadcrumb_, &MenuBreadcrumb::keep, this, [this](int count) { keepPath(count); });
        crumbHost_->layout()->addWidget(breadcrumb_);
        crumbHost_->show();
        if (focusInCrumbs) {
            // Shown explicitly, because a widget that is not yet visible cannot take the focus at
            // once.
            breadcrumb_->show();
            breadcrumb_->findChild<QToolButton *>(QStringLiteral("backButton"))->setFocus(Qt::TabFocusReason);
        }
    } else {
        crumbHost_->hide();
    }
    // Back at the top: the keyboard goes on to the first tile, or to the search field when the
    // menu shows no tiles.
    const bool focusToTiles = focusInCrumbs && !breadcrumb_;
    if (focusToTiles) {
        // A first landing place: if tiles are built below, the focus moves on to the first of
        // them, while on an early return it stays here.
        searchField()->setFocus(Qt::TabFocusReason);
    }

    const AsyncValue<Json> menuValue = container_.read(posMenuProvider);
    // Nothing to show yet: a settled error gives its message, and anything else, including a retry
    // after an error, gives the spinner.
    if (!menuValue.hasValue() || (menuValue.isLoading() && !menuValue.hasError() && !menuValue.hasValue())) {
        if (menuValue.hasError() && !menuValue.isLoading()) {
            message_->setText(menuValue.errorText());
            area_->setCurrentWidget(message_);
        } else {
            area_->setCurrentWidget(spinner_);
        }
        return;
    }
    // A settled error replaces the tiles even when an older menu is still held. A reload in
    // progress over an older menu passes both tests and keeps the tiles on screen.
    if (menuValue.hasError() && !menuValue.isLoading()) {
        message_->setText(menuValue.errorText());
        area_->setCurrentWidget(message_);
        return;
    }
    const Json &menu = menuValue.value();
    const std::vector<Json> all = asMaps(jsonFind(menu, "products"));

    std::vector<Json> categories;
    std::vector<Json> shown;
    // A search covers all products whatever category is open, and shows no folders. `path_` is
    // left alone, so clearing the field returns to the category that was open.
    if (searching) {
        for (const Json &product : all) {
            if (menuDisplayName(l10n, product.value("name", Json())).toLower().contains(query_)) {
                shown.push_back(product);
            }
        }
        if (shown.empty()) {
            message_->setText(l10n.t(QStringLiteral("No products match your search.")));
            area_->setCurrentWidget(message_);
            return;
        }
    } else {
        categories = folders(menu);
        shown = products(all);
        if (categories.empty() && shown.empty()) {
            message_->setText(l10n.t(QStringLiteral("Nothing here yet.\nAssign products to categories in the back-office.")));
            area_->setCurrentWidget(message_);
            return;
        }
    }

    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);
    if (!categories.empty()) {
        auto *section = new QWidget(content);
        auto *grid = new TileGridLayout(4, 0, 1.0, 10, section);
        grid->setContentsMargins(0, 4, 0, 4);
        for (const Json &category : categories) {
            // Counts the direct subcategories only, not those further down.
            const int subs = int(asMaps(jsonFind(category, "items")).size());
            const QString count = l10n.counted(subs, QStringLiteral("{n} subcategory"), QStringLiteral("{n} subcategories"));
            auto *tile = new CategoryTile(menuDisplayName(l10n, category.value("name", Json())), jsonString(category, "logo"),
                                          subs, count, section);
            // The record is captured by value because `categories` ends with this call while the
            // tile lives on.
            connect(tile, &QAbstractButton::clicked, this, [this, category] { openCategory(category); });
            grid->addWidget(tile);
        }
        sections->addWidget(section);
    }
    auto *productSection = new QWidget(content);
    productSection->setObjectName(QStringLiteral("products"));
    auto *productGrid = new TileGridLayout(0, 200, 0.7, 12, productSection);
    productGrid->setContentsMargins(0, 4, 0, 8);
    const QString cur = currency();
    for (const Json &product : shown) {
        // The same test by which `addProductTask` decides whether to ask for options, so the badge
        // and the question agree.
        const bool hasOptions = !asMaps(jsonFind(product, "options")).empty();
        auto *tile = new ProductTile(ProductTile::Look::Menu, menuDisplayName(l10n, product.value("name", Json())),
                                     menuPrice(product, cur), jsonString(product, "thumbnail"), hasOptions, productSection);
        tile->setBadgeText(l10n.t(QStringLiteral("Options")));
        connect(tile, &QAbstractButton::clicked, this,
                [this, product] { runDetached(addProduct(product), QStringLiteral("register-add-product")); });
        productGrid->addWidget(tile);
    }
    sections->addWidget(productSection);
    sections->addStretch(1);
    // `setWidget` sets the bar back to 0, so the position is carried over: a menu reload then does
    // not throw the cashier back to the top. `openCategory` sets it to 0 beforehand to begin a new
    // folder at its start.
    const int scrollPos = scroll_->verticalScrollBar()->value();
    // A tile opened from the keyboard goes with the old tiles: the focus moves to the new ones.
    QWidget *focused = QApplication::focusWidget();
    // Has to be asked before `setWidget`, which deletes the old content and the focused tile with
    // it.
    const bool focusInTiles = focused && scroll_->widget() && scroll_->widget()->isAncestorOf(focused);
    scroll_->setWidget(content);
    scroll_->verticalScrollBar()->setValue(scrollPos);
    area_->setCurrentWidget(scroll_);
    // Comes after the tile page is made current, as the lists are empty while another page is
    // showing.
    const QList<QWidget *> tiles = chainTiles();
    if ((focusInTiles || focusToTiles) && !tiles.isEmpty()) {
        tiles.front()->setFocus(Qt::TabFocusReason);
    }
}

// Collects the tiles with categories before products, as they stand on the screen, and passes them
// to `tabAfter` with the search field as the starting point. New tiles need this after each
// rebuild.
QList<QWidget *> MenuPanel::chainTiles()
{
    QList<QWidget *> tiles;
    for (CategoryTile *tile : categoryTiles()) {
        tiles << tile;
    }
    for (ProductTile *tile : productTiles()) {
        tiles << tile;
    }
    tabAfter(search_, tiles);
    return tiles;
}

QList<CategoryTile *> MenuPanel::categoryTiles() const
{
    // Tiles from an earlier build may still exist behind the message or the spinner; they are not
    // reported.
    if (area_->currentWidget() != scroll_ || !scroll_->widget()) {
        return {};
    }
    return scroll_->widget()->findChildren<CategoryTile *>();
}

QList<ProductTile *> MenuPanel::productTiles() const
{
    if (area_->currentWidget() != scroll_ || !scroll_->widget()) {
        return {};
    }
    return scroll_->widget()->findChildren<ProductTile *>();
}

// Empty while tiles or the spinner are showing, even if the label still holds an older text.
QString MenuPanel::messageText() const
{
    return area_->currentWidget() == message_ ? message_->text() : QString();
}

void MenuPanel::openCategory(const Json &category)
{
    // Appended as a copy before `rebuild`, which replaces the tiles, the pressed one included.
    path_.push_back(category);
    scroll_->verticalScrollBar()->setValue(0);
    rebuild();
}

// Only ever shortens the path: 0 returns to the top of the menu, and with three levels open a
// count of 1 leaves the first. A negative count, or one that would keep the whole path, does
// nothing.
void MenuPanel::keepPath(int count)
{
    if (count < 0 || count >= int(path_.size())) {
        return;
    }
    path_.resize(std::size_t(count));
    rebuild();
}

// The speed is in pixels a second, positive to the right. It is turned round for right-to-left
// layouts, so going back is a swipe from the reading start towards its end: leftwards at 900
// counts as 900 there and as -900 otherwise.
void MenuPanel::swipeEnded(double velocityX)
{
    if (path_.empty()) {
        return;
    }
    const double reading = layoutDirection() == Qt::RightToLeft ? -velocityX : velocityX;
    if (reading >= kSwipeSpeed) {
        keepPath(int(path_.size()) - 1);
    }
}

// Only watches: each event goes on to the base class, so the viewport still handles it as usual.
bool MenuPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            tracking_ = true;
            lastPos_ = mouse->globalPosition();
            lastMs_ = QDateTime::currentMSecsSinceEpoch();
            // A press and release with no move between them therefore ends with a speed of 0.
            velocity_ = 0;
            break;
        }
        case QEvent::MouseMove:
            if (tracking_) {
                auto *mouse = static_cast<QMouseEvent *>(event);
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                // At least 1 ms, so two events in the same millisecond cause no division by zero.
                const qint64 dt = std::max<qint64>(1, now - lastMs_);
                // The speed of the latest move alone, not an average over the swipe: 12 pixels in
                // 8 ms give 1500 a second.
                velocity_ = (mouse->globalPosition().x() - lastPos_.x()) * 1000.0 / double(dt);
                lastPos_ = mouse->globalPosition();
                lastMs_ = now;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (tracking_) {
                tracking_ = false;
                // A finger resting before it lifts ends the swipe without speed.
                if (QDateTime::currentMSecsSinceEpoch() - lastMs_ < 100) {
                    swipeEnded(velocity_);
                }
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> MenuPanel::addProduct(Json product)
{
    // Hands over everything the work needs, as the options dialog may outlast this panel. Nothing
    // after the wait touches a member.
    auto task = addProductTask(QPointer<MenuPanel>(this), &container_, std::move(product), chooseOptions_);
    co_await std::move(task);
}

// Checks whether a sale may start, asks for options where the product has them, and adds one
// piece. It uses no panel member; `self` serves only to tell whether the panel still exists and to
// give the dialog a window.
QCoro::Task<> MenuPanel::addProductTask(QPointer<MenuPanel> self, ProviderContainer *container, Json product,
                                        OptionsChooser chooser)
{
    const AsyncValue<PosState> value = container->read(posControllerProvider);
    const std::optional<PosState> state = value.hasValue() ? std::optional<PosState>(value.value()) : std::nullopt;
    // An empty cart with no order being edited, or no state at all, counts as a new sale. An order
    // already under way, with at least one item, can still be added to when new sales are blocked.
    const bool startsSale = !state || (!state->editingOrderId && state->items().empty());
    if (startsSale && !container->read(canStartNewSaleProvider)) {
        if (self) {
            showFloatingMessage(*container, AppLocalizations::of(*container).t(QStringLiteral("New sales are unavailable until Corvane is updated")),
                                palette::error);
        }
        co_return;
    }
    const std::vector<Json> options = asMaps(jsonFind(product, "options"));
    const std::optional<qint64> id = jsonWhole(product.value("id", Json()));
    if (!id) {
        co_return; // a menu record without a usable id cannot be sold
    }
    if (options.empty()) {
        auto add = container->notifier(posControllerProvider).addItem(*id, 1);
        co_await std::move(add);
        co_return;
    }
    // Built from the filtered records, so the chooser receives objects only, even if the menu's
    // array held something else.
    Json optionList = Json::array();
    for (const Json &option : options) {
        optionList.push_back(option);
    }
    // The dialog can stay open for a long time, and a plain pointer would not show that the
    // container had been destroyed meanwhile. The guard becomes null in that case.
    const QPointer<QObject> containerAlive = container->guard();
    auto ask = chooser(self ? self->window() : nullptr, product, optionList);
    const std::optional<Json> selection = co_await std::move(ask);
    // No selection means nothing is added. The container is tested before its next use, but the
    // panel is not: a choice made after the panel closed still reaches the order.
    if (!selection || !containerAlive) {
        co_return;
    }
    auto add = container->notifier(posControllerProvider).addItem(*id, 1, *selection);
    co_await std::move(add);
}

} // namespace corvane
