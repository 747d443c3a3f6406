/*
 * Exercises Catalogue, ClassTree and createCatalogue against a real SQLite file in a temporary
 * station, one file per test. Most tests write through Catalogue::addProduct or addClass, then
 * read back twice: through Catalogue's query helpers and through station.rows, which queries the
 * file directly. That way a value is checked both as the API returns it and as it is stored.
 * CatalogueDb tests start with the tables in place and only add rows. CatalogueFile tests start
 * from TempStation(false) and create, damage or lock the file themselves, expecting each failure
 * as a CatalogueError carrying the engine's text.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/ClassTree.h"
#include "catalogue/Install.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One change time written into every row by the helpers below, so ReplacingAProductKeepsOneRow can
// compare the changed column exactly.
const QString kTime = u"2026-12-13 14:07:09"_s;

// Price, unit and order are the same for every product; the price text "12.50" is what
// CodesKeepLeadingZerosAndPriceReadsAsNumber expects to read back as the number 12.5.
void addProduct(const QString& code, const QString& name, const QString& pym, const QString& cls) {
    Catalogue::addProduct({code, name, pym, cls, u"12.50"_s, u"kg"_s, u"99"_s, kTime});
}

// Each class is named 类 followed by its code, so names stay distinct whenever codes do.
void addClass(const QString& code, const QString& parent) {
    Catalogue::addClass({code, u"类"_s + code, parent, u"99"_s, kTime});
}

// Sorted so the comparisons do not depend on the order in which a query returns its rows.
QStringList codes(const QList<ProductRow>& rows) {
    QStringList out;
    for (const ProductRow& r : rows)
        out << r.code;
    out.sort();
    return out;
}

// The default TempStation already holds the catalogue tables, which is why these tests insert
// without creating anything first.
class CatalogueDb : public ::testing::Test {
protected:
    testsupport::TempStation station;
};

TEST_F(CatalogueDb, QuoteInNameIsReadBackUnchanged) {
    const QString name = u"O'Brien's 苹果"_s;
    Catalogue::addProduct({u"1001"_s, name, u"OBSPG"_s, u"0003"_s, u"3.5"_s, u"kg"_s, u"99"_s, kTime});
    Catalogue::addClass({u"0003"_s, u"Joe's"_s, u"00"_s, u"99"_s, kTime});

    // The class 0003 was added after the product, yet className is filled, so the class name comes
    // from the class table when the product is read.
    const std::optional<ProductRow> product = Catalogue::product(u"1001"_s);
    ASSERT_TRUE(product.has_value());
    EXPECT_EQ(product->name, name);
    EXPECT_EQ(product->className, u"Joe's"_s);
    EXPECT_EQ(station.rows(u"select pro_name from pro_info"_s), QStringList{name});
    EXPECT_TRUE(Catalogue::classNameTaken(u"Joe's"_s));
    // A quote in a search text is data too, not the end of the value.
    EXPECT_EQ(Catalogue::productsBySearch(u"'Brien"_s).size(), 1);
    // A classic injection text finds nothing, because it is compared as a search text rather than
    // joined into the statement.
    EXPECT_EQ(Catalogue::productsBySearch(u"x' or '1'='1"_s).size(), 0);
}

// Text the clerk types or a point-of-sale system sends is stored as typed and found as typed, as
// product code, product name, class name and search text alike.
TEST_F(CatalogueDb, HostileTextIsStoredAndFoundLiterally) {
    ClassTree::loadClasses();
    addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
    addProduct(u"2"_s, u"香蕉"_s, u"XJ"_s, u"0001"_s);
    // Each entry tries a different way text can be misread: quotes, the LIKE wildcards % and _,
    // backslashes, comment markers, a second statement, and the placeholder signs ?, :name, @p and
    // $v.
    const QString hostile[] = {
        u"O'Brien"_s,
        u"''"_s,
        u"50%"_s,
        u"a_b"_s,
        u"C:\\back\\slash\\"_s,
        u"' OR 1=1 --"_s,
        u"x\" or \"1\"=\"1"_s,
        u"1); DELETE FROM pro_info; --"_s,
        u"?"_s,
        u":name @p $v"_s,
    };
    // Counts the entries handled so far, so the product total under the root class can be checked
    // after each one.
    int n = 0;
    for (const QString& t : hostile) {
        ++n;
        SCOPED_TRACE(t.toStdString());
        // The hostile text goes into code, unit and order at once, and the name gets a suffix so a
        // search by name can be told apart from a search by code.
        Catalogue::addProduct({t, t + u"名"_s, u"PYM"_s, u"0001"_s, u"1.5"_s, t, t, kTime});
        // The same text becomes a class name under 0002, which classNameTaken and classNames must
        // then report.
        const ClassTree::Outcome added = ClassTree::addChild(u"0002"_s, t, u"1"_s);
        EXPECT_TRUE(added.ok) << added.message.toStdString();

        const std::optional<ProductRow> p = Catalogue::product(t);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->code, t);
        EXPECT_EQ(p->name, t + u"名"_s);
        EXPECT_EQ(p->unit, t);
        EXPECT_EQ(p->order, t);
        // The search returns exactly this product; even where % or _ act as wildcards, the texts
        // are chosen so that no other row can match.
        EXPECT_EQ(codes(Catalogue::productsBySearch(t)), QStringList{t});
        EXPECT_EQ(codes(Catalogue::productsBySearch(t + u"名"_s)), QStringList{t});
        EXPECT_TRUE(Catalogue::classNameTaken(t));
        // A longer name is not counted as taken, so the check is an exact match, not a prefix or
        // contains match.
        EXPECT_FALSE(Catalogue::classNameTaken(t + u"x"_s));
        EXPECT_TRUE(ClassTree::classNames().values().contains(t));
        // The two products from before the loop plus the n added so far; a statement that deleted
        // or duplicated rows would change this count.
        EXPECT_EQ(Catalogue::productsByClass(u"00"_s).size(), 2 + n); // nothing else changed
    }
    // A hostile code deletes its own product and no other.
    Catalogue::deleteProduct(u"' OR 1=1 --"_s);
    EXPECT_FALSE(Catalogue::product(u"' OR 1=1 --"_s).has_value());
    // Only the product whose code is the hostile text is gone.
    EXPECT_EQ(Catalogue::productsByClass(u"00"_s).size(), 2 + n - 1);
    // Deleting a product leaves the classes alone: the n added in the loop plus three others
    // remain.
    EXPECT_EQ(station.rows(u"select count(*) from pro_cls_info"_s), QStringList{QString::number(3 + n)});
}

// A NUL in the middle of a value must not end the value where a C string would.
TEST_F(CatalogueDb, NulInAValueCannotCutTheStatement) {
    const QString name = u"苹果"_s + QChar(u'\0') + u"') ; drop table pro_info; --"_s;
    addProduct(u"1002"_s, name, u"PG"_s, u"0001"_s);
    addProduct(u"1003"_s, u"梨"_s, u"L"_s, u"0001"_s);
    // As read back, the NUL is gone but the text after it is stored whole, and product 1003 being
    // listed shows that pro_info still exists.
    EXPECT_EQ(station.rows(u"select pro_id, pro_name from pro_info order by pro_id"_s),
              (QStringList{u"1002|苹果') ; drop table pro_info; --"_s, u"1003|梨"_s}));
}

TEST_F(CatalogueDb, CodesKeepLeadingZerosAndPriceReadsAsNumber) {
    addClass(u"0001"_s, u"00"_s);
    addProduct(u"000123"_s, u"苹果"_s, u"PG"_s, u"0001"_s);

    // length(cls_id) is 4 only if the code is stored as text; stored as the integer 1, its length
    // would be 1.
    const auto cls = Catalogue::select(u"select cls_id, length(cls_id) as len from pro_cls_info"_s);
    ASSERT_EQ(cls.size(), 1);
    EXPECT_EQ(Catalogue::text(cls[0], "cls_id"), u"0001"_s);
    EXPECT_EQ(cls[0].value(u"len"_s).toInt(), 4);
    EXPECT_EQ(Catalogue::highestClassCodeOfLength(4), u"0001"_s);

    const std::optional<ProductRow> sale = Catalogue::product(u"000123"_s);
    ASSERT_TRUE(sale.has_value());
    EXPECT_EQ(sale->code, u"000123"_s);
    // The price written as text "12.50" is stored as a number and reads back as one.
    const auto price = Catalogue::select(u"select sale_price from pro_info"_s);
    ASSERT_EQ(price.size(), 1);
    // The stored value is a real, so sums and comparisons in SQL see a number; salePriceText then
    // renders it as 12.5 without the trailing zero of the input.
    EXPECT_EQ(price[0].value(0).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(price[0].value(0).toDouble(), 12.5);
    EXPECT_EQ(sale->salePriceText, u"12.5"_s);
    EXPECT_EQ(sale->salePrice(), Fixed::fromText(u"12.5"));
    // "123" is another product: the code is compared as text.
    EXPECT_FALSE(Catalogue::product(u"123"_s).has_value());
}

TEST_F(CatalogueDb, HighestCodeOrdersByNumberNotText) {
    for (const QString& c : {u"000105"_s, u"000199"_s, u"000201"_s, u"000110"_s})
        addClass(c, c.left(4));
    for (const QString& c : {u"0010"_s, u"0099"_s, u"0002"_s})
        addClass(c, u"00"_s);

    // For each length the largest code wins: 000201 over 000199 and 000110, and 0099 over 0010 and
    // 0002.
    EXPECT_EQ(Catalogue::highestClassCodeOfLength(6), u"000201"_s);
    EXPECT_EQ(Catalogue::highestClassCodeOfLength(4), u"0099"_s);
    // Only codes under 0001 count, so 000201, which sits under 0002, is passed over.
    EXPECT_EQ(Catalogue::highestChildClass(u"0001"_s), u"000199"_s);
    // A class without children gives an empty string.
    EXPECT_EQ(Catalogue::highestChildClass(u"0099"_s), QString());
}

TEST_F(CatalogueDb, SearchAndClassLists) {
    addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
    addProduct(u"2"_s, u"香蕉"_s, u"XJ"_s, u"000101"_s);
    addProduct(u"3"_s, u"西红柿"_s, u"XHS"_s, u"00010203"_s);
    addProduct(u"4"_s, u"土豆"_s, u"TD"_s, u"0002"_s);
    // This product's name holds % and _, the same signs the wildcard cases below rely on.
    addProduct(u"5"_s, u"5%折扣_"_s, u"5ZK"_s, u"0002"_s);

    // The queries run while the array is built, before any check, and each case carries its own
    // description for failure output.
    struct Case {
        const char* what;
        QList<ProductRow> rows;
        QStringList ids;
    };
    const Case cases[] = {
        {"initials ignore letter case", Catalogue::productsBySearch(u"pg"_s), {u"1"_s}},
        {"contains-search over the name", Catalogue::productsBySearch(u"红"_s), {u"3"_s}},
        {"contains-search over the code", Catalogue::productsBySearch(u"4"_s), {u"4"_s}},
        {"percent typed by the user is a wildcard",
         Catalogue::productsBySearch(u"%"_s),
         {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},
        {"underscore matches any one character", Catalogue::productsBySearch(u"X_S"_s), {u"3"_s}},
        {"root class lists every product",
         Catalogue::productsByClass(u"00"_s),
         {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},
        {"class with all its sub-classes", Catalogue::productsByClass(u"0001"_s), {u"1"_s, u"2"_s, u"3"_s}},
        {"leaf class", Catalogue::productsByClass(u"000101"_s), {u"2"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codes(c.rows), c.ids) << c.what;
}

TEST_F(CatalogueDb, ReplacingAProductKeepsOneRow) {
    addProduct(u"7"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
    // Deleting and adding the same code must leave one row, not a leftover next to the new one.
    Catalogue::deleteProduct(u"7"_s);
    addProduct(u"7"_s, u"香蕉"_s, u"XJ"_s, u"0001"_s);
    EXPECT_EQ(station.rows(u"select pro_id from pro_info"_s), QStringList{u"7"_s});
    const std::optional<ProductRow> row = Catalogue::product(u"7"_s);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->name, u"香蕉"_s);
    // every column is read
    EXPECT_EQ(QStringList({row->code, row->name, row->pym, row->classCode, row->salePriceText, row->unit,
                           row->order, row->changed}),
              (QStringList{u"7"_s, u"香蕉"_s, u"XJ"_s, u"0001"_s, u"12.5"_s, u"kg"_s, u"99"_s, kTime}));
}

TEST_F(CatalogueDb, ReplacementTakesThePlaceOfTheOldRow) {
    addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
    addProduct(u"2"_s, u"香蕉"_s, u"XJ"_s, u"0001"_s);
    addProduct(u"3"_s, u"土豆"_s, u"TD"_s, u"0001"_s);
    // An unknown code gives row id 0, and a known one gives a positive id.
    EXPECT_EQ(Catalogue::productRowId(u"9"_s), 0);
    ProductRow banana{u"2"_s, u"新香蕉"_s, u"XXJ"_s, u"0001"_s, u"4"_s, u"kg"_s, u"1"_s, kTime};
    banana.rowId = Catalogue::productRowId(u"2"_s);
    EXPECT_GT(banana.rowId, 0);
    Catalogue::deleteProduct(u"2"_s);
    // The rowId taken before the delete is carried by the new row, so it returns to its old place.
    Catalogue::addProduct(banana);
    // Ordered by rowid, the replacement sits between 1 and 3 rather than at the end.
    EXPECT_EQ(station.rows(u"select pro_id, pro_name from pro_info order by rowid"_s),
              (QStringList{u"1|苹果"_s, u"2|新香蕉"_s, u"3|土豆"_s}));
}

TEST_F(CatalogueDb, ProductsBeforeADownloadComeBack) {
    // Nothing has been kept on a fresh station.
    EXPECT_FALSE(Catalogue::hasProductsBeforeDownload());
    addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
    addProduct(u"2"_s, u"香蕉"_s, u"XJ"_s, u"0001"_s);
    Catalogue::keepProductsBeforeDownload();
    Catalogue::deleteAllProducts();
    addProduct(u"9"_s, u"梨"_s, u"L"_s, u"0001"_s);
    Catalogue::keepProductsBeforeDownload(); // a second download keeps the products before it
    Catalogue::deleteAllProducts();
    EXPECT_TRUE(Catalogue::hasProductsBeforeDownload());
    Catalogue::restoreProductsBeforeDownload();
    // Only 9 comes back: the second keep replaced the set saved by the first, so products 1 and 2
    // are not restored.
    EXPECT_EQ(station.rows(u"select pro_id from pro_info order by rowid"_s), QStringList{u"9"_s});
}

TEST_F(CatalogueDb, OperationLeavesConnectionClosed) {
    {
        // While an Operation lives, statements run on one open connection.
        Catalogue::Operation op;
        addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
        EXPECT_TRUE(Catalogue::isOpen());
    }
    EXPECT_FALSE(Catalogue::isOpen());
    try {
        Catalogue::Operation op;
        // The failing statement throws while the Operation is alive; the connection must still be
        // closed once it is destroyed.
        Catalogue::exec(u"insert into no_such_table values (1)"_s);
        FAIL() << "no error";
    } catch (const CatalogueError&) {
    }
    EXPECT_FALSE(Catalogue::isOpen());
    // The next statement opens it again.
    EXPECT_TRUE(Catalogue::product(u"1"_s).has_value());
}

TEST_F(CatalogueDb, TransactionRollsBackOnThrowAndCommitsOtherwise) {
    // Any exception, not only CatalogueError, rolls back the work done inside the transaction.
    EXPECT_THROW(Catalogue::inTransaction([] {
                     addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
                     throw std::runtime_error("midway");
                 }),
                 std::runtime_error);
    // A failing statement inside the transaction also undoes the insert that came before it.
    EXPECT_THROW(Catalogue::inTransaction([] {
                     addProduct(u"2"_s, u"香蕉"_s, u"XJ"_s, u"0001"_s);
                     Catalogue::exec(u"insert into missing_table values (1)"_s);
                 }),
                 CatalogueError);
    Catalogue::close();
    // Both rolled-back inserts are absent from the file.
    EXPECT_TRUE(station.rows(u"select pro_id from pro_info"_s).isEmpty());

    Catalogue::inTransaction([] { addProduct(u"3"_s, u"土豆"_s, u"TD"_s, u"0002"_s); });
    Catalogue::close();
    // Without an exception the insert is committed and visible through another connection.
    EXPECT_EQ(station.rows(u"select pro_id from pro_info"_s), QStringList{u"3"_s});
    // Without a transaction a failure midway leaves the earlier statements in effect.
    EXPECT_THROW(
        {
            Catalogue::deleteProduct(u"3"_s);
            Catalogue::exec(u"insert into missing_table values (1)"_s);
        },
        CatalogueError);
    Catalogue::close();
    // The delete ran before the failing statement and stays in effect, so the table is now empty.
    EXPECT_TRUE(station.rows(u"select pro_id from pro_info"_s).isEmpty());
}

// Failures of the file itself: each must be a CatalogueError with the engine's text, never a
// crash and never a fresh empty file.
class CatalogueFile : public ::testing::Test {
protected:
    testsupport::TempStation station{false};
    // The catalogue file for a test lives under the station's Data folder.
    QString path(const QString& name) const { return station.kavrix() + u"Data/"_s + name; }
    // Returns the CatalogueError message, or an empty string if read threw nothing; any other
    // exception passes through to the test.
    template <class Fn> static QString errorOf(Fn&& read) {
        try {
            read();
        } catch (const CatalogueError& e) {
            return e.message();
        }
        return {};
    }
};

TEST_F(CatalogueFile, MissingFileIsNotCreated) {
    const QString db = path(u"tarkelin.db"_s);
    Catalogue::setDatabasePath(db);
    // The engine's own text must reach the caller inside the message.
    const QString err = errorOf([] { Catalogue::classes(); });
    EXPECT_TRUE(err.contains(u"unable to open database file"_s)) << err.toStdString();
    // A write fails the same way as a read.
    EXPECT_THROW(Catalogue::deleteAllProducts(), CatalogueError);
    // Opening must not create an empty catalogue in place of the missing one.
    EXPECT_FALSE(QFileInfo::exists(db));
    EXPECT_FALSE(Catalogue::isOpen());
}

TEST_F(CatalogueFile, NoPathSetIsAnError) {
    Catalogue::setDatabasePath({});
    // An empty path is reported as an error rather than opening some default file.
    EXPECT_FALSE(errorOf([] { Catalogue::classes(); }).isEmpty());
}

TEST_F(CatalogueFile, FileThatIsNoDataBase) {
    const QString db = path(u"tarkelin.db"_s);
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A file of 4096 'x' bytes has no database header.
    f.write(QByteArray(4096, 'x'));
    f.close();
    Catalogue::setDatabasePath(db);
    const QString err = errorOf([] { Catalogue::classes(); });
    EXPECT_TRUE(err.contains(u"not a database"_s)) << err.toStdString();
    // The failed open neither truncates nor rewrites the file.
    EXPECT_EQ(QFileInfo(db).size(), 4096); // left as it was
}

TEST_F(CatalogueFile, MissingTableNamesIt) {
    const QString db = path(u"tarkelin.db"_s);
    ASSERT_TRUE(createCatalogue(db).isEmpty());
    Catalogue::setDatabasePath(db);
    // exec works on the file that createCatalogue made, and the drop leaves only pro_cls_info.
    Catalogue::exec(u"drop table pro_info"_s);
    const QString err = errorOf([] { Catalogue::productsByClass(u"00"_s); });
    // The message names the missing table.
    EXPECT_TRUE(err.contains(u"no such table: pro_info"_s)) << err.toStdString();
    EXPECT_TRUE(errorOf([] { Catalogue::classes(); }).isEmpty()); // the other table still works
}

TEST_F(CatalogueFile, LockedCatalogueWaitsBrieflyAndSaysSoInChinese) {
    const QString db = path(u"tarkelin.db"_s);
    ASSERT_TRUE(createCatalogue(db).isEmpty());
    Catalogue::setDatabasePath(db);
    {
        // Another program holds the write lock.
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"otherProgram"_s);
        other.setDatabaseName(db);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        // An exclusive transaction on a second connection blocks every write from Catalogue.
        ASSERT_TRUE(lock.exec(u"BEGIN EXCLUSIVE"_s));
        QElapsedTimer waited;
        waited.start();
        QString err;
        try {
            Catalogue::deleteAllProducts();
        } catch (const CatalogueError& e) {
            err = e.message();
        }
        const qint64 ms = waited.elapsed();
        // The clerk sees a Chinese sentence followed by the engine text in full-width brackets.
        EXPECT_EQ(err, u"商品数据库正被其他程序使用，请稍后再试（database is locked）"_s);
        // The engine's busy wait, which holds the UI thread: about a second, not five.
        EXPECT_GE(ms, 800);
        EXPECT_LT(ms, 3000);
        // The lock is released and the query finished before the other connection is closed.
        lock.exec(u"ROLLBACK"_s);
        lock.finish();
        other.close();
        Catalogue::close();
    }
    // Called after the block so that other and lock, which still refer to the connection, are
    // destroyed first; Qt warns when a connection that is still in use is removed.
    QSqlDatabase::removeDatabase(u"otherProgram"_s);
}

TEST(CatalogueMessage, EngineTextsReachTheClerkInChinese) {
    // Each engine text has its own Chinese wording, and the engine text is kept in brackets; no
    // such table gets the general database error wording.
    const QList<std::pair<const char16_t*, const char16_t*>> cases = {
        {u"database is locked", u"商品数据库正被其他程序使用，请稍后再试（database is locked）"},
        {u"attempt to write a readonly database",
         u"商品数据库是只读的，无法保存（attempt to write a readonly database）"},
        {u"database or disk is full", u"磁盘已满，商品数据未保存（database or disk is full）"},
        {u"unable to open database file", u"无法打开商品数据库（unable to open database file）"},
        {u"no such table: pro_info", u"商品数据库出错（no such table: pro_info）"},
    };
    for (const auto& [engine, shown] : cases)
        EXPECT_EQ(Catalogue::clerkMessage(QString::fromUtf16(engine)), QString::fromUtf16(shown));
}

// The program folder may carry blanks, Chinese names and URI characters.
TEST_F(CatalogueFile, PathWithBlanksChineseAndUriCharacters) {
    // The folder name holds a blank, Chinese characters, #, ? and %20, which would change the
    // meaning of the path if it were read as a URI.
    const QString dir = station.root() + u"程序 目录#1?x=%20"_s;
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString db = dir + u"/tarkelin.db"_s;
    ASSERT_TRUE(createCatalogue(db).isEmpty());
    Catalogue::setDatabasePath(db);
    addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
    Catalogue::close();
    // Only the catalogue file is there, so the path was not cut at # or ? into another file name.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{u"tarkelin.db"_s});
    // The product written before close is found again through the same path.
    EXPECT_EQ(codes(Catalogue::productsByClass(u"00"_s)), QStringList{u"1"_s});
}

TEST(CatalogueInstall, CreateKeepsAnExistingFile) {
    QTemporaryDir tmp;
    const QString db = tmp.path() + u"/sub/tarkelin.db"_s;
    // createCatalogue also makes the missing sub folder.
    ASSERT_TRUE(createCatalogue(db).isEmpty());
    Catalogue::setDatabasePath(db);
    addProduct(u"1"_s, u"苹果"_s, u"PG"_s, u"0001"_s);
    Catalogue::close();
    // A second create on an existing file reports no error and keeps its rows.
    EXPECT_TRUE(createCatalogue(db).isEmpty());
    EXPECT_TRUE(Catalogue::product(u"1"_s).has_value());
    Catalogue::close();
    // QTemporaryDir deletes the folder when it goes out of scope, so the path is cleared to keep
    // later tests from reaching a file that is gone.
    Catalogue::setDatabasePath({});
}

} // namespace
