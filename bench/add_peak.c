/* The core's peak rate of double additions: twelve independent chains of
 * vector additions (more than the adders' latency times their number on
 * current cores), n steps each.  Without fast-math the compiler keeps every
 * addition: floating-point sums do not reassociate.  Returns the sum of the
 * chains so that nothing is dropped.
 *
 *   add_chains_wide   4-double vectors (AVX2: only after rt_cpu says so)
 *   add_chains_plain  2-double vectors (the portable code's width on x86-64
 *                     and ARM)
 */
#include "bench/add_peak.h"

#include "runtime/rt_cpu.h"

#define CHAINS 12

#define ADD_CHAINS(vec, width)                                                           \
    vec acc[CHAINS], step;                                                               \
    for (int l = 0; l < (width); l++)                                                    \
        step[l] = inc;                                                                   \
    for (int c = 0; c < CHAINS; c++)                                                     \
        acc[c] = step * (double)c;                                                       \
    for (long i = 0; i < n; i++)                                                         \
        for (int c = 0; c < CHAINS; c++)                                                 \
            acc[c] += step;                                                              \
    double s = 0.0;                                                                      \
    for (int c = 0; c < CHAINS; c++)                                                     \
        for (int l = 0; l < (width); l++)                                                \
            s += acc[c][l];                                                              \
    return s

typedef double vec2 __attribute__((vector_size(16)));

double add_chains_plain(long n, double inc)
{
    ADD_CHAINS(vec2, 2);
}

#if RT_HAVE_AVX2
typedef double vec4 __attribute__((vector_size(32)));

RT_TARGET_AVX2 double add_chains_wide(long n, double inc)
{
    ADD_CHAINS(vec4, 4);
}
#else
double add_chains_wide(long n, double inc)
{
    return add_chains_plain(2 * n, inc);
}
#endif

int add_chains_count(void)
{
    return CHAINS;
}
