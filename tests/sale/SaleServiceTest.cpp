/*
 * These tests drive SaleService directly and through LabelDesk's ways, against a temporary
 * station. Most tests name a printer that does not exist, so a label that gets through every check
 * ends in the 未找到打印机 toast. That toast is the evidence that the label reached the printer. Results
 * are read from the toasts ToastRecorder caught, the sale's context variables, the copied data
 * set, the parsed report and, for refusals, the day's journal summary.
 */
#include "base/StationSettings.h"
#include "support/PrintingFixture.h"

#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "designer/LabelDesk.h"
#include "designer/LabelPreview.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "labels/LabelRenderer.h"
#include "sale/SaleService.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Values come back as the context holds them, quoted, so the expectations read '0.375' and the
// like.
QString variable(const SaleService& p, const QString& name) {
    return p.context().variables.value(name);
}

} // namespace

// With no printer set, or set to 无打印机, none of print, show and design toasts, opens a dialog or
// parses a template. printSale, however, still says why nothing was printed.
TEST(SaleService, NoPrinterMeansNothingAtAll) {
    for (const QString& printer : {QString(), u"无打印机"_s}) {
        // A station without a catalogue makes any query that reaches it fail visibly.
        testsupport::TempStation s(false); // no catalogue: a query would fail loudly
        setSetting(u"YBZ_PRINTER_NAME"_s, printer);
        testsupport::ToastRecorder toasts;
        SaleService p;
        LabelDesk pDesk(p);
        bool shown = false;
        pDesk.setDialogRunner([&](QDialog&) { shown = true; });
        for (const QString& way : {u"print"_s, u"show"_s, u"design"_s})
            pDesk.pFrPrintForYbz(way, u"123"_s, u"1"_s, u"2"_s);
        EXPECT_TRUE(toasts.texts().isEmpty()) << toasts.texts().join(u'|').toStdString();
        EXPECT_FALSE(shown);
        EXPECT_EQ(p.frReport(), nullptr);
        // A tap is told why nothing came out.
        SaleRequest r;
        r.proId = u"123"_s;
        EXPECT_EQ(p.printSale(r, Fixed::fromText(u"0.5"), {}, false).message, u"未设置标签打印机"_s);
    }
}

// A tap on a product, or a reprint, at a station without a label printer says why nothing came.
TEST(SaleService, NoPrinterRefusesSalesAndReprintsAloud) {
    for (const QString& printer : {QString(), u"无打印机"_s}) {
        SCOPED_TRACE(printer.toStdString());
        testsupport::TempStation s(false); // no catalogue: a query would fail loudly
        setSetting(u"YBZ_PRINTER_NAME"_s, printer);
        testsupport::ToastRecorder toasts;
        SaleService p;
        LabelDesk pDesk(p);
        SaleRequest r;
        r.proId = u"123"_s;
        const SaleResult sale = p.printSale(r, Fixed::fromText(u"0.5"), {}, false);
        // The reprint is refused for the same reason as the sale and, like it, carries journal id
        // 0.
        const SaleResult reprint = p.reprint(1);
        for (const SaleResult& result : {sale, reprint}) {
            EXPECT_FALSE(result.printed);
            EXPECT_EQ(result.message, u"未设置标签打印机"_s);
            EXPECT_EQ(result.journalId, 0);
        }
        // Both refusals are toasted and recorded as refusals, and no other toast appears.
        EXPECT_EQ(toasts.refusals(), QStringList(2, u"未设置标签打印机"_s));
        EXPECT_EQ(toasts.texts(), toasts.refusals());
    }
}

