/*
 * Shows one page of expenses at a time, chosen by query_. The search box, the status chips and the
 * pager each copy the query, change the copy and hand it to setQuery(), which moves the provider
 * subscription to the new query through watchPage(). A new page value, a permission change and a
 * language change all end in render(), which picks the spinner, the error pane or the list and
 * leaves the rows to renderRows(). Opening a row keeps its id in returnTo_, so that
 * returnToExpense() can put the keyboard back on that row once the list is in front again.
 */
#include "ui/expenses/expenses_screen.h"

#include "data/remote/record_landings.h"
#include "data/permissions/permissions.h"
#include "ui/expenses/expense_detail_screen.h"
#include "ui/expenses/expense_form_screen.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/online_error_pane.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/pager.h"
#include "ui/widgets/payment_dialog_frame.h"
#include "ui/widgets/pull_to_refresh.h"
#include "ui/theme/focus_ring.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/status_chip.h"
#include "ui/widgets/tappable_frame.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Side of the square badge in pixels; half of it, 20, is the corner radius that makes the badge
// round.
constexpr int kExpenseRowBadgeSize = 40;

// Joins the date, the supplier's name and the branch's name, leaving out the empty ones, so a row
// without a supplier gets one dot and not two. When the result is empty, expenseRowWidget() adds
// no second line.
QString expenseRowSubtitle(const Json &row)
{
    QStringList parts;
    const QString date = jsonTextOf(row, "expense_date");
    if (!date.isEmpty()) {
        parts << isolatedText(date); // in its own order beside Arabic names
    }
    for (const char *key : {"supplier", "branch"}) {
        const Json *map = jsonFind(row, key);
        const QString name = map && map->is_object() ? jsonTextOf(*map, "name") : QString();
        if (!name.isEmpty()) {
            parts << name;
        }
    }
    return parts.join(QStringLiteral(" · "));
}

QWidget *expenseRowWidget(const Json &row, const AppLocalizations &l10n, std::function<void()> open, QWidget *parent)
{
    auto *frame = new TappableFrame(std::move(open), parent);
    // returnToExpense() finds the row by this name, so the prefix and the id's text must match
    // what it builds from returnTo_: id 42 gives expenseRow_42 in both places.
    frame->setObjectName(QStringLiteral("expenseRow_") + jsonTextOf(row, "id"));
    frame->useRowLook();
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    const QColor colour = expensePayStatusColour(row);

    auto *badge = new QLabel(frame);
    badge->setFixedSize(kExpenseRowBadgeSize, kExpenseRowBadgeSize);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(appIcon(QStringLiteral("payments"), colour).pixmap(20, 20));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(cssRgba(withAlpha(colour, 0.12)))
                             .arg(kExpenseRowBadgeSize / 2));
    layout->addWidget(badge, 0, Qt::AlignVCenter);

    auto *middle = new QVBoxLayout();
    middle->setSpacing(2);
    QLabel *title = styledLabel(frame, 15, QFont::DemiBold, palette::onSurface);
    title->setObjectName(QStringLiteral("expenseRowTitle"));
    title->setText(expenseTitleOf(row));
    alignToLineStart(title);
    middle->addWidget(title);
    const QString subtitle = expenseRowSubtitle(row);
    if (!subtitle.isEmpty()) {
        QLabel *sub = styledLabel(frame, 12, QFont::Normal, palette::caption);
        sub->setText(subtitle);
        alignToLineStart(sub);
        middle->addWidget(sub);
    }
    const Json *due = jsonFind(row, "due_amount");
    // A due amount of zero or less adds no line, so a settled expense shows just its total.
    if (expenseAmountOf(due) > 0) {
        auto *dueRow = new QHBoxLayout();
        dueRow->setSpacing(4);
        QLabel *caption = styledLabel(frame, 12, QFont::Normal, palette::error, false);
        caption->setText(l10n.t(QStringLiteral("Due")) + QStringLiteral(":"));
        QLabel *amount = styledLabel(frame, 12, QFont::DemiBold, palette::error, false);
        amount->setObjectName(QStringLiteral("expenseRowDue"));
        // The amount is laid out left to right even when the rest of the row is mirrored for a
        // right-to-left language.
        amount->setLayoutDirection(Qt::LeftToRight);
        amount->setText(expenseMoneyText(due));
        dueRow->addWidget(caption);
        dueRow->addWidget(amount);
        dueRow->addStretch(1);
        middle->addLayout(dueRow);
    }
    // The stretch gives the spare width to the title column and keeps the total and the chip at
    // the row's far end.
    layout->addLayout(middle, 1);

    auto *trailing = new QVBoxLayout();
    trailing->setSpacing(4);
    QLabel *total = styledLabel(frame, 15, QFont::Bold, palette::onSurface, false);
    total->setObjectName(QStringLiteral("expenseRowTotal"));
    total->setLayoutDirection(Qt::LeftToRight);
    total->setText(expenseMoneyText(jsonFind(row, "total")));
    trailing->addWidget(total, 0, Qt::AlignRight);
    auto *chip = new StatusChip(expensePayStatusLabel(row, l10n), colour, frame);
    trailing->addWidget(chip, 0, Qt::AlignRight);
    layout->addLayout(trailing);
    return frame;
}

