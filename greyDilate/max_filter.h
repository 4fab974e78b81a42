#ifndef MAX_FILTER_H
#define MAX_FILTER_H

#include "matx/matx.h"
#include "runtime/rt_cpu.h"
#include "runtime/rt_stop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scratch for max_filter on a rows x cols image with this side: an owning
 * view of T rows (the strip height: an even number, at most the computed
 * rows rounded up, fewer for large sides) and about side + 12 columns of
 * column buffers; a 0 x 0 view when the filter computes nothing (side <= 0,
 * rows <= 2 * side or cols <= 2 * side) or needs no buffers (side 1, a
 * clamped copy, and sides 2 to 4, folded in registers).  So a side that computes nothing allocates nothing large,
 * and a large side gets strip-sized buffers.  When the heap refuses those,
 * shorter strips, down to 2 rows; NULL when it refuses even those or the
 * size would pass 2^31 - 1 elements.  Released with mx_free. */
matx *max_filter_scratch(int rows, int cols, int side);

/* Window maximum: output (i, j), for side <= i < rows - side and
 * side <= j < cols - side, becomes the largest input value in the side x side
 * window whose top-left element is (i - side/2, j - side/2), never less than
 * -1,000,000; every other output element (the band of width side along
 * each edge, or all of them when nothing is computed) becomes +0.  scratch
 * comes from max_filter_scratch for the same rows, cols and side.  Always
 * RT_DONE (it needs no memory of its own). */
rt_status max_filter(const matx *input, matx *output, matx *scratch, int side);

/* max_filter with the vector code named (AVX2 only where the processor has
 * it; max_filter takes the best it has): the same bits either way.  stop
 * (NULL: none) is asked every few input columns of each strip: RT_STOPPED
 * when it said stop (the output partly written). */
rt_status max_filter_with(const matx *input, matx *output, matx *scratch, int side,
                          rt_vector vector, const rt_stop *stop);

#ifdef __cplusplus
}
#endif

#endif
