/*
 * Tests search mode, the on-screen letter keyboard and number keypad, and the class strip through
 * the SalesScreen fixture. They press named widgets with mouse clicks, then read back list codes,
 * stacked pages and the search box. Matching runs over the product code, the name and the letter
 * abbreviation seeded by seedCatalogue, regardless of case. Two derived fixtures empty tables
 * after seeding, and the final test renames pro_info to make the search query fail and then
 * restores it.
 */
#include "SalesFixture.h"

#include "ui/KeyGrid.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Every seeded product code in insertion order; search shows this list whenever its text is empty
// or matches all products.
const QStringList kAll{u"1001"_s, u"1002"_s, u"1003"_s, u"2001"_s, u"3001"_s, u"3002"_s};
}

TEST_F(SalesScreen, KeyboardHasTheLettersInOrderAndKeypadTheDigits) {
    open();
    QStringList letters;
    for (QPushButton* k : child<KeyGrid>("lvKey")->keys())
        letters << k->text();
    // Three rows of nine keys: the QWERTY letters without P, then P, with the clear key last.
    EXPECT_EQ(letters.join(u' '), u"Q W E R T Y U I O A S D F G H J K L Z X C V B N M P 清空"_s);
    EXPECT_EQ(child<KeyGrid>("lvKey")->columns(), 9);
    QStringList digits;
    for (QPushButton* k : child<KeyGrid>("lvNum")->keys())
        digits << k->text();
    EXPECT_EQ(digits.join(u' '), u"7 8 9 4 5 6 1 2 3 0 00 ."_s);
}

