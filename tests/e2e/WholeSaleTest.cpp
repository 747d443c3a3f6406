// One sale after another on a real station: goods on the simulated scale, proposals from the
// recognition stand-in, a tap, a label through the PDF queue read back by a barcode reader, the
// learning command at the service; then a product list from a point-of-sale system, and a sale of
// a downloaded product.
#include "DemoCatalogue.h"
#include "PosClient.h"
#include "PosRecord.h"

#include "app/TfrmMain.h"
#include "backoffice/TfamTmcServer.h"
#include "base/AppFolder.h"
#include "base/IniFile.h"
#include "base/Messages.h"
#include "base/SaleMath.h"
#include "base/uGlobal.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "labels/LabelFigures.h"
#include "labels/LabelTemplate.h"
#include "recognition/AiClient.h"
#include "sale/SaleService.h"
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/TfamAI.h"
#include "support/PrintedLabels.h"
#include "support/TestSupport.h"
#include "weighing/ScaleWatch.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

using testsupport::pdfsIn;

// Waits for the next label in dir and returns the digits a barcode reader finds on it.
QString scanNewLabel(const QString& dir, const QSet<QString>& before, QString* pdfOut) {
    const QString pdf = testsupport::waitForNewPdf(dir, before);
    *pdfOut = pdf;
    if (pdf.isEmpty())
        return {};
    const QString digits = testsupport::scanBarcode(pdf);
    QFile::remove(pdf);
    return digits;
}

