/*
 * Drives the back-office product page through its widgets with Google Test and Qt Test, then
 * checks what reaches the station's database, the picture folder, the toasts and the host's
 * recorded calls. ProductPageTest opens the page in SetUp and offers helpers that locate rows in
 * the page's list model, click tree items, list rows and their delete buttons, fill the editor and
 * answer the confirm pad. Each test clicks buttons by object name and compares toasts, widget
 * texts, SQL rows and file bytes. Two parameterised suites run tables of refused inputs through
 * one body each. ScaleFieldsTest stores label-scale fields through Catalogue and compares them as
 * one rendered string, so a failure prints every field.
 */
#include "BackOfficeFixture.h"
#include "CloudStandIn.h"

#include "backoffice/ProductItemDelegate.h"
#include "backoffice/ProductListModel.h"
#include "base/SaleMath.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "ui/ConfirmPad.h"
#include "ui/FileDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Fixture for every product-page test; its helpers address widgets by object name, so renaming a
// widget in the page breaks them here.
class ProductPageTest : public BackOfficeTest {
protected:
    // The base setup runs first; clicking btnSpGl then opens the product page, and the toasts that
    // opening produced are dropped so each test sees only its own.
    void SetUp() override {
        BackOfficeTest::SetUp();
        click(u"btnSpGl");
        m_toasts->clear();
    }

    QListView* list() const { return find<QListView>(u"lsbPro"); }
    // Taken from the page rather than from the view, so rows are read exactly as the page's model
    // holds them.
    ProductListModel* model() const { return famOption->productsPage()->productModel(); }

    // One "code|name|detail" string per row in model order, e.g. "1|苹果|20.00/个"; tests compare
    // whole lists, so order and row count both count.
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < model()->rowCount(); ++i)
            out << model()->row(i).code + u'|' + model()->row(i).name + u'|' + model()->row(i).detail;
        return out;
    }
    // Linear scan returning the first row whose code matches, or -1 when none does; callers assert
    // on -1 before using the row.
    int rowOf(const QString& code) const {
        for (int i = 0; i < model()->rowCount(); ++i)
            if (model()->row(i).code == code)
                return i;
        return -1;
    }
    // Clicks the centre of the item's visual rect so the tree's own mouse handling runs, as a
    // clerk's tap would. A failed ASSERT here returns only from this helper, not from the calling
    // test.
    void clickProClass(const QString& code) {
        auto* tree = find<QTreeWidget>(u"tvProCls");
        QTreeWidgetItem* item = itemOf(tree, code);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // Scrolls first because the visual rect of an off-screen row lies outside the viewport and a
    // click there would miss. The point is offset 100 by 10 pixels from the row's top-left, inside
    // the row.
    void clickRow(const QString& code) {
        const int row = rowOf(code);
        ASSERT_GE(row, 0) << code.toStdString();
        const QModelIndex index = model()->index(row);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(index).topLeft() + QPoint(100, 10));
    }
    // Aims at the rect the delegate computes for the row's delete button, so the click lands where
    // that button is drawn.
    void clickDelete(const QString& code) {
        const int row = rowOf(code);
        ASSERT_GE(row, 0);
        const QModelIndex index = model()->index(row);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          ProductItemDelegate::deleteButtonRect(list()->visualRect(index)).center());
    }
    // Defaults give a valid price, sort order and unit, so a test only passes what it checks. The
    // unit goes through setEditText, so it need not be one of the combo's entries.
    void fill(const QString& code, const QString& name, const QString& price = u"12.5"_s,
              const QString& order = u"99"_s, const QString& unit = u"kg"_s) {
        setText(u"edtProId", code);
        setText(u"edtProName", name);
        setText(u"edtProSalePrice", price);
        setText(u"edtProAscDesc", order);
        find<QComboBox>(u"edtProUnit")->setEditText(unit);
    }
    // The answer is queued before the click because the dialog is asked when btnAddImg is pressed;
    // an empty path acts as a cancelled dialog.
    void chooseFile(const QString& path) {
        FileDialog::setNextAnswer(path);
        click(u"btnAddImg");
    }
    // The code is pasted into the SQL text, so it must not contain a quote. Columns come back
    // joined by "|", as the expectations show, and several rows by " / ".
    QString row(const QString& code) const {
        const QStringList r = m_station->rows(
            u"select pro_id, pro_name, pym, cls_id, sale_price, pro_unit, asc_desc from pro_info where pro_id='"_s +
            code + u'\'');
        return r.join(u" / "_s);
    }
    // The add-picture button is expected visible exactly when the editor shows no picture, which
    // several tests use as their check.
    bool addImgVisible() const { return find<QAbstractButton>(u"btnAddImg")->isVisible(); }
    QStringList unitEntries() const {
        QStringList out;
        auto* box = find<QComboBox>(u"edtProUnit");
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // A pad that exists but is hidden counts as no question, so tests can wait for it to appear
    // and check that it closed.
    ConfirmPad* question() const {
        auto* pad = m_host->window.findChild<ConfirmPad*>(u"famConfirm"_s);
        return pad && pad->isVisible() ? pad : nullptr;
    }
    // Asserts that a question is open, then clicks its button by object name, e.g. btnConfirmOk or
    // btnConfirmCancel.
    void answer(const char16_t* button) {
        ConfirmPad* pad = question();
        ASSERT_NE(pad, nullptr) << "no question was asked";
        QTest::mouseClick(pad->findChild<QAbstractButton*>(QString::fromUtf16(button)), Qt::LeftButton);
    }
};

} // namespace

// Text left in the code field must be gone after reopening the page. The list detail shows price
// and unit: 20 becomes "20.00/个", while 3.456 keeps its three decimals instead of being rounded to
// two.
TEST_F(ProductPageTest, ShowingThePageListsEveryProductAndClearsTheEditor) {
    addProduct(u"1"_s, u"苹果"_s, u"0001"_s, u"20"_s, u"个"_s);
    addProduct(u"2"_s, u"香蕉"_s, u"0002"_s, u"3.456"_s);
    setText(u"edtProId", u"leftover"_s);
    click(u"btnSpGl");
    EXPECT_EQ(find<QStackedWidget>(u"pgMain")->currentWidget()->objectName(), u"tbSpGl"_s);
    EXPECT_EQ(find<QComboBox>(u"edtProCls")->currentText(), u"00-全部商品"_s);
    EXPECT_EQ(listed(), (QStringList{u"1|苹果|20.00/个"_s, u"2|香蕉|3.456/kg"_s}));
    EXPECT_EQ(find<QLineEdit>(u"edtProId")->text(), QString());
    EXPECT_EQ(find<QLineEdit>(u"edtProAscDesc")->text(), u"99"_s);
    EXPECT_TRUE(addImgVisible());
}

// One refused save: the class to click, the editor's values, the single toast expected and the
// widget that should then hold focus.
struct SaveCheck {
    const char* behaviour;
    const char16_t* cls; // tree item clicked; empty keeps 00-全部商品
    const char16_t* code;
    const char16_t* name;
    const char16_t* price;
    const char16_t* order;
    const char16_t* toast;
    // An empty focus name means focus is not checked for that row.
    const char16_t* focus;
};

