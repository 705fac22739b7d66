/*
 * Turns an order into a bill, both as a model of placed texts and as a one-page PDF. `compose`
 * serves both: it reads the order into a ReceiptBill, picks the theme and moves a roll composer
 * down the page, section by section. Sections must be drawn from top to bottom, each advancing the
 * composer by its own height, so the page height is known only at the end. The logo and the QR
 * code add paint operations that run later, when the PDF is painted. The functions at the end find
 * the logo and the site root that callers can pass in.
 */
#include "ui/receipt/receipt_document.h"

#include "ui/format/display.h"

#include "data/settings/settings_api.h"
#include "data/tenant/tenant_store.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/receipt_order.h"
#include "ui/receipt/roll_composer.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace corvane {

namespace {

const QColor kBlack(0, 0, 0);
const QColor kGrey(0x61, 0x61, 0x61);
const QColor kDarkGrey(0x42, 0x42, 0x42);
const QColor kLightGrey(0x75, 0x75, 0x75);
const QColor kLineGrey(0x9E, 0x9E, 0x9E);
const QColor kHeaderGrey(0xE0, 0xE0, 0xE0);

// Fixed measures in points. Unlike the text sizes they do not pass through the composer's `fs`, so
// a larger text scale leaves the columns and insets as they are.
constexpr double kMetaColumnGap = 8;
constexpr double kQtyColumn = 24;
constexpr double kTotalColumn = 56;
constexpr double kCellInsetX = 4;
constexpr double kCellInsetY = 3;
constexpr double kGridLine = 0.5;
constexpr double kRuleBox = 16;

const QString kClosingLine = QStringLiteral("Powered by Kivora");
const QString kDot = QStringLiteral("  ·  ");

using roll::Composer;
using roll::kUnit;
using roll::PaintOp;
using roll::Para;

// Looks at the first two bytes only and refuses anything under four bytes before indexing. It does
// not prove that the image decodes; `drawLogo` finds that out and has its own fallback.
bool isSupportedImage(const QByteArray &bytes)
{
    if (bytes.size() < 4) {
        return false;
    }
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    return (b0 == 0x89 && b1 == 0x50) || (b0 == 0xFF && b1 == 0xD8) || (b0 == 0x47 && b1 == 0x49);
}

// The box of the given aspect fitted inside `height` points high and the width, centred.
QRectF fitCentred(QSizeF natural, double height, double left, double width, double y)
{
    // The height is tried first and the width follows from the aspect; if that is too wide, both
    // shrink by the same factor. A 400 x 100 image at height 40 would be 160 wide; in a width of
    // 100 it becomes 100 x 25. A natural height of zero takes the full width instead of dividing
    // by zero.
    double h = height;
    double w = natural.height() > 0 ? natural.width() * h / natural.height() : width;
    if (w > width) {
        h *= width / w;
        w = width;
    }
    return QRectF(left + (width - w) / 2, y, w, h);
}

// The result of one pass: the model describes the page, and the operations paint it. Both come
// from the same placements, so they have to be kept together.
struct Composed {
    ReceiptLayout model;
    std::vector<PaintOp> ops;
};

// Tries the given logo first, then the application's. If neither can be drawn, the function
// returns without advancing, so no blank band is left at the top of the bill.
void drawLogo(Composer &c, ReceiptLayout &model, const ReceiptDesign &design, const std::optional<QByteArray> &logo)
{
    if (!design.showLogo) {
        return;
    }
    const double height = design.logoHeight();
    if (logo) {
        auto image = std::make_shared<QImage>();
        // Bytes that do not decode are no error here: control falls through to the application's
        // logo below.
        if (image->loadFromData(*logo) && !image->isNull()) {
            const QRectF box = fitCentred(image->size(), height, c.left(), c.width(), c.y());
            c.ops().push_back([image, box](QPainter &painter) {
                painter.drawImage(QRectF(box.x() * kUnit, box.y() * kUnit, box.width() * kUnit, box.height() * kUnit), *image);
            });
            model.logo = ReceiptLayout::Logo::image;
            model.logoRect = box;
            c.advance(box.height());
            c.gap(4);
            return;
        }
    }
    const std::optional<QString> svg = appLogoFallback();
    if (!svg) {
        return;
    }
    // The paint operation runs after this function has returned, and a QSvgRenderer cannot be
    // copied. The shared pointer captured by the operation keeps it alive until then.
    auto renderer = std::make_shared<QSvgRenderer>(svg->toUtf8());
    if (!renderer->isValid()) {
        return;
    }
    const QRectF box = fitCentred(renderer->defaultSize(), height, c.left(), c.width(), c.y());
    // Boxes are kept in points, as in the model, and multiplied by kUnit only when painting.
    c.ops().push_back([renderer, box](QPainter &painter) {
        renderer->render(&painter, QRectF(box.x() * kUnit, box.y() * kUnit, box.width() * kUnit, box.height() * kUnit));
    });
    model.logo = ReceiptLayout::Logo::appLogo;
    model.logoRect = box;
    c.advance(box.height());
    c.gap(4);
}

// Sets two columns of captioned fields side by side. Both start at the same `top`, and the
// composer moves only once, after the second; advancing inside `column` would push the second
// column below the first.
void drawMeta(Composer &c, const ReceiptBill &bill)
{
    const double columnWidth = (c.width() - kMetaColumnGap) / 2;
    const double top = c.y();
    double bottom = top;
    const auto column = [&](const std::vector<ReceiptRow> &fields, int index) {
        // In Arabic the first column stands at the right.
        const bool atLeft = (index == 0) != c.rtl();
        const double x = atLeft ? c.left() : c.left() + columnWidth + kMetaColumnGap;
        double y = top;
        const double size = c.fs(8.5);
        for (const ReceiptRow &field : fields) {
            y += 1;
            const QString label = field.label + QStringLiteral(": ");
            // The field is recognised by its printed caption, so the bill must take that caption
            // from the same receiptWord entry. With another wording it would be set as an ordinary
            // field.
            if (field.label == receiptWord(c.rtl(), "Phone")) {
                // The phone number is set left to right beside its label.
                const Para l = c.para(label, size, false, columnWidth, Qt::AlignLeading, c.dir());
                // The number gets what the caption leaves of the column, and at least one point,
                // so a caption as wide as the column never gives a zero or negative width.
                const double valueWidth = std::max(1.0, columnWidth - l.natural);
                const Para v = c.para(field.amount, size, false, valueWidth, Qt::AlignAbsolute | (c.rtl() ? Qt::AlignRight : Qt::AlignLeft),
                                      Qt::LeftToRight);
                c.place(l, x, y, kBlack);
                // In Arabic the caption sits at the right end of the column, so the value box
                // starts at the column's left edge and its right-aligned text ends where the
                // caption begins.
                c.place(v, c.rtl() ? x : x + l.natural, y, kBlack);
                y += std::max(l.height, v.height);
            } else {
                // A date keeps its order after the Arabic caption.
                const bool date = c.rtl() && field.label == receiptWord(true, "Date");
                const Para p = c.para(label + (date ? leftToRightText(field.amount) : field.amount), size, false, columnWidth,
                                      Qt::AlignLeading, c.dir());
                c.place(p, x, y, kBlack);
                y += p.height;
            }
            y += 1;
        }
        // The longer column decides how far the composer moves on.
        bottom = std::max(bottom, y);
    };
    column(bill.metaFirst, 0);
    column(bill.metaSecond, 1);
    c.advance(bottom - top);
}

void drawTable(Composer &c, const ReceiptBill &bill)
{
    // The item column takes what the two fixed columns leave, so the three widths add up to the
    // full width.
    const double itemWidth = c.width() - kQtyColumn - kTotalColumn;
    // Laid out left to right in both languages; in Arabic the cells are given in reverse order.
    std::vector<double> widths{kQtyColumn, itemWidth, kTotalColumn};
    if (c.rtl()) {
        std::reverse(widths.begin(), widths.end());
    }
    struct Cell {
        std::vector<std::pair<Para, QColor>> paras;
    };
    // Draws one table row from cells given in the order quantity, item, total. The cells are
    // reversed here and the widths above under the same condition; reversing only one of them
    // would put texts into columns of the wrong width.
    const auto row = [&](std::vector<Cell> cells, bool header) {
        if (c.rtl()) {
            std::reverse(cells.begin(), cells.end());
        }
        // The row is as high as its tallest cell plus both insets: paragraphs of 11 and 9 points
        // in one cell give 20 + 6 = 26. This is measured before anything is placed, because the
        // header background and the grid lines need it.
        double height = 0;
        for (const Cell &cell : cells) {
            double h = 0;
            for (const auto &[p, color] : cell.paras) {
                h += p.height;
            }
            height = std::max(height, h);
        }
        height += 2 * kCellInsetY;
        const double top = c.y();
        if (header) {
            c.fill(QRectF(c.left(), top, c.width(), height), kHeaderGrey);
        }
        double x = c.left();
        for (size_t i = 0; i < cells.size(); ++i) {
            double y = top + kCellInsetY;
            for (const auto &[p, color] : cells[i].paras) {
                c.place(p, x + kCellInsetX, y, color);
                y += p.height;
            }
            // Grid: the cell's left edge and the row's bottom line; the table's frame below.
            c.fill(QRectF(x - kGridLine / 2, top, kGridLine, height), kLineGrey);
            x += widths[i];
        }
        c.fill(QRectF(c.left() + c.width() - kGridLine / 2, top, kGridLine, height), kLineGrey);
        c.fill(QRectF(c.left(), top + height - kGridLine / 2, c.width(), kGridLine), kLineGrey);
        // Only the header draws a top line; for the other rows the bottom line of the row above
        // serves as the top.
        if (header) {
            c.fill(QRectF(c.left(), top - kGridLine / 2, c.width(), kGridLine), kLineGrey);
        }
        c.advance(height);
    };
    const double size9 = c.fs(9);
    const auto inner = [](double w) { return std::max(1.0, w - 2 * kCellInsetX); };
    const Qt::Alignment right = Qt::AlignAbsolute | Qt::AlignRight;
    // The quantity column is narrower than its header in most faces: its texts run into the
    // cell's insets rather than break inside a word.
    row({Cell{{{c.para(receiptWord(c.rtl(), "Qty"), size9, true, inner(kQtyColumn), Qt::AlignHCenter, c.dir(), {}, 0, false), kBlack}}},
         Cell{{{c.para(receiptWord(c.rtl(), "Item"), size9, true, inner(itemWidth), Qt::AlignLeading, c.dir()), kBlack}}},
         Cell{{{c.para(receiptWord(c.rtl(), "Total"), size9, true, inner(kTotalColumn), right, c.dir()), kBlack}}}},
        true);
    for (const ReceiptLine &line : bill.lines) {
        Cell item;
        QString text = line.name;
        QList<QTextLayout::FormatRange> formats;
        if (!line.extras.isEmpty()) {
            QStringList wrapped;
            for (const QString &extra : line.extras) {
                wrapped << QLatin1Char('(') + extra + QLatin1Char(')');
            }
            const QString extras = wrapped.join(QLatin1Char(' '));
            // The extras share the paragraph with the name but get a smaller grey font through a
            // format range. The range must start after this blank and before the extras are
            // appended: "Tea" with "ice" and "mint" gives "Tea (ice) (mint)", start 4 and length
            // 12.
            text += QLatin1Char(' ');
            QTextLayout::FormatRange range;
            range.start = int(text.size());
            range.length = int(extras.size());
            QFont small = c.font(c.fs(8), false);
            range.format.setFont(small);
            range.format.setForeground(kGrey);
            formats << range;
            text += extras;
        }
        item.paras.push_back({c.para(text, size9, false, inner(itemWidth), Qt::AlignLeading, c.dir(), formats), kBlack});
        // The detail is a paragraph of its own below the name, so it adds to the row's height.
        if (!line.detail.isEmpty()) {
            item.paras.push_back({c.para(line.detail, c.fs(7.5), false, inner(itemWidth), Qt::AlignLeading, c.dir()), kGrey});
        }
        row({Cell{{{c.para(line.quantity, size9, false, inner(kQtyColumn), Qt::AlignHCenter, Qt::LeftToRight, {}, 0, false), kBlack}}},
             item,
             Cell{{{c.para(line.total, size9, false, inner(kTotalColumn), right, c.dir()), kBlack}}}},
            false);
    }
}

// Encodes the text and leaves the drawing to a paint operation. A text that cannot be encoded
// throws, which ends the whole bill, not just the code.
void drawQr(Composer &c, ReceiptLayout &model, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the text, at its lowest
    // error correction level.
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L);
    if (!code) {
        throw std::runtime_error("receipt: the QR code cannot be encoded");
    }
    const int modules = code->width;
    std::vector<bool> dark(size_t(modules) * modules);
    for (int i = 0; i < modules * modules; ++i) {
        // Only the lowest bit of a module's byte tells dark from light; libqrencode uses the
        // others for the kind of module. The copy lets the library's object be freed at once,
        // before painting.
        dark[size_t(i)] = code->data[i] & 1;
    }
    QRcode_free(code);
    const QRectF box(c.left() + (c.width() - kReceiptQrSizePt) / 2, c.y(), kReceiptQrSizePt, kReceiptQrSizePt);
    c.ops().push_back([dark = std::move(dark), modules, box](QPainter &painter) {
        // The symbol's size on paper is fixed, so a longer text with more modules gets smaller
        // cells.
        const double cell = box.width() * kUnit / modules;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int row = 0; row < modules; ++row) {
            for (int col = 0; col < modules; ++col) {
                if (dark[size_t(row) * modules + col]) {
                    // Slightly wider cells so neighbouring modules do not leave hairline gaps.
                    painter.drawRect(QRectF(box.x() * kUnit + col * cell, box.y() * kUnit + row * cell, cell + 0.5, cell + 0.5));
                }
            }
        }
    });
    model.qrText = text;
    model.qrRect = box;
    c.advance(kReceiptQrSizePt);
}

