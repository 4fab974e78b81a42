/* The vector layer: the few operations on vectors of doubles that the
 * kernels' vector code is written in, for one target per translation unit.
 *
 * A kernel's vector code is written once, in a header, over these names;
 * one small source file per variant names its target and includes it:
 *
 *     #define RT_SIMD_AVX2 1           (or _AVX512, _SSE2, _NEON, _PLAIN)
 *     #include "runtime/rt_simd.h"
 *     #include "greyDilate/max_filter_vertical.h"
 *
 * and the body's entry points come out as RT_SIMD_NAME(x): x_avx512,
 * x_avx2, x_sse2, x_neon or x_plain, which the kernel's dispatcher picks from once
 * per call (runtime/rt_cpu.h).  So every variant makes the same operations
 * in the same order and gives the same bits:
 *
 *   rt_vd                 RT_VD_N doubles (8, 4, 2, 2, 1)
 *   rt_vd_load/store      unaligned, RT_VD_N consecutive doubles
 *   rt_vd_add, rt_vd_sub  one rounding each, lane by lane
 *   rt_vd_add_on_fma      a + v as fma(v, 1, a): the same bits as the
 *                         addition (v * 1 is v exactly, then one rounding)
 *                         but on the multiply units where the target has
 *                         them (AVX2 with FMA, AVX-512), a plain addition
 *                         elsewhere
 *   RT_VD_ADD_TO(a, v),   a = rt_vd_add(a, v), a = rt_vd_add_on_fma(a, v,
 *   RT_VD_ADD_TO_ON_FMA   one), the sum kept in a's own register (AVX2,
 *   (a, v, one)           AVX-512; elsewhere just the assignments)
 *   rt_vd_div             a / b, one rounding, lane by lane
 *   rt_vd_where_positive  q where c > 0, +0 (all bits clear) where not
 *   rt_vd_prefix          lane l: v[0] + ... + v[l], added as a tree (log2 N
 *                         steps of the vector shifted up by 1, 2, 4 lanes):
 *                         for counts, small whole numbers, exact in any order
 *   rt_vd_last            the last lane in every lane
 *   rt_vd_first_max       b > a ? b : a, lane by lane, with a the earlier
 *                         value: b wins only when strictly greater, so NaN
 *                         never wins and of two zeros the first stays
 *   rt_vd_transpose       N x N block of doubles in N vectors, in place
 *   rt_vd_pick            lane k from p[k][i], k < N: one row across N
 *                         columns, built in registers
 *                         (rt_vd_transpose and rt_vd_pick are for
 *                         greyDilate's four-column quads, so up to four
 *                         lanes: AVX-512 has neither)
 *   rt_vd_load_first      the first n lanes from p, the others given
 *   RT_VD_ALIGN           lanes k .. N-1 of one vector, then 0 .. k-1 of
 *                         the next (both AVX-512 only: greyDilate's
 *                         doubling down a column, eight rows a vector)
 *
 * The variants are intrinsics behind these inline functions, not the
 * compilers' generic vector types: those cannot say "this addition as a
 * fused multiply-add by one" (nor keep the compiler from turning it back
 * into an addition), their selects are C++-only in GCC, and MSVC has none.
 * The plain variant is ordinary C, builds with every C compiler and is the
 * reference the others are tested against.  Functions of the body that
 * hold vector code are marked RT_SIMD_FN (the target, for GCC and Clang:
 * no per-file compiler flags, so every build compiles the same files the
 * same way). */
#ifndef RT_SIMD_H
#define RT_SIMD_H

#include <stddef.h>

#include "runtime/rt_cpu.h"

#if defined(__GNUC__)
#define RT_SIMD_ALWAYS_INLINE __attribute__((always_inline))
#else
#define RT_SIMD_ALWAYS_INLINE
#endif

