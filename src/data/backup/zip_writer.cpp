/*
 * Builds a ZIP archive front to back in one pass over the output. Each entry is a local header
 * followed by its unchanged data, and finish() then writes a central directory that repeats the
 * headers' facts with their offsets, and the end record that locates it. The running byte count
 * links these parts: it supplies every offset, so it must match what has reached the output.
 * Entries must therefore all be added before finish(), which is called once. Failures are thrown,
 * and writeZipArchive drives the whole sequence.
 */
#include "data/backup/zip_writer.h"

#include "core/clock.h"

#include <QFile>

#include <zlib.h>


namespace corvane {

namespace {

// Files are streamed through a buffer of this size.
constexpr qint64 kChunkBytes = 1 << 20;

constexpr quint32 kLocalHeaderSignature = 0x04034B50;
constexpr quint32 kCentralHeaderSignature = 0x02014B50;
constexpr quint32 kEndRecordSignature = 0x06054B50;
constexpr quint16 kVersion = 20;
constexpr quint16 kUtf8NamesFlag = 0x0800;
constexpr quint16 kStored = 0;

void put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Least significant byte first, as ZIP requires, whatever the byte order of the machine:
// 0x04034B50 comes out as 50 4B 03 04, the "PK" mark that starts a local header.
void put32(QByteArray &out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(char((value >> shift) & 0xFF));
    }
}

// Takes the reason from the file's current error string, so call it straight after the failed
// operation, before another one on that file replaces it.
[[noreturn]] void failIo(const QFileDevice &file, const QString &what)
{
    throw Error(what + QStringLiteral(" ") + file.fileName() + QStringLiteral(": ") + file.errorString());
}

// CRC-32 of the whole file, read as a stream.
quint32 fileCrc32(QFile &file)
{
    quint32 crc = 0;
    QByteArray buffer(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            failIo(file, QStringLiteral("Cannot read"));
        }
        if (n == 0) {
            return crc;
        }
        // Each chunk continues from the checksum so far, so the result equals that of one pass
        // over the whole file; an empty file gives 0.
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()), uInt(n)));
    }
}

} // namespace

// Pass an earlier result as `crc` to continue it: the checksum of "a" passed along with "b" gives
// that of "ab".
quint32 zipCrc32(const QByteArray &bytes, quint32 crc)
{
    return quint32(::crc32(crc, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

quint16 dosTime(const QDateTime &local)
{
    const QTime t = local.time();
    // Hours, minutes and two-second steps share 16 bits: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 =
    // 28079, and 13:45:31 gives the same.
    return quint16(t.hour() * 2048 + t.minute() * 32 + t.second() / 2);
}

quint16 dosDate(const QDateTime &local)
{
    const QDate d = local.date();
    const int year = qMax(d.year(), 1980);
    // Years count from 1980: 15 March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639. Only the year is
    // raised for earlier dates; month and day stay.
    return quint16((year - 1980) * 512 + d.month() * 32 + d.day());
}

void guardZipSize(quint64 value)
{
    if (value > kZipMaxBytes) {
        throw BackupException(QString::fromUtf8(backup_messages::kTooLarge));
    }
}

void ZipWriter::write(const QByteArray &bytes)
{
    if (out_.write(bytes) != bytes.size()) {
        failIo(out_, QStringLiteral("Cannot write"));
    }
    count_ += quint64(bytes.size());
}

// Records the entry before writing anything, while count_ is still the position where this header
// starts; finish() needs that offset.
void ZipWriter::writeEntryHeader(const QString &name, quint32 crc, quint32 size, const QDateTime &time)
{
    const QByteArray nameBytes = name.toUtf8();
    // Offsets are guarded by the caller before anything of the entry is written.
    entries_.push_back(ZipEntry{nameBytes, crc, size, quint32(count_), time});
    QByteArray header;
    header.reserve(30 + nameBytes.size());
    put32(header, kLocalHeaderSignature);
    put16(header, kVersion);
    put16(header, kUtf8NamesFlag);
    put16(header, kStored);
    put16(header, dosTime(time));
    put16(header, dosDate(time));
    put32(header, crc);
    // The compressed and the plain size, equal because the data is stored as it is.
    put32(header, size);
    put32(header, size);
    put16(header, quint16(nameBytes.size()));
    put16(header, 0);
    header.append(nameBytes);
    write(header);
}

void ZipWriter::addFile(const QString &name, const QString &path, const QDateTime &time)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failIo(file, QStringLiteral("Cannot open"));
    }
    const quint64 length = quint64(file.size());
    // Both guards come before the casts to 32 bits, which would silently cut off a larger length
    // or offset.
    guardZipSize(length);
    guardZipSize(count_);
    // The header precedes the data and carries the checksum, so the file is read once in full
    // here, then rewound and read again for the copy.
    const quint32 crc = fileCrc32(file);
    writeEntryHeader(name, crc, quint32(length), time);
    if (!file.seek(0)) {
        failIo(file, QStringLiteral("Cannot read"));
    }
    QByteArray buffer(kChunkBytes, Qt::Uninitialized);
    quint64 copied = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            failIo(file, QStringLiteral("Cannot read"));
        }
        if (n == 0) {
            break;
        }
        // Goes past write() to avoid a byte array per chunk, so count_ has to be advanced
        // separately after the loop.
        if (out_.write(buffer.constData(), n) != n) {
            failIo(out_, QStringLiteral("Cannot write"));
        }
        copied += quint64(n);
    }
    // The file changed between the two reads: its header would not describe its data.
    if (copied != length) {
        throw Error(QStringLiteral("The file %1 changed while it was archived").arg(path));
    }
    count_ += copied;
    guardZipSize(count_);
}

