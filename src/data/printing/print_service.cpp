/*
 * Turns PDFs into print jobs and delivers them to a dialog, a system printer or a network printer.
 * For a network printer the PDF is rendered to images on a separate thread, the images become one
 * ESC/POS byte string, and only then is a connection opened to send it. The waiting is done by
 * coroutines on the calling thread: socket signals and the rasteriser's posted events wake them,
 * and they then look again at the real state instead of trusting the wake. Failures travel as
 * exceptions until a loop over several printers catches them, so one bad printer does not stop the
 * rest.
 */
#include "data/printing/print_service.h"

#include "core/diagnostics.h"
#include "data/printing/print_module.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <coroutine>

#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace corvane {

namespace {

constexpr char kEsc = 27;
constexpr char kGs = 29;
// A dot prints when its alpha is above this and its luma below kBlackLuma.
constexpr int kOpaqueAlpha = 32;
constexpr int kBlackLuma = 160;
constexpr int kFeedLines = 4;
// Kernel send buffer of a printer connection. Kept small so that a printer which stops reading
// shows as a stalled write instead of the job vanishing into the till's own buffers.
constexpr int kPrinterSendBufferBytes = 16384;

// Wakes a coroutine that waits for something to happen on this thread, with a time limit.
// (QCoro's signal awaiter is not used here: it resumes through queued calls that may run after
// the awaiter is gone when the signal fires twice.)
class Wake : public QObject {
    Q_OBJECT
public:
    // One timer serves each wait in turn, so only one coroutine may wait on a Wake at a time.
    Wake()
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { resume(false); });
    }

    // Something happened; the waiting coroutine resumes from the event loop, never inside the
    // signal that reported it.
    void poke()
    {
        pending_ = true;
        // A burst of signals shares one scheduled call. If connecting reports two signals in a
        // row, the coroutine still resumes once.
        if (!scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                scheduled_ = false;
                // Both are checked again because the wait may have timed out, or taken the event
                // itself, before this call ran. With nobody waiting, the event stays pending for
                // the next wait.
                if (pending_ && waiting_) {
                    pending_ = false;
                    resume(true);
                }
            });
        }
    }
    // Something happened, reported by a posted event: resumes at once.
    void pokeNow()
    {
        pending_ = true;
        if (waiting_) {
            pending_ = false;
            resume(true);
        }
    }

    struct Awaiter {
        Wake *wake;
        std::chrono::milliseconds timeout;
        // An event that came before the wait is not lost: the coroutine goes on without suspending
        // and the timer is not started.
        bool await_ready() const noexcept { return wake->pending_; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            wake->waiting_ = handle;
            // A spent limit still waits one millisecond, which gives the event loop a turn before
            // the caller checks its deadline.
            wake->timer_.start(std::max(timeout, std::chrono::milliseconds(1)));
        }
        // True when woken, false when the time ran out.
        bool await_resume() const noexcept
        {
            // Reached with a pending event either when the wait never suspended or when the timer
            // fired before the scheduled call. Both count as woken, and clearing the flag keeps
            // the event from being counted twice.
            if (wake->pending_) {
                wake->pending_ = false;
                return true;
            }
            return wake->woke_;
        }
    };
    Awaiter wait(std::chrono::milliseconds timeout) { return Awaiter{this, timeout}; }

private:
    void resume(bool woke)
    {
        timer_.stop();
        woke_ = woke;
        // The handle is cleared before resuming, since the coroutine may wait again and store a
        // new one during the call. It may also finish and destroy this object, so no member may be
        // touched after the resume.
        if (auto handle = std::exchange(waiting_, {})) {
            handle.resume();
        }
    }

    QTimer timer_;
    std::coroutine_handle<> waiting_;
    bool pending_ = false;
    bool scheduled_ = false;
    bool woke_ = false;
};

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    // An expired deadline gives zero, never a negative wait.
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

