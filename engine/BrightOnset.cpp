#include "engine/BrightOnset.h"

// Placeholder bodies until the onset detector lands.
namespace sorvan::engine
{
void BrightOnset::prepare(double) { clear(); }
void BrightOnset::clear() { needsClear = false; }
bool BrightOnset::endBlock() { return false; }
} // namespace sorvan::engine
