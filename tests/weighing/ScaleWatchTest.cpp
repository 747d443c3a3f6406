#include "weighing/ScaleWatch.h"
#include "WeighingTestSupport.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "support/TestSupport.h"
#include "weighing/SaleComm.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using V = WeightGuard::Verdict;

struct Reading {
    const char16_t* kg;
    bool stableWord;
    qint64 atMs;
};

struct GuardCase {
    const char* name;
    bool stateWord; // the model's frame says whether it is settled
    std::vector<Reading> readings;
    qint64 askAtMs;
    V expected;
};

} // namespace

TEST(WeightGuard, PrintsOnlyFreshSettledAndHeavyEnoughReadings) {
    const GuardCase cases[] = {
        {"NothingHeard", true, {}, 0, V::NoData},
        {"StateWordStable", true, {{u"0.500", true, 0}}, 100, V::Ok},
        {"StateWordUnstable", true, {{u"0.500", false, 0}}, 100, V::Unstable},
        {"StaleAfterOneSecond", true, {{u"0.500", true, 0}}, 1000, V::NoData},
        {"JustFresh", true, {{u"0.500", true, 0}}, 999, V::Ok},
        {"BelowMinimum", true, {{u"0.019", true, 0}}, 10, V::TooLight},
        {"AtMinimum", true, {{u"0.020", true, 0}}, 10, V::Ok},
        {"Zero", true, {{u"0.000", true, 0}}, 10, V::TooLight},
        {"Negative", true, {{u"-0.250", true, 0}}, 10, V::TooLight},
        // Models without a state word: three equal readings over at least 300 ms.
        {"OneReadingIsNotSettled", false, {{u"0.500", true, 0}}, 10, V::Unstable},
        {"ThreeEqualOver300ms",
         false,
         {{u"0.500", true, 0}, {u"0.500", true, 150}, {u"0.500", true, 300}},
         310,
         V::Ok},
        {"ThreeEqualTooQuickly",
         false,
         {{u"0.500", true, 0}, {u"0.500", true, 100}, {u"0.500", true, 200}},
         210,
         V::Unstable},
        {"TwoEqualOverLongTime", false, {{u"0.500", true, 0}, {u"0.500", true, 900}}, 910, V::Unstable},
        {"ChangeRestartsTheRun",
         false,
         {{u"0.500", true, 0}, {u"0.500", true, 200}, {u"0.505", true, 400}, {u"0.505", true, 500}},
         510,
         V::Unstable},
        {"SettledThenStale",
         false,
         {{u"0.500", true, 0}, {u"0.500", true, 150}, {u"0.500", true, 300}},
         1300,
         V::NoData},
        // A sensor that says "不稳" is never settled, however steady its numbers.
        {"EqualButSaysUnstable",
         false,
         {{u"0.500", false, 0}, {u"0.500", false, 150}, {u"0.500", false, 300}},
         310,
         V::Unstable},
        {"SettledEmptyPanIsTooLight",
         false,
         {{u"0", true, 0}, {u"0", true, 200}, {u"0", true, 400}},
         410,
         V::TooLight},
        {"ClockBeforeTheReading", true, {{u"0.500", true, 500}}, 100, V::NoData},
        // Past the scale's range (30 kg by default), settled or not.
        {"Overload", true, {{u"150.000", true, 0}}, 10, V::Overload},
        {"OverloadUnsettled", true, {{u"30.001", false, 0}}, 10, V::Overload},
        {"FullRange", true, {{u"30.000", true, 0}}, 10, V::Ok},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        WeightGuard g;
        WeightGuard::Rules rules;
        rules.stateWord = c.stateWord;
        g.setRules(rules);
        for (const Reading& r : c.readings)
            g.take(Fixed::fromText(QStringView(r.kg)), r.stableWord, r.atMs);
        EXPECT_EQ(g.check(c.askAtMs), c.expected);
    }
    EXPECT_EQ(WeightGuard::message(V::NoData), u"计价秤无数据，未打印"_s);
    EXPECT_EQ(WeightGuard::message(V::Unstable), u"重量不稳定，未打印"_s);
    EXPECT_EQ(WeightGuard::message(V::TooLight), u"重量过轻，未打印"_s);
    EXPECT_EQ(WeightGuard::message(V::Overload), u"超出称量范围，未打印"_s);
    EXPECT_TRUE(WeightGuard::message(V::Ok).isEmpty());
}

