// The parameter page and the statistics page with a head office of the test's own.
#include "BackOfficeFixture.h"

#include "backoffice/TfamSaleStat.h"
#include "base/IniFile.h"
#include "base/StationSettings.h"
#include "headoffice/HeadOfficeSender.h"
#include "journal/SaleJournal.h"
#include "support/PgCluster.h"
#include "support/WaitUntil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {

// The fixture adds a PostgreSQL cluster of its own and the head office sender the main window
// would run.
class HeadOfficePagesTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        // start and sql return an error text, empty on success. The chain database is the one the
        // parameter page is pointed at.
        ASSERT_EQ(m_server.start(), QString());
        ASSERT_EQ(m_server.sql(u"postgres"_s, u"create database chain"_s), QString());
    }
    void TearDown() override {
        // The static station sender is cleared before the sender it points at is destroyed.
        HeadOfficeSender::setStationSender(nullptr);
        m_sender.reset();
        BackOfficeTest::TearDown();
    }

    // A printed sale of amount in the station's journal.
    static void sell(const QString& amount) {
        JournalRow r;
        r.proId = u"101"_s;
        r.proName = u"香蕉"_s;
        r.unit = u"kg"_s;
        r.weight = u"1.000"_s;
        r.amount = amount;
        QString error;
        // begin returns 0 on failure, with the reason in error. The row only counts as a finished
        // sale once finish marks it printed.
        const qint64 id = SaleJournal::station().begin(r, &error);
        ASSERT_NE(id, 0) << error.toStdString();
        ASSERT_TRUE(SaleJournal::station().finish(id, u"printed"_s, {}, &error));
    }

    // What the main window does with the saved settings.
    void startSender() {
        HeadOfficeSender::Config c;
        c.journalPath = SaleJournal::station().path();
        c.link = HeadOfficeLink::parse(settings().headOffice);
        c.passwordFile = headOfficePasswordFile();
        c.stationId = settings().stationId;
        // Short idle and retry times keep the test's waits brief.
        c.idleMs = 100;
        c.retryMaxMs = 300;
        m_sender = std::make_unique<HeadOfficeSender>(c);
        // The sender is registered as the station's sender before it starts, and unregistered in
        // TearDown.
        HeadOfficeSender::setStationSender(m_sender.get());
        m_sender->start();
    }

    PgCluster m_server;
    std::unique_ptr<HeadOfficeSender> m_sender;
};

TEST_F(HeadOfficePagesTest, TheParameterPageSetsUpTheHeadOfficeAndShowsHowTheSendingStands) {
    // The two sales, 6.50 and 3.20, give the 2 sales and 9.70 the statistics summary must show.
    sell(u"6.50"_s);
    sell(u"3.20"_s);
    click(u"btnCsSz");
    auto* state = find<QLabel>(u"lblHqState");
    EXPECT_EQ(state->text(), u"总部：未设置"_s);
    // link gives the connection text for the chain database, the text an owner would type.
    const QString link = m_server.link(u"chain"_s);
    setText(u"edtHqDb", link);
    // The station id is typed with spaces around it, while the file and the settings in memory
    // hold it trimmed.
    setText(u"edtStationId", u" 河西店-3 "_s);
    click(u"btnSaveOption");
    EXPECT_EQ(IniFile::read(m_station->iniPath(), u"SYS"_s, u"HQ_DB"_s), link);
    EXPECT_EQ(IniFile::read(m_station->iniPath(), u"SYS"_s, u"STATION_ID"_s), u"河西店-3"_s);
    EXPECT_EQ(settings().stationId, u"河西店-3"_s);
    // The id can be edited until sending starts, and the field turns read-only once synchronized.
    EXPECT_FALSE(find<QLineEdit>(u"edtStationId")->isReadOnly()) << "not yet sending";

    startSender();
    // The test waits up to 20 s for the state label to report synchronized.
    EXPECT_TRUE(waitUntil([&] { return state->text() == u"总部：已同步"_s; }, 20000))
        << state->text().toStdString();
    EXPECT_TRUE(find<QLineEdit>(u"edtStationId")->isReadOnly()) << "the head office keeps the rows under it";

    // The statistics page asks the head office for the chain's figures.
    TfamSaleStat stat;
    stat.show();
    stat.refresh();
    auto* hq = stat.findChild<QPushButton*>(u"btnHqStat"_s);
    ASSERT_NE(hq, nullptr);
    EXPECT_TRUE(hq->isVisible());
    hq->click();
    EXPECT_TRUE(stat.findChild<QLabel*>(u"lblHqSummary"_s)
                    ->text()
                    .startsWith(u"全连锁 1 店 1 台秤：销售 2 笔，金额 9.70"_s))
        << stat.findChild<QLabel*>(u"lblHqSummary"_s)->text().toStdString();

    // The server goes away; the counter sells on and the page says what waits and why.
    ASSERT_EQ(m_server.stop(), QString());
    // This sale, made after the server stops, is the one row expected to wait.
    sell(u"1.00"_s);
    m_sender->nudge();
    // The label must name one waiting row and the last connection, followed by a reason after the
    // full-width semicolon.
    EXPECT_TRUE(waitUntil(
        [&] {
            return state->text().startsWith(u"总部：1 条待发送，最后一次连接 "_s) &&
                   state->text().contains(u"；"_s);
        },
        20000))
        << state->text().toStdString();
    // With the server down, asking for the chain's figures gives an unreachable message in place
    // of numbers.
    hq->click();
    EXPECT_TRUE(stat.findChild<QLabel*>(u"lblHqSummary"_s)->text().startsWith(u"总部：连不上总部服务器"_s))
        << stat.findChild<QLabel*>(u"lblHqSummary"_s)->text().toStdString();
}

} // namespace