// One station meets each fault in turn, and the toasts are cleared between them.
TEST(SaleService, FailuresAreToastedAndNothingIsPrinted) {
    LabelStation s;
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    SaleService p;
    LabelDesk pDesk(p);

    // Template missing: the full path of the file it looked for.
    pDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"1"_s, u"2"_s);
    // The toast gives the full path it looked for, under the station's kavrix() directory.
    EXPECT_EQ(toasts.texts(), QStringList{u"未找到文件："_s + s.station.kavrix() + u"打印格式/预包装.fr3"_s});

    // A template that is not one: a toast, and the file is left as it was.
    s.writeTemplate("<TfrxReport><TfrxReportPage");
    toasts.clear();
    pDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"1"_s, u"2"_s);
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts()[0].startsWith(u"标签格式无法读取："_s)) << toasts.texts()[0].toStdString();
    // A template that fails to parse is left on disk byte for byte.
    EXPECT_EQ(readFile(s.templatePath()), QByteArray("<TfrxReport><TfrxReportPage"));

    // A printer that does not exist.
    s.installDefaultTemplate();
    toasts.clear();
    pDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"1"_s, u"2"_s);
    EXPECT_EQ(toasts.texts(), QStringList{u"未找到打印机：NoSuchPrinter"_s});

    // 1000.00 cannot be carried by the five digits of the code: the label is held back.
    toasts.clear();
    pDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"100"_s, u"10"_s);
    // 100 × 10 = 1000.00, which is 100000 fen: six digits, while the barcode's field holds five
    // (at most 999.99).
    EXPECT_EQ(toasts.texts(), QStringList{u"金额超出条码范围，未打印"_s});

    // Nor one whose code an EAN-13 cannot hold.
    toasts.clear();
    // A1 is not all digits, so no EAN-13 can be built for it.
    pDesk.pFrPrintForYbz(u"print"_s, u"A1"_s, u"1"_s, u"2"_s);
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts()[0].startsWith(u"条码无法生成，未打印："_s)) << toasts.texts()[0].toStdString();
}

// With pro_info dropped, the catalogue query fails. The toast carries the database's message
// naming the table, and the catalogue is closed afterwards.
TEST(SaleService, CatalogueFailureIsToastedWithItsMessage) {
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    s.station.sql(u"drop table pro_info"_s);
    testsupport::ToastRecorder toasts;
    SaleService p;
    LabelDesk pDesk(p);
    pDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"1"_s, u"2"_s);
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts()[0].contains(u"pro_info"_s)) << toasts.texts()[0].toStdString();
    EXPECT_FALSE(Catalogue::isOpen());
}

TEST(SaleService, PreparesTheLabelOfAWeighedProduct) {
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    SaleService p;
    LabelDesk pDesk(p);
    // 0.375 × 12.8 = 4.80, so the code is 20, 00123 and 00480. prepare is none of the acting ways,
    // so the label is built but neither printed nor shown, and no toast appears.
    pDesk.pFrPrintForYbz(u"prepare"_s, u"123"_s, u"0.375"_s, u"12.8"_s); // any other way only prepares
    EXPECT_TRUE(toasts.texts().isEmpty());
    ASSERT_TRUE(p.frReport());
    EXPECT_EQ(variable(p, u"单位"_s), u"'kg'"_s);
    EXPECT_EQ(variable(p, u"重量"_s), u"'0.375'"_s);
    EXPECT_EQ(variable(p, u"单价"_s), u"'12.80'"_s);
    EXPECT_EQ(variable(p, u"金额"_s), u"'4.80'"_s);
    EXPECT_EQ(variable(p, u"金额码"_s), u"'200012300480'"_s);
    // The parsed report's jeCode takes the sale's code, while the file on disk keeps its own text,
    // as checked below.
    EXPECT_EQ(p.frReport()->findObject(u"jeCode"_s)->attr(u"Text"_s), u"200012300480"_s);
    // The data set holds the whole product row under its user name.
    EXPECT_EQ(p.cdsFrData.userName, u"明细数据"_s);
    // Every pro_info column lands in the data set in this order, under the name 明细数据.
    EXPECT_EQ(p.cdsFrData.fields,
              (QStringList{u"pro_id"_s, u"pro_name"_s, u"pym"_s, u"cls_id"_s, u"sale_price"_s, u"pro_unit"_s,
                           u"asc_desc"_s, u"chg_time"_s}));
    EXPECT_EQ(p.cdsFrData.text(u"pro_name"_s), u"苹果"_s);
    EXPECT_FALSE(Catalogue::isOpen()) << "the connection is released after the copy";
    // The file on disk does not take the sale's code.
    EXPECT_FALSE(readFile(s.templatePath()).contains("200012300480"));
}

