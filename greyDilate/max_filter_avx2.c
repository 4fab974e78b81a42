/* max_filter's variant in AVX2 with FMA (x86-64, GCC or Clang; run only after the probe). */
#include "runtime/rt_cpu.h"

#if RT_HAVE_AVX2
#define RT_SIMD_AVX2 1
#include "runtime/rt_simd.h"

/* The vertical pass doubles down each column up to this side. */
#define DOUBLING_SIDE_MAX 7

#include "greyDilate/max_filter_vertical.h"
#endif
