#include "SalesFixture.h"
#include "base/StationSettings.h"

#include "base/WeightDisplay.h"
#include "base/uGlobal.h"
#include "journal/SaleJournal.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace Qt::StringLiterals;

TEST_F(SalesScreen, CreationRegistersTheScreenAndStartsRecognitionOnlyWhenSwitchedOn) {
    open(u"y"_s);
    EXPECT_EQ(weightDisplay(), famAI);
    EXPECT_EQ(host.calls.mid(0, 2), (QStringList{u"pStartAiServer|1"_s, u"pReceiveAiData|1"_s}));
    EXPECT_EQ(text("edtWeight"), u"0.000"_s);
    EXPECT_EQ(text("edtPrice"), u"0.00"_s);
    EXPECT_EQ(text("lblMoney"), u"0.00"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbEmpty"_s);
    EXPECT_EQ(pageOf("pgMain"), u"tbClsPro"_s);
    EXPECT_FALSE(child<QLineEdit>("edtWeight")->focusPolicy() & Qt::ClickFocus);
    EXPECT_FALSE(child<QLineEdit>("edtPrice")->focusPolicy() & Qt::ClickFocus);

    delete famAI;
    EXPECT_EQ(famAI, nullptr);
    EXPECT_EQ(weightDisplay(), nullptr);

    host.calls.clear();
    open(u"N"_s);
    EXPECT_TRUE(host.callsStartingWith(u"pStart"_s).isEmpty());
    EXPECT_TRUE(host.callsStartingWith(u"pReceive"_s).isEmpty());
}

TEST_F(SalesScreen, InitFillsTheClassStripAndTheFirstClassProducts) {
    open();
    auto* strip = child<QListWidget>("lsbBigCls");
    QStringList captions;
    for (int i = 0; i < strip->count(); ++i)
        captions << strip->item(i)->text() + u'=' + strip->item(i)->data(Qt::UserRole).toString();
    EXPECT_EQ(captions, (QStringList{u"更多结果=0"_s, u"全部商品=00"_s, u"水果=0001"_s, u"特价分类=0002"_s,
                                     u"蔬菜=0003"_s}));
    EXPECT_EQ(strip->currentRow(), 1);
    // The root lists every product, in the data base's order, the first one highlighted.
    EXPECT_EQ(codes("lvClsPro"),
              (QStringList{u"1001"_s, u"1002"_s, u"1003"_s, u"2001"_s, u"3001"_s, u"3002"_s}));
    EXPECT_EQ(list("lvClsPro")->currentIndex().row(), 0);
    const ProductEntry& special = list("lvClsPro")->products()->entry(3);
    EXPECT_EQ(special.caption, u"特价香蕉"_s);
    EXPECT_EQ(special.detail1, u"3.456"_s);
    EXPECT_EQ(special.detail6, u"0002"_s);
    EXPECT_EQ(list("lvClsPro")->products()->entry(0).detail1, u"5.00"_s);
}

TEST_F(SalesScreen, NoRecognitionIsAskedWhenTheServiceIsNotRunning) {
    open();
    host.calls.clear();
    host.aiAnswer = u"服务已断开"_s; // the clerk has been told with the weight's command
    setWeight(u"0.500"_s);
    EXPECT_EQ(host.callsStartingWith(u"fSendAi|"_s), QStringList{u"fSendAi|称重|0.5||"_s});
    host.aiAnswer.clear();
    setWeight(u"0.700"_s);
    EXPECT_EQ(host.callsStartingWith(u"fSendAi|识别|||"_s).size(), 1);
}

TEST_F(SalesScreen, LayoutFollowsTheWindowWidth) {
    open(u"Y"_s, {1024, 768});
    EXPECT_EQ(child<QWidget>("pnlRight")->width(), 341);
    EXPECT_EQ(list("lvClsPro")->columns(), 4);
    EXPECT_FALSE(famAI->isWideLayout());
    delete famAI;

    open(u"Y"_s, {1920, 1080});
    EXPECT_EQ(child<QWidget>("pnlRight")->width(), 640);
    EXPECT_EQ(list("lvClsPro")->columns(), 5);
    EXPECT_EQ(list("lvClsPro")->entrySpacing(), 8);
    EXPECT_TRUE(famAI->isWideLayout());
    delete famAI;

    open(u"Y"_s, {1600, 900}); // strictly wider than 1600 enlarges
    EXPECT_EQ(list("lvClsPro")->columns(), 4);
}

TEST_F(SalesScreen, WeightChangesAskForRecognitionAboveFiveGrams) {
    open();
    host.calls.clear();
    const struct {
        const char16_t* weight;
        int requests;
        const char* page;
    } steps[] = {{u"0.500", 1, "tbEmpty"}, {u"0.504", 1, "tbEmpty"}, {u"0.510", 2, "tbEmpty"},
                 {u"0.000", 2, "tbEmpty"}, {u"0.510", 3, "tbEmpty"}, {u"0.510", 3, "tbEmpty"}};
    for (const auto& s : steps) {
        setWeight(QString::fromUtf16(s.weight));
        EXPECT_EQ(host.callsStartingWith(u"fSendAi|识别|||"_s).size(), s.requests)
            << QString::fromUtf16(s.weight).toStdString();
    }
    EXPECT_EQ(famAI->weightWdValue(), Fixed::fromText(u"0.510"));
    // Each request follows the scale's word that something lies there, with the weight.
    const QStringList sent = host.callsStartingWith(u"fSendAi|"_s);
    EXPECT_EQ(sent.mid(0, 4), (QStringList{u"fSendAi|称重|0.5||"_s, u"fSendAi|识别|||"_s,
                                           u"fSendAi|称重|0.51||"_s, u"fSendAi|识别|||"_s}));
    setWeight(u"-0.020"_s);
    EXPECT_EQ(famAI->weightWdValue(), Fixed());
    EXPECT_EQ(pageOf("pgPro"), u"tbEmpty"_s);
    EXPECT_EQ(text("lblMoney"), u"0.00"_s);
}

TEST_F(SalesScreen, WeightAndPriceDriveTheAmount) {
    open();
    auto* price = child<QLineEdit>("edtPrice");
    price->setText(u"5"_s);
    setWeight(u"1.250"_s);
    EXPECT_EQ(text("lblMoney"), u"6.25"_s);
    price->setText(u"12.5"_s);
    setWeight(u"0.135"_s);
    // Money to the cent, as the label charges it.
    EXPECT_EQ(text("lblMoney"), u"1.69"_s);
    setWeight(u"garbage"_s); // not a number: weight 0, idle page, amount 0
    EXPECT_EQ(text("lblMoney"), u"0.00"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbEmpty"_s);
}

TEST_F(SalesScreen, RecognitionOffShowsAToastForEveryRequest) {
    open(u"N"_s);
    setWeight(u"0.300"_s);
    click("btnSb");
    EXPECT_EQ(toasts.texts(), (QStringList{u"未开启AI识别功能"_s, u"未开启AI识别功能"_s}));
    EXPECT_TRUE(host.callsStartingWith(u"fSendAi"_s).isEmpty());
}

TEST_F(SalesScreen, ReplyPositionsDecidePriceAndListsEvenWhenCodesAreUnknown) {
    open();
    setWeight(u"0.400"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"X"},{"code":"1001"},{"code":"1002"},{"code":"1003"}])"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbSbResult"_s);
    EXPECT_EQ(text("edtPrice"), u"0.00"_s);
    EXPECT_EQ(codes("lvSbPro"), (QStringList{u"1001"_s, u"1002"_s}));
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"1003"_s}));
    EXPECT_EQ(child<QListWidget>("lsbBigCls")->currentRow(), 0);

    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"}])"_s);
    EXPECT_EQ(codes("lvSbPro"), (QStringList{u"1002"_s}));
    EXPECT_TRUE(codes("lvClsPro").isEmpty());
    EXPECT_EQ(text("edtPrice"), u"12.50"_s);
    EXPECT_EQ(text("lblMoney"), u"5.00"_s);

    // The weight falling to zero while "更多结果" is chosen empties the lower list too.
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1001"},{"code":"X"},{"code":"X"},{"code":"3001"}])"_s);
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"3001"_s}));
    setWeight(u"0.000"_s);
    EXPECT_TRUE(codes("lvClsPro").isEmpty());
}

