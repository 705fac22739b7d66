#pragma once

// The country code picker of the customer editor: the configuration's countries (or, without
// them, the built-in dial-code table), searchable by name, ISO code or dial code. A tapped row
// closes it with its ISO code; the close button, Escape and a tap outside give nothing.

#include "core/json.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class AppLocalizations;
class SelectableTile;

struct CountryRow {
    std::optional<QString> dial; // "+964", none when the table has no code
    QString iso;                 // upper case
    QString name;                // empty for rows of the built-in table
    bool operator==(const CountryRow &) const = default;
};

// The rows of `countries` (maps of `id` and `name`), or of the built-in table when it is empty.
std::vector<CountryRow> countryRows(const Json &countries);
// The rows whose lower-cased name or ISO code contains the trimmed, lower-cased search, or whose
// dial code (without "+") does; every row for an empty search.
std::vector<CountryRow> filterCountryRows(const std::vector<CountryRow> &rows, const QString &search);

class CountryPickerDialog : public DialogFrame {
    Q_OBJECT
public:
    CountryPickerDialog(const Json &countries, const QString &selectedIso, const AppLocalizations &l10n,
                        QWidget *parent = nullptr);

    const std::optional<QString> &result() const { return result_; }
    QLineEdit *searchField() const { return search_; }
    // The rows shown for the current search, in order.
    std::vector<SelectableTile *> visibleRows() const;
    SelectableTile *row(const QString &iso) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void filter(const QString &search);

    std::vector<CountryRow> rows_;
    std::vector<SelectableTile *> tiles_;
    std::optional<QString> result_;
    QLineEdit *search_;
    QPushButton *close_;
    QLabel *empty_;
};

// Shows the picker over `parent`'s window; the chosen ISO code, or none.
QCoro::Task<std::optional<QString>> pickCountry(QWidget *parent, Json countries, QString selectedIso);

} // namespace corvane
