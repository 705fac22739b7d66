#include "ui/expenses/expense_form_screen.h"

#include "core/task.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/expenses/expenses.h"
#include "data/remote/write_outcome.h"
#include "data/remote/api_field_error.h"
#include "ui/admin/resource_pages.h"
#include "ui/expenses/expense_pieces.h"
#include "ui/format/number_text.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/online_error_pane.h"
#include "ui/widgets/payment_dialog_frame.h"
#include "ui/theme/focus_ring.h"
#include "ui/widgets/register_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kExpenseFormMaxWidth = 640;

// An id chosen in a drop-down as it goes out: a whole number when its text reads as one.
Json expenseChoiceJson(const QString &value)
{
    if (const std::optional<qint64> whole = parseWholeNumber(value)) {
        return Json(*whole);
    }
    return Json(value.toStdString());
}

QString expenseOptionalLabel(const AppLocalizations &l10n, const char *key)
{
    return l10n.t(QString::fromLatin1(key)) + QStringLiteral(" (") + l10n.t(QStringLiteral("optional")) + QLatin1Char(')');
}

QLineEdit *expenseNumberInput(const QString &objectName, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    input->setObjectName(objectName);
    input->setLayoutDirection(Qt::LeftToRight);
    // Figures read left to right, from the start of the line as the form's other fields: at
    // the right in Arabic.
    typeFromLineStart(input);
    input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    input->setMinimumHeight(kTouchTarget);
    return input;
}

} // namespace

ExpenseFormScreen::ExpenseFormScreen(ProviderContainer &container, QWidget *parent)
    : ExpensePage(container, QStringLiteral("expenseFormScreen"), parent),
      expenseDate_(QDate::currentDate())
{
    title_->setText(AppLocalizations::of(container_).t(QStringLiteral("Add expense")));
    connect(errorPane_, &OnlineErrorPane::retryRequested, this, [this]() { container_.invalidate(expenseFormMetaProvider); });
    container_.listen(expenseFormMetaProvider, this, [this](const AsyncValue<Json> &) { renderMeta(); });
    renderMeta();
}

void ExpenseFormScreen::renderMeta()
{
    if (form_) {
        return; // the meta is read once per opening
    }
    const AsyncValue<Json> meta = container_.read(expenseFormMetaProvider);
    if (meta.isData()) {
        buildForm(meta.value());
    } else if (meta.hasError() && !meta.isLoading()) {
        showError(meta.errorPtr());
    } else if (!meta.hasError()) {
        showSpinner();
    }
}

QLabel *ExpenseFormScreen::fieldLabel(const QString &text, QWidget *parent) const
{
    QLabel *label = styledLabel(parent, 13, QFont::DemiBold, palette::onSurface);
    label->setText(text);
    return label;
}

QComboBox *ExpenseFormScreen::metaDropdown(const Json &meta, const char *key, const QString &objectName, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setMinimumHeight(kTouchTarget);
    box->setFocusPolicy(Qt::StrongFocus);
    box->addItem(QStringLiteral("—"), QVariant());
    if (const auto options = expenseOptions(jsonFind(meta, key))) {
        for (const ExpenseOption &option : *options) {
            box->addItem(option.label, option.value);
        }
    }
    connect(box, &QComboBox::currentIndexChanged, this, &ExpenseFormScreen::refresh);
    return box;
}

