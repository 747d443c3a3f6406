/*
 * Drives TfamTmcServer, the screen that wraps the scale-link listener, through real loopback
 * connections. Results are read from its lblHint label and btnRestore button, from every column of
 * the pro_info rows, and from the PLU section of the settings file, where each imported record
 * line is kept under its index. The fixture seeds two old products, 00500 and 00501, points the
 * settings at the temporary station and starts listening on a free port through famTmcServerInt.
 * download runs posclient on a worker thread while this thread's event loop serves it, then waits
 * for downloadEnded. Some tests open a raw QTcpSocket instead, to control exactly when bytes
 * arrive and how the connection ends.
 */
#include "backoffice/TfamTmcServer.h"
#include "base/IniFile.h"
#include "base/uGlobal.h"
#include "support/RecordingStation.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include "PosClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace Qt::StringLiterals;
using posclient::Mode;
using testsupport::TempStation;
using testsupport::waitUntil;

namespace {

// In the rows below, flag 0 reads back as unit kg and flag 1 as 个.
QByteArray rec(int plu, qint64 fen, int flag, const QString& name) {
    return posclient::recordLine(plu, fen, flag, name);
}

class TmcServer : public ::testing::Test {
protected:
    void SetUp() override {
        uGlobal::IniFile = st.iniPath();
        st.sql(
            u"INSERT INTO pro_info VALUES ('00500','旧商品','JSP','0002','3.5','kg','1','2020-01-01 "
            u"00:00:00');"
            u"INSERT INTO pro_info VALUES ('00501','旧商品二','JSPE','0002','4','个','1','2020-01-01 00:00:00')"_s);
        // setPort must come before famTmcServerInt, which is what starts listening; port 0 lets
        // the system choose.
        frame.setPort(0);
        frame.famTmcServerInt();
        ASSERT_TRUE(frame.isListening());
        port = frame.serverPort();
    }

    // Runs the client on a thread of its own while this thread's event loop serves it, then waits
    // until the server has dealt with the end of the connection.
    posclient::Result download(const QList<QByteArray>& lines, Mode mode = Mode::OneByOne) {
        // The spy exists before the client connects, so the end signal of this download cannot be
        // missed.
        QSignalSpy ended(&frame, &TfamTmcServer::downloadEnded);
        auto client = std::async(std::launch::async, [&] {
            return posclient::download(u"127.0.0.1"_s, port, lines, mode, 10000);
        });
        EXPECT_TRUE(
            waitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const posclient::Result r = client.get();
        EXPECT_TRUE(waitUntil([&] { return ended.count() > 0; }));
        return r;
    }

    // The lookup assumes the label exists; a missing lblHint would dereference null.
    QString hint() const { return frame.findChild<QLabel*>(u"lblHint"_s)->text(); }
    QStringList products() const {
        return st.rows(
            u"select pro_id, pro_name, pym, cls_id, sale_price, pro_unit, asc_desc from pro_info order by rowid"_s);
    }
    // Reads one key of the PLU section straight from the station's settings file, returning an
    // empty string when the key is absent.
    QString plu(const char* key) const {
        return IniFile::read(st.iniPath(), u"PLU"_s, QString::fromLatin1(key));
    }

    TempStation st;
    TfamTmcServer frame;
    quint16 port = 0;
};

} // namespace

TEST_F(TmcServer, DownloadReplacesEveryProduct) {
    const auto r =
        download({rec(12, 1250, 0, u"苹果"_s), rec(13, 800, 1, u"香蕉"_s), rec(9999, 5, 0, u"西红柿"_s)});
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.acked, 3); // the client compares every answer with the 11 acknowledgement bytes
    // Both seeded products are gone. Trace for the first record: PLU 12 is padded to 00012, 1250
    // fen becomes 12.5, flag 0 gives kg, and cls_id 0001 and asc_desc 99 are set for every
    // imported row; 5 fen reads as 0.05.
    EXPECT_EQ(products(), (QStringList{u"00012|苹果|PG|0001|12.5|kg|99"_s, u"00013|香蕉|XJ|0001|8|个|99"_s,
                                       u"09999|西红柿|XHS|0001|0.05|kg|99"_s}));
    EXPECT_EQ(hint(), u"成功接收：3 个商品"_s);
    // Prices keep their two-decimal text; the time stamp is the station's form.
    EXPECT_EQ(st.rows(u"select typeof(sale_price), length(chg_time) from pro_info where pro_id='00012'"_s),
              QStringList{u"real|19"_s});
    EXPECT_EQ(plu("0"), QString::fromLatin1(rec(12, 1250, 0, u"苹果"_s)).trimmed());
    EXPECT_EQ(plu("2"), QString::fromLatin1(rec(9999, 5, 0, u"西红柿"_s)).trimmed());
    // Keys run from 0 per record, so three records fill 0 to 2 and key 3 stays empty.
    EXPECT_EQ(plu("3"), QString());
}

