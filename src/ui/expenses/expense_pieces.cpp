/*
 * Turns expense JSON from the cloud into the texts, colours, icons and choices that the expense
 * screens show, and builds the payment source chooser and the frame those pages share. The chooser
 * holds its state in fields: each setter stores one value and calls render(), which restyles the
 * chips and refreshes the texts below them. A click on a chip only emits chosenChanged, so the
 * owner has to answer with setChosen before the selection moves. The page frame stacks a spinner,
 * an error pane and the page's content under one bar, and its back button and keys go through the
 * virtual requestLeave(), which by default ends in closePage().
 */
#include "ui/expenses/expense_pieces.h"

#include "ui/admin/resource_pages.h"

#include "data/expenses/expenses.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/theme/focus_ring.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int kSourceChipIconSize = 18;
constexpr int kSourceExplanationIconSize = 16;

// The currency of a money value: its `currency`, else the one its `formatted` shows.
QString expenseCurrencyOf(const Json &money)
{
    const QString code = jsonTextOf(money, "currency").trimmed();
    if (!code.isEmpty()) {
        return code;
    }
    return MoneyStyle::of(jsonOptString(money, "formatted"), QString()).currency();
}

} // namespace

QString expenseClientMoney(double sum, const Json *money)
{
    const Json format = money && money->is_object() ? *money : Json::object();
    int precision = 2;
    if (const Json *given = jsonValue(format, "precision")) {
        if (const std::optional<double> number = jsonNumber(*given)) {
            precision = int(std::clamp(*number, 0.0, double(kMaxMoneyPrecision)));
        }
    }
    return formatTillSum(sum, precision, jsonOptString(format, "formatted"), jsonTextOf(format, "currency"));
}

Json expenseNumberJson(double value)
{
    constexpr double kLargestExactWhole = 9007199254740992.0; // 2^53
    // The size limit keeps the cast within the range of qint64 and infinity out of it, since
    // infinity equals its own trunc. NaN equals nothing, so it falls through to the double as
    // well.
    if (std::trunc(value) == value && std::abs(value) < kLargestExactWhole) {
        return Json(static_cast<qint64>(value));
    }
    return Json(value);
}

// The first non-empty text wins: the category's name, then the reference, then the id, so an
// expense with neither of the first two and the id 42 is titled "#42".
QString expenseTitleOf(const Json &expense)
{
    const Json *category = jsonFind(expense, "category");
    const QString name = category ? jsonTextOf(*category, "name") : QString();
    if (!name.isEmpty()) {
        return name;
    }
    const QString reference = jsonTextOf(expense, "reference");
    if (!reference.isEmpty()) {
        return reference;
    }
    return QLatin1Char('#') + jsonTextOf(expense, "id");
}

// The label sent with the expense wins over the texts here. Without one, a missing or unknown
// payment_status reads as "Unpaid", the same fallback the colour below uses.
QString expensePayStatusLabel(const Json &expense, const AppLocalizations &l10n)
{
    const QString label = jsonTextOf(expense, "payment_status_label");
    if (!label.isEmpty()) {
        return label;
    }
    const QString status = jsonTextOf(expense, "payment_status");
    if (status == QLatin1String("paid")) {
        return l10n.t(QStringLiteral("Paid"));
    }
    if (status == QLatin1String("partially_paid")) {
        return l10n.t(QStringLiteral("Partially paid"));
    }
    return l10n.t(QStringLiteral("Unpaid"));
}

// Goes by payment_status alone, so a label sent by the cloud has no influence on the colour.
QColor expensePayStatusColour(const Json &expense)
{
    const QString status = jsonTextOf(expense, "payment_status");
    if (status == QLatin1String("paid")) {
        return palette::success;
    }
    if (status == QLatin1String("partially_paid")) {
        return palette::warningAccent;
    }
    return palette::error;
}

