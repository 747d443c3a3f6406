// The customer's display: which screen it takes, the clerk's readout mirrored in the same turn,
// and a printed label shown to the customer. Runs on two offscreen screens (two-screens.json).
#include "printing/PrinterSim.h"
#include "support/PrintingFixture.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include "app/TfrmMain.h"
#include "base/Gbk.h"
#include "base/SaleRequest.h"
#include "base/StationSettings.h"
#include "base/WeightDisplay.h"
#include "customer/TfrmCustomer.h"
#include "sales/TfamAI.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::HomeInside;
using testsupport::TempStation;

namespace {

// The settings file as the station writes it: GBK, CRLF.
void writeIni(const TempStation& st, const QString& lines) {
    // The file is opened write-only, so it is truncated first. The [SYS] header is prepended and
    // the whole text is encoded with toGbk. The ASSERT_TRUE can only return from this void helper,
    // so a failed open still lets the calling test go on.
    QFile f(st.iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(toGbk(u"[SYS]\r\n"_s + lines));
}

// Looks up a QLabel child by object name and returns its text. A missing label yields a
// placeholder such as "<no lblCustTare>" rather than a null dereference, so a list comparison
// fails and names the absent widget.
QString shown(const QWidget* w, const char* name) {
    const auto* label = w->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : u"<no %1>"_s.arg(QString::fromLatin1(name));
}

// What the customer reads on the figures page, in the readout's order.
QStringList customerReads(const TfrmCustomer* c) {
    // The seven entries are in the same order as clerkReads(), so one EXPECT_EQ on the two lists
    // compares title, weight, weight unit, price, price unit, money and tare position by position.
    return {shown(c, "lblCustWeightTitle"), shown(c, "lblCustWeight"),    shown(c, "lblCustWeightUnit"),
            shown(c, "lblCustPrice"),       shown(c, "lblCustPriceUnit"), shown(c, "lblCustMoney"),
            shown(c, "lblCustTare")};
}
// On the clerk's side the weight and the price come from famAI's weightText() and priceText()
// accessors, and the other five come from labels. It is called only after a TfrmMain has been
// shown in the tests below.
QStringList clerkReads() {
    const QWidget* r = famAI;
    return {shown(r, "lblWeightTitle"), famAI->weightText(),  shown(r, "lblWeightUnit"), famAI->priceText(),
            shown(r, "lblPriceUnit"),   shown(r, "lblMoney"), shown(r, "lblTare")};
}

} // namespace

// screenIndex is tested here as a plain function, with no windows. For example, an empty setting
// with 2 screens picks the screen that is not the main one: main 0 gives 1 and main 1 gives 0. One
// screen gives -1, and so do "N" and "n". An explicit "0" is kept even when it is the main screen
// or the only one. "2" with two screens, "-1" and "x" all give -1. With main -1 and 2 screens the
// result is 0, and with no screens it is -1.
TEST(CustomerScreen, ChoiceFollowsTheSettingAndTheScreens) {
    struct Case {
        const char16_t* setting;
        int screens;
        int mainScreen;
        int expected;
    } cases[] = {
        {u"", 2, 0, 1},   {u"", 2, 1, 0},    {u"", 3, 0, 1},   {u"", 1, 0, -1},  {u" ", 1, 0, -1},
        {u"N", 2, 0, -1}, {u"n", 3, 0, -1},  {u"1", 2, 0, 1},  {u"0", 2, 0, 0},  {u"0", 1, 0, 0},
        {u"2", 2, 0, -1}, {u"-1", 2, 0, -1}, {u"x", 2, 0, -1}, {u"", 0, -1, -1}, {u"", 2, -1, 0},
    };
    // The loop has no SCOPED_TRACE, so the streamed message carries each failing case's setting,
    // screen count and main screen.
    for (const Case& c : cases)
        EXPECT_EQ(TfrmCustomer::screenIndex(QString::fromUtf16(c.setting), c.screens, c.mainScreen),
                  c.expected)
            << "setting '" << QString::fromUtf16(c.setting).toStdString() << "' screens " << c.screens
            << " main " << c.mainScreen;
}

TEST(CustomerDisplay, SettingPicksTheScreenOrNone) {
    const QList<QScreen*> screens = QApplication::screens();
    // The expected screens below are indices 0 and 1, so the whole test stops if the offscreen
    // platform was not started with two screens.
    ASSERT_EQ(screens.size(), 2) << "the test runs on two offscreen screens (two-screens.json)";
    struct Case {
        const char16_t* line;
        int screen; // -1: no window
    } cases[] = {{u"", 1},
                 {u"CUSTOMER_SCREEN=\r\n", 1},
                 {u"CUSTOMER_SCREEN=N\r\n", -1},
                 {u"CUSTOMER_SCREEN=0\r\n", 0},
                 {u"CUSTOMER_SCREEN=7\r\n", -1}};
    // Each case gets a fresh TempStation, HOME and TfrmMain, so one case's CUSTOMER_SCREEN line
    // cannot carry over into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.line).trimmed().toStdString());
        TempStation st;
        HomeInside home(st.root());
        writeIni(st, QString::fromUtf16(c.line));
        TfrmMain w;
        w.showStation(QSize(1024, 768));
        // In every case the main window is on screen 0. The "0" case therefore puts the customer
        // display on the clerk's own screen, and "7" is out of range for two screens.
        ASSERT_EQ(w.screen(), screens.at(0));
        TfrmCustomer* customer = w.customerDisplay();
        if (c.screen < 0) {
            EXPECT_EQ(customer, nullptr);
            // Besides the null accessor, no top-level TfrmCustomer may exist at all, so a window
            // that was built but never attached to TfrmMain would also fail.
            for (QWidget* top : QApplication::topLevelWidgets())
                EXPECT_EQ(qobject_cast<TfrmCustomer*>(top), nullptr);
            continue;
        }
        ASSERT_NE(customer, nullptr);
        EXPECT_TRUE(customer->isVisible());
        EXPECT_TRUE(customer->isFullScreen());
        EXPECT_EQ(customer->screen(), screens.at(c.screen));
        // The check polls for up to 2000 ms because a full-screen window's geometry settles only
        // after events are processed. On failure the message shows the x and width reached.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return customer->geometry() == screens.at(c.screen)->geometry(); }, 2000))
            << "geometry " << customer->geometry().x() << "," << customer->geometry().width();
        // Nothing on the pan yet: the shop's greeting.
        EXPECT_EQ(customer->page(), TfrmCustomer::Page::Idle);
        // The idle text is a fixed first line followed by the greeting. The greeting is the
        // built-in default here because CUSTOMER_TEXT is not set.
        EXPECT_EQ(customer->idleText(), u"Lumora\n欢迎光临"_s);
    }
}

