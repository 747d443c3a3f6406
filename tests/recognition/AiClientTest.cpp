/*
 * Drives the recognition client against a local fake service. Each command becomes one JSON line
 * on a single connection that opens with a hello line, and a token file next to the service
 * program is added to that hello. Refused, never-accepted and restarted connections are checked
 * for quick errors and reconnects. A second part feeds reply lines to the poller and checks which
 * data3 values reach the reply sink, and in what order. Each test runs in a temporary station with
 * recognition switched on, and problems meant for the clerk are collected from the serviceProblem
 * signal.
 */
#include "FakeService.h"
#include "base/StationSettings.h"

#include "base/uGlobal.h"
#include "recognition/AiClient.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::TempStation;

namespace {

// The exact line a recognise command sends, used to compare with what the service received.
const QByteArray kRecognise = R"({"PID":"DIZOVIDORU","CMD":"21"})"
                              "\n";

class AiClientTest : public ::testing::Test {
protected:
    // Recognition must be switched on in the settings before any command. Several tests switch it
    // off to check the disconnect path.
    void SetUp() override {
        setSetting(u"AI_YN"_s, u"Y"_s);
        // The test program itself stands for the running service: it is in the process list.
        client.setServiceProgram(QCoreApplication::applicationFilePath());
        // Points the client at the fake service's port on loopback.
        client.setServiceAddress(u"127.0.0.1"_s, service.port());
        QObject::connect(&client, &AiClient::serviceProblem, [this](const QString& text) { told << text; });
    }

    // Returns a fresh path in the station's service folder whose random file name no running
    // process has, so the client never finds it running.
    QString uniqueProgram() const {
        QDir().mkpath(station.kavrix() + u"oculon"_s);
        return station.kavrix() + u"oculon/ocu-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
    }

    // Declared before the client so the station exists when the client is built. The client reads
    // the station's folder at construction, as the place test below shows.
    TempStation station;
    QStringList told; // what the client has for the clerk, in order
    FakeService service;
    AiClient client;
};

// The word is trimmed before use and recorded as the latest word. Both commands share one
// connection.
TEST_F(AiClientTest, CommandsGoOutAsLinesOnOneConnection) {
    EXPECT_EQ(client.idTcpAI()->objectName(), u"idTcpAI"_s);
    EXPECT_EQ(client.fSendAi(u" 识别 "_s, {}, {}, {}), QString());
    EXPECT_EQ(client.pvAiOper(), u"识别"_s);
    EXPECT_EQ(service.received(kRecognise.size()), kRecognise);

    // The learn command carries the second and third arguments as DATA1 and DATA2, with quotes
    // escaped. The fourth argument is not sent.
    EXPECT_EQ(client.fSendAi(u"识别学习"_s, u"010001"_s, u"苹果 \"大\""_s, u"ignored"_s), QString());
    const QByteArray learn =
        uR"({"PID":"DIZOVIDORU","CMD":"22","DATA1":"010001","DATA2":"苹果 \"大\""})"_s.toUtf8() + '\n';
    EXPECT_EQ(service.received(learn.size()), learn);
    EXPECT_EQ(client.pvAiOper(), u"识别学习"_s);

    EXPECT_EQ(service.connections(), 1);
    EXPECT_TRUE(told.isEmpty());
}

// The hello is the first line on every connection. After the service restarts on the same port,
// the second hello includes the token from the file beside the program, with its trailing line
// feed dropped and its quote escaped.
TEST_F(AiClientTest, EveryConnectionBeginsWithTheHelloCarryingTheTokenIfAny) {
    ASSERT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    EXPECT_EQ(service.received(kRecognise.size()), kRecognise);
    EXPECT_EQ(service.firstLine(), R"({"HELLO":"oculon","VERSION":1})"
                                   "\n");

    // A token file in the service's folder (the process is known by its file name alone).
    QTemporaryDir folder;
    // Only the file name has to match a running process. A program path in the temporary folder
    // therefore still counts as running, while the token is read from that folder.
    client.setServiceProgram(folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    QFile token(folder.filePath(u"oculon.token"_s));
    ASSERT_TRUE(token.open(QIODevice::WriteOnly));
    token.write("t0k\"en\n");
    token.close();
    const quint16 port = service.port();
    // Stopping and listening again on the same port forces a new connection, whose first line is
    // then read.
    service.stop();
    ASSERT_TRUE(service.listen(port));
    ASSERT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    EXPECT_EQ(service.received(kRecognise.size()), kRecognise);
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(service.firstLine(), R"({"HELLO":"oculon","VERSION":1,"TOKEN":"t0k\"en"})"
                                   "\n");
}

