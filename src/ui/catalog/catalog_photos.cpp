/*
 * Looks a photo up in the pixmap cache, then as a file in the photo cache, and last by a detached
 * download whose end is signalled so that a view can ask again.
 */
#include "ui/catalog/catalog_photos.h"

#include "core/task.h"
#include "data/register/photo_cache.h"

#include <QFileInfo>
#include <QPixmapCache>

namespace corvane {

QCoro::Task<> CatalogPhotos::fetch(QString url, QString path)
{
    std::vector<QString> urls{url};
    co_await PhotoCache::warm(std::move(urls));
    // Settled before the signal, so a slot on fetched can already read failed().
    if (!QFileInfo::exists(path)) {
        failed_.insert(url);
    }
    emit fetched(url);
}

CatalogPhotos &CatalogPhotos::instance()
{
    static auto *photos = new CatalogPhotos;
    return *photos;
}

QPixmap CatalogPhotos::photo(const QString &url, int side)
{
    if (url.isEmpty()) {
        return {};
    }
    const QString key = QStringLiteral("catalog:%1:%2").arg(side).arg(url);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    const std::optional<QString> path = PhotoCache::localPathFor(url);
    if (!path) {
        // No photo folder (a till without one): nothing to show, nothing to fetch.
        return {};
    }
    if (QFileInfo::exists(*path)) {
        QPixmap loaded(*path);
        if (loaded.isNull()) {
            failed_.insert(url);
            return {};
        }
        cached = loaded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A 400 by 200 photo at side 100 was scaled to 200 by 100 and is cut from x 50.
        cached = cached.copy((cached.width() - side) / 2, (cached.height() - side) / 2, side, side);
        QPixmapCache::insert(key, cached);
        return cached;
    }
    if (!asked_.contains(url)) {
        // asked_ is not cleared, so a failed address gets no second download.
        asked_.insert(url);
        runDetached(fetch(url, *path), QStringLiteral("catalog-photo"));
    }
    return {};
}

} // namespace corvane