void ZipWriter::addBytes(const QByteArray &bytes, const QDateTime &time)
{
    guardZipSize(count_);
    writeEntryHeader(QString::fromUtf8(kManifestEntryName), zipCrc32(bytes), quint32(bytes.size()), time);
    write(bytes);
}

// The directory starts where the last entry ended. Its size is taken before the end record is
// written, as that record is not part of it.
void ZipWriter::finish()
{
    guardZipSize(count_);
    const quint64 start = count_;
    for (const ZipEntry &entry : entries_) {
        QByteArray header;
        header.reserve(46 + entry.name.size());
        put32(header, kCentralHeaderSignature);
        put16(header, kVersion);
        put16(header, kVersion);
        put16(header, kUtf8NamesFlag);
        put16(header, kStored);
        put16(header, dosTime(entry.time));
        put16(header, dosDate(entry.time));
        put32(header, entry.crc);
        put32(header, entry.size);
        put32(header, entry.size);
        put16(header, quint16(entry.name.size()));
        put16(header, 0);
        put16(header, 0);
        put16(header, 0);
        put16(header, 0);
        put32(header, 0);
        put32(header, entry.headerOffset);
        header.append(entry.name);
        write(header);
    }
    const quint64 directorySize = count_ - start;
    QByteArray end;
    put32(end, kEndRecordSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint16(entries_.size()));
    put16(end, quint16(entries_.size()));
    put32(end, quint32(directorySize));
    put32(end, quint32(start));
    put16(end, 0);
    write(end);
}

void writeZipArchive(const QString &archivePath, const std::vector<std::pair<QString, QString>> &entries,
                     const QByteArray &manifest)
{
    QFile out(archivePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failIo(out, QStringLiteral("Cannot create"));
    }
    ZipWriter writer(out);
    const QDateTime time = Clock::now().toLocalTime();
    for (const auto &[name, path] : entries) {
        writer.addFile(name, path, time);
    }
    writer.addBytes(manifest, time);
    writer.finish();
    if (!out.flush()) {
        failIo(out, QStringLiteral("Cannot write"));
    }
    // Closing can still report a write error but returns nothing, so the error state is checked
    // afterwards.
    out.close();
    if (out.error() != QFileDevice::NoError) {
        failIo(out, QStringLiteral("Cannot write"));
    }
}

} // namespace corvane
