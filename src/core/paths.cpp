/*
 * Locates the application's data folder and reads, replaces or deletes whole files by path.
 * Failures of these file operations come back as false or an empty optional, so the caller has to
 * check the result.
 */
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace corvane {

QString appSupportDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString appFilePath(const QString &fileName)
{
    return appSupportDir() + QLatin1Char('/') + fileName;
}

bool ensureDir(const QString &path)
{
    return !path.isEmpty() && QDir().mkpath(path);
}

std::optional<QByteArray> readDeviceFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // An interrupted read still returns the bytes got so far, so error() decides whether they
    // count; an empty file is a valid result, not a missing one.
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return content;
}

bool writeDeviceFile(const QString &path, const QByteArray &content, FileMode mode)
{
    if (!ensureDir(QFileInfo(path).absolutePath())) {
        return false;
    }
    // The bytes go to a temporary file; until commit() succeeds, an early return leaves the old
    // content in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (mode == FileMode::Private) {
        // Set before any byte is written, so the secret never sits in a readable file.
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            file.cancelWriting();
            return false;
        }
    }
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool removeDeviceFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        return true;
    }
    return file.remove();
}

} // namespace corvane
