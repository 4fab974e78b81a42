/* The one rounding rule both commands apply to their size argument:
 * (int)(size + 0.5), truncating toward zero, with the smallest int for a
 * value whose truncation is not an int (NaN, an infinity, or size + 0.5
 * outside [-2^31, 2^31)).  Written so that no conversion is undefined.
 *
 *   3 -> 3   2.5 -> 3   2.4 -> 2   0.4 -> 0   -0.7 -> 0   -1.5 -> -1
 *   NaN, Inf, 3e9 -> INT_MIN
 */
#ifndef RT_SIDE_H
#define RT_SIDE_H

#include <limits.h>

static inline int rt_side_from_size(double size)
{
    double t = size + 0.5;
    /* Truncation fits an int exactly when -2^31 - 1 < t < 2^31; the
     * comparisons are false for NaN. */
    if (t > -2147483649.0 && t < 2147483648.0)
        return (int)t;
    return INT_MIN;
}

#endif
