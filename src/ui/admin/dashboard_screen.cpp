/*
 * Builds the admin dashboard: a wrapping row of count cards above a short list of recent orders,
 * in one vertical scroll area. The cards and the list don't pass data to each other; each listens
 * to a page provider in the shared ProviderContainer and, when told of a change, reads the current
 * state again and redraws. Both show an error only once loading has ended, then a value if there
 * is one, and otherwise a spinner. The Orders card and the list use the same key, so they share
 * one provider, and Retry in the list refreshes both. Headings and captions get their text from
 * localization callbacks, so a language change needs no rebuilding of the screen.
 */
#include "ui/admin/dashboard_screen.h"

#include "core/async_value.h"
#include "core/provider.h"
#include "data/admin/resource_def.h"
#include "data/admin/rest_providers.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kDashboardCardWidth = 168;
// Also gives the badge its corner radius: 36 / 2 = 18 px turns the square label into a circle.
constexpr int kDashboardCardBadge = 36;

// The key for page 1 of an endpoint. Listening, reading and invalidating must all use an equal
// key, or a widget would watch one provider and refresh another, so the dashboard's keys are all
// made here.
ResourcePageKey dashboardKey(const char *endpoint)
{
    return ResourcePageKey{QString::fromLatin1(endpoint), 1, QString()};
}

// One count: the first page's total of its endpoint, "—" on any failure.
class DashboardStatCard : public QFrame {
public:
    // The child widgets are created before the listeners are registered, because render() and the
    // caption callback use figures_, figure_ and caption_ without a null check.
    DashboardStatCard(ProviderContainer &container, const char *endpoint, const char *label, const char *icon, QColor colour,
                      QWidget *parent)
        : QFrame(parent), container_(container), key_(dashboardKey(endpoint)), label_(QString::fromLatin1(label))
    {
        // Gives for example "dashboard_card_orders". The style sheet below selects by this name,
        // so the name has to be set first. Selecting by name keeps the border off the labels
        // inside, since QLabel is itself a QFrame.
        setObjectName(QStringLiteral("dashboard_card_") + key_.endpoint);
        setFixedWidth(kDashboardCardWidth);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                          .arg(objectName(), palette::idleChipBorder.name()));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(0);
        auto *badge = new QLabel(this);
        badge->setFixedSize(kDashboardCardBadge, kDashboardCardBadge);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(appIcon(QString::fromLatin1(icon), colour).pixmap(20, 20));
        badge->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: %2px;")
                                 .arg(cssRgba(withAlpha(colour, 0.14)))
                                 .arg(kDashboardCardBadge / 2));
        column->addWidget(badge, 0, Qt::AlignLeading);
        column->addSpacing(12);
        // Page 0 is the spinner, page 1 the figure; render() relies on that order. The fixed
        // height keeps the card from changing size when one replaces the other.
        figures_ = new QStackedWidget(this);
        figures_->setFixedHeight(36);
        spinner_ = new BusySpinner(28, palette::primary, figures_);
        auto *spinnerBox = new QWidget(figures_);
        auto *spinnerRow = new QHBoxLayout(spinnerBox);
        spinnerRow->setContentsMargins(0, 0, 0, 0);
        spinnerRow->addWidget(spinner_, 0, Qt::AlignLeading | Qt::AlignVCenter);
        spinnerRow->addStretch(1);
        figures_->addWidget(spinnerBox);
        figure_ = styledLabel(figures_, 26, QFont::ExtraBold, palette::onSurface, false);
        figure_->setObjectName(QStringLiteral("dashboard_figure"));
        // setStyleSheet() replaces the whole sheet, so the label's existing one is read back and
        // extended; otherwise the font and colour set there could be lost.
        figure_->setStyleSheet(figure_->styleSheet() + QStringLiteral(" border: none;"));
        alignToLineStart(figure_);
        figures_->addWidget(figure_);
        column->addWidget(figures_);
        caption_ = styledLabel(this, 13, QFont::Normal, QColor(0, 0, 0, 138), false);
        caption_->setObjectName(QStringLiteral("dashboard_label"));
        caption_->setStyleSheet(caption_->styleSheet() + QStringLiteral(" border: none;"));
        alignToLineStart(caption_);
        column->addWidget(caption_);

        // The value passed in is ignored: render() reads the provider itself, so this callback and
        // the direct call below take the same path.
        container_.listen(resourcePageProvider(key_), this, [this](const AsyncValue<Page> &) { render(); });
        watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { caption_->setText(l10n.t(label_)); });
        // Draws the present state at once, so a page that is already loaded shows its total
        // without waiting for a change.
        render();
    }

