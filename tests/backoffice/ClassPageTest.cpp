/*
 * Drives the back-office class page through the fixture's widgets and checks both the tree and the
 * pro_cls_info rows of a temporary station. Each test arranges rows with SQL and then clicks
 * btnSpFl, which reloads the page from the database; only after that reload do the arranged rows
 * appear in the tree and the chooser. Adding, renaming and deleting are done through the page's
 * buttons. The outcome is read back from the toast list, the selected class code, the focused
 * widget and the table. Parameterised tables hold the add and delete cases, each instance named by
 * its behaviour field.
 */
#include "BackOfficeFixture.h"

#include "catalogue/Catalogue.h"
#include "ui/ConfirmPad.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
// Flattens the class table into one string, rows separated by spaces and, as the expected values
// show, columns within a row by '|', so a whole table compares in one assertion.
QString clsRows(const testsupport::TempStation& s) {
    return s.rows(u"select cls_id, cls_name, p_cls_id, asc_desc from pro_cls_info order by cls_id"_s)
        .join(u' ');
}
} // namespace

TEST_F(BackOfficeTest, OpeningShowsClassPageWithRootSelectedAndRestoresDefaults) {
    auto* pages = find<QStackedWidget>(u"pgMain");
    EXPECT_EQ(pages->currentWidget()->objectName(), u"tbSpFl"_s);
    EXPECT_TRUE(find<QAbstractButton>(u"btnSpFl")->isChecked());
    EXPECT_EQ(famOption->classesPage()->selectedClassCode(), u"00"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtSelCls")->text(), u"全部商品"_s);
    // Three default rows: the root 00 is its own parent, 0001 and 0002 hang under it, and all have
    // order 0.
    EXPECT_EQ(clsRows(*m_station), u"00|全部商品|00|0 0001|默认分类|00|0 0002|特价分类|00|0"_s);

    // Removed outside the station, the defaults come back with the next load; other classes stay.
    m_station->sql(u"delete from pro_cls_info where cls_id in ('00','0002');"
                   "insert into pro_cls_info values ('000101','苹果','0001','5','')"_s);
    // Reloading puts back 00 and 0002 but leaves the added 000101; the list is in text order, so
    // 000101 sorts between 0001 and 0002.
    click(u"btnSpFl");
    EXPECT_EQ(m_station->rows(u"select cls_id from pro_cls_info order by cls_id"_s),
              (QStringList{u"00"_s, u"0001"_s, u"000101"_s, u"0002"_s}));
}

TEST_F(BackOfficeTest, TreeShowsFourLevelsDeeperCodesAtTheFourthAndFillsTheChooser) {
    // One code each of six, eight and ten digits down the 0001 branch, plus the five-digit 00010,
    // whose odd length keeps it out of the tree.
    m_station->sql(u"insert into pro_cls_info values ('000101','水果','0001','9','');"
                   "insert into pro_cls_info values ('00010101','苹果','000101','9','');"
                   "insert into pro_cls_info values ('0001010101','红富士','00010101','9','');"
                   "insert into pro_cls_info values ('00010','坏码','0001','9','')"_s);
    click(u"btnSpFl");
    auto* tree = find<QTreeWidget>(u"tvCls");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), u"全部商品"_s);
    ASSERT_EQ(root->childCount(), 2); // 0001 and 0002
    // Root is the first level, 0001 the second and 000101 the third; the eight- and ten-digit
    // codes both land at the fourth level under 000101.
    QTreeWidgetItem* level2 = root->child(0)->child(0);
    EXPECT_EQ(level2->text(1), u"000101"_s);
    ASSERT_EQ(level2->childCount(), 2);
    EXPECT_EQ(level2->child(0)->text(1), u"00010101"_s);
    EXPECT_EQ(level2->child(1)->text(1), u"0001010101"); // beside the eight-digit class
    EXPECT_EQ(itemOf(tree, u"00010"_s), nullptr);        // odd length: not shown
    // The third level comes expanded, so deep classes are visible without clicking.
    EXPECT_TRUE(level2->isExpanded());

    // Entries have the form code-name; the first is 0001 because the root is left out of the
    // chooser.
    auto* chooser = find<QComboBox>(u"edtProCls");
    QStringList entries;
    for (int i = 0; i < chooser->count(); ++i)
        entries << chooser->itemText(i);
    EXPECT_EQ(entries.first(), u"0001-默认分类"_s); // never the root
    EXPECT_TRUE(entries.contains(u"0001010101-红富士"_s));
}

