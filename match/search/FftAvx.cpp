// Built with -mavx. Only this unit may contain AVX instructions; what it defines besides the
// entry point has internal linkage (see match/search/FftPasses.h).
#include "match/search/FftPasses.h"

namespace sorvan::match
{
void fftPassesAvx(float* z, int n, const float* re, const float* im)
{
#ifdef __AVX__
    fftPasses<F8>(z, n, re, im);
#else
    fftPassesBaseline(z, n, re, im);
#endif
}
} // namespace sorvan::match
