/*
 * Brings the reverb engine to a known start state for a sample rate and designs the high-band
 * section of its feedback loops. prepare() derives the rate-dependent numbers first, because
 * buffer sizes and filters are computed from them, then allocates and ends in reset(). reset()
 * rewinds the delay lines and zeroes the small filter and detector states at once, but leaves the
 * large memories to a clearing spread over later calls, tracked by wipe and memoryTouched.
 * highBandShape() works out what does not depend on loop length, and highBand() finishes the
 * design for one loop.
 */
#include "engine/Reverb.h"

#include "engine/EngineTables.h"
#include "engine/simd/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace sorvan
{
namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;

// Ring lengths in samples for a duration in ms, computed in 64 bits so that no accepted
// rate can overflow them.
int samplesFor(float ms, float samplesPerMs)
{
    // Rounds up so a ring is not cut short by a fraction: 519.6 ms at 48 samples per ms is
    // 24940.8, which gives 24941.
    return int(std::int64_t(std::ceil(double(ms * samplesPerMs))));
}

// Start counters of the four walks' random points: lane 0's value and the per-lane step.
struct WalkCounters
{
    std::uint32_t start[4];
    std::uint32_t step[4];
};

constexpr WalkCounters walkCounters[4] = {
    {{0x42D0D7C4u, 0xE9260053u, 0x3F990996u, 0x60AC33FDu},
     {0x0661E465u, 0xA1D5D721u, 0x6DCC12ADu, 0xB5B2E0C9u}},
    {{0x033FF492u, 0xC4628AC9u, 0x065D1594u, 0xC13603E3u},
     {0x4245AB11u, 0xD45B75DDu, 0xBC300A39u, 0xB2143AE5u}},
    {{0x7B258248u, 0x28474107u, 0x05A50ABAu, 0x54409AD1u},
     {0x76AC5D8Fu, 0xD6FEBA43u, 0x99B12767u, 0x3CC10A3Bu}},
    {{0x7B37EA30u, 0xA444F7CFu, 0x41E302E2u, 0x502E24D9u},
     {0xA628315Du, 0x45CA8FB9u, 0x499E0265u, 0xEDD75D21u}},
};

float unitFromCounter(std::uint32_t x)
{
    // The top 24 bits fit a float exactly, so the result covers -1 up to just below 1: counter 0
    // gives -1 and 0x80000000 gives 0.
    return float(x >> 8) * 1.1920929e-7f - 1.0f; // 2^-23
}

constexpr float tankSideOffsetMs[16] = {
    5.472136f,  3.944272f,  6.416408f,  4.888544f,  3.3606796f, 5.832816f,  4.3049526f, 6.777088f,
    5.2492237f, 3.7213593f, 6.1934967f, 4.6656322f, 3.1377678f, 5.6099052f, 4.082039f,  6.5541763f};
constexpr float allpassSideOffsetMs[16] = {
    2.236068f,  1.472136f,  2.708204f,  1.944272f,  1.1803398f, 2.416408f,  1.6524763f, 2.888544f,
    2.1246119f, 1.3606796f, 2.5967484f, 1.8328161f, 1.0688839f, 2.3049526f, 1.5410194f, 2.7770882f};
constexpr float sideOffsetMs[4] = {1.236068f, 2.472136f, 1.7082043f, 2.944272f};
} // namespace

Reverb::Reverb()
{
    // One set bit for each of the 16 lanes, so no lane uses a curve that was never computed.
    for (auto& walk : walks)
        walk.refresh = 0xFFFF;
}

Reverb::~Reverb() = default;

bool Reverb::prepare(double newSampleRate, int /*maxBlock*/)
{
    // Cleared before anything can fail, so each early return leaves the engine marked unprepared
    // even if an earlier prepare succeeded.
    prepared = false;
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(newSampleRate >= minSampleRate && newSampleRate <= maxSampleRate))
        return false;

    sampleRate = newSampleRate;
    samplesPerMs = float(sampleRate / 1000.0);
    pickSimdPath();
    // Cached levels and update keys belong to the old rate; with unchanged settings they would
    // otherwise let stale coefficients stand.
    levelCacheValid = false;
    levelParts.forget();
    forgetUpdateKeys();
    const float fs = float(sampleRate);
    // One-pole coefficient for a 4500 Hz corner, since 28274.334 is 2 pi x 4500; about 0.445 at 48
    // kHz. It matches the softCornerHz that startAtHallDistance() sets, and reset() reads it
    // through clearEarly().
    softCornerCoef = softLowpassCoef = 1.0f - std::exp(-28274.334f / fs);
    setVintageWall();

    try
    {
        allocateBuffers();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    setFixedFilters();
    buildTapTables();
    startAtHallDistance();
    setTimeConstants();
    onset.prepare(sampleRate);
    keySampleRate = sampleRate;
    std::fill(std::begin(keyFilterState), std::end(keyFilterState), 0.0f);
    keyCutHz[0] = keyCutHz[1] = -1.0f;
    deEsser.prepare(sampleRate);
    prepared = true;
    reset();
    // Every memory was just allocated as zeros: nothing is left to clear.
    wipe.finish();
    memoryTouched = false;
    return true;
}

