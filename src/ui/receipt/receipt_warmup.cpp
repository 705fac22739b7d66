/*
 * Runs a made-up bill through the receipt path once, shortly after being asked, so that the first
 * real print finds fonts and libraries already loaded. warmUpReceiptPrinting sets a process-wide
 * flag and starts a delayed timer, which reads the design, language and printer width and launches
 * warmUp detached. That coroutine goes from fonts to PDF to page images to printer job, giving the
 * event loop a turn between the heavier steps.
 */
#include "ui/receipt/receipt_warmup.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/locale/locale_store.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/receipt_document.h"

#include <QPointer>
#include <QTimer>

#include <qcorotimer.h>

namespace corvane {

namespace {

// Set once and not reset, so the process warms up at most once, even if the timer's context goes
// away first.
bool warmUpStarted = false;

// A small bill with a Latin and an Arabic line, so that both scripts are shaped once.
Json sampleBill()
{
    // Without a uuid or an invoice, the reference "WARM-1" becomes the QR text, so the sample
    // covers the QR code too.
    return Json{{"branch", Json{{"name", "Corvane"}}},
                {"order_number", 1},
                {"reference_no", "WARM-1"},
                {"created_at", "2026-01-01 12:00 PM"},
                {"subtotal", "SAR 10.00"},
                {"total", Json{{"formatted", "SAR 11.50"}}},
                {"taxes", Json::array({Json{{"name", "VAT 15%"}, {"amount", "SAR 1.50"}}})},
                {"products", Json::array({Json{{"qty", 1}, {"name", "Tea"}, {"unit_price", "SAR 5.00"}, {"total", "SAR 5.00"}},
                                          Json{{"qty", 1}, {"name", "شاي"}, {"unit_price", "SAR 5.00"}, {"total", "SAR 5.00"}}})}};
}

// Leaves the event loop free for a turn between the steps.
QCoro::Task<> yieldToEventLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Takes its arguments by value because the coroutine outlives the timer callback that starts it.
QCoro::Task<> warmUp(ReceiptDesign design, QString language, int widthDots)
{
    // The faces first (font files parsed into the font database), then the document.
    printTheme(design.font, design.bold, design.italic);
    co_await yieldToEventLoop();
    auto building = buildReceiptPdf(sampleBill(), design, language, widthDots);
    const QByteArray pdf = co_await std::move(building);
    co_await yieldToEventLoop();
    // Dots divided by the roll's width in inches give the resolution at which the page image
    // matches the printer's dot width.
    auto rasterizing = rasterizePdf(pdf, widthDots / kRollWidthInches);
    const std::vector<QImage> pages = co_await std::move(rasterizing);
    // The result is dropped; only the work of building it matters here.
    escPosJob(pages, widthDots);
}

} // namespace

void warmUpReceiptPrinting(ProviderContainer &container, QObject *context)
{
    if (warmUpStarted) {
        return;
    }
    // Set before the delay, so a second call made while the timer is pending returns early.
    warmUpStarted = true;
    ProviderContainer *c = &container;
    // Qt drops the call if `context` is destroyed first. The container is held by plain pointer
    // and must still exist when the timer fires.
    QTimer::singleShot(kReceiptWarmUpDelayMs, context, [c] {
        const ReceiptDesign design = c->read(receiptDesignProvider);
        const QString language = design.resolveLang(c->read(localeProvider));
        const std::vector<ReceiptPrinter> cashiers = printersForRole(c->read(printersProvider), PrinterRole::cashier);
        // The first cashier printer sets the width; with none configured, the dialog's width is
        // used.
        const int widthDots = cashiers.empty() ? kDialogWidthDots : cashiers.front().widthDots;
        runDetached(warmUp(design, language, widthDots), QStringLiteral("receipt-warm-up"));
    });
}

} // namespace corvane
