/*
 * Runs the service as a separate program in a temporary folder of its own and checks it from
 * outside over a loopback socket. The first test repeatedly starts the program, floods it with
 * recognise-and-learn pairs and kills it with SIGKILL once enough learns are acknowledged. After
 * each restart, the total example count must be at least what was acknowledged before. The second
 * test checks that a bad port (on the command line or in the settings) or a token file readable by
 * others makes the program exit with an error naming the problem.
 */
#include "ServiceRig.h"
#include "recognition/AiProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

quint16 freePort() {
    // Port 0 lets the OS choose an unused port. The probe closes when it goes out of scope,
    // leaving the number free for the child to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The service program in a folder of its own, with a replay camera and a snapshot after every
// few records, so that a kill lands in the middle of saves.
class Program {
public:
    Program() {
        QDir(m_dir.path()).mkpath(u"replay"_s);
        cv::imwrite(m_dir.filePath(u"replay/pan.png"_s).toStdString(), scenes().emptyPan());
        QFile ini(m_dir.filePath(u"oculon.ini"_s));
        ini.open(QIODevice::WriteOnly);
        // The replay source reads the folder replay/ at 50 frames a second. `compact_every` sets
        // how often a snapshot is written.
        ini.write("[camera]\nsource=replay:replay\nreplay_fps=50\n[learning]\ncompact_every=3\n");
    }
    ~Program() { kill(); }

    bool start() {
        // Each start takes a fresh port, since the killed process's port may not be free again at
        // once.
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QString::fromUtf8(OCULON_SERVICE_PROGRAM),
                        {u"--folder"_s, m_dir.path(), u"--port"_s, QString::number(m_port)});
        if (!m_process.waitForStarted(5000))
            return false;
        return testsupport::waitUntil(
            [&] {
                // Aborting clears a failed earlier attempt, so every try begins from an
                // unconnected socket.
                m_socket.abort();
                m_socket.connectToHost(u"127.0.0.1"_s, m_port);
                // The hello goes with an empty token; the loop ends only once it is written.
                return m_socket.waitForConnected(100) && m_socket.write(AiProtocol::helloLine({})) > 0;
            },
            5000);
    }
    void kill() {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
        // Any replies still unread from the killed process are thrown away with the socket.
        m_socket.abort();
    }
    void show(const cv::Mat& view) {
        // Through a rename, as the pictures of a camera replay should be replaced.
        const QString tmp = m_dir.filePath(u"next.png"_s);
        cv::imwrite(tmp.toStdString(), view);
        // QFile::rename fails when the target exists, so the old picture is removed first.
        QFile::remove(m_dir.filePath(u"replay/pan.png"_s));
        QFile::rename(tmp, m_dir.filePath(u"replay/pan.png"_s));
    }
    QTcpSocket& socket() { return m_socket; }
    QJsonObject nextReply(int msecs = 5000) {
        // On timeout, and for a line that is not a JSON object, the reply is an empty object.
        if (!testsupport::waitUntil([&] { return m_socket.canReadLine(); }, msecs))
            return {};
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QTcpSocket m_socket;
    quint16 m_port = 0;
};

} // namespace

