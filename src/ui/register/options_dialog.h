#pragma once

// The product options dialog: the cashier chooses one value of each option of a product (sizes,
// extras, cooking levels) before the product goes into the cart. It only collects the choice:
// option id (as text) -> chosen value id. Nothing is chosen in advance; "Add to order" is offered
// once every required option has a value. The close button, "Cancel", Escape and a tap outside
// dismiss it without a result.

#include "core/json.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QPushButton;

namespace corvane {

class AppLocalizations;
class ChoiceChip;

class OptionsDialog : public DialogFrame {
    Q_OBJECT
public:
    // `product`: its `name` is the title; `options`: the product's option records in menu order.
    OptionsDialog(const Json &product, const Json &options, const AppLocalizations &l10n, QWidget *parent = nullptr);

    // Option id text -> value id, in the order the options were chosen first.
    const Json &selection() const { return selected_; }
    // Every option whose `is_required` is exactly true has a value.
    bool isComplete() const;
    // The result once "Add to order" closed the dialog.
    const std::optional<Json> &result() const { return result_; }

    // The chip of a value of an option, or null.
    ChoiceChip *chip(const QString &optionId, qint64 valueId) const;

    void choose(const QString &optionId, qint64 valueId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Chip {
        QString optionId;
        qint64 valueId;
        ChoiceChip *widget;
    };

    std::vector<QString> required_;
    std::vector<Chip> chips_;
    Json selected_ = Json::object();
    std::optional<Json> result_;
    QPushButton *add_;
    QPushButton *cancel_;
    QPushButton *close_;
};

// The price line of a value: "+" and the formatted price when its `price` is a money map with an
// amount above 0 and a `formatted` text; otherwise none (a plain number shows no line).
std::optional<QString> optionValuePriceLine(const Json &value);

// Shows the dialog over `parent`'s window and waits for the choice, or none when dismissed.
QCoro::Task<std::optional<Json>> chooseProductOptions(QWidget *parent, Json product, Json options);

} // namespace corvane