// One label per weighing: the same goods settled again are refused; goods taken off, or a weight
// changed by more than the minimum, make a new weighing.
TEST(WeightGuard, OneLabelPerWeighing) {
    WeightGuard g;
    WeightGuard::Rules rules;
    rules.stateWord = true;
    g.setRules(rules);
    qint64 t = 0;
    auto settle = [&](const char16_t* kg) { g.take(Fixed::fromText(QStringView(kg)), true, t += 100); };
    settle(u"0.500");
    ASSERT_EQ(g.check(t), V::Ok);
    g.markLabelled();
    EXPECT_EQ(g.check(t), V::Labelled);
    settle(u"0.505"); // a finger on the pan's edge
    EXPECT_EQ(g.check(t), V::Labelled);
    settle(u"0.520"); // exactly the minimum more: still this weighing
    EXPECT_EQ(g.check(t), V::Labelled);
    settle(u"0.521"); // more added
    EXPECT_EQ(g.check(t), V::Ok);
    g.markLabelled();
    settle(u"0.010"); // taken off (below the minimum) and put back
    settle(u"0.521");
    EXPECT_EQ(g.check(t), V::Ok);
    EXPECT_EQ(WeightGuard::message(V::Labelled), u"这次称重已打印，请重新放置或在记录中重打"_s);
}

TEST(WeightGuard, SettingsChangeFreshnessAndMinimum) {
    testsupport::TempStation station;
    setSetting(u"SALE_NAME"_s, u"银享一体秤"_s);
    setSetting(u"WEIGHT_FRESH_MS"_s, u"3000"_s);
    setSetting(u"MIN_WEIGHT"_s, u"0.1"_s);
    ScaleWatch* w = ScaleWatch::instance();
    qint64 now = 0;
    w->setClock([&] { return now; });
    w->applySettings();
    w->take({u"重量"_s, u"0.050"_s, Fixed::fromText(u"0.05")}, true);
    now = 2500;
    EXPECT_EQ(w->check(), V::TooLight); // still fresh at 2.5 s, but under 100 g
    w->take({u"重量"_s, u"0.150"_s, Fixed::fromText(u"0.15")}, true);
    EXPECT_EQ(w->check(), V::Ok);
    now = 5500;
    EXPECT_EQ(w->check(), V::NoData);
    // Rubbish in the settings falls back to the defaults.
    // MAX_WEIGHT is the scale's range: beyond it the screen reads "超载", not a number.
    setSetting(u"MAX_WEIGHT"_s, u"15"_s);
    w->applySettings();
    const WeightReading shown = w->take({u"重量"_s, u"15.500"_s, Fixed::fromText(u"15.5")}, true);
    EXPECT_EQ(shown.weight, u"超载"_s);
    EXPECT_EQ(shown.title, u"超载"_s);
    EXPECT_FALSE(shown.valid); // nothing to count with
    EXPECT_EQ(shown.shownKg(), Fixed());
    EXPECT_EQ(w->check(), V::Overload);
    EXPECT_EQ(w->take({u"重量"_s, u"14.500"_s, Fixed::fromText(u"14.5")}, true).weight, u"14.500"_s);
    setSetting(u"WEIGHT_FRESH_MS"_s, u"abc"_s);
    setSetting(u"MIN_WEIGHT"_s, u"-1"_s);
    setSetting(u"MAX_WEIGHT"_s, u"abc"_s);
    w->applySettings();
    EXPECT_EQ(w->guard().rules().freshMs, 1000);
    EXPECT_EQ(w->guard().rules().minKg, Fixed::fromText(u"0.02"));
    EXPECT_EQ(w->guard().rules().maxKg, Fixed::fromInt(30));
    w->setClock({});
    w->guard().reset();
}

// The scale's cable pulled and plugged back: the port is a pseudo-terminal reached through a
// fixed path, closed, then made again behind the same path.
TEST(ScaleWatchLine, LostScaleShowsDashesOnceAndComesBackByItself) {
    testsupport::TempStation station;
    FakeWeightDisplay display;
    // What the station tells the clerk about the line.
    QStringList told;
    QObject receiver;
    QObject::connect(ScaleWatch::instance(), &ScaleWatch::connectionChanged, &receiver,
                     [&](bool connected) { told << ScaleWatch::message(connected); });
    const QString link = station.root() + u"scale-port"_s;
    auto plug = [&](const Pty& pty) {
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    };

    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(first->ok());
    plug(*first);
    setSetting(u"SALE_NAME"_s, u"大华计价秤"_s);
    setSetting(u"SALE_PORT"_s, link);
    openConfiguredScale();
    ASSERT_NE(SaleComm, nullptr);
    ScaleWatch* watch = ScaleWatch::instance();
    ASSERT_TRUE(watch->watching());

    first->write("0500\r\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.text == u"0.500"_s; }, 3000));
    EXPECT_TRUE(watch->connected());

    // Pulled: nothing more arrives.
    first.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.text == u"----"_s; }, 4000));
    EXPECT_EQ(display.title, u"未连接"_s);
    EXPECT_FALSE(display.last.valid);
    EXPECT_EQ(display.last.shownKg(), Fixed());
    EXPECT_FALSE(watch->connected());
    EXPECT_EQ(watch->check(), V::NoData);
    settle(2 * ScaleWatch::kReopenEveryMs + 200); // it keeps trying, and says it only once
    EXPECT_EQ(told.count(u"计价秤未连接"_s), 1);
    const int triesWhileAway = watch->reopenCount();
    EXPECT_GE(triesWhileAway, 2);

    // Plugged back at the same path.
    Pty second;
    ASSERT_TRUE(second.ok());
    plug(second);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            second.write("0750\r\n");
            settle(50);
            return display.text == u"0.750"_s;
        },
        5000));
    EXPECT_EQ(display.title, u"重量"_s);
    EXPECT_TRUE(watch->connected());
    EXPECT_EQ(told.count(u"计价秤已连接"_s), 1);
    EXPECT_EQ(told.count(u"计价秤未连接"_s), 1);

    closeConfiguredScale();
    EXPECT_FALSE(watch->watching());
    QFile::remove(link);
}

