/*
 * Plays a receipt printer on a local port and reads print jobs back into images. The nested server
 * collects what each connection sends and hands the bytes to its owner when the client
 * disconnects, which is what waitForJobs counts. decodeEscPos stands apart from the server: it
 * takes such bytes, checks them command by command and paints the bands into one picture.
 */
#include "support/fake_escpos_printer.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>

#include <stdexcept>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace corvane::test {

namespace {
// Receive buffer of the silent printer (the kernel doubles it and keeps a minimum).
constexpr int kSilentReceiveBuffer = 1024;
} // namespace

class FakeEscPosPrinter::Server : public QTcpServer {
public:
    Server(FakeEscPosPrinter *owner, Mode mode) : owner_(owner), mode_(mode) {}
    ~Server() override
    {
        // No QTcpSocket was made for these descriptors, so nothing else closes them.
        for (qintptr fd : silent_) {
            ::close(static_cast<int>(fd));
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++owner_->connections_;
        if (mode_ == Mode::silent) {
            // Accepted and never read.
            silent_.push_back(descriptor);
            return;
        }
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Shared by both handlers below, so the buffer lives as long as the socket's connections
        // do.
        auto bytes = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, bytes] { bytes->append(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, bytes] {
            // Picks up what arrived after the last readyRead, so the end of a job isn't lost.
            bytes->append(socket->readAll());
            owner_->closed_.append(*bytes);
            // Deleted later because this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }

private:
    FakeEscPosPrinter *owner_;
    Mode mode_;
    std::vector<qintptr> silent_;
};

FakeEscPosPrinter::FakeEscPosPrinter(Mode mode) : server_(std::make_unique<Server>(this, mode))
{
    // Port 0 lets the system pick a free one, which port() then reports.
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("fake printer: cannot listen");
    }
    if (mode == Mode::silent) {
        // Accepted sockets inherit the listening socket's receive buffer.
        const int size = kSilentReceiveBuffer;
        ::setsockopt(static_cast<int>(server_->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

FakeEscPosPrinter::~FakeEscPosPrinter() = default;

int FakeEscPosPrinter::port() const
{
    return server_->serverPort();
}

int FakeEscPosPrinter::connectionCount() const
{
    return connections_;
}

bool FakeEscPosPrinter::waitForJobs(int count, int ms)
{
    // Counts all jobs since the printer was made, not since this call: after one finished job,
    // wait for 2 to see the next.
    return test::waitFor([&] { return closed_.size() >= count; }, ms);
}

qint64 DecodedEscPos::blackDots() const
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            count += line[x] == 0 ? 1 : 0;
        }
    }
    return count;
}

DecodedEscPos decodeEscPos(const QByteArray &bytes)
{
    DecodedEscPos out;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Returns what was decoded so far with valid still false. The byte named is where reading
    // stood: the start of the command, or just after the header for a band cut short.
    auto fail = [&](const QString &why) {
        out.problem = why + QStringLiteral(" at byte ") + QString::number(i);
        return out;
    };
    if (n >= 2 && b[0] == 27 && b[1] == '@') {
        out.initialised = true;
        i = 2;
    }
    std::vector<QByteArray> bands;
    while (i < n) {
        if (i + 8 <= n && b[i] == 29 && b[i + 1] == 'v' && b[i + 2] == '0') {
            if (b[i + 3] != 0) {
                return fail(QStringLiteral("raster mode not normal"));
            }
            // Both sizes come low byte first: 44 then 1 means 44 + 256 = 300.
            const int perRow = b[i + 4] + 256 * b[i + 5];
            const int rows = b[i + 6] + 256 * b[i + 7];
            if (out.bytesPerRow != 0 && perRow != out.bytesPerRow) {
                return fail(QStringLiteral("bands disagree on the row size"));
            }
            out.bytesPerRow = perRow;
            i += 8;
            const qsizetype size = qsizetype(perRow) * rows;
            if (i + size > n) {
                return fail(QStringLiteral("band cut short"));
            }
            bands.push_back(bytes.mid(i, size));
            out.bandRows.append(rows);
            // Accepted only as the very last six bytes, so anything after the cut is reported as
            // an unknown command.
            i += size;
        } else if (i + 6 == n && b[i] == 27 && b[i + 1] == 'd' && b[i + 2] == 4 && b[i + 3] == 29 && b[i + 4] == 'V'
                   && b[i + 5] == 0) {
            out.fedAndCut = true;
            i += 6;
        } else {
            return fail(QStringLiteral("unknown command"));
        }
    }
    int height = 0;
    for (int rows : out.bandRows) {
        height += rows;
    }
    out.image = QImage(out.bytesPerRow * 8, height, QImage::Format_Grayscale8);
    out.image.fill(255);
    int y = 0;
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const auto *data = reinterpret_cast<const uchar *>(bands[k].constData());
        for (int j = 0; j < out.bandRows[int(k)]; ++j, ++y) {
            uchar *line = out.image.scanLine(y);
            for (int x = 0; x < out.bytesPerRow * 8; ++x) {
                // The highest bit is the leftmost dot: x = 10 reads byte 1 of the row with mask
                // 128 >> 2 = 32.
                if (data[j * out.bytesPerRow + x / 8] & (128 >> (x % 8))) {
                    line[x] = 0;
                }
            }
        }
    }
    // Says only that every byte was understood. A job without the opening reset or the final cut
    // gets here too, so check initialised and fedAndCut separately.
    out.valid = true;
    return out;
}

} // namespace corvane::test
