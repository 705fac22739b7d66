/*
 * Keeps the tenant's settings sections and uploaded files in memory and answers reads, updates and
 * uploads from them. Section reads and uploads build their answer when the request arrives, then
 * either send it at once or park it in a list that releaseHeld() empties; updates and stored files
 * are answered straight away. The route handlers and the object's own methods work on one shared
 * State, so a test can change sections, failures or holding between requests, and the next request
 * sees it.
 */
#include "support/fake_settings_cloud.h"

#include <QRegularExpression>
#include <QUrl>

#include <map>
#include <vector>

namespace corvane::test {

namespace {

// One section as a read answers it: settings changes with updates, while meta changes only when
// setSection() replaces the whole section.
struct FakeSettingsSection {
    Json settings = Json::object();
    Json meta = Json::object();
};

// Turns id and label pairs into a list of small objects, so {"SA", "Saudi Arabia"} becomes {"id":
// "SA", "name": "Saudi Arabia"}. The key names are parameters because some option lists are keyed
// by value and label instead. Starting from Json::array() makes an empty input an empty list, not
// null.
Json settingsChoices(std::initializer_list<std::pair<const char *, const char *>> pairs, const char *idKey = "id",
                     const char *labelKey = "name")
{
    Json list = Json::array();
    for (const auto &[id, label] : pairs) {
        list.push_back(Json{{idKey, id}, {labelKey, label}});
    }
    return list;
}

// Builds a fresh set of sections on each call, so every State starts from the same values whatever
// another one has saved.
std::map<QString, FakeSettingsSection> defaultSettingsSections()
{
    std::map<QString, FakeSettingsSection> sections;
    sections[QStringLiteral("general")] = {
        Json{{"supported_countries", {"SA", "AE"}},
             {"default_country", "SA"},
             {"supported_locales", {"en", "ar"}},
             {"default_locale", "en"},
             {"default_timezone", "Asia/Riyadh"},
             {"default_date_format", "d/m/Y"},
             {"default_time_format", "H:i"},
             {"start_of_week", "sunday"},
             {"end_of_week", "saturday"}},
        Json{{"countries", settingsChoices({{"SA", "Saudi Arabia"}, {"AE", "United Arab Emirates"}, {"EG", "Egypt"},
                                            {"JO", "Jordan"}, {"KW", "Kuwait"}, {"QA", "Qatar"}})},
             {"locales", settingsChoices({{"en", "English"}, {"ar", "العربية"}})},
             {"timezones", {"Asia/Riyadh", "Asia/Dubai", "Africa/Cairo", "Asia/Amman", "Europe/London"}},
             {"date_formats", settingsChoices({{"d/m/Y", "31/12/2026"}, {"m/d/Y", "12/31/2026"}, {"Y-m-d", "2026-12-31"}},
                                              "value", "label")},
             {"time_formats", settingsChoices({{"H:i", "23:59"}, {"h:i A", "11:59 PM"}}, "value", "label")},
             {"days", settingsChoices({{"saturday", "Saturday"}, {"sunday", "Sunday"}, {"monday", "Monday"},
                                       {"tuesday", "Tuesday"}, {"wednesday", "Wednesday"}, {"thursday", "Thursday"},
                                       {"friday", "Friday"}})}}};
    sections[QStringLiteral("application")] = {
        Json{{"app_name", "Demo Bistro"},
             {"app_description", "Grill, pizza and fresh juices in the old town."},
             {"brand_color", "#F57C00"},
             {"receipt_footer", {{"en", "Thank you for your visit"}, {"ar", "شكراً لزيارتكم"}}}},
        Json::object()};
    sections[QStringLiteral("currency")] = {
        Json{{"supported_currencies", {"SAR", "USD"}},
             {"default_currency", "SAR"},
             {"currency_precision", 2},
             {"currency_rate_exchange_service", "fixer"},
             {"fixer_access_key", ""},
             {"forge_api_key", ""},
             {"currency_data_feed_api_key", ""},
             {"auto_refresh_currency_rates", false},
             {"auto_refresh_currency_rate_frequency", "daily"}},
        Json{{"currencies", settingsChoices({{"SAR", "Saudi Riyal"}, {"USD", "US Dollar"}, {"EUR", "Euro"},
                                             {"AED", "UAE Dirham"}, {"EGP", "Egyptian Pound"}})},
             {"exchange_services", settingsChoices({{"fixer", "Fixer"}, {"forge", "Forge"},
                                                    {"currency_data_feed", "Currency Data Feed"}},
                                                   "value", "label")},
             {"frequencies", {"hourly", "daily", "weekly"}}}};
    sections[QStringLiteral("kitchen")] = {
        Json{{"auto_refresh_enabled", true},
             {"auto_refresh_mode", "polling"},
             {"auto_refresh_interval", 15000},
             {"auto_refresh_pause_on_idle", false},
             {"auto_refresh_idle_timeout", 300}},
        Json{{"modes", settingsChoices({{"polling", "Polling"}, {"realtime", "Realtime"}})}}};
    // Both keys are present but null until an update saves an image.
    sections[QStringLiteral("logo")] = {Json{{"logo", nullptr}, {"favicon", nullptr}}, Json::object()};
    sections[QStringLiteral("mail")] = {
        Json{{"mail_mailer", "smtp"},
             {"mail_from_name", "Demo Bistro"},
             {"mail_from_address", "hello@demo-bistro.example"},
             {"mail_host", "smtp.demo-bistro.example"},
             {"mail_port", 587},
             {"mail_username", "bistro"},
             {"mail_password", ""},
             {"mail_encryption", "tls"}},
        Json{{"mailers", settingsChoices({{"smtp", "SMTP"}, {"sendmail", "Sendmail"}, {"log", "Log only"}})},
             {"encryption_protocols", {"tls", "ssl"}}}};
    return sections;
}

// The bytes and type of the part named "file" of a multipart body, or none.
std::optional<std::pair<QByteArray, QByteArray>> settingsUploadedFile(const RecordedRequest &request)
{
    // Without a content type, or with one that names no boundary, the body can't be split, which
    // counts as no file.
    const QByteArray type = request.header("content-type").value_or(QByteArray());
    const int at = type.indexOf("boundary=");
    if (at < 0) {
        return std::nullopt;
    }
    QByteArray boundary = type.mid(at + 9);
    // A boundary may come in quotes: for "a b" the closing quote is found at 4, and mid(1, 3)
    // leaves a b.
    if (boundary.startsWith('"')) {
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    }
    // In the body each boundary is preceded by two dashes, which the header's value does not
    // include.
    const QByteArray delimiter = "--" + boundary;
    qsizetype from = request.body.indexOf(delimiter);
    while (from >= 0) {
        // The 2 skips the CR LF after the delimiter. On the closing delimiter it skips the two
        // trailing dashes instead; no delimiter follows there, so the search ends with none.
        const qsizetype headStart = from + delimiter.size() + 2;
        const qsizetype headEnd = request.body.indexOf("\r\n\r\n", headStart);
        const qsizetype next = request.body.indexOf(delimiter, headStart);
        if (headEnd < 0 || next < 0) {
            return std::nullopt;
        }
        const QByteArray head = request.body.mid(headStart, headEnd - headStart);
        if (head.contains("name=\"file\"")) {
            QByteArray partType = "application/octet-stream";
            // Splitting at LF leaves a CR at the end of each line, which trimmed() removes. Lower
            // case is used only to compare the header name, so the type keeps its own spelling; 13
            // is the length of "content-type:".
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-type:")) {
                    partType = line.mid(13).trimmed();
                }
            }
            // The part's bytes end before the CR LF that precedes the next delimiter.
            return std::make_pair(request.body.mid(headEnd + 4, next - 2 - (headEnd + 4)), partType);
        }
        // The delimiter that ended this part also opens the next one. It lies beyond headStart, so
        // the loop moves forward each time.
        from = next;
    }
    return std::nullopt;
}

} // namespace

