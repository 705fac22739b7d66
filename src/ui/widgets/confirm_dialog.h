#pragma once

// The register's yes/no questions ("Clear this order?", "Remove item from cart?", the cash-out
// confirmation, "Discard this customer?"): a title, a text or a widget of content, a text button
// that answers no and a filled button that answers yes. Escape, a tap outside and closing the
// window answer no.

#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QDateTime>
#include <QPointer>

class QPushButton;

namespace corvane {

struct Confirmation {
    QString title;
    QString text;                      // shown under the title when not empty
    QPointer<QWidget> content;         // shown under the text when given (the dialog takes it)
    QString noLabel;
    QString yesLabel;
    QColor yesColour;
};

class ConfirmDialog : public DialogFrame {
    Q_OBJECT
public:
    ConfirmDialog(const Confirmation &confirmation, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *yes_;
    QPushButton *no_;
};

// Shows the question over `parent`'s window; true only when "yes" was pressed.
QCoro::Task<bool> askConfirmation(QWidget *parent, Confirmation confirmation);

class AppLocalizations;

// Asks before a write is sent again while an earlier one, sent at `sentAt`, may still reach the
// cloud. `title`, `question` (with %1 for the time, "HH:mm") and `yes` are text-table keys; Cancel
// answers no.
QCoro::Task<bool> askToWriteAgain(QWidget *parent, const AppLocalizations &l10n, const QString &title, const char *question,
                                  const QDateTime &sentAt, const QString &yes);

} // namespace corvane