// The parameter page's choice holds from the return to the sales screen: switched off, moved, a new
// greeting, without a restart.
TEST(CustomerDisplay, ParameterPageChangesTakeHoldOnTheWayBack) {
    const QList<QScreen*> screens = QApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    TempStation st;
    HomeInside home(st.root());
    writeIni(st, QString());
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    ASSERT_NE(w.customerDisplay(), nullptr);
    QWidget backOffice; // the screen the clerk comes back from
    // The setting is changed while the sales screen is up. It is expected to take effect only
    // through returnToSales, without a new TfrmMain.
    setSetting(u"CUSTOMER_SCREEN"_s, u"N"_s);
    // The local QWidget stands for the page the clerk leaves, and returnToSales receives it as
    // that page.
    w.returnToSales(&backOffice);
    EXPECT_EQ(w.customerDisplay(), nullptr);
    // Both the screen and the greeting change before a single return, so one returnToSales applies
    // both at once.
    setSetting(u"CUSTOMER_SCREEN"_s, u"0"_s);
    setSetting(u"CUSTOMER_TEXT"_s, u"新鲜到店"_s);
    w.returnToSales(&backOffice);
    ASSERT_NE(w.customerDisplay(), nullptr);
    EXPECT_EQ(w.customerDisplay()->screen(), screens.at(0));
    EXPECT_EQ(w.customerDisplay()->idleText(), u"Lumora\n新鲜到店"_s);
    // The figures follow the readout as before.
    weightDisplay()->showReading({u"重量"_s, u"1.250"_s, Fixed::fromText(u"1.25"_s), true, true});
    // The display rebuilt by returnToSales must still be fed by weightDisplay(). A reading shown
    // after the rebuild appears on it straight away.
    EXPECT_EQ(shown(w.customerDisplay(), "lblCustWeight"), u"1.250"_s);
}