// Shared by the object and the route handlers, each holding its own shared pointer. Handlers must
// capture this and not the object, which may be gone when a request arrives.
struct FakeSettingsCloud::State {
    QString origin;
    std::map<QString, FakeSettingsSection> sections = defaultSettingsSections();
    std::map<qint64, std::pair<QByteArray, QByteArray>> media; // id -> bytes, content type
    // Ids start at 1 and are never reused; uploads and addMedia() draw from the same counter.
    qint64 nextMedia = 1;
    bool holding = false;
    bool holdingUploads = false;
    // An answer whose head has gone out and whose body waits. Because made was built when the
    // request came, an update during the wait does not show in it.
    struct Held {
        QString section;
        std::shared_ptr<HttpAnswer> answer;
        FakeAnswer made;
    };
    std::vector<Held> held;
    std::optional<int> readFailure;
    std::optional<int> updateFailure;

    // Sends `made` now, or, when held, its head now and its body at releaseHeld(): the server
    // answers the requests behind it meanwhile, and the client sees the answer only once its
    // body is complete.
    void answer(const QString &section, FakeAnswer made, std::shared_ptr<HttpAnswer> answer, bool hold)
    {
        // The flag is looked at once per request, so switching holding off later does not send
        // what is already in the list.
        if (hold) {
            answer->beginStream(made.status, made.headers);
            held.push_back({section, std::move(answer), std::move(made)});
            return;
        }
        // send() takes the content type as a separate argument, so it is looked up in the headers;
        // without one it is empty.
        answer->send(made.status, made.body, findHttpHeader(made.headers, "content-type").value_or(QByteArray()),
                     made.headers);
    }