// A blank word returns the error at once and leaves the latest word empty. No connection is
// attempted, which the short wait gives the service time to show.
TEST_F(AiClientTest, EmptyWordIsRefusedWithoutConnecting) {
    EXPECT_EQ(client.fSendAi(u"  "_s, u"x"_s, {}, {}), u"操作类型不能为空"_s);
    EXPECT_EQ(client.pvAiOper(), QString());
    EXPECT_EQ(client.idTcpAI()->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(50);
    EXPECT_EQ(service.connections(), 0);
}

// An unknown word is still recorded and connects, but no byte goes out within 200 ms.
TEST_F(AiClientTest, UnknownWordConnectsButSendsNothing) {
    EXPECT_EQ(client.fSendAi(u"识别x"_s, {}, {}, {}), u"操作类型不正确"_s);
    EXPECT_EQ(client.pvAiOper(), u"识别x"_s);
    EXPECT_EQ(client.idTcpAI()->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(service.connections(), 1);
    EXPECT_EQ(service.received(1, 200), QByteArray());
}

// A refused connect returns an error other than the disconnected message and tells the clerk
// nothing. The socket is left unconnected, so the next call connects again.
TEST_F(AiClientTest, RefusedConnectGivesTheErrorAndTheNextCallTriesAgain) {
    const quint16 port = service.port();
    service.stop();
    const QString result = client.fSendAi(u"识别"_s, {}, {}, {});
    EXPECT_FALSE(result.isEmpty());
    EXPECT_NE(result, u"服务已断开"_s);
    EXPECT_EQ(client.idTcpAI()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(told.isEmpty());

    ASSERT_TRUE(service.listen(port));
    EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    EXPECT_EQ(service.received(kRecognise.size()), kRecognise);
}

// A service that listens but does not accept: its queue of finished handshakes is full, so a
// further connect is neither accepted nor refused.
class NeverAccepting {
public:
    // Binds to loopback on a free port with a zero backlog, reads the port back, and fills the
    // queue with one connection of its own that is never accepted. Any failing step leaves ready
    // false.
    NeverAccepting() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname and connect reuse len, which stays the size of an IPv4 address.
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        m_filled = ::connect(m_filler, reinterpret_cast<sockaddr*>(&a), len) == 0;
    }
    ~NeverAccepting() {
        // Closes only the descriptors that were opened; -1 marks one that never was.
        for (int fd : {m_filler, m_listener})
            if (fd >= 0)
                ::close(fd);
    }
    bool ready() const { return m_filled; }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    bool m_filled = false;
    quint16 m_port = 0;
};

// Both commands must fail quickly and leave the socket unconnected. The 500 ms limit over two
// calls bounds each connect attempt.
TEST_F(AiClientTest, ServiceThatNeverAcceptsDoesNotHoldTheScreen) {
    NeverAccepting hostile;
    ASSERT_TRUE(hostile.ready());
    client.setServiceAddress(u"127.0.0.1"_s, hostile.port());
    QElapsedTimer held;
    held.start();
    EXPECT_FALSE(client.fSendAi(u"识别"_s, {}, {}, {}).isEmpty());
    EXPECT_EQ(client.idTcpAI()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(client.fSendAi(u"识别学习"_s, u"010001"_s, u"苹果"_s, {}).isEmpty());
    // Before, each command held the UI thread for two seconds.
    EXPECT_LT(held.elapsed(), 500);
    EXPECT_TRUE(told.isEmpty());

    // Once the service accepts again, the next command goes out.
    client.setServiceAddress(u"127.0.0.1"_s, service.port());
    EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    EXPECT_EQ(service.received(kRecognise.size()), kRecognise);
}

TEST_F(AiClientTest, ServiceRestartIsNoticedBeforeTheNextWrite) {
    const quint16 port = service.port();
    ASSERT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    ASSERT_EQ(service.received(kRecognise.size()), kRecognise);
    // A new listener on the same port leaves the old connection dead, and no event has told the
    // client yet.
    service.stop();
    ASSERT_TRUE(service.listen(port));

    // No event loop in between: the command itself sees that the old connection is gone.
    EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    // A second connection shows that the command reconnected instead of writing into the dead
    // socket.
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(service.received(kRecognise.size()), kRecognise);
}

// With recognition off, pStartAiServer refuses and drops the connection without telling the clerk.
// Only the next command reports the disconnect, and it still records its word. A lower-case y
// switches recognition back on.
TEST_F(AiClientTest, RecognitionSwitchedOffDropsTheConnection) {
    ASSERT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    setSetting(u"AI_YN"_s, u"N"_s);
    EXPECT_FALSE(client.pStartAiServer(true));
    EXPECT_EQ(client.idTcpAI()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(told.isEmpty());

    EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), u"服务已断开"_s);
    EXPECT_EQ(told, QStringList{u"服务已断开"_s});
    EXPECT_EQ(client.pvAiOper(), u"识别"_s);

    setSetting(u"AI_YN"_s, u"y"_s);
    EXPECT_TRUE(client.pStartAiServer(true));
}

// A pid of 0 shows the client found a process by its file name and started none.
TEST_F(AiClientTest, ServiceRunningFromAnotherFolderCounts) {
    // Nothing lies at this path, but a process of that file name runs (this test program).
    client.setServiceProgram(station.kavrix() + u"oculon/"_s +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_TRUE(client.pStartAiServer(true));
    EXPECT_EQ(client.lastStartedPid(), 0);
    EXPECT_TRUE(told.isEmpty());
}

// A missing program is told on the start call. A later command tells it again before the
// disconnect message and never connects.
TEST_F(AiClientTest, MissingProgramIsToldAtEveryCall) {
    client.setServiceProgram(uniqueProgram());
    EXPECT_FALSE(client.pStartAiServer(true));
    EXPECT_EQ(told, QStringList{u"AI 文件不存在"_s});

    told.clear();
    EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), u"服务已断开"_s);
    EXPECT_EQ(told, (QStringList{u"AI 文件不存在"_s, u"服务已断开"_s}));
    QTest::qWait(50);
    EXPECT_EQ(service.connections(), 0);
}

// An executable file that is not a real program does not start and tells the clerk nothing at
// start. The later command reports only the disconnect.
TEST_F(AiClientTest, FileThatIsNotAProgramDoesNotCountAsRunning) {
    const QString program = uniqueProgram();
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x7F"
                       "ELF but not really"));
    f.close();
    ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    client.setServiceProgram(program);

    EXPECT_FALSE(client.pStartAiServer(true));
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(client.lastStartedPid(), 0);

    EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), u"服务已断开"_s);
    EXPECT_EQ(told, QStringList{u"服务已断开"_s});
}

