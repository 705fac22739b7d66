#pragma once

// One flag file per tenant and branch marks the first full download as finished; while it
// exists the download is not run again for that tenant and branch.

#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

class InitialDownloadStore {
public:
    // "initdl_<tenant>_<branch or default>.flag", every character other than an ASCII letter,
    // digit or "_" replaced by "_".
    static QString fileName(const QString &tenant, std::optional<qint64> branchId);
    static bool isDone(const QString &tenant, std::optional<qint64> branchId);
    // Writes "1" to the flag file; throws when it cannot.
    static void markDone(const QString &tenant, std::optional<qint64> branchId);
};

// True when the first download of the current tenant and this branch is done (or there is no
// tenant code).
extern Family<std::optional<qint64>, FutureProvider<bool>> initialDownloadDoneProvider;

} // namespace corvane
