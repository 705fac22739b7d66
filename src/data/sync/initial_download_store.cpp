/*
 * Records a finished first download as a file on the device, so that the answer survives a
 * restart. Only the file's existence is tested, never its content, and the provider adds the
 * current tenant to the branch it is asked about.
 */
#include "data/sync/initial_download_store.h"

#include "core/paths.h"
#include "data/register/pos_cache_store.h"
#include "data/tenant/tenant_store.h"

#include <QFile>

namespace corvane {

QString InitialDownloadStore::fileName(const QString &tenant, std::optional<qint64> branchId)
{
    // The same tenant and branch key as the register caches the flag vouches for.
    return QStringLiteral("initdl_") + tenantBranchKey(tenant, branchId) + QStringLiteral(".flag");
}

bool InitialDownloadStore::isDone(const QString &tenant, std::optional<qint64> branchId)
{
    return QFile::exists(appFilePath(fileName(tenant, branchId)));
}

void InitialDownloadStore::markDone(const QString &tenant, std::optional<qint64> branchId)
{
    const QString path = appFilePath(fileName(tenant, branchId));
    if (!writeDeviceFile(path, "1")) {
        throw Error(QStringLiteral("Cannot write ") + path);
    }
}

namespace {
QCoro::Task<bool> isDownloadDone(std::optional<QString> tenant, std::optional<qint64> branchId)
{
    // Without a tenant there is nothing to download for, so the answer is done and no flag file is
    // looked up.
    if (!tenant || tenant->isEmpty()) {
        co_return true;
    }
    co_return InitialDownloadStore::isDone(*tenant, branchId);
}
} // namespace

Family<std::optional<qint64>, FutureProvider<bool>> initialDownloadDoneProvider(
    [](const std::optional<qint64> &branchId) {
        // The tenant is watched but the file is not: a value already held stays as it is when
        // markDone writes the flag.
        return std::make_unique<FutureProvider<bool>>(
            [branchId](Ref &ref) { return isDownloadDone(ref.watch(tenantSlugProvider), branchId); },
            QStringLiteral("initialDownloadDone"), /*autoDispose=*/true);
    },
    QStringLiteral("initialDownloadDone"));

} // namespace corvane
