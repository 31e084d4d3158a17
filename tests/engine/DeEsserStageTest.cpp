#include "engine/ChunkFrame.h"
#include "engine/Reverb.h"
#include "engine/ReverbLaneStages.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace sorvan
{
namespace
{
// The de-esser stage of an engine prepared at a rate, fed through chunk frames of its own.
struct DeEsserRig
{
    std::unique_ptr<Reverb> r = std::make_unique<Reverb>();

    DeEsserRig(double fs, float tame)
    {
        r->prepare(fs, 512);
        r->target.tame = tame;
        r->dirty = true;
        float left[32] = {}, right[32] = {};
        r->process(left, right, 32); // settles the settings and the de-esser's start state
    }

    // The stage's left output for a mono input, in chunks of `chunk` samples.
    std::vector<float> run(const std::vector<float>& x, int chunk = 32)
    {
        std::vector<float> out(x.size());
        for (std::size_t s = 0; s < x.size(); s += std::size_t(chunk))
        {
            Reverb::ChunkFrame f;
            f.n = int(std::min(x.size() - s, std::size_t(chunk)));
            std::copy(x.begin() + std::ptrdiff_t(s), x.begin() + std::ptrdiff_t(s) + f.n, f.reverbInL);
            std::copy(f.reverbInL, f.reverbInL + f.n, f.reverbInR);
            r->deEssStage<F4>(f);
            std::copy(f.reverbInL, f.reverbInL + f.n, out.begin() + std::ptrdiff_t(s));
        }
        return out;
    }
};

// White noise band-limited to about 6 to 8 kHz (a constant-peak band-pass at 7 kHz).
std::vector<float> sibilantNoise(int length, double fs, std::uint32_t seed)
{
    const auto x = test::noise(length, seed);
    const double w = 2.0 * M_PI * 7000.0 / fs, alpha = std::sin(w) / (2.0 * 3.5), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double v = b0 * (x[i] - x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = float(v);
    }
    return y;
}

// A 300 Hz bed with 40 ms bursts of sibilance every 250 ms.
std::vector<float> sibilantVoice(int length, double fs)
{
    auto x = test::sine(length, 300.0, fs, 0.1f);
    const auto s = sibilantNoise(length, fs, 31);
    const int period = int(0.25 * fs), burst = int(0.04 * fs);
    for (int i = 0; i < length; ++i)
        if (i % period >= period / 2 && i % period < period / 2 + burst)
            x[std::size_t(i)] += 1.5f * s[std::size_t(i)];
    return x;
}

// Energy of a signal around one frequency (a narrow band-pass in double precision).
double bandEnergy(const std::vector<float>& x, double hz, double q, double fs)
{
    const double w = 2.0 * M_PI * hz / fs, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, e = 0.0;
    for (float v : x)
    {
        const double y = b0 * (v - x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        e += y * y;
    }
    return e;
}

std::vector<float> renderMono(const Params& p, const std::vector<float>& x)
{
    auto r = std::make_unique<Reverb>();
    r->prepare(48000.0, 512);
    r->target = p;
    r->dirty = true;
    std::vector<float> left = x, right = x;
    for (std::size_t s = 0; s < x.size(); s += 512)
        r->process(left.data() + s, right.data() + s, int(std::min<std::size_t>(512, x.size() - s)));
    return left;
}
} // namespace

TEST(DeEsserStage, LookAheadFollowsTheSampleRate)
{
    const struct
    {
        double fs;
        int samples;
    } cases[] = {{44100.0, 22}, {48000.0, 24}, {96000.0, 48}, {192000.0, 96}};
    for (const auto& c : cases)
    {
        DeEsserRig rig(c.fs, 1.0f); // engaged from the start: the input arrives delayed
        const auto out = rig.run(test::impulse(256));
        int first = 0;
        while (first < 256 && out[std::size_t(first)] == 0.0f)
            ++first;
        EXPECT_EQ(first, c.samples) << c.fs;
        EXPECT_EQ(rig.r->deEsser.lookahead, c.samples) << c.fs;
    }
}

TEST(DeEsserStage, SteadyToneIsLeftAloneAfterItsWarmUp)
{
    for (double hz : {1000.0, 6000.0, 9000.0})
    {
        DeEsserRig rig(48000.0, 0.0f);
        const auto tone = test::sine(48000, hz, 48000.0, 0.3f);
        // The warm-up starts only when the first sample it sees is not silent: switch on
        // between zero crossings.
        const std::vector<float> before(tone.begin(), tone.begin() + 4803);
        EXPECT_EQ(rig.run(before), before) << hz; // asleep at amount 0: untouched

        // Switched on while the tone sounds: it starts unprocessed, waits out its warm-up,
        // and then finds nothing to cut.
        rig.r->deEsser.amountTarget = 1.0f;
        const std::vector<float> after(tone.begin() + 4803, tone.end());
        const auto out = rig.run(after, 13);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(out[std::size_t(i)], after[std::size_t(i)]) << hz;
        for (float g : rig.r->deEsser.gain)
            EXPECT_EQ(g, 1.0f) << hz;
        for (float g : rig.r->deEsser.gainTarget)
            EXPECT_EQ(g, 1.0f) << hz;
        const int d = rig.r->deEsser.lookahead;
        for (std::size_t i = 24000; i < out.size(); ++i)
            ASSERT_EQ(out[i], after[i - std::size_t(d)]) << hz << " at " << i; // fully engaged, no cut
    }
}

TEST(DeEsserStage, SameOutputHoweverTheChunksFall)
{
    const auto x = sibilantVoice(24000, 48000.0);
    DeEsserRig whole(48000.0, 1.0f), odd(48000.0, 1.0f);
    EXPECT_EQ(whole.run(x, 32), odd.run(x, 5));
}

TEST(DeEsserStage, SwitchedOffItFadesOutAndSleeps)
{
    const auto x = sibilantVoice(48000, 48000.0);
    // Lead-ins of every length modulo the 8-sample decision period, so the decision that
    // puts it to sleep falls at every place of a 32-sample chunk.
    for (int lead = 12000; lead < 12008; ++lead)
    {
        DeEsserRig rig(48000.0, 1.0f);
        rig.run(std::vector<float>(x.begin(), x.begin() + lead), 13);
        rig.r->deEsser.amountTarget = 0.0f;
        bool asleep = false;
        for (std::size_t s = std::size_t(lead); s + 32 <= x.size(); s += 32)
        {
            const std::vector<float> chunk(x.begin() + std::ptrdiff_t(s), x.begin() + std::ptrdiff_t(s) + 32);
            const auto out = rig.run(chunk);
            if (asleep)
                ASSERT_EQ(out, chunk) << lead << " at " << s; // asleep: the input passes untouched
            asleep = asleep || !rig.r->deEsser.awake;
            // The decision that puts it to sleep ends its work for the chunk: nothing wakes it
            // again before the amount rises.
            ASSERT_EQ(rig.r->deEsser.awake, !asleep) << lead << " at " << s;
        }
        EXPECT_TRUE(asleep) << lead;
    }
}

TEST(DeEsserStage, CutsSibilanceInTheWetSignalOnly)
{
    const auto voice = sibilantVoice(96000, 48000.0);
    Params p;
    p.mix = 1.0f;
    p.decay = 0.5f;
    p.tame = 0.0f;
    const auto plain = renderMono(p, voice);
    p.tame = 1.0f;
    const auto tamed = renderMono(p, voice);
    const double sibilanceDb =
        10.0 * std::log10(bandEnergy(tamed, 7000.0, 3.0, 48000.0) / bandEnergy(plain, 7000.0, 3.0, 48000.0));
    const double bedDb =
        10.0 * std::log10(bandEnergy(tamed, 300.0, 3.0, 48000.0) / bandEnergy(plain, 300.0, 3.0, 48000.0));
    EXPECT_LT(sibilanceDb, -6.0);
    EXPECT_NEAR(bedDb, 0.0, 0.5);

    // With the wet signal muted the output is the dry input, however hard the cut works.
    p.mix = 0.0f;
    EXPECT_EQ(renderMono(p, voice), voice);
}
} // namespace sorvan
