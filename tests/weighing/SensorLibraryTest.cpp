/*
 * Checks that the sensor library loads into the station, that its weight callbacks reach the
 * weight display on the UI thread, and that the station keeps running when the library is missing
 * or incomplete. The fixture copies a built library into the temporary station's dll folder. Each
 * test then loads it, sets SALE_NAME and SALE_PORT, and calls openConfiguredScale, sensorTare and
 * closeConfiguredScale in that order. Readings are fed by appending lines to readings.txt, whose
 * path is given as the port.
 */
#include "weighing/SensorLibrary.h"
#include "WeighingTestSupport.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "support/TestSupport.h"
#include "weighing/SaleComm.h"

#include <QDir>
#include <QFile>
#include <QLibrary>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

class SensorLibrary : public ::testing::Test {
protected:
    // gtest runs TearDown even after a failed ASSERT, so the scale is always closed and the
    // library unloaded before the next test, with the close coming while the library is still
    // loaded.
    void TearDown() override {
        closeConfiguredScale();
        unloadSensorLibrary();
    }
    // Lays the given library out where the station looks for it.
    bool install(const char* builtLibrary) {
        // QFile::copy does not overwrite an existing file, so a second install over the same path
        // fails unless the old copy is removed first.
        QDir().mkpath(station.kavrix() + u"dll"_s);
        return QFile::copy(QString::fromUtf8(builtLibrary), sensorLibraryPath());
    }
    void appendReading(const QByteArray& line) {
        // Append mode keeps the earlier lines, so each call adds one reading after those already
        // in the file.
        QFile f(readings());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(line);
    }
    QString readings() const { return station.root() + u"readings.txt"_s; }

    // Each test gets its own station root; readings.txt sits at that root and its path doubles as
    // the SALE_PORT value.
    testsupport::TempStation station;
};

} // namespace

TEST_F(SensorLibrary, ReadingsFromTheLibrarysThreadReachTheScreenOnTheUiThread) {
    ASSERT_TRUE(install(TK_SENSORDLL));
    ASSERT_TRUE(loadSensorLibrary());
    FakeWeightDisplay display;
    appendReading("S 1.250\n");
    setSetting(u"SALE_NAME"_s, u"顶尖计价秤"_s);
    setSetting(u"SALE_PORT"_s, readings());

    EXPECT_EQ(openConfiguredScale(), QString());
    // The reading arrives from the library's own thread, so the check polls for up to 3000 ms
    // instead of testing at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.text == u"1.250"_s; }, 3000));
    EXPECT_EQ(display.title, u"重量"_s);

    appendReading("F\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.title == u"错误"_s; }, 3000));
    // The "F" line changes the title and drops the text back to 0.000.
    EXPECT_EQ(display.text, u"0.000"_s);

    // The zero key reaches the library: the 1.250 on the pan becomes the tare.
    sensorTare();
    setSetting(u"KG_TO_G"_s, u"Y"_s);
    appendReading("U 1.500\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.title == u"不稳"_s; }, 3000));
    // The 1.500 reading minus the 1.250 taken as tare gives 0.500.
    EXPECT_EQ(display.text, u"0.500"_s);
    // This stays false only if every showReading call so far ran on the application's thread.
    EXPECT_FALSE(display.offUiThread);

    // After the close handler the library sends nothing more.
    closeConfiguredScale();
    // The first settle lets readings queued before the close arrive, so seen counts them; any text
    // after the new line would then show as a larger count.
    settle(50);
    const qsizetype seen = display.texts.size();
    appendReading("S 2.000\n");
    settle(150);
    EXPECT_EQ(display.texts.size(), seen);
}

TEST_F(SensorLibrary, CallbackOnAForeignThreadWaitsForTheSalesScreen) {
    // No FakeWeightDisplay is registered yet, so the callback has nowhere to show its reading and
    // must simply return.
    std::thread([] { pSensorWeight("S", "0", ".375", 0, 0); }).join();
    settle(20); // no sales screen: nothing to update, nothing to crash

    FakeWeightDisplay display;
    std::thread([] { pSensorWeight("S", "0", ".375", 0, 0); }).join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.text == u"0.375"_s; }, 3000));
    // Exactly one text shows that the earlier call, made with no display, left nothing queued that
    // arrives now.
    EXPECT_EQ(display.texts.size(), 1);
    EXPECT_FALSE(display.offUiThread);
}