QWidget *outstandingBannerWidget(const OutstandingBanner &banner, const AppLocalizations &l10n, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("expenseOutstanding"));
    // The rule names the object because QLabel is itself a QFrame: a plain QFrame rule would draw
    // the border and background round the icon and both labels too.
    frame->setStyleSheet(QStringLiteral("QFrame#expenseOutstanding { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(cssRgba(withAlpha(palette::error, 0.06)), cssRgba(withAlpha(palette::error, 0.25))));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(10);
    layout->addWidget(iconLabel(appIcon(QStringLiteral("error"), palette::error), 22, frame));
    QLabel *caption = styledLabel(frame, 14, QFont::DemiBold, palette::error);
    caption->setObjectName(QStringLiteral("expenseOutstandingCaption"));
    caption->setText(l10n.t(banner.captionKey));
    layout->addWidget(caption, 1);
    QLabel *value = styledLabel(frame, 17, QFont::Black, palette::error, false);
    value->setObjectName(QStringLiteral("expenseOutstandingValue"));
    value->setLayoutDirection(Qt::LeftToRight);
    value->setText(banner.value);
    layout->addWidget(value);
    return frame;
}

} // namespace

// Builds the widgets first and subscribes last, because the callbacks reach render() and
// retranslate(), which use the chips, the body, the pager and the Add button.
ExpensesScreen::ExpensesScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("expensesScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QWidget(this);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(12, 12, 12, 6);
    topLayout->setSpacing(8);
    search_ = new QLineEdit(top);
    search_->setObjectName(QStringLiteral("expenseSearch"));
    search_->setMinimumHeight(kTouchTarget);
    search_->addAction(appIcon(QStringLiteral("search"), palette::mutedText), QLineEdit::LeadingPosition);
    // The search goes out on Enter, not on each keystroke. Text typed but not entered is not part
    // of query_, so a chip tapped meanwhile still uses the earlier search. The page returns to 1
    // because a page number of the old results may not exist in the new ones.
    connect(search_, &QLineEdit::returnPressed, this, [this]() {
        ExpenseQuery next = query_;
        next.search = search_->text().trimmed();
        next.page = 1;
        setQuery(next);
    });
    topLayout->addWidget(search_);

    auto *chipScroll = new QScrollArea(top);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFixedHeight(46);
    auto *chipRow = new QWidget(chipScroll);
    auto *chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(8);
    // No status stands for the unfiltered list. retranslate() pairs these entries with its labels
    // by position (index 2 is partially_paid and "Partially paid"), so both lists must keep the
    // same order and length.
    const std::vector<std::pair<std::optional<QString>, QString>> filters = {
        {std::nullopt, QStringLiteral("all")},
        {QStringLiteral("unpaid"), QStringLiteral("unpaid")},
        {QStringLiteral("partially_paid"), QStringLiteral("partially_paid")},
        {QStringLiteral("paid"), QStringLiteral("paid")}};
    for (const auto &[status, name] : filters) {
        auto *chip = new QPushButton(chipRow);
        chip->setObjectName(QStringLiteral("expenseFilter_") + name);
        chip->setMinimumHeight(38 + 2 * kFocusRingRoom);
        // The click handler outlives `filters`, so it keeps its own copy of the status instead of
        // the loop's reference.
        const std::optional<QString> value = status;
        connect(chip, &QPushButton::clicked, this, [this, value]() {
            ExpenseQuery next = query_;
            next.status = value;
            next.page = 1;
            setQuery(next);
        });
        chipLayout->addWidget(chip);
        chips_.emplace_back(status, chip);
    }
    chipLayout->addStretch(1);
    chipScroll->setWidget(chipRow);
    topLayout->addWidget(chipScroll);
    layout->addWidget(top);

    body_ = new QStackedWidget(this);
    loading_ = expenseSpinnerPane(body_);
    loading_->setObjectName(QStringLiteral("expensesLoading"));
    body_->addWidget(loading_);
    error_ = new OnlineErrorPane(QString::fromUtf8(kExpensesOfflineMessage), body_);
    // query_ is read when the signal arrives, so Retry concerns the query in force at that moment
    // and not the one at construction. Pull to refresh and the two hooks on "expenses/" below work
    // the same way.
    connect(error_, &OnlineErrorPane::retryRequested, this, [this]() { container_.invalidate(expensesPageProvider(query_)); });
    body_->addWidget(error_);
    scroll_ = verticalScrollArea(body_);
    // The scroll area takes no focus itself, so Tab does not stop on it between the chips and the
    // rows.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setObjectName(QStringLiteral("expensesList"));
    installPullToRefresh(scroll_, [this]() { container_.invalidate(expensesPageProvider(query_)); });
    // A payment that may still land shows once it has, when the list is back in front.
    readAgainWhenShownWhileLeftOpen(container_, this, QStringLiteral("expenses/"), [this]() { container_.invalidate(expensesPageProvider(query_)); });
    readAgainWhenLanded(container_, this, QStringLiteral("expenses/"), [this]() { container_.invalidate(expensesPageProvider(query_)); });
    body_->addWidget(scroll_);
    layout->addWidget(body_, 1);

    pager_ = new Pager(this);
    connect(pager_, &Pager::previousRequested, this, [this]() {
        ExpenseQuery next = query_;
        // Counts from the page the pager shows, which render() takes from the answer and not from
        // query_. The lower bound is 1: from page 1, max(1, 0) stays at 1.
        next.page = std::max<qint64>(1, pager_->page() - 1);
        setQuery(next);
    });
    connect(pager_, &Pager::nextRequested, this, [this]() {
        ExpenseQuery next = query_;
        next.page = pager_->page() + 1;
        setQuery(next);
    });
    layout->addWidget(pager_);

    // Left out of the layout so that it can float over the list; placeAddButton() sets its
    // position. Being created after body_, it is stacked above it.
    add_ = filledButton(palette::primary, this);
    add_->setObjectName(QStringLiteral("addExpense"));
    add_->setIcon(appIcon(QStringLiteral("add"), Qt::white));
    add_->setMinimumHeight(52);
    connect(add_, &QPushButton::clicked, this, &ExpensesScreen::addExpense);

    // The callback ignores its value because render() reads the permissions itself; the Add button
    // then appears or goes without the page being asked for again.
    container_.listen(userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    watchPage();
}

// The one place where query_ changes, so the subscription and the query cannot drift apart.
void ExpensesScreen::setQuery(ExpenseQuery query)
{
    query_ = std::move(query);
    watchPage();
}

// Cancels the old subscription before taking the new one, so that an answer to an earlier query no
// longer triggers render(). The closing render() shows at once what the provider holds for the new
// query, or the spinner when it holds neither rows nor an error.
void ExpensesScreen::watchPage()
{
    pageWatch_.cancel();
    pageWatch_ = container_.listen(expensesPageProvider(query_), this, [this](const AsyncValue<Page> &) { render(); });
    render();
}

// The rows are translated too: render() reaches renderRows(), which sees that the language differs
// from shownLanguage_ and builds them anew.
void ExpensesScreen::retranslate(const AppLocalizations &l10n)
{
    search_->setPlaceholderText(l10n.t(QStringLiteral("Search")) + QStringLiteral(" — ") + l10n.t(QStringLiteral("Expenses"))
                                + QChar(0x2026));
    const char *labels[] = {"All", "Unpaid", "Partially paid", "Paid"};
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        chips_[i].second->setText(l10n.t(QString::fromLatin1(labels[i])));
    }
    add_->setText(l10n.t(QStringLiteral("Add expense")));
    // No layout sizes this button, so it must be fitted to the new text here, before render()
    // places it.
    add_->adjustSize();
    render();
}