#if defined(RT_SIMD_AVX512)
/* ---- AVX-512: eight doubles -------------------------------------------- */
#include <immintrin.h>
#define RT_SIMD_FN RT_TARGET_AVX512
#define RT_SIMD_NAME(x) x##_avx512
#define RT_VD_N 8
typedef __m512d rt_vd;
#define RT_SIMD_INLINE static inline RT_SIMD_ALWAYS_INLINE RT_SIMD_FN
/* As for AVX2; "v": any of the 32 vector registers. */
#define RT_VD_KEEP(v) __asm__("" : "+v"(v))
#define RT_VD_ADD_TO(a, v) __asm__("vaddpd %1, %0, %0" : "+v"(a) : "v"(v))
#define RT_VD_ADD_TO_ON_FMA(a, v, one) \
    __asm__("vfmadd231pd %1, %2, %0" : "+v"(a) : "v"(v), "v"(one))
RT_SIMD_INLINE rt_vd rt_vd_zero(void)
{
    return _mm512_setzero_pd();
}
RT_SIMD_INLINE rt_vd rt_vd_set1(double x)
{
    return _mm512_set1_pd(x);
}
RT_SIMD_INLINE rt_vd rt_vd_load(const double *p)
{
    return _mm512_loadu_pd(p);
}
RT_SIMD_INLINE void rt_vd_store(double *p, rt_vd v)
{
    _mm512_storeu_pd(p, v);
}
RT_SIMD_INLINE rt_vd rt_vd_add(rt_vd a, rt_vd b)
{
    return _mm512_add_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_sub(rt_vd a, rt_vd b)
{
    return _mm512_sub_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_div(rt_vd a, rt_vd b)
{
    return _mm512_div_pd(a, b);
}
/* The lanes where c > 0 moved, the others zeroed: a mask, no AND of
 * doubles (that would need AVX-512 DQ). */
RT_SIMD_INLINE rt_vd rt_vd_where_positive(rt_vd q, rt_vd c)
{
    return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(c, _mm512_setzero_pd(), _CMP_GT_OQ), q);
}
#define RT_VD_FMA 1
RT_SIMD_INLINE rt_vd rt_vd_add_on_fma(rt_vd a, rt_vd v, rt_vd one)
{
    return _mm512_fmadd_pd(v, one, a);
}
RT_SIMD_INLINE rt_vd rt_vd_prefix(rt_vd v)
{
    /* valignq with a zero vector below: the lanes moved up, zeros in. */
    const __m512i z = _mm512_setzero_si512();
    v = _mm512_add_pd(v, _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(v), z, 7)));
    v = _mm512_add_pd(v, _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(v), z, 6)));
    return _mm512_add_pd(v, _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(v), z, 4)));
}
RT_SIMD_INLINE rt_vd rt_vd_last(rt_vd v)
{
    return _mm512_permutexvar_pd(_mm512_set1_epi64(7), v);
}
/* vmaxpd as maxpd: x > y ? x : y (y when unordered or equal). */
RT_SIMD_INLINE rt_vd rt_vd_first_max(rt_vd a, rt_vd b)
{
    return _mm512_max_pd(b, a);
}
/* AVX-512 only (greyDilate's doubling down a column), no counterpart in
 * the other variants: the first n lanes from p (0 <= n <= 8), the others
 * from fill; lanes past n are not read, so p + n may end the block. */
RT_SIMD_INLINE rt_vd rt_vd_load_first(const double *p, int n, rt_vd fill)
{
    return _mm512_mask_loadu_pd(fill, (__mmask8)((1u << n) - 1u), p);
}
/* Lanes k .. 7 of lo, then lanes 0 .. k-1 of hi (k a constant, 0 to 7):
 * the vector that starts k elements after lo in the sequence lo, hi. */
#define RT_VD_ALIGN(lo, hi, k) \
    _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(hi), _mm512_castpd_si512(lo), (k)))

