/*
 * Runs a loopback HTTP server that plays the cloud picture service for tests. The constructor
 * listens on a free port and hooks each new socket to serve. serve gathers a whole request,
 * records it in the public lists, writes one reply and closes the connection. Page requests are
 * checked by checkEnvelope, decoded and answered by the handler the test sets, for which pages
 * builds a ready-made paged answer. Picture requests are answered by their path, and the test
 * reads envelopes, inners, envelopeProblems and pictureRequests afterwards.
 */
#include "CloudStandIn.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

CloudStandIn::CloudStandIn() {
    // Port 0 lets the system choose a free port, which address reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting sockets, so the loop drains them
        // all.
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        }
    });
}

QString CloudStandIn::address() const {
    return u"http://127.0.0.1:"_s + QString::number(m_server.serverPort()) + u'/';
}

CloudStandIn::Reply CloudStandIn::pages(const QJsonObject& inner, int totalPages, const QString& base,
                                        int lastPageCount) {
    // PAGE_NO arrives as a string. A missing or non-numeric value gives 0, which counts as an
    // early, full page.
    const int page = inner.value(u"PAGE_NO"_s).toString().toInt();
    // Example: totalPages 3 and lastPageCount 12 give 30, 30 and 12 items for pages 1 to 3, and
    // none for page 4 or later.
    const int count = page < totalPages ? 30 : (page == totalPages ? lastPageCount : 0);
    QJsonArray data;
    for (int i = 0; i < count; ++i)
        data.append(QJsonObject{{u"oss_img_path"_s, base + u"pic/p"_s + QString::number(page) + u'_' +
                                                        QString::number(i) + u".png"_s}});
    // total_count is always totalPages times 30, even when the last page is shorter.
    const QJsonObject o{{u"result"_s, u"SUCESS"_s},
                        {u"total_page"_s, QString::number(totalPages)},
                        {u"total_count"_s, totalPages * 30},
                        {u"data"_s, data}};
    return {200, QJsonDocument(o).toJson(QJsonDocument::Compact)};
}

void CloudStandIn::serve(QTcpSocket* s) {
    // A request can arrive over several reads. The bytes so far are kept on the socket as a
    // property, and the call returns until the whole request is there.
    QByteArray buf = s->property("buf").toByteArray() + s->readAll();
    s->setProperty("buf", buf);
    const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray head = buf.left(headerEnd);
    qsizetype length = 0;
    // Splitting on newline leaves each carriage return in place, and trimmed removes it. 15 is the
    // length of the header name with its colon.
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // Example: headers ending at index 100 with Content-Length 50 need 154 bytes, counting the
    // four of the blank line.
    if (buf.size() < headerEnd + 4 + length)
        return;
    const QByteArray body = buf.mid(headerEnd + 4, length);
    const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
    const QByteArray method = requestLine.value(0);
    const QString path = QString::fromLatin1(requestLine.value(1));

    Reply reply;
    QByteArray type = "application/json";
    if (method == "POST" && path == u"/zmCommonApi.asq"_s) {
        // The raw body is recorded before any check, so a malformed envelope still shows up in
        // envelopes.
        envelopes << body;
        checkEnvelope(body);
        const QJsonObject env = QJsonDocument::fromJson(body).object();
        const QJsonObject inner =
            QJsonDocument::fromJson(QByteArray::fromBase64(env.value(u"JSON_STR"_s).toString().toLatin1()))
                .object();
        inners << inner;
        // Without a handler, page requests get a 404 status.
        reply = m_handler ? m_handler(inner) : Reply{404, "no handler"};
    } else if (method == "GET" && path.startsWith(u"/pic/"_s)) {
        pictureRequests << path;
        if (path.startsWith(u"/pic/slow"_s))
            return; // left pending on purpose
        if (path == u"/pic/bad"_s) {
            reply = {200, "this is not a picture"};
        } else if (path == u"/pic/missing"_s) {
            reply = {404, "<html>not found</html>"};
        } else {
            QImage img(24, 24, QImage::Format_RGB32);
            img.fill(QColor(0, 160, 80));
            QBuffer b(&reply.body);
            b.open(QIODevice::WriteOnly);
            img.save(&b, "PNG");
        }
        // Every picture path is labelled image/png, the bad and missing ones included.
        type = "image/png";
    } else {
        reply = {404, "unknown"};
    }
    // The reason phrase is fixed. Connection close together with disconnectFromHost means each
    // connection carries exactly one request.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                     "\r\nConnection: close\r\n\r\n" + reply.body;
    s->write(out);
    s->disconnectFromHost();
}

void CloudStandIn::checkEnvelope(const QByteArray& body) {
    // Members in this order, compact, every value a string; only printable ASCII on the wire.
    static const QRegularExpression form(
        u"^\\{\"PHONE_NO\":\"[^\"]*\",\"USER_ID\":\"[^\"]*\",\"JSON_STR\":\"[A-Za-z0-9+\\\\/=]*\","
        "\"METHOD_NAME\":\"CLOUD_IMG_MANGER\",\"T_FROM\":\"\\\\u7535\\\\u8111\\\\u7AEF\","
        "\"POST_TIME\":\"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\"\\}$"_s);
    const QString text = QString::fromLatin1(body);
    if (!form.match(text).hasMatch())
        envelopeProblems << u"form: "_s + text;
    // Each offending byte adds its own entry.
    for (char c : body)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 127)
            envelopeProblems << u"raw byte outside ASCII"_s;
    // Slashes of the Base64 text travel escaped.
    const qsizetype j = text.indexOf(u"\"JSON_STR\":\""_s);
    // 12 is the length of the member name with its quotes, colon and opening quote. The value runs
    // to the next quote.
    const QString b64 = text.mid(j + 12, text.indexOf(u'"', j + 12) - j - 12);
    // Example: ab\/cd loses its escaped pair and passes, while ab/cd still holds a slash and is
    // reported.
    if (QString(b64).remove(u"\\/"_s).contains(u'/'))
        envelopeProblems << u"unescaped slash"_s;
}
