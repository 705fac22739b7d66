/*
 * Asks what to do with unsaved changes and acts on the answer. Each button ends the dialog with
 * its own result code, showUnsavedChangesDialog maps that code to an optional decision, and
 * LeaveGuard::confirm awaits the decision and runs the matching callback. An empty decision means
 * stay, so neither callback runs. The guard's flag spans the whole wait and stops a second
 * question from opening over the first.
 */
#include "ui/widgets/unsaved_changes_dialog.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kUnsavedChangesDialogMaxWidth = 460;
constexpr int kUnsavedChangesDialogIconSize = 30;
constexpr int kButtonHeight = 44;
constexpr int kTextButtonWidth = 88;
constexpr int kFilledButtonWidth = 112;
} // namespace

UnsavedChangesDialog::UnsavedChangesDialog(QWidget *parent, std::optional<QString> cannotSave)
    : DialogFrame(parent, Placement::centre, true)
{
    setObjectName(QStringLiteral("unsavedChangesDialog"));
    setCardMaximumSize(kUnsavedChangesDialogMaxWidth, QWIDGETSIZE_MAX);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(24, 20, 16, 14);
    layout->setSpacing(12);

    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(iconLabel(appIcon(QStringLiteral("edit_note"), palette::warning), kUnsavedChangesDialogIconSize, card()));
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(tr_(QStringLiteral("Unsaved changes")));
    head->addWidget(title, 1);
    layout->addLayout(head);

    QLabel *text = styledLabel(card(), 14, QFont::Normal, palette::secondaryText);
    // A given `cannotSave` replaces the question itself, and the same value hides the save button
    // further down.
    text->setText(cannotSave ? *cannotSave : tr_(QStringLiteral("You have unsaved changes. Save them before leaving?")));
    layout->addWidget(text);

    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    cancel_ = textButton(palette::onSurface, card());
    cancel_->setObjectName(QStringLiteral("unsavedCancel"));
    cancel_->setText(tr_(QStringLiteral("Cancel")));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton *discard = textButton(palette::error, card());
    discard->setObjectName(QStringLiteral("unsavedDiscard"));
    discard->setText(tr_(QStringLiteral("Discard changes")));
    // Stores 3 as result(), apart from QDialog's own 0 (Rejected) and 1 (Accepted), so the mapping
    // below can tell the answers apart.
    connect(discard, &QPushButton::clicked, this, [this]() { done(kDiscard); });
    QPushButton *save = filledButton(palette::primary, card());
    save->setObjectName(QStringLiteral("unsavedSave"));
    save->setText(tr_(QStringLiteral("Save changes")));
    connect(save, &QPushButton::clicked, this, [this]() { done(kSave); });
    for (QPushButton *button : {cancel_, discard}) {
        button->setMinimumSize(kTextButtonWidth, kButtonHeight);
        actions->addWidget(button);
    }
    save->setMinimumSize(kFilledButtonWidth, kButtonHeight);
    actions->addWidget(save);
    // Nothing that could be saved: no button that would send nothing.
    save->setVisible(!cannotSave);
    layout->addLayout(actions);
    // The smaller of 460 and 360 is 360, so the card may range from 360 to 460 wide.
    card()->setMinimumWidth(qMin(kUnsavedChangesDialogMaxWidth, 360));
}

void UnsavedChangesDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // Enter alone neither throws the changes away nor saves them.
    cancel_->setFocus(Qt::PopupFocusReason);
}

QCoro::Task<std::optional<UnsavedDecision>> showUnsavedChangesDialog(QWidget *parent, std::optional<QString> cannotSave)
{
    return dialogAnswer(new UnsavedChangesDialog(parent, std::move(cannotSave)), [](UnsavedChangesDialog &dialog) -> std::optional<UnsavedDecision> {
        switch (dialog.result()) {
        case UnsavedChangesDialog::kSave:
            return UnsavedDecision::save;
        case UnsavedChangesDialog::kDiscard:
            return UnsavedDecision::discard;
        // Rejected (0) lands here, as does a code that belongs to neither button: no answer means
        // stay.
        default:
            return std::nullopt;
        }
    });
}

// The parameters are taken by value because the coroutine outlives the caller's statement;
// references could dangle once it suspends.
QCoro::Task<> LeaveGuard::confirm(QPointer<QWidget> editor, std::function<void()> discard, std::function<void()> save,
                                  std::optional<QString> cannotSave)
{
    if (asking_ || !editor) {
        co_return;
    }
    // Set before the first suspension, so a call made while the dialog is open already sees it.
    asking_ = true;
    std::optional<UnsavedDecision> decision;
    try {
        auto question = showUnsavedChangesDialog(editor, cannotSave);
        decision = co_await std::move(question);
    } catch (...) {
        // A failed question counts as Cancel; the editor stays open.
    }
    // Reads the coroutine's own copy of the pointer, not the guard, so the test is valid even when
    // the guard is gone.
    if (!editor) {
        // The guard went with its editor.
        co_return;
    }
    // Cleared before the callbacks: either may close the editor and take the guard with it, so no
    // member is touched after them.
    asking_ = false;
    if (decision == UnsavedDecision::discard) {
        discard();
    } else if (decision == UnsavedDecision::save) {
        save();
    }
}

} // namespace corvane