class ProductSaveCheckTest : public ProductPageTest, public ::testing::WithParamInterface<SaveCheck> {};

// The class tree is clicked only when cls is non-empty; otherwise the root stays selected.
TEST_P(ProductSaveCheckTest, RefusesAndWritesNothing) {
    const SaveCheck& c = GetParam();
    if (*c.cls)
        clickProClass(QString::fromUtf16(c.cls));
    fill(QString::fromUtf16(c.code), QString::fromUtf16(c.name), QString::fromUtf16(c.price),
         QString::fromUtf16(c.order));
    // Cleared after filling, so only the save's own toast is compared.
    m_toasts->clear();
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{QString::fromUtf16(c.toast)});
    if (*c.focus) {
        EXPECT_EQ(focusName(), QString::fromUtf16(c.focus));
    }
    // A refused save must leave both the table and the picture folder empty.
    EXPECT_TRUE(m_station->rows(u"select * from pro_info"_s).isEmpty());
    EXPECT_TRUE(QDir(picFolder()).entryList(QDir::Files).isEmpty());
}

// Blank and whitespace-only values count as empty, and " .. " is refused with the slash message,
// so trimming happens before the path check. The root row leaves the focus unchecked.
const SaveCheck kSaveChecks[] = {
    {"RootIsNoClassForProducts", u"", u"1", u"苹果", u"1", u"9", u"请选择商品所属分类", u""},
    {"CodeRequired", u"0001", u"  ", u"苹果", u"1", u"9", u"条码不能为空", u"edtProId"},
    {"CodeWithSlash", u"0001", u"a/b", u"苹果", u"1", u"9", u"条码不能包含 / 或 \\", u"edtProId"},
    {"CodeWithBackslash", u"0001", u"a\\b", u"苹果", u"1", u"9", u"条码不能包含 / 或 \\", u"edtProId"},
    {"CodeDotDot", u"0001", u" .. ", u"苹果", u"1", u"9", u"条码不能包含 / 或 \\", u"edtProId"},
    {"CodeDot", u"0001", u".", u"苹果", u"1", u"9", u"条码不能包含 / 或 \\", u"edtProId"},
    {"CodeWithControlCharacter", u"0001", u"12\x01", u"苹果", u"1", u"9", u"条码不能包含控制字符",
     u"edtProId"},
    {"NameRequired", u"0001", u"1", u" ", u"1", u"9", u"品名不能为空", u"edtProName"},
    {"NameWithTab", u"0001", u"1", u"苹\t果", u"1", u"9", u"品名不能包含控制字符", u"edtProName"},
    {"PriceRequired", u"0001", u"1", u"苹果", u"", u"9", u"售价不能为空", u"edtProSalePrice"},
    {"OrderRequired", u"0001", u"1", u"苹果", u"1", u"", u"排序不能为空", u"edtProAscDesc"},
};

// Each row's behaviour string becomes the test name, so it must stay a valid identifier and unique
// within the table.
INSTANTIATE_TEST_SUITE_P(Products, ProductSaveCheckTest, ::testing::ValuesIn(kSaveChecks),
                         [](const auto& row) { return std::string(row.param.behaviour); });

// Code and name are stored trimmed, while the unit keeps its spaces (" 个 ") and the list shows it
// without them. The pinyin initials "PG" are derived from the name. A name with a quote, a percent
// and an underscore must round-trip unchanged. Saving an existing code replaces its row; a new
// code adds one.
TEST_F(ProductPageTest, SaveWritesTrimmedCodeAndNameUnitAsTypedAndReplacesByCode) {
    clickProClass(u"0001"_s);
    fill(u" 01234 "_s, u" 苹果 "_s, u"12.5"_s, u"3"_s, u" 个 "_s);
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    EXPECT_EQ(row(u"01234"_s), u"01234|苹果|PG|0001|12.5| 个 |3"_s);
    EXPECT_EQ(listed(), QStringList{u"01234|苹果|12.50/个"_s});

    fill(u"01234"_s, u"O'Neil 50%_x"_s);
    click(u"btnSavePro");
    EXPECT_EQ(m_station->rows(u"select pro_name from pro_info"_s), QStringList{u"O'Neil 50%_x"_s});

    fill(u"01235"_s, u"梨"_s);
    click(u"btnSavePro");
    EXPECT_EQ(m_station->rows(u"select pro_id from pro_info order by pro_id"_s),
              (QStringList{u"01234"_s, u"01235"_s}));
}

TEST_F(ProductPageTest, FailedInsertKeepsTheStoredRow) {
    addProduct(u"7"_s, u"旧品"_s, u"0001"_s);
    {
        // Its own connection: the trigger's body holds a ";", which the fixture's helper splits at.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"trigger"_s);
        // The connection lives in its own block because Qt warns when removeDatabase is called
        // while a QSqlDatabase for that connection is still alive.
        db.setDatabaseName(m_station->dbPath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(u"create trigger refuse before insert on pro_info when new.pro_name = 'boom' "
                           "begin select raise(abort, 'insert refused'); end"_s));
        db.close();
    }
    // Removed only after the block has ended and the connection object has been destroyed.
    QSqlDatabase::removeDatabase(u"trigger"_s);
    clickProClass(u"0001"_s);
    fill(u"7"_s, u"boom"_s);
    click(u"btnSavePro");
    // The toast carries the database's own message, here the trigger's raise text.
    EXPECT_EQ(m_toasts->texts(), QStringList{u"商品数据库出错（insert refused）"_s});
    // The replacing insert fails, yet the previous row for code 7 remains, so the replacement must
    // not remove the old row before the insert succeeds.
    EXPECT_EQ(m_station->rows(u"select pro_name from pro_info where pro_id='7'"_s), QStringList{u"旧品"_s});
}

// Class 000101 is placed under 0001 so the class listing can be checked to include sub-classes.
TEST_F(ProductPageTest, SearchAndClassListing) {
    m_station->sql(u"insert into pro_cls_info values ('000101','水果','0001','9','');"
                   "insert into pro_info values ('11','苹果','PG','000101','5','kg','9','');"
                   "insert into pro_info values ('12','香蕉','XJ','0001','5','kg','9','');"
                   "insert into pro_info values ('9pg9','梨','L','0002','5','kg','9','');"
                   "insert into pro_info values ('13','pGrape','P','0002','5','kg','9','')"_s);
    click(u"btnSpGl");
    // Surrounding spaces are trimmed and case is ignored: "pg" matches the initials PG of 11, the
    // code 9pg9 and the name pGrape, across classes.
    setText(u"edtSearch", u" pg "_s);
    click(u"btnSearch");
    QStringList codes;
    for (const QString& r : listed())
        codes << r.section(u'|', 0, 0);
    EXPECT_EQ(codes, (QStringList{u"11"_s, u"9pg9"_s, u"13"_s})); // initials, code, name; any class

    // The search text is cleared first so the class listing below is not narrowed by it.
    setText(u"edtSearch", QString());
    clickProClass(u"0001"_s);
    codes.clear();
    for (const QString& r : listed())
        codes << r.section(u'|', 0, 0);
    EXPECT_EQ(codes, (QStringList{u"11"_s, u"12"_s})); // the class and its sub-classes
    EXPECT_EQ(find<QComboBox>(u"edtProCls")->currentText(), u"0001-默认分类"_s);
}

