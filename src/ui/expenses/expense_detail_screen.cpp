/*
 * Shows one expense with its facts and payments, and takes a further payment for it in a dialog.
 * The screen may open with a row handed to it, which stands in until a load brings the full
 * record; render() then builds the page anew from the record and the load's state. The payment
 * button opens the dialog on a copy of the record. The dialog checks the input and hands the
 * request to its base frame, and the outcome comes back through the callbacks in askPayment(),
 * which show the returned record or load again.
 */
#include "ui/expenses/expense_detail_screen.h"

#include "core/task.h"
#include "data/remote/record_landings.h"
#include "data/expenses/expenses.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_field_error.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/format/number_text.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/online_error_pane.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/pull_to_refresh.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/status_chip.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int kExpenseFactLabelWidth = 130;
constexpr int kExpensePaymentDialogWidth = 380;
constexpr int kExpensePaymentBadgeSize = 28;

// An amount's label: written left to right in every language.
QLabel *expenseAmountLabel(QWidget *parent, int pixelSize, int weight, const QColor &colour, const QString &text)
{
    QLabel *label = styledLabel(parent, pixelSize, weight, colour, false);
    // At the start of the page's line (beside its caption), before the label turns left to right.
    alignToLineStart(label);
    label->setLayoutDirection(Qt::LeftToRight);
    label->setText(text);
    return label;
}

// Reads the name out of a nested map such as the record's category. A missing entry or a plain
// value gives the empty text, which the callers leave out of the page.
QString expenseNameOf(const Json &record, const char *key)
{
    const Json *map = jsonFind(record, key);
    return map && map->is_object() ? jsonTextOf(*map, "name") : QString();
}

QFrame *expenseCard(const QString &objectName, QWidget *parent)
{
    auto *card = new QFrame(parent);
    // The style sheet selects by object name because QLabel is a QFrame too: a bare QFrame rule
    // would draw the border round each label inside the card.
    card->setObjectName(objectName);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                            .arg(objectName, palette::divider.name()));
    return card;
}

} // namespace

// --- ExpenseDetailScreen -----------------------------------------------------------------------

ExpenseDetailScreen::ExpenseDetailScreen(ProviderContainer &container, qint64 id, std::optional<Json> row, QWidget *parent)
    : ExpensePage(container, QStringLiteral("expenseDetailScreen"), parent), id_(id), record_(std::move(row))
{
    // From here on a set record_ is a JSON object, which the builders rely on when they look up
    // keys.
    if (record_ && !record_->is_object()) {
        record_.reset();
    }
    connect(errorPane_, &OnlineErrorPane::retryRequested, this, &ExpenseDetailScreen::reload);
    scroll_ = verticalScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("expenseDetailBody"));
    installPullToRefresh(scroll_, [this]() { reload(); });
    body_->addWidget(scroll_);

    auto *footer = new QWidget(this);
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 8, 16, 12);
    pay_ = filledButton(palette::primary, footer);
    pay_->setObjectName(QStringLiteral("recordExpensePayment"));
    pay_->setIcon(appIcon(QStringLiteral("point_of_sale"), Qt::white));
    pay_->setMinimumHeight(52);
    connect(pay_, &QPushButton::clicked, this, &ExpenseDetailScreen::recordPayment);
    footerLayout->addWidget(pay_);
    pageLayout_->addWidget(footer);

    // Whether the payment button shows depends on the permissions, so a change in them has to
    // render the page again.
    container_.listen(userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
    // A payment that may still land shows once it has, when the page is back in front.
    readAgainWhenShownWhileLeftOpen(container_, this, QStringLiteral("expenses/"), [this]() { reload(); });
    readAgainWhenLanded(container_, this, QStringLiteral("expenses/%1").arg(id_), [this]() { reload(); });
    // Comes last because load() renders before it sends its request, and render() uses the scroll
    // area and the payment button made above.
    reload();
}

void ExpenseDetailScreen::reload()
{
    runDetached(load(QPointer<ExpenseDetailScreen>(this)), QStringLiteral("expense-detail"));
}

