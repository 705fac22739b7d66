/*
 * Shows the suppliers as a searchable, paged list, with a floating button that adds one. The
 * search field and the pager both go through setQuery(), which moves the single page subscription
 * to the new query; each change of page data or permissions then ends in render(), which picks the
 * spinner, the error pane or the rows. renderRows() keeps the rows it has while page, language and
 * permission stay the same, so a language change has to drop list_ first. Tapping a row pushes the
 * supplier's page with that row as its first record.
 */
#include "ui/suppliers/suppliers_screen.h"

#include "core/task.h"
#include "data/admin/record_book.h"
#include "data/remote/record_landings.h"
#include "data/permissions/permissions.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/admin/resource_pages.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/l10n/app_localizations.h"
#include "ui/suppliers/supplier_detail_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/pager.h"
#include "ui/widgets/pull_to_refresh.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/tappable_frame.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Side of the round icon in pixels. The corner radius is half of it, 20 for 40, which turns the
// square label into a circle.
constexpr int kSupplierRowAvatarSize = 40;

// Absent parts are skipped before joining, so no separator is left hanging: a row with a phone and
// a branch but no email gives two parts and one separator. With none of the three the list is
// empty, and the row leaves the label out.
QString supplierRowSubtitle(const Json &row)
{
    QStringList parts;
    for (const QString &part : {jsonTextOf(row, "phone"), jsonTextOf(row, "email"), supplierBranchName(row)}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return supplierJoinedLine(parts);
}

// An empty `open` goes with `chevron` false: the caller sets both from the same permission, so a
// row that leads nowhere shows no arrow. The object name carries the record's id, which tells the
// rows apart.
QWidget *supplierRowWidget(ProviderContainer &container, const Json &row, bool chevron, std::function<void()> open, QWidget *parent)
{
    auto *frame = new TappableFrame(std::move(open), parent);
    frame->setObjectName(QStringLiteral("supplierRow_") + jsonTextOf(row, "id"));
    frame->useRowLook();
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    auto *avatar = new QLabel(frame);
    avatar->setFixedSize(kSupplierRowAvatarSize, kSupplierRowAvatarSize);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setPixmap(appIcon(QStringLiteral("local_shipping"), palette::primary).pixmap(20, 20));
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                              .arg(cssRgba(withAlpha(palette::primary, 0.12)))
                              .arg(kSupplierRowAvatarSize / 2));
    layout->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *middle = new QVBoxLayout();
    middle->setSpacing(2);
    QLabel *title = styledLabel(frame, 15, QFont::DemiBold, palette::onSurface);
    title->setObjectName(QStringLiteral("supplierRowTitle"));
    title->setText(jsonTextOf(row, "name"));
    // In a right-to-left layout Qt swaps left and right alignment. AlignAbsolute stops that swap,
    // so AlignRight really means the right edge here.
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft) {
        title->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
    }
    middle->addWidget(title);
    const QString subtitle = supplierRowSubtitle(row);
    if (!subtitle.isEmpty()) {
        QLabel *sub = styledLabel(frame, 12, QFont::Normal, palette::caption);
        sub->setObjectName(QStringLiteral("supplierRowSubtitle"));
        sub->setText(subtitle);
        middle->addWidget(sub);
    }
    // Added to every row, whether or not a write is out, so that the write follower set up in the
    // constructor can update the labels under scroll_ without building the rows again.
    middle->addWidget(recordCheckingLabel(container, recordPathOf(QStringLiteral("suppliers"), row), frame));
    layout->addLayout(middle, 1);
    if (chevron) {
        // The arrow points the way reading goes, so it is mirrored by hand for right-to-left.
        QLabel *arrow = iconLabel(appIcon(frame->layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron_left")
                                                                                      : QStringLiteral("chevron_right"),
                                          palette::mutedText),
                                  20, frame);
        arrow->setObjectName(QStringLiteral("supplierRowChevron"));
        layout->addWidget(arrow, 0, Qt::AlignVCenter);
    }
    return frame;
}

} // namespace

// A `branch` that is missing, null or anything but an object gives an empty string, which callers
// can treat as no branch.
QString supplierBranchName(const Json &record)
{
    const Json *branch = jsonFind(record, "branch");
    return branch && branch->is_object() ? jsonTextOf(*branch, "name") : QString();
}