// Adds up the positive due amounts of the given rows. Dues of 10.5, 0 and 4.5 in one currency give
// a sum of 15, styled like the first positive one. There is no banner when nothing is due, or when
// two positive dues differ in currency, because their sum would mean nothing.
std::optional<OutstandingBanner> outstandingBanner(const std::vector<Json> &rows, qint64 lastPage)
{
    double sum = 0;
    const Json *format = nullptr;
    QString currency;
    for (const Json &row : rows) {
        const Json *due = jsonFind(row, "due_amount");
        const double amount = expenseAmountOf(due);
        // Written as a negation so that NaN is skipped too. `due` is dereferenced only past this
        // point, which relies on a missing due_amount not yielding a positive amount.
        if (!(amount > 0)) {
            continue;
        }
        if (!format) {
            // Points into `rows`, so it stays valid until the sum is formatted at the end.
            format = due;
            currency = expenseCurrencyOf(*due);
        } else if (expenseCurrencyOf(*due).compare(currency, Qt::CaseInsensitive) != 0) {
            return std::nullopt;
        }
        sum += amount;
    }
    if (!format) {
        return std::nullopt;
    }
    // The sum covers only the rows passed in, so it is called a total only when there is exactly
    // one page.
    return OutstandingBanner{lastPage == 1 ? QStringLiteral("Total outstanding") : QStringLiteral("Outstanding on this page"),
                             expenseClientMoney(sum, format)};
}

// An unknown source without a label of its own gives an empty text, not a guess.
QString expenseSourceLabel(const QString &source, const QString &sourceLabel, const AppLocalizations &l10n)
{
    if (!sourceLabel.isEmpty()) {
        return sourceLabel;
    }
    if (source == QLatin1String(kCashierDrawer)) {
        return l10n.t(QStringLiteral("Cashier drawer"));
    }
    if (source == QLatin1String(kAdministration)) {
        return l10n.t(QStringLiteral("Administration"));
    }
    return {};
}

QString expenseSourceIcon(const QString &source)
{
    return source == QLatin1String(kCashierDrawer) ? QStringLiteral("point_of_sale") : QStringLiteral("account_balance");
}

// Gives nullopt for a missing, empty or non-array list. An array that holds no objects gives an
// empty vector instead, so callers have to check for both. An item without a name shows its id:
// {"id": 3} becomes the label "3" with the value "3".
std::optional<std::vector<ExpenseOption>> expenseOptions(const Json *list)
{
    if (!list || !list->is_array() || list->empty()) {
        return std::nullopt;
    }
    std::vector<ExpenseOption> options;
    for (const Json &item : *list) {
        if (!item.is_object()) {
            continue;
        }
        const QString value = jsonTextOf(item, "id");
        const Json *name = jsonValue(item, "name");
        options.push_back({name ? jsonText(*name) : value, value});
    }
    return options;
}

// Falls back to the two built-in sources whenever the list yields no usable option, so the chooser
// is never left without chips.
std::vector<ExpenseOption> expenseSourceOptions(const Json *list, const AppLocalizations &l10n)
{
    std::optional<std::vector<ExpenseOption>> options = expenseOptions(list);
    if (options && !options->empty()) {
        return *options;
    }
    return {{l10n.t(QStringLiteral("Cashier drawer")), QString::fromLatin1(kCashierDrawer)},
            {l10n.t(QStringLiteral("Administration")), QString::fromLatin1(kAdministration)}};
}

// --- PaymentSourceField ------------------------------------------------------------------------

PaymentSourceField::PaymentSourceField(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paymentSourceField"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    heading_ = new QLabel(this);
    // Rich text lets the heading and its required mark carry different colours in one label;
    // retranslate() escapes the translated words for that reason.
    heading_->setTextFormat(Qt::RichText);
    layout->addWidget(heading_);
    chipRow_ = new QWidget(this);
    chipLayout_ = new FlowLayout(chipRow_, 8);
    layout->addWidget(chipRow_);
    auto *explanationRow = new QHBoxLayout();
    explanationRow->setSpacing(6);
    explanationIcon_ = new QLabel(this);
    explanationIcon_->setFixedSize(kSourceExplanationIconSize, kSourceExplanationIconSize);
    explanationRow->addWidget(explanationIcon_, 0, Qt::AlignTop);
    explanation_ = plainLabel(this);
    explanation_->setObjectName(QStringLiteral("paymentSourceExplanation"));
    explanationRow->addWidget(explanation_, 1);
    layout->addLayout(explanationRow);
    errorLabel_ = styledLabel(this, 12, QFont::Normal, palette::error);
    errorLabel_->setObjectName(QStringLiteral("paymentSourceError"));
    layout->addWidget(errorLabel_);
    // Has to come after the labels are created, as it writes to them. Visibility is left to
    // render(), which first runs when a setter is called.
    retranslate(AppLocalizations::current());
}

