#pragma once

// The cash movement dialog: money put into the drawer or taken out of it, with a direction, a
// reason, an amount and optional reference and notes. It only collects and checks the entry
// and hands back the cash movement record {amount, direction, reason, reference, notes}; the
// totals panel gives the record to the register engine. Taking cash out asks once more.
//
// The amount is plain decimal notation (see amount_entry.h): at most 15 digits and no more
// decimals than the currency has are taken, and only a finite amount of at least 1 is handed
// back.

#include "core/json.h"
#include "data/pos/pos_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPushButton>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace corvane {

class ChoiceChip;
class DirectionCard;

class CashMovementDialog : public DialogFrame {
    Q_OBJECT
public:
    // `config`: the register configuration (currency, currency_precision, directions, reasons).
    CashMovementDialog(Json config, const AppLocalizations &l10n, QWidget *parent = nullptr);

    // The directions offered: the configuration's, else "out" (Cash Out) and "in" (Cash In).
    const std::vector<Json> &directions() const { return directions_; }
    const QString &direction() const { return direction_; }
    const std::optional<QString> &reason() const { return reason_; }
    bool isValid() const;
    bool isBusy() const { return busy_; }
    // The record once the dialog completed.
    const std::optional<Json> &result() const { return result_; }

    void selectDirection(const QString &id);
    void selectReason(const QString &id);
    // Checks, asks for a cash-out, and completes with the record.
    QCoro::Task<> submit();

    DirectionCard *directionCard(const QString &id) const;
    ChoiceChip *reasonChip(const QString &id) const;

    // The error under the amount: none for an empty text; "Enter a valid amount." or "The
    // amount must be at least 1." (keys of the text table).
    static std::optional<QString> amountErrorKey(const QString &text, int precision);
    // The accent of a direction: its `color`, else green for "in" and red for any other id.
    static QColor accentOf(const Json &direction);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void runDetachedSubmit();
    std::vector<Json> reasonsOf(const QString &direction) const;
    QColor selectedAccent() const;
    void rebuildReasons();
    void refresh();
    void setBusy(bool busy);
    QCoro::Task<bool> confirmPayout(QString amountText);

    Json config_;
    AppLocalizations l10n_;
    QString currency_;
    int precision_;
    std::vector<Json> directions_;
    QString direction_;
    std::optional<QString> reason_;
    bool busy_ = false;
    std::optional<Json> result_;

    QWidget *scroll_;
    QLabel *titleIcon_;
    std::vector<DirectionCard *> cards_;
    QWidget *reasonBox_;
    std::vector<std::pair<QString, ChoiceChip *>> chips_;
    QLabel *noReasons_;
    QLineEdit *amount_;
    QLabel *amountError_;
    QLineEdit *reference_;
    QPlainTextEdit *notes_;
    QPushButton *cancel_;
    QPushButton *submit_;
};

// One direction of the cash movement dialog: its icon, name, hint and a check mark when chosen.
class DirectionCard : public QPushButton {
    Q_OBJECT
public:
    DirectionCard(const QString &id, const QString &label, const QString &hint, QColor colour, QWidget *parent);
    const QString &id() const { return id_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();

    QString id_;
    QColor colour_;
    bool selected_ = false;
    QLabel *icon_;
    QLabel *label_;
    QLabel *hint_;
    QLabel *check_;
};

// The engine's form of a record the dialog handed back.
CashMovementRecord cashMovementRecordOf(const Json &record);

// Shows the dialog over `parent`'s window and waits for the record, or none.
QCoro::Task<std::optional<Json>> askCashMovement(QWidget *parent, Json config);

} // namespace corvane
