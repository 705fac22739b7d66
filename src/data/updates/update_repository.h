#pragma once

// Asks the central cloud whether a newer build exists: GET <root>/app/version/check with the
// query `platform` and `build`, answered inside {"body": ...}. The client is the repository's
// own (not the tenant API client): it sends no token, keeps no cookies and follows no
// redirect, so every status, a 3xx included, reaches the reader as it came.

#include "data/updates/update_models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvane {

class UpdateRepository {
public:
    virtual ~UpdateRepository() = default;
    // Never fails: every failure ends as an outcome.
    virtual QCoro::Task<UpdateCheckResult> check(qint64 build, QString platform) = 0;
};

struct UpdateRequestLimits {
    // No connection within this time: the request is abandoned.
    int connectTimeoutMs = 8000;
    // No bytes received for this long: the request is abandoned.
    int receiveTimeoutMs = 8000;
    // The whole exchange, so a server that trickles bytes cannot hold a check open.
    int totalTimeoutMs = 30000;
    // A larger answer is abandoned as it arrives (a version answer is a few hundred bytes).
    qint64 maxAnswerBytes = 1024 * 1024;
};

class HttpUpdateRepository : public UpdateRepository {
public:
    // `root` is the central cloud API root (for example ".../api/v1"). Made on the UI thread.
    explicit HttpUpdateRepository(QString root, UpdateRequestLimits limits = {});
    ~HttpUpdateRepository() override;

    QCoro::Task<UpdateCheckResult> check(qint64 build, QString platform) override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Reads an answer of status `status` with the body `body` (the body as received; `isJson` when
// its content type is JSON). Writes the notes of the check to the diagnostics log.
UpdateCheckResult interpretUpdateAnswer(int status, const QByteArray &body, bool isJson, qint64 build);

} // namespace corvane
