/*
 * Starts the external scale simulator once per model, each run in its own temporary station, and
 * reads the port path it prints as its first output line. That path becomes SALE_PORT before
 * openConfiguredScale, so the station's own port and parsing rules handle the frames. Each case
 * waits for the idle 0.000 reading, writes one input line to the simulator, and checks the weight
 * and title that reach the FakeWeightDisplay.
 */
#include "WeighingTestSupport.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "support/TestSupport.h"
#include "weighing/SaleComm.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The scale simulator's frames, read by the station's own port and rules, for each model.
TEST(ScaleSimulator, FramesOfEveryModelReachTheWeightDisplay) {
    struct Case {
        QString option, model, input, title, weight;
    };
    const Case cases[] = {
        {u"dahua"_s, u"大华计价秤"_s, u"0.375\n"_s, u"重量"_s, u"0.375"_s},
        {u"xianbao"_s, u"贤宝一体称"_s, u"U 1.25\n"_s, u"不稳"_s, u"1.250"_s},
        {u"yinxiang"_s, u"银享一体秤"_s, u"12.5\n"_s, u"重量"_s, u"12.500"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.toStdString());
        testsupport::TempStation station;
        QProcess sim;
        sim.start(QString::fromUtf8(TK_SCALE_SIM), {u"--model"_s, c.option, u"--period"_s, u"50"_s});
        ASSERT_TRUE(sim.waitForStarted());
        // The simulator's first line on stdout is its port path, so the test waits until a whole
        // line can be read.
        ASSERT_TRUE(testsupport::waitUntil([&] { return sim.canReadLine(); }, 3000));
        const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();

        FakeWeightDisplay display;
        setSetting(u"SALE_NAME"_s, c.model);
        setSetting(u"SALE_PORT"_s, path);
        openConfiguredScale();
        ASSERT_TRUE(SaleComm && SaleComm->Handle() >= 0) << path.toStdString();
        // Before any input, the simulator's frames must show 0.000 with this title.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return display.text == u"0.000"_s && display.title == u"重量"_s; }, 3000));

        sim.write(c.input.toUtf8());
        // Weights reach the display with three decimals, so the input 12.5 shows as 12.500.
        EXPECT_TRUE(testsupport::waitUntil([&] { return display.text == c.weight; }, 3000));
        EXPECT_EQ(display.title, c.title);

        closeConfiguredScale();
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(3000));
    }
}
