/* The processor probe (see mx_cpu.h): the only place that asks. */
#include "matx/mx_cpu.h"

mx_vector mx_cpu_vector(void)
{
#if MX_HAVE_AVX2
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return MX_VECTOR_AVX2;
#endif
    return MX_VECTOR_PORTABLE;
}

mx_vector mx_vector_usable(mx_vector wanted)
{
    return wanted == MX_VECTOR_AVX2 && mx_cpu_vector() == MX_VECTOR_AVX2 ? MX_VECTOR_AVX2
                                                                         : MX_VECTOR_PORTABLE;
}