TEST_F(ProductPageTest, ClickingAProductFillsTheEditorAndShowsThePictureOfItsCode) {
    // Price is stored as '12.50' but the editor shows 12.5.
    m_station->sql(u"insert into pro_info values ('01234','苹果','PG','0002','12.50','个','4','')"_s);
    writePng(picFolder() + u"01234.png"_s);
    // The gray default picture lets the later fallback be told apart from a product's own picture.
    writePng(picFolder() + u"默认图片请勿删除.png"_s, Qt::gray);
    click(u"btnSpGl");
    clickRow(u"01234"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtProId")->text(), u"01234"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtProName")->text(), u"苹果"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtProSalePrice")->text(), u"12.5"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtProAscDesc")->text(), u"4"_s);
    EXPECT_EQ(find<QComboBox>(u"edtProCls")->currentText(), u"0002-特价分类"_s);
    EXPECT_EQ(find<QComboBox>(u"edtProUnit")->currentText(), u"个"_s);
    EXPECT_EQ(famOption->productsPage()->pictureSource(), picFolder() + u"01234.png"_s);
    EXPECT_FALSE(find<QLabel>(u"imgPro")->pixmap().isNull());
    EXPECT_FALSE(addImgVisible());

    // The list shows the same picture the editor stored, by code; by name only where the code has
    // none (older installations); else the default.
    const QModelIndex index = model()->index(rowOf(u"01234"_s));
    EXPECT_EQ(index.data(ProductListModel::PicturePathRole).toString(), picFolder() + u"01234.png"_s);
    // After the code's file is removed, btnSearch reloads the model so the picture path is looked
    // up again.
    QFile::remove(picFolder() + u"01234.png"_s);
    click(u"btnSearch");
    EXPECT_EQ(model()->index(0).data(ProductListModel::PicturePathRole).toString(),
              picFolder() + u"默认图片请勿删除.png"_s);
    // With no file named after the code, a JPG named after the product's name is used.
    writeJpg(picFolder() + u"苹果.jpg"_s);
    click(u"btnSearch");
    EXPECT_EQ(model()->index(0).data(ProductListModel::PicturePathRole).toString(),
              picFolder() + u"苹果.jpg"_s);
    EXPECT_FALSE(model()->index(0).data(Qt::DecorationRole).value<QPixmap>().isNull());
}

TEST_F(ProductPageTest, LargePicturesReachTheListInTheBackground) {
    // Noise does not compress: a PNG well above the size read while drawing.
    QImage noise(420, 420, QImage::Format_RGB32);
    // A fixed seed keeps the noise, and so the file size, the same on every run.
    QRandomGenerator rng(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng.generate());
    ASSERT_TRUE(noise.save(picFolder() + u"榴莲.png"_s, "PNG"));
    // The file must exceed SyncBytes, so the model loads it off the drawing path instead of
    // reading it during data().
    ASSERT_GT(QFileInfo(picFolder() + u"榴莲.png"_s).size(), ProductListModel::SyncBytes);
    addProduct(u"1"_s, u"榴莲"_s, u"0001"_s);
    click(u"btnSearch");
    // The spy is attached before the first data() call so a dataChanged sent right after that call
    // is still counted.
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    // The first read returns no pixmap because loading has only started.
    EXPECT_TRUE(model()->index(0).data(Qt::DecorationRole).value<QPixmap>().isNull()); // not yet
    ASSERT_TRUE(changed.wait(5000));
    const QPixmap pm = model()->index(0).data(Qt::DecorationRole).value<QPixmap>();
    ASSERT_FALSE(pm.isNull());
    // The delivered pixmap is a thumbnail no larger than ThumbSize on its longer side.
    EXPECT_LE(qMax(pm.width(), pm.height()), ProductListModel::ThumbSize);
}

TEST_F(ProductPageTest, PathsInCodesAndNamesNeverReachOutsideThePictureFolder) {
    // Placed in the kavrix() folder, which the test assumes lies outside picFolder().
    const QString outside = m_station->kavrix() + u"evil.png"_s;
    writePng(outside);
    writePng(m_station->kavrix() + u"x.png"_s);
    writePng(picFolder() + u"默认图片请勿删除.png"_s, Qt::gray);
    // Both the code and the name start with "../", so either one, used as a file name, would point
    // above the picture folder.
    m_station->sql(u"insert into pro_info values ('../evil','../x','','0001','1','kg','9','')"_s);
    click(u"btnSpGl");
    // The list shows the default picture for a name that is a path.
    EXPECT_EQ(model()->index(0).data(ProductListModel::PicturePathRole).toString(),
              picFolder() + u"默认图片请勿删除.png"_s);
    // The editor reads no picture for a code that is a path, and deleting the picture touches nothing.
    clickRow(u"../evil"_s);
    // No picture source is set for such a code, so the delete below has no path to act on.
    EXPECT_EQ(famOption->productsPage()->pictureSource(), QString());
    EXPECT_TRUE(addImgVisible());
    click(u"btnDelImg");
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(ProductPageTest, ChosenPictureIsWrittenUnderTheCodeAndReplacesTheOtherType) {
    const QString png = m_station->root() + u"chosen.png"_s;
    const QString jpg = m_station->root() + u"chosen.JPG"_s;
    // A 40 by 30 red PNG whose exact bytes are compared after the save.
    writePng(png, Qt::red, {40, 30});
    writeJpg(jpg);
    clickProClass(u"0001"_s);
    fill(u"01234"_s, u"苹果"_s);
    chooseFile(png);
    // The source already names the target under the code, though nothing has been copied yet.
    EXPECT_EQ(famOption->productsPage()->pictureSource(), picFolder() + u"01234.png"_s);
    EXPECT_FALSE(addImgVisible());
    EXPECT_FALSE(QFileInfo::exists(picFolder() + u"01234.png"_s)); // written only on save
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    QFile saved(picFolder() + u"01234.png"_s);
    QFile source(png);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    // The file is copied byte for byte, not re-encoded.
    EXPECT_EQ(saved.readAll(), source.readAll());

    // A shown picture is replaced by tapping it.
    FileDialog::setNextAnswer(jpg);
    // Clicking the shown picture opens the dialog again, using the queued JPG answer.
    QTest::mouseClick(find<QLabel>(u"imgPro"), Qt::LeftButton);
    // The ".JPG" extension becomes lower case in the target name.
    EXPECT_EQ(famOption->productsPage()->pictureSource(), picFolder() + u"01234.jpg"_s);
    click(u"btnSavePro");
    EXPECT_TRUE(QFileInfo::exists(picFolder() + u"01234.jpg"_s));
    // Saving a picture of the other type removes the old file, so a code never has both.
    EXPECT_FALSE(QFileInfo::exists(picFolder() + u"01234.png"_s));
}

TEST_F(ProductPageTest, PictureBelongsToTheCodeAtSaveTime) {
    // Returns an empty array when the file cannot be opened, so a missing file compares as empty
    // bytes.
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString red = m_station->root() + u"red.png"_s;
    const QString green = m_station->root() + u"green.png"_s;
    writePng(red, Qt::red, {40, 30});
    writePng(green, Qt::green, {40, 30});
    addProduct(u"777"_s, u"梨"_s, u"0001"_s);
    writePng(picFolder() + u"777.png"_s, Qt::blue, {40, 30});
    const QByteArray pear = bytesOf(picFolder() + u"777.png"_s);
    clickProClass(u"0001"_s);

    // Picked before the code was typed: saved under the code, never as ".png".
    fill(QString(), u"苹果"_s);
    chooseFile(red);
    setText(u"edtProId", u"01234"_s);
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    EXPECT_EQ(bytesOf(picFolder() + u"01234.png"_s), bytesOf(red));
    EXPECT_FALSE(QFileInfo::exists(picFolder() + u".png"_s));

    // Picked while another product's code stood in the field, then corrected: that product's
    // picture stays as it was.
    click(u"btnAddPro");
    // 777 already has a stored blue picture, kept in pear for comparison.
    fill(u"777"_s, u"桃"_s);
    chooseFile(green);
    // Changing the code after choosing must redirect the picture to 555 and leave 777's file
    // untouched.
    setText(u"edtProId", u"555"_s);
    click(u"btnSavePro");
    EXPECT_EQ(bytesOf(picFolder() + u"555.png"_s), bytesOf(green));
    EXPECT_EQ(bytesOf(picFolder() + u"777.png"_s), pear);

    // Without a code nothing is saved, the picture included.
    click(u"btnAddPro");
    fill(QString(), u"橙"_s);
    chooseFile(green);
    m_toasts->clear();
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"条码不能为空"_s});
    // A refused save writes no picture; entryList sorts by name, so the expected list is
    // alphabetical.
    EXPECT_EQ(QDir(picFolder()).entryList({u"*.png"_s}, QDir::Files),
              (QStringList{u"01234.png"_s, u"555.png"_s, u"777.png"_s}));
}