Composed compose(const Json &order, const ReceiptDesign &design, const QString &language, int widthDots,
                 const std::optional<QByteArray> &logo, const QString &trackBaseUrl)
{
    const ReceiptBill bill = readReceiptOrder(order, language, design.taxInvoice, trackBaseUrl);
    const bool ar = bill.arabic;
    // Arabic bills are never set in italics, whatever the design says.
    const PrintTheme theme = printTheme(design.font, design.bold, ar ? false : design.italic);
    Composed out;
    ReceiptLayout &model = out.model;
    model.direction = documentDirection(language);
    const double pageWidth = rollPageWidthPt(widthDots);
    // The composer works on `model` by reference, so `out` must stay in place until the last
    // section is drawn.
    Composer c(theme, design.textScale, model.direction, pageWidth, model);
    const auto tr = [ar](const char *english) { return receiptWord(ar, english); };

    drawLogo(c, model, design, logo);
    c.centred(bill.title(), c.fs(15), true, kBlack);
    if (!design.headerNote.isEmpty()) {
        c.centred(design.headerNote, c.fs(9), false, kGrey);
    }
    if (bill.taxInvoice) {
        // The branch gets a line only when it says more than the seller's name does.
        if (!bill.branchName.isEmpty() && bill.branchName != bill.sellerName) {
            c.centred(bill.branchName, c.fs(9), false, kGrey);
        }
        if (!bill.sellerEmail.isEmpty()) {
            c.centred(bill.sellerEmail, c.fs(8), false, kGrey, Qt::LeftToRight);
        }
        c.gap(4);
        c.centred(tr("TAX INVOICE"), c.fs(12), true, kBlack, std::nullopt, ar ? 0 : 1);
        if (!bill.invoiceNumber.isEmpty()) {
            c.gap(4);
            c.centred(bill.invoiceNumber, c.fs(13), true, kBlack, Qt::LeftToRight);
        }
    }
    c.gap(4);
    if (!bill.orderNumber.isEmpty()) {
        const QString text = tr("Order") + QLatin1Char(' ') + bill.orderNumber;
        // On a tax invoice the invoice number above is the prominent one, so the order number is
        // smaller and plain. On other bills it is the largest text.
        if (bill.taxInvoice) {
            c.centred(text, c.fs(11), false, kBlack);
        } else {
            c.centred(text, c.fs(16), true, kBlack);
        }
    }
    if (!bill.idLine.isEmpty()) {
        c.centred(bill.idLine, c.fs(8), false, kGrey, Qt::LeftToRight);
    }
    c.gap(6);
    c.rule(1);
    c.gap(4);

    if (bill.taxInvoice) {
        const auto partyKV = [&](const char *label, const QString &value) {
            if (!value.isEmpty()) {
                c.sideBySide(tr(label), value, c.fs(8), false, kDarkGrey, 0.5, true);
            }
        };
        const auto partyLine = [&](const QString &text) { c.line(text, c.fs(8), false, kDarkGrey, Qt::AlignLeading); };
        // The heading appears only if at least one seller field has a value, so it never stands
        // alone.
        if (!bill.sellerVat.isEmpty() || !bill.sellerCr.isEmpty() || !bill.sellerAddress.isEmpty() || !bill.sellerPhone.isEmpty()) {
            c.line(tr("Seller"), c.fs(9), true, kBlack, Qt::AlignLeading);
            partyKV("VAT/TIN", bill.sellerVat);
            partyKV("CR No.", bill.sellerCr);
            if (!bill.sellerAddress.isEmpty()) {
                partyLine(bill.sellerAddress);
            }
            partyKV("Phone", bill.sellerPhone);
            c.gap(4);
        }
        // The customer's name decides the whole block: without it, the phone and address are not
        // printed either.
        if (!bill.customerName.isEmpty()) {
            c.line(tr("Buyer"), c.fs(9), true, kBlack, Qt::AlignLeading);
            partyLine(tr("Customer") + QStringLiteral(": ") + bill.customerName);
            partyKV("Phone", bill.customerPhone);
            if (!bill.customerAddress.isEmpty()) {
                partyLine(bill.customerAddress);
            }
            c.gap(4);
        }
        c.rule(1);
        c.gap(4);
    }

    drawMeta(c, bill);
    c.gap(6);
    drawTable(c, bill);
    c.gap(6);
    for (const ReceiptRow &row : bill.rows) {
        c.sideBySide(row.label, row.amount, c.fs(9), false, kBlack, 1, false);
    }
    // Centres a rule of 1 in a band of kRuleBox: (16 - 1) / 2 = 7.5 points above and the same
    // below.
    const auto boxedRule = [&c] {
        c.advance((kRuleBox - 1) / 2);
        c.rule(1);
        c.advance((kRuleBox - 1) / 2);
    };
    boxedRule();
    c.sideBySide(bill.totalLabel, bill.totalText, c.fs(11), true, kBlack, 1, false);
    // The second rule belongs to the payments, so a bill without any ends its sums at the total.
    if (!bill.payments.empty()) {
        boxedRule();
        for (const ReceiptRow &payment : bill.payments) {
            c.sideBySide(payment.label, payment.amount, c.fs(9), false, kBlack, 1, false);
        }
    }
    if (design.showQr && !bill.qrText.isEmpty()) {
        c.gap(10);
        drawQr(c, model, bill.qrText);
    }
    c.gap(10);
    // The design's note replaces the standard thanks; the two are not printed together.
    c.centred(design.footerNote.isEmpty() ? tr("Thank you!") : design.footerNote, c.fs(9), false, kBlack);
    c.gap(4);
    c.centred(kClosingLine, c.fs(7), false, kLightGrey, Qt::LeftToRight);

    // The height is taken after the last text, since the page is as long as its content, plus the
    // bottom margin.
    model.page = QSizeF(pageWidth, c.y() + kRollMarginPt);
    out.ops = std::move(c.ops());
    return out;
}

} // namespace

