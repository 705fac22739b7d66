#include "data/printing/print_service.h"
#include "support/await.h"
#include "support/test_main.h"
#include "ui/printing/system_printing.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QTest>

#include <optional>

using namespace corvane;

namespace {

// A one-page 80 mm roll PDF with a black bar.
QByteArray rollPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(226.77, 100), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.fillRect(QRectF(8, 8, 210, 20), Qt::black);
    painter.end();
    return bytes;
}

} // namespace

// The operating system's printing as the till installs it.
class TestSystemPrinting : public QObject {
    Q_OBJECT

private slots:
    // A printer the system does not list fails the job rather than counting as printed.
    void unknownPrinterFails()
    {
        ProviderContainer c({systemPrintingProvider.overrideWithValue(qtSystemPrinting())});
        ReceiptPrinter system;
        system.name = "Office";
        system.connection = PrinterConnection::system;
        system.printerUrl = "no-such-printer";
        QVERIFY(test::awaitFailure<PrintError>(printPdfTo(printServices(c), rollPdf(), system)));
    }

    // The print dialog: cancelled or closed, the job ends printing nothing rather than waiting
    // for ever, and says that the user did not print.
    void printDialogEndsWhenDismissed_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void printDialogEndsWhenDismissed()
    {
        QFETCH(bool, escape);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        std::optional<bool> printed;
        auto printing = [](std::optional<bool> *printed, QByteArray pdf) -> QCoro::Task<> {
            auto job = qtSystemPrinting()->printWithDialog(std::move(pdf), QStringLiteral("Bill"));
            *printed = co_await std::move(job);
        }(&printed, rollPdf());
        QPrintDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) != nullptr);
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            dialog->reject();
        }
        QTRY_VERIFY(printed.has_value());
        QCOMPARE(*printed, false);
    }
};

CORVANE_TEST_MAIN(TestSystemPrinting, QApplication)
#include "test_system_printing.moc"