TEST_F(TmcServer, UnwritableSettingsFileDoesNotStopTheDownload) {
    // The settings path lies in a folder that does not exist, so the log cannot be written, yet
    // the products are still imported.
    uGlobal::IniFile = st.root() + u"no-such-folder/tarkelin.ini"_s;
    download({rec(12, 1250, 0, u"苹果"_s)});
    EXPECT_FALSE(QFile::exists(uGlobal::IniFile));
    EXPECT_EQ(st.rows(u"select pro_id from pro_info"_s), QStringList{u"00012"_s});
    EXPECT_EQ(hint(), u"成功接收：1 个商品"_s);
}

TEST_F(TmcServer, LaterRecordWithTheSamePluWins) {
    download({rec(7, 100, 0, u"土豆"_s), rec(8, 200, 0, u"香蕉"_s), rec(7, 300, 1, u"苹果"_s)});
    // The second PLU 7 record replaces the first and its row comes after 00008, which shows it was
    // inserted later rather than updated in place.
    EXPECT_EQ(products(), (QStringList{u"00008|香蕉|XJ|0001|2|kg|99"_s, u"00007|苹果|PG|0001|3|个|99"_s}));
    EXPECT_EQ(hint(), u"成功接收：3 个商品"_s); // counts the lines received
}

TEST_F(TmcServer, ShorterLogLeavesOlderKeys) {
    // Five records are logged under keys 0 to 4, then three more are written over keys 0 to 2.
    download(posclient::generatedRecords(5));
    download(posclient::generatedRecords(3));
    const auto five = posclient::generatedRecords(5);
    EXPECT_EQ(plu("2"), QString::fromLatin1(five[2]).trimmed());
    // Key 4 still holds the first download's line because the shorter second download removes no
    // keys, while the catalogue holds only its three products.
    EXPECT_EQ(plu("4"), QString::fromLatin1(five[4]).trimmed());
    EXPECT_EQ(products().size(), 3);
}

TEST_F(TmcServer, BurstOfRecordsIsTakenWholeAndInOrder) {
    const auto lines = posclient::generatedRecords(200);
    // Burst mode sends all lines without waiting for each answer; all 200 are still answered, and
    // their rows come in the order sent.
    const auto r = download(lines, Mode::Burst);
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.acked, 200);
    const QStringList ids = st.rows(u"select pro_id from pro_info order by rowid"_s);
    ASSERT_EQ(ids.size(), 200);
    EXPECT_EQ(ids.first(), u"00001"_s);
    EXPECT_EQ(ids.last(), u"00200"_s);
    EXPECT_EQ(hint(), u"成功接收：200 个商品"_s);
}

TEST_F(TmcServer, BurstClosedWithoutWaitingStillCounts) {
    // The client closes right after its last whole line without reading the answers, and the
    // download is still taken.
    download({rec(1, 100, 0, u"苹果"_s), rec(2, 200, 0, u"香蕉"_s)}, Mode::BurstAndClose);
    EXPECT_EQ(st.rows(u"select pro_id from pro_info order by rowid"_s),
              (QStringList{u"00001"_s, u"00002"_s}));
}

