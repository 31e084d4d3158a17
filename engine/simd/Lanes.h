#pragma once

// Lane types of the chunk renderer: F4 (SSE2, the x86-64 baseline; NEON on arm64) and F8
// (AVX, only in the translation unit built with -mavx). Both live in an anonymous namespace on purpose:
// every function here gets internal linkage in each unit that includes it, so the
// linker can never pick an AVX-encoded copy for the 4-wide path.
//
// Masks are lane values with all bits set (true) or clear (false), as the hardware
// compares produce them.

#if defined(__aarch64__)
#include <arm_neon.h>
#else
#include <immintrin.h>
#endif

namespace sorvan
{
namespace
{
#if defined(__aarch64__)
struct F4
{
    static constexpr int width = 4;
    float32x4_t v;

    F4() = default;
    F4(float32x4_t x) : v(x) {}
    explicit F4(float x) : v(vdupq_n_f32(x)) {}

    static F4 load(const float* p) { return vld1q_f32(p); }
    static F4 zero() { return vdupq_n_f32(0.0f); }
    /** Lanes (a, b, c, d). */
    static F4 set(float a, float b, float c, float d)
    {
        const float x[4] = {a, b, c, d};
        return vld1q_f32(x);
    }
    /** Lanes (*a, *b, 0, 0). */
    static F4 pair(const float* a, const float* b) { return set(*a, *b, 0.0f, 0.0f); }
    void store(float* p) const { vst1q_f32(p, v); }

    friend F4 operator+(F4 a, F4 b) { return vaddq_f32(a.v, b.v); }
    friend F4 operator-(F4 a, F4 b) { return vsubq_f32(a.v, b.v); }
    friend F4 operator*(F4 a, F4 b) { return vmulq_f32(a.v, b.v); }
    friend F4 operator/(F4 a, F4 b) { return vdivq_f32(a.v, b.v); }
    friend F4 operator-(F4 a) { return vnegq_f32(a.v); }
    F4& operator+=(F4 b) { return *this = *this + b; }
    F4& operator-=(F4 b) { return *this = *this - b; }
    F4& operator*=(F4 b) { return *this = *this * b; }

    static F4 fromMask(uint32x4_t m) { return vreinterpretq_f32_u32(m); }
    uint32x4_t mask() const { return vreinterpretq_u32_f32(v); }

    friend F4 operator<(F4 a, F4 b) { return fromMask(vcltq_f32(a.v, b.v)); }
    friend F4 operator>(F4 a, F4 b) { return fromMask(vcgtq_f32(a.v, b.v)); }
    friend F4 operator<=(F4 a, F4 b) { return fromMask(vcleq_f32(a.v, b.v)); }
    friend F4 operator>=(F4 a, F4 b) { return fromMask(vcgeq_f32(a.v, b.v)); }
    friend F4 operator&(F4 a, F4 b) { return fromMask(vandq_u32(a.mask(), b.mask())); }
    friend F4 operator|(F4 a, F4 b) { return fromMask(vorrq_u32(a.mask(), b.mask())); }

