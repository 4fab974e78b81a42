/* The box pass (box.c) and its scratch: sliding box sums over the clipped
 * windows, O(1) per element.  Its three passes share one sliding core:
 *   fill_exact_box    the exact means (a path of the exact shortcut);
 *   fill_inf_pass     +Inf wherever the window holds a +Inf (after an
 *                     exact path, whose sums leave +Inf out);
 *   fill_box_counts   the counts of positive values (the covering path). */
#ifndef FILL_BOX_H
#define FILL_BOX_H

#include <stddef.h>

#include "fillVoids/fill/unit_stats.h"

/* Scratch of the box pass, sized once per call (fill_box_make). */
typedef struct fill_box {
    ptrdiff_t strip;       /* output rows per strip */
    ptrdiff_t slot;        /* doubles from one ring slot to the next */
    ptrdiff_t ring;        /* transformed columns kept (2 hc + 1 + GROUP), 0: recompute */
    double *hsum, *hcount; /* running horizontal sums and counts */
    double *ps, *pc;       /* transformed columns: ring slots, or enter + leave */
    double *zero;          /* zeros: a column outside the matrix */
    double *bs, *bc;       /* GROUP finished columns, interleaved (strip+2hr+1 rows) */
    fill_row_stats rs;     /* unit statistics per strip row */
    double *block;         /* the one allocation behind them all */
} fill_box;

#endif
