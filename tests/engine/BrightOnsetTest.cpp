#include "engine/BrightOnset.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sorvan::engine
{
namespace
{
// Blocks (counted from the last clear) at which the detector reports an onset.
std::vector<int> onsetBlocks(BrightOnset& d, const std::vector<float>& x)
{
    std::vector<int> blocks;
    int block = 0;
    for (float v : x)
        if (d.blockCount + 1 >= d.blockLength)
        {
            if (d.push(v))
                blocks.push_back(block);
            ++block;
        }
        else
        {
            EXPECT_FALSE(d.push(v));
        }
    return blocks;
}

// Centre (band-pass) or corner (high-pass) of a normalised cookbook biquad, from the poles.
double poleHz(const BrightOnset::Band& b, double rate)
{
    return std::acos(-double(b.a1) / (1.0 + double(b.a2))) * rate / (2.0 * M_PI);
}
} // namespace

TEST(BrightOnset, BlockLengthFollowsTheRate)
{
    const std::pair<double, int> cases[] = {{48000, 130}, {44100, 119}, {96000, 259}, {8000, 22},
                                            {600, 2},     {555, 1},     {500, 1}};
    for (const auto& [rate, length] : cases)
    {
        BrightOnset d;
        d.prepare(rate);
        EXPECT_EQ(d.blockLength, length) << rate;
    }
}

TEST(BrightOnset, BandsTurnIntoHighPassesNearNyquist)
{
    struct Case
    {
        double rate;
        int band;
        bool highPass;
        double hz;
    };
    const Case cases[] = {
        {48000, 0, false, 3162.2777}, {48000, 1, false, 5019.9602}, {48000, 2, false, 7937.2539},
        {48000, 3, false, 12649.111}, {32000, 2, false, 7937.2539}, {32000, 3, true, 10000.0},
        {16000, 1, false, 5019.9602}, {16000, 2, true, 6300.0},     {16000, 3, true, 6400.0},
    };
    const double bandDamping[4] = {4.2163702, 4.3651827, 4.2904075, 4.2163702};
    for (const Case& c : cases)
    {
        BrightOnset d;
        d.prepare(c.rate);
        const BrightOnset::Band& b = d.band[c.band];
        EXPECT_NEAR(poleHz(b, c.rate), c.hz, 0.01) << c.rate << " band " << c.band;
        // alpha from the pole radius; the damping is sin(w) / alpha.
        const double alpha = (1.0 - double(b.a2)) / (1.0 + double(b.a2));
        const double damping = std::sin(2.0 * M_PI * c.hz / c.rate) / alpha;
        if (c.highPass)
        {
            EXPECT_FLOAT_EQ(b.b1, -2.0f * b.b0) << c.rate << " band " << c.band;
            EXPECT_FLOAT_EQ(b.b2, b.b0) << c.rate << " band " << c.band;
            EXPECT_NEAR(damping, std::sqrt(2.0), 1e-4) << c.rate << " band " << c.band;
        }
        else
        {
            EXPECT_EQ(b.b1, 0.0f) << c.rate << " band " << c.band;
            EXPECT_FLOAT_EQ(b.b2, -b.b0) << c.rate << " band " << c.band;
            EXPECT_NEAR(damping, bandDamping[c.band], 1e-4) << c.rate << " band " << c.band;
        }
    }
}

TEST(BrightOnset, BurstAfterSilenceReportsOnceAfterWarmUp)
{
    // Noise from `start` (in samples at 48 kHz, 130-sample blocks) after silence.
    struct Case
    {
        int start;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {0, {}},          // sounding from the start: no history to rise above
        {5 * 130, {}},    // rises during the warm-up and has settled when it ends
        {11 * 130, {}},   // still rising when the warm-up ends, so it counts as old
        {15 * 130, {16}}, // the 17th block is the first that may report
        {16 * 130, {16}}, {40 * 130, {40}}, {40 * 130 + 57, {40}}, // reported at the block where it begins
    };
    for (const Case& c : cases)
    {
        BrightOnset d;
        d.prepare(48000);
        std::vector<float> x(48000 / 2, 0.0f);
        const auto burst = test::noise(int(x.size()) - c.start, 7, 0.5f);
        std::copy(burst.begin(), burst.end(), x.begin() + c.start);
        EXPECT_EQ(onsetBlocks(d, x), c.blocks) << "start " << c.start;
    }
}

TEST(BrightOnset, SteadyTonesNeverReport)
{
    for (double rate : {44100.0, 48000.0})
        for (double hz : {1000.0, 3000.0, 5000.0, 8000.0, 12000.0})
        {
            BrightOnset d;
            d.prepare(rate);
            EXPECT_TRUE(onsetBlocks(d, test::sine(int(rate) * 2, hz, rate, 0.5f)).empty())
                << rate << " " << hz;
        }
}

TEST(BrightOnset, OnsetNeedsThreeDecibelsInTheMiddleBands)
{
    // Half a second of steady noise, then something is added from the 150th block on.
    struct Case
    {
        const char* what;
        float noiseAfter;    // noise level from the step on (before: 0.1)
        double toneA, toneB; // added tones, Hz (0 = none)
        float toneLevel;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {"noise up 12 dB", 0.4f, 0, 0, 0.0f, {150}},
        {"noise up 1 dB", 0.112f, 0, 0, 0.0f, {}},
        {"top band up 10 dB", 0.1f, 12649.0, 0, 0.1f, {}},
        {"two middle bands up", 0.1f, 5020.0, 7937.0, 0.5f, {150}},
    };
    const int length = 48000;
    const int step = 150 * 130;
    for (const Case& c : cases)
    {
        BrightOnset d;
        d.prepare(48000);
        auto x = test::noise(length, 3, 1.0f);
        for (int i = 0; i < length; ++i)
        {
            x[i] *= i < step ? 0.1f : c.noiseAfter;
            if (i >= step)
                for (double hz : {c.toneA, c.toneB})
                    if (hz > 0)
                        x[i] += c.toneLevel * float(std::sin(2.0 * M_PI * hz * (i - step) / 48000.0));
        }
        EXPECT_EQ(onsetBlocks(d, x), c.blocks) << c.what;
    }
}

TEST(BrightOnset, ClearStartsAFreshWarmUp)
{
    BrightOnset d;
    d.prepare(48000);
    onsetBlocks(d, test::noise(20000, 5, 0.5f));
    d.needsClear = true;
    d.clear();
    EXPECT_FALSE(d.needsClear);
    EXPECT_EQ(d.blocksSeen, 0);
    EXPECT_EQ(d.historyDb[2][17], -140.0f);

    // Silence, then a burst at block 10: inside the warm-up, so nothing reports.
    std::vector<float> x(130 * 30, 0.0f);
    const auto burst = test::noise(130 * 20, 6, 0.5f);
    std::copy(burst.begin(), burst.end(), x.begin() + 130 * 10);
    EXPECT_TRUE(onsetBlocks(d, x).empty());
}
} // namespace sorvan::engine
