/* max_filter's variant in plain C, the reference every build has. */
#define RT_SIMD_PLAIN 1
#include "runtime/rt_simd.h"

#include "greyDilate/max_filter_vertical.h"