TEST_F(SalesScreen, SearchModeListsEverythingThenNarrowsAsLettersAreTyped) {
    open();
    auto* sr = child<QLineEdit>("edtSr");
    click("btnSearch");
    EXPECT_EQ(famAI->searchMode(), 1);
    EXPECT_TRUE(child<QPushButton>("btnSearch")->isChecked());
    EXPECT_EQ(pageOf("pgMain"), u"tbKey"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbSearchResult"_s);
    EXPECT_FALSE(child<QListWidget>("lsbBigCls")->isVisible());
    EXPECT_TRUE(sr->hasFocus());
    EXPECT_EQ(codes("lvSearchPro"), kAll);

    key("lvKey", u"P"_s);
    key("lvKey", u"G"_s);
    EXPECT_EQ(sr->text(), u"PG"_s);
    // PG matches only 1001, whose abbreviation is PG, and each key leaves the cursor at the end of
    // the text.
    EXPECT_EQ(sr->cursorPosition(), 2);
    EXPECT_EQ(codes("lvSearchPro"), (QStringList{u"1001"_s}));
    EXPECT_EQ(famAI->firstSearchProductCode(), u"1001"_s);

    // Lower case, the code and the name match too.
    sr->setText(u"pt"_s);
    EXPECT_EQ(codes("lvSearchPro"), (QStringList{u"1002"_s}));
    sr->setText(u"300"_s);
    EXPECT_EQ(codes("lvSearchPro"), (QStringList{u"3001"_s, u"3002"_s}));
    // The quote in the typed text reaches the query without breaking it: 3002 is found and no
    // failure toast appears.
    sr->setText(u"王's"_s);
    EXPECT_EQ(codes("lvSearchPro"), (QStringList{u"3002"_s}));
    sr->setText(u"zzz"_s);
    EXPECT_TRUE(codes("lvSearchPro").isEmpty());
    EXPECT_EQ(famAI->firstSearchProductCode(), QString());
    // Wildcards typed by the clerk act as wildcards.
    sr->setText(u"%"_s);
    EXPECT_EQ(codes("lvSearchPro"), kAll);
    EXPECT_TRUE(toasts.texts().isEmpty());
}

TEST_F(SalesScreen, LetterKeyReplacesASelectionAndClearKeyEmpties) {
    open();
    auto* sr = child<QLineEdit>("edtSr");
    click("btnSearch");
    sr->setText(u"PGX"_s);
    // Only the G is selected, yet the key replaces the whole text, as applyKey does whenever a
    // selection exists.
    sr->setSelection(1, 1);
    key("lvKey", u"Q"_s);
    EXPECT_EQ(sr->text(), u"Q"_s);
    EXPECT_FALSE(sr->hasSelectedText());
    EXPECT_EQ(sr->cursorPosition(), 1);

    key("lvKey", u"清空"_s);
    EXPECT_EQ(sr->text(), QString());
    EXPECT_TRUE(sr->hasFocus());
    EXPECT_EQ(codes("lvSearchPro"), kAll);

    click("imgTg");
    EXPECT_EQ(sr->text(), QString());
    sr->setText(u"PG"_s);
    sr->selectAll();
    // imgTg removes the last character even when all the text is selected, leaving P, which
    // matches the abbreviations PG and PT of 1001 and 1002.
    click("imgTg");
    EXPECT_EQ(sr->text(), u"P"_s);
    EXPECT_EQ(sr->cursorPosition(), 1);
    EXPECT_TRUE(sr->hasFocus());
    EXPECT_EQ(codes("lvSearchPro"), (QStringList{u"1001"_s, u"1002"_s}));
}

TEST_F(SalesScreen, KeypadWhileBrowsingEntersSearchAndTypesOnlyIntoAFocusedBox) {
    open();
    auto* sr = child<QLineEdit>("edtSr");
    // Pressing the keypad while browsing switches to search mode; 00 occurs in all six codes, so
    // nothing is filtered out yet.
    key("lvNum", u"00"_s);
    EXPECT_EQ(famAI->searchMode(), 1);
    EXPECT_EQ(sr->text(), u"00"_s);
    EXPECT_EQ(codes("lvSearchPro"),
              (QStringList{u"1001"_s, u"1002"_s, u"1003"_s, u"2001"_s, u"3001"_s, u"3002"_s}));
    // 001 keeps 1001, 2001 and 3001, and the weight and price boxes stay untouched.
    key("lvNum", u"1"_s);
    EXPECT_EQ(codes("lvSearchPro"), (QStringList{u"1001"_s, u"2001"_s, u"3001"_s}));
    EXPECT_EQ(text("edtPrice"), u"0.00"_s);
    EXPECT_EQ(text("edtWeight"), u"0.000"_s);

    sr->clearFocus();
    // With the box unfocused, the digit is dropped and the text stays 001.
    key("lvNum", u"7"_s);
    EXPECT_EQ(sr->text(), u"001"_s);
}

TEST_F(SalesScreen, LeavingSearchKeepsTheTextWhichThenDecidesClassLists) {
    open();
    click("btnSearch");
    key("lvKey", u"Q"_s);
    click("btnSearch");
    EXPECT_EQ(famAI->searchMode(), 0);
    EXPECT_EQ(pageOf("pgMain"), u"tbClsPro"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbEmpty"_s);
    auto* strip = child<QListWidget>("lsbBigCls");
    EXPECT_TRUE(strip->isVisible());
    // Strip row 2 is 水果 (0001), but the Q typed before leaving search still filters what the class
    // lists.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->visualItemRect(strip->item(2)).center());
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"3001"_s})); // QC, not the fruit class

    // Entering search again starts from an empty box and every product.
    click("btnSearch");
    EXPECT_EQ(child<QLineEdit>("edtSr")->text(), QString());
    EXPECT_EQ(codes("lvSearchPro"), kAll);
}

TEST_F(SalesScreen, ClassStripListsSubClassesAndMoreResultsEmpties) {
    open();
    auto* strip = child<QListWidget>("lsbBigCls");
    auto tapClass = [&](int row) {
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                          strip->visualItemRect(strip->item(row)).center());
    };
    // Row 2 is class 0001, and 1003 belongs to its sub-class 000101, so products of sub-classes
    // are included. Row 0, 更多结果, lists nothing here.
    tapClass(2);
    EXPECT_EQ(codes("lvClsPro"), (QStringList{u"1001"_s, u"1002"_s, u"1003"_s}));
    EXPECT_EQ(pageOf("pgPro"), u"tbEmpty"_s);
    tapClass(0);
    EXPECT_TRUE(codes("lvClsPro").isEmpty());
}