TEST(SaleService, UnknownProductIsACountedItemAndStillGoesToThePrinter) {
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    SaleService p;
    LabelDesk pDesk(p);
    // Product 999 is not in the catalogue, yet this print goes on as a counted item: the weight is
    // 1 and the given 3 becomes 3.00. The printer toast shows that upper-case PRINT still prints.
    pDesk.pFrPrintForYbz(u"PRINT"_s, u"999"_s, u"0.5"_s, u"3"_s);
    EXPECT_TRUE(p.cdsFrData.rows.isEmpty());
    EXPECT_TRUE(p.lastLabel().counted);
    EXPECT_EQ(variable(p, u"重量"_s), u"'1'"_s);
    EXPECT_EQ(variable(p, u"单价"_s), u"'3.00'"_s);
    EXPECT_EQ(toasts.texts(), QStringList{u"未找到打印机：NoSuchPrinter"_s}) << "it reached the printer";
}

// fSqliteDataToCds returns the literal "sucess" when the copy works and the error text otherwise.
// A failing query leaves the previous copy's two rows in place, and the catalogue is closed
// afterwards.
TEST(SaleService, SqlCopyReportsErrorsAndKeepsTheOldRows) {
    LabelStation s;
    SaleService p;
    LabelDesk pDesk(p);
    LabelDataSet set;
    EXPECT_EQ(p.fSqliteDataToCds(u"select pro_id, pro_name from pro_info order by pro_id"_s, set),
              u"sucess"_s);
    ASSERT_EQ(set.rows.size(), 2);
    EXPECT_EQ(set.textAt(1, u"pro_name"_s), u"面包"_s);
    const QString err = p.fSqliteDataToCds(u"select * from no_such_table"_s, set);
    EXPECT_NE(err, u"sucess"_s);
    EXPECT_TRUE(err.contains(u"no_such_table"_s)) << err.toStdString();
    EXPECT_EQ(set.rows.size(), 2);
    EXPECT_FALSE(Catalogue::isOpen());
}

// After a first prepare, proName is renamed in the file and its modification time is moved two
// seconds ahead. The rewrite is therefore newer even if both writes fall in one timestamp tick,
// and the next prepare must parse the template again.
TEST(SaleService, TemplateIsParsedOnceAndReloadedWhenItChanges) {
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    SaleService p;
    LabelDesk pDesk(p);
    pDesk.pFrPrintForYbz(u"prepare"_s, u"123"_s, u"1"_s, u"2"_s);
    ASSERT_TRUE(p.frReport()->findObject(u"proName"_s));
    QByteArray changed = readFile(s.templatePath());
    changed.replace("Name=\"proName\"", "Name=\"productTitle\"");
    s.writeTemplate(changed);
    {
        QFile f(s.templatePath());
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QFileInfo(s.templatePath()).lastModified().addSecs(2),
                      QFileDevice::FileModificationTime);
    }
    pDesk.pFrPrintForYbz(u"prepare"_s, u"123"_s, u"1"_s, u"2"_s);
    EXPECT_FALSE(p.frReport()->findObject(u"proName"_s));
    EXPECT_TRUE(p.frReport()->findObject(u"productTitle"_s));
}

