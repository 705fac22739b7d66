#pragma once

// Reading the receipt order map: the string-keyed map of one order that the bill prints. The
// cloud's order record, the offline sale and the receipt designer's sample all write it. Every
// key has a fallback when it is missing; a value of another form than the bill expects (a text
// where an object or a list belongs, a list element that is not an object, a note that is not a
// text, a line tax amount that is not a number) makes the reading fail with
// ReceiptOrderError, which the print flows treat as a failed print.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane {

class ReceiptOrderError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Title when the order names no branch.
inline const QString kReceiptDefaultTitle = QStringLiteral("Kivora");

// The money text of a value: for a money map the `formatted` of its `original` map, else its own
// `formatted` (empty when absent); any other value its text form; none gives empty.
QString receiptMoneyText(const Json *value);
// The number in a money text: its first run of digits (ASCII or Arabic-Indic) with ".", ",",
// the Arabic thousands and decimal separators, trimmed; the whole text when none matches.
QString receiptAmount(const QString &moneyText);

// One line of the item table.
struct ReceiptLine {
    QString quantity;
    QString name;
    // Option texts, "Takeaway" and the note, each printed in parentheses after the name.
    QStringList extras;
    // "2 × 4.50", and on a tax invoice "+0.68" for the line's tax, joined by "  ·  ".
    QString detail;
    QString total;
};

// A label and an amount of the totals block.
struct ReceiptRow {
    QString label;
    QString amount;
    bool operator==(const ReceiptRow &) const = default;
};

// Everything the bill prints, read from one cleaned order map in the document's language.
struct ReceiptBill {
    bool taxInvoice = false;
    bool arabic = false;
    QString branchName;
    QString sellerName;
    QString sellerEmail;
    QString sellerVat;
    QString sellerCr;
    QString sellerAddress;
    QString sellerPhone;
    QString customerName;
    QString customerPhone;
    QString customerAddress;
    QString invoiceNumber;
    QString orderNumber;
    // "#" line: id and reference joined by "  ·  "; empty when both are empty.
    QString idLine;
    QString qrText;
    // Meta fields (label, value) of the two columns, only those with a value.
    std::vector<ReceiptRow> metaFirst;
    std::vector<ReceiptRow> metaSecond;
    std::vector<ReceiptLine> lines;
    // Subtotal, charges, taxes and discount rows in print order.
    std::vector<ReceiptRow> rows;
    QString totalLabel;
    QString totalText;
    std::vector<ReceiptRow> payments;

    // The title line: the seller on a tax invoice, the branch on a bill.
    QString title() const { return taxInvoice ? sellerName : branchName; }
};

// The English or Arabic wording of a fixed word of the bill.
QString receiptWord(bool arabic, const char *english);

// Reads the order map (cleaned of direction marks first) for a document in `language` ("ar" is
// Arabic, any other English). `trackBaseUrl` is the tenant's web root for the QR's tracking
// address (empty: no tracking address). Throws ReceiptOrderError.
ReceiptBill readReceiptOrder(const Json &order, const QString &language, bool taxInvoice, const QString &trackBaseUrl = {});

} // namespace corvane