// With no program set, the client uses the service program inside the station's own folder,
// creates that folder, and does not poll.
TEST(AiServicePlace, StationUsesItsOwnFolder) {
    TempStation station;
    AiClient client;
    EXPECT_EQ(client.serviceProgram(), station.kavrix() + u"oculon/oculon"_s);
    EXPECT_TRUE(QFileInfo(station.kavrix() + u"oculon"_s).isDir());
    EXPECT_FALSE(client.isPolling());
}

// --- the reply poller ---------------------------------------------------------------------------

class AiPollerTest : public AiClientTest {
protected:
    // Every poller test starts with one recognise command sent and received, so the connection is
    // open and the latest word is set.
    void SetUp() override {
        AiClientTest::SetUp();
        client.setReplySink([this](const QString& data3) { shown << data3; });
        ASSERT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
        ASSERT_EQ(service.received(kRecognise.size()), kRecognise);
    }
    QStringList shown;
};

// A case holds the raw bytes the service sends and, after each call of pDoAiReply, the full list
// handed over so far.
struct PassCase {
    const char* name;
    QByteArray replies;
    QList<QStringList> shownAfterPass; // what has been handed over after pass 1, 2, ...
};

class ReplyPasses : public AiPollerTest, public ::testing::WithParamInterface<PassCase> {};

