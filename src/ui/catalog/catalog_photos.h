#pragma once

// Product photos for the catalogue's rows and the product editor's preview: a photo shows from
// the till's photo cache, and an address not there yet is fetched into it once (in the
// background); the rows and the preview show a placeholder meanwhile and when it fails.

#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace corvane {

class CatalogPhotos : public QObject {
    Q_OBJECT
public:
    static CatalogPhotos &instance();

    // The photo of `url` cropped to a `side` square, or a null pixmap while it is not (yet)
    // there. The first call for an address not in the cache starts its download.
    QPixmap photo(const QString &url, int side);
    // The download of `url` ended without a photo.
    bool failed(const QString &url) const { return failed_.contains(url); }

signals:
    // The download of `url` ended (with or without a photo).
    void fetched(const QString &url);

private:
    QCoro::Task<> fetch(QString url, QString path);

    QSet<QString> asked_;
    QSet<QString> failed_;
};

} // namespace corvane