private:
    void render()
    {
        const AsyncValue<Page> value = container_.read(resourcePageProvider(key_));
        // An error counts only when no load is running. During a reload after a failure the card
        // falls through to the earlier value, if one is held, or to the spinner.
        if (value.hasError() && !value.isLoading()) {
            figure_->setText(QStringLiteral("—"));
            figures_->setCurrentWidget(figure_);
        } else if (const Page *page = value.valueOrNull()) {
            // The total reported with the page, not the number of rows in it: a page of 20 items
            // with a total of 240 shows 240.
            figure_->setText(QString::number(page->total));
            figures_->setCurrentWidget(figure_);
        } else {
            // Chosen by index because no member keeps the box around the spinner; it was the first
            // page added.
            figures_->setCurrentIndex(0);
        }
    }

    // Held by reference, so the container must outlive the card.
    ProviderContainer &container_;
    ResourcePageKey key_;
    // The untranslated text, kept as the lookup key for each language change.
    QString label_;
    QStackedWidget *figures_;
    BusySpinner *spinner_;
    QLabel *figure_;
    QLabel *caption_;
};

// The text form of the `name` of the map under `key`; empty when it is not a map.
QString dashboardNameOf(const Json &order, const char *key)
{
    const Json *value = jsonFind(order, key);
    // A missing key and a value that is not an object, such as a bare id, both give an empty
    // string: {"type": {"name": "Dine in"}} yields "Dine in", {"type": 3} yields nothing.
    if (!value || !value->is_object()) {
        return {};
    }
    const Json *name = jsonFind(*value, "name");
    return name && !name->is_null() ? jsonText(*name) : QString();
}

// The first rows of the orders' first page, the error with Retry, or the spinner.
class DashboardRecentOrders : public QWidget {
public:
    DashboardRecentOrders(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
    {
        setObjectName(QStringLiteral("dashboard_recent"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        // There is no direct render() call in this constructor, unlike in the card; the drawing is
        // left to these two callbacks. The language callback redraws everything, since the texts
        // are set while the rows are built.
        container_.listen(resourcePageProvider(dashboardKey("orders")), this, [this](const AsyncValue<Page> &) { render(); });
        watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
    }

private:
    void render()
    {
        const AppLocalizations l10n = AppLocalizations::of(container_);
        // Empties the layout before each rebuild. takeAt() hands over the layout item but not its
        // widget, so both are disposed of here. The widget goes through deleteLater() because this
        // can run while the Retry button is still delivering its click, and deleting the button at
        // that moment would destroy the sender of a running signal.
        while (QLayoutItem *item = layout_->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->deleteLater();
            }
            delete item;
        }
        const AsyncValue<Page> value = container_.read(resourcePageProvider(dashboardKey("orders")));
        // Same order of cases as in the card: while a retry is loading, this pane gives way to the
        // earlier rows or the spinner.
        if (value.hasError() && !value.isLoading()) {
            auto *pane = new QWidget(this);
            auto *column = new QVBoxLayout(pane);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(12);
            QLabel *message = styledLabel(pane, 14, QFont::Normal, palette::error);
            message->setObjectName(QStringLiteral("dashboard_recent_error"));
            message->setAlignment(Qt::AlignCenter);
            QString text = l10n.t(QStringLiteral("Could not load recent orders"));
            // An exception_ptr can't be inspected directly, so it is rethrown to learn its type.
            // An ApiException gets its specific text; anything else is swallowed and keeps the
            // general message set above.
            try {
                std::rethrow_exception(value.errorPtr());
            } catch (const ApiException &) {
                text = cloudFailureText(value.errorPtr());
            } catch (...) {
            }
            message->setText(text);
            column->addWidget(message);
            auto *retry = new QPushButton(appIcon(QStringLiteral("refresh"), palette::primary), l10n.t(QStringLiteral("Retry")), pane);
            retry->setObjectName(QStringLiteral("dashboard_recent_retry"));
            retry->setIconSize(QSize(18, 18));
            retry->setMinimumHeight(kTouchTarget);
            retry->setCursor(Qt::PointingHandCursor);
            retry->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 8px; padding: 0 16px;"
                                                " color: %2; }")
                                     .arg(palette::outline.name(), palette::primary.name()));
            // Only marks the provider as stale; the redraw comes from the listener set up in the
            // constructor. The button belongs to this pane, so the connection ends when the next
            // render() discards it.
            connect(retry, &QPushButton::clicked, this, [this]() { container_.invalidate(resourcePageProvider(dashboardKey("orders"))); });
            column->addWidget(retry, 0, Qt::AlignHCenter);
            layout_->addWidget(pane);
            return;
        }
        // Null means that nothing has been loaded yet. The pointer is used to the end of the
        // function, so value must stay in scope as long.
        const Page *page = value.valueOrNull();
        if (!page) {
            auto *pane = new QWidget(this);
            auto *row = new QHBoxLayout(pane);
            row->setContentsMargins(24, 24, 24, 24);
            row->addWidget(new BusySpinner(28, palette::primary, pane), 0, Qt::AlignCenter);
            layout_->addWidget(pane);
            return;
        }
        // A loaded page without rows gets its own text, so that it can't be taken for one still
        // loading.
        if (page->items.empty()) {
            QLabel *none = styledLabel(this, 14, QFont::Normal, palette::mutedText);
            none->setObjectName(QStringLiteral("dashboard_recent_empty"));
            none->setText(l10n.t(QStringLiteral("No orders yet.")));
            layout_->addWidget(none);
            return;
        }
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("dashboard_recent_box"));
        box->setAttribute(Qt::WA_StyledBackground);
        // Selected by name so that the labels in the rows, which are frames too, don't each get a
        // border.
        box->setStyleSheet(QStringLiteral("QFrame#dashboard_recent_box { background: white; border: 1px solid %1; border-radius: 12px; }")
                               .arg(palette::idleChipBorder.name()));
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(4, 4, 4, 4);
        rows->setSpacing(0);
        // A page shorter than the limit shows all its rows. They keep the order in which the page
        // delivers them; nothing is sorted here.
        const std::size_t shown = std::min<std::size_t>(page->items.size(), kDashboardRecentOrders);
        for (std::size_t i = 0; i < shown; ++i) {
            const Json &order = page->items[i];
            auto *row = new QWidget(box);
            row->setObjectName(QStringLiteral("dashboard_order"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(12, 6, 12, 6);
            line->setSpacing(14);
            line->addWidget(iconLabel(appIcon(QStringLiteral("receipt_long"), palette::primary), 22, row));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            const Json *reference = jsonFind(order, "reference_no");
            QLabel *title = styledLabel(row, 14, QFont::Normal, palette::onSurface, false);
            title->setObjectName(QStringLiteral("dashboard_order_title"));
            // An absent or null reference leaves the title blank but keeps the row, so the order's
            // total still shows.
            title->setText(reference && !reference->is_null() ? jsonText(*reference) : QString());
            alignToLineStart(title);
            texts->addWidget(title);
            QLabel *subtitle = styledLabel(row, 12, QFont::Normal, palette::caption, false);
            subtitle->setObjectName(QStringLiteral("dashboard_order_subtitle"));
            // The separator is written in every case: with no type name and the status "Paid" the
            // line reads " · Paid".
            subtitle->setText(dashboardNameOf(order, "type") + QStringLiteral(" · ") + dashboardNameOf(order, "status"));
            alignToLineStart(subtitle);
            texts->addWidget(subtitle);
            // The stretch gives the texts all spare width, which pushes the totals to the end of
            // the line, one below the other.
            line->addLayout(texts, 1);
            QLabel *total = styledLabel(row, 14, QFont::Bold, palette::onSurface, false);
            total->setObjectName(QStringLiteral("dashboard_order_total"));
            total->setText(fmoney(order, "total"));
            line->addWidget(total);
            rows->addWidget(row);
        }
        layout_->addWidget(box);
    }

    ProviderContainer &container_;
    // Lives as long as the widget; render() replaces only what it holds.
    QVBoxLayout *layout_;
};

} // namespace