    // As the x86 forms: a comparison that fails (NaN included) gives the second operand,
    // which the tank's read floor relies on.
    friend F4 min(F4 a, F4 b) { return vbslq_f32(vcltq_f32(a.v, b.v), a.v, b.v); }
    friend F4 max(F4 a, F4 b) { return vbslq_f32(vcgtq_f32(a.v, b.v), a.v, b.v); }
    friend F4 abs(F4 a) { return vabsq_f32(a.v); }
    /** mask ? a : b, lane by lane. */
    friend F4 select(F4 mask, F4 a, F4 b) { return vbslq_f32(mask.mask(), a.v, b.v); }
    /** Each lane truncated toward zero (lanes within the int range). */
    friend F4 truncated(F4 a) { return vcvtq_f32_s32(vcvtq_s32_f32(a.v)); }
    /** Each lane rounded down. */
    friend F4 floored(F4 a) { return vrndmq_f32(a.v); }
    /** Lane 0 in every lane. */
    friend F4 firstEverywhere(F4 a) { return vdupq_laneq_f32(a.v, 0); }
    friend float first(F4 a) { return vgetq_lane_f32(a.v, 0); }
    friend bool all(F4 mask) { return vminvq_u32(mask.mask()) == 0xFFFFFFFFu; }
    friend F4 operator==(F4 a, F4 b) { return fromMask(vceqq_f32(a.v, b.v)); }
    /** Truncates each lane toward zero, stores the integers and returns them as floats. */
    friend F4 truncate(F4 a, int* out)
    {
        const int32x4_t i = vcvtq_s32_f32(a.v);
        vst1q_s32(out, i);
        return vcvtq_f32_s32(i);
    }
    /** One bit per lane of a mask, lane 0 lowest. */
    friend int bits(F4 mask)
    {
        const int32x4_t shifts = {0, 1, 2, 3};
        return int(vaddvq_u32(vshlq_u32(vshrq_n_u32(mask.mask(), 31), shifts)));
    }
    /** Lanes (1, 0, 3, 2). */
    friend F4 swapAdjacent(F4 a) { return vrev64q_f32(a.v); }
    /** Lanes (2, 3, 0, 1). */
    friend F4 swapPairs(F4 a) { return vextq_f32(a.v, a.v, 2); }
    /** Lanes (0, 2, 0, 2). */
    friend F4 evenLanesTwice(F4 a) { return vuzp1q_f32(a.v, a.v); }
    /** Lanes (0, 1, 0, 1). */
    friend F4 lowPairTwice(F4 a) { return vcombine_f32(vget_low_f32(a.v), vget_low_f32(a.v)); }
};

/** In-place transpose of four rows of four lanes. */
inline void transpose(F4& r0, F4& r1, F4& r2, F4& r3)
{
    const float32x4x2_t t01 = vtrnq_f32(r0.v, r1.v), t23 = vtrnq_f32(r2.v, r3.v);
    r0.v = vcombine_f32(vget_low_f32(t01.val[0]), vget_low_f32(t23.val[0]));
    r1.v = vcombine_f32(vget_low_f32(t01.val[1]), vget_low_f32(t23.val[1]));
    r2.v = vcombine_f32(vget_high_f32(t01.val[0]), vget_high_f32(t23.val[0]));
    r3.v = vcombine_f32(vget_high_f32(t01.val[1]), vget_high_f32(t23.val[1]));
}
#else
// mask ? a : b per lane for masks whose lanes are all ones or all zeros: one instruction
// where the unit may use it.
inline __m128 blendLanes(__m128 mask, __m128 a, __m128 b)
{
#ifdef __AVX__
    return _mm_blendv_ps(b, a, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
#endif
}

// Each lane rounded down (lanes within the int range): one instruction where the unit may
// use it.
inline __m128 floorLanes(__m128 a)
{
#ifdef __SSE4_1__
    return _mm_floor_ps(a);
#else
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(a));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, a), _mm_set1_ps(1.0f)));
#endif
}

struct F4
{
    static constexpr int width = 4;
    __m128 v;

    F4() = default;
    F4(__m128 x) : v(x) {}
    explicit F4(float x) : v(_mm_set1_ps(x)) {}

    static F4 load(const float* p) { return _mm_loadu_ps(p); }
    static F4 zero() { return _mm_setzero_ps(); }
    /** Lanes (a, b, c, d). */
    static F4 set(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
    /** Lanes (*a, *b, 0, 0), by two single loads (a form every instruction decoder the
        engine is profiled under knows). */
    static F4 pair(const float* a, const float* b) { return _mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(b)); }
    void store(float* p) const { _mm_storeu_ps(p, v); }