// Sends all replies at once, then compares the growing sink list after each pass.
TEST_P(ReplyPasses, HandOverData3) {
    const PassCase& c = GetParam();
    service.send(c.replies);
    for (const QStringList& expected : c.shownAfterPass) {
        client.pDoAiReply();
        EXPECT_EQ(shown, expected);
    }
}

// data3 is handed over as compact JSON text, whether the service sent an array or a string that
// holds one.
const QString kOne = uR"([{"code":"010001"}])"_s;
const QString kTwo = uR"([{"code":"010002"}])"_s;

// Several lines in one pass keep their order, and blank lines and carriage returns are skipped. A
// line that is not JSON ends the pass, and the next line waits for the following pass. Lines
// without data3, or with a blank one, hand over nothing. Array items go on unchecked, and a data3
// that is not an array goes on as its text.
INSTANTIATE_TEST_SUITE_P(Lines, ReplyPasses,
                         ::testing::Values(PassCase{"twoRepliesInOnePassInOrder",
                                                    R"({"data3":[{"code":"010001"}]})"
                                                    "\n"
                                                    R"({"data3":[{"code":"010002"}]})"
                                                    "\n",
                                                    {{kOne, kTwo}}},
                                           PassCase{"arrayOrStringHoldingItGiveTheSameList",
                                                    R"({"data3":[{"code":"010001"}]})"
                                                    "\n"
                                                    R"({"data3":"[{\"code\":\"010001\"}]"})"
                                                    "\n",
                                                    {{kOne, kOne}}},
                                           PassCase{"emptyLinesAndCrSkipped",
                                                    "\r\n\n"
                                                    R"({"data3":[{"code":"010001"}]})"
                                                    "\r\n",
                                                    {{kOne}}},
                                           PassCase{"notJsonEndsThePassNextOneShownLater",
                                                    "not json\n"
                                                    R"({"data3":[{"code":"010001"}]})"
                                                    "\n",
                                                    {{}, {kOne}}},
                                           PassCase{"withoutData3OrEmptyNothingChanges",
                                                    R"({"data1":"x"})"
                                                    "\n"
                                                    R"({"data3":"  "})"
                                                    "\n"
                                                    R"({"data3":[{"code":"010002"}]})"
                                                    "\n",
                                                    {{kTwo}}},
                                           PassCase{"objectsWithoutCodeAndNumberCodesAreHandedOn",
                                                    R"({"data3":[{"name":"x"},{"code":10001}]})"
                                                    "\n",
                                                    {{uR"([{"name":"x"},{"code":10001}])"_s}}},
                                           PassCase{"data3NotAnArrayIsHandedOnAsText",
                                                    R"({"data3":12})"
                                                    "\n",
                                                    {{u"12"_s}}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A line without its line feed is kept across passes and handed over once it is complete.
TEST_F(AiPollerTest, PartialLineWaitsForLaterPasses) {
    service.send(R"({"data3":[{"co)");
    client.pDoAiReply();
    client.pDoAiReply();
    EXPECT_TRUE(shown.isEmpty());
    service.send(R"(de":"010001"}]})"
                 "\n");
    client.pDoAiReply();
    EXPECT_EQ(shown, QStringList{kOne});
}

