#include "match/search/Clips.h"

#include "engine/FarDistance.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvan::match
{
namespace
{
Audio noiseClip(int n, double rate = 48000.0)
{
    return {test::noise(n, 21, 0.3f), test::noise(n, 22, 0.3f), rate};
}

TEST(RenderInto, KeepsTheClipsLengthAndAppliesTheFarDistanceFold)
{
    const Audio dry = noiseClip(5000);
    Params far;
    far.distance = 0.75f;
    far.mix = 1.0f;
    Params folded = far;
    foldFarDistance(folded);
    EXPECT_EQ(folded.distance, 0.5f);

    std::vector<float> l1, r1, l2, r2;
    renderInto(dry, far, true, l1, r1);
    renderInto(dry, folded, true, l2, r2);
    EXPECT_EQ(l1.size(), dry.left.size());
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    EXPECT_TRUE(test::allFinite(l1));

    std::vector<float> l3{1.0f}, r3{1.0f};
    renderInto(Audio{}, far, true, l3, r3);
    EXPECT_TRUE(l3.empty());
    EXPECT_TRUE(r3.empty());
}

TEST(Clips, ACandidatesEnvelopesAreThoseOfItsWholeRender)
{
    // The envelopes alone are measured while the render is made; with a fine spectrum asked
    // for, from the whole render. Both must be the envelopes of renderInto's output.
    Clips clips(noiseClip(30011), noiseClip(30011), false);
    clips.target.positions = {3, 4, 5, 60, 61, 249, 250};
    Params p;
    p.decay = 1.5f;
    p.mix = 1.0f;
    std::vector<float> left, right;
    renderInto(clips.dry, p, true, left, right);
    const Envelopes whole = clips.coarse.analyse(left.data(), right.data(), left.size());
    const auto wholeAt = clips.fine.analyseAt(left.data(), right.data(), left.size(), clips.target.positions);

    const Envelopes streamed = clips.envelopesOf(p, true, nullptr, nullptr);
    std::vector<FineFrame> spectrum;
    const Envelopes held = clips.envelopesOf(p, true, &spectrum, nullptr);
    for (const Envelopes* e : {&streamed, &held})
    {
        EXPECT_EQ(e->frames, whole.frames);
        EXPECT_EQ(e->bands, whole.bands);
        EXPECT_EQ(e->at, wholeAt);
    }
    EXPECT_EQ(spectrum.size(), (left.size() + 2047) / 2048);
}

// Four fine frames of a bounce at 1 and a render at 0.25 in every band (6 dB short), no dry
// sound, every octave's gain fitted at 1.
struct Shortfall
{
    static constexpr std::size_t frames = 4;
    Shortfall()
    {
        FineFrame wet;
        wet.fill(1.0);
        clips.wetFine.assign(frames, wet);
        clips.dryFine.assign(frames, FineFrame{});
        clips.fineFloor.fill(1e-6);
        FineFrame render;
        render.fill(0.25);
        renderFine.assign(frames, render);
        fit.gains.fill(1.0);
    }
    Clips clips{noiseClip(9000), noiseClip(9000), false};
    std::vector<FineFrame> renderFine;
    Fit fit;
};

TEST(Clips, MissingLevelsTakeTheirOctavesFromTheFittedGains)
{
    Shortfall s;
    auto& [clips, renderFine, fit] = s;
    fit.gains[2] = 10.0; // octave 2 fitted 10 dB up

    // No usable octave: the raw shortfalls.
    auto missing = clips.missingDb(renderFine, fit);
    for (const double v : missing)
        EXPECT_NEAR(v, 6.0206, 1e-4);

    // Octaves 2 and 6 usable: each band takes the nearest, the lower one on a tie.
    clips.target.valid[2] = clips.target.valid[6] = true;
    clips.fineValid.fill(true);
    missing = clips.missingDb(renderFine, fit);
    for (int b = 0; b < fineBands; ++b)
    {
        const int octave = b / 3;
        const bool lower = std::abs(octave - 2) <= std::abs(octave - 6);
        EXPECT_NEAR(missing[std::size_t(b)], lower ? 10.0 : 0.0, 1e-4) << "band " << b;
    }

    // Fewer render frames than bounce frames: only the common frames count.
    const std::vector<FineFrame> shorter(renderFine.begin(), renderFine.begin() + 2);
    const auto before = clips.missingDb(shorter, fit);
    clips.wetFine[3][4] = 100.0;
    EXPECT_EQ(clips.missingDb(shorter, fit), before);
    EXPECT_NE(clips.missingDb(renderFine, fit), before);
}
TEST(Clips, MissingLevelsLeaveOutWhereTheBounceHasSunkIntoItsFloor)
{
    Shortfall s;
    // Every octave of the bounce above its fit line for the first 80 ms, then on it: fine
    // frames 2 and 3 (from 85 ms on) lie wholly on it and hold only the floor, far above the
    // render.
    s.clips.target.wet.frames = 20;
    for (std::size_t k = 0; k < 9; ++k)
    {
        s.clips.target.wet.bands[k].assign(20, 1.0);
        std::fill(s.clips.target.wet.bands[k].begin() + 8, s.clips.target.wet.bands[k].end(), 0.01);
        s.clips.target.floor[k] = 0.01;
    }
    s.clips.wetFine[2].fill(100.0);
    s.clips.wetFine[3].fill(100.0);
    for (const double v : s.clips.missingDb(s.renderFine, s.fit))
        EXPECT_NEAR(v, 6.0206, 1e-4);
}
} // namespace
} // namespace sorvan::match