// Replaces the chips, keeping chips_ and options_ index for index, as render() pairs them that
// way. The choice is kept, so a chosen value absent from the new options leaves no chip selected.
void PaymentSourceField::setOptions(const std::vector<ExpenseOption> &options)
{
    for (QPushButton *chip : chips_) {
        // Deferred deletion lets this run even from a click handler of one of the old chips.
        chip->deleteLater();
    }
    chips_.clear();
    options_ = options;
    for (const ExpenseOption &option : options_) {
        auto *chip = new QPushButton(option.label, chipRow_);
        chip->setObjectName(QStringLiteral("paymentSource_") + option.value);
        chip->setMinimumHeight(40 + 2 * kFocusRingRoom);
        chip->setIconSize(QSize(kSourceChipIconSize, kSourceChipIconSize));
        const QString value = option.value;
        // The value is captured by copy, so the handler does not depend on options_, which a later
        // call replaces.
        connect(chip, &QPushButton::clicked, this, [this, value]() {
            if (enabled_) {
                emit chosenChanged(value);
            }
        });
        chipLayout_->addWidget(chip);
        chips_.push_back(chip);
    }
    render();
}

void PaymentSourceField::setChosen(std::optional<QString> value)
{
    chosen_ = std::move(value);
    render();
}

void PaymentSourceField::setError(std::optional<QString> error)
{
    error_ = std::move(error);
    render();
}

// Keeps its own flag, which render() passes on to each chip, so the heading, explanation and error
// are not disabled with them.
void PaymentSourceField::setEnabledChoice(bool enabled)
{
    enabled_ = enabled;
    render();
}

std::vector<QWidget *> PaymentSourceField::chips() const
{
    return {chips_.begin(), chips_.end()};
}

// Renews the heading and the explanation only. The chip labels come from the options, so a change
// of language needs setOptions with newly translated ones.
void PaymentSourceField::retranslate(const AppLocalizations &l10n)
{
    heading_->setText(QStringLiteral("<span style=\"font-weight:600;color:%1\">%2</span> <span style=\"color:%3\">*</span>")
                          .arg(palette::onSurface.name(), l10n.t(QStringLiteral("Payment source")).toHtmlEscaped(),
                               palette::error.name()));
    const QString chosen = chosen_.value_or(QString());
    if (chosen == QLatin1String(kCashierDrawer)) {
        explanation_->setText(l10n.t(QStringLiteral("Money leaves the open cashier drawer.")));
    } else if (chosen == QLatin1String(kAdministration)) {
        explanation_->setText(l10n.t(QStringLiteral("Management pays — the drawer is untouched.")));
    } else {
        explanation_->clear();
    }
}

// Redraws everything from the stored fields, so the setters may be called in any order.
void PaymentSourceField::render()
{
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        QPushButton *chip = chips_[i];
        const QString value = options_[i].value;
        const bool selected = chosen_ && *chosen_ == value;
        const QColor iconColour = selected ? palette::deepOrange : palette::mutedText;
        chip->setIcon(appIcon(expenseSourceIcon(value), iconColour));
        chip->setProperty("selected", selected);
        chip->setEnabled(enabled_);
        setRingApartSheet(chip, QStringLiteral("padding: 0 14px; border-radius: 20px; border: 1px solid %1; background: %2;"
                                               " color: %3; font-weight: %4;")
                                    .arg(selected ? palette::deepOrange.name() : palette::chipBorder.name(),
                                         selected ? cssRgba(withAlpha(palette::deepOrange, 0.12)) : QStringLiteral("white"),
                                         selected ? palette::deepOrange.name() : palette::onSurface.name(),
                                         selected ? QStringLiteral("600") : QStringLiteral("400")));
    }
    const QString chosen = chosen_.value_or(QString());
    if (chosen == QLatin1String(kCashierDrawer)) {
        explanation_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(palette::warningAccent.name()));
        explanationIcon_->setPixmap(appIcon(QStringLiteral("info_outline"), palette::warningAccent)
                                        .pixmap(kSourceExplanationIconSize, kSourceExplanationIconSize));
        explanationIcon_->show();
    } else if (chosen == QLatin1String(kAdministration)) {
        explanation_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::mutedText.name()));
        explanationIcon_->setPixmap(appIcon(QStringLiteral("check_circle"), palette::mutedText)
                                        .pixmap(kSourceExplanationIconSize, kSourceExplanationIconSize));
        explanationIcon_->show();
    } else {
        explanationIcon_->hide();
    }
    // Sets the explanation's text, which has to happen before the next line decides by that text
    // whether the label is shown.
    retranslate(AppLocalizations::current());
    explanation_->setVisible(!explanation_->text().isEmpty());
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

} // namespace corvane

#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/online_error_pane.h"

#include <QKeyEvent>
#include <QStackedWidget>
#include <QToolButton>

