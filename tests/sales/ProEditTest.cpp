#include "SalesFixture.h"

#include "app/core/uAppCommon.h"
#include "sales/KeyGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

class PriceEditor : public SalesScreen {
protected:
    // Opens the editor the way the sales screen does: price-change mode and a tapped product.
    void openEditor(const QString& price, const QString& weight) {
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
    EXPECT_EQ(money(), u"4.8"_s);
    EXPECT_TRUE(edit("edtPrice")->hasFocus());
    EXPECT_EQ(edit("edtPrice")->selectedText(), u"12.8"_s);
    press(u"1"_s);
    press(u"0"_s);
    EXPECT_EQ(edit("edtPrice")->text(), u"10"_s);
    EXPECT_EQ(money(), u"3.75"_s);
    EXPECT_TRUE(edit("edtPrice")->hasFocus()); // keys never take the focus
    EXPECT_EQ(edit("edtPrice")->cursorPosition(), 2);
}

TEST_F(PriceEditor, TwoPointsReadAsZeroAndWeightKeysAppend) {
    openEditor(u"12.8"_s, u"0.375"_s);
    press(u"."_s);
    press(u"."_s);
    EXPECT_EQ(edit("edtPrice")->text(), u".."_s);
    EXPECT_EQ(money(), u"0"_s);

    edit("edtPrice")->setText(u"2"_s);
    QTest::mouseClick(edit("edtWeight"), Qt::LeftButton, {}, edit("edtWeight")->rect().center());
    ASSERT_TRUE(edit("edtWeight")->hasFocus());
    edit("edtWeight")->deselect();
    press(u"1"_s);
    EXPECT_EQ(edit("edtWeight")->text(), u"0.3751"_s);
    EXPECT_EQ(money(), u"0.75"_s);
}

TEST_F(PriceEditor, PrintUsesTheEditorsValuesAndReturnsToSales) {
    openEditor(u"12.8"_s, u"0.000"_s);
    press(u"9"_s);
    press(u"打印"_s);
    EXPECT_EQ(host.calls, (QStringList{u"print|print|1002|0.000|9"_s, u"pReturnToSales"_s}));
    EXPECT_FALSE(famProEdit->isVisible());
    EXPECT_TRUE(famAI->isVisible());
    // Nothing is written back; the mode stays pressed.
    EXPECT_EQ(text("edtPrice"), u"12.8"_s);
    EXPECT_TRUE(famAI->priceChangeMode());
}

TEST_F(PriceEditor, BackPrintsNothingAndAReopenShowsTheNewProduct) {
    openEditor(u"12.8"_s, u"0.375"_s);
    press(u"5"_s);
    click("btnGj"); // the sales screen's button is covered, but still reachable by the test
    click("btnGj");
    QTest::mouseClick(famProEdit->findChild<QPushButton*>(u"btnBack"_s), Qt::LeftButton);
    EXPECT_EQ(host.calls, (QStringList{u"pReturnToSales"_s}));
    EXPECT_EQ(text("edtPrice"), u"12.8"_s);
    EXPECT_EQ(text("edtWeight"), u"0.375"_s);

    TfamProEdit* first = famProEdit;
    tap("lvClsPro", 0);
    EXPECT_EQ(famProEdit, first);
    EXPECT_EQ(famProEdit->productCode(), u"1001"_s);
    EXPECT_EQ(edit("edtPrice")->text(), u"12.8"_s);
    EXPECT_EQ(edit("edtPrice")->selectedText(), u"12.8"_s);
}
