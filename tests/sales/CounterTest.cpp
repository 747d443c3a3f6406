// What a label scale does at the counter besides a tap: the tare key, pre-packing that labels each
// placement by itself, and the 常用 class.
#include "SalesFixture.h"

#include "base/StationSettings.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "journal/SaleJournal.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A reading as the scale watch hands it: settled or not, with the tare taken off.
WeightReading reading(const char* kg, bool settled, const char* tare = "0") {
    WeightReading r;
    r.kg = Fixed::fromText(QString::fromLatin1(kg));
    r.weight = r.kg.format(u"0.000");
    r.title = u"重量"_s;
    r.settled = settled;
    r.tareKg = Fixed::fromText(QString::fromLatin1(tare));
    if (r.tareKg != Fixed())
        r.title = u"净重"_s;
    return r;
}

QStringList stripCaptions(const QListWidget* strip) {
    QStringList out;
    for (int i = 0; i < strip->count(); ++i)
        out << strip->item(i)->text();
    return out;
}

} // namespace

TEST_F(SalesScreen, TareKeyAsksTheStationAndTheReadoutShowsNetAndTare) {
    open(u"N"_s);
    host.calls.clear();
    host.tareAnswer = u"重量不稳定，不能去皮"_s;
    click("btnQp");
    EXPECT_EQ(host.calls, QStringList{u"takeTare"_s});
    EXPECT_EQ(toasts.texts().last(), u"重量不稳定，不能去皮"_s);

    famAI->showReading(reading("0.375", true, "0.2"));
    EXPECT_EQ(text("lblWeightTitle"), u"净重"_s);
    EXPECT_EQ(text("lblTare"), u"皮重 0.200 kg"_s);
    EXPECT_EQ(famAI->shownFigures().tare, u"皮重 0.200 kg"_s);
    EXPECT_EQ(famAI->weightKg(), Fixed::fromText(u"0.375"));
    // In 市斤 the tare is shown as the weight is.
    setSetting(u"KG_TO_G"_s, u"Y"_s);
    famAI->backToFront();
    EXPECT_EQ(text("lblTare"), u"皮重 0.400 斤"_s);
    setSetting(u"KG_TO_G"_s, u"N"_s);
    famAI->backToFront();
    famAI->showReading(reading("0", true));
    EXPECT_EQ(text("lblTare"), QString());
    EXPECT_EQ(text("lblWeightTitle"), u"重量"_s);
}

// Pre-packing: a tap on an empty pan chooses the run's product; every placement after an empty pan
// is labelled once when it settles, whatever the readings do while the goods stay.
TEST_F(SalesScreen, PrepackingLabelsEachPlacementOnceAndAnotherProductStartsANewRun) {
    open(u"N"_s);
    host.sellResult = {true, u"已打印"_s, u"苹果"_s, u"2.50"_s, 1, true};
    click("btnYbz");
    ASSERT_TRUE(famAI->prepackMode());
    host.calls.clear();
    tap("lvClsPro", 0); // 1001 on an empty pan: the run's product, no label
    EXPECT_TRUE(host.callsStartingWith(u"sell|"_s).isEmpty());

    const auto sells = [&] { return host.callsStartingWith(u"sell|"_s).size(); };
    for (int placement = 1; placement <= 5; ++placement) {
        famAI->showReading(reading("0.480", false)); // goods going on: not settled
        famAI->showReading(reading("0.500", true));
        QApplication::processEvents();
        EXPECT_EQ(sells(), placement);
        // The goods stay, settle again, are pushed about: no second label.
        famAI->showReading(reading("0.500", true));
        famAI->showReading(reading("0.520", false));
        famAI->showReading(reading("0.530", true));
        QApplication::processEvents();
        EXPECT_EQ(sells(), placement);
        famAI->showReading(reading("0.000", true));
        QApplication::processEvents();
    }
    EXPECT_EQ(host.callsStartingWith(u"sell|"_s).first(), u"sell|list|0|1001|scale|catalogue"_s);
    EXPECT_EQ(famAI->prepackLine(), u"苹果\n已打印 5 张，合计 12.50元"_s);

    // Another product ends the run; a refused label counts nothing and waits for an empty pan.
    tap("lvClsPro", 1);
    EXPECT_EQ(famAI->prepackLine(), u"葡萄\n已打印 0 张，合计 0.00元"_s);
    host.sellResult = {false, u"重量过轻，未打印"_s};
    famAI->showReading(reading("0.300", true));
    famAI->showReading(reading("0.310", true));
    QApplication::processEvents();
    EXPECT_EQ(sells(), 6);
    EXPECT_EQ(famAI->prepackLine(), u"葡萄\n已打印 0 张，合计 0.00元"_s);

    // Leaving the mode ends the run: readings label nothing.
    click("btnYbz");
    EXPECT_FALSE(famAI->prepackMode());
    famAI->showReading(reading("0", true));
    famAI->showReading(reading("0.700", true));
    QApplication::processEvents();
    EXPECT_EQ(sells(), 6);
}