void Reverb::pickSimdPath()
{
    avxPath = engine::avxPathAllowed();
}

void Reverb::allocateBuffers()
{
    const float s = samplesPerMs;
    for (int i = 0; i < 16; ++i)
    {
        tankSideOffset[i] = tankSideOffsetMs[i] * s;
        allpassSideOffset[i] = allpassSideOffsetMs[i] * s;
    }
    for (int i = 0; i < 4; ++i)
        sideOffset[i] = sideOffsetMs[i] * s;
    tankSideOffsetLimit = 40.0f * s;
    sideOffsetLimit = 10.0f * s;

    int slot = 0;
    const int tankLength = samplesFor(519.6f, s);
    const float allpassMs = loopApScale(2.0f) * 7.7f + 20.0f + 10.0f + 3.0f + 2.0f;
    const int allpassLength = samplesFor(allpassMs, s);
    calmTankLines.allocate(tankLength, slot);
    tankLines.allocate(tankLength, slot);
    feedBank.allocate(tankLength, slot);
    loopAllpassLines.allocate(allpassLength, slot);
    calmAllpassLines.allocate(allpassLength, slot);
    for (auto& side : diffusers)
        for (auto& line : side)
            line.allocate(samplesFor(53.6f, s), slot++);
    predelayLineL.allocate(samplesFor(2001.0f, s), slot++);
    predelayLineR.allocate(samplesFor(2001.0f, s), slot++);
    swellLineL.allocate(samplesFor(1501.0f, s) + 36, slot++);
    swellLineR.allocate(samplesFor(1501.0f, s) + 36, slot++);
    earlyLineL.allocate(samplesFor(125.0f, s) + 36, slot++);
    earlyLineR.allocate(samplesFor(125.0f, s) + 36, slot++);
    for (auto& group : softAllpass)
        for (int k = 0; k < 3; ++k)
            group[k].allocate(samplesFor(detail::softApMs[k] * 2.4f * 1.13f + 1.0f, s) + 4, slot++);

    // The list holds raw pointers into the buffers, so it is rebuilt after every allocation. A
    // delay memory added to this class must be registered below as well, or a reset will not
    // silence it.
    wipe.forget();
    for (auto* bank : {&calmTankLines, &tankLines, &feedBank, &loopAllpassLines, &calmAllpassLines})
        wipe.add(bank->storage.data(), bank->storage.size());
    auto addLine = [this](engine::DelayLine& line) { wipe.add(line.data, std::size_t(line.mask + 1)); };
    for (auto& side : diffusers)
        for (auto& line : side)
            addLine(line);
    for (auto* line : {&predelayLineL, &predelayLineR, &swellLineL, &swellLineR, &earlyLineL, &earlyLineR})
        addLine(*line);
    for (auto& group : softAllpass)
        for (auto& line : group)
            addLine(line);
}

void Reverb::setTimeConstants()
{
    const float fs = float(sampleRate);
    const float s = samplesPerMs;
    // The 1 - exp(-1 / (seconds x fs)) terms are one-pole smoothing coefficients: 20 ms at 48 kHz
    // is 960 samples, giving about 0.00104. The plain 1 / (ms x s) steps are linear fades that
    // cover 0 to 1 in that time.
    rampCoef = 1.0f - std::exp(-1.0f / (0.02f * fs));
    depthSlew = 0.00085227273f;
    scaleFadeStep = 1.0f / (60.0f * s);
    duckEnvCoef[0] = 1.0f - std::exp(-1.0f / (0.005f * fs));
    duckEnvCoef[1] = 1.0f - std::exp(-1.0f / (0.03f * fs));
    fadeStep = 1.0f / (30.0f * s);
    softRampStep = 1.0f / (150.0f * s);
    duckSmoothCoef[0] = 1.0f - std::exp(-1.0f / (0.004f * fs));
    duckSmoothCoef[1] = 1.0f - std::exp(-1.0f / (0.0015f * fs));
    // A multiplier applied as a decay, not a smoothing weight, hence no "1 -" as in its
    // neighbours.
    duckPeakDecay = std::exp(-1.0f / (0.2f * fs));
    duckAverageCoef = 1.0f - std::exp(-1.0f / (0.15f * fs));
    duckOnsetGap = int(fs * 0.04f);
}

