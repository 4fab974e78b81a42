/* The processor probe (see rt_cpu.h): the only place that asks. */
#include "runtime/rt_cpu.h"

#if RT_HAVE_AVX512
#include <cpuid.h>

/* Whether the processor has the AVX-512 foundation instructions and the
 * operating system saves and restores the registers they use: XCR0 (read
 * with XGETBV, which OSXSAVE says may be used) has the SSE and AVX state
 * (bits 1, 2), the mask registers (5) and both halves of the 512-bit ones
 * (6, 7) on. */
static int avx512_usable(void)
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27)))
        return 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 16)))
        return 0;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    const unsigned want = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    return (lo & want) == want;
}
#endif

int rt_vector_list(rt_vector list[RT_VECTOR_COUNT])
{
    int n = 0;
#if RT_HAVE_AVX2
    const int avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#if RT_HAVE_AVX512
    if (avx2 && avx512_usable())
        list[n++] = RT_VECTOR_AVX512;
#endif
    if (avx2)
        list[n++] = RT_VECTOR_AVX2;
#endif
#if RT_HAVE_SSE2
    list[n++] = RT_VECTOR_SSE2;
#endif
#if RT_HAVE_NEON
    list[n++] = RT_VECTOR_NEON;
#endif
    list[n++] = RT_VECTOR_PORTABLE;
    return n;
}

rt_vector rt_cpu_vector(void)
{
    rt_vector list[RT_VECTOR_COUNT];
    rt_vector_list(list);
    return list[0];
}

rt_vector rt_vector_usable(rt_vector wanted)
{
    rt_vector list[RT_VECTOR_COUNT];
    const int n = rt_vector_list(list);
    for (int k = 0; k < n; k++)
        if (list[k] == wanted)
            return wanted;
    return RT_VECTOR_PORTABLE;
}

const char *rt_vector_name(rt_vector v)
{
    switch (v) {
    case RT_VECTOR_AVX512:
        return "avx512";
    case RT_VECTOR_AVX2:
        return "avx2";
    case RT_VECTOR_SSE2:
        return "sse2";
    case RT_VECTOR_NEON:
        return "neon";
    default:
        return "plain";
    }
}