#elif defined(RT_SIMD_AVX2)
/* ---- AVX2 with FMA: four doubles --------------------------------------- */
#include <immintrin.h>
#define RT_SIMD_FN RT_TARGET_AVX2_FMA
#define RT_SIMD_NAME(x) x##_avx2
#define RT_VD_N 4
typedef __m256d rt_vd;
#define RT_SIMD_INLINE static inline RT_SIMD_ALWAYS_INLINE RT_SIMD_FN
/* Keeps v in a register as it is: the compiler neither folds its load into
 * each use (loading it twice) nor sees through a constant 1. */
#define RT_VD_KEEP(v) __asm__("" : "+x"(v))
/* a + v, and the same as fma(v, 1, a), into a's own register (vaddpd,
 * vfmadd231pd): the compiler cannot give the sum another register, which
 * in long straight code it does, with copies back where a loop goes
 * round. */
#define RT_VD_ADD_TO(a, v) __asm__("vaddpd %1, %0, %0" : "+x"(a) : "x"(v))
#define RT_VD_ADD_TO_ON_FMA(a, v, one) \
    __asm__("vfmadd231pd %1, %2, %0" : "+x"(a) : "x"(v), "x"(one))
RT_SIMD_INLINE rt_vd rt_vd_zero(void)
{
    return _mm256_setzero_pd();
}
RT_SIMD_INLINE rt_vd rt_vd_set1(double x)
{
    return _mm256_set1_pd(x);
}
RT_SIMD_INLINE rt_vd rt_vd_load(const double *p)
{
    return _mm256_loadu_pd(p);
}
RT_SIMD_INLINE void rt_vd_store(double *p, rt_vd v)
{
    _mm256_storeu_pd(p, v);
}
RT_SIMD_INLINE rt_vd rt_vd_add(rt_vd a, rt_vd b)
{
    return _mm256_add_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_sub(rt_vd a, rt_vd b)
{
    return _mm256_sub_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_div(rt_vd a, rt_vd b)
{
    return _mm256_div_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_where_positive(rt_vd q, rt_vd c)
{
    return _mm256_and_pd(q, _mm256_cmp_pd(c, _mm256_setzero_pd(), _CMP_GT_OQ));
}
#define RT_VD_FMA 1
RT_SIMD_INLINE rt_vd rt_vd_add_on_fma(rt_vd a, rt_vd v, rt_vd one)
{
    return _mm256_fmadd_pd(v, one, a);
}
RT_SIMD_INLINE rt_vd rt_vd_prefix(rt_vd v)
{
    /* Lanes 0 0 1 2 with lane 0 cleared, then 0 0 0 1 (the low half
     * zeroed, the high half the old low half). */
    const __m256d z = _mm256_setzero_pd();
    v = _mm256_add_pd(v, _mm256_blend_pd(_mm256_permute4x64_pd(v, 0x90), z, 1));
    return _mm256_add_pd(v, _mm256_permute2f128_pd(v, v, 0x08));
}
RT_SIMD_INLINE rt_vd rt_vd_last(rt_vd v)
{
    return _mm256_permute4x64_pd(v, 0xff);
}
/* maxpd(x, y) is x > y ? x : y (y when unordered or equal). */
RT_SIMD_INLINE rt_vd rt_vd_first_max(rt_vd a, rt_vd b)
{
    return _mm256_max_pd(b, a);
}
/* r0 = a b c d, r1 = e f g h, r2 = i j k l, r3 = m n o p become
 * r0 = a e i m, r1 = b f j n, r2 = c g k o, r3 = d h l p. */
RT_SIMD_INLINE rt_vd rt_vd_pick(const double *const *p, ptrdiff_t i)
{
    return _mm256_set_pd(p[3][i], p[2][i], p[1][i], p[0][i]);
}
RT_SIMD_INLINE void rt_vd_transpose(rt_vd r[4])
{
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]); /* a e c g */
    const __m256d t1 = _mm256_unpackhi_pd(r[0], r[1]); /* b f d h */
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]); /* i m k o */
    const __m256d t3 = _mm256_unpackhi_pd(r[2], r[3]); /* j n l p */
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

