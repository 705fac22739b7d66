#pragma once

// The menu photo cache: downloaded menu photos in the folder "corvane_photos" of the
// application-support folder, one file per address, named by the SHA-1 of the address's UTF-8
// bytes (40 lower-case hex digits) and the extension of the address's path. Nothing else is
// stored, and nothing deletes a photo: an address whose file exists is never fetched again.

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class PhotoCache {
public:
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 30000;
    // The largest photo stored; a larger answer is abandoned while it arrives.
    static constexpr qint64 kMaxPhotoBytes = 10 * 1024 * 1024;

    using Progress = std::function<void(int done, int total)>;

    // Makes sure the photo folder exists (with missing parents) and remembers it. Throws when
    // the folder cannot be made.
    static void init();
    // The remembered folder (empty before init).
    static QString folder();

    // The file of an address; none before init or for an empty address.
    static std::optional<QString> localPathFor(const QString &url);
    // The photo addresses of a menu in the order first met: each non-empty text `logo` of the
    // `categories`, walked depth first through their `items`, then each non-empty text
    // `thumbnail` of the `products`; an address met twice is taken once.
    static std::vector<QString> photoUrlsFromMenu(const Json &menu);

    // Downloads, one after the other, each http or https address whose file does not exist
    // yet, with an HTTP client of its own (no tenant, language or token headers); other
    // addresses are skipped. Only a 2xx answer whose content type is an image and whose body
    // is not empty and at most kMaxPhotoBytes is stored. Reports (0, total) first and
    // (done, total) after every address, also one that failed, was skipped or was already
    // there. A failed address leaves no file and is otherwise ignored; preparing the folder
    // may throw.
    static QCoro::Task<> warm(std::vector<QString> urls, Progress onProgress = {});

    // The extension of an address's path: from its last "." when that part is at most 6
    // characters (the "." included) and holds only ASCII letters and digits after the ".",
    // else ".jpg".
    static QString extensionOf(const QString &url);
};

} // namespace corvane
