/* The plain C variant of the column kernels (fill_ops_plain), the reference
 * every build has: the kernels written once (column_kernels.h) on vectors
 * of one double.  No stores past the cache, no exact stream (the exact box
 * is faster than a stream without vector code). */
#define RT_SIMD_PLAIN 1
#include "runtime/rt_simd.h"

#define GROUP_VECS 4
#define SUM_VECS 16
#define THIN_VECS 16
#include "fillVoids/fill/column_kernels.h"