    friend F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
    friend F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
    friend F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
    friend F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }
    friend F4 operator-(F4 a) { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
    F4& operator+=(F4 b) { return *this = *this + b; }
    F4& operator-=(F4 b) { return *this = *this - b; }
    F4& operator*=(F4 b) { return *this = *this * b; }

    friend F4 operator<(F4 a, F4 b) { return _mm_cmplt_ps(a.v, b.v); }
    friend F4 operator>(F4 a, F4 b) { return _mm_cmpgt_ps(a.v, b.v); }
    friend F4 operator<=(F4 a, F4 b) { return _mm_cmple_ps(a.v, b.v); }
    friend F4 operator>=(F4 a, F4 b) { return _mm_cmpge_ps(a.v, b.v); }
    friend F4 operator&(F4 a, F4 b) { return _mm_and_ps(a.v, b.v); }
    friend F4 operator|(F4 a, F4 b) { return _mm_or_ps(a.v, b.v); }

    friend F4 min(F4 a, F4 b) { return _mm_min_ps(a.v, b.v); }
    friend F4 max(F4 a, F4 b) { return _mm_max_ps(a.v, b.v); }
    friend F4 abs(F4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
    /** mask ? a : b, lane by lane (mask lanes all ones or all zeros, as comparisons give). */
    friend F4 select(F4 mask, F4 a, F4 b) { return blendLanes(mask.v, a.v, b.v); }
    /** Each lane truncated toward zero (lanes within the int range). */
    friend F4 truncated(F4 a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a.v)); }
    friend F4 floored(F4 a) { return floorLanes(a.v); }
    /** Lane 0 in every lane. */
    friend F4 firstEverywhere(F4 a) { return _mm_shuffle_ps(a.v, a.v, 0); }
    friend float first(F4 a) { return _mm_cvtss_f32(a.v); }
    friend bool all(F4 mask) { return _mm_movemask_ps(mask.v) == 0xF; }
    friend F4 operator==(F4 a, F4 b) { return _mm_cmpeq_ps(a.v, b.v); }
    /** Truncates each lane toward zero, stores the integers and returns them as floats. */
    friend F4 truncate(F4 a, int* out)
    {
        const __m128i i = _mm_cvttps_epi32(a.v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), i);
        return _mm_cvtepi32_ps(i);
    }
    /** One bit per lane of a mask, lane 0 lowest. */
    friend int bits(F4 mask) { return _mm_movemask_ps(mask.v); }
    /** Lanes (1, 0, 3, 2). */
    friend F4 swapAdjacent(F4 a) { return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1)); }
    /** Lanes (2, 3, 0, 1). */
    friend F4 swapPairs(F4 a) { return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)); }
    /** Lanes (0, 2, 0, 2). */
    friend F4 evenLanesTwice(F4 a) { return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 0, 2, 0)); }
    /** Lanes (0, 1, 0, 1). */
    friend F4 lowPairTwice(F4 a) { return _mm_movelh_ps(a.v, a.v); }
};

/** In-place transpose of four rows of four lanes. */
inline void transpose(F4& r0, F4& r1, F4& r2, F4& r3)
{
    _MM_TRANSPOSE4_PS(r0.v, r1.v, r2.v, r3.v);
}
#endif

#ifdef __AVX__
// The value, its origin hidden from the compiler: given a comparison as a blend's mask,
// the compiler splits the 8-lane blend into eight branches (without AVX2 it lacks the 8-lane
// integer compares it looks for).
inline __m256 opaque(__m256 a)
{
    __asm__("" : "+x"(a));
    return a;
}

struct F8
{
    static constexpr int width = 8;
    __m256 v;

    F8() = default;
    F8(__m256 x) : v(x) {}
    explicit F8(float x) : v(_mm256_set1_ps(x)) {}

    static F8 load(const float* p) { return _mm256_loadu_ps(p); }
    static F8 zero() { return _mm256_setzero_ps(); }
    void store(float* p) const { _mm256_storeu_ps(p, v); }

