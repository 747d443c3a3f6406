#include "app/TfrmMain.h"
#include "backoffice/TfamOption.h"
#include "base/DateText.h"
#include "base/Messages.h"
#include "base/PinGate.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "designer/LabelDesk.h"
#include "headoffice/HeadOfficeSender.h"
#include "journal/SaleJournal.h"
#include "recognition/AiClient.h"
#include "sale/SaleService.h"
#include "sales/TfamAI.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "ui/Frames.h"
#include "ui/TFrameToast.h"
#include "weighing/ScaleWatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include "../recognition/FakeService.h"

using namespace Qt::StringLiterals;
using testsupport::HomeInside;
using testsupport::TempStation;
using testsupport::ToastRecorder;

namespace {

void writeIni(const TempStation& st, const QString& text) {
    QFile f(st.iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

} // namespace

TEST(StartUp, MissingCatalogueGivesOneToastAndAShortenedStart) {
    TempStation st(false);
    HomeInside home(st.root());
    const QString pin = AdminPin::hash(u"2468"_s);
    writeIni(st,
             u"[SYS]\r\nAI_YN=Y\r\nSALE_NAME=大华计价秤\r\nSALE_PORT=COM1\r\nADMIN_PIN="_s + pin + u"\r\n"_s);
    ToastRecorder toasts;
    TfrmMain w;
    EXPECT_TRUE(w.startupCutShort());
    const QString db = st.kavrix() + u"Data/tarkelin.db"_s;
    EXPECT_EQ(toasts.texts(), QStringList{u"本地数据："_s + db + u" 不存在"_s});
    EXPECT_TRUE(QFileInfo(st.kavrix() + u"sys"_s).isDir());
    EXPECT_TRUE(QFileInfo(st.kavrix() + u"Data"_s).isDir());
    EXPECT_FALSE(QFileInfo::exists(db)) << "the start-up never creates a catalogue";
    // The settings are read before the catalogue is looked for: the owner's PIN still guards the
    // back office of a station that lost its catalogue.
    EXPECT_TRUE(settings().recognition);
    EXPECT_EQ(settings().scaleName, u"大华计价秤"_s);
    EXPECT_TRUE(AdminPin::isSet());
    EXPECT_TRUE(AdminPin::matches(settings().adminPin, u"2468"_s));
    // The launcher is written all the same.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    EXPECT_TRUE(desktop.startsWith(st.root()));
    EXPECT_TRUE(QFile::exists(desktop + u"/Lumora.desktop"_s));
}

// A restore the power cut short after its data was unpacked is finished before the start-up reads
// anything: the settings the station runs with are the restored ones.
TEST(StartUp, AnInterruptedRestoreIsFinishedBeforeTheSettingsAreRead) {
    TempStation st;
    HomeInside home(st.root());
    writeIni(st, u"[SYS]\r\nSALE_NAME=旧的\r\n"_s);
    QDir().mkpath(st.kavrix() + u".restore-new/sys"_s);
    QFile staged(st.kavrix() + u".restore-new/sys/tarkelin.ini"_s);
    ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
    staged.write(u"[SYS]\r\nSALE_NAME=大华计价秤\r\nSALE_PORT=/nonexistent/ttyS9\r\n"_s.toUtf8());
    staged.close();
    QFile state(st.kavrix() + u".restore-state"_s);
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write("swap\nsys/tarkelin.ini\n");
    state.close();
    TfrmMain w;
    EXPECT_EQ(settings().scaleName, u"大华计价秤"_s);
    EXPECT_FALSE(QFileInfo::exists(st.kavrix() + u".restore-state"_s));
    EXPECT_FALSE(QFileInfo::exists(st.kavrix() + u".restore-new"_s));
    QFile old(st.kavrix() + u".restore-old/sys/tarkelin.ini"_s);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), u"[SYS]\r\nSALE_NAME=旧的\r\n"_s.toUtf8());
}

