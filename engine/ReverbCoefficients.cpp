/*
 * Turns the gliding settings in current, and some taken straight from target, into filter
 * coefficients, modulation depths and gain targets. updateCoefficients runs the steps in a fixed
 * order, since later ones read what earlier ones leave in members. Several steps keep a key of
 * their inputs and return early when it is unchanged, which keeps the per-chunk cost low during a
 * glide. setFixedFilters and setVintageWall depend on the sample rate but on no setting.
 */
#include "engine/EngineTables.h"
#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
constexpr float quarterPi = 0.785398185f;
constexpr float halfPi = 1.5707963f;

using detail::clampNaNLow;

// Speed tables of the modulation rate law: the rate settings 0.05 .. 3 over the default 0.43.
constexpr float rateSpeeds[7] = {0.11627907f, 0.23255815f, 0.4651163f, 1.0f,
                                 2.3255813f,  4.6511626f,  6.976744f};
// Entry j belongs to rateSpeeds[j]. Both tables are 1 at speed 1, so the default rate leaves the
// depth unscaled.
constexpr float chorusRateGains[7] = {0.66f, 0.76f, 0.69f, 1.0f, 1.18f, 1.18f, 0.96f};
constexpr float modRateGains[7] = {0.80f, 0.92f, 0.88f, 1.0f, 1.32f, 1.51f, 1.88f};

// A straight line between the table points on log-log axes.
float rateGain(const float (&gains)[7], float speed)
{
    // Clamping to the table ends keeps the logarithm's argument positive and j + 1 inside the
    // tables.
    const float x = clampNaNLow(speed, rateSpeeds[0], rateSpeeds[6]);
    int j = 5;
    if (x <= rateSpeeds[1])
        j = 0;
    else if (x <= rateSpeeds[2])
        j = 1;
    else if (x <= 1.0f)
        j = 2;
    else if (x <= rateSpeeds[4])
        j = 3;
    else if (x <= rateSpeeds[5])
        j = 4;
    // Position within the segment in log terms. Speed 1.525 lies halfway between 1 and 2.3256, so
    // a chorus gain comes out as the geometric mean of 1 and 1.18, about 1.086.
    const float t = std::log(x / rateSpeeds[j]) / std::log(rateSpeeds[j + 1] / rateSpeeds[j]);
    return std::exp(std::log(gains[j]) + t * (std::log(gains[j + 1]) - std::log(gains[j])));
}

// Rows are coefficients and columns are lanes, so one row holds the same coefficient for all
// sixteen lines. Only the first six of the eight rows are written.
void storeLane(float (&bank)[8][16], int lane, const engine::SvfMix& f)
{
    bank[0][lane] = f.a1;
    bank[1][lane] = f.a2;
    bank[2][lane] = f.a3;
    bank[3][lane] = f.m0;
    bank[4][lane] = f.m1;
    bank[5][lane] = f.m2;
}

float decibelGain(float db)
{
    // A setting of 6 dB gives about 1.995; 20 dB is held at 12 dB, about 3.98.
    return std::pow(10.0f, clampNaNLow(db, -12.0f, 12.0f) / 20.0f);
}

// The settings autoLevelFor reads; the level is recomputed only when one of them changes.
bool sameLevelInputs(const Params& a, const Params& b)
{
    // Any further setting the level comes to depend on must be added here, or the cached level
    // goes stale. The comparison is exact, and a NaN field never matches, which forces a
    // recompute.
    return a.decay == b.decay && a.size == b.size && a.lows == b.lows && a.highs == b.highs &&
           a.lowCrossoverHz == b.lowCrossoverHz && a.highCrossoverHz == b.highCrossoverHz &&
           a.lowCutHz == b.lowCutHz && a.highCutHz == b.highCutHz && a.lowCut24 == b.lowCut24 &&
           a.highCut24 == b.highCut24 && a.highCutVintage == b.highCutVintage && a.lowCutOn == b.lowCutOn &&
           a.highCutOn == b.highCutOn && a.eqLowHz == b.eqLowHz && a.eqLowDb == b.eqLowDb &&
           a.eqMidHz == b.eqMidHz && a.eqMidDb == b.eqMidDb && a.eqMidQ == b.eqMidQ &&
           a.eqHighHz == b.eqHighHz && a.eqHighDb == b.eqHighDb && a.eqTiltDb == b.eqTiltDb;
}
} // namespace