void ExpenseFormScreen::buildForm(const Json &meta)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    QScrollArea *scroll = verticalScrollArea(body_);
    scroll->setObjectName(QStringLiteral("expenseFormScroll"));
    auto *centre = new QWidget(scroll);
    auto *centring = new QHBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    form_ = new QWidget(centre);
    form_->setObjectName(QStringLiteral("expenseForm"));
    form_->setMaximumWidth(kExpenseFormMaxWidth);
    centring->addWidget(form_);
    auto *column = new QVBoxLayout(form_);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(8);

    column->addWidget(fieldLabel(l10n.t(QStringLiteral("Amount")), form_));
    amount_ = expenseNumberInput(QStringLiteral("expenseAmount"), form_);
    column->addWidget(amount_);
    amountErrorLabel_ = styledLabel(form_, 12, QFont::Normal, palette::error);
    amountErrorLabel_->setObjectName(QStringLiteral("expenseAmountError"));
    column->addWidget(amountErrorLabel_);

    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Tax amount"), form_));
    tax_ = expenseNumberInput(QStringLiteral("expenseTax"), form_);
    column->addWidget(tax_);
    total_ = styledLabel(form_, 14, QFont::DemiBold, palette::secondary);
    total_->setObjectName(QStringLiteral("expenseTotal"));
    column->addWidget(total_);

    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Category"), form_));
    category_ = metaDropdown(meta, "categories", QStringLiteral("expenseCategory"), form_);
    column->addWidget(category_);
    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Supplier"), form_));
    supplier_ = metaDropdown(meta, "suppliers", QStringLiteral("expenseSupplier"), form_);
    column->addWidget(supplier_);
    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Branch"), form_));
    branch_ = metaDropdown(meta, "branches", QStringLiteral("expenseBranch"), form_);
    column->addWidget(branch_);

    column->addWidget(fieldLabel(l10n.t(QStringLiteral("Expense date")), form_));
    expenseDateField_ = new DateField(form_);
    expenseDateField_->setObjectName(QStringLiteral("expenseDate"));
    expenseDateField_->setDate(expenseDate_);
    connect(expenseDateField_, &DateField::picked, this, [this](QDate date) {
        expenseDate_ = date;
        refresh();
    });
    column->addWidget(expenseDateField_);
    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Due date"), form_));
    dueDateField_ = new DateField(form_);
    dueDateField_->setObjectName(QStringLiteral("expenseDueDate"));
    connect(dueDateField_, &DateField::picked, this, [this](QDate date) {
        dueDate_ = date;
        refresh();
    });
    column->addWidget(dueDateField_);

    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Payment method"), form_));
    method_ = metaDropdown(meta, "payment_methods", QStringLiteral("expenseMethod"), form_);
    column->addWidget(method_);
    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Reference"), form_));
    reference_ = new QLineEdit(form_);
    reference_->setObjectName(QStringLiteral("expenseReference"));
    reference_->setMinimumHeight(kTouchTarget);
    column->addWidget(reference_);
    column->addWidget(fieldLabel(expenseOptionalLabel(l10n, "Notes"), form_));
    notes_ = new QPlainTextEdit(form_);
    notes_->setObjectName(QStringLiteral("expenseNotes"));
    notes_->setTabChangesFocus(true);
    notes_->setFixedHeight(3 * notes_->fontMetrics().lineSpacing() + 20);
    column->addWidget(notes_);

    QLabel *statusHeading = styledLabel(form_, 14, QFont::DemiBold, palette::onSurface);
    statusHeading->setText(l10n.t(QStringLiteral("Payment status")));
    column->addSpacing(6);
    column->addWidget(statusHeading);
    auto *statusRow = new QWidget(form_);
    auto *statusLayout = new FlowLayout(statusRow, 8);
    std::vector<ExpenseOption> statuses;
    if (const auto options = expenseOptions(jsonFind(meta, "payment_statuses"))) {
        statuses = *options;
    } else {
        statuses = {{l10n.t(QStringLiteral("Unpaid")), QStringLiteral("unpaid")},
                    {l10n.t(QStringLiteral("Partially paid")), QStringLiteral("partially_paid")},
                    {l10n.t(QStringLiteral("Paid")), QStringLiteral("paid")}};
    }
    for (const ExpenseOption &option : statuses) {
        auto *chip = new QPushButton(option.label, statusRow);
        chip->setObjectName(QStringLiteral("expenseStatus_") + option.value);
        chip->setMinimumHeight(40 + 2 * kFocusRingRoom);
        const QString value = option.value;
        connect(chip, &QPushButton::clicked, this, [this, value]() {
            if (saving_) {
                return;
            }
            status_ = value;
            paidError_.reset();
            sourceError_.reset();
            refresh();
        });
        statusLayout->addWidget(chip);
        statusChips_.emplace_back(option.value, chip);
    }
    column->addWidget(statusRow);

    paidBox_ = new QWidget(form_);
    auto *paidLayout = new QVBoxLayout(paidBox_);
    paidLayout->setContentsMargins(0, 0, 0, 0);
    paidLayout->setSpacing(8);
    paidLayout->addWidget(fieldLabel(l10n.t(QStringLiteral("Paid amount")), paidBox_));
    paid_ = expenseNumberInput(QStringLiteral("expensePaidAmount"), paidBox_);
    paidLayout->addWidget(paid_);
    paidErrorLabel_ = styledLabel(paidBox_, 12, QFont::Normal, palette::error);
    paidErrorLabel_->setObjectName(QStringLiteral("expensePaidAmountError"));
    paidLayout->addWidget(paidErrorLabel_);
    column->addWidget(paidBox_);

    sourceField_ = new PaymentSourceField(form_);
    sourceField_->setOptions(expenseSourceOptions(jsonFind(meta, "payment_sources"), l10n));
    connect(sourceField_, &PaymentSourceField::chosenChanged, this, [this](const QString &value) {
        source_ = value;
        sourceError_.reset();
        refresh();
    });
    column->addWidget(sourceField_);

    errorLabel_ = styledLabel(form_, 13, QFont::Normal, palette::error);
    errorLabel_->setObjectName(QStringLiteral("expenseFormError"));
    // A server's message in English still starts on the caption's side in Arabic.
    alignToLineStart(errorLabel_);
    errorLabel_->setWordWrap(true);
    // Above Create, its room (two lines) kept while it is hidden: Create stays where it is when a
    // failure shows or goes.
    errorLabel_->setMinimumHeight(2 * errorLabel_->fontMetrics().lineSpacing());
    {
        QSizePolicy keep = errorLabel_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        errorLabel_->setSizePolicy(keep);
    }
    // While a Create's answer is late and the cloud is read back: under Create.
    checkingLabel_ = styledLabel(form_, 13, QFont::Normal, palette::secondaryText, true);
    checkingLabel_->setObjectName(QStringLiteral("expenseFormChecking"));
    checkingLabel_->setText(l10n.t(QString::fromUtf8(kWriteCheckingMessage)));
    alignToLineStart(checkingLabel_);
    // Its room kept while it is hidden: a form scrolled to its end shows the line whole when it
    // comes (the window's bottom never cuts it), and nothing moves.
    {
        QSizePolicy keep = checkingLabel_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        checkingLabel_->setSizePolicy(keep);
    }
    checkingLabel_->hide();
    column->addWidget(errorLabel_);
    create_ = filledButton(palette::primary, form_);
    create_->setObjectName(QStringLiteral("expenseCreate"));
    create_->setText(l10n.t(QStringLiteral("Create")));
    create_->setIcon(appIcon(QStringLiteral("save"), Qt::white));
    createSpinner_ = new BusySpinner(18, Qt::white, create_);
    createSpinner_->hide();
    connect(create_, &QPushButton::clicked, this, &ExpenseFormScreen::submit);
    column->addSpacing(8);
    column->addWidget(create_);
    // Under Create, never above it: Create stays where it is when the line shows.
    column->addWidget(checkingLabel_);
    column->addStretch(1);

    for (QLineEdit *input : {amount_, tax_, reference_, paid_}) {
        connect(input, &QLineEdit::textChanged, this, &ExpenseFormScreen::refresh);
    }
    // A paid amount shown as wrong is checked again as it is corrected: its message goes once
    // the amount passes (it never appears while typing before a Create).
    for (QLineEdit *input : {amount_, tax_, paid_}) {
        connect(input, &QLineEdit::textChanged, this, [this]() {
            if (paidError_ && !paidProblem()) {
                paidError_.reset();
                refresh();
            }
        });
    }
    connect(notes_, &QPlainTextEdit::textChanged, this, &ExpenseFormScreen::refresh);

    scroll->setWidget(centre);
    showContent(scroll);
    pristine_ = QString::fromUtf8(dumpJson(payload()));
    refresh();
    amount_->setFocus();
}

