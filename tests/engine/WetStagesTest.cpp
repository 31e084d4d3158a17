/*
 * Renders test signals through the reverb and checks the stages that shape its wet sound:
 * equaliser, cuts, vintage wall, width and bass mono. Response tests render one impulse with and
 * without a setting and compare the two spectra, so the reverb's own colour divides out. Stage
 * tests first settle an engine on a silent block, then call a stage directly with hand-filled
 * chunks and inspect the engine's fields. Each change of target is paired with dirty = true before
 * the next process call.
 */
#include "engine/ChunkFrame.h"
#include "engine/Reverb.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace sorvan
{
namespace
{
constexpr double rate = 48000.0;

// The wet signal as the engine's traces show it: mid and side, before the wet gain.
struct Wet
{
    std::vector<float> mid, side;
};

// A left-only impulse through a fresh engine; long enough for the short tail to die away.
Wet wetResponse(const Params& p, int length = 16384)
{
    auto r = std::make_unique<Reverb>();
    r->prepare(rate, 512);
    r->target = p;
    r->dirty = true;
    auto left = test::impulse(length);
    std::vector<float> right(left.size(), 0.0f);
    Wet w{std::vector<float>(left.size()), std::vector<float>(left.size())};
    // With the default length this is 32 full blocks of 512; min() shortens the last one for other
    // lengths. The result is taken from the mid and side traces, not from the processed buffers.
    for (int s = 0; s < length; s += 512)
        r->process(left.data() + s, right.data() + s, std::min(512, length - s), w.mid.data() + s, nullptr,
                   nullptr, nullptr, nullptr, w.side.data() + s);
    return w;
}

// The spectrum of x at one frequency (a direct transform in double precision).
std::complex<double> spectrumAt(const std::vector<float>& x, double hz)
{
    // Turning a phasor by a fixed step saves a sine and cosine per sample. At 12 kHz the step is a
    // quarter turn back, so the weights run 1, -i, -1, i.
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / rate);
    std::complex<double> phasor = 1.0, sum = 0.0;
    for (float v : x)
    {
        sum += double(v) * phasor;
        phasor *= step;
    }
    return sum;
}

// Positive when a is louder than b. An amplitude of half gives -6.02 dB; b needs some energy at
// hz, or the division has no finite result.
double ratioDb(const std::vector<float>& a, const std::vector<float>& b, double hz)
{
    return 20.0 * std::log10(std::abs(spectrumAt(a, hz)) / std::abs(spectrumAt(b, hz)));
}

// A short tail, no cuts: what remains between two renders is the stage under test.
Params plainWet()
{
    Params p;
    p.mix = 1.0f;
    // Keeps the tail within the 16384 samples, about 0.34 s, that wetResponse renders by default;
    // a tail cut short would smear the spectra.
    p.decay = 0.1f;
    p.predelayMs = 0.0f;
    p.lowCutOn = 0.0f;
    p.highCutOn = 0.0f;
    return p;
}

std::vector<double> probes()
{
    std::vector<double> f;
    // From 30 Hz each step is about 0.41 octave and the loop stops near 15.9 kHz after 23 values,
    // so the upper limit of 19.2 kHz is added separately.
    for (double hz = 30.0; hz <= 0.4 * rate; hz *= 1.33)
        f.push_back(hz);
    f.push_back(0.4 * rate);
    return f;
}

// Runs the wall, width and bass-mono stage of r over a mono or side-only sine and returns
// the level of the last half of one output channel relative to the input, in dB.
double stageGainDb(Reverb& r, double hz, bool sideOnly, bool leftChannel = true)
{
    // This makes 300 chunks of 32. The first 150 only let the filters settle; the rest are
    // compared by power, so a phase shift doesn't count as a loss.
    const int length = 9600;
    const auto x = test::sine(length, hz, r.sampleRate, 0.5f);
    double in = 0.0, out = 0.0;
    for (int s = 0; s < length; s += 32)
    {
        Reverb::ChunkFrame f;
        f.n = 32;
        // Set by hand because the stage is called without process(). It stays true while the fade
        // is above zero, so a switched-off bass mono can finish fading.
        f.bassMonoActive = r.bassMonoOn > 0.0f || r.bassMonoFade > 0.0f;
        for (int i = 0; i < 32; ++i)
        {
            f.wetL[i] = x[std::size_t(s + i)];
            f.wetR[i] = sideOnly ? -f.wetL[i] : f.wetL[i];
        }
        r.wallWidthStage(f);
        if (s < length / 2)
            continue;
        for (int i = 0; i < 32; ++i)
        {
            const double v = leftChannel ? f.wetL[i] : f.wetR[i];
            in += double(x[std::size_t(s + i)]) * x[std::size_t(s + i)];
            out += v * v;
        }
    }
    return 10.0 * std::log10(out / in);
}

std::unique_ptr<Reverb> preparedWith(const Params& p, double fs)
{
    auto r = std::make_unique<Reverb>();
    r->prepare(fs, 512);
    r->target = p;
    r->dirty = true;
    float left[32] = {}, right[32] = {};
    r->process(left, right, 32); // settles every running value at its target
    return r;
}
} // namespace