// updateDensity must precede updateMotion, which reads mixAngleTarget, and updateLoopFilters must
// precede updateLevels, which needs its gain sum. The snap comes after all of them because it
// copies their targets.
void Reverb::updateCoefficients()
{
    const Voicing voicing = voicingFor(current);
    // Uses target, not the gliding size: the change of scale is smoothed by the scaleFade blend
    // between oldScale and builtScale.
    scaleTarget = roomScale(target.size);
    updateDensity();
    const float loopSum = updateLoopFilters();
    updateMotion(voicing);
    updateCutFilters();
    updateWetEq();
    updateLevels(voicing, loopSum);
    deEsser.amountTarget = clampNaNLow(current.tame, 0.0f, 1.0f);

    const float spms = samplesPerMs;
    // Rounded to whole samples: 10.01 ms at 48 kHz is 480.48 and becomes 480.
    const float pd =
        std::max(std::round(clampNaNLow(current.predelayMs, 0.0f, detail::maxPredelayMs) * spms), 0.0f);
    const float at = clampNaNLow(current.attackSeconds * 1000.0f, 0.0f, 1500.0f) * spms;
    if (snap)
        snapToTargets(pd, at);
    predelayTarget = pd;
    attackSamples = at;
}

// The keys do not contain the sample rate, so after a change of rate they must be dropped or the
// old coefficients would stay. The level cache has its own flag.
void Reverb::forgetUpdateKeys()
{
    densityKey.valid = loopFilterKey.valid = motionKey.valid = cutKey.valid = false;
    for (auto& key : wetEqKeys)
        key.valid = false;
}

void Reverb::updateDensity()
{
    const float x = 0.62f * clampNaNLow(current.density, 0.0f, 1.0f);
    // At full density x is 0.62, which gives a diffusion of about 0.484 and a loop allpass
    // coefficient of about 0.238.
    diffusion = std::clamp(0.62f * x + 0.1f, 0.0f, 0.78f);
    loopAllpassCoef = std::clamp(0.62f * x * x, 0.0f, 0.7f);
    mixAngleTarget = (0.9f * x * x + 0.1f) * quarterPi;
    // During a snap mixAngle still holds the old angle, as snapToTargets runs later, so the target
    // is used directly.
    const float theta = snap ? mixAngleTarget : mixAngle;
    if (!densityKey.changed({theta}))
        return;
    const float phi = (quarterPi - theta) * -0.5f;
    lowMixCos = std::cos(phi);
    lowMixSin = std::sin(phi);
    const float t = std::tan(471.238922f / float(sampleRate));
    const float a = (t - 1.0f) / (t + 1.0f);
    lowMixAllpassCoef = a;
    // The allpass's delay in samples at the lowest frequencies. It equals 1 / t, about 102 samples
    // at 48 kHz; updateLoopFilters uses it to correct the low decay.
    lowMixAllpassDelay = (1.0f - a) / (1.0f + a);
}

// Gives each of the sixteen lines the gain and the two band filters that make its loop decay at
// the set times. Returns the sum of the loop gains, from the last run if no input changed.
float Reverb::updateLoopFilters()
{
    const float fs = float(sampleRate);
    const float spms = samplesPerMs;
    const float decay = 1.09f * clampNaNLow(current.decay, 0.1f, 60.0f);
    // Follows the geometry crossfade, so the decay stays matched to the lengths being heard. A
    // snap goes straight to the final scale.
    const float scale =
        snap ? scaleTarget : oldScale + (builtScale - oldScale) * detail::geometryWeightAt(scaleFade);
    const float f = freezeAmount;
    const float h = current.highCrossoverHz;
    if (!loopFilterKey.changed({decay, scale, f, current.lows, h, current.lowCrossoverHz, current.highs}))
        return loopGainSum;

    const float apScale = loopApScale(scale);
    const float lowsDecay = std::max(clampNaNLow(current.lows, 0.25f, maxLows) * decay, 0.01f);
    // The low band also passes the mixing allpass, and this is the loss due over that extra delay.
    const float lowsComp = std::pow(10.0f, -3.0f * lowMixAllpassDelay / (lowsDecay * fs));

    // Keeps the low corner at or below half the high one: with the high crossover at 1500 Hz, a
    // low crossover of 1200 becomes 750. A NaN is treated like the 1000 Hz minimum.
    const float halfHigh = h < 1000.0f || std::isnan(h) ? 500.0f : 0.5f * std::min(h, 20000.0f);
    const float lowCorner = clampNaNLow(std::min(halfHigh, current.lowCrossoverHz), 100.0f, 2000.0f);
    const float highCorner = clampNaNLow(h, 1000.0f, 20000.0f);
    // The sixteen lanes differ only in their loop lengths: the corners are prewarped once.
    const float lowWarped = engine::SvfMix::prewarp(lowCorner, fs);
    const HighBandShape highShape = highBandShape(highCorner, current.highs, decay, fs);

    loopGainSum = 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float loop = (detail::lineBaseMs[i] * scale + apScale * detail::loopApBaseMs[i]) * spms;
        // Loses 60 dB in decay seconds. A loop of 4800 samples at 48 kHz with a decay of 2 s gets
        // 10^-0.15, about 0.708.
        const float g = std::pow(10.0f, -3.0f * loop / (decay * fs));
        // Freezing blends toward 0.99999 rather than 1, so the loop gain stays below unity.
        loopGain[i] = g + (0.99999f - g) * f;

        // The shelf works on top of g, so it carries only the ratio of the two decays. In the
        // 0.708 example a low decay of 4 s gives 1.189, and their product 0.841 is the gain for 4
        // s.
        const float ratio = std::pow(10.0f, (1.0f / lowsDecay - 1.0f / decay) * (-3.0f * loop / fs));
        const float gl = ratio * lowsComp;
        // Freezing moves the shelf gain to 1, so the lows then neither grow nor fade against the
        // rest.
        storeLane(lowShelves, i, engine::SvfMix::lowShelfAt(lowWarped, gl + (1.0f - gl) * f));
        storeLane(highBands, i, highBand(highShape, loop, fs, f));
        // Sums g before the freeze blend, so freezing does not alter the wet level derived from
        // it.
        loopGainSum += g;
    }
    for (int row = 0; row < 6; ++row)
    {
        std::copy(std::begin(lowShelves[row]), std::end(lowShelves[row]), std::begin(calmLowShelves[row]));
        std::copy(std::begin(highBands[row]), std::end(highBands[row]), std::begin(calmHighBands[row]));
    }
    return loopGainSum;
}

