/*
 * Tests how the service started by ServiceRig lets connections in: one client at a time, a hello
 * line first, a token when one is set, and which token files are accepted. The helpers open their
 * own TCP connections to the rig's port. talk records only whether the service closed the
 * connection and what came back, while ask waits for one reply line. Each test first has the rig's
 * own client do something, so later checks can tell whether a refused connection's command ran.
 */
#include "ServiceRig.h"
#include "oculon/ServiceAccess.h"
#include "recognition/AiProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {

// Another client of the rig's service: writes the bytes and collects what comes back until the
// service closes the connection or the time is up.
struct Outcome {
    // Every byte read, including any that arrived just before the close.
    QByteArray replies;
    // True only if the socket reached UnconnectedState within msecs. A false value means the
    // service kept the connection open.
    bool closed = false;
};

Outcome talk(quint16 port, const QByteArray& bytes, int msecs = 15000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // Written as soon as the connection is made; the service may close it before this side has
    // even seen it made.
    s.write(bytes);
    Outcome o;
    // waitUntil polls the lambda, and reading inside it collects replies while the connection is
    // still open.
    o.closed = waitUntil(
        [&] {
            o.replies += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        msecs);
    // A last read after the wait picks up bytes buffered when the state changed.
    o.replies += s.readAll();
    return o;
}

// The first reply line to the bytes; an empty object when none came.
QJsonObject ask(quint16 port, const QByteArray& bytes) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // Unlike talk, ask writes only once connected. On a timeout it returns an empty object, which
    // makes resultOf empty and the test's comparison fail.
    if (!waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }, 15000))
        return {};
    s.write(bytes);
    s.flush();
    if (!waitUntil([&] { return s.canReadLine(); }, 10000))
        return {};
    // Only the first line is parsed; a line that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(s.readLine()).object();
}

QString resultOf(const QJsonObject& r) {
    // A missing or non-string "result" gives an empty string.
    return r.value(u"result"_s).toString();
}

} // namespace

TEST(OculonAccess, ASecondClientIsClosedWhileTheFirstGoesOn) {
    ServiceRig rig;
    rig.start();
    ASSERT_EQ(resultOf(rig.send(u"新增"_s, u"010001"_s, u"苹果"_s)), u"ok"_s);
    const quint16 port = rig.service().port();

    // The second client sends a proper hello and command, so being closed here comes only from the
    // first client still holding the service.
    const Outcome second =
        talk(port, AiProtocol::helloLine({}) + ServiceRig::command(u"删除"_s, u"010001"_s));
    EXPECT_TRUE(second.closed);
    EXPECT_EQ(second.replies, QByteArray());
    // The first is still answered, and nothing the second sent was done.
    const QJsonObject still = rig.send(u"查询"_s, u"010001"_s);
    EXPECT_EQ(resultOf(still), u"ok"_s);
    EXPECT_EQ(still.value(u"data2"_s).toString(), u"苹果"_s);

    // Once the first has gone the next is taken, even at once after the close, as the station
    // reconnects.
    rig.client().abort();
    const QJsonObject next =
        ask(port, AiProtocol::helloLine({}) + ServiceRig::command(u"查询"_s, u"010001"_s));
    EXPECT_EQ(resultOf(next), u"ok"_s);
}

TEST(OculonAccess, NothingIsDoneForAConnectionThatDoesNotBeginWithTheHello) {
    ServiceRig rig;
    rig.start();
    ASSERT_EQ(resultOf(rig.send(u"新增"_s, u"010001"_s, u"苹果"_s)), u"ok"_s);
    // Without this, every case below would be refused for the busy slot and prove nothing about
    // the hello.
    rig.client().abort(); // room for the connections below
    const quint16 port = rig.service().port();
    const QByteArray hello = AiProtocol::helloLine({});
    const QByteArray remove = ServiceRig::command(u"删除"_s, u"010001"_s);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        // What any web page may send to 127.0.0.1 without asking.
        {"a web page's POST", "POST / HTTP/1.1\r\nHost: 127.0.0.1:9999\r\nContent-Type: text/plain\r\n"
                              "Content-Length: 48\r\n\r\n" +
                                  remove},
        {"a header first", "Content-Type: text/plain\r\n" + hello + remove},
        {"a command before the hello", remove + hello + remove},
        {"an empty first line", "\n" + hello + remove},
        {"a hello of another version", R"({"HELLO":"oculon","VERSION":2})"
                                       "\n" +
                                           remove},
        {"a hello of another service", R"({"HELLO":"other","VERSION":1})"
                                       "\n" +
                                           remove},
        {"a first line without end", QByteArray(ServiceAccess::kMaxHello + 100, '{')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = talk(port, c.bytes);
        EXPECT_TRUE(o.closed);
        EXPECT_EQ(o.replies, QByteArray());
    }
    // The earlier data is still there, so no remove command in any case above was carried out.
    const QJsonObject kept = ask(port, hello + ServiceRig::command(u"查询"_s, u"010001"_s));
    EXPECT_EQ(resultOf(kept), u"ok"_s);
    EXPECT_EQ(kept.value(u"data2"_s).toString(), u"苹果"_s);
}

TEST(OculonAccess, WithATokenOnlyAHelloCarryingItIsTaken) {
    ServiceRig rig;
    // A space and quotes test that the token survives being carried inside the JSON hello.
    rig.setToken("s3cret \"token\"");
    rig.start();
    EXPECT_EQ(resultOf(rig.send(u"查询"_s)), u"ok"_s); // the rig's hello carries it
    rig.client().abort();
    const quint16 port = rig.service().port();
    // No token, a wrong one, and one that is a prefix of the right one must all be refused.
    for (const QByteArray& hello : {AiProtocol::helloLine({}), AiProtocol::helloLine("wrong"),
                                    AiProtocol::helloLine("s3cret \"token")}) {
        SCOPED_TRACE(hello.toStdString());
        const Outcome o = talk(port, hello + ServiceRig::command(u"查询"_s));
        EXPECT_TRUE(o.closed);
        EXPECT_EQ(o.replies, QByteArray());
    }
    EXPECT_EQ(resultOf(ask(port, AiProtocol::helloLine("s3cret \"token\"") + ServiceRig::command(u"查询"_s))),
              u"ok"_s);
}

TEST(OculonAccess, TokenFileIsTrustedOnlyWhenItIsTheOwnersAlone) {
    QTemporaryDir dir;
    QByteArray token = "left over";
    QString error;
    // A missing file is a success with no token, and any earlier value in token is cleared.
    ASSERT_TRUE(ServiceAccess::loadToken(dir.path(), &token, &error)); // no file: no token
    EXPECT_TRUE(token.isEmpty());

    const QString path = QDir(dir.path()).filePath(ServiceAccess::kTokenFile);
    const struct {
        mode_t mode;
        QByteArray contents;
        bool trusted;
    } cases[] = {
        {0600, "abc123\n", true},
        {0400, "abc123", true},
        {0640, "abc123", false},
        {0604, "abc123", false},
        {0620, "abc123", false},
        {0600, " \n", false},
        {0600, QByteArray(ServiceAccess::kMaxToken + 1, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.mode, 8).toStdString() + " " + c.contents.left(10).toStdString());
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.contents);
        f.close();
        // The mode is set after writing, since the mode the file was created with depends on the
        // umask.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        error.clear();
        // Each refusal must come with an error message.
        EXPECT_EQ(ServiceAccess::loadToken(dir.path(), &token, &error), c.trusted);
        if (c.trusted)
            EXPECT_EQ(token, "abc123");
        else
            EXPECT_FALSE(error.isEmpty());
    }
}