SuppliersScreen::SuppliersScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("suppliersScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QWidget(this);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(12, 12, 12, 6);
    search_ = new QLineEdit(top);
    search_->setObjectName(QStringLiteral("supplierSearch"));
    search_->setMinimumHeight(kTouchTarget);
    search_->addAction(appIcon(QStringLiteral("search"), palette::mutedText), QLineEdit::LeadingPosition);
    // The search runs on Enter, not on each key. It starts at page 1 because the page number
    // belonged to the former search: from page 4, entering "abc" asks for page 1 of "abc".
    connect(search_, &QLineEdit::returnPressed, this, [this]() { setQuery(SupplierQuery{1, search_->text().trimmed()}); });
    topLayout->addWidget(search_);
    layout->addWidget(top);

    body_ = new QStackedWidget(this);
    loading_ = expenseSpinnerPane(body_);
    loading_->setObjectName(QStringLiteral("suppliersLoading"));
    body_->addWidget(loading_);
    error_ = new SupplierErrorView(body_);
    // query_ is read when the signal fires, not when it is connected, so a retry concerns the page
    // now asked for. The pull to refresh below works the same way.
    connect(error_, &OnlineErrorPane::retryRequested, this, [this]() { container_.invalidate(suppliersPageProvider(query_)); });
    body_->addWidget(error_);
    scroll_ = verticalScrollArea(body_);
    // The scroll area takes no focus itself, so Tab does not stop on it between the search field
    // and the rows.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setObjectName(QStringLiteral("suppliersList"));
    installPullToRefresh(scroll_, [this]() { container_.invalidate(suppliersPageProvider(query_)); });
    body_->addWidget(scroll_);
    layout->addWidget(body_, 1);

    pager_ = new Pager(this);
    // Both pager moves keep the search text. Going back is held at page 1: from page 1, max(1, 0)
    // stays 1.
    connect(pager_, &Pager::previousRequested, this,
            [this]() { setQuery(SupplierQuery{std::max<qint64>(1, query_.page - 1), query_.search}); });
    connect(pager_, &Pager::nextRequested, this, [this]() { setQuery(SupplierQuery{query_.page + 1, query_.search}); });
    layout->addWidget(pager_);

    // The button is a child of the screen but in no layout, as it floats over the list. Its
    // position comes from placeAddButton() alone.
    add_ = filledButton(palette::primary, this);
    add_->setObjectName(QStringLiteral("addSupplier"));
    add_->setIcon(appIcon(QStringLiteral("add"), Qt::white));
    add_->setMinimumHeight(52);
    connect(add_, &QPushButton::clicked, this, &SuppliersScreen::addSupplier);

    // Subscriptions start only once all widgets exist, because render() and retranslate() use the
    // search field, the stack, the pager and the Add button.
    container_.listen(userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    watchPage();
    // A supplier with a write out says so on its row, from whichever page the write was sent.
    followRecordWrites(container_, this, [this]() { showRecordsChecking(scroll_, container_); });
    // A write on a supplier seen landed late (a create too: "suppliers/new/..."): the rows read again.
    readAgainWhenLanded(container_, this, QStringLiteral("suppliers/"), [this]() { container_.invalidate(suppliersPageProvider); });
}

void SuppliersScreen::setQuery(SupplierQuery query)
{
    query_ = std::move(query);
    watchPage();
}

// The former subscription is cancelled first, so a page no longer asked for cannot trigger a
// render. The direct render() shows the state of the new query at once instead of waiting for its
// next change.
void SuppliersScreen::watchPage()
{
    pageWatch_.cancel();
    pageWatch_ = container_.listen(suppliersPageProvider(query_), this, [this](const AsyncValue<Page> &) { render(); });
    render();
}

void SuppliersScreen::retranslate(const AppLocalizations &l10n)
{
    search_->setPlaceholderText(l10n.t(QStringLiteral("Search")) + QStringLiteral(" — ") + l10n.t(QStringLiteral("Suppliers"))
                                + QChar(0x2026));
    add_->setText(l10n.t(QStringLiteral("Add supplier")));
    list_ = nullptr; // the rows' texts follow the language
    render();
}

void SuppliersScreen::render()
{
    const PermissionSet permissions = currentPermissions(container_.read(userPermissionsProvider));
    const AsyncValue<Page> value = container_.read(suppliersPageProvider(query_));
    const Page *page = value.valueOrNull();
    // An error counts only when no new read is running. During a retry the rows stay if the value
    // still holds a page; otherwise the spinner shows.
    if (value.hasError() && !value.isLoading()) {
        error_->setError(value.errorPtr());
        body_->setCurrentWidget(error_);
        // A failed value may still hold an older page; clearing the pointer hides the pager along
        // with the rows.
        page = nullptr;
    } else if (page) {
        renderRows(*page, allowed(permissions, QStringLiteral("suppliers"), QStringLiteral("show")));
        body_->setCurrentWidget(scroll_);
    } else {
        body_->setCurrentWidget(loading_);
    }
    if (page) {
        pager_->setPage(int(page->page), int(page->lastPage));
    } else {
        pager_->hide();
    }
    add_->setVisible(allowed(permissions, QStringLiteral("suppliers"), QStringLiteral("create")));
    // Comes last, since the pager may just have been shown or hidden and the button sits above it.
    placeAddButton();
}

void SuppliersScreen::renderRows(const Page &page, bool mayShow)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // render() also runs for changes that leave the rows as they are. Returning here keeps the
    // existing widgets, and with them the keyboard focus on a row. A null list_ forces a rebuild.
    if (list_ && shownPage_ == page && shownLanguage_ == l10n.lang() && shownMayShow_ == mayShow) {
        return;
    }
    shownPage_ = page;
    shownLanguage_ = l10n.lang();
    shownMayShow_ = mayShow;
    auto *list = new QWidget(scroll_);
    list->setObjectName(QStringLiteral("suppliersRows"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (page.items.empty()) {
        column->addSpacing(100);
        column->addWidget(iconLabel(appIcon(QStringLiteral("local_shipping"), palette::emptyIcon), 48, list), 0, Qt::AlignHCenter);
        QLabel *empty = styledLabel(list, 15, QFont::Normal, palette::mutedText);
        empty->setObjectName(QStringLiteral("suppliersEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setText(l10n.t(query_.search.isEmpty() ? QStringLiteral("No suppliers yet") : QStringLiteral("No suppliers found")));
        column->addWidget(empty);
    } else {
        std::vector<QWidget *> rows;
        bool first = true;
        for (const Json &row : page.items) {
            if (!first) {
                column->addWidget(divider(list));
            }
            first = false;
            std::function<void()> open;
            if (mayShow) {
                // The row is captured by value, so the callback does not depend on `page`, which
                // is only a reference for the length of this call.
                open = [this, row]() { openSupplier(row); };
            }
            rows.push_back(supplierRowWidget(container_, row, mayShow, std::move(open), list));
            column->addWidget(rows.back());
        }
        // Tab goes from the search through the rows, then to the Add button.
        chainTabOrder(search_, rows);
        // Room for the floating button over the last row.
        column->addSpacing(72);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    replaceScrollContent(scroll_, list);
    list_ = list;
}

void SuppliersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// The button is placed against the pager's top edge when the pager is visible, otherwise against
// the bottom of the screen. Both move with the window size, hence the call from resizeEvent().
void SuppliersScreen::placeAddButton()
{
    placeFloatingButton(add_, pager_->isVisible() ? pager_->y() : height());
}

// A row whose id is missing or not a whole number opens nothing. The row itself goes along as the
// record to show until the supplier has been read.
void SuppliersScreen::openSupplier(const Json &row)
{
    const Json *idValue = jsonValue(row, "id");
    const std::optional<qint64> id = idValue ? jsonWhole(*idValue) : std::nullopt;
    if (!id) {
        return;
    }
    openSupplierDetail(container_, this, *id, row);
}

void SuppliersScreen::addSupplier()
{
    runDetached(
        [](ProviderContainer *container, QPointer<QWidget> screen) -> QCoro::Task<> {
            // The form can stay open for long, and the container may be gone when it closes. The
            // guard is taken before the wait and checked after it, before the raw pointer is used
            // again. The container and screen come in as parameters, not captures, because a
            // coroutine copies its parameters into its own frame while captures die with the
            // lambda.
            const QPointer<QObject> containerAlive = container->guard();
            auto opening = openResourceForm(*container, screen, suppliersResource(), std::nullopt);
            co_await std::move(opening);
            if (!containerAlive) {
                co_return;
            }
            // Invalidated without a query, unlike the retry: a new supplier can shift rows on
            // pages other than the one shown. This happens whenever the form closes, whatever its
            // outcome.
            container->invalidate(suppliersPageProvider);
        }(&container_, QPointer<QWidget>(this)),
        QStringLiteral("suppliers:add"));
}

} // namespace corvane
