#include "ui/signin/set_pin_dialog.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/lock/app_lock.h"
#include "data/lock/lock_pin.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/pin_pad.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kPinLength = 4;
constexpr int kDotSize = 14;
constexpr int kDotSpacing = 12;
constexpr int kErrorLineHeight = 22;
} // namespace

SetPinDialog::SetPinDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), container_(container), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("set_pin_dialog"));

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(12);

    title_ = new QLabel(content);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    column->addWidget(title_);

    dots_ = new PinDots(PinDots::Style{kDotSize, kDotSpacing, palette::primary, palette::outline, palette::error}, content);
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    errorLine_ = new QLabel(content);
    errorLine_->setObjectName(QStringLiteral("set_pin_error"));
    errorLine_->setTextFormat(Qt::PlainText);
    errorLine_->setAlignment(Qt::AlignCenter);
    errorLine_->setFixedHeight(kErrorLineHeight);
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::error.name()));
    column->addWidget(errorLine_);

    pad_ = new PinPad([this](QString d) { onDigit(d); }, [this] { onBackspace(); }, false, kDialogPinPad, content);
    pad_->retranslate(l10n_);
    column->addWidget(pad_, 0, Qt::AlignHCenter);

    auto *layout = cardLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PinKeyboardListener([this](QString d) { onDigit(d); }, [this] { onBackspace(); }, {},
                                              content, this));

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    actions->addStretch();
    auto *cancel = new QPushButton(l10n_.t(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("set_pin_cancel"));
    cancel->setStyleSheet(textButtonStyle());
    cancel->setAutoDefault(false);
    cancel->setFocusPolicy(Qt::NoFocus);
    connect(cancel, &QPushButton::clicked, this, [this] {
        outcome_ = false;
        reject();
    });
    actions->addWidget(cancel);
    layout->addLayout(actions);

    refresh();
}

void SetPinDialog::onDigit(const QString &digit)
{
    if (entry_.size() >= kPinLength || storing_) {
        return;
    }
    entry_ += digit;
    error_.reset();
    refresh();
    if (entry_.size() == kPinLength) {
        runDetached(advance(), QStringLiteral("set-pin"));
    }
}

void SetPinDialog::onBackspace()
{
    if (!entry_.isEmpty() && !storing_) {
        entry_.chop(1);
        refresh();
    }
}

QCoro::Task<> SetPinDialog::advance()
{
    if (!first_) {
        first_ = entry_;
        entry_.clear();
        refresh();
        co_return;
    }
    if (*first_ != entry_) {
        error_ = l10n_.t(QStringLiteral("PINs don’t match — try again"));
        first_.reset();
        entry_.clear();
        refresh();
        co_return;
    }
    QPointer<SetPinDialog> self(this);
    ProviderContainer *container = &container_;
    const QString pin = entry_;
    storing_ = true;
    co_await container->notifier(lockPinProvider).setPin(pin);
    if (self && self->isVisible()) {
        self->outcome_ = true;
        self->accept();
    }
}

void SetPinDialog::refresh()
{
    const QString title = l10n_.t(first_ ? QStringLiteral("Confirm your PIN") : QStringLiteral("Set an unlock PIN"));
    title_->setText(title);
    setWindowTitle(title);
    dots_->setCount(int(entry_.size()));
    errorLine_->setText(error_.value_or(QString()));
}

QCoro::Task<std::optional<bool>> showSetPinDialog(ProviderContainer &container, QWidget *parent)
{
    return dialogAnswer(new SetPinDialog(container, parent), [](SetPinDialog &dialog) { return dialog.outcome(); });
}

QCoro::Task<bool> lockTill(ProviderContainer &container, QPointer<QWidget> from)
{
    ProviderContainer *c = &container;
    const bool hasPin = co_await c->notifier(lockPinProvider).hasPin();
    if (!hasPin) {
        if (!from) {
            co_return false;
        }
        const auto stored = co_await showSetPinDialog(*c, from);
        if (stored != std::optional<bool>(true)) {
            co_return false;
        }
    }
    c->notifier(appLockedProvider).lock();
    co_return true;
}

} // namespace corvane