TEST(OculonProgram, LearningAcknowledgedBeforeAKillMinusNineIsKept) {
    Program program;
    int acknowledged = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(program.start());
        // Whatever was acknowledged before the kill is there.
        program.socket().write(ServiceRig::command(u"查询"_s));
        const QJsonObject list = program.nextReply();
        int examples = 0;
        for (const QJsonValue& v : list.value(u"products"_s).toArray())
            examples += v[u"examples"_s].toInt();
        // Learns sent but not yet acknowledged may also have been saved, so the count can exceed
        // what was acknowledged but never fall below it.
        EXPECT_GE(examples, acknowledged);
        // The new baseline is what survived, so a later round is measured against the saved count,
        // not just the acknowledged one.
        acknowledged = examples;

        // The first frame is the empty pan: wait for a recognition on it, then put goods on.
        program.socket().write(ServiceRig::command(u"识别"_s));
        ASSERT_FALSE(program.nextReply().isEmpty());
        program.show(scenes().scene(round, 0));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                program.socket().write(ServiceRig::command(u"识别"_s));
                // Each poll sends one 识别 and reads its one reply. An empty `data2` means the goods
                // are now seen.
                return program.nextReply().value(u"data2"_s).toString().isEmpty();
            },
            5000));
        // Many 识别 + 识别学习 pairs sent at once; the kill comes while they are being saved.
        for (int i = 0; i < 30; ++i) {
            program.socket().write(ServiceRig::command(u"识别"_s));
            program.socket().write(ServiceRig::command(u"识别学习"_s, u"P%1"_s.arg(i % 4), u"商品"_s));
        }
        program.socket().flush();
        int learnedNow = 0;
        // Rounds wait for 8, 12 and then 16 acknowledged learns before the kill, so each kill
        // comes later in the stream.
        while (learnedNow < 8 + 4 * round) {
            const QJsonObject r = program.nextReply();
            ASSERT_FALSE(r.isEmpty()) << "the service stopped answering";
            if (r.value(u"result"_s).toString() != u"ok"_s)
                std::fprintf(stderr, "%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
            // Only successful replies whose `cmd` is 22 count as acknowledged learns; every other
            // reply is just read past.
            if (r.value(u"cmd"_s).toString() == u"22"_s && r.value(u"result"_s).toString() == u"ok"_s)
                ++learnedNow;
        }
        program.kill();
        acknowledged += learnedNow;
    }
    ASSERT_TRUE(program.start());
    program.socket().write(ServiceRig::command(u"查询"_s));
    int examples = 0;
    for (const QJsonValue& v : program.nextReply().value(u"products"_s).toArray())
        examples += v[u"examples"_s].toInt();
    EXPECT_GE(examples, acknowledged);
    program.socket().write(ServiceRig::command(u"识别"_s));
    EXPECT_EQ(program.nextReply().value(u"result"_s).toString(), u"ok"_s);
}

TEST(OculonProgram, RefusesToStartOnABadPortOrAnOpenTokenFile) {
    QTemporaryDir dir;
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(QString::fromUtf8(OCULON_SERVICE_PROGRAM), QStringList{u"--folder"_s, dir.path()} + args);
        EXPECT_TRUE(p.waitForFinished(10000));
        // A crash is mapped to -1, so the exit code alone cannot tell a crash from a refusal; the
        // message check does.
        return std::pair{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                         QString::fromLocal8Bit(p.readAllStandardError())};
    };
    // Covers zero, out-of-range, negative, non-numeric, trailing-garbage and empty values.
    for (const char* port : {"0", "70000", "65536", "-1", "abc", "99x", ""}) {
        SCOPED_TRACE(port);
        const auto [code, message] = run({u"--port"_s, QString::fromLatin1(port)});
        EXPECT_NE(code, 0);
        EXPECT_TRUE(message.contains(u"not a port number"_s)) << message.toStdString();
    }
    {
        SCOPED_TRACE("in the settings");
        QFile ini(QDir(dir.path()).filePath(u"oculon.ini"_s));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[service]\nport=70000\n");
        ini.close();
        // With no `--port` given, the bad port must come from the settings file, and the message
        // must name its key.
        const auto [code, message] = run({});
        EXPECT_NE(code, 0);
        EXPECT_TRUE(message.contains(u"service/port"_s)) << message.toStdString();
    }
    {
        SCOPED_TRACE("a token file others may read");
        QFile token(QDir(dir.path()).filePath(u"oculon.token"_s));
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("abc\n");
        token.close();
        // Mode 0644: readable by group and others.
        ASSERT_TRUE(
            token.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        // A valid free port is passed so that only the token file can be the reason for refusing.
        const auto [code, message] = run({u"--port"_s, QString::number(freePort())});
        EXPECT_NE(code, 0);
        EXPECT_TRUE(message.contains(u"0600"_s)) << message.toStdString();
    }
}
