/*
 * Lets the cashier pick a merge type and the tables to join, then sends the merge through the
 * register's controller. The constructor builds the fixed frame, and render() refills only the
 * body from the loading, error and choice fields. load() fills those fields and submit() sends
 * what was chosen; both are coroutines that hold a QPointer to the dialog and the container's
 * guard, and check them after the wait, since either may be gone by then. updateSubmit() derives
 * the state of both buttons from the same fields, so it runs at the end of render() and on each
 * choice. askMergeTable() opens the dialog and answers whether the merge went through.
 */
#include "ui/tables/merge_table_dialog.h"

#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/remote/api_client.h"
#include "data/tables/table_operations.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/register/pos_actions.h"
#include "ui/tables/table_detail_dialog.h"
#include "ui/tables/table_look.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The (id, name) pairs of a list of records: elements that are not objects are skipped.
std::vector<std::pair<QString, QString>> optionsOf(const Json &answer, const char *key)
{
    std::vector<std::pair<QString, QString>> options;
    const Json *list = jsonValue(answer, key);
    // The conditional mixes an existing list with a temporary, so its result is a copy that the
    // loop itself keeps alive. A missing key or a value that is not an array loops zero times and
    // gives no options.
    for (const Json &record : list && list->is_array() ? *list : Json::array()) {
        if (record.is_object()) {
            options.emplace_back(jsonTextOf(record, "id"), jsonTextOf(record, "name"));
        }
    }
    return options;
}

// Rethrows the stored exception to sort it by type, so `failure` must hold one. An ApiException
// gets the cloud's text whatever `otherwise` says. For the rest, a null QString (not merely an
// empty one) asks for describeException(): load() passes QString(), submit() its translated "Save
// failed".
QString cloudMessage(const std::exception_ptr &failure, const QString &otherwise)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &) {
        return cloudFailureText(failure);
    } catch (...) {
        return otherwise.isNull() ? describeException(failure) : otherwise;
    }
}

} // namespace

