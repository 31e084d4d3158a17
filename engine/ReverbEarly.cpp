/*
 * Builds the early reflection pattern from distance and room size, and glides the low-pass corners
 * that go with it. The pattern has two steps: a fixed pseudo-random shape of 20 relative times and
 * gains per channel, which depends on distance alone, and a length that turns those times into
 * delays in samples. The envelope functions use the same shape and length to give the pattern's
 * energy in milliseconds, without touching the engine's state. A distance change goes through
 * setDistance, which records where the corners stand, and then through glideDistance, which moves
 * them until its weight reaches 1.
 */
#include "engine/EngineTables.h"
#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorvan
{
namespace
{
constexpr float nearCornerHz[5] = {19000.0f, 15000.0f, 12000.0f, 10000.0f, 9000.0f};
constexpr float farCornerHz[5] = {16000.0f, 9000.0f, 8000.0f, 7000.0f, 4500.0f};
constexpr float lnRoomRange = 2.5902672f; // ln 13.333333

// Distances above one half are folded into other settings before they reach the engine,
// so every rule here works on x = 2 * clamp(distance, 0, 0.5): 0 near, 1 far.
float farness(float distance)
{
    return 2.0f * detail::clampNaNLow(distance, 0.0f, 0.5f);
}

// Scales the gains to unit energy, so distance changes the pattern's outline but not its total
// power. At least one gain must be non-zero, or the division breaks; tap 0 is filled before each
// call.
void normalise(float (&gain)[20])
{
    float sum = 0.0f;
    for (float g : gain)
        sum += g * g;
    const float scale = 1.0f / std::sqrt(sum);
    for (float& g : gain)
        g *= scale;
}

float sizeOfRoomScale(float roomScale)
{
    // The logarithm maps 0.15 to 0 and 2.0 to 1, so equal ratios of room scale are equal steps of
    // size.
    return detail::clampNaNLow(std::log(std::max(roomScale, 0.15f) / 0.15f) / lnRoomRange, 0.0f, 1.0f);
}

float cornerCoefficient(float hz, float fs)
{
    // One-pole low-pass coefficient. The cap at 0.45 fs matters at low rates: at 32 kHz a 19000 Hz
    // corner becomes 14400 Hz.
    return 1.0f - std::exp(-2.0f * 3.14159265f * std::min(hz, 0.45f * fs) / fs);
}
} // namespace

Reverb::EarlyShape Reverb::earlyShapeFor(float distance)
{
    const float x = farness(distance);
    // a is the threshold for negative gains, b how fast gains fall with time, and p bends the
    // times: below 1 it moves taps later.
    float a = 0.4f, b = 6.0f, p = 1.0f;
    if (x >= 1.0f)
    {
        a = 0.3f;
        b = 3.0f;
        p = 0.75f;
    }
    else if (x > 0.0f)
    {
        a = 0.4f * (1.0f - x) + 0.3f * x;
        b = 6.0f * (1.0f - x) + 3.0f * x;
        p = (1.0f - x) + 0.75f * x;
    }

    EarlyShape shape{};
    std::uint32_t state = 0xF05A2C6Bu; // every distance draws the same numbers
    auto draw = [&state] { return detail::lcgDraw(state); };
    auto drawTaps = [&](int channel) {
        for (int k = 1; k < 20; ++k)
        {
            // Tap k gets its own twentieth of the pattern. With k = 10 and a draw of 0.5 this is
            // 0.525 near, and about 0.617 far, where p is 0.75. The order of the three draws per
            // tap is part of the pattern: changing it alters every later tap.
            const float t = std::pow((draw() * 0.7f + (float(k) + 0.15f)) / 20.0f, p);
            float g = (0.6f * draw() + 0.7f) / (t * b + 1.0f);
            if (a > draw())
                g = -g;
            shape.time[channel][k] = t;
            shape.gain[channel][k] = g;
        }
        normalise(shape.gain[channel]);
    };

    shape.time[0][0] = 0.0f;
    shape.gain[0][0] = 1.2633256f;
    drawTaps(0);
    // This discarded draw still advances the sequence, so removing it would change the whole
    // second channel.
    draw();
    shape.time[1][0] = 0.03f;
    shape.gain[1][0] = (0.6f * draw() + 0.7f) / (0.03f * b + 1.0f);
    drawTaps(1);
    return shape;
}

float Reverb::earlyStartMs(float, float)
{
    return 0.0f;
}

float Reverb::earlyEndMs(float size, float distance)
{
    const float s = detail::clampNaNLow(size, 0.0f, 1.0f);
    const float x = farness(distance);
    const float nearMs = 24.0f * s + 4.0f;
    // Near runs from 4 to 28 ms over the size range, far from 20 to 90 ms.
    const float farMs = 25.0f * std::exp(1.5686159f * s) - 5.0f * std::exp(1.7917595f * s);
    if (x <= 0.0f)
        return nearMs;
    if (x >= 1.0f)
        return farMs;
    return (1.0f - x) * nearMs + x * farMs;
}

void Reverb::earlyTimesFor(float roomScale, float distance, float& startSamples, float& endSamples) const
{
    startSamples = 1.0f;
    endSamples = earlyEndMs(sizeOfRoomScale(roomScale), distance) * samplesPerMs;
}

void Reverb::earlyTapsFor(float roomScale, float distance, const EarlyShape& shape, EarlyDelays& delays,
                          EarlyFracs& fractions, float timeScale) const
{
    const float length = earlyEndMs(sizeOfRoomScale(roomScale), distance) * samplesPerMs * timeScale;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 20; ++k)
        {
            // The added sample keeps the tap at time 0 one sample behind. A position of 501.75
            // splits into delay 501 and fraction 0.75.
            const float position = shape.time[c][k] * length + 1.0f;
            const float whole = std::floor(position);
            delays[c][k] = int(whole);
            fractions[c][k] = position - whole;
        }
}

