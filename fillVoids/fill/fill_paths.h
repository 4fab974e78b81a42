/* The fill's paths: the job they are given and the entry of each (the map
 * of which runs when is fill_positive_mean.c; the order of the attempts is
 * fill_plan, plan.c).
 *
 * Every path computes output (i, j) as the straightforward loop does, or
 * gives the same bits by a route that is exact.  And every path keeps one
 * invariant the runner relies on:
 *
 *     every element is written: the mean where its neighbourhood holds a
 *     positive value (the counts tell, small whole numbers, exact in any
 *     order), +0 where it holds none
 *
 * So when an exact path turns out not to qualify, another path rewrites
 * every element and no trace of the first is left; and the output needs no
 * clearing before the call.
 *
 * The rooms below: tunables.h (the tunables), strips.h (how the image is
 * cut), columns.h (the small column kernels the paths share), ops.h (the
 * table of vector kernels), unit_stats.h (the verdict of the exact
 * shortcut), box.h (the box pass's scratch). */
#ifndef FILL_PATHS_H
#define FILL_PATHS_H

#include <stddef.h>

#include "fillVoids/fill/box.h"
#include "fillVoids/fill/columns.h"
#include "fillVoids/fill/ops.h"
#include "fillVoids/fill/strips.h"
#include "fillVoids/fill/tunables.h"
#include "fillVoids/fill/unit_stats.h"
#include "fillVoids/fill_positive_mean.h"
#include "runtime/rt_pages.h"

/* One call as every path sees it. */
typedef struct fill_job {
    const matx *in;
    matx *out;
    ptrdiff_t rows, cols;
    int half;                /* as asked (the straightforward loop) */
    int hr, hc;              /* half clipped to the rows and to the columns: a
                             * half-width beyond the matrix clips to the same
                             * ranges as M-1 (N-1) */
    const fill_options *opt; /* ring_bytes, bypass_bytes, vector */
    const rt_stop *stop;     /* asked between columns (or groups of them) */
    const fill_ops *ops;     /* the column kernels of opt->vector */
} fill_job;

/* The job of a call (size as fill_positive_mean takes it; out may be NULL
 * for planning only), and the table of column kernels for the vector code
 * asked for, where the processor can run it (plan.c). */
fill_job fill_job_make(const matx *in, matx *out, double size, const fill_options *opt);
const fill_ops *fill_ops_for(rt_vector wanted);

/* Each path returns RT_DONE, RT_STOPPED (its scratch released, the output
 * partly written) or, where it says so, RT_OUT_OF_MEMORY having written
 * nothing (its strips shrink down to FILL_STRIP_FLOOR rows first). */

/* direct.c: the straightforward loop; needs no memory. */
rt_status fill_direct(const fill_job *job);

/* box.c.  fill_box_make returns 0 when the memory cannot be had, not even
 * for strips of FILL_STRIP_FLOOR rows.  fill_exact_box gathers the unit
 * statistics into st and gives up once they rule the data out (where
 * st->may_stop; st->ruled_out then, RT_DONE); fill_box_counts stores the
 * count of output (i, j), rows rb..re-1, at counts[j * (re - rb) + i - rb]. */
int fill_box_make(fill_box *bx, const fill_job *job);
void fill_box_free(fill_box *bx);
rt_status fill_exact_box(const fill_job *job, const fill_box *bx, fill_stats *st);
rt_status fill_inf_pass(const fill_job *job, const fill_box *bx);
rt_status fill_box_counts(const fill_job *job, const fill_box *bx, ptrdiff_t rb, ptrdiff_t re,
                          double *counts);

/* exact_stream.c: the exact shortcut streamed, where job->ops has its
 * kernels; gives up as fill_exact_box does; RT_OUT_OF_MEMORY having
 * written nothing (the exact box, of the same cost, serves then). */
rt_status fill_exact_stream(const fill_job *job, fill_stats *st);

/* The ordered sums.  stream.c: streamed column by column; covering.c: strip
 * by strip over all columns, for windows with covering rows or columns (it
 * takes the box scratch for its counts); thin.c: lanes across the columns,
 * its scratch about the image's size (RT_OUT_OF_MEMORY: the other paths are
 * then tried). */
rt_status fill_streamed(const fill_job *job);
rt_status fill_covering_sums(const fill_job *job, const fill_box *bx);
rt_status fill_thin(const fill_job *job);

/* thin.c: when the thin path suits a rows x cols matrix with the clipped
 * half-widths hr, hc. */
typedef enum fill_thin_use {
    FILL_THIN_NEVER,  /* the other paths are as fast or faster */
    FILL_THIN_FIRST,  /* cheaper than even the exact shortcut: for all data */
    FILL_THIN_ORDERED /* for the data the exact shortcut refuses */
} fill_thin_use;
fill_thin_use fill_thin_use_for(ptrdiff_t rows, ptrdiff_t cols, int hr, int hc);

#endif
