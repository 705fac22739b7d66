#pragma once

// The small ZIP writer of the backup: entries stored without compression, UTF-8 names, no
// data descriptors and no ZIP64 form. Files are streamed (read once for the CRC-32, once into
// the archive); only headers are built in memory. Any archive reader opens the result.

#include "data/backup/backup_types.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>

#include <utility>
#include <vector>

namespace corvane {

// The largest file, and archive, the writer can describe without ZIP64.
inline constexpr quint64 kZipMaxBytes = 0xFFFFFFFFull;

// The name of the last entry of every backup archive.
inline constexpr const char *kManifestEntryName = "manifest.json";

// CRC-32 as ZIP uses it (zlib's).
quint32 zipCrc32(const QByteArray &bytes, quint32 crc = 0);

// DOS time and date of a local time; a year before 1980 is written as 1980.
quint16 dosTime(const QDateTime &local);
quint16 dosDate(const QDateTime &local);

struct ZipEntry {
    QByteArray name;
    quint32 crc = 0;
    quint32 size = 0;
    quint32 headerOffset = 0;
    QDateTime time;
};

// Writes entries into an open output, counting the bytes written.
class ZipWriter {
public:
    explicit ZipWriter(QFileDevice &out) : out_(out) {}

    // Streams the file at `path` in as the entry `name`.
    void addFile(const QString &name, const QString &path, const QDateTime &time);
    // Adds the manifest's bytes as the entry "manifest.json".
    void addBytes(const QByteArray &bytes, const QDateTime &time);
    // Writes the central directory and the end record.
    void finish();

    quint64 bytesWritten() const { return count_; }
    const std::vector<ZipEntry> &entries() const { return entries_; }

private:
    void write(const QByteArray &bytes);
    void writeEntryHeader(const QString &name, quint32 crc, quint32 size, const QDateTime &time);

    QFileDevice &out_;
    std::vector<ZipEntry> entries_;
    quint64 count_ = 0;
};

// Fails with the backup's "too large" message when `value` passes kZipMaxBytes.
void guardZipSize(quint64 value);

// Writes the archive at `archivePath` (created or emptied): each (entry name, file path) in
// order, then "manifest.json" holding `manifest`. Every entry carries the local time taken once
// at the start. On failure the file is closed and the failure passes on.
void writeZipArchive(const QString &archivePath, const std::vector<std::pair<QString, QString>> &entries,
                     const QByteArray &manifest);

} // namespace corvane