TEST_F(ProductPageTest, FullDiskKeepsThePictureAndSaysSo) {
    // SmallDisk mounts a small filesystem at the picture folder; when it cannot, the test is
    // skipped with its reason.
    testsupport::SmallDisk disk(picFolder());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString red = m_station->root() + u"red.png"_s;
    const QString green = m_station->root() + u"green.png"_s;
    writePng(red, Qt::red, {40, 30});
    // The second picture is larger than the first so it cannot fit once the disk is filled.
    writePng(green, Qt::green, {80, 60});
    clickProClass(u"0001"_s);
    fill(u"01234"_s, u"苹果"_s);
    chooseFile(red);
    click(u"btnSavePro");
    ASSERT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    QFile saved(picFolder() + u"01234.png"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();

    disk.fill();
    m_toasts->clear();
    FileDialog::setNextAnswer(green);
    QTest::mouseClick(find<QLabel>(u"imgPro"), Qt::LeftButton);
    click(u"btnSavePro");
    // The row is saved while the picture write fails, and the toast reports both outcomes.
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功，图片保存失败：磁盘已满"_s});
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The previous picture's bytes are unchanged, so the old file is not truncated before the new
    // one is fully written.
    EXPECT_EQ(saved.readAll(), before);
}

TEST_F(ProductPageTest, FilesThatAreNoPicturesAreRefused) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("\x89")},
        {"text", QByteArray("ab, not a picture")},
        {"png signature, broken body", QByteArray("\x89PNG\r\n\x1a\nrubbish")},
        {"gif", QByteArray("GIF89a....")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is named ".png", so the check must rest on the content rather than the
        // extension.
        const QString path = m_station->root() + u"f"_s + QString::number(n++) + u".png"_s;
        writeBytes(path, c.bytes);
        m_toasts->clear();
        chooseFile(path);
        EXPECT_EQ(m_toasts->texts(), QStringList{u"请选择 JPG 或 PNG 格式图片"_s});
        // After a refusal no picture source is set and the add button stays visible.
        EXPECT_EQ(famOption->productsPage()->pictureSource(), QString());
        EXPECT_TRUE(addImgVisible());
    }
    m_toasts->clear();
    // A path that does not exist gets the same refusal as a bad file.
    chooseFile(m_station->root() + u"missing.png"_s);
    EXPECT_EQ(m_toasts->texts(), QStringList{u"请选择 JPG 或 PNG 格式图片"_s});
    chooseFile(QString()); // cancelled
    // An empty answer counts as cancelling: no new toast, so the count stays at one.
    EXPECT_EQ(m_toasts->texts().size(), 1);
}

TEST_F(ProductPageTest, RemovingThePictureDeletesItsFileAtOnce) {
    addProduct(u"5"_s, u"梨"_s, u"0001"_s);
    writeJpg(picFolder() + u"5.jpg"_s);
    click(u"btnSpGl");
    clickRow(u"5"_s);
    ASSERT_EQ(famOption->productsPage()->pictureSource(), picFolder() + u"5.jpg"_s);
    // The file is deleted immediately, without a save, while the product row stays.
    click(u"btnDelImg");
    EXPECT_FALSE(QFileInfo::exists(picFolder() + u"5.jpg"_s));
    EXPECT_EQ(famOption->productsPage()->pictureSource(), QString());
    EXPECT_TRUE(addImgVisible());
    EXPECT_EQ(m_station->rows(u"select pro_id from pro_info"_s), QStringList{u"5"_s});
}

TEST_F(ProductPageTest, DeleteButtonOfAnItemRemovesTheRowButNotThePicture) {
    addProduct(u"5"_s, u"梨"_s, u"0001"_s);
    addProduct(u"6"_s, u"桃"_s, u"0001"_s);
    writePng(picFolder() + u"5.png"_s);
    click(u"btnSpGl");
    clickRow(u"5"_s);
    // Row 5 is first loaded into the editor, so the check that the editor is cleared below means
    // something.
    clickDelete(u"5"_s);
    // Asked once; "取消" keeps the product.
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, 2000));
    // The question names the product and its code.
    EXPECT_EQ(question()->findChild<QLabel*>(u"lblConfirmText"_s)->text(), u"删除商品“梨”（5）？"_s);
    EXPECT_EQ(m_station->rows(u"select pro_id from pro_info order by pro_id"_s),
              (QStringList{u"5"_s, u"6"_s}));
    answer(u"btnConfirmCancel");
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(m_station->rows(u"select pro_id from pro_info order by pro_id"_s),
              (QStringList{u"5"_s, u"6"_s}));
    // Confirmed, it goes at once and nothing more is asked.
    clickDelete(u"5"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, 2000));
    answer(u"btnConfirmOk");
    EXPECT_EQ(question(), nullptr);
    // Lets any queued event run, to show that no second question follows the answer.
    QTest::qWait(50); // anything queued behind the answer
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(m_station->rows(u"select pro_id from pro_info"_s), QStringList{u"6"_s});
    // Deleting the product keeps its picture file, unlike removing the picture in the editor.
    EXPECT_TRUE(QFileInfo::exists(picFolder() + u"5.png"_s));
    EXPECT_EQ(find<QLineEdit>(u"edtProId")->text(), QString()); // editor cleared
    EXPECT_TRUE(m_toasts->texts().isEmpty());
}

