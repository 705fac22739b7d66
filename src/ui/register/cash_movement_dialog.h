#pragma once

// The cash movement dialog: money put into the drawer or taken out of it, with a direction, a
// reason, an amount and optional reference and notes. It collects and checks the entry, asks
// once more before cash goes out, and records it through its recorder (the register engine,
// given by the totals panel): the dialog stays, busy, while the movement is out ("Recording
// the cash movement…", then the checking text while an unknown outcome is read back), closes
// with the record once the cloud holds it, and otherwise keeps the entry and says why (an
// unknown outcome: it may have been recorded). When an earlier movement may still land, the
// recorder says so and the dialog asks before recording again (the session read once more
// first: shown, it was recorded and nothing more is sent). Without a recorder
// it completes with the record {amount, direction, reason, reference, notes}.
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

#include <functional>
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
    // Records the movement: its outcome, or the failure (WriteLeftOpen when an earlier one may
    // still land: the dialog asks "Record again?" and, on yes, the session is read once more with
    // its recheck, then it records with `again`); `checking` is called while an unknown outcome
    // is read back.
    using Recorder = std::function<QCoro::Task<CashMovementOutcome>(CashMovementRecord record, std::function<void()> checking,
                                                                    bool again)>;

    // `config`: the register configuration (currency, currency_precision, directions, reasons).
    CashMovementDialog(Json config, const AppLocalizations &l10n, QWidget *parent = nullptr, Recorder recorder = {});

    // The directions offered: the configuration's, else "out" (Cash Out) and "in" (Cash In).
    const std::vector<Json> &directions() const { return directions_; }
    const QString &direction() const { return direction_; }
    const std::optional<QString> &reason() const { return reason_; }
    bool isValid() const;
    bool isBusy() const { return busy_; }
    // The record once the dialog completed.
    const std::optional<Json> &result() const { return result_; }
    // How the recorder ended, once the dialog completed through it.
    const std::optional<CashMovementOutcome> &outcome() const { return outcome_; }
    // The line above the actions: the busy text while recording, else why the last attempt
    // did not record (empty when there is none).
    QString statusText() const;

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

    void reject() override;

    // The book of writes this dialog's movements go through: once one of them was left with its
    // outcome unknown, the dialog hears it land (its late look) and completes as recorded.
    void followLandings(ProviderContainer &container) { book_ = &container; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Phase { idle, confirming, sending, checking };
    void runDetachedSubmit();
    QCoro::Task<> record(Json record);
    void setPhase(Phase phase);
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
    // The card's height while busy (the card keeps it until the entry is back), else none.
    std::optional<int> heldHeight_;
    Phase phase_ = Phase::idle;
    Recorder recorder_;
    QString failure_;
    std::optional<Json> result_;
    std::optional<CashMovementOutcome> outcome_;
    // This dialog's own sends, by their ids in the book of writes: a Submit after "may have
    // been recorded" is never a second movement when one of them was seen landed meanwhile.
    std::vector<quint64> sent_;
    ProviderContainer *book_ = nullptr;
    bool following_ = false;
    Json lastRecord_;
    // Completes as recorded once the book has seen one of `sent_` land while the dialog waits.
    void followOwnLanding();
    QLabel *status_;

    QWidget *scroll_;
    QLabel *titleIcon_;
    QLabel *subtitle_;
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

// Shows the dialog over `parent`'s window and waits for the record (recorded by `recorder`
// when given), or none.
// `book`, when given: the dialog follows its own movements' landings (followLandings).
QCoro::Task<std::optional<Json>> askCashMovement(QWidget *parent, Json config, CashMovementDialog::Recorder recorder = {},
                                                 ProviderContainer *book = nullptr);

} // namespace corvane
