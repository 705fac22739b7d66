#pragma once

// Two small helpers that the menu, the cart rows and the cart item editor share: the picture of
// a product without a photo, and the texts of the options chosen on a cart line.

#include "core/json.h"

#include <QStringList>
#include <QWidget>

#include <optional>

namespace corvane {

class AppLocalizations;

// The option lines of a cart line, given its `options` value (option id -> {id, name, values:
// [{id, label}]}): one line per group that has at least one non-empty value label, "name: a, b"
// or the labels alone when the group's name is empty. Not a map: no lines.
QStringList itemOptionLines(const Json &options, const AppLocalizations &l10n);

// The options of a cart line as the register adds them again: option id (the group's `id`, else
// its key, as text) -> the chosen value id, or the list of ids when there are several. Groups
// without value ids are left out; none when no group gives one (or `options` is not a map).
std::optional<Json> selectedOptionValues(const Json &options);

// The picture of a product without a photo: a light grey box with the till's logo in its middle
// at 35 % opacity, `padding` from each edge (a menu icon of `iconSize` when the logo cannot be
// drawn).
class ProductImagePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit ProductImagePlaceholder(int iconSize = 40, int padding = 18, QWidget *parent = nullptr);
    int iconSize() const { return iconSize_; }
    int padding() const { return padding_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int iconSize_;
    int padding_;
};

} // namespace corvane