TEST_F(ProductPageTest, ProductGoneBeforeTheClickIsReported) {
    addProduct(u"5"_s, u"梨"_s, u"0001"_s);
    click(u"btnSpGl");
    // The row vanishes from the database while the list still shows it.
    m_station->sql(u"delete from pro_info"_s);
    clickRow(u"5"_s);
    // Clicking the stale row reports that the code does not exist instead of loading anything.
    EXPECT_EQ(m_toasts->texts(), QStringList{u"条码不存在"_s});
}

TEST_F(ProductPageTest, OpenFolderShowsThePictureFolder) {
    QString opened;
    // The opener is replaced so the test captures the folder path instead of opening a window.
    FileDialog::setFolderOpener([&](const QString& f) { opened = f; });
    click(u"btnOpenImg");
    EXPECT_EQ(opened, picFolder());
}

TEST_F(ProductPageTest, CloudPictureIsDownloadedOnSaveAndReplacesOldFilesOnlyWhenValid) {
    CloudStandIn cloud;
    clickProClass(u"0001"_s);
    fill(u"01234"_s, u"苹果"_s);
    writeJpg(picFolder() + u"01234.jpg"_s);
    // The open result is unchecked; the file was just written above.
    const QByteArray oldJpg = [&] {
        QFile f(picFolder() + u"01234.jpg"_s);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // A download that fails (refused connection, an error page, a body that is no picture): the
    // row is saved, the old picture stays, and the toast says so.
    QTcpServer closed;
    // Port 0 lets the system choose a free port; closing the server afterwards makes connections
    // to that port be refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const QString refused = u"http://127.0.0.1:"_s + QString::number(closed.serverPort()) + u"/pic/a.png"_s;
    closed.close();
    for (const QString& url : {refused, cloud.address() + u"pic/missing"_s, cloud.address() + u"pic/bad"_s}) {
        SCOPED_TRACE(url.toStdString());
        m_toasts->clear();
        // A null image with a URL makes the save download the picture itself.
        famOption->productsPage()->setCloudPicture(url, QImage());
        click(u"btnSavePro");
        // Exactly one toast: row saved, download failed with a reason appended after the prefix.
        ASSERT_EQ(m_toasts->texts().size(), 1);
        EXPECT_TRUE(m_toasts->texts().first().startsWith(u"保存成功，图片下载失败："_s))
            << m_toasts->texts().first().toStdString();
        EXPECT_EQ(m_station->rows(u"select pro_id from pro_info"_s), QStringList{u"01234"_s});
        QFile f(picFolder() + u"01234.jpg"_s);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Each failed download leaves the old JPG's bytes as they were.
        EXPECT_EQ(f.readAll(), oldJpg);
    }

    m_toasts->clear();
    famOption->productsPage()->setCloudPicture(cloud.address() + u"pic/apple.png"_s, QImage());
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    // A valid PNG is written under the code and the old JPG removed, so only one type remains.
    EXPECT_TRUE(QFileInfo::exists(picFolder() + u"01234.png"_s));
    EXPECT_FALSE(QFileInfo::exists(picFolder() + u"01234.jpg"_s));
    EXPECT_EQ(famOption->productsPage()->pictureSource(), picFolder() + u"01234.png"_s);
}

// Units of older data or of a download that the chooser does not offer, and one it does.
TEST_F(ProductPageTest, AProductKeepsItsOwnUnitThroughAnEdit) {
    // Lower-case g, 千克 and upper-case KG come from older data or downloads, while 盒 is assumed to
    // be one the station offers.
    for (const QString& unit : {u"g"_s, u"千克"_s, u"KG"_s, u"盒"_s}) {
        SCOPED_TRACE(unit.toStdString());
        m_station->sql(u"delete from pro_info"_s);
        // The table is emptied first so each pass works with a single product 21.
        addProduct(u"21"_s, u"苹果"_s, u"0001"_s, u"5"_s, unit);
        click(u"btnSpGl");
        clickRow(u"21"_s);
        auto* box = find<QComboBox>(u"edtProUnit");
        EXPECT_EQ(box->currentText(), unit);
        QStringList offered = offeredUnits();
        // A unit not offered is appended after the station's units so the product can keep it.
        if (!offered.contains(unit))
            offered << unit;
        EXPECT_EQ(unitEntries(), offered);
        // Confirming the field with Enter leaves the unit as it is ("KG" does not become "kg").
        box->lineEdit()->setFocus();
        // Enter on an editable combo could match an entry regardless of case; the stored unit must
        // stay as typed.
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        setText(u"edtProSalePrice", u"6"_s);
        click(u"btnSavePro");
        EXPECT_EQ(m_station->rows(u"select sale_price, pro_unit from pro_info"_s),
                  QStringList{u"6|"_s + unit});
    }
    // A new product is offered the station's units only.
    click(u"btnAddPro");
    // After btnAddPro the product's own unit is gone from the list.
    EXPECT_EQ(unitEntries(), offeredUnits());
    EXPECT_TRUE(offeredUnits().contains(find<QComboBox>(u"edtProUnit")->currentText()));
}

// Codes of five digits or fewer fit the barcode; longer or non-digit ones are saved with a
// warning.
TEST_F(ProductPageTest, ACodeTheBarcodeCannotCarryIsSavedWithAWarning) {
    const struct {
        const char16_t* code;
        const char16_t* toast;
    } cases[] = {
        {u"12345", u"保存成功"},
        {u"00001", u"保存成功"},
        {u"123456", u"保存成功；商品编码超过5位，称重标签无法打印此商品"},
        {u"012345", u"保存成功；商品编码超过5位，称重标签无法打印此商品"}, // zeros count
        {u"12a", u"保存成功；商品编码不全是数字，称重标签无法打印此商品"},
    };
    clickProClass(u"0001"_s);
    for (const auto& c : cases) {
        const QString code = QString::fromUtf16(c.code);
        SCOPED_TRACE(code.toStdString());
        m_toasts->clear();
        fill(code, u"苹果"_s);
        click(u"btnSavePro");
        EXPECT_EQ(m_toasts->texts(), QStringList{QString::fromUtf16(c.toast)});
        // A warning stays on the screen until the clerk has seen it; a plain save does not.
        EXPECT_EQ(m_toasts->refusals().size(), codeFitsBarcode(code) ? 0 : 1);
        // The row exists in every case: the warning never stops the save.
        EXPECT_EQ(m_station->rows(u"select pro_id from pro_info where pro_id='"_s + code + u'\''),
                  QStringList{code});
    }
}

TEST_F(ProductPageTest, SavingKeepsTheClerksPlaceInTheList) {
    // Codes 1000 to 1059 keep the list longer than its viewport, so 1045 needs scrolling.
    for (int i = 0; i < 60; ++i)
        addProduct(QString::number(1000 + i), u"商品"_s + QString::number(i), u"0001"_s);
    click(u"btnSpGl");
    clickRow(u"1045"_s);
    const int scrolled = list()->verticalScrollBar()->value();
    // Guards the premise: without scrolling, keeping the position would prove nothing.
    ASSERT_GT(scrolled, 0);
    setText(u"edtProSalePrice", u"7.5"_s);
    click(u"btnSavePro");
    ASSERT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    // The product keeps its row among the others (every list shows the catalogue in that order),
    // and the list stays where it was.
    EXPECT_EQ(rowOf(u"1045"_s), 45);
    EXPECT_EQ(list()->verticalScrollBar()->value(), scrolled);
    ASSERT_TRUE(list()->currentIndex().isValid());
    EXPECT_EQ(list()->currentIndex().data(ProductListModel::CodeRole).toString(), u"1045"_s);
    EXPECT_TRUE(list()->selectionModel()->isSelected(list()->currentIndex()));
    // The detail shows the new price, 7.5 as "7.50/kg", so the row was refreshed.
    EXPECT_EQ(list()->currentIndex().data(ProductListModel::DetailRole).toString(), u"7.50/kg"_s);

    // A product saved under a new code is the one selected, brought into view.
    list()->verticalScrollBar()->setValue(0);
    fill(u"1099"_s, u"新品"_s);
    click(u"btnSavePro");
    ASSERT_EQ(list()->currentIndex().data(ProductListModel::CodeRole).toString(), u"1099"_s);
    EXPECT_TRUE(list()->viewport()->rect().contains(list()->visualRect(list()->currentIndex())));
}

// --- the label-scale fields -------------------------------------------------------------------------

namespace {

// What a point-of-sale download leaves for a product: every field set, the shown-only ones too.
PluFields downloadedFields() {
    PluFields f;
    f.itemCode = u"0001234"_s;
    f.weighMode = PluFields::FixedWeight;
    f.special = u"010203"_s;
    f.shelfDays = 3;
    f.storeNo = u"02"_s;
    f.department = u"05"_s;
    f.ean13 = u"6901234567892"_s;
    f.tareGrams = 15;
    f.labelNo = 2;
    f.markdown = PluFields::TimedLocked;
    f.periods[0] = {17, 20, 30};
    // Starts at 22 and ends at 2, crossing midnight; the range must be accepted.
    f.periods[3] = {22, 2, 50};  // over midnight
    // The leading ideographic space must survive, so name2 is not trimmed on display.
    f.name2 = u"　产地：烟台"_s; // an ideographic space the scale sent
    f.name3 = u"配料：苹果"_s;
    return f;
}

class ScaleFieldsTest : public ProductPageTest {
protected:
    // Only product 5 gets scale fields; product 6 has none. btnSpGl is clicked again so the list
    // reflects the added products.
    void SetUp() override {
        ProductPageTest::SetUp();
        addProduct(u"5"_s, u"苹果"_s, u"0001"_s, u"12.5"_s);
        addProduct(u"6"_s, u"梨"_s, u"0001"_s, u"3"_s);
        setPlu(u"5"_s, downloadedFields());
        click(u"btnSpGl");
    }
    // An Operation object is held for the duration of each Catalogue call.
    static void setPlu(const QString& code, const PluFields& f) {
        Catalogue::Operation op;
        Catalogue::setPluFields(code, f);
    }
    static std::optional<PluFields> plu(const QString& code) {
        Catalogue::Operation op;
        return Catalogue::pluFields(code);
    }
    QString text(const char16_t* name) const { return find<QLineEdit>(name)->text(); }
    // Ten line edits in fixed order, then the markdown combo's text and the info label, so one
    // comparison covers the whole scale section.
    QStringList shown() const {
        QStringList out;
        for (const char16_t* name :
             {u"edtProItemCode", u"edtProTare", u"edtProShelfDays", u"edtProLabelNo", u"edtProPeriod1",
              u"edtProPeriod2", u"edtProPeriod3", u"edtProPeriod4", u"edtProName2", u"edtProName3"})
            out << text(name);
        out << find<QComboBox>(u"cbbProMarkdown")->currentText() << find<QLabel>(u"lblProScaleInfo")->text();
        return out;
    }
    void showScaleTab() { find<QTabWidget>(u"pgProEdit")->setCurrentWidget(find<QWidget>(u"tbProScale")); }
};

// Renders every field joined by "|", periods as "start-end:percent", and an absent record as
// "none", so an EXPECT_EQ failure prints each field.
std::string describe(const std::optional<PluFields>& f) {
    if (!f)
        return "none";
    QStringList periods;
    for (const MarkdownPeriod& p : f->periods)
        periods << u"%1-%2:%3"_s.arg(p.startHour).arg(p.endHour).arg(p.percent);
    return QStringList{f->itemCode,
                       QString::number(f->weighMode),
                       f->special,
                       QString::number(f->shelfDays),
                       f->storeNo,
                       f->department,
                       f->ean13,
                       QString::number(f->tareGrams),
                       QString::number(f->labelNo),
                       QString::number(f->markdown),
                       periods.join(u' '),
                       f->name2,
                       f->name3}
        .join(u'|')
        .toStdString();
}

} // namespace

TEST_F(ScaleFieldsTest, ClickingAProductShowsItsFieldsAndAProductWithoutShowsNone) {
    clickRow(u"5"_s);
    // Empty periods show as blank fields, set ones as "start-end percent%"; the label lists weigh
    // mode, department, store number and 13-digit code.
    EXPECT_EQ(shown(),
              (QStringList{u"0001234"_s, u"15"_s, u"3"_s, u"2"_s, u"17-20 30%"_s, QString(), QString(),
                           u"22-2 50%"_s, u"　产地：烟台"_s, u"配料：苹果"_s, u"定时打折，不可改价"_s,
                           u"称重方式：定重　部门：05　店名号：02\n13位条码：6901234567892"_s}));
    // The next product has none: nothing of the first one stays in the section.
    clickRow(u"6"_s);
    const QStringList none{QString(), QString(),   QString(),
                           QString(), QString(),   QString(),
                           QString(), QString(),   QString(),
                           QString(), u"不打折"_s, u"称重方式：称重　部门：无　店名号：无\n13位条码：无"_s};
    EXPECT_EQ(shown(), none);
    clickRow(u"5"_s);
    // A new product starts with the scale section empty too.
    click(u"btnAddPro");
    EXPECT_EQ(shown(), none);
}

TEST_F(ScaleFieldsTest, EditedFieldsAreSavedWithTheProductAndTheShownOnesKept) {
    clickRow(u"5"_s);
    showScaleTab();
    // The item code is trimmed to 42, while the empty shelf-days field is stored as 0.
    setText(u"edtProItemCode", u" 42 "_s);
    setText(u"edtProTare", u"250"_s);
    setText(u"edtProShelfDays", u""_s);
    setText(u"edtProLabelNo", u"7"_s);
    // Index 2 is expected to map to TimedChangeable.
    find<QComboBox>(u"cbbProMarkdown")->setCurrentIndex(2);
    setText(u"edtProPeriod1", u""_s);
    // Spaces around the numbers and a missing "%" are accepted here, giving {6, 9, 10}.
    setText(u"edtProPeriod2", u" 6 - 9 10 "_s);
    setText(u"edtProPeriod4", u"0-24 99%"_s);
    setText(u"edtProName2", u"产地：山东"_s);
    setText(u"edtProName3", QString());
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});

    PluFields want = downloadedFields();
    want.itemCode = u"42"_s;
    want.tareGrams = 250;
    want.shelfDays = 0;
    want.labelNo = 7;
    want.markdown = PluFields::TimedChangeable;
    want.periods[0] = {};
    want.periods[1] = {6, 9, 10};
    want.periods[3] = {0, 24, 99};
    want.name2 = u"产地：山东"_s;
    want.name3.clear();
    // Fields the page does not edit, such as ean13 and department, keep the downloaded values.
    EXPECT_EQ(describe(plu(u"5"_s)), describe(want));
    EXPECT_EQ(m_station->rows(u"select pro_id from pro_info order by pro_id"_s),
              (QStringList{u"5"_s, u"6"_s}));
    // The section shows what was stored, read back.
    EXPECT_EQ(text(u"edtProPeriod2"), u"6-9 10%"_s);

    // Emptied again, the product has no fields left, and a product saved without any gets none.
    click(u"btnAddPro");
    clickRow(u"5"_s);
    for (const char16_t* name : {u"edtProItemCode", u"edtProTare", u"edtProLabelNo", u"edtProPeriod2",
                                 u"edtProPeriod4", u"edtProName2"})
        setText(name, QString());
    // Index 0 is expected to mean no markdown, stored as 0.
    find<QComboBox>(u"cbbProMarkdown")->setCurrentIndex(0);
    PluFields rest = want;
    rest.itemCode.clear();
    rest.tareGrams = 0;
    rest.labelNo = 0;
    rest.markdown = 0;
    rest.periods = {};
    rest.name2.clear();
    click(u"btnSavePro");
    // Fields the page cannot edit stay, so the record is not removed.
    EXPECT_EQ(describe(plu(u"5"_s)), describe(rest)); // the download's own fields stay
    clickRow(u"6"_s);
    click(u"btnSavePro");
    // A product saved without any scale field gets no record at all.
    EXPECT_EQ(plu(u"6"_s), std::nullopt);
}