// Takes the screen as a QPointer because it can be destroyed while the request is under way. After
// the co_await, self must be tested again before a member is touched.
QCoro::Task<> ExpenseDetailScreen::load(QPointer<ExpenseDetailScreen> self)
{
    if (!self) {
        co_return;
    }
    // The state is rendered before the request goes out: without a record the page shows a
    // spinner, with one it stays readable and at most its payments section shows that it is
    // loading.
    self->loading_ = true;
    self->loadError_ = nullptr;
    self->render();
    // A local of the coroutine, so that the request does not reach through the screen for it after
    // the wait.
    const ExpensesApi api = self->container_.read(expensesApiProvider);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        auto reading = api.show(Json(self->id_));
        answer = co_await std::move(reading);
    } catch (...) {
        // The failure is kept rather than handled here, so that one test of self after the try
        // covers both outcomes.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    self->loading_ = false;
    // A failed load leaves record_ and paymentsKnown_ as they were. A page that already shows an
    // expense goes on showing it, and the error pane comes up only when there is no record at all.
    if (answer) {
        self->record_ = std::move(answer);
        self->paymentsKnown_ = true;
    } else {
        self->loadError_ = failure;
    }
    self->render();
}

// While no permission set is at hand the answer is yes, so the button is not held back by that.
// Once there is one, either of the two permissions is enough.
bool ExpenseDetailScreen::mayRecordPayment() const
{
    const PermissionSet permissions = currentPermissions(container_.read(userPermissionsProvider));
    if (!permissions) {
        return true;
    }
    return permissions->contains(QStringLiteral("admin.expenses.receive_payment"))
           || permissions->contains(QStringLiteral("admin.expenses.approve"));
}