TEST_F(TmcServer, ScaleCommandsAreAnsweredButNeitherImportedNorLogged) {
    // Six lines, including the blank one and the scale commands, each get an answer, but only the
    // two records are imported.
    const auto r = download({"!0IA\r\n", rec(1, 100, 0, u"苹果"_s), "!0L00010002\r\n", "\r\n",
                             rec(2, 200, 0, u"香蕉"_s), "!0T123\r\n"});
    EXPECT_EQ(r.acked, 6);
    EXPECT_EQ(st.rows(u"select pro_id from pro_info order by rowid"_s),
              (QStringList{u"00001"_s, u"00002"_s}));
    EXPECT_EQ(plu("1"), QString::fromLatin1(rec(2, 200, 0, u"香蕉"_s)).trimmed());
    // The log counts records only, so 香蕉 is under key 1 although it was the fifth line, and key 2
    // is empty.
    EXPECT_EQ(plu("2"), QString());
    EXPECT_EQ(hint(), u"成功接收：2 个商品"_s);
}

TEST_F(TmcServer, ConnectionWithoutRecordsLeavesCatalogueAlone) {
    const QStringList before = products();
    // Neither a silent connection nor one with only a command changes the catalogue, the hint or
    // the settings file.
    download({});           // connects, sends nothing
    download({"!0IA\r\n"}); // only a clear command
    EXPECT_EQ(products(), before);
    EXPECT_EQ(hint(), u"等待连接..."_s);
    EXPECT_FALSE(QFile::exists(st.iniPath()));
}

TEST_F(TmcServer, DataBaseErrorLeavesCatalogueAsItWas) {
    // The second record breaks a rule of the table, after the first has been written.
    st.sql(u"ALTER TABLE pro_info RENAME TO old_info;"
           u"CREATE TABLE pro_info (pro_id TEXT NOT NULL CHECK (pro_id <> '00002'), pro_name TEXT, pym TEXT,"
           u" cls_id TEXT, sale_price NUMERIC, pro_unit TEXT, asc_desc TEXT, chg_time TEXT);"
           u"INSERT INTO pro_info SELECT * FROM old_info"_s);
    const QStringList before = products();
    ASSERT_EQ(before.size(), 2);
    QSignalSpy ended(&frame, &TfamTmcServer::downloadEnded);
    download({rec(1, 100, 0, u"苹果"_s), rec(2, 200, 0, u"香蕉"_s), rec(3, 300, 0, u"土豆"_s)});
    // The failure restores all of the catalogue, including the row record 1 had written.
    EXPECT_EQ(products(), before);
    EXPECT_TRUE(hint().contains(u"CHECK constraint failed"_s)) << hint().toStdString();
    // The second argument of downloadEnded carries the same text as the hint.
    EXPECT_EQ(ended.first().at(1).toString(), hint());

    // The failed list is gone: the next download holds only its own records.
    download({rec(5, 500, 0, u"苹果"_s)});
    // None of the failed download's records are carried into the next one.
    EXPECT_EQ(st.rows(u"select pro_id from pro_info"_s), QStringList{u"00005"_s});
}

TEST_F(TmcServer, UnfinishedLastLineAtCloseLeavesTheCatalogueAsItWas) {
    const QStringList before = products();
    QByteArray cut = rec(3, 300, 0, u"土豆"_s);
    cut.chop(2);
    // The third record has lost its CR LF before an orderly close, so all three records are thrown
    // away.
    download({rec(1, 100, 0, u"苹果"_s), rec(2, 200, 0, u"香蕉"_s), cut}, Mode::BurstAndClose);
    EXPECT_EQ(products(), before);
    EXPECT_EQ(hint(), u"下载中断，商品未更改"_s);
    // A lone record without its line feed is a broken download as well.
    download({"!0V0001A0000000"}, Mode::BurstAndClose);
    EXPECT_EQ(products(), before);
    EXPECT_EQ(hint(), u"下载中断，商品未更改"_s);
    // Neither broken download wrote the settings file.
    EXPECT_FALSE(QFile::exists(st.iniPath()));
}