TEST(StartUp, SettingsDefaultsAndCorrections) {
    struct Case {
        QString ini;
        int showProCol;
        QString tmcQz, saleName;
        bool kgToG, aiYn;
    };
    const QList<Case> cases = {
        {QString(), 4, u"20"_s, u"没有计价秤"_s, false, false},
        {u"[SYS]\r\nSHOW_PRO_COL=3\r\n"_s, 4, u"20"_s, u"没有计价秤"_s, false, false},
        {u"[SYS]\r\nSHOW_PRO_COL=-5\r\n"_s, 4, u"20"_s, u"没有计价秤"_s, false, false},
        {u"[SYS]\r\nSHOW_PRO_COL=abc\r\n"_s, 4, u"20"_s, u"没有计价秤"_s, false, false},
        {u"[SYS]\r\nSHOW_PRO_COL=12\r\nTMC_QZ=21\r\nSALE_NAME=某种秤\r\nKG_TO_G=y\r\nAI_YN=YES\r\n"_s, 12,
         u"21"_s, u"某种秤"_s, true, false},
    };
    for (const Case& c : cases) {
        TempStation st;
        HomeInside home(st.root());
        if (!c.ini.isEmpty())
            writeIni(st, c.ini);
        TfrmMain w;
        ASSERT_FALSE(w.startupCutShort());
        EXPECT_EQ(settings().productColumns, c.showProCol) << c.ini.toStdString();
        EXPECT_EQ(settings().barcodePrefix, c.tmcQz);
        EXPECT_EQ(settings().scaleName, c.saleName);
        EXPECT_EQ(settings().jin, c.kgToG);
        EXPECT_EQ(settings().recognition, c.aiYn);
        EXPECT_FALSE(settings().editPrice);
        EXPECT_FALSE(settings().editCount);
        EXPECT_TRUE(settings().scalePort.isEmpty());
        EXPECT_TRUE(settings().printerName.isEmpty());
    }
}

