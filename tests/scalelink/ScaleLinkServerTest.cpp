/*
 * Drives ScaleLinkServer with no widget at all, over real loopback TCP connections made either by
 * posclient on a worker thread or by a raw QTcpSocket. Each result is judged from three things:
 * the signals recorded in order in events, the acknowledgements the client got back, and the
 * pro_id rows of a TempStation. The fixture seeds one old product, 00500, so an unchanged
 * catalogue shows as that id alone. The server runs on the test thread, so every wait here goes
 * through waitUntil while its event loop serves the connection.
 */
#include "scalelink/ScaleLinkServer.h"
#include "base/uGlobal.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include "PosClient.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace Qt::StringLiterals;
using testsupport::TempStation;
using testsupport::waitUntil;

// The server on its own: no screen exists, everything it does is seen through its signals, the
// socket and the catalogue file.

namespace {

// Every record built here has flag 0.
QByteArray rec(int plu, qint64 fen, const QString& name) {
    return posclient::recordLine(plu, fen, 0, name);
}

class ScaleLinkServerAlone : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file of the temporary station is used for the whole test.
        uGlobal::IniFile = st.iniPath();
        st.sql(
            u"INSERT INTO pro_info VALUES ('00500','旧商品','JSP','0002','3.5','kg','1','2020-01-01 00:00:00')"_s);
        // Every signal, in the order it came.
        QObject::connect(&server, &ScaleLinkServer::processingStarted,
                         [this](int lines) { events << u"start %1"_s.arg(lines); });
        QObject::connect(&server, &ScaleLinkServer::statusChanged,
                         [this](const QString& text) { events << u"status "_s + text; });
        QObject::connect(&server, &ScaleLinkServer::downloadEnded,
                         [this](int records, const QString& status) {
                             events << u"ended %1 "_s.arg(records) + status;
                             ++ended;
                         });
        // Port 0 lets the system choose a free port; serverPort then gives the real one, and a 0
        // there means start reported success without listening.
        server.setPort(0);
        ASSERT_TRUE(server.start());
        port = server.serverPort();
        ASSERT_NE(port, 0);
    }

    posclient::Result download(const QList<QByteArray>& lines,
                               posclient::Mode mode = posclient::Mode::OneByOne, int resetAfter = -1) {
        // The count of downloadEnded signals is taken before connecting, so the wait below is for
        // this download's end and not an earlier one.
        const int before = ended;
        // The blocking client runs on its own thread; its reference captures stay valid because
        // the future is read before download returns.
        auto client = std::async(std::launch::async, [&] {
            return posclient::download(u"127.0.0.1"_s, port, lines, mode, 10000, resetAfter);
        });
        // wait_for with zero time only polls, so the server keeps being served between polls.
        EXPECT_TRUE(
            waitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const posclient::Result r = client.get();
        // The client can be done before the server has handled the close, hence a second wait for
        // the end signal.
        EXPECT_TRUE(waitUntil([&] { return ended > before; }));
        return r;
    }

    // Rowid order is the order in which the rows were inserted.
    QStringList ids() const { return st.rows(u"select pro_id from pro_info order by rowid"_s); }

    TempStation st;
    ScaleLinkServer server;
    quint16 port = 0;
    QStringList events;
    int ended = 0;
};

} // namespace

TEST_F(ScaleLinkServerAlone, DownloadIsReportedStepByStepWithoutAnyScreen) {
    QByteArray tab = rec(3, 300, u"土豆"_s);
    // Bytes 0 to 2 are the record mark, so byte 4 puts a tab among the PLU digits; this record is
    // answered but refused as holding a control character.
    tab[4] = '\t';
    // Four lines, four answers; the start signal counts 3 because the !0IA line is not a record,
    // and only 00001 and 00002 are imported.
    const auto r = download({"!0IA\r\n", rec(1, 100, u"苹果"_s), tab, rec(2, 200, u"香蕉"_s)});
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.acked, 4);
    EXPECT_EQ(ids(), (QStringList{u"00001"_s, u"00002"_s}));
    // Progress before the last record shows only when writing is slow; the last always shows.
    events.removeAll(u"status 正在处理：1/2 请稍后..."_s);
    EXPECT_EQ(events, (QStringList{u"start 3"_s, u"status 正在处理：3 个商品,请稍后..."_s,
                                   u"status 正在处理：2/2 请稍后..."_s,
                                   u"status 成功接收：2 个商品，1 个商品含控制字符，未导入"_s,
                                   u"ended 2 成功接收：2 个商品，1 个商品含控制字符，未导入"_s}));
    // No widget was created by the server, either to report or to import.
    EXPECT_TRUE(QApplication::allWidgets().isEmpty());

    // The products of before come back through the server as well.
    EXPECT_EQ(server.restoreProductsBeforeDownload(), QString());
    // The restore brings back the catalogue from before the download, here the seeded product
    // alone.
    EXPECT_EQ(ids(), QStringList{u"00500"_s});
}

TEST_F(ScaleLinkServerAlone, ConnectionWithoutRecordsEndsSilently) {
    download({"!0IA\r\n", "!0T123\r\n"});
    // A download with no record gives only an end signal with 0 and an empty status, and no start
    // or status signal.
    EXPECT_EQ(events, QStringList{u"ended 0 "_s});
    EXPECT_EQ(ids(), QStringList{u"00500"_s});
    // Since no download replaced the catalogue, there is nothing to restore and the reason is
    // returned as text.
    EXPECT_EQ(server.restoreProductsBeforeDownload(), u"没有下载前的商品可恢复"_s);
}

