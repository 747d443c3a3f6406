// The statistics page: refused taps apart from failed labels, and a day report that lists every
// product, over as many labels as that takes.
#include "backoffice/TfamSaleStat.h"
#include "journal/SaleJournal.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SaleStat, ShowsRefusalsApartAndTheDayReportListsEveryProduct) {
    testsupport::TempStation st;
    SaleJournal& j = SaleJournal::station();
    const QDateTime t(QDate(2026, 9, 1), QTime(9, 0));
    QString error;
    const int products = 45; // more than one label holds
    for (int i = 0; i < products; ++i) {
        JournalRow r;
        r.printedAt = t.addSecs(i * 30);
        r.proId = QString::number(1000 + i);
        r.proName = u"商品"_s + r.proId;
        r.clsId = u"01"_s;
        r.unit = u"kg"_s;
        r.weight = u"1"_s;
        r.amount = QString::number(1 + i);
        r.status = u"printed"_s;
        j.begin(r, &error);
        // The first two products also get a refused row with the same fields, counted as refusals
        // and not as sales.
        if (i < 2)
            j.refuse(r, u"重量不稳定"_s, &error);
        // Product 1000 gets a second row marked failed, which counts once as a failed print.
        if (i == 0) {
            r.status = u"failed"_s;
            j.begin(r, &error);
        }
    }
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    TfamSaleStat stat;
    stat.setRange(t.date(), t.date());
    stat.refresh();
    EXPECT_EQ(
        stat.findChild<QLabel*>(u"lblSummary"_s)->text(),
        u"销售 45 笔，金额 1035.00 元；作废 0 笔，0.00 元；重打 0 次；打印失败 1 次；拒绝打印 2 张；共 45 种商品"_s);

    const QList<QStringList> pages = stat.daySummaryPages();
    ASSERT_EQ(pages.size(), 2);
    QStringList all;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        EXPECT_LE(pages[p].size(), TfamSaleStat::kLinesPerLabel);
        EXPECT_EQ(pages[p].first(), u"销售日报 2026-09-01  第 %1/2 张"_s.arg(p + 1));
        // Each page starts with its title, so mid(1) gathers only the body lines.
        all << pages[p].mid(1);
    }
    EXPECT_TRUE(all.contains(u"打印失败 1 次  拒绝打印 2 张"_s));
    EXPECT_TRUE(all.contains(u"共 45 种商品"_s));
    QSet<QString> listed;
    for (const QString& line : std::as_const(all))
        if (line.startsWith(u"商品"_s))
            listed.insert(line.section(u' ', 0, 0));
    EXPECT_EQ(listed.size(), products);
    EXPECT_EQ(all.first(), u"销售 45 笔  1035.00 元"_s);
    EXPECT_TRUE(all.contains(u"商品1044 1笔 45.00元"_s));

    // A quiet day fits one label, with its plain title.
    stat.setRange(t.date().addDays(1), t.date().addDays(1));
    const QList<QStringList> quiet = stat.daySummaryPages();
    ASSERT_EQ(quiet.size(), 1);
    EXPECT_EQ(quiet[0].first(), u"销售日报 2026-09-02"_s);
    EXPECT_TRUE(quiet[0].contains(u"共 0 种商品"_s));
    SaleJournal::station().close();
}
