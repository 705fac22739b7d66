#pragma once

// The one log of the running process. Each role (till, customer display, edge) writes its own
// plain-text file in the application-support folder: an entry for every failure that some part
// of the program catches and swallows, and short notes. Writing is synchronous: each entry is
// flushed and synced to the disk (fdatasync) before record() returns. It never fails the caller.

#include <QString>

#include <exception>
#include <optional>

namespace corvane {

enum class DiagnosticsRole {
    pos,
    customerDisplay,
    edge,
};

QString diagnosticsRoleName(DiagnosticsRole role);
QString diagnosticsFileName(DiagnosticsRole role);

class Diagnostics {
public:
    // A log larger than this is copied to "<log>.1" and emptied before the next entry.
    static constexpr qint64 kRotateBytes = 524288;
    static constexpr int kMaxStackLines = 12;

    // Sets the role, then makes sure the application-support folder exists and points the log
    // at "<folder>/<role's file name>". A failure leaves logging off.
    static void init(DiagnosticsRole role = DiagnosticsRole::pos);
    // Appends one entry; `stack` may be empty (no trace lines).
    static void record(const QString &error, const QString &stack, const QString &tag);
    static void record(const std::exception_ptr &error, const QString &tag);
    static void note(const QString &message);
    static std::optional<QString> logPath();
    static DiagnosticsRole role();

    // Turns logging off again (tests).
    static void resetForTesting();
};

} // namespace corvane
