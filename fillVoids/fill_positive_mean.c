/* Positive-mean fill: the runner, and the map of its paths.
 *
 * Output (i, j) is the mean of the strictly positive inputs in rows
 * i-half..i+half and columns j-half..j+half clipped to the matrix, summed as
 * one running double in the order rows top to bottom, columns left to right
 * (fill/direct.c), and +0 where the neighbourhood holds no positive value:
 * every element is written.  Every path gives the bits of that loop.  The
 * paths, by method:
 *
 *   trivial            half < 0 (all +0), an empty matrix, 1 x 1
 *                      neighbourhoods (x / 1 is x: the positives copied)
 *   the exact shortcut when the positive finite values are whole multiples
 *                      of one power of two, their unit, fewer than 2^53
 *                      units in all (fill/unit_stats.c), sums in any order
 *                      are exact, so sliding sums give the bits at O(1) per
 *                      element:
 *     exact stream       streamed column by column (AVX2; fill/exact_stream.c)
 *     exact box          box sums strip by strip (fill/box.c)
 *                      +Inf is counted apart, by the +Inf pass (fill/box.c).
 *   the ordered sums   for any data: the same additions in the same order
 *                      as the straightforward loop, several output elements
 *                      side by side in lanes:
 *     streamed           column by column, two neighbouring output columns
 *                        sharing each load (fill/stream.c; the column
 *                        kernels fill/column_kernels.h, one table per
 *                        vector variant)
 *     covering           windows so tall (wide) that rows (columns) cover
 *                        the matrix: those share one result, computed once
 *                        (fill/covering.c)
 *     thin               a few rows: lanes across the columns (fill/thin.c);
 *                        for all data where the windows are so small that
 *                        the exact shortcut costs more
 *   direct             the straightforward loop, only when asked for
 *                      (fill/direct.c)
 *
 * fill_plan (fill/plan.c) lists the paths a call tries, in order; the
 * runner below tries them.
 *
 * Memory.  Each path sizes its strips for speed and, when the heap refuses
 * that, for shorter strips down to FILL_STRIP_FLOOR rows; the exact stream
 * gives way to the exact box, the thin path (whose scratch is about the
 * image) to the others.  When not even that can be had the call releases
 * what it took and returns RT_OUT_OF_MEMORY: no path falls back to one of a
 * higher order of cost.
 *
 * Stopping.  Every path asks options.stop between its columns (or groups
 * of columns) and returns RT_STOPPED, its scratch released, when it says
 * stop.
 *
 * The exact paths run optimistically.  While they compute the result they
 * gather the unit (the smallest lowest set bit so far) and estimate the
 * total, and once 4, 8, 16, ... columns of a strip are in they ask whether
 * these already hold 2^53 units or more: then they give up (single-precision
 * values reaching down to 0 do within a few dozen columns).  If the data
 * did not qualify after all, the ordered sums recompute: every path writes
 * every element (fill/fill_paths.h), so every element the exact path wrote
 * is rewritten.
 *
 * The vector code is chosen once per call (runtime/rt_cpu.h): the options
 * name it, and the job carries the table of column kernels for it. */
#include "fillVoids/fill_positive_mean.h"

#include "fillVoids/fill/fill_paths.h"
#include "fillVoids/fill/plan.h"

fill_options fill_default_options(void)
{
    fill_options o;
    o.vector = rt_cpu_vector();
    o.ring_bytes = FILL_RING_BYTES;
    o.bypass_bytes = FILL_BYPASS_BYTES;
    o.path = FILL_PATH_CHOSEN;
    o.stop.check = NULL;
    o.stop.ctx = NULL;
    o.taken = NULL;
    return o;
}

rt_status fill_positive_mean(const matx *input, matx *output, double size)
{
    return fill_positive_mean_with(input, output, size, NULL);
}

