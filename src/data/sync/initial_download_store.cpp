#include "data/sync/initial_download_store.h"

#include "core/paths.h"
#include "data/tenant/tenant_store.h"

#include <QFile>

namespace corvane {

QString InitialDownloadStore::fileName(const QString &tenant, std::optional<qint64> branchId)
{
    QString name = QStringLiteral("initdl_") + tenant + QLatin1Char('_') +
                   (branchId ? QString::number(*branchId) : QStringLiteral("default"));
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!keep) {
            c = QLatin1Char('_');
        }
    }
    return name + QStringLiteral(".flag");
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
    if (!tenant || tenant->isEmpty()) {
        co_return true;
    }
    co_return InitialDownloadStore::isDone(*tenant, branchId);
}
} // namespace

Family<std::optional<qint64>, FutureProvider<bool>> initialDownloadDoneProvider(
    [](const std::optional<qint64> &branchId) {
        return std::make_unique<FutureProvider<bool>>(
            [branchId](Ref &ref) { return isDownloadDone(ref.watch(tenantSlugProvider), branchId); },
            QStringLiteral("initialDownloadDone"), /*autoDispose=*/true);
    },
    QStringLiteral("initialDownloadDone"));

} // namespace corvane
