/* max_filter's variant in AVX-512 (x86-64, GCC or Clang; run only after the
 * probe): the sides past the small ones, doubling down each column in
 * registers (max_filter_vertical.h). */
#include "runtime/rt_cpu.h"

#if RT_HAVE_AVX512
#define RT_SIMD_AVX512 1
#include "runtime/rt_simd.h"

#include "greyDilate/max_filter_vertical.h"
#endif