// 去皮: the container's weight comes off every reading after, the guard judges the net weight,
// the scale's range stays the gross weight's, and an empty pan clears the tare (by the key, or by
// itself with TARE_CLEAR_AUTO).
TEST(ScaleWatchTare, ContainerComesOffUntilThePanIsEmptied) {
    testsupport::TempStation station;
    setSetting(u"SALE_NAME"_s, u"银享一体秤"_s); // a state word: one reading settles
    setSetting(u"MAX_WEIGHT"_s, u"15"_s);
    ScaleWatch* w = ScaleWatch::instance();
    qint64 now = 0;
    w->setClock([&] { return now; });
    w->applySettings();
    w->guard().reset();
    w->clearTare();
    const auto take = [&](const char16_t* kg, const char16_t* title = u"重量") {
        now += 100;
        const Fixed mass = Fixed::fromText(QStringView(kg));
        return w->take({QString::fromUtf16(title), mass.format(u"0.000"), mass}, true);
    };

    take(u"0.300", u"不稳");
    EXPECT_EQ(w->takeTare(), u"重量不稳定，不能去皮"_s);
    EXPECT_EQ(w->tareKg(), Fixed());
    take(u"0.300"); // a bowl, settled
    EXPECT_EQ(w->takeTare(), QString());
    EXPECT_EQ(w->tareKg(), Fixed::fromText(u"0.3"));
    WeightReading shown = take(u"0.300");
    EXPECT_EQ(shown.weight, u"0.000"_s);
    EXPECT_EQ(shown.title, u"净重"_s);
    EXPECT_EQ(shown.tareKg, Fixed::fromText(u"0.3"));
    EXPECT_EQ(w->check(), V::TooLight); // the bowl alone is nothing to sell

    shown = take(u"0.675"); // goods in the bowl
    EXPECT_EQ(shown.weight, u"0.375"_s);
    EXPECT_EQ(shown.kg, Fixed::fromText(u"0.375"));
    EXPECT_TRUE(shown.settled);
    EXPECT_EQ(w->check(), V::Ok);
    EXPECT_EQ(w->guard().kg(), Fixed::fromText(u"0.375"));
    EXPECT_EQ(take(u"0.675", u"不稳").title, u"不稳"_s); // only a settled reading says 净重
    // The range is the scale's: 14.9 kg net on a 0.3 kg bowl is past 15 kg.
    EXPECT_EQ(take(u"15.200").weight, u"超载"_s);
    EXPECT_EQ(w->check(), V::Overload);
    EXPECT_EQ(w->takeTare(), u"超出称量范围，不能去皮"_s);

    // In 市斤 the net weight is shown in 斤 too.
    setSetting(u"KG_TO_G"_s, u"Y"_s);
    EXPECT_EQ(take(u"0.800").weight, u"1.000"_s);
    setSetting(u"KG_TO_G"_s, u"N"_s);

    // Emptied without TARE_CLEAR_AUTO: the tare stays and the scale reads below zero.
    shown = take(u"0.000");
    EXPECT_EQ(shown.weight, u"-0.300"_s);
    EXPECT_EQ(w->check(), V::TooLight);
    EXPECT_EQ(w->takeTare(), QString()); // the key on an empty pan clears it
    EXPECT_EQ(w->tareKg(), Fixed());
    EXPECT_EQ(take(u"0.000").weight, u"0.000"_s);

    // With TARE_CLEAR_AUTO the tare goes with the emptied pan by itself.
    setSetting(u"TARE_CLEAR_AUTO"_s, u"Y"_s);
    take(u"0.250");
    ASSERT_EQ(w->takeTare(), QString());
    EXPECT_EQ(take(u"0.700").weight, u"0.450"_s);
    EXPECT_EQ(take(u"0.010").weight, u"0.010"_s);
    EXPECT_EQ(w->tareKg(), Fixed());

    // A second tap takes everything on the pan as the tare (a tray on the bowl).
    setSetting(u"TARE_CLEAR_AUTO"_s, u"N"_s);
    take(u"0.200");
    ASSERT_EQ(w->takeTare(), QString());
    take(u"0.350");
    ASSERT_EQ(w->takeTare(), QString());
    EXPECT_EQ(w->tareKg(), Fixed::fromText(u"0.35"));
    w->clearTare();
    w->setClock({});
    w->guard().reset();
}