TEST(StartUp, LauncherPointsAtTheProgramInTheProgramFolder) {
    TempStation st;
    HomeInside home(st.root());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    QFile old(desktop + u"/Lumora.desktop"_s);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stale");
    old.close();
    TfrmMain w;
    QFile f(desktop + u"/Lumora.desktop"_s);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(u"Exec=\""_s + st.root() + u"tarkelin\""_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Name=Lumora"_s));
    EXPECT_FALSE(text.contains(u"stale"_s));
}

TEST(StartUp, DateAndTimeForms) {
    EXPECT_EQ(dateText(QDate(2024, 3, 5)), u"2024-03-05"_s);
    EXPECT_EQ(timeText(QTime(14, 7, 9)), u"14:07:09"_s);
    EXPECT_EQ(nowText().size(), 19);
}

namespace {
class Page : public QWidget {
public:
    explicit Page(QWidget* parent) : QWidget(parent) { ++created; }
    static inline int created = 0;
};
Page* pageA = nullptr;
Page* pageB = nullptr;
} // namespace

TEST(Frames, ShowFrameCreatesOnceAndReturnKeepsState) {
    TempStation st;
    HomeInside home(st.root());
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    Page::created = 0;
    fShowFrame(pageA, &w);
    fShowFrame(pageA, &w);
    EXPECT_EQ(Page::created, 1);
    EXPECT_EQ(pageA->geometry(), w.rect());
    pageA->setProperty("state", 42);
    fShowFrame(pageB, &w);
    pReturnFrame(pageB, pageA);
    EXPECT_TRUE(pageA->isVisible());
    EXPECT_FALSE(pageB->isVisible());
    EXPECT_EQ(pageA->property("state").toInt(), 42);
    w.resize(1920, 1080);
    EXPECT_EQ(pageA->geometry(), w.rect());
    delete pageA;
    delete pageB;
    pageA = pageB = nullptr;
}

TEST(Toast, WidthRulePositionAndTimings) {
    TempStation st;
    HomeInside home(st.root());
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    fShowMsg(0, u"保存成功"_s);
    ASSERT_NE(frameToast, nullptr);
    QWidget* lay = frameToast->bubble();
    const QFontMetrics fm(frameToast->findChild<QLabel*>(u"Text"_s)->font());
    EXPECT_EQ(lay->width(), fm.horizontalAdvance(u"保存成功"_s) + 6 * 4);
    // Centre at four fifths of the height, horizontally centred.
    EXPECT_NEAR(lay->geometry().center().y(), 768 * 4 / 5, 2);
    EXPECT_NEAR(lay->geometry().center().x(), 512, 2);
    // First message shows at once.
    EXPECT_DOUBLE_EQ(frameToast->bubbleOpacity(), 1.0);

    // A message wider than the window: bubble = window width - 40.
    fShowMsg(0, QString(400, u'长'));
    EXPECT_EQ(lay->width(), 1024 - 40);

    // Hold for two seconds after the last message, then fade out and hide.
    QElapsedTimer t;
    t.start();
    fShowMsg(0, u"第二条"_s);
    QTest::qWait(1000);
    fShowMsg(0, u"第三条"_s);
    EXPECT_EQ(frameToast->text(), u"第三条"_s);
    QTest::qWait(1800);
    EXPECT_TRUE(frameToast->isVisible()) << "still within two seconds of the last message";
    QTRY_VERIFY_WITH_TIMEOUT(!frameToast->isVisible(), 1500);
    EXPECT_GE(t.elapsed(), 3000);
    // After a fade-out the next message fades in from 0.
    fShowMsg(0, u"再来"_s);
    EXPECT_LT(frameToast->bubbleOpacity(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(frameToast->bubbleOpacity(), 1.0, 1000);
}

TEST(Toast, RefusalsStayUntilTheNextTapAndFiveSecondsAtLeast) {
    TempStation st;
    HomeInside home(st.root());
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    const auto tap = [&] { QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(500, 300)); };

    // A refused label, tapped away early: it stays for the five seconds all the same.
    QElapsedTimer t;
    t.start();
    fShowMsg(MsgToast, u"重量不稳定，未打印"_s);
    ASSERT_NE(frameToast, nullptr);
    EXPECT_TRUE(frameToast->isRefusal());
    QTest::qWait(1000);
    tap();
    // Watched from the tap on: gone once the five seconds are over, not before (a busy machine
    // may only make it later).
    QTRY_VERIFY_WITH_TIMEOUT(!frameToast->isVisible(), 8000);
    EXPECT_GE(t.elapsed(), TFrameToast::RefusalHoldMs);

    // A warning nobody taps away stays past the five seconds, until the next tap.
    fShowMsg(MsgRefusal, u"商品编码超过5位，称重标签无法打印此商品"_s);
    QTest::qWait(TFrameToast::RefusalHoldMs + 800);
    EXPECT_TRUE(frameToast->isVisible());
    EXPECT_DOUBLE_EQ(frameToast->bubbleOpacity(), 1.0);
    tap();
    QTRY_VERIFY_WITH_TIMEOUT(!frameToast->isVisible(), 1000);

    // A confirmation after a refusal fades as confirmations do, tapped or not.
    fShowMsg(MsgToast, u"单价为零，未打印"_s);
    fShowMsg(MsgToast, u"已打印 苹果 5.10元"_s);
    EXPECT_FALSE(frameToast->isRefusal());
    t.restart();
    QTRY_VERIFY_WITH_TIMEOUT(!frameToast->isVisible(), TFrameToast::RefusalHoldMs);
    EXPECT_LT(t.elapsed(), TFrameToast::RefusalHoldMs);
}

TEST(Toast, InFrontButTakesNoInput) {
    TempStation st;
    HomeInside home(st.root());
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    auto* button = new QPushButton(u"下面的按钮"_s, &w);
    button->setGeometry(0, 0, 1024, 768);
    button->show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    fShowMsg(0, u"提示"_s);
    ASSERT_TRUE(frameToast->isVisible());
    EXPECT_GT(w.children().indexOf(frameToast), w.children().indexOf(button)) << "toast is in front";
    // A click right on the bubble reaches the screen underneath.
    const QPoint onBubble = frameToast->bubble()->geometry().center();
    QTest::mouseClick(w.childAt(onBubble) ? w.childAt(onBubble) : button, Qt::LeftButton, {},
                      (w.childAt(onBubble) ? w.childAt(onBubble) : button)->mapFrom(&w, onBubble));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(w.childAt(onBubble), button);
}

TEST(Screens, BackOfficeRoundTripKeepsTheSalesScreenAsItWas) {
    TempStation st;
    HomeInside home(st.root());
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    ASSERT_NE(famAI, nullptr);
    ASSERT_EQ(famAI->parentWidget(), &w);
    auto* weight = w.findChild<QLineEdit*>(u"edtWeight"_s);
    ASSERT_NE(weight, nullptr);
    famAI->showReading({QString(), u"1.250"_s, Fixed::fromText(u"1.25"), true});

    QTest::mouseClick(w.findChild<QPushButton*>(u"btnMore"_s), Qt::LeftButton);
    ASSERT_NE(famOption, nullptr);
    EXPECT_TRUE(famOption->isVisible());
    EXPECT_EQ(famOption->geometry(), w.rect());
    QWidget* option = famOption;

    QTest::mouseClick(famOption->findChild<QPushButton*>(u"btnBack"_s), Qt::LeftButton);
    EXPECT_FALSE(famOption->isVisible());
    EXPECT_TRUE(famAI->isVisible());
    EXPECT_EQ(weight->text(), u"1.250"_s);

    // A second visit reuses the same back office.
    QTest::mouseClick(w.findChild<QPushButton*>(u"btnMore"_s), Qt::LeftButton);
    EXPECT_EQ(famOption, option);
}

TEST(Screens, MoreAsksForTheOwnersPinBeforeTheBackOffice) {
    TempStation st;
    HomeInside home(st.root());
    writeIni(st, u"[SYS]\r\nADMIN_PIN="_s + AdminPin::hash(u"8080"_s) + u"\r\n"_s);
    PinGate::instance().reset();
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    const auto pad = [&] { return w.findChild<QWidget*>(u"famPinPad"_s); };
    const auto type = [&](const QString& digits) {
        for (QChar d : digits + u'k')
            QTest::mouseClick(pad()->findChild<QPushButton*>(d == u'k' ? u"btnPinOk"_s : u"btnPin"_s + d),
                              Qt::LeftButton);
    };
    QTest::mouseClick(w.findChild<QPushButton*>(u"btnMore"_s), Qt::LeftButton);
    ASSERT_NE(pad(), nullptr);
    EXPECT_TRUE(pad()->isVisible());
    type(u"8081"_s);
    EXPECT_TRUE(famOption == nullptr || !famOption->isVisible()) << "a wrong PIN opens nothing";
    type(u"8080"_s);
    ASSERT_NE(famOption, nullptr);
    EXPECT_TRUE(famOption->isVisible());
    EXPECT_EQ(pad(), nullptr);
    PinGate::instance().reset();
}

// The window manager's close (Alt+F4) asks for the owner's PIN like the back office's key does;
// without the right PIN the station stays.
TEST(Screens, ClosingTheWindowAsksForTheOwnersPin) {
    for (const bool withPin : {true, false}) {
        SCOPED_TRACE(withPin ? "PIN set" : "no PIN");
        TempStation st;
        HomeInside home(st.root());
        writeIni(st, withPin ? u"[SYS]\r\nAI_YN=N\r\nADMIN_PIN="_s + AdminPin::hash(u"8080"_s) + u"\r\n"_s
                             : u"[SYS]\r\nAI_YN=N\r\n"_s);
        PinGate::instance().reset();
        TfrmMain w;
        w.showStation(QSize(1024, 768));
        const auto pad = [&] { return w.findChild<QWidget*>(u"famPinPad"_s); };
        const auto key = [&](const QString& name) {
            QTest::mouseClick(pad()->findChild<QPushButton*>(name), Qt::LeftButton);
        };
        const auto type = [&](const QString& digits) {
            for (QChar d : digits)
                key(u"btnPin"_s + d);
            key(u"btnPinOk"_s);
        };
        if (!withPin) {
            EXPECT_TRUE(w.close());
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(pad(), nullptr);
            continue;
        }
        QCloseEvent fromWindowManager;
        QApplication::sendEvent(&w, &fromWindowManager);
        EXPECT_FALSE(fromWindowManager.isAccepted());
        EXPECT_TRUE(w.isVisible());
        ASSERT_NE(pad(), nullptr);
        EXPECT_EQ(pad()->findChild<QLabel*>(u"lblPinTitle"_s)->text(), u"请输入店主密码以关闭系统"_s);
        key(u"btnPinCancel"_s);
        EXPECT_TRUE(w.isVisible()) << "cancelled: the station stays";

        EXPECT_FALSE(w.close());
        ASSERT_NE(pad(), nullptr);
        type(u"8081"_s);
        EXPECT_TRUE(w.isVisible()) << "a wrong PIN: the station stays";
        EXPECT_EQ(pad()->findChild<QLabel*>(u"lblPinMsg"_s)->text(), u"密码错误，还可再试2次"_s);
        type(u"8080"_s);
        EXPECT_FALSE(w.isVisible());
        PinGate::instance().reset();
    }
}

// The label designer needs one product to lay the label out with; the search need not have been
// opened, and only a catalogue without products asks for one.
TEST(Screens, DesignButtonTakesAProductAtHand) {
    const struct {
        const char* what;
        const char16_t* products;
        const char16_t* designed; // empty: nothing is opened
    } cases[] = {
        {"no product", u"", u""},
        {"a product of a class on the screen",
         u"insert into pro_cls_info values ('0001','水果','00','0','');"
         u"insert into pro_info values ('7','苹果','PG','0001','5','kg','99','')",
         u"7"},
        {"a product of no class on the screen",
         u"insert into pro_info values ('8','梨','L','9999','5','kg','99','')", u"8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempStation st;
        HomeInside home(st.root());
        if (*c.products)
            st.sql(QString::fromUtf16(c.products));
        QDir().mkpath(st.kavrix() + u"打印格式"_s);
        ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s,
                                st.kavrix() + u"打印格式/预包装.fr3"_s));
        writeIni(st, u"[SYS]\r\nYBZ_PRINTER_NAME=NoSuchPrinter\r\n"_s);
        TfrmMain w;
        w.showStation(QSize(1024, 768));
        ASSERT_NE(w.labelDesk(), nullptr);
        QString designed;
        w.labelDesk()->setDialogRunner(
            [&](QDialog&) { designed = w.saleService()->cdsFrData.text(u"pro_id"_s).trimmed(); });
        ToastRecorder toasts;
        w.openLabelDesigner();
        EXPECT_EQ(designed, QString::fromUtf16(c.designed));
        EXPECT_EQ(toasts.texts(), designed.isEmpty() ? QStringList{u"请先添加商品"_s} : QStringList());
    }
}

// "设计标签" on the products page reaches the designer of the main window, on the label number's
// own template (made from 预包装.fr3) with the edited product as its sample.
TEST(Screens, ProductPageDesignsTheLabelNumbersTemplate) {
    TempStation st;
    HomeInside home(st.root());
    st.sql(u"insert into pro_info values ('7','苹果','PG','0001','5','kg','99','')"_s);
    const QString folder = st.kavrix() + u"打印格式/"_s;
    QDir().mkpath(folder);
    ASSERT_TRUE(
        QFile::copy(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s, folder + u"预包装.fr3"_s));
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    ASSERT_NE(w.labelDesk(), nullptr);
    QString designed;
    w.labelDesk()->setDialogRunner([&](QDialog&) {
        designed =
            w.saleService()->templatePath() + u'|' + w.saleService()->cdsFrData.text(u"pro_id"_s).trimmed();
    });
    w.showBackOffice();
    ASSERT_NE(famOption, nullptr);
    famOption->findChild<QPushButton*>(u"btnSpGl"_s)->click();
    famOption->findChild<QLineEdit*>(u"edtProId"_s)->setText(u"7"_s);
    famOption->findChild<QLineEdit*>(u"edtProLabelNo"_s)->setText(u"4"_s);
    famOption->findChild<QPushButton*>(u"btnDesignLabel"_s)->click();
    EXPECT_EQ(designed, folder + u"4.fr3|7"_s);
    EXPECT_TRUE(QFileInfo::exists(folder + u"4.fr3"_s));
}

namespace {
// The window's own child that is drawn on top at a point: the last visible one in stacking order.
QWidget* topmostAt(QWidget& window, QPoint p) {
    QWidget* top = nullptr;
    for (QObject* o : window.children())
        if (auto* c = qobject_cast<QWidget*>(o); c && c->isVisible() && c->geometry().contains(p))
            top = c;
    return top;
}
} // namespace

// What the start-up says before the sales screen exists is seen in front of it once it shows.
TEST(StartUp, StartUpToastsStayInFrontOfTheSalesScreen) {
    struct Case {
        const char* name;
        bool catalogue;
        QString ini;
        QString toast; // "%1" is the station's KAVRIX folder
    };
    const QList<Case> cases = {
        {"MissingCatalogue", false, u"[SYS]\r\nAI_YN=N\r\n"_s, u"本地数据：%1Data/tarkelin.db 不存在"_s},
        {"ScalePortThatWillNotOpen", true,
         u"[SYS]\r\nAI_YN=N\r\nSALE_NAME=大华计价秤\r\nSALE_PORT=/nonexistent/ttyS9\r\n"_s,
         u"打开计价秤端口 /nonexistent/ttyS9 失败"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempStation st(c.catalogue);
        HomeInside home(st.root());
        writeIni(st, c.ini);
        ToastRecorder toasts;
        {
            TfrmMain w;
            w.showStation(QSize(1024, 768));
            QCoreApplication::processEvents();
            // Exactly one message: the class strip does not add the catalogue's own error.
            EXPECT_EQ(toasts.texts(), QStringList{c.toast.arg(st.kavrix())});
            ASSERT_NE(frameToast, nullptr);
            ASSERT_NE(famAI, nullptr);
            EXPECT_TRUE(famAI->isVisible());
            const QPoint centre = frameToast->bubble()->geometry().center() + frameToast->pos();
            EXPECT_EQ(topmostAt(w, centre), frameToast);
            w.close();
        }
    }
}

// The recognition client and the scale only report; the main window is what tells the clerk.
TEST(StartUp, MainWindowTellsTheClerkWhatServiceAndScaleReport) {
    TempStation st;
    HomeInside home(st.root());
    writeIni(st, u"[SYS]\r\nAI_YN=Y\r\nSALE_NAME=大华计价秤\r\nSALE_PORT=/nonexistent/ttyS9\r\n"_s);
    ToastRecorder toasts;
    TfrmMain w;
    ASSERT_FALSE(w.startupCutShort());
    ASSERT_NE(w.aiClient(), nullptr);
    // A program name no other process on this machine has.
    w.aiClient()->setServiceProgram(st.kavrix() + u"oculon/ocu-"_s +
                                    QUuid::createUuid().toString(QUuid::Id128).left(12));
    EXPECT_EQ(toasts.texts(), QStringList{u"打开计价秤端口 /nonexistent/ttyS9 失败"_s});

    toasts.clear();
    w.showStation(QSize(1024, 768)); // the sales screen starts the service
    EXPECT_EQ(toasts.texts(), QStringList{u"AI 文件不存在"_s});
    toasts.clear();
    EXPECT_EQ(w.fSendAi(u"识别"_s, {}, {}, {}), u"服务已断开"_s);
    EXPECT_EQ(toasts.texts(), (QStringList{u"AI 文件不存在"_s, u"服务已断开"_s}));

    // The port stays silent past the watch's limit, then a frame arrives.
    ScaleWatch* watch = ScaleWatch::instance();
    ASSERT_TRUE(watch->watching());
    qint64 now = watch->now();
    watch->setClock([&] { return now; });
    toasts.clear();
    now += ScaleWatch::kLostAfterMs;
    watch->tick();
    EXPECT_EQ(toasts.texts(), QStringList{u"计价秤未连接"_s});
    watch->take({u"重量"_s, u"0.500"_s, Fixed::fromText(u"0.5")}, false);
    EXPECT_EQ(toasts.texts(), (QStringList{u"计价秤未连接"_s, u"计价秤已连接"_s}));
    watch->setClock({});
    w.close();
}

TEST(HeadOffice, TheMainWindowSendsTheJournalOnlyWhileTheSettingsNameAHeadOffice) {
    PgCluster server;
    ASSERT_EQ(server.start(), QString());
    ASSERT_EQ(server.sql(u"postgres"_s, u"create database chain"_s), QString());
    TempStation st;
    HomeInside home(st.root());
    writeIni(st, u"[SYS]\r\nHQ_DB=\r\nSTATION_ID=shop-1\r\n"_s);
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    EXPECT_EQ(HeadOfficeSender::stationState().phase, HeadOfficeState::Phase::Off);
    JournalRow row;
    row.proId = u"101"_s;
    row.amount = u"4.20"_s;
    QString error;
    const qint64 id = SaleJournal::station().begin(row, &error);
    ASSERT_TRUE(SaleJournal::station().finish(id, u"printed"_s, {}, &error));

    // The owner sets up the head office on the parameter page and goes back to selling.
    const auto throughTheBackOffice = [&] {
        QTest::mouseClick(w.findChild<QPushButton*>(u"btnMore"_s), Qt::LeftButton);
        ASSERT_NE(famOption, nullptr);
        QTest::mouseClick(famOption->findChild<QPushButton*>(u"btnBack"_s), Qt::LeftButton);
    };
    setSetting(u"HQ_DB"_s, server.link(u"chain"_s));
    throughTheBackOffice();
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return HeadOfficeSender::stationState().phase == HeadOfficeState::Phase::Synced; }, 20000))
        << HeadOfficeSender::stationState().text().toStdString();
    EXPECT_EQ(server.rows(u"chain"_s, u"select station_id, journal_id from hq_sale_rows"_s),
              QStringList{u"shop-1|%1"_s.arg(id)});

    setSetting(u"HQ_DB"_s, QString());
    throughTheBackOffice();
    EXPECT_EQ(HeadOfficeSender::stationState().phase, HeadOfficeState::Phase::Off);
}

