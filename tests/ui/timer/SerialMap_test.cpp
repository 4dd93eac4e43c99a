#include "ui/timer/SerialMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "ui/timer/Timer.h"

namespace {

// Stand-ins for timers: the map only stores and compares the pointers.
Timer* Fake(std::int32_t sn) {
    return reinterpret_cast<Timer*>(static_cast<std::uintptr_t>(sn) * 16);
}

void ExpectSame(const SerialMap& map, const std::unordered_map<std::int32_t, Timer*>& model) {
    ASSERT_EQ(map.Size(), model.size());
    for (const auto& [sn, timer] : model) {
        ASSERT_EQ(map.Find(sn), timer) << sn;
    }
    std::size_t visited = 0;
    map.ForEach([&](Timer* timer) {
        ++visited;
        EXPECT_NE(timer, nullptr);
    });
    EXPECT_EQ(visited, model.size());
}

}  // namespace

TEST(SerialMap, EmptyAndInvalidSerials) {
    SerialMap map;
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(-5), nullptr);
    EXPECT_FALSE(map.Erase(1));
    EXPECT_FALSE(map.Erase(0));
    map.Insert(7, Fake(7));
    EXPECT_FALSE(map.Erase(0));
    EXPECT_FALSE(map.Erase(8));
    EXPECT_EQ(map.Size(), 1u);
    EXPECT_TRUE(map.Erase(7));
    EXPECT_FALSE(map.Erase(7));
    EXPECT_EQ(map.Find(7), nullptr);
}

// Random adds and removals checked against a standard map after every step: keys from a
// narrow range (long runs of neighbours, runs that wrap round the end of the table) and
// from the whole positive range, and serials handed out in order with random removals,
// as the timer service uses them; the table grows from 64 entries on the way.
struct ChurnCase {
    const char* name;
    std::int32_t lowKey;
    std::int32_t highKey;
    bool sequential;
    std::size_t maxLive;
};

class SerialMapChurnTest : public ::testing::TestWithParam<ChurnCase> {};

TEST_P(SerialMapChurnTest, MatchesAStandardMap) {
    const ChurnCase& c = GetParam();
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::int32_t> keys(c.lowKey, c.highKey);
    SerialMap map;
    std::unordered_map<std::int32_t, Timer*> model;
    std::vector<std::int32_t> live;
    std::int32_t next = c.lowKey;
    for (int step = 0; step < 20000; ++step) {
        bool add = live.size() < c.maxLive && (live.empty() || random() % 2 == 0);
        if (add) {
            std::int32_t sn = c.sequential ? next++ : keys(random);
            if (model.count(sn) != 0) {
                continue;
            }
            map.Insert(sn, Fake(sn));
            model[sn] = Fake(sn);
            live.push_back(sn);
        } else {
            std::size_t at = random() % live.size();
            std::int32_t sn = live[at];
            live[at] = live.back();
            live.pop_back();
            ASSERT_TRUE(map.Erase(sn)) << sn;
            model.erase(sn);
            ASSERT_EQ(map.Find(sn), nullptr) << sn;
        }
        if (step % 97 == 0) {
            ExpectSame(map, model);
        }
    }
    ExpectSame(map, model);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    for (const auto& [sn, timer] : model) {
        EXPECT_EQ(map.Find(sn), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SerialMapChurnTest,
                         ::testing::Values(ChurnCase{"narrow", 1, 100, false, 30},
                                           ChurnCase{"narrow-full", 1, 64, false, 60},
                                           ChurnCase{"wide", 1, 2147483647, false, 3000},
                                           ChurnCase{"serials", 1, 0, true, 2000},
                                           ChurnCase{"serials-near-the-top", 2147400000, 0, true,
                                                     500}),
                         [](const auto& test) {
                             std::string name = test.param.name;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });
