/*
 * Lays out a kitchen ticket from top to bottom on a paper roll and paints it as a PDF. compose()
 * does all the layout in one pass: heading, this kitchen's lines with their details, the other
 * kitchens' lines, footer. It yields both a layout model and the paint operations;
 * layoutKitchenTicket returns the first, buildKitchenTicketPdf paints the second. The composer's y
 * position is the state that ties the steps together: what is placed by hand must be followed by
 * an advance, or the next piece lands on top of it. Values of a wrong type that would mislead the
 * cook throw, and then no ticket is produced.
 */
#include "ui/receipt/kitchen_ticket.h"

#include "core/clock.h"
#include "ui/format/display.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/roll_composer.h"

#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

using roll::Composer;
using roll::Para;

// Black is for what the cook works from. kGreyA sets back the subtitle and the other kitchens'
// lines, kGreyB the footer.
const QColor kTicketBlack(0, 0, 0);
const QColor kGreyA(0x61, 0x61, 0x61);
const QColor kGreyB(0x75, 0x75, 0x75);

const QString kFooter = QStringLiteral("Powered by Kivora");
const QString kHeaderSeparator = QStringLiteral(" · ");

// Box around the addition marker.
constexpr double kAdditionBorder = 1.5;
constexpr double kAdditionRadius = 4;
constexpr double kAdditionPadX = 10;
constexpr double kAdditionPadY = 2;
constexpr double kAdditionAbove = 3;
// Box around a line's quantity.
constexpr double kQtyBorder = 1.3;
constexpr double kQtyRadius = 3;
constexpr double kQtyPadX = 5;
constexpr double kQtyPadY = 1;
// An outer width, border and padding included: 24 - 2 × (1.3 + 5) leaves at least 11.4 for the
// text. Short quantities thus get equally wide boxes and their names start at the same place.
constexpr double kQtyMinWidth = 24;
constexpr double kQtyGap = 6;
// The name is set this much below the top of the quantity box; the line's height has to count it
// too.
constexpr double kNameDrop = 1;
// Options, takeaway mark and note stand this far from the left edge in both directions.
constexpr double kDetailInset = 14;
constexpr double kLineGap = 4;
constexpr double kOtherRowAbove = 1;
constexpr double kOtherQtyGap = 5;
constexpr double kFooterGap = 3;
constexpr double kHeadingRule = 1.5;

// Looks the word up by its English text. A word missing from the table comes back in English even
// on an Arabic ticket, so a new label needs its pair here.
QString word(bool arabic, const char *english)
{
    struct Pair {
        const char *en;
        const char *ar;
    };
    static const Pair words[] = {
        {"ADDITION", "إضافة"}, {"TAKEAWAY", "سفري"}, {"Note", "ملاحظة"},           {"Table", "طاولة"},
        {"AM", "ص"},           {"PM", "م"},          {"Other kitchens", "مطابخ أخرى"},
        {"ALL KITCHENS", "كل المطابخ"},
    };
    for (const Pair &pair : words) {
        if (qstrcmp(pair.en, english) == 0) {
            return QString::fromUtf8(arabic ? pair.ar : pair.en);
        }
    }
    return QString::fromUtf8(english);
}

