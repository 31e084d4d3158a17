#pragma once

// The classic textbook stereo reverb used as a speed yardstick: per channel eight low-passed
// feedback combs in parallel and four allpasses in series (the well-known public-domain
// structure), with its usual delay tunings at 44.1 kHz and a stereo spread of 23 samples.

#include <vector>

namespace sorvan::bench
{
class Yardstick
{
public:
    Yardstick()
    {
        constexpr int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        constexpr int allpasses[4] = {556, 441, 341, 225};
        for (int c = 0; c < 2; ++c)
        {
            const int spread = c == 0 ? 0 : 23;
            for (int k = 0; k < 8; ++k)
                comb[c][k].buffer.assign(std::size_t(combs[k] + spread), 0.0f);
            for (int k = 0; k < 4; ++k)
                allpass[c][k].buffer.assign(std::size_t(allpasses[k] + spread), 0.0f);
        }
    }

    void process(float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float input = (left[i] + right[i]) * 0.015f;
            float out[2] = {0.0f, 0.0f};
            for (int c = 0; c < 2; ++c)
            {
                for (auto& k : comb[c])
                    out[c] += k.step(input);
                for (auto& a : allpass[c])
                    out[c] = a.step(out[c]);
            }
            left[i] = out[0] * 3.0f + left[i] * 0.5f;
            right[i] = out[1] * 3.0f + right[i] * 0.5f;
        }
    }

private:
    struct Comb
    {
        std::vector<float> buffer;
        std::size_t index = 0;
        float store = 0.0f;

        float step(float x)
        {
            const float y = buffer[index];
            store = y * 0.8f + store * 0.2f; // damping 0.2
            buffer[index] = x + store * 0.84f;
            if (++index == buffer.size())
                index = 0;
            return y;
        }
    };

    struct Allpass
    {
        std::vector<float> buffer;
        std::size_t index = 0;

        float step(float x)
        {
            const float delayed = buffer[index];
            buffer[index] = x + delayed * 0.5f;
            if (++index == buffer.size())
                index = 0;
            return delayed - x;
        }
    };

    Comb comb[2][8];
    Allpass allpass[2][4];
};
} // namespace sorvan::bench
