#pragma once

// Delivers a laid-out roll PDF to one printer of the till's list by its connection: the system
// print dialog, direct printing to a printer of the operating system, or ESC/POS raster over
// raw TCP for network printers. Also prints one document on several printers with one build per
// paper width, and pulses the cash drawer through the network receipt printers. Keeps no state:
// the system printing service and the network time limits come from the state container.
//
// The ESC/POS stream of one network job: ESC @, then every page as GS v 0 raster bands of at
// most 128 rows, then ESC d 4 and GS V 0. The drawer pulse: ESC @, ESC p 0 25 250.

#include "core/provider.h"
#include "data/printing/printer_config.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane {

// Raster resolution: widthDots divided by the width of 80 mm paper in inches (182.88 dpi for
// 576 dots, 121.92 dpi for 384), the same divisor for every paper width.
inline constexpr double kRollWidthInches = 3.1496062992125986;
// Longest run of raster rows in one GS v 0 command.
inline constexpr int kMaxBandRows = 128;
// Wait for the rasteriser's first page and between two pages.
inline constexpr std::chrono::milliseconds kRasterPageTimeout{15000};
// Job name of the print dialog; direct system jobs are named this prefix and the printer's name.
inline const QString kDialogJobName = QStringLiteral("Document");
inline const QString kSystemJobPrefix = QStringLiteral("Corvane ");

// A failed print job: the transport's error text.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A wait that ran out: the rasteriser, or a printer that does not connect or stops reading.
class PrintTimeout : public PrintError {
public:
    PrintTimeout(const std::string &message, std::chrono::milliseconds duration)
        : PrintError(message), duration(duration) {}
    std::chrono::milliseconds duration;
};

// A printer the operating system's printing service lists: the URL that identifies it and its
// display name (the URL when the service gives none).
struct SystemPrinter {
    QString url;
    QString name;
    bool operator==(const SystemPrinter &) const = default;
};

// The printing service of the operating system, behind an interface since a test machine has no
// printer.
class SystemPrinting {
public:
    virtual ~SystemPrinting() = default;
    // The printers the service lists now (none by default).
    virtual QCoro::Task<std::vector<SystemPrinter>> printers() { co_return std::vector<SystemPrinter>{}; }
    // Opens the print dialog on the document and completes when it is closed: true when the user
    // printed, false when they cancelled it.
    virtual QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) = 0;
    // Prints without a dialog to the printer the service lists under `printerUrl`.
    virtual QCoro::Task<> printDirect(QByteArray pdf, QString printerUrl, QString jobName) = 0;
};

// A till without system printing: every dialog and direct job fails with PrintError.
std::shared_ptr<SystemPrinting> noSystemPrinting();

// The system printing service: by default none (noSystemPrinting); the till's start-up installs
// Qt's, with its print dialog over the window (src/ui/printing/system_printing.h).
extern Provider<std::shared_ptr<SystemPrinting>> systemPrintingProvider;

// Time limits of a network job and of the drawer pulse: a printer that does not answer the
// connection, or that accepts it and stops reading, fails the job instead of holding it.
struct NetworkPrintLimits {
    std::chrono::milliseconds connect{5000};
    // Longest wait without the printer taking any byte, and for the connection to close.
    std::chrono::milliseconds writeStall{10000};
    bool operator==(const NetworkPrintLimits &) const = default;
};
extern Provider<NetworkPrintLimits> networkPrintLimitsProvider;

// What a print job goes through: the system printing service and the network time limits.
struct PrintServices {
    std::shared_ptr<SystemPrinting> system = noSystemPrinting();
    NetworkPrintLimits limits;
};
// The print services of `container`.
PrintServices printServices(ProviderContainer &container);

// Delivers the PDF to the printer by its connection; completes when the job has been handed
// over. Fails with the transport's error. Answers false when the user cancelled the print dialog
// (the job still counts as handed over: nothing failed), else true.
QCoro::Task<bool> printPdfTo(PrintServices services, QByteArray pdf, ReceiptPrinter printer);

// Builds the document for a paper width in dots.
using PdfBuilder = std::function<QCoro::Task<QByteArray>(int widthDots)>;

// How many printers took a document. A print dialog the user cancelled counts as accepted (it did
// not fail) but not as sent: a caller says the document went out only when `sent` is above 0.
struct PrintCount {
    int accepted = 0;
    int sent = 0;
};

// Prints one document on each printer in turn, building it once per distinct paper width, and
// yields how many printers took it. A failed build or print is logged under
// "print to <name> (<host or connection>)" and the next printer is tried. Never fails.
QCoro::Task<PrintCount> printBuiltPdfToAll(PrintServices services, PdfBuilder build, std::vector<ReceiptPrinter> printers);

// The network leg of printPdfTo: rasterise every page, frame it as ESC/POS, send it in one
// write on one connection.
QCoro::Task<> printNetwork(QByteArray pdf, ReceiptPrinter printer, NetworkPrintLimits limits = {});

// Every page of the PDF as an image at `dpi`, non-premultiplied RGBA, one at a time on a worker
// thread; a page slower than kRasterPageTimeout fails with PrintTimeout.
QCoro::Task<std::vector<QImage>> rasterizePdf(QByteArray pdf, double dpi);

// Every page of the PDF as an image at `dpi`, non-premultiplied RGBA, rendered on this thread.
// Fails with PrintError.
std::vector<QImage> renderPdfPages(const QByteArray &pdf, double dpi);

// The GS v 0 bands of one page. `pixels` are RGBA bytes, rows top to bottom; columns from
// `widthDots` on are dropped, the image is placed at the left edge and never scaled. A dot is
// black when its alpha is above 32 and its luma below 160.
QByteArray rasterToEscPos(const QByteArray &pixels, int width, int height, int widthDots);

// The whole ESC/POS stream of a job made of these pages (RGBA images).
QByteArray escPosJob(const std::vector<QImage> &pages, int widthDots);

// The drawer pulse bytes.
QByteArray drawerPulse();

// Pulses the drawer through every network printer of the list (others are skipped) and yields
// how many took the pulse. Failures are swallowed.
QCoro::Task<int> openCashDrawer(std::vector<ReceiptPrinter> printers, NetworkPrintLimits limits = {});

// The log tag of a failed print to this printer.
QString printFailureTag(const ReceiptPrinter &printer);

} // namespace corvane
