/*
 * Supplies differential evolution over a population in the unit cube, and a loop that shares work
 * among threads. A caller spreads the members, fills in their costs, then asks trials for a new
 * generation, which relies on those costs to find the best member. trials leaves the population
 * unchanged, so its candidates can be evaluated in any order.
 */
#include "match/search/Evolution.h"

#include "match/search/Random.h"

#include <atomic>
#include <system_error>

namespace sorvan::match
{
double Random::next()
{
    return uniform(engine);
}

int Random::index(int n)
{
    return drawIndex(engine, n);
}

void Population::spreadOut(const std::vector<int>& dims, int shift, Random& rng)
{
    const int n = int(members.size());
    if (n < 2 || dims.empty())
        return;
    for (int i = 1; i < n; ++i)
        for (const int d : dims)
        {
            const double u = rng.next();
            // For fixed d the strata differ from member to member: with n = 8, d = 2, shift = 3
            // and i = 5, (6 + 5) % 8 = 3 gives a value in 3/8..4/8.
            const std::int32_t stratum = (d * shift + i) % n;
            members[std::size_t(i)][std::size_t(d)] = (double(stratum) + u) / double(n);
        }
}

int Population::best() const
{
    int b = 0;
    for (int i = 1; i < int(costs.size()); ++i)
        if (costs[std::size_t(i)] < costs[std::size_t(b)])
            b = i;
    return b;
}

std::vector<std::vector<double>> Population::trials(const std::vector<int>& dims, double crossover,
                                                    Random& rng) const
{
    const int n = int(members.size());
    const int m = int(dims.size());
    const auto& best = members[std::size_t(this->best())];
    std::vector<std::vector<double>> out;
    out.reserve(members.size());
    for (int i = 0; i < n; ++i)
    {
        int r1 = 0, r2 = 0;
        do
            r1 = rng.index(n);
        while (r1 == i);
        do
            r2 = rng.index(n);
        while (r2 == i || r2 == r1);
        const double f = 0.5 + 0.3 * rng.next();
        // At crossover 1 or more every listed coordinate changes, so neither this index nor the
        // per-coordinate numbers are drawn.
        const int jrand = crossover < 1.0 ? rng.index(m) : -1;

        const auto& x = members[std::size_t(i)];
        auto& trial = out.emplace_back(x);
        for (int k = 0; k < m; ++k)
        {
            const auto d = std::size_t(dims[std::size_t(k)]);
            if (crossover < 1.0 && k != jrand && !(rng.next() < crossover))
                continue;
            double v =
                x[d] + f * (best[d] - x[d]) + f * (members[std::size_t(r1)][d] - members[std::size_t(r2)][d]);
            if (v < 0.0)
                v = rng.next() * x[d];
            if (v > 1.0)
                v = 1.0 - rng.next() * (1.0 - x[d]);
            trial[d] = v;
        }
    }
    return out;
}

void parallelFor(int n, int participants, const std::function<void(int)>& body, const ThreadStarter& start)
{
    const int t = std::min(n, participants);
    std::atomic<int> next{0};
    const auto loop = [&] {
        // fetch_add hands out each index exactly once, whichever thread asks.
        for (int i = next.fetch_add(1); i < n; i = next.fetch_add(1))
            body(i);
    };
    std::vector<std::thread> workers;
    if (t >= 2)
    {
        workers.reserve(std::size_t(t - 1));
        // The standard library reports a refused thread only by throwing; the threads that
        // did start (and this one) share the rest through the counter.
        try
        {
            for (int w = 0; w < t - 1; ++w)
                workers.push_back(start ? start(loop) : std::thread(loop));
        }
        catch (const std::system_error&)
        {
        }
    }
    loop();
    // The workers use next, body and n by reference, so they must finish before this frame ends.
    for (auto& w : workers)
        w.join();
}
} // namespace sorvan::match
