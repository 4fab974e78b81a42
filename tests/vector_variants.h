// Every vector variant this build and processor can run (runtime/rt_cpu.h),
// for the tests that run each on the same inputs.
#ifndef TESTS_VECTOR_VARIANTS_H
#define TESTS_VECTOR_VARIANTS_H

#include <vector>

#include "runtime/rt_cpu.h"

inline std::vector<rt_vector> vector_variants()
{
    rt_vector list[RT_VECTOR_COUNT];
    const int n = rt_vector_list(list);
    return std::vector<rt_vector>(list, list + n);
}

#endif
