#pragma once

// What the product editor edits, without its widgets: the values read from a product record,
// the request body a save sends, the fingerprint that tells whether anything changed, and the
// checks a save makes first. The editor's inputs write straight into these values.

#include "core/json.h"
#include "ui/widgets/date_field.h" // isoDay

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// {"en": en trimmed, "ar": ar trimmed, or en trimmed when ar is blank}.
Json bilingualText(const QString &en, const QString &ar);
// A record's date or date-time text read as its calendar day; none when absent or unreadable.
std::optional<QDate> recordDay(const Json *value);
// A record's amount as the editor shows it: none gives "", a money map its `amount`, any other
// value its text form.
QString recordAmountText(const Json *value);

// The option types whose values the editor shows ("select", "multiple_select", "checkbox",
// "radio").
bool optionTypeTakesValues(const std::optional<QString> &type);

struct ProductOptionValue {
    QString labelEn;
    QString labelAr;
    QString price;
    QString priceType = QStringLiteral("fixed"); // kept as loaded; no control edits it

    static ProductOptionValue from(const Json &record);
    Json toJson() const;
    // Blank, or a finite number.
    bool priceReadable() const;
};

struct ProductOption {
    QString nameEn;
    QString nameAr;
    std::optional<QString> type; // none for a new option whose type was never chosen
    bool required = false;
    std::vector<ProductOptionValue> values;

    static ProductOption from(const Json &record);
    Json toJson() const;
};

struct ProductRecipeLine {
    std::optional<qint64> ingredientId;
    QString quantity;
    QString loss;
    QString note; // kept as loaded; no control edits it

    static ProductRecipeLine from(const Json &record);
    Json toJson() const;
};

// Where a save stops before anything is sent.
enum class ProductFormProblem {
    none,
    nameMissing,        // the English name is blank
    priceInvalid,       // the price is blank, not a number or below 0
    optionPriceInvalid, // an option value's price is typed but cannot be read
};

struct ProductFormValues {
    QString nameEn, nameAr, sku, descEn, descAr;
    std::vector<qint64> categoryIds; // in the order chosen, no repeats
    std::vector<qint64> taxIds;
    bool active = true;
    QString price;
    QString specialPrice;
    QString specialType = QStringLiteral("fixed");
    std::optional<QDate> specialStart, specialEnd;
    std::vector<ProductOption> options;
    std::optional<qint64> thumbId;
    std::optional<QString> thumbUrl;
    std::vector<ProductRecipeLine> recipes;
    std::optional<QDate> newFrom, newTo;

    // Pre-filled from a product record (the cloud's show answer).
    static ProductFormValues from(const Json &record);

    // The first problem a save meets; for optionPriceInvalid, the option and value indices.
    struct Check {
        ProductFormProblem problem = ProductFormProblem::none;
        int option = -1;
        int value = -1;
    };
    Check check() const;

    // The whole request body of a create or an update (check() first).
    Json body(std::optional<qint64> menuId) const;
    // Equal for equal editable content; the photo address is not part of it.
    QString fingerprint() const;
};

// Adds `id` to the set, or takes it out.
void toggleId(std::vector<qint64> &ids, qint64 id, bool selected);

} // namespace corvane
