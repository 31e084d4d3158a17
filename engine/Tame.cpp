#include "engine/Tame.h"

// Placeholder bodies until the de-esser lands.
namespace sorvan
{
void Tame::prepare(double sr) { sampleRate = float(sr); restart(); }
void Tame::decide() {}
void Tame::restart() {}
} // namespace sorvan
