/* The processor probe (see rt_cpu.h): the only place that asks. */
#include "runtime/rt_cpu.h"

int rt_vector_list(rt_vector list[RT_VECTOR_COUNT])
{
    int n = 0;
#if RT_HAVE_AVX2
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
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
