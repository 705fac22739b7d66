#include "ui/l10n/failure_text.h"

#include "core/json.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "ui/l10n/app_localizations.h"

namespace corvane {

namespace {

// The message a refusal's answer carried (with its field errors), when it carried one.
QString cloudsOwnMessage(const ApiException &error)
{
    const std::optional<Json> &body = error.body();
    if (!body || !body->is_object() || (!jsonFind(*body, "message") && !jsonFind(*body, "errors"))) {
        return {};
    }
    return error.message().trimmed();
}

} // namespace

QString cloudFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.outcomeUnknown()) {
            return tr_(QString::fromUtf8(kWriteOutcomeUnknownMessage));
        }
        switch (e.kind()) {
        case ApiErrorKind::network:
            return tr_(QString::fromUtf8(kNoConnectionMessage));
        case ApiErrorKind::unauthorized:
            return tr_(QStringLiteral("Sign in again"));
        case ApiErrorKind::server:
            // A failing cloud's text ("Server Error") says nothing the user can act on.
            return tr_(QString::fromUtf8(kCloudFailedMessage));
        case ApiErrorKind::http:
            break;
        }
        if (!e.statusCode() || *e.statusCode() == 0) {
            // The till's own finding (no session to sell in, an answer that was not the cloud's).
            return tr_(e.message());
        }
        const QString own = cloudsOwnMessage(e);
        return own.isEmpty() ? tr_(QString::fromUtf8(kCloudFailedMessage)) : own;
    } catch (const Error &e) {
        return tr_(e.text());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return tr_(QString::fromUtf8(kCloudFailedMessage));
    }
}

} // namespace corvane