// The empty pan kept current: after two seconds of a settled weight below MIN_WEIGHT the main
// window tells the service to take the empty view, once per empty spell.
TEST(StartUp, AnEmptyPanIsToldToTheServiceOncePerEmptySpell) {
    TempStation st;
    HomeInside home(st.root());
    writeIni(st, u"[SYS]\r\nAI_YN=Y\r\nMIN_WEIGHT=0.02\r\n"_s);
    FakeService service;
    TfrmMain w;
    ASSERT_FALSE(w.startupCutShort());
    // The test program itself stands for the running service.
    w.aiClient()->setServiceProgram(QCoreApplication::applicationFilePath());
    w.aiClient()->setServiceAddress(u"127.0.0.1"_s, service.port());
    ScaleWatch* watch = ScaleWatch::instance();
    QByteArray sent;
    const auto emptyPanCommands = [&] {
        sent += service.received(0, 0);
        return sent.count(R"({"PID":"DIZOVIDORU","CMD":"10"})"
                          "\n");
    };
    // Readings every 100 ms for so long, as a scale sends them; the window looks on its own timer.
    const auto weigh = [&](const char* kg, int forMs) {
        for (int t = 0; t < forMs; t += 100) {
            watch->take({u"重量"_s, QString::fromLatin1(kg), Fixed::fromText(QString::fromLatin1(kg))},
                        false);
            QTest::qWait(100);
            emptyPanCommands();
        }
    };
    weigh("0.000", 1200);
    EXPECT_EQ(emptyPanCommands(), 0) << "told before two seconds";
    weigh("0.000", 1600);
    EXPECT_EQ(emptyPanCommands(), 1) << sent.toStdString();
    weigh("0.010", 2500); // below MIN_WEIGHT: the same empty spell
    EXPECT_EQ(emptyPanCommands(), 1);
    weigh("0.500", 600);  // goods on
    weigh("0.000", 2800); // and off
    EXPECT_EQ(emptyPanCommands(), 2) << sent.toStdString();
}

