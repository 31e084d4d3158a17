/*
 * Decides how far three bright bands of a stereo signal are cut, by comparing their quick levels
 * with their own slow averages. prepare must come first, since it derives the coefficients from
 * the sample rate and then restarts the state. detect advances the level followers by one sample
 * pair, and decide turns those levels into gain targets, per-sample gain steps and a bypass mix
 * for the next eight samples. Once the amount and the cuts have settled at nothing, decide clears
 * the awake flag, and wake starts over from cleared state.
 */
#include "engine/Tame.h"
#include "engine/EngineTables.h"
#include "engine/TameDetect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sorvan
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Detector bands: centre (Hz) and damping; band 3 is the 600 Hz reference.
constexpr double detectHz[4] = {3000.0, 6000.0, 11000.0, 600.0};
constexpr double detectDamping[4] = {2.8, 2.8, 1.6, 1.0};

// Level ratio in dB, safe at silence.
inline float ratioDb(float a, float b)
{
    // Added to both levels, so silence against silence gives log10(1) = 0 dB instead of zero
    // divided by zero.
    constexpr float eps = 1e-10f;
    return 10.0f * std::log10((a + eps) / (b + eps));
}

// The running state that both a restart and a wake-up begin from.
void clearRunning(Tame& t)
{
    std::fill(std::begin(t.reduction), std::end(t.reduction), 0.0f);
    std::fill(std::begin(t.detectState), std::end(t.detectState), 0.0f);
    std::fill(std::begin(t.fast), std::end(t.fast), 0.0f);
    std::fill(std::begin(t.slow), std::end(t.slow), 0.0f);
    std::fill(std::begin(t.mean), std::end(t.mean), 0.0f);
    std::fill(std::begin(t.meanSlow), std::end(t.meanSlow), 0.0f);
    // Gains rest at one, not zero, so a cleared state means no cut. The mix, amount, awake flag
    // and warm-up are left to the caller.
    std::fill(std::begin(t.gain), std::end(t.gain), 1.0f);
    std::fill(std::begin(t.gainTarget), std::end(t.gainTarget), 1.0f);
    std::fill(std::begin(t.gainStep), std::end(t.gainStep), 0.0f);
    std::fill(std::begin(t.corrState), std::end(t.corrState), 0.0f);
    std::fill(std::begin(t.ringL), std::end(t.ringL), 0.0f);
    std::fill(std::begin(t.ringR), std::end(t.ringR), 0.0f);
    t.writeIndex = 0;
    t.mixStep = 0.0f;
    t.wide = t.wideSlow = 0.0f;
    t.phase = 0;
}
} // namespace

void Tame::prepare(double rate)
{
    const float fs = float(rate);
    sampleRate = fs;

    const auto perSample = [fs](float t) { return 1.0f - std::exp(-1.0f / (fs * t)); };
    fastAttackCoef = perSample(0.0002f);
    fastReleaseCoef = perSample(0.02f);
    meanCoef = perSample(0.008f);
    slowCoef = perSample(0.15f);
    wideCoef = perSample(0.03f);

    // The 8 is the number of samples per decision: decide has to run once every eight samples for
    // these times to hold.
    const auto perDecision = [fs](float t) { return 1.0f - std::exp(-8.0f / (fs * t)); };
    trackCoef = perDecision(3.0f);
    reduceAttackCoef = perDecision(0.0005f);
    reduceReleaseCoef = perDecision(0.06f);
    amountCoef = perDecision(0.02f);

    // The ring holds 128 samples; past about 253 kHz the look-ahead stops growing.
    lookahead = int(std::clamp(std::lround(double(sampleRate) * 0.0005), 1L, 127L));

    // Keeps every centre below half the sample rate, so sin(w) stays positive: at 16 kHz the 11
    // kHz band moves to 7.2 kHz.
    const double nyquistLimit = 0.45 * double(fs);
    for (int j = 0; j < 4; ++j)
    {
        const double w = twoPi * std::min(nyquistLimit, detectHz[j]) / double(fs);
        // The divisor acts as twice the Q, so a larger entry narrows the band: 2.8 is a Q of 1.4.
        const double alpha = std::sin(w) / detectDamping[j];
        const double a0 = 1.0 + alpha;
        detectB0[j] = detectB0[j + 4] = float(alpha / a0);
        detectA1[j] = detectA1[j + 4] = float(-2.0 * std::cos(w) / a0);
        detectA2[j] = detectA2[j + 4] = float((1.0 - alpha) / a0);
    }

    constexpr double correctionHz[3] = {3000.0, 6000.0, 9000.0};
    for (int j = 0; j < 3; ++j)
    {
        const double w = twoPi * std::min(nyquistLimit, correctionHz[j]) / double(fs);
        const double cw = std::cos(w);
        if (j < 2)
        {
            const double alpha = std::sin(w) / 2.2;
            const double a0 = 1.0 + alpha;
            corrB0[j] = float(alpha / a0);
            corrB1[j] = 0.0f;
            corrB2[j] = float(-alpha / a0);
            corrA1[j] = float(-2.0 * cw / a0);
            corrA2[j] = float((1.0 - alpha) / a0);
        }
        else
        {
            const double alpha = std::sin(w) / 1.41421356;
            const double a0 = 1.0 + alpha;
            corrB0[j] = float((1.0 - cw) / 2.0 / a0);
            corrB1[j] = float((1.0 - cw) / a0);
            corrB2[j] = corrB0[j];
            corrA1[j] = float(-2.0 * cw / a0);
            corrA2[j] = float((1.0 - alpha) / a0);
        }
    }

    restart();
}