void Reverb::updateMotion(const Voicing& voicing)
{
    if (!motionKey.changed({current.chorusRate, current.modRate, voicing.chorusDepth, current.mod,
                            mixAngleTarget, oldScale, scaleTarget, builtScale}))
        return;
    const float fs = float(sampleRate);
    const float spms = samplesPerMs;
    const float cr = clampNaNLow(current.chorusRate, 0.05f, 3.0f) / 0.43f;
    const float mr = clampNaNLow(current.modRate, 0.05f, 3.0f) / 0.43f;
    const float cd = clampNaNLow(voicing.chorusDepth, 0.0f, 32.0f) * rateGain(chorusRateGains, cr);
    const float md = modAmount(current.mod) * rateGain(modRateGains, mr);

    const float q = fs / 48000.0f;
    // Converts a pitch deviation of 1.5 * md cents into a relative change of speed.
    const float p = std::exp2(1.5f * md / 1200.0f) - 1.0f;
    const float h = std::clamp(0.5f * md, 1.0f, 8.0f);
    sharedDepthTarget = std::min(h * spms / 2.5f, 6.0f * md * q / mr);
    rotationDepthTarget = std::min(cd, 2.0f) * 0.5f / 1.23f * std::sin(2.0f * mixAngleTarget) / 0.562379f;

    // The smallest scale involved in a crossfade sets the limits, so the depths fit the shortest
    // lines and allpasses in use.
    const float smallest = std::min(oldScale, std::min(scaleTarget, builtScale));
    const float apUnit = loopApScale(smallest) * spms;
    const float chorusCap = std::min(32.0f * spms, 6.0f * cd * q / cr);
    const float hCap = 0.6f * h * spms;

    for (int i = 0; i < 16; ++i)
    {
        // Multiples of the golden ratio spread the fractions evenly, giving each lane its own rate
        // factor between 0.6 and 1.4; lane 0 gets about 1.094 and lane 1 about 0.789.
        const float spread = float(i + 1) * 0.618034f;
        const float k = (spread - std::floor(spread)) * 0.8f + 0.6f;
        chorusWalkRate[i] = 4.0f * cr * k / fs;
        slowWalkRate[i] = 1.8f * mr * k / fs;
        fastWalkRate[i] = 4.0f * mr * k / fs;
        rotationWalkRate[i] = 2.0f * cr * k / fs;

        const float lineRoom = 0.7f * detail::lineBaseMs[i] * smallest * spms;
        const float apRoom = 0.62f * detail::loopApBaseMs[i] * apUnit;
        // Pitch shift grows with depth times rate, so a slower walk is allowed more depth for the
        // same p.
        const float want = p / (0.88f * slowWalkRate[i]);
        chorusDepthTarget[i] = std::min(lineRoom / 1.23f, chorusCap);
        allpassDepthTarget[i] =
            std::min(std::max(apRoom / 1.23f - sharedDepthTarget, 0.0f), std::min(hCap, want));
        // The room in a line is shared out in order: chorus first, then the slow walk, and the
        // fast walk gets at most what is left.
        const float freeRoom =
            std::max(std::min(lineRoom, 80.0f * spms) / 1.23f - chorusDepthTarget[i], 0.0f);
        slowDepthTarget[i] = std::min(freeRoom, want - allpassDepthTarget[i]);
        fastDepthTarget[i] = std::min(freeRoom - slowDepthTarget[i], 6.0f * md * q / mr - sharedDepthTarget);
    }
}

