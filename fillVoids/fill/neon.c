/* The Advanced SIMD variant of the column kernels (fill_ops_neon,
 * aarch64): the kernels written once (column_kernels.h) on two-double
 * vectors, within the thirty-two registers.  No stores past the cache, no
 * exact stream (the exact box serves). */
#include "runtime/rt_cpu.h"

#if RT_HAVE_NEON
#define RT_SIMD_NEON 1
#include "runtime/rt_simd.h"

#define GROUP_VECS 6
#define SUM_VECS 8
#define THIN_VECS 16
#include "fillVoids/fill/column_kernels.h"
#endif
