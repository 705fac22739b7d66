#include "ui/signin/quick_pin_dialog.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/pin_pad.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kPinLength = 4;
constexpr int kDialogDot = 14;
constexpr int kDialogDotSpacing = 12;
constexpr int kDialogWidth = 360;
constexpr int kErrorLineHeight = 22;
} // namespace

namespace {
// A card of fixed width whose texts wrap takes the height its layout needs at that width. It is
// otherwise sized from its plain size hint, which can leave less than the keypad needs (Arabic
// lines are taller) and cut off its bottom row.
void fitHeightToWidth(DialogFrame *dialog)
{
    QLayout *layout = dialog->cardLayout();
    if (layout->hasHeightForWidth()) {
        dialog->card()->setMinimumHeight(layout->totalHeightForWidth(dialog->card()->width()));
    }
}
} // namespace


QuickPinDialog::QuickPinDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("quick_pin_dialog"));
    card()->setFixedWidth(kDialogWidth);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 8);
    column->setSpacing(12);

    title_ = plainLabel(content);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    column->addWidget(title_);

    auto *text = plainLabel(content);
    text->setAlignment(Qt::AlignHCenter);
    text->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
    text->setText(l10n_.t(QStringLiteral(
        "Next time, just tap your name and enter this PIN. This also lets you sign in when the internet is down.")));
    column->addWidget(text);

    dots_ = new PinDots(PinDots::Style{kDialogDot, kDialogDotSpacing, palette::primary, palette::outline, palette::outline},
                        content);
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    errorLine_ = plainLabel(content);
    errorLine_->setObjectName(QStringLiteral("quick_pin_error"));
    errorLine_->setAlignment(Qt::AlignCenter);
    errorLine_->setFixedHeight(kErrorLineHeight);
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::error.name()));
    column->addWidget(errorLine_);

    auto *pad = new PinPad([this](QString d) { onDigit(d); }, [this] { onBackspace(); }, false, kDialogPinPad, content);
    pad->retranslate(l10n_);
    column->addWidget(pad, 0, Qt::AlignHCenter);

    auto *layout = cardLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new PinKeyboardListener([this](QString d) { onDigit(d); }, [this] { onBackspace(); }, {}, content, this));
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    actions->addStretch();
    auto *skip = new QPushButton(l10n_.t(QStringLiteral("Skip")), this);
    skip->setObjectName(QStringLiteral("quick_pin_skip"));
    skip->setStyleSheet(textButtonStyle());
    skip->setAutoDefault(false);
    skip->setFocusPolicy(Qt::NoFocus);
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(skip);
    layout->addLayout(actions);
    refresh();
    fitHeightToWidth(this);
}

void QuickPinDialog::onDigit(const QString &digit)
{
    if (entry_.size() >= kPinLength || pin_) {
        return;
    }
    entry_ += digit;
    error_.reset();
    if (entry_.size() == kPinLength) {
        if (!first_) {
            first_ = entry_;
            entry_.clear();
        } else if (*first_ == entry_) {
            pin_ = entry_;
            refresh();
            accept();
            return;
        } else {
            error_ = l10n_.t(QStringLiteral("PINs don’t match — try again"));
            first_.reset();
            entry_.clear();
        }
    }
    refresh();
}

void QuickPinDialog::onBackspace()
{
    if (!entry_.isEmpty()) {
        entry_.chop(1); // the error stays
        refresh();
    }
}

void QuickPinDialog::refresh()
{
    const QString title =
        l10n_.t(first_ ? QStringLiteral("Confirm your PIN") : QStringLiteral("Set a PIN for quick sign-in"));
    title_->setText(title);
    setWindowTitle(title);
    dots_->setCount(int(entry_.size()));
    errorLine_->setText(error_.value_or(QString()));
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
        card()->setFixedWidth(kDialogWidth);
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
        cancel->setAutoDefault(false);
        auto *remove = new QPushButton(l10n.t(QStringLiteral("Remove")), this);
        remove->setObjectName(QStringLiteral("remove_account_confirm"));
        remove->setProperty("filled", true);
        remove->setAutoDefault(false);
        actions->addWidget(cancel);
        actions->addWidget(remove);
        layout->addLayout(actions);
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
