/*
 * Turns one order's JSON map into a ReceiptBill of finished texts, so that layout needs no JSON
 * knowledge. readReceiptOrder cleans the map, then fills the bill top to bottom, handing each
 * product to readLine. The small readers at the top decide how strict a key is: objectAt,
 * objectListAt and textAt throw through wrongForm on another form, while jsonTextOf and the option
 * reading let odd values pass as text or nothing. Money goes through receiptMoneyText to pick the
 * text and receiptAmount to drop the currency; the grand total skips the second step.
 */
#include "ui/receipt/receipt_order.h"

#include "ui/format/display.h"
#include "ui/receipt/print_theme.h"

#include <QRegularExpression>

#include <cstring>

namespace corvane {

namespace {

// Shared by the "#" line and the line detail, so both use the same separator.
const QString kOrderDot = QStringLiteral("  ·  ");

// The English text is both the printed word and the lookup key of receiptWord, so rewording an
// entry means changing its callers too.
struct Wording {
    const char *english;
    const char *arabic;
};

// The bill's fixed words in both languages.
constexpr Wording kWords[] = {
    {"TAX INVOICE", "فاتورة ضريبية"},
    {"Order", "طلب"},
    {"Seller", "البائع"},
    {"VAT/TIN", "الرقم الضريبي"},
    {"CR No.", "رقم السجل"},
    {"Phone", "الهاتف"},
    {"Buyer", "المشتري"},
    {"Customer", "الزبون"},
    {"Date", "التاريخ"},
    {"Time", "الوقت"},
    {"Type", "النوع"},
    {"Address", "العنوان"},
    {"Cashier", "الكاشير"},
    {"Floor", "الطابق"},
    {"Zone", "المنطقة"},
    {"Table", "الطاولة"},
    {"Captain", "الكابتن"},
    {"Qty", "عدد"},
    {"Item", "الصنف"},
    {"Total", "الإجمالي"},
    {"Takeaway", "سفري"},
    {"Subtotal", "المجموع الفرعي"},
    {"Charge", "رسوم"},
    {"Tax", "ضريبة"},
    {"Discount", "خصم"},
    {"TOTAL", "الإجمالي"},
    {"Paid", "مدفوع"},
    {"Thank you!", "شكرًا لكم!"},
};

// Being noreturn, it lets the readers below use a value right after their check without an else
// branch. A bad branch gives "receipt order: order.branch is not an object".
[[noreturn]] void wrongForm(const QString &what, const char *expected)
{
    throw ReceiptOrderError(("receipt order: " + what + " is not " + expected).toStdString());
}

// The object under `key`: none when absent or null; throws when it is another form.
const Json *objectAt(const Json &map, const char *key, const QString &where)
{
    const Json *value = jsonValue(map, key);
    if (value && !value->is_object()) {
        wrongForm(where + QLatin1Char('.') + QLatin1String(key), "an object");
    }
    // The pointer leads into `map`, so it may be used only while that map lives.
    return value;
}

// The list under `key` (none when absent or null); every element must be an object.
const Json *objectListAt(const Json &map, const char *key, const QString &where)
{
    const Json *value = jsonValue(map, key);
    if (!value) {
        return nullptr;
    }
    const QString name = where + QLatin1Char('.') + QLatin1String(key);
    if (!value->is_array()) {
        wrongForm(name, "a list");
    }
    // The elements are checked before the list is handed out, so callers can loop and read keys
    // without testing each one. An empty list passes and is returned as a list, not as none.
    for (const Json &element : *value) {
        if (!element.is_object()) {
            wrongForm(name + QStringLiteral(" element"), "an object");
        }
    }
    return value;
}

// A text value under `key`: empty when absent or null; throws when it is not a text.
QString textAt(const Json &map, const char *key, const QString &where)
{
    const Json *value = jsonValue(map, key);
    if (!value) {
        return {};
    }
    if (!value->is_string()) {
        wrongForm(where + QLatin1Char('.') + QLatin1String(key), "a text");
    }
    return toQString(value->get_ref<const std::string &>());
}

// The text form of `name` of an object under `key` (empty when either is absent).
QString nameOf(const Json &map, const char *key, const QString &where)
{
    const Json *object = objectAt(map, key, where);
    return object ? jsonTextOf(*object, "name") : QString();
}

// Skipping empty parts keeps separators from doubling or dangling: "Main St", "", "Riyadh" with ",
// " gives "Main St, Riyadh".
QString joinNonEmpty(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty()) {
            kept << part;
        }
    }
    return kept.join(separator);
}