QString withCheckDigit(const QString& twelve) {
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (twelve[i].unicode() - u'0') * (i % 2 ? 3 : 1);
    return twelve + QString::number((10 - sum % 10) % 10);
}

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class WholeSale : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        // The print queue that writes PDF.
        QString queueLog;
        pdfDir = testsupport::setUpPdfQueue(&queueLog);
        ASSERT_FALSE(pdfDir.isEmpty()) << "the PDF print queue could not be set up:\n"
                                       << queueLog.toStdString();

        // The demo installation with the recognition stand-in in its place.
        ASSERT_EQ(layOutDemoStation(root, testsupport::sourceDir() + u"/data"_s), QString());
        const QString oculon = root + u"KAVRIX/oculon/oculon"_s;
        QDir().mkpath(root + u"KAVRIX/oculon"_s);
        ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + u"/tools/oculon/oculon"_s, oculon));
        QFile::setPermissions(oculon,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The scale on a pseudo-terminal, fed with weights by the test.
        sim.start(testsupport::binaryDir() + u"/tools/scale-sim/tk-scale-sim"_s,
                  {u"--model"_s, u"dahua"_s, u"--period"_s, u"50"_s});
        ASSERT_TRUE(sim.waitForStarted());
        ASSERT_TRUE(sim.waitForReadyRead(10000));
        const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        ASSERT_TRUE(pty.startsWith(u"/dev/"_s)) << pty.toStdString();

        ASSERT_EQ(IniFile::write(root + u"KAVRIX/sys/tarkelin.ini"_s, u"SYS"_s,
                                 {{u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s},
                                  {u"TMC_QZ"_s, u"20"_s},
                                  {u"SALE_NAME"_s, u"大华计价秤"_s},
                                  {u"SALE_PORT"_s, pty},
                                  {u"AI_YN"_s, u"Y"_s}}),
                  QString());
        oldHome = qgetenv("HOME");
        qputenv("HOME", root.toLocal8Bit()); // the desktop launcher stays inside the test folder
        uGlobal::clear();
        setAppFolder(root);
    }

    void TearDown() override {
        window.reset();
        if (servicePid > 0)
            ::kill(static_cast<pid_t>(servicePid), SIGTERM);
        sim.closeWriteChannel();
        sim.kill();
        sim.waitForFinished(3000);
        qputenv("HOME", oldHome);
    }

    void startStation() {
        window = std::make_unique<TfrmMain>();
        window->aiClient()->setServiceProgram(root + u"KAVRIX/oculon/oculon"_s,
                                              {u"--journal"_s, root + u"journal.txt"_s});
        window->showStation(QSize(1024, 768));
        ASSERT_NE(famAI, nullptr);
    }

    void putOnPan(const char* kg) {
        sim.write(QByteArray(kg) + '\n');
        ASSERT_TRUE(sim.waitForBytesWritten(2000));
    }

    template <class T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    QString page(const char* stack) { return child<QStackedWidget>(stack)->currentWidget()->objectName(); }

    void tapFirst(const char* listName) {
        auto* v = child<ProductListView>(listName);
        ASSERT_TRUE(v && v->isVisible());
        const QRect r = v->entryRect(0);
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
    }

    QTemporaryDir dir;
    QString root;
    QString pdfDir;
    QProcess sim;
    QByteArray oldHome;
    qint64 servicePid = 0;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(WholeSale, WeighRecogniseTapPrintLearnThenDownloadAndSellAgain) {
    startStation();
    auto* weight = child<QLineEdit>("edtWeight");
    auto* price = child<QLineEdit>("edtPrice");
    ASSERT_TRUE(weight && price);
    EXPECT_EQ(page("pgPro"), u"tbEmpty"_s);

    // Goods on the pan: the weight arrives and the service proposes products.
    putOnPan("0.375");
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"0.375"_s, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page("pgPro"), u"tbSbResult"_s, 20000);
    servicePid = window->aiClient()->lastStartedPid();
    auto* proposals = child<ProductListView>("lvSbPro");
    QTRY_VERIFY_WITH_TIMEOUT(proposals->products()->rowCount() > 0, 10000);
    const QString code = proposals->products()->index(0, 0).data(SaleProductModel::DetailRole).toString();
    const QString priceText = price->text().trimmed();
    ASSERT_FALSE(priceText.isEmpty());

    // The clerk taps the first proposal once the scale has settled: a label, and the service learns.
    QTRY_VERIFY_WITH_TIMEOUT(ScaleWatch::instance()->check() == WeightGuard::Verdict::Ok, 5000);
    const QSet<QString> before = pdfsIn(pdfDir);
    tapFirst("lvSbPro");
    const QString journalAfterTap = readAll(root + u"journal.txt"_s);
    QString pdf;
    const QString scanned = scanNewLabel(pdfDir, before, &pdf);
    ASSERT_FALSE(pdf.isEmpty()) << "no label reached the PDF queue";

    // Which product was it? The learning command names it.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(root + u"journal.txt"_s).contains(u"\"CMD\":\"22\""_s), 10000);
    const QStringList journal = readAll(root + u"journal.txt"_s).split(u'\n', Qt::SkipEmptyParts);
    const qsizetype firstRecognise = journal.indexOf(QRegularExpression(u".*\"CMD\":\"21\".*"_s));
    const qsizetype learnAt = journal.indexOf(QRegularExpression(u".*\"CMD\":\"22\".*"_s));
    ASSERT_GE(firstRecognise, 0) << journalAfterTap.toStdString();
    ASSERT_GT(learnAt, firstRecognise);
    const QJsonObject learn = QJsonDocument::fromJson(journal[learnAt].toUtf8()).object();
    const QString tapped = learn.value(u"DATA1"_s).toString();
    ASSERT_FALSE(tapped.isEmpty());
    EXPECT_EQ(tapped, code);
    // The barcode is the amount code of that product at that weight and price.
    const Fixed amount = saleAmount(Fixed::fromText(u"0.375"), Fixed::fromText(priceText));
    EXPECT_EQ(scanned, withCheckDigit(amountCode(u"20"_s, tapped, amount)));

    // A second tap on the same weighing prints nothing: one label per weighing, the copy is 重打's.
    QString lastToast;
    const auto toastSeen =
        QObject::connect(ToastBus::instance(), &ToastBus::shown, [&](const QString& t) { lastToast = t; });
    const QSet<QString> beforeSecond = pdfsIn(pdfDir);
    tapFirst("lvSbPro");
    EXPECT_EQ(lastToast, u"这次称重已打印，请重新放置或在记录中重打"_s);
    QTest::qWait(1500);
    EXPECT_EQ(pdfsIn(pdfDir), beforeSecond) << "a second label of one weighing reached the queue";
    QObject::disconnect(toastSeen);

    // Goods off: the idle page returns.
    putOnPan("0");
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"0.000"_s, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page("pgPro"), u"tbEmpty"_s, 5000);

    // A point-of-sale system downloads its products through the barcode-scale link.
    QTest::mouseClick(child<QPushButton>("btnMore"), Qt::LeftButton);
    auto* spCc = child<QPushButton>("btnSpCc");
    ASSERT_NE(spCc, nullptr);
    spCc->click();
    ASSERT_NE(famTmcServer, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(famTmcServer->isListening(), 5000);
    QSignalSpy ended(famTmcServer, &TfamTmcServer::downloadEnded);
    const QList<QByteArray> records = {posclient::recordLine(7, 1880, 0, u"山竹"_s),
                                       posclient::recordLine(8, 990, 0, u"荔枝"_s)};
    // The client blocks on its own socket, so it runs beside the station's event loop.
    posclient::Result result;
    const quint16 port = famTmcServer->serverPort();
    std::unique_ptr<QThread> client(QThread::create(
        [&] { result = posclient::download(u"127.0.0.1"_s, port, records, posclient::Mode::OneByOne); }));
    client->start();
    QTRY_VERIFY_WITH_TIMEOUT(client->isFinished(), 20000);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.acked, 2);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    EXPECT_EQ(ended.first().at(0).toInt(), 2);
    famTmcServer->findChild<QPushButton*>(u"btnClose"_s)->click();
    // Back on the sales screen the lists hold only what the catalogue holds now.
    const ProductListView* classList = child<ProductListView>("lvClsPro");
    QStringList listed;
    for (const ProductEntry& e : classList->products()->entries())
        listed << e.detail;
    listed.sort();
    EXPECT_EQ(listed, (QStringList{u"00007"_s, u"00008"_s}));

    // The next sale proposes only downloaded products and prints one of them.
    putOnPan("1.2");
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"1.200"_s, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page("pgPro"), u"tbSbResult"_s, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(proposals->products()->rowCount() > 0, 10000);
    const QString secondPrice = price->text().trimmed();
    const QSet<QString> before2 = pdfsIn(pdfDir);
    const qsizetype learnedBefore = readAll(root + u"journal.txt"_s).count(u"\"CMD\":\"22\""_s);
    QTRY_VERIFY_WITH_TIMEOUT(ScaleWatch::instance()->check() == WeightGuard::Verdict::Ok, 5000);
    tapFirst("lvSbPro");
    const QString scanned2 = scanNewLabel(pdfDir, before2, &pdf);
    ASSERT_FALSE(pdf.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(readAll(root + u"journal.txt"_s).count(u"\"CMD\":\"22\""_s) > learnedBefore,
                             10000);
    const QStringList journal2 = readAll(root + u"journal.txt"_s).split(u'\n', Qt::SkipEmptyParts);
    const QString tapped2 =
        QJsonDocument::fromJson(journal2.last().toUtf8()).object().value(u"DATA1"_s).toString();
    EXPECT_TRUE(tapped2 == u"00007"_s || tapped2 == u"00008"_s) << tapped2.toStdString();
    EXPECT_TRUE(secondPrice == u"18.80"_s || secondPrice == u"9.90"_s || secondPrice == u"18.8"_s ||
                secondPrice == u"9.9"_s)
        << secondPrice.toStdString();
    const Fixed amount2 = (Fixed::fromText(u"1.2") * Fixed::fromText(secondPrice)).rounded(2);
    EXPECT_EQ(scanned2, withCheckDigit(amountCode(u"20"_s, tapped2, amount2)));
}

