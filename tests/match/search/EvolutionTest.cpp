/*
 * Covers the parts of an evolutionary search that can be checked without a real cost function: the
 * spread of the starting population, the trial vectors bred from it, the choice of the best member
 * and the loop that shares work among threads. Coordinates live in the unit cube, and a list of
 * indices says which of them may move.
 */
#include "match/search/Evolution.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <system_error>

namespace sorvan::match
{
namespace
{
TEST(Population, StratifiedStartGivesEveryMemberItsOwnStratum)
{
    Population pop;
    pop.members.assign(20, std::vector<double>(12, 0.5));
    Random rng(1);
    const std::vector<int> dims{0, 2, 5};
    pop.spreadOut(dims, 7, rng);
    EXPECT_EQ(pop.members[0], std::vector<double>(12, 0.5));
    // Member 3, coordinate 2: stratum (2 x 7 + 3) mod 20 = 17.
    EXPECT_GE(pop.members[3][2], 0.85);
    // Strata are a twentieth wide, so 17 spans 0.85 to 0.90. The factor 2 is the coordinate's own
    // number; its place in dims, 1, would give stratum 10.
    EXPECT_LT(pop.members[3][2], 0.90);
    for (const int d : dims)
    {
        std::set<int> strata;
        for (int i = 1; i < 20; ++i)
            strata.insert(int(pop.members[std::size_t(i)][std::size_t(d)] * 20.0));
        // Nineteen moved members in nineteen different strata: no two share one.
        EXPECT_EQ(strata.size(), 19u) << d;
    }
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(pop.members[std::size_t(i)][1], 0.5) << "an unlisted coordinate moved";
}

TEST(Population, TrialsStayInsideTheCubeAndMoveOnlyListedCoordinates)
{
    Random rng(5);
    for (const double crossover : {0.85, 1.0})
    {
        Population pop;
        // The listed coordinates lie on the cube's faces or within 0.02 of them, where a step
        // outward soonest leaves it.
        pop.members = {{0.0, 0.4, 1.0}, {1.0, 0.4, 0.0}, {0.02, 0.4, 0.98}, {0.99, 0.4, 0.01}};
        pop.costs = {3.0, 1.0, 2.0, 4.0};
        for (int round = 0; round < 50; ++round)
            for (const auto& t : pop.trials({0, 2}, crossover, rng))
            {
                EXPECT_EQ(t[1], 0.4);
                for (const double v : t)
                {
                    EXPECT_GE(v, 0.0);
                    EXPECT_LE(v, 1.0);
                }
            }
    }
    Population tie;
    tie.costs = {2.0, 1.0, 1.0};
    EXPECT_EQ(tie.best(), 1);
}

TEST(ParallelFor, EveryIndexRunsOnceWhateverThreadsStart)
{
    const struct
    {
        int n, participants, startable;
    } cases[] = {{20, 7, 6}, {12, 16, 11}, {20, 1, 0}, {20, 8, 2}, {20, 8, 0}, {0, 4, 0}};
    for (const auto& c : cases)
    {
        std::atomic<int> started{0};
        const ThreadStarter start = [&](std::function<void()> f) {
            // A system that refuses threads beyond a limit, as when it runs out of them.
            if (started.load() >= c.startable)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return std::thread(std::move(f));
        };
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.n));
        parallelFor(
            c.n, c.participants, [&](int i) { ++runs[std::size_t(i)]; }, start);
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(runs[std::size_t(i)].load(), 1) << c.n << " over " << c.participants << ", index " << i;
        // The caller is itself a participant, hence the minus one: 12 indices for 16 participants
        // need 11 threads. With 8 participants and 2 startable, the third start throws and the
        // rest of the work must still get done.
        EXPECT_EQ(started.load(), std::min(c.startable, std::max(0, std::min(c.n, c.participants) - 1)));
    }
}
} // namespace
} // namespace sorvan::match