TEST_F(SalesScreen, BadOrLateRepliesChangeNothingBeyondThePrice) {
    open();
    setWeight(u"0.400"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"}])"_s);
    ASSERT_EQ(codes("lvSbPro").size(), 1);

    famAI->pFrmAiSelProShowPro(u"this is not json"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbSbResult"_s);
    EXPECT_TRUE(codes("lvSbPro").isEmpty());
    EXPECT_EQ(text("edtPrice"), u"0.00"_s);

    famAI->pFrmAiSelProShowPro(uR"([{"code":"x' or '1'='1"},{"code":"%"}])"_s);
    EXPECT_TRUE(codes("lvSbPro").isEmpty());
    EXPECT_TRUE(toasts.texts().isEmpty());

    // Nothing proposed (a service that has learned nothing yet): the class's products instead of
    // an empty page.
    famAI->pFrmAiSelProShowPro(u"[]"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbSbResult"_s);
    EXPECT_FALSE(codes("lvSbPro").isEmpty());
    EXPECT_EQ(codes("lvSbPro"), codes("lvClsPro").mid(0, codes("lvSbPro").size()));

    setWeight(u"0.000"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"}])"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbEmpty"_s);
    EXPECT_EQ(text("edtPrice"), u"0.00"_s);
    EXPECT_TRUE(codes("lvSbPro").isEmpty());
}

TEST_F(SalesScreen, ACatalogueFailureDuringAReplyIsAToastNotACrash) {
    open();
    setWeight(u"0.400"_s);
    st.sql(u"drop table pro_info"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"}])"_s);
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts().first().contains(u"pro_info"_s)) << toasts.texts().first().toStdString();
    EXPECT_TRUE(codes("lvSbPro").isEmpty());
}

TEST_F(SalesScreen, TappingAProductLearnsPrintsAndResetsThePrice) {
    open();
    setWeight(u"0.750"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"},{"code":"1001"}])"_s);
    host.calls.clear();
    tap("lvSbPro", 1);
    // The station reads the scale and the catalogue's price itself; the label comes first and
    // only a printed label teaches the recognition.
    EXPECT_EQ(host.calls,
              (QStringList{u"sell|proposal|2|1001|scale|catalogue"_s, u"fSendAi|识别学习|1001|苹果|"_s}));
    EXPECT_EQ(text("edtPrice"), u"0.00"_s);
    EXPECT_EQ(text("lblMoney"), u"0.00"_s);

    // Tapping again prints again; the lists stay.
    host.calls.clear();
    tap("lvSbPro", 1);
    EXPECT_EQ(host.callsStartingWith(u"sell"_s).size(), 1);

    // A refused label teaches nothing.
    host.calls.clear();
    host.sellResult = {false, u"重量不稳定，未打印"_s, {}, {}};
    tap("lvSbPro", 0);
    EXPECT_EQ(host.calls, (QStringList{u"sell|proposal|1|1002|scale|catalogue"_s}));
    EXPECT_EQ(codes("lvSbPro"), (QStringList{u"1002"_s, u"1001"_s}));

    // The third place is empty: a tap there does nothing.
    host.calls.clear();
    ProductListView* sb = list("lvSbPro");
    const QRect second = sb->entryRect(1);
    QTest::mouseClick(sb->viewport(), Qt::LeftButton, {}, second.center() + QPoint(second.width(), 0));
    EXPECT_TRUE(host.calls.isEmpty());
}

// A tap sells the tile the clerk saw: after a label or a refusal a late answer of the recognition
// changes nothing until the weight changes or the clerk asks.
TEST_F(SalesScreen, AfterALabelOrARefusalTheListsHoldUntilTheWeightChanges) {
    open();
    setWeight(u"0.750"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"},{"code":"1001"}])"_s);
    tap("lvSbPro", 1);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"3001"}])"_s);
    EXPECT_EQ(codes("lvSbPro"), (QStringList{u"1002"_s, u"1001"_s}));
    host.sellResult = {false, u"这次称重已打印，请重新放置或在记录中重打"_s, {}, {}};
    tap("lvSbPro", 1);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"3001"}])"_s);
    EXPECT_EQ(codes("lvSbPro"), (QStringList{u"1002"_s, u"1001"_s}));
    // Other goods on the pan: a new weighing, new proposals.
    setWeight(u"0.900"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"3001"}])"_s);
    EXPECT_EQ(codes("lvSbPro"), QStringList{u"3001"_s});

    // Class products shown for want of a proposal are sold as chosen from a list.
    famAI->pFrmAiSelProShowPro(u"[]"_s);
    host.calls.clear();
    host.sellResult = {true, u"已打印"_s, {}, {}};
    tap("lvSbPro", 0);
    ASSERT_EQ(host.callsStartingWith(u"sell"_s).size(), 1);
    EXPECT_TRUE(host.callsStartingWith(u"sell"_s).first().startsWith(u"sell|list|0|"_s))
        << host.calls.join(u" ; "_s).toStdString();
}