// The template is 50 by 30 mm with a single memo showing [金额码] and no jeCode object. The preview
// image must match those millimetres at the primary screen's physical dpi within one dot. More
// than 20 dark pixels show the amount code was drawn as text.
TEST(SaleService, ShowPreviewsAtRealSizeEvenWithoutJeCode) {
    LabelStation s;
    s.writeTemplate(
        "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"50\" PaperHeight=\"30\">"
        "<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"150\" Height=\"40\" Font.Height=\"-20\" "
        "ParentFont=\"False\" Text=\"[金额码]\"/></TfrxReportPage></TfrxReport>");
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    SaleService p;
    LabelDesk pDesk(p);
    QSize shown;
    pDesk.setDialogRunner([&](QDialog& d) {
        auto* preview = qobject_cast<LabelPreview*>(&d);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->objectName(), u"frmLabelPreview"_s);
        shown = preview->image().size();
        const QImage& img = preview->image();
        int dark = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                dark += qGray(img.pixel(x, y)) < 128;
        EXPECT_GT(dark, 20) << "the amount code is drawn as text";
    });
    pDesk.pFrPrintForYbz(u"show"_s, u"123"_s, u"1"_s, u"2"_s);
    EXPECT_TRUE(toasts.texts().isEmpty()) << toasts.texts().join(u'|').toStdString();
    const double dpi = QGuiApplication::primaryScreen()->physicalDotsPerInchX();
    EXPECT_NEAR(shown.width(), Length::mm(50).toDots(dpi), 1.0);
    EXPECT_NEAR(shown.height(), Length::mm(30).toDots(dpi), 1.0);
}

// A sale is checked against the catalogue as it is now and against what the scale said.
TEST(SaleService, SaleIsRefusedWhenAnythingOnItIsNotRight) {
    LabelStation s;
    s.installDefaultTemplate();
    s.station.sql(
        u"insert into pro_info (pro_id, pro_name, pym, cls_id, sale_price, pro_unit) values "
        "('789', '赠品', 'ZP', '0001', 0, 'kg'), ('123456', '长码', 'CM', '0001', 5, 'kg'),"
        "('000123', '零头码', 'LT', '0001', 5, 'kg'), ('2000000000001', '条码码', 'TM', '0001', 5, 'kg')"_s);
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    const QString unstable = u"重量不稳定，未打印"_s;
    const QString reachedPrinter = u"未找到打印机：NoSuchPrinter"_s;
    struct Case {
        const char* name;
        const char16_t* code;
        const char16_t* kg;
        const char16_t* refusal; // what the scale's guard said
        const char16_t* givenPrice;
        QString expected;
    };
    const Case cases[] = {
        {"GoneFromTheCatalogue", u"999", u"0.5", u"", nullptr, u"商品已不存在，未打印"_s},
        {"EmptyCode", u"", u"0.5", u"", nullptr, u"商品已不存在，未打印"_s},
        {"UnsettledWeighedGoods", u"123", u"0.5", u"重量不稳定，未打印", nullptr, unstable},
        {"CountedGoodsNeedNoSettledReading", u"456", u"0", u"重量不稳定，未打印", nullptr, reachedPrinter},
        {"ZeroPriceInTheCatalogue", u"789", u"0.5", u"", nullptr, u"单价为零，未打印"_s},
        {"ZeroPriceTyped", u"123", u"0.5", u"", u"0", u"单价为零，未打印"_s},
        {"AmountRoundsToNothing", u"123", u"0.0001", u"", u"1", u"重量过轻，未打印"_s},
        // A digit dropped from the barcode's product field charges another product.
        {"SixDigitCode", u"123456", u"0.5", u"", nullptr, u"商品编码超出条码位数，未打印"_s},
        {"SixDigitsWithLeadingZeros", u"000123", u"0.5", u"", nullptr, u"商品编码超出条码位数，未打印"_s},
        {"ThirteenDigitCode", u"2000000000001", u"0.5", u"", nullptr, u"商品编码超出条码位数，未打印"_s},
        {"Overload", u"123", u"150", u"超出称量范围，未打印", nullptr, u"超出称量范围，未打印"_s},
        {"AllRight", u"123", u"0.5", u"", nullptr, reachedPrinter},
    };
    SaleService p;
    LabelDesk pDesk(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ToastRecorder toasts;
        SaleRequest r;
        r.proId = QString::fromUtf16(c.code);
        r.priceGiven = c.givenPrice != nullptr;
        if (c.givenPrice)
            r.price = Fixed::fromText(QStringView(c.givenPrice));
        const SaleResult result =
            p.printSale(r, Fixed::fromText(QStringView(c.kg)), QString::fromUtf16(c.refusal), false);
        EXPECT_FALSE(result.printed);
        EXPECT_EQ(result.message, c.expected);
        EXPECT_EQ(toasts.texts(), QStringList{c.expected});
    }
    // The price is the catalogue's as it is at the tap, not as a list showed it earlier.
    s.station.sql(u"update pro_info set sale_price = 9.9 where pro_id = '123'"_s);
    SaleRequest r;
    r.proId = u"123"_s;
    // 0.5 × 9.90 = 4.95, which shows the price is read at the tap.
    p.printSale(r, Fixed::fromText(u"0.5"), {}, false);
    EXPECT_EQ(p.lastLabel().unitPrice, u"9.90"_s);
    EXPECT_EQ(p.lastLabel().total, u"4.95"_s);
    // Every refusal is on record with what the clerk was told; the labels the missing printer
    // could not print are failures, apart from them.
    const QDate today = QDate::currentDate();
    const JournalSummary day = SaleJournal::station().summary(today, today);
    // Of the twelve cases, two reach the absent printer, so ten are refused. Those two plus the
    // 9.90 tap make the three failures, and none counts as a sale.
    EXPECT_EQ(day.refused, int(std::size(cases)) - 2);
    EXPECT_EQ(day.failed, 3);
    EXPECT_EQ(day.sales, 0);
    SaleJournal::station().close();
}