TEST_F(ScaleFieldsTest, EditingTheNameKeepsEveryField) {
    clickRow(u"5"_s);
    setText(u"edtProName", u"红富士"_s);
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    EXPECT_EQ(m_station->rows(u"select pro_name from pro_info where pro_id = '5'"_s),
              QStringList{u"红富士"_s});
    // Saving only a new name must rewrite no scale field.
    EXPECT_EQ(describe(plu(u"5"_s)), describe(downloadedFields()));

    // Saved under a new code: the new product has what the page edits, not the download's own
    // fields of the first one (its 13-digit code belongs to those goods), and the first keeps all.
    setText(u"edtProId", u"9"_s);
    click(u"btnSavePro");
    PluFields copy = downloadedFields();
    // The new product gets the editable fields; weigh mode falls back to Weighed and the
    // downloaded-only fields are cleared.
    copy.weighMode = PluFields::Weighed;
    copy.special.clear();
    copy.storeNo.clear();
    copy.department.clear();
    copy.ean13.clear();
    EXPECT_EQ(describe(plu(u"9"_s)), describe(copy));
    EXPECT_EQ(describe(plu(u"5"_s)), describe(downloadedFields()));
    EXPECT_EQ(find<QLabel>(u"lblProScaleInfo")->text(),
              u"称重方式：称重　部门：无　店名号：无\n13位条码：无"_s);
}

