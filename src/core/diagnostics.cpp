/*
 * Builds and appends the entries of the process's log. init() picks the role and the file, and
 * every form of record(), as well as note(), ends in the three-argument record(), which rotates
 * the file if needed, formats one entry and syncs it. Role and path live in one shared state;
 * while the path is unset, recording does nothing, so init() has to come first.
 */
#include "core/diagnostics.h"

#include "core/app_info.h"
#include "core/async_value.h"
#include "core/clock.h"
#include "core/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace corvane {

namespace {

struct State {
    DiagnosticsRole role = DiagnosticsRole::pos;
    std::optional<QString> path;
};

// Built on first use, so a call made before init() finds the role pos and no path.
State &state()
{
    static State s;
    return s;
}

// ISO-8601 local time without zone: milliseconds always, microseconds only when not zero
// (the clock here has millisecond resolution, so they never are).
QString timestamp()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// The size is checked before an entry is added, so a log may pass the limit by its last entry. It
// then moves whole to ".1", and the new entry starts an empty file.
void rotateIfLarge(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() || info.size() <= Diagnostics::kRotateBytes) {
        return;
    }
    const QString previous = path + QStringLiteral(".1");
    // QFile::copy() does not overwrite, so the older copy has to go first.
    QFile::remove(previous);
    QFile::copy(path, previous); // a failed copy is ignored
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.close();
    }
}

} // namespace

QString diagnosticsRoleName(DiagnosticsRole role)
{
    switch (role) {
    case DiagnosticsRole::pos:
        return QStringLiteral("pos");
    case DiagnosticsRole::customerDisplay:
        return QStringLiteral("customerDisplay");
    case DiagnosticsRole::edge:
        return QStringLiteral("edge");
    }
    return QStringLiteral("pos");
}

QString diagnosticsFileName(DiagnosticsRole role)
{
    switch (role) {
    case DiagnosticsRole::pos:
        return QStringLiteral("corvane-diagnostics.log");
    case DiagnosticsRole::customerDisplay:
        return QStringLiteral("corvane-display-diagnostics.log");
    case DiagnosticsRole::edge:
        return QStringLiteral("corvane-edge-diagnostics.log");
    }
    return QStringLiteral("corvane-diagnostics.log");
}

void Diagnostics::init(DiagnosticsRole role)
{
    state().role = role;
    // Cleared before the folder is checked: when a second init() fails, entries do not go on into
    // the earlier role's file.
    state().path.reset();
    const QString dir = appSupportDir();
    if (!ensureDir(dir)) {
        return;
    }
    state().path = dir + QLatin1Char('/') + diagnosticsFileName(role);
}

void Diagnostics::record(const QString &error, const QString &stack, const QString &tag)
{
    const auto path = state().path;
    if (!path) {
        return;
    }
    rotateIfLarge(*path);

    QString entry = QStringLiteral("--- ") + timestamp() + QStringLiteral(" v") + appVersionText() +
                    QLatin1Char(' ') + diagnosticsRoleName(state().role) + QLatin1Char(' ') + tag +
                    QLatin1Char('\n');
    entry += error + QLatin1Char('\n');
    // A null stack adds nothing. Of a longer trace the first lines are kept: 30 lines come out as
    // 12.
    if (!stack.isNull()) {
        entry += stack.split(QLatin1Char('\n')).mid(0, kMaxStackLines).join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    const QByteArray bytes = entry.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        return;
    }
    // The entry reaches the disk before record() returns: the last entries before a power cut
    // or a crash of the machine are the ones worth having.
#ifdef Q_OS_UNIX
    ::fdatasync(file.handle());
#endif
    file.close();
}

void Diagnostics::record(const std::exception_ptr &error, const QString &tag)
{
    // An empty exception pointer is still logged, with the text "null".
    record(error ? describeException(error) : QStringLiteral("null"), QString(), tag);
}

void Diagnostics::note(const QString &message)
{
    record(message, QString(), QStringLiteral("note"));
}

std::optional<QString> Diagnostics::logPath()
{
    return state().path;
}

DiagnosticsRole Diagnostics::role()
{
    return state().role;
}

void Diagnostics::resetForTesting()
{
    state() = State{};
}

} // namespace corvane