// A note of nothing but spaces counts as no note. One that is present but not a text throws, which
// fails the whole ticket rather than printing it without the note.
std::optional<QString> noteOf(const Json &line)
{
    const Json *note = jsonValue(line, "note");
    if (!note) {
        return std::nullopt;
    }
    if (!note->is_string()) {
        throw std::invalid_argument("kitchen ticket: \"note\" is not a text");
    }
    const QString text = toQString(note->get_ref<const std::string &>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A bordered, rounded box around a text, its outer edge at (x, y); the text is centred inside.
struct BoxedText {
    // width and height below are outer measures, with border and padding on both sides, so callers
    // can place and advance by them directly.
    Para text;
    double width = 0;
    double height = 0;
};

BoxedText boxed(Composer &c, const QString &text, double size, double border, double padX, double padY, double minWidth)
{
    // This first setting only measures the text; the second one below sets it centred in the final
    // inner width.
    const Para natural = c.para(text, size, true, c.width(), Qt::AlignAbsolute | Qt::AlignLeft, Qt::LeftToRight, {}, 0, false);
    // The inner width is the text's own, raised to the minimum and capped so the box stays within
    // the page. For a quantity box, a text 8 wide gets 11.4 and a box of 24; a text 20 wide keeps
    // 20 and gets a box of 32.6.
    const double inner = std::min(c.width() - 2 * (border + padX), std::max(natural.natural, minWidth - 2 * (border + padX)));
    BoxedText box;
    box.text = c.para(text, size, true, inner, Qt::AlignHCenter, Qt::LeftToRight);
    box.width = inner + 2 * (border + padX);
    box.height = box.text.height + 2 * (border + padY);
    return box;
}

void placeBoxed(Composer &c, const BoxedText &box, double x, double y, double border, double padX, double padY, double radius)
{
    // The outline runs along the middle of the border: with a border of 1.5 it starts 0.75 inside
    // the box and is 1.5 narrower, so a stroke centred on it ends exactly at the box's outer edge.
    c.outline(QRectF(x + border / 2, y + border / 2, box.width - border, box.height - border), border, radius);
    c.place(box.text, x + border + padX, y + border + padY, kTicketBlack);
}

// Both parts come from the same compose() pass, so the model describes the very ticket that the
// operations paint.
struct ComposedTicket {
    ReceiptLayout model;
    std::vector<roll::PaintOp> ops;
};

ComposedTicket compose(const std::vector<Json> &lines, const QString &language, const QString &typeLabel, const QString &subtitle,
                 const QString &printerName, int widthDots, const KitchenTicketOptions &options, const QDateTime &time)
{
    const bool ar = language == QLatin1String("ar");
    const PrintTheme theme = printTheme(options.font, options.bold, false);
    ComposedTicket out;
    ReceiptLayout &model = out.model;
    // Has to be set before the composer is built, which is given the direction as an argument.
    model.direction = documentDirection(language);
    const double pageWidth = rollPageWidthPt(widthDots);
    Composer c(theme, options.textScale, model.direction, pageWidth, model);

    c.centred(printerName.toUpper(), c.fs(13), true, kTicketBlack);
    if (options.addition) {
        c.advance(kAdditionAbove);
        const QString text = QStringLiteral("** ") + word(ar, "ADDITION") + QStringLiteral(" **");
        const BoxedText box = boxed(c, text, c.fs(15), kAdditionBorder, kAdditionPadX, kAdditionPadY, 0);
        // placeBoxed does not move the composer down, so the box is centred by hand and its height
        // is advanced separately.
        placeBoxed(c, box, c.left() + (c.width() - box.width) / 2, c.y(), kAdditionBorder, kAdditionPadX, kAdditionPadY,
                   kAdditionRadius);
        c.advance(box.height);
    }
    const bool hasNumber = options.orderNo && !options.orderNo->isEmpty();
    if (hasNumber) {
        // Short numbers are padded to two digits: 7 prints as #07, while 123 stays #123.
        c.centred(QStringLiteral("#") + options.orderNo->rightJustified(2, QLatin1Char('0')), c.fs(24), true, kTicketBlack,
                  Qt::LeftToRight);
    }
    // Under an order number the subtitle is small; without one it is larger, as it then identifies
    // the order. Neither size goes through c.fs, unlike the other text sizes here.
    c.centred(subtitle, hasNumber ? 8 : 11, false, kGreyA);
    QStringList header;
    if (!typeLabel.isEmpty()) {
        header << typeLabel;
    }
    if (options.table && !options.table->isEmpty()) {
        header << word(ar, "Table") + QLatin1Char(' ') + *options.table;
    }
    if (!header.isEmpty()) {
        c.centred(header.join(kHeaderSeparator), c.fs(11), true, kTicketBlack);
    }
    // The time line is set left to right in both languages, like the order number and the footer.
    c.centred(kitchenTicketStamp(time, word(ar, "AM"), word(ar, "PM")), c.fs(10), false, kTicketBlack, Qt::LeftToRight);
    c.divider(kHeadingRule);

    for (const Json &line : lines) {
        const BoxedText qty = boxed(c, kitchenQuantityText(line), c.fs(14), kQtyBorder, kQtyPadX, kQtyPadY, kQtyMinWidth);
        // Never below 1, so a very wide quantity box cannot leave the name a zero or negative
        // width.
        const double nameWidth = std::max(1.0, c.width() - qty.width - kQtyGap);
        const Para name = c.para(kitchenLineName(line, language), c.fs(14), true, nameWidth, Qt::AlignLeading, c.dir());
        const double top = c.y();
        // Box and name swap sides in a right-to-left ticket. With a width of 200 and a box of 24,
        // the box takes 0 to 24 and the name 30 to 200; right to left, the name takes 0 to 170 and
        // the box 176 to 200.
        const double qtyX = c.rtl() ? c.left() + c.width() - qty.width : c.left();
        const double nameX = c.rtl() ? c.left() : c.left() + qty.width + kQtyGap;
        placeBoxed(c, qty, qtyX, top, kQtyBorder, kQtyPadX, kQtyPadY, kQtyRadius);
        c.place(name, nameX, top + kNameDrop, kTicketBlack);
        // The taller of the two decides, so a name that wraps over several rows pushes the details
        // down instead of running into them.
        c.advance(std::max(qty.height, kNameDrop + name.height));

        // The width is reduced by the same inset the text is shifted by, so a detail still ends at
        // the right edge of the printable width.
        const auto detail = [&c](const QString &text, double size, bool bold) {
            const Para p = c.para(text, size, bold, std::max(1.0, c.width() - kDetailInset), Qt::AlignLeading, c.dir());
            c.place(p, c.left() + kDetailInset, c.y(), kTicketBlack);
            c.advance(p.height);
        };
        for (const QString &option : kitchenOptionLines(line, language)) {
            detail(QStringLiteral("• ") + option, c.fs(10), false);
        }
        // Only a boolean true prints the mark. Any other type is ignored, unlike a malformed note
        // or quantity, which throws.
        const Json *takeaway = jsonValue(line, "is_takeaway");
        if (takeaway && takeaway->is_boolean() && takeaway->get<bool>()) {
            detail(QStringLiteral("** ") + word(ar, "TAKEAWAY") + QStringLiteral(" **"), c.fs(11), true);
        }
        // Set by KitchenRouter::placed for a line it could not match to a product. It tells the
        // cook that the other kitchens' tickets carry the same line.
        const Json *everyStation = jsonValue(line, kEveryStationKey);
        if (everyStation && everyStation->is_boolean() && everyStation->get<bool>()) {
            detail(QStringLiteral("** ") + word(ar, "ALL KITCHENS") + QStringLiteral(" **"), c.fs(11), true);
        }
        if (const std::optional<QString> note = noteOf(line)) {
            detail(word(ar, "Note") + QStringLiteral(": ") + *note, c.fs(10), true);
        }
        c.advance(kLineGap);
    }

    // These lines show only quantity and name, without options, takeaway mark or note, since this
    // kitchen does not prepare them.
    if (!options.otherItems.empty()) {
        c.divider(1);
        c.line(word(ar, "Other kitchens"), c.fs(10), true, kGreyA, Qt::AlignLeading);
        for (const Json &other : options.otherItems) {
            c.advance(kOtherRowAbove);
            const double size = c.fs(9.5);
            const Para qty = c.para(kitchenQuantityText(other), size, false, c.width(), Qt::AlignAbsolute | Qt::AlignLeft,
                                    Qt::LeftToRight, {}, 0, false);
            // The quantity has no box here, so its measured width decides where the name starts
            // and how much room it has left.
            const double qtyWidth = qty.natural;
            const Para name = c.para(kitchenLineName(other, language), size, false, std::max(1.0, c.width() - qtyWidth - kOtherQtyGap),
                                     Qt::AlignLeading, c.dir());
            const double top = c.y();
            c.place(qty, c.rtl() ? c.left() + c.width() - qtyWidth : c.left(), top, kGreyA);
            c.place(name, c.rtl() ? c.left() : c.left() + qtyWidth + kOtherQtyGap, top, kGreyA);
            c.advance(std::max(qty.height, name.height));
        }
    }

    c.divider(1);
    c.advance(kFooterGap);
    c.centred(kFooter, c.fs(7), false, kGreyB, Qt::LeftToRight);

    // The page is as long as its content, so its height is known only now, after the last advance;
    // anything added to the ticket must come before this.
    model.page = QSizeF(pageWidth, c.y() + kRollMarginPt);
    out.ops = std::move(c.ops());
    return out;
}

} // namespace

QString kitchenQuantityText(const Json &line)
{
    const Json *qty = jsonValue(line, "qty");
    if (!qty) {
        // A line without a quantity counts as one piece.
        return QStringLiteral("1");
    }
    if (!qty->is_number()) {
        throw std::invalid_argument("kitchen ticket: \"qty\" is not a number");
    }
    if (qty->is_number_integer()) {
        return jsonText(*qty);
    }
    const double value = qty->get<double>();
    // A whole number stored as a double prints without decimals, 2.0 as 2, while 1.5 goes on to
    // shortestDouble. The finiteness test and the limit of 9e15 keep the cast inside the range of
    // qint64.
    if (std::isfinite(value) && std::round(value) == value && std::abs(value) < 9e15) {
        return QString::number(static_cast<qint64>(value));
    }
    return shortestDouble(value);
}

QString kitchenLineName(const Json &line, const QString &language)
{
    const Json *item = jsonValue(line, "item");
    if (!item || !item->is_object()) {
        // Yields an empty name instead of throwing, so the ticket still prints the line's quantity
        // and details.
        return {};
    }
    return translatedText(jsonValue(*item, "name"), language);
}

QStringList kitchenOptionLines(const Json &line, const QString &language)
{
    QStringList out;
    const Json *options = jsonValue(line, "options");
    if (!options || !options->is_object()) {
        return out;
    }
    // Each group gives one line: a group named Size with the labels Large and Hot becomes "Size:
    // Large, Hot". Without a name only the labels are shown, and a group without any label is left
    // out.
    for (const auto &[key, group] : options->items()) {
        (void)key;
        if (!group.is_object()) {
            continue;
        }
        const QString name = translatedText(jsonValue(group, "name"), language);
        QStringList labels;
        const Json *values = jsonValue(group, "values");
        if (values && values->is_array()) {
            for (const Json &value : *values) {
                if (!value.is_object()) {
                    // A group that is not an object is skipped above, but a malformed value inside
                    // a group throws, so a chosen option is not silently missing from the ticket.
                    throw std::invalid_argument("kitchen ticket: an option value is not a map");
                }
                const QString label = translatedText(jsonValue(value, "label"), language);
                if (!label.isEmpty()) {
                    labels << label;
                }
            }
        }
        if (labels.isEmpty()) {
            continue;
        }
        const QString joined = labels.join(QStringLiteral(", "));
        out << (name.isEmpty() ? joined : name + QStringLiteral(": ") + joined);
    }
    return out;
}

QString kitchenTicketStamp(const QDateTime &time, const QString &am, const QString &pm)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Hours 0 and 12 both show as 12: 00:05 becomes 12:05 with the am text, 12:05 keeps its 12
    // with the pm text, and 13:07 becomes 1:07 pm.
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1-%2-%3  %4:%5 %6")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(hour12)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? am : pm);
}

ReceiptLayout layoutKitchenTicket(const std::vector<Json> &lines, const QString &language, const QString &typeLabel,
                                  const QString &subtitle, const QString &printerName, int widthDots,
                                  const KitchenTicketOptions &options, const QDateTime &time)
{
    // Does the same layout as the printed ticket but paints nothing. The time comes from the
    // caller, so equal arguments give an equal stamp within one time zone.
    return compose(lines, language, typeLabel, subtitle, printerName, widthDots, options, time).model;
}

QCoro::Task<QByteArray> buildKitchenTicketPdf(std::vector<Json> lines, QString language, QString typeLabel, QString subtitle,
                                              QString printerName, int widthDots, KitchenTicketOptions options)
{
    // The stamp is the moment this ticket is built, so tickets of one order for several printers
    // can differ by a minute.
    const QDateTime now = Clock::now();
    const ComposedTicket composed = compose(lines, language, typeLabel, subtitle, printerName, widthDots, options, now);
    co_return roll::paintRollPdf(composed.model.page, composed.ops);
}

} // namespace corvane