TEST_F(TmcServer, EndlessLineIsDroppedAndTheConnectionGoesOn) {
    // One line of 200 KiB of digits with no record mark, sent between two records.
    const QByteArray endless = QByteArray(200 * 1024, '7') + "\r\n";
    const auto r = download({rec(1, 100, 0, u"苹果"_s), endless, rec(2, 200, 0, u"香蕉"_s)});
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    // The overlong line is still answered and dropped, and the connection goes on to the third
    // line.
    EXPECT_EQ(r.acked, 3);
    EXPECT_EQ(st.rows(u"select pro_id from pro_info order by rowid"_s),
              (QStringList{u"00001"_s, u"00002"_s}));
}

TEST_F(TmcServer, ConnectionsAtTheSameTimeAreSeparateDownloads) {
    QTcpSocket a, b;
    a.connectToHost(QHostAddress::LocalHost, port);
    b.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] {
        return a.state() == QAbstractSocket::ConnectedState && b.state() == QAbstractSocket::ConnectedState;
    }));
    QSignalSpy ended(&frame, &TfamTmcServer::downloadEnded);
    // Each send waits until the socket holds one more acknowledgement than before, since the
    // answers are not read until the end; a's third send waits for 3 times kAck.size() bytes.
    auto send = [&](QTcpSocket& s, const QByteArray& line, qint64 acksBefore) {
        s.write(line);
        EXPECT_TRUE(
            waitUntil([&] { return s.bytesAvailable() >= (acksBefore + 1) * posclient::kAck.size(); }));
    };
    send(a, rec(1, 100, 0, u"苹果"_s), 0);
    send(b, rec(7, 700, 0, u"土豆"_s), 0);
    send(a, rec(2, 200, 0, u"香蕉"_s), 1);
    send(b, rec(8, 800, 0, u"鸡蛋"_s), 1);
    send(a, rec(3, 300, 0, u"西红柿"_s), 2);
    // Lines from a and b interleaved, yet each socket got exactly one answer per line it sent.
    EXPECT_EQ(a.readAll(), posclient::kAck.repeated(3));
    EXPECT_EQ(b.readAll(), posclient::kAck.repeated(2));

    b.disconnectFromHost();
    // b closes first, so its two records replace the catalogue while a's connection is still open.
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    EXPECT_EQ(st.rows(u"select pro_id from pro_info order by rowid"_s),
              (QStringList{u"00007"_s, u"00008"_s}));
    EXPECT_EQ(hint(), u"成功接收：2 个商品"_s);

    a.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 2; }));
    // When a closes, its three records replace b's, so the last download to close wins.
    EXPECT_EQ(st.rows(u"select pro_id from pro_info order by rowid"_s),
              (QStringList{u"00001"_s, u"00002"_s, u"00003"_s}));
    EXPECT_EQ(hint(), u"成功接收：3 个商品"_s);
}

TEST_F(TmcServer, ClientThatDisconnectsMidLine) {
    const QStringList before = products();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    QSignalSpy ended(&frame, &TfamTmcServer::downloadEnded);
    // One whole record is followed by the start of a second that never ends.
    s.write(rec(4, 400, 0, u"苹果"_s) + "!0V0005A00000");
    ASSERT_TRUE(waitUntil([&] { return s.bytesAvailable() >= posclient::kAck.size(); }));
    // abort drops the connection without an orderly close, so even the whole first record is not
    // imported.
    s.abort();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    EXPECT_EQ(products(), before);
    EXPECT_EQ(ended.first().at(1).toString(), u"下载中断，商品未更改"_s);
}