    friend F8 operator+(F8 a, F8 b) { return _mm256_add_ps(a.v, b.v); }
    friend F8 operator-(F8 a, F8 b) { return _mm256_sub_ps(a.v, b.v); }
    friend F8 operator*(F8 a, F8 b) { return _mm256_mul_ps(a.v, b.v); }
    friend F8 operator/(F8 a, F8 b) { return _mm256_div_ps(a.v, b.v); }
    friend F8 operator-(F8 a) { return _mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f)); }
    F8& operator+=(F8 b) { return *this = *this + b; }
    F8& operator-=(F8 b) { return *this = *this - b; }
    F8& operator*=(F8 b) { return *this = *this * b; }

    friend F8 operator<(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ); }
    friend F8 operator>(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ); }
    friend F8 operator<=(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ); }
    friend F8 operator>=(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ); }
    friend F8 operator&(F8 a, F8 b) { return _mm256_and_ps(a.v, b.v); }
    friend F8 operator|(F8 a, F8 b) { return _mm256_or_ps(a.v, b.v); }

    friend F8 min(F8 a, F8 b) { return _mm256_min_ps(a.v, b.v); }
    friend F8 max(F8 a, F8 b) { return _mm256_max_ps(a.v, b.v); }
    friend F8 abs(F8 a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v); }
    friend F8 select(F8 mask, F8 a, F8 b) { return _mm256_blendv_ps(b.v, a.v, opaque(mask.v)); }
    friend F8 truncated(F8 a) { return _mm256_round_ps(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    friend F8 floored(F8 a) { return _mm256_floor_ps(a.v); }
    friend F8 firstEverywhere(F8 a)
    {
        const __m256 low = _mm256_permute_ps(a.v, 0);
        return _mm256_permute2f128_ps(low, low, 0x00);
    }
    friend float first(F8 a) { return _mm256_cvtss_f32(a.v); }
    friend bool all(F8 mask) { return _mm256_movemask_ps(mask.v) == 0xFF; }
    friend F8 operator==(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ); }
    friend F8 truncate(F8 a, int* out)
    {
        const __m256i i = _mm256_cvttps_epi32(a.v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), i);
        return _mm256_cvtepi32_ps(i);
    }
    friend int bits(F8 mask) { return _mm256_movemask_ps(mask.v); }
    /** Lanes (1, 0, 3, 2, 5, 4, 7, 6). */
    friend F8 swapAdjacent(F8 a) { return _mm256_permute_ps(a.v, _MM_SHUFFLE(2, 3, 0, 1)); }
    /** Lanes (2, 3, 0, 1, 6, 7, 4, 5). */
    friend F8 swapPairs(F8 a) { return _mm256_permute_ps(a.v, _MM_SHUFFLE(1, 0, 3, 2)); }
    /** Lanes (4..7, 0..3). */
    friend F8 swapHalves(F8 a) { return _mm256_permute2f128_ps(a.v, a.v, 0x01); }
    /** low in lanes 0..3, high in lanes 4..7. */
    static F8 halves(float low, float high)
    {
        return _mm256_insertf128_ps(_mm256_set1_ps(low), _mm_set1_ps(high), 1);
    }
    static F8 halves(F4 low, F4 high)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(low.v), high.v, 1);
    }
    /** Lanes 0..3 and lanes 4..7 as four-lane values. */
    friend F4 lowHalf(F8 a) { return _mm256_castps256_ps128(a.v); }
    friend F4 highHalf(F8 a) { return _mm256_extractf128_ps(a.v, 1); }
    /** The low four lanes in both halves. */
    friend F8 lowTwice(F8 a) { return _mm256_permute2f128_ps(a.v, a.v, 0x00); }
    /** The high four lanes in both halves. */
    friend F8 highTwice(F8 a) { return _mm256_permute2f128_ps(a.v, a.v, 0x11); }
};

/** In-place transpose of eight rows of eight lanes. */
inline void transpose(F8 (&r)[8])
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0].v, r[1].v), t1 = _mm256_unpackhi_ps(r[0].v, r[1].v);
    const __m256 t2 = _mm256_unpacklo_ps(r[2].v, r[3].v), t3 = _mm256_unpackhi_ps(r[2].v, r[3].v);
    const __m256 t4 = _mm256_unpacklo_ps(r[4].v, r[5].v), t5 = _mm256_unpackhi_ps(r[4].v, r[5].v);
    const __m256 t6 = _mm256_unpacklo_ps(r[6].v, r[7].v), t7 = _mm256_unpackhi_ps(r[6].v, r[7].v);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0].v = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1].v = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2].v = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3].v = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4].v = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5].v = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6].v = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7].v = _mm256_permute2f128_ps(u3, u7, 0x31);
}
#endif

/** The four lanes of x, repeated across a lane type's width. */
template <typename F> F repeatFour(F4 x);
template <> inline F4 repeatFour<F4>(F4 x)
{
    return x;
}
#ifdef __AVX__
template <> inline F8 repeatFour<F8>(F4 x)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(x.v), x.v, 1);
}
#endif

/** In-place transpose of four rows of four lanes, array form. */
inline void transpose(F4 (&r)[4])
{
    transpose(r[0], r[1], r[2], r[3]);
}
} // namespace
} // namespace sorvan
