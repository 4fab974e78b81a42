#ifndef FILL_POSITIVE_MEAN_H
#define FILL_POSITIVE_MEAN_H

#include "matx/matx.h"
#include "runtime/rt_cpu.h"
#include "runtime/rt_stop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets every output element to the mean of the strictly positive input
 * values in the square neighbourhood of side 2 * half + 1 centred on it,
 * clipped to the matrix, with half = (int)(size + 0.5) / 2; an element whose
 * neighbourhood holds no positive value becomes +0 (every element is
 * written).  The input and the output have the same shape and do not share
 * storage.
 *
 * Returns RT_DONE, or RT_OUT_OF_MEMORY when the scratch memory cannot be
 * had even in the smallest strips its path can work in (the output is then
 * partly written; everything the call took is released).  No path falls
 * back to a computation of a higher order of cost. */
rt_status fill_positive_mean(const matx *input, matx *output, double size);

/* Which way fill_positive_mean_with computes: as the data decide, or one
 * path forced (for tests and benchmarks).  The exact paths give the bits of
 * the straightforward loop only on data that qualify for them (positive
 * finite values whole multiples of one power of two 2^e, fewer than 2^53
 * units of it in all, their total finite); the others on any data. */
typedef enum fill_path {
    FILL_PATH_CHOSEN = 0,   /* the data decide (what fill_positive_mean does) */
    FILL_PATH_DIRECT,       /* the straightforward loop, no scratch */
    FILL_PATH_EXACT_BOX,    /* exact shortcut: sliding box sums, strip by strip */
    FILL_PATH_EXACT_STREAM, /* exact shortcut streamed column by column (AVX2,
                             * AVX-512; else the exact box) */
    FILL_PATH_COVERING,     /* ordered sums, strip by strip over all columns, the
                             * rows (columns) that cover the matrix computed once */
    FILL_PATH_STREAMED,     /* ordered sums streamed column by column */
    FILL_PATH_THIN,         /* ordered sums with lanes across the columns (thin images) */
    FILL_PATH_TRIVIAL,      /* only ever reported: no window, an empty matrix, or
                             * 1 x 1 neighbourhoods (the positives copied) */
    FILL_PATH_BANDED = FILL_PATH_COVERING /* the covering path's former name */
} fill_path;

/* What fill_positive_mean_with may vary; fill_default_options() gives what
 * fill_positive_mean uses.  Every choice gives the same bits. */
typedef struct fill_options {
    rt_vector vector;    /* the vector code (AVX2 and AVX-512 only where the
                          * processor has them) */
    double ring_bytes;   /* the most memory the ring of padded columns of a
                          * streamed path may take (its strips are sized to it) */
    double bypass_bytes; /* outputs larger than this are written with stores
                          * that bypass the cache (AVX2, AVX-512) */
    fill_path path;
    rt_stop stop;     /* asked between columns (runtime/rt_stop.h); none by default */
    fill_path *taken; /* where not NULL, receives the path whose result the call
                          * returned (so tests see which one ran; when the call runs
                          * out of memory, the last path it tried); NULL by default */
} fill_options;

fill_options fill_default_options(void);

/* fill_positive_mean with these options (NULL: the defaults); RT_STOPPED
 * when options->stop said stop (its scratch released, the output partly
 * written). */
rt_status fill_positive_mean_with(const matx *input, matx *output, double size,
                                  const fill_options *options);

#ifdef __cplusplus
}
#endif

#endif
