#pragma once

// The application-support folder and the device files kept in it. Device files are small and
// rewritten whole; writes go through a temporary file and a rename so a power cut leaves
// either the old or the new content, never a truncated file.

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// The application-support folder (asked of the platform on every call; not created).
QString appSupportDir();
// The folder's path, "/" and the file name.
QString appFilePath(const QString &fileName);
// Creates the folder with missing parents; false when that fails.
bool ensureDir(const QString &path);

enum class FileMode {
    Normal,
    // Only the owner may read or write: files that hold tokens or PIN verifiers.
    Private,
};

// The whole content, or none when the file is missing or unreadable.
std::optional<QByteArray> readDeviceFile(const QString &path);
// Replaces the whole content atomically (creating missing folders); false on failure.
bool writeDeviceFile(const QString &path, const QByteArray &content, FileMode mode = FileMode::Normal);
// Deletes the file when it exists; true when it is gone afterwards.
bool removeDeviceFile(const QString &path);

} // namespace corvane
