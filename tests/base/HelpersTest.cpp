/*
 * Exercises the small helpers from the base headers: string slicing, a zone-position lookup, URL
 * checks, picture type detection, process lookup and two HTTP calls. The HTTP tests run
 * OneShotHttp on its own thread and wait on its semaphore until it has bound a loopback port. They
 * then make the call and join the thread before reading the request it captured. TempStation gives
 * each test a scratch root for the files it writes.
 */
#include "base/Http.h"
#include "base/PictureType.h"
#include "base/Processes.h"
#include "base/TextHelpers.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using testsupport::TempStation;

TEST(Helpers, CopyStrAndMidStr) {
    // Start positions count from 1: in "0v0001" the fourth character starts "001", and a length
    // past the end just stops there. Start 0 acts like 1, and a start past the end or a zero
    // length gives an empty string.
    EXPECT_EQ(fCopyStr(u"0v0001"_s, 4, 4), u"001"_s);
    EXPECT_EQ(fCopyStr(u"abc"_s, 0, 2), u"ab"_s);
    EXPECT_EQ(fCopyStr(u"abc"_s, 4, 2), QString());
    EXPECT_EQ(fCopyStr(u"abc"_s, 2, 0), QString());
    // The result is the text between the two markers. With no end marker it is empty; with no
    // start marker it runs from the beginning up to the end marker.
    EXPECT_EQ(fGetMidStr(u"xB1601C"_s, u"B"_s, u"C"_s), u"1601"_s);
    EXPECT_EQ(fGetMidStr(u"xB1601"_s, u"B"_s, u"C"_s), QString());
    EXPECT_EQ(fGetMidStr(u"x1601C"_s, u"B"_s, u"C"_s), u"x1601"_s);
}

TEST(Helpers, ZonePositionCodes) {
    // The four digits are read as zone 16 and position 01.
    EXPECT_EQ(fQwmToStr(1601), u"啊"_s);
}

TEST(Helpers, UrlTest) {
    // Only the http and https schemes pass, in any letter case, and the text must begin with them.
    EXPECT_TRUE(fIsUrl(u"HTTPS://x"_s));
    EXPECT_TRUE(fIsUrl(u"http://x"_s));
    EXPECT_FALSE(fIsUrl(u" http://x"_s));
    EXPECT_FALSE(fIsUrl(u"ftp://x"_s));
}

