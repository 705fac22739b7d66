/*
 * Builds the two sign-in questions that end in an answer: choosing a quick PIN and removing an
 * account. Each constructor sets up the whole card, fits its height as the last step, and leaves
 * the result in an optional that starts empty. The free functions create a dialog and pass it to
 * dialogAnswer along with a small function that reads that optional. The handlers therefore store
 * the result before they close the dialog, and a dialog closed in some other way reads as no
 * answer.
 */
#include "ui/signin/quick_pin_dialog.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvane {

namespace {
constexpr int kQuickPinDialogDialogWidth = 360;

// A card of fixed width whose texts wrap takes the height its layout needs at that width. It is
// otherwise sized from its plain size hint, which can leave less than the keypad needs (Arabic
// lines are taller) and cut off its bottom row.
void fitHeightToWidth(DialogFrame *dialog)
{
    // Call this after the card's width is fixed and its rows are added: a row added later would
    // not count towards the minimum height. setFixedWidth resizes the card at once, so width() is
    // already 360 here, before the dialog is first shown.
    QLayout *layout = dialog->cardLayout();
    if (layout->hasHeightForWidth()) {
        dialog->card()->setMinimumHeight(layout->totalHeightForWidth(dialog->card()->width()));
    }
}
} // namespace

QuickPinDialog::QuickPinDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false)
{
    const AppLocalizations l10n = AppLocalizations::of(container);
    setObjectName(QStringLiteral("quick_pin_dialog"));
    card()->setFixedWidth(kQuickPinDialogDialogWidth);

    entry_ = new PinConfirmEntry(
        l10n,
        PinConfirmEntry::Look{
            l10n.t(QStringLiteral("Set a PIN for quick sign-in")), l10n.t(QStringLiteral("Confirm your PIN")),
            l10n.t(QStringLiteral(
                "Next time, just tap your name and enter this PIN. This also lets you sign in when the internet is down.")),
            QStringLiteral("quick_pin_error"), palette::outline, 8},
        [this](QString pin) {
            // Stored before accept(), so that the PIN is in place when the dialog's closing is
            // noticed and pin() is read.
            pin_ = std::move(pin);
            accept();
        },
        this);
    auto *skip = entry_->placeIn(*this, l10n.t(QStringLiteral("Skip")), QStringLiteral("quick_pin_skip"));
    // Skip needs no handler of its own: pin_ is still empty, so the caller gets the same result as
    // after Escape.
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    fitHeightToWidth(this);
}

QCoro::Task<std::optional<QString>> askQuickPin(ProviderContainer &container, QWidget *parent)
{
    return dialogAnswer(new QuickPinDialog(container, parent), [](QuickPinDialog &dialog) { return dialog.pin(); });
}

// --- remove-account question -------------------------------------------------------------------

namespace {

class RemoveAccountDialog : public DialogFrame {
public:
    RemoveAccountDialog(const AppLocalizations &l10n, QWidget *parent) : DialogFrame(parent, Placement::centre, true)
    {
        setObjectName(QStringLiteral("remove_account_dialog"));
        card()->setFixedWidth(kQuickPinDialogDialogWidth);
        setWindowTitle(l10n.t(QStringLiteral("Remove this account?")));
        auto *layout = cardLayout();
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(12);
        auto *title = plainLabel(this);
        title->setText(l10n.t(QStringLiteral("Remove this account?")));
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
        layout->addWidget(title);
        auto *text = plainLabel(this);
        text->setText(l10n.t(QStringLiteral("You will need the internet and a password to add it back.")));
        layout->addWidget(text);
        auto *actions = new QHBoxLayout;
        actions->addStretch();
        auto *cancel = new QPushButton(l10n.t(QStringLiteral("Cancel")), this);
        cancel->setObjectName(QStringLiteral("remove_account_cancel"));
        cancel->setStyleSheet(textButtonStyle());
        // Push buttons in a QDialog are auto-default, which would let Return press one of them.
        // With this off for both buttons, a stray Return does not remove the account.
        cancel->setAutoDefault(false);
        auto *remove = new QPushButton(l10n.t(QStringLiteral("Remove")), this);
        remove->setObjectName(QStringLiteral("remove_account_confirm"));
        remove->setProperty("filled", true);
        remove->setAutoDefault(false);
        actions->addWidget(cancel);
        actions->addWidget(remove);
        layout->addLayout(actions);
        // Cancel and Escape both end in reject(), so the result code cannot tell them apart. Only
        // this handler sets false first; after Escape the optional stays empty.
        connect(cancel, &QPushButton::clicked, this, [this] {
            answer = false;
            reject();
        });
        connect(remove, &QPushButton::clicked, this, [this] {
            answer = true;
            accept();
        });
        fitHeightToWidth(this);
    }
    std::optional<bool> answer;
};

} // namespace

QCoro::Task<std::optional<bool>> confirmRemoveAccount(ProviderContainer &container, QWidget *parent)
{
    return dialogAnswer(new RemoveAccountDialog(AppLocalizations::of(container), parent),
                        [](RemoveAccountDialog &dialog) { return dialog.answer; });
}

} // namespace corvane
