/* The processor probe (see rt_cpu.h): the only place that asks.  It reads
 * what the compiler's runtime learnt of the processor once, as the program
 * loaded (__builtin_cpu_supports): executing CPUID on every call would cost
 * far more than a small image's whole filter inside a virtual machine, where
 * each one traps to the hypervisor.  Its AVX and AVX-512 answers include the
 * operating system's side: the registers' state is saved and restored (XCR0
 * holds the SSE and AVX state and, for AVX-512, the mask registers and both
 * halves of the 512-bit ones). */
#include "runtime/rt_cpu.h"

int rt_vector_list(rt_vector list[RT_VECTOR_COUNT])
{
    int n = 0;
#if RT_HAVE_AVX2
    const int avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#if RT_HAVE_AVX512
    if (avx2 && __builtin_cpu_supports("avx512f"))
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