TEST_F(SalesScreen, PrintingFromSearchEmptiesAndFocusesTheBox) {
    open();
    setWeight(u"0.200"_s);
    click("btnSearch");
    key("lvKey", u"H"_s);
    ASSERT_EQ(codes("lvSearchPro"), (QStringList{u"1003"_s}));
    host.calls.clear();
    // The sale is reported with source search and row 0. Afterwards the box is emptied and
    // refocused, and the list returns to every product.
    tap("lvSearchPro", 0);
    EXPECT_EQ(host.calls.filter(u"sell|"_s), (QStringList{u"sell|search|0|1003|scale|catalogue"_s}));
    EXPECT_EQ(child<QLineEdit>("edtSr")->text(), QString());
    EXPECT_TRUE(child<QLineEdit>("edtSr")->hasFocus());
    EXPECT_EQ(codes("lvSearchPro"), kAll);
}

TEST_F(SalesScreen, ReplyInSearchModeTakesTheUpperAreaUntilTheNextKey) {
    open();
    click("btnSearch");
    setWeight(u"0.300"_s);
    // A reply takes the upper area even while searching; the next letter key brings the search
    // results back.
    famAI->pFrmAiSelProShowPro(uR"([{"code":"3001"}])"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbSbResult"_s);
    key("lvKey", u"P"_s);
    EXPECT_EQ(pageOf("pgPro"), u"tbSearchResult"_s);
}

class EmptyClassTable : public SalesScreen {
protected:
    // Keeps the products but removes every class, so the strip has no class row to select by
    // default.
    void SetUp() override {
        SalesScreen::SetUp();
        st.sql(u"delete from pro_cls_info"_s);
    }
};

TEST_F(EmptyClassTable, StripHoldsOnlyMoreResultsAndNothingIsListed) {
    open();
    auto* strip = child<QListWidget>("lsbBigCls");
    ASSERT_EQ(strip->count(), 1);
    EXPECT_EQ(strip->item(0)->text(), u"更多结果"_s);
    EXPECT_TRUE(strip->selectedItems().isEmpty());
    EXPECT_TRUE(codes("lvClsPro").isEmpty());
}

class EmptyCatalogue : public SalesScreen {
protected:
    void SetUp() override {
        SalesScreen::SetUp();
        st.sql(u"delete from pro_cls_info; delete from pro_info"_s);
    }
};

// Empty results are not failures: neither search nor a reply raises a toast.
TEST_F(EmptyCatalogue, SearchAndRepliesFindNothingQuietly) {
    open();
    click("btnSearch");
    EXPECT_TRUE(codes("lvSearchPro").isEmpty());
    key("lvKey", u"A"_s);
    EXPECT_TRUE(codes("lvSearchPro").isEmpty());
    setWeight(u"0.300"_s);
    famAI->pFrmAiSelProShowPro(uR"([{"code":"1001"}])"_s);
    EXPECT_TRUE(codes("lvSbPro").isEmpty());
    EXPECT_TRUE(toasts.texts().isEmpty());
}

TEST_F(SalesScreen, ACatalogueFailureWhileSearchingIsAToastAndTheListEmpties) {
    open();
    click("btnSearch");
    ASSERT_EQ(codes("lvSearchPro").size(), 6);
    // Renaming the table makes the next search query fail: one toast names the table and the list
    // empties. After the rename is undone, the following key (text PG) finds 1001 again.
    st.sql(u"alter table pro_info rename to pro_info_gone"_s);
    key("lvKey", u"P"_s);
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts().first().contains(u"pro_info"_s)) << toasts.texts().first().toStdString();
    EXPECT_TRUE(codes("lvSearchPro").isEmpty());
    st.sql(u"alter table pro_info_gone rename to pro_info"_s);
    key("lvKey", u"G"_s);
    EXPECT_EQ(codes("lvSearchPro"), (QStringList{u"1001"_s}));
}