void Reverb::setFixedFilters()
{
    const float fs = float(sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        // Only the dampings are set here; the corners of these sections come from
        // updateCutFilters.
        lowCut24Svf[c][0].k = highCut24Svf[c][0].k = 1.8477591f;
        lowCut24Svf[c][1].k = highCut24Svf[c][1].k = 0.76536685f;
    }
    for (auto& a : calmSplit)
        for (auto& b : a)
            for (auto& section : b)
                section.setCutoff(2000.0f, fs);
    earlyAllpass.k = 2.0f;
    earlyAllpass.setCutoff(2000.0f, fs);
    for (auto& shelf : tankShelf)
    {
        const engine::Shelf made = engine::Shelf::make(false, 3000.0f, 0.7943282f, fs);
        shelf.b0 = made.b0;
        shelf.b1 = made.b1;
        shelf.b2 = made.b2;
        shelf.a1 = made.a1;
        shelf.a2 = made.a2;
    }
    // One-pole smoothing coefficients, with the corner capped at 0.45 of the sample rate to stay
    // below Nyquist at low rates.
    for (int j = 0; j < 4; ++j)
        distanceCoef[j] =
            1.0f - std::exp(-2.0f * 3.14159265f * std::min(0.45f * fs, detail::earlyStageHz[j]) / fs);
}

void Reverb::diffuserLengthsFor(float scale, std::array<float, 4>& left, std::array<float, 4>& right) const
{
    const float u = 0.9f * std::pow(scale / 0.86f, 1.43f);
    for (int j = 0; j < 4; ++j)
    {
        // Left and right take alternate table entries, 3, 5, 7, 9 and 4, 6, 8, 10, so their
        // lengths come from separate entries. No length falls below one sample.
        left[std::size_t(j)] = std::max(detail::softApMs[3 + 2 * j] * u * samplesPerMs, 1.0f);
        right[std::size_t(j)] = std::max(detail::softApMs[4 + 2 * j] * u * samplesPerMs, 1.0f);
    }
}

void Reverb::updateCutFilters()
{
    if (!cutKey.changed({current.lowCutHz, current.highCutHz, current.bassMonoHz}))
        return;
    const float fs = float(sampleRate);
    const float low = engine::SvfMix::prewarp(current.lowCutHz, fs);
    // The high cut never lies below the low cut: 500 and 300 Hz are both set to 500.
    const float high = engine::SvfMix::prewarp(std::max(current.lowCutHz, current.highCutHz), fs);
    for (int c = 0; c < 2; ++c)
    {
        lowCut12Svf[c].setWarped(low);
        lowCut24Svf[c][0].setWarped(low);
        lowCut24Svf[c][1].setWarped(low);
    }
    for (int c = 0; c < 2; ++c)
    {
        highCut12Svf[c].setWarped(high);
        highCut24Svf[c][0].setWarped(high);
        highCut24Svf[c][1].setWarped(high);
    }
    // When off, the filters keep their last corner, which a fade-out can still use.
    if (current.bassMonoHz > 0.0f)
    {
        const float f = engine::SvfMix::prewarp(2.0f * clampNaNLow(current.bassMonoHz, 60.0f, 300.0f), fs);
        bassMonoAllpass.setWarped(f);
        bassMonoHighpass[0].setWarped(f);
        bassMonoHighpass[1].setWarped(f);
    }
}

void Reverb::setVintageWall()
{
    const double fs = sampleRate;
    // The cap takes over below a rate of about 23.3 kHz: at 22.05 kHz the edge is 9922.5 Hz.
    const double edge = std::min(0.45 * fs, 10500.0);
    // Bilinear transform constant that places the sections' unit frequency exactly at edge.
    const double k = 1.0 / std::tan(M_PI * edge / fs);
    const double k2 = k * k;
    for (int j = 0; j < 4; ++j)
    {
        const auto& s = detail::wallSections[j];
        const double a0 = k2 + s.b * k + s.c;
        engine::Shelf section;
        section.b0 = section.b2 = float(s.h * (k2 + s.w) / a0);
        section.b1 = float(2.0 * s.h * (s.w - k2) / a0);
        section.a1 = float(2.0 * (s.c - k2) / a0);
        section.a2 = float((k2 - s.b * k + s.c) / a0);
        for (auto& channel : vintageWall)
        {
            // The filter memory is carried over, so new coefficients do not cut off a running
            // signal.
            section.z1 = channel[j].z1;
            section.z2 = channel[j].z2;
            channel[j] = section;
        }
    }
}

