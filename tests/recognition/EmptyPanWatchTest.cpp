#include "recognition/EmptyPanWatch.h"

#include <gtest/gtest.h>

using Reading = EmptyPanWatch::Reading;

namespace {

struct Look {
    Reading reading;
    qint64 atMs;
    bool tell;
};

struct WatchCase {
    const char* name;
    std::vector<Look> looks;
};

class EmptyPanWatchCases : public ::testing::TestWithParam<WatchCase> {};

} // namespace

TEST_P(EmptyPanWatchCases, TellsOncePerEmptySpellAfterTwoSettledSeconds) {
    EmptyPanWatch watch;
    for (std::size_t i = 0; i < GetParam().looks.size(); ++i) {
        const Look& l = GetParam().looks[i];
        EXPECT_EQ(watch.take(l.reading, l.atMs), l.tell) << "look " << i << " at " << l.atMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spells, EmptyPanWatchCases,
    ::testing::Values(
        // A station started with an empty pan tells the service at once after two seconds, then
        // not again however long the pan stays empty.
        WatchCase{"startedEmpty",
                  {{Reading::SettledLight, 0, false},
                   {Reading::SettledLight, 1999, false},
                   {Reading::SettledLight, 2000, true},
                   {Reading::SettledLight, 2250, false},
                   {Reading::SettledLight, 60000, false}}},
        // Goods on and off: every empty spell is told once.
        WatchCase{"goodsOnAndOff",
                  {{Reading::SettledLight, 0, false},
                   {Reading::SettledLight, 2000, true},
                   {Reading::Heavy, 3000, false},
                   {Reading::SettledLight, 4000, false},
                   {Reading::SettledLight, 6000, true},
                   {Reading::SettledLight, 9000, false}}},
        // A reading not settled, or none, starts the two seconds again; it does not end the spell.
        WatchCase{"breaksRestartTheCount",
                  {{Reading::SettledLight, 0, false},
                   {Reading::Unsettled, 1500, false},
                   {Reading::SettledLight, 1750, false},
                   {Reading::SettledLight, 3500, false},
                   {Reading::None, 3600, false},
                   {Reading::SettledLight, 4000, false},
                   {Reading::SettledLight, 6000, true},
                   {Reading::Unsettled, 6100, false},
                   {Reading::SettledLight, 6200, false},
                   {Reading::SettledLight, 9000, false}}},
        // Goods on the pan all along: never.
        WatchCase{"goodsOnly", {{Reading::Heavy, 0, false}, {Reading::Heavy, 5000, false}}}),
    [](const auto& row) { return std::string(row.param.name); });