// Every change of the clerk's readout reaches the customer before the call that made it returns:
// the scale's readings through the station's one display, and a price typed in 改价 mode.
TEST(CustomerDisplay, ReadsWhatTheClerkReadsInTheSameTurn) {
    // The test runs once with kg and once with KG_TO_G=Y, where the units read 斤 and the tare is
    // shown doubled.
    for (const bool jin : {false, true}) {
        SCOPED_TRACE(jin ? "jin" : "kg");
        TempStation st;
        HomeInside home(st.root());
        writeIni(st, jin ? u"KG_TO_G=Y\r\n"_s : QString());
        TfrmMain w;
        w.showStation(QSize(1024, 768));
        TfrmCustomer* customer = w.customerDisplay();
        ASSERT_NE(customer, nullptr);
        ASSERT_NE(weightDisplay(), nullptr);
        // Before any reading or price, the customer already shows what the clerk shows.
        EXPECT_EQ(customerReads(customer), clerkReads());

        auto* price = famAI->findChild<QLineEdit*>(u"edtPrice"_s);
        ASSERT_NE(price, nullptr);
        // setText fires the price edit's change handling synchronously. The comparison right after
        // it, with no event loop in between, proves the customer side updates within the same
        // call.
        price->setText(u"6.40"_s);
        EXPECT_EQ(customerReads(customer), clerkReads());
        // The third field is the weight in kg. In jin mode it is half the shown figure: "2.500"
        // shown is 1.25 kg. The third reading repeats the second, so an unchanged repeat must also
        // leave both sides in step. The fourth adds a tare of 0.2 kg.
        const WeightReading readings[] = {
            {u"重量"_s, u"2.500"_s, Fixed::fromText(jin ? u"1.25"_s : u"2.5"_s), true, true},
            {u"不稳"_s, u"2.520"_s, Fixed::fromText(jin ? u"1.26"_s : u"2.52"_s), false, true},
            {u"不稳"_s, u"2.520"_s, Fixed::fromText(jin ? u"1.26"_s : u"2.52"_s), false, true},
            {u"净重"_s, u"0.750"_s, Fixed::fromText(jin ? u"0.375"_s : u"0.75"_s), true, true,
             Fixed::fromText(u"0.2")},
            {u"超载"_s, u"超载"_s, Fixed::fromText(u"40"_s), false, false},
            {u"未连接"_s, u"----"_s, Fixed(), false, false},
            {u"重量"_s, u"0.000"_s, Fixed(), true, true},
        };
        for (const WeightReading& r : readings) {
            SCOPED_TRACE(r.weight.toStdString());
            weightDisplay()->showReading(r); // no event loop in between
            EXPECT_EQ(customerReads(customer), clerkReads());
            EXPECT_EQ(shown(customer, "lblCustWeight"), r.weight);
            // Only the reading that carries a tare reaches this check. 0.2 kg is shown as 0.200
            // kg, or 0.400 斤 in jin mode (0.2 × 2).
            if (r.tareKg != Fixed()) {
                EXPECT_EQ(shown(customer, "lblCustTare"), jin ? u"皮重 0.400 斤"_s : u"皮重 0.200 kg"_s);
            }
        }
        // The first reading's amount, to be sure the mirror is not of an empty readout.
        weightDisplay()->showReading(readings[0]);
        // With the price 6.40 typed above and 2.500 shown, the amount is 2.5 × 6.40 = 16.00 in
        // both modes, because the price is per shown unit.
        EXPECT_EQ(shown(customer, "lblCustMoney"), u"16.00"_s);
        EXPECT_EQ(shown(customer, "lblCustWeightUnit"), jin ? u"斤"_s : u"kg"_s);
        EXPECT_EQ(shown(customer, "lblCustPriceUnit"), jin ? u"元/斤"_s : u"元/kg"_s);
        EXPECT_EQ(customer->page(), TfrmCustomer::Page::Figures) << "goods on the pan end the greeting";
    }
}

