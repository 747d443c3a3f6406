/*
 * Performs blocking GET and POST with a network manager per call. runRequest spins a local event
 * loop until the reply finishes or a 30-second timer aborts it. pHttpGetFile streams the body into
 * a file and reports only transport failures. fHttpPost buffers the body, succeeds only on status
 * 200 and decodes it as UTF-8 or by the Content-Type charset.
 */
#include "base/Http.h"

#include "base/AppFolder.h"
#include "base/Gbk.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr int kHttpTimeoutMs = 30000;

// Runs one request to its end in a local event loop (the calls are synchronous by contract).
QNetworkReply* runRequest(QNetworkAccessManager& nam, QNetworkReply* reply, QIODevice* sink) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    // Aborting makes the reply emit finished, so the loop also ends on timeout.
    QObject::connect(&guard, &QTimer::timeout, reply, [reply] { reply->abort(); });
    if (sink)
        QObject::connect(reply, &QIODevice::readyRead, reply,
                         [reply, sink] { sink->write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    guard.start(kHttpTimeoutMs);
    // The loop only runs if the reply has not already finished, since an earlier finished would
    // never quit it; user input waits meanwhile.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // This drains data that arrived after the last readyRead.
    if (sink)
        sink->write(reply->readAll());
    (void)nam;
    return reply;
}
} // namespace

void pHttpGetFile(const QString& url, const QString& file, QString& status) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        status = out.errorString();
        return;
    }
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(kHttpTimeoutMs);
    QNetworkReply* reply = runRequest(nam, nam.get(req), &out);
    out.close();
    // Like the other platform's client, the status code is not looked at: the body of any
    // answer ends up in the file. Only a transport failure is an error.
    const auto err = reply->error();
    // Qt also sets an error for HTTP statuses such as 404; the presence of a status code shows an
    // answer arrived.
    const bool transportError = err != QNetworkReply::NoError &&
                                !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    status = transportError ? reply->errorString() : QString::fromUtf16(kSucess);
    reply->deleteLater();
}

bool fHttpPost(const QString& url, const QString& request, QString& response, bool async) {
    (void)async; // every caller passes false
    response.clear();
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(kHttpTimeoutMs);
    QNetworkReply* reply = runRequest(nam, nam.post(req, request.toUtf8()), nullptr);
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool ok = false;
    if (code.isValid() && code.toInt() == 200) {
        const QByteArray body = reply->readAll();
        if (isValidUtf8(body)) {
            response = QString::fromUtf8(body).trimmed();
        } else {
            const QString ct = reply->header(QNetworkRequest::ContentTypeHeader).toString();
            const qsizetype cs = ct.indexOf(u"charset="_s, 0, Qt::CaseInsensitive);
            // A non-UTF-8 body uses the text after "charset=", e.g. "text/plain; charset=GBK"
            // gives GBK; an unknown name falls back to UTF-8.
            QStringDecoder dec(cs >= 0 ? ct.mid(cs + 8).trimmed().toLatin1().constData() : "UTF-8");
            response = (dec.isValid() ? QString(dec.decode(body)) : QString::fromUtf8(body)).trimmed();
        }
        ok = true;
    } else if (code.isValid()) {
        // A non-200 answer yields its code as text, e.g. "404"; the body is dropped.
        response = QString::number(code.toInt());
    } else {
        // No answer at all: the transport error text.
        response = reply->errorString();
    }
    reply->deleteLater();
    return ok;
}
