// corvane-sample-bills <folder>: writes sample bills (and kitchen tickets and session reports) as
// the till prints them, each as a PDF and
// as a PNG of the raster a 576-dot receipt printer receives (white paper, black dots as sent).

#include "data/printing/print_service.h"
#include "ui/receipt/kitchen_ticket.h"
#include "ui/receipt/receipt_document.h"
#include "ui/receipt/session_report.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace corvane;

namespace {

// Used both to lay out the PDFs and, divided by the roll's width in inches, as the resolution of
// their raster, so the two stay in step.
constexpr int kWidthDots = 576;

// The text must be valid JSON, as the result is dereferenced untested. The callers here pass fixed
// literals.
Json parsed(const char *text)
{
    return *parseJson(QByteArray(text));
}

// The amounts are ready-made strings that nothing here adds up, so a change to one line means
// changing the totals by hand. The lines make 36.00 + 12.00 + 7.50 = 55.50; with service 5.55 that
// is 61.05, of which 15% is 9.16; less the discount of 5.00 the total is 65.21.
Json englishBill()
{
    return parsed(R"({
      "branch": {"name": "Corvane Grill — Olaya"}, "order_number": 1042, "id": 88231, "reference_no": "ORD-2026-88231",
      "uuid": "3f9a1c7e-1b2c-4d5e-8f90-a1b2c3d4e5f6", "created_at": "2026-06-22 05:10 PM",
      "type": {"name": "Dine-In"}, "cashier": {"name": "Sara"}, "floor": {"name": "Ground"}, "table": {"name": "T4"},
      "waiter": {"name": "Omar"}, "customer": {"name": "Ali Hassan", "phone": "+966 50 123 4567"},
      "products": [
        {"qty": 2, "name": "Chicken shawarma", "unit_price": "SAR 18.00", "total": "SAR 36.00",
         "options": {"size": {"name": "Size", "values": [{"label": "Large"}]}, "extra": {"name": "Extras", "values": [{"label": "Garlic"}, {"label": "Pickles"}]}}},
        {"qty": 1, "name": "Fresh orange juice", "unit_price": "SAR 12.00", "total": "SAR 12.00", "is_takeaway": true, "note": "no ice"},
        {"qty": 3, "name": "Falafel", "unit_price": "SAR 2.50", "total": "SAR 7.50"}],
      "subtotal": "SAR 55.50", "charges": [{"name": "Service", "amount": "SAR 5.55"}],
      "taxes": [{"name": "VAT 15%", "amount": "SAR 9.16"}], "discount": {"value": "SAR 5.00"},
      "total": {"formatted": "SAR 65.21"}, "payments": [{"method": {"name": "Cash"}, "amount": "SAR 70.00"}]
    })");
}

// Covers other shapes of the same fields. Names come as an object by language, as a string that
// itself holds such an object in JSON, and as plain text; the options are an array and the payment
// method is a plain string. The lines add up to 3000 + 7000 + 1000 = 11000, with no tax.
Json arabicBill()
{
    return parsed(R"({
      "branch": {"name": "مطعم الشام"}, "order_number": 57, "id": 9001, "reference_no": "ORD-9001",
      "created_at": "2026-06-22 17:10", "type": {"name": "سفري"}, "cashier": {"name": "سارة"},
      "customer": {"name": "علي حسن", "phone": "+964 770 123 4567", "address": "الكرادة، بغداد"},
      "products": [
        {"qty": 2, "name": {"en": "Mint tea", "ar": "شاي بالنعناع"}, "unit_price": "د.ع ١٬٥٠٠", "total": "د.ع ٣٬٠٠٠",
         "options": [{"values": [{"label": "{\"en\":\"Large\",\"ar\":\"كبير\"}"}]}]},
        {"qty": 1, "name": "{\"en\":\"Kubba\",\"ar\":\"كبة موصلية\"}", "unit_price": "د.ع ٧٬٠٠٠", "total": "د.ع ٧٬٠٠٠", "is_takeaway": true},
        {"qty": 1, "name": "Pepsi", "unit_price": "د.ع ١٬٠٠٠", "total": "د.ع ١٬٠٠٠", "note": "بارد"}],
      "subtotal": "د.ع ١١٬٠٠٠", "total": {"formatted": "د.ع ١١٬٠٠٠"},
      "payments": [{"method": "cash", "amount": "د.ع ١١٬٠٠٠"}]
    })");
}