// A mix of one is full bypass. With an amount set, processing starts fully in; without one it
// starts bypassed and asleep. The amount jumps to its target without a glide.
void Tame::restart()
{
    clearRunning(*this);
    const bool on = amountTarget > 0.0f;
    mix = mixTarget = on ? 0.0f : 1.0f;
    amount = amountTarget;
    awake = on;
    warmup = 0;
}

// Starts from full bypass, so decide fades the processing in. At 48 kHz the warm-up is 2400 / 8 =
// 300 decisions.
void Tame::wake(float x, float y)
{
    clearRunning(*this);
    mix = mixTarget = 1.0f;
    awake = true;
    // Starting on a sounding signal: let the followers catch up before anything is cut.
    warmup = x * x + y * y > 1e-10f ? int(0.05f * sampleRate) / 8 : 0;
}

void Tame::detect(float x, float y)
{
    TameDetector<F4> detector(*this);
    detector.step(*this, x, y);
    detector.store(*this);
}

void Tame::decide()
{
    constexpr float eps = 1e-10f;
    wideSlow += trackCoef * (wide - wideSlow);
    // A jump of the 600 Hz reference band makes the bright bands less suspect: the whole
    // sound got louder, not just its sibilance.
    const float penalty = -0.3f * std::max(0.0f, ratioDb(fast[3], slow[3]));
    for (int j = 0; j < 3; ++j)
    {
        meanSlow[j] += trackCoef * (mean[j] - meanSlow[j]);
        float wanted = 0.0f;
        if (fast[j] > eps && warmup == 0)
        {
            const float rise = ratioDb(fast[j], slow[j]) + penalty;
            const float share = ratioDb(mean[j], wide) - ratioDb(meanSlow[j], wideSlow) - 3.5f;
            // The stronger of two cues wins: a sudden rise, or a share of the whole above its
            // usual one. A rise of 6 dB without penalty asks for 3 * 3.5 = 10.5 dB.
            wanted = detail::clampNaNLow(3.0f * std::max(rise - 2.5f, share), 0.0f, 24.0f);
        }
        reduction[j] +=
            (wanted > reduction[j] ? reduceAttackCoef : reduceReleaseCoef) * (wanted - reduction[j]);
    }

    // Counted down after the band loop, so the decision that reaches zero still asks for no cut.
    if (warmup >= 1 && --warmup == 0)
    {
        // Compare from the present signal on, not from the silence before the start.
        std::copy(std::begin(fast), std::end(fast), std::begin(slow));
        std::copy(std::begin(mean), std::begin(mean) + 3, std::begin(meanSlow));
        wideSlow = wide;
    }

    amount += amountCoef * (amountTarget - amount);
    // The glide alone only creeps closer; the bypass test below needs an exact zero.
    if (std::fabs(amountTarget - amount) < 0.0001f)
        amount = amountTarget;

    bool gainsAtUnity = true;
    for (int j = 0; j < 3; ++j)
    {
        // Each ramp starts at the previous target, so rounding in the eight steps cannot build up.
        gain[j] = gainTarget[j];
        const float cutDb = -amount * reduction[j];
        // Cuts under 0.01 dB become exactly one, which the unity test relies on.
        gainTarget[j] = cutDb > -0.01f ? 1.0f : std::pow(10.0f, cutDb / 20.0f);
        gainStep[j] = (gainTarget[j] - gain[j]) * 0.125f;
        gainsAtUnity = gainsAtUnity && gain[j] == 1.0f && gainTarget[j] == 1.0f;
    }

    const float oldMixTarget = mixTarget;
    mix = oldMixTarget;
    const bool bypassGoal = amountTarget <= 0.0f && amount <= 0.0f && gainsAtUnity;
    const float goal = bypassGoal ? 1.0f : 0.0f;
    const float next = mix + amountCoef * (goal - mix);
    mixTarget = std::fabs(goal - next) < 0.001f ? goal : next;
    mixStep = (mixTarget - mix) * 0.125f;

    // Tests the old target, so sleep waits until the ramp to full bypass has been played out.
    if (bypassGoal && oldMixTarget >= 1.0f)
        awake = false;
}
} // namespace sorvan