TEST_F(TmcServer, RealClientCaptures) {
    QFile a(testsupport::sharedDir() + u"/scalelink-captures/pos-client-a.bin"_s);
    QFile b(testsupport::sharedDir() + u"/scalelink-captures/pos-client-b.bin"_s);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));

    // Each capture file is cut into lines and sent as one download.
    auto r = download(posclient::splitLines(a.readAll()));
    EXPECT_EQ(r.acked, 3);
    // Three-digit byte names are not zone-position codes: they decode into other characters.
    EXPECT_EQ(st.rows(u"select pro_id, sale_price, pro_unit, pro_name <> '' from pro_info order by rowid"_s),
              (QStringList{u"00001|12.6|kg|1"_s, u"00042|3.5|kg|1"_s, u"04000|9999.99|kg|1"_s}));

    r = download(posclient::splitLines(b.readAll()));
    EXPECT_EQ(r.acked, 2);
    // The second download replaces the first capture's products; a code with a letter, 02A12, and
    // a zero price are kept as received.
    EXPECT_EQ(products(),
              (QStringList{u"00001|测试一|CSY|0001|12.3|kg|99"_s, u"02A12|苹果|PG|0001|0|kg|99"_s}));
}

TEST_F(TmcServer, CloseReturnsToSalesAndStopsTheServer) {
    RecordingStation host;
    // A RecordingStation stands in as the station while the close button is clicked, to record
    // which screen returned to it.
    setStation(&host);
    frame.findChild<QPushButton*>(u"btnClose"_s)->click();
    setStation(nullptr);
    EXPECT_EQ(host.returnedFrom, QList<QWidget*>{&frame});
    EXPECT_FALSE(frame.isListening());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // Listening has stopped, so a connection on the old port is not accepted within a second.
    EXPECT_FALSE(s.waitForConnected(1000));

    // Showing the screen again restarts the server and resets the status line.
    frame.findChild<QLabel*>(u"lblHint"_s)->setText(u"x"_s);
    // The port has to be set again before famTmcServerInt starts listening once more.
    frame.setPort(port);
    frame.famTmcServerInt();
    EXPECT_TRUE(frame.isListening());
    EXPECT_EQ(hint(), u"等待连接..."_s);
}

TEST_F(TmcServer, ClosingDropsADownloadInProgress) {
    const QStringList before = products();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    s.write(rec(1, 100, 0, u"苹果"_s));
    // Waiting for the acknowledgement makes sure the record was read before the screen closes.
    ASSERT_TRUE(waitUntil([&] { return s.bytesAvailable() >= posclient::kAck.size(); }));
    // Closing also ends the open connection, and its record is not imported.
    frame.btnCloseClick();
    EXPECT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(products(), before);
}

TEST_F(TmcServer, PortInUseIsReportedNotShownAsWaiting) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    TfamTmcServer other;
    other.setPort(holder.serverPort());
    other.famTmcServerInt();
    EXPECT_FALSE(other.isListening());
    const QString text = other.findChild<QLabel*>(u"lblHint"_s)->text();
    // With the port taken, the hint shows an error text instead of the waiting text.
    EXPECT_NE(text, u"等待连接..."_s);
    EXPECT_FALSE(text.isEmpty());
}

TEST(TmcServerScreen, ListensOn4001OnIpv4AndIpv6) {
    TempStation st;
    auto* frame = new TfamTmcServer;
    // The global famTmcServer is set by hand here; once the frame is deleted it reads null again.
    famTmcServer = frame;
    frame->famTmcServerInt();
    ASSERT_TRUE(frame->isListening());
    // With no setPort call, the screen listens on 4001.
    EXPECT_EQ(frame->serverPort(), 4001);
    EXPECT_TRUE(QHostAddress(frame->findChild<QLabel*>(u"lblIp"_s)->text()).protocol() ==
                QAbstractSocket::IPv4Protocol);
    for (const QHostAddress& addr :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpSocket s;
        s.connectToHost(addr, 4001);
        // Waits until the socket is either connected or has failed, at most three seconds.
        const bool up = waitUntil(
            [&] {
                return s.state() == QAbstractSocket::ConnectedState ||
                       s.state() == QAbstractSocket::UnconnectedState;
            },
            3000);
        // An IPv6 attempt ending in NetworkError without a connection means the machine has no
        // IPv6, so that address is skipped.
        if (addr.protocol() == QAbstractSocket::IPv6Protocol &&
            s.state() != QAbstractSocket::ConnectedState && s.error() == QAbstractSocket::NetworkError)
            continue; // no IPv6 on this machine
        EXPECT_TRUE(up);
        EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState) << addr.toString().toStdString();
    }
    delete frame;
    EXPECT_EQ(famTmcServer, nullptr);
}

