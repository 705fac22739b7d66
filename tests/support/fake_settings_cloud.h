#pragma once

// The settings routes of the tenant's back office on top of the fake cloud: six sections
// (general, application, currency, kitchen, logo, mail), each a flat map of setting keys to values
// with its option lists ("meta"), and the media uploads the logo and favicon point at. An update
// keeps the keys it sends (others stay), so the next read gives them back; an uploaded file is
// served at the address its answer names, and an image key saved with its media id reads back
// as {id, url}. Every answer is wrapped as {"body": ...}.
//
// Routes it answers (paths after the API root):
//   GET  settings/<section>          {"settings": {...}, "meta": {...}}; 404 for another section
//   PUT  settings/<section>/update   the section's new values: 200 {"message"}; 404 as above
//   POST media                       multipart, one part "file": 201 {"id", "url"}; 422 without it
//   GET  media-files/settings/<id>   the uploaded bytes (an address under the origin, no token)
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {

class FakeSettingsCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    explicit FakeSettingsCloud(FakeCloud &cloud, Guard guard = {});

    // The settings of a section as the next read gives them (null for an unknown section).
    Json settings(const QString &section) const;
    // Replaces a section's settings and option lists.
    void setSection(const QString &section, Json settings, Json meta = Json::object());
    // A stored file as an upload leaves it; answers its id.
    qint64 addMedia(QByteArray bytes, QByteArray contentType);
    // The address the media of `id` is served at.
    QString mediaUrl(qint64 id) const;

    // While on, every read of a section (or every upload) is answered only by releaseHeld(), in
    // the order they came; the requests behind them are answered meanwhile. For answers that
    // arrive out of order.
    void holdReads(bool hold);
    void holdUploads(bool hold);
    // Sends the held answers (of `section` only, when given; "media" for the uploads); returns
    // how many were sent.
    int releaseHeld(const QString &section = {});
    // Reads and updates answer this status with {"message"} (none: they are answered).
    void failReads(std::optional<int> status);
    void failUpdates(std::optional<int> status);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
