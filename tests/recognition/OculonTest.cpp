/*
 * Runs the service program named by OCULON_PROGRAM against a temporary station whose catalogue
 * holds three products. The first test drives it through AiClient: the client starts it in the
 * station's oculon folder, sends recognise and learn commands, and sees the returned code list put
 * the learnt code first. The other tests talk to the program over raw sockets. They check that
 * learning is printed and outlasts a restart, that nothing is accepted before the hello, and that
 * a taken port ends the program with exit code 1. Ports come from freePort, and started processes
 * are ended by ProcessKiller or terminate.
 */
#include "FakeService.h"
#include "base/StationSettings.h"

#include "base/uGlobal.h"
#include "recognition/AiClient.h"
#include "recognition/AiProtocol.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;
using testsupport::TempStation;

namespace {

QString standInProgram() {
    return QString::fromUtf8(OCULON_PROGRAM);
}

// Binds an unused loopback port and releases it when probe is destroyed, leaving the number for
// the service to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Reads data3 as a JSON array and returns each element's code in order; text that is not an array
// gives an empty list.
QStringList codesOf(const QString& data3) {
    QStringList codes;
    const QJsonArray list = QJsonDocument::fromJson(data3.toUtf8()).array();
    for (const QJsonValue& v : list)
        codes << v.toObject().value(u"code"_s).toString();
    return codes;
}

// Three products in class 0001; the order of these codes in recognition replies shows what has
// been learnt.
void fillCatalogue(const TempStation& station) {
    station.sql(
        u"insert into pro_info (pro_id, pro_name, cls_id, sale_price) values "
        "('010001', '苹果', '0001', 5), ('010002', '香蕉', '0001', 3.5), ('010003', '梨', '0001', 4)"_s);
}

// Ends a service process the test has started, however the test ends.
struct ProcessKiller {
    qint64 pid = 0;
    // Sends SIGTERM, then waits up to 3 s for the /proc entry to go, so the process is gone before
    // the next test looks at the process list.
    ~ProcessKiller() {
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            testsupport::waitUntil([this] { return !QFileInfo::exists(u"/proc/%1"_s.arg(pid)); }, 3000);
        }
    }
};

TEST(OculonStandIn, StartedByTheStationItRecognisesAndLearnsFromATap) {
    TempStation station;
    fillCatalogue(station);
    setSetting(u"AI_YN"_s, u"Y"_s);
    const QString folder = station.kavrix() + u"oculon/"_s;
    // A name of its own, so that no other service in the process list counts as this one.
    const QString program = folder + u"oculon-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(standInProgram(), program));
    const quint16 port = freePort();
    ProcessKiller killer;

    {
        AiClient client;
        client.setServiceProgram(program, {u"--port"_s, QString::number(port)});
        client.setServiceAddress(u"127.0.0.1"_s, port);
        QStringList shown;
        client.setReplySink([&](const QString& data3) { shown << data3; });

        // lastStartedPid gives the process just started, and its working directory must be the
        // oculon folder.
        ASSERT_TRUE(client.pStartAiServer(true));
        killer.pid = client.lastStartedPid();
        ASSERT_GT(killer.pid, 0);
        EXPECT_EQ(QFileInfo(u"/proc/%1/cwd"_s.arg(killer.pid)).canonicalFilePath(),
                  QFileInfo(folder).canonicalFilePath());

        client.pReceiveAiData(true);
        // The station does not wait for the service to listen: the first commands may be refused.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return client.fSendAi(u"识别"_s, {}, {}, {}).isEmpty(); }, 3000));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !shown.isEmpty(); }, 3000));
        // Before any learning the codes come back in catalogue order.
        EXPECT_EQ(codesOf(shown.last()), (QStringList{u"010001"_s, u"010002"_s, u"010003"_s}));

        // The learnt code and name appear tab-separated in api/learn.log under the service's
        // folder.
        EXPECT_EQ(client.fSendAi(u"识别学习"_s, u"010003"_s, u"梨"_s, {}), QString());
        const QString log = folder + u"api/learn.log"_s;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                QFile f(log);
                return f.open(QIODevice::ReadOnly) &&
                       QString::fromUtf8(f.readAll()).contains(u"\t010003\t梨"_s);
            },
            3000));

        shown.clear();
        EXPECT_EQ(client.fSendAi(u"识别"_s, {}, {}, {}), QString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return !shown.isEmpty(); }, 3000));
        // After learning, 010003 leads and the others keep their former order.
        EXPECT_EQ(codesOf(shown.last()), (QStringList{u"010003"_s, u"010001"_s, u"010002"_s}));
    }

    // The station's end leaves the service running, and the next station starts no second one.
    EXPECT_EQ(::kill(static_cast<pid_t>(killer.pid), 0), 0);
    AiClient next;
    next.setServiceProgram(program, {u"--port"_s, QString::number(port)});
    // The second client finds the service by its program name, reports success, and starts
    // nothing, so lastStartedPid stays 0.
    EXPECT_TRUE(next.pStartAiServer(true));
    EXPECT_EQ(next.lastStartedPid(), 0);
}