    // Apart from the product photos' stored files (digits right after media-files/), which the
    // product routes serve when both fakes share a cloud.
    QString urlOf(qint64 id) const { return origin + QStringLiteral("/media-files/settings/") + QString::number(id); }

    // An image key saved with the id of a stored file reads back as {id, url}.
    Json imageValueOf(const Json &value) const
    {
        // Resolved when the value is saved, not when it is read: with file 1 stored, 1 becomes an
        // object with that id and its url. An object, such as one read earlier and sent back,
        // stays as it is, and so does an id with no stored file.
        const std::optional<qint64> id = jsonWhole(value);
        if (!value.is_object() && id && media.count(*id)) {
            return Json{{"id", *id}, {"url", urlOf(*id).toStdString()}};
        }
        return value;
    }
};

FakeSettingsCloud::FakeSettingsCloud(FakeCloud &cloud, Guard guard) : state_(std::make_shared<State>())
{
    state_->origin = cloud.origin();
    const std::shared_ptr<State> state = state_;
    // Without a guard the responder is installed unchanged. Capturing guard by reference is fine
    // because this helper runs only inside the constructor.
    const auto guarded = [&guard](FakeCloud::Responder responder) { return guard ? guard(std::move(responder)) : responder; };

    const QRegularExpression read = wholePath(QStringLiteral("settings/([a-z_]+)"));
    const FakeCloud::Responder reader = guarded([state, read](const RecordedRequest &request) {
        const QString section = read.match(QString::fromUtf8(request.apiPath)).captured(1);
        const auto found = state->sections.find(section);
        // Checked before the set failure, so an unknown section answers 404 even while reads are
        // made to fail.
        if (found == state->sections.end()) {
            return FakeAnswer::refused(404, "No such settings section");
        }
        if (state->readFailure) {
            return FakeAnswer::refused(*state->readFailure, "The settings could not be read");
        }
        return FakeAnswer::wrapped(Json{{"settings", found->second.settings}, {"meta", found->second.meta}});
    });
    // The guard is already part of reader, so a refusal from it is held like any other answer. The
    // section is matched again here because releaseHeld() selects by it.
    cloud.onStreamRegex("GET", read, [state, reader, read](const RecordedRequest &request, std::shared_ptr<HttpAnswer> answer) {
        const QString section = read.match(QString::fromUtf8(request.apiPath)).captured(1);
        state->answer(section, reader(request), std::move(answer), state->holding);
    });

    const QRegularExpression update = wholePath(QStringLiteral("settings/([a-z_]+)/update"));
    cloud.onRegex("PUT", update, guarded([state, update](const RecordedRequest &request) {
        const QString section = update.match(QString::fromUtf8(request.apiPath)).captured(1);
        const auto found = state->sections.find(section);
        if (found == state->sections.end()) {
            return FakeAnswer::refused(404, "No such settings section");
        }
        // Returning before the loop leaves the section untouched when updates are made to fail.
        if (state->updateFailure) {
            return FakeAnswer::refused(*state->updateFailure, "The settings could not be saved");
        }
        const Json body = request.json();
        if (!body.is_object()) {
            return FakeAnswer::refused(422, "The settings must be a map");
        }
        // Merges at the top level only: a key not sent stays, a new key is added, and a nested
        // value is replaced whole. Sending receipt_footer with just "en" therefore drops its "ar"
        // text.
        for (auto it = body.begin(); it != body.end(); ++it) {
            const bool image = it.key() == "logo" || it.key() == "favicon";
            found->second.settings[it.key()] = image ? state->imageValueOf(it.value()) : it.value();
        }
        return FakeAnswer::wrapped(Json{{"message", "Settings updated"}});
    }));

    const FakeCloud::Responder uploader = guarded([state](const RecordedRequest &request) {
        const auto file = settingsUploadedFile(request);
        // A part with no bytes counts as a missing file and uses up no id.
        if (!file || file->first.isEmpty()) {
            return FakeAnswer::json(422, Json{{"message", "The file field is required."},
                                              {"errors", {{"file", {"The file field is required."}}}}});
        }
        const qint64 id = state->nextMedia++;
        state->media[id] = *file;
        return FakeAnswer::wrapped(201, Json{{"id", id}, {"url", state->urlOf(id).toStdString()}});
    });
    // The file is stored before its answer may be held, so it can already be fetched while the
    // client still waits for the id. "media" stands in for a section name in the held list.
    cloud.onStreamRegex("POST", wholePath(QStringLiteral("media")),
                        [state, uploader](const RecordedRequest &request, std::shared_ptr<HttpAnswer> answer) {
                            state->answer(QStringLiteral("media"), uploader(request), std::move(answer),
                                          state->holdingUploads);
                        });
    // Stored files are plain addresses of the origin, fetched without any header.
    cloud.onPrefix("GET", QStringLiteral("media-files/settings/"), [state](const RecordedRequest &request) {
        // Takes what follows the last slash, so media-files/settings/7 gives 7. Text that is not a
        // number gives 0, which is never an id, and ends in the 404 below.
        const qint64 id = request.apiPath.mid(request.apiPath.lastIndexOf('/') + 1).toLongLong();
        const auto found = state->media.find(id);
        if (found == state->media.end()) {
            return FakeAnswer::text(404, "Not found");
        }
        return FakeAnswer::text(200, found->second.first, found->second.second);
    });
}

