#pragma once

// The cart item editor: one line of the open cart, opened from its cart row. The cashier edits a
// copy of the line (quantity, takeaway within a dine-in order, note, custom price with the
// permission for it); "Save changes" or Enter closes the editor at once and then sends only
// what changed, one change after the other, to the register engine. Removing the line and
// changing its options go to the engine straight away. Escape or the close button drop the
// edits. A tap outside does not close it.

#include "core/json.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class ProviderContainer;

class CartItemEditorDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kNoteLimit = 500;
    static constexpr double kPriceTolerance = 0.001;

    CartItemEditorDialog(ProviderContainer &container, Json line, QWidget *parent = nullptr);

    // The amount written as money with the line's decimals (grouped, trailing zeros dropped).
    QString fmt(double value) const;
    // The amount with the line's decimals, trailing zeros and point dropped, no grouping.
    QString plainNumber(double value) const;

    qint64 qty() const { return qty_; }
    double priceValue() const { return priceValue_; }
    bool priceOverridden() const { return priceOverridden_; }
    bool isBusy() const { return busy_; }
    bool isDirty() const;
    bool canChangePrice() const;
    int precision() const;
    QString lineTotalText() const;

    void setQty(qint64 qty);
    void setTakeaway(bool takeaway);
    // A price typed or chosen on the keypad (only with the permission).
    void setPrice(double price);
    void resetPrice();
    // Closes at once and sends the changes; closes without sending when nothing changed.
    void save();
    void close();
    QCoro::Task<> confirmRemove();
    QCoro::Task<> changeOptions();
    QCoro::Task<> openPriceKeypad();

    QLabel *qtyLine() const { return qtyLine_; }
    QWidget *typeSelector() const { return typeRow_; }
    QPushButton *dineInSegment() const { return dineIn_; }
    QPushButton *takeawaySegment() const { return takeawaySeg_; }
    QLabel *originalPriceLabel() const { return original_; }
    QPushButton *changeOptionsLink() const { return changeOptions_; }
    QPushButton *removeButton() const { return remove_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString lineId() const;
    std::optional<qint64> productId() const;
    // The line's unitPrice map (an empty map when it has none); lives as long as the line.
    const Json &unitPrice() const;
    double originalAmount() const;
    double currentAmount() const;
    double effectiveUnit() const;
    bool priceEdited() const;
    Json productOptions() const;
    QString productThumb() const;
    void refresh();

    ProviderContainer &container_;
    Json line_;
    AppLocalizations l10n_;
    MoneyStyle style_;
    qint64 qty_ = 1;
    qint64 initialQty_ = 1;
    bool takeaway_ = false;
    bool initialTakeaway_ = false;
    QString initialNote_;
    double priceValue_ = 0;
    double initialPrice_ = 0;
    bool priceOverridden_ = false;
    bool busy_ = false;
    bool keypadOpen_ = false;

    QPushButton *minus_;
    QPushButton *plus_;
    QLabel *qtyLabel_;
    QLabel *qtyLine_;
    QWidget *typeRow_;
    QPushButton *dineIn_;
    QPushButton *takeawaySeg_;
    QPlainTextEdit *note_;
    QLineEdit *price_;
    QLabel *priceLocked_; // why the price cannot be changed, without the permission
    QLabel *original_;
    QPushButton *reset_;
    QPushButton *changeOptions_;
    QLabel *total_;
    QPushButton *save_;
    QPushButton *remove_;
    QPushButton *close_;
};

// Opens the editor over `parent`'s window for one cart line.
void openCartItemEditor(ProviderContainer &container, QWidget *parent, Json line);

} // namespace corvane