TEST_F(TmcServer, RecordWithAControlCharacterIsRefusedAndTheRestImported) {
    QByteArray nul = rec(2, 200, 0, u"香蕉"_s);
    // A NUL at byte 5 and a tab at byte 4 both fall in the PLU digits; both records are answered
    // and refused.
    nul[5] = '\0'; // inside the PLU number, which becomes the code
    QByteArray tab = rec(3, 300, 0, u"土豆"_s);
    tab[4] = '\t';
    const auto r = download({rec(1, 100, 0, u"苹果"_s), nul, tab, rec(4, 400, 0, u"鸡蛋"_s)});
    EXPECT_EQ(r.acked, 4);
    EXPECT_EQ(st.rows(u"select pro_id from pro_info order by rowid"_s),
              (QStringList{u"00001"_s, u"00004"_s}));
    // The hint gives the two imported and the two refused records separately.
    EXPECT_EQ(hint(), u"成功接收：2 个商品，2 个商品含控制字符，未导入"_s);
}

TEST_F(TmcServer, ProductsBeforeTheLastDownloadComeBackAfterConfirmation) {
    const QStringList original = products();
    download({rec(1, 100, 0, u"苹果"_s), rec(2, 200, 0, u"香蕉"_s)});
    const QStringList first = products();
    ASSERT_EQ(first.size(), 2);

    // A point-of-sale system that sends only part of its products and closes in order: the station
    // cannot tell it from a complete download, so the part it sent replaces the catalogue.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    QSignalSpy ended(&frame, &TfamTmcServer::downloadEnded);
    s.write(rec(7, 700, 0, u"土豆"_s));
    ASSERT_TRUE(waitUntil([&] { return s.bytesAvailable() >= posclient::kAck.size(); }));
    // The abort comes after a whole, answered record, so this download is taken and 00007 alone
    // replaces the catalogue.
    s.abort();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    ASSERT_EQ(st.rows(u"select pro_id from pro_info"_s), QStringList{u"00007"_s});

    auto* restore = frame.findChild<QPushButton*>(u"btnRestore"_s);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), u"恢复下载前的商品"_s);
    // The first click changes only the button text and the hint, asking for a second click.
    restore->click(); // asks first, changes nothing
    EXPECT_EQ(restore->text(), u"确认恢复"_s);
    EXPECT_TRUE(hint().contains(u"再按一次"_s)) << hint().toStdString();
    EXPECT_EQ(st.rows(u"select pro_id from pro_info"_s), QStringList{u"00007"_s});
    restore->click();
    // The restore brings back the products from before the last download, which is the first
    // download's list, not the seeded one.
    EXPECT_EQ(products(), first);
    EXPECT_EQ(hint(), u"已恢复下载前的商品"_s);
    EXPECT_EQ(restore->text(), u"恢复下载前的商品"_s);
    EXPECT_NE(first, original);
}

TEST(TmcServerRestore, NothingToRestoreBeforeAnyDownload) {
    TempStation st;
    TfamTmcServer frame;
    auto* restore = frame.findChild<QPushButton*>(u"btnRestore"_s);
    ASSERT_NE(restore, nullptr);
    // Two clicks, asking and confirming, before any download: the restore fails with its reason.
    restore->click();
    restore->click();
    EXPECT_EQ(frame.findChild<QLabel*>(u"lblHint"_s)->text(), u"恢复失败：没有下载前的商品可恢复"_s);
}