void Reverb::startAtHallDistance()
{
    // Current and previous values are set equal throughout, so there is no distance change left to
    // glide across.
    earlyDistance = previousEarlyDistance = 0.5f;
    earlyShape = earlyShapeFor(0.5f);
    previousEarlyShape = earlyShape;
    distanceLevel = previousDistanceLevel = 1.0f;
    for (int i = 0; i < 4; ++i)
        distanceCornerHz[i] = distanceCornerFromHz[i] = detail::earlyStageHz[i];
    softCornerHz = softCornerFromHz = 4500.0f;
    distanceGliding = false;
}

void Reverb::reset()
{
    // The delay memories are cleared over the next chunks (see clearChunk), unless nothing
    // has written to them since they were last cleared.
    if (memoryTouched)
        wipe.restart();
    memoryTouched = false;
    clearTank();
    restartWalks();
    clearInput();
    clearEarly();
    clearSoftStart();
    clearOutputFilters();

    restartDucking();
    // restartDucking() leaves the running gain alone, so a full reset has to return it to unity
    // itself.
    currentDuckGain = 1.0f;
    duckIdle = false;

    onset.clear();
    deEsser.restart();
    std::fill(std::begin(keyFilterState), std::end(keyFilterState), 0.0f);

    snap = true;
    asleep = false;
    silentSamples = 0;
    tailLevel = 0.0f;
}

void Reverb::clearAhead(int n)
{
    if (!prepared || n < 1)
        return;
    // Only the first call after rendering restarts the clearing. Dropping the flag lets later
    // calls continue from where it stands, and keeps the following reset() from starting it over.
    if (memoryTouched)
        wipe.restart();
    memoryTouched = false;
    wipe.run(clearBudget(n));
}

std::size_t Reverb::clearBudget(int n) const
{
    // A chunk of 32 samples at 48 kHz may clear 178957 floats. Rounding up guarantees progress for
    // any positive n.
    return std::size_t(std::ceil(clearFloatsPerSecond * double(n) / sampleRate));
}

void Reverb::restartDucking()
{
    duckEnv = 0.0f;
    duckDepth = duckStartDepth = 0.0f;
    duckSwellPos = 1.0f;
    duckHoldLeft = 0;
    duckPulseHigh = duckGateOpen = false;
    duckPeak = 0.0f;
    duckAverage = 0.0f;
    duckArmed = true;
    duckReductionDb = 0.0f;
    duckSinceTrigger = 0;
}

void Reverb::clearTank()
{
    // -1 marks the tap geometry as not built for any scale.
    tapScaleKey[0] = tapScaleKey[1] = -1.0f;
    randomSign = 1.0f;
    lcgState = 12345;
    calmTankLines.rewind();
    tankLines.rewind();
    calmIdle = true;
    feedBank.rewind();
    loopAllpassLines.rewind();
    calmAllpassLines.rewind();
    for (auto& a : calmSplit)
        for (auto& b : a)
            for (auto& section : b)
                section.s1 = section.s2 = 0.0f;
    for (auto* filters : {lowShelves, highBands, calmLowShelves, calmHighBands})
        for (int lane = 0; lane < 16; ++lane)
            filters[6][lane] = filters[7][lane] = 0.0f;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 8; ++j)
            lowMixState[k][j] = calmLowMixState[k][j] = 0.0f;
}

void Reverb::restartWalks()
{
    for (int w = 0; w < 4; ++w)
    {
        Walk& walk = walks[w];
        const WalkCounters& c = walkCounters[w];
        for (std::uint32_t lane = 0; lane < 16; ++lane)
        {
            // Unsigned wraparound is intended here. Fixed counters make every reset start the same
            // modulation.
            for (int p = 0; p < 4; ++p)
                walk.point[p][lane] = unitFromCounter(c.start[p] + lane * c.step[p]);
            // Staggers the lanes by a sixteenth of a segment, so lane 4 starts at 0.25 and the
            // lanes do not all reach a segment end together.
            walk.phase[lane] = float(lane) / 16.0f;
            // The seed is the counter behind the last point, so the random sequence can carry on
            // from there.
            walk.seed[lane] = c.start[3] + lane * c.step[3];
        }
        walk.refresh = 0xFFFF;
    }
}

void Reverb::clearInput()
{
    for (auto& side : diffusers)
        for (auto& line : side)
            line.rewind();
    predelayLineL.rewind();
    predelayLineR.rewind();
    swellLineL.rewind();
    swellLineR.rewind();
    directShare = 1.0f;
}

void Reverb::clearEarly()
{
    earlyLowpassState[0] = earlyLowpassState[1] = 0.0f;
    earlyAllpass.s1 = earlyAllpass.s2 = 0.0f;
    earlyLineL.rewind();
    earlyLineR.rewind();
    std::fill(std::begin(distanceLpL), std::end(distanceLpL), 0.0f);
    std::fill(std::begin(distanceLpR), std::end(distanceLpR), 0.0f);
    softLowpassCoef = softCornerCoef;
    tapLowpassState[0] = tapLowpassState[1] = 0.0f;
}