// The product pictures reach the recognition service as an index of the pictures the station's
// lists show: at the first show, and again once the picture folder has changed.
TEST(StartUp, TheServiceIsToldOfTheProductPicturesAndOfEveryChange) {
    TempStation st;
    HomeInside home(st.root());
    writeIni(st, u"[SYS]\r\nAI_YN=Y\r\n"_s);
    st.sql(u"insert into pro_info values ('7','苹果','PG','0001','5','kg','99','')"_s);
    st.sql(u"insert into pro_info values ('8','梨','L','0001','5','kg','99','')"_s);
    st.sql(u"insert into pro_info values ('9','袋子','DZ','0002','1','个','99','')"_s);
    const QString pictures = st.kavrix() + u"商品图片/"_s;
    QDir().mkpath(pictures);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(pictures + u"7.png"_s));                // by code
    ASSERT_TRUE(picture.save(pictures + u"袋子.png"_s));             // by name, but never recognised
    ASSERT_TRUE(picture.save(pictures + u"默认图片请勿删除.png"_s)); // no product's own
    FakeService service;
    TfrmMain w;
    ASSERT_FALSE(w.startupCutShort());
    // The service is known by its program's name: the test program's, in the station's folder.
    w.aiClient()->setServiceProgram(st.kavrix() + u"oculon/"_s +
                                    QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    w.aiClient()->setServiceAddress(u"127.0.0.1"_s, service.port());
    const QString index = st.kavrix() + u"oculon/api/pictures.json"_s;
    const QByteArray command = R"({"PID":"DIZOVIDORU","CMD":"14","DATA1":")" + index.toUtf8() + "\"}\n";
    const auto listed = [&] {
        QFile f(index);
        f.open(QIODevice::ReadOnly);
        QStringList out;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(f.readAll()).object().value(u"pictures"_s).toArray())
            out << v[u"code"_s].toString() + u'|' + QFileInfo(v[u"picture"_s].toString()).fileName();
        return out;
    };
    w.showStation(QSize(1024, 768));
    QByteArray sent;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            sent += service.received(0, 0);
            return sent.contains(command);
        },
        3000))
        << sent.toStdString();
    EXPECT_EQ(listed(), QStringList{u"7|7.png"_s});

    sent.clear();
    ASSERT_TRUE(picture.save(pictures + u"梨.jpg"_s)); // by name
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            sent += service.received(0, 0);
            return sent.contains(command);
        },
        6000))
        << sent.toStdString();
    EXPECT_EQ(listed(), (QStringList{u"7|7.png"_s, u"8|梨.jpg"_s}));
    w.close();
}