QString endpoint(const QString &host, int port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

// Opens a connection, writes the bytes in one piece, waits until the printer has taken them and
// closes; every wait is bounded by the network limits.
QCoro::Task<> sendToPrinter(QString host, int port, QByteArray bytes, NetworkPrintLimits bounds)
{
    // Declared before the socket so that it is destroyed after it; signals sent while the socket
    // is torn down still find their receiver.
    Wake wake;
    auto socket = std::make_unique<QTcpSocket>();
    QTcpSocket *s = socket.get();
    QObject::connect(s, &QAbstractSocket::stateChanged, &wake, &Wake::poke);
    QObject::connect(s, &QAbstractSocket::errorOccurred, &wake, &Wake::poke);
    QObject::connect(s, &QIODevice::bytesWritten, &wake, &Wake::poke);
    const QString where = endpoint(host, port);
    auto fail = [&](const QString &what) {
        // The text is put together before the abort, which could otherwise change the socket's
        // error.
        const std::string message = (what + QStringLiteral(" (") + where + QStringLiteral(")")).toStdString();
        s->abort();
        return PrintError(message);
    };

    s->connectToHost(host, static_cast<quint16>(port));
    const QDeadlineTimer connectDeadline(bounds.connect);
    while (s->state() != QAbstractSocket::ConnectedState) {
        // The connection was already requested above, so being unconnected here means that the
        // attempt has failed.
        if (s->state() == QAbstractSocket::UnconnectedState) {
            throw fail(s->errorString());
        }
        if (connectDeadline.hasExpired()) {
            s->abort();
            throw PrintTimeout(("printer did not answer the connection (" + where + ")").toStdString(),
                               bounds.connect);
        }
        // Looking up the host and connecting share one time budget: each wake waits only for what
        // is left of it.
        co_await wake.wait(remaining(connectDeadline));
    }
    s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kPrinterSendBufferBytes);

    if (s->write(bytes) != bytes.size()) {
        throw fail(s->errorString());
    }
    // Waits while the printer keeps taking bytes; a printer that takes nothing for the stall
    // limit has stopped reading.
    s->flush();
    // This counts bytes still in Qt's buffer; at zero they have all been handed to the system, not
    // necessarily printed.
    while (s->bytesToWrite() > 0) {
        if (s->state() != QAbstractSocket::ConnectedState) {
            throw fail(s->errorString());
        }
        const qint64 before = s->bytesToWrite();
        const bool woke = co_await wake.wait(bounds.writeStall);
        // The limit starts anew with each wait, so a slow printer that keeps taking bytes may need
        // far longer in total. It counts as stalled only if a whole limit passes without a signal
        // and without the count falling.
        if (!woke && s->bytesToWrite() == before) {
            s->abort();
            throw PrintTimeout(("printer stopped reading (" + where + ")").toStdString(), bounds.writeStall);
        }
    }
    // Closing also waits for the other side, hence a deadline of its own.
    s->disconnectFromHost();
    const QDeadlineTimer closeDeadline(bounds.writeStall);
    while (s->state() != QAbstractSocket::UnconnectedState) {
        if (closeDeadline.hasExpired()) {
            s->abort();
            throw PrintTimeout(("printer connection did not close (" + where + ")").toStdString(), bounds.writeStall);
        }
        co_await wake.wait(remaining(closeDeadline));
    }
    // The unknown error is the socket's initial value, meaning that none occurred. A printer that
    // closes first is no failure either, as the bytes have left by now.
    if (s->error() != QAbstractSocket::UnknownSocketError && s->error() != QAbstractSocket::RemoteHostClosedError) {
        throw fail(s->errorString());
    }
}