// Rebuilds the page from the members and can be called at any point after the constructor has made
// the widgets. Widgets inside the content do not survive it, so nothing may hold on to them; what
// must last, such as the scroll offset and the keyboard focus, is carried over by hand.
void ExpenseDetailScreen::render()
{
    // Where the keyboard goes when what had it goes (the Record payment button once nothing is
    // due, a payment's row made anew): the row at the same place of the payments, else Record
    // payment, else the first control of the page's body; never on to the bar's Back.
    keeper_.park(this, {pay_, body_});
    // A scope guard, so that it runs on the early return as well and only after the button has
    // been shown or hidden: whether a control can take the focus has to be judged on the finished
    // page.
    const auto refocus = qScopeGuard([this] {
        QList<QWidget *> fallbacks{pay_};
        if (QWidget *shown = body_->currentWidget()) {
            for (QWidget *control : shown->findChildren<QWidget *>()) {
                if ((control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && FocusKeeper::canTakeFocus(control)) {
                    fallbacks.append(control);
                    break;
                }
            }
        }
        keeper_.restore(fallbacks);
    });
    const AppLocalizations l10n = AppLocalizations::of(container_);
    title_->setText(record_ ? expenseTitleOf(*record_) : l10n.t(QStringLiteral("Expense")));
    pay_->setText(l10n.t(QStringLiteral("Record payment")));
    // Without a record there is no amount due to pay, so the button goes along with the content.
    if (!record_) {
        if (loading_) {
            showSpinner();
        } else {
            showError(loadError_);
        }
        pay_->hide();
        return;
    }
    // Has to be read before the old content is replaced. On the first render the scroll area has
    // no widget yet and the offset is 0.
    const int scrolled = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
    auto *content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("expenseDetailContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildHeader(*record_, l10n, content));
    column->addWidget(buildFacts(*record_, l10n, content));
    column->addWidget(buildPayments(*record_, l10n, content));
    column->addStretch(1);
    replaceScrollContent(scroll_, content);
    scroll_->verticalScrollBar()->setValue(scrolled);
    showContent(scroll_);
    // With a total of 500 and 500 paid, the amount due is 0 and the button goes, whatever the
    // permissions say.
    pay_->setVisible(mayRecordPayment() && expenseAmountOf(jsonFind(*record_, "due_amount")) > 0);
}

// The payment status always has its chip; the record's own status gets a second one only if it
// carries a label.
QWidget *ExpenseDetailScreen::buildHeader(const Json &record, const AppLocalizations &l10n, QWidget *parent) const
{
    QFrame *card = expenseCard(QStringLiteral("expenseHeader"), parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *chips = new QHBoxLayout();
    chips->setSpacing(8);
    chips->addWidget(new StatusChip(expensePayStatusLabel(record, l10n), expensePayStatusColour(record), card));
    const QString statusLabel = jsonTextOf(record, "status_label");
    if (!statusLabel.isEmpty()) {
        chips->addWidget(new StatusChip(statusLabel, palette::secondary, card));
    }
    chips->addStretch(1);
    layout->addLayout(chips);
    QLabel *total = expenseAmountLabel(card, 28, QFont::Black, palette::onSurface, expenseMoneyText(jsonFind(record, "total")));
    total->setObjectName(QStringLiteral("expenseHeaderTotal"));
    layout->addWidget(total);
    auto *stats = new QHBoxLayout();
    // Adds one caption with its amount below it to `stats`. The equal stretch gives Paid and Due
    // the same share of the width, however long their figures are.
    const auto stat = [&](const QString &objectName, const char *caption, const QString &value, const QColor &colour) {
        auto *box = new QVBoxLayout();
        box->setSpacing(2);
        QLabel *label = styledLabel(card, 12, QFont::Normal, palette::mutedText);
        label->setText(l10n.t(QString::fromLatin1(caption)));
        alignToLineStart(label);
        QLabel *amount = expenseAmountLabel(card, 16, QFont::Bold, colour, value);
        amount->setObjectName(objectName);
        box->addWidget(label);
        box->addWidget(amount);
        stats->addLayout(box, 1);
    };
    const Json *due = jsonFind(record, "due_amount");
    stat(QStringLiteral("expensePaid"), "Paid", expenseMoneyText(jsonFind(record, "paid_amount")), palette::success);
    // The colour follows the number and not the text: red while something is due, green from 0
    // down.
    stat(QStringLiteral("expenseDue"), "Due", expenseMoneyText(due), expenseAmountOf(due) > 0 ? palette::error : palette::success);
    layout->addLayout(stats);
    return card;
}

// Collects caption and value pairs first and lays them out afterwards, so a new fact needs just
// one more entry. The order of the entries is the order on the page.
QWidget *ExpenseDetailScreen::buildFacts(const Json &record, const AppLocalizations &l10n, QWidget *parent) const
{
    QFrame *card = expenseCard(QStringLiteral("expenseFacts"), parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(0);
    std::vector<std::pair<const char *, QString>> facts;
    facts.emplace_back("Amount", expenseMoneyText(jsonFind(record, "amount")));
    // A tax of 0 is left out by its number, since the loop below drops only empty texts.
    if (expenseAmountOf(jsonFind(record, "tax_amount")) > 0) {
        facts.emplace_back("Tax amount", expenseMoneyText(jsonFind(record, "tax_amount")));
    }
    facts.emplace_back("Category", expenseNameOf(record, "category"));
    facts.emplace_back("Supplier", expenseNameOf(record, "supplier"));
    facts.emplace_back("Branch", expenseNameOf(record, "branch"));
    facts.emplace_back("Expense date", jsonTextOf(record, "expense_date"));
    facts.emplace_back("Due date", jsonTextOf(record, "due_date"));
    facts.emplace_back("Payment method", jsonTextOf(record, "payment_method_label"));
    facts.emplace_back("Payment source",
                       expenseSourceLabel(jsonTextOf(record, "source"), jsonTextOf(record, "source_label"), l10n));
    facts.emplace_back("Reference", jsonTextOf(record, "reference"));
    facts.emplace_back("Notes", jsonTextOf(record, "notes"));
    facts.emplace_back("Approved by", expenseNameOf(record, "approved_by"));
    facts.emplace_back("Created", jsonTextOf(record, "created_at"));
    bool first = true;
    for (const auto &[label, value] : facts) {
        // Skipped before the divider is added, so that a fact without a value leaves no double
        // line and the first row shown has none above it.
        if (value.isEmpty()) {
            continue;
        }
        if (!first) {
            layout->addWidget(divider(card));
        }
        first = false;
        auto *row = new QHBoxLayout();
        row->setContentsMargins(0, 8, 0, 8);
        QLabel *caption = styledLabel(card, 12, QFont::Normal, palette::mutedText);
        caption->setFixedWidth(kExpenseFactLabelWidth);
        caption->setText(l10n.t(QString::fromLatin1(label)));
        QLabel *text = styledLabel(card, 14, QFont::Normal, palette::onSurface);
        // The untranslated caption is part of the object name, as in "expenseFact_Due date".
        // Rewording a caption therefore changes both the translation key and the name the row is
        // found by.
        text->setObjectName(QStringLiteral("expenseFact_") + QString::fromLatin1(label));
        text->setText(value);
        alignToLineStart(text);
        row->addWidget(caption, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    return card;
}

// Gives one of four views: loading, failed, empty or the list. Unlike the other builders it is not
// const, because its retry button is connected to reload().
QWidget *ExpenseDetailScreen::buildPayments(const Json &record, const AppLocalizations &l10n, QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("expensePayments"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    QLabel *heading = styledLabel(section, 16, QFont::Bold, palette::secondary);
    heading->setText(l10n.t(QStringLiteral("Payments")));
    layout->addWidget(heading);
    // A row handed to the constructor may come without its payments, so until they are known a
    // missing list must not be read as "none recorded" while the request is still running.
    if (!paymentsKnown_ && loading_) {
        auto *spinner = new BusySpinner(24, palette::primary, section);
        spinner->setObjectName(QStringLiteral("expensePaymentsLoading"));
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        return section;
    }
    // Only this section tells of the failure, as the header and facts can still be shown from the
    // row. Once payments are known, a later failed load keeps the list on the page instead.
    if (!paymentsKnown_ && loadError_) {
        QLabel *failed = styledLabel(section, 14, QFont::Normal, palette::mutedText);
        failed->setObjectName(QStringLiteral("expensePaymentsFailed"));
        failed->setText(l10n.t(QStringLiteral("Could not load payments")));
        layout->addWidget(failed);
        QPushButton *retry = textButton(palette::primary, section);
        retry->setObjectName(QStringLiteral("expensePaymentsRetry"));
        retry->setText(l10n.t(QStringLiteral("Retry")));
        connect(retry, &QPushButton::clicked, this, &ExpenseDetailScreen::reload);
        layout->addWidget(retry, 0, Qt::AlignLeft);
        return section;
    }
    const std::vector<Json> payments = jsonMaps(jsonFind(record, "payments"));
    if (payments.empty()) {
        QLabel *none = styledLabel(section, 14, QFont::Normal, palette::mutedText);
        none->setObjectName(QStringLiteral("expensePaymentsEmpty"));
        none->setText(l10n.t(QStringLiteral("No payments recorded yet")));
        layout->addWidget(none);
        return section;
    }
    QFrame *card = expenseCard(QStringLiteral("expensePaymentList"), section);
    auto *list = new QVBoxLayout(card);
    list->setContentsMargins(12, 4, 12, 4);
    list->setSpacing(0);
    bool first = true;
    for (const Json &payment : payments) {
        if (!first) {
            list->addWidget(divider(card));
        }
        first = false;
        auto *tile = new QWidget(card);
        tile->setObjectName(QStringLiteral("expensePaymentTile"));
        // A stop of the keyboard's walk through the page, with the ring of a focused row.
        tile->setFocusPolicy(Qt::StrongFocus);
        tile->setAttribute(Qt::WA_StyledBackground);
        // The border is there in both states and only its colour changes; if it appeared with the
        // focus, the tile's content would shift by 2 pixels.
        tile->setStyleSheet(QStringLiteral("QWidget#expensePaymentTile { border: 2px solid transparent; border-radius: 8px; }"
                                           " QWidget#expensePaymentTile:focus { border-color: %1; }")
                                .arg(palette::secondary.name()));
        // The tile takes the focus but has no text of its own, so a screen reader is given the
        // amount to read out.
        tile->setAccessibleName(expenseMoneyText(jsonFind(payment, "amount")));
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(6, 8, 6, 8);
        row->setSpacing(10);
        auto *badge = new QLabel(tile);
        badge->setFixedSize(kExpensePaymentBadgeSize, kExpensePaymentBadgeSize);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(appIcon(QStringLiteral("check"), palette::success).pixmap(16, 16));
        // A radius of half the size makes the badge a circle: 28 / 2 = 14.
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                 .arg(cssRgba(withAlpha(palette::success, 0.12)))
                                 .arg(kExpensePaymentBadgeSize / 2));
        row->addWidget(badge, 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout();
        lines->setSpacing(2);
        auto *firstLine = new QHBoxLayout();
        firstLine->setSpacing(8);
        QLabel *amount = expenseAmountLabel(tile, 14, QFont::Bold, palette::onSurface, expenseMoneyText(jsonFind(payment, "amount")));
        amount->setObjectName(QStringLiteral("expensePaymentAmount"));
        firstLine->addWidget(amount);
        const QString method = jsonTextOf(payment, "method_label");
        if (!method.isEmpty()) {
            QLabel *methodLabel = styledLabel(tile, 12, QFont::Normal, palette::mutedText, false);
            methodLabel->setText(method);
            firstLine->addWidget(methodLabel);
        }
        const QString source = jsonTextOf(payment, "source");
        // Both the raw source and the record's own label go in, and the raw source also picks the
        // icon. If no text comes out, the icon is left out too.
        const QString sourceText = expenseSourceLabel(source, jsonTextOf(payment, "source_label"), l10n);
        if (!sourceText.isEmpty()) {
            firstLine->addWidget(iconLabel(appIcon(expenseSourceIcon(source), palette::mutedText), 14, tile));
            QLabel *sourceLabel = styledLabel(tile, 12, QFont::Normal, palette::mutedText, false);
            sourceLabel->setText(sourceText);
            // With its size hint ignored, a long source name takes what room is left in the line
            // and does not force the tile wider.
            sourceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            firstLine->addWidget(sourceLabel, 1);
        } else {
            firstLine->addStretch(1);
        }
        lines->addLayout(firstLine);
        QStringList second;
        // Each part keeps its own order: a date beside an Arabic name or note is not turned
        // round.
        for (const QString &part : {jsonTextOf(payment, "paid_at"), expenseNameOf(payment, "created_by"), jsonTextOf(payment, "notes")}) {
            // Empty parts are dropped before joining, so the line never starts or ends with a
            // separator: a date and a note without a name read "date · note".
            if (!part.isEmpty()) {
                second << isolatedText(part);
            }
        }
        if (!second.isEmpty()) {
            QLabel *details = styledLabel(tile, 12, QFont::Normal, palette::mutedText);
            details->setText(second.join(QStringLiteral(" · ")));
            lines->addWidget(details);
        }
        row->addLayout(lines, 1);
        // The source and the date line beside the amount, in Arabic too.
        alignLabelsToReadingDirection(tile);
        list->addWidget(tile);
    }
    layout->addWidget(card);
    return section;
}

// asking_ stays set from just before the dialog is made until it has closed, so a second click
// cannot open another dialog for the same expense.
void ExpenseDetailScreen::recordPayment()
{
    if (!record_ || asking_) {
        return;
    }
    runDetached(askPayment(QPointer<ExpenseDetailScreen>(this)), QStringLiteral("expense-payment"));
}

QCoro::Task<> ExpenseDetailScreen::askPayment(QPointer<ExpenseDetailScreen> self)
{
    if (!self || !self->record_) {
        co_return;
    }
    self->asking_ = true;
    // Held as a plain pointer for the callbacks, which must not go through a screen that may be
    // gone. Each callback tests both the screen and the container's guard object before it uses
    // either.
    ProviderContainer *container = &self->container_;
    // The dialog takes the expense by value: a load that finishes while it is open changes the
    // page behind it, but not the amount due that it shows and checks against.
    auto *dialog = new RecordExpensePaymentDialog(*container, *self->record_, self);
    auto asking = runPaymentDialog(
        dialog,
        [self, container, containerAlive = QPointer<QObject>(container->guard())](Json record) {
            if (!self || !containerAlive) {
                return;
            }
            // The list of expenses would otherwise go on showing the figures from before this
            // payment.
            container->invalidate(expensesPageProvider);
            // An answer that holds the expense is shown straight away, without another request.
            // With any other answer the expense is read anew.
            if (record.is_object()) {
                // Must come before the move on the next line, which takes the payments out of
                // `record`.
                self->paymentsKnown_ = jsonFind(record, "payments") && jsonFind(record, "payments")->is_array();
                self->record_ = std::move(record);
                self->render();
            } else {
                self->reload();
            }
            showFloatingMessage(*container, AppLocalizations::of(*container).t(QStringLiteral("Payment recorded")),
                                palette::success);
        },
        [self, container, containerAlive = QPointer<QObject>(container->guard())]() {
            if (self && containerAlive) {
                container->invalidate(expensesPageProvider);
                self->reload();
            }
        });
    co_await std::move(asking);
    // The screen can have gone while the dialog was open, so self is tested before the flag is
    // reset.
    if (self) {
        self->asking_ = false;
    }
}

// --- RecordExpensePaymentDialog ----------------------------------------------------------------

RecordExpensePaymentDialog::RecordExpensePaymentDialog(ProviderContainer &container, Json expense, QWidget *parent)
    : PaymentDialogFrame(container, parent), container_(container), expense_(std::move(expense))
{
    setObjectName(QStringLiteral("recordExpensePaymentDialog"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // The 48 is made up of the 8 that the scroll area is wider than the form and the card's side
    // margins of 24 and 16: 380 + 8 + 40 = 428. A change to one of these has to be matched here.
    setCardMaximumSize(kExpensePaymentDialogWidth + 48, QWIDGETSIZE_MAX);
    QVBoxLayout *outer = cardLayout();
    outer->setContentsMargins(24, 20, 16, 14);
    outer->setSpacing(12);
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(l10n.t(QStringLiteral("Record payment")));
    outer->addWidget(title);

    // Made without a parent because the scroll area below takes it as its widget; renderErrors()
    // gets at it again through that scroll area.
    auto *form = new QWidget;
    form->setFixedWidth(kExpensePaymentDialogWidth);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);

    auto *dueRow = new QHBoxLayout();
    dueRow->setSpacing(4);
    QLabel *dueCaption = styledLabel(form, 14, QFont::Normal, palette::error, false);
    dueCaption->setText(l10n.t(QStringLiteral("Due")) + QStringLiteral(":"));
    QLabel *due = expenseAmountLabel(form, 14, QFont::Bold, palette::error, expenseMoneyText(jsonFind(expense_, "due_amount")));
    due->setObjectName(QStringLiteral("paymentDue"));
    dueRow->addWidget(dueCaption);
    dueRow->addWidget(due);
    dueRow->addStretch(1);
    column->addLayout(dueRow);

    QLabel *amountLabel = styledLabel(form, 13, QFont::DemiBold, palette::onSurface);
    amountLabel->setText(l10n.t(QStringLiteral("Amount")));
    column->addWidget(amountLabel);
    amount_ = new QLineEdit(form);
    amount_->setObjectName(QStringLiteral("paymentAmount"));
    amount_->setLayoutDirection(Qt::LeftToRight);
    // Its figures read left to right from the start of the line, as the fields under it: at the
    // right in Arabic.
    typeFromLineStart(amount_);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->setMinimumHeight(kTouchTarget);
    connect(amount_, &QLineEdit::returnPressed, this, &RecordExpensePaymentDialog::submit);
    column->addWidget(amount_);
    amountErrorLabel_ = styledLabel(form, 12, QFont::Normal, palette::error);
    amountErrorLabel_->setObjectName(QStringLiteral("paymentAmountError"));
    // The actions stay put when it shows.
    keepLineRoom(amountErrorLabel_, l10n.t(QStringLiteral("More than the amount due")));
    column->addWidget(amountErrorLabel_);

    sourceField_ = new PaymentSourceField(form);
    sourceField_->setOptions(expenseSourceOptions(nullptr, l10n));
    // source_ is what submit() reads. A choice clears the source's error at once, while an error
    // under the amount stays.
    connect(sourceField_, &PaymentSourceField::chosenChanged, this, [this](const QString &value) {
        source_ = value;
        sourceError_.reset();
        sourceField_->setChosen(source_);
        renderErrors();
    });
    column->addWidget(sourceField_);

    QLabel *methodLabel = styledLabel(form, 13, QFont::DemiBold, palette::onSurface);
    methodLabel->setText(l10n.t(QStringLiteral("Payment method")));
    column->addWidget(methodLabel);
    method_ = new QComboBox(form);
    method_->setObjectName(QStringLiteral("paymentMethod"));
    method_->setMinimumHeight(kTouchTarget);
    method_->setFocusPolicy(Qt::StrongFocus);
    // The first text is the translation key for what the user sees; the second is stored as the
    // item's data and is what submit() sends. Cash comes first and is therefore chosen from the
    // start.
    for (const auto &[label, value] : std::vector<std::pair<const char *, const char *>>{
             {"Cash", "cash"}, {"Card", "card"}, {"Bank transfer", "bank_transfer"}, {"Cheque", "cheque"}, {"Other", "other"}}) {
        method_->addItem(l10n.t(QString::fromLatin1(label)), QString::fromLatin1(value));
    }
    column->addWidget(method_);

    QLabel *notesLabel = styledLabel(form, 13, QFont::DemiBold, palette::onSurface);
    notesLabel->setText(l10n.t(QStringLiteral("Notes")) + QStringLiteral(" (") + l10n.t(QStringLiteral("optional")) + QLatin1Char(')'));
    column->addWidget(notesLabel);
    notes_ = new QLineEdit(form);
    notes_->setObjectName(QStringLiteral("paymentNotes"));
    notes_->setMinimumHeight(kTouchTarget);
    column->addWidget(notes_);
    errorLabel_ = styledLabel(form, 13, QFont::Normal, palette::error);
    errorLabel_->setObjectName(QStringLiteral("paymentError"));
    column->addWidget(errorLabel_);
    column->addStretch(1);
    // As high as the form: no empty band above the actions, and an error line has room.
    QScrollArea *scroll = contentHighScrollArea(form, card());
    scroll->setMinimumWidth(kExpensePaymentDialogWidth + 8);
    outer->addWidget(scroll, 1);

    QHBoxLayout *actions = paymentActions(l10n.t(QStringLiteral("Cancel")), l10n.t(QStringLiteral("Record payment")),
                                          [this] { submit(); });
    outer->addLayout(actions);
    // The chips exist only after setOptions() above. Without any, Tab goes from the amount
    // straight to the payment method.
    setTabOrder(amount_, sourceField_->chips().empty() ? method_ : sourceField_->chips().front());
    // Enter sends from the amount; no button of the dialog takes it as its default.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    form->setObjectName(QStringLiteral("paymentForm"));
    form->setStyleSheet(QStringLiteral("QWidget#paymentForm { background: white; }"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background: white;"));
    // Has to be set before renderErrors(), which measures the form through it.
    formScroll_ = scroll;
    renderErrors();
}

// The amount takes the focus after the base class has had its turn, so that the user can type
// straight away.
void RecordExpensePaymentDialog::showEvent(QShowEvent *event)
{
    PaymentDialogFrame::showEvent(event);
    amount_->setFocus(Qt::PopupFocusReason);
}

// Reached from Enter in the amount field and from the dialog's action button. It checks the input,
// builds the request body and passes it on; the result does not come back here but through the
// callbacks and paymentFailed().
void RecordExpensePaymentDialog::submit()
{
    // A second Enter or click while a request is under way would otherwise record the payment
    // twice.
    if (isSaving()) {
        return;
    }
    const std::optional<double> amount = parseFiniteNumber(amount_->text());
    const double due = expenseAmountOf(jsonFind(expense_, "due_amount"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    amountError_.reset();
    // With 120 due, 150 is more than the amount due and 120 passes; an empty field, 0 and -5 are
    // not valid amounts. The upper limit applies only while the amount due is above 0.
    if (!amount || *amount <= 0) {
        amountError_ = l10n.t(QStringLiteral("Enter a valid amount"));
    } else if (due > 0 && *amount > due) {
        amountError_ = l10n.t(QStringLiteral("More than the amount due"));
    }
    sourceError_.reset();
    if (!source_) {
        sourceError_ = l10n.t(QStringLiteral("Choose the payment source"));
    }
    // Tested after both checks have run, so that the user sees a wrong amount and a missing source
    // together.
    if (amountError_ || sourceError_) {
        renderErrors();
        focusFirstError();
        return;
    }
    // Takes away the message of an earlier failed attempt before the new one starts.
    error_.reset();
    renderErrors();

    Json body = Json::object();
    body["amount"] = expenseNumberJson(*amount);
    const QString method = method_->currentData().toString();
    // Falls back to cash if the chosen item carries no data, so the body always names a method.
    body["method"] = (method.isEmpty() ? QStringLiteral("cash") : method).toStdString();
    body["source"] = source_->toStdString();
    const QString notes = notes_->text().trimmed();
    // Notes of nothing but spaces count as none, and the key is then left out instead of sent
    // empty.
    if (!notes.isEmpty()) {
        body["notes"] = notes.toStdString();
    }
    const ExpensesApi api = container_.read(expensesApiProvider);
    const Json id = expense_.value("id", Json());
    // The path, such as "expenses/42", has the same form as the one the detail screen gives to
    // readAgainWhenLanded(), so the two must change together. The calls capture the API, id and
    // body by value, as they may run after submit() has returned.
    sendPayment(Write{QStringLiteral("expenses/") + jsonText(id), body, [api, id, body]() { return api.recordPayment(id, body); },
                      [api, id]() { return api.show(id); }, QStringLiteral("payments"),
                      [](const Json &record) { return expenseAmountOf(jsonFind(record, "due_amount")); }});
}

// Locks the inputs while a request runs, so that the form goes on showing what was sent, and frees
// them again when it ends.
void RecordExpensePaymentDialog::savingChanged(bool saving)
{
    for (QWidget *input : std::initializer_list<QWidget *>{amount_, method_, notes_}) {
        input->setEnabled(!saving);
    }
    showActionsSaving(saving);
    sourceField_->setEnabledChoice(!saving);
}

// Either `told` holds a finished text, which is shown as it is, or the failure is sorted into
// messages here. In the second case `failure` must not be null, because rethrowing a null
// exception pointer is undefined.
void RecordExpensePaymentDialog::paymentFailed(std::exception_ptr failure, std::optional<QString> told)
{
    amountError_.reset();
    sourceError_.reset();
    error_ = std::move(told);
    if (error_) {
        renderErrors();
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        // Messages that belong to the amount or the source go under their field. The general line
        // is used only if neither field has one, so the same failure is not told twice.
        amountError_ = apiFieldError(e, "amount");
        sourceError_ = apiFieldError(e, "source");
        if (!amountError_ && !sourceError_) {
            error_ = cloudFailureText(failure);
        }
    } catch (...) {
        error_ = cloudFailureText(failure);
    }
    renderErrors();
    // Does nothing after a general failure, as neither field is in error then.
    focusFirstError();
}

// The amount goes before the source, in the order of the form. For the source the focus goes to
// its first chip, and if there are no chips it stays where it is.
void RecordExpensePaymentDialog::focusFirstError()
{
    // The keyboard goes to the first field in error, where the user mends it.
    QWidget *field = nullptr;
    if (amountError_) {
        field = amount_;
    } else if (sourceError_ && !sourceField_->chips().empty()) {
        field = sourceField_->chips().front();
    }
    // A disabled field cannot take the focus, and the amount is disabled while a request runs.
    if (field && field->isEnabled()) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

// Brings the labels in line with amountError_, sourceError_ and error_, so it has to be called
// after a change to one of them. It also measures the form again, because a message that appears
// or goes changes its height.
void RecordExpensePaymentDialog::renderErrors()
{
    amountErrorLabel_->setText(amountError_.value_or(QString()));
    amountErrorLabel_->setVisible(amountError_.has_value());
    sourceField_->setError(sourceError_);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    // The whole form shows while it fits the window; beyond that it scrolls.
    constexpr int kPaymentFormMaxHeight = 560;
    // Its height at its own width: its size hint is taller (the wrapped lines at a narrower
    // width) and left an empty band above the actions.
    QWidget *form = formScroll_->widget();
    // Brings the form to its current size first, since the height below is worked out from its
    // width.
    form->adjustSize();
    const int needed = form->hasHeightForWidth() ? form->heightForWidth(form->width()) : form->sizeHint().height();
    // A form 480 high gets all of its 480; one 700 high gets 560 and scrolls for the rest.
    formScroll_->setMinimumHeight(std::min(needed, kPaymentFormMaxHeight));
}

} // namespace corvane