TEST_F(BackOfficeTest, ClickingAClassSelectsItAndLoadsItsOrder) {
    m_station->sql(u"update pro_cls_info set asc_desc='7' where cls_id='0002'"_s);
    click(u"btnSpFl");
    // A name typed beforehand must be cleared by the click, while the order field takes the
    // class's stored asc_desc.
    setText(u"edtClsName", u"留着"_s);
    clickClass(u"0002"_s);
    EXPECT_EQ(famOption->classesPage()->selectedClassCode(), u"0002"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtSelCls")->text(), u"特价分类"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtClsName")->text(), QString());
    EXPECT_EQ(find<QLineEdit>(u"edtClsAscDesc")->text(), u"7"_s);
}

// One row of the add table: button is btnAddSubCls for a child of the selected class or btnAddCls
// for a sibling, and toast is the single message expected after the click.
struct AddCase {
    const char* behaviour;
    const char16_t* arrange; // statements run before the page is reloaded
    const char16_t* select;  // class clicked (empty: the root as the load leaves it)
    const char16_t* button;
    const char16_t* name;
    const char16_t* order;
    const char16_t* toast;
    const char16_t* created; // "code|name|parent|order", empty when nothing may be added
    const char16_t* focus;   // expected focus after a refusal, or empty
};

class ClassAddTest : public BackOfficeTest, public ::testing::WithParamInterface<AddCase> {};

// Arrange, reload, optionally pick a class, fill name and order, then click; the class codes
// counted beforehand let the test prove that exactly one row was added, or none.
TEST_P(ClassAddTest, AddsOrRefuses) {
    const AddCase& c = GetParam();
    if (*c.arrange)
        m_station->sql(QString::fromUtf16(c.arrange));
    click(u"btnSpFl");
    if (*c.select)
        clickClass(QString::fromUtf16(c.select));
    setText(u"edtClsName", QString::fromUtf16(c.name));
    setText(u"edtClsAscDesc", QString::fromUtf16(c.order));
    const QStringList before = m_station->rows(u"select cls_id from pro_cls_info"_s);
    click(c.button);
    // Exactly one toast, equal to the expected one; a mismatch ends the case here.
    ASSERT_EQ(m_toasts->texts(), QStringList{QString::fromUtf16(c.toast)});
    const QStringList after =
        m_station->rows(u"select cls_id, cls_name, p_cls_id, asc_desc from pro_cls_info"_s);
    if (*c.created) {
        EXPECT_EQ(after.size(), before.size() + 1);
        EXPECT_TRUE(after.contains(QString::fromUtf16(c.created))) << after.join(u' ').toStdString();
        // Every successful edit reloads the tree, which selects the root again.
        EXPECT_EQ(famOption->classesPage()->selectedClassCode(), u"00"_s);
        // section(u'|', 0, 0) takes the code before the first '|', e.g. 000102 from
        // 000102|c|0001|9, and the new class must be in the reloaded tree.
        EXPECT_NE(itemOf(find<QTreeWidget>(u"tvCls"), QString::fromUtf16(c.created).section(u'|', 0, 0)),
                  nullptr);
    } else {
        EXPECT_EQ(after.size(), before.size());
    }
    // Refusals of an empty field put the focus back on that field, named by focus.
    if (*c.focus) {
        EXPECT_EQ(focusName(), QString::fromUtf16(c.focus));
    }
}

// A new code is the highest existing code of the new length plus one in its last two digits,
// behind the parent's code: with 0005 present, a sibling of 0001 gets 0006, and with 000201 the
// highest six-digit code, a sibling of 000101 gets 000102 although 000201 sits under 0002. A tail
// of 98 still yields 99; a tail of 99 or a non-numeric tail refuses the add. A name used at any
// level is refused, and names are stored trimmed, with quotes, percent and underscore unchanged.
const AddCase kAddCases[] = {
    {"ChildOfRootTakesNextLevelOneCode", u"", u"", u"btnAddSubCls", u"水果", u"99", u"新增下级成功",
     u"0003|水果|00|99", u""},
    {"SiblingNumberFollowsHighestCodeOfThatLength",
     u"insert into pro_cls_info values ('0005','冻品','00','9','')", u"0001", u"btnAddCls", u"蔬菜", u"3",
     u"新增同级成功", u"0006|蔬菜|00|3", u""},
    {"FirstChildGetsNumberOne", u"", u"0001", u"btnAddSubCls", u"水果", u"99", u"新增下级成功",
     u"000101|水果|0001|99", u""},
    {"SiblingUnderOtherParentUsesHighestAcrossParents",
     u"insert into pro_cls_info values ('000101','a','0001','9','');"
     u"insert into pro_cls_info values ('000201','b','0002','9','')",
     u"000101", u"btnAddCls", u"c", u"9", u"新增同级成功", u"000102|c|0001|9", u""},
    {"ChildEndingIn98GetsTheLastNumber", u"insert into pro_cls_info values ('000198','a','0001','9','')",
     u"0001", u"btnAddSubCls", u"b", u"9", u"新增下级成功", u"000199|b|0001|9", u""},
    {"NoHundredthChild", u"insert into pro_cls_info values ('000199','a','0001','9','')", u"0001",
     u"btnAddSubCls", u"b", u"9", u"不能超过最大类别限制 99", u"", u""},
    {"NonNumericTailCountsAs99", u"insert into pro_cls_info values ('0001xy','a','0001','9','')", u"0001",
     u"btnAddSubCls", u"b", u"9", u"不能超过最大类别限制 99", u"", u""},
    {"NameUsedAtAnotherLevelIsRefused", u"insert into pro_cls_info values ('000101','水果','0001','9','')",
     u"0002", u"btnAddSubCls", u"水果", u"9", u"类别名称已存在", u"", u""},
    {"RootHasNoSibling", u"", u"", u"btnAddCls", u"水果", u"9", u"请点击选择正确的分类", u"", u""},
    {"EmptyNameIsRefused", u"", u"0001", u"btnAddSubCls", u"  ", u"9", u"请输入分类名称", u"", u"edtClsName"},
    {"EmptyOrderIsRefused", u"", u"0001", u"btnAddCls", u"水果", u"", u"请输入排序序号", u"",
     u"edtClsAscDesc"},
    {"QuoteInNameIsStoredUnchanged", u"", u"0001", u"btnAddSubCls", u" O'Neil's 50% _x ", u"9",
     u"新增下级成功", u"000101|O'Neil's 50% _x|0001|9", u""},
};