namespace corvane {

QWidget *expenseSpinnerPane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    auto *layout = new QVBoxLayout(pane);
    layout->addWidget(new BusySpinner(32, palette::primary, pane), 0, Qt::AlignCenter);
    return pane;
}

ExpensePage::ExpensePage(ProviderContainer &container, const QString &objectName, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(objectName);
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this object, so the background is not inherited by the widgets inside the
    // page.
    setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }").arg(objectName, palette::pageBackground.name()));
    pageLayout_ = new QVBoxLayout(this);
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    pageLayout_->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("expensePageBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#expensePageBar { background: white; border-bottom: 1px solid %1; }")
                           .arg(palette::outline.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("expensePageBack"));
    // Back points against the reading direction, so a right-to-left page gets the forward arrow.
    // It is chosen once, when the page is built.
    const bool rtl = AppLocalizations::of(container_).isRtl();
    back->setIcon(appIcon(rtl ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), palette::onSurface));
    back->setIconSize(QSize(24, 24));
    back->setMinimumSize(44, 44);
    back->setAutoRaise(true);
    back->setToolTip(plainToolTip(AppLocalizations::of(container_).t(QStringLiteral("Back"))));
    // The slot is virtual, so a page that overrides requestLeave() to ask about changes is reached
    // from this button as well.
    connect(back, &QToolButton::clicked, this, &ExpensePage::requestLeave);
    row->addWidget(back);
    title_ = styledLabel(bar, 18, QFont::Bold, palette::secondary, false);
    title_->setObjectName(QStringLiteral("expensePageTitle"));
    // A reference is often Latin: it still stands at the start of an Arabic bar.
    alignToLineStart(title_);
    row->addWidget(title_, 1);
    pageLayout_->addWidget(bar);

    body_ = new QStackedWidget(this);
    spinner_ = expenseSpinnerPane(body_);
    // The first widget added to a QStackedWidget becomes the current one, so a new page opens on
    // the spinner.
    body_->addWidget(spinner_);
    errorPane_ = new OnlineErrorPane(QString::fromUtf8(kExpensesOfflineMessage), body_);
    body_->addWidget(errorPane_);
    pageLayout_->addWidget(body_, 1);
}

void ExpensePage::requestLeave()
{
    closePage();
}

// Escape and the Back key take the same path as the back button. Returning early keeps the event
// accepted, so it does not travel on to a parent widget.
void ExpensePage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        requestLeave();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExpensePage::showSpinner()
{
    body_->setCurrentWidget(spinner_);
}

void ExpensePage::showError(std::exception_ptr error)
{
    errorPane_->setError(std::move(error));
    body_->setCurrentWidget(errorPane_);
}

// Adds the content the first time, which makes the stack its parent, and only switches to it
// afterwards. Other content shown earlier stays in the stack.
void ExpensePage::showContent(QWidget *content)
{
    if (body_->indexOf(content) < 0) {
        body_->addWidget(content);
    }
    body_->setCurrentWidget(content);
}

// Takes the page away by one of three routes: as the top page of the navigator, as a page covered
// by another, or as a window of its own.
void ExpensePage::closePage()
{
    // A second request, such as another key press before the deferred deletion runs, must not
    // close the page twice.
    if (pageClosed_) {
        return;
    }
    pageClosed_ = true;
    Navigator *navigator = navigatorOf(container_);
    if (navigator && navigator->indexOf(this) >= 0) {
        if (navigator->currentWidget() == this) {
            // The keyboard goes back to the control that opened the page, as from every page.
            closeResourcePage(container_, this);
        } else {
            // The page lies under another one, so it is taken out without touching the visible
            // page or the keyboard focus.
            navigator->removeWidget(this);
            deleteLater();
        }
        return;
    }
    close();
    // Deferred because the call often comes from the page's own button or key handler, which must
    // still return into a living object.
    deleteLater();
}

// Shows the page on the navigator when there is one. Otherwise it becomes a window of its own, the
// case closePage() ends with close().
void pushExpensePage(ProviderContainer &container, QWidget *page, QWidget *context)
{
    if (navigatorOf(container)) {
        showResourcePage(container, context, page);
        return;
    }
    // No page stack (a screen shown on its own): the page stands over its screen's window.
    page->setParent(context ? context->window() : nullptr, Qt::Window);
    // Covers the whole of the screen's window, or takes a fixed size when there is no context to
    // measure.
    page->resize(context ? context->window()->size() : QSize(1024, 768));
    page->show();
}

} // namespace corvane