// Renders one page of a loaded document at `dpi` as non-premultiplied RGBA.
QImage renderPage(PdfFile &document, int page, double dpi)
{
    const QSizeF points = document.pagePointSize(page);
    // PDF sizes are in points, 72 to the inch: a page 144 points wide at 200 dpi becomes 400
    // pixels.
    const QSize size(static_cast<int>(std::lround(points.width() * dpi / 72.0)),
                     static_cast<int>(std::lround(points.height() * dpi / 72.0)));
    // A page without area becomes an image without rows, which adds no raster data to a job,
    // rather than an error.
    if (size.isEmpty()) {
        return QImage(QSize(std::max(size.width(), 0), 0), QImage::Format_RGBA8888);
    }
    QImage image = document.render(page, size);
    if (image.isNull()) {
        throw PrintError("PDF page " + std::to_string(page + 1) + " could not be rendered");
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// The PDF read by the printing module, waiting for its loader when it reads in the background.
std::unique_ptr<PdfFile> loadPdf(const QByteArray &pdf)
{
    QString error;
    std::unique_ptr<PdfFile> document = printModule().openPdf(pdf, error);
    if (!document) {
        throw PrintError(error.toStdString());
    }
    return document;
}

// What the rasteriser thread hands to the waiting coroutine.
struct RasterFeed {
    // Guards the pages, the end flag and the error text; the cancel flag is atomic because the
    // thread reads it without the lock.
    std::mutex mutex;
    std::deque<QImage> pages;
    bool done = false;
    QString error;
    std::atomic<bool> cancelled{false};
};

class NoSystemPrinting : public SystemPrinting {
public:
    QCoro::Task<bool> printWithDialog(QByteArray, QString) override
    {
        throw PrintError("this till has no print dialog");
        // Never reached, but it makes the function a coroutine, so the exception comes out where
        // the task is awaited and not from the call.
        co_return false;
    }
    QCoro::Task<> printDirect(QByteArray, QString printerUrl, QString) override
    {
        throw PrintError(("no system printer named \"" + printerUrl + "\"").toStdString());
        co_return;
    }
};

} // namespace

std::shared_ptr<SystemPrinting> noSystemPrinting()
{
    static const auto none = std::make_shared<NoSystemPrinting>();
    return none;
}

Provider<std::shared_ptr<SystemPrinting>> systemPrintingProvider([](Ref &) { return noSystemPrinting(); },
                                                                 QStringLiteral("systemPrinting"));

Provider<NetworkPrintLimits> networkPrintLimitsProvider([](Ref &) { return NetworkPrintLimits{}; },
                                                        QStringLiteral("networkPrintLimits"));

PrintServices printServices(ProviderContainer &container)
{
    return PrintServices{container.read(systemPrintingProvider), container.read(networkPrintLimitsProvider)};
}

std::vector<QImage> renderPdfPages(const QByteArray &pdf, double dpi)
{
    const std::unique_ptr<PdfFile> document = loadPdf(pdf);
    std::vector<QImage> pages;
    for (int page = 0; page < document->pageCount(); ++page) {
        pages.push_back(renderPage(*document, page, dpi));
    }
    return pages;
}

QCoro::Task<bool> printPdfTo(PrintServices services, QByteArray pdf, ReceiptPrinter printer)
{
    switch (printer.connection) {
    case PrinterConnection::dialog: {
        auto service = services.system;
        auto job = service->printWithDialog(std::move(pdf), kDialogJobName);
        // The one connection whose answer is passed on and may be false; the others give true once
        // they finish without throwing.
        co_return co_await std::move(job);
    }
    case PrinterConnection::system: {
        auto service = services.system;
        // A printer without a system name is passed on with an empty one, leaving the refusal to
        // the service.
        auto job = service->printDirect(std::move(pdf), printer.printerUrl.value_or(QString()),
                                        kSystemJobPrefix + printer.name);
        co_await std::move(job);
        co_return true;
    }
    case PrinterConnection::network: {
        auto job = printNetwork(std::move(pdf), std::move(printer), services.limits);
        co_await std::move(job);
        co_return true;
    }
    }
    co_return true;
}

QString printFailureTag(const ReceiptPrinter &printer)
{
    // A host, when set, is named whatever the connection is; otherwise the kind of connection
    // stands in for it.
    const QString where = printer.host ? *printer.host : printerConnectionName(printer.connection);
    return QStringLiteral("print to ") + printer.name + QStringLiteral(" (") + where + QStringLiteral(")");
}

QCoro::Task<PrintCount> printBuiltPdfToAll(PrintServices services, PdfBuilder build, std::vector<ReceiptPrinter> printers)
{
    PrintCount count;
    // One PDF for each paper width: printers of 576, 576 and 384 dots need two builds. A build
    // that throws is not kept, so the next printer of that width tries again.
    std::map<int, QByteArray> built;
    for (const ReceiptPrinter &printer : printers) {
        std::exception_ptr failure;
        try {
            auto it = built.find(printer.widthDots);
            if (it == built.end()) {
                auto building = build(printer.widthDots);
                QByteArray pdf = co_await std::move(building);
                it = built.emplace(printer.widthDots, std::move(pdf)).first;
            }
            auto job = printPdfTo(services, it->second, printer);
            const bool sent = co_await std::move(job);
            ++count.accepted;
            // Accepted counts the jobs that did not throw, sent those that also gave true. With
            // three printers, one throwing and one giving false, accepted is 2 and sent is 1.
            count.sent += sent ? 1 : 0;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Diagnostics::record(failure, printFailureTag(printer));
        }
    }
    co_return count;
}

QCoro::Task<std::vector<QImage>> rasterizePdf(QByteArray pdf, double dpi)
{
    // Shared with the thread, so that it can still write here after this coroutine has given up
    // and gone.
    auto feed = std::make_shared<RasterFeed>();
    // Lives on this thread until the rasteriser thread has ended, so late pokes have a target.
    auto *wake = new Wake;
    QThread *thread = QThread::create([feed, pdf, dpi, wake]() mutable {
        // Queued, so the coroutine resumes on the thread the Wake lives on and not on the
        // rasteriser's.
        auto post = [&] { QMetaObject::invokeMethod(wake, &Wake::pokeNow, Qt::QueuedConnection); };
        try {
            const std::unique_ptr<PdfFile> document = loadPdf(pdf);
            // Cancelling takes effect between pages; a page already being rendered is finished
            // first.
            for (int page = 0; page < document->pageCount() && !feed->cancelled; ++page) {
                QImage image = renderPage(*document, page, dpi);
                {
                    std::lock_guard lock(feed->mutex);
                    feed->pages.push_back(std::move(image));
                }
                post();
            }
            std::lock_guard lock(feed->mutex);
            // Set after the last page was added and under the same lock, so whoever sees the flag
            // can also see every page.
            feed->done = true;
        } catch (const std::exception &e) {
            std::lock_guard lock(feed->mutex);
            feed->error = QString::fromUtf8(e.what());
            feed->done = true;
        }
        post();
    });
    QObject::connect(thread, &QThread::finished, wake, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Turns null once the Wake has been deleted after the thread's end.
    QPointer<Wake> guard(wake);
    thread->start();

    std::vector<QImage> pages;
    // The first page, and every next one, must come within the rasteriser's time limit.
    QDeadlineTimer deadline(kRasterPageTimeout);
    for (;;) {
        bool done = false;
        bool arrived = false;
        QString error;
        {
            std::lock_guard lock(feed->mutex);
            while (!feed->pages.empty()) {
                pages.push_back(std::move(feed->pages.front()));
                feed->pages.pop_front();
                arrived = true;
            }
            // Read in the same locked section that empties the queue; read later, it could report
            // the end while a last page was still waiting there.
            done = feed->done;
            error = feed->error;
        }
        if (done) {
            if (!error.isEmpty()) {
                // An error discards the pages already collected, so a job is never printed in part
                // because of it.
                throw PrintError(error.toStdString());
            }
            co_return pages;
        }
        if (arrived) {
            // Each arrival renews the limit, so a long document may take many times the limit as
            // long as its pages keep coming.
            deadline = QDeadlineTimer(kRasterPageTimeout);
        } else if (deadline.hasExpired() || !guard) {
            // The thread is not waited for. It stops after the page in hand, and its finish
            // handlers free it and the Wake.
            feed->cancelled = true;
            throw PrintTimeout("PDF rasterizer did not respond", kRasterPageTimeout);
        }
        co_await guard->wait(remaining(deadline));
    }
}

QByteArray rasterToEscPos(const QByteArray &pixels, int width, int height, int widthDots)
{
    QByteArray out;
    // An image wider than the paper loses its right edge; it is not scaled. For 600 pixels on 576
    // dots, 576 are used, which makes 72 bytes a row.
    const int w = std::max(0, std::min(width, widthDots));
    const int bytesPerRow = (w + 7) / 8;
    const auto *px = reinterpret_cast<const uchar *>(pixels.constData());
    const qsizetype available = pixels.size();
    for (int y0 = 0; y0 < height; y0 += kMaxBandRows) {
        // Tall images are cut into bands, each with its own header. Were the limit 200 rows, 450
        // rows would go out as 200, 200 and 50.
        const int rows = std::min(kMaxBandRows, height - y0);
        out.append(kGs).append('v').append('0').append(char(0));
        // Both sizes go low byte first, the width in bytes and the height in rows: 300 rows are
        // sent as 44 and 1, since 44 + 256 is 300.
        out.append(char(bytesPerRow % 256)).append(char((bytesPerRow / 256) % 256));
        out.append(char(rows % 256)).append(char((rows / 256) % 256));
        QByteArray band(qsizetype(bytesPerRow) * rows, '\0');
        auto *data = reinterpret_cast<uchar *>(band.data());
        for (int j = 0; j < rows; ++j) {
            // Steps by the image's full width, not the cropped one, or the rows after the first
            // would start at the wrong pixel.
            const qsizetype rowStart = (qsizetype(y0) + j) * width * 4;
            for (int x = 0; x < w; ++x) {
                const qsizetype at = rowStart + qsizetype(x) * 4;
                // Missing pixel data leaves the rest of the row white instead of reading past the
                // end.
                if (at + 3 >= available) {
                    break;
                }
                const int r = px[at], g = px[at + 1], b = px[at + 2], a = px[at + 3];
                // The weights add up to 1000, so the result stays within 0 to 255. Pure red gives
                // 76 and prints, yellow gives 225 and stays white. The alpha test comes first
                // because transparent pixels are often stored as black.
                if (a > kOpaqueAlpha && (299 * r + 587 * g + 114 * b) / 1000 < kBlackLuma) {
                    // The leftmost dot is the highest bit: column 10 sets the value 32 in the
                    // row's second byte.
                    data[j * bytesPerRow + x / 8] |= uchar(128 >> (x % 8));
                }
            }
        }
        out.append(band);
    }
    return out;
}

QByteArray escPosJob(const std::vector<QImage> &pages, int widthDots)
{
    QByteArray out;
    // Resets the printer, so settings left by an earlier job do not affect this one.
    out.append(kEsc).append('@');
    for (const QImage &page : pages) {
        const QImage rgba = page.format() == QImage::Format_RGBA8888 ? page : page.convertToFormat(QImage::Format_RGBA8888);
        QByteArray pixels;
        pixels.reserve(qsizetype(rgba.width()) * rgba.height() * 4);
        for (int y = 0; y < rgba.height(); ++y) {
            // Copied row by row because an image may keep spare bytes between its rows, while the
            // raster code expects exactly four bytes a pixel.
            pixels.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), qsizetype(rgba.width()) * 4);
        }
        out.append(rasterToEscPos(pixels, rgba.width(), rgba.height(), widthDots));
    }
    // Feeds before the cut, so that the last printed rows have passed the blade. This happens once
    // per job, not per page.
    out.append(kEsc).append('d').append(char(kFeedLines));
    out.append(kGs).append('V').append(char(0));
    return out;
}

