#pragma once

// The price keypad: a sheet that rises from the bottom of the window over the cart item editor.
// The cashier types an amount on its keys or the keyboard and confirms it with "Done"; every
// other way out hands back nothing. The first key replaces the amount it opened with. Digits
// beyond the currency's decimals and beyond kMaxAmountDigits are not taken.

#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class AppLocalizations;

class PriceKeypadSheet : public DialogFrame {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;

    PriceKeypadSheet(double initial, int precision, Format format, Format plainNumber, const AppLocalizations &l10n,
                     QWidget *parent = nullptr);

    const QString &buffer() const { return buffer_; }
    bool replacePending() const { return replace_; }
    // The typed amount: none for an empty buffer; a trailing point is ignored.
    std::optional<double> value() const;
    // The amount handed back by "Done", once the sheet closed with it.
    std::optional<double> result() const { return result_; }

    // Keys by label: "0".."9", ".", "C", "backspace"; and "Done".
    QPushButton *key(const QString &name) const;

    void append(QChar c);
    void backspace();
    void clear();
    void commit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();

    int precision_;
    Format format_;
    QString buffer_;
    bool replace_ = true;
    std::optional<double> result_;
    QLabel *bufferLabel_;
    QLabel *valueLine_;
    QPushButton *done_;
    std::map<QString, QPushButton *> keys_;
};

// Shows the sheet over `parent`'s window and waits: the confirmed amount, or none.
QCoro::Task<std::optional<double>> showPriceKeypad(QWidget *parent, double initial, int precision,
                                                    PriceKeypadSheet::Format format,
                                                    PriceKeypadSheet::Format plainNumber);

} // namespace corvane