TEST_F(SalesScreen, SpecialOfferProductsPrintWithoutLearningAndRecognitionOffNeverLearns) {
    open();
    setWeight(u"1.000"_s);
    host.calls.clear();
    tap("lvClsPro", 3); // 2001, class 0002
    EXPECT_EQ(host.calls, (QStringList{u"sell|list|0|2001|scale|catalogue"_s}));

    setSetting(u"AI_YN"_s, u"N"_s);
    host.calls.clear();
    tap("lvClsPro", 0);
    EXPECT_EQ(host.calls, (QStringList{u"sell|list|0|1001|scale|catalogue"_s}));
}

TEST_F(SalesScreen, PriceChangeModeOpensTheEditorInsteadOfPrinting) {
    open();
    child<QLineEdit>("edtPrice")->setText(u"12.8"_s);
    setWeight(u"0.375"_s);
    host.calls.clear();
    click("btnGj");
    ASSERT_TRUE(famAI->priceChangeMode());
    tap("lvClsPro", 1);
    EXPECT_TRUE(host.calls.filter(u"sell"_s).isEmpty());
    EXPECT_TRUE(host.calls.filter(u"识别学习"_s).isEmpty());
    ASSERT_NE(famProEdit, nullptr);
    EXPECT_TRUE(famProEdit->isVisible());
    EXPECT_EQ(famProEdit->parentWidget(), &host.window);
    EXPECT_EQ(famProEdit->productCode(), u"1002"_s);
    EXPECT_EQ(famProEdit->findChild<QLabel*>(u"lblProName"_s)->text(), u"葡萄"_s);
    // The tapped product's own price, not the one the screen showed for another product.
    EXPECT_EQ(famProEdit->findChild<QLineEdit*>(u"edtPrice"_s)->text(), u"12.50"_s);
    EXPECT_EQ(famProEdit->findChild<QLineEdit*>(u"edtWeight"_s)->text(), u"0.375"_s);
    EXPECT_EQ(famProEdit->findChild<QLabel*>(u"lblMoney"_s)->text(), u"4.69"_s);

    click("btnGj");
    EXPECT_FALSE(famAI->priceChangeMode());
}

