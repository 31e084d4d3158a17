#include "engine/EngineTables.h"
#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>

// The estimators model the tank as sixteen feedback loops (line plus loop allpass) with
// the lows shelf and the highs band as loop filters; modulation and diffusion are left out.
// Settings may come from anywhere, so every clamp here maps NaN to its lower bound.
namespace sorvan
{
namespace
{
// The early reflections' level relative to the early setting, in dB, measured for Size
// 0, 0.125, ..., 1 at density 0.3 and at density 0.9.
constexpr float earlyDbLowDensity[9] = {-6.1f, -5.3f, -5.3f, -4.8f, -3.7f, -2.9f, -3.0f, -2.3f, -1.4f};
constexpr float earlyDbHighDensity[9] = {-6.4f, -5.6f, -5.3f, -4.6f, -3.5f, -2.7f, -2.8f, -2.3f, -1.4f};

// The decay estimators evaluate the loop filters at a fixed rate, so the editor's curves
// don't depend on the session's sample rate.
constexpr float estimatorRate = 48000.0f;

float atLeast(float x, float lo)
{
    return x > lo ? x : lo;
}

float decaySetting(const Params& p)
{
    return atLeast(p.decay, 0.1f);
}

float dbToGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// Magnitude of the vintage wall's analog prototype with its edge at 10.5 kHz.
double vintageWallMagnitude(float hz)
{
    const double rho = double(hz) / 10500.0;
    const double rho2 = rho * rho;
    double magnitude = 1.0;
    for (const detail::WallSection& s : detail::wallSections)
        magnitude *= (std::abs(s.w - rho2) / s.w) / (std::hypot(s.c - rho2, s.b * rho) / s.c);
    return magnitude > 0.000001 ? magnitude : 0.000001;
}

// Loudness weight of a probe band: a shelf rising to +4.1 dB above 1.5 kHz, a 12 dB per
// octave high-pass at 38 Hz and a fall of 4 dB per octave above 4 kHz (power weights).
double loudnessWeight(double hz)
{
    const double f2 = hz * hz;
    const double x = hz / 38.0;
    const double x4 = x * x * x * x;
    const double fall = hz <= 4000.0 ? 1.0 : std::pow(10.0, -0.4 * std::log2(hz / 4000.0));
    return (1.0 + 1.5849 * f2 / (f2 + 2250000.0)) * x4 / (x4 + 1.0) * fall;
}

// Energy of a loop's impulse response with per-pass gain a, plus one.
float loopEnergy(float a)
{
    return 1.0f / atLeast(1.0f - a * a, 0.0001f) + 1.0f;
}
} // namespace

float Reverb::meanLoopMs(const Params& p)
{
    const float r = roomScale(p.size);
    const float apScale = loopApScale(r);
    float sum = 0.0f;
    for (int i = 0; i < 16; ++i)
        sum += detail::lineBaseMs[i] * r + apScale * detail::loopApBaseMs[i];
    return sum * 0.0625f;
}

float Reverb::highCrossoverHz(const Params& p)
{
    return detail::clampNaNLow(p.highCrossoverHz, 1000.0f, 20000.0f);
}

float Reverb::lowCrossoverHz(const Params& p)
{
    // Never above half the highs crossover; a NaN setting takes that limit.
    const float half = 0.5f * highCrossoverHz(p);
    const float lx = p.lowCrossoverHz < half ? p.lowCrossoverHz : half;
    return detail::clampNaNLow(lx, 100.0f, 2000.0f);
}

float Reverb::lowProbeHz(const Params& p)
{
    return lowCrossoverHz(p) / 2.0f;
}

float Reverb::highProbeHz(const Params& p)
{
    return std::min(21000.0f, 2.0f * highCrossoverHz(p));
}

float Reverb::bandGainAt(const Params& p, float hz, float loopMs)
{
    const float t = decaySetting(p);
    const float loop = loopMs * 48.0f;
    const float lowsDecay = atLeast(detail::clampNaNLow(p.lows, 0.25f, maxLows) * t, 0.01f);
    const float lowGain = std::pow(10.0f, (1.0f / lowsDecay - 1.0f / t) * (-3.0f * loop / estimatorRate));
    const engine::SvfMix lowShelf = engine::SvfMix::lowShelf(lowCrossoverHz(p), lowGain, estimatorRate);
    const engine::SvfMix high = highBand(highCrossoverHz(p), p.highs, loop, t, estimatorRate, 0.0f);
    return lowShelf.magnitudeAt(hz, estimatorRate) * high.magnitudeAt(hz, estimatorRate);
}

float Reverb::decayAt(const Params& p, float hz)
{
    const float loopMs = meanLoopMs(p);
    const float lossDb = -20.0f * std::log10(atLeast(bandGainAt(p, hz, loopMs), 0.000001f));
    return atLeast(60.0f / (lossDb * 1000.0f / loopMs + 60.0f / decaySetting(p)), 0.05f);
}

float Reverb::estimateLowDecaySeconds(const Params& p)
{
    return p.freeze ? p.decay : decayAt(p, lowProbeHz(p));
}

float Reverb::estimateHighDecaySeconds(const Params& p)
{
    return p.freeze ? p.decay : decayAt(p, highProbeHz(p));
}

float Reverb::estimateEarlyDb(const Params& p)
{
    const float e = detail::clampNaNLow(p.early, 0.0f, 2.0f);
    if (e <= 0.0f)
        return -100.0f;
    const float w = (detail::clampNaNLow(p.density, 0.3f, 0.9f) - 0.3f) / 0.6f;
    const float s = detail::clampNaNLow(p.size, 0.0f, 1.0f) * 8.0f;
    const int j = std::min(int(s), 7);
    const float t = s - float(j);
    const float a = (1.0f - t) * earlyDbLowDensity[j] + t * earlyDbLowDensity[j + 1];
    const float b = (1.0f - t) * earlyDbHighDensity[j] + t * earlyDbHighDensity[j + 1];
    return 20.0f * std::log10(2.0f * e) + (1.0f - w) * a + w * b;
}

float Reverb::estimateSmoothness(const Params& p)
{
    // The two input diffusion coefficients the density sets, each scaled to its range.
    const float x = 0.62f * detail::clampNaNLow(p.density, 0.0f, 1.0f);
    const float c1 = std::clamp(0.62f * x + 0.1f, 0.0f, 0.78f);
    const float c2 = std::clamp(0.62f * x * x, 0.0f, 0.7f);
    return std::clamp(0.5f * (c1 - 0.1f) / 0.3844f + 0.5f * c2 / 0.23832801f, 0.0f, 1.0f);
}

float Reverb::estimateAttackSeconds(const Params& p)
{
    return 0.025f + 0.32f * detail::clampNaNLow(p.attackSeconds, 0.0f, 1.5f);
}

float Reverb::eqResponseDb(const Params& p, float hz)
{
    const EqProbe probe = eqProbe(hz);
    float db = 0.0f;
    eqResponseDb(p, &probe, 1, &db);
    return db;
}

Reverb::EqProbe Reverb::eqProbe(float hz)
{
    return {hz, engine::Shelf::unitPoint(hz, estimatorRate),
            float(20.0 * std::log10(vintageWallMagnitude(hz)))};
}

namespace
{
// The first terms of eqResponseDb: the cuts and the vintage wall, summed in dB into out.
void cutResponseDb(const Params& p, const Reverb::EqProbe* probes, int n, float* out)
{
    const bool lowCut = p.lowCutOn > 0.5f;
    const float lowOrder = p.lowCut24 > 0.5f ? 8.0f : 4.0f;
    const bool highCut = p.highCutOn > 0.5f;
    const float highHz = std::max(p.lowCutHz, p.highCutHz);
    const float highOrder = p.highCut24 > 0.5f ? 8.0f : 4.0f;
    const bool wall = p.highCutVintage > 0.5f;
    for (int i = 0; i < n; ++i)
    {
        const float hz = probes[i].hz;
        float db = 0.0f;
        // 10 log10(x / (x + 1)) with x = (f / fc)^n, written so that x cannot overflow.
        if (lowCut)
            db += -10.0f * std::log10(std::pow(p.lowCutHz / hz, lowOrder) + 1.0f);
        if (highCut)
        {
            db += -10.0f * std::log10(std::pow(hz / highHz, highOrder) + 1.0f);
            if (wall)
                db += probes[i].wallDb;
        }
        out[i] = db;
    }
}

// The remaining terms of eqResponseDb, the EQ's bands, added in dB to what db holds.
void addBandResponseDb(const Params& p, const Reverb::EqProbe* probes, int n, float* db)
{
    const bool lowShelf = std::abs(p.eqLowDb) > 0.01f;
    const bool bell = std::abs(p.eqMidDb) > 0.01f;
    const bool highShelf = std::abs(p.eqHighDb) > 0.01f;
    const bool tilt = std::abs(p.eqTiltDb) > 0.01f;
    if (!(lowShelf || bell || highShelf || tilt))
        return;
    engine::Shelf shelves[5];
    if (lowShelf)
        shelves[0] = engine::Shelf::make(true, p.eqLowHz, dbToGain(p.eqLowDb), estimatorRate);
    if (bell)
        shelves[1] = engine::Shelf::makeBell(p.eqMidHz, dbToGain(p.eqMidDb), p.eqMidQ, estimatorRate);
    if (highShelf)
        shelves[2] = engine::Shelf::make(false, p.eqHighHz, dbToGain(p.eqHighDb), estimatorRate);
    if (tilt)
    {
        shelves[3] = engine::Shelf::make(true, 400.0f, dbToGain(-0.5f * p.eqTiltDb), estimatorRate);
        shelves[4] = engine::Shelf::make(false, 2500.0f, dbToGain(0.5f * p.eqTiltDb), estimatorRate);
    }
    for (int i = 0; i < n; ++i)
    {
        const std::complex<float> z = probes[i].z;
        if (lowShelf)
            db[i] += 20.0f * std::log10(shelves[0].magnitudeAt(z));
        if (bell)
            db[i] += 20.0f * std::log10(shelves[1].magnitudeAt(z));
        if (highShelf)
            db[i] += 20.0f * std::log10(shelves[2].magnitudeAt(z));
        if (tilt)
            db[i] += 20.0f * std::log10(shelves[3].magnitudeAt(z) * shelves[4].magnitudeAt(z));
    }
}
} // namespace

void Reverb::eqResponseDb(const Params& p, const EqProbe* probes, int n, float* out)
{
    cutResponseDb(p, probes, n, out);
    addBandResponseDb(p, probes, n, out);
}

float Reverb::levelProbeHz(int band)
{
    return std::ldexp(25.0f, band);
}

float Reverb::autoLevelFor(const Params& p, float fs)
{
    LevelParts parts;
    return parts.levelFor(p, fs);
}

// Weighted loudness of p against a reference that differs only in its loop shaping (lows 0.5
// below 500 Hz, highs 0.22 above 3 kHz) and has no EQ gains.
float Reverb::LevelParts::levelFor(const Params& p, float fs)
{
    updateLoopHalf(p, fs);
    updateEqHalf(p);
    double num = 0.0;
    double den = 0.0;
    for (int k = 0; k < bands; ++k)
    {
        // A band the cuts silence adds nothing (and must not turn -inf - -inf into NaN).
        if (!counts[k])
            continue;
        num += weight[k] * reference[k];
        den += eqWeight[k] * actual[k];
    }
    if (!(num > 0.0 && den > 0.0))
        return 1.0f;
    const double gain = std::sqrt(num / den);
    return gain == gain ? float(std::clamp(gain, 0.125, 8.0)) : 1.0f;
}

void Reverb::LevelParts::updateLoopHalf(const Params& p, float fs)
{
    const float key[7] = {p.decay, p.size, p.lows, p.highs, p.lowCrossoverHz, p.highCrossoverHz, fs};
    if (loopValid && std::equal(std::begin(key), std::end(key), std::begin(loopKey)))
        return;
    std::copy(std::begin(key), std::end(key), std::begin(loopKey));
    loopValid = true;
    if (pointsRate != fs)
    {
        for (int k = 0; k < bands; ++k)
        {
            const std::complex<double> z = engine::SvfMix::unitPoint(levelProbeHz(k), fs);
            pointRe[k] = z.real();
            pointIm[k] = z.imag();
        }
        pointsRate = fs;
    }

    const float tuning = 1.09f * detail::clampNaNLow(p.decay, 0.1f, 60.0f);
    const float r = roomScale(p.size);
    const float apScale = loopApScale(r);
    const float lows = detail::clampNaNLow(p.lows, 0.25f, maxLows);
    // Every lane's filters sit at the same corners: prewarped once.
    const float lowWarped = engine::SvfMix::prewarp(lowCrossoverHz(p), fs);
    const HighBandShape highShape = highBandShape(highCrossoverHz(p), p.highs, tuning, fs);
    const float refLowWarped = engine::SvfMix::prewarp(500.0f, fs);
    const float refHighWarped = engine::SvfMix::prewarp(3000.0f, fs);

    std::fill(std::begin(actual), std::end(actual), 0.0f);
    std::fill(std::begin(reference), std::end(reference), 0.0f);
    for (int i = 0; i < 16; i += 2)
    {
        const float loop = (detail::lineBaseMs[i] * r + detail::loopApBaseMs[i] * apScale) * fs / 1000.0f;
        const float g = std::pow(10.0f, -3.0f * loop / (tuning * fs));
        const float perPass = -3.0f * loop / fs;
        const auto shelfGain = [&](float ratio) {
            return std::pow(10.0f, perPass * (1.0f / atLeast(tuning * ratio, 0.01f) - 1.0f / tuning));
        };
        const engine::SvfMix low = engine::SvfMix::lowShelfAt(lowWarped, shelfGain(lows));
        const engine::SvfMix high = highBand(highShape, loop, fs, 0.0f);
        const engine::SvfMix refLow = engine::SvfMix::lowShelfAt(refLowWarped, shelfGain(0.5f));
        const engine::SvfMix refHigh = engine::SvfMix::highShelfAt(refHighWarped, shelfGain(0.22f));
        float magnitude[4][bands];
        engine::svfMixMagnitudes(low, pointRe, pointIm, bands, magnitude[0]);
        engine::svfMixMagnitudes(high, pointRe, pointIm, bands, magnitude[1]);
        engine::svfMixMagnitudes(refLow, pointRe, pointIm, bands, magnitude[2]);
        engine::svfMixMagnitudes(refHigh, pointRe, pointIm, bands, magnitude[3]);
        for (int k = 0; k < bands; ++k)
        {
            actual[k] += loopEnergy(g * (magnitude[0][k] * magnitude[1][k]));
            reference[k] += loopEnergy(g * (magnitude[2][k] * magnitude[3][k]));
        }
    }
}

void Reverb::LevelParts::updateEqHalf(const Params& p)
{
    const float cutKey[7] = {p.lowCutOn,  p.lowCut24,  p.lowCutHz,      p.highCutOn,
                             p.highCutHz, p.highCut24, p.highCutVintage};
    const float bandKey[8] = {p.eqLowHz, p.eqLowDb,  p.eqMidHz,  p.eqMidDb,
                              p.eqMidQ,  p.eqHighHz, p.eqHighDb, p.eqTiltDb};
    const bool cutsSame = eqValid && std::equal(std::begin(cutKey), std::end(cutKey), std::begin(eqKey));
    if (cutsSame && std::equal(std::begin(bandKey), std::end(bandKey), std::begin(eqKey) + 7))
        return;
    std::copy(std::begin(cutKey), std::end(cutKey), std::begin(eqKey));
    std::copy(std::begin(bandKey), std::end(bandKey), std::begin(eqKey) + 7);
    eqValid = true;
    if (!probesReady)
    {
        for (int k = 0; k < bands; ++k)
        {
            probes[k] = eqProbe(levelProbeHz(k));
            loudness[k] = loudnessWeight(levelProbeHz(k));
        }
        probesReady = true;
    }

    // The response with the EQ's gains at 0 is that of the cuts alone, and the full response
    // adds the bands' terms to it in the same order eqResponseDb does.
    if (!cutsSame)
    {
        cutResponseDb(p, probes, bands, cutsDb);
        for (int k = 0; k < bands; ++k)
        {
            weight[k] = loudness[k] * std::pow(10.0, double(cutsDb[k]) / 10.0);
            counts[k] = weight[k] > 0.0;
        }
    }
    float eqDb[bands];
    std::copy(std::begin(cutsDb), std::end(cutsDb), std::begin(eqDb));
    addBandResponseDb(p, probes, bands, eqDb);
    for (int k = 0; k < bands; ++k)
        eqWeight[k] = weight[k] * std::pow(10.0, (double(eqDb[k]) - double(cutsDb[k])) / 10.0);
}

float Reverb::highsForLegacyDamping(const Params& p, float damping, float tone)
{
    // The old damping was a one-pole low-pass in the loop: match its decay at 8 kHz.
    const float loopMs = meanLoopMs(p);
    const float corner =
        20000.0f * std::pow(0.06f, detail::clampNaNLow(damping, 0.0f, 1.0f)) * detail::legacyToneBase(tone);
    const float r = corner < 400.0f ? 20.0f : 8000.0f / std::min(corner, 21600.0f);
    const float lossDb = 10.0f * std::log10(1.0f + r * r);
    const float target = 60.0f / (lossDb * 1000.0f / loopMs + 60.0f / decaySetting(p));

    Params probe = p;
    float lo = 0.02f;
    float hi = 1.0f;
    for (int step = 0; step < 40; ++step)
    {
        const float mid = (lo + hi) / 2.0f;
        probe.highs = mid;
        if (decayAt(probe, 8000.0f) > target)
            hi = mid;
        else
            lo = mid;
    }
    return (lo + hi) / 2.0f;
}
} // namespace sorvan
