#pragma once

// A waiter tablet for the edge's tests: calls the edge over HTTPS and trusts it only when its
// certificate's public key has the pin it was given (as a paired tablet does).

#include "core/json.h"
#include "edge/edge_entrypoint.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>

namespace corvane::test {

struct Answer {
    int status = 0; // 0: no answer (the connection was refused or dropped)
    QByteArray body;
    QByteArray contentType;
    QByteArray cacheControl;
    QByteArray contentLength;
    bool pinChecked = false; // the tablet has checked the edge's pin
};

// A tablet: trusts the edge only when its certificate's public key has the pin it was given.
class Tablet {
public:
    Tablet(QString pin, quint16 port) : port(port), pin_(std::move(pin)) {}

    // Sends a request and hands its reply back at once (the tablet's network manager owns it).
    QNetworkReply *send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                        const QByteArray &authorization = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        if (!authorization.isNull()) {
            request.setRawHeader("Authorization", authorization);
        }
        for (const auto &[name, value] : headers) {
            request.setRawHeader(name, value);
        }
        if (!body.isNull()) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        }
        for (const auto &[name, value] : extraHeaders) {
            request.setRawHeader(name, value);
        }
        QNetworkReply *reply = manager_.sendCustomRequest(request, method, body);
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this, reply](const QList<QSslError> &errors) {
            const QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
            const QString pin = QString::fromLatin1(
                QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64());
            pinChecked_ = true;
            if (pin == pin_) {
                reply->ignoreSslErrors(errors);
            } else {
                reply->abort();
            }
        });
        return reply;
    }

    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {},
                const QByteArray &authorization = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkReply *reply = send(method, path, body, authorization, headers);
        Answer answer;
        // A budget for a failure only: a busy machine may take seconds for a TLS exchange.
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 60'000)) {
            reply->abort();
        }
        answer.pinChecked = pinChecked_;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->isOpen() ? reply->readAll() : QByteArray();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.cacheControl = reply->rawHeader("Cache-Control");
        answer.contentLength = reply->rawHeader("Content-Length");
        reply->deleteLater();
        return answer;
    }

    quint16 port = 0;
    // Sent with every call (for example X-Staff-Session).
    QList<QPair<QByteArray, QByteArray>> extraHeaders;

private:
    QString pin_;
    bool pinChecked_ = false; // set once the edge's certificate was checked on this tablet's connection
    QNetworkAccessManager manager_;
};

inline QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

// Pairs the tablet through the claim route and gives its token.
inline QString pairTablet(EdgeRuntime &edge, Tablet &tablet)
{
    const QString code = edge.pairing.issue().code;
    const Answer answer = tablet.call("POST", QStringLiteral("/edge/v1/pair/claim"), "{\"code\":\"" + code.toLatin1() + "\"}");
    const auto json = parseJson(answer.body);
    return json ? jsonString(*json, "token") : QString();
}

} // namespace corvane::test