// Each instance is named by its behaviour text, which therefore has to stay made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Classes, ClassAddTest, ::testing::ValuesIn(kAddCases),
                         [](const auto& row) { return std::string(row.param.behaviour); });

// The computed code can already be taken when a class under another parent holds the highest code
// of that length; the add is then refused with its own toast.
TEST_F(BackOfficeTest, SiblingCodeTakenUnderShortParentIsRefused) {
    // 000101 and 000201 exist, and 000102 too: the next number after the highest six-digit code
    // (000201) under 0001 is 000102, which is taken.
    m_station->sql(u"insert into pro_cls_info values ('000101','a','0001','9','');"
                   "insert into pro_cls_info values ('000102','b','0001','9','');"
                   "insert into pro_cls_info values ('000201','c','0002','9','')"_s);
    click(u"btnSpFl");
    clickClass(u"000101"_s);
    setText(u"edtClsName", u"d"_s);
    click(u"btnAddCls");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"类别编码已存在"_s});
}

TEST_F(BackOfficeTest, RenameAcceptsAnyNameIncludingTakenOnesAndDefaults) {
    click(u"btnSpFl");
    clickClass(u"0002"_s);
    // Reusing 0001's name shows that renaming skips the duplicate-name check that adding applies.
    setText(u"edtClsName", u"默认分类"_s);
    setText(u"edtClsAscDesc", u"4"_s);
    click(u"btnEditClsName");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"修改成功"_s});
    EXPECT_EQ(m_station->rows(u"select cls_name, asc_desc from pro_cls_info where cls_id='0002'"_s),
              QStringList{u"默认分类|4"_s});
    // The reload selects the root; the fields keep their texts.
    EXPECT_EQ(famOption->classesPage()->selectedClassCode(), u"00"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtClsName")->text(), u"默认分类"_s);

    // Cleared so the next check sees only the refusal's toast.
    m_toasts->clear();
    setText(u"edtClsName", QString());
    click(u"btnEditClsName");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"请输入修改后的名称"_s});
    EXPECT_EQ(focusName(), u"edtClsName"_s);
}

// One row of the delete table; deleted says whether the row must be gone from both the table and
// the tree afterwards.
struct DeleteCase {
    const char* behaviour;
    const char16_t* arrange;
    const char16_t* code;
    const char16_t* answer; // the key tapped on the question; empty: no question may be asked
    const char16_t* toast;  // empty: nothing is said
    bool deleted;
};

