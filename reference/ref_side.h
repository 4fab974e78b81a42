/* The references' own rounding of the size argument, written out from the
 * commands' definition and shared with no kernel: size + 0.5 truncated toward
 * zero to an int; the smallest int where that truncation is not an int (size
 * + 0.5 NaN or infinite, at least 2^31, or at most -2^31 - 1).
 *
 *   greyDilate's side:  ref_side_from_size(size)
 *   fillVoids' half:    ref_side_from_size(size) / 2    (integer division)
 */
#ifndef REF_SIDE_H
#define REF_SIDE_H

#include <limits.h>

static inline int ref_side_from_size(double size)
{
    double t = size + 0.5;
    if (t != t || t >= 2147483648.0 || t <= -2147483649.0)
        return INT_MIN;
    return (int)t;
}

#endif
