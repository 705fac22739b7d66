#include "ui/printing/system_printing.h"

#include "data/printing/print_module.h"
#include "ui/widgets/dialog_result.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace corvane {

namespace {

// Paints every page at the job's resolution across the paper's width, continuing on a new sheet
// when a page is longer than the sheet.
void paintPdf(const QByteArray &pdf, SystemPrintJob &job)
{
    const QString error = job.paint(renderPdfPages(pdf, job.resolution()));
    if (!error.isEmpty()) {
        throw PrintError(error.toStdString());
    }
}

class QtSystemPrinting : public SystemPrinting {
public:
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) override
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            throw PrintError("the print dialog needs the application window");
        }
        std::shared_ptr<SystemPrintJob> job = printModule().dialogJob(jobName);
        // The dialog is deleted here once it ended, not on close: deleted on close, it went
        // before the waiting job heard that it finished, and the job waited for ever.
        QPointer<QDialog> dialog = job->makeDialog(QApplication::activeWindow());
        dialog->open();
        auto finished = dialogResult(dialog.data());
        const std::optional<int> result = co_await std::move(finished);
        if (result && dialog) { // none: destroyed already (with its window)
            dialog->deleteLater();
        }
        if (result != QDialog::Accepted) {
            co_return false;
        }
        paintPdf(pdf, *job);
        co_return true;
    }

    QCoro::Task<std::vector<SystemPrinter>> printers() override
    {
        std::vector<SystemPrinter> listed;
        for (const auto &[url, description] : printModule().systemPrinters()) {
            listed.push_back(SystemPrinter{url, description.isEmpty() ? url : description});
        }
        co_return listed;
    }

    QCoro::Task<> printDirect(QByteArray pdf, QString printerUrl, QString jobName) override
    {
        const std::unique_ptr<SystemPrintJob> job = printModule().directJob(printerUrl, jobName);
        if (!job) {
            throw PrintError(("no system printer named \"" + printerUrl + "\"").toStdString());
        }
        paintPdf(pdf, *job);
        co_return;
    }
};

} // namespace

std::shared_ptr<SystemPrinting> qtSystemPrinting()
{
    return std::make_shared<QtSystemPrinting>();
}

} // namespace corvane