// Adds the seller, the invoice entry and a tax amount per line, one of them zero. The tax is 15%
// of the 42.00 line alone, 6.30, so 44.00 + 6.30 = 50.30. The order number is a string here, not a
// number.
Json taxInvoice()
{
    return parsed(R"({
      "branch": {"name": "Olaya branch"}, "order_number": "A-15", "id": 15, "reference_no": "ORD-15",
      "created_at": "2026-06-22 08:45 PM", "type": {"name": "Takeaway"}, "cashier": {"name": "Sara"},
      "seller": {"legal_name": "Corvane Grill Trading LLC", "email": "tax@grill.example", "vat_tin": "300123456700003",
                 "cr_number": "1010123456", "address_line1": "King Fahd Rd", "city": "Riyadh", "country_code": "SA", "phone": "+966 11 000 0000"},
      "customer": {"name": "Acme Ltd", "phone": "+966 50 111 2222", "address_line1": "Tahlia St, Jeddah"},
      "invoices": [{"invoice_number": "INV-2026-000123", "pdf_url": "https://grill.example/invoices/123.pdf"}],
      "products": [
        {"qty": 2, "name": "Grilled halloumi", "unit_price": "SAR 21.00", "total": "SAR 42.00",
         "tax_total": {"formatted": "SAR 6.30", "amount": 6.30}},
        {"qty": 1, "name": "Water", "unit_price": "SAR 2.00", "total": "SAR 2.00", "tax_total": {"formatted": "SAR 0.00", "amount": 0}}],
      "subtotal": "SAR 44.00", "taxes": [{"name": "VAT 15%", "amount": "SAR 6.30"}],
      "total": {"formatted": "SAR 50.30"}, "payments": [{"method": {"name": "Card"}, "amount": "SAR 50.30"}]
    })");
}

// Thirty line totals of 20.40 make the subtotal of 612.00, and 15% tax of 91.80 brings it to
// 703.80. Changing the number of lines means changing these amounts too.
Json longOrder()
{
    Json order = parsed(R"({"branch": {"name": "Corvane Grill"}, "order_number": 2001, "reference_no": "ORD-2001",
      "created_at": "2026-06-22 09:30 PM", "type": {"name": "Catering"}, "subtotal": "SAR 612.00",
      "total": {"formatted": "SAR 703.80"}, "taxes": [{"name": "VAT 15%", "amount": "SAR 91.80"}]})");
    order["products"] = Json::array();
    for (int i = 1; i <= 30; ++i) {
        // Quantities run 2, 3, 4, 1 and start again. Every third line, ten of the thirty, takes
        // the two-language name held as JSON text; the others are numbered platters.
        order["products"].push_back(Json{{"qty", i % 4 + 1},
                                         {"name", i % 3 ? "Mixed grill platter " + std::to_string(i) : "{\"en\":\"Tea\",\"ar\":\"شاي\"}"},
                                         {"unit_price", "SAR 5.10"},
                                         {"total", "SAR 20.40"}});
    }
    return order;
}

// True only when all bytes were taken. A file already at the path is overwritten.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The parameters are taken by value, as in the other coroutines here: the copies live in the
// coroutine's frame and outlast each co_await, where a reference could be left dangling. False
// means that the PDF, the raster or the PNG failed; a PDF already written stays in the folder.
QCoro::Task<bool> writePdf(QString folder, QString name, QByteArray pdf)
{
    if (!writeFile(folder + "/" + name + ".pdf", pdf)) {
        co_return false;
    }
    // What the printer receives: the raster at the printer's resolution, on white paper.
    auto pages = co_await rasterizePdf(pdf, kWidthDots / kRollWidthInches);
    if (pages.empty()) {
        co_return false;
    }
    // The PNG is made from the first page.
    QImage paper(pages.front().size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before drawing; the white also shows
    // through wherever the page is transparent.
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, pages.front());
    painter.end();
    const bool saved = paper.save(folder + "/" + name + ".png");
    // Reached only once there is a raster, so a sample that fails earlier prints no line of its
    // own.
    std::printf("%s %s.pdf %s.png (%dx%d dots)\n", saved ? "wrote" : "FAILED", qPrintable(name), qPrintable(name), paper.width(), paper.height());
    co_return saved;
}

QCoro::Task<bool> writeSample(QString folder, QString name, Json order, ReceiptDesign design, QString language)
{
    const QByteArray pdf = co_await buildReceiptPdf(order, design, language, kWidthDots, std::nullopt, {});
    co_return co_await writePdf(folder, name, pdf);
}

