// The printing module itself (see print_module.h): Qt Pdf and Qt Print Support behind the
// module's interfaces. Built as a shared module of its own; it uses nothing of the till's code
// but that header.

#include "data/printing/print_module.h"

#include <QBuffer>
#include <QEventLoop>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace corvane {

namespace {

class QtPdfFile : public PdfFile {
public:
    // The buffer wraps the member copy of the bytes, not the caller's array, so the document can
    // go on reading after the constructor's argument is gone.
    explicit QtPdfFile(const QByteArray &pdf) : data_(pdf), buffer_(&data_) { buffer_.open(QIODevice::ReadOnly); }

    // Empty when the document is ready, else why not.
    QString load()
    {
        document_.load(&buffer_);
        if (document_.status() == QPdfDocument::Status::Loading) {
            QEventLoop loop;
            // Any status other than Loading ends the nested loop, so a failed load stops the wait
            // just as a finished one does; the check after the loop tells them apart.
            QObject::connect(&document_, &QPdfDocument::statusChanged, &loop, [&](QPdfDocument::Status status) {
                if (status != QPdfDocument::Status::Loading) {
                    loop.quit();
                }
            });
            loop.exec();
        }
        if (document_.status() != QPdfDocument::Status::Ready) {
            return QStringLiteral("PDF could not be read (error %1)").arg(static_cast<int>(document_.error()));
        }
        return {};
    }

    int pageCount() const override { return document_.pageCount(); }
    QSizeF pagePointSize(int page) const override { return document_.pagePointSize(page); }
    QImage render(int page, QSize size) override { return document_.render(page, size); }

private:
    // Keep this order of members: they are destroyed in reverse, so the document goes before the
    // buffer it reads, and the buffer before its bytes.
    QByteArray data_;
    QBuffer buffer_;
    QPdfDocument document_;
};

class QtSystemPrintJob : public SystemPrintJob {
public:
    explicit QtSystemPrintJob(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {}

    int resolution() const override { return printer_->resolution(); }
    // The dialog holds a plain pointer to the job's printer and writes the user's choices into it,
    // so the job must outlive the dialog.
    QDialog *makeDialog(QWidget *parent) override { return new QPrintDialog(printer_.get(), parent); }

    QString paint(const std::vector<QImage> &pages) override
    {
        QPainter painter;
        if (!painter.begin(printer_.get())) {
            return QStringLiteral("the system printer refused the job");
        }
        // Measured at the job's own resolution, so the sizes below are in the units the painter
        // draws in.
        const QRect paper = printer_->pageLayout().paintRectPixels(printer_->resolution());
        for (std::size_t page = 0; page < pages.size(); ++page) {
            const QImage &image = pages[page];
            if (image.isNull() || image.width() == 0 || image.height() == 0) {
                continue;
            }
            // Wide images shrink to the paper and narrow ones keep their size. On paper of 4800 by
            // 6600 dots, an image 9600 wide gets scale 0.5 and 13200 image rows fit a sheet, so
            // 20000 rows take two sheets.
            const double scale = std::min(1.0, double(paper.width()) / image.width());
            // At least one row, since the loop below advances by this amount and would not end
            // with zero.
            const int sliceRows = std::max(1, int(paper.height() / scale));
            for (int top = 0; top < image.height(); top += sliceRows) {
                // The painter's begin has already opened the first sheet, so the very first slice
                // needs no new page.
                if (page > 0 || top > 0) {
                    printer_->newPage();
                }
                // The last slice is cut to the rows left, because copying past the image's end
                // would add rows to it.
                const QImage slice = image.copy(0, top, image.width(), std::min(sliceRows, image.height() - top));
                painter.drawImage(QRectF(0, 0, slice.width() * scale, slice.height() * scale), slice);
            }
        }
        painter.end();
        return {};
    }

private:
    std::unique_ptr<QPrinter> printer_;
};

class QtPrintModule : public PrintModule {
public:
    std::unique_ptr<PdfFile> openPdf(const QByteArray &pdf, QString &error) override
    {
        auto file = std::make_unique<QtPdfFile>(pdf);
        // The text doubles as the result: empty means ready, and it also clears whatever the
        // caller's string held.
        error = file->load();
        if (!error.isEmpty()) {
            return nullptr;
        }
        return file;
    }

    std::vector<std::pair<QString, QString>> systemPrinters() override
    {
        std::vector<std::pair<QString, QString>> listed;
        for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
            // The first of the pair is the name that directJob looks up; the second is only for
            // display.
            listed.emplace_back(info.printerName(), info.description());
        }
        return listed;
    }

    std::unique_ptr<SystemPrintJob> dialogJob(const QString &jobName) override
    {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        return std::make_unique<QtSystemPrintJob>(std::move(printer));
    }

    std::unique_ptr<SystemPrintJob> directJob(const QString &printerName, const QString &jobName) override
    {
        const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
        if (info.isNull()) {
            return nullptr;
        }
        auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        printer->setDocName(jobName);
        return std::make_unique<QtSystemPrintJob>(std::move(printer));
    }
};

} // namespace

} // namespace corvane

extern "C" Q_DECL_EXPORT corvane::PrintModule *corvanePrintModule()
{
    // Built on the first call and owned by the module, so callers must not delete the pointer.
    static corvane::QtPrintModule module;
    return &module;
}
