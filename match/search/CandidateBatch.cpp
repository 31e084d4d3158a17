#include "match/search/CandidateBatch.h"

#include "engine/Reverb.h"
#include "match/search/Clips.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/Evolution.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

namespace sorvan::match
{
namespace
{
constexpr double largestCost = std::numeric_limits<double>::max();

// One measurement of a render (its regular grid, or its onset frames) with the samples
// handed to it so far. Whoever holds `busy` owns the stream and `pushed`.
struct Feed
{
    std::unique_ptr<EnvelopeAnalyser::Stream> stream;
    std::atomic<bool> busy{false};
    std::atomic<std::size_t> pushed{0};
};

// One candidate of the batch. Its renderer sets it up before it sets `live`; from then until
// the renderer clears `live` again helpers may feed its measurements.
struct Job
{
    const Audio* samples = nullptr; // the renderer's storage: a ring of `ring` samples
    std::size_t ring = 0;
    std::size_t length = 0; // samples the render makes
    std::atomic<std::size_t> rendered{0};
    Feed feeds[2];
    int feedCount = 0;
    std::atomic<bool> live{false};
};

// Hands the feed every sample rendered since it was last fed, when no one else holds it,
// and then the renderer's newest block when one is given (the samples that follow the
// rendered ones, not in the ring). Returns whether it took the feed. A release of `pushed`
// lets the renderer reuse the ring.
bool tryFeed(Job& job, Feed& feed, const StopHook& stop, const float* left = nullptr,
             const float* right = nullptr, std::size_t newest = 0)
{
    if (feed.busy.exchange(true, std::memory_order_acquire))
        return false;
    const std::size_t upTo = job.rendered.load(std::memory_order_acquire);
    std::size_t from = feed.pushed.load(std::memory_order_relaxed);
    while (from < upTo)
    {
        const std::size_t at = from % job.ring;
        const std::size_t count = std::min(upTo - from, job.ring - at);
        feed.stream->push(job.samples->left.data() + at, job.samples->right.data() + at, count, stop);
        from += count;
    }
    if (newest > 0)
    {
        feed.stream->push(left, right, newest, stop);
        from += newest;
    }
    feed.pushed.store(from, std::memory_order_release);
    feed.busy.store(false, std::memory_order_release);
    return true;
}

// Feeds until every rendered sample is in, waiting while a helper holds the feed.
void catchUp(Job& job, Feed& feed, std::size_t samples, const StopHook& stop)
{
    while (feed.pushed.load(std::memory_order_acquire) < samples)
        if (!tryFeed(job, feed, stop))
            std::this_thread::yield();
}

// Waits until no helper holds the feed, and keeps it.
void hold(Feed& feed)
{
    while (feed.busy.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}
} // namespace

CandidateBatch::CandidateBatch(const Clips& c, bool calm, int participants, std::size_t ring)
    : clips(c), calmHighs(calm), threads(std::max(1, participants)),
      // Whole blocks, so that no block straddles the ring's end.
      ringSamples((std::max<std::size_t>(ring, 1) + renderBlock - 1) / renderBlock * renderBlock)
{
}

void CandidateBatch::evaluate(const std::vector<Params>& settings, bool smear, std::atomic<int>& evaluations,
                              const Score& score, std::vector<double>& costs)
{
    const int count = int(settings.size());
    costs.assign(settings.size(), 0.0);
    if (count == 0)
        return;
    const int participants = std::min(count, threads);
    if (int(storage.size()) < participants)
        storage.resize(std::size_t(participants));

    const Audio& dry = clips.dry;
    const std::size_t n = dry.left.size();
    const std::size_t length = std::min(n, dry.right.size());
    const auto& positions = clips.target.positions;
    const StopHook& stop = clips.stop;

    std::vector<Job> jobs(settings.size());
    std::atomic<int> next{0}, completed{0}, helpers{0};

    auto render = [&](int i, Audio& samples) {
        Job& job = jobs[std::size_t(i)];
        const auto k = std::size_t(i);
        if (stopRequested(stop))
        {
            costs[k] = largestCost;
            return;
        }
        // The smear is measured on the whole render; the envelopes need only a ring.
        const std::size_t ring = smear ? std::max<std::size_t>(length, 1) : std::min(length, ringSamples);
        samples.sampleRate = dry.sampleRate;
        samples.left.resize(std::max<std::size_t>(ring, 1));
        samples.right.resize(std::max<std::size_t>(ring, 1));
        job.samples = &samples;
        job.ring = std::max<std::size_t>(ring, 1);
        job.length = length;
        job.feeds[0].stream = std::make_unique<EnvelopeAnalyser::Stream>(clips.coarse, n);
        job.feedCount = 1;
        if (!positions.empty())
            job.feeds[job.feedCount++].stream =
                std::make_unique<EnvelopeAnalyser::Stream>(clips.fine, n, &positions);
        job.live.store(true, std::memory_order_release);

        evaluations.fetch_add(1);
        const auto engine = clips.engineFor(settings[k], calmHighs);
        bool stopped = engine == nullptr;
        float left[renderBlock], right[renderBlock];
        for (std::size_t s = 0; s < length && !stopped; s += renderBlock)
        {
            if (timeToLook(s) && stopRequested(stop))
            {
                stopped = true;
                break;
            }
            const auto take = std::min<std::size_t>(renderBlock, length - s);
            std::copy_n(dry.left.data() + s, take, left);
            std::copy_n(dry.right.data() + s, take, right);
            engine->process(left, right, int(take));
            // While no one helps, the block is measured at once, still in the cache, and only
            // the smear needs it kept.
            bool measured = helpers.load(std::memory_order_relaxed) == 0;
            if (measured)
                for (int f = 0; f < job.feedCount; ++f)
                    measured = tryFeed(job, job.feeds[f], stop, left, right, take) && measured;
            if (!measured || smear)
            {
                // The block takes the place of the ring's oldest samples once every
                // measurement has them.
                for (int f = 0; f < job.feedCount; ++f)
                    if (s + take > job.ring)
                        catchUp(job, job.feeds[f], s + take - job.ring, stop);
                const std::size_t at = s % job.ring;
                std::copy_n(left, take, samples.left.data() + at);
                std::copy_n(right, take, samples.right.data() + at);
            }
            job.rendered.store(s + take, std::memory_order_release);
        }
        for (int f = 0; f < job.feedCount; ++f)
        {
            if (!stopped)
                catchUp(job, job.feeds[f], length, stop);
            hold(job.feeds[f]);
        }
        job.live.store(false, std::memory_order_release);
        if (stopped)
        {
            costs[k] = largestCost;
            return;
        }
        const float smearDb = smear ? clips.smear.errorDb(samples, nullptr) : 0.0f;
        Envelopes e = job.feeds[0].stream->envelopes();
        if (job.feedCount > 1)
            e.at = job.feeds[1].stream->energiesAt();
        costs[k] = score(i, e, smearDb);
    };

    // Once no render is left, a participant feeds the measurements of renders still running
    // until every candidate is done.
    auto help = [&] {
        helpers.fetch_add(1);
        while (completed.load(std::memory_order_acquire) < count)
        {
            bool fed = false;
            for (Job& job : jobs)
                if (job.live.load(std::memory_order_acquire))
                    for (int f = 0; f < job.feedCount; ++f)
                        if (job.feeds[f].pushed.load(std::memory_order_acquire) <
                            job.rendered.load(std::memory_order_acquire))
                            fed = tryFeed(job, job.feeds[f], stop) || fed;
            // Nothing new yet: a block takes a fifth of a millisecond to render.
            if (!fed)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        helpers.fetch_sub(1);
    };

    parallelFor(participants, participants, [&](int p) {
        Audio& samples = storage[std::size_t(p)];
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
        {
            render(i, samples);
            completed.fetch_add(1, std::memory_order_release);
        }
        help();
    });
}
} // namespace sorvan::match
