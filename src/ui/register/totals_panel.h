#pragma once

// The right-hand column of the register screen: the quick actions (tables, orders, cash
// movement, drawer), the order notes, the discount or voucher entry, the money summary with its
// total, the held orders entry, and the buttons that pay, fire, hold or clear the order. The
// column scrolls as one list.
//
// The panel does not follow the engine by itself: the screen hands it each new state. It lends
// its Pay and Kitchen actions to the keyboard shortcuts exactly as they stand on the buttons, so
// the shortcuts do nothing while the cart is empty or a submit runs.

#include "data/pos/held_carts.h"
#include "data/pos/pos_state.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class BusySpinner;
class ProviderContainer;
class SubmitFlow;

// A coloured action button of the panel: an icon (or, while busy, a white spinner) beside a
// white label on the button's colour; dimmed to 45 % while disabled.
class TotalsActionButton : public QPushButton {
    Q_OBJECT
public:
    TotalsActionButton(const QString &icon, const QColor &colour, bool large, QWidget *parent);
    void setLabel(const QString &label);
    QString label() const;
    void setBusy(bool busy);
    bool isBusy() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QColor colour_;
    bool large_;
    QLabel *icon_;
    BusySpinner *spinner_;
    QLabel *text_;
};

// A line of text drawn as large as it can be up to its pixel size, shrunk to fit its width.
class FitLabel : public QWidget {
    Q_OBJECT
public:
    FitLabel(int pixelSize, const QColor &colour, QWidget *parent);
    void setText(const QString &text);
    QString text() const { return text_; }
    // The pixel size the text is drawn at in the current width.
    int drawnPixelSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont fontAt(int pixelSize) const;

    int pixelSize_;
    QColor colour_;
    QString text_;
};

class TotalsPanel : public QWidget {
    Q_OBJECT
public:
    TotalsPanel(ProviderContainer &container, QWidget *parent = nullptr);
    ~TotalsPanel() override;

    void setState(const PosState &state);
    void setState(std::shared_ptr<const PosState> state);
    SubmitFlow *flow() const { return flow_; }
    bool isDiscountMode() const { return discountMode_; }

    // The held orders dialog (no result).
    QCoro::Task<> showHeld();
    // The cash movement dialog over the current configuration, then its recording.
    QCoro::Task<> cashDialog();

    // Parts, for the screen's tests.
    QToolButton *tablesTile() const { return quick_[0]; }
    QToolButton *ordersTile() const { return quick_[1]; }
    QToolButton *cashTile() const { return quick_[2]; }
    QToolButton *drawerTile() const { return quick_[3]; }
    QPushButton *discountToggle() const { return discountToggle_; }
    // The summary's rows above the total as (label, value) texts.
    std::vector<std::pair<QString, QString>> summaryRows() const;
    FitLabel *totalAmount() const { return totalAmount_; }

    // The panel's height in the register's stacked column: the whole column, which then does
    // not scroll inside the scrolling page.
    int stackedHeight() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void refresh();
    // Gives the keyboard to the nearest enclosing widget that takes it (the register's frame).
    void keepKeyboardOffTheFields();
    void refreshSummary(const PosState &state);
    void refreshToggles();
    void refreshHeld();
    void adjustNotesHeight();
    void submit(const char *action);
    void holdOrder();
    // Whether a discount change of the open cart is out (its answer awaited or read back).
    bool discountUnderway() const;
    void applyVoucher();
    // Apply can send: the cart has lines and the code field holds a code.
    bool voucherCanApply() const;
    // Empties the notes and the voucher code once their sale ended (made or held).
    void clearSaleFields();
    // Tightens the column's gaps when its parts do not fit the panel's height otherwise (a held
    // order's entry at 768 high, Arabic's taller lines), so it needs no scroll bar of its own.
    void fitColumn();

    ProviderContainer &container_;
    std::shared_ptr<const PosState> state_;
    SubmitFlow *flow_;
    bool discountMode_ = true;
    // A local hold is under way (its cart's changes and lines are sent first).
    bool holding_ = false;

    QScrollArea *scroll_;
    QToolButton *quick_[4];
    QLabel *notesCaption_;
    QPlainTextEdit *notes_;
    QPushButton *discountToggle_;
    QPushButton *voucherToggle_;
    QWidget *discountRow_;
    QComboBox *discountBox_;
    std::vector<std::pair<QString, qint64>> discountChoices_;
    QPushButton *removeDiscount_;
    QWidget *voucherRow_;
    QLineEdit *voucher_;
    QPushButton *apply_;
    QWidget *summary_;
    QVBoxLayout *summaryLayout_;
    QFrame *totalBox_;
    QLabel *totalCaption_;
    FitLabel *totalAmount_;
    QPushButton *held_;
    TotalsActionButton *pay_;
    TotalsActionButton *kitchen_;
    TotalsActionButton *hold_;
    TotalsActionButton *clear_;
};

// The held carts, each with "Delete" and "Resume"; it follows the held list while open.
class HeldOrdersDialog : public DialogFrame {
    Q_OBJECT
public:
    HeldOrdersDialog(ProviderContainer &container, QWidget *parent);

    // One row per held cart, in the list's order.
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QLabel *rowTitle(int row) const { return rows_.at(row).title; }
    QLabel *rowSubtitle(int row) const { return rows_.at(row).subtitle; }
    QPushButton *deleteButton(int row) const { return rows_.at(row).remove; }
    QPushButton *resumeButton(int row) const { return rows_.at(row).resume; }
    // Why the last resume failed (hidden until one fails).
    QLabel *failureLabel() const { return failure_; }
    // Whether a resume is under way (its row says so; no other row takes a press meanwhile).
    bool isResuming() const { return resuming_.has_value(); }

    // The subtitle of a held cart: count, "item(s)", total, order type and the time it was held.
    static QString subtitleOf(const HeldCart &held, const AppLocalizations &l10n);

private:
    struct Row {
        QWidget *card;
        QLabel *title;
        QLabel *subtitle;
        QPushButton *remove;
        QPushButton *resume;
    };
    void rebuild(const std::vector<HeldCart> &held);
    // The rows' buttons as the resume under way leaves them.
    void showResuming();

    ProviderContainer &container_;
    QLabel *empty_;
    QLabel *failure_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    std::vector<Row> rows_;
    std::vector<QString> rowIds_;
    // The held cart being resumed.
    std::optional<QString> resuming_;
};

} // namespace corvane
