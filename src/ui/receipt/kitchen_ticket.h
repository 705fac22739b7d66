#pragma once

// The kitchen ticket: the paper a station's printer prints for the lines of an order that the
// station prepares. Large quantities and dish names, options, notes and takeaway marks, the
// order number, the time, the other stations' lines; no prices, logo or QR code. One roll page,
// laid out like the bill (roll_composer.h); `layoutKitchenTicket` gives the same layout as a
// model of placed texts.
//
// A ticket line is a cart line: `qty` (a number; absent counts as 1), `item` with its
// translatable `name`, `options` (a map of groups {name, values: [{label}]}, whose names and
// labels are translatable too), `is_takeaway` (only true marks it), `note`, and the till's own
// kEveryStationKey (only true marks a line that went on every kitchen printer's ticket because no
// station could be told for it). Other stations' lines are read for `qty` and the name only.

#include "core/json.h"
#include "data/printing/printer_config.h"
#include "ui/receipt/receipt_document.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

// The mark of a ticket line that no station could be told for (KitchenRouter::placed).
inline constexpr const char *kEveryStationKey = "every_station";

struct KitchenTicketOptions {
    // The lines are additions to an order the kitchen already has.
    bool addition = false;
    bool bold = true;
    ReceiptFont font = ReceiptFont::plex;
    // The short order number; printed as "#07".
    std::optional<QString> orderNo;
    // Lines of the same order that other stations prepare.
    std::vector<Json> otherItems;
    std::optional<QString> table;
    // Multiplies every text size but the subtitle's.
    double textScale = 1.0;
};

// The ticket laid out at `time`. Throws std::invalid_argument for a `qty` that is not a number, a
// `note` that is not a text, or an option value that is not a map.
ReceiptLayout layoutKitchenTicket(const std::vector<Json> &lines, const QString &language, const QString &typeLabel,
                                  const QString &subtitle, const QString &printerName, int widthDots,
                                  const KitchenTicketOptions &options, const QDateTime &time);

// The ticket as the bytes of a one-page PDF, stamped with the time of the call. Fails like
// layoutKitchenTicket.
QCoro::Task<QByteArray> buildKitchenTicketPdf(std::vector<Json> lines, QString language, QString typeLabel, QString subtitle,
                                              QString printerName, int widthDots, KitchenTicketOptions options = {});

// The option texts of one line: "Group: a, b" per group with labels, the labels alone for a
// group without a name. Names and labels sent as translation maps are read in `language`.
QStringList kitchenOptionLines(const Json &line, const QString &language);
// "2026-06-22  5:07 PM": the date, two blanks, the 12-hour time and the AM or PM label.
QString kitchenTicketStamp(const QDateTime &time, const QString &am, const QString &pm);
// The quantity as printed: 1 when absent, whole values without decimals, others in their
// shortest form. Throws std::invalid_argument when it is not a number.
QString kitchenQuantityText(const Json &line);
// The dish name of a line in the language (empty without an item or a name).
QString kitchenLineName(const Json &line, const QString &language);

} // namespace corvane