TEST(OculonStandIn, PrintsLearningAndRemembersItAcrossRestarts) {
    TempStation station;
    fillCatalogue(station);
    const QString log = station.root() + u"learn.log"_s;
    const quint16 port = freePort();
    const QStringList args{u"--port"_s, QString::number(port), u"--db"_s, station.dbPath(), u"--log"_s, log};

    // Each call opens a new connection, sends the hello before the command, and reads until one
    // LF-terminated reply line.
    auto exchange = [&](const QByteArray& command) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(s.waitForConnected(2000));
        s.write(AiProtocol::helloLine({}) + command);
        QByteArray line;
        while (!line.endsWith('\n') && s.waitForReadyRead(2000))
            line += s.readAll();
        return QJsonDocument::fromJson(line).object();
    };
    auto started = [&](QProcess& p) {
        p.start(standInProgram(), args);
        return p.waitForStarted() &&
               testsupport::waitUntil([&] { return p.readAllStandardOutput().contains("listening"); }, 3000);
    };

    {
        QProcess service;
        ASSERT_TRUE(started(service));
        const QJsonObject learnt = exchange(
            uR"({"PID":"DIZOVIDORU","CMD":"22","DATA1":"010002","DATA2":"香蕉 \"大\""})"_s.toUtf8() + '\n');
        EXPECT_EQ(learnt.value(u"data3"_s).toString(), QString())
            << "a learning answer must not replace the list";
        ASSERT_TRUE(testsupport::waitUntil([&] { return service.bytesAvailable() > 0; }, 3000));
        // The learning is printed as learn, code and name separated by tabs, with the quotes in
        // the name unescaped.
        EXPECT_EQ(QString::fromUtf8(service.readAllStandardOutput()).trimmed(),
                  u"learn\t010002\t香蕉 \"大\""_s);

        // Input that is not JSON brings no list back.
        const QJsonObject bad = exchange("not json\n");
        EXPECT_EQ(bad.value(u"data3"_s).toString(), QString());
        service.terminate();
        service.waitForFinished();
    }
    {
        QProcess service;
        ASSERT_TRUE(started(service));
        // A new process given the same --db and --log still puts 010002 first, so the learning
        // outlasted the restart.
        const QJsonObject reply = exchange(R"({"PID":"DIZOVIDORU","CMD":"21"})"
                                           "\n");
        const QString data3 = QString::fromUtf8(QJsonDocument(reply.value(u"data3"_s).toArray()).toJson());
        EXPECT_EQ(codesOf(data3), (QStringList{u"010002"_s, u"010001"_s, u"010003"_s}));
        service.terminate();
        service.waitForFinished();
    }
}

TEST(OculonStandIn, TakesNoCommandBeforeTheHello) {
    TempStation station;
    fillCatalogue(station);
    const QString log = station.root() + u"learn.log"_s;
    const quint16 port = freePort();
    QProcess service;
    service.start(standInProgram(),
                  {u"--port"_s, QString::number(port), u"--db"_s, station.dbPath(), u"--log"_s, log});
    ASSERT_TRUE(service.waitForStarted());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return service.readAllStandardOutput().contains("listening"); }, 3000));
    const QByteArray learn =
        uR"({"PID":"DIZOVIDORU","CMD":"22","DATA1":"010002","DATA2":"香蕉"})"_s.toUtf8() + '\n';
    // Unlike the exchange above, this sends the bytes as given, with no hello added.
    const auto exchange = [&](const QByteArray& bytes) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(s.waitForConnected(2000));
        s.write(bytes);
        QByteArray got;
        while (!got.endsWith('\n') && s.waitForReadyRead(1000))
            got += s.readAll();
        return got;
    };
    // An HTTP request in front of a command gets no reply.
    EXPECT_EQ(exchange("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + learn), QByteArray());
    // A command before the hello spoils the connection, even when a hello and a valid command
    // follow it.
    EXPECT_EQ(exchange(learn + AiProtocol::helloLine({}) + learn), QByteArray());
    EXPECT_FALSE(QFile::exists(log));
    // Only with the hello first does the learn reply come, and only then is the log file created.
    EXPECT_FALSE(exchange(AiProtocol::helloLine({}) + learn).isEmpty());
    EXPECT_TRUE(QFile::exists(log));
    service.terminate();
    service.waitForFinished();
}

TEST(OculonStandIn, RefusesAPortInUse) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QProcess service;
    service.start(standInProgram(), {u"--port"_s, QString::number(taken.serverPort())});
    ASSERT_TRUE(service.waitForFinished(5000));
    // A port already bound makes the program exit with code 1.
    EXPECT_EQ(service.exitCode(), 1);
}

} // namespace
