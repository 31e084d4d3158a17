#pragma once

// Settings that move while the engine runs, as a host's automation or a user's drag moves
// them, for the benchmarks and the profiling workload.
//
//   Kind::None: nothing moves.
//   Kind::FourEvery512: size, decay, mix and the EQ's mid gain step together every 512
//   samples, a sawtooth over 64 steps.
//   Kind::Size, Decay, Mix, EqMid: that one setting steps every 32 samples, a drag that takes
//   its range in 1024 steps (0.68 s at 48 kHz).

#include "engine/Params.h"
#include "engine/Reverb.h"

namespace sorvan::bench
{
class Automation
{
public:
    enum class Kind
    {
        None,
        FourEvery512,
        Size,
        Decay,
        Mix,
        EqMid
    };

    Automation(Kind kindToUse, const Params& baseSettings) : kind(kindToUse), base(baseSettings) {}

    /** Samples between two moves. */
    int period() const { return kind == Kind::FourEvery512 ? 512 : 32; }

    /** Before a block of n samples from sample position pos: writes the settings of the last
        move that falls within the block (when one does) into the engine's target and marks
        them changed, as the plug-in does before each block. */
    void apply(Reverb& reverb, long pos, int n) const
    {
        const long step = (pos + n - 1) / period();
        if (kind == Kind::None || step * period() < pos)
            return;
        Params& t = reverb.target;
        if (kind == Kind::FourEvery512)
        {
            const float x = float(step % 64) / 64.0f;
            t.size = base.size + 0.2f * x;
            t.decay = base.decay * (1.0f + x);
            t.mix = 0.2f + 0.5f * x;
            t.eqMidDb = 6.0f * x;
        }
        else
        {
            const float x = float(step % 1024) / 1024.0f;
            if (kind == Kind::Size)
                t.size = base.size + 0.2f * x;
            else if (kind == Kind::Decay)
                t.decay = base.decay * (1.0f + x);
            else if (kind == Kind::Mix)
                t.mix = 0.2f + 0.5f * x;
            else
                t.eqMidDb = 6.0f * x;
        }
        reverb.dirty = true;
    }

private:
    Kind kind;
    Params base;
};
} // namespace sorvan::bench
