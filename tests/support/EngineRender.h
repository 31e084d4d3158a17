#pragma once

#include "engine/Params.h"

#include <cstdint>
#include <vector>

namespace sorvan::test
{
/** Which renderer a test asks for; Eight falls back to the 4-wide one where the CPU lacks it. */
enum class Lanes
{
    Four,
    Eight
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

/** True when the 8-wide renderer can run on this machine. */
bool eightWideAvailable();

/** Renders input through a freshly prepared engine with the given settings, in host blocks
    of blockSize samples. */
Stereo render(const Params& p, const Stereo& input, double sampleRate, Lanes lanes = Lanes::Four,
              int blockSize = 512, bool calmHighs = true);

/** Settings with every stage of the engine at work: attack swell, soft start, de-esser,
    ducking, bass mono, vintage wall, steep cuts, all EQ bands, width, chorus. */
Params everyFeature();

/** A stereo signal with the same mono signal in both channels. */
Stereo both(const std::vector<float>& mono);

/** Largest absolute difference over both channels. */
float maxDifference(const Stereo& a, const Stereo& b);

/** Largest difference between the 4-wide and the 8-wide renderer on the same input. */
float laneWidthDifference(const Params& p, const Stereo& input, double sampleRate);
} // namespace sorvan::test