// A grill station's ticket of an edited order, with the other stations' lines.
QCoro::Task<bool> writeTicket(QString folder, QString name, QString language)
{
    // The order type and the station name are passed as finished text, so they are chosen by
    // language here, while the item names carry both languages in the JSON.
    const bool ar = language == "ar";
    // The three lines differ on purpose of coverage: options with a note, a takeaway item whose
    // name is JSON text, and a fractional quantity of 1.5.
    const Json lines = parsed(R"([
      {"qty": 2, "item": {"id": 11, "name": {"en": "Chicken shawarma", "ar": "شاورما دجاج"}},
       "options": {"size": {"name": "Size", "values": [{"label": "Large"}]}, "extra": {"name": "Extras", "values": [{"label": "Garlic"}, {"label": "Pickles"}]}},
       "note": "no onions"},
      {"qty": 1, "item": {"id": 12, "name": "{\"en\":\"Mixed grill platter for two\",\"ar\":\"مشاوي مشكلة لشخصين\"}"}, "is_takeaway": true},
      {"qty": 1.5, "item": {"id": 13, "name": {"en": "Kofta skewers", "ar": "أسياخ كفتة"}}}])");
    KitchenTicketOptions options;
    options.addition = true;
    options.orderNo = "7";
    options.table = "T4";
    const Json others = parsed(R"([{"qty": 2, "item": {"name": {"en": "Mint tea", "ar": "شاي بالنعناع"}}},
                                   {"qty": 1, "item": {"name": {"en": "Fattoush", "ar": "فتوش"}}}])");
    options.otherItems.assign(others.begin(), others.end());
    // The builder gets a vector of lines, so the elements are copied out of the parsed array.
    const QByteArray pdf = co_await buildKitchenTicketPdf(std::vector<Json>(lines.begin(), lines.end()), language,
                                                          ar ? "محلي" : "Dine-In", "ORD-2026-88231", ar ? "المشاوي" : "Grill",
                                                          kWidthDots, options);
    co_return co_await writePdf(folder, name, pdf);
}

QCoro::Task<bool> writeSessionReport(QString folder, QString name, QString language)
{
    // The figures agree with each other: sales 1,240.50 + 2,310.00 + 0.00 = 3,550.50; expected
    // cash 200.00 + 1,240.50 - 18.00 = 1,422.50; declared 1,420.50 is 2.00 short; and with 200.00
    // carried forward, 1,220.50 is removed.
    const Json session = parsed(R"({
      "id": 318, "pos_register": {"name": "Front counter"}, "opened_by": {"name": "Sara"}, "closed_by": {"name": "Omar"},
      "opened_at": "2026-06-22 08:00", "closed_at": "2026-06-22 17:04",
      "opening_float": {"formatted": "SAR 200.00", "amount": 200}, "system_cash_sales": {"formatted": "SAR 1,240.50"},
      "system_card_sales": {"formatted": "SAR 2,310.00"}, "system_other_sales": {"formatted": "SAR 0.00"},
      "total_sales": {"formatted": "SAR 3,550.50"}, "total_refunds": {"formatted": "SAR 18.00"}, "orders_count": 142,
      "expected_cash": {"formatted": "SAR 1,422.50"}, "declared_cash": {"formatted": "SAR 1,420.50"},
      "cash_over_short": {"formatted": "SAR -2.00", "amount": -2}, "discrepancy_reason": "Change given twice",
      "carry_forward_amount": {"formatted": "SAR 200.00"}, "cash_removed": {"formatted": "SAR 1,220.50"}})");
    const QByteArray pdf = co_await buildSessionReportPdf(session, ReceiptFont::plex, language, kWidthDots);
    co_return co_await writePdf(folder, name, pdf);
}

QCoro::Task<int> run(QString folder)
{
    ReceiptDesign design;
    // A copy, so setting the flag leaves the plain bills' design as it is.
    ReceiptDesign invoice = design;
    invoice.taxInvoice = true;
    bool ok = true;
    // The co_await stands left of && so that each sample is still tried after an earlier one
    // failed; with ok first, one failure would skip the rest. An exception, in contrast, ends the
    // run.
    ok = co_await writeSample(folder, "bill-en", englishBill(), design, "en") && ok;
    ok = co_await writeSample(folder, "bill-ar", arabicBill(), design, "ar") && ok;
    ok = co_await writeSample(folder, "tax-invoice-en", taxInvoice(), invoice, "en") && ok;
    ok = co_await writeSample(folder, "tax-invoice-ar", taxInvoice(), invoice, "ar") && ok;
    ok = co_await writeSample(folder, "long-order", longOrder(), design, "en") && ok;
    ok = co_await writeTicket(folder, "kitchen-ticket-en", "en") && ok;
    ok = co_await writeTicket(folder, "kitchen-ticket-ar", "ar") && ok;
    ok = co_await writeSessionReport(folder, "session-report-en", "en") && ok;
    ok = co_await writeSessionReport(folder, "session-report-ar", "ar") && ok;
    co_return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any fonts are used for painting. Its constructor also takes the options Qt
    // knows, such as -platform with its value, out of argc and argv, so the count below sees only
    // what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-sample-bills <folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Creates missing parent folders too, and succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    try {
        // Runs an event loop until the task is done, so app.exec() is not needed. An exception
        // thrown inside the task comes out here and ends in exit code 1, the same as a failed
        // sample.
        return QCoro::waitFor(run(folder));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}