// One refused scale field: its widget name, the text typed, and the refusal message expected.
struct ScaleRefusal {
    const char* behaviour;
    const char16_t* field;
    const char16_t* text;
    const char16_t* toast;
};

class ScaleRefusalTest : public ScaleFieldsTest, public ::testing::WithParamInterface<ScaleRefusal> {};

// Valid edits to the name and tare come with the bad field, to show that a refusal writes none of
// them.
TEST_P(ScaleRefusalTest, SaysWhyAndLeavesTheStoredProductAsItWas) {
    const ScaleRefusal& c = GetParam();
    clickRow(u"5"_s);
    setText(u"edtProName", u"改过的名字"_s);
    setText(u"edtProTare", u"30"_s);
    // The clerk is on the first tab: the field at fault is brought into view.
    find<QTabWidget>(u"pgProEdit")->setCurrentWidget(find<QWidget>(u"tbProBasic"));
    setText(c.field, QString::fromUtf16(c.text));
    m_toasts->clear();
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->refusals(), QStringList{QString::fromUtf16(c.toast)});
    // Focus moves to the field at fault.
    EXPECT_EQ(focusName(), QString::fromUtf16(c.field));
    EXPECT_EQ(m_station->rows(u"select pro_name from pro_info where pro_id = '5'"_s), QStringList{u"苹果"_s});
    EXPECT_EQ(describe(plu(u"5"_s)), describe(downloadedFields()));
}

// Tare 0 to 99999, shelf life 0 to 999, label number 0 to 99, item code at most 7 digits, hours 0
// to 24, percent 0 to 99; a period needs the percent and a negative one is refused.
const ScaleRefusal kScaleRefusals[] = {
    {"TareOverFiveDigits", u"edtProTare", u"100000", u"皮重应为 0-99999 克的整数"},
    {"ShelfLifeOverThreeDigits", u"edtProShelfDays", u"1000", u"保质期应为 0-999 天的整数"},
    {"LabelNumberOverTwoDigits", u"edtProLabelNo", u"100", u"标签号应为 0-99 的整数（0 为预包装）"},
    {"LettersInTheItemCode", u"edtProItemCode", u"12a4", u"商品代码只能是数字，最多 7 位"},
    {"ItemCodeOfEightDigits", u"edtProItemCode", u"12345678", u"商品代码只能是数字，最多 7 位"},
    {"HourPastMidnight", u"edtProPeriod3", u"20-25 30%", u"打折时段3的时刻应为 0-24 点"},
    {"WholePriceOff", u"edtProPeriod1", u"17-20 100%", u"打折时段1的折扣应为 0-99%"},
    {"PeriodWithoutPercent", u"edtProPeriod2", u"17-20",
     u"打折时段2应写成“开始时-结束时 折扣%”，如 17-20 30%"},
    {"NegativePercent", u"edtProPeriod2", u"17-20 -5%",
     u"打折时段2应写成“开始时-结束时 折扣%”，如 17-20 30%"},
    {"ControlCharacterInName3", u"edtProName3", u"配料\t苹果", u"名称3不能包含控制字符"},
};

// Each row's behaviour string names its test, as in the first table.
INSTANTIATE_TEST_SUITE_P(Products, ScaleRefusalTest, ::testing::ValuesIn(kScaleRefusals),
                         [](const auto& row) { return std::string(row.param.behaviour); });