TEST(WetStages, EqResponseFollowsTheEstimate)
{
    struct Case
    {
        std::string name;
        void (*set)(Params&);
    };
    // Fields a case leaves alone keep their Params defaults. The expected curve is computed from
    // the same Params, so a changed default moves both sides of the comparison.
    const Case cases[] = {
        {"low shelf +6 dB at 200 Hz", [](Params& p) { p.eqLowDb = 6.0f; }},
        {"low shelf -9 dB at 80 Hz",
         [](Params& p) {
             p.eqLowDb = -9.0f;
             p.eqLowHz = 80.0f;
         }},
        {"bell -9 dB at 2 kHz, Q 2",
         [](Params& p) {
             p.eqMidDb = -9.0f;
             p.eqMidHz = 2000.0f;
             p.eqMidQ = 2.0f;
         }},
        {"bell +12 dB at 9 kHz, Q 0.5",
         [](Params& p) {
             p.eqMidDb = 12.0f;
             p.eqMidHz = 9000.0f;
             p.eqMidQ = 0.5f;
         }},
        {"high shelf +4 dB at 8 kHz",
         [](Params& p) {
             p.eqHighDb = 4.0f;
             p.eqHighHz = 8000.0f;
         }},
        {"high shelf -12 dB at 3 kHz",
         [](Params& p) {
             p.eqHighDb = -12.0f;
             p.eqHighHz = 3000.0f;
         }},
        {"tilt +8 dB", [](Params& p) { p.eqTiltDb = 8.0f; }},
        {"every band",
         [](Params& p) {
             p.eqLowDb = -4.0f;
             p.eqMidDb = 5.0f;
             p.eqHighDb = -3.0f;
             p.eqTiltDb = -6.0f;
         }},
    };
    const Params flat = plainWet();
    const auto without = wetResponse(flat);
    for (const auto& c : cases)
    {
        Params p = flat;
        c.set(p);
        const auto with = wetResponse(p);
        for (double hz : probes())
        {
            // The flat estimate is subtracted because the measured ratio is also relative to the
            // flat render.
            const double expected =
                Reverb::eqResponseDb(p, float(hz)) - Reverb::eqResponseDb(flat, float(hz));
            EXPECT_NEAR(ratioDb(with.mid, without.mid, hz), expected, 0.5) << c.name << " at " << hz;
            EXPECT_NEAR(ratioDb(with.side, without.side, hz), expected, 0.5) << c.name << " at " << hz;
        }
    }
}

TEST(WetStages, CutsFallAt12And24DbPerOctave)
{
    struct Case
    {
        std::string name;
        bool low;
        float steep;
        double octaveFrom, slopeDb; // a stop-band octave, from the corner's multiple given
    };
    const Case cases[] = {{"low cut 12", true, 0.0f, 0.125, 12.0},
                          {"low cut 24", true, 1.0f, 0.125, 24.0},
                          {"high cut 12", false, 0.0f, 2.0, 12.0},
                          {"high cut 24", false, 1.0f, 2.0, 24.0}};
    const Params open = plainWet();
    const auto without = wetResponse(open);
    const double corner = 1000.0;
    for (const auto& c : cases)
    {
        Params p = open;
        (c.low ? p.lowCutOn : p.highCutOn) = 1.0f;
        (c.low ? p.lowCut24 : p.highCut24) = c.steep;
        p.lowCutHz = c.low ? float(corner) : 20.0f;
        p.highCutHz = c.low ? 20000.0f : float(corner);
        const auto with = wetResponse(p);
        // For a low cut this compares 125 Hz with 62.5 Hz, for a high cut 2 kHz with 4 kHz; the
        // drop over that octave is the slope.
        const double near = ratioDb(with.mid, without.mid, corner * c.octaveFrom);
        const double far = ratioDb(with.mid, without.mid, corner * c.octaveFrom * (c.low ? 0.5 : 2.0));
        EXPECT_NEAR(near - far, c.slopeDb, 1.0) << c.name;
        EXPECT_NEAR(ratioDb(with.mid, without.mid, corner), -3.0, 0.3) << c.name;
    }
}