MergeTableDialog::MergeTableDialog(ProviderContainer &container, qint64 tableId, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), container_(container), tableId_(tableId)
{
    setObjectName(QStringLiteral("mergeTableDialog"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // The body's 420 plus the left and right margins of 20 set below make 460; the height has no
    // limit of its own.
    setCardMaximumSize(kContentWidth + 40, QWIDGETSIZE_MAX);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(12);
    auto *titleRow = new QHBoxLayout();
    titleRow->addWidget(iconLabel(appIcon(QStringLiteral("call_merge"), tableColours::accent), 24, card()));
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface, false);
    title->setText(l10n.t(QStringLiteral("Merge table")));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto *bodyBox = new QWidget(card());
    // A fixed width keeps the card equally wide while the spinner, the error and the choices
    // replace each other.
    bodyBox->setFixedWidth(kContentWidth);
    body_ = new QVBoxLayout(bodyBox);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(10);
    layout->addWidget(bodyBox);
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    cancel_ = textButton(palette::secondary, card());
    cancel_->setObjectName(QStringLiteral("mergeCancel"));
    cancel_->setText(l10n.t(QStringLiteral("Cancel")));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    submit_ = filledButton(palette::primary, card());
    submit_->setObjectName(QStringLiteral("mergeSubmit"));
    submit_->setText(l10n.t(QStringLiteral("Merge table")));
    // The slots hand on a QPointer, not `this`: submit() still has an outcome to report after the
    // dialog was dismissed.
    QPointer<MergeTableDialog> self = this;
    connect(submit_, &QPushButton::clicked, this, [self]() { runDetached(submit(self), QStringLiteral("table-merge")); });
    submitSpinner_ = new BusySpinner(kSpinnerSize, Qt::white, submit_);
    submitSpinner_->setObjectName(QStringLiteral("mergeSaving"));
    submitSpinner_->hide();
    actions->addWidget(submit_);
    layout->addLayout(actions);
    // body_, both buttons and the spinner have no initial value, so they must all exist before
    // this call, which reaches them through updateSubmit().
    render();
    runDetached(load(self), QStringLiteral("table-merge-meta"));
}

// Also the handler of Retry, so it clears the old error and shows the spinner again. `self` is
// used unchecked up to the wait, because a QCoro task runs at once to its first wait and both
// callers start it from the living dialog.
QCoro::Task<> MergeTableDialog::load(QPointer<MergeTableDialog> self)
{
    self->loading_ = true;
    self->error_.reset();
    self->render();
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    std::exception_ptr failure;
    Json answer;
    try {
        auto reading = container->notifier(posControllerProvider).getMergeMeta(self->tableId_);
        answer = co_await std::move(reading);
    } catch (...) {
        // Only stored here, so that the check whether the dialog and the container still exist
        // comes before any handling that touches them.
        failure = std::current_exception();
    }
    if (!self || !containerAlive) {
        co_return;
    }
    if (failure) {
        self->error_ = cloudMessage(failure, QString());
    } else {
        self->types_ = optionsOf(answer, "types");
        self->tables_ = optionsOf(answer, "tables");
    }
    // Cleared before render(), which tests loading_ first and would otherwise show the spinner
    // again.
    self->loading_ = false;
    self->render();
    // The keyboard starts on the first input (the type, or Retry after a failure), not on the
    // Cancel it rests on while the choices load; a focus the user moved elsewhere stays.
    QWidget *focused = self->focusWidget();
    if (self->firstInput_ && (!focused || focused == self->cancel_ || focused == self.data())) {
        self->firstInput_->setFocus(Qt::OtherFocusReason);
    }
}

// Shows one of three bodies: the spinner, the error with Retry, or the choices. What was picked
// lives in type_ and selected_, not in the widgets, so a rebuild can put it back.
void MergeTableDialog::render()
{
    // takeAt() hands over the item but not its widget, so both are disposed of. The widget goes by
    // deleteLater(), because a click on Retry leads here while that button is still handling its
    // signal; it is hidden at once so that it does not show until then.
    while (QLayoutItem *item = body_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                if (child->widget()) {
                    child->widget()->deleteLater();
                }
                delete child;
            }
        }
        delete item;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    QWidget *parent = body_->parentWidget();
    if (loading_) {
        body_->addWidget(new BusySpinner(32, palette::primary, parent), 0, Qt::AlignCenter);
    } else if (error_) {
        QLabel *error = styledLabel(parent, 14, QFont::Normal, palette::error);
        error->setObjectName(QStringLiteral("mergeError"));
        error->setText(*error_);
        body_->addWidget(error);
        QPushButton *retry = filledButton(palette::primary, parent);
        retry->setObjectName(QStringLiteral("mergeRetry"));
        retry->setText(l10n.t(QStringLiteral("Retry")));
        retry->setIcon(appIcon(QStringLiteral("refresh"), Qt::white));
        QPointer<MergeTableDialog> self = this;
        connect(retry, &QPushButton::clicked, this, [self]() { runDetached(load(self), QStringLiteral("table-merge-meta")); });
        body_->addWidget(retry, 0, Qt::AlignLeft);
        firstInput_ = retry;
    } else {
        QLabel *typeLabel = styledLabel(parent, 12, QFont::Normal, palette::greyText, false);
        typeLabel->setText(l10n.t(QStringLiteral("Type")));
        body_->addWidget(typeLabel);
        auto *type = new QComboBox(parent);
        type->setObjectName(QStringLiteral("mergeType"));
        type->setMinimumHeight(kTouchTarget - 4);
        for (const auto &[id, name] : types_) {
            // The id travels as item data, so the handler below reads the choice back from the
            // drop-down itself.
            type->addItem(name, id);
        }
        const auto chosen = std::find_if(types_.begin(), types_.end(), [this](const auto &t) { return type_ && t.first == *type_; });
        type->setPlaceholderText(l10n.t(QStringLiteral("Choose a type")));
        // The drop-down is filled in the order of types_, so both share their indexes: with types
        // a, b, c and type_ "b" this is 1. No choice yet, or an id that is not in the list, gives
        // -1, which shows the placeholder.
        type->setCurrentIndex(chosen != types_.end() ? int(chosen - types_.begin()) : -1);
        // activated() comes only from the user, not from setCurrentIndex() above, so putting the
        // choice back does not write type_ again.
        connect(type, &QComboBox::activated, this, [this, type](int index) {
            type_ = type->itemData(index).toString();
            updateSubmit();
        });
        body_->addWidget(type);
        firstInput_ = type;
        QLabel *caption = styledLabel(parent, 13, QFont::DemiBold, palette::onSurface, false);
        caption->setText(l10n.t(QStringLiteral("Tables to merge")));
        body_->addWidget(caption);
        if (tables_.empty()) {
            QLabel *none = styledLabel(parent, 13, QFont::Normal, palette::greyText);
            none->setObjectName(QStringLiteral("mergeNoTables"));
            none->setText(l10n.t(QStringLiteral("No other tables available to merge.")));
            body_->addWidget(none);
        } else {
            auto *chips = new QWidget(parent);
            auto *flow = new FlowLayout(chips, 8);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const auto &[idText, name] : tables_) {
                // The write takes whole numbers, so a table whose id is not one is shown but
                // cannot be picked.
                const std::optional<qint64> id = parseWholeNumber(idText);
                auto *chip = new QPushButton(name, chips);
                chip->setObjectName(QStringLiteral("mergeChip") + idText);
                chip->setCheckable(true);
                chip->setEnabled(id.has_value());
                chip->setMinimumHeight(kTouchTarget - 8);
                // Set before toggled() is connected: otherwise a rebuild would run toggle() for
                // each checked chip and reorder selected_. For the same reason the check icon is
                // set by hand further down.
                chip->setChecked(id && std::find(selected_.begin(), selected_.end(), *id) != selected_.end());
                chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 16px; padding: 4px 14px; background: white; }"
                                                   "QPushButton:checked { background: %2; border-color: %3; color: %3; }")
                                        .arg(palette::chipBorder.name(), cssRgba(withAlpha(tableColours::accent, 0.14)),
                                             tableColours::accent.name()));
                connect(chip, &QPushButton::toggled, this, [this, chip, id](bool on) {
                    chip->setIcon(on ? appIcon(QStringLiteral("check"), tableColours::accent) : QIcon());
                    if (id) {
                        toggle(*id, on);
                    }
                });
                if (chip->isChecked()) {
                    chip->setIcon(appIcon(QStringLiteral("check"), tableColours::accent));
                }
                flow->addWidget(chip);
            }
            body_->addWidget(chips);
        }
    }
    updateSubmit();
}