// Returns a copy, so changing it does not alter the section; holding and set failures do not apply
// here.
Json FakeSettingsCloud::settings(const QString &section) const
{
    const auto found = state_->sections.find(section);
    return found == state_->sections.end() ? Json() : found->second.settings;
}

// Adds the section when the name is new. Values are stored as given: a bare media id under logo
// stays a number here, unlike one saved through the update route.
void FakeSettingsCloud::setSection(const QString &section, Json settings, Json meta)
{
    state_->sections[section] = {std::move(settings), std::move(meta)};
}

// Goes past the upload route, so the guard, holding and the check for empty files do not apply.
qint64 FakeSettingsCloud::addMedia(QByteArray bytes, QByteArray contentType)
{
    const qint64 id = state_->nextMedia++;
    state_->media[id] = {std::move(bytes), std::move(contentType)};
    return id;
}

// Builds the address from the id alone, without checking that such a file is stored.
QString FakeSettingsCloud::mediaUrl(qint64 id) const
{
    return state_->urlOf(id);
}

// Affects reads that arrive from now on; those already held wait for releaseHeld() even after this
// is switched off.
void FakeSettingsCloud::holdReads(bool hold)
{
    state_->holding = hold;
}

void FakeSettingsCloud::holdUploads(bool hold)
{
    state_->holdingUploads = hold;
}

// Splits the held answers in two, each keeping its order of arrival. With general, mail, general
// held, asking for "general" sends two and keeps mail; an empty section sends them all.
int FakeSettingsCloud::releaseHeld(const QString &section)
{
    std::vector<State::Held> sending;
    std::vector<State::Held> kept;
    for (State::Held &held : state_->held) {
        (section.isEmpty() || held.section == section ? sending : kept).push_back(std::move(held));
    }
    // The list is put back before anything is written, so it no longer contains the answers being
    // sent.
    state_->held = std::move(kept);
    for (State::Held &held : sending) {
        // The head went out when the answer was held, so only the body is left; close() then marks
        // it complete for the client.
        held.answer->writeChunk(held.made.body);
        held.answer->close();
    }
    return static_cast<int>(sending.size());
}

// Looked at when a read arrives, so answers already held keep what they were built with. Uploads
// and stored files are not affected.
void FakeSettingsCloud::failReads(std::optional<int> status)
{
    state_->readFailure = status;
}

// Separate from failReads(), so a test can refuse a save and still read the unchanged section.
void FakeSettingsCloud::failUpdates(std::optional<int> status)
{
    state_->updateFailure = status;
}

} // namespace corvane::test