// Joins the labels of the chosen values and falls back to the option's own `value` when they come
// out empty, as for a free-text option. Unlike the strict readers, it skips odd elements instead
// of failing the bill.
QString optionText(const Json &option, const QString &language)
{
    QStringList labels;
    if (const Json *values = jsonValue(option, "values"); values && values->is_array()) {
        for (const Json &value : *values) {
            if (!value.is_object()) {
                continue; // counts as empty
            }
            // A value without a label is shown by its own `value`.
            const Json *label = jsonValue(value, "label");
            labels << translatedText(label ? label : jsonValue(value, "value"), language);
        }
    }
    // The Arabic comma joins the labels in either language.
    QString text = joinNonEmpty(labels, QStringLiteral("، "));
    if (text.isEmpty()) {
        text = translatedText(jsonValue(option, "value"), language);
    }
    return text;
}

// The line's tax: the number `amount` of `tax_total.original`, else of `tax_total`; 0 when absent.
double lineTaxAmount(const Json &line)
{
    const Json *tax = jsonValue(line, "tax_total");
    if (!tax || !tax->is_object()) {
        return 0;
    }
    const Json *original = jsonValue(*tax, "original");
    // The same preference for `original` as in receiptMoneyText, so the number tested and the text
    // printed come from the same map.
    const Json *source = original && original->is_object() ? original : tax;
    const Json *amount = jsonValue(*source, "amount");
    if (!amount) {
        return 0;
    }
    if (!amount->is_number()) {
        wrongForm(QStringLiteral("products.tax_total.amount"), "a number");
    }
    return amount->get<double>();
}

// Builds one table line. Quantity, name and options have lenient fallbacks; a note that is not a
// text, or on a tax invoice a tax amount that is not a number, fails the whole bill.
ReceiptLine readLine(const Json &line, const QString &language, bool arabic, bool taxInvoice)
{
    const QString where = QStringLiteral("products");
    ReceiptLine out;
    const Json *quantity = jsonValue(line, "quantity");
    if (!quantity) {
        // Order sources may write either key; `quantity` wins when both are present.
        quantity = jsonValue(line, "qty");
    }
    out.quantity = quantity ? jsonText(*quantity) : QString();

    const Json *name = jsonValue(line, "name");
    if (!name) {
        // The line's own name comes first, then the name of its nested product.
        if (const Json *product = jsonValue(line, "product"); product && product->is_object()) {
            name = jsonValue(*product, "name");
        }
    }
    out.name = translatedText(name, language);

    if (const Json *options = jsonValue(line, "options"); options && (options->is_object() || options->is_array())) {
        // items() walks an object's members and an array's elements alike, so options keyed by id
        // and plain lists share this loop.
        for (const auto &[key, option] : options->items()) {
            (void)key;
            if (!option.is_object()) {
                continue;
            }
            const QString text = optionText(option, language);
            if (!text.isEmpty()) {
                out.extras << text;
            }
        }
    }
    // Only a JSON true counts; a 1 or the text "true" adds nothing.
    if (const Json *takeaway = jsonValue(line, "is_takeaway"); takeaway && takeaway->is_boolean() && takeaway->get<bool>()) {
        out.extras << receiptWord(arabic, "Takeaway");
    }
    const QString note = textAt(line, "note", where).trimmed();
    if (!note.isEmpty()) {
        out.extras << note;
    }

    QStringList detail;
    const QString unit = receiptAmount(receiptMoneyText(jsonValue(line, "unit_price")));
    // Both parts are needed: a quantity without a unit price, or the reverse, leaves this piece
    // out rather than printing half of "2 × 5.00".
    if (!out.quantity.isEmpty() && !unit.isEmpty()) {
        detail << out.quantity + QStringLiteral(" × ") + unit;
    }
    // The number decides whether tax is shown, but the formatted text is what gets printed. On a
    // plain bill the first test stops the evaluation, so the tax amount's form is not checked
    // there.
    if (taxInvoice && lineTaxAmount(line) > 0) {
        detail << QLatin1Char('+') + receiptAmount(receiptMoneyText(jsonValue(line, "tax_total")));
    }
    out.detail = detail.join(kOrderDot);
    out.total = receiptAmount(receiptMoneyText(jsonValue(line, "total")));
    return out;
}

} // namespace

