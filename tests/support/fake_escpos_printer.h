#pragma once

// A fake network receipt printer for tests: a TCP server on 127.0.0.1 with a random port that
// keeps the bytes of each connection. The silent variant accepts connections and never reads
// them, with a small receive buffer, like a printer that has stopped taking data.
// decodeEscPos() turns a job's bytes back into the printed image.

#include "support/patience.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <memory>

namespace corvane::test {

class FakeEscPosPrinter : public QObject {
public:
    enum class Mode { reading, silent };

    // Listens at once; throws when no port can be bound.
    explicit FakeEscPosPrinter(Mode mode = Mode::reading);
    ~FakeEscPosPrinter() override;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const;
    // Connections accepted so far.
    int connectionCount() const;
    // The bytes of each connection that has been closed by the client, in order of closing.
    QList<QByteArray> jobs() const { return closed_; }
    // Runs the event loop until `count` connections have been closed, at most `ms`.
    bool waitForJobs(int count, int ms = kPatienceMs);

private:
    class Server;
    std::unique_ptr<Server> server_;
    QList<QByteArray> closed_;
    int connections_ = 0;
};

// One job read back from its ESC/POS bytes.
struct DecodedEscPos {
    bool valid = false;   // every byte was understood
    QString problem;      // what was not understood
    bool initialised = false;  // began with ESC @
    bool fedAndCut = false;    // ended with ESC d 4 and GS V 0
    QList<int> bandRows;       // rows of each GS v 0 band
    int bytesPerRow = 0;       // of the bands (all must agree)
    QImage image;              // all bands stacked, white paper and black dots (Format_Grayscale8)

    // Black dots in the image.
    qint64 blackDots() const;
};

DecodedEscPos decodeEscPos(const QByteArray &bytes);

} // namespace corvane::test