TEST(WetStages, EqBandSwitchedOffGoesQuietAfterItsRamp)
{
    Params p = plainWet();
    p.eqMidDb = 6.0f;
    auto r = preparedWith(p, rate);
    ASSERT_TRUE(r->wetEqOn[1]);
    r->wetEqOn[1] = false; // switched off and glided to 0 dB: the last ramp goes to neutral
    r->wetEq[2].set(engine::EqBand::Bell, 1000.0f, 1.0f, 0.7f, float(rate));
    const auto x = test::noise(64, 3);
    Reverb::ChunkFrame f;
    // The ramp takes 32 samples; a first chunk of 20 leaves 12 for the next, so it ends inside a
    // chunk.
    f.n = 20;
    std::copy(x.begin(), x.begin() + 20, f.wetL);
    r->wetEqStage(f);
    EXPECT_NE(std::vector<float>(f.wetL, f.wetL + 20), std::vector<float>(x.begin(), x.begin() + 20));
    std::copy(x.begin() + 20, x.begin() + 52, f.wetL);
    f.n = 32;
    r->wetEqStage(f); // the ramp ends on the 12th sample; the rest passes untouched
    // Exact equality: the finished band must be skipped, since even a neutral filter could round
    // the samples.
    EXPECT_EQ(std::vector<float>(f.wetL + 12, f.wetL + 32),
              std::vector<float>(x.begin() + 32, x.begin() + 52));
    EXPECT_EQ(r->wetEq[2].s1, 0.0f);
    EXPECT_EQ(r->wetEq[2].s2, 0.0f);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(r->wetEq[2].current[j], r->wetEq[2].target[j]);
}

TEST(WetStages, VintageWallPassesNothingAnOctaveAboveItsEdge)
{
    Params p;
    p.highCutOn = 1.0f;
    p.highCutVintage = 1.0f;
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        auto r = preparedWith(p, fs);
        ASSERT_EQ(r->vintageFade, 1.0f);
        // At all three rates 0.45 fs lies above 10500, so the edge is 10500 Hz and the probes sit
        // at 21000, 16800, 1000 and 9450 Hz. The highest is still below half of 44100.
        const double edge = std::min(0.45 * fs, 10500.0);
        EXPECT_LT(stageGainDb(*r, 2.0 * edge, false), -60.0) << fs;
        EXPECT_LT(stageGainDb(*r, 1.6 * edge, false, false), -60.0) << fs;
        EXPECT_NEAR(stageGainDb(*r, 1000.0, false), 0.0, 0.2) << fs;
        EXPECT_NEAR(stageGainDb(*r, 0.9 * edge, false), 0.0, 0.2) << fs;

        // Switched off, the wall fades out over its ramp and then restarts from silence.
        r->vintageOn = 0.0f;
        // Only the passing of samples matters here; the returned level is dropped. Whole runs of
        // 9600 are used, so 44.1 kHz gets two runs, about 435 ms, and the other rates exactly 400
        // ms.
        for (int k = 0; k * 9600 < int(0.4 * fs); ++k)
            stageGainDb(*r, 1000.0, false); // 400 ms
        EXPECT_EQ(r->vintageFade, 0.0f) << fs;
        for (const auto& channel : r->vintageWall)
            for (const auto& section : channel)
            {
                EXPECT_EQ(section.z1, 0.0f) << fs;
                EXPECT_EQ(section.z2, 0.0f) << fs;
            }
    }
}

TEST(WetStages, WidthScalesTheSideAndZeroMakesTheWetMono)
{
    Params p = plainWet();
    // Rendered at the default width; the half-width check below takes that default to be 1.
    const auto full = wetResponse(p);
    p.width = 0.0f;
    const auto mono = wetResponse(p);
    EXPECT_EQ(std::count(mono.side.begin(), mono.side.end(), 0.0f), std::ptrdiff_t(mono.side.size()));
    for (std::size_t i = 0; i < full.mid.size(); ++i)
        ASSERT_NEAR(mono.mid[i], full.mid[i], 1e-7f) << i;
    p.width = 0.5f;
    const auto half = wetResponse(p);
    float peak = 0.0f;
    for (std::size_t i = 0; i < full.side.size(); ++i)
    {
        peak = std::max(peak, std::fabs(full.side[i]));
        ASSERT_NEAR(half.side[i], 0.5f * full.side[i], 1e-6f) << i;
    }
    // Without this a silent side would pass the scaling check.
    EXPECT_GT(peak, 1e-3f);
}