void Reverb::clearSoftStart()
{
    for (auto& group : softAllpass)
        for (auto& line : group)
            line.rewind();
    for (auto& channel : softEarlyLpState)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
    restartSoftStart();
}

void Reverb::restartSoftStart()
{
    const float v = detail::clampNaNLow(current.softStart, 0.0f, 1.0f);
    softStartActive = v > 0.0f;
    softMix = v > 0.0f ? 1.0f : 0.0f;
    softRamp = v;
    softActiveSamples = 1 << 30;
    // The soft start value lies in 0 to 1, so a key of -1 cannot match it and the dependent values
    // get recomputed.
    earlyLowpassSoftKey = softLowpassSoftKey = -1.0f;
    earlyTapsSoftKey = -1.0f;
    // A chain switched off here is skipped from now on, so nothing else would bring the feed
    // corner back from where the soft start had raised it.
    if (!softStartActive)
        softLowpassCoef = softCornerCoef;
}

void Reverb::clearOutputFilters()
{
    // Only filter states are zeroed in this method; the coefficients stay valid for the current
    // settings.
    for (auto& channel : vintageWall)
        for (auto& section : channel)
            section.z1 = section.z2 = 0.0f;
    tankShelf[0].z1 = tankShelf[0].z2 = tankShelf[1].z1 = tankShelf[1].z2 = 0.0f;
    auto clearSvf = [](engine::Svf& f) { f.s1 = f.s2 = 0.0f; };
    for (int c = 0; c < 2; ++c)
    {
        clearSvf(lowCut12Svf[c]);
        clearSvf(highCut12Svf[c]);
        for (int k = 0; k < 2; ++k)
        {
            clearSvf(lowCut24Svf[c][k]);
            clearSvf(highCut24Svf[c][k]);
        }
        clearSvf(bassMonoHighpass[c]);
    }
    clearSvf(bassMonoAllpass);
    for (auto& band : wetEq)
        band.s1 = band.s2 = 0.0f;
}

engine::SvfMix Reverb::highBand(float hz, float highs, float loopSamples, float decaySeconds, float fs,
                                float freeze)
{
    return highBand(highBandShape(hz, highs, decaySeconds, fs), loopSamples, fs, freeze);
}

Reverb::HighBandShape Reverb::highBandShape(float hz, float highs, float decaySeconds, float fs)
{
    const float r = detail::clampNaNLow(highs, 0.02f, 1.5f);
    const float t = decaySeconds;
    HighBandShape shape;
    if (r <= 1.0f)
    {
        shape.warped = engine::SvfMix::prewarp(hz, fs);
        // The extra decay rate the highs need beyond the loop's own. With t = 2 s and r = 0.5 it
        // is 1/1 - 1/2 = 0.5 per second; the floor of 0.01 s keeps the division finite.
        shape.decayFactor = 1.0f / std::max(r * t, 0.01f) - 1.0f / t;
        return shape;
    }
    // Limits the lift so the highs last at most about two seconds longer than the loop's decay: at
    // t = 10 s a ratio of 1.5 becomes 1.2.
    const float rr = std::min(1.0f + 2.0f / std::max(t, 0.1f), r);
    const float fc = std::min(0.225f * fs, hz);
    // Because fc is held to 0.225 fs, fu stays at about twice fc or more, so ratio - 1 below
    // cannot reach zero. For 5000 Hz at 48 kHz, fu is 10000 Hz, the bell centre 7071 Hz and q
    // 1.414.
    const float fu = std::min(0.45f * fs, std::max(2.0f * fc, 9000.0f));
    const float ratio = fu / fc;
    shape.bell = true;
    shape.warped = engine::SvfMix::prewarp(std::sqrt(fc * fu), fs);
    shape.q = std::sqrt(ratio) / (ratio - 1.0f);
    shape.decayFactor = 1.0f / std::max(rr * t, 0.01f) - 1.0f / t;
    return shape;
}

engine::SvfMix Reverb::highBand(const HighBandShape& shape, float loopSamples, float fs, float freeze)
{
    // Converts the decay rate to a gain per trip: 60 dB is a factor of 10^-3, spread over the loop
    // time. A 4800-sample loop at 48 kHz with decayFactor 0.5 gives 10^-0.15, about 0.71 or -3 dB.
    const float perPass = -3.0f * loopSamples / fs;
    const float g = std::pow(10.0f, shape.decayFactor * perPass);
    // Freeze blends the gain toward 1, so at full freeze the section no longer changes the level
    // of the highs on each pass.
    const float gain = g + (1.0f - g) * freeze;
    return shape.bell ? engine::SvfMix::bellAt(shape.warped, gain, shape.q)
                      : engine::SvfMix::highShelfAt(shape.warped, gain);
}
} // namespace sorvan