class ClassDeleteTest : public BackOfficeTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ClassDeleteTest, DeleteButtonOfTheItem) {
    const DeleteCase& c = GetParam();
    if (*c.arrange)
        m_station->sql(QString::fromUtf16(c.arrange));
    click(u"btnSpFl");
    auto* tree = find<QTreeWidget>(u"tvCls");
    const QString code = QString::fromUtf16(c.code);
    QTreeWidgetItem* item = itemOf(tree, code);
    ASSERT_NE(item, nullptr);
    // Each tree item carries its own delete button as the item widget of column 2; the root's is
    // named btnDelCls and every other btnDelClsNode.
    auto* del = qobject_cast<QAbstractButton*>(tree->itemWidget(item, 2));
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->objectName(), item->parent() ? u"btnDelClsNode"_s : u"btnDelCls"_s);
    // Scrolled into view so the mouse click lands on a visible button.
    tree->scrollToItem(item);
    // Read before the click, since the question quotes the class name and the item may be gone
    // afterwards.
    const QString name = item->text(0);
    QTest::mouseClick(del, Qt::LeftButton);
    // Yields the confirmation pad only while it is shown, so a hidden pad left from an earlier
    // question counts as no question.
    const auto question = [&]() -> ConfirmPad* {
        auto* pad = m_host->window.findChild<ConfirmPad*>(u"famConfirm"_s);
        return pad && pad->isVisible() ? pad : nullptr;
    };
    // The tap is handled queued: whatever it leads to is there once the events are through.
    QTest::qWait(50);
    if (*c.answer) {
        ASSERT_NE(question(), nullptr);
        EXPECT_EQ(question()->findChild<QLabel*>(u"lblConfirmText"_s)->text(),
                  u"删除类别“"_s + name + u"”？"_s);
        // While the question is open, nothing has been said and the row is still in the table.
        EXPECT_TRUE(m_toasts->texts().isEmpty());
        EXPECT_EQ(m_station->rows(u"select cls_id from pro_cls_info where cls_id='"_s + code + u'\'').size(),
                  1);
        QTest::mouseClick(question()->findChild<QAbstractButton*>(QString::fromUtf16(c.answer)),
                          Qt::LeftButton);
        QTest::qWait(50);
    }
    // After the answer, or when no question was due, no pad may remain on screen.
    EXPECT_EQ(question(), nullptr) << "asked once at most";
    if (*c.toast)
        EXPECT_EQ(m_toasts->texts(), QStringList{QString::fromUtf16(c.toast)});
    else
        EXPECT_TRUE(m_toasts->texts().isEmpty());
    const bool gone =
        m_station->rows(u"select cls_id from pro_cls_info where cls_id='"_s + code + u'\'').isEmpty();
    EXPECT_EQ(gone, c.deleted);
    EXPECT_EQ(itemOf(tree, code) == nullptr, c.deleted);
}

// Refusals come without a question: the default class 0002, a class with subclasses (checked
// first, so 0003 with both a child and a product gets the subclass message) and a class with a
// product. A leaf is deleted after confirmation even when its parent holds products; cancelling
// keeps the class and says nothing.
const DeleteCase kDeleteCases[] = {
    {"DefaultClassIsKept", u"", u"0002", u"", u"系统默认类别，不允许删除", false},
    {"SubClassesAreCheckedBeforeProducts",
     u"insert into pro_cls_info values ('0003','a','00','9','');"
     u"insert into pro_cls_info values ('000301','b','0003','9','');"
     u"insert into pro_info (pro_id, pro_name, cls_id) values ('1','p','0003')",
     u"0003", u"", u"存在下级类别不允许删除", false},
    {"ClassWithProductIsKept",
     u"insert into pro_cls_info values ('0003','a','00','9','');"
     u"insert into pro_info (pro_id, pro_name, cls_id) values ('1','p','0003')",
     u"0003", u"", u"存在类别下存在商品不允许删除", false},
    {"EmptyLeafIsDeletedOnceConfirmed",
     u"insert into pro_cls_info values ('0003','a','00','9','');"
     u"insert into pro_cls_info values ('000301','b','0003','9','');"
     u"insert into pro_info (pro_id, pro_name, cls_id) values ('1','p','0003')",
     u"000301", u"btnConfirmOk", u"删除类别成功", true},
    {"CancelKeepsTheClass", u"insert into pro_cls_info values ('0003','a','00','9','')", u"0003",
     u"btnConfirmCancel", u"", false},
};

INSTANTIATE_TEST_SUITE_P(Classes, ClassDeleteTest, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& row) { return std::string(row.param.behaviour); });

TEST_F(BackOfficeTest, DataBaseErrorDuringAnEditIsShownAndClosesTheConnection) {
    // Dropping pro_info makes the product lookup of the delete fail before any question is asked.
    m_station->sql(u"insert into pro_cls_info values ('0003','a','00','9','');drop table pro_info"_s);
    click(u"btnSpFl");
    auto* tree = find<QTreeWidget>(u"tvCls");
    QTest::mouseClick(tree->itemWidget(itemOf(tree, u"0003"_s), 2), Qt::LeftButton);
    // Waited for, because the tap on the delete button is handled queued.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_toasts->texts().size() == 1; }, 2000));
    EXPECT_TRUE(m_toasts->texts().first().contains(u"no such table"_s))
        << m_toasts->texts().first().toStdString();
    // The error closes the catalogue connection, and the class stays in the table.
    EXPECT_FALSE(Catalogue::isOpen());
    EXPECT_EQ(m_station->rows(u"select cls_id from pro_cls_info where cls_id='0003'"_s).size(), 1);
}