// The match is exact and case-sensitive: "Total" (column heading) and "TOTAL" (sum line) are
// separate entries. A word missing from the table comes back in English, even on an Arabic bill.
QString receiptWord(bool arabic, const char *english)
{
    if (arabic) {
        for (const Wording &w : kWords) {
            if (std::strcmp(w.english, english) == 0) {
                return QString::fromUtf8(w.arabic);
            }
        }
    }
    return QString::fromUtf8(english);
}

// `original` is used only when it is itself an object; otherwise the map's own `formatted` is
// read. Plain numbers and texts are taken as they are, so "SAR 10.00" and a money map both work.
QString receiptMoneyText(const Json *value)
{
    if (!value || value->is_null()) {
        return {};
    }
    if (value->is_object()) {
        const Json *original = jsonValue(*value, "original");
        const Json &source = original && original->is_object() ? *original : *value;
        return jsonTextOf(source, "formatted");
    }
    return jsonText(*value);
}

// The run must start with a digit, so dots inside a currency sign before the number are passed
// over: "SAR 1,234.50" gives "1,234.50". A leading minus is left out as well. Text without digits
// is returned whole, so an empty text stays empty.
QString receiptAmount(const QString &moneyText)
{
    static const QRegularExpression amountRe(QStringLiteral("[0-9\u0660-\u0669][0-9\u0660-\u0669.,\u066C\u066B]*"));
    const QRegularExpressionMatch match = amountRe.match(moneyText);
    return match.hasMatch() ? match.captured(0).trimmed() : moneyText;
}

