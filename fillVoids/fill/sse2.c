/* The SSE2 variant of the column kernels (fill_ops_sse2, x86-64): the
 * kernels written once (column_kernels.h) on two-double vectors, within the
 * sixteen registers.  No stores past the cache, no exact stream (the exact
 * box serves). */
#include "runtime/rt_cpu.h"

#if RT_HAVE_SSE2
#define RT_SIMD_SSE2 1
#include "runtime/rt_simd.h"

#define GROUP_VECS 3
#define SUM_VECS 8
#define THIN_VECS 8
#include "fillVoids/fill/column_kernels.h"
#endif