TEST_F(ScaleLinkServerAlone, StopDropsTheOpenDownloadAndStartListensAgain) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    s.write(rec(1, 100, u"苹果"_s));
    // Waiting for the acknowledgement makes sure the record was read before the server stops.
    ASSERT_TRUE(waitUntil([&] { return s.bytesAvailable() >= posclient::kAck.size(); }));
    server.stop();
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(server.serverPort(), 0);
    EXPECT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::UnconnectedState; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(), QStringList{u"00500"_s});
    // Unlike a broken-off download, a stop gives no signal at all.
    EXPECT_TRUE(events.isEmpty()) << events.join(u'\n').toStdString();

    // The same port is reused to show that a stopped server can listen there again.
    server.setPort(port);
    ASSERT_TRUE(server.start());
    download({rec(9, 900, u"鸡蛋"_s)});
    EXPECT_EQ(ids(), QStringList{u"00009"_s});
}

TEST_F(ScaleLinkServerAlone, PortHeldByAnotherProgramIsAnError) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    ScaleLinkServer other;
    other.setPort(holder.serverPort());
    // The port is taken by holder, so start fails, leaves the server not listening and sets an
    // error text.
    EXPECT_FALSE(other.start());
    EXPECT_FALSE(other.isListening());
    EXPECT_FALSE(other.errorString().isEmpty());
}

// A download is taken only when the client closed in order after a whole last line; anything else
// throws away all it delivered and says so.
TEST_F(ScaleLinkServerAlone, BrokenOffDownloadLeavesTheCatalogueAlone) {
    const QList<QByteArray> three = {rec(1, 100, u"苹果"_s), rec(2, 200, u"香蕉"_s), rec(3, 300, u"土豆"_s)};
    QByteArray cut = three.at(2);
    // Removing CR LF leaves the third record unfinished.
    cut.chop(2); // CR LF

    const QString interrupted = u"下载中断，商品未更改"_s;
    const QStringList brokenOff{u"status "_s + interrupted, u"ended 0 "_s + interrupted};
    {
        SCOPED_TRACE("reset after two answered lines");
        events.clear();
        // The client resets the connection after two lines; both were answered, yet nothing they
        // carried is imported.
        const auto r = download(three, posclient::Mode::OneByOne, 2);
        EXPECT_EQ(r.acked, 2); // the lines before the reset were answered as always
        EXPECT_EQ(events, brokenOff);
        EXPECT_EQ(ids(), QStringList{u"00500"_s});
    }
    {
        SCOPED_TRACE("reset before any line");
        events.clear();
        download(three, posclient::Mode::OneByOne, 0);
        // A reset before any line sends nothing, so it ends like an empty connection, with no
        // interruption status.
        EXPECT_EQ(events, QStringList{u"ended 0 "_s}); // nothing came, nothing to report
    }
    {
        SCOPED_TRACE("orderly close after an unfinished last line");
        events.clear();
        download({three.at(0), three.at(1), cut}, posclient::Mode::BurstAndClose);
        EXPECT_EQ(events, brokenOff);
        EXPECT_EQ(ids(), QStringList{u"00500"_s});
    }
    {
        SCOPED_TRACE("a line ended by CR alone is unfinished");
        events.clear();
        // chopped(1) drops only the LF, so the line ends in CR and still counts as unfinished.
        download({three.at(0), three.at(1).chopped(1)}, posclient::Mode::BurstAndClose);
        EXPECT_EQ(events, brokenOff);
        EXPECT_EQ(ids(), QStringList{u"00500"_s});
    }
    // The server goes on taking downloads.
    events.clear();
    const auto r = download(three);
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(ids(), (QStringList{u"00001"_s, u"00002"_s, u"00003"_s}));
    // The same three records, sent whole and closed in order, replace the catalogue.
    EXPECT_EQ(events.last(), u"ended 3 成功接收：3 个商品"_s);
}

TEST_F(ScaleLinkServerAlone, ClientQuietInTheMiddleOfALineIsCutOff) {
    server.stop();
    server.setMidLineQuietMs(300);
    // The quiet limit is set while stopped; setPort(0) from SetUp still holds, so the restarted
    // server gets a new port, read again below.
    ASSERT_TRUE(server.start());
    port = server.serverPort();

    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    // Quiet between whole lines is no fault: a point-of-sale system may take its time.
    s.write(rec(1, 100, u"苹果"_s));
    ASSERT_TRUE(waitUntil([&] { return s.bytesAvailable() >= posclient::kAck.size(); }));
    // Twice the 300 ms limit passes between whole lines without the connection being cut.
    QTest::qWait(600);
    EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(ended, 0);

    // Half a line, then nothing: the connection is dropped after the quiet period.
    QElapsedTimer quiet;
    quiet.start();
    s.write(rec(2, 200, u"香蕉"_s).left(20));
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }, 5000));
    // The cut must not have come at once; 250 leaves 50 ms of leeway below the 300 ms limit.
    EXPECT_GE(quiet.elapsed(), 250);
    EXPECT_EQ(events, (QStringList{u"status 下载中断，商品未更改"_s, u"ended 0 下载中断，商品未更改"_s}));
    EXPECT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(ids(), QStringList{u"00500"_s});
}
