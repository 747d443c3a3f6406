/*
 * Drives the sales-scale input from end to end and checks each result on a FakeWeightDisplay.
 * Chunks are handed to saleReceivedata directly, from another thread, and through a
 * pseudo-terminal opened as the configured port. The fixture's TempStation gives every test fresh
 * settings. TearDown closes any port and clears SaleDataReceiver, so the next test starts with
 * neither.
 */
#include "WeighingTestSupport.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "support/TestSupport.h"
#include "weighing/SaleComm.h"

#include <gtest/gtest.h>

#include <thread>

#include <termios.h>

using namespace Qt::StringLiterals;

namespace {

class SalePort : public ::testing::Test {
protected:
    void TearDown() override {
        closeConfiguredScale();
        SaleDataReceiver = nullptr;
    }
    testsupport::TempStation station;
};

} // namespace

TEST_F(SalePort, ChunkWaitsForTheSalesScreenAndFollowsTheSettings) {
    setSetting(u"SALE_NAME"_s, u"贤宝一体称"_s);
    saleReceivedata("S  01.250kg\r\n"); // no sales screen yet: dropped

    FakeWeightDisplay display;
    // Even after settle(20) the display holds nothing, so the chunk sent before the display
    // existed was dropped, not kept for later.
    settle(20);
    EXPECT_TRUE(display.texts.isEmpty());

    saleReceivedata("S  01.250kg\r\n");
    EXPECT_EQ(display.title, u"重量"_s);
    EXPECT_EQ(display.text, u"1.250"_s);
    EXPECT_EQ(display.last.kg, Fixed::fromText(u"1.25"));
    EXPECT_TRUE(display.last.settled);
    EXPECT_TRUE(display.last.valid);

    setSetting(u"KG_TO_G"_s, u"y"_s); // read for every chunk
    saleReceivedata("U  01.250kg\r\n");
    EXPECT_EQ(display.title, u"不稳"_s);
    // KG_TO_G doubles only the shown number, so 1.250 kg reads 2.500.
    EXPECT_EQ(display.text, u"2.500"_s);
    EXPECT_EQ(display.last.kg, Fixed::fromText(u"1.25")); // the mass stays in kilograms
    EXPECT_FALSE(display.last.settled);

    setSetting(u"SALE_NAME"_s, u"没有计价秤"_s);
    // With the no-scale setting the chunk is ignored and the text stays 2.500, so the model is
    // also read for every chunk.
    saleReceivedata("S  03.000kg\r\n");
    EXPECT_EQ(display.text, u"2.500"_s);
    EXPECT_FALSE(display.offUiThread);
}

TEST_F(SalePort, ChunkHandedOverOnAnotherThreadIsShownOnTheUiThread) {
    setSetting(u"SALE_NAME"_s, u"大华计价秤"_s);
    FakeWeightDisplay display;
    // The thread is joined before waiting, so the chunk has already been handed over. waitUntil
    // spins the event loop so that the delivery can reach the UI thread. The four digits 0375 read
    // as 0.375.
    std::thread([] { saleReceivedata("  0375\r\n"); }).join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.text == u"0.375"_s; }, 3000));
    EXPECT_FALSE(display.offUiThread);
}

TEST_F(SalePort, ConfiguredSerialScaleReachesTheWeightDisplay) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    setSetting(u"SALE_NAME"_s, u"银享一体秤"_s);
    setSetting(u"SALE_PORT"_s, pty.slavePath());
    FakeWeightDisplay display;

    EXPECT_EQ(openConfiguredScale(), QString());
    ASSERT_NE(SaleComm, nullptr);
    ASSERT_NE(SaleComm->Handle(), -1);

    // The scale's line: 9600 8N1, raw, no software flow control (an XOFF byte in a frame
    // must not stop anything), 20 ms framing.
    termios t{};
    ASSERT_EQ(tcgetattr(SaleComm->Handle(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(SaleComm->ReadIntervalTimeout(), 20u);

    pty.write("u0.500\r\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.text == u"0.500"_s; }, 3000));
    EXPECT_EQ(display.title, u"不稳"_s);
    // With IXON cleared, the XOFF byte reaches the parser instead of pausing the line. The garbled
    // frame still updates the display, reading 0.000.
    pty.write("S\x13"
              "01.250\r\n"); // garbled: XOFF where a digit belongs
    // Waiting for a second recorded text shows that the garbled frame produced exactly one more
    // update rather than being dropped.
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.texts.size() == 2; }, 3000));
    EXPECT_EQ(display.title, u"重量"_s);
    EXPECT_EQ(display.text, u"0.000"_s);
    EXPECT_FALSE(display.offUiThread);

    closeConfiguredScale();
    EXPECT_EQ(SaleComm, nullptr);
}

TEST_F(SalePort, OpeningTheConfiguredScale) {
    struct Case {
        QString model, port, toast;
        bool portCreated;
    };
    // A port that cannot be opened still leaves a SaleComm with handle -1 and a toast naming the
    // port. An empty port, the no-scale name or an empty name creates none and gives no toast.
    const Case cases[] = {
        {u"贤宝一体称"_s, u"/dev/no-such-port"_s, u"打开计价秤端口 /dev/no-such-port 失败"_s, true},
        {u"大华计价秤"_s, u"COM99"_s, u"打开计价秤端口 COM99 失败"_s, true},
        {u"大华计价秤"_s, QString(), QString(), false},
        {u"没有计价秤"_s, u"COM1"_s, QString(), false},
        {QString(), u"COM1"_s, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.model + u' ' + c.port).toStdString());
        setSetting(u"SALE_NAME"_s, c.model);
        setSetting(u"SALE_PORT"_s, c.port);
        EXPECT_EQ(openConfiguredScale(), c.toast);
        EXPECT_EQ(SaleComm != nullptr, c.portCreated);
        if (SaleComm) {
            EXPECT_EQ(SaleComm->Handle(), -1) << "the failed port stays closed";
        }
        // Closed on every pass, so each case starts without a port.
        closeConfiguredScale();
    }
}
