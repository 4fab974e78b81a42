/* max_filter's variant in Advanced SIMD (aarch64). */
#include "runtime/rt_cpu.h"

#if RT_HAVE_NEON
#define RT_SIMD_NEON 1
#include "runtime/rt_simd.h"

#include "greyDilate/max_filter_vertical.h"
#endif
