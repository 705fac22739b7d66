/*
 * Swaps an environment variable for the object's lifetime and asks the core path functions for the
 * location on each call, so the helpers keep no path of their own.
 */
#include "support/temp_app_data.h"

#include "core/app_info.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace corvane::test {

TempAppData::TempAppData()
{
    useAppNames();
    // An unset variable and an empty one both read back as an empty array, so this flag tells the
    // destructor whether to restore or unset.
    hadPrevious_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    previous_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root_.path().toUtf8());
}

TempAppData::~TempAppData()
{
    if (hadPrevious_) {
        qputenv("XDG_DATA_HOME", previous_);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

QString TempAppData::dir() const
{
    return appSupportDir();
}

QString TempAppData::file(const QString &name) const
{
    return appFilePath(name);
}

void TempAppData::write(const QString &name, const QByteArray &content) const
{
    // Creates only the application folder itself; a name with a subfolder needs that subfolder to
    // exist already.
    QDir().mkpath(dir());
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(content);
    }
}

QByteArray TempAppData::read(const QString &name) const
{
    // A missing file and an empty one both give an empty array; exists() tells them apart.
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TempAppData::exists(const QString &name) const
{
    return QFile::exists(file(name));
}

void useAppNames()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

} // namespace corvane::test
