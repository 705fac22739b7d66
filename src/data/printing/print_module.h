#pragma once

// Qt Pdf (reading and rendering PDFs) and Qt Print Support (the operating system's printers and
// its print dialog) live in a module of their own, "libcorvane-print.so", that the till loads the
// first time it renders a PDF or talks to a system printer. Neither library is needed to show the
// first screen, and together they cost the start a tenth of its time (the dynamic loader binds
// thousands of their symbols before `main`). The module is looked for beside the program, then in
// the build's module folder ("lib" in the build folder).
//
// Only Qt's own types cross between the program and the module; errors come back as texts. The
// module's one entry point is `extern "C" corvane::PrintModule *corvanePrintModule()`.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

namespace corvane {

// A PDF read into memory.
class PdfFile {
public:
    virtual ~PdfFile() = default;
    virtual int pageCount() const = 0;
    // The page's size in points.
    virtual QSizeF pagePointSize(int page) const = 0;
    // The page rendered at `size` pixels; a null image when it could not be rendered.
    virtual QImage render(int page, QSize size) = 0;
};

// A printer of the operating system set up for one job.
class SystemPrintJob {
public:
    virtual ~SystemPrintJob() = default;
    // Dots per inch the job is printed at.
    virtual int resolution() const = 0;
    // The print dialog on this job's printer, a child of `parent` (not yet open).
    virtual QDialog *makeDialog(QWidget *parent) = 0;
    // Paints the pages across the paper's width, each on new sheets, a page longer than a sheet
    // continuing on the next. Empty on success, else why it failed.
    virtual QString paint(const std::vector<QImage> &pages) = 0;
};

class PrintModule {
public:
    virtual ~PrintModule() = default;
    // The PDF, or none with the reason in `error`. Waits for the loader when it reads in the
    // background (an event loop of its own turns meanwhile).
    virtual std::unique_ptr<PdfFile> openPdf(const QByteArray &pdf, QString &error) = 0;
    // The printers the operating system lists: name and display name (empty when it has none).
    virtual std::vector<std::pair<QString, QString>> systemPrinters() = 0;
    // A job on the default printer at high resolution, for the print dialog.
    virtual std::unique_ptr<SystemPrintJob> dialogJob(const QString &jobName) = 0;
    // A job on the printer listed under `printerName`, or none when no printer has that name.
    virtual std::unique_ptr<SystemPrintJob> directJob(const QString &printerName, const QString &jobName) = 0;
};

// The module, loaded on the first call from any thread. Fails with PrintError when it cannot be
// loaded.
PrintModule &printModule();

} // namespace corvane
