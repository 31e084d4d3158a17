#pragma once

#include <vector>

namespace sorvan::match
{
/** One clip of the match: two equally long channels of samples and their rate. A plain
    value, copied freely between the message thread and the match job. */
struct Audio
{
    std::vector<float> left;
    std::vector<float> right;    // as long as left
    double sampleRate = 48000.0; // Hz
};
} // namespace sorvan::match
