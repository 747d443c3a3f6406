#include "SalesFixture.h"
#include "base/StationSettings.h"

#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "ui/KeyGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

class PriceEditor : public SalesScreen {
protected:
    // Opens the editor the way the sales screen does: price-change mode and a tapped product
    // (葡萄, 12.5 per kg). The shop allows changing price and weight unless a test says otherwise.
    void openEditor(const QString& price, const QString& weight, bool allowEdits = true) {
        setSetting(u"EDIT_PRICE_YN"_s, allowEdits ? u"Y"_s : u"N"_s);
        setSetting(u"EDIT_NUM_YN"_s, allowEdits ? u"Y"_s : u"N"_s);
        open();
        child<QLineEdit>("edtPrice")->setText(price);
        setWeight(weight);
        click("btnGj");
        tap("lvClsPro", 1);
        ASSERT_NE(famProEdit, nullptr);
        ASSERT_TRUE(famProEdit->isVisible());
        host.calls.clear();
    }
    QLineEdit* edit(const char* name) { return famProEdit->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QString money() { return famProEdit->findChild<QLabel*>(u"lblMoney"_s)->text(); }
    void press(const QString& k) {
        QPushButton* b = famProEdit->findChild<KeyGrid*>(u"lvNum"_s)->key(k);
        ASSERT_NE(b, nullptr) << k.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST_F(PriceEditor, FirstKeysReplaceThePriceAndTheAmountFollows) {
    openEditor(u"12.8"_s, u"0.375"_s);
    EXPECT_EQ(edit("edtPrice")->text(), u"12.50"_s); // the product's own price
    EXPECT_EQ(money(), u"4.69"_s);
    EXPECT_TRUE(edit("edtPrice")->hasFocus());
    EXPECT_EQ(edit("edtPrice")->selectedText(), u"12.50"_s);
    press(u"1"_s);
    press(u"0"_s);
    EXPECT_EQ(edit("edtPrice")->text(), u"10"_s);
    EXPECT_EQ(money(), u"3.75"_s);
    EXPECT_TRUE(edit("edtPrice")->hasFocus()); // keys never take the focus
    EXPECT_EQ(edit("edtPrice")->cursorPosition(), 2);
    EXPECT_TRUE(toasts.refusals().isEmpty());
}

TEST_F(PriceEditor, TwoPointsReadAsZeroAndWeightKeysAppend) {
    openEditor(u"12.8"_s, u"0.375"_s);
    press(u"."_s);
    press(u"."_s);
    EXPECT_EQ(edit("edtPrice")->text(), u".."_s);
    EXPECT_EQ(money(), u"0.00"_s);

    edit("edtPrice")->setText(u"2"_s);
    QTest::mouseClick(edit("edtWeight"), Qt::LeftButton, {}, edit("edtWeight")->rect().center());
    ASSERT_TRUE(edit("edtWeight")->hasFocus());
    edit("edtWeight")->deselect();
    press(u"1"_s);
    EXPECT_EQ(edit("edtWeight")->text(), u"0.3751"_s);
    EXPECT_EQ(money(), u"0.75"_s);
}

TEST_F(PriceEditor, PrintSellsWithTheEditorsValuesAndReturnsToSales) {
    openEditor(u"12.8"_s, u"0.000"_s);
    press(u"9"_s);
    press(u"打印"_s);
    // The weight was not typed: the station takes the scale's reading when it prints.
    EXPECT_EQ(host.calls, (QStringList{u"sell|editor|0|1002|scale|9.00"_s, u"returnToSales|famProEdit"_s}));
    EXPECT_FALSE(famProEdit->isVisible());
    EXPECT_TRUE(famAI->isVisible());
    // Nothing is written back; the mode stays pressed.
    EXPECT_EQ(text("edtPrice"), u"12.8"_s);
    EXPECT_TRUE(famAI->priceChangeMode());
}

TEST_F(PriceEditor, ARefusedLabelKeepsTheEditorOpen) {
    openEditor(u"12.8"_s, u"0.375"_s);
    host.sellResult = {false, u"单价为零，未打印"_s, {}, {}};
    edit("edtWeight")->setText(u"1.5"_s);
    press(u"打印"_s);
    EXPECT_EQ(host.calls, (QStringList{u"sell|editor|0|1002|1.500|catalogue"_s}));
    EXPECT_TRUE(famProEdit->isVisible());
}

TEST_F(PriceEditor, WeighedGoodsKeepTheirPriceAndReadingWhenTheShopSaysSo) {
    openEditor(u"12.8"_s, u"0.375"_s, false);
    EXPECT_TRUE(edit("edtPrice")->isReadOnly());
    EXPECT_TRUE(edit("edtWeight")->isReadOnly());
    toasts.clear();
    press(u"7"_s); // goes nowhere, and the clerk is told why
    EXPECT_EQ(toasts.refusals(), QStringList{u"改价未开启（参数设置）"_s});
    QTest::mouseClick(edit("edtPrice"), Qt::LeftButton, {}, edit("edtPrice")->rect().center());
    EXPECT_EQ(toasts.refusals(), QStringList(2, u"改价未开启（参数设置）"_s));
    EXPECT_EQ(edit("edtPrice")->text(), u"12.50"_s);
    EXPECT_EQ(edit("edtWeight")->text(), u"0.375"_s);
    // The editor follows the scale while it is open.
    setWeight(u"0.500"_s);
    EXPECT_EQ(edit("edtWeight")->text(), u"0.500"_s);
    EXPECT_EQ(money(), u"6.25"_s);
    press(u"打印"_s);
    EXPECT_EQ(host.calls.filter(u"sell"_s), (QStringList{u"sell|editor|0|1002|scale|catalogue"_s}));
}

TEST_F(PriceEditor, JinShowsPerJinAndSellsPerKilogram) {
    setSetting(u"KG_TO_G"_s, u"Y"_s);
    openEditor(u"12.8"_s, u"0.750"_s); // the scale shows 斤: 0.375 kg
    EXPECT_EQ(edit("edtWeight")->text(), u"0.750"_s);
    EXPECT_EQ(edit("edtPrice")->text(), u"6.25"_s);
    EXPECT_EQ(famProEdit->findChild<QLabel*>(u"lblPriceUnit"_s)->text(), u"元/斤"_s);
    EXPECT_EQ(money(), u"4.69"_s);
    press(u"7"_s); // 7 per 斤 is 14 per kilogram
    EXPECT_EQ(money(), u"5.25"_s);
    press(u"打印"_s);
    EXPECT_EQ(host.calls.filter(u"sell"_s), (QStringList{u"sell|editor|0|1002|scale|14.00"_s}));
}

TEST_F(PriceEditor, APricePerJinOfHalfAFenKeepsItsThirdDecimal) {
    setSetting(u"KG_TO_G"_s, u"Y"_s);
    setSetting(u"EDIT_PRICE_YN"_s, u"Y"_s);
    st.sql(u"insert into pro_info values ('1004','杏','X','0001',5.01,'kg','99','')"_s);
    open();
    setWeight(u"1.000"_s);
    click("btnGj");
    tap("lvClsPro", int(codes("lvClsPro").indexOf(u"1004"_s)));
    ASSERT_NE(famProEdit, nullptr);
    EXPECT_EQ(edit("edtPrice")->text(), u"2.505"_s); // as the label shows it
    EXPECT_EQ(money(), u"2.51"_s);                   // 0.5 kg at 5.01, to the fen
}

TEST_F(PriceEditor, BackPrintsNothingAndAReopenShowsTheNewProduct) {
    openEditor(u"12.8"_s, u"0.375"_s);
    press(u"5"_s);
    click("btnGj"); // the sales screen's button is covered, but still reachable by the test
    click("btnGj");
    QTest::mouseClick(famProEdit->findChild<QPushButton*>(u"btnBack"_s), Qt::LeftButton);
    EXPECT_EQ(host.calls, (QStringList{u"returnToSales|famProEdit"_s}));
    EXPECT_EQ(text("edtPrice"), u"12.8"_s);
    EXPECT_EQ(text("edtWeight"), u"0.375"_s);

    TfamProEdit* first = famProEdit;
    tap("lvClsPro", 0);
    EXPECT_EQ(famProEdit, first);
    EXPECT_EQ(famProEdit->productCode(), u"1001"_s);
    EXPECT_EQ(edit("edtPrice")->text(), u"5.00"_s);
    EXPECT_EQ(edit("edtPrice")->selectedText(), u"5.00"_s);
}

// A product the point-of-sale system marks down by the hour decides the price editor itself: mode
// 01 locks the price for it, mode 02 opens it even where the shop locks prices, 00 follows the
// shop's setting (point-of-sale programs send 00 in records that mean nothing by it).
TEST_F(PriceEditor, TheProductsMarkdownModeLocksOrOpensThePrice) {
    const struct {
        int markdown;
        bool shopAllows;
        bool locked;
        QString said;
    } cases[] = {
        {PluFields::TimedLocked, true, true, u"此商品不允许改价"_s},
        {PluFields::TimedLocked, false, true, u"此商品不允许改价"_s},
        {PluFields::TimedChangeable, false, false, {}},
        {PluFields::NoMarkdown, false, true, u"改价未开启（参数设置）"_s},
        {PluFields::NoMarkdown, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown * 10 + int(c.shopAllows));
        PluFields f;
        f.markdown = c.markdown;
        f.periods[0] = {17, 20, 30};
        {
            Catalogue::Operation op;
            Catalogue::setPluFields(u"1002"_s, f);
        }
        if (!famProEdit) {
            openEditor(u"12.8"_s, u"0.375"_s, c.shopAllows);
        } else {
            // The mode stays pressed after the editor closed: a tap opens it again.
            setSetting(u"EDIT_PRICE_YN"_s, c.shopAllows ? u"Y"_s : u"N"_s);
            tap("lvClsPro", 1);
            ASSERT_TRUE(famProEdit->isVisible());
        }
        EXPECT_EQ(edit("edtPrice")->isReadOnly(), c.locked);
        toasts.clear();
        if (c.locked) {
            QTest::mouseClick(edit("edtPrice"), Qt::LeftButton, {}, edit("edtPrice")->rect().center());
            EXPECT_EQ(toasts.refusals(), QStringList{c.said});
            EXPECT_EQ(edit("edtPrice")->text(), u"12.50"_s);
        } else {
            QTest::mouseClick(edit("edtPrice"), Qt::LeftButton, {}, edit("edtPrice")->rect().center());
            edit("edtPrice")->selectAll();
            press(u"7"_s);
            EXPECT_TRUE(toasts.refusals().isEmpty());
            EXPECT_EQ(edit("edtPrice")->text(), u"7"_s);
        }
        QTest::mouseClick(famProEdit->findChild<QPushButton*>(u"btnBack"_s), Qt::LeftButton);
    }
}

// A product with its own tare shows its net weight, as its label will, and follows the scale so.
TEST_F(PriceEditor, AProductsTareIsTakenOffTheWeightShown) {
    PluFields f;
    f.tareGrams = 150;
    {
        Catalogue::Operation op;
        Catalogue::setPluFields(u"1002"_s, f);
    }
    openEditor(u"12.8"_s, u"0.375"_s, false);
    EXPECT_EQ(famProEdit->findChild<QLabel*>(u"lblWeightTitle"_s)->text(), u"净重"_s);
    EXPECT_EQ(famProEdit->findChild<QLabel*>(u"lblWeightUnit"_s)->text(), u"kg（皮重 0.150）"_s);
    EXPECT_EQ(edit("edtWeight")->text(), u"0.225"_s);
    EXPECT_EQ(money(), u"2.81"_s); // 0.225 kg at 12.50
    setWeight(u"0.650"_s);
    EXPECT_EQ(edit("edtWeight")->text(), u"0.500"_s);
    EXPECT_EQ(money(), u"6.25"_s);
    // The label is charged from the scale's reading at the print, less the same tare.
    press(u"打印"_s);
    EXPECT_EQ(host.calls.filter(u"sell"_s), (QStringList{u"sell|editor|0|1002|scale|catalogue"_s}));
}