TEST_F(SalesScreen, ZeroAndMoreButtonsAskTheMainWindow) {
    open();
    host.calls.clear();
    click("btnZl");
    click("btnMore");
    EXPECT_EQ(host.calls, (QStringList{u"sensorTare"_s, u"showBackOffice"_s}));
}

TEST_F(SalesScreen, WeighingCodeWritesTheStateWordAndSameTextRaisesNoChange) {
    open();
    famAI->showReading({u"不稳"_s, u"0.000"_s, Fixed()});
    EXPECT_EQ(text("lblWeightTitle"), u"不稳"_s);
    EXPECT_EQ(child<QLabel>("lblWeightTitle")->property("state").toString(), u"unstable"_s);
    setWeight(u"0.500"_s);
    host.calls.clear();
    setWeight(u"0.500"_s);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(famAI->weightText(), u"0.500"_s);
}

// The screen counts with the reading's own mass, never with its text read back; "超载" and "----"
// show no weight and count as none.
TEST_F(SalesScreen, TheReadingsMassDrivesTheAmountAndNoWeightCountsAsNone) {
    open();
    child<QLineEdit>("edtPrice")->setText(u"10"_s);
    famAI->showReading({u"重量"_s, u"0.500"_s, Fixed::fromText(u"0.25"), true});
    EXPECT_EQ(famAI->weightKg(), Fixed::fromText(u"0.25"));
    EXPECT_EQ(text("lblMoney"), u"2.50"_s);
    const struct {
        const char16_t* title;
        const char16_t* text;
        const char* state;
    } none[] = {{u"超载", u"超载", "error"}, {u"未连接", u"----", "lost"}};
    for (const auto& n : none) {
        famAI->showReading(
            {QString::fromUtf16(n.title), QString::fromUtf16(n.text), Fixed::fromInt(31), false, false});
        EXPECT_EQ(text("edtWeight"), QString::fromUtf16(n.text));
        EXPECT_EQ(child<QLabel>("lblWeightTitle")->property("state").toString(),
                  QString::fromLatin1(n.state));
        EXPECT_EQ(famAI->weightKg(), Fixed());
        EXPECT_EQ(text("lblMoney"), u"0.00"_s);
        EXPECT_EQ(pageOf("pgPro"), u"tbEmpty"_s);
    }
}