ReceiptBill readReceiptOrder(const Json &rawOrder, const QString &language, bool taxInvoice, const QString &trackBaseUrl)
{
    // This cleaned copy owns everything the pointers below refer to. They must not outlive this
    // function, which is why the bill receives texts and no pointers.
    const Json order = sanitizePrintValue(rawOrder);
    if (!order.is_object()) {
        wrongForm(QStringLiteral("the order"), "an object");
    }
    const QString top = QStringLiteral("order");
    const bool ar = language == QLatin1String("ar");
    ReceiptBill bill;
    bill.taxInvoice = taxInvoice;
    bill.arabic = ar;

    const Json *branch = objectAt(order, "branch", top);
    const Json *branchName = branch ? jsonValue(*branch, "name") : nullptr;
    bill.branchName = branchName ? jsonText(*branchName) : kReceiptDefaultTitle;

    // Stands in for a missing seller or customer, so their fields read as empty without a null
    // test at each one. It is static because the references bind to it.
    static const Json kEmpty = Json::object();
    const Json *sellerPtr = objectAt(order, "seller", top);
    const Json &seller = sellerPtr ? *sellerPtr : kEmpty;
    const auto sellerText = [&](const char *key) { return jsonTextOf(seller, key).trimmed(); };
    const QString legal = sellerText("legal_name");
    const QString sellerOwnName = sellerText("name");
    // The legal name wins, then the trading name, then the branch, which itself falls back to the
    // default title.
    bill.sellerName = !legal.isEmpty() ? legal : !sellerOwnName.isEmpty() ? sellerOwnName : bill.branchName;
    bill.sellerEmail = sellerText("email");
    bill.sellerPhone = sellerText("phone");
    bill.sellerVat = sellerText("vat_tin");
    bill.sellerCr = sellerText("cr_number");
    bill.sellerAddress = joinNonEmpty(
        {sellerText("address_line1"), sellerText("city"), sellerText("state"), sellerText("country_code")}, QStringLiteral(", "));

    const Json *customerPtr = objectAt(order, "customer", top);
    const Json &customer = customerPtr ? *customerPtr : kEmpty;
    bill.customerName = jsonTextOf(customer, "name").trimmed();
    bill.customerPhone = jsonTextOf(customer, "phone").trimmed();
    // Presence decides here, not content: an `address_line1` that is present but blank is still
    // the one used.
    bill.customerAddress = (jsonValue(customer, "address_line1") ? jsonTextOf(customer, "address_line1")
                                                                 : jsonTextOf(customer, "address"))
                               .trimmed();

    const Json *invoices = objectListAt(order, "invoices", top);
    // Only the first invoice supplies the number and the PDF address; later ones are checked for
    // form but not read.
    const Json *firstInvoice = invoices && !invoices->empty() ? &invoices->front() : nullptr;
    if (firstInvoice) {
        bill.invoiceNumber = textAt(*firstInvoice, "invoice_number", QStringLiteral("invoices")).trimmed();
    }

    bill.orderNumber = jsonTextOf(order, "order_number");
    const QString id = jsonTextOf(order, "id");
    // Kept beside the text because the QR choice below asks whether the key is present, which an
    // empty text cannot tell.
    const Json *referenceValue = jsonValue(order, "reference_no");
    const QString reference = textAt(order, "reference_no", top);
    if (!id.isEmpty() || !reference.isEmpty()) {
        // With id 57 and reference R-9 this gives "#57  ·  R-9"; with one of them, just "#57" or
        // "#R-9".
        bill.idLine = QLatin1Char('#') + joinNonEmpty({id, reference}, kOrderDot);
    }

    // The QR: the tracking address, else the invoice's PDF address, else the reference.
    const QString uuid = textAt(order, "uuid", top).trimmed();
    const Json *pdfUrl = firstInvoice ? jsonValue(*firstInvoice, "pdf_url") : nullptr;
    // The tracking address needs both the web root and the order's uuid; with either missing, the
    // choice moves on. The next two cases go by presence, so a blank PDF address still takes
    // precedence over the reference and leaves the QR text empty.
    if (!trackBaseUrl.isEmpty() && !uuid.isEmpty()) {
        bill.qrText = trackBaseUrl + QStringLiteral("/track/") + uuid;
    } else if (pdfUrl) {
        bill.qrText = textAt(*firstInvoice, "pdf_url", QStringLiteral("invoices")).trimmed();
    } else if (referenceValue) {
        bill.qrText = reference.trimmed();
    }

    QString date;
    QString time;
    const QString created = textAt(order, "created_at", top);
    if (jsonValue(order, "created_at")) {
        // Splits at the first space only in effect: "2026-01-01 12:00 PM" becomes date
        // "2026-01-01" and time "12:00 PM", the rest being joined again. split() yields at least
        // one piece, so takeFirst() has something to take.
        QStringList pieces = created.split(QLatin1Char(' '));
        date = pieces.takeFirst();
        time = pieces.join(QLatin1Char(' '));
    }
    // Adds a row only when it has a value, so the order of the calls below is the print order,
    // without gaps.
    const auto meta = [&](std::vector<ReceiptRow> &column, const char *label, const QString &value) {
        if (!value.isEmpty()) {
            column.push_back({receiptWord(ar, label), value});
        }
    };
    meta(bill.metaFirst, "Date", date);
    meta(bill.metaFirst, "Time", time);
    meta(bill.metaFirst, "Type", nameOf(order, "type", top));
    // A tax invoice leaves the customer out of the meta columns; the bill's own customer fields
    // are filled in both cases.
    if (!taxInvoice) {
        meta(bill.metaFirst, "Customer", bill.customerName);
        meta(bill.metaFirst, "Phone", bill.customerPhone);
        meta(bill.metaFirst, "Address", bill.customerAddress);
    }
    meta(bill.metaFirst, "Cashier", nameOf(order, "cashier", top));
    meta(bill.metaSecond, "Floor", nameOf(order, "floor", top));
    meta(bill.metaSecond, "Zone", nameOf(order, "zone", top));
    meta(bill.metaSecond, "Table", nameOf(order, "table", top));
    // The order map's key is `waiter`, while the printed label is Captain.
    meta(bill.metaSecond, "Captain", nameOf(order, "waiter", top));

    if (const Json *products = objectListAt(order, "products", top)) {
        for (const Json &line : *products) {
            bill.lines.push_back(readLine(line, language, ar, taxInvoice));
        }
    }

    // Strips the currency for the rows of the totals block and the payments: "SAR 10.00" becomes
    // "10.00".
    const auto number = [](const Json *value) { return receiptAmount(receiptMoneyText(value)); };
    // This row is added even when the order has no subtotal; its amount is then empty.
    bill.rows.push_back({receiptWord(ar, "Subtotal"), number(jsonValue(order, "subtotal"))});
    if (const Json *charges = objectListAt(order, "charges", top)) {
        for (const Json &charge : *charges) {
            const Json *name = jsonValue(charge, "name");
            bill.rows.push_back({name ? jsonText(*name) : receiptWord(ar, "Charge"), number(jsonValue(charge, "amount"))});
        }
    }
    if (const Json *taxes = objectListAt(order, "taxes", top)) {
        for (const Json &tax : *taxes) {
            const Json *name = jsonValue(tax, "name");
            const Json *amount = jsonValue(tax, "amount");
            // A tax entry may carry its sum under `amount` or `total`; `amount` wins when both are
            // present.
            bill.rows.push_back({name ? jsonText(*name) : receiptWord(ar, "Tax"), number(amount ? amount : jsonValue(tax, "total"))});
        }
    }
    // An empty discount object means no discount and adds no row. The minus is written here
    // because receiptAmount leaves out any sign, so a value of "-5.00" and one of "5.00" both
    // print as "- 5.00".
    if (const Json *discount = objectAt(order, "discount", top); discount && !discount->empty()) {
        bill.rows.push_back({receiptWord(ar, "Discount"), QStringLiteral("- ") + number(jsonValue(*discount, "value"))});
    }
    bill.totalLabel = receiptWord(ar, "TOTAL");
    // Keeps the currency, unlike the rows above: "SAR 11.50" stays whole.
    bill.totalText = receiptMoneyText(jsonValue(order, "total"));

    if (const Json *payments = objectListAt(order, "payments", top)) {
        for (const Json &payment : *payments) {
            const Json *method = jsonValue(payment, "method");
            QString label;
            if (method) {
                // The method is either an object with a name or the name itself. A missing or
                // empty name ends up as the word for Paid, so a payment row has a label.
                const Json *name = method->is_object() ? jsonValue(*method, "name") : method;
                label = name ? jsonText(*name) : QString();
            }
            if (label.isEmpty()) {
                label = receiptWord(ar, "Paid");
            }
            bill.payments.push_back({label, number(jsonValue(payment, "amount"))});
        }
    }
    return bill;
}

} // namespace corvane
