#pragma once

// The closure report of a register session: who opened and closed it and when, its sales, the
// expected and counted cash with the difference, and the cash carried forward or removed. One
// roll page in the receipt design's font and language (without its scale, bold or italic),
// printed on every cashier printer, or through the print dialog when none takes it. Amounts are
// the cloud's formatted texts, never computed on the till.

#include "core/json.h"
#include "core/provider.h"
#include "data/printing/printer_config.h"
#include "ui/receipt/receipt_document.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

namespace corvane {

// The report of a closed session record laid out at `time`. Throws std::invalid_argument when
// `pos_register`, `opened_by`, `closed_by` or `cash_over_short` is present but not an object.
ReceiptLayout layoutSessionReport(const Json &session, ReceiptFont font, const QString &language, int widthDots,
                                  const QDateTime &time);

// The report as the bytes of a one-page PDF, stamped with the time of the call. Fails like
// layoutSessionReport.
QCoro::Task<QByteArray> buildSessionReportPdf(Json session, ReceiptFont font, QString language, int widthDots);

// Prints the report on every cashier printer (one build per paper width); with none, or when
// none took it, opens the print dialog on the 80 mm report. Failures of single printers are
// logged; a failure of the dialog (or of the report it prints) reaches the caller. Answers
// whether the report went out: false when the user cancelled the print dialog.
QCoro::Task<bool> printSessionReport(ProviderContainer *container, Json session);

} // namespace corvane