void ExpensesScreen::render()
{
    for (const auto &[status, chip] : chips_) {
        // Two empty optionals compare equal, which is what selects the "All" chip when query_ has
        // no status.
        const bool selected = status == query_.status;
        chip->setProperty("selected", selected);
        setRingApartSheet(chip, QStringLiteral("padding: 0 14px; border-radius: 19px; border: 1px solid %1; background: %2;"
                                               " color: %3; font-weight: 600;")
                                    .arg(selected ? palette::primary.name() : palette::chipBorder.name(),
                                         selected ? cssRgba(withAlpha(palette::primary, 0.14)) : QStringLiteral("white"),
                                         selected ? palette::primary.name() : palette::onSurface.name()));
    }

    const AsyncValue<Page> value = container_.read(expensesPageProvider(query_));
    // The order of the tests matters: an error wins over rows the value may still carry, and the
    // spinner is left for a value with neither.
    if (value.hasError()) {
        error_->setError(value.errorPtr());
        body_->setCurrentWidget(error_);
    } else if (const Page *page = value.valueOrNull()) {
        renderRows(*page);
        body_->setCurrentWidget(scroll_);
    } else {
        body_->setCurrentWidget(loading_);
    }
    // Follows the same choice as the body, so the pager is hidden beside the error pane and the
    // spinner.
    const Page *page = value.hasError() ? nullptr : value.valueOrNull();
    if (page) {
        pager_->setPage(int(page->page), int(page->lastPage));
    } else {
        pager_->hide();
    }

    const bool mayCreate = allowed(currentPermissions(container_.read(userPermissionsProvider)), QStringLiteral("expenses"),
                                   QStringLiteral("create"));
    add_->setVisible(mayCreate);
    // Comes last because the position depends on whether the pager is visible, which was settled
    // above.
    placeAddButton();
}