DashboardScreen::DashboardScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboard_screen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = verticalScrollArea(this);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    QLabel *overview = styledLabel(page, 18, QFont::Bold, palette::onSurface, false);
    column->addWidget(overview);
    column->addSpacing(12);
    auto *cards = new QWidget(page);
    auto *flow = new FlowLayout(cards, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    // The arguments are the endpoint that is counted, the untranslated caption, the icon name and
    // the badge colour. Each card loads on its own, so one failing endpoint shows a dash without
    // affecting the others.
    flow->addWidget(new DashboardStatCard(container, "orders", "Orders", "receipt_long", palette::primary, cards));
    flow->addWidget(new DashboardStatCard(container, "products", "Products", "inventory_2", palette::secondary, cards));
    flow->addWidget(new DashboardStatCard(container, "customers", "Customers", "people", palette::info, cards));
    flow->addWidget(new DashboardStatCard(container, "ingredients", "Ingredients", "egg_alt", palette::success, cards));
    flow->addWidget(new DashboardStatCard(container, "users", "Users", "badge", palette::warning, cards));
    column->addWidget(cards);
    column->addSpacing(24);
    QLabel *recent = styledLabel(page, 16, QFont::Bold, palette::onSurface, false);
    column->addWidget(recent);
    column->addSpacing(8);
    column->addWidget(new DashboardRecentOrders(container, page));
    // Takes up the spare height, so a short page stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    // The two headings have no text until this callback runs. Capturing them as plain pointers
    // works because they are descendants of the screen, which is passed as the context. The cards
    // and the order list follow the language themselves.
    watchLocalizations(container, this, [overview, recent](const AppLocalizations &l10n) {
        overview->setText(l10n.t(QStringLiteral("Overview")));
        recent->setText(l10n.t(QStringLiteral("Recent orders")));
    });
}

} // namespace corvane
