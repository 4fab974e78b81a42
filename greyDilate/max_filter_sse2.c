/* max_filter's variant in SSE2 (x86-64). */
#include "runtime/rt_cpu.h"

#if RT_HAVE_SSE2
#define RT_SIMD_SSE2 1
#include "runtime/rt_simd.h"

#include "greyDilate/max_filter_vertical.h"
#endif
