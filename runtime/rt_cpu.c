/* The processor probe (see rt_cpu.h): the only place that asks. */
#include "runtime/rt_cpu.h"

rt_vector rt_cpu_vector(void)
{
#if RT_HAVE_AVX2
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return RT_VECTOR_AVX2;
#endif
    return RT_VECTOR_PORTABLE;
}

rt_vector rt_vector_usable(rt_vector wanted)
{
    return wanted == RT_VECTOR_AVX2 && rt_cpu_vector() == RT_VECTOR_AVX2 ? RT_VECTOR_AVX2
                                                                         : RT_VECTOR_PORTABLE;
}