// Builds a whole new list widget and swaps it in; existing rows are not updated in place.
void ExpensesScreen::renderRows(const Page &page)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // The same page in the same language keeps its widgets, so a render() caused by a permission
    // change, for example, does not take away the row that has the focus.
    if (list_ && shownPage_ == page && shownLanguage_ == l10n.lang()) {
        return;
    }
    shownPage_ = page;
    shownLanguage_ = l10n.lang();
    auto *list = new QWidget(scroll_);
    list->setObjectName(QStringLiteral("expensesRows"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (page.items.empty()) {
        column->addSpacing(100);
        column->addWidget(iconLabel(appIcon(QStringLiteral("payments"), palette::emptyIcon), 48, list), 0, Qt::AlignHCenter);
        QLabel *empty = styledLabel(list, 15, QFont::Normal, palette::mutedText);
        empty->setObjectName(QStringLiteral("expensesEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        // With a search or a status in force, an empty page means that nothing matched, not that
        // no expense exists.
        const bool filtered = !query_.search.isEmpty() || query_.status.has_value();
        empty->setText(l10n.t(filtered ? QStringLiteral("No expenses found") : QStringLiteral("No expenses yet")));
        column->addWidget(empty);
    } else {
        if (const std::optional<OutstandingBanner> banner = outstandingBanner(page.items, page.lastPage)) {
            auto *holder = new QWidget(list);
            auto *holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(12, 8, 12, 8);
            holderLayout->addWidget(outstandingBannerWidget(*banner, l10n, holder));
            column->addWidget(holder);
            column->addWidget(divider(list));
        }
        std::vector<QWidget *> rows;
        bool first = true;
        for (const Json &row : page.items) {
            if (!first) {
                column->addWidget(divider(list));
            }
            first = false;
            // The handler holds its own copy of the row, since `page` refers to a value that is
            // gone once render() returns, long before a tap.
            rows.push_back(expenseRowWidget(row, l10n, [this, row]() { openExpense(row); }, list));
            column->addWidget(rows.back());
        }
        // Tab goes from the filters through the rows, then to the Add button.
        chainTabOrder(chips_.back().second, rows);
        // Room for the floating button over the last row.
        column->addSpacing(72);
    }
    column->addStretch(1);
    replaceScrollContent(scroll_, list);
    list_ = list;
    // A second chance for the keyboard: if the list is built anew after the detail page closed,
    // the row looked for is a new widget.
    if (returnTo_) {
        // The new rows are shown once the event loop turns.
        QTimer::singleShot(0, this, [this]() { returnToExpense(); });
    }
}

void ExpensesScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a window restored after being
    // minimised, and is no return from a page.
    if (!event->spontaneous() && returnTo_) {
        // After the closing page has handed the keyboard back (to the row, or to the search
        // when the row was made anew).
        QTimer::singleShot(0, this, [this]() { returnToExpense(); });
    }
}

// Runs from a timer, so things may have changed since it was set. While the screen is hidden or
// has no list, returnTo_ is kept for a later call. It is also kept when the row is missing or
// cannot take the focus, so the next rebuild or show tries again.
void ExpensesScreen::returnToExpense()
{
    if (!returnTo_ || !isVisible() || !list_) {
        return;
    }
    // Only a keyboard the closing page handed to the search (or left nowhere) moves; one the
    // user put elsewhere stays.
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused != search_ && focused != this && !list_->isAncestorOf(focused)) {
        // The user has moved on, so the pending return is dropped; otherwise a later rebuild of
        // the rows could still pull the keyboard away.
        returnTo_.reset();
        return;
    }
    auto *row = list_->findChild<QWidget *>(QStringLiteral("expenseRow_%1").arg(*returnTo_));
    if (row && FocusKeeper::canTakeFocus(row)) {
        returnTo_.reset();
        row->setFocus(Qt::TabFocusReason);
        // setFocus() does not scroll by itself, so the row is brought into view here, with a
        // vertical margin of 8 pixels.
        scroll_->ensureWidgetVisible(row, 0, 8);
    }
}

void ExpensesScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void ExpensesScreen::placeAddButton()
{
    // The lower limit is the pager's top edge while the pager is visible, else the bottom of the
    // screen, which keeps the button off the pager's arrows.
    placeFloatingButton(add_, pager_->isVisible() ? pager_->y() : height());
}

// A row whose id is absent or not a whole number opens nothing, and an earlier returnTo_ stays as
// it was.
void ExpensesScreen::openExpense(const Json &row)
{
    const Json *idValue = jsonValue(row, "id");
    const std::optional<qint64> id = idValue ? jsonWhole(*idValue) : std::nullopt;
    if (!id) {
        return;
    }
    // Set before the page is pushed, so that it is in place whenever this screen is next shown.
    returnTo_ = *id;
    pushExpensePage(container_, new ExpenseDetailScreen(container_, *id, row), this);
}

void ExpensesScreen::addExpense()
{
    // Without this, closing the form could send the keyboard to the row of an expense opened
    // earlier.
    returnTo_.reset();
    pushExpensePage(container_, new ExpenseFormScreen(container_), this);
}

} // namespace corvane