// A line longer than the reply limit is discarded up to its line feed, and reading then resumes.
// Passes repeat because such a large send arrives in pieces.
TEST_F(AiPollerTest, HugeLineIsDroppedAndTheNextReplyStillArrives) {
    // Two and a half MiB without a line feed, then a good reply.
    service.send(QByteArray(5 * AiProtocol::kMaxReplyLine / 2, 'x') + '\n' +
                 R"({"data3":[{"code":"010001"}]})"
                 "\n");
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            client.pDoAiReply();
            return !shown.isEmpty();
        },
        3000));
    EXPECT_EQ(shown, QStringList{kOne});
}

// Replies read while there is no sink, or while the latest word is the learn word, are held rather
// than lost. Once a recognise command is sent again, the next pass hands both over in arrival
// order.
TEST_F(AiPollerTest, RepliesWaitUntilTheLatestWordReadsAgain) {
    service.send(R"({"data3":[{"code":"010001"}]})"
                 "\n");
    client.setReplySink(nullptr); // no sales screen yet
    client.pDoAiReply();
    client.setReplySink([this](const QString& data3) { shown << data3; });

    ASSERT_EQ(client.fSendAi(u"识别学习"_s, u"010009"_s, u"梨"_s, {}), QString());
    client.pDoAiReply();
    service.send(R"({"data3":[{"code":"010002"}]})"
                 "\n");
    client.pDoAiReply();
    EXPECT_TRUE(shown.isEmpty());

    ASSERT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    client.pDoAiReply();
    EXPECT_EQ(shown, (QStringList{kOne, kTwo}));
}

// Data received before the peer closed stays readable, so the pass still hands it over. The next
// command then opens a second connection.
TEST_F(AiPollerTest, ServiceThatAnswersAndClosesIsStillHeard) {
    service.send(R"({"data3":[{"code":"010001"}]})"
                 "\n");
    service.peer()->disconnectFromHost();
    // The station's event loop notices the close before the next pass comes.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return client.idTcpAI()->state() == QAbstractSocket::UnconnectedState; }, 3000));
    client.pDoAiReply();
    EXPECT_EQ(shown, QStringList{kOne});

    EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(service.received(kRecognise.size()), kRecognise);
}

// Twenty passes with nothing sent hand over nothing and keep the connection open.
TEST_F(AiPollerTest, SilentServiceLeavesPassesEmpty) {
    for (int i = 0; i < 20; ++i)
        client.pDoAiReply();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(client.idTcpAI()->state(), QAbstractSocket::ConnectedState);
}

// The pass checks the setting itself and drops the connection before the pending reply is read.
TEST_F(AiPollerTest, RecognitionSwitchedOffStopsReading) {
    service.send(R"({"data3":[{"code":"010001"}]})"
                 "\n");
    setSetting(u"AI_YN"_s, u"N"_s);
    client.pDoAiReply();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(client.idTcpAI()->state(), QAbstractSocket::UnconnectedState);
}

// Starting twice keeps a single timer. The running poller hands replies over on its own and
// creates the service's api/pic folder. After it stops, a later reply is not shown within 150 ms.
TEST_F(AiPollerTest, RunningPollerShowsRepliesAndMakesTheServiceFolders) {
    client.pReceiveAiData(true);
    client.pReceiveAiData(true);
    EXPECT_TRUE(client.isPolling());
    EXPECT_EQ(client.findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(), 1);

    service.send(R"({"data3":[{"code":"010001"}]})"
                 "\n");
    EXPECT_TRUE(testsupport::waitUntil([&] { return !shown.isEmpty(); }, 3000));
    EXPECT_EQ(shown, QStringList{kOne});
    EXPECT_TRUE(QFileInfo(station.kavrix() + u"oculon/api/pic"_s).isDir());

    client.pReceiveAiData(false);
    EXPECT_FALSE(client.isPolling());
    service.send(R"({"data3":[{"code":"010002"}]})"
                 "\n");
    QTest::qWait(150);
    EXPECT_EQ(shown, QStringList{kOne});
}

} // namespace