void Reverb::updateWetEq()
{
    const float fs = float(sampleRate);
    const float gains[4][2] = {{current.eqLowDb, target.eqLowDb},
                               {current.eqMidDb, target.eqMidDb},
                               {current.eqHighDb, target.eqHighDb},
                               {current.eqTiltDb, target.eqTiltDb}};
    // A band stays on while either its present or its final gain exceeds 0.01 dB, so it keeps
    // running through a glide to or from zero.
    for (int i = 0; i < 4; ++i)
        wetEqOn[i] = std::fabs(gains[i][0]) > 0.01f || std::fabs(gains[i][1]) > 0.01f;

    const float lowHz = clampNaNLow(current.eqLowHz, 20.0f, 20000.0f);
    const float midHz = clampNaNLow(current.eqMidHz, 20.0f, 20000.0f);
    const float highHz = clampNaNLow(current.eqHighHz, 20.0f, 20000.0f);
    const float q = clampNaNLow(current.eqMidQ, 0.3f, 4.0f);
    using Kind = engine::EqBand::Kind;
    struct Design
    {
        Kind kind;
        float hz, db, q;
    };
    // The tilt is made of two opposite shelves, each with half the setting: +6 dB lowers the lows
    // by 3 dB and raises the highs by 3 dB.
    const Design designs[5] = {{Kind::LowShelf, lowHz, current.eqLowDb, 0.0f},
                               {Kind::Bell, midHz, current.eqMidDb, q},
                               {Kind::HighShelf, highHz, current.eqHighDb, 0.0f},
                               {Kind::LowShelf, 400.0f, -0.5f * current.eqTiltDb, 0.0f},
                               {Kind::HighShelf, 2500.0f, 0.5f * current.eqTiltDb, 0.0f}};
    // Every update restarts every band's ramp; a pair whose design is unchanged restarts it
    // toward the target it has.
    for (int pair = 0; pair < 5; ++pair)
    {
        const Design& d = designs[pair];
        const bool redesign = wetEqKeys[pair].changed({d.hz, d.db, d.q});
        for (int c = 0; c < 2; ++c)
        {
            // Left and right of a pair are neighbours: pair 2 uses bands 4 and 5.
            engine::EqBand& band = wetEq[2 * pair + c];
            if (redesign)
                band.set(d.kind, d.hz, decibelGain(d.db), d.q, fs);
            else
                band.restart();
        }
    }
}

void Reverb::updateLevels(const Voicing& voicing, float loopSum)
{
    const float meanGain = loopSum / 16.0f;
    // The closer the mean loop gain is to 1, the more the tail builds up, and the lower this
    // factor: 0.8 gives 0.36^0.25, about 0.775. The floor keeps it at 0.1 or above.
    const float shape = std::pow(std::max(1.0f - meanGain * meanGain, 0.0001f), 0.25f);

    // Reading target instead of current means one level computation per change of setting, not one
    // per chunk of a glide.
    const Params& p = target;
    float level = autoLevel;
    if (!(levelCacheValid && sameLevelInputs(p, levelCacheKey)))
    {
        levelCacheKey = p;
        level = levelParts.levelFor(p, float(sampleRate));
        autoLevel = level;
        levelCacheValid = true;
    }

    const float m = clampNaNLow(current.mix, 0.0f, 1.0f);
    // Cosine and sine keep the sum of squares at 1 before the wet scaling: at a mix of 0.5 both
    // are about 0.707.
    dryGainTarget = std::cos(m * halfPi);
    wetGainTarget = std::sin(m * halfPi) * 2.18f * shape * level;
    // A freeze closes the tank's input, so new sound does not pile onto the held tail.
    inputGainTarget = current.freeze ? 0.0f : 1.0f;
    sideWidthTarget = clampNaNLow(current.width, 0.0f, 1.0f);
    // Taken from target, because current keeps its old frequency after the effect is switched off.
    bassMonoOn = target.bassMonoHz > 0.0f ? 1.0f : 0.0f;
    vintageOn = target.highCutVintage > 0.5f && target.highCutOn > 0.5f ? 1.0f : 0.0f;
    earlyGainTarget = voicing.earlyGain * 0.25f;
}
} // namespace sorvan