// The catalogue changes behind the screen (a download, the back office): coming back shows what
// it holds now, in the classes, the search results and the proposals.
TEST_F(SalesScreen, ComingBackReadsTheCatalogueAgain) {
    open();
    setWeight(u"0.400"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"},{"code":"1001"}])"_s);
    ASSERT_EQ(codes("lvSbPro"), (QStringList{u"1002"_s, u"1001"_s}));
    auto* strip = child<QListWidget>("lsbBigCls");
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->visualItemRect(strip->item(4)).center());
    ASSERT_EQ(codes("lvClsPro"), (QStringList{u"3001"_s, u"3002"_s}));

    st.sql(u"delete from pro_info where pro_id in ('1002', '3001');"
           "insert into pro_info values ('3003','菠菜','BC','0003',4,'kg','99','');"
           "insert into pro_cls_info values ('0004','熟食','00','0','')"_s);
    host.calls.clear();
    famAI->backToFront(); // the main window does this when the back office or the scale link closes

    EXPECT_EQ(strip->item(strip->count() - 1)->text(), u"熟食"_s);
    EXPECT_EQ(strip->currentItem()->data(Qt::UserRole).toString(), u"0003"_s); // the same class stays chosen
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"3002"_s, u"3003"_s}));
    // Proposals may name products that are gone: they are asked for again.
    EXPECT_TRUE(codes("lvSbPro").isEmpty());
    EXPECT_EQ(host.callsStartingWith(u"fSendAi|识别|||"_s).size(), 1);
}