#elif defined(RT_SIMD_SSE2)
/* ---- SSE2: two doubles ------------------------------------------------- */
#include <emmintrin.h>
#define RT_SIMD_FN
#define RT_SIMD_NAME(x) x##_sse2
#define RT_VD_N 2
typedef __m128d rt_vd;
#define RT_SIMD_INLINE static inline RT_SIMD_ALWAYS_INLINE
#if defined(__GNUC__)
#define RT_VD_KEEP(v) __asm__("" : "+x"(v))
#else
#define RT_VD_KEEP(v) ((void)0)
#endif
RT_SIMD_INLINE rt_vd rt_vd_zero(void)
{
    return _mm_setzero_pd();
}
RT_SIMD_INLINE rt_vd rt_vd_set1(double x)
{
    return _mm_set1_pd(x);
}
RT_SIMD_INLINE rt_vd rt_vd_load(const double *p)
{
    return _mm_loadu_pd(p);
}
RT_SIMD_INLINE void rt_vd_store(double *p, rt_vd v)
{
    _mm_storeu_pd(p, v);
}
RT_SIMD_INLINE rt_vd rt_vd_add(rt_vd a, rt_vd b)
{
    return _mm_add_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_sub(rt_vd a, rt_vd b)
{
    return _mm_sub_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_div(rt_vd a, rt_vd b)
{
    return _mm_div_pd(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_where_positive(rt_vd q, rt_vd c)
{
    return _mm_and_pd(q, _mm_cmpgt_pd(c, _mm_setzero_pd()));
}
RT_SIMD_INLINE rt_vd rt_vd_prefix(rt_vd v)
{
    return _mm_add_pd(v, _mm_unpacklo_pd(_mm_setzero_pd(), v));
}
RT_SIMD_INLINE rt_vd rt_vd_last(rt_vd v)
{
    return _mm_unpackhi_pd(v, v);
}
RT_SIMD_INLINE rt_vd rt_vd_first_max(rt_vd a, rt_vd b)
{
    return _mm_max_pd(b, a);
}
RT_SIMD_INLINE rt_vd rt_vd_pick(const double *const *p, ptrdiff_t i)
{
    return _mm_loadh_pd(_mm_load_sd(p[0] + i), p[1] + i);
}
RT_SIMD_INLINE void rt_vd_transpose(rt_vd r[2])
{
    const __m128d t0 = _mm_unpacklo_pd(r[0], r[1]);
    r[1] = _mm_unpackhi_pd(r[0], r[1]);
    r[0] = t0;
}

#elif defined(RT_SIMD_NEON)
/* ---- aarch64 Advanced SIMD: two doubles -------------------------------- */
#include <arm_neon.h>
#define RT_SIMD_FN
#define RT_SIMD_NAME(x) x##_neon
#define RT_VD_N 2
typedef float64x2_t rt_vd;
#define RT_SIMD_INLINE static inline RT_SIMD_ALWAYS_INLINE
#define RT_VD_KEEP(v) __asm__("" : "+w"(v))
RT_SIMD_INLINE rt_vd rt_vd_zero(void)
{
    return vdupq_n_f64(0.0);
}
RT_SIMD_INLINE rt_vd rt_vd_set1(double x)
{
    return vdupq_n_f64(x);
}
RT_SIMD_INLINE rt_vd rt_vd_load(const double *p)
{
    return vld1q_f64(p);
}
RT_SIMD_INLINE void rt_vd_store(double *p, rt_vd v)
{
    vst1q_f64(p, v);
}
RT_SIMD_INLINE rt_vd rt_vd_add(rt_vd a, rt_vd b)
{
    return vaddq_f64(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_sub(rt_vd a, rt_vd b)
{
    return vsubq_f64(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_div(rt_vd a, rt_vd b)
{
    return vdivq_f64(a, b);
}
RT_SIMD_INLINE rt_vd rt_vd_where_positive(rt_vd q, rt_vd c)
{
    return vreinterpretq_f64_u64(
        vandq_u64(vreinterpretq_u64_f64(q), vcgtq_f64(c, vdupq_n_f64(0.0))));
}
RT_SIMD_INLINE rt_vd rt_vd_prefix(rt_vd v)
{
    return vaddq_f64(v, vextq_f64(vdupq_n_f64(0.0), v, 1));
}
RT_SIMD_INLINE rt_vd rt_vd_last(rt_vd v)
{
    return vdupq_laneq_f64(v, 1);
}
/* Not fmax: that returns NaN for a NaN operand and +0 for -0 against +0;
 * compare and select keep the rule exactly. */
RT_SIMD_INLINE rt_vd rt_vd_first_max(rt_vd a, rt_vd b)
{
    return vbslq_f64(vcgtq_f64(b, a), b, a);
}
RT_SIMD_INLINE rt_vd rt_vd_pick(const double *const *p, ptrdiff_t i)
{
    return vcombine_f64(vld1_f64(p[0] + i), vld1_f64(p[1] + i));
}
RT_SIMD_INLINE void rt_vd_transpose(rt_vd r[2])
{
    const float64x2_t t0 = vzip1q_f64(r[0], r[1]);
    r[1] = vzip2q_f64(r[0], r[1]);
    r[0] = t0;
}

#elif defined(RT_SIMD_PLAIN)
/* ---- plain C: one double, the reference -------------------------------- */
#define RT_SIMD_FN
#define RT_SIMD_NAME(x) x##_plain
#define RT_VD_N 1
typedef double rt_vd;
#define RT_SIMD_INLINE static inline RT_SIMD_ALWAYS_INLINE
#define RT_VD_KEEP(v) ((void)0)
RT_SIMD_INLINE rt_vd rt_vd_zero(void)
{
    return 0.0;
}
RT_SIMD_INLINE rt_vd rt_vd_set1(double x)
{
    return x;
}
RT_SIMD_INLINE rt_vd rt_vd_load(const double *p)
{
    return *p;
}
RT_SIMD_INLINE void rt_vd_store(double *p, rt_vd v)
{
    *p = v;
}
RT_SIMD_INLINE rt_vd rt_vd_add(rt_vd a, rt_vd b)
{
    return a + b;
}
RT_SIMD_INLINE rt_vd rt_vd_sub(rt_vd a, rt_vd b)
{
    return a - b;
}
RT_SIMD_INLINE rt_vd rt_vd_div(rt_vd a, rt_vd b)
{
    return a / b;
}
RT_SIMD_INLINE rt_vd rt_vd_where_positive(rt_vd q, rt_vd c)
{
    return c > 0 ? q : 0.0;
}
RT_SIMD_INLINE rt_vd rt_vd_prefix(rt_vd v)
{
    return v;
}
RT_SIMD_INLINE rt_vd rt_vd_last(rt_vd v)
{
    return v;
}
RT_SIMD_INLINE rt_vd rt_vd_first_max(rt_vd a, rt_vd b)
{
    return b > a ? b : a;
}
RT_SIMD_INLINE rt_vd rt_vd_pick(const double *const *p, ptrdiff_t i)
{
    return p[0][i];
}
RT_SIMD_INLINE void rt_vd_transpose(rt_vd r[1])
{
    (void)r;
}

#else
#error "define RT_SIMD_AVX512, _AVX2, _SSE2, _NEON or _PLAIN before runtime/rt_simd.h"
#endif

#ifndef RT_VD_FMA
/* No multiply units to share the additions with: a plain addition. */
RT_SIMD_INLINE rt_vd rt_vd_add_on_fma(rt_vd a, rt_vd v, rt_vd one)
{
    (void)one;
    return rt_vd_add(a, v);
}
#endif

#ifndef RT_VD_ADD_TO
#define RT_VD_ADD_TO(a, v) ((a) = rt_vd_add((a), (v)))
#define RT_VD_ADD_TO_ON_FMA(a, v, one) ((a) = rt_vd_add_on_fma((a), (v), (one)))
#endif

#endif