TEST(Helpers, PictureTypeByLeadingBytes) {
    TempStation st(false);
    auto make = [&](const char* name, const QByteArray& bytes) {
        QFile f(st.root() + QString::fromLatin1(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // The leading bytes decide the type, not the file name. A header the helper does not list
    // gives "NONE", an empty file gives "ERRO", and a one-byte file or a missing file throws.
    EXPECT_EQ(fGetPicType(make("a.png", QByteArray::fromHex("89504E470D0A"))), u"PNG"_s);
    EXPECT_EQ(fGetPicType(make("a.jpg", QByteArray::fromHex("FFD8FFE0"))), u"JPG"_s);
    EXPECT_EQ(fGetPicType(make("a.tif", QByteArray::fromHex("4D4D002A"))), u"NONE"_s);
    EXPECT_EQ(fGetPicType(make("a.txt", "abc")), u"NONE"_s);
    EXPECT_EQ(fGetPicType(make("empty", QByteArray())), u"ERRO"_s);
    EXPECT_THROW(fGetPicType(make("one", "B")), std::runtime_error);
    EXPECT_THROW(fGetPicType(st.root() + u"missing"_s), std::runtime_error);
}

TEST(Helpers, FindProcessIgnoresCaseAndExe) {
    TempStation st(false);
    // A process whose program file is named in capitals.
    const QString exe = st.root() + u"OCULON.EXE"_s;
    // A copy of sleep under a capitalized .EXE name, run for five seconds, gives a live process
    // whose name differs from the queries only in case and suffix.
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, exe));
    QProcess p;
    p.start(exe, {u"5"_s});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(fFindProcess(u"oculon.exe"_s));
    EXPECT_TRUE(fFindProcess(u"oculon"_s));
    EXPECT_FALSE(fFindProcess(u"no-such-program-here.exe"_s));
    // Killed and reaped so that the copy does not outlive the test.
    p.kill();
    p.waitForFinished();
}

namespace {
// A tiny HTTP server on loopback that answers every request with one fixed response.
class OneShotHttp : public QThread {
public:
    explicit OneShotHttp(QByteArray response) : m_response(std::move(response)) {}
    quint16 port = 0;
    QByteArray request;
    // Port 0 lets the system pick a free port. m_ready is released only after port is set, so
    // waitReady lets the test read port without racing the thread.
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        m_ready.release();
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket* s = server.nextPendingConnection();
        // Reads until the blank line that ends the headers, then, if a Content-Length header is
        // present, until the body holds that many bytes. 16 is the length of "Content-Length: ",
        // and each wait gives up after five seconds.
        while (!request.contains("\r\n\r\n") && s->waitForReadyRead(5000))
            request += s->readAll();
        const int cl = request.indexOf("Content-Length: ");
        if (cl >= 0) {
            const int len = request.mid(cl + 16, request.indexOf("\r\n", cl) - cl - 16).toInt();
            while (request.size() - request.indexOf("\r\n\r\n") - 4 < len && s->waitForReadyRead(5000))
                request += s->readAll();
        }
        // The fixed response goes out whatever was asked, and the socket then closes so the client
        // sees the end of the answer.
        s->write(m_response);
        s->waitForBytesWritten(5000);
        s->disconnectFromHost();
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(2000);
    }
    void waitReady() { m_ready.acquire(); }

private:
    QByteArray m_response;
    QSemaphore m_ready;
};
} // namespace

TEST(Helpers, HttpPostGivesBodyOn200AndTheCodeOtherwise) {
    {
        // The 13 body bytes are two blanks plus the JSON, in which 甲 takes three bytes in UTF-8.
        // The expected response has no blanks.
        OneShotHttp srv("HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\n  {\"a\":\"甲\"}");
        srv.start();
        srv.waitReady();
        QString response;
        EXPECT_TRUE(fHttpPost(u"http://127.0.0.1:%1/x"_s.arg(srv.port), u"请求"_s, response));
        EXPECT_EQ(response, u"{\"a\":\"甲\"}"_s);
        // Joined before request is read, since the server thread fills it.
        srv.wait();
        EXPECT_TRUE(srv.request.endsWith(u"请求"_s.toUtf8()));
    }
    {
        OneShotHttp srv(
            "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfail");
        srv.start();
        srv.waitReady();
        QString response;
        EXPECT_FALSE(fHttpPost(u"http://127.0.0.1:%1/x"_s.arg(srv.port), u"{}"_s, response));
        // On a non-200 answer, the response holds the status code as text.
        EXPECT_EQ(response, u"500"_s);
        srv.wait();
    }
    QString response;
    // Nothing is expected to listen on loopback port 1, and the failed call still leaves a
    // non-empty text in response.
    EXPECT_FALSE(fHttpPost(u"http://127.0.0.1:1/x"_s, u"{}"_s, response));
    EXPECT_FALSE(response.isEmpty());
}

TEST(Helpers, HttpGetFileWritesTheBodyOfAnyAnswer) {
    TempStation st(false);
    OneShotHttp srv("HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmissing");
    srv.start();
    srv.waitReady();
    QString status;
    const QString file = st.root() + u"pic.png"_s;
    pHttpGetFile(u"http://127.0.0.1:%1/p.png"_s.arg(srv.port), file, status);
    srv.wait();
    // A 404 still reports "sucess", and its body is written to the file.
    EXPECT_EQ(status, u"sucess"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("missing"));
    pHttpGetFile(u"http://127.0.0.1:1/p.png"_s, file, status);
    EXPECT_NE(status, u"sucess"_s);
}