// A printed label: its product, picture and amount for a while, then the figures, and once the
// pan stays empty the shop's own line from the settings file. A refused tap shows nothing.
TEST(CustomerDisplay, ALabelShowsNameAndAmountThenTheShopsLine) {
    LabelStation s;
    s.installDefaultTemplate();
    HomeInside home(s.station.root());
    // The product picture is looked up by product id under 商品图片, so 123.png belongs to product
    // 123.
    QDir().mkpath(s.station.kavrix() + u"商品图片"_s);
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(s.station.kavrix() + u"商品图片/123.png"_s));
    PrinterSim sim;
    // The simulated printer speaks ZPL and answers "ok". If it fails to start, its log lines are
    // printed joined by '|'.
    ASSERT_TRUE(sim.start(u"zpl"_s, u"ok"_s)) << sim.lines.join(u'|').toStdString();
    writeIni(s.station, u"PRINTER_LANG=ZPL\r\nPRINTER_TARGET="_s + sim.target() +
                            u"\r\nCUSTOMER_TEXT=今日鲜鱼特价\r\n"_s);
    TfrmMain w;
    w.showStation(QSize(1024, 768));
    TfrmCustomer* customer = w.customerDisplay();
    ASSERT_NE(customer, nullptr);
    // The display's two delays are shortened so that the Sale → Figures → Idle sequence below ends
    // well inside the 3000 ms waits.
    customer->setTimings(300, 200);

    SaleRequest unknown;
    unknown.proId = u"999"_s;
    unknown.typedWeight = true;
    unknown.weightKg = Fixed::fromText(u"0.5"_s);
    // Product 999 is not in the catalogue, so nothing is printed and the customer page stays on
    // the greeting.
    EXPECT_FALSE(w.sellProduct(unknown).printed);
    EXPECT_EQ(customer->page(), TfrmCustomer::Page::Idle);

    // The copy keeps the typed weight of 0.5 kg, so the amount checked below is 0.5 × 12.8 = 6.40.
    SaleRequest apples = unknown;
    apples.proId = u"123"_s; // 苹果, 12.8 per kg
    const SaleResult result = w.sellProduct(apples);
    ASSERT_TRUE(result.printed) << result.message.toStdString();
    EXPECT_EQ(customer->page(), TfrmCustomer::Page::Sale);
    EXPECT_EQ(customer->saleName(), u"苹果"_s);
    EXPECT_EQ(customer->saleAmount(), u"6.40"_s);
    const auto* img = customer->findChild<QLabel*>(u"imgCustPicture"_s);
    ASSERT_NE(img, nullptr);
    EXPECT_FALSE(img->pixmap().isNull());
    // A red pixel at the centre proves the picture saved above was loaded, not just some non-null
    // placeholder.
    EXPECT_EQ(img->pixmap().toImage().pixelColor(img->pixmap().rect().center()), QColor(Qt::red));

    // The first wait ends the sale page. The second waits for the greeting, which comes only while
    // the pan stays empty, and the greeting then carries the settings file's CUSTOMER_TEXT.
    ASSERT_TRUE(testsupport::waitUntil([&] { return customer->page() != TfrmCustomer::Page::Sale; }, 3000));
    EXPECT_EQ(customer->page(), TfrmCustomer::Page::Figures);
    ASSERT_TRUE(testsupport::waitUntil([&] { return customer->page() == TfrmCustomer::Page::Idle; }, 3000));
    EXPECT_EQ(customer->idleText(), u"Lumora\n今日鲜鱼特价"_s);
    weightDisplay()->showReading({u"重量"_s, u"0.300"_s, Fixed::fromText(u"0.3"_s), true, true});
    EXPECT_EQ(customer->page(), TfrmCustomer::Page::Figures);
    // Here the wait is expected to fail: for 500 ms the 0.300 reading must keep the figures page
    // from returning to the greeting.
    EXPECT_FALSE(testsupport::waitUntil([&] { return customer->page() == TfrmCustomer::Page::Idle; }, 500))
        << "goods on the pan keep the figures";
}