void MergeTableDialog::toggle(qint64 id, bool on)
{
    // Erasing first means that no id can be in the list twice. It also sets the order: 5 and 7
    // picked, then 5 taken off and picked again, gives 7, 5.
    selected_.erase(std::remove(selected_.begin(), selected_.end(), id), selected_.end());
    if (on) {
        selected_.push_back(id);
    }
    updateSubmit();
}

void MergeTableDialog::updateSubmit()
{
    cancel_->setEnabled(!saving_);
    submit_->setEnabled(!saving_ && !loading_ && !error_ && type_.has_value() && !selected_.empty());
    // While saving, a small white spinner stands in place of the label (the button keeps its width).
    const QString label = AppLocalizations::of(container_).t(QStringLiteral("Merge table"));
    // Measured only while the label is still there. A second call during the same save finds the
    // text empty and must not pin the width of an empty button; the minimum goes back to 0 when
    // saving ends.
    if (saving_ && !submit_->text().isEmpty()) {
        submit_->setMinimumWidth(submit_->sizeHint().width());
    }
    submit_->setText(saving_ ? QString() : label);
    if (!saving_) {
        submit_->setMinimumWidth(0);
    }
    submitSpinner_->setVisible(saving_);
    // The spinner is a child of the button outside any layout, so it is centred by hand: 18 wide
    // in a button of 120 it stands at x 51.
    submitSpinner_->move((submit_->width() - submitSpinner_->width()) / 2, (submit_->height() - submitSpinner_->height()) / 2);
}

QCoro::Task<> MergeTableDialog::submit(QPointer<MergeTableDialog> self)
{
    // Stops a second press during a save and a call without a complete choice; `*self->type_`
    // below relies on it.
    if (!self || self->saving_ || !self->type_ || self->selected_.empty()) {
        co_return;
    }
    self->saving_ = true;
    self->updateSubmit();
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    const qint64 tableId = self->tableId_;
    std::exception_ptr failure;
    try {
        // The function owns copies of the ids and the type and does not use the dialog, as it may
        // be called a second time, with `again` true, when the dialog is gone.
        auto merging = runTableWrite(container, self.data(),
                                     [container, tableId, selected = self->selected_, type = *self->type_](bool again) {
                                         return container->notifier(posControllerProvider)
                                             .mergeTable(tableId, selected, type, tableWriteChecking(container, tableId), again);
                                     });
        co_await std::move(merging);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerAlive) {
        co_return; // the till closed meanwhile: nothing is left to tell
    }

    const AppLocalizations l10n = AppLocalizations::of(*container);
    if (!failure) {
        // Told also when the dialog was dismissed meanwhile; the detail reads the new group.
        if (self) {
            // merged_ is set before accept(), because askMergeTable() reads merged() as the
            // answer. A true answer makes the table's detail do the refresh; in the other branch
            // nobody receives one, so the refresh is done here.
            self->saving_ = false;
            self->merged_ = true;
            self->accept();
        } else {
            container->invalidate(tableDetailProvider(tableId));
            container->invalidate(posTablesProvider);
        }
        showTableWriteOutcome(*container, l10n.t(QStringLiteral("Tables merged")), registerColours::success, tableId);
        co_return;
    }
    // The cloud may hold another plan than the one shown: the detail and the plan are read again.
    container->invalidate(tableDetailProvider(tableId));
    container->invalidate(posTablesProvider);
    if (self) {
        self->saving_ = false;
        self->updateSubmit();
    }
    // A write whose outcome is unknown gets its own text; only otherwise does the message from
    // cloudMessage() show.
    showTableWriteOutcome(*container, tableWriteFailureText(*container, failure, cloudMessage(failure, l10n.t(QStringLiteral("Save failed")))),
                          registerColours::failure, tableId);
}

QCoro::Task<bool> askMergeTable(ProviderContainer *container, QWidget *parent, qint64 tableId)
{
    auto *dialog = new MergeTableDialog(*container, tableId, parent);
    // merged() stays false until submit() succeeds, so Cancel answers false.
    auto answer = dialogAnswer(dialog, [](MergeTableDialog &d) { return d.merged(); });
    co_return co_await std::move(answer);
}

} // namespace corvane