TEST(WetStages, BassMonoRemovesTheSideBelowItsCrossover)
{
    Params p = plainWet();
    const auto stereo = wetResponse(p);
    struct Case
    {
        // The setting isn't the frequency where the side falls to half its amplitude; the table
        // pins which crossover each setting must give.
        float bassMonoHz, crossoverHz;
    };
    for (const Case c : {Case{100.0f, 200.0f}, Case{40.0f, 120.0f}, Case{500.0f, 600.0f}})
    {
        p.bassMonoHz = c.bassMonoHz;
        const auto folded = wetResponse(p);
        for (double hz : probes())
        {
            // A fourth-order crossover: 1 / (1 + (fc / f)^4) on the side; the mid only turns
            // its phase.
            const double x =
                std::pow(std::tan(M_PI * c.crossoverHz / rate) / std::tan(M_PI * hz / rate), 4.0);
            // At the crossover x is 1 and the side is 6.02 dB down. The tangents apply the
            // frequency warping of a bilinear digital filter. For a 200 Hz crossover, 30 Hz gives
            // about -65.9 dB and so takes the looser branch, where tiny residues would upset a 0.2
            // dB tolerance.
            const double expected = -20.0 * std::log10(1.0 + x);
            if (expected > -60.0)
                EXPECT_NEAR(ratioDb(folded.side, stereo.side, hz), expected, 0.2)
                    << c.bassMonoHz << " at " << hz;
            else
                EXPECT_LT(ratioDb(folded.side, stereo.side, hz), -55.0) << c.bassMonoHz << " at " << hz;
            EXPECT_NEAR(ratioDb(folded.mid, stereo.mid, hz), 0.0, 0.01) << c.bassMonoHz << " at " << hz;
        }
    }
}

TEST(WetStages, BassMonoSwitchedOffFadesOutAndClearsItsSections)
{
    Params p = plainWet();
    p.bassMonoHz = 150.0f;
    auto r = preparedWith(p, rate);
    EXPECT_LT(stageGainDb(*r, 40.0, true), -60.0);
    r->target.bassMonoHz = 0.0f;
    r->dirty = true;
    // Noise fills the sections before and during the fade, so finding zeros afterwards proves they
    // were cleared. The 19200 samples last 400 ms.
    std::vector<float> left = test::noise(19200, 4, 0.1f), right = test::noise(19200, 5, 0.1f);
    for (int s = 0; s < 19200; s += 480)
        r->process(left.data() + s, right.data() + s, 480);
    EXPECT_EQ(r->bassMonoFade, 0.0f);
    EXPECT_EQ(r->current.bassMonoHz, 0.0f);
    EXPECT_EQ(r->bassMonoHighpass[0].s1, 0.0f);
    EXPECT_EQ(r->bassMonoAllpass.s2, 0.0f);
    EXPECT_NEAR(stageGainDb(*r, 40.0, true), 0.0, 1e-4); // the side's lows are back
}

TEST(WetStages, EverythingRunningAllocatesNothingAndBothWidthsAgree)
{
    Params p;
    p.mix = 0.8f;
    p.decay = 0.1f;
    p.ducking = 0.6f;
    p.duckFromNoteStart = true;
    p.tame = 1.0f;
    p.eqLowDb = 3.0f;
    p.eqMidDb = -4.0f;
    p.eqHighDb = 2.0f;
    p.eqTiltDb = 3.0f;
    p.highCutVintage = 1.0f;
    p.width = 0.6f;
    p.bassMonoHz = 120.0f;
    const int length = 96000;
    auto input = test::Stereo{test::noise(length, 11, 0.3f), test::noise(length, 12, 0.3f)};
    // Silence after a second lets the engine fall asleep with the ducking still running.
    std::fill(input.left.begin() + 48000, input.left.end(), 0.0f);
    std::fill(input.right.begin() + 48000, input.right.end(), 0.0f);

    if (test::eightWideAvailable())
        EXPECT_LT(test::laneWidthDifference(p, input, rate), 1e-5f);

    auto r = std::make_unique<Reverb>();
    r->prepare(rate, 512);
    r->target = p;
    r->dirty = true;
    std::vector<float> gain(512), trace(512);
    bool slept = false;
    // Started after the engine and buffers exist, so that only allocations made from here on
    // count.
    test::AllocationGuard guard;
    for (int s = 0; s < length; s += 512)
    {
        // Must be a multiple of 512 to be hit: 24064 is the start of block 47, about half a second
        // in, while the noise still plays.
        if (s == 24064)
        {
            r->target.width = 1.0f; // moves the width ramp and the level glide
            r->target.bassMonoHz = 0.0f;
            r->dirty = true;
        }
        // One buffer takes three traces, as only writing them matters and their contents are never
        // read.
        r->process(input.left.data() + s, input.right.data() + s, std::min(512, length - s), trace.data(),
                   gain.data(), nullptr, nullptr, trace.data(), trace.data());
        slept = slept || r->asleep;
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_TRUE(slept);
}
} // namespace sorvan