QStringList ReceiptLayout::textList() const
{
    QStringList list;
    for (const ReceiptText &t : texts) {
        list << t.text;
    }
    return list;
}

// Matches the whole text exactly and returns the first hit in list order, or null. The pointer
// leads into `texts`, so it lasts only as long as this layout and its unchanged list.
const ReceiptText *ReceiptLayout::find(const QString &text) const
{
    for (const ReceiptText &t : texts) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

// Runs the same pass as the PDF and drops the paint operations, so the model shows what the PDF
// would contain.
ReceiptLayout layoutReceipt(const Json &order, const ReceiptDesign &design, const QString &language, int widthDots,
                            const std::optional<QByteArray> &logo, const QString &trackBaseUrl)
{
    return compose(order, design, language, widthDots, logo, trackBaseUrl).model;
}

// The parameters are taken by value because a coroutine may outlive its caller's arguments; the
// task owns its copies. An exception from `compose` reaches the caller through the task.
QCoro::Task<QByteArray> buildReceiptPdf(Json order, ReceiptDesign design, QString language, int widthDots,
                                        std::optional<QByteArray> logo, QString trackBaseUrl)
{
    const Composed composed = compose(order, design, language, widthDots, logo, trackBaseUrl);
    co_return roll::paintRollPdf(composed.model.page, composed.ops);
}

// Gives none for a missing or empty value, broken base64 or an image that isSupportedImage
// refuses.
std::optional<QByteArray> receiptLogoFromSettings(const Json &settings)
{
    const Json *value = jsonValue(settings, "logo_data_base64");
    QString text = value ? jsonText(*value) : QString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // A data URL carries its base64 after the comma: "data:image/png;base64,AAAA" leaves "AAAA".
    // Base64 itself has no commas, so cutting at the last one loses nothing.
    if (text.startsWith(QLatin1String("data:")) && text.contains(QLatin1Char(','))) {
        text = text.mid(text.lastIndexOf(QLatin1Char(',')) + 1);
    }
    // Decoding stops at the first bad character, so a damaged value counts as no logo instead of
    // yielding partly decoded bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !isSupportedImage(*decoded)) {
        return std::nullopt;
    }
    return *decoded;
}

QCoro::Task<std::optional<QByteArray>> receiptLogo(ProviderContainer *container)
{
    std::optional<Json> settings;
    try {
        auto task = container->future(appSettingsProvider);
        settings = co_await std::move(task);
    } catch (const std::exception &) {
        // Settings that cannot be loaded must not stop the printing; without a logo, `drawLogo`
        // turns to the application's.
        co_return std::nullopt;
    }
    co_return receiptLogoFromSettings(*settings);
}

// Cuts the tenant's URL before the first "/api/"; a URL without that part is returned whole. No
// tenant code gives an empty text.
QString receiptSiteRoot(const std::optional<QString> &tenantCode)
{
    if (!tenantCode || tenantCode->isEmpty()) {
        return {};
    }
    const QString root = tenantUrlFor(*tenantCode);
    const qsizetype at = root.indexOf(QLatin1String("/api/"));
    return at > 0 ? root.left(at) : root;
}

// Reads the tenant at the time of the call, so a root kept by the caller does not follow a later
// change of tenant.
QString receiptSiteRoot(ProviderContainer &container)
{
    return receiptSiteRoot(container.read(tenantSlugProvider));
}

} // namespace corvane