// A counter day of a label scale on the real station: a bowl tared and goods sold by their net
// weight to a label that says its tare, then a pre-packing run of five trays that print by
// themselves, one label each with its own weight, none while a tray stays on the pan.
TEST_F(WholeSale, TareThroughASaleThenFivePrepackedTraysPrintFiveLabels) {
    ASSERT_EQ(IniFile::write(root + u"KAVRIX/sys/tarkelin.ini"_s, u"SYS"_s, {{u"AI_YN"_s, u"N"_s}}),
              QString());
    startStation();
    auto* weight = child<QLineEdit>("edtWeight");
    auto* classList = child<ProductListView>("lvClsPro");
    ASSERT_TRUE(weight && classList);
    // A product sold by the kilogram, from the class list.
    int row = -1;
    for (int i = 0; i < classList->products()->rowCount() && row < 0; ++i)
        if (classList->products()->entry(i).unit.trimmed() == u"kg"_s)
            row = i;
    ASSERT_GE(row, 0);
    const ProductEntry product = classList->products()->entry(row);
    const QString code = product.detail.trimmed();
    const Fixed price = Fixed::fromText(product.detail1);
    const auto tapProduct = [&] {
        const QRect r = classList->entryRect(row);
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(classList->viewport(), Qt::LeftButton, {}, r.center());
    };
    const auto settled = [] { return ScaleWatch::instance()->check() != WeightGuard::Verdict::Unstable; };
    const auto expectedCode = [&](const char* kg) {
        return withCheckDigit(
            amountCode(u"20"_s, code, saleAmount(Fixed::fromText(QString::fromLatin1(kg)), price)));
    };

    // The bowl, tared.
    putOnPan("0.200");
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"0.200"_s, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 5000);
    QTest::mouseClick(child<QPushButton>("btnQp"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"0.000"_s, 5000);
    EXPECT_EQ(child<QLabel>("lblWeightTitle")->text(), u"净重"_s);
    EXPECT_EQ(child<QLabel>("lblTare")->text(), u"皮重 0.200 kg"_s);

    // Goods in the bowl: sold by their net weight; the label says the tare.
    putOnPan("0.575");
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"0.375"_s, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(ScaleWatch::instance()->check() == WeightGuard::Verdict::Ok, 5000);
    QSet<QString> before = pdfsIn(pdfDir);
    tapProduct();
    QString pdf = testsupport::waitForNewPdf(pdfDir, before);
    ASSERT_FALSE(pdf.isEmpty()) << "no label reached the PDF queue";
    EXPECT_EQ(testsupport::scanBarcode(pdf), expectedCode("0.375"));
    // The label as drawn says the tare (the PDF's fonts carry no text to read back).
    const FrNode* tareNote = window->saleService()->frReport()->findObject(u"tareNote"_s);
    ASSERT_NE(tareNote, nullptr);
    EXPECT_EQ(LabelExpr::expand(tareNote->attr(u"Text"_s), window->saleService()->context(), nullptr),
              u"皮重 0.200 kg"_s);
    QFile::remove(pdf);
    // Printed again, the label says the same tare, whatever lies on the pan now.
    const qint64 saleId = SaleJournal::station().lastLabels(1).first().id;
    before = pdfsIn(pdfDir);
    ASSERT_TRUE(window->saleService()->reprint(saleId).printed);
    pdf = testsupport::waitForNewPdf(pdfDir, before);
    ASSERT_FALSE(pdf.isEmpty()) << "the reprint reached no queue";
    EXPECT_EQ(testsupport::scanBarcode(pdf), expectedCode("0.375"));
    tareNote = window->saleService()->frReport()->findObject(u"tareNote"_s);
    ASSERT_NE(tareNote, nullptr);
    EXPECT_EQ(LabelExpr::expand(tareNote->attr(u"Text"_s), window->saleService()->context(), nullptr),
              u"皮重 0.200 kg"_s);
    QFile::remove(pdf);

    // The pan emptied keeps the tare (below zero) until 去皮 on the empty pan.
    putOnPan("0");
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"-0.200"_s, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 5000);
    QTest::mouseClick(child<QPushButton>("btnQp"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"0.000"_s, 5000);
    EXPECT_EQ(child<QLabel>("lblTare")->text(), QString());

    // Pre-packing: the product tapped on the empty pan, then five trays.
    QTest::mouseClick(child<QPushButton>("btnYbz"), Qt::LeftButton);
    tapProduct();
    const char* trays[] = {"0.412", "0.655", "1.050", "0.233", "0.871"};
    Fixed total;
    for (const char* tray : trays) {
        SCOPED_TRACE(tray);
        before = pdfsIn(pdfDir);
        putOnPan(tray);
        pdf = testsupport::waitForNewPdf(pdfDir, before);
        ASSERT_FALSE(pdf.isEmpty()) << "the tray was not labelled";
        EXPECT_EQ(testsupport::scanBarcode(pdf), expectedCode(tray));
        total = total + saleAmount(Fixed::fromText(QString::fromLatin1(tray)), price);
        // The tray stays a while: the scale keeps sending, nothing more is printed.
        const QSet<QString> afterOne = pdfsIn(pdfDir);
        QTest::qWait(1200);
        EXPECT_EQ(pdfsIn(pdfDir), afterOne) << "a second label of one tray";
        putOnPan("0");
        QTRY_COMPARE_WITH_TIMEOUT(weight->text(), u"0.000"_s, 10000);
    }
    EXPECT_EQ(famAI->prepackLine(),
              product.caption.trimmed() + u"\n已打印 5 张，合计 "_s + total.format(u"0.00") + u"元"_s);
}
