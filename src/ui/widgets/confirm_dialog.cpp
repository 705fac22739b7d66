#include "ui/widgets/confirm_dialog.h"

#include "data/remote/open_writes.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kConfirmDialogMaxWidth = 420;

// A button shows its label as written: a single "&" would mark the next letter as a shortcut.
QString buttonTextAsWritten(const QString &label)
{
    return QString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

ConfirmDialog::ConfirmDialog(const Confirmation &confirmation, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setCardMaximumSize(kConfirmDialogMaxWidth, QWIDGETSIZE_MAX);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(24, 20, 16, 14);
    layout->setSpacing(12);
    QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
    title->setText(confirmation.title);
    layout->addWidget(title);
    if (!confirmation.text.isEmpty()) {
        QLabel *text = styledLabel(card(), 14, QFont::Normal, palette::secondaryText);
        text->setText(confirmation.text);
        layout->addWidget(text);
    }
    if (confirmation.content) {
        confirmation.content->setParent(card());
        layout->addWidget(confirmation.content);
    }
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    no_ = textButton(palette::primary, card());
    no_->setObjectName(QStringLiteral("noButton"));
    no_->setText(buttonTextAsWritten(confirmation.noLabel));
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(no_);
    yes_ = filledButton(confirmation.yesColour, card());
    yes_->setObjectName(QStringLiteral("yesButton"));
    yes_->setText(buttonTextAsWritten(confirmation.yesLabel));
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(yes_);
    layout->addLayout(actions);
    card()->setMinimumWidth(qMin(kConfirmDialogMaxWidth, 320));
}

void ConfirmDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // The safe answer holds the focus, so Enter alone never confirms a removal.
    no_->setFocus(Qt::PopupFocusReason);
}

QCoro::Task<bool> askConfirmation(QWidget *parent, Confirmation confirmation)
{
    return dialogAnswer(new ConfirmDialog(confirmation, parent),
                        [](ConfirmDialog &dialog) { return dialog.result() == QDialog::Accepted; });
}

namespace {

QCoro::Task<WriteAgain> readBeforeWritingAgain(QCoro::Task<bool> asking, OpenWriteShows shows)
{
    const bool yes = co_await std::move(asking);
    if (!yes) {
        co_return WriteAgain::no;
    }
    if (!shows) {
        co_return WriteAgain::send;
    }
    bool landed = false;
    try {
        auto reading = shows();
        landed = co_await std::move(reading);
    } catch (...) {
        co_return WriteAgain::unread;
    }
    co_return landed ? WriteAgain::landed : WriteAgain::send;
}

} // namespace

QCoro::Task<WriteAgain> askToWriteAgain(QWidget *parent, const AppLocalizations &l10n, const QString &title, const char *question,
                                        const QDateTime &sentAt, const QString &yes, OpenWriteShows shows)
{
    return readBeforeWritingAgain(
        askConfirmation(parent, Confirmation{l10n.t(title),
                                             l10n.t(QString::fromUtf8(question)).arg(sentAt.toLocalTime().toString(QStringLiteral("HH:mm"))),
                                             nullptr, l10n.t(QStringLiteral("Cancel")), l10n.t(yes), palette::error}),
        std::move(shows));
}

QString nothingSentAgainText(const AppLocalizations &l10n, WriteAgain answer)
{
    return l10n.t(QString::fromUtf8(answer == WriteAgain::unread ? kWriteNotCheckedMessage : kNothingSentAgainMessage));
}

} // namespace corvane