namespace
{
// The early pattern's energy over time (ms), and its peak over the pattern (0 when there is
// no pattern to speak of).
struct EarlyEnergy
{
    // Soft start shortens the span to as little as 40% and widens and delays each tap's bump. The
    // members initialise in declaration order, which span, width and offset rely on. The shape is
    // held by reference and must outlive this object.
    EarlyEnergy(const Reverb::EarlyShape& s, const Params& p)
        : shape(s), soft(detail::clampNaNLow(p.softStart, 0.0f, 1.0f)),
          span((1.0f - 0.6f * soft) * Reverb::earlyEndMs(p.size, p.distance)),
          width(std::max(0.2f * span, 5.0f + 8.0f * soft)), offset(4.0f + 8.0f * soft)
    {
    }

    float operator()(float t) const
    {
        float sum = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 20; ++k)
            {
                const float z = (t - (shape.time[c][k] * span + offset)) / width;
                sum += shape.gain[c][k] * shape.gain[c][k] * std::exp(-z * z);
            }
        return sum;
    }

    float peak() const
    {
        // Written as a negation so that a NaN span also returns 0.
        if (!(span >= 0.0f))
            return 0.0f;
        float found = (*this)(0.0f);
        for (int step = 1; 0.5f * float(step) <= span; ++step)
            found = std::max(found, (*this)(0.5f * float(step)));
        return found > 0.0f ? found : 0.0f;
    }

    const Reverb::EarlyShape& shape;
    const float soft, span, width, offset;
};
} // namespace

float Reverb::earlyEnvelope(const Params& p, float timeMs)
{
    const EarlyShape shape = earlyShapeFor(p.distance);
    const EarlyEnergy energy(shape, p);
    const float peak = energy.peak();
    return peak > 0.0f ? energy(timeMs) / peak : 0.0f;
}

void Reverb::earlyEnvelopeCurve(const Params& p, float* out, int count)
{
    const EarlyShape shape = earlyShapeFor(p.distance);
    const EarlyEnergy energy(shape, p);
    const float peak = energy.peak();
    for (int i = 0; i < count; ++i)
        out[i] = peak > 0.0f ? energy(float(i)) / peak : 0.0f;
}

void Reverb::setDistance(float distance)
{
    // Starting from the current corners, even in the middle of a glide, avoids a jump.
    std::copy(std::begin(distanceCornerHz), std::end(distanceCornerHz), std::begin(distanceCornerFromHz));
    softCornerFromHz = softCornerHz;
    earlyDistance = distance;
    earlyShape = earlyShapeFor(distance);
    const float x = farness(distance);
    distanceLevel = x <= 0.0f ? 1.4f : (x >= 1.0f ? 1.0f : (1.0f - x) * 1.4f + x);
    distanceGliding = true;
    earlyTapsSoftKey = -1.0f;
}

void Reverb::glideDistance(float weight)
{
    const float x = farness(earlyDistance);
    const float fs = float(sampleRate);
    float targetHz[5];
    for (int i = 0; i < 5; ++i)
        targetHz[i] = std::pow(nearCornerHz[i], 1.0f - x) * std::pow(farCornerHz[i], x);

    for (int i = 0; i < 4; ++i)
    {
        // Interpolates by ratio: weight 0 gives the starting corner, 1 the target, and 0.5 their
        // geometric mean.
        distanceCornerHz[i] =
            distanceCornerFromHz[i] * std::pow(targetHz[i] / distanceCornerFromHz[i], weight);
        distanceCoef[i] = cornerCoefficient(distanceCornerHz[i], fs);
    }
    softCornerHz = softCornerFromHz * std::pow(targetHz[4] / softCornerFromHz, weight);
    softCornerCoef = cornerCoefficient(softCornerHz, fs);

    earlyLowpassSoftKey = softLowpassSoftKey = -1.0f;
    if (!softStartActive)
        softLowpassCoef = softCornerCoef;

    if (weight >= 1.0f)
    {
        // Stores the exact targets, so rounding in pow does not carry into the next glide's start.
        std::copy(targetHz, targetHz + 4, distanceCornerHz);
        softCornerHz = targetHz[4];
        distanceGliding = false;
    }
}
} // namespace sorvan