std::optional<double> ExpenseFormScreen::amountNumber() const
{
    return parseFiniteNumber(amount_->text());
}

double ExpenseFormScreen::taxNumber() const
{
    return parseFiniteNumber(tax_->text()).value_or(0);
}

bool ExpenseFormScreen::recordsMoney() const
{
    return status_ == QLatin1String("paid") || status_ == QLatin1String("partially_paid");
}

Json ExpenseFormScreen::payload() const
{
    Json body = Json::object();
    if (!form_) {
        return body;
    }
    body["amount"] = expenseNumberJson(amountNumber().value_or(0));
    if (!tax_->text().trimmed().isEmpty()) {
        body["tax_amount"] = expenseNumberJson(taxNumber());
    }
    for (const auto &[key, box] : std::initializer_list<std::pair<const char *, QComboBox *>>{
             {"category_id", category_}, {"supplier_id", supplier_}, {"branch_id", branch_}}) {
        const QVariant value = box->currentData();
        if (value.isValid()) {
            body[key] = expenseChoiceJson(value.toString());
        }
    }
    body["expense_date"] = isoDay(expenseDate_).toStdString();
    if (dueDate_) {
        body["due_date"] = isoDay(*dueDate_).toStdString();
    }
    if (method_->currentData().isValid()) {
        body["payment_method"] = method_->currentData().toString().toStdString();
    }
    const QString reference = reference_->text().trimmed();
    if (!reference.isEmpty()) {
        body["reference"] = reference.toStdString();
    }
    const QString notes = notes_->toPlainText().trimmed();
    if (!notes.isEmpty()) {
        body["notes"] = notes.toStdString();
    }
    body["payment_status"] = status_.toStdString();
    if (status_ == QLatin1String("partially_paid")) {
        body["paid_amount"] = expenseNumberJson(parseFiniteNumber(paid_->text()).value_or(0));
    }
    if (recordsMoney() && source_) {
        body["source"] = source_->toStdString();
    }
    return body;
}

