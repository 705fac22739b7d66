/*
 * Takes a new PIN in two passes of four digits, from the on-screen pad and the keyboard alike.
 * Both inputs go through typeDigit and backspace, which change the state, and refresh then copies
 * that state to the title, the dots and the error line. Whether `first_` holds a value decides
 * which pass is running. The keyboard reaches the entry once placeIn has wrapped it in its
 * listener.
 */
#include "ui/signin/pin_confirm_entry.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/pin_pad.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kEntryPinLength = 4;
constexpr int kEntryDotSize = 14;
constexpr int kEntryDotSpacing = 12;
constexpr int kEntryErrorLineHeight = 22;
} // namespace

PinConfirmEntry::PinConfirmEntry(const AppLocalizations &l10n, Look look, std::function<void(QString)> typedTwice,
                                 QWidget *parent)
    : QWidget(parent), l10n_(l10n), look_(std::move(look)), typedTwice_(std::move(typedTwice))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, look_.bottomMargin);
    column->setSpacing(12);

    title_ = plainLabel(this);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    column->addWidget(title_);

    if (!look_.text.isEmpty()) {
        auto *text = plainLabel(this);
        text->setAlignment(Qt::AlignHCenter);
        text->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
        text->setText(look_.text);
        column->addWidget(text);
    }

    dots_ = new PinDots(PinDots::Style{kEntryDotSize, kEntryDotSpacing, palette::primary, palette::outline, look_.dotError}, this);
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    errorLine_ = plainLabel(this);
    errorLine_->setObjectName(look_.errorName);
    errorLine_->setAlignment(Qt::AlignCenter);
    // The height is reserved even while the line is empty, so the pad below does not jump when an
    // error appears.
    errorLine_->setFixedHeight(kEntryErrorLineHeight);
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::error.name()));
    column->addWidget(errorLine_);

    auto *pad = new PinPad([this](QString d) { typeDigit(d); }, [this] { backspace(); }, false, kDialogPinPad, this);
    pad->retranslate(l10n_);
    column->addWidget(pad, 0, Qt::AlignHCenter);
    refresh();
}

QPushButton *PinConfirmEntry::placeIn(DialogFrame &dialog, const QString &actionText, const QString &actionName)
{
    // The constructor's refresh ran before anything could connect to titleChanged, so the starting
    // title is set by hand.
    dialog.setWindowTitle(title());
    connect(this, &PinConfirmEntry::titleChanged, &dialog, &QWidget::setWindowTitle);

    auto *layout = dialog.cardLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new PinKeyboardListener([this](QString d) { typeDigit(d); }, [this] { backspace(); }, {}, this, &dialog));
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    actions->addStretch();
    auto *action = new QPushButton(actionText, &dialog);
    action->setObjectName(actionName);
    // Tab reaches it from the PIN (typing digits stays on the PIN), and it shows the focus.
    action->setStyleSheet(textButtonStyle() + focusRing(QStringLiteral("QPushButton"), 0, 6, 12, palette::secondary));
    action->setAutoDefault(false);
    action->setFocusPolicy(Qt::TabFocus);
    actions->addWidget(action);
    layout->addLayout(actions);
    return action;
}

QString PinConfirmEntry::title() const
{
    return first_ ? look_.confirmTitle : look_.firstTitle;
}

// Expects one character per call, as a pass ends when the length is exactly 4. With 1234 the
// fourth digit moves the entry to `first_` and empties it, so the dots go from three to none; a
// second 1234 finishes, while 1235 drops both passes.
void PinConfirmEntry::typeDigit(const QString &digit)
{
    if (done_ || entry_.size() >= kEntryPinLength) {
        return;
    }
    entry_ += digit;
    error_.reset();
    if (entry_.size() == kEntryPinLength) {
        if (!first_) {
            first_ = entry_;
            entry_.clear();
        } else if (*first_ == entry_) {
            // Set before the callback, so keys arriving during it are ignored. The callback comes
            // last and no member is touched after it, in case it closes the dialog.
            done_ = true;
            refresh();
            typedTwice_(entry_);
            return;
        } else {
            error_ = l10n_.t(QStringLiteral("PINs don’t match — try again"));
            first_.reset();
            entry_.clear();
        }
    }
    refresh();
}

// Stops at the start of the current pass: with nothing typed in the second one, the first PIN is
// kept.
void PinConfirmEntry::backspace()
{
    if (!done_ && !entry_.isEmpty()) {
        entry_.chop(1);
        refresh();
    }
}

void PinConfirmEntry::refresh()
{
    const QString shown = title();
    // Compared first, so a key that leaves the pass unchanged emits no signal.
    if (title_->text() != shown) {
        title_->setText(shown);
        emit titleChanged(shown);
    }
    dots_->setCount(int(entry_.size()));
    errorLine_->setText(error_.value_or(QString()));
}

} // namespace corvane
