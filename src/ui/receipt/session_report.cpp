/*
 * Lays out the JSON record of a register session as one roll page and prints it. compose() is the
 * single layout path: it records the paint steps and fills the model, of which
 * layoutSessionReport() keeps the model while buildSessionReportPdf() paints the steps.
 * printSessionReport() wraps that build in a function of the paper width, offers it to the cashier
 * printers first and falls back to the print dialog.
 */
#include "ui/receipt/session_report.h"

#include "ui/format/display.h"

#include "core/clock.h"
#include "data/locale/locale_store.h"
#include "data/printing/print_service.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/roll_composer.h"

#include <stdexcept>

namespace corvane {

namespace {

using roll::Composer;
using roll::Para;

const QColor kReportBlack(0, 0, 0);
const QColor kReportGrey(0x61, 0x61, 0x61);
const QString kPartSeparator = QStringLiteral(" · ");

// Measures in points. kRowPad is added both above and below a row, and kValueGap is the space kept
// between a label and its value.
constexpr double kTitleRule = 1.2;
constexpr double kRule = 1;
constexpr double kRowPad = 1.5;
constexpr double kValueGap = 4;
constexpr double kStampGap = 6;

// Looks a label up by its English text. A text missing from the table comes back unchanged in
// either language, so a new row needs its pair here to be printed in Arabic.
QString tr(bool arabic, const char *english)
{
    struct Pair {
        const char *en;
        const char *ar;
    };
    static const Pair words[] = {
        {"SESSION CLOSURE REPORT", "تقرير إغلاق السجل"},
        {"Cashier", "الكاشير"},
        {"Closed by", "أُغلق بواسطة"},
        {"Opened at", "وقت الفتح"},
        {"Closed at", "وقت الإغلاق"},
        {"Opening float", "الرصيد الافتتاحي"},
        {"Cash sales", "المبيعات النقدية"},
        {"Card sales", "المبيعات بالبطاقة"},
        {"Other sales", "مبيعات أخرى"},
        {"Total sales", "إجمالي المبيعات"},
        {"Total refunds", "إجمالي المرتجعات"},
        {"Orders count", "عدد الطلبات"},
        {"Expected cash", "النقد المتوقع"},
        {"Counted cash", "النقد الفعلي"},
        {"Difference", "الفرق"},
        {"Reason", "سبب الفرق"},
        {"Carried to next session", "المرحّل للسجل التالي"},
        {"Cash removed", "المسحوب من السجل"},
        {"Printed", "طُبع"},
        {"Exact", "مطابق"},
        {"Over", "زيادة"},
        {"Short", "نقص"},
    };
    for (const Pair &pair : words) {
        if (qstrcmp(pair.en, english) == 0) {
            return QString::fromUtf8(arabic ? pair.ar : pair.en);
        }
    }
    return QString::fromUtf8(english);
}

// The object under `key`; none when absent; a value of another form cannot be reported.
const Json *objectOf(const Json &session, const char *key)
{
    const Json *value = jsonValue(session, key);
    if (value && !value->is_object()) {
        throw std::invalid_argument(std::string("session report: \"") + key + "\" is not an object");
    }
    return value;
}

// A plain value: its text form when present and not empty.
std::optional<QString> str(const Json *value)
{
    if (!value) {
        return std::nullopt;
    }
    // Empty text counts as absent, so row() drops the line. money() differs: there an empty text
    // is kept and the label still prints.
    const QString text = jsonText(*value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> str(const Json &object, const char *key)
{
    return str(jsonValue(object, key));
}

// Accepts the null that objectOf() gives for an absent key, so a missing person or register leaves
// out its line.
std::optional<QString> nameIn(const Json *object)
{
    return object ? str(*object, "name") : std::nullopt;
}

// A money value: the text form of a map's `formatted` (empty when it has none); anything
// else, a bare number included, is absent.
std::optional<QString> money(const Json *value)
{
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return jsonTextOf(*value, "formatted");
}

std::optional<QString> money(const Json &session, const char *key)
{
    return money(jsonValue(session, key));
}

// The steps hold their text layouts by shared pointer and their geometry by value, so they can be
// painted after the Composer that recorded them is gone.
struct ComposedReport {
    ReceiptLayout model;
    std::vector<roll::PaintOp> ops;
};

ComposedReport compose(const Json &session, ReceiptFont font, const QString &language, int widthDots, const QDateTime &time)
{
    const bool ar = language == QLatin1String("ar");
    // The four nested objects are checked before anything is laid out, so a malformed record
    // throws here and yields no partial report.
    const Json *posRegister = objectOf(session, "pos_register");
    const Json *openedBy = objectOf(session, "opened_by");
    const Json *closedBy = objectOf(session, "closed_by");
    const Json *overShort = objectOf(session, "cash_over_short");

    const PrintTheme theme = printTheme(font, false, false);
    ComposedReport out;
    ReceiptLayout &model = out.model;
    model.direction = documentDirection(language);
    const double pageWidth = rollPageWidthPt(widthDots);
    // The Composer keeps a reference to `model` and appends each placed text to it, so `out` has
    // to outlive `c`.
    Composer c(theme, 1.0, model.direction, pageWidth, model);

    // The label at the start side, the value left to right at the end side.
    const auto row = [&](const char *label, const std::optional<QString> &value, bool strong = false) {
        // An absent value drops the whole row, label included, and takes no height.
        if (!value) {
            return;
        }
        const double top = c.y() + kRowPad;
        // The value is measured first because the label gets the width it leaves. It is laid out
        // over the full width and pushed to the end side, chosen here from the page direction
        // because the value itself runs left to right.
        const Para v = c.para(*value, strong ? 12 : 10, strong, c.width(), Qt::AlignAbsolute | (c.rtl() ? Qt::AlignLeft : Qt::AlignRight),
                              Qt::LeftToRight);
        // The label keeps at least a third of the width: at 200 points, a value 60 wide leaves 200
        // - 60 - 4 = 136, while one 150 wide would leave 46 and the label gets 66.7 instead.
        const double labelWidth = std::max(c.width() / 3, c.width() - v.natural - kValueGap);
        const Para l = c.para(tr(ar, label), strong ? 11 : 10, false, labelWidth, Qt::AlignLeading, c.dir());
        c.place(l, c.rtl() ? c.left() + c.width() - labelWidth : c.left(), top, kReportBlack);
        // An empty value keeps its label on paper but adds no blank text to the model.
        if (!value->isEmpty()) {
            c.place(v, c.left(), top, kReportBlack);
        }
        // The taller of the two paragraphs sets the row height, so a wrapped label or value does
        // not run into the next row.
        c.advance(kRowPad + std::max(l.height, v.height) + kRowPad);
    };

    c.centred(tr(ar, "SESSION CLOSURE REPORT"), 13, true, kReportBlack);
    // Left to right even in an Arabic report, which keeps the # in front of the number. Without an
    // id the # stands alone.
    c.centred(QStringLiteral("#") + str(session, "id").value_or(QString()), 16, true, kReportBlack, Qt::LeftToRight);
    if (const std::optional<QString> name = nameIn(posRegister)) {
        c.centred(*name, 10, false, kReportBlack);
    }
    c.divider(kTitleRule);
    row("Cashier", nameIn(openedBy));
    row("Closed by", nameIn(closedBy));
    row("Opened at", str(session, "opened_at"));
    row("Closed at", str(session, "closed_at"));
    c.divider(kRule);
    row("Opening float", money(session, "opening_float"));
    row("Cash sales", money(session, "system_cash_sales"));
    row("Card sales", money(session, "system_card_sales"));
    row("Other sales", money(session, "system_other_sales"));
    row("Total sales", money(session, "total_sales"));
    row("Total refunds", money(session, "total_refunds"));
    row("Orders count", str(session, "orders_count"));
    c.divider(kRule);
    row("Expected cash", money(session, "expected_cash"), true);
    row("Counted cash", money(session, "declared_cash"), true);
    // The parts are joined into one text, for example "-5.00 · Short" for a formatted "-5.00" with
    // the amount -5. With no parts the joined text is empty rather than absent, so the label still
    // prints.
    QStringList difference;
    if (const std::optional<QString> formatted = money(overShort)) {
        difference << *formatted;
    }
    // The amount only picks the word and is not printed itself; when it is missing or not a
    // number, no word is added.
    if (const Json *amount = overShort ? jsonValue(*overShort, "amount") : nullptr; amount && amount->is_number()) {
        const double value = amount->get<double>();
        difference << tr(ar, value == 0 ? "Exact" : value > 0 ? "Over" : "Short");
    }
    row("Difference", difference.join(kPartSeparator), true);
    row("Reason", str(session, "discrepancy_reason"));
    c.divider(kRule);
    row("Carried to next session", money(session, "carry_forward_amount"), true);
    row("Cash removed", money(session, "cash_removed"), true);
    c.advance(kStampGap);
    const QString stamp = time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    c.centred(tr(ar, "Printed") + QStringLiteral(": ") + (ar ? leftToRightText(stamp) : stamp), 8, false, kReportGrey, Qt::LeftToRight);

    // The height is known only now that everything is placed. The Composer started one margin
    // down, so adding one here gives equal space at top and bottom.
    model.page = QSizeF(pageWidth, c.y() + kRollMarginPt);
    // Moves the steps out of the Composer, so nothing may be recorded on `c` after this.
    out.ops = std::move(c.ops());
    return out;
}

// True when the user printed, false when they cancelled the dialog.
QCoro::Task<bool> printOnDialog(std::shared_ptr<SystemPrinting> printing, PdfBuilder build)
{
    // Built at the dialog's own width. A report that cannot be built throws at the await, before
    // the dialog opens.
    auto building = build(kDialogWidthDots);
    const QByteArray pdf = co_await std::move(building);
    auto dialog = printing->printWithDialog(pdf, kDialogJobName);
    co_return co_await std::move(dialog);
}

} // namespace

ReceiptLayout layoutSessionReport(const Json &session, ReceiptFont font, const QString &language, int widthDots, const QDateTime &time)
{
    return compose(session, font, language, widthDots, time).model;
}

QCoro::Task<QByteArray> buildSessionReportPdf(Json session, ReceiptFont font, QString language, int widthDots)
{
    // compose() runs inside the coroutine, so its exceptions reach the caller when the task is
    // awaited.
    const ComposedReport composed = compose(session, font, language, widthDots, Clock::now());
    co_return roll::paintRollPdf(composed.model.page, composed.ops);
}

QCoro::Task<bool> printSessionReport(ProviderContainer *container, Json session)
{
    const ReceiptDesign design = container->read(receiptDesignProvider);
    const QString language = design.resolveLang(container->read(localeProvider));
    const ReceiptFont font = design.font;
    // Holds its own copy of the session and passes a fresh copy to each build, so it can be called
    // again for another width. Font and language are fixed here, which keeps the builds of one
    // print alike.
    PdfBuilder build = [session = std::move(session), font, language](int widthDots) {
        return buildSessionReportPdf(session, font, language, widthDots);
    };
    const std::vector<ReceiptPrinter> printers = printersForRole(container->read(printersProvider), PrinterRole::cashier);
    const PrintServices services = printServices(*container);
    if (!printers.empty()) {
        // `build` is not moved here, because the dialog below may still need it.
        auto all = printBuiltPdfToAll(services, build, printers);
        const PrintCount count = co_await std::move(all);
        // One accepted job is enough to keep the dialog closed, and the answer then depends on
        // what was sent: 2 accepted and 1 sent gives true, 1 accepted and 0 sent gives false. With
        // none accepted the dialog takes over.
        if (count.accepted > 0) {
            co_return count.sent > 0;
        }
    }
    auto dialog = printOnDialog(services.system, std::move(build));
    co_return co_await std::move(dialog);
}

} // namespace corvane