TEST_F(SalesScreen, JinShowsWeightAndPricePerJinAndTheAmountPerKilogram) {
    setSetting(u"KG_TO_G"_s, u"Y"_s);
    open();
    EXPECT_EQ(text("lblWeightUnit"), u"斤"_s);
    EXPECT_EQ(text("lblPriceUnit"), u"元/斤"_s);
    setWeight(u"1.000"_s); // the scale's rule already shows 斤: half a kilogram
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1002"}])"_s);
    EXPECT_EQ(famAI->weightKg(), Fixed::fromText(u"0.5"));
    EXPECT_EQ(text("edtPrice"), u"6.25"_s); // 12.5 per kg
    EXPECT_EQ(text("lblMoney"), u"6.25"_s);
}

TEST_F(SalesScreen, ProductColumnsFollowTheSettingAndTheWindow) {
    setSetting(u"SHOW_PRO_COL"_s, u"5"_s);
    open(u"Y"_s, {1024, 768});
    EXPECT_EQ(list("lvClsPro")->columns(), 5);
    EXPECT_EQ(list("lvSearchPro")->columns(), 5);
    setSetting(u"SHOW_PRO_COL"_s, u"6"_s); // saved in the back office
    famAI->backToFront();
    EXPECT_EQ(list("lvClsPro")->columns(), 6);
    // The window grows (a window manager makes it full screen after it was first laid out).
    host.window.resize(1920, 1080);
    famAI->resize(1920, 1080);
    QApplication::processEvents();
    EXPECT_TRUE(famAI->isWideLayout());
    EXPECT_EQ(child<QWidget>("pnlRight")->width(), 640);
}

// The last labels beside the title: the five newest, and a tapped one may be printed again or,
// after a second tap, made void.
TEST_F(SalesScreen, LastLabelsOfferReprintAndAVoidThatAsksTwice) {
    SaleJournal& journal = SaleJournal::station();
    QList<qint64> ids;
    for (int i = 0; i < 7; ++i) {
        JournalRow r;
        r.proId = QString::number(1000 + i);
        r.proName = u"品"_s + QString::number(i);
        r.unit = u"kg"_s;
        r.weight = u"0.5"_s;
        r.amount = u"2.5"_s;
        r.status = i == 6 ? u"failed"_s : u"printed"_s; // the printer failed it: offered, marked
        QString error;
        ids << journal.begin(r, &error);
        ASSERT_GT(ids.last(), 0) << error.toStdString();
    }
    open();
    auto* strip = child<QListWidget>("lvLastLabels");
    ASSERT_EQ(strip->count(), 5);
    EXPECT_TRUE(strip->item(0)->text().startsWith(u"品6 0.5kg 2.5元 "_s))
        << strip->item(0)->text().toStdString();
    EXPECT_TRUE(strip->item(0)->text().endsWith(u" 未打印"_s)) << strip->item(0)->text().toStdString();
    EXPECT_TRUE(strip->item(1)->text().startsWith(u"品5 0.5kg 2.5元 "_s))
        << strip->item(1)->text().toStdString();
    EXPECT_EQ(strip->item(0)->data(Qt::UserRole).toLongLong(), ids[6]);

    auto tapEntry = [&](int row) {
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                          strip->visualItemRect(strip->item(row)).center());
    };
    tapEntry(0);
    auto* actions = child<QWidget>("pnlLabelActions");
    EXPECT_TRUE(actions->isVisible());
    host.calls.clear();
    click("btnReprint");
    EXPECT_EQ(host.calls, QStringList{u"reprint|%1"_s.arg(ids[6])});
    EXPECT_FALSE(actions->isVisible());

    tapEntry(2);
    host.calls.clear();
    click("btnVoid");
    EXPECT_TRUE(host.calls.isEmpty()); // the first tap only asks
    EXPECT_EQ(child<QPushButton>("btnVoid")->text(), u"确认作废"_s);
    click("btnVoid");
    EXPECT_EQ(host.calls, QStringList{u"void|%1"_s.arg(ids[4])});
    journal.close();
}