QByteArray drawerPulse()
{
    // The length is given because the command contains a zero byte, at which a plain C string
    // would end after four of its seven bytes.
    return QByteArray("\x1b@\x1bp\x00\x19\xfa", 7);
}

QCoro::Task<> printNetwork(QByteArray pdf, ReceiptPrinter printer, NetworkPrintLimits limits)
{
    const QString host = printer.host.value_or(QString());
    const QString where = endpoint(host, printer.port);
    Diagnostics::note(QStringLiteral("print: raster start %1B for %2 @%3dots")
                          .arg(pdf.size())
                          .arg(where)
                          .arg(printer.widthDots));
    // Checked before rasterising, so a printer without a host fails without the cost of rendering.
    if (host.isEmpty()) {
        throw PrintError(("network printer \"" + printer.name + "\" has no host").toStdString());
    }
    // Chosen so that a page as wide as the roll comes out exactly as many pixels wide as the
    // printer has dots. On a roll of 3 inches, 576 dots would mean 192 dpi.
    auto rasterizing = rasterizePdf(std::move(pdf), printer.widthDots / kRollWidthInches);
    const std::vector<QImage> pages = co_await std::move(rasterizing);
    const QByteArray job = escPosJob(pages, printer.widthDots);
    Diagnostics::note(QStringLiteral("print: raster done, %1B escpos; connecting %2").arg(job.size()).arg(where));
    auto sending = sendToPrinter(host, printer.port, job, limits);
    co_await std::move(sending);
    Diagnostics::note(QStringLiteral("print: sent + closed ") + where);
}

QCoro::Task<int> openCashDrawer(std::vector<ReceiptPrinter> printers, NetworkPrintLimits limits)
{
    int count = 0;
    for (const ReceiptPrinter &printer : printers) {
        if (printer.connection != PrinterConnection::network) {
            continue;
        }
        try {
            auto sending = sendToPrinter(printer.host.value_or(QString()), printer.port, drawerPulse(), limits);
            // Printers are served one after another, so one that does not answer holds up the next
            // until its limit runs out.
            co_await std::move(sending);
            // Counts pulses that a printer took; whether a drawer is attached or opened is not
            // reported back.
            ++count;
        } catch (const std::exception &) {
            // The count tells the caller; a drawer that did not open is not logged.
        }
    }
    co_return count;
}

} // namespace corvane

#include "print_service.moc"
