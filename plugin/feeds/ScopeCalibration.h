#pragma once

#include <array>

/** How far the tail-pitch scope scales each lane's modulation and chorus delay so that the
    drawn detune matches what is heard, measured over a grid of rates (Hz) and decays (s).
    Constant tables; pure functions, any thread. */
struct ScopeCalibration
{
    using Table = std::array<std::array<float, 5>, 5>; // [decay row][rate column]

    static constexpr std::array<float, 5> rates{0.05f, 0.15f, 0.43f, 1.2f, 3.0f};
    static constexpr std::array<float, 5> decays{0.6f, 1.5f, 3.0f, 8.0f, 20.0f};
    static constexpr Table modGains{{{1.89f, 1.63f, 1.32f, 1.15f, 1.08f},
                                     {2.07f, 1.80f, 1.45f, 1.21f, 1.09f},
                                     {1.99f, 1.86f, 1.54f, 1.23f, 1.06f},
                                     {1.69f, 1.69f, 1.53f, 1.21f, 1.01f},
                                     {1.56f, 1.59f, 1.50f, 1.20f, 0.97f}}};
    static constexpr Table chorusGains{{{2.15f, 1.87f, 1.69f, 1.75f, 1.84f},
                                        {1.90f, 1.69f, 1.48f, 1.45f, 1.53f},
                                        {1.70f, 1.54f, 1.30f, 1.20f, 1.26f},
                                        {1.51f, 1.43f, 1.22f, 1.08f, 1.10f},
                                        {1.35f, 1.36f, 1.19f, 1.02f, 1.03f}}};

    /** The table's gain at a rate (Hz, 0.05..3) and a decay (s, 0.6..20), bilinear in log
        space over log rate and log decay. */
    static float gain(const Table& table, float rate, float decay);
};
