#include "engine/Reverb.h"

// Placeholder bodies until the estimators land.
namespace sorvan
{
float Reverb::meanLoopMs(const Params&) { return 0.0f; }
float Reverb::bandGainAt(const Params&, float, float) { return 1.0f; }
float Reverb::decayAt(const Params& p, float) { return p.decay; }
float Reverb::lowCrossoverHz(const Params& p) { return p.lowCrossoverHz; }
float Reverb::highCrossoverHz(const Params& p) { return p.highCrossoverHz; }
float Reverb::lowProbeHz(const Params& p) { return p.lowCrossoverHz / 2.0f; }
float Reverb::highProbeHz(const Params& p) { return p.highCrossoverHz * 2.0f; }
float Reverb::estimateLowDecaySeconds(const Params& p) { return p.decay; }
float Reverb::estimateHighDecaySeconds(const Params& p) { return p.decay; }
float Reverb::estimateEarlyDb(const Params&) { return 0.0f; }
float Reverb::estimateSmoothness(const Params&) { return 0.0f; }
float Reverb::estimateAttackSeconds(const Params&) { return 0.025f; }
float Reverb::eqResponseDb(const Params&, float) { return 0.0f; }
float Reverb::levelProbeHz(int band) { return 25.0f * float(1 << band); }
float Reverb::autoLevelFor(const Params&, float) { return 1.0f; }
float Reverb::highsForLegacyDamping(const Params& p, float, float) { return p.highs; }
} // namespace sorvan
