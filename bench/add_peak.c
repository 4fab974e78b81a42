/* The core's peak rate of double additions: twelve independent chains of
 * vector additions (more than the adders' latency times their number on
 * current cores), n steps each.  Without fast-math the compiler keeps every
 * addition: floating-point sums do not reassociate.  Returns the sum of the
 * chains so that nothing is dropped.
 *
 *   add_chains_wide   4-double vectors (AVX2: only after rt_cpu says so)
 *   add_fma_chains_wide  the same, chains of additions beside chains of
 *                     fused multiply-adds by 1 (AVX2 with FMA): the mixed
 *                     peak the ordered sums can reach by running some of
 *                     their additions on the multiply units
 *   add_chains_plain  2-double vectors (the portable code's width on x86-64
 *                     and ARM)
 *   add_chains_512, add_fma_chains_512
 *                     as the wide ones on 8-double vectors (AVX-512: only
 *                     after rt_cpu says so), the mixed one with twice the
 *                     chains
 */
#include "bench/add_peak.h"

#include "runtime/rt_cpu.h"

#define CHAINS 12

#define ADD_CHAINS(vec, width)            \
    vec acc[CHAINS], step;                \
    for (int l = 0; l < (width); l++)     \
        step[l] = inc;                    \
    for (int c = 0; c < CHAINS; c++)      \
        acc[c] = step * (double)c;        \
    for (long i = 0; i < n; i++)          \
        for (int c = 0; c < CHAINS; c++)  \
            acc[c] += step;               \
    double s = 0.0;                       \
    for (int c = 0; c < CHAINS; c++)      \
        for (int l = 0; l < (width); l++) \
            s += acc[c][l];               \
    return s

typedef double vec2 __attribute__((vector_size(16)));

double add_chains_plain(long n, double inc)
{
    ADD_CHAINS(vec2, 2);
}

#if RT_HAVE_AVX2
#include <immintrin.h>

typedef double vec4 __attribute__((vector_size(32)));

RT_TARGET_AVX2 double add_chains_wide(long n, double inc)
{
    ADD_CHAINS(vec4, 4);
}

/* Chains of additions beside chains of fused multiply-adds by 1 (v * 1 +
 * acc: the bits of the addition, on the multiply units): enough of each for
 * the latency of two pipes of each kind, all in registers with the step and
 * the 1. */
#define MIXED_ADDS 6
#define MIXED_FMAS 8

RT_TARGET_AVX2_FMA double add_fma_chains_wide(long n, double inc)
{
    __m256d acc[MIXED_ADDS + MIXED_FMAS];
    __m256d step = _mm256_set1_pd(inc), one = _mm256_set1_pd(1.0);
    /* Kept from the compiler, which would turn v * 1 + acc into v + acc. */
    __asm__("" : "+x"(one));
    for (int c = 0; c < MIXED_ADDS + MIXED_FMAS; c++)
        acc[c] = _mm256_mul_pd(step, _mm256_set1_pd((double)c));
    for (long i = 0; i < n; i++) {
        for (int c = 0; c < MIXED_ADDS; c++)
            acc[c] = _mm256_add_pd(acc[c], step);
        for (int c = MIXED_ADDS; c < MIXED_ADDS + MIXED_FMAS; c++)
            acc[c] = _mm256_fmadd_pd(step, one, acc[c]);
    }
    double lanes[4], s = 0.0;
    for (int c = 0; c < MIXED_ADDS + MIXED_FMAS; c++) {
        _mm256_storeu_pd(lanes, acc[c]);
        s += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    return s;
}

int add_fma_chains_count(void)
{
    return RT_HAVE_AVX2 ? MIXED_ADDS + MIXED_FMAS : CHAINS;
}
#else
double add_fma_chains_wide(long n, double inc)
{
    return add_chains_wide(n, inc);
}

int add_fma_chains_count(void)
{
    return CHAINS;
}

double add_chains_wide(long n, double inc)
{
    return add_chains_plain(2 * n, inc);
}
#endif

#if RT_HAVE_AVX512
typedef double vec8 __attribute__((vector_size(64)));

RT_TARGET_AVX512 double add_chains_512(long n, double inc)
{
    ADD_CHAINS(vec8, 8);
}

/* As add_fma_chains_wide on 512-bit registers, with twice the chains of
 * each kind: the thirty-two registers hold them, and fewer leave the two
 * kinds of pipe waiting on each other (the mixed peak read low). */
#define MIXED_ADDS_512 12
#define MIXED_FMAS_512 12

RT_TARGET_AVX512 double add_fma_chains_512(long n, double inc)
{
    __m512d acc[MIXED_ADDS_512 + MIXED_FMAS_512];
    __m512d step = _mm512_set1_pd(inc), one = _mm512_set1_pd(1.0);
    __asm__("" : "+v"(one));
    for (int c = 0; c < MIXED_ADDS_512 + MIXED_FMAS_512; c++)
        acc[c] = _mm512_mul_pd(step, _mm512_set1_pd((double)c));
    for (long i = 0; i < n; i++) {
        for (int c = 0; c < MIXED_ADDS_512; c++)
            acc[c] = _mm512_add_pd(acc[c], step);
        for (int c = MIXED_ADDS_512; c < MIXED_ADDS_512 + MIXED_FMAS_512; c++)
            acc[c] = _mm512_fmadd_pd(step, one, acc[c]);
    }
    double lanes[8], s = 0.0;
    for (int c = 0; c < MIXED_ADDS_512 + MIXED_FMAS_512; c++) {
        _mm512_storeu_pd(lanes, acc[c]);
        for (int l = 0; l < 8; l++)
            s += lanes[l];
    }
    return s;
}

int add_fma_chains_512_count(void)
{
    return MIXED_ADDS_512 + MIXED_FMAS_512;
}
#else
double add_chains_512(long n, double inc)
{
    return add_chains_wide(2 * n, inc);
}

double add_fma_chains_512(long n, double inc)
{
    return add_fma_chains_wide(2 * n, inc);
}

int add_fma_chains_512_count(void)
{
    return add_fma_chains_count();
}
#endif

int add_chains_count(void)
{
    return CHAINS;
}
