#pragma once

// The two fixed tap patterns of the tank: built once per process from fixed seeds on
// first use (thread-safe), read-only afterwards and shared by every engine object.

namespace sorvan::detail
{
/** Three taps per tank lane, lane-major (index 3 * lane + tap): the tap's position as a
    fraction of the lane's base length, and its sign (+1 or -1). */
struct InnerTapTable
{
    float factor[48];
    float sign[48];
};

/** Eight attack-swell taps per lane, lane-major (index 8 * lane + tap): the tap's time as
    a fraction of the attack length, and its signed gain (squared gains of a lane sum to 1). */
struct SwellTapTable
{
    float time[128];
    float gain[128];
};

/** Any thread; the first call builds the table. */
const InnerTapTable& innerTapTable();
/** Any thread; the first call builds the table. */
const SwellTapTable& swellTapTable();
} // namespace sorvan::detail
