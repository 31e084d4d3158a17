/*
 * Finds the grid cell around a rate and decay and interpolates between the logarithms of its four
 * corner gains.
 */
#include "plugin/feeds/ScopeCalibration.h"

#include <cmath>

float ScopeCalibration::gain(const Table& table, float rate, float decay)
{
    // The index stops at 3 so that i + 1 stays on the grid; rate 0.3 gives 1, between 0.15 and
    // 0.43.
    const std::size_t i = rate <= 0.15f ? 0 : rate <= 0.43f ? 1 : rate <= 1.2f ? 2 : 3;
    const std::size_t j = decay <= 1.5f ? 0 : decay <= 3.0f ? 1 : decay <= 8.0f ? 2 : 3;
    const float tr = std::log(rate / rates[i]) / std::log(rates[i + 1] / rates[i]);
    const float td = std::log(decay / decays[j]) / std::log(decays[j + 1] / decays[j]);
    const auto along = [&](std::size_t row) {
        const float a = std::log(table[row][i]);
        return a + (std::log(table[row][i + 1]) - a) * tr;
    };
    const float top = along(j);
    const float bottom = along(j + 1);
    return std::exp(top + (bottom - top) * td);
}