// Goods already on the pan when the product is tapped are labelled at the tap, once.
TEST_F(SalesScreen, PrepackingTapWithGoodsOnThePanLabelsThemAtOnce) {
    open(u"N"_s);
    host.sellResult = {true, u"已打印"_s, u"苹果"_s, u"1.00"_s, 1, true};
    click("btnYbz");
    famAI->showReading(reading("0.200", true));
    QApplication::processEvents();
    host.calls.clear();
    tap("lvClsPro", 0);
    famAI->showReading(reading("0.200", true));
    QApplication::processEvents();
    EXPECT_EQ(host.callsStartingWith(u"sell|"_s).size(), 1);
    EXPECT_EQ(famAI->prepackLine(), u"苹果\n已打印 1 张，合计 1.00元"_s);
}

// 常用 comes first after "更多结果": the owner's pins in their order, else the best sellers of the
// last 30 days (voided, refused and older sales left out), and not at all while it would be empty.
TEST_F(SalesScreen, FavouritesArePinsInOrderElseTheMonthsBestSellers) {
    open(u"N"_s);
    auto* strip = child<QListWidget>("lsbBigCls");
    EXPECT_FALSE(stripCaptions(strip).contains(u"常用"_s));

    SaleJournal& journal = SaleJournal::station();
    QString error;
    const QDateTime now = QDateTime::currentDateTime();
    const auto sale = [&](const char* code, QDateTime at, const QString& status = u"printed"_s) {
        JournalRow r;
        r.proId = QString::fromLatin1(code);
        r.printedAt = at;
        const qint64 id =
            status == u"refused"_s ? journal.refuse(r, u"x"_s, &error) : journal.begin(r, &error);
        if (status != u"refused"_s)
            journal.finish(id, status, {}, &error);
        return id;
    };
    for (int i = 0; i < 3; ++i)
        sale("3001", now.addSecs(-60 * i));
    sale("1002", now);
    sale("1002", now);
    const qint64 voided = sale("2001", now);
    for (int i = 0; i < 4; ++i)
        sale("2001", now);
    JournalRow voidRow;
    voidRow.kind = u"void"_s;
    voidRow.refId = voided;
    journal.begin(voidRow, &error);
    for (int i = 0; i < 9; ++i)
        sale("1001", now.addDays(-31)); // too old
    for (int i = 0; i < 9; ++i)
        sale("1003", now, u"refused"_s); // never labelled
    sale("9999", now);                   // no longer in the catalogue

    // A new day starts on 常用; coming back keeps the class the clerk chose.
    famAI->famAIInt();
    ASSERT_EQ(stripCaptions(strip).mid(0, 3), (QStringList{u"更多结果"_s, u"常用"_s, u"全部商品"_s}));
    EXPECT_EQ(strip->currentRow(), 1);
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"2001"_s, u"3001"_s, u"1002"_s}));

    // Pinned products win, in the owner's order.
    {
        Catalogue::Operation op;
        Catalogue::setFavourite(u"1003"_s, true);
        Catalogue::setFavourite(u"1001"_s, true);
        Catalogue::setFavourite(u"3002"_s, true);
        Catalogue::setFavourite(u"1003"_s, true); // pinned twice stays where it was
        Catalogue::moveFavourite(u"3002"_s, -1);
    }
    famAI->backToFront();
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"1003"_s, u"3002"_s, u"1001"_s}));
    // A tap on 常用 shows them again after another class.
    strip->setCurrentRow(2);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->visualItemRect(strip->item(2)).center());
    EXPECT_NE(codes("lvClsPro"), (QStringList{u"1003"_s, u"3002"_s, u"1001"_s}));
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->visualItemRect(strip->item(1)).center());
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"1003"_s, u"3002"_s, u"1001"_s}));
    host.calls.clear();
    tap("lvClsPro", 1);
    EXPECT_EQ(host.callsStartingWith(u"sell|"_s), QStringList{u"sell|list|0|3002|scale|catalogue"_s});
}
