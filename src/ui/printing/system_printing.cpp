#include "ui/printing/system_printing.h"

#include "ui/widgets/dialog_result.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace corvane {

namespace {

// Paints every page at the printer's resolution across the paper's width, continuing on a
// new sheet when a page is longer than the sheet.
void paintPdf(const QByteArray &pdf, QPrinter &printer)
{
    const std::vector<QImage> pages = renderPdfPages(pdf, printer.resolution());
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw PrintError("the system printer refused the job");
    }
    const QRect paper = printer.pageLayout().paintRectPixels(printer.resolution());
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const QImage &image = pages[page];
        if (image.isNull() || image.width() == 0 || image.height() == 0) {
            continue;
        }
        const double scale = std::min(1.0, double(paper.width()) / image.width());
        const int sliceRows = std::max(1, int(paper.height() / scale));
        for (int top = 0; top < image.height(); top += sliceRows) {
            if (page > 0 || top > 0) {
                printer.newPage();
            }
            const QImage slice = image.copy(0, top, image.width(), std::min(sliceRows, image.height() - top));
            painter.drawImage(QRectF(0, 0, slice.width() * scale, slice.height() * scale), slice);
        }
    }
    painter.end();
}

class QtSystemPrinting : public SystemPrinting {
public:
    QCoro::Task<> printWithDialog(QByteArray pdf, QString jobName) override
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            throw PrintError("the print dialog needs the application window");
        }
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        // The dialog is deleted here once it ended, not on close: deleted on close, it went
        // before the waiting job heard that it finished, and the job waited for ever.
        QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
        dialog->open();
        auto finished = dialogResult(dialog.data());
        const std::optional<int> result = co_await std::move(finished);
        if (result && dialog) { // none: destroyed already (with its window)
            dialog->deleteLater();
        }
        if (result == QDialog::Accepted) {
            paintPdf(pdf, *printer);
        }
    }

    QCoro::Task<std::vector<SystemPrinter>> printers() override
    {
        std::vector<SystemPrinter> listed;
        for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
            const QString name = info.description().isEmpty() ? info.printerName() : info.description();
            listed.push_back(SystemPrinter{info.printerName(), name});
        }
        co_return listed;
    }

    QCoro::Task<> printDirect(QByteArray pdf, QString printerUrl, QString jobName) override
    {
        const QPrinterInfo info = QPrinterInfo::printerInfo(printerUrl);
        if (info.isNull()) {
            throw PrintError(("no system printer named \"" + printerUrl + "\"").toStdString());
        }
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setDocName(jobName);
        paintPdf(pdf, printer);
        co_return;
    }
};

} // namespace

std::shared_ptr<SystemPrinting> qtSystemPrinting()
{
    return std::make_shared<QtSystemPrinting>();
}

} // namespace corvane
