/*
 * Checks SaleCatalogue, the read side used by the sales screen, against rows written straight into
 * the station's tables with stray blanks. The tests expect the catalogue connection to stay open
 * while a SaleCatalogue exists and to be closed once it is gone, even when a read failed.
 */
#include "catalogue/SaleCatalogue.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Joins the shown columns with | and sorts the rows, so a whole list compares in one check
// regardless of row order.
QStringList fields(const QList<SaleProduct>& rows) {
    QStringList out;
    for (const SaleProduct& p : rows)
        out << QStringList{p.code, p.name, p.price, p.cls, p.unit}.join(u'|');
    out.sort();
    return out;
}

class SaleCatalogueDb : public ::testing::Test {
protected:
    // Raw SQL writes the rows without going through Catalogue, so the blanks really are stored.
    void SetUp() override {
        // Blanks around stored texts are the back office's leftovers; the screen never shows them.
        station.sql(u"INSERT INTO pro_cls_info VALUES ('0001',' 水果 ','00','1','2020-01-01 00:00:00');"
                    u"INSERT INTO pro_cls_info VALUES ('000101','苹果类','0001','1','2020-01-01 00:00:00');"
                    u"INSERT INTO pro_cls_info VALUES ('0002','蔬菜','00','2','2020-01-01 00:00:00');"
                    u"INSERT INTO pro_info VALUES (' 00012 ','苹果 ','PG','000101','12.5','kg','1','x');"
                    u"INSERT INTO pro_info VALUES ('00013','香蕉','XJ','0001','8','个','1','x');"
                    u"INSERT INTO pro_info VALUES ('00020','土豆','TD','0002','3.05','kg','1','x')"_s);
    }
    testsupport::TempStation station;
};

} // namespace

TEST_F(SaleCatalogueDb, ReadsWhatTheSalesScreenShowsAndReleasesTheFile) {
    {
        SaleCatalogue catalogue;
        // Class 0001 also lists the product of its sub-class 000101, and the blanks around ' 00012
        // ' and '苹果 ' are gone.
        EXPECT_EQ(fields(catalogue.productsOfClass(u"0001"_s)),
                  (QStringList{u"00012|苹果|12.5|000101|kg"_s, u"00013|香蕉|8|0001|个"_s}));
        // Lower-case td finds the initials TD.
        EXPECT_EQ(fields(catalogue.productsMatching(u"td"_s)), QStringList{u"00020|土豆|3.05|0002|kg"_s});
        EXPECT_TRUE(catalogue.productsMatching(u"无此商品"_s).isEmpty());

        const std::optional<SaleProduct> banana = catalogue.productForSale(u"00013"_s);
        ASSERT_TRUE(banana.has_value());
        EXPECT_EQ(fields({*banana}), QStringList{u"00013|香蕉|8|0001|个"_s});
        EXPECT_FALSE(catalogue.productForSale(u"13"_s).has_value()); // codes compare as text

        QStringList classes;
        for (const SaleClass& c : catalogue.classesOfFirstTwoLevels())
            classes << c.code + u'|' + c.name;
        classes.sort();
        // Only 0001 and 0002 are listed, not 000101, and ' 水果 ' comes back trimmed.
        EXPECT_EQ(classes, (QStringList{u"0001|水果"_s, u"0002|蔬菜"_s}));
        EXPECT_TRUE(Catalogue::isOpen());
    }
    EXPECT_FALSE(Catalogue::isOpen());
}

TEST_F(SaleCatalogueDb, TableWithoutAColumnTheListsNeedIsAnError) {
    // Dropping a column the lists read makes every query of pro_info fail.
    station.sql(u"ALTER TABLE pro_info DROP COLUMN sale_price"_s);
    try {
        SaleCatalogue().productsOfClass(u"00"_s);
        FAIL() << "no error";
    } catch (const CatalogueError& e) {
        // The message names the table and the problem.
        EXPECT_EQ(e.message(), u"pro_info: missing column"_s);
    }
    EXPECT_FALSE(Catalogue::isOpen());
}
