/*
 * Turns the photo addresses of a menu into files on disk and fetches the ones that are missing.
 * photoUrlsFromMenu gathers the addresses, warm downloads them one at a time through fetch, and
 * localPathFor derives the file name from the address alone, so no index has to be kept. They
 * share one folder string for the whole process, which init sets and which warm has set when it is
 * still empty.
 */
#include "data/register/photo_cache.h"

#include "core/async_value.h"
#include "core/paths.h"
#include "data/remote/network_access.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace corvane {

namespace {
const QString kPhotoFolder = QStringLiteral("corvane_photos");
const QString kDefaultExtension = QStringLiteral(".jpg");
// Counts the dot: ".jpeg" is 5 and passes, ".config" is 7 and gives the default.
constexpr qsizetype kMaxExtensionLength = 6;

// Holds the photo folder, empty until init() has succeeded. It is handed out by reference because
// init() writes through it.
QString &remembered()
{
    static QString folder;
    return folder;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isImageType(const QByteArray &contentType)
{
    // Parameters are cut off before the comparison, so "Image/PNG; q=1" is tested as "image/png".
    // A missing header gives an empty text and is refused.
    return contentType.split(';').value(0).trimmed().toLower().startsWith("image/");
}

// The body of a 2xx image answer of at most kMaxPhotoBytes, or none for any failure. A body
// that grows past the limit (or announces that it will) is abandoned at once.
QCoro::Task<std::optional<QByteArray>> fetch(QUrl url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(PhotoCache::kReceiveTimeoutMs);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(threadNetworkManager(NetworkUse::photos).get(request));
    QNetworkReply *raw = reply.get();
    // The transfer timeout watches for stalled data; this timer bounds the wait for the first sign
    // of an answer. Headers, a finished TLS handshake or download progress stop it, whichever
    // comes first. As a child of the reply it is destroyed with it.
    auto *connectTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    QObject::connect(raw, &QNetworkReply::encrypted, connectTimer, &QTimer::stop);
    QObject::connect(raw, &QNetworkReply::downloadProgress, connectTimer, &QTimer::stop);
    QObject::connect(connectTimer, &QTimer::timeout, raw, &QNetworkReply::abort);
    connectTimer->start(PhotoCache::kConnectTimeoutMs);

    BodyLimit limit(raw, PhotoCache::kMaxPhotoBytes);
    if (!raw->isFinished()) {
        co_await raw;
    }
    connectTimer->stop();
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An abort by the connect timer arrives here as a reply error, and an answer without a status
    // reads as 0, so both give none.
    if (limit.exceeded() || raw->error() != QNetworkReply::NoError || status < 200 || status > 299
        || !isImageType(raw->rawHeader("Content-Type"))) {
        co_return std::nullopt;
    }
    QByteArray body = limit.take(raw);
    if (limit.exceeded()) {
        co_return std::nullopt;
    }
    co_return body;
}

// Adds a photo address given as a non-empty string, unless it is already listed.
void addUrl(const Json *value, std::vector<QString> &urls, QSet<QString> &seen)
{
    if (!value || !value->is_string() || value->get_ref<const std::string &>().empty()) {
        return;
    }
    const QString url = toQString(value->get_ref<const std::string &>());
    // The set only answers whether an address was met; the vector keeps the order, which a QSet
    // does not.
    if (!seen.contains(url)) {
        seen.insert(url);
        urls.push_back(url);
    }
}

void collectCategories(const Json &list, std::vector<QString> &urls, QSet<QString> &seen)
{
    // This check also ends the recursion: an "items" that is not an array adds nothing.
    if (!list.is_array()) {
        return;
    }
    for (const Json &entry : list) {
        if (!entry.is_object()) {
            continue;
        }
        addUrl(jsonFind(entry, "logo"), urls, seen);
        if (const Json *items = jsonFind(entry, "items")) {
            collectCategories(*items, urls, seen);
        }
    }
}

} // namespace

void PhotoCache::init()
{
    const QString folder = appFilePath(kPhotoFolder);
    if (!ensureDir(folder)) {
        throw Error(QStringLiteral("Cannot create the photo folder ") + folder);
    }
    // Remembered only once the folder exists, so a failed init() leaves the earlier value in
    // place.
    remembered() = folder;
}

QString PhotoCache::folder()
{
    return remembered();
}

QString PhotoCache::extensionOf(const QString &url)
{
    const QUrl parsed(url);
    // For a valid address only the path is searched, so "/a/tea.png?v=1.2" gives ".png" and not
    // ".2".
    const QString path = parsed.isValid() ? parsed.path() : url;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The last dot may belong to a folder: "/v1.2/photo" leaves ".2/photo", 8 characters and too
    // long, while ".2/abc" has 6, passes here and is refused below for its slash.
    if (dot < 0 || path.size() - dot > kMaxExtensionLength) {
        return kDefaultExtension;
    }
    const QString extension = path.mid(dot);
    // The extension becomes part of a file name: anything that could name another folder
    // (a separator, a drive letter) gives the default.
    for (qsizetype i = 1; i < extension.size(); ++i) {
        const char16_t c = extension[i].unicode();
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!plain) {
            return kDefaultExtension;
        }
    }
    return extension;
}

std::optional<QString> PhotoCache::localPathFor(const QString &url)
{
    const QString &dir = remembered();
    if (dir.isEmpty() || url.isEmpty()) {
        return std::nullopt;
    }
    // The address is hashed exactly as given, so two spellings of one address have two files.
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex();
    return dir + QLatin1Char('/') + QString::fromLatin1(digest) + extensionOf(url);
}

std::vector<QString> PhotoCache::photoUrlsFromMenu(const Json &menu)
{
    std::vector<QString> urls;
    QSet<QString> seen;
    if (const Json *categories = jsonFind(menu, "categories")) {
        collectCategories(*categories, urls, seen);
    }
    const Json *products = jsonFind(menu, "products");
    if (products && products->is_array()) {
        for (const Json &product : *products) {
            // Shares the set with the category walk, so a thumbnail equal to a category's logo is
            // not listed twice.
            addUrl(jsonFind(product, "thumbnail"), urls, seen);
        }
    }
    return urls;
}

QCoro::Task<> PhotoCache::warm(std::vector<QString> urls, Progress onProgress)
{
    // Comes before the first progress call, so a folder that cannot be made ends the task with no
    // report.
    if (remembered().isEmpty()) {
        init();
    }
    std::vector<QString> unique;
    QSet<QString> seen;
    for (QString &url : urls) {
        if (!seen.contains(url)) {
            seen.insert(url);
            unique.push_back(std::move(url));
        }
    }
    // Counted after repeats are dropped: for A, B, A the reports are (0, 2), (1, 2) and (2, 2).
    const int total = static_cast<int>(unique.size());
    if (onProgress) {
        onProgress(0, total);
    }
    int done = 0;
    for (const QString &url : unique) {
        const std::optional<QString> path = localPathFor(url);
        // Only web addresses are fetched: a file: or data: address would copy whatever it names.
        if (path && isWebAddress(QUrl(url)) && !QFile::exists(*path)) {
            std::optional<QByteArray> bytes;
            // An exception from one download becomes an absent body, so the loop goes on to the
            // next address.
            try {
                bytes = co_await fetch(QUrl(url));
            } catch (...) {
                bytes.reset();
            }
            if (bytes && !bytes->isEmpty()) {
                writeDeviceFile(*path, *bytes);
            }
        }
        ++done;
        if (onProgress) {
            onProgress(done, total);
        }
    }
}

} // namespace corvane
