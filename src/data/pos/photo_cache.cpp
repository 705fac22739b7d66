/*
 * Creates the photo folder when needed and keeps its path in one process-wide string.
 */
#include "data/pos/photo_cache.h"

#include "core/async_value.h"
#include "core/paths.h"

namespace corvane {

namespace {
const QString kPhotoFolder = QStringLiteral("corvane_photos");

QString &remembered()
{
    static QString folder;
    return folder;
}
} // namespace

void PhotoCache::init()
{
    const QString folder = appFilePath(kPhotoFolder);
    if (!ensureDir(folder)) {
        throw Error(QStringLiteral("Cannot create the photo folder ") + folder);
    }
    // Set only after ensureDir succeeds, so a throw leaves the earlier value.
    remembered() = folder;
}

QString PhotoCache::folder()
{
    return remembered();
}

} // namespace corvane