/* How an attempt ended: as the call does, or it gave way to the next. */
typedef enum fill_outcome {
    FILL_ENDED,     /* done or stopped: the call's result */
    FILL_NO_MEMORY, /* its memory could not be had; nothing is left of it */
    FILL_RULED_OUT  /* the data do not qualify for the exact shortcut */
} fill_outcome;

/* Half < 0: no neighbourhood at all, all +0; an empty matrix: nothing;
 * else 1 x 1 neighbourhoods: x / 1 is x. */
static void fill_trivial(const fill_job *job)
{
    if (job->half < 0) {
        mx_clear(job->out);
        return;
    }
    for (ptrdiff_t c = 0; c < job->cols; c++) {
        const double *x = job->in->data[c];
        double *o = job->out->data[c];
        for (ptrdiff_t r = 0; r < job->rows; r++)
            o[r] = x[r] > 0 ? x[r] : 0.0;
    }
}

/* An exact path, then (where the data may hold +Inf) the +Inf pass; the
 * box scratch taken first (both need it, or the +Inf pass at least), so
 * that no exact result is written that could not be finished. */
static fill_outcome try_exact(const fill_job *job, fill_attempt at, rt_status *status)
{
    fill_stats st = {FILL_INF, 0.0, 0.0, at.verify, 0};
    fill_box bx;
    if (!fill_box_make(&bx, job))
        return FILL_NO_MEMORY;
    *status = at.path == FILL_PATH_EXACT_STREAM ? fill_exact_stream(job, &st)
                                                : fill_exact_box(job, &bx, &st);
    fill_outcome outcome = *status == RT_OUT_OF_MEMORY ? FILL_NO_MEMORY : FILL_ENDED;
    if (*status == RT_DONE && at.verify && !fill_stats_qualify(job->in, st))
        outcome = FILL_RULED_OUT;
    else if (*status == RT_DONE && (!at.verify || st.ninf > 0))
        *status = fill_inf_pass(job, &bx);
    fill_box_free(&bx);
    return outcome;
}

/* The covering path with the box scratch for its counts. */
static rt_status try_covering(const fill_job *job)
{
    fill_box bx;
    if (!fill_box_make(&bx, job))
        return RT_OUT_OF_MEMORY;
    rt_status status = fill_covering_sums(job, &bx);
    fill_box_free(&bx);
    return status;
}

static fill_outcome try_path(const fill_job *job, fill_attempt at, rt_status *status)
{
    *status = RT_DONE;
    switch (at.path) {
    case FILL_PATH_EXACT_BOX:
    case FILL_PATH_EXACT_STREAM:
        return try_exact(job, at, status);
    case FILL_PATH_DIRECT:
        *status = fill_direct(job);
        break;
    case FILL_PATH_COVERING:
        *status = try_covering(job);
        break;
    case FILL_PATH_STREAMED:
        *status = fill_streamed(job);
        break;
    case FILL_PATH_THIN:
        *status = fill_thin(job);
        break;
    default:
        fill_trivial(job);
        break;
    }
    return *status == RT_OUT_OF_MEMORY ? FILL_NO_MEMORY : FILL_ENDED;
}

rt_status fill_positive_mean_with(const matx *input, matx *output, double size,
                                  const fill_options *options)
{
    const fill_options opt = options ? *options : fill_default_options();
    const fill_job job = fill_job_make(input, output, size, &opt);
    const fill_attempts plan = fill_plan(input, size, &opt);
    fill_path taken = FILL_PATH_TRIVIAL;
    rt_status status = RT_OUT_OF_MEMORY;
    int ruled_out = 0;
    for (int i = 0; i < plan.n; i++) {
        const fill_attempt at = plan.at[i];
        if (ruled_out && fill_path_is_exact(at.path))
            continue;
        taken = at.path;
        fill_outcome outcome = try_path(&job, at, &status);
        if (outcome == FILL_ENDED)
            break;
        ruled_out |= outcome == FILL_RULED_OUT;
        status = RT_OUT_OF_MEMORY;
    }
    if (opt.taken)
        *opt.taken = taken;
    return status;
}