TEST(SaleService, BandOfAnotherDataSetPrintsTheProductAndSeveralRefuse) {
    LabelStation s;
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    auto templateWith = [](const QByteArray& bands) {
        return QByteArray("<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"60\" "
                          "PaperHeight=\"40\">") +
               bands + "</TfrxReportPage></TfrxReport>";
    };
    const char* etiq =
        "<TfrxMasterData Name=\"M1\" Top=\"0\" Height=\"40\" DataSetName=\"Etiq\">"
        "<TfrxMemoView Name=\"N\" Width=\"200\" Height=\"30\" Text=\"[etiq.&#34;pro_name&#34;]\"/>"
        "</TfrxMasterData>";
    testsupport::ToastRecorder toasts;
    SaleService p;
    LabelDesk pDesk(p);
    s.writeTemplate(templateWith(etiq));
    pDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"1"_s, u"2"_s);
    // It went on to the printer, which does not exist here.
    EXPECT_EQ(toasts.texts(), QStringList{u"未找到打印机：NoSuchPrinter"_s});
    // The single band's data set Etiq becomes the product's alias, and the memo's lower-case etiq
    // reference still draws the product name.
    EXPECT_EQ(p.context().dataAlias, u"Etiq"_s);
    EXPECT_EQ(LabelRenderer::memoText(p.frReport()->findObject(u"N"_s), p.context()), u"苹果"_s);

    // Two bands on two other data sets: which one is the product cannot be told.
    const QByteArray two =
        templateWith(QByteArray(etiq) + "<TfrxMasterData Name=\"M2\" Top=\"50\" Height=\"40\" "
                                        "DataSetName=\"Outro\"/>");
    s.writeTemplate(two);
    int dialogs = 0;
    pDesk.setDialogRunner([&](QDialog&) { ++dialogs; });
    // With two bands on two other data sets, the product's cannot be picked. Print and show are
    // both refused with a toast and open no dialog, while design still opens one.
    for (const QString& way : {u"print"_s, u"show"_s}) {
        toasts.clear();
        pDesk.pFrPrintForYbz(way, u"123"_s, u"1"_s, u"2"_s);
        EXPECT_EQ(toasts.texts(), QStringList{u"打印格式的数据集无法对应，未打印"_s}) << way.toStdString();
    }
    EXPECT_EQ(dialogs, 0);
    // The designer still opens, to put it right.
    toasts.clear();
    pDesk.pFrPrintForYbz(u"design"_s, u"123"_s, u"1"_s, u"2"_s);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(toasts.texts().isEmpty());
}