bool ExpenseFormScreen::isDirty() const
{
    return form_ && pristine_ && QString::fromUtf8(dumpJson(payload())) != *pristine_;
}

bool ExpenseFormScreen::validate()
{
    if (!form_) {
        return false;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    amountError_.reset();
    paidError_.reset();
    sourceError_.reset();
    const std::optional<double> amount = amountNumber();
    if (!amount || *amount < 0) {
        amountError_ = l10n.t(QStringLiteral("Enter a valid amount"));
    }
    if (recordsMoney() && !source_) {
        sourceError_ = l10n.t(QStringLiteral("Choose the payment source"));
    }
    paidError_ = paidProblem();
    refresh();
    return !amountError_ && !paidError_ && !sourceError_;
}

std::optional<QString> ExpenseFormScreen::paidProblem() const
{
    if (status_ != QLatin1String("partially_paid")) {
        return std::nullopt;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::optional<double> amount = amountNumber();
    const std::optional<double> paid = parseFiniteNumber(paid_->text());
    if (!paid || *paid <= 0) {
        return l10n.t(QStringLiteral("Paid amount is required for a partial payment"));
    }
    if (amount && *paid >= *amount + taxNumber()) {
        return l10n.t(QStringLiteral("Paid amount must be less than the total"));
    }
    return std::nullopt;
}

void ExpenseFormScreen::submit()
{
    if (saving_ || closed_ || !validate()) {
        return;
    }
    runDetached(send(QPointer<ExpenseFormScreen>(this)), QStringLiteral("expense-create"));
}

namespace {

// What a user would call the same expense before the cloud gave it an id: its category, amount
// and date (a note added does not make it another).
std::vector<std::pair<QString, QString>> expenseIdentity(const Json &body)
{
    std::vector<std::pair<QString, QString>> identity;
    for (const char *name : {"category_id", "amount", "expense_date"}) {
        const Json *value = jsonValue(body, name);
        QString text = value ? jsonText(*value).trimmed() : QString();
        if (const std::optional<double> number = value ? jsonNumber(*value) : std::nullopt; number && QLatin1String(name) == QLatin1String("amount")) {
            text = QString::number(*number, 'f', 2);
        }
        identity.emplace_back(QString::fromLatin1(name), QLatin1String(name) == QLatin1String("expense_date") ? text.left(10) : text);
    }
    return identity;
}

// The expenses a create of `body` would have made, as a list.
QCoro::Task<Json> expensesMadeBy(ExpensesApi api, Json body)
{
    auto finding = api.findMadeBy(std::move(body));
    const std::vector<Json> found = co_await std::move(finding);
    Json list = Json::array();
    for (const Json &record : found) {
        list.push_back(record);
    }
    co_return list;
}

} // namespace

QCoro::Task<> ExpenseFormScreen::send(QPointer<ExpenseFormScreen> self, bool again)
{
    self->saving_ = true;
    self->checking_ = false;
    self->error_.reset();
    self->refresh();
    ProviderContainer *container = &self->container_;
    // The container may go (the till closing) while the request is out.
    QPointer<QObject> containerGuard(container->guard());
    const ExpensesApi api = container->read(expensesApiProvider);
    const Json body = self->payload();
    std::optional<Json> createdBody;
    std::exception_ptr failure;
    std::optional<WriteLeftOpen> leftOpen;
    std::optional<Json> made;
    try {
        if (!again) {
            // This form's own create left open: the expense it made is looked for by its
            // category, amount and date as it went.
            auto looking = findOwnCreate(container, self.data(), &self->sentCreate_, [api](Json sent) {
                return expensesMadeBy(api, std::move(sent));
            });
            const std::optional<OwnCreateFound> found = co_await std::move(looking);
            if (!self || !containerGuard) {
                co_return;
            }
            if (found) {
                made = found->record;
                createdBody = found->body;
            }
        }
        if (!made) {
            // Through the book, named by its category, amount and date: the expenses holding them
            // are read first (nothing is sent when they cannot be), and the one made is the one
            // that was not there before, beyond those other creates left open may have made.
            RecordCreate create;
            create.resource = QStringLiteral("expenses");
            create.identity = expenseIdentity(body);
            create.body = body;
            create.find = [api, body]() { return expensesMadeBy(api, body); };
            create.send = [api](Json sent) { return api.create(std::move(sent)); };
            create.went = keepSentCreateIn(self.data(), &self->sentCreate_);
            createdBody = body;
            auto creating = createRecordOnce(
                container, std::move(create),
                [self]() {
                    // Said under Create (a floating message would cover it).
                    if (self) {
                        self->checking_ = true;
                        self->refresh();
                        self->keepCreateInView();
                    }
                },
                again);
            made = (co_await std::move(creating)).value;
        }
    } catch (const WriteLeftOpen &open) {
        leftOpen = open;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerGuard) {
        co_return;
    }
    if (self && self->sentCreate_ && createFate(*container, *self->sentCreate_).is == CreateFate::Is::gone) {
        self->sentCreate_.reset(); // it never made an expense: the next Create sends what the form holds
    }
    if (leftOpen) {
        // This form's last Create, or another of the same category, amount and date, may still
        // land and was not found: another goes only when the user says so.
        if (!self) {
            co_return;
        }
        auto asking = askToSaveAgain(*container, self, *leftOpen);
        const WriteAgain answer = co_await std::move(asking);
        if (!self || !containerGuard) {
            co_return;
        }
        if (answer == WriteAgain::send && !self->closed_) {
            auto sending = send(self, true);
            co_await std::move(sending);
            co_return;
        }
        if (answer != WriteAgain::landed || self->closed_) {
            self->saving_ = false;
            self->error_ = nothingSentAgainText(AppLocalizations::of(*container), answer == WriteAgain::landed ? WriteAgain::no : answer);
            self->refresh();
            self->keepCreateInView();
            co_return;
        }
        // This form's open Create has landed meanwhile: looked for again, it is found and
        // nothing more is sent.
        auto finding = send(self);
        co_await std::move(finding);
        co_return;
    }
    if (!failure) {
        container->invalidate(expensesPageProvider);
        if (!self) {
            co_return;
        }
        if (createdBody && self->payload().dump() != createdBody->dump()) {
            // Made as it first went, and the form was changed since: an expense is never edited,
            // so nothing more goes; the form holds that expense (a later Create finds it again and
            // sends nothing), stays as typed and says so.
            self->saving_ = false;
            self->madeAsFirstSent_ = true;
            self->error_ = AppLocalizations::of(*container).t(QString::fromUtf8(kExpenseMadeAsFirstSentMessage));
            self->refresh();
            self->keepCreateInView();
            co_return;
        }
        showFloatingMessage(*container, AppLocalizations::of(*container).t(QStringLiteral("Expense created")), palette::success);
        self->closePage();
        co_return;
    }
    if (!self) {
        co_return;
    }
    self->saving_ = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        self->paidError_ = apiFieldError(e, "paid_amount");
        self->amountError_ = apiFieldError(e, "amount");
        self->sourceError_ = apiFieldError(e, "source");
        if (writeMayHaveArrived(e)) {
            // Read back and not found: the list beneath reads itself again; when the cloud could
            // not say, the message says it may have been recorded (a second Create looks first).
            container->invalidate(expensesPageProvider);
        }
        if (e.outcomeUnknown()) {
            self->error_ = AppLocalizations::of(*container).t(QString::fromUtf8(kExpenseOutcomeUnknownMessage));
        } else if (!self->paidError_ && !self->amountError_ && !self->sourceError_) {
            self->error_ = cloudFailureText(failure);
        }
    } catch (...) {
        self->error_ = cloudFailureText(failure);
    }
    self->refresh();
    self->keepCreateInView();
}

void ExpenseFormScreen::keepCreateInView()
{
    // Messages shown above Create (a field's refusal) push it down: the keyboard on it stays on
    // a Create in view, whole, and so does the checking line under it.
    auto *scroll = findChild<QScrollArea *>(QStringLiteral("expenseFormScroll"));
    if (!scroll || !scroll->widget()) {
        return;
    }
    if (QLayout *rows = scroll->widget()->layout()) {
        rows->activate();
    }
    if (QLayout *rows = form_->layout()) {
        rows->activate();
    }
    // The view measures the grown form at once (it would on its next layout request).
    scroll->setWidgetResizable(true);
    if (checkingLabel_->isVisibleTo(form_)) {
        showWholeIn(scroll, checkingLabel_, 12);
    }
    if (create_->hasFocus()) {
        showWholeIn(scroll, create_, 12);
    }
}

void ExpenseFormScreen::refresh()
{
    if (!form_) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::optional<double> amount = amountNumber();
    const double tax = taxNumber();
    if (tax > 0 && amount) {
        const Json format{{"formatted", ""}, {"currency", ""}, {"precision", 2}};
        total_->setText(l10n.t(QStringLiteral("Total")) + QStringLiteral(": ") + expenseClientMoney(*amount + tax, &format));
        total_->show();
    } else {
        total_->hide();
    }
    for (const auto &[value, chip] : statusChips_) {
        const bool selected = value == status_;
        chip->setProperty("selected", selected);
        chip->setEnabled(!saving_);
        setRingApartSheet(chip, QStringLiteral("padding: 0 14px; border-radius: 20px; border: 1px solid %1; background: %2;"
                                               " color: %3; font-weight: 600;")
                                    .arg(selected ? palette::primary.name() : palette::chipBorder.name(),
                                         selected ? cssRgba(withAlpha(palette::primary, 0.14)) : QStringLiteral("white"),
                                         selected ? palette::primary.name() : palette::onSurface.name()));
    }
    paidBox_->setVisible(status_ == QLatin1String("partially_paid"));
    sourceField_->setVisible(recordsMoney());
    sourceField_->setChosen(source_);
    sourceField_->setError(sourceError_);
    sourceField_->setEnabledChoice(!saving_);
    amountErrorLabel_->setText(amountError_.value_or(QString()));
    amountErrorLabel_->setVisible(amountError_.has_value());
    paidErrorLabel_->setText(paidError_.value_or(QString()));
    paidErrorLabel_->setVisible(paidError_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    checkingLabel_->setVisible(saving_ && checking_);
    for (QWidget *input : std::initializer_list<QWidget *>{amount_, tax_, category_, supplier_, branch_, method_,
                                                           expenseDateField_, dueDateField_, reference_, notes_, paid_}) {
        input->setEnabled(!saving_);
    }
    create_->setIcon(saving_ ? QIcon() : appIcon(QStringLiteral("save"), Qt::white));
    createSpinner_->setVisible(saving_);
    createSpinner_->move(16, (create_->height() - createSpinner_->height()) / 2);
}

void ExpenseFormScreen::requestLeave()
{
    // One question at a time, and no leaving while the expense is being sent.
    if (closed_ || saving_ || leave_.asking()) {
        return;
    }
    if (!isDirty()) {
        closePage();
        return;
    }
    QPointer<ExpenseFormScreen> self = this;
    // Made as it first went, the expense holds none of the changes since, and no Create can
    // save them (an expense is never edited): the question offers no save that would send
    // nothing.
    std::optional<QString> cannotSave;
    if (madeAsFirstSent_ && sentCreate_) {
        cannotSave = AppLocalizations::of(container_).t(QString::fromUtf8(kExpenseChangesCannotBeSavedQuestion));
    }
    runDetached(leave_.confirm(
                    QPointer<QWidget>(this), [self]() { if (self) self->closePage(); }, [self]() { if (self) self->submit(); },
                    std::move(cannotSave)),
                QStringLiteral("expense-form:leave"));
}

} // namespace corvane