TEST_F(SensorLibrary, UnusableLibraryLeavesTheStationRunning) {
    struct Case {
        const char* name;
        const char* library; // null: no library installed
    };
    const Case cases[] = {{"missing", nullptr}, {"without __udeTare", TK_SENSORDLL_NOTARE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing first clears the previous case's copy, since install cannot overwrite it.
        QFile::remove(sensorLibraryPath());
        if (c.library) {
            ASSERT_TRUE(install(c.library));
        }
        EXPECT_FALSE(loadSensorLibrary());
        EXPECT_FALSE(sensorLibraryLoaded());

        setSetting(u"SALE_NAME"_s, u"顶尖计价秤"_s);
        setSetting(u"SALE_PORT"_s, u"COM1"_s);
        // The failure text embeds the configured port, COM1 here.
        EXPECT_EQ(openConfiguredScale(), u"打开顶尖计价秤端口：COM1失败"_s);
        EXPECT_NO_FATAL_FAILURE(sensorTare());
        closeConfiguredScale();
    }
}

TEST_F(SensorLibrary, LibraryThatCannotOpenItsPortGivesTheToast) {
    ASSERT_TRUE(install(TK_SENSORDLL));
    ASSERT_TRUE(loadSensorLibrary());
    setSetting(u"SALE_NAME"_s, u"顶尖计价秤"_s);
    setSetting(u"SALE_PORT"_s, u"/dev/no-such-port"_s);
    EXPECT_EQ(openConfiguredScale(), u"打开顶尖计价秤端口：/dev/no-such-port失败"_s);

    // An empty port opens nothing and says nothing.
    setSetting(u"SALE_PORT"_s, QString());
    // An empty port makes openConfiguredScale return empty text, the same as on success.
    EXPECT_EQ(openConfiguredScale(), QString());
}

TEST_F(SensorLibrary, LibraryIsCalledAsTheModelAsks) {
    ASSERT_TRUE(install(TK_SENSORDLL_RECORDING));
    ASSERT_TRUE(loadSensorLibrary());
    // Opening the same path yields the copy already loaded in the process, so tkRecordedCalls
    // returns the log written by the station's calls.
    QLibrary watch(sensorLibraryPath()); // the same loaded copy the station uses
    ASSERT_TRUE(watch.load());
    const auto recorded = reinterpret_cast<const char* (*)()>(watch.resolve("tkRecordedCalls"));
    const auto clear = reinterpret_cast<void (*)()>(watch.resolve("tkClearCalls"));
    // resolve returns null for a missing symbol, and the test needs both functions.
    ASSERT_TRUE(recorded && clear);

    struct Case {
        QString model, port;
        const char* calls;
    };
    const Case cases[] = {
        // The zero key reaches the library whatever the model; open and close only for its own.
        {u"大华计价秤"_s, QString(), "Tare;"},
        {u"没有计价秤"_s, QString(), "Tare;"},
        {u"顶尖计价秤"_s, u"COM3"_s, "Config 5 2000 1 0 aux 0 0 weight 0;Open COM3 9600;Tare;Close;"},
        {u"顶尖计价秤"_s, QString(), "Tare;Close;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.model + u' ' + c.port).toStdString());
        setSetting(u"SALE_NAME"_s, c.model);
        setSetting(u"SALE_PORT"_s, c.port);
        // Clearing before each case leaves only that case's calls in the log, e.g. "Tare;" alone
        // for a model other than 顶尖计价秤.
        clear();
        EXPECT_EQ(openConfiguredScale(), QString());
        sensorTare();
        closeConfiguredScale();
        EXPECT_STREQ(recorded(), c.calls);
    }
}