TEST_F(ScaleFieldsTest, DeletingAProductDeletesItsFields) {
    // Product 6 gets the same fields so the test can show that deleting 5 leaves them.
    setPlu(u"6"_s, downloadedFields());
    clickDelete(u"5"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, 2000));
    answer(u"btnConfirmOk");
    EXPECT_EQ(m_station->rows(u"select pro_id from pro_info"_s), QStringList{u"6"_s});
    // Deleting the product removes its scale record too.
    EXPECT_EQ(plu(u"5"_s), std::nullopt);
    EXPECT_EQ(describe(plu(u"6"_s)), describe(downloadedFields()));
    // A product of the same code added later starts without the old fields.
    addProduct(u"5"_s, u"苹果"_s, u"0001"_s);
    click(u"btnSpGl");
    clickRow(u"5"_s);
    // A product re-added under code 5 shows an empty item code, as the old record is gone.
    EXPECT_EQ(text(u"edtProItemCode"), QString());
}

// "设计标签": the label number's own template, made from 预包装.fr3 the first time.
TEST_F(ScaleFieldsTest, DesignLabelOpensTheLabelNumbersTemplateMadeFromTheDefaultFirst) {
    // Label templates live under kavrix() in this folder, one ".fr3" per label number.
    const QString folder = m_station->kavrix() + u"打印格式/"_s;
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    clickRow(u"5"_s);
    showScaleTab();

    // Without the default label there is nothing to start from.
    QFile::remove(folder + u"预包装.fr3"_s);
    setText(u"edtProLabelNo", u"7"_s);
    m_toasts->clear();
    click(u"btnDesignLabel");
    // Without the default template the refusal gives its full path, and no file or host call is
    // made.
    EXPECT_EQ(m_toasts->refusals(), QStringList{u"未找到文件："_s + folder + u"预包装.fr3"_s});
    EXPECT_FALSE(QFileInfo::exists(folder + u"7.fr3"_s));
    EXPECT_TRUE(m_host->callsStartingWith(u"designLabel"_s).isEmpty());

    QDir().mkpath(folder);
    ASSERT_TRUE(
        QFile::copy(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s, folder + u"预包装.fr3"_s));
    // Read-only as an installed file may be: the copy must still be one the designer can save.
    QFile::setPermissions(folder + u"预包装.fr3"_s, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    m_toasts->clear();
    click(u"btnDesignLabel");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"标签号 7 还没有格式，已按预包装.fr3 新建 7.fr3"_s});
    EXPECT_EQ(bytes(folder + u"7.fr3"_s), bytes(folder + u"预包装.fr3"_s));
    EXPECT_TRUE(QFile::permissions(folder + u"7.fr3"_s) & QFileDevice::WriteOwner);
    // The host is asked to design label 7 for product 5 with price 12.5.
    EXPECT_EQ(m_host->callsStartingWith(u"designLabel"_s), QStringList{u"designLabel|7|5|12.5"_s});
    // The number typed, not yet saved, is the one designed; nothing of the product was saved.
    EXPECT_EQ(plu(u"5"_s)->labelNo, 2);

    // The second time the shop's own layout is opened as it is.
    {
        QFile f(folder + u"7.fr3"_s);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("<!-- laid out by the shop -->");
    }
    const QByteArray designed = bytes(folder + u"7.fr3"_s);
    m_toasts->clear();
    m_host->calls.clear();
    // "07" is read as 7, so the existing template is opened and left untouched.
    setText(u"edtProLabelNo", u"07"_s);
    click(u"btnDesignLabel");
    EXPECT_TRUE(m_toasts->texts().isEmpty());
    EXPECT_EQ(bytes(folder + u"7.fr3"_s), designed);
    EXPECT_EQ(m_host->callsStartingWith(u"designLabel"_s), QStringList{u"designLabel|7|5|12.5"_s});

    // 0 and empty are the default label itself; a number out of range opens nothing.
    for (const QString& n : {u"0"_s, QString()}) {
        m_host->calls.clear();
        setText(u"edtProLabelNo", n);
        click(u"btnDesignLabel");
        EXPECT_EQ(m_host->callsStartingWith(u"designLabel"_s), QStringList{u"designLabel|预包装|5|12.5"_s});
    }
    m_host->calls.clear();
    m_toasts->clear();
    setText(u"edtProLabelNo", u"100"_s);
    click(u"btnDesignLabel");
    // Out of range gives the same refusal as a save, moves focus to the field and makes no host
    // call.
    EXPECT_EQ(m_toasts->refusals(), QStringList{u"标签号应为 0-99 的整数（0 为预包装）"_s});
    EXPECT_EQ(focusName(), u"edtProLabelNo"_s);
    EXPECT_TRUE(m_host->calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + u"100.fr3"_s));
}

// 常用: a pin is taken with 保存编辑 and goes last, the arrows move it at once, unpinning and
// deleting the product take it out, and the order stays as the owner left it.
TEST_F(ProductPageTest, FavouritesArePinnedWithTheSaveAndKeepTheOwnersOrder) {
    for (const char16_t* code : {u"5", u"6", u"7"})
        addProduct(QString::fromUtf16(code), u"果"_s + QString::fromUtf16(code), u"0001"_s);
    click(u"btnSpGl");
    // Pins read back in stored order by position.
    const auto pins = [&] { return m_station->rows(u"select pro_id from pro_fav order by position"_s); };
    // Pins or unpins through the checkbox, which only takes effect with btnSavePro.
    const auto pin = [&](const char16_t* code, bool on) {
        clickRow(QString::fromUtf16(code));
        find<QCheckBox>(u"chkProFav")->setChecked(on);
        click(u"btnSavePro");
    };
    pin(u"6", true);
    pin(u"5", true);
    pin(u"7", true);
    // Each new pin goes last, in the order pinned.
    EXPECT_EQ(pins(), (QStringList{u"6"_s, u"5"_s, u"7"_s}));
    // The label shows the current product's position, 1-based.
    EXPECT_EQ(find<QLabel>(u"lblProFav")->text(), u"第 3 个"_s);
    click(u"btnFavUp");
    click(u"btnFavUp");
    // 7 reaches first after two clicks; the third leaves the order alone.
    click(u"btnFavUp"); // already first: stays
    EXPECT_EQ(pins(), (QStringList{u"7"_s, u"6"_s, u"5"_s}));
    EXPECT_EQ(find<QLabel>(u"lblProFav")->text(), u"第 1 个"_s);
    // Saving a pinned product again keeps its place.
    clickRow(u"6"_s);
    EXPECT_TRUE(find<QCheckBox>(u"chkProFav")->isChecked());
    click(u"btnSavePro");
    // Saving a pinned product again leaves its position as it was.
    EXPECT_EQ(pins(), (QStringList{u"7"_s, u"6"_s, u"5"_s}));
    pin(u"6", false);
    EXPECT_EQ(pins(), (QStringList{u"7"_s, u"5"_s}));
    // Once the current product is unpinned, moving it is disabled.
    EXPECT_FALSE(find<QPushButton>(u"btnFavUp")->isEnabled());
    clickDelete(u"7"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, 2000));
    answer(u"btnConfirmOk");
    // Deleting a pinned product removes its pin, leaving the rest in order.
    EXPECT_EQ(pins(), QStringList{u"5"_s});
}
